#pragma once
// Allocation functions for the libraries that take them through their own allocator interface, so
// that their memory is counted under the kit's modules. SDL3 (with SDL3_mixer and SDL3_net) is
// routed when the library is loaded and needs nothing here. libpng and zlib are routed per object:
//   png_create_read_struct_2(..., nullptr, Internal::PNG_malloc, Internal::PNG_free)
//   z_stream zs{}; zs.zalloc = Internal::zng_alloc; zs.zfree = Internal::zng_free;
// All of them are thread-safe and return null when memory is exhausted.

#include <png.h>
#include <zlib.h>

namespace Orvalith {
namespace Internal {

// libpng's png_malloc_ptr and png_free_ptr (module "libpng").
png_voidp PNG_malloc(png_structp png, png_alloc_size_t size);
void PNG_free(png_structp png, png_voidp p);

// zlib's alloc_func and free_func (module "zlib-ng"); null when items * size overflows.
voidpf zng_alloc(voidpf opaque, uInt items, uInt size);
void zng_free(voidpf opaque, voidpf address);

}  // namespace Internal
}  // namespace Orvalith
