#pragma once
// The PNG encoder behind SavePNG, for writers that send the bytes elsewhere than a file.

#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_surface.h>

#include <cstddef>

namespace Orvalith::Internal {

// Receives the encoded bytes in order; false stops the encoding (-4).
using PNGSink = bool (*)(void* user, const void* data, size_t n);

// Encodes the surface with the kit's text chunks: 8-bit indexed surfaces with a palette as palette
// PNGs, every other surface as RGBA through an ARGB8888 copy. 0; -2 / -3 libpng could not be set
// up; -4 null surface, conversion, encoding or a write failed.
int encodePNG(SDL_Surface* surface, PNGSink sink, void* user);
// The same into an SDL stream (left open); -1 for a null stream.
int SavePNG_IO(SDL_Surface* surface, SDL_IOStream* stream);

}  // namespace Orvalith::Internal
