#include "core/MemoryHooks.h"

#include <Orvalith/Memory.h>

#include "core/CMemState.h"

#include <SDL3/SDL_stdinc.h>

#include <cstdlib>

namespace {

// SDL cannot live with an allocator that always fails: an allocation failure makes it record an
// error, which on a thread without an error buffer allocates again, endlessly. Once CMem is
// destroyed, SDL's new blocks therefore come from the host allocator; they are never released (CMem
// ignores every release by then), which at that point of the process costs nothing. A block from
// before cannot be resized any more: its memory is gone.
void* SDLCALL sdlMalloc(size_t size) {
    if (!Orvalith::Internal::memAlive()) return std::malloc(size);
    return CMem::alloc(size, MM_SDL3);
}
void* SDLCALL sdlCalloc(size_t count, size_t size) {
    if (!Orvalith::Internal::memAlive()) return std::calloc(count, size);
    return CMem::calloc(count, size, MM_SDL3);
}
void* SDLCALL sdlRealloc(void* p, size_t size) {
    if (!Orvalith::Internal::memAlive()) return p ? nullptr : std::malloc(size);
    return CMem::realloc(p, size, MM_SDL3);
}
void SDLCALL sdlFree(void* p) { CMem::free(p); }

// SDL is a separate shared library: exporting its allocation symbols from the kit would let the
// dynamic linker mix two allocators. Its official interface is used instead, when the kit is
// loaded and so before SDL (or SDL3_mixer and SDL3_net on top of it) can allocate anything; from
// then on every SDL block is allocated and released here.
__attribute__((constructor)) void installSdlHooks() {
    SDL_SetMemoryFunctions(sdlMalloc, sdlCalloc, sdlRealloc, sdlFree);
}

}  // namespace

namespace Orvalith {
namespace Internal {

png_voidp PNG_malloc(png_structp, png_alloc_size_t size) { return CMem::alloc(size, MM_LIBPNG); }

void PNG_free(png_structp, png_voidp p) { CMem::free(p); }

voidpf zng_alloc(voidpf, uInt items, uInt size) {
    size_t total;
    if (__builtin_mul_overflow(size_t(items), size_t(size), &total)) return Z_NULL;
    return CMem::alloc(total, MM_ZLIB_NG);
}

void zng_free(voidpf, voidpf address) { CMem::free(address); }

}  // namespace Internal
}  // namespace Orvalith
