/*
 * Slots of one size are cut from aligned chunks. take() works on the head of the open list and
 * reuses a returned slot before cutting a new one, while give() finds the chunk from the slot's
 * address. A chunk leaves the open list when its last slot goes out and rejoins it on the next
 * give(). The spin lock covers the list, the chunk heads and the count; with a host-backed
 * allocator both calls bypass all of this.
 */
#include "core/SlotPool.h"

#include <Orvalith/Memory.h>

#include "core/LtAlloc.h"

namespace Orvalith::Internal {

// The head of a chunk, in the chunk's first line; the slots follow it.
struct SlotPool::Chunk {
    Chunk* previous = nullptr;
    Chunk* next = nullptr;
    void* freed = nullptr;  // slots given back, linked through their first word
    uint32_t cut = 0;       // slots cut so far, from the front
    uint32_t used = 0;      // slots out now
    bool listed = false;    // in the open list

    bool full(uint32_t slots) const { return !freed && cut == slots; }
};

// The head costs one line per chunk: 192-byte slots give (32768 - 64) / 192 = 170 slots.
SlotPool::SlotPool(size_t size)
    : slotSize(size), slotsPerChunk(static_cast<uint32_t>((kChunk - kLine) / size)) {
    static_assert(sizeof(Chunk) <= kLine, "a chunk's head fits its first line");
}

void SlotPool::link(Chunk* chunk) {
    chunk->previous = nullptr;
    chunk->next = open;
    if (open) open->previous = chunk;
    open = chunk;
    chunk->listed = true;
}

void SlotPool::unlink(Chunk* chunk) {
    if (chunk->previous) chunk->previous->next = chunk->next;
    else open = chunk->next;
    if (chunk->next) chunk->next->previous = chunk->previous;
    chunk->previous = chunk->next = nullptr;
    chunk->listed = false;
}

void* SlotPool::take() {
    if (lt_host_backed()) return CMem::alloc_aligned(slotSize, kLine, MM_OV8);
    SpinGuard guard(lock);
    Chunk* chunk = open;
    if (!chunk) {
        void* memory = CMem::alloc_aligned(kChunk, kChunk, MM_OV8);
        if (!memory) return nullptr;
        chunk = new (memory) Chunk();
        ++chunkCount;
        link(chunk);
    }
    void* slot;
    if (chunk->freed) {
        slot = chunk->freed;
        // The first word of a returned slot holds the link to the next one, so it must be read
        // before the caller overwrites it.
        chunk->freed = *static_cast<void**>(slot);
    } else {
        slot = reinterpret_cast<char*>(chunk) + kLine + size_t(chunk->cut) * slotSize;
        ++chunk->cut;
    }
    ++chunk->used;
    // Dropping full chunks keeps the list head usable, so take() needs no search.
    if (chunk->full(slotsPerChunk)) unlink(chunk);
    return slot;
}

void SlotPool::give(void* slot) {
    if (!slot) return;
    if (lt_host_backed()) {
        CMem::free(slot);
        return;
    }
    SpinGuard guard(lock);
    auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(slot) & ~uintptr_t(kChunk - 1));
    *static_cast<void**>(slot) = chunk->freed;
    chunk->freed = slot;
    if (--chunk->used == 0) {
        if (chunk->listed) unlink(chunk);
        chunk->~Chunk();
        CMem::free(chunk);
        --chunkCount;
        return;
    }
    // An unlisted chunk was full until this call.
    if (!chunk->listed) link(chunk);
}

}  // namespace Orvalith::Internal
