/*
 * Computes CRC-32 over memory or a whole file, and XXH32 and XXH3 hashes over memory, either in
 * one call or piece by piece. A piecewise hash starts with an Init call, takes its data through
 * Update and is read by Digest, which leaves the state usable for further updates. The state
 * belongs to the caller until the End call of the same family, because the two families allocate
 * theirs differently.
 */
#include "core/ToolPIMPL.h"

#include "core/ToolPath.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#define XXH_STATIC_LINKING_ONLY  // the size of XXH32_state_t, to allocate it through the kit
#include <xxhash.h>
#include <zlib.h>

namespace Orvalith {

// Pass the previous result as crc to continue a checksum: summing "ab" and then "c" equals summing
// "abc" at once.
unsigned int Tool::CRC32(const void* data, size_t len, unsigned int crc) {
    // zlib answers 0 for a null buffer; a CRC must instead carry over unchanged.
    if (len == 0 || !data) return crc;
    return static_cast<unsigned int>(crc32_z(crc, static_cast<const Bytef*>(data), len));
}

// The result is 0 when the file cannot be opened or read or the buffer cannot be allocated, and
// also for an empty file.
unsigned int Tool::CRC32(const String& path) {
    int fd = ::open(Internal::toSlashes(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;

    constexpr size_t chunk = 65536;
    unsigned char* buffer = static_cast<unsigned char*>(CMem::alloc(chunk, MM_OV8));
    if (!buffer) {
        ::close(fd);
        return 0;
    }

    unsigned int crc = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer, chunk);
        // A signal arrived before any data was read, so the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Drops the sum of the part already read, which would otherwise pass for the whole
            // file's.
            crc = 0;
            break;
        }
        if (n == 0) break;
        crc = CRC32(buffer, static_cast<size_t>(n), crc);
    }
    CMem::free(buffer);
    ::close(fd);
    return crc;
}

unsigned int Tool::xxHash(const void* data, size_t len, unsigned int seed) {
    // Null data hashes as empty input, whose result still depends on the seed.
    if (!data) len = 0;
    return XXH32(data, len, seed);
}

void* Tool::xxHashInit(unsigned int seed) {
    auto* state = static_cast<XXH32_state_t*>(CMem::alloc(sizeof(XXH32_state_t), MM_OV8));
    if (!state) return nullptr;
    XXH32_reset(state, seed);
    return state;
}

int Tool::xxHashUpdate(void* state, const void* data, size_t len) {
    // Null data is accepted only with a zero length.
    if (!state || (!data && len)) return -1;
    return XXH32_update(static_cast<XXH32_state_t*>(state), data, len) == XXH_OK ? 0 : -1;
}

unsigned int Tool::xxHashDigest(void* state) {
    if (!state) return 0;
    return XXH32_digest(static_cast<XXH32_state_t*>(state));
}

int Tool::xxHashEnd(void* state) {
    CMem::free(state);
    return 0;
}

uint64_t Tool::xxHash3(const void* data, size_t len, uint64_t seed) {
    if (!data) len = 0;
    return XXH3_64bits_withSeed(data, len, seed);
}

void* Tool::xxHash3Init(uint64_t seed) {
    // The library's own allocator provides the alignment this state needs, so XXH3_freeState must
    // release it.
    XXH3_state_t* state = XXH3_createState();
    if (!state) return nullptr;
    if (XXH3_64bits_reset_withSeed(state, seed) != XXH_OK) {
        XXH3_freeState(state);
        return nullptr;
    }
    return state;
}

int Tool::xxHash3Update(void* state, const void* data, size_t len) {
    if (!state || (!data && len)) return -1;
    return XXH3_64bits_update(static_cast<XXH3_state_t*>(state), data, len) == XXH_OK ? 0 : -1;
}

uint64_t Tool::xxHash3Digest(void* state) {
    if (!state) return 0;
    return XXH3_64bits_digest(static_cast<XXH3_state_t*>(state));
}

int Tool::xxHash3End(void* state) {
    if (state) XXH3_freeState(static_cast<XXH3_state_t*>(state));
    return 0;
}

}  // namespace Orvalith
