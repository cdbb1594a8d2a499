// blockLoad of a 16 MiB block, RAW and ZLIB, against doing the same by hand: pread of the stored
// bytes and, for ZLIB, one inflate with zlib into a fresh buffer. The difference is the archive's
// own cost (lookup, checks, the data hash); DirectPreadHashRaw adds the data hash to the raw read.
// Targets: the ZLIB load within 1.15x DirectPreadInflateZlib, the RAW load within 2x
// DirectPreadHashRawReusedBuffer.

#include <Orvalith/Archive.h>
#include <Orvalith/Main.h>

#include <benchmark/benchmark.h>
#include <xxhash.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace Orvalith;

namespace {

constexpr uint32_t kSize = 16u << 20;

struct Fixture {
    std::string dir, path;
    int id = 0;
    // Where each block lies in the file, read from its table entry (offset 92, stored size 88).
    uint32_t rawOffset = 0, rawStored = 0, zOffset = 0, zStored = 0;

    Fixture() {
        char tmpl[] = "/tmp/orvalith-bench-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        path = dir + "/bench.cdc";
        // Text-like data: words from a small vocabulary, so zlib finds about what it finds in game data.
        static const char* words[] = {"sprite ", "tile ", "layer ", "frame ", "0.25 ", "17 ", "<image/> ", "name=\"x\" "};
        std::vector<char> data;
        data.reserve(kSize);
        uint32_t x = 12345;
        while (data.size() < kSize) {
            x = x * 1103515245u + 12345u;
            const char* w = words[(x >> 16) & 7];
            data.insert(data.end(), w, w + std::strlen(w));
        }
        data.resize(kSize);

        ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
        id = archives->create(path.c_str(), 0);
        Archive* a = archives->get(id);
        for (eArchiveBlockStore store : {ABS_RAW, ABS_ZLIB}) {
            Archive::Block b;
            std::snprintf(b.name, sizeof b.name, "%s", store == ABS_RAW ? "raw" : "zlib");
            std::snprintf(b.type, sizeof b.type, "OV8_FILE");
            b.store = store;
            b.data = data.data();
            b.size = kSize;
            if (a->blockAdd(b) != 0) std::abort();
        }
        const int fd = ::open(path.c_str(), O_RDONLY);
        unsigned char entries[256];
        if (::pread(fd, entries, sizeof entries, 264) != ssize_t(sizeof entries)) std::abort();
        ::close(fd);
        auto le32 = [&](size_t at) { uint32_t v; std::memcpy(&v, entries + at, 4); return v; };
        rawStored = le32(88);
        rawOffset = le32(92);
        zStored = le32(128 + 88);
        zOffset = le32(128 + 92);
    }
    ~Fixture() {
        Main::Terminate();
        std::remove(path.c_str());
        ::rmdir(dir.c_str());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void loadThroughArchive(benchmark::State& state, const char* name) {
    Archive* a = Main::Instance()->IArchiveMgr()->get(fixture().id);
    for (auto _ : state) {
        Archive::Block b;
        std::snprintf(b.name, sizeof b.name, "%s", name);
        std::snprintf(b.type, sizeof b.type, "OV8_FILE");
        if (a->blockLoad(b) != 0) state.SkipWithError("blockLoad failed");
        benchmark::DoNotOptimize(b.data);
        a->blockLoadReleaseData(b);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void ArchiveBlockLoadRaw(benchmark::State& state) { loadThroughArchive(state, "raw"); }
void ArchiveBlockLoadZlib(benchmark::State& state) { loadThroughArchive(state, "zlib"); }

void DirectPreadRaw(benchmark::State& state) {
    Fixture& f = fixture();
    const int fd = ::open(f.path.c_str(), O_RDONLY);
    for (auto _ : state) {
        unsigned char* buf = static_cast<unsigned char*>(std::malloc(f.rawStored));
        if (::pread(fd, buf, f.rawStored, f.rawOffset) != ssize_t(f.rawStored)) state.SkipWithError("pread");
        benchmark::DoNotOptimize(buf);
        std::free(buf);
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

// The same read followed by the data hash the format demands: what the archive cannot avoid.
void DirectPreadHashRaw(benchmark::State& state) {
    Fixture& f = fixture();
    const int fd = ::open(f.path.c_str(), O_RDONLY);
    for (auto _ : state) {
        unsigned char* buf = static_cast<unsigned char*>(std::malloc(f.rawStored));
        if (::pread(fd, buf, f.rawStored, f.rawOffset) != ssize_t(f.rawStored)) state.SkipWithError("pread");
        benchmark::DoNotOptimize(XXH32(buf, f.rawStored, 64170535));
        std::free(buf);
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

// The same read and hash into one buffer kept across iterations: no allocation and no page fault,
// the floor for a load into a block that must first be obtained.
void DirectPreadHashRawReusedBuffer(benchmark::State& state) {
    Fixture& f = fixture();
    const int fd = ::open(f.path.c_str(), O_RDONLY);
    std::vector<unsigned char> buf(f.rawStored);
    for (auto _ : state) {
        if (::pread(fd, buf.data(), f.rawStored, f.rawOffset) != ssize_t(f.rawStored)) state.SkipWithError("pread");
        benchmark::DoNotOptimize(XXH32(buf.data(), f.rawStored, 64170535));
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

// A fresh 16 MiB block filled once and released, from the kit's allocator and from glibc: the
// cost of obtaining and faulting in a large block.
void FreshBlockFillKit(benchmark::State& state) {
    for (auto _ : state) {
        void* p = CMem::alloc(kSize, MM_OV8);
        std::memset(p, 0x5a, kSize);
        benchmark::DoNotOptimize(p);
        CMem::free(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void FreshBlockFillGlibc(benchmark::State& state) {
    for (auto _ : state) {
        void* p = std::malloc(kSize);
        std::memset(p, 0x5a, kSize);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

// The same again with the buffer from the kit's allocator, as blockLoad must take it: the difference
// to DirectPreadHashRaw is the allocator's cost for a fresh 16 MiB block.
void DirectPreadHashRawKitBuffer(benchmark::State& state) {
    Fixture& f = fixture();
    const int fd = ::open(f.path.c_str(), O_RDONLY);
    for (auto _ : state) {
        unsigned char* buf = static_cast<unsigned char*>(CMem::alloc(f.rawStored, MM_OV8));
        if (::pread(fd, buf, f.rawStored, f.rawOffset) != ssize_t(f.rawStored)) state.SkipWithError("pread");
        benchmark::DoNotOptimize(XXH32(buf, f.rawStored, 64170535));
        CMem::free(buf);
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void DirectPreadInflateZlib(benchmark::State& state) {
    Fixture& f = fixture();
    const int fd = ::open(f.path.c_str(), O_RDONLY);
    for (auto _ : state) {
        unsigned char* in = static_cast<unsigned char*>(std::malloc(f.zStored));
        unsigned char* out = static_cast<unsigned char*>(std::malloc(kSize));
        if (::pread(fd, in, f.zStored, f.zOffset) != ssize_t(f.zStored)) state.SkipWithError("pread");
        uLongf outLen = kSize;
        if (uncompress(out, &outLen, in, f.zStored) != Z_OK || outLen != kSize) state.SkipWithError("inflate");
        benchmark::DoNotOptimize(out);
        std::free(in);
        std::free(out);
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

}  // namespace

BENCHMARK(ArchiveBlockLoadRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectPreadRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectPreadHashRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectPreadHashRawReusedBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectPreadHashRawKitBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(ArchiveBlockLoadZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectPreadInflateZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(FreshBlockFillKit)->Unit(benchmark::kMillisecond);
BENCHMARK(FreshBlockFillGlibc)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
