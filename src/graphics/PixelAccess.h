#pragma once
// Raw pixel access to a surface, with values already in the surface's format.

#include <SDL3/SDL.h>

#include <cstdint>

namespace Orvalith::Internal {

// Writes the pixel at a whole position the caller has checked to lie inside the surface.
void putPixel(SDL_Surface* surface, int x, int y, uint32_t pixel);
// At the rounded position; false outside the surface (the clip rectangle is not consulted).
bool setSurfacePixel(float x, float y, uint32_t pixel, SDL_Surface* surface);
// At the rounded position; 0 outside.
uint32_t getSurfacePixel(float x, float y, const SDL_Surface* surface);

// Reads raw pixels of a surface, locked for as long as the reader lives. Positions are whole and
// checked by the caller to lie inside the surface.
class PixelReader {
public:
    explicit PixelReader(SDL_Surface* s) : surface(s), locked(SDL_MUSTLOCK(s) && SDL_LockSurface(s)) {
        bpp = SDL_BYTESPERPIXEL(s->format);
        const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(s->format);
        alphaMask = details ? details->Amask : 0;
        alphaShift = details ? details->Ashift : 0;
    }
    ~PixelReader() {
        if (locked) SDL_UnlockSurface(surface);
    }
    PixelReader(const PixelReader&) = delete;
    PixelReader& operator=(const PixelReader&) = delete;
    // The raw value; three bytes read as b0 + b1 x 256 + b2 x 65536; other sizes 0.
    uint32_t at(int x, int y) const {
        const uint8_t* p = static_cast<const uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch) + size_t(x) * size_t(bpp);
        switch (bpp) {
            case 1: return p[0];
            case 2: return *reinterpret_cast<const uint16_t*>(p);
            case 3: return uint32_t(p[0]) + uint32_t(p[1]) * 256u + uint32_t(p[2]) * 65536u;
            case 4: return *reinterpret_cast<const uint32_t*>(p);
            default: return 0;
        }
    }
    // Whether the pixel's alpha is above 128. Four-byte pixels are read through the alpha mask (a
    // format without one is opaque); other formats go through SDL's conversion.
    bool solid(int x, int y) const {
        if (bpp == 4) return alphaMask == 0 || ((at(x, y) & alphaMask) >> alphaShift) > 128;
        Uint8 r, g, b, a;
        return SDL_ReadSurfacePixel(surface, x, y, &r, &g, &b, &a) && a > 128;
    }
    SDL_Surface* surface;
    bool locked;
    int bpp;
    uint32_t alphaMask;
    int alphaShift;
};

}  // namespace Orvalith::Internal
