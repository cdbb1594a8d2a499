#include "storage/ArchiveCDC.h"
#include "storage/ArchiveWriteFault.h"

#include "core/MemoryHooks.h"
#include "core/ObjectModel.h"

#include <Orvalith/AES.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace Orvalith {

const unsigned char ArchiveCDCv1::cKeyAES[32] = {'T', 'n', '8', '!', 'q', 'W', 'v', '4', '#', 'L', 'z',
                                                 '0', 'X', 'k', '6', '$', 'H', 'b', '2', '@', 'J', 'd',
                                                 '5', '^', 'Y', 'p', '9', '&', 'G', 's', '7', 0};

namespace {


constexpr const char* kDamaged = "\n[ArchiveCDC] Error: block '%s' of type '%s' is damaged: %s.\n";
constexpr const char* kTableLost =
    "\n[ArchiveCDC] Error: the table could not be saved (%s), nor the earlier one written back: the file may be "
    "unreadable, and the archive takes no more writes until it is opened again.\n";
constexpr const char* kWriteRefused =
    "\n[ArchiveCDC] Error: write refused: a table save and the write-back of the earlier table failed, so the file "
    "may be unreadable; the archive takes writes again once it is closed and opened again.\n";
constexpr const char* kWrittenBackAtClose =
    "\n[ArchiveCDC] Info: the earlier table was written back as the archive closed; the file opens again.\n";
constexpr const char* kLostAtClose =
    "\n[ArchiveCDC] Error: the earlier table could not be written back as the archive closed (%s): the file may be "
    "unreadable.\n";

size_t readAll(int fd, void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::read(fd, static_cast<unsigned char*>(buf) + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += size_t(r);
    }
    return done;
}

size_t writeAll(int fd, const void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (Internal::archiveWriteFailsNow()) {
            errno = EIO;
            break;
        }
        ssize_t w = ::write(fd, static_cast<const unsigned char*>(buf) + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += size_t(w);
    }
    return done;
}

bool writeAt(int fd, uint64_t pos, const void* buf, size_t n) {
    return ::lseek(fd, off_t(pos), SEEK_SET) == off_t(pos) && writeAll(fd, buf, n) == n;
}

uint32_t hash32(const void* data, size_t len) {
    return Main::Instance()->ITool()->xxHash(data, len, CDC::kHashSeed);
}

// A caller's name or type field copied into a field of the table: at most size - 1 characters, read
// no further than the caller's own field, zero-filled.
template <size_t N, size_t M>
void boundedCopy(char (&dst)[N], const char (&src)[M]) {
    static_assert(N <= M);
    std::memset(dst, 0, N);
    std::memcpy(dst, src, strnlen(src, N - 1));
}

void dateStamp(char (&field)[32]) {
    String stamp;
    Main::Instance()->ITool()->getDateStamp(stamp);
    std::memset(field, 0, sizeof field);
    Main::Instance()->ITool()->szCopy(field, stamp.c_str(), sizeof field);
}

// Buffers of the kit's allocator that free themselves unless released to the caller.
struct Buffer {
    unsigned char* p = nullptr;
    Buffer() = default;
    explicit Buffer(size_t n) : p(static_cast<unsigned char*>(CMem::alloc(n ? n : 1, MM_OV8))) {}
    ~Buffer() { CMem::free(p); }
    unsigned char* release() {
        unsigned char* r = p;
        p = nullptr;
        return r;
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
};

// zlib format at level 2, what compress2 would write. 0, -1048 no memory, 1 compression failed.
int deflateBlock(const void* in, uint32_t inLen, Buffer& out, uint64_t& outLen) {
    const uLong bound = compressBound(inLen);
    Buffer buf(bound);
    if (!buf.p) return -1048;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    zs.zalloc = Internal::zng_alloc;
    zs.zfree = Internal::zng_free;
    if (deflateInit(&zs, 2) != Z_OK) return 1;
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(in));
    zs.avail_in = inLen;
    zs.next_out = buf.p;
    zs.avail_out = bound > 0xFFFFFFFFu ? 0xFFFFFFFFu : uInt(bound);
    const int rc = deflate(&zs, Z_FINISH);
    outLen = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return 1;
    std::swap(out.p, buf.p);
    return 0;
}

// Inflates a zlib stream that must give exactly outLen bytes into out. The buffer starts at a size
// that fits ordinary compression ratios and grows with the output actually produced, so a damaged
// size cannot make a small stream ask for gigabytes.
// 0 done; 1 corrupt stream; 2 any other length; 3 no memory.
int inflateBlock(const unsigned char* in, uint32_t inLen, uint32_t outLen, Buffer& out) {
    constexpr uint64_t kPlausibleRatio = 64;
    constexpr uint64_t kFirstGuess = 1024 * 1024;
    uint64_t capacity = std::max<uint64_t>(uint64_t(inLen) * kPlausibleRatio, kFirstGuess);
    if (capacity > outLen) capacity = outLen;
    Buffer buf{size_t(capacity)};
    if (!buf.p) return 3;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    zs.zalloc = Internal::zng_alloc;
    zs.zfree = Internal::zng_free;
    if (inflateInit(&zs) != Z_OK) return 3;
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = inLen;
    int result = -1;
    while (result < 0) {
        const uint64_t at = zs.total_out;
        if (at == capacity) {
            // The stream goes on: give it more room, up to the size the entry claims.
            if (capacity == outLen) {
                unsigned char probe;
                zs.next_out = &probe;
                zs.avail_out = 1;
                const int rc = inflate(&zs, Z_FINISH);
                result = rc == Z_STREAM_END && zs.total_out == outLen ? 0 : rc == Z_DATA_ERROR || rc == Z_NEED_DICT ? 1 : 2;
                break;
            }
            const uint64_t grown = std::min<uint64_t>(capacity * 2, outLen);
            Buffer bigger{size_t(grown)};
            if (!bigger.p) {
                result = 3;
                break;
            }
            std::memcpy(bigger.p, buf.p, size_t(at));
            std::swap(buf.p, bigger.p);
            capacity = grown;
        }
        zs.next_out = buf.p + at;
        zs.avail_out = uInt(capacity - at);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            result = zs.total_out == outLen ? 0 : 2;
        else if (rc == Z_BUF_ERROR && zs.avail_out != 0)
            result = 2;  // the stream stops short of the size the entry claims
        else if (rc == Z_MEM_ERROR)
            result = 3;
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            result = 1;
    }
    inflateEnd(&zs);
    if (result == 0) std::swap(out.p, buf.p);
    return result;
}

// ECB over a buffer whose length may pass what one int-sized call takes.
template <class Schedule>
bool ecbInPlace(unsigned char* p, uint64_t len, const Schedule* ks) {
    constexpr uint64_t kPiece = uint64_t(1) << 30;
    for (uint64_t at = 0; at < len; at += kPiece) {
        const int n = int(len - at < kPiece ? len - at : kPiece);
        int rc;
        if constexpr (std::is_same_v<Schedule, aes_encrypt_schedule>)
            rc = aes_ecb_encrypt(p + at, p + at, n, ks);
        else
            rc = aes_ecb_decrypt(p + at, p + at, n, ks);
        if (rc) return false;
    }
    return true;
}

bool validStore(uint32_t store) { return store == ABS_RAW || store == ABS_ZLIB || store == ABS_AES; }

// The plain data of entry e, read from fd, undone from its store and checked against its hash:
// 0, or blockLoad's code (logged when the bytes are damaged).
int readBlock(int fd, const CDC::Entry& e, Buffer& out) {
    if (!validStore(e.store)) return fail(-96, LL_ERROR, kDamaged, e.name, e.type, "unknown store mode");

    const uint64_t end = uint64_t(e.offset) + e.storedSize;
    if (end > CDC::kMaxFileEnd) return fail(-1049, LL_ERROR, kDamaged, e.name, e.type, "it ends past 4 GiB");
    bool sizesFit = e.size > 0;
    if (e.store == ABS_RAW) sizesFit = sizesFit && e.storedSize == e.size;
    if (e.store == ABS_AES) sizesFit = sizesFit && e.storedSize == CDC::roundUp16(e.size);
    if (e.store == ABS_ZLIB) sizesFit = sizesFit && e.size <= uint64_t(e.storedSize) * CDC::kZlibMaxRatio;
    if (!sizesFit) return fail(-120, LL_ERROR, kDamaged, e.name, e.type, "its stored size does not fit its size");
    struct stat st;
    if (::fstat(fd, &st) != 0 || end > uint64_t(st.st_size))
        return fail(-1048, LL_ERROR, kDamaged, e.name, e.type, "it lies past the end of the file");

    Buffer stored(e.storedSize);
    if (!stored.p) return -1048;
    if (::lseek(fd, off_t(e.offset), SEEK_SET) != off_t(e.offset)) return -24;
    if (readAll(fd, stored.p, e.storedSize) != e.storedSize) return fail(-1048, LL_ERROR, kDamaged, e.name, e.type, "short read");

    Buffer plain;
    if (e.store == ABS_ZLIB) {
        const int rc = inflateBlock(stored.p, e.storedSize, e.size, plain);
        if (rc == 3) return -1048;
        if (rc == 1) return fail(-48, LL_ERROR, kDamaged, e.name, e.type, "corrupt zlib stream");
        if (rc == 2) return fail(-120, LL_ERROR, kDamaged, e.name, e.type, "it does not inflate to its size");
    } else {
        // AES: the padding (at most 15 bytes past size) stays at the end of the buffer, outside
        // the block the caller sees; copying the block out would cost a pass over all of it.
        if (e.store == ABS_AES) {
            aes_decrypt_schedule ks;
            aes_decrypt_key256(ArchiveCDCv1::cKeyAES, &ks);
            if (!ecbInPlace(stored.p, e.storedSize, &ks)) return -72;
        }
        std::swap(plain.p, stored.p);
    }
    if (hash32(plain.p, e.size) != e.hash) return fail(-120, LL_ERROR, kDamaged, e.name, e.type, "hash mismatch");
    std::swap(out.p, plain.p);
    return 0;
}

// Whether deleted entry e is an earlier version of the block name/type: the deleted mark keeps
// every byte of the type but its first four, so only a type longer than that can be told again,
// and only by the part the mark keeps.
bool earlierVersionOf(const CDC::Entry& e, const char* name, const char (&type)[16]) {
    constexpr size_t kMark = sizeof CDC::kDeletedMark;
    return type[kMark] != '\0' && std::strncmp(e.name, name, sizeof e.name) == 0 &&
           std::strncmp(e.type + kMark, type + kMark, sizeof e.type - kMark) == 0;
}

}  // namespace

ArchiveCDCv1::ArchiveCDCv1(unsigned int limit) {
    std::memcpy(version, CDC::kVersion, sizeof version);
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.magic, CDC::kMagicOpen, sizeof CDC::kMagicOpen - 1);
    Main::Instance()->ITool()->szCopy(header.copyright, Main::Instance()->getCopyright().c_str(),
                                      sizeof header.copyright);
    dateStamp(header.created);
    std::memcpy(header.modified, header.created, sizeof header.modified);
    if (limit > 0) {
        const unsigned n = limit < CDC::kMinLimit ? CDC::kMinLimit : limit;
        table.assign(n, CDC::freeEntry());
        header.blockLimit = n;
    }
}

ArchiveCDCv1::~ArchiveCDCv1() {
    // The table on disk was not saved since the change began: only the bytes written since go.
    if (!changes.empty()) cutBack(changes.front().length);
    // The table on disk is unknown since a table save and its write-back failed: memory holds the
    // last table saved whole, whose blocks no write went over, and one more try may find the disk
    // working again.
    if (tableLost && fd != -1) {
        if (save(-1) == 0) {
            fail(0, LL_INFO, "%s", kWrittenBackAtClose);
        } else {
            fail(0, LL_ERROR, kLostAtClose, std::strerror(errno));
        }
    }
    if (fd != -1) ::close(fd);
}

void ArchiveCDCv1::cutBack(uint64_t length) {
    // Nothing refers to the bytes past length; if the cut fails they only cost room until a defrag.
    while (::ftruncate(fd, off_t(length)) != 0 && errno == EINTR) {
    }
}

void ArchiveCDCv1::adoptFd(int newFd) {
    if (fd != -1 && fd != newFd) ::close(fd);
    fd = newFd;
}

int ArchiveCDCv1::save(int target) {
    if (target == -1) target = fd;
    if (readOnly) return -24;
    dateStamp(header.modified);

    Vector<unsigned char> bytes;
    bytes.reserve(CDC::kTableOffset + table.size() * CDC::kEntrySize);
    Internal::RecordWriter w(bytes);
    w.bytes(version, sizeof version);
    CDC::writeHeader(w, header);  // the in-memory hash field is 0 and a secured key is in place
    for (const Block& e : table) CDC::writeEntry(w, e);
    w.patchU32(CDC::kVersionSize + CDC::kHeaderHashAt, hash32(bytes.data(), bytes.size()));

    // The key never reaches the file; the table goes out encrypted under it. Only the bytes being
    // written are touched, so the in-memory table stays plain whatever happens.
    if (CDC::isSecured(header)) {
        std::memset(bytes.data() + CDC::kVersionSize + CDC::kHeaderKeyAt, 0, CDC::kKeySize);
        aes_encrypt_schedule ks;
        aes_encrypt_key256(header.key, &ks);
        if (aes_ecb_encrypt(bytes.data() + CDC::kTableOffset, bytes.data() + CDC::kTableOffset,
                            int(bytes.size() - CDC::kTableOffset), &ks))
            return -48;
    }

    if (::lseek(target, 0, SEEK_SET) != 0) return -767;
    if (writeAll(target, bytes.data(), CDC::kVersionSize) != CDC::kVersionSize) return -1023;
    if (writeAll(target, bytes.data() + CDC::kVersionSize, CDC::kHeaderSize) != CDC::kHeaderSize) return -1022;
    const size_t tableBytes = bytes.size() - CDC::kTableOffset;
    if (writeAll(target, bytes.data() + CDC::kTableOffset, tableBytes) != tableBytes) return -1021;
    adoptFd(target);
    return 0;
}

int ArchiveCDCv1::load(int source, const unsigned char* key, unsigned int keyLen) {
    if (source == -1) source = fd;
    if (::lseek(source, CDC::kVersionSize, SEEK_SET) != off_t(CDC::kVersionSize)) return -767;

    // Everything is read and checked in temporaries; the object changes only once all is sound.
    unsigned char rawHeader[CDC::kHeaderSize];
    if (readAll(source, rawHeader, CDC::kHeaderSize) != CDC::kHeaderSize)
        return fail(-1279, LL_ERROR, "\n[ArchiveCDC] Error: the archive header is cut short.\n");
    Header h;
    Internal::RecordReader hr(rawHeader, CDC::kHeaderSize);
    CDC::readHeader(hr, h);
    if (h.blockLimit > CDC::kMaxLimit)
        return fail(-36, LL_ERROR, "\n[ArchiveCDC] Error: the archive claims %u table entries (at most %u).\n",
                    h.blockLimit, CDC::kMaxLimit);

    // Version, header and table side by side, as the header hash covers them.
    const size_t tableBytes = size_t(h.blockLimit) * CDC::kEntrySize;
    Buffer raw(CDC::kTableOffset + tableBytes);
    if (!raw.p) return -1048;
    unsigned char* rawTable = raw.p + CDC::kTableOffset;
    if (readAll(source, rawTable, tableBytes) != tableBytes)
        return fail(-1278, LL_ERROR, "\n[ArchiveCDC] Error: the archive table is cut short.\n");
    std::memcpy(raw.p, version, CDC::kVersionSize);
    std::memcpy(raw.p + CDC::kVersionSize, rawHeader, CDC::kHeaderSize);

    const uint32_t stored = h.hash;
    h.hash = 0;
    std::memset(raw.p + CDC::kVersionSize + CDC::kHeaderHashAt, 0, 4);
    if (CDC::isSecured(h)) {
        if (!key || keyLen < 4 || keyLen > CDC::kKeySize) return -24;
        std::memcpy(h.key, key, keyLen);
        std::memcpy(raw.p + CDC::kVersionSize + CDC::kHeaderKeyAt, key, keyLen);
        aes_decrypt_schedule ks;
        aes_decrypt_key256(h.key, &ks);
        if (aes_ecb_decrypt(rawTable, rawTable, int(tableBytes), &ks)) return -48;
    }
    if (hash32(raw.p, CDC::kTableOffset + tableBytes) != stored)
        return fail(-72, LL_ERROR, "\n[ArchiveCDC] Error: the archive header hash does not match (damaged file or wrong key).\n");

    Vector<Block> t(h.blockLimit);
    Internal::RecordReader tr(rawTable, tableBytes);
    for (Block& e : t) CDC::readEntry(tr, e);  // text fields come out terminated

    header = h;
    table.swap(t);
    adoptFd(source);
    return 0;
}

int ArchiveCDCv1::findEntry(const char* name, const char* type) const {
    for (size_t i = 0; i < table.size(); ++i) {
        const Block& e = table[i];
        if (e.size != 0 && std::strncmp(e.name, name, sizeof e.name) == 0 &&
            std::strncmp(e.type, type, sizeof e.type) == 0)
            return int(i);
    }
    return -1;
}

int ArchiveCDCv1::locate(const Archive::Block& b, int missing) const {
    if (!b.name[0]) return -24;
    if (!b.type[0]) return -48;
    // A caller's field may lack its terminator: compare its first 63 (15) characters, as stored.
    char name[64], type[16];
    boundedCopy(name, b.name);
    boundedCopy(type, b.type);
    const int index = findEntry(name, type);
    return index < 0 ? missing : index;
}

int ArchiveCDCv1::markDeleted(unsigned int index) {
    const Block before = table[index];
    CDC::markDeleted(table[index]);
    const int rc = saveTable();
    if (rc) {
        table[index] = before;  // keep memory in step with the file
        return tableNotSaved(rc);
    }
    return 0;
}

int ArchiveCDCv1::tableNotSaved(int rc) {
    // Part of the new table may have reached the file: the earlier one, which memory holds again,
    // goes back over it.
    const int error = errno;
    if (!writeBack()) return fail(rc, LL_ERROR, kTableLost, std::strerror(error));
    return fail(rc, LL_ERROR, "\n[ArchiveCDC] Error: the table could not be saved (%s); the archive keeps what it held.\n",
                std::strerror(error));
}

bool ArchiveCDCv1::writeBack() {
    if (readOnly) return true;  // the save refused before writing anything
    if (save(-1) == 0) return true;
    tableLost = true;
    return false;
}

int ArchiveCDCv1::writesRefused() const { return tableLost ? fail(-1020, LL_ERROR, "%s", kWriteRefused) : 0; }

uint64_t ArchiveCDCv1::unnamedBytes(uint64_t fileLength) const {
    const uint64_t dataStart = CDC::kTableOffset + uint64_t(table.size()) * CDC::kEntrySize;
    if (fileLength <= dataStart) return 0;
    // The bytes live entries name, as ranges within the data area; a damaged table may let them
    // overlap or pass the end of the file, and no byte is counted twice.
    Vector<std::pair<uint64_t, uint64_t>> named;
    named.reserve(table.size());
    for (const Block& e : table) {
        if (e.size == 0 || CDC::isDeleted(e)) continue;
        const uint64_t from = std::max<uint64_t>(e.offset, dataStart);
        const uint64_t to = std::min<uint64_t>(uint64_t(e.offset) + e.storedSize, fileLength);
        if (from < to) named.emplace_back(from, to);
    }
    std::sort(named.begin(), named.end());
    uint64_t used = 0, reached = dataStart;
    for (const auto& [from, to] : named) {
        const uint64_t start = std::max(from, reached);
        if (to > start) used += to - start;
        reached = std::max(reached, to);
    }
    return fileLength - dataStart - used;
}

bool ArchiveCDCv1::deletedOnDisk(size_t index) const {
    const Block& e = table[index];
    if (e.size == 0 || !CDC::isDeleted(e)) return false;
    if (changes.empty()) return true;
    // Within a change the file still holds the table as the outermost change began.
    const Vector<Block>& disk = changes.front().table;
    return index < disk.size() && std::memcmp(&disk[index], &e, sizeof e) == 0;
}

uint64_t ArchiveCDCv1::roomOf(size_t index, uint64_t fileLength) const {
    const uint64_t start = table[index].offset;
    const uint64_t dataStart = CDC::kTableOffset + uint64_t(table.size()) * CDC::kEntrySize;
    if (start < dataStart || start >= fileLength) return 0;
    uint64_t end = fileLength;
    // The room ends where the bytes of another entry begin; bytes no entry holds (the tail of a
    // room a shorter version took, a room given up) belong to the room before them.
    auto bounded = [&](const Block& o) {
        if (o.size == 0) return true;
        const uint64_t from = o.offset, to = from + o.storedSize;
        if (from > start) {
            end = std::min(end, from);
            return true;
        }
        return to <= start;  // an entry that starts at or before it must end before it
    };
    for (size_t i = 0; i < table.size(); ++i)
        if (i != index && !bounded(table[i])) return 0;
    // Within a change, the bytes every entry of the table on disk holds stay untouched as well.
    if (!changes.empty())
        for (size_t i = 0; i < changes.front().table.size(); ++i)
            if (i != index && !bounded(changes.front().table[i])) return 0;
    return end - start;
}

int ArchiveCDCv1::place(int found, const char* name, const char (&type)[16], uint64_t len, uint64_t fileLength,
                        uint64_t& pos) const {
    // A new version of a block goes into the room of an earlier, deleted version when it fits
    // there, the smallest such room first: a block saved again and again takes turns between two
    // rooms and the file stops growing.
    int best = -1;
    uint64_t bestRoom = 0;
    if (found >= 0)
        for (size_t i = 0; i < table.size(); ++i) {
            if (!deletedOnDisk(i) || !earlierVersionOf(table[i], name, type)) continue;
            const uint64_t room = roomOf(i, fileLength);
            if (room < len) continue;
            if (best < 0 || room < bestRoom || (room == bestRoom && table[i].offset < table[size_t(best)].offset)) {
                best = int(i);
                bestRoom = room;
            }
        }
    if (best >= 0) {
        pos = table[size_t(best)].offset;
        return best;
    }
    // Otherwise at the end of the file, under a free entry or, when none is left, under its own
    // entry, or for a new block the deleted entry whose bytes lie lowest in the file: bytes are laid
    // down only at the end or into a room an entry already held, so the lowest room is the one the
    // table has held longest.
    pos = fileLength;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].size == 0) return int(i);
    // A block stored again needs no other entry: its own names the new version, and the bytes of
    // the old one, named by no entry then, wait for a defrag.
    if (found >= 0) return found;
    int oldest = -1;
    for (size_t i = 0; i < table.size(); ++i)
        if (deletedOnDisk(i) && (oldest < 0 || table[i].offset < table[size_t(oldest)].offset)) oldest = int(i);
    return oldest;
}

int ArchiveCDCv1::blockAdd(Archive::Block& b) {
    if (readOnly || !b.data) return -24;
    if (const int rc = writesRefused()) return rc;
    if (b.size == 0) return -48;
    if (std::memcmp(b.type, CDC::kDeletedMark, sizeof CDC::kDeletedMark) == 0) return -72;

    int freeIndex = -1;
    for (size_t i = 0; i < table.size() && freeIndex < 0; ++i)
        if (table[i].size == 0) freeIndex = int(i);

    char name[64], type[16];
    boundedCopy(name, b.name);
    boundedCopy(type, b.type);
    if (!name[0]) return -96;
    if (!type[0]) return -120;
    if (!validStore(uint32_t(b.store))) return -96;
    const uint32_t h = hash32(b.data, b.size);

    const int found = findEntry(name, type);
    if (found >= 0) {
        // The same data under the same store is not written again, provided the stored bytes still
        // hold it: a block whose bytes were damaged is written anew.
        const Block& e = table[found];
        Buffer stored;
        if (e.hash == h && e.store == uint32_t(b.store) && e.size == b.size && readBlock(fd, e, stored) == 0) return 0;
    }

    // Prepare the stored bytes first, so that nothing in the table changes when this fails.
    Buffer owned;
    const unsigned char* bytes = static_cast<const unsigned char*>(b.data);
    uint64_t len = b.size;
    int writeFailure = -24;
    if (b.store == ABS_ZLIB) {
        const int rc = deflateBlock(b.data, b.size, owned, len);
        if (rc < 0) return rc;
        if (rc) return -96;
        bytes = owned.p;
        writeFailure = -48;
    } else if (b.store == ABS_AES) {
        len = CDC::roundUp16(b.size);
        if (len > CDC::kMaxFileEnd)
            return fail(-1049, LL_ERROR, "\n[ArchiveCDC] Error: block '%s' of type '%s' is too large for the archive.\n", name,
                        type);
        Buffer padded{size_t(len)};
        if (!padded.p) return -1048;
        std::memcpy(padded.p, b.data, b.size);
        std::memset(padded.p + b.size, 0, size_t(len - b.size));
        aes_encrypt_schedule ks;
        aes_encrypt_key256(cKeyAES, &ks);
        if (!ecbInPlace(padded.p, len, &ks)) return -120;
        std::swap(owned.p, padded.p);
        bytes = owned.p;
        writeFailure = -72;
    }

    // Nothing is written over the bytes of a block the table on disk holds: the new version goes
    // into a room no such block needs, or at the end of the file.
    struct stat st;
    if (::fstat(fd, &st) != 0) return writeFailure;
    uint64_t pos = 0;
    const int target = place(found, name, type, len, uint64_t(st.st_size), pos);
    if (target < 0) return -72;
    if (pos + len > CDC::kMaxFileEnd)
        return fail(-1049, LL_ERROR, "\n[ArchiveCDC] Error: block '%s' of type '%s' would end past 4 GiB in the archive.\n",
                    name, type);

    // The bytes go in first; the table, saved once after them, lets go of the old version and
    // names the new one together. A write that fails (a full disk, an I/O error) leaves the old
    // version live, and a write at the end is cut back, so the bytes that did get written take no
    // room from the next write.
    const bool atEnd = pos == uint64_t(st.st_size);
    if (!writeAt(fd, pos, bytes, size_t(len))) {
        const int error = errno;
        if (atEnd) cutBack(pos);
        return fail(writeFailure, LL_ERROR, "\n[ArchiveCDC] Error: block '%s' of type '%s' could not be written (%s).\n",
                    name, type, std::strerror(error));
    }

    const Block before = table[target];
    const Block replaced = found >= 0 ? table[found] : before;
    if (found >= 0) CDC::markDeleted(table[found]);
    Block& e = table[target];
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.name, name, sizeof e.name);
    std::memcpy(e.type, type, sizeof e.type);
    e.offset = uint32_t(pos);
    e.store = uint32_t(b.store);
    e.size = b.size;
    e.storedSize = uint32_t(len);
    e.hash = h;
    b.storedSize = uint32_t(len);
    b.hash = h;
    const int rc = saveTable();
    if (rc) {
        table[target] = before;
        if (found >= 0) table[found] = replaced;
        const int code = tableNotSaved(rc);
        if (atEnd) cutBack(pos);
        return code;
    }
    return 0;
}

int ArchiveCDCv1::blockLoad(Archive::Block& b) {
    const int index = locate(b, -1791);
    if (index < 0) return index;
    const Block e = table[index];
    if (CDC::isDeleted(e)) return -24;
    Buffer plain;
    if (const int rc = readBlock(fd, e, plain)) return rc;
    b.data = plain.release();
    b.store = eArchiveBlockStore(e.store);
    b.size = e.size;
    b.storedSize = e.storedSize;
    b.hash = e.hash;
    std::memcpy(b.name, e.name, sizeof b.name);
    std::memcpy(b.type, e.type, sizeof b.type);
    return 0;
}

int ArchiveCDCv1::blockDelete(Archive::Block& b) {
    if (readOnly) return -24;
    if (const int rc = writesRefused()) return rc;
    const int index = locate(b, -1791);
    if (index < 0) return index;
    return markDeleted(unsigned(index));
}

int ArchiveCDCv1::blockUndelete(unsigned int index, Archive::Block& b) {
    if (readOnly || index >= table.size()) return -24;
    if (const int rc = writesRefused()) return rc;
    Block& e = table[index];
    if (e.size == 0 || !CDC::isDeleted(e)) return -1791;
    char name[64], type[16];
    boundedCopy(name, b.name);
    boundedCopy(type, b.type);
    if (!name[0]) return -48;
    if (!type[0]) return -72;
    // A type marked deleted would leave the entry deleted under a new name.
    if (std::memcmp(type, CDC::kDeletedMark, sizeof CDC::kDeletedMark) == 0) return -72;
    if (findEntry(name, type) >= 0) return -24;
    // Its room may have been taken by a later block since it was deleted: only an entry whose
    // bytes still hold its data comes back.
    {
        Buffer plain;
        if (const int rc = readBlock(fd, e, plain)) return rc;
    }
    const Block before = e;
    std::memcpy(e.name, name, sizeof e.name);
    std::memcpy(e.type, type, sizeof e.type);
    const int rc = saveTable();
    if (rc) {
        e = before;
        return tableNotSaved(rc);
    }
    b.store = eArchiveBlockStore(e.store);
    b.size = e.size;
    b.storedSize = e.storedSize;
    b.hash = e.hash;
    return 0;
}

int ArchiveCDCv1::blockSearch(Archive::Block& b) {
    const int index = locate(b, -1);
    if (index < 0) return index;
    const Block& e = table[index];
    b.store = eArchiveBlockStore(e.store);
    b.size = e.size;
    b.storedSize = e.storedSize;
    b.hash = e.hash;
    return index;
}

int ArchiveCDCv1::blockAt(unsigned int index, Archive::Block& b) {
    if (index >= table.size()) return -24;
    const Block& e = table[index];
    if (e.size == 0) return -1791;
    b.store = eArchiveBlockStore(e.store);
    std::memcpy(b.name, e.name, sizeof b.name);
    std::memcpy(b.type, e.type, sizeof b.type);
    b.storedSize = e.storedSize;
    b.size = e.size;
    b.hash = e.hash;
    return 0;
}

int ArchiveCDCv1::getBlockCount() {
    int n = 0;
    for (const Block& e : table) n += e.size != 0;
    return n;
}

int ArchiveCDCv1::getBlockLimit() { return int(header.blockLimit); }

float ArchiveCDCv1::getFragmentation() {
    struct stat st;
    if (fd == -1 || ::fstat(fd, &st) != 0) return 0.0f;
    const uint64_t length = uint64_t(st.st_size);
    const uint64_t dataStart = CDC::kTableOffset + uint64_t(table.size()) * CDC::kEntrySize;
    if (length <= dataStart) return 0.0f;
    return float(unnamedBytes(length)) * 100.0f / float(length - dataStart);
}

int ArchiveCDCv1::defrag(int target, unsigned int limit) {
    unsigned n = limit ? (limit < CDC::kMinLimit ? CDC::kMinLimit : limit > CDC::kMaxLimit ? CDC::kMaxLimit : limit)
                       : (header.blockLimit < CDC::kMaxLimit ? header.blockLimit : CDC::kMaxLimit);
    if (n < unsigned(getBlockCount())) n = unsigned(getBlockCount());

    struct stat st;
    if (::fstat(fd, &st) != 0) return -24;
    if (unnamedBytes(uint64_t(st.st_size)) == 0 && n == header.blockLimit) return -1;
    ArchiveCDCv1* copy = new (std::nothrow) ArchiveCDCv1(n);
    if (!copy) return -1336;
    copy->header = header;
    copy->header.blockLimit = n;
    copy->table.resize(n, CDC::freeEntry());

    uint64_t offset = CDC::kTableOffset + uint64_t(n) * CDC::kEntrySize;
    uint32_t largest = 0;
    Vector<uint32_t> sources;  // table index of each packed entry, in order
    int rc = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        const Block& e = table[i];
        if (e.size == 0 || CDC::isDeleted(e)) continue;
        if (uint64_t(e.offset) + e.storedSize > uint64_t(st.st_size)) {
            rc = fail(-1048, LL_ERROR, kDamaged, e.name, e.type, "it lies past the end of the file");
            break;
        }
        if (offset + e.storedSize > CDC::kMaxFileEnd) {
            rc = fail(-1049, LL_ERROR, "\n[ArchiveCDC] Error: the packed archive would grow past 4 GiB.\n");
            break;
        }
        Block& c = copy->table[sources.size()];
        sources.push_back(uint32_t(i));
        c = e;
        c.offset = uint32_t(offset);
        offset += e.storedSize;
        if (e.storedSize > largest) largest = e.storedSize;
    }
    if (rc == 0) rc = copy->save(target);
    copy->fd = -1;  // the caller keeps the target descriptor
    if (rc) {
        delete copy;
        return rc;
    }

    // Copy in pieces: a damaged size must not decide how much memory is asked for.
    const size_t chunk = largest < (1u << 20) ? (largest ? largest : 1) : (1u << 20);
    Buffer buf(chunk);
    if (!buf.p) rc = -1336;
    for (size_t i = 0; rc == 0 && i < sources.size(); ++i) {
        const Block& c = copy->table[i];
        const Block* src = &table[sources[i]];
        if (::lseek(fd, off_t(src->offset), SEEK_SET) != off_t(src->offset)) {
            rc = -24;
            break;
        }
        for (uint32_t left = c.storedSize; left > 0 && rc == 0;) {
            const size_t piece = left < chunk ? left : chunk;
            if (readAll(fd, buf.p, piece) != piece)
                rc = -1048;
            else if (writeAll(target, buf.p, piece) != piece)
                rc = -24;
            left -= uint32_t(piece);
        }
    }
    delete copy;
    return rc;
}

int ArchiveCDCv1::secure(const unsigned char* key, unsigned int keyLen) {
    if (!key) return -24;
    if (keyLen < 4 || keyLen > CDC::kKeySize) return -48;
    if (readOnly) return -24;
    if (const int rc = writesRefused()) return rc;
    if (CDC::isSecured(header)) return -48;
    const Header before = header;
    std::memset(header.key, 0, sizeof header.key);
    std::memcpy(header.key, key, keyLen);
    std::memcpy(header.magic, CDC::kMagicSecured, CDC::kMagicSecuredTest);
    const int rc = saveTable();
    if (rc) {
        header = before;
        return tableNotSaved(rc);
    }
    return 0;
}

int ArchiveCDCv1::unSecure() {
    if (readOnly) return -24;
    if (const int rc = writesRefused()) return rc;
    if (!CDC::isSecured(header)) return -48;
    const Header before = header;
    // Only the first 9 bytes change: the blank and zero of the secured magic stay behind.
    std::memcpy(header.magic, CDC::kMagicOpen, sizeof CDC::kMagicOpen);
    std::memset(header.key, 0, sizeof header.key);
    const int rc = saveTable();
    if (rc) {
        header = before;
        return tableNotSaved(rc);
    }
    return 0;
}

int ArchiveCDCv1::changeBegin() {
    if (const int rc = writesRefused()) return rc;
    struct stat st;
    if (fd == -1 || ::fstat(fd, &st) != 0) return -24;
    changes.push_back(Snapshot{uint64_t(st.st_size), header, table});
    return 0;
}

void ArchiveCDCv1::restore(const Snapshot& s) {
    header = s.header;
    table = s.table;
    cutBack(s.length);
}

int ArchiveCDCv1::changeEnd(bool keep) {
    if (changes.empty()) return -1;
    if (!keep) {
        restore(changes.back());
        changes.pop_back();
        return 0;
    }
    if (changes.size() > 1) {
        changes.pop_back();  // the outer change keeps or takes back all of it
        return 0;
    }
    Snapshot before = std::move(changes.back());
    changes.pop_back();
    // A change that wrote nothing (every block as it was) saves nothing, as a single add would.
    if (before.table.size() == table.size() && std::memcmp(&before.header, &header, sizeof header) == 0 &&
        std::memcmp(before.table.data(), table.data(), table.size() * sizeof(Block)) == 0)
        return 0;
    const int rc = save(-1);
    if (rc == 0) return 0;
    // The table write may have stopped part-way: the earlier table goes back over it.
    const int error = errno;
    restore(before);
    if (!writeBack()) return fail(rc, LL_ERROR, kTableLost, std::strerror(error));
    return fail(rc, LL_ERROR, "\n[ArchiveCDC] Error: the table could not be saved (%s); the change was taken back.\n",
                std::strerror(error));
}

int ArchiveCDCv1::info(int) {
    if (Log* log = defaultLog())
        log->msg(LL_INFO, "Version: %s - File handler: %d - Read-only mode: '%s'\n", version, fd,
                 readOnly ? "yes" : "no");
    return 1;
}

}  // namespace Orvalith
