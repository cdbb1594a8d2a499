// Feeds arbitrary bytes to the image manager as a PNG (or BMP) buffer. A decoded image is drawn
// into a second image, filtered and written as PNG again, so that every surface the reader can
// produce goes through the paths an application uses next.

#include <Orvalith/Image.h>
#include <Orvalith/Main.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdlib>

#include "graphics/PNGPrivate.h"

using namespace Orvalith;

namespace {

bool discard(void*, const void*, size_t) { return true; }

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// Pictures the header says are large are legal (the reader refuses only beyond 2^26 pixels) but
// each would cost the run hundreds of megabytes without reaching new code: they are skipped.
bool headerClaimsALargePicture(const uint8_t* data, size_t size) {
    uint64_t w = 0, h = 0;
    if (size >= 24 && data[0] == 0x89 && data[1] == 'P') {
        w = be32(data + 16);
        h = be32(data + 20);
    } else if (size >= 26 && data[0] == 'B' && data[1] == 'M') {
        w = le32(data + 18);
        h = le32(data + 22);
        h = h > 0x7FFFFFFFu ? 0x100000000u - h : h;  // negative: rows stored top down
    }
    return w * h > (uint64_t{1} << 22);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Main::Instance();  // the log stays silent: it was never started
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20) || headerClaimsALargePicture(data, size)) return 0;
    ImageMgr* images = Main::Instance()->IImageMgr();
    const int id = images->loadFromBuffer(data, static_cast<int>(size), "fuzz");
    if (id > 0) {
        Image* image = images->get(id);
        SDL_Surface* s = image->getSurface();
        if (!s || s->w < 1 || s->h < 1) std::abort();
        if (s->w <= 256 && s->h <= 256) {
            const int canvas = images->create("canvas", 10);
            SDL_Surface* blank = SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_ARGB8888);
            if (blank && images->get(canvas)->assignSurface(blank, 1)) {
                SDL_FRect dst{3, 3, 9, 7};
                image->renderEx(0.0, nullptr, SDL_FLIP_HORIZONTAL, canvas, nullptr, &dst);
            } else if (blank) {
                SDL_DestroySurface(blank);
            }
            image->applyFilter(IF_BLUR, 50);
            image->applyFilter(IF_PIXELATE, 3);
            short r, g, b;
            image->getColorKey(r, g, b);
            Internal::encodePNG(image->getSurface(), discard, nullptr);
        }
    }
    images->close(0);
    return 0;
}
