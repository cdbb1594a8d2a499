// The linked libraries reach CMem through their own allocator interfaces. Each TEST runs in a
// process of its own (CTest) and sets the level before anything is allocated.

#include <Orvalith/Memory.h>

#include "core/LtAlloc.h"
#include "core/MemoryHooks.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Text handed over by CMem collects here. rowOf empties it before asking for a report, so output
// from an earlier call such as CMem::destroy cannot be mistaken for a row.
std::vector<std::string> g_out;

void capture(const char* text) { g_out.emplace_back(text); }

// The -1 defaults mean that no line of the report carried the module's name, which is a different
// answer from a row whose counters are 0.
struct Row {
    int allocs = -1;
    int deallocs = -1;
    std::string size;
};

// The counters of one module in a report at HIGH.
Row rowOf(const char* name) {
    g_out.clear();
    // The callback is installed on each call, so a test has only the level to choose before
    // calling rowOf.
    CMem::setLogCallback(capture, 0, nullptr);
    CMem::info(0);
    Row r;
    for (const std::string& line : g_out) {
        char module[64];
        char size[64];
        int allocs, deallocs;
        // One row is parsed per captured text. The last conversion runs to the end of the line, so
        // a size with a space in it, such as "0 B", stays whole. A width of 63 leaves room for the
        // terminator in the 64-byte arrays, and text without two integers after its first word
        // yields fewer than four fields and is passed over.
        if (std::sscanf(line.c_str(), "%63s %d %d %63[^\n]", module, &allocs, &deallocs, size) == 4 &&
            std::strcmp(module, name) == 0) {
            r.allocs = allocs;
            r.deallocs = deallocs;
            r.size = size;
        }
    }
    return r;
}

}  // namespace

TEST(MemoryHooks, SdlAllocatesThroughTheKit) {
    CMem::setLogLevel(CMem::MSL_HIGH);
    // SDL reports the kit's functions, not its own.
    SDL_malloc_func ownMalloc, kitMalloc;
    SDL_calloc_func ownCalloc, kitCalloc;
    SDL_realloc_func ownRealloc, kitRealloc;
    SDL_free_func ownFree, kitFree;
    SDL_GetOriginalMemoryFunctions(&ownMalloc, &ownCalloc, &ownRealloc, &ownFree);
    SDL_GetMemoryFunctions(&kitMalloc, &kitCalloc, &kitRealloc, &kitFree);
    EXPECT_NE(kitMalloc, ownMalloc);
    EXPECT_NE(kitFree, ownFree);

    void* p = SDL_malloc(100);
    ASSERT_NE(p, nullptr);
    // A 100-byte request served by the kit occupies a 128-byte block, which tells whose block it
    // is. The size is not checked when the kit's allocator is host-backed.
    if (!lt_host_backed()) {
        EXPECT_EQ(ltmsize(p), 128u) << "the block does not come from the kit's allocator";
    }
    auto* zeros = static_cast<unsigned char*>(SDL_calloc(30, 10));
    ASSERT_NE(zeros, nullptr);
    // 30 * 10 = 300 bytes; the ASSERT stops at the first byte that is not zero.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(zeros[i], 0);
    char* text = SDL_strdup("through the kit");
    ASSERT_NE(text, nullptr);
    // Filling all 100 bytes first lets byte 99, the last of the old content, prove that the move
    // to 5000 bytes copied the whole block.
    std::memset(p, 0x61, 100);
    p = SDL_realloc(p, 5000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(p)[99], 0x61);
    void* aligned = SDL_aligned_alloc(256, 1000);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 256, 0u);

    const Row live = rowOf("SDL3");
    // The five are malloc, calloc, strdup, the realloc's new block and the aligned block. SDL may
    // add allocations of its own, hence a lower bound.
    EXPECT_GE(live.allocs, 5);
    EXPECT_GE(live.deallocs, 1);  // the realloc released the first block

    SDL_free(p);
    SDL_free(zeros);
    SDL_free(text);
    // A block from SDL_aligned_alloc has to go back through SDL_aligned_free, because the aligned
    // pointer need not be the start of the underlying allocation.
    SDL_aligned_free(aligned);
    const Row done = rowOf("SDL3");
    // An unchanged count shows that neither the releases nor the reports allocated through SDL.
    EXPECT_EQ(done.allocs, live.allocs);
    EXPECT_EQ(done.deallocs, done.allocs);
    EXPECT_EQ(done.size, "0 B");
}

TEST(MemoryHooks, SdlSubsystemsAllocateThroughTheKit) {
    CMem::setLogLevel(CMem::MSL_HIGH);
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetStringProperty(props, "orvalith.test", "value");
    EXPECT_STREQ(SDL_GetStringProperty(props, "orvalith.test", ""), "value");
    SDL_DestroyProperties(props);
    const Row r = rowOf("SDL3");
    // The test itself asks for no memory here, so these allocations are SDL's internal ones for
    // events and properties.
    EXPECT_GT(r.allocs, 10);
    SDL_Quit();
    // Only growth is required, not a balance of zero: SDL_Quit need not give back every block.
    EXPECT_GT(rowOf("SDL3").deallocs, r.deallocs);
}

TEST(MemoryHooks, ZlibStreamsAllocateThroughTheKit) {
    CMem::setLogLevel(CMem::MSL_HIGH);
    std::string input;
    // The numbers jump about (0, 919, 838, 757, ...), so the text is compressible without being
    // one repeated line.
    for (int i = 0; i < 2000; ++i) input += "orvalith " + std::to_string(i * 7919 % 1000) + "\n";

    z_stream out{};
    // Both functions must be in place before deflateInit, which already allocates the stream's
    // state through them.
    out.zalloc = Orvalith::Internal::zng_alloc;
    out.zfree = Orvalith::Internal::zng_free;
    ASSERT_EQ(deflateInit(&out, 9), Z_OK);
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can reach
    // Z_STREAM_END.
    std::vector<unsigned char> packed(deflateBound(&out, uLong(input.size())));
    out.next_in = reinterpret_cast<Bytef*>(input.data());
    out.avail_in = uInt(input.size());
    out.next_out = packed.data();
    out.avail_out = uInt(packed.size());
    ASSERT_EQ(deflate(&out, Z_FINISH), Z_STREAM_END);
    packed.resize(out.total_out);
    // Read while the stream is still open, so that its state counts as allocated.
    const Row during = rowOf("zlib-ng");
    EXPECT_GT(during.allocs, 0);
    EXPECT_EQ(deflateEnd(&out), Z_OK);

    z_stream in{};
    in.zalloc = Orvalith::Internal::zng_alloc;
    in.zfree = Orvalith::Internal::zng_free;
    ASSERT_EQ(inflateInit(&in), Z_OK);
    std::string unpacked(input.size(), '\0');
    in.next_in = packed.data();
    in.avail_in = uInt(packed.size());
    in.next_out = reinterpret_cast<Bytef*>(unpacked.data());
    in.avail_out = uInt(unpacked.size());
    ASSERT_EQ(inflate(&in, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(inflateEnd(&in), Z_OK);
    EXPECT_EQ(unpacked, input);

    const Row done = rowOf("zlib-ng");
    // Growth past the earlier count shows that inflate used the hooks as well as deflate.
    EXPECT_GT(done.allocs, during.allocs);
    EXPECT_EQ(done.deallocs, done.allocs);
    EXPECT_EQ(done.size, "0 B");
}

TEST(MemoryHooks, PngStructsAllocateThroughTheKit) {
    CMem::setLogLevel(CMem::MSL_HIGH);
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr,
                                                Orvalith::Internal::PNG_malloc, Orvalith::Internal::PNG_free);
    ASSERT_NE(png, nullptr);
    png_infop info = png_create_info_struct(png);
    ASSERT_NE(info, nullptr);
    const Row live = rowOf("libpng");
    // At least the write struct and the info struct, one block each.
    EXPECT_GE(live.allocs, 2);
    png_destroy_write_struct(&png, &info);
    const Row done = rowOf("libpng");
    EXPECT_EQ(done.allocs, live.allocs);
    EXPECT_EQ(done.deallocs, done.allocs);
    EXPECT_EQ(done.size, "0 B");
    // Libraries without an allocator interface here keep their rows empty.
    for (const char* name : {"libxmp", "stb-vorbis", "dr_flac", "dr_mp3"}) EXPECT_EQ(rowOf(name).allocs, -1) << name;
}

// SDL keeps working after CMem::destroy (a failing allocator sends it into endless recursion):
// new blocks come from the host allocator, old ones cannot be resized and releases are ignored.
TEST(MemoryHooks, SdlSurvivesDestroy) {
    CMem::setLogLevel(CMem::MSL_NORMAL);
    void* early = SDL_malloc(64);
    ASSERT_NE(early, nullptr);
    CMem::setLogCallback(capture, 0, nullptr);
    CMem::destroy();
    // A direct request to CMem is refused after destroy, while the SDL_malloc below still
    // succeeds.
    EXPECT_EQ(CMem::alloc(64, MM_SDL3), nullptr);
    void* late = SDL_malloc(64);
    ASSERT_NE(late, nullptr);
    std::memset(late, 1, 64);
    EXPECT_EQ(SDL_realloc(early, 4096), nullptr);
    SDL_free(early);
    SDL_free(late);
    // An SDL error on a fresh thread allocates its error buffer.
    std::thread t([] {
        SDL_SetError("after destroy %d", 1);
        EXPECT_STREQ(SDL_GetError(), "after destroy 1");
        SDL_CleanupTLS();  // a thread SDL did not create releases its SDL data itself
    });
    t.join();
    const Row r = rowOf("Total:");
    // Just the block taken before destroy is counted: the late block and the thread's error buffer
    // stay out of the total. "Total:" works as a module name because rowOf compares the first word
    // of a line.
    EXPECT_EQ(r.allocs, 1);
}
