#pragma once
// Helpers of the graphics tests: small surfaces, pixel reads, and PNG files written by libpng
// directly (so that the kit's reader is checked against an encoder that is not its own).

#include <Orvalith/Archive.h>
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace OrvalithTest {

struct Rgba {
    Uint8 r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

// The bytes of the block name of that type in the archive; empty when it cannot be loaded.
inline std::vector<unsigned char> blockBytes(Orvalith::Archive* archive, const char* name, const char* type) {
    Orvalith::Archive::Block b;
    std::snprintf(b.name, sizeof b.name, "%s", name);
    std::snprintf(b.type, sizeof b.type, "%s", type);
    std::vector<unsigned char> out;
    if (archive->blockLoad(b) == 0) {
        out.assign(static_cast<unsigned char*>(b.data), static_cast<unsigned char*>(b.data) + b.size);
        archive->blockLoadReleaseData(b);
    }
    return out;
}

// Stores the bytes as the block name of that type; blockAdd's code.
inline int putBlock(Orvalith::Archive* archive, const char* name, const char* type,
                    std::vector<unsigned char>& bytes) {
    Orvalith::Archive::Block b;
    std::snprintf(b.name, sizeof b.name, "%s", name);
    std::snprintf(b.type, sizeof b.type, "%s", type);
    b.data = bytes.data();
    b.size = static_cast<unsigned>(bytes.size());
    return archive->blockAdd(b);
}

// The colour at (x, y) through the surface's format and palette (the colour key is not applied).
inline Rgba readPixel(SDL_Surface* s, int x, int y) {
    Rgba c{0, 0, 0, 0};
    EXPECT_TRUE(SDL_ReadSurfacePixel(s, x, y, &c.r, &c.g, &c.b, &c.a)) << SDL_GetError();
    return c;
}

// A surface filled with one colour.
inline SDL_Surface* filledSurface(int w, int h, SDL_PixelFormat format, Rgba c) {
    SDL_Surface* s = SDL_CreateSurface(w, h, format);
    if (s) SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGBA(s, c.r, c.g, c.b, c.a));
    return s;
}

// An RGBA surface of pseudo-random pixels, which no compression shrinks: its record takes about
// its own size in an archive whatever the store.
inline SDL_Surface* noiseSurface(int w, int h, unsigned seed) {
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
    if (!s) return nullptr;
    uint32_t x = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        unsigned char* row = static_cast<unsigned char*>(s->pixels) + size_t(y) * size_t(s->pitch);
        for (int i = 0; i < w * 4; ++i) {
            x = x * 1103515245u + 12345u;
            row[i] = static_cast<unsigned char>(x >> 16);
        }
    }
    return s;
}

// An 8-bit indexed surface with the palette given, pixels set from indices (row by row).
inline SDL_Surface* indexedSurface(int w, int h, const std::vector<SDL_Color>& palette,
                                   const std::vector<Uint8>& indices) {
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_INDEX8);
    if (!s) return nullptr;
    SDL_Palette* p = SDL_CreatePalette(static_cast<int>(palette.size()));
    SDL_SetPaletteColors(p, palette.data(), 0, static_cast<int>(palette.size()));
    SDL_SetSurfacePalette(s, p);
    SDL_DestroyPalette(p);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            static_cast<Uint8*>(s->pixels)[y * s->pitch + x] = indices[static_cast<size_t>(y * w + x)];
    return s;
}

// A PNG made by libpng: rows of packed samples as the colour type and bit depth say, with an
// optional palette, tRNS alpha table (palette) or tRNS colour (grey / RGB).
struct PngSpec {
    int width = 0, height = 0, bitDepth = 8, colorType = PNG_COLOR_TYPE_RGB;
    std::vector<std::vector<Uint8>> rows;
    std::vector<png_color> palette;
    std::vector<Uint8> trnsAlpha;
    bool hasTrnsColor = false;
    png_color_16 trnsColor{};
};

inline std::string encodeWithLibpng(const PngSpec& spec) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not encode the fixture";
        return std::string();
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.bitDepth,
                 spec.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.trnsAlpha.empty())
        png_set_tRNS(png, info, spec.trnsAlpha.data(), static_cast<int>(spec.trnsAlpha.size()), nullptr);
    if (spec.hasTrnsColor) {
        png_color_16 c = spec.trnsColor;
        png_set_tRNS(png, info, nullptr, 0, &c);
    }
    png_write_info(png, info);
    for (const auto& row : spec.rows) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// BMP bytes of a w x h picture whose pixel (x, y) is (x, y, 7), opaque: every pixel tells where it
// came from.
inline std::vector<unsigned char> gradientBmp(int w, int h) {
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SDL_WriteSurfacePixel(s, x, y, Uint8(x), Uint8(y), 7, 255);
    SDL_IOStream* io = SDL_IOFromDynamicMem();
    SDL_SaveBMP_IO(s, io, false);
    std::vector<unsigned char> bytes(static_cast<size_t>(SDL_GetIOSize(io)));
    SDL_SeekIO(io, 0, SDL_IO_SEEK_SET);
    SDL_ReadIO(io, bytes.data(), bytes.size());
    SDL_CloseIO(io);
    SDL_DestroySurface(s);
    return bytes;
}

}  // namespace OrvalithTest
