/*
 * Reads and writes raw pixel values of a surface. The float functions round and range-check
 * through wholePosition; setSurfacePixel then hands the whole position to putPixel, which checks
 * no bounds itself. Nothing here locks the surface, so one for which SDL_MUSTLOCK holds must be
 * locked by the caller.
 */
#include "graphics/PixelAccess.h"

#include <cmath>
#include <cstddef>

namespace Orvalith::Internal {

namespace {

// The whole position of a rounded float coordinate, or false outside [0, size).
bool wholePosition(float v, int size, int& out) {
    const float r = SDL_roundf(v);
    // The negated test also refuses NaN, and both tests come before the cast because converting an
    // out-of-range float to int is undefined. For size 10, -0.4 rounds to 0 and passes, while 9.5
    // rounds to 10 and is refused.
    if (!(r >= 0.0f) || r >= static_cast<float>(size)) return false;
    out = static_cast<int>(r);
    return true;
}

}  // namespace

void putPixel(SDL_Surface* s, int x, int y, uint32_t pixel) {
    const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(s->format);
    if (!details) return;
    Uint8* p = static_cast<Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch + x * details->bytes_per_pixel;
    switch (details->bytes_per_pixel) {
        case 1: *p = static_cast<Uint8>(pixel); break;
        case 2: *reinterpret_cast<Uint16*>(p) = static_cast<Uint16>(pixel); break;
        case 3:
            // The shift divided by 8 is the channel's byte: a shift of 16 lands in byte 2.
            // getSurfacePixel uses the same mapping, so the colour bits read back unchanged.
            p[details->Rshift / 8] = static_cast<Uint8>(pixel >> details->Rshift);
            p[details->Gshift / 8] = static_cast<Uint8>(pixel >> details->Gshift);
            p[details->Bshift / 8] = static_cast<Uint8>(pixel >> details->Bshift);
            break;
        case 4: *reinterpret_cast<Uint32*>(p) = pixel; break;
        default: break;
    }
}

bool setSurfacePixel(float x, float y, uint32_t pixel, SDL_Surface* s) {
    int ix, iy;
    if (!s || !s->pixels || !wholePosition(x, s->w, ix) || !wholePosition(y, s->h, iy)) return false;
    putPixel(s, ix, iy, pixel);
    return true;
}

uint32_t getSurfacePixel(float x, float y, const SDL_Surface* s) {
    int ix, iy;
    if (!s || !s->pixels || !wholePosition(x, s->w, ix) || !wholePosition(y, s->h, iy)) return 0;
    const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(s->format);
    if (!details) return 0;
    const Uint8* p =
        static_cast<const Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(iy) * s->pitch + ix * details->bytes_per_pixel;
    switch (details->bytes_per_pixel) {
        case 1: return *p;
        case 2: return *reinterpret_cast<const Uint16*>(p);
        case 3:
            return uint32_t(p[details->Rshift / 8]) << details->Rshift |
                   uint32_t(p[details->Gshift / 8]) << details->Gshift |
                   uint32_t(p[details->Bshift / 8]) << details->Bshift;
        case 4: return *reinterpret_cast<const Uint32*>(p);
        default: return 0;
    }
}

}  // namespace Orvalith::Internal
