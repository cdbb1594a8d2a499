#pragma once
// Blocks of one size cut one after another from shared chunks.
//
// The kit's allocator hands out power-of-two blocks aligned to their size, so one field of many
// objects of one size lies at the same address bits below that size, and all those fields share
// a fraction of the cache sets: a frame that walks thousands of such objects evicts its own lines.
// Objects walked like that come from a pool instead, whose slots are an odd number of cache lines
// long: one field of consecutive objects then visits every set in turn.
//
// Sanitizer builds (the host allocator behind CMem) give every slot a block of its own, so that
// the address sanitizer sees each object as the program uses it.

#include <cstddef>
#include <cstdint>

#include "core/SpinLock.h"

namespace Orvalith::Internal {

class SlotPool {
public:
    static constexpr size_t kLine = 64;
    // Chunks are aligned to their size, so a slot finds its chunk by masking its address.
    static constexpr size_t kChunk = 32 * 1024;

    // slotSize: a multiple of kLine that leaves room for a few slots in a chunk.
    explicit SlotPool(size_t slotSize);
    SlotPool(const SlotPool&) = delete;
    SlotPool& operator=(const SlotPool&) = delete;

    // A slot aligned to kLine; null when memory ran out.
    void* take();
    // Gives back a slot of take() (null is ignored). A chunk left without slots in use goes back
    // to the allocator at once, so a pool holds memory only for objects alive.
    void give(void* slot);

    // Chunks held now (for tests).
    size_t chunks() const { return chunkCount; }

private:
    struct Chunk;
    void link(Chunk* chunk);
    void unlink(Chunk* chunk);

    const size_t slotSize;
    const uint32_t slotsPerChunk;
    Chunk* open = nullptr;  // chunks with a slot to give, most recent first
    size_t chunkCount = 0;
    SpinLock lock;
};

}  // namespace Orvalith::Internal
