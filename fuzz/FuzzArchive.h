#pragma once
// Archive files put together in memory, for targets whose reader takes its input from an archive:
// a block is added to a file image as the archive writer stores a raw block (its bytes at the end
// of the file, its entry in the first free slot of the table) and the header hash made to match.
// Writing the image once costs a fraction of opening the archive and adding blocks one by one,
// each of which writes the whole table out again; the reader sees the same archive.

#include <Orvalith/Archive.h>

#include "storage/ArchiveLayout.h"

#include <xxhash.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace FuzzSupport {

inline uint32_t readLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void writeLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The header hash of an open archive image over its bytes as they stand; false when the image is
// too short for the table it claims or claims more entries than an archive may have.
inline bool fixHeaderHash(std::vector<uint8_t>& f) {
    using namespace Orvalith::CDC;
    if (f.size() < kTableOffset) return false;
    const uint64_t limit = readLE32(&f[kVersionSize + kHeaderLimitAt]);
    if (limit > kMaxLimit || f.size() < kTableOffset + limit * kEntrySize) return false;
    std::memset(&f[kVersionSize + kHeaderHashAt], 0, 4);
    writeLE32(&f[kVersionSize + kHeaderHashAt], XXH32(f.data(), size_t(kTableOffset + limit * kEntrySize), kHashSeed));
    return true;
}

// Adds size bytes as a raw block of the name and type (each cut to its field); false when there is
// nothing to add, the image is no open archive or its table has no free entry.
inline bool addRawBlock(std::vector<uint8_t>& f, const char* name, const char* type, const void* data, size_t size) {
    using namespace Orvalith::CDC;
    if (size == 0 || f.size() < kTableOffset || f.size() + size > kMaxFileEnd) return false;
    const uint32_t limit = readLE32(&f[kVersionSize + kHeaderLimitAt]);
    if (limit > kMaxLimit || f.size() < kTableOffset + size_t(limit) * kEntrySize) return false;
    for (uint32_t i = 0; i < limit; ++i) {
        uint8_t* e = &f[kTableOffset + size_t(i) * kEntrySize];
        if (readLE32(e + 84) != 0) continue;  // a block's size: the entry is taken
        std::memset(e, 0, kEntrySize);
        std::strncpy(reinterpret_cast<char*>(e), type, 15);
        std::strncpy(reinterpret_cast<char*>(e + 16), name, 63);
        writeLE32(e + 80, Orvalith::ABS_RAW);
        writeLE32(e + 84, uint32_t(size));
        writeLE32(e + 88, uint32_t(size));
        writeLE32(e + 92, uint32_t(f.size()));
        writeLE32(e + 96, XXH32(data, size, kHashSeed));
        const auto* bytes = static_cast<const uint8_t*>(data);
        f.insert(f.end(), bytes, bytes + size);
        return fixHeaderHash(f);
    }
    return false;
}

// One file in memory for the whole run, rewritten for every input and opened by its path.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd(memfd_create(name, MFD_CLOEXEC)) {
        if (fd >= 0) std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    ~MemoryFile() {
        if (fd >= 0) close(fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool valid() const { return fd >= 0; }
    const char* getPath() const { return path; }

    // The file holds exactly these bytes; false when they could not all be written.
    bool assign(const uint8_t* data, size_t size) {
        if (fd < 0 || ftruncate(fd, 0) != 0) return false;
        size_t done = 0;
        while (done < size) {
            const ssize_t w = pwrite(fd, data + done, size - done, off_t(done));
            if (w <= 0) return false;
            done += size_t(w);
        }
        return true;
    }

private:
    int fd;
    char path[64] = "";
};

}  // namespace FuzzSupport
