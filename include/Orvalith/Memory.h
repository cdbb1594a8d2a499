#pragma once
// The kit's memory manager: every allocation of the kit, its strings and containers, and the
// linked libraries that offer an allocator interface goes through CMem, which can count it per
// module, record live blocks, sample usage over time and report leaks.

#include <Orvalith/Export.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Owner of an allocation, as printed in the memory report.
enum eMemoryModule : int {
    MM_OV8 = 0,         // "OV8": the kit's objects and buffers
    MM_OV8_NET = 1,     // "OV8-Net": networking buffers
    MM_OV8_STL = 2,     // "OV8-STL": the kit's strings and containers
    MM_TINYXML2 = 3,    // "tinyXML2"
    MM_SDL3 = 4,        // "SDL3": SDL3, SDL3_mixer and SDL3_net
    MM_LIBXMP = 5,      // "libxmp"
    MM_STB_VORBIS = 6,  // "stb-vorbis"
    MM_LIBPNG = 7,      // "libpng"
    MM_ZLIB_NG = 8,     // "zlib-ng"
    MM_DR_FLAC = 9,     // "dr_flac"
    MM_DR_MP3 = 10      // "dr_mp3"
    // 11-15 reserved; 16-31 free for the application (see CMem::setModuleName)
};

class ORV_API CMem {
public:
    enum eMemStatsLevel : int {
        MSL_DISABLED = 0,  // nothing recorded (default)
        MSL_NORMAL = 2,    // per-module counts and bytes
        MSL_HIGH = 4,      // NORMAL plus a record per live block (leaks)
        MSL_VERBOSE = 8,   // HIGH plus samples over time and a size histogram
        MSL_DEBUG = 16     // not available: taken as MSL_VERBOSE
    };

    // A block of at least size bytes, or null after destroy() or when memory is exhausted.
    // Thread-safe, as are every other operation below except destroy().
    static void* alloc(size_t size, eMemoryModule module);
    // alloc(count * size) zero-filled; null when count * size overflows.
    static void* calloc(size_t count, size_t size, eMemoryModule module);
    // Null p: alloc(size). Size 0: frees p and returns null. A block whose usable size already holds
    // size comes back unchanged; otherwise a new block receives the contents and p is freed. Null
    // on failure (p stays valid) and after destroy().
    static void* realloc(void* p, size_t size, eMemoryModule module);
    // A block whose address is a multiple of alignment (taken as at least 8, rounded up to a power
    // of two); null when the rounding overflows.
    static void* alloc_aligned(size_t size, size_t alignment, eMemoryModule module);
    // Releases a block of any of the above; null is ignored, and after destroy() nothing is booked.
    static void free(void* p);
    static void free_aligned(void* p);

    // Choose the level before the first allocation (later, the report says its counts are wrong);
    // MSL_DEBUG becomes MSL_VERBOSE.
    static void setLogLevel(eMemStatsLevel level);
    // The MSL_VERBOSE sample period, clamped to 1..30000 ms (500 by default).
    static void setVerboseSampleInterval(int ms);
    // 0, or -1 when module is not 16..31 or name is null; cut to 31 characters. A name read
    // meanwhile is the old one or the new one.
    static int setModuleName(eMemoryModule module, const char* name);
    // 16..31: a copy, the thread's until it asks again ("User" while unnamed); "Unknown" out of range.
    static const char* getModuleName(int module);
    // Does nothing.
    static void setBreakOnAlloc(unsigned int number);
    // Where the manager's texts go (the default log installs forwardMemLog here); flags -1 keeps them.
    // msg() calls the callback under a lock of the manager's, so once this returns no other thread
    // is inside the callback it replaced; the log manager takes the default log's forward down this
    // way before it goes, and later texts go to the flags' outputs. A callback may call msg() (its
    // text then goes to the flags' outputs) and setLogCallback itself; Main::Terminate from inside
    // it is refused.
    static void setLogCallback(void (*callback)(const char*), int flags, const char* path);
    // Hands one text (cut to 511 bytes) to the callback, else to the flags' outputs. Always 0.
    static int msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Prints the report; lowLevel != 0 appends the allocator's own statistics. Always 0.
    static int info(int lowLevel);
    // Prints the report with its leak summary and releases the allocator's memory; call after
    // Main::Terminate(). There is no way back: allocations then return null. Not thread-safe:
    // other threads must be done. Called while the facade exists, it reports an invalid shut-down
    // and prints the report but ends nothing: the kit's objects still live in this memory, so
    // Terminate and deleting the application's own kit objects still work; a destroy() after
    // Terminate (or the process's exit) releases it.
    static void destroy();
    // Milliseconds since the first call, which returns 0.
    static uint64_t getTicks();
    // The histogram bin of a size: 0 up to 8 bytes, k for up to 2^(k+3) bytes, 20 above 4 MiB.
    static int getSizeToHistogram(size_t size);
};

// Gives a class the kit's non-throwing new and delete (module MM_OV8).
class ORV_API CMemAllocator {
public:
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return CMem::alloc(size, MM_OV8); }
    static void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CMem::alloc(size, MM_OV8); }
    static void operator delete(void* p) noexcept { CMem::free(p); }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { CMem::free(p); }
    static void operator delete[](void* p) noexcept { CMem::free(p); }
    static void operator delete[](void* p, const std::nothrow_t&) noexcept { CMem::free(p); }
};

namespace Orvalith {

namespace Internal {
// Ends the process with the kit's fatal-error report (see Tool.h); declared here for the allocator.
[[noreturn]] ORV_API void fatalError(const char* text, const char* file = nullptr, int line = 0);
}  // namespace Internal

// Allocator of every standard string and container of the kit (module MM_OV8_STL). It never hands
// a container null: running out of memory is fatal.
template <class T>
struct stl_allocator {
    using value_type = T;
    stl_allocator() noexcept = default;
    template <class U>
    stl_allocator(const stl_allocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) Internal::fatalError("Out of memory for container allocation.");
        void* p = CMem::alloc(n * sizeof(T), MM_OV8_STL);
        if (!p) Internal::fatalError("Out of memory for container allocation.");
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { CMem::free(p); }
    template <class U>
    bool operator==(const stl_allocator<U>&) const noexcept { return true; }
};

using String = std::basic_string<char, std::char_traits<char>, stl_allocator<char>>;
template <class T>
using Vector = std::vector<T, stl_allocator<T>>;
template <class K, class V, class H = std::hash<K>, class E = std::equal_to<K>>
using UnorderedMap = std::unordered_map<K, V, H, E, stl_allocator<std::pair<const K, V>>>;
template <class K, class V, class C = std::less<K>>
using Map = std::map<K, V, C, stl_allocator<std::pair<const K, V>>>;
using vString = Vector<String>;

}  // namespace Orvalith

// The kit's strings hash as their bytes do, so they can key unordered containers.
template <>
struct std::hash<Orvalith::String> {
    size_t operator()(const Orvalith::String& s) const noexcept {
        return std::hash<std::string_view>()(std::string_view(s.data(), s.size()));
    }
};
