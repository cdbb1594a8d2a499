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

}  // namespace Orvalith::Internal
