/*
 * Turns image blocks into SDL surfaces and surfaces back into blocks. readImageRecord parses the
 * header field by field, checks it and leaves r.pixels pointing into the caller's block;
 * surfaceFromImageRecord copies those rows into a new surface, so the block must stay in memory
 * until that call returns. writeImageRecord appends the fields in the same order, so a change to
 * either layout has to be made in both.
 */
#include "graphics/ImageRecord.h"

#include <SDL3/SDL.h>

#include <cstring>

#include "storage/Record.h"

namespace Orvalith::Internal {

namespace {

// Fills the header up to kImageRecordHeaderSize: 56 bytes through amask, 2 for the palette count,
// 1024 for 256 colours and 9 for the settings make 1091, and 1091 + 189 = 1280. A new settings
// byte has to come out of this number, or the pixel rows shift.
constexpr size_t kPaddingAfterSettings = 189;

// Bytes a row of width pixels needs in the format.
uint64_t rowBytes(SDL_PixelFormat format, int32_t width) {
    const uint64_t w = static_cast<uint64_t>(width);
    const int bytes = SDL_BYTESPERPIXEL(format);
    // Whole-byte formats count storage, not colour bits: XRGB8888 has 24 bits but 4 bytes, so 10
    // pixels need 40. Smaller ones are packed and rounded up: 5 pixels of 4 bits need (20 + 7) / 8
    // = 3 bytes.
    if (bytes > 0 && SDL_BITSPERPIXEL(format) >= 8) return w * static_cast<uint64_t>(bytes);
    return (w * SDL_BITSPERPIXEL(format) + 7) / 8;
}

}  // namespace

bool readImageRecord(const void* data, size_t size, const char* name, ImageRecord& r, const char*& problem) {
    if (!name || !std::memchr(name, 0, 64)) {
        problem = "name without end";
        return false;
    }
    RecordReader in(data, size);
    uint16_t count = 0;
    in.u32(r.version);
    in.u32(r.owner);
    in.i32(r.width);
    in.i32(r.height);
    in.skip(16);
    in.u32(r.bitsPerPixel);
    in.i32(r.pitch);
    in.u32(r.rmask);
    in.u32(r.gmask);
    in.u32(r.bmask);
    in.u32(r.amask);
    in.u16(count);
    for (SDL_Color& c : r.palette) {
        in.u8(c.r);
        in.u8(c.g);
        in.u8(c.b);
        in.u8(c.a);
    }
    in.u8(r.hasKey);
    in.u8(r.keyR);
    in.u8(r.keyG);
    in.u8(r.keyB);
    in.u8(r.alphaMod);
    in.u8(r.blendMode);
    in.u8(r.colorModR);
    in.u8(r.colorModG);
    in.u8(r.colorModB);
    in.skip(kPaddingAfterSettings);
    if (!in.ok()) {
        problem = "header cut short";
        return false;
    }
    // A stored count above 32767 turns negative here, 65535 becoming -1, and is refused below.
    r.paletteCount = static_cast<int16_t>(count);
    if (r.width <= 0 || r.height <= 0 || r.pitch <= 0) {
        problem = "size or pitch not above 0";
        return false;
    }
    if (r.paletteCount < 0 || r.paletteCount > 256) {
        problem = "palette of more than 256 colours";
        return false;
    }
    r.format = SDL_GetPixelFormatForMasks(static_cast<int>(r.bitsPerPixel), r.rmask, r.gmask, r.bmask, r.amask);
    if (r.format == SDL_PIXELFORMAT_UNKNOWN) {
        problem = "unknown pixel format";
        return false;
    }
    if (rowBytes(r.format, r.width) > static_cast<uint64_t>(r.pitch)) {
        problem = "rows shorter than the width";
        return false;
    }
    // Both factors are positive 32-bit values, so the product stays under 2^62 and cannot wrap. A
    // pitch of 40 and 10 rows need 1280 + 400 = 1680 bytes.
    const uint64_t needed = kImageRecordHeaderSize + static_cast<uint64_t>(r.pitch) * static_cast<uint64_t>(r.height);
    if (needed > size) {
        problem = "pixel rows cut short";
        return false;
    }
    r.pixels = static_cast<const unsigned char*>(data) + kImageRecordHeaderSize;
    return true;
}

void writeImageRecord(const ImageRecord& r, const SDL_Surface* surface, Vector<unsigned char>& out) {
    // Size and pitch are taken from the surface; r.width, r.height and r.pitch are ignored, while
    // the masks and palette in r must describe this surface.
    const size_t rows = static_cast<size_t>(surface->pitch) * static_cast<size_t>(surface->h);
    out.reserve(out.size() + kImageRecordHeaderSize + rows);
    RecordWriter w(out);
    w.u32(r.version);
    w.u32(r.owner);
    w.i32(surface->w);
    w.i32(surface->h);
    w.zeros(16);
    w.u32(r.bitsPerPixel);
    w.i32(surface->pitch);
    w.u32(r.rmask);
    w.u32(r.gmask);
    w.u32(r.bmask);
    w.u32(r.amask);
    w.u16(static_cast<uint16_t>(r.paletteCount));
    for (int i = 0; i < 256; ++i) {
        // Entries past the palette's colours are stored white and opaque.
        const SDL_Color c = i < r.paletteCount ? r.palette[i] : SDL_Color{255, 255, 255, 255};
        w.u8(c.r);
        w.u8(c.g);
        w.u8(c.b);
        w.u8(c.a);
    }
    w.u8(r.hasKey);
    w.u8(r.keyR);
    w.u8(r.keyG);
    w.u8(r.keyB);
    w.u8(r.alphaMod);
    w.u8(r.blendMode);
    w.u8(r.colorModR);
    w.u8(r.colorModG);
    w.u8(r.colorModB);
    w.zeros(kPaddingAfterSettings);
    w.bytes(surface->pixels, rows);
}

int surfaceFromImageRecord(const ImageRecord& r, SDL_Surface*& out) {
    out = nullptr;
    SDL_Surface* s = SDL_CreateSurface(r.width, r.height, r.format);
    if (!s) return -246;
    if (!s->pixels) {
        SDL_DestroySurface(s);
        return -1526;
    }
    const size_t recordPitch = static_cast<size_t>(r.pitch);
    const size_t surfacePitch = static_cast<size_t>(s->pitch);
    unsigned char* dst = static_cast<unsigned char*>(s->pixels);
    if (recordPitch == surfacePitch) {
        std::memcpy(dst, r.pixels, recordPitch * static_cast<size_t>(r.height));
    } else {
        // The smaller pitch keeps the copy inside both rows: pitches 12 and 16 copy 12 bytes.
        const size_t n = recordPitch < surfacePitch ? recordPitch : surfacePitch;
        for (int32_t y = 0; y < r.height; ++y)
            std::memcpy(dst + static_cast<size_t>(y) * surfacePitch, r.pixels + static_cast<size_t>(y) * recordPitch, n);
    }
    SDL_SetSurfaceClipRect(s, nullptr);

    if (r.paletteCount > 0) {
        // A palette count on a format that is not indexed leaves palette null and ends in -1525.
        SDL_Palette* palette = SDL_ISPIXELFORMAT_INDEXED(r.format) ? SDL_CreatePalette(r.paletteCount) : nullptr;
        bool given = false;
        if (palette) {
            SDL_SetPaletteColors(palette, r.palette, 0, r.paletteCount);
            given = SDL_SetSurfacePalette(s, palette);
            SDL_DestroyPalette(palette);  // the surface holds its own reference
        }
        if (!given) {
            SDL_DestroySurface(s);
            return -1525;
        }
    }
    // The palette has to be in place by now, since SDL_MapRGB searches it for an indexed key. A
    // flag other than 1 means no key.
    if (r.hasKey == 1)
        SDL_SetSurfaceColorKey(s, true,
                               SDL_MapRGB(SDL_GetPixelFormatDetails(r.format), SDL_GetSurfacePalette(s), r.keyR, r.keyG,
                                          r.keyB));
    SDL_SetSurfaceAlphaMod(s, r.alphaMod);
    SDL_SetSurfaceColorMod(s, r.colorModR, r.colorModG, r.colorModB);
    SDL_SetSurfaceBlendMode(s, static_cast<SDL_BlendMode>(r.blendMode));
    out = s;
    return 0;
}

}  // namespace Orvalith::Internal
