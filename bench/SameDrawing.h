#pragma once
// A bench compares the kit with a direct baseline only if both draw the same thing: each bench
// draws one frame both ways before timing and stops when the pixels differ.

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

namespace OrvalithBench {

// The renderer's pixels after draw() on a cleared target; the caller destroys them.
template <class Draw>
SDL_Surface* drawnBy(SDL_Renderer* renderer, Draw draw) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    draw();
    SDL_FlushRenderer(renderer);
    return SDL_RenderReadPixels(renderer, nullptr);
}

// Aborts the bench unless kit() and direct() leave the same pixels, and something at all.
template <class Kit, class Direct>
void requireSameDrawing(SDL_Renderer* renderer, Kit kit, Direct direct) {
    SDL_Surface* a = drawnBy(renderer, kit);
    SDL_Surface* b = drawnBy(renderer, direct);
    bool same = a && b && a->w == b->w && a->h == b->h && a->format == b->format;
    bool drawn = false;
    int atX = -1, atY = -1;
    for (int y = 0; same && y < a->h; ++y)
        for (int x = 0; same && x < a->w; ++x) {
            Uint8 ka, kr, kg, kb, da, dr, dg, db;
            SDL_ReadSurfacePixel(a, x, y, &kr, &kg, &kb, &ka);
            SDL_ReadSurfacePixel(b, x, y, &dr, &dg, &db, &da);
            same = kr == dr && kg == dg && kb == db && ka == da;
            drawn = drawn || (kr | kg | kb) != 0;
            if (!same) atX = x, atY = y;
        }
    SDL_DestroySurface(a);
    SDL_DestroySurface(b);
    if (!same || !drawn) {
        fprintf(stderr, "the kit and the baseline do not draw the same frame (%s at %d,%d)\n",
                same ? "nothing drawn" : "pixels differ", atX, atY);
        std::abort();
    }
}

}  // namespace OrvalithBench
