// The pool of one-size slots: line-aligned slots that never overlap, consecutive slots one slot
// apart so that a field at one offset visits every cache set, slots given back used again, and
// chunks returned as soon as none of their slots is in use.

#include "core/SlotPool.h"

#include "core/LtAlloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

using Orvalith::Internal::SlotPool;

namespace {

constexpr size_t kSlot = 3 * SlotPool::kLine;

#define SKIP_ON_HOST_ALLOCATOR()                                                                  \
    if (lt_host_backed()) GTEST_SKIP() << "sanitizer builds give every slot a block of its own"

uintptr_t address(void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(SlotPool, SlotsAreAlignedApartAndKeepTheirBytes) {
    SlotPool pool(kSlot);
    std::vector<unsigned char*> slots;
    for (int i = 0; i < 1000; ++i) {
        auto* slot = static_cast<unsigned char*>(pool.take());
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(address(slot) % SlotPool::kLine, 0u);
        std::memset(slot, i & 0xFF, kSlot);
        slots.push_back(slot);
    }
    std::vector<unsigned char*> sorted = slots;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i) EXPECT_GE(address(sorted[i]) - address(sorted[i - 1]), kSlot);
    for (size_t i = 0; i < slots.size(); ++i)
        for (size_t b = 0; b < kSlot; ++b) ASSERT_EQ(slots[i][b], i & 0xFF) << "slot " << i << " byte " << b;
    for (unsigned char* slot : slots) pool.give(slot);
    pool.give(nullptr);
}

// The reason for the pool: one offset of consecutive slots falls into every set of a cache
// indexed by the address bits above the line, where power-of-two blocks would use a few.
TEST(SlotPool, OneOffsetOfConsecutiveSlotsVisitsEveryCacheSet) {
    SKIP_ON_HOST_ALLOCATOR();
    SlotPool pool(kSlot);
    constexpr size_t kSets = 64;  // the sets a 4 KiB page spans
    std::vector<void*> slots;
    std::set<uintptr_t> sets;
    for (size_t i = 0; i < kSets; ++i) {
        slots.push_back(pool.take());
        ASSERT_NE(slots.back(), nullptr);
        if (i > 0) {
            EXPECT_EQ(address(slots[i]) - address(slots[i - 1]), kSlot) << "cut one after another";
        }
        sets.insert(((address(slots[i]) + 2 * SlotPool::kLine) / SlotPool::kLine) % kSets);
    }
    EXPECT_EQ(sets.size(), kSets);
    for (void* slot : slots) pool.give(slot);
}

TEST(SlotPool, SlotsComeBackAndEmptyChunksGoBack) {
    SKIP_ON_HOST_ALLOCATOR();
    SlotPool pool(kSlot);
    std::vector<void*> slots;
    for (int i = 0; i < 500; ++i) slots.push_back(pool.take());
    const size_t chunks = pool.chunks();
    EXPECT_GE(chunks, 2u) << "500 slots of 192 bytes need more than one chunk";

    // A slot given back is the next one taken, from its own chunk: no chunk is added.
    void* middle = slots[250];
    pool.give(middle);
    EXPECT_EQ(pool.take(), middle);
    EXPECT_EQ(pool.chunks(), chunks);

    // Every slot of the first chunk but one given back: the chunk stays, and its free slots
    // serve the next takes before any new chunk.
    std::sort(slots.begin(), slots.end());
    const uintptr_t firstChunk = address(slots.front()) & ~uintptr_t(SlotPool::kChunk - 1);
    std::vector<void*> freed;
    for (size_t i = 1; i < slots.size() && (address(slots[i]) & ~uintptr_t(SlotPool::kChunk - 1)) == firstChunk; ++i)
        freed.push_back(slots[i]);
    ASSERT_FALSE(freed.empty());
    for (void* slot : freed) pool.give(slot);
    EXPECT_EQ(pool.chunks(), chunks);
    std::vector<void*> again;
    for (size_t i = 0; i < freed.size(); ++i) again.push_back(pool.take());
    EXPECT_EQ(pool.chunks(), chunks);
    std::sort(again.begin(), again.end());
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(again, freed);

    // All given back, in a shuffled order: no chunk is left.
    std::mt19937 random(7);
    std::shuffle(slots.begin(), slots.end(), random);
    for (void* slot : slots) pool.give(slot);
    EXPECT_EQ(pool.chunks(), 0u);
    // And the pool starts over as new.
    void* fresh = pool.take();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(pool.chunks(), 1u);
    pool.give(fresh);
    EXPECT_EQ(pool.chunks(), 0u);
}

TEST(SlotPoolThreads, TakeAndGiveFromManyThreads) {
    SlotPool pool(kSlot);
    constexpr int kThreads = 4, kRounds = 300, kHeld = 20;
    std::vector<std::thread> threads;
    std::vector<int> broken(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&pool, &broken, t] {
            std::vector<unsigned char*> held;
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kHeld; ++i) {
                    auto* slot = static_cast<unsigned char*>(pool.take());
                    if (!slot) {
                        ++broken[size_t(t)];
                        continue;
                    }
                    std::memset(slot, t + 1, kSlot);
                    held.push_back(slot);
                }
                for (unsigned char* slot : held) {
                    for (size_t b = 0; b < kSlot; ++b)
                        if (slot[b] != t + 1) ++broken[size_t(t)];
                    pool.give(slot);
                }
                held.clear();
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(broken[size_t(t)], 0) << "thread " << t;
    EXPECT_EQ(pool.chunks(), 0u);
}

}  // namespace
