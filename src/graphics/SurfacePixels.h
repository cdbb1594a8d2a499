#pragma once
// Raw pixel access on SDL surfaces: values already mapped to the surface's pixel format, written
// and read as they are (no blending, no colour conversion). The filters, the drawing primitives
// and every other code that touches single pixels of a surface go through these.
//
// The surface must be locked by the caller when SDL_MUSTLOCK says so.

#include <SDL3/SDL_surface.h>

#include <cstdint>

namespace Orvalith::Internal {

// Writes the pixel at (x, y) without any bounds check: 1 and 2 bytes per pixel take the low 8 or
// 16 bits, 4 bytes the value, 3 bytes one byte per colour channel at the byte its shift names;
// other sizes write nothing. Rows are addressed through the pitch.
void storeRawPixel(SDL_Surface* surface, int x, int y, uint32_t pixel);
// Reads the pixel at (x, y) without any bounds check; 0 for sizes other than 1 to 4 bytes.
uint32_t loadRawPixel(const SDL_Surface* surface, int x, int y);

// Rounds x and y (SDL_roundf, truncated) and writes the pixel there; false when that lies outside
// the surface (the clip rectangle is not consulted) or the surface is null.
bool setSurfacePixel(float x, float y, uint32_t pixel, SDL_Surface* surface);
// The raw pixel at the rounded position; 0 outside the surface or for a null surface.
uint32_t getSurfacePixel(float x, float y, const SDL_Surface* surface);

}  // namespace Orvalith::Internal
