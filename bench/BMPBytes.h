#pragma once
// Benches load sprites, fonts and tiles from memory as a game loads them from a file it read:
// a surface painted in the bench, written as the bytes of a BMP file.

#include <SDL3/SDL.h>

#include <cstdlib>
#include <vector>

namespace OrvalithBench {

// The BMP file of surface s (which stays the caller's); aborts the bench when SDL cannot write it.
inline std::vector<unsigned char> bmpBytes(SDL_Surface* s) {
    SDL_IOStream* io = SDL_IOFromDynamicMem();
    if (!io || !SDL_SaveBMP_IO(s, io, false)) std::abort();
    std::vector<unsigned char> bytes(static_cast<size_t>(SDL_GetIOSize(io)));
    SDL_SeekIO(io, 0, SDL_IO_SEEK_SET);
    if (SDL_ReadIO(io, bytes.data(), bytes.size()) != bytes.size()) std::abort();
    SDL_CloseIO(io);
    return bytes;
}

}  // namespace OrvalithBench
