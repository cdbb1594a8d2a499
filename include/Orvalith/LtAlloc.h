#pragma once
/* The kit's small-block allocator, the backend under CMem, offered to applications with C linkage
 * (this header compiles as C and as C++).
 *
 * Requests of up to 512 KiB get the smallest power-of-two block of at least max(n, 8) bytes, cut
 * from 1 MiB chunks that hold blocks of one size each; a block's size class is read from the word
 * at the start of its chunk, so a release needs no header and no lookup. Every thread keeps a
 * private cache per class (no lock, no atomic operation on the common path) and whole batches of
 * blocks travel between threads through per-class central caches. Larger requests are mapped from
 * the system in whole MiB and unmapped when released; those of 2 MiB or more are placed at
 * multiples of 2 MiB and offered to the system's transparent huge pages, so that filling them
 * costs few page faults. Small-block memory goes back to the system only through ltsqueeze() or
 * lt_destroy().
 *
 * Thread-safety: every function may be called from any thread, except lt_destroy(), which must run
 * alone and last. Only pointers obtained from this allocator may be passed to ltfree, ltmsize and
 * ltrealloc: a foreign pointer cannot be recognised. Blocks of CMem come from here too, but must
 * go back through CMem so that its statistics stay right.
 *
 * Built with ORVALITH_HOST_ALLOCATOR (the sanitizer builds), the host's malloc serves these calls:
 * usable sizes and alignments are the host's (ltmemalign's alignment holds), ltsqueeze,
 * ltonthreadexit and lt_destroy do nothing, and lt_info prints one line.
 */

#include <Orvalith/Export.h>

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A block of at least size bytes (8 at least; 0 gives a distinct 8-byte block). Blocks up to
 * 512 KiB are aligned to their block size, larger ones to at least 1 MiB. Null when the system
 * refuses memory, after lt_destroy(), or when size is above SIZE_MAX - 1 MiB. */
ORV_API void* ltmalloc(size_t size);
/* Releases a block; null is ignored, and so is everything after lt_destroy(). */
ORV_API void ltfree(void* p);
/* The usable size of a block: its power-of-two block size, or the mapped size (a multiple of
 * 1 MiB) of a large block; 0 for null and after lt_destroy(). */
ORV_API size_t ltmsize(void* p);
/* ltmalloc(count * size) filled with zero bytes; null when count * size overflows. */
ORV_API void* ltcalloc(size_t count, size_t size);
/* Null p: ltmalloc(size). Size 0: releases p, returns null. A block whose usable size already
 * holds size is returned unchanged; otherwise a new block receives the old usable size and the old
 * block is released. On failure null is returned and p stays valid. */
ORV_API void* ltrealloc(void* p, size_t size);
/* A block of at least size bytes whose address is a multiple of alignment (a power of two; any
 * other value gives null). Null when rounding size up to the alignment would overflow; else as
 * ltmalloc. */
ORV_API void* ltmemalign(size_t alignment, size_t size);
/* Returns entirely free chunks of the classes above 8 bytes to the system; while the chunks kept
 * for reuse hold less than padsz bytes, a freed chunk is kept instead (padsz 1 keeps one whole
 * MiB). A class whose chunks all lie within two adjacent MiB keeps them, free or not. Blocks
 * still sitting in a thread's private cache keep their chunk alive. */
ORV_API void ltsqueeze(size_t padsz);
/* Hands the calling thread's cached blocks to the central caches. Runs by itself when a thread
 * that used the allocator ends. */
ORV_API void ltonthreadexit(void);
/* Prints the allocator's statistics in four lines through a printf-like function; returns the
 * result of the last call of print. */
ORV_API int lt_info(int (*print)(const char*, ...));
/* Unmaps every chunk. Afterwards ltmalloc returns null and ltfree ignores every block; threads
 * that end later touch no released memory. CMem::destroy() calls it: an application that uses
 * CMem must not call it itself. */
ORV_API void lt_destroy(void);

#ifdef __cplusplus
}
#endif
