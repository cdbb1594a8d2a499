#pragma once
// Byte layout of a CDC archive file, version "CDCv1.1" (all integers little-endian, 32-bit):
//
//   offset 0     8 bytes   version "CDCv1.1" and a zero byte
//   offset 8     256 bytes header
//   offset 264   limit x 128 bytes block table
//   then         the stored bytes of the blocks, at the offsets their entries give
//
// Header (offsets within it): 0 magic[16] ("OpenCDC " or "SecureCDC ", zero-filled), 16 copyright[32],
// 48 created[32], 80 modified[32], 112 hash, 116 blockLimit, 120 key[32] (always zero in the file),
// 152 reserved[104].
// Table entry: 0 type[16], 16 name[64], 80 store, 84 size (0: free entry), 88 storedSize, 92 offset,
// 96 hash, 100 reserved[28]. A free entry is all zero except store = 2; a deleted one keeps every
// field but has "?SD_" over the first 4 bytes of its type.
//
// The header hash is XXH32 (seed 64170535) of version, header (hash field 0; a secured archive's
// user key, zero-padded, in the key field) and the plain table. A secured archive's table is
// AES-256-ECB encrypted on disk under that padded key.

#include "storage/Record.h"

#include <cstddef>
#include <cstdint>

namespace Orvalith::CDC {

inline constexpr char kVersion[8] = {'C', 'D', 'C', 'v', '1', '.', '1', '\0'};
inline constexpr size_t kVersionSize = 8;
inline constexpr size_t kHeaderSize = 256;
inline constexpr size_t kEntrySize = 128;
inline constexpr size_t kTableOffset = kVersionSize + kHeaderSize;  // 264
inline constexpr unsigned kMinLimit = 128;
inline constexpr unsigned kMaxLimit = 4096;
inline constexpr uint32_t kHashSeed = 64170535;

// Field offsets inside the header.
inline constexpr size_t kHeaderHashAt = 112;
inline constexpr size_t kHeaderLimitAt = 116;
inline constexpr size_t kHeaderKeyAt = 120;
inline constexpr size_t kKeySize = 32;

inline constexpr char kMagicOpen[] = "OpenCDC ";
// The secured test compares these 11 bytes: the magic and its terminating zero.
inline constexpr char kMagicSecured[] = "SecureCDC ";
inline constexpr size_t kMagicSecuredTest = 11;
inline constexpr char kDeletedMark[4] = {'?', 'S', 'D', '_'};

// Offsets and sizes are 32-bit in the file: nothing may end past this.
inline constexpr uint64_t kMaxFileEnd = 0xFFFFFFFFull;
// zlib cannot inflate more than 1032 bytes from one stored byte; a larger claimed size is damage.
inline constexpr uint64_t kZlibMaxRatio = 1032;

struct Header {
    char magic[16];
    char copyright[32];
    char created[32];
    char modified[32];
    uint32_t hash;
    uint32_t blockLimit;
    unsigned char key[32];
    unsigned char reserved[104];
};
static_assert(sizeof(Header) == kHeaderSize);

struct Entry {
    char type[16];
    char name[64];
    uint32_t store;
    uint32_t size;
    uint32_t storedSize;
    uint32_t offset;
    uint32_t hash;
    unsigned char reserved[28];
};
static_assert(sizeof(Entry) == kEntrySize);

// A free entry: zero with store 2.
Entry freeEntry();
bool isDeleted(const Entry& e);
// Puts the deleted mark over the first 4 bytes of the type; every other field stays.
void markDeleted(Entry& e);
bool isSecured(const Header& h);

// Serialise in file order. The text fields are written at most to their last byte but one.
void writeHeader(Internal::RecordWriter& w, const Header& h);
void writeEntry(Internal::RecordWriter& w, const Entry& e);
// Parse in file order; text fields come out zero-terminated in their last byte.
bool readHeader(Internal::RecordReader& r, Header& h);
bool readEntry(Internal::RecordReader& r, Entry& e);

// Round up to the AES block size, in 64 bits so that sizes near 4 GiB do not wrap.
inline uint64_t roundUp16(uint64_t n) { return (n + 15) & ~uint64_t(15); }

}  // namespace Orvalith::CDC
