// The small-block allocator. Each TEST runs in a process of its own (CTest), so every test starts
// from an allocator that has mapped nothing yet.

#include "core/LtAlloc.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMiB = size_t(1) << 20;

#define SKIP_ON_HOST_ALLOCATOR()                                                         \
    if (lt_host_backed()) GTEST_SKIP() << "the host allocator serves lt* in this build"

std::vector<std::string> g_lines;

int capture(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    g_lines.emplace_back(buffer);
    return n;
}

std::vector<std::string> infoLines() {
    g_lines.clear();
    lt_info(capture);
    return g_lines;
}

// Chunks mapped in total, from the second line of lt_info.
long chunksMapped() {
    const auto lines = infoLines();
    long n = -1;
    if (lines.size() == 4) std::sscanf(lines[1].c_str(), "  - Small allocs (=<512 KB): %ld x", &n);
    return n;
}

// The current usage in KB, from the fourth line of lt_info.
long usageKB() {
    const auto lines = infoLines();
    long n = -1;
    if (lines.size() == 4) std::sscanf(lines[3].c_str(), "  - Memory usage           : %ld KB", &n);
    return n;
}

bool isAligned(const void* p, size_t alignment) { return (reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0; }

void fill(void* p, size_t size, uint8_t tag) { std::memset(p, tag, size); }

bool holds(const void* p, size_t size, uint8_t tag) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < size; ++i)
        if (b[i] != tag) return false;
    return true;
}

// The flags of the mapping holding p, from /proc/self/smaps ("" when not found).
std::string mappingFlags(const void* p) {
    FILE* f = std::fopen("/proc/self/smaps", "r");
    if (!f) return "";
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    char line[512];
    bool inside = false;
    std::string flags;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long lo = 0, hi = 0;
        char dash = 0;
        if (std::sscanf(line, "%lx%c%lx ", &lo, &dash, &hi) == 3 && dash == '-') {
            inside = a >= lo && a < hi;
        } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
            flags = line + 8;
            break;
        }
    }
    std::fclose(f);
    return flags;
}

bool hasFlag(const std::string& flags, const char* flag) { return (" " + flags + " ").find(std::string(" ") + flag + " ") != std::string::npos; }

}  // namespace

TEST(LtAlloc, SizeClassTable) {
    SKIP_ON_HOST_ALLOCATOR();
    struct Case {
        size_t request;
        size_t usable;
    };
    const Case cases[] = {{0, 8},           {1, 8},         {7, 8},         {8, 8},
                          {9, 16},          {16, 16},       {17, 32},       {24, 32},
                          {25, 32},         {33, 64},       {100, 128},     {129, 256},
                          {4096, 4096},     {4097, 8192},   {65537, 131072}, {262145, 524288},
                          {524288, 524288}, {524289, kMiB}, {kMiB, kMiB},   {kMiB + 1, 2 * kMiB}};
    for (const Case& c : cases) {
        void* p = ltmalloc(c.request);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(ltmsize(p), c.usable) << "request " << c.request;
        const size_t alignment = std::min(c.usable, kMiB);
        EXPECT_TRUE(isAligned(p, alignment)) << "request " << c.request << " at " << p;
        if (c.usable <= 524288) {
            EXPECT_FALSE(isAligned(p, kMiB)) << "a small block at a multiple of 1 MiB";
        }
        fill(p, c.usable, 0x5A);  // the whole usable size belongs to the caller
        ltfree(p);
    }
    EXPECT_EQ(ltmsize(nullptr), 0u);
    ltfree(nullptr);
}

TEST(LtAlloc, EveryClassIsAlignedToItsBlockSize) {
    SKIP_ON_HOST_ALLOCATOR();
    for (size_t bs = 8; bs <= 524288; bs *= 2) {
        std::vector<void*> blocks;
        for (int i = 0; i < 5; ++i) {
            void* p = ltmalloc(bs / 2 + 1);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(ltmsize(p), bs);
            EXPECT_TRUE(isAligned(p, bs)) << bs;
            EXPECT_FALSE(isAligned(p, kMiB)) << bs;
            fill(p, bs, uint8_t(i + 1));
            blocks.push_back(p);
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_TRUE(holds(blocks[i], bs, uint8_t(i + 1))) << "blocks of " << bs << " overlap";
            ltfree(blocks[i]);
        }
    }
}

TEST(LtAlloc, ZeroByteRequestsGiveDistinctBlocks) {
    std::set<void*> seen;
    std::vector<void*> blocks;
    for (int i = 0; i < 1000; ++i) {
        void* p = ltmalloc(0);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(seen.insert(p).second) << "block handed out twice";
        EXPECT_GE(ltmsize(p), lt_host_backed() ? 1u : 8u);
        if (!lt_host_backed()) {
            EXPECT_EQ(ltmsize(p), 8u);
        }
        blocks.push_back(p);
    }
    for (void* p : blocks) ltfree(p);
}

TEST(LtAlloc, ReallocTable) {
    // Null pointer: a plain allocation.
    void* p = ltrealloc(nullptr, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(ltmsize(p), 100u);
    if (!lt_host_backed()) {
        EXPECT_EQ(ltmsize(p), 128u);
    }
    fill(p, 100, 0x11);

    // Within the usable size the block stays where it is.
    if (!lt_host_backed()) {
        EXPECT_EQ(ltrealloc(p, 128), p);
        EXPECT_EQ(ltrealloc(p, 10), p);
    }

    struct Step {
        size_t size;
        const char* what;
    };
    // Growth across classes and into a large block, then back down: the contents travel along.
    const Step steps[] = {{129, "next class"}, {5000, "several classes up"}, {524288, "largest small block"},
                          {3 * kMiB, "large block"}, {3 * kMiB + 1, "bigger large block"}, {64, "shrink"}};
    size_t kept = 100;
    for (const Step& s : steps) {
        void* q = ltrealloc(p, s.size);
        ASSERT_NE(q, nullptr) << s.what;
        EXPECT_GE(ltmsize(q), s.size) << s.what;
        EXPECT_TRUE(holds(q, std::min(kept, s.size), 0x11)) << s.what;
        kept = std::min(kept, s.size);
        p = q;
    }

    // Size 0 releases the block and returns null.
    EXPECT_EQ(ltrealloc(p, 0), nullptr);

    // A request that cannot be served leaves the old block valid.
    void* r = ltmalloc(40);
    ASSERT_NE(r, nullptr);
    fill(r, 40, 0x22);
    EXPECT_EQ(ltrealloc(r, SIZE_MAX - 16), nullptr);
    EXPECT_TRUE(holds(r, 40, 0x22));
    ltfree(r);
}

TEST(LtAlloc, MemalignTable) {
    struct Case {
        size_t alignment;
        size_t size;
        bool ok;
        size_t usable;  // expected with the kit's allocator (0: not checked)
    };
    const Case cases[] = {
        {4096, 100, true, 4096},  {64, 1, true, 64},          {8, 3, true, 8},           {1, 1, true, 8},
        {4096, 0, true, 4096},    {256, 300, true, 512},      {kMiB, 10, true, kMiB},    {4 * kMiB, 10, true, 4 * kMiB},
        {2 * kMiB, 5 * kMiB, true, 6 * kMiB},                 {3, 10, false, 0},         {0, 10, false, 0},
        {96, 10, false, 0},       {4096, SIZE_MAX - 100, false, 0}};
    for (const Case& c : cases) {
        void* p = ltmemalign(c.alignment, c.size);
        if (!c.ok) {
            EXPECT_EQ(p, nullptr) << c.alignment << "/" << c.size;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.alignment << "/" << c.size;
        EXPECT_TRUE(isAligned(p, c.alignment)) << c.alignment << "/" << c.size << " at " << p;
        EXPECT_GE(ltmsize(p), c.size);
        if (!lt_host_backed()) {
            EXPECT_EQ(ltmsize(p), c.usable) << c.alignment << "/" << c.size;
        }
        fill(p, std::max<size_t>(c.size, 1), 0x33);
        ltfree(p);
    }
}

TEST(LtAlloc, OverflowingRequestsReturnNull) {
    EXPECT_EQ(ltmalloc(SIZE_MAX), nullptr);
    EXPECT_EQ(ltmalloc(SIZE_MAX - kMiB + 1), nullptr);
    EXPECT_EQ(ltcalloc(SIZE_MAX / 2, 3), nullptr);
    EXPECT_EQ(ltcalloc(size_t(1) << 33, size_t(1) << 33), nullptr);
    // The allocator is still usable afterwards.
    void* p = ltmalloc(24);
    ASSERT_NE(p, nullptr);
    ltfree(p);
}

TEST(LtAlloc, CallocZeroFillsReusedBlocks) {
    std::vector<void*> dirty;
    for (int i = 0; i < 64; ++i) {
        void* p = ltmalloc(256);
        ASSERT_NE(p, nullptr);
        fill(p, 256, 0xEE);
        dirty.push_back(p);
    }
    for (void* p : dirty) ltfree(p);
    for (int i = 0; i < 64; ++i) {
        void* p = ltcalloc(16, 16);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(holds(p, 256, 0));
        dirty[size_t(i)] = p;
    }
    for (void* p : dirty) ltfree(p);
    void* big = ltcalloc(3, kMiB);
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(holds(big, 3 * kMiB, 0));
    ltfree(big);
}

// Many large blocks at once, released in random order: each keeps its own size and, once released,
// its address is no longer taken for a block.
TEST(LtAlloc, LargeBlocksAreTrackedByAddress) {
    std::mt19937 rng(7);
    struct Large {
        void* p;
        size_t size;
    };
    std::vector<Large> blocks;
    for (int i = 0; i < 200; ++i) {
        const size_t size = 524289 + rng() % (5 * kMiB);
        void* p = ltmalloc(size);
        ASSERT_NE(p, nullptr);
        static_cast<uint8_t*>(p)[0] = uint8_t(i);
        static_cast<uint8_t*>(p)[size - 1] = uint8_t(i);
        blocks.push_back({p, size});
    }
    std::shuffle(blocks.begin(), blocks.end(), rng);
    for (size_t i = 0; i < blocks.size(); ++i) {
        ltfree(blocks[i].p);
        // Every block still live reports its size after each removal from the registry.
        for (size_t j = i + 1; j < blocks.size(); j += 7) {
            const size_t usable = ltmsize(blocks[j].p);
            EXPECT_GE(usable, blocks[j].size);
            if (!lt_host_backed()) {
                EXPECT_EQ(usable, (blocks[j].size + kMiB - 1) & ~(kMiB - 1));
            }
        }
        if (!lt_host_backed()) {
            EXPECT_EQ(ltmsize(blocks[i].p), 0u) << "a released large block is still known";
        }
    }
}

// Large blocks across the huge-page boundary: mapped in whole MiB at multiples of at least 1 MiB,
// counted in lt_info by their mapped size, kept through ltrealloc. Those of 2 MiB or more are
// placed at multiples of 2 MiB and advised for huge pages, the smaller ones are not.
TEST(LtAlloc, LargeBlockTable) {
    SKIP_ON_HOST_ALLOCATOR();
    FILE* thpSetting = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    const bool thp = thpSetting != nullptr;  // without huge-page support the advice is refused
    if (thpSetting) std::fclose(thpSetting);
    struct Case {
        size_t size;
        size_t mapped;
        bool huge;
    };
    const Case cases[] = {{512 * 1024 + 1, kMiB, false},
                          {2 * kMiB, 2 * kMiB, true},
                          {2 * kMiB + 1, 3 * kMiB, true},
                          {16 * kMiB + 1, 17 * kMiB, true}};
    const long before = usageKB();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto* p = static_cast<uint8_t*>(ltmalloc(c.size));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(isAligned(p, kMiB));
        EXPECT_EQ(ltmsize(p), c.mapped);
        EXPECT_EQ(usageKB(), before + long(c.mapped / 1024));
        if (thp) {
            const std::string flags = mappingFlags(p);
            ASSERT_FALSE(flags.empty()) << "no mapping holds the block";
            EXPECT_EQ(hasFlag(flags, "hg"), c.huge) << "flags:" << flags;
            if (c.huge) {
                EXPECT_TRUE(isAligned(p, 2 * kMiB));
            }
        }
        for (size_t i = 0; i < c.size; i += 4093) p[i] = uint8_t(i * 7);
        p[c.size - 1] = 0x5a;

        // Growing moves the block into a bigger mapping; the old one is gone from the figures.
        const size_t grownSize = c.size + 3 * kMiB;
        auto* q = static_cast<uint8_t*>(ltrealloc(p, grownSize));
        ASSERT_NE(q, nullptr);
        const size_t grownMapped = (grownSize + kMiB - 1) & ~(kMiB - 1);
        EXPECT_EQ(ltmsize(q), grownMapped);
        EXPECT_EQ(usageKB(), before + long(grownMapped / 1024));
        bool kept = q[c.size - 1] == 0x5a;
        for (size_t i = 0; i < c.size && kept; i += 4093) kept = q[i] == uint8_t(i * 7);
        EXPECT_TRUE(kept) << "contents lost in ltrealloc";
        ltfree(q);
        EXPECT_EQ(usageKB(), before);
    }
}

TEST(LtAlloc, InfoLinesInAFreshProcess) {
    SKIP_ON_HOST_ALLOCATOR();
    ASSERT_EQ(chunksMapped(), 0) << "this test needs a process of its own";
    void* small = ltmalloc(8);
    void* large = ltmalloc(2 * kMiB);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    const std::vector<std::string> expected = {"  - Backend                : ltalloc 2.0.2-OV8\n",
                                               "  - Small allocs (=<512 KB): 1 x 1024 KB chunks (limit: 65)\n",
                                               "  - Large allocs           : 1 (OS-managed)\n",
                                               "  - Memory usage           : 3072 KB (peak 3072 KB)\n"};
    EXPECT_EQ(infoLines(), expected);
    g_lines.clear();
    const int last = lt_info(capture);
    EXPECT_EQ(last, int(expected[3].size())) << "lt_info returns the last print's result";

    // The peak stays after the large block is gone.
    ltfree(large);
    EXPECT_EQ(infoLines()[3], "  - Memory usage           : 1024 KB (peak 3072 KB)\n");
    ltfree(small);
}

// A thread releases what it allocated and ends; another thread allocating as many blocks of that
// class is served from them and no chunk is mapped.
TEST(LtAlloc, BlocksReleasedByOneThreadServeAnother) {
    SKIP_ON_HOST_ALLOCATOR();
    constexpr int kBlocks = 5120;  // 20 batches of 64-byte blocks
    std::set<void*> first;
    std::thread a([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < kBlocks; ++i) blocks.push_back(ltmalloc(64));
        for (void* p : blocks) ltfree(p);
        first.insert(blocks.begin(), blocks.end());
    });
    a.join();
    ASSERT_EQ(first.size(), size_t(kBlocks));
    const long mapped = chunksMapped();

    std::vector<void*> second;
    std::thread b([&] {
        for (int i = 0; i < kBlocks; ++i) second.push_back(ltmalloc(64));
    });
    b.join();
    EXPECT_EQ(chunksMapped(), mapped);
    size_t reused = 0;
    for (void* p : second) reused += first.count(p);
    EXPECT_EQ(reused, size_t(kBlocks)) << "blocks were cut anew instead of reused";
    for (void* p : second) ltfree(p);
}

// Fewer blocks than a batch never leave a thread's private cache while it runs: only the thread-exit
// flush makes them available, and the next thread gets them before anything new is cut.
TEST(LtAlloc, EndingThreadHandsItsCacheOver) {
    SKIP_ON_HOST_ALLOCATOR();
    std::set<void*> released;
    std::thread a([&] {
        void* blocks[10];
        for (void*& p : blocks) p = ltmalloc(128);
        for (void* p : blocks) ltfree(p);
        released.insert(std::begin(blocks), std::end(blocks));
    });
    a.join();
    std::set<void*> got;
    std::thread b([&] {
        for (int i = 0; i < 10; ++i) got.insert(ltmalloc(128));
    });
    b.join();
    EXPECT_EQ(got, released);
    for (void* p : got) ltfree(p);
}

// An explicit flush does the same for a thread that keeps running.
TEST(LtAlloc, ExplicitThreadFlush) {
    SKIP_ON_HOST_ALLOCATOR();
    std::set<void*> released;
    for (int i = 0; i < 10; ++i) released.insert(ltmalloc(256));
    for (void* p : released) ltfree(p);
    ltonthreadexit();
    std::set<void*> got;
    std::thread b([&] {
        for (int i = 0; i < 10; ++i) got.insert(ltmalloc(256));
    });
    b.join();
    EXPECT_EQ(got, released);
    for (void* p : got) ltfree(p);
}

TEST(LtAlloc, SqueezeReturnsEntirelyFreeChunks) {
    SKIP_ON_HOST_ALLOCATOR();
    constexpr int kBlocks = 50000;  // a little over three chunks of 64-byte blocks (16383 each)
    std::vector<void*> blocks;
    for (int i = 0; i < kBlocks; ++i) blocks.push_back(ltmalloc(64));
    void* keep = ltmalloc(2048);  // another class, so that chunk stays
    ASSERT_NE(keep, nullptr);
    const long before = usageKB();
    const long mapped = chunksMapped();
    ASSERT_EQ(mapped, 5);
    for (void* p : blocks) ltfree(p);
    ltonthreadexit();  // blocks left in this thread's cache would keep their chunk alive

    ltsqueeze(2 * kMiB);  // three chunks are entirely free; two stay in the pool
    EXPECT_EQ(usageKB(), before - 1024);

    // Chunks from the pool are used before anything new is mapped.
    std::vector<void*> other;
    for (int i = 0; i < 2; ++i) {
        void* p = ltmalloc(300000);  // one 512 KiB block per chunk
        ASSERT_NE(p, nullptr);
        fill(p, 524288, 0x44);
        other.push_back(p);
    }
    EXPECT_EQ(chunksMapped(), mapped);
    EXPECT_EQ(usageKB(), before - 1024);

    // The surviving 64-byte blocks are still handed out, and none is handed out twice.
    std::set<void*> again;
    for (int i = 0; i < kBlocks; ++i) {
        void* p = ltmalloc(64);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(again.insert(p).second);
        fill(p, 64, 0x55);
    }
    for (void* p : other) EXPECT_TRUE(holds(p, 524288, 0x44));
    for (void* p : again) ltfree(p);
    for (void* p : other) ltfree(p);
    ltfree(keep);

    ltonthreadexit();
    const long usage = usageKB();
    ltsqueeze(0);
    EXPECT_LT(usageKB(), usage);
}

// After lt_destroy a late release, a usable-size query and a thread that ends with a full cache
// must not touch the unmapped chunks.
TEST(LtAlloc, DestroyedAllocatorIgnoresLateUse) {
    SKIP_ON_HOST_ALLOCATOR();
    void* mine = ltmalloc(48);
    std::mutex m;
    bool destroyed = false;
    std::condition_variable cv;
    std::thread worker([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < 300; ++i) blocks.push_back(ltmalloc(32));
        for (void* p : blocks) ltfree(p);  // a held batch and a free list in this thread's cache
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return destroyed; });
    });
    // Wait until the worker's blocks are cached.
    for (int i = 0; i < 2000 && chunksMapped() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(chunksMapped(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lt_destroy();
    EXPECT_EQ(usageKB(), 0);
    ltfree(mine);
    EXPECT_EQ(ltmsize(mine), 0u);
    EXPECT_EQ(ltmalloc(16), nullptr);
    {
        std::lock_guard<std::mutex> lock(m);
        destroyed = true;
    }
    cv.notify_one();
    worker.join();
}

// Eight threads allocate random sizes, fill every block with a tag, pass some blocks to other
// threads and release them there; each release checks the contents first. Overlapping blocks or a
// block handed out twice show up as a wrong tag. Run under ThreadSanitizer as well.
TEST(LtAllocThreads, RandomSizesAndCrossThreadFreesKeepContents) {
    constexpr int kThreads = 8;
    constexpr int kOps = OrvalithTest::stressOps(300000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);

    struct Block {
        uint8_t* p;
        size_t size;
        uint8_t tag;
    };
    struct Mailbox {
        std::mutex m;
        std::vector<Block> items;
    };
    Mailbox boxes[kThreads];
    std::atomic<long> bad{0};
    std::atomic<long> ops{0};

    auto check = [&](const Block& b) {
        // Small blocks are checked whole, larger ones at both ends.
        const size_t n = std::min<size_t>(b.size, 4096);
        if (!holds(b.p, n, b.tag) || !holds(b.p + b.size - n, n, b.tag)) ++bad;
        if (ltmsize(b.p) < b.size) ++bad;
    };
    auto sizeOf = [](std::mt19937& rng) -> size_t {
        const unsigned r = rng() % 1000;
        if (r < 700) return 1 + rng() % 256;
        if (r < 950) return 257 + rng() % 16128;
        if (r < 995) return 16385 + rng() % (524288 - 16384);
        return 524289 + rng() % (2 * kMiB);
    };
    auto worker = [&](int id) {
        std::mt19937 rng(unsigned(1234 + id));
        std::vector<Block> live;
        int done = 0;
        for (; done < kOps; ++done) {
            if ((done & 1023) == 0 && std::chrono::steady_clock::now() > deadline) break;
            const unsigned r = rng() % 100;
            if (r < 48 || live.empty()) {
                const size_t size = sizeOf(rng);
                auto* p = static_cast<uint8_t*>(ltmalloc(size));
                if (!p) {
                    ++bad;
                    continue;
                }
                const uint8_t tag = uint8_t(rng() | 1);
                const size_t n = std::min<size_t>(size, 4096);
                std::memset(p, tag, n);
                std::memset(p + size - n, tag, n);
                live.push_back({p, size, tag});
            } else if (r < 88) {
                const size_t i = rng() % live.size();
                check(live[i]);
                ltfree(live[i].p);
                live[i] = live.back();
                live.pop_back();
            } else {
                const size_t i = rng() % live.size();
                Mailbox& to = boxes[(id + 1 + int(rng() % (kThreads - 1))) % kThreads];
                {
                    std::lock_guard<std::mutex> lock(to.m);
                    to.items.push_back(live[i]);
                }
                live[i] = live.back();
                live.pop_back();
                std::vector<Block> mail;
                {
                    std::lock_guard<std::mutex> lock(boxes[id].m);
                    mail.swap(boxes[id].items);
                }
                for (const Block& b : mail) {
                    check(b);
                    ltfree(b.p);
                }
            }
        }
        for (const Block& b : live) {
            check(b);
            ltfree(b.p);
        }
        ops += done;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
    for (auto& t : threads) t.join();
    for (Mailbox& box : boxes)
        for (const Block& b : box.items) {
            check(b);
            ltfree(b.p);
        }
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(ops.load(), kThreads * 1000L) << "the run stopped too early to mean anything";
}
