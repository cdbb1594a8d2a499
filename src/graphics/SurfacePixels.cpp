/*
 * Turns a pixel position into an address in the surface's memory and copies the raw value to or
 * from it. The float entry points round and check the position, then use the unchecked integer
 * ones, whose direct callers must stay inside the surface themselves. The pixel's byte count picks
 * the way of copying, and loading mirrors storing.
 */
#include "graphics/SurfacePixels.h"

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstring>

namespace Orvalith::Internal {

namespace {

// The offset is computed as ptrdiff_t so that a large surface does not overflow int. With pitch
// 100 and 4 bytes per pixel, x 2 and y 3 give offset 308.
unsigned char* pixelAddress(const SDL_Surface* surface, int x, int y, int bytes) {
    return static_cast<unsigned char*>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch +
           static_cast<ptrdiff_t>(x) * bytes;
}

// ix and iy are set only when the result is true. Rounding comes before the test: on a surface 10
// wide, 9.4 is column 9, 9.5 becomes 10 and is refused, and -0.4 counts as column 0.
bool inside(const SDL_Surface* surface, float x, float y, int& ix, int& iy) {
    if (!surface || !surface->pixels) return false;
    const float rx = SDL_roundf(x), ry = SDL_roundf(y);
    // Compared as floats first so that huge or NaN positions never reach an int conversion.
    if (!(rx >= 0.0f && ry >= 0.0f && rx < static_cast<float>(surface->w) && ry < static_cast<float>(surface->h)))
        return false;
    ix = static_cast<int>(rx);
    iy = static_cast<int>(ry);
    return true;
}

}  // namespace

void storeRawPixel(SDL_Surface* surface, int x, int y, uint32_t pixel) {
    const int bytes = SDL_BYTESPERPIXEL(surface->format);
    unsigned char* p = pixelAddress(surface, x, y, bytes);
    switch (bytes) {
        case 1: *p = static_cast<uint8_t>(pixel); break;
        case 2: {
            const uint16_t v = static_cast<uint16_t>(pixel);
            std::memcpy(p, &v, 2);
            break;
        }
        case 3: {
            const SDL_PixelFormatDetails* d = SDL_GetPixelFormatDetails(surface->format);
            if (!d) return;
            // A shift of 16 sends bits 16 to 23 to byte 2. Writing four bytes at once would spill
            // into the next pixel.
            p[d->Rshift / 8] = static_cast<uint8_t>(pixel >> d->Rshift);
            p[d->Gshift / 8] = static_cast<uint8_t>(pixel >> d->Gshift);
            p[d->Bshift / 8] = static_cast<uint8_t>(pixel >> d->Bshift);
            break;
        }
        case 4: std::memcpy(p, &pixel, 4); break;
        default: break;
    }
}

uint32_t loadRawPixel(const SDL_Surface* surface, int x, int y) {
    const int bytes = SDL_BYTESPERPIXEL(surface->format);
    const unsigned char* p = pixelAddress(surface, x, y, bytes);
    switch (bytes) {
        case 1: return *p;
        case 2: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case 3: {
            const SDL_PixelFormatDetails* d = SDL_GetPixelFormatDetails(surface->format);
            if (!d) return 0;
            return (uint32_t{p[d->Rshift / 8]} << d->Rshift) | (uint32_t{p[d->Gshift / 8]} << d->Gshift) |
                   (uint32_t{p[d->Bshift / 8]} << d->Bshift);
        }
        case 4: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default: return 0;
    }
}

bool setSurfacePixel(float x, float y, uint32_t pixel, SDL_Surface* surface) {
    int ix, iy;
    if (!inside(surface, x, y, ix, iy)) return false;
    storeRawPixel(surface, ix, iy, pixel);
    return true;
}

uint32_t getSurfacePixel(float x, float y, const SDL_Surface* surface) {
    int ix, iy;
    // A stored pixel may be 0 as well, so the result alone does not tell a miss from a hit.
    if (!inside(surface, x, y, ix, iy)) return 0;
    return loadRawPixel(surface, ix, iy);
}

}  // namespace Orvalith::Internal
