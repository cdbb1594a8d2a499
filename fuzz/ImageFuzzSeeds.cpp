// Writes the starting corpora of the image fuzz targets: image records of several pixel formats
// (with palette, key and settings) for ImageRecordFuzz, and PNG files written by the kit for
// PNGFuzz (run.sh adds the PngSuite images of the test data).

#include <Orvalith/Image.h>
#include <Orvalith/Main.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <string>

#include "graphics/ImageRecord.h"

using namespace Orvalith;

namespace {

bool writeFile(const std::string& path, const void* data, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

// A small surface of the format with a gradient, a palette for indexed formats.
SDL_Surface* sample(SDL_PixelFormat format, int w, int h) {
    SDL_Surface* s = SDL_CreateSurface(w, h, format);
    if (!s) return nullptr;
    if (SDL_ISPIXELFORMAT_INDEXED(format)) {
        SDL_Color colours[4] = {{0, 0, 0, 255}, {255, 0, 255, 255}, {20, 200, 40, 255}, {250, 250, 10, 255}};
        SDL_Palette* p = SDL_CreatePalette(4);
        SDL_SetPaletteColors(p, colours, 0, 4);
        SDL_SetSurfacePalette(s, p);
        SDL_DestroyPalette(p);
        SDL_SetSurfaceColorKey(s, true, 1);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SDL_WriteSurfacePixel(s, x, y, Uint8(x * 40), Uint8(y * 60), 90, Uint8(255 - x * 20));
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <record corpus> <png corpus>\n", argv[0]);
        return 2;
    }
    const std::string records = argv[1], pngs = argv[2];
    Main::Instance();
    int failures = 0;
    const SDL_PixelFormat formats[] = {SDL_PIXELFORMAT_INDEX8, SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_ABGR8888,
                                       SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_INDEX4MSB};
    int n = 0;
    for (SDL_PixelFormat format : formats) {
        SDL_Surface* s = sample(format, 5, 3);
        if (!s) {
            ++failures;
            continue;
        }
        const SDL_PixelFormatDetails* d = SDL_GetPixelFormatDetails(format);
        Internal::ImageRecord r;
        r.version = 10;
        r.owner = 0x10000000;
        r.bitsPerPixel = d->bits_per_pixel;
        r.rmask = d->Rmask;
        r.gmask = d->Gmask;
        r.bmask = d->Bmask;
        r.amask = d->Amask;
        if (const SDL_Palette* p = SDL_GetSurfacePalette(s)) {
            r.paletteCount = static_cast<int16_t>(p->ncolors);
            for (int i = 0; i < p->ncolors; ++i) r.palette[i] = p->colors[i];
            r.hasKey = 1;
            r.keyR = 255;
            r.keyB = 255;
        }
        r.alphaMod = 200;
        r.blendMode = 1;
        // The block's name field comes first.
        Vector<unsigned char> bytes(64, 0);
        std::snprintf(reinterpret_cast<char*>(bytes.data()), 64, "seed-%d", n);
        Internal::writeImageRecord(r, s, bytes);
        failures += !writeFile(records + "/record-" + std::to_string(n) + ".bin", bytes.data(), bytes.size());
        failures += SavePNG(s, (pngs + "/kit-" + std::to_string(n) + ".png").c_str()) != 0;
        SDL_DestroySurface(s);
        ++n;
    }
    Main::Terminate();
    if (failures) std::fprintf(stderr, "%d image seeds could not be written\n", failures);
    return failures ? 1 : 0;
}
