// Feeds arbitrary bytes to the "OV8_IMAGE" record reader as a block (a 64-byte name field, then
// the record). A record the reader accepts is turned into a surface, written out again both as a
// record and as PNG, and the PNG is read back: every surface a record can describe must survive
// the kit's own writers and reader.

#include <Orvalith/Image.h>
#include <Orvalith/Main.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/ImageRecord.h"
#include "graphics/PNGPrivate.h"

using namespace Orvalith;

namespace {

bool toVector(void* user, const void* data, size_t n) {
    auto* out = static_cast<Vector<unsigned char>*>(user);
    const auto* bytes = static_cast<const unsigned char*>(data);
    out->insert(out->end(), bytes, bytes + n);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Main::Instance();  // the log stays silent: it was never started
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 64 || size > (4u << 20)) return 0;
    char name[64];
    std::memcpy(name, data, sizeof name);
    Internal::ImageRecord r;
    const char* problem = nullptr;
    if (!Internal::readImageRecord(data + 64, size - 64, name, r, problem)) {
        if (!problem) std::abort();  // a refusal always says why
        return 0;
    }
    SDL_Surface* s = nullptr;
    if (Internal::surfaceFromImageRecord(r, s) != 0) return 0;

    // Written again, the record reads back as the same header.
    Internal::ImageRecord again = r;
    Vector<unsigned char> bytes;
    Internal::writeImageRecord(again, s, bytes);
    Internal::ImageRecord check;
    if (!Internal::readImageRecord(bytes.data(), bytes.size(), "x", check, problem) || check.width != r.width ||
        check.height != r.height || check.format != r.format)
        std::abort();

    Vector<unsigned char> png;
    if (Internal::encodePNG(s, toVector, &png) == 0) {
        SDL_IOStream* io = SDL_IOFromConstMem(png.data(), png.size());
        SDL_Surface* back = LoadPNG_IO(io);
        SDL_CloseIO(io);
        if (!back || back->w != s->w || back->h != s->h) std::abort();
        SDL_DestroySurface(back);
    }
    SDL_DestroySurface(s);
    return 0;
}
