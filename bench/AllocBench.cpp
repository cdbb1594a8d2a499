// The kit's allocator against the system's and mimalloc.
//
// Allocators: "lt" (ltmalloc/ltfree), "cmem0" (CMem::alloc/free at DISABLED), "cmem2" (CMem at
// NORMAL), "glibc" (glibc's own malloc/free, called through __libc_malloc since libmimalloc, once
// linked, takes over the plain malloc symbol of the process) and "mimalloc" (mi_malloc/mi_free).
//
// Workloads (each "operation" releases one block and allocates another, so 10 million operations
// are 10 million allocations and 10 million releases):
//   Churn       one thread, a live set of 10,000 blocks of random sizes 8..512 bytes
//   Churn4      the same on 4 threads at once, each with its own live set
//   ProdCons    one thread allocates 10 million blocks of 8..512 bytes, another releases them
//   Realloc     1,000 buffers grown in turn from 16 bytes to 64 KiB in steps of 64 bytes
//
//   AllocBench [benchmark flags]   timings (Google Benchmark), each allocator in a process of its own
//   AllocBench --rss               peak resident memory of Churn, one fresh process per allocator

#include <Orvalith/Memory.h>

#include "core/LtAlloc.h"

#include <benchmark/benchmark.h>

#if ORVALITH_BENCH_MIMALLOC
#include <mimalloc.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* p);
extern "C" void* __libc_realloc(void* p, size_t size);

namespace {

constexpr size_t kLive = 10000;
constexpr size_t kOps = 10000000;
constexpr size_t kBuffers = 1000;
constexpr size_t kMaxBuffer = 64 * 1024;
constexpr size_t kTable = size_t(1) << 20;

struct Lt {
    static void* alloc(size_t n) { return ltmalloc(n); }
    static void release(void* p) { ltfree(p); }
    static void* grow(void* p, size_t n) { return ltrealloc(p, n); }
    static void prepare() {}
};
struct CMemDisabled {
    static void* alloc(size_t n) { return CMem::alloc(n, MM_OV8); }
    static void release(void* p) { CMem::free(p); }
    static void* grow(void* p, size_t n) { return CMem::realloc(p, n, MM_OV8); }
    static void prepare() { CMem::setLogLevel(CMem::MSL_DISABLED); }
};
struct CMemNormal : CMemDisabled {
    static void prepare() { CMem::setLogLevel(CMem::MSL_NORMAL); }
};
struct Glibc {
    static void* alloc(size_t n) { return __libc_malloc(n); }
    static void release(void* p) { __libc_free(p); }
    static void* grow(void* p, size_t n) { return __libc_realloc(p, n); }
    static void prepare() {}
};
#if ORVALITH_BENCH_MIMALLOC
struct Mimalloc {
    static void* alloc(size_t n) { return mi_malloc(n); }
    static void release(void* p) { mi_free(p); }
    static void* grow(void* p, size_t n) { return mi_realloc(p, n); }
    static void prepare() {}
};
#endif

// Slot index (low 16 bits) and size (high bits) of each operation, drawn once so that every
// allocator sees the same sequence and no random numbers are drawn while timing.
const std::vector<uint32_t>& table() {
    static const std::vector<uint32_t> t = [] {
        std::vector<uint32_t> v(kTable);
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (uint32_t& e : v) {
            x ^= x >> 12;
            x ^= x << 25;
            x ^= x >> 27;
            const uint64_t r = x * 0x2545F4914F6CDD1Dull;
            const uint32_t slot = uint32_t((r >> 8) % kLive);
            const uint32_t size = 8 + uint32_t((r >> 40) % 505);  // 8..512
            e = slot | (size << 16);
        }
        return v;
    }();
    return t;
}

inline uint32_t slotOf(uint32_t e) { return e & 0xFFFF; }
inline uint32_t sizeOf(uint32_t e) { return e >> 16; }

template <class A>
void churn(size_t ops, size_t offset) {
    const std::vector<uint32_t>& t = table();
    std::vector<void*> live(kLive);
    for (size_t i = 0; i < kLive; ++i) {
        live[i] = A::alloc(sizeOf(t[(offset + i) & (kTable - 1)]));
        *static_cast<char*>(live[i]) = char(i);
    }
    for (size_t i = 0; i < ops; ++i) {
        const uint32_t e = t[(offset + i) & (kTable - 1)];
        void*& slot = live[slotOf(e)];
        A::release(slot);
        slot = A::alloc(sizeOf(e));
        *static_cast<char*>(slot) = char(i);
    }
    for (void* p : live) A::release(p);
}

template <class A>
void churnThreads(int threads) {
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back([i] { churn<A>(kOps, size_t(i) * 7919); });
    for (auto& th : pool) th.join();
}

// Single producer, single consumer ring of block pointers.
template <class A>
void producerConsumer(size_t blocks) {
    constexpr size_t kRing = 4096;
    std::vector<void*> ring(kRing);
    std::atomic<size_t> head{0};  // written by the producer
    std::atomic<size_t> tail{0};  // written by the consumer
    std::thread consumer([&] {
        for (size_t n = 0; n < blocks; ++n) {
            size_t h;
            while ((h = head.load(std::memory_order_acquire)) == n) std::this_thread::yield();
            (void)h;
            void* p = ring[n & (kRing - 1)];
            A::release(p);
            tail.store(n + 1, std::memory_order_release);
        }
    });
    const std::vector<uint32_t>& t = table();
    for (size_t n = 0; n < blocks; ++n) {
        while (n - tail.load(std::memory_order_acquire) >= kRing) std::this_thread::yield();
        void* p = A::alloc(sizeOf(t[n & (kTable - 1)]));
        *static_cast<char*>(p) = char(n);
        ring[n & (kRing - 1)] = p;
        head.store(n + 1, std::memory_order_release);
    }
    consumer.join();
}

template <class A>
void reallocGrowth() {
    std::vector<void*> buffers(kBuffers, nullptr);
    std::vector<size_t> sizes(kBuffers, 16);
    for (size_t i = 0; i < kBuffers; ++i) buffers[i] = A::grow(nullptr, 16);
    for (size_t size = 16 + 64; size <= kMaxBuffer; size += 64)
        for (size_t i = 0; i < kBuffers; ++i) {
            buffers[i] = A::grow(buffers[i], size);
            static_cast<char*>(buffers[i])[size - 1] = char(i);
        }
    for (void* p : buffers) A::release(p);
}

// CPU time of the whole process (every thread), in ms: unlike wall time it barely moves when other
// processes compete for the cores.
double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

template <class A>
void BM_Churn(benchmark::State& state) {
    A::prepare();
    churn<A>(kOps, 0);  // warm-up: every allocator is measured with its memory already mapped
    const double cpu = processCpuMs();
    for (auto _ : state) churn<A>(kOps, 0);
    state.counters["proc_cpu_ms"] = (processCpuMs() - cpu) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kOps));
}
template <class A>
void BM_Churn4(benchmark::State& state) {
    A::prepare();
    churnThreads<A>(4);  // warm-up: every allocator is measured with its memory already mapped
    const double cpu = processCpuMs();
    for (auto _ : state) churnThreads<A>(4);
    state.counters["proc_cpu_ms"] = (processCpuMs() - cpu) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kOps) * 4);
}
template <class A>
void BM_ProdCons(benchmark::State& state) {
    A::prepare();
    producerConsumer<A>(kOps);  // warm-up: every allocator is measured with its memory already mapped
    const double cpu = processCpuMs();
    for (auto _ : state) producerConsumer<A>(kOps);
    state.counters["proc_cpu_ms"] = (processCpuMs() - cpu) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kOps));
}
template <class A>
void BM_Realloc(benchmark::State& state) {
    A::prepare();
    reallocGrowth<A>();  // warm-up: every allocator is measured with its memory already mapped
    const double cpu = processCpuMs();
    for (auto _ : state) reallocGrowth<A>();
    state.counters["proc_cpu_ms"] = (processCpuMs() - cpu) / double(state.iterations());
}

#define ORV_ALLOC_BENCH(A, name)                                                                                  \
    BENCHMARK(BM_Churn<A>)->Name("Churn/" name)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();     \
    BENCHMARK(BM_Churn4<A>)->Name("Churn4/" name)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();   \
    BENCHMARK(BM_ProdCons<A>)->Name("ProdCons/" name)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime(); \
    BENCHMARK(BM_Realloc<A>)->Name("Realloc/" name)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()

ORV_ALLOC_BENCH(Lt, "lt");
ORV_ALLOC_BENCH(CMemDisabled, "cmem0");
ORV_ALLOC_BENCH(CMemNormal, "cmem2");
ORV_ALLOC_BENCH(Glibc, "glibc");
#if ORVALITH_BENCH_MIMALLOC
ORV_ALLOC_BENCH(Mimalloc, "mimalloc");
#endif

// Runs Churn once in this process (started fresh by --rss) with the named allocator.
int rssChild(const std::string& name) {
    table();
    if (name == "lt") churn<Lt>(kOps, 0);
    else if (name == "cmem0") churn<CMemDisabled>(kOps, 0);
    else if (name == "cmem2") {
        CMemNormal::prepare();
        churn<CMemNormal>(kOps, 0);
    } else if (name == "glibc") churn<Glibc>(kOps, 0);
#if ORVALITH_BENCH_MIMALLOC
    else if (name == "mimalloc") churn<Mimalloc>(kOps, 0);
#endif
    else if (name != "none") return 2;
    return 0;
}

// Peak resident memory of Churn per allocator, each in a process of its own; "none" is the
// process with its tables but no workload.
int rssReport(const char* self) {
    const char* names[] = {"none", "lt", "cmem0", "cmem2", "glibc",
#if ORVALITH_BENCH_MIMALLOC
                           "mimalloc"
#endif
    };
    std::printf("%-10s %14s %16s\n", "allocator", "peak RSS (KB)", "above none (KB)");
    long base = 0;
    for (const char* name : names) {
        const pid_t pid = fork();
        if (pid < 0) return 1;
        if (pid == 0) {
            const std::string arg = std::string("--rss-child=") + name;
            execl(self, self, arg.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("%-10s failed\n", name);
            continue;
        }
        if (std::strcmp(name, "none") == 0) base = usage.ru_maxrss;
        std::printf("%-10s %14ld %16ld\n", name, usage.ru_maxrss, usage.ru_maxrss - base);
    }
    return 0;
}

// Without a filter every allocator runs in a process of its own: blocks recycled by an earlier
// benchmark would otherwise leave the kit's allocator (shared by lt, cmem0 and cmem2) in a state
// the others do not start from.
int runEachInItsOwnProcess(int argc, char** argv) {
    const char* names[] = {"lt", "cmem0", "cmem2", "glibc",
#if ORVALITH_BENCH_MIMALLOC
                           "mimalloc"
#endif
    };
    int failed = 0;
    for (const char* name : names) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid < 0) return 1;
        if (pid == 0) {
            std::vector<char*> args(argv, argv + argc);
            std::string filter = std::string("--benchmark_filter=/") + name + "/";
            args.push_back(filter.data());
            args.push_back(nullptr);
            execv("/proc/self/exe", args.data());
            _exit(127);
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    bool filtered = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rss") == 0) return rssReport("/proc/self/exe");
        if (std::strncmp(argv[i], "--rss-child=", 12) == 0) return rssChild(argv[i] + 12);
        if (std::strncmp(argv[i], "--benchmark_filter", 18) == 0 || std::strncmp(argv[i], "--benchmark_list", 16) == 0)
            filtered = true;
    }
    if (!filtered) return runEachInItsOwnProcess(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
