#include "core/LtAlloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if ORVALITH_HOST_ALLOCATOR

// Sanitizer builds: the host allocator serves the whole interface, so AddressSanitizer tracks every
// block of the kit and of the libraries routed through it. This block is the only switch.
#include <malloc.h>

namespace {
// The same limit as the kit's allocator, so both builds refuse the same requests.
constexpr size_t kLargest = SIZE_MAX - (size_t(1) << 20);
}  // namespace

void* ltmalloc(size_t size) { return size > kLargest ? nullptr : std::malloc(size ? size : 1); }
void ltfree(void* p) { std::free(p); }
size_t ltmsize(void* p) { return p ? malloc_usable_size(p) : 0; }
void* ltcalloc(size_t count, size_t size) {
    size_t total;
    if (__builtin_mul_overflow(count, size, &total) || total > kLargest) return nullptr;
    return std::calloc(total ? total : 1, 1);
}
void* ltrealloc(void* p, size_t size) {
    if (!p) return ltmalloc(size);
    if (!size) {
        std::free(p);
        return nullptr;
    }
    return size > kLargest ? nullptr : std::realloc(p, size);
}
void* ltmemalign(size_t alignment, size_t size) {
    if (!alignment || (alignment & (alignment - 1))) return nullptr;
    if (size > kLargest - alignment) return nullptr;
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    void* p = nullptr;
    return posix_memalign(&p, alignment, size ? size : 1) == 0 ? p : nullptr;
}
void ltsqueeze(size_t) {}
void ltonthreadexit() {}
int lt_info(int (*print)(const char*, ...)) {
    return print("  - Backend                : %s\n", "host malloc (sanitizer build)");
}
void lt_destroy() {}
bool lt_host_backed() { return true; }

#else

#include <atomic>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kChunkSize = size_t(1) << 20;
// Transparent huge pages come in 2 MiB; a large block of at least that size is placed at a multiple
// of it, so that the system can back it with huge pages from its first byte.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr uintptr_t kChunkMask = kChunkSize - 1;
constexpr size_t kMaxSmall = 512 * 1024;
constexpr unsigned kClassSlots = 65;  // class c holds blocks of 2^(c+1) bytes
constexpr unsigned kSmallestClass = 2;
constexpr size_t kHeader = 64;
constexpr size_t kSmArraySize = 512;
constexpr size_t kHeaderSm = 64 + 4096;  // chunks of 8-byte blocks hold their batch array in front
constexpr const char* kVersion = "2.0.2-OV8";

// A free block. nextBatch is used only in the first block of a batch parked in a central cache,
// so 8-byte blocks (one word) never carry it.
struct FreeBlock {
    FreeBlock* next;
    FreeBlock* nextBatch;
};

// Header of a chunk of 8-byte blocks: batches of that class cannot link through a second word, so
// the central cache stacks them in these arrays, chained across chunks.
struct ChunkSm {
    uint32_t sizeClass;
    ChunkSm* prev;
    ChunkSm* next;
    uint32_t count;
    FreeBlock* batches[kSmArraySize];
};
static_assert(sizeof(ChunkSm) <= kHeaderSm, "ChunkSm must fit in front of the blocks");

class SpinLock {
public:
    void lock() noexcept {
        while (state_.exchange(1, std::memory_order_acquire)) {
            while (state_.load(std::memory_order_relaxed)) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
        }
    }
    void unlock() noexcept { state_.store(0, std::memory_order_release); }

private:
    std::atomic<uint32_t> state_{0};
};

struct LockGuard {
    explicit LockGuard(SpinLock& l) : lock(l) { lock.lock(); }
    ~LockGuard() { lock.unlock(); }
    SpinLock& lock;
};

// One per class, each on its own cache line so that threads working on different classes do not
// share lines.
struct alignas(64) Central {
    SpinLock lock;
    uint32_t blocksLeft;  // still to cut from the current chunk
    char* cutPos;         // next block to cut
    FreeBlock* batches;   // classes 3 and up: full batches linked through nextBatch
    ChunkSm* smCurrent;   // class 2: the array receiving and giving batches
    FreeBlock* loose;     // single blocks handed back by threads that ended
    uint32_t looseCount;
    uintptr_t lowest;  // chunk address range of the class (0: no chunk yet)
    uintptr_t highest;
};

// The registry of every mapped chunk, so that lt_destroy can unmap them. It is plain data that is
// never destructed: releases from static destructors at process exit stay safe.
struct Registry {
    SpinLock lock;
    void** chunks;  // grown with the host allocator
    size_t count;
    size_t capacity;
    std::atomic<uint64_t> chunksMapped;  // in total, ever
    std::atomic<uint64_t> chunksRegistered;
    std::atomic<uint64_t> largeAllocs;  // in total, ever
    std::atomic<uint64_t> largeBytes;
    std::atomic<uint64_t> largePeak;
};

// Entirely free chunks kept back by ltsqueeze, linked through their first word.
struct ChunkPool {
    SpinLock lock;
    void* head;
    uint64_t bytes;
};

// Node of the crit-bit tree of large blocks. key[i] is a key of subtree i, the exact key when the
// child is a leaf; the low byte of key[0] holds the bit the node tests (large blocks sit at
// multiples of 1 MiB, so their low bits are free). A leaf is the block's mapped size with bit 0 set;
// the value 1 is an empty leaf.
struct Node {
    uintptr_t key[2];
    uintptr_t child[2];
};
static_assert(sizeof(Node) == 32, "tree nodes are 32 bytes");

struct LargeTree {
    SpinLock lock;
    uintptr_t root;
    Node* freeNodes;  // linked through key[0]
    Node* nextNode;   // next unused node of the current page
    Node* pageEnd;
};

// 32 bytes and aligned to them, so that an entry never straddles two cache lines: the fast paths
// then touch one line of the thread's cache (a straddling entry nearly doubled their cost).
struct alignas(32) ThreadCache {
    FreeBlock* freeList;
    FreeBlock* held;  // one full batch kept back before it goes to the central cache
    int32_t counter;
};

constinit Central g_central[kClassSlots]{};
constinit Registry g_registry{};
constinit ChunkPool g_pool{};
constinit LargeTree g_large{{}, 1, nullptr, nullptr, nullptr};
constinit std::atomic<bool> g_destroyed{false};
constinit std::atomic<size_t> g_pageSize{0};

__thread ThreadCache t_cache[kClassSlots] __attribute__((tls_model("initial-exec")));
__thread uint32_t t_registered __attribute__((tls_model("initial-exec")));

pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;
pthread_key_t g_key;
bool g_keyValid = false;

inline uint32_t batchSize(unsigned c) { return ((0x1FFFFu >> c) & 0xFFu) + 1; }
inline size_t blockSize(unsigned c) { return size_t(2) << c; }
inline char* chunkOf(const void* p) { return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(p) & ~kChunkMask); }
inline uint32_t& classWord(void* chunk) { return *static_cast<uint32_t*>(chunk); }
inline uintptr_t& chunkLink(char* chunk) { return *reinterpret_cast<uintptr_t*>(chunk + kChunkSize - 8); }

size_t pageSize() {
    size_t ps = g_pageSize.load(std::memory_order_relaxed);
    if (!ps) {
        long v = sysconf(_SC_PAGESIZE);
        ps = v > 0 ? size_t(v) : 4096;
        g_pageSize.store(ps, std::memory_order_relaxed);
    }
    return ps;
}

void* mapPages(size_t len) {
    void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// len bytes at a multiple of alignment (a power of two of at least one page). The first attempt
// is usually aligned already; otherwise map more and trim both ends.
void* mapAligned(size_t len, size_t alignment) {
    void* p = mapPages(len);
    if (!p) return nullptr;
    if ((reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0) return p;
    munmap(p, len);
    const size_t page = pageSize();
    if (len > SIZE_MAX - alignment) return nullptr;
    const size_t total = len + alignment - page;
    char* raw = static_cast<char*>(mapPages(total));
    if (!raw) return nullptr;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + alignment - 1) & ~(alignment - 1);
    char* aligned = reinterpret_cast<char*>(start);
    if (aligned > raw) munmap(raw, size_t(aligned - raw));
    char* end = aligned + len;
    char* rawEnd = raw + total;
    if (rawEnd > end) munmap(end, size_t(rawEnd - end));
    return aligned;
}

void flushThread(void*) { ltonthreadexit(); }
void createKey() { g_keyValid = pthread_key_create(&g_key, flushThread) == 0; }

// The thread's key gets a value so that its destructor hands the caches back when the thread ends.
inline void registerThread() {
    if (t_registered) return;
    t_registered = 1;
    pthread_once(&g_keyOnce, createKey);
    if (g_keyValid) pthread_setspecific(g_key, reinterpret_cast<void*>(1));
}

// ---- chunks -------------------------------------------------------------------------------------

bool registerChunk(void* chunk) {
    LockGuard guard(g_registry.lock);
    if (g_registry.count == g_registry.capacity) {
        const size_t capacity = g_registry.capacity ? g_registry.capacity * 2 : 256;
        void* grown = std::realloc(g_registry.chunks, capacity * sizeof(void*));
        if (!grown) return false;
        g_registry.chunks = static_cast<void**>(grown);
        g_registry.capacity = capacity;
    }
    g_registry.chunks[g_registry.count++] = chunk;
    g_registry.chunksMapped.store(g_registry.chunksMapped.load(std::memory_order_relaxed) + 1,
                                  std::memory_order_relaxed);
    g_registry.chunksRegistered.store(g_registry.chunksRegistered.load(std::memory_order_relaxed) + 1,
                                      std::memory_order_relaxed);
    return true;
}

void unregisterChunk(void* chunk) {
    LockGuard guard(g_registry.lock);
    for (size_t i = g_registry.count; i-- > 0;) {
        if (g_registry.chunks[i] == chunk) {
            g_registry.chunks[i] = g_registry.chunks[--g_registry.count];
            g_registry.chunksRegistered.store(g_registry.chunksRegistered.load(std::memory_order_relaxed) - 1,
                                              std::memory_order_relaxed);
            return;
        }
    }
}

char* obtainChunk() {
    {
        LockGuard guard(g_pool.lock);
        if (void* head = g_pool.head) {
            g_pool.head = *static_cast<void**>(head);
            g_pool.bytes -= kChunkSize;
            return static_cast<char*>(head);
        }
    }
    void* chunk = mapAligned(kChunkSize, kChunkSize);
    if (!chunk) return nullptr;
    if (!registerChunk(chunk)) {
        munmap(chunk, kChunkSize);
        return nullptr;
    }
    return static_cast<char*>(chunk);
}

// Links count consecutive blocks of size bs, the last one to nothing.
inline void linkRun(char* first, uint32_t count, size_t bs) {
    char* p = first;
    for (uint32_t i = 1; i < count; ++i, p += bs) reinterpret_cast<FreeBlock*>(p)->next = reinterpret_cast<FreeBlock*>(p + bs);
    reinterpret_cast<FreeBlock*>(p)->next = nullptr;
}

// Parks a full batch in the central cache of c; the caller holds its lock.
void pushBatchLocked(unsigned c, FreeBlock* batch) {
    Central& cc = g_central[c];
    if (c != kSmallestClass) {
        batch->nextBatch = cc.batches;
        cc.batches = batch;
        return;
    }
    ChunkSm* sm = cc.smCurrent;
    if (sm && sm->count == kSmArraySize && sm->next) {
        sm = sm->next;
        cc.smCurrent = sm;
    }
    if (sm && sm->count < kSmArraySize) {
        sm->batches[sm->count++] = batch;
        return;
    }
    // Every array is full (batches shorter than a full one can pile up after failed mappings):
    // the blocks join the loose list instead of being lost.
    uint32_t n = 1;
    FreeBlock* tail = batch;
    while (tail->next) {
        tail = tail->next;
        ++n;
    }
    tail->next = cc.loose;
    cc.loose = batch;
    cc.looseCount += n;
}

// ---- allocation ---------------------------------------------------------------------------------

__attribute__((noinline)) void* allocSlow(unsigned c) {
    ThreadCache& tc = t_cache[c];
    const uint32_t batch = batchSize(c);
    tc.counter = 1;
    if (FreeBlock* held = tc.held) {
        tc.freeList = held->next;
        tc.held = nullptr;
        return held;
    }
    registerThread();
    Central& cc = g_central[c];
    const size_t bs = blockSize(c);

    cc.lock.lock();
    if (c == kSmallestClass) {
        ChunkSm* sm = cc.smCurrent;
        if (sm && sm->count == 0 && sm->prev) {
            sm = sm->prev;
            cc.smCurrent = sm;
        }
        if (sm && sm->count) {
            FreeBlock* b = sm->batches[--sm->count];
            cc.lock.unlock();
            tc.freeList = b->next;
            return b;
        }
    } else if (FreeBlock* b = cc.batches) {
        cc.batches = b->nextBatch;
        cc.lock.unlock();
        tc.freeList = b->next;
        return b;
    }
    if (FreeBlock* b = cc.loose) {
        if (cc.looseCount > batch + 1) {
            FreeBlock* last = b;
            for (uint32_t i = 1; i < batch; ++i) last = last->next;
            cc.loose = last->next;
            last->next = nullptr;
            cc.looseCount -= batch;
        } else {
            tc.counter = int32_t(batch - cc.looseCount + 1);
            cc.loose = nullptr;
            cc.looseCount = 0;
        }
        cc.lock.unlock();
        tc.freeList = b->next;
        return b;
    }
    if (cc.blocksLeft) {
        const uint32_t take = cc.blocksLeft < batch ? cc.blocksLeft : batch;
        char* first = cc.cutPos;
        char* end = first + take * bs;
        char* chunkEnd = chunkOf(first) + kChunkSize;
        if (end == chunkEnd) {
            // The chunk's last word may link to an older, partly cut chunk; for 8-byte blocks it is
            // also the last block's link, so it must be read before the blocks are linked.
            const uintptr_t older = chunkLink(chunkOf(first));
            if (older) {
                cc.cutPos = reinterpret_cast<char*>(older);
                cc.blocksLeft = uint32_t((kChunkSize - (older & kChunkMask)) / bs);
            } else {
                cc.cutPos = nullptr;
                cc.blocksLeft = 0;
            }
        } else {
            cc.cutPos = end;
            cc.blocksLeft -= take;
        }
        linkRun(first, take, bs);
        cc.lock.unlock();
        if (take < batch) tc.counter = int32_t(batch - take + 1);
        tc.freeList = reinterpret_cast<FreeBlock*>(first)->next;
        return first;
    }
    cc.lock.unlock();

    char* chunk = obtainChunk();
    if (!chunk) {
        tc.counter = 0;
        return nullptr;
    }
    chunkLink(chunk) = 0;
    classWord(chunk) = c;
    const uint32_t n = uint32_t((kChunkSize - (c == kSmallestClass ? kHeaderSm : kHeader)) / bs);
    char* first = chunk + kChunkSize - size_t(n) * bs;
    uint32_t take = batch;
    if (n < batch) {
        take = n;
        tc.counter = int32_t(batch - n + 1);
    }
    linkRun(first, take, bs);
    ChunkSm* sm = nullptr;
    if (c == kSmallestClass) {
        sm = reinterpret_cast<ChunkSm*>(chunk);
        sm->prev = sm->next = nullptr;
        sm->count = 0;
    }

    cc.lock.lock();
    const uintptr_t addr = reinterpret_cast<uintptr_t>(chunk);
    if (!cc.lowest || addr < cc.lowest) cc.lowest = addr;
    if (addr > cc.highest) cc.highest = addr;
    if (sm) {
        if (ChunkSm* cur = cc.smCurrent) {
            sm->prev = cur;
            sm->next = cur->next;
            if (cur->next) cur->next->prev = sm;
            cur->next = sm;
        } else {
            cc.smCurrent = sm;
        }
    }
    if (const uint32_t left = n - take) {
        // Another thread may have left blocks to cut in an older chunk: chain it behind this one.
        if (cc.blocksLeft) chunkLink(chunk) = reinterpret_cast<uintptr_t>(cc.cutPos);
        cc.blocksLeft = left;
        cc.cutPos = first + size_t(take) * bs;
    }
    cc.lock.unlock();
    tc.freeList = reinterpret_cast<FreeBlock*>(first)->next;
    return first;
}

// The thread's free list has grown by a whole batch: pass the batch held back so far to the central
// cache and hold back the free list instead.
__attribute__((noinline)) void handOver(unsigned c) {
    registerThread();
    ThreadCache& tc = t_cache[c];
    tc.counter = int32_t(batchSize(c) - 1);
    if (FreeBlock* held = tc.held) {
        Central& cc = g_central[c];
        LockGuard guard(cc.lock);
        pushBatchLocked(c, held);
    }
    tc.held = tc.freeList;
    tc.freeList = nullptr;
}

// The release that finds the counter at 0: hand over, then keep the block.
__attribute__((noinline)) void freeSlow(unsigned c, FreeBlock* b) {
    handOver(c);
    ThreadCache& tc = t_cache[c];
    b->next = tc.freeList;
    tc.freeList = b;
}

// ---- large blocks -------------------------------------------------------------------------------

inline unsigned nodeBit(const Node* n) { return unsigned(n->key[0] & 0xFF); }
inline uintptr_t nodeKey(const Node* n, int i) { return i ? n->key[1] : (n->key[0] & ~uintptr_t(0xFF)); }
inline void setNodeKey(Node* n, int i, uintptr_t key) {
    if (i)
        n->key[1] = key;
    else
        n->key[0] = key | (n->key[0] & 0xFF);
}
inline bool isLeaf(uintptr_t v) { return v & 1; }

// A node for an insertion; the caller holds the tree lock, which is dropped while a page is mapped.
Node* takeNodeLocked() {
    for (;;) {
        if (Node* n = g_large.freeNodes) {
            g_large.freeNodes = reinterpret_cast<Node*>(n->key[0]);
            return n;
        }
        if (g_large.nextNode && g_large.nextNode < g_large.pageEnd) return g_large.nextNode++;
        g_large.lock.unlock();
        const size_t page = pageSize();
        char* fresh = static_cast<char*>(mapPages(page));
        g_large.lock.lock();
        if (!fresh) return nullptr;
        // The page's last word keeps the previous page position; nodes are never unmapped.
        *reinterpret_cast<Node**>(fresh + page - 8) = g_large.nextNode;
        g_large.nextNode = reinterpret_cast<Node*>(fresh);
        g_large.pageEnd = reinterpret_cast<Node*>(fresh + ((page - 8) / sizeof(Node)) * sizeof(Node));
    }
}

inline void releaseNodeLocked(Node* n) {
    n->key[0] = reinterpret_cast<uintptr_t>(g_large.freeNodes);
    g_large.freeNodes = n;
}

// Inserts addr -> size; fresh is used when a node is needed (returned to the free list otherwise).
void treeInsertLocked(uintptr_t addr, size_t size, Node* fresh) {
    const uintptr_t leaf = uintptr_t(size) | 1;
    if (g_large.root == 1) {
        fresh->key[0] = 63;
        setNodeKey(fresh, 0, addr);
        fresh->key[1] = 0;
        fresh->child[0] = leaf;
        fresh->child[1] = 1;
        g_large.root = reinterpret_cast<uintptr_t>(fresh);
        return;
    }
    Node* n = reinterpret_cast<Node*>(g_large.root);
    for (;;) {
        const int i = int((addr >> nodeBit(n)) & 1);
        const uintptr_t child = n->child[i];
        if (child == 1) {
            n->child[i] = leaf;
            setNodeKey(n, i, addr);
            releaseNodeLocked(fresh);
            return;
        }
        const uintptr_t key = nodeKey(n, i);
        const uintptr_t diff = key ^ addr;
        if (isLeaf(child) && diff == 0) {
            n->child[i] = leaf;
            releaseNodeLocked(fresh);
            return;
        }
        if (isLeaf(child) || (diff >> nodeBit(reinterpret_cast<Node*>(child)) >> 1) != 0) {
            // addr leaves the subtree at bit d: a new node testing d takes the subtree's place.
            const unsigned d = 63u - unsigned(__builtin_clzll(diff));
            const int j = int((addr >> d) & 1);
            fresh->key[0] = d;
            setNodeKey(fresh, j, addr);
            setNodeKey(fresh, 1 - j, key);
            fresh->child[j] = leaf;
            fresh->child[1 - j] = child;
            n->child[i] = reinterpret_cast<uintptr_t>(fresh);
            return;
        }
        n = reinterpret_cast<Node*>(child);
    }
}

size_t treeLookupLocked(uintptr_t addr) {
    uintptr_t v = g_large.root;
    while (!isLeaf(v)) {
        const Node* n = reinterpret_cast<const Node*>(v);
        const int i = int((addr >> nodeBit(n)) & 1);
        v = n->child[i];
        if (isLeaf(v)) return (v != 1 && nodeKey(n, i) == addr) ? size_t(v & ~uintptr_t(1)) : 0;
    }
    return 0;
}

// Removes addr and returns its size (0 when it is not a large block of this allocator).
size_t treeRemoveLocked(uintptr_t addr) {
    if (g_large.root == 1) return 0;
    Node* parent = nullptr;
    int parentSide = 0;
    Node* n = reinterpret_cast<Node*>(g_large.root);
    for (;;) {
        const int i = int((addr >> nodeBit(n)) & 1);
        const uintptr_t child = n->child[i];
        if (!isLeaf(child)) {
            parent = n;
            parentSide = i;
            n = reinterpret_cast<Node*>(child);
            continue;
        }
        if (child == 1 || nodeKey(n, i) != addr) return 0;
        const size_t size = size_t(child & ~uintptr_t(1));
        const uintptr_t other = n->child[1 - i];
        const uintptr_t otherKey = nodeKey(n, 1 - i);
        if (!parent) {
            if (isLeaf(other) && other != 1) {
                // A lone leaf cannot stand at the root without its key: keep the node.
                n->child[i] = 1;
                return size;
            }
            g_large.root = other;
        } else {
            parent->child[parentSide] = other;
            setNodeKey(parent, parentSide, otherKey);
        }
        releaseNodeLocked(n);
        return size;
    }
}

__attribute__((noinline)) void* largeAlloc(size_t size, size_t alignment) {
    if (size > SIZE_MAX - kChunkSize) return nullptr;
    const size_t len = (size + kChunkMask) & ~kChunkMask;
    const bool huge = len >= kHugePage;
    if (huge && alignment < kHugePage) alignment = kHugePage;
    void* p = mapAligned(len, alignment);
    if (!p) return nullptr;
    // Filling a fresh block page by page costs a fault per 4 KiB, which dominated loading large
    // archive blocks; with huge pages it is one fault per 2 MiB. Only a hint: where the system
    // refuses it, the block simply keeps small pages.
    if (huge) madvise(p, len, MADV_HUGEPAGE);
    {
        LockGuard guard(g_large.lock);
        Node* fresh = takeNodeLocked();
        if (!fresh) {
            g_large.lock.unlock();
            munmap(p, len);
            g_large.lock.lock();
            return nullptr;
        }
        treeInsertLocked(reinterpret_cast<uintptr_t>(p), len, fresh);
    }
    LockGuard guard(g_registry.lock);
    g_registry.largeAllocs.store(g_registry.largeAllocs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    const uint64_t inUse = g_registry.largeBytes.load(std::memory_order_relaxed) + len;
    g_registry.largeBytes.store(inUse, std::memory_order_relaxed);
    if (inUse > g_registry.largePeak.load(std::memory_order_relaxed)) g_registry.largePeak.store(inUse, std::memory_order_relaxed);
    return p;
}

__attribute__((noinline)) void largeFree(void* p) {
    size_t size;
    {
        LockGuard guard(g_large.lock);
        size = treeRemoveLocked(reinterpret_cast<uintptr_t>(p));
    }
    if (!size) return;
    munmap(p, size);
    LockGuard guard(g_registry.lock);
    g_registry.largeBytes.store(g_registry.largeBytes.load(std::memory_order_relaxed) - size, std::memory_order_relaxed);
}

// ---- squeeze ------------------------------------------------------------------------------------

// Walks every block of a batch list (batches linked through nextBatch, blocks through next).
template <class F>
void forEachBlock(FreeBlock* batches, FreeBlock* loose, F&& f) {
    for (FreeBlock* b = batches; b;) {
        FreeBlock* nextBatch = b->nextBatch;
        for (FreeBlock* x = b; x;) {
            FreeBlock* next = x->next;
            f(x);
            x = next;
        }
        b = nextBatch;
    }
    for (FreeBlock* x = loose; x;) {
        FreeBlock* next = x->next;
        f(x);
        x = next;
    }
}

void giveBackLocked(Central& cc, FreeBlock* batches, FreeBlock* batchesTail, FreeBlock* loose, FreeBlock* looseTail,
                    uint32_t looseCount) {
    if (batches) {
        batchesTail->nextBatch = cc.batches;
        cc.batches = batches;
    }
    if (loose) {
        looseTail->next = cc.loose;
        cc.loose = loose;
        cc.looseCount += looseCount;
    }
}

void disposeChunk(char* chunk, size_t padsz) {
    if (padsz) {
        LockGuard guard(g_pool.lock);
        if (g_pool.bytes < padsz) {
            *reinterpret_cast<void**>(chunk) = g_pool.head;
            g_pool.head = chunk;
            g_pool.bytes += kChunkSize;
            return;
        }
    }
    unregisterChunk(chunk);
    munmap(chunk, kChunkSize);
}

void squeezeClass(unsigned c, size_t padsz) {
    Central& cc = g_central[c];
    cc.lock.lock();
    const uintptr_t lo = cc.lowest;
    const uintptr_t hi = cc.highest;
    if (!lo || hi - lo <= kChunkSize) {
        cc.lock.unlock();
        return;
    }
    FreeBlock* batches = cc.batches;
    FreeBlock* loose = cc.loose;
    const uint32_t looseCount = cc.looseCount;
    cc.batches = nullptr;
    cc.loose = nullptr;
    cc.looseCount = 0;
    cc.lock.unlock();

    const size_t bs = blockSize(c);
    const uint32_t batch = batchSize(c);
    const uint32_t perChunk = uint32_t((kChunkSize - kHeader) / bs);
    const size_t chunks = (hi - lo) / kChunkSize + 1;
    const size_t countBytes = chunks * sizeof(uint16_t);
    uint16_t onStack[16384];
    uint16_t* counts = onStack;
    bool mapped = false;
    if (countBytes > sizeof(onStack)) {
        counts = static_cast<uint16_t*>(mapPages(countBytes));
        if (!counts) {
            // Without counters nothing can be judged free: everything goes back unchanged.
            FreeBlock* batchesTail = batches;
            while (batchesTail && batchesTail->nextBatch) batchesTail = batchesTail->nextBatch;
            FreeBlock* looseTail = loose;
            while (looseTail && looseTail->next) looseTail = looseTail->next;
            LockGuard guard(cc.lock);
            giveBackLocked(cc, batches, batchesTail, loose, looseTail, looseCount);
            return;
        }
        mapped = true;
    }
    std::memset(counts, 0, countBytes);
    forEachBlock(batches, loose, [&](FreeBlock* x) { ++counts[(reinterpret_cast<uintptr_t>(x) - lo) >> 20]; });

    FreeBlock* newBatches = nullptr;
    FreeBlock* newBatchesTail = nullptr;
    FreeBlock* building = nullptr;  // the batch being filled, blocks prepended
    uint32_t buildingCount = 0;
    forEachBlock(batches, loose, [&](FreeBlock* x) {
        if (counts[(reinterpret_cast<uintptr_t>(x) - lo) >> 20] == perChunk) return;
        x->next = building;
        building = x;
        if (++buildingCount == batch) {
            building->nextBatch = newBatches;
            if (!newBatches) newBatchesTail = building;
            newBatches = building;
            building = nullptr;
            buildingCount = 0;
        }
    });
    FreeBlock* looseTail = building;
    while (looseTail && looseTail->next) looseTail = looseTail->next;
    {
        LockGuard guard(cc.lock);
        giveBackLocked(cc, newBatches, newBatchesTail, building, looseTail, buildingCount);
    }

    for (size_t i = 0; i < chunks; ++i)
        if (counts[i] == perChunk) disposeChunk(reinterpret_cast<char*>(lo + i * kChunkSize), padsz);
    if (mapped) munmap(counts, countBytes);
}

}  // namespace

// ---- interface ----------------------------------------------------------------------------------

void* ltmalloc(size_t size) {
    if (g_destroyed.load(std::memory_order_relaxed)) return nullptr;
    if (size - 1 < kMaxSmall) {
        const unsigned c = 63u - unsigned(__builtin_clzll((size - 1) | 7));
        ThreadCache& tc = t_cache[c];
        if (FreeBlock* b = tc.freeList) {
            tc.freeList = b->next;
            ++tc.counter;
            return b;
        }
        return allocSlow(c);
    }
    if (size == 0) {
        ThreadCache& tc = t_cache[kSmallestClass];
        if (FreeBlock* b = tc.freeList) {
            tc.freeList = b->next;
            ++tc.counter;
            return b;
        }
        return allocSlow(kSmallestClass);
    }
    return largeAlloc(size, kChunkSize);
}

void ltfree(void* p) {
    if (g_destroyed.load(std::memory_order_relaxed)) return;
    if (reinterpret_cast<uintptr_t>(p) & kChunkMask) {
        const unsigned c = classWord(chunkOf(p));
        ThreadCache& tc = t_cache[c];
        FreeBlock* b = static_cast<FreeBlock*>(p);
        const int32_t counter = tc.counter - 1;
        if (__builtin_expect(counter < 0, 0)) return freeSlow(c, b);
        tc.counter = counter;
        b->next = tc.freeList;
        tc.freeList = b;
        return;
    }
    if (p) largeFree(p);
}

size_t ltmsize(void* p) {
    if (g_destroyed.load(std::memory_order_relaxed)) return 0;
    if (reinterpret_cast<uintptr_t>(p) & kChunkMask) return blockSize(classWord(chunkOf(p)));
    if (!p) return 0;
    LockGuard guard(g_large.lock);
    return treeLookupLocked(reinterpret_cast<uintptr_t>(p));
}

void* ltcalloc(size_t count, size_t size) {
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) return nullptr;
    void* p = ltmalloc(total);
    if (p) std::memset(p, 0, total);
    return p;
}

void* ltrealloc(void* p, size_t size) {
    if (!p) return ltmalloc(size);
    if (!size) {
        ltfree(p);
        return nullptr;
    }
    const size_t usable = ltmsize(p);
    if (usable >= size) return p;
    void* q = ltmalloc(size);
    if (!q) return nullptr;
    std::memcpy(q, p, usable);
    ltfree(p);
    return q;
}

void* ltmemalign(size_t alignment, size_t size) {
    if (!alignment || (alignment & (alignment - 1))) return nullptr;
    if (!size) size = 1;  // a zero-byte request still gets a block of the alignment's size
    if (size > SIZE_MAX - (alignment - 1)) return nullptr;
    const size_t rounded = (size + alignment - 1) & ~(alignment - 1);
    if (alignment <= kChunkSize) return ltmalloc(rounded);  // blocks sit at multiples of their size
    if (g_destroyed.load(std::memory_order_relaxed)) return nullptr;
    return largeAlloc(rounded, alignment);
}

void ltsqueeze(size_t padsz) {
    if (g_destroyed.load(std::memory_order_relaxed)) return;
    for (unsigned c = kSmallestClass + 1; c < kClassSlots; ++c) squeezeClass(c, padsz);
}

void ltonthreadexit() {
    const bool destroyed = g_destroyed.load(std::memory_order_relaxed);
    for (unsigned c = kSmallestClass; c < kClassSlots; ++c) {
        ThreadCache& tc = t_cache[c];
        if (!destroyed && (tc.held || tc.freeList)) {
            uint32_t n = 0;
            FreeBlock* tail = nullptr;
            for (FreeBlock* b = tc.freeList; b; b = b->next) {
                tail = b;
                ++n;
            }
            Central& cc = g_central[c];
            LockGuard guard(cc.lock);
            if (tc.held) pushBatchLocked(c, tc.held);
            if (tail) {
                tail->next = cc.loose;
                cc.loose = tc.freeList;
                cc.looseCount += n;
            }
        }
        tc.freeList = nullptr;
        tc.held = nullptr;
        tc.counter = 0;
    }
    // Releases made later by other exit handlers register the thread again and are flushed too.
    t_registered = 0;
}

int lt_info(int (*print)(const char*, ...)) {
    const auto mapped = ptrdiff_t(g_registry.chunksMapped.load(std::memory_order_relaxed));
    const auto registered = ptrdiff_t(g_registry.chunksRegistered.load(std::memory_order_relaxed));
    const auto largeAllocs = ptrdiff_t(g_registry.largeAllocs.load(std::memory_order_relaxed));
    const auto largeBytes = ptrdiff_t(g_registry.largeBytes.load(std::memory_order_relaxed));
    const auto largePeak = ptrdiff_t(g_registry.largePeak.load(std::memory_order_relaxed));
    print("  - Backend                : ltalloc %s\n", kVersion);
    print("  - Small allocs (=<%d KB): %zd x %d KB chunks (limit: %d)\n", int(kMaxSmall / 1024), mapped,
          int(kChunkSize / 1024), int(kClassSlots));
    print("  - Large allocs           : %zd (OS-managed)\n", largeAllocs);
    return print("  - Memory usage           : %zd KB (peak %zd KB)\n", registered * 1024 + largeBytes / 1024,
                 mapped * 1024 + largePeak / 1024);
}

void lt_destroy() {
    g_destroyed.store(true, std::memory_order_seq_cst);
    LockGuard guard(g_registry.lock);
    for (size_t i = 0; i < g_registry.count; ++i) {
        munmap(g_registry.chunks[i], kChunkSize);
        g_registry.chunksRegistered.store(g_registry.chunksRegistered.load(std::memory_order_relaxed) - 1,
                                          std::memory_order_relaxed);
    }
    g_registry.count = 0;
}

bool lt_host_backed() { return false; }

#endif
