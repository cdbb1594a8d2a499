#pragma once
// A patterned image for fuzz targets and seed writers to draw into or build resources on.

#include <Orvalith/Image.h>
#include <Orvalith/Main.h>

#include <SDL3/SDL.h>

namespace FuzzSupport {

// An image of w x h with a pattern of opaque colours, opened under name; 0 when it failed.
inline int patternImage(int w, int h, const char* name) {
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SDL_WriteSurfacePixel(s, x, y, Uint8(x * 9), Uint8(y * 13), Uint8(x ^ y), 255);
    const int id = Orvalith::Main::Instance()->IImageMgr()->loadFromSurface(s, name);
    SDL_DestroySurface(s);
    return id > 0 ? id : 0;
}

}  // namespace FuzzSupport
