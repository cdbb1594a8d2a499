#include <Orvalith/Memory.h>

#include "core/CMemState.h"
#include "core/FacadeState.h"
#include "core/Internal.h"
#include "core/LtAlloc.h"
#include "core/SpinLock.h"

#include <SDL3/SDL_timer.h>

#include <atomic>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

#include <pthread.h>

namespace {

constexpr int kModules = 32;
constexpr int kBins = 21;
constexpr int kLogStdout = 0x08;
constexpr int kLogFiles = 0x02 | 0x04;

const char* const kReportTitle = "\n========================== CMem Report ==========================\n";
const char* const kReportEnd = "================================================================\n";
const char* const kReportRule = "  --------------------------------------------------------\n";
const char* const kRowNormal = "%12s  %8d                -                -\n";
const char* const kRow = "%12s  %8d         %8d         %8s\n";
const char* const kDebugFallback = "CMem: MSL_DEBUG is only available in Debug builds. Falling back to MSL_VERBOSE.\n";
const char* const kLateLevel =
    "\n CMem::setLogLevel() was called after using CMem: memory stats will show incorrect results.\n";
const char* const kInvalidShutdown =
    "\n ****************************** CRITICAL ERROR *******************************\n"
    " * Invalid shutdown sequence detected.                                       *\n"
    " * CMem::destroy() was invoked before Main::Terminate().                     *\n"
    " * Program execution beyond this point is undefined and may crash.           *\n"
    " *****************************************************************************\n";

struct ModuleCounters {
    uint32_t allocs;
    uint32_t deallocs;
    int64_t bytes;  // requested sizes added, released sizes subtracted
};

// What HIGH keeps per live block, so that its release is booked to its module with its exact size.
struct MemHigh {
    int32_t module;
    uint64_t size;  // as requested
};

// What VERBOSE keeps per module: one byte delta per sample period in which the module was active,
// and its allocations per size bin.
struct MemVerbose {
    std::vector<int64_t> samples;
    int32_t histogram[kBins] = {};
};

using HighMap = std::unordered_map<uintptr_t, MemHigh>;
using VerboseMap = std::map<int, MemVerbose>;

constinit std::atomic<int> g_level{CMem::MSL_DISABLED};
constinit std::atomic<bool> g_alive{true};
// Set while destroy() prints the shut-down report of a manager that stays alive (see destroy()).
constinit thread_local bool t_shutdownReport = false;

// Byte spin locks, each held only around its own structure and never two at once, but for
// g_lockNames: the CSV writers take it under g_lockVerbose, and nothing is taken under it; and
// g_lockRouting, held while msg() calls its callback, under which everything else may be taken
// (the log's lock, these, the allocator's) and which is taken under none of them.
constinit Orvalith::SpinLock g_lockNormal;   // g_sharedCounters
constinit Orvalith::SpinLock g_lockHigh;     // highMap()
constinit Orvalith::SpinLock g_lockVerbose;  // verboseMap(), g_verboseTime, g_sampleInterval
constinit Orvalith::SpinLock g_lockRouting;  // g_callback, g_flags, g_logPath (see RoutingGuard)
constinit Orvalith::SpinLock g_lockNames;    // the application's names in g_names (16-31)

// Counters of a thread that could not get a block of its own (the host heap refused one).
constinit ModuleCounters g_sharedCounters[kModules]{};
constexpr int kFirstUserModule = 16;
constinit char g_names[kModules][32] = {"OV8",        "OV8-Net", "OV8-STL", "tinyXML2", "SDL3",  "libxmp",
                                        "stb-vorbis", "libpng",  "zlib-ng", "dr_flac",  "dr_mp3"};
constinit uint32_t g_sampleInterval = 500;  // ms
constinit uint32_t g_verboseTime = 0;       // start of the current sample period; 0: none closed yet
constinit std::atomic<uint64_t> g_startTime{0};

// Where msg() sends its texts. The callback is called under g_lockRouting, so that once
// setLogCallback has replaced it no other thread is still inside it: the default log takes its
// forward down this way before its manager is deleted.
void (*g_callback)(const char*) = nullptr;
int g_flags = 0;
char g_logPath[512];
// How many times this thread holds g_lockRouting: a callback may call msg() or setLogCallback()
// itself (the default log's forward writes into a log, whose own lock comes after this one).
constinit thread_local int t_routingHeld = 0;

// Takes g_lockRouting, or counts once more on the thread that holds it already.
class RoutingGuard {
public:
    RoutingGuard() {
        if (t_routingHeld++ == 0) g_lockRouting.lock();
    }
    ~RoutingGuard() {
        if (--t_routingHeld == 0) g_lockRouting.unlock();
    }
    // Whether this thread was inside a callback of msg() already.
    bool nested() const { return t_routingHeld > 1; }
    RoutingGuard(const RoutingGuard&) = delete;
    RoutingGuard& operator=(const RoutingGuard&) = delete;
};

// The bookkeeping maps use the host allocator (the global operator new), so recording a block never
// allocates through CMem again. They are created on first use and never destroyed: blocks released
// by static destructors or by threads still running at process exit find them intact.
HighMap& highMap() {
    static HighMap* map = new HighMap();
    return *map;
}

VerboseMap& verboseMap() {
    static VerboseMap* map = new VerboseMap();
    return *map;
}

inline int bookedModule(int module) { return unsigned(module) < unsigned(kModules) ? module : int(MM_OV8); }

// The per-module counters of one thread. A single shared set under one lock made every allocation
// of every thread wait for the others; here only the thread holding a block writes it (a plain load
// and store, no locked instruction) and the report adds all blocks up. A block outlives its thread:
// when the thread ends the block passes to the next thread that counts, keeping what it holds, so
// the sums never lose anything and there are no more blocks than threads that ran at once.
struct alignas(64) CounterBlock {
    struct Module {
        std::atomic<uint32_t> allocs{0};
        std::atomic<uint32_t> deallocs{0};
        std::atomic<int64_t> bytes{0};
    };
    Module modules[kModules];
    std::atomic<bool> held{true};
    CounterBlock* next = nullptr;  // set once, before the block is published
};

// Every block ever made (host heap, never released), newest first.
constinit std::atomic<CounterBlock*> g_blocks{nullptr};
__thread CounterBlock* t_block __attribute__((tls_model("initial-exec")));
pthread_once_t g_blockKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t g_blockKey;
bool g_blockKeyValid = false;

// Runs when a thread ends (and again should a later exit handler count once more).
void releaseBlock(void* block) {
    t_block = nullptr;
    static_cast<CounterBlock*>(block)->held.store(false, std::memory_order_release);
}

void createBlockKey() { g_blockKeyValid = pthread_key_create(&g_blockKey, releaseBlock) == 0; }

// The calling thread's block: a free one of an ended thread, else a new one. Null when the host heap
// refuses a new block.
__attribute__((noinline)) CounterBlock* claimBlock() {
    CounterBlock* block = nullptr;
    for (CounterBlock* b = g_blocks.load(std::memory_order_acquire); b && !block; b = b->next) {
        bool expected = false;
        if (!b->held.load(std::memory_order_relaxed) &&
            b->held.compare_exchange_strong(expected, true, std::memory_order_acquire))
            block = b;
    }
    if (!block) {
        block = new (std::nothrow) CounterBlock();
        if (!block) return nullptr;
        CounterBlock* head = g_blocks.load(std::memory_order_relaxed);
        do {
            block->next = head;
        } while (!g_blocks.compare_exchange_weak(head, block, std::memory_order_release, std::memory_order_relaxed));
    }
    pthread_once(&g_blockKeyOnce, createBlockKey);
    if (g_blockKeyValid) pthread_setspecific(g_blockKey, block);
    t_block = block;
    return block;
}

inline void countInto(CounterBlock* block, int m, bool release, int64_t delta) {
    CounterBlock::Module& c = block->modules[m];
    std::atomic<uint32_t>& n = release ? c.deallocs : c.allocs;
    n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    c.bytes.store(c.bytes.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// The first count of a thread, or one without a block of its own.
__attribute__((noinline)) void countFirst(int m, bool release, int64_t delta) {
    if (CounterBlock* block = claimBlock()) return countInto(block, m, release, delta);
    Orvalith::SpinGuard guard(g_lockNormal);
    ++(release ? g_sharedCounters[m].deallocs : g_sharedCounters[m].allocs);
    g_sharedCounters[m].bytes += delta;
}

// Books one allocation (release: one deallocation) of module m, changing its balance by delta.
inline void count(int m, bool release, int64_t delta) {
    if (CounterBlock* block = t_block) return countInto(block, m, release, delta);
    countFirst(m, release, delta);
}

// The sums over every thread. Counts that other threads make meanwhile may be partly included;
// after those threads have finished (joined) the sums are exact.
void snapshot(ModuleCounters* out) {
    {
        Orvalith::SpinGuard guard(g_lockNormal);
        std::memcpy(out, g_sharedCounters, sizeof(g_sharedCounters));
    }
    for (const CounterBlock* b = g_blocks.load(std::memory_order_acquire); b; b = b->next) {
        for (int m = 0; m < kModules; ++m) {
            const CounterBlock::Module& c = b->modules[m];
            out[m].allocs += c.allocs.load(std::memory_order_relaxed);
            out[m].deallocs += c.deallocs.load(std::memory_order_relaxed);
            out[m].bytes += c.bytes.load(std::memory_order_relaxed);
        }
    }
}

// One sample step of a module (the caller holds g_lockVerbose): a closed period appends the delta
// and a zero for every further period that passed; inside the current period the delta joins the
// last sample.
void sampleStep(MemVerbose& v, int64_t delta, uint32_t t, bool allocation) {
    const uint32_t interval = g_sampleInterval;
    if (g_verboseTime + interval < t) {
        const uint32_t periods = g_verboseTime == 0 ? 1 : (t - g_verboseTime) / interval;
        v.samples.push_back(delta);
        v.samples.insert(v.samples.end(), periods - 1, 0);
        g_verboseTime = t;
    } else if (allocation && v.samples.empty()) {
        v.samples.push_back(delta);
    } else if (!v.samples.empty()) {
        v.samples.back() += delta;
    }
}

void bookAlloc(void* p, size_t size, int module, int level) {
    const int m = bookedModule(module);
    if (level >= CMem::MSL_VERBOSE) {
        const uint32_t t = uint32_t(CMem::getTicks());
        const int bin = CMem::getSizeToHistogram(size);
        Orvalith::SpinGuard guard(g_lockVerbose);
        try {
            MemVerbose& v = verboseMap()[m];
            ++v.histogram[bin];
            sampleStep(v, int64_t(size), t, true);
        } catch (...) {
            // The host heap is exhausted: the sample is lost, the block is still served.
        }
    }
    if (level >= CMem::MSL_HIGH) {
        Orvalith::SpinGuard guard(g_lockHigh);
        try {
            highMap()[reinterpret_cast<uintptr_t>(p)] = MemHigh{m, size};
        } catch (...) {
            // Without a record the release is not booked, as for blocks from before the level was set.
        }
    }
    count(m, false, int64_t(size));
}

const char* levelLabel(int level) {
    switch (level) {
        case CMem::MSL_DISABLED: return "DISABLED";
        case CMem::MSL_NORMAL: return "NORMAL";
        case CMem::MSL_HIGH: return "HIGH";
        case CMem::MSL_VERBOSE: return "VERBOSE";
        case CMem::MSL_DEBUG: return "DEBUG";
        default: return "UNKNOWN";
    }
}

const char* humanSize(int64_t bytes, char* buffer) {
    Orvalith::Internal::getHumanReadableSize(bytes, buffer, 64, 1);
    return buffer;
}

// "CMem-Evolution.csv": the running byte balance of each module per sample period.
void writeEvolution() {
    Orvalith::SpinGuard guard(g_lockVerbose);
    FILE* f = std::fopen("CMem-Evolution.csv", "w");
    if (!f) return;
    const VerboseMap& map = verboseMap();
    std::fputs("sep=,\n,", f);
    size_t rows = 0;
    for (const auto& [module, v] : map) {
        std::fprintf(f, "%s-Module,", CMem::getModuleName(module));
        if (v.samples.size() > rows) rows = v.samples.size();
    }
    std::fputs("\n", f);
    std::vector<int64_t> sums(map.size(), 0);
    for (size_t r = 0; r < rows; ++r) {
        std::fprintf(f, "%.2f,", double(r) * g_sampleInterval / 1000.0);
        size_t i = 0;
        for (const auto& entry : map) {
            const std::vector<int64_t>& samples = entry.second.samples;
            if (r < samples.size()) {
                sums[i] += samples[r];
                std::fprintf(f, "%zd,", ptrdiff_t(sums[i]));
            } else {
                std::fputs("0,", f);
            }
            ++i;
        }
        std::fputs("\n", f);
    }
    std::fclose(f);
}

// "CMem-Histogram.csv": allocations per size bin and module.
void writeHistogram() {
    Orvalith::SpinGuard guard(g_lockVerbose);
    FILE* f = std::fopen("CMem-Histogram.csv", "w");
    if (!f) return;
    const VerboseMap& map = verboseMap();
    std::fputs("sep=,\n", f);
    std::fputs(",", f);
    for (const auto& entry : map) std::fprintf(f, "%s-Module,", CMem::getModuleName(entry.first));
    std::fputs("\n", f);
    char buffer[64];
    for (int bin = 0; bin < kBins; ++bin) {
        // Bins 17 and up are the sizes that the backend maps directly from the system.
        if (bin == 0) {
            std::fputs("<=", f);
            std::fprintf(f, "%s,", humanSize(8, buffer));
        } else if (bin < 17) {
            std::fprintf(f, "%s,", humanSize(int64_t(1) << (bin + 3), buffer));
        } else if (bin < 20) {
            std::fputs("(Direct OS Call) ", f);
            std::fprintf(f, "%s,", humanSize(int64_t(1) << (bin + 3), buffer));
        } else {
            std::fputs("(Direct OS Call) >", f);
            std::fprintf(f, "%s,", humanSize(int64_t(1) << 22, buffer));
        }
        for (const auto& entry : map) std::fprintf(f, "%d,", entry.second.histogram[bin]);
        std::fputs("\n", f);
    }
    std::fclose(f);
}

}  // namespace

bool Orvalith::Internal::memAlive() { return g_alive.load(std::memory_order_relaxed); }

// The booked paths stay out of line so that the DISABLED paths are two tests and a jump.
__attribute__((noinline)) static void* allocBooked(size_t size, eMemoryModule module, int level) {
    void* p = ltmalloc(size);
    if (p) bookAlloc(p, size, module, level);
    return p;
}

void* CMem::alloc(size_t size, eMemoryModule module) {
    if (!g_alive.load(std::memory_order_relaxed)) return nullptr;
    const int level = g_level.load(std::memory_order_relaxed);
    if (level == MSL_DISABLED) return ltmalloc(size);
    return allocBooked(size, module, level);
}

void* CMem::calloc(size_t count, size_t size, eMemoryModule module) {
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) return nullptr;
    void* p = alloc(total, module);
    if (p) std::memset(p, 0, total);
    return p;
}

void* CMem::realloc(void* p, size_t size, eMemoryModule module) {
    // Once destroyed, the backend's chunks are gone and p's size cannot be read any more.
    if (!g_alive.load(std::memory_order_relaxed)) return nullptr;
    if (!p) return alloc(size, module);
    if (!size) {
        free(p);
        return nullptr;
    }
    const size_t usable = ltmsize(p);
    if (usable >= size) return p;
    void* q = alloc(size, module);
    if (!q) return nullptr;
    std::memcpy(q, p, usable);
    free(p);
    return q;
}

void* CMem::alloc_aligned(size_t size, size_t alignment, eMemoryModule module) {
    size_t a = alignment < 8 ? 8 : alignment;
    if (a & (a - 1)) {
        if (a > (SIZE_MAX >> 1) + 1) return nullptr;
        a = std::bit_ceil(a);
    }
    if (size > SIZE_MAX - (a - 1)) return nullptr;
    // A zero-byte request still gets a whole alignment unit, or its block could be smaller than a
    // and so aligned to less.
    const size_t rounded = ((size ? size : 1) + a - 1) & ~(a - 1);
    if (!g_alive.load(std::memory_order_relaxed)) return nullptr;
    void* p = ltmemalign(a, rounded);
    if (!p) return nullptr;
    const int level = g_level.load(std::memory_order_relaxed);
    if (level != MSL_DISABLED) bookAlloc(p, rounded, module, level);
    return p;
}

__attribute__((noinline)) static void freeBooked(void* p, int level) {
    if (level < CMem::MSL_HIGH) {
        // No record tells the block's module or requested size: its usable size is booked to the
        // totals (under the SDL3 row, which this level does not print per module).
        const size_t usable = ltmsize(p);
        if (usable) count(MM_SDL3, true, -int64_t(usable));
        ltfree(p);
        return;
    }
    MemHigh record{};
    bool found = false;
    {
        Orvalith::SpinGuard guard(g_lockHigh);
        HighMap& map = highMap();
        const auto it = map.find(reinterpret_cast<uintptr_t>(p));
        if (it != map.end()) {
            record = it->second;
            map.erase(it);
            found = true;
        }
    }
    if (found) {
        const int m = bookedModule(record.module);
        count(m, true, -int64_t(record.size));
        if (level >= CMem::MSL_VERBOSE) {
            const uint32_t t = uint32_t(CMem::getTicks());
            Orvalith::SpinGuard guard(g_lockVerbose);
            try {
                sampleStep(verboseMap()[m], -int64_t(record.size), t, false);
            } catch (...) {
            }
        }
    }
    ltfree(p);
}

void CMem::free(void* p) {
    // Once destroyed nothing is booked: the destroyed backend ignores the block, and a
    // host-allocator build (sanitizers) still releases it, so only real leaks are reported there.
    if (!g_alive.load(std::memory_order_relaxed)) return ltfree(p);
    const int level = g_level.load(std::memory_order_relaxed);
    if (level == MSL_DISABLED || !p) return ltfree(p);
    freeBooked(p, level);
}

void CMem::free_aligned(void* p) { free(p); }

void CMem::setLogLevel(eMemStatsLevel level) {
    int value = level;
    if (value == MSL_DEBUG) {
        msg("%s", kDebugFallback);
        value = MSL_VERBOSE;
    }
    bool used = false;
    {
        Orvalith::SpinGuard guard(g_lockVerbose);
        used = !verboseMap().empty();
    }
    {
        Orvalith::SpinGuard guard(g_lockHigh);
        used = used || !highMap().empty();
    }
    ModuleCounters counters[kModules];
    snapshot(counters);
    for (const ModuleCounters& c : counters) used = used || c.allocs != 0;
    if (used) msg("%s", kLateLevel);
    g_level.store(value, std::memory_order_relaxed);
}

void CMem::setVerboseSampleInterval(int ms) {
    if (ms < 1) ms = 1;
    if (ms > 30000) ms = 30000;
    Orvalith::SpinGuard guard(g_lockVerbose);
    g_sampleInterval = uint32_t(ms);
}

int CMem::setModuleName(eMemoryModule module, const char* name) {
    if (module < kFirstUserModule || module >= kModules || !name) return -1;
    char copy[sizeof(g_names[0])] = {};
    for (size_t n = 0; n < sizeof(copy) - 1 && name[n]; ++n) copy[n] = name[n];
    Orvalith::SpinGuard guard(g_lockNames);
    std::memcpy(g_names[module], copy, sizeof(copy));
    return 0;
}

const char* CMem::getModuleName(int module) {
    if (unsigned(module) >= unsigned(kModules)) return "Unknown";
    // The kit's names never change.
    if (module < kFirstUserModule) return g_names[module][0] ? g_names[module] : "User";
    // An application's name may be replaced on another thread while the caller reads it, so the
    // caller reads a copy of its own thread, taken under the lock.
    thread_local char copies[kModules - kFirstUserModule][sizeof(g_names[0])];
    char* copy = copies[module - kFirstUserModule];
    {
        Orvalith::SpinGuard guard(g_lockNames);
        std::memcpy(copy, g_names[module], sizeof(g_names[0]));
    }
    return copy[0] ? copy : "User";
}

void CMem::setBreakOnAlloc(unsigned int) {}

void CMem::setLogCallback(void (*callback)(const char*), int flags, const char* path) {
    RoutingGuard guard;
    g_callback = callback;
    if (flags != -1) g_flags = flags;
    if (path) std::snprintf(g_logPath, sizeof(g_logPath), "%s", path);
}

void Orvalith::Internal::dropLogCallback(void (*callback)(const char*)) {
    RoutingGuard guard;
    if (g_callback == callback) g_callback = nullptr;
}

int CMem::msg(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    RoutingGuard guard;
    // A text the callback itself gives goes where the manager writes without one, rather than
    // round again.
    if (g_callback && !guard.nested()) {
        // Possibly application code: Main::Terminate must not end the kit from inside it.
        Orvalith::Internal::callApplication([text] { g_callback(text); });
        return 0;
    }
    if (g_flags & kLogStdout) std::fputs(text, stdout);
    if ((g_flags & kLogFiles) && g_logPath[0]) {
        if (FILE* f = std::fopen(g_logPath, "a")) {
            std::fputs(text, f);
            std::fclose(f);
        }
    }
    return 0;
}

int CMem::info(int lowLevel) {
    msg("%s", kReportTitle);
    const int level = g_level.load(std::memory_order_relaxed);
    if (level == MSL_DISABLED) {
        msg("  Level: DISABLED\n");
        msg("%s", kReportEnd);
        return 0;
    }
    ModuleCounters counters[kModules];
    snapshot(counters);
    const bool alive = g_alive.load(std::memory_order_relaxed) && !t_shutdownReport;
    const bool normal = level < MSL_HIGH;
    msg("  Level: %s   |   Phase: %s\n", levelLabel(level), alive ? "Runtime" : "Shutdown");
    msg(" ---------------------------------------------------------------\n\n");
    msg("       Module    Allocs         DeAllocs        AllocSize\n");
    msg("%s", kReportRule);
    long long allocs = 0;
    long long deallocs = 0;
    int64_t bytes = 0;
    char size[64];
    for (int m = 0; m < kModules; ++m) {
        const ModuleCounters& c = counters[m];
        if (!c.allocs && !c.deallocs) continue;
        if (normal)
            msg(kRowNormal, getModuleName(m), int(c.allocs));
        else
            msg(kRow, getModuleName(m), int(c.allocs), int(c.deallocs), humanSize(c.bytes, size));
        allocs += c.allocs;
        deallocs += c.deallocs;
        bytes += c.bytes;
    }
    msg("%s", kReportRule);
    // At NORMAL releases subtract usable sizes while allocations add requested ones: a balance
    // below zero with everything released means nothing is left.
    if (normal && allocs == deallocs && bytes < 0)
        humanSize(0, size);
    else if (normal && allocs != deallocs)
        std::snprintf(size, sizeof(size), "?");
    else
        humanSize(bytes, size);
    msg(kRow, "Total:", int(allocs), int(deallocs), size);

    if (!alive && allocs != deallocs) {
        const long long active = allocs - deallocs;
        msg("\n  %d active allocation(s) at shutdown:\n", int(active));
        long long leaks = active;
        if (!normal) {
            const long long stl = (long long)counters[MM_OV8_STL].allocs - counters[MM_OV8_STL].deallocs;
            if (stl > 0) {
                msg("    %d from 'OV8-STL': expected behavior when global or static STL\n", int(stl));
                msg("    objects are in use. They will be destroyed after this report.\n");
                leaks -= stl;
            }
        }
        if (leaks > 0) {
            const bool colour = Orvalith::Internal::colourOutput(stdout);
            if (colour) std::fputs("\x1b[33m", stdout);
            msg("    %d potential leak(s)%s\n", int(leaks),
                normal ? ": increase the memory stats level\n    to HIGH, VERBOSE or DEBUG to get more information." : ".");
            if (colour) std::fputs("\x1b[0m", stdout);
        }
    }
    if (level >= MSL_VERBOSE) {
        writeEvolution();
        writeHistogram();
    }
    if (lowLevel) {
        msg("\n  Low-level allocator info:\n");
        lt_info(msg);
    }
    msg("%s", kReportEnd);
    return 0;
}

void CMem::destroy() {
    if (Orvalith::Internal::facadeAlive()) {
        const bool colour = Orvalith::Internal::colourOutput(stdout);
        if (colour) std::fputs("\x1b[1;35m", stdout);
        msg("%s", kInvalidShutdown);
        if (colour) std::fputs("\x1b[0m", stdout);
        // The facade's objects live in this memory, and Main::Terminate, the threads it stops and
        // the application's own kit objects (a NetTCP it made) still allocate and release while
        // they go: a refused allocation there ends the program, released memory crashes it. So
        // the report is printed and nothing ends; a destroy() after Main::Terminate(), or the
        // process's exit, does.
        t_shutdownReport = true;
        info(1);
        t_shutdownReport = false;
        return;
    }
    g_alive.store(false, std::memory_order_seq_cst);
    info(1);
    lt_destroy();
}

uint64_t CMem::getTicks() {
    const uint64_t now = SDL_GetPerformanceCounter();
    uint64_t start = g_startTime.load(std::memory_order_relaxed);
    if (start == 0) {
        if (g_startTime.compare_exchange_strong(start, now, std::memory_order_relaxed)) return 0;
        // Another thread took the first reading; start holds it now.
    }
    if (now <= start) return 0;
    const uint64_t frequency = SDL_GetPerformanceFrequency();
    const uint64_t elapsed = now - start;
    // Split so that the product cannot overflow on fast counters.
    return elapsed / frequency * 1000 + elapsed % frequency * 1000 / frequency;
}

int CMem::getSizeToHistogram(size_t size) {
    if (size <= 8) return 0;
    if (size > (size_t(1) << 22)) return 20;
    // The smallest k >= 1 with size <= 2^(k+3).
    return int(std::bit_width(size - 1)) - 3;
}
