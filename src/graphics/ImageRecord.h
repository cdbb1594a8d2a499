#pragma once
// The "OV8_IMAGE" block record: a 1280-byte little-endian header (size, pixel format, palette,
// colour key and render settings) followed by the surface's pixel rows. Blocks come from files,
// so a record is checked completely before any of it is used.

#include <Orvalith/Memory.h>

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_surface.h>

#include <cstddef>
#include <cstdint>

namespace Orvalith::Internal {

constexpr size_t kImageRecordHeaderSize = 1280;
constexpr const char* kImageBlockType = "OV8_IMAGE";

struct ImageRecord {
    uint32_t version = 0;
    uint32_t owner = 0;
    int32_t width = 0, height = 0;
    uint32_t bitsPerPixel = 0;
    int32_t pitch = 0;
    uint32_t rmask = 0, gmask = 0, bmask = 0, amask = 0;
    int16_t paletteCount = 0;
    SDL_Color palette[256] = {};
    uint8_t hasKey = 0;
    uint8_t keyR = 0, keyG = 0, keyB = 0;
    uint8_t alphaMod = 255, blendMode = 0;
    uint8_t colorModR = 255, colorModG = 255, colorModB = 255;
    // Checked records only: the format the masks describe and the first pixel row inside the block.
    SDL_PixelFormat format = SDL_PIXELFORMAT_UNKNOWN;
    const unsigned char* pixels = nullptr;
};

// Reads the record of the block name (64 bytes as kept in an archive block) and checks it: a name
// ending inside its field; width, height and pitch above 0; rows of pitch bytes holding width
// pixels; 1280 + pitch x height bytes, computed in 64 bits, within size; a palette of 0 to 256
// colours; masks that name a pixel format. False, with problem naming what failed, otherwise.
bool readImageRecord(const void* data, size_t size, const char* name, ImageRecord& out, const char*& problem);

// Appends the header for the settings in record and the surface's rows (which must be readable:
// locked when SDL_MUSTLOCK says so).
void writeImageRecord(const ImageRecord& record, const SDL_Surface* surface, Vector<unsigned char>& out);

// The surface a checked record describes, with its pixels, palette, key and settings. 0; -246 the
// surface could not be made; -1526 it has no pixel memory; -1525 no palette could be given, or
// the record's palette does not fit the format.
int surfaceFromImageRecord(const ImageRecord& record, SDL_Surface*& out);

}  // namespace Orvalith::Internal
