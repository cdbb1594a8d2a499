// The kit's PNG reader and writer over libpng, with libpng's memory counted by the kit.
//
// libpng reports errors by long-jumping out of its calls, so the functions that set the jump point
// hold no object with a destructor and keep everything they change after it in a plain state
// record that outlives the jump.
#include "graphics/PNGPrivate.h"

#include <Orvalith/Image.h>

#include <SDL3/SDL.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "core/MemoryHooks.h"
#include "core/SafeFile.h"
#include "core/Version.h"

namespace Orvalith {

namespace {

// Larger pictures are refused before any pixel memory is taken: a few bytes of header must not
// make the reader ask for gigabytes.
constexpr png_uint_32 kMaxSide = 32768;
constexpr uint64_t kMaxPixels = uint64_t{1} << 26;
// Ancillary chunks (text, colour profiles) are held whole while read: bounded in size and number.
// libpng only warns about a chunk above its limit and then asks for the memory anyway, so the
// reader's allocator refuses such requests too (libpng then skips the chunk); nothing libpng
// needs for the pixels themselves comes near that size.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxCachedChunks = 128;

png_voidp boundedAlloc(png_structp png, png_alloc_size_t size) {
    return size > kMaxChunkBytes + 4096 ? nullptr : Internal::PNG_malloc(png, size);
}

struct ReadState {
    SDL_IOStream* stream;
    SDL_Surface* surface;
    png_bytep* rows;
    const char* error;  // what went wrong, unless SDL's own error text says it
    bool sdlError;
};

void readData(png_structp png, png_bytep out, png_size_t n) {
    auto* st = static_cast<ReadState*>(png_get_io_ptr(png));
    if (SDL_ReadIO(st->stream, out, n) != n) png_error(png, "short read");
}

void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// A palette of exactly count entries for an indexed surface; false when SDL refuses.
bool givePalette(SDL_Surface* surface, const SDL_Color* colors, int count) {
    SDL_Palette* palette = SDL_CreatePalette(count);
    if (!palette) return false;
    SDL_SetPaletteColors(palette, colors, 0, count);
    const bool set = SDL_SetSurfacePalette(surface, palette);
    SDL_DestroyPalette(palette);  // the surface holds its own reference
    return set;
}

// 16-bit samples are reduced to their high byte and 1-, 2- and 4-bit grey is scaled up to 8 bits;
// a tRNS colour goes through the same reduction so that it matches the pixels.
Uint8 reduceSample(png_uint_16 v, int bitDepth) {
    switch (bitDepth) {
        case 16: return static_cast<Uint8>(v >> 8);
        case 4: return static_cast<Uint8>((v & 0x0F) * 17);
        case 2: return static_cast<Uint8>((v & 0x03) * 85);
        case 1: return static_cast<Uint8>((v & 0x01) * 255);
        default: return static_cast<Uint8>(v);
    }
}

bool decode(ReadState* st) {
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, st, onError, onWarning, nullptr,
                                               boundedAlloc, Internal::PNG_free);
    if (!png) {
        st->error = "Couldn't allocate memory for PNG file or incompatible PNG dll";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        st->error = "Couldn't create image information for PNG file";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (st->rows) SDL_free(st->rows);
        st->rows = nullptr;
        if (!st->error && !st->sdlError) st->error = "Error reading the PNG file.";
        return false;
    }
    png_set_read_fn(png, st, readData);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxCachedChunks);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    if (uint64_t{width} * height > kMaxPixels) png_error(png, "image too large");

    if (bitDepth == 16) png_set_strip_16(png);
    if (bitDepth < 8) png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);

    // Transparency: one fully transparent palette entry becomes the colour key; partly
    // transparent entries need an alpha channel; a grey or RGB tRNS colour is the key.
    bool keyed = false;
    Uint32 keyIndex = 0;
    Uint8 keyR = 0, keyG = 0, keyB = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_bytep alpha = nullptr;
        int count = 0;
        png_color_16p colour = nullptr;
        png_get_tRNS(png, info, &alpha, &count, &colour);
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            int zeros = 0, partial = 0, zeroAt = -1;
            for (int i = 0; alpha && i < count; ++i) {
                if (alpha[i] == 0) {
                    ++zeros;
                    if (zeroAt < 0) zeroAt = i;
                } else if (alpha[i] != 255) {
                    ++partial;
                }
            }
            if (partial > 0 || zeros > 1) {
                png_set_expand(png);
            } else if (zeros == 1) {
                keyed = true;
                keyIndex = static_cast<Uint32>(zeroAt);
            }
        } else if (colour) {
            keyed = true;
            if (colorType == PNG_COLOR_TYPE_GRAY) {
                keyR = keyG = keyB = reduceSample(colour->gray, bitDepth);
            } else {
                keyR = reduceSample(colour->red, bitDepth);
                keyG = reduceSample(colour->green, bitDepth);
                keyB = reduceSample(colour->blue, bitDepth);
            }
        }
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    SDL_PixelFormat format = SDL_PIXELFORMAT_UNKNOWN;
    if (channels == 3) format = SDL_PIXELFORMAT_RGB24;
    else if (channels == 4) format = SDL_PIXELFORMAT_ABGR8888;
    else if (channels == 1 && png_get_bit_depth(png, info) == 8) format = SDL_PIXELFORMAT_INDEX8;
    if (format == SDL_PIXELFORMAT_UNKNOWN) {
        st->error = "Unsupported PNG pixel layout";
        png_error(png, "unsupported layout");
    }
    st->surface = SDL_CreateSurface(static_cast<int>(width), static_cast<int>(height), format);
    if (!st->surface) {
        st->sdlError = true;
        png_error(png, "no surface");
    }

    if (format == SDL_PIXELFORMAT_INDEX8) {
        SDL_Color colors[256];
        int count = 256;
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            png_colorp entries = nullptr;
            int n = 0;
            png_get_PLTE(png, info, &entries, &n);
            count = SDL_clamp(n, 0, 256);
            for (int i = 0; i < count; ++i) colors[i] = SDL_Color{entries[i].red, entries[i].green, entries[i].blue, 255};
        } else {
            for (int i = 0; i < 256; ++i) {
                const Uint8 v = static_cast<Uint8>(i);
                colors[i] = SDL_Color{v, v, v, 255};
            }
        }
        if (count < 1 || !givePalette(st->surface, colors, count)) {
            st->sdlError = count >= 1;
            if (count < 1) st->error = "PNG palette without entries";
            png_error(png, "no palette");
        }
        if (keyed && colorType != PNG_COLOR_TYPE_PALETTE) keyIndex = keyR;  // grey: index = level
    }
    if (keyed) {
        const Uint32 key =
            format == SDL_PIXELFORMAT_INDEX8
                ? keyIndex
                : SDL_MapRGB(SDL_GetPixelFormatDetails(format), nullptr, keyR, keyG, keyB);
        SDL_SetSurfaceColorKey(st->surface, true, key);
    }

    st->rows = static_cast<png_bytep*>(SDL_malloc(sizeof(png_bytep) * height));
    if (!st->rows) {
        st->error = "Out of memory";
        png_error(png, "out of memory");
    }
    for (png_uint_32 y = 0; y < height; ++y)
        st->rows[y] = static_cast<png_bytep>(st->surface->pixels) + static_cast<size_t>(y) * st->surface->pitch;
    png_read_image(png, st->rows);

    png_destroy_read_struct(&png, &info, nullptr);
    SDL_free(st->rows);
    st->rows = nullptr;
    return true;
}

// ---- Writing ----------------------------------------------------------------------------------------

struct WriteState {
    Internal::PNGSink sink;
    void* user;
    SDL_Surface* copy;  // the ARGB8888 conversion, when one was needed
    png_bytep pixels;
    int pitch;
};

void writeData(png_structp png, png_bytep data, png_size_t n) {
    auto* st = static_cast<WriteState*>(png_get_io_ptr(png));
    if (!st->sink(st->user, data, n)) png_error(png, "write failed");
}

void flushNothing(png_structp) {}

int encode(WriteState* st, SDL_Surface* surface) {
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, st, onError, onWarning, nullptr,
                                                Internal::PNG_malloc, Internal::PNG_free);
    if (!png) return -2;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return -3;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return -4;
    }
    png_set_write_fn(png, st, writeData, flushNothing);

    static char keys[6][12] = {"Title", "Author", "Description", "Copyright", "E-mail", "URL"};
    png_text texts[6];
    const char* values[6] = {"Orvalith VEZ", kAuthorText, "Image saved by Orvalith VEZ", kCopyrightText,
                             kContactAddress, kWebAddress};
    for (int i = 0; i < 6; ++i) {
        std::memset(&texts[i], 0, sizeof texts[i]);
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = keys[i];
        texts[i].text = const_cast<char*>(values[i]);
        texts[i].text_length = std::strlen(values[i]);
    }
    png_set_text(png, info, texts, 6);

    const SDL_Palette* palette = st->copy ? nullptr : SDL_GetSurfacePalette(surface);
    const int w = st->copy ? st->copy->w : surface->w, h = st->copy ? st->copy->h : surface->h;
    if (palette) {
        png_color entries[256];
        const int count = SDL_clamp(palette->ncolors, 1, 256);
        for (int i = 0; i < count; ++i)
            entries[i] = png_color{palette->colors[i].r, palette->colors[i].g, palette->colors[i].b};
        png_set_PLTE(png, info, entries, count);
        png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    } else {
        png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_bgr(png);  // ARGB8888 rows hold B, G, R, A bytes
    }
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, st->pixels + static_cast<size_t>(y) * st->pitch);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 0;
}

bool writeToStream(void* user, const void* data, size_t n) {
    return SDL_WriteIO(static_cast<SDL_IOStream*>(user), data, n) == n;
}

bool writeToFile(void* user, const void* data, size_t n) {
    return std::fwrite(data, 1, n, static_cast<FILE*>(user)) == n;
}

struct FileJob {
    SDL_Surface* surface;
    int result;
};

bool encodeIntoFile(FILE* file, void* user) {
    auto* job = static_cast<FileJob*>(user);
    job->result = Internal::encodePNG(job->surface, writeToFile, file);
    return job->result == 0;
}

}  // namespace

int Internal::encodePNG(SDL_Surface* surface, PNGSink sink, void* user) {
    if (!surface || !surface->pixels || !sink) return -4;
    WriteState st{sink, user, nullptr, nullptr, 0};
    // Palette PNGs only from 8-bit indexed surfaces with a palette; every other surface is written
    // from an ARGB8888 copy, so no row is ever read past what the surface holds.
    const SDL_Palette* palette = SDL_GetSurfacePalette(surface);
    const bool indexed = surface->format == SDL_PIXELFORMAT_INDEX8 && palette && palette->ncolors > 0;
    if (!indexed) {
        st.copy = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_ARGB8888);
        if (!st.copy) return -4;
    }
    SDL_Surface* rows = st.copy ? st.copy : surface;
    const bool locked = SDL_MUSTLOCK(rows) && SDL_LockSurface(rows);
    st.pixels = static_cast<png_bytep>(rows->pixels);
    st.pitch = rows->pitch;
    const int rc = encode(&st, surface);
    if (locked) SDL_UnlockSurface(rows);
    if (st.copy) SDL_DestroySurface(st.copy);
    return rc;
}

int Internal::SavePNG_IO(SDL_Surface* surface, SDL_IOStream* stream) {
    if (!stream) return -1;
    return encodePNG(surface, writeToStream, stream);
}

SDL_Surface* LoadPNG_IO(SDL_IOStream* stream) {
    if (!stream) {
        SDL_InvalidParamError("stream");
        return nullptr;
    }
    const Sint64 start = SDL_TellIO(stream);
    ReadState st{stream, nullptr, nullptr, nullptr, false};
    if (decode(&st)) return st.surface;
    // SDL's own failures keep their text; everything else says what went wrong here.
    char text[256];
    SDL_strlcpy(text, st.error ? st.error : SDL_GetError(), sizeof text);
    if (st.surface) SDL_DestroySurface(st.surface);
    SDL_SetError("%s", text);
    if (start >= 0) SDL_SeekIO(stream, start, SDL_IO_SEEK_SET);
    return nullptr;
}

int SavePNG(SDL_Surface* surface, const char* file) {
    if (!file || !*file) return -1;
    FileJob job{surface, -1};
    // The encoder writes into a temporary file that replaces the target only when complete.
    const bool written = Internal::writeFileSafely(file, encodeIntoFile, &job);
    if (written) return 0;
    return job.result != 0 ? job.result : -1;
}

}  // namespace Orvalith
