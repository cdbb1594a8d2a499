// The CDC format object against the file layout. Files are checked and damaged by a reader and
// writer written here from the byte layout alone (XXH32 from the hash library), never through the
// format code, so a fault shared by writer and reader cannot hide.

#include "storage/ArchiveCDC.h"

#include <Orvalith/AES.h>
#include <Orvalith/Main.h>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include <xxhash.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Orvalith;

namespace {

using Bytes = std::vector<unsigned char>;
constexpr uint32_t kSeed = 64170535;

// ---- The independent view of the file --------------------------------------------------------

uint32_t le32(const Bytes& f, size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}
void put32(Bytes& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
}
std::string field(const Bytes& f, size_t at, size_t n) {
    std::string s(reinterpret_cast<const char*>(&f[at]), n);
    return s.substr(0, s.find('\0'));
}
size_t entryAt(unsigned i) { return 264 + 128 * size_t(i); }

// Header hash as the layout defines it: version, header with the hash field zeroed and the padded
// user key (if any) in the key field, and the plain table.
uint32_t layoutHash(Bytes f, const Bytes& plainTable, const unsigned char* key32) {
    const uint32_t limit = le32(f, 124);
    put32(f, 120, 0);
    if (key32) std::memcpy(&f[128], key32, 32);
    Bytes all(f.begin(), f.begin() + 264);
    all.insert(all.end(), plainTable.begin(), plainTable.end());
    EXPECT_EQ(plainTable.size(), size_t(limit) * 128);
    return XXH32(all.data(), all.size(), kSeed);
}
Bytes tableOf(const Bytes& f) {
    const uint32_t limit = le32(f, 124);
    return Bytes(f.begin() + 264, f.begin() + 264 + size_t(limit) * 128);
}
// After a deliberate change to an open archive's header or table: store a hash that matches again.
void rehash(Bytes& f) { put32(f, 120, layoutHash(f, tableOf(f), nullptr)); }

Bytes readFile(const std::string& path) {
    Bytes b;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return b;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(fp);
    return b;
}
void writeFile(const std::string& path, const Bytes& b) {
    FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(fp);
    EXPECT_EQ(std::fwrite(b.data(), 1, b.size(), fp), b.size());
    std::fclose(fp);
}

Bytes pattern(size_t n, unsigned seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = uint8_t(x >> 16);
    }
    return b;
}

Archive::Block descriptor(const char* name, const char* type, eArchiveBlockStore store = ABS_ZLIB) {
    Archive::Block b;
    std::snprintf(b.name, sizeof b.name, "%s", name);
    std::snprintf(b.type, sizeof b.type, "%s", type);
    b.store = store;
    return b;
}

// ---- Fixture: a temporary directory and format objects over files in it ----------------------

class CdcFormat : public OrvalithTest::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        dir = temp.path();
        path = temp.file("a.cdc");
    }

    // A new archive file written by the format object, left open in it.
    std::unique_ptr<ArchiveCDCv1> create(unsigned limit, const std::string& p = "") {
        const std::string file = p.empty() ? path : p;
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        std::unique_ptr<ArchiveCDCv1> a(new (std::nothrow) ArchiveCDCv1(limit));
        EXPECT_EQ(a->save(fd), 0);
        return a;
    }
    // Opens a file as the manager does: limit 0, then load. Null on failure, with the code in rc.
    std::unique_ptr<ArchiveCDCv1> open(int& rc, const unsigned char* key = nullptr, unsigned keyLen = 0,
                                       const std::string& p = "") {
        int fd = ::open((p.empty() ? path : p).c_str(), O_RDWR);
        EXPECT_GE(fd, 0);
        std::unique_ptr<ArchiveCDCv1> a(new (std::nothrow) ArchiveCDCv1(0));
        rc = a->load(fd, key, keyLen);
        if (rc != 0) {
            ::close(fd);
            return nullptr;
        }
        return a;
    }
    int loadCode(const unsigned char* key = nullptr, unsigned keyLen = 0, const std::string& p = "") {
        int rc;
        open(rc, key, keyLen, p);
        return rc;
    }
    static int add(ArchiveCDCv1& a, const char* name, const char* type, eArchiveBlockStore store, const Bytes& data) {
        Archive::Block b = descriptor(name, type, store);
        b.data = const_cast<unsigned char*>(data.data());
        b.size = uint32_t(data.size());
        return a.blockAdd(b);
    }
    // Loads a block; its data is compared with expect when the load succeeds.
    static int loadBack(ArchiveCDCv1& a, const char* name, const char* type, const Bytes* expect = nullptr) {
        Archive::Block b = descriptor(name, type);
        const int rc = a.blockLoad(b);
        if (rc == 0) {
            EXPECT_NE(b.data, nullptr);
            if (expect) {
                EXPECT_EQ(b.size, expect->size());
                EXPECT_TRUE(b.size == expect->size() && std::memcmp(b.data, expect->data(), b.size) == 0) << name;
            }
            CMem::free(b.data);
        } else {
            EXPECT_EQ(b.data, nullptr);
        }
        return rc;
    }

    std::string dir, path;
};

// ---- A fresh file ------------------------------------------------------------------------------

TEST_F(CdcFormat, FreshFileMatchesTheLayout) {
    Bytes f;
    // The created stamp is taken when the object is built and modified again by the first save:
    // retry in the rare case a second boundary fell between them.
    for (int attempt = 0; attempt < 3; ++attempt) {
        create(1);
        f = readFile(path);
        ASSERT_EQ(f.size(), 16648u);
        if (field(f, 56, 32) == field(f, 88, 32)) break;
    }
    EXPECT_EQ(0, std::memcmp(f.data(), "CDCv1.1\0", 8));
    EXPECT_EQ(0, std::memcmp(&f[8], "OpenCDC \0\0\0\0\0\0\0\0", 16));
    const std::string copyright = Main::Instance()->getCopyright().c_str();
    EXPECT_EQ(field(f, 24, 32), copyright.substr(0, 31));
    EXPECT_EQ(f[24 + 31], 0);
    EXPECT_EQ(field(f, 56, 32).size(), 24u);  // "Thu Dec 10 02:47:14 2037"
    EXPECT_EQ(field(f, 56, 32), field(f, 88, 32));
    EXPECT_EQ(le32(f, 124), 128u);
    for (size_t i = 128; i < 264; ++i) ASSERT_EQ(f[i], 0) << "key/reserved byte " << i;
    for (unsigned e = 0; e < 128; ++e)
        for (size_t k = 0; k < 128; ++k) ASSERT_EQ(f[entryAt(e) + k], k == 80 ? 2 : 0) << "entry " << e << " byte " << k;
    EXPECT_EQ(le32(f, 120), layoutHash(f, tableOf(f), nullptr));
}

TEST_F(CdcFormat, TableSizeFollowsTheLimit) {
    struct Case {
        unsigned limit;
        int entries;
    } cases[] = {{1, 128}, {127, 128}, {128, 128}, {129, 129}, {4096, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        auto a = create(c.limit);
        EXPECT_EQ(a->getBlockLimit(), c.entries);
        EXPECT_EQ(readFile(path).size(), 264u + 128u * c.entries);
        int rc;
        auto b = open(rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(b->getBlockLimit(), c.entries);
        EXPECT_EQ(b->getBlockCount(), 0);
    }
    ArchiveCDCv1 empty(0);
    EXPECT_EQ(empty.getBlockLimit(), 0);
    EXPECT_EQ(empty.getFragmentation(), 0.0f);
}

// ---- Blocks round trip ------------------------------------------------------------------------

TEST_F(CdcFormat, RoundTripOverStoresAndSizes) {
    const eArchiveBlockStore stores[] = {ABS_RAW, ABS_ZLIB, ABS_AES};
    const size_t sizes[] = {1, 16, 17, 4099};
    {
        auto a = create(0x80);
        for (eArchiveBlockStore s : stores)
            for (size_t n : sizes) {
                const std::string name = "blk-" + std::to_string(s) + "-" + std::to_string(n);
                Archive::Block b = descriptor(name.c_str(), "OV8_TEST", s);
                const Bytes data = pattern(n, unsigned(s * 100 + n));
                b.data = const_cast<unsigned char*>(data.data());
                b.size = uint32_t(n);
                ASSERT_EQ(a->blockAdd(b), 0) << name;
                EXPECT_EQ(b.hash, XXH32(data.data(), n, kSeed));
                if (s == ABS_RAW) {
                    EXPECT_EQ(b.storedSize, n);
                } else if (s == ABS_AES) {
                    EXPECT_EQ(b.storedSize, (n + 15) / 16 * 16);
                }
            }
    }
    // Read back through a fresh object, and check every entry on disk independently.
    const Bytes f = readFile(path);
    EXPECT_EQ(le32(f, 120), layoutHash(f, tableOf(f), nullptr));
    int rc;
    auto a = open(rc);
    ASSERT_EQ(rc, 0);
    unsigned index = 0;
    for (eArchiveBlockStore s : stores)
        for (size_t n : sizes) {
            SCOPED_TRACE(std::to_string(s) + "/" + std::to_string(n));
            const std::string name = "blk-" + std::to_string(s) + "-" + std::to_string(n);
            const Bytes data = pattern(n, unsigned(s * 100 + n));
            EXPECT_EQ(loadBack(*a, name.c_str(), "OV8_TEST", &data), 0);

            const size_t e = entryAt(index++);
            EXPECT_EQ(field(f, e, 16), "OV8_TEST");
            EXPECT_EQ(field(f, e + 16, 64), name);
            EXPECT_EQ(le32(f, e + 80), uint32_t(s));
            EXPECT_EQ(le32(f, e + 84), n);
            EXPECT_EQ(le32(f, e + 96), XXH32(data.data(), n, kSeed));
            const uint32_t stored = le32(f, e + 88), offset = le32(f, e + 92);
            ASSERT_LE(uint64_t(offset) + stored, f.size());
            const unsigned char* on = &f[offset];
            if (s == ABS_RAW) {
                EXPECT_EQ(Bytes(on, on + stored), data);
            } else if (s == ABS_ZLIB) {
                Bytes out(n);
                uLongf outLen = uLongf(n);
                EXPECT_EQ(uncompress(out.data(), &outLen, on, stored), Z_OK);
                EXPECT_EQ(out, data);
            } else {
                // AES-256-ECB under the built-in key of the zero-padded data.
                const char* key = "Tn8!qWv4#Lz0Xk6$Hb2@Jd5^Yp9&Gs7";
                unsigned char k[32] = {};
                std::memcpy(k, key, 31);
                Bytes padded = data;
                padded.resize((n + 15) / 16 * 16, 0);
                aes_encrypt_schedule ks;
                aes_encrypt_key256(k, &ks);
                aes_ecb_encrypt(padded.data(), padded.data(), int(padded.size()), &ks);
                EXPECT_EQ(Bytes(on, on + stored), padded);
            }
        }
    EXPECT_EQ(a->getBlockCount(), 12);
}

// A block that compresses hundreds of times over inflates through several growth steps of its
// buffer and still comes back exact.
TEST_F(CdcFormat, HighlyCompressibleBlocksComeBackWhole) {
    auto a = create(128);
    Bytes data(6u << 20, 0);
    for (size_t i = 0; i < data.size(); i += 4096) data[i] = uint8_t(i >> 12);
    Archive::Block b = descriptor("zeros", "T", ABS_ZLIB);
    b.data = data.data();
    b.size = uint32_t(data.size());
    ASSERT_EQ(a->blockAdd(b), 0);
    EXPECT_LT(b.storedSize, data.size() / 64);  // the first buffer guess (64 x stored) must grow
    EXPECT_EQ(loadBack(*a, "zeros", "T", &data), 0);
}

TEST_F(CdcFormat, SameDataTwiceWritesNothing) {
    auto a = create(128);
    const Bytes data = pattern(500, 1);
    ASSERT_EQ(add(*a, "same", "OV8_FILE", ABS_ZLIB, data), 0);
    const Bytes before = readFile(path);
    Archive::Block b = descriptor("same", "OV8_FILE", ABS_ZLIB);
    b.data = const_cast<unsigned char*>(data.data());
    b.size = 500;
    b.storedSize = 777;  // left alone by the shortcut
    EXPECT_EQ(a->blockAdd(b), 0);
    EXPECT_EQ(b.storedSize, 777u);
    EXPECT_EQ(readFile(path), before);
    // The same data under another store is written again.
    EXPECT_EQ(add(*a, "same", "OV8_FILE", ABS_RAW, data), 0);
    EXPECT_NE(readFile(path), before);
}

// The shortcut must not take equal hash and store for equal data: an entry whose hash matches new
// data of another size gets the new data written.
TEST_F(CdcFormat, SameHashWithOtherSizeIsStillWritten) {
    const Bytes oldData = pattern(100, 2), newData = pattern(60, 3);
    create(128);
    {
        int rc;
        auto a = open(rc);
        ASSERT_EQ(add(*a, "x", "T", ABS_RAW, oldData), 0);
    }
    Bytes f = readFile(path);
    put32(f, entryAt(0) + 96, XXH32(newData.data(), newData.size(), kSeed));
    rehash(f);
    writeFile(path, f);
    int rc;
    auto a = open(rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(add(*a, "x", "T", ABS_RAW, newData), 0);
    EXPECT_EQ(loadBack(*a, "x", "T", &newData), 0);
}

// A replacement never goes over the bytes of the block it replaces: it takes the room of an
// earlier, deleted version when it fits there, else goes to the end of the file, and the version
// it replaces stays behind as a deleted entry.
TEST_F(CdcFormat, ReplacingLeavesADeletedEntryAndTakesTheRoomOfAnEarlierOne) {
    auto a = create(128);
    const Bytes text(3000, 'a');  // compresses well
    ASSERT_EQ(add(*a, "doc", "OV8_XML", ABS_ZLIB, text), 0);
    const size_t sizeAfterFirst = readFile(path).size();

    // Smaller, but no earlier version to take the room of: at the end, the first one deleted.
    const Bytes shorter(2000, 'b');
    ASSERT_EQ(add(*a, "doc", "OV8_XML", ABS_ZLIB, shorter), 0);
    const size_t sizeAfterSecond = readFile(path).size();
    EXPECT_GT(sizeAfterSecond, sizeAfterFirst);
    EXPECT_EQ(a->getBlockCount(), 2);
    EXPECT_GT(a->getFragmentation(), 0.0f);
    Archive::Block at;
    ASSERT_EQ(a->blockAt(0, at), 0);
    EXPECT_STREQ(at.type, "?SD_XML");
    EXPECT_STREQ(at.name, "doc");

    // Saved again, it fits the room of the deleted first version: the file does not grow and the
    // two entries change places.
    ASSERT_EQ(add(*a, "doc", "OV8_XML", ABS_ZLIB, text), 0);
    EXPECT_EQ(readFile(path).size(), sizeAfterSecond);
    EXPECT_EQ(a->getBlockCount(), 2);
    ASSERT_EQ(a->blockAt(0, at), 0);
    EXPECT_STREQ(at.type, "OV8_XML");
    ASSERT_EQ(a->blockAt(1, at), 0);
    EXPECT_STREQ(at.type, "?SD_XML");
    EXPECT_EQ(loadBack(*a, "doc", "OV8_XML", &text), 0);

    // Smaller plain size but larger stored size (raw replacing zlib): no deleted room holds it,
    // so it goes to the end under a new entry.
    const Bytes raw = pattern(1000, 4);
    ASSERT_EQ(add(*a, "doc", "OV8_XML", ABS_RAW, raw), 0);
    EXPECT_EQ(a->getBlockCount(), 3);
    EXPECT_EQ(readFile(path).size(), sizeAfterSecond + 1000);
    ASSERT_EQ(a->blockAt(0, at), 0);
    EXPECT_STREQ(at.type, "?SD_XML");
    EXPECT_EQ(loadBack(*a, "doc", "OV8_XML", &raw), 0);

    // Undelete under a name and type in use is refused and changes nothing; under a new name the
    // old block reads back as it was.
    Archive::Block live = descriptor("doc", "OV8_XML");
    const Bytes before = readFile(path);
    EXPECT_EQ(a->blockUndelete(1, live), -24);
    EXPECT_EQ(readFile(path), before);
    Archive::Block back = descriptor("doc-old", "OV8_XML");
    ASSERT_EQ(a->blockUndelete(1, back), 0);
    EXPECT_EQ(back.size, 2000u);
    EXPECT_EQ(loadBack(*a, "doc-old", "OV8_XML", &shorter), 0);

    // Delete then add again: a new entry, the deleted one stays visible.
    Archive::Block del = descriptor("doc", "OV8_XML");
    ASSERT_EQ(a->blockDelete(del), 0);
    EXPECT_EQ(loadBack(*a, "doc", "OV8_XML"), -1791);
    ASSERT_EQ(add(*a, "doc", "OV8_XML", ABS_ZLIB, text), 0);
    ASSERT_EQ(a->blockAt(2, at), 0);
    EXPECT_STREQ(at.type, "?SD_XML");
    Archive::Block found = descriptor("doc", "OV8_XML");
    EXPECT_EQ(a->blockSearch(found), 3);
    EXPECT_EQ(found.size, 3000u);
}

TEST_F(CdcFormat, OperationCodes) {
    auto a = create(128);
    const Bytes data = pattern(10, 5);
    Archive::Block b = descriptor("n", "t", ABS_RAW);
    EXPECT_EQ(a->blockAdd(b), -24);  // null data
    b.data = const_cast<unsigned char*>(data.data());
    EXPECT_EQ(a->blockAdd(b), -48);  // size 0
    b.size = 10;
    Archive::Block marked = b;
    std::snprintf(marked.type, sizeof marked.type, "?SD_X");
    EXPECT_EQ(a->blockAdd(marked), -72);
    Archive::Block noName = b;
    noName.name[0] = 0;
    EXPECT_EQ(a->blockAdd(noName), -96);
    Archive::Block noType = b;
    noType.type[0] = 0;
    EXPECT_EQ(a->blockAdd(noType), -120);
    Archive::Block badStore = b;
    badStore.store = eArchiveBlockStore(7);
    EXPECT_EQ(a->blockAdd(badStore), -96);

    Archive::Block q = descriptor("", "t");
    EXPECT_EQ(a->blockSearch(q), -24);
    EXPECT_EQ(a->blockLoad(q), -24);
    EXPECT_EQ(a->blockDelete(q), -24);
    q = descriptor("n", "");
    EXPECT_EQ(a->blockSearch(q), -48);
    EXPECT_EQ(a->blockLoad(q), -48);
    EXPECT_EQ(a->blockDelete(q), -48);
    q = descriptor("n", "t");
    EXPECT_EQ(a->blockSearch(q), -1);
    EXPECT_EQ(a->blockLoad(q), -1791);
    EXPECT_EQ(a->blockDelete(q), -1791);
    EXPECT_EQ(a->blockAt(128, q), -24);
    EXPECT_EQ(a->blockAt(0, q), -1791);
    EXPECT_EQ(a->blockUndelete(128, q), -24);
    EXPECT_EQ(a->blockUndelete(0, q), -1791);

    ASSERT_EQ(a->blockAdd(b), 0);
    EXPECT_EQ(a->blockUndelete(0, q), -1791);  // live, not deleted
    ASSERT_EQ(a->blockDelete(q), 0);
    Archive::Block u = descriptor("", "t");
    EXPECT_EQ(a->blockUndelete(0, u), -48);
    u = descriptor("n", "");
    EXPECT_EQ(a->blockUndelete(0, u), -72);

    // A table with no free entry takes the deleted one for a new block; with none of either left
    // it refuses new blocks.
    for (int i = 1; i < 128; ++i) ASSERT_EQ(add(*a, ("f" + std::to_string(i)).c_str(), "t", ABS_RAW, data), 0);
    EXPECT_EQ(add(*a, "in-the-deleted-entry", "t", ABS_RAW, data), 0);
    EXPECT_EQ(a->blockAt(0, u), 0);
    EXPECT_STREQ(u.name, "in-the-deleted-entry");
    EXPECT_EQ(add(*a, "one-too-many", "t", ABS_RAW, data), -72);
    EXPECT_EQ(a->getBlockCount(), 128);

    // Read-only: every write is refused, reads work.
    a->setReadOnly(true);
    EXPECT_EQ(add(*a, "f1", "t", ABS_ZLIB, pattern(3, 9)), -24);
    Archive::Block d = descriptor("f1", "t");
    EXPECT_EQ(a->blockDelete(d), -24);
    EXPECT_EQ(a->save(-1), -24);
    EXPECT_EQ(a->secure(reinterpret_cast<const unsigned char*>("abcd"), 4), -24);
    EXPECT_EQ(a->unSecure(), -24);
    EXPECT_EQ(loadBack(*a, "f1", "t", &data), 0);
}

// Names and types longer than their fields are cut, and a caller's field without a terminator is
// read no further than the field.
TEST_F(CdcFormat, LongNamesAreCut) {
    auto a = create(128);
    const Bytes data = pattern(20, 6);
    Archive::Block b;
    std::memset(b.name, 'n', sizeof b.name);  // no terminator at all
    std::memset(b.type, 't', sizeof b.type);
    b.data = const_cast<unsigned char*>(data.data());
    b.size = 20;
    ASSERT_EQ(a->blockAdd(b), 0);
    Archive::Block at;
    ASSERT_EQ(a->blockAt(0, at), 0);
    EXPECT_EQ(std::string(at.name), std::string(63, 'n'));
    EXPECT_EQ(std::string(at.type), std::string(15, 't'));
    Archive::Block q;
    std::memset(q.name, 'n', sizeof q.name);
    std::memset(q.type, 't', sizeof q.type);
    EXPECT_EQ(a->blockSearch(q), 0);
    const Bytes f = readFile(path);
    EXPECT_EQ(f[entryAt(0) + 15], 0);
    EXPECT_EQ(f[entryAt(0) + 16 + 63], 0);
}

// ---- Secured archives --------------------------------------------------------------------------

TEST_F(CdcFormat, SecuredArchiveOnDisk) {
    const unsigned char* key = reinterpret_cast<const unsigned char*>("correct horse battery");
    const unsigned keyLen = 21;
    const Bytes rawData = pattern(300, 7), zData(900, 'z');
    Bytes plainTable;
    {
        auto a = create(128);
        ASSERT_EQ(add(*a, "r", "OV8_FILE", ABS_RAW, rawData), 0);
        ASSERT_EQ(add(*a, "z", "OV8_FILE", ABS_ZLIB, zData), 0);
        plainTable = tableOf(readFile(path));
        EXPECT_EQ(a->secure(nullptr, 8), -24);
        EXPECT_EQ(a->secure(key, 3), -48);
        EXPECT_EQ(a->secure(key, 33), -48);
        ASSERT_EQ(a->secure(key, keyLen), 0);
        EXPECT_EQ(a->secure(key, keyLen), -48);
    }
    const Bytes f = readFile(path);
    EXPECT_EQ(0, std::memcmp(&f[8], "SecureCDC \0\0\0\0\0\0", 16));
    for (size_t i = 128; i < 160; ++i) ASSERT_EQ(f[i], 0) << "key byte " << i;
    EXPECT_EQ(std::string(f.begin(), f.end()).find("correct horse"), std::string::npos);

    // The table is AES-256-ECB under the zero-padded key; the hash covers the padded key.
    unsigned char padded[32] = {};
    std::memcpy(padded, key, keyLen);
    Bytes table = tableOf(f);
    EXPECT_NE(table, plainTable);
    aes_decrypt_schedule ks;
    aes_decrypt_key256(padded, &ks);
    ASSERT_EQ(aes_ecb_decrypt(table.data(), table.data(), int(table.size()), &ks), 0);
    EXPECT_EQ(table, plainTable);
    EXPECT_EQ(le32(f, 120), layoutHash(f, table, padded));

    // Block data keeps its own store: readable without the key.
    const uint32_t rawOffset = le32(plainTable, 92);
    EXPECT_EQ(Bytes(f.begin() + rawOffset, f.begin() + rawOffset + 300), rawData);

    const unsigned char wrong[21] = {'c', 'o', 'r', 'r', 'e', 'c', 't', ' ', 'h', 'o', 'r', 's', 'e', ' ', 'b', 'a', 't', 't', 'e', 'r', 'X'};
    EXPECT_EQ(loadCode(wrong, keyLen), -72);
    EXPECT_EQ(loadCode(key, 3), -24);
    EXPECT_EQ(loadCode(key, 33), -24);
    EXPECT_EQ(loadCode(nullptr, 0), -24);
    int rc;
    auto a = open(rc, key, keyLen);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(loadBack(*a, "r", "OV8_FILE", &rawData), 0);
    EXPECT_EQ(loadBack(*a, "z", "OV8_FILE", &zData), 0);

    // Adding to a secured archive keeps the table encrypted; unSecure writes it plain again.
    ASSERT_EQ(add(*a, "more", "OV8_FILE", ABS_AES, rawData), 0);
    EXPECT_EQ(loadCode(nullptr, 0), -24);
    EXPECT_EQ(loadCode(key, keyLen), 0);
    ASSERT_EQ(a->unSecure(), 0);
    EXPECT_EQ(a->unSecure(), -48);
    const Bytes g = readFile(path);
    EXPECT_EQ(0, std::memcmp(&g[8], "OpenCDC \0 \0\0\0\0\0\0", 16));
    EXPECT_EQ(le32(g, 120), layoutHash(g, tableOf(g), nullptr));
    a.reset();
    auto b = open(rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(loadBack(*b, "more", "OV8_FILE", &rawData), 0);
}

// ---- Damaged files -----------------------------------------------------------------------------

TEST_F(CdcFormat, OneFlippedByteAnywhereIsRefused) {
    {
        auto a = create(128);
        ASSERT_EQ(add(*a, "img", "OV8_IMAGE", ABS_ZLIB, pattern(700, 8)), 0);
        ASSERT_EQ(add(*a, "raw", "OV8_FILE", ABS_RAW, pattern(70, 9)), 0);
    }
    const Bytes good = readFile(path);
    struct Region {
        const char* what;
        size_t at;
    } regions[] = {
        {"magic", 8 + 3},         {"copyright", 24 + 2},        {"copyright end", 24 + 31},
        {"created", 56 + 5},      {"modified", 88 + 30},        {"hash", 120},
        {"hash high byte", 123},  {"key", 128 + 7},             {"reserved", 160 + 50},
        {"reserved end", 263},    {"entry 0 type", 264 + 1},    {"entry 0 name", 264 + 16},
        {"entry 0 store", 264 + 80}, {"entry 0 size", 264 + 84}, {"entry 0 stored", 264 + 88},
        {"entry 0 offset", 264 + 92}, {"entry 0 hash", 264 + 96}, {"entry 1 reserved", 392 + 120},
        {"free entry", entryAt(77) + 5}, {"last entry", entryAt(127) + 127},
    };
    for (const Region& r : regions) {
        SCOPED_TRACE(r.what);
        Bytes bad = good;
        bad[r.at] ^= 0x20;
        writeFile(path, bad);
        EXPECT_EQ(loadCode(), -72);
    }
}

TEST_F(CdcFormat, BadLimitsAndTruncationAreRefused) {
    create(128);
    const Bytes good = readFile(path);
    Bytes bad = good;
    put32(bad, 124, 4097);
    writeFile(path, bad);
    EXPECT_EQ(loadCode(), -36);
    put32(bad, 124, 0xFFFFFFFF);
    writeFile(path, bad);
    EXPECT_EQ(loadCode(), -36);

    // A larger limit that the file does not hold: the table read comes up short.
    bad = good;
    put32(bad, 124, 4096);
    writeFile(path, bad);
    EXPECT_EQ(loadCode(), -1278);

    struct Cut {
        size_t length;
        int code;
    } cuts[] = {{8, -1279}, {100, -1279}, {263, -1279}, {264, -1278}, {264 + 128 * 64 + 5, -1278}, {16647, -1278}};
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.length);
        writeFile(path, Bytes(good.begin(), good.begin() + c.length));
        EXPECT_EQ(loadCode(), c.code);
    }
}

// A failed load leaves a loaded object exactly as it was.
TEST_F(CdcFormat, FailedLoadChangesNothing) {
    const std::string other = dir + "/b.cdc";
    const Bytes data = pattern(64, 10);
    int rc;
    create(128);
    auto a = open(rc);
    ASSERT_EQ(add(*a, "keep", "T", ABS_RAW, data), 0);

    create(4096, other);
    Bytes big = readFile(other);
    ASSERT_EQ(big.size(), 264u + 128u * 4096);
    big.resize(264 + 128 * 4000);  // table cut short
    writeFile(other, big);
    int added = 0;
    for (const char* which : {"truncated", "hash"}) {
        SCOPED_TRACE(which);
        if (std::string(which) == "hash") {
            create(300, other);
            Bytes h = readFile(other);
            h[30] ^= 1;
            writeFile(other, h);
        }
        int fd = ::open(other.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_LT(a->load(fd, nullptr, 0), 0);
        ::close(fd);
        EXPECT_EQ(a->getBlockLimit(), 128);
        EXPECT_EQ(a->getBlockCount(), 1 + added);
        EXPECT_EQ(loadBack(*a, "keep", "T", &data), 0);
        ASSERT_EQ(add(*a, std::string("after-").append(which).c_str(), "T", ABS_ZLIB, data), 0);
        ++added;
    }
    auto b = open(rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(b->getBlockCount(), 3);
}

// Entries whose sizes do not fit their store are refused before anything is read past. Each case
// changes one entry of a sound archive and re-hashes the header, as a hostile file would.
TEST_F(CdcFormat, InconsistentEntriesAreRefused) {
    const Bytes raw = pattern(100, 11), z(5000, 'q'), aes = pattern(40, 12);
    {
        auto a = create(128);
        ASSERT_EQ(add(*a, "raw", "T", ABS_RAW, raw), 0);
        ASSERT_EQ(add(*a, "z", "T", ABS_ZLIB, z), 0);
        ASSERT_EQ(add(*a, "aes", "T", ABS_AES, aes), 0);
    }
    const Bytes good = readFile(path);
    const size_t fileSize = good.size();
    struct Case {
        const char* what;
        unsigned entry;
        size_t field;
        uint32_t value;
        const char* block;
        int code;
    } cases[] = {
        {"raw size above stored", 0, 84, 101, "raw", -120},
        {"raw size below stored", 0, 84, 99, "raw", -120},
        {"raw stored below size", 0, 88, 50, "raw", -120},
        {"raw huge size and stored", 0, 84, 0x7FFFFF00u, "raw", -1048},  // stored size set below
        {"aes stored not round", 2, 88, 40, "aes", -120},
        {"aes size above stored", 2, 84, 49, "aes", -120},
        {"aes size far below stored", 2, 84, 16, "aes", -120},
        {"zlib inflates to more", 1, 84, 4999, "z", -120},
        {"zlib inflates to less", 1, 84, 5001, "z", -120},
        {"zlib size beyond any ratio", 1, 84, 0xFFFFFFF0u, "z", -120},
        {"zlib stream cut short", 1, 88, 10, "z", -120},
        {"size zero", 0, 84, 0, "raw", -1791},
        {"unknown store", 0, 80, 9, "raw", -96},
        {"offset past end of file", 0, 92, uint32_t(fileSize - 10), "raw", -1048},
        {"ends past 4 GiB", 0, 92, 0xFFFFFFF0u, "raw", -1049},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        put32(bad, entryAt(c.entry) + c.field, c.value);
        // Past the end of the file: refused before anything is allocated for it.
        if (std::string(c.what) == "raw huge size and stored") put32(bad, entryAt(0) + 88, 0x7FFFFF00u);
        rehash(bad);
        writeFile(path, bad);
        int rc;
        auto a = open(rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(loadBack(*a, c.block, "T"), c.code);
    }

    EXPECT_EQ(OrvalithTest::countOf(logText(), "[ArchiveCDC] Error: block 'raw' of type 'T' is damaged: "), 7u);

    // The stored bytes themselves are not covered by the header hash: damage there is caught by
    // the stream and by the data hash.
    struct DataCase {
        const char* what;
        unsigned entry;
        uint32_t delta;
        const char* block;
        int code;
    } dataCases[] = {
        {"zlib header byte", 1, 0, "z", -48},
        {"raw data byte", 0, 57, "raw", -120},
        {"aes data byte", 2, 3, "aes", -120},
    };
    for (const DataCase& c : dataCases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        bad[le32(good, entryAt(c.entry) + 92) + c.delta] ^= 0x41;
        writeFile(path, bad);
        int rc;
        auto a = open(rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(loadBack(*a, c.block, "T"), c.code);
        EXPECT_EQ(loadBack(*a, "raw", "T", c.entry == 0 ? nullptr : &raw), c.entry == 0 ? c.code : 0);
    }
}

// A table entry without terminators comes out bounded and usable.
TEST_F(CdcFormat, UnterminatedFieldsFromAFileAreBounded) {
    const Bytes data = pattern(30, 13);
    {
        auto a = create(128);
        ASSERT_EQ(add(*a, "x", "T", ABS_RAW, data), 0);
    }
    Bytes bad = readFile(path);
    std::memset(&bad[entryAt(0)], 'T', 16);
    std::memset(&bad[entryAt(0) + 16], 'N', 64);
    rehash(bad);
    writeFile(path, bad);
    int rc;
    auto a = open(rc);
    ASSERT_EQ(rc, 0);
    Archive::Block at;
    ASSERT_EQ(a->blockAt(0, at), 0);
    EXPECT_EQ(std::string(at.type), std::string(15, 'T'));
    EXPECT_EQ(std::string(at.name), std::string(63, 'N'));
    EXPECT_EQ(loadBack(*a, std::string(63, 'N').c_str(), std::string(15, 'T').c_str(), &data), 0);
    // Saving writes the bounded fields, and the file stays loadable.
    ASSERT_EQ(add(*a, "y", "T", ABS_RAW, data), 0);
    EXPECT_EQ(loadCode(), 0);
}

// Offsets are 32-bit: a block that would end past 4 GiB - 1 is refused and the archive is intact.
TEST_F(CdcFormat, WritesPast4GiBAreRefused) {
    auto a = create(128);
    const Bytes data = pattern(100, 14);
    ASSERT_EQ(add(*a, "before", "T", ABS_RAW, data), 0);
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(0xFFFFFFFFll - 50)), 0);  // sparse
    ::close(fd);
    EXPECT_EQ(add(*a, "too-far", "T", ABS_RAW, data), -1049);
    EXPECT_EQ(add(*a, "fits", "T", ABS_RAW, pattern(40, 15)), 0);
    // Replacing a block so that it must move is refused before the old one is deleted: no more
    // bytes are let go than the sparse stretch already was.
    const float unnamed = a->getFragmentation();
    EXPECT_EQ(add(*a, "before", "T", ABS_RAW, pattern(200, 16)), -1049);
    EXPECT_EQ(loadBack(*a, "before", "T", &data), 0);
    EXPECT_EQ(a->getFragmentation(), unnamed);
    int rc;
    auto b = open(rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(b->getBlockCount(), 2);
}

// ---- A disk that fills up ----------------------------------------------------------------------

// Five raw blocks of 8000 bytes, then one write with only `room` bytes left on the disk: every block
// the file held reads back, with its new bytes only when the write reported success; a failed write
// leaves the file no longer than it was, so the next write that fits the room still goes in.
TEST_F(CdcFormat, AWriteOnAFullDiskKeepsEveryBlock) {
    struct Row {
        const char* label;
        const char* name;  // b2 is replaced, b5 is new
        eArchiveBlockStore store;
        size_t size;
        uint64_t room;
        int code;  // 0, or the code of the failed write for this store
    } rows[] = {
        {"new block, no room", "b5", ABS_RAW, 30000, 0, -24},
        {"new block cut part-way", "b5", ABS_RAW, 30000, 20000, -24},
        {"new block with room", "b5", ABS_RAW, 30000, 30000, 0},
        {"raw replacement, no room", "b2", ABS_RAW, 30000, 0, -24},
        {"raw replacement cut part-way", "b2", ABS_RAW, 30000, 12000, -24},
        {"raw replacement one byte short", "b2", ABS_RAW, 30000, 29999, -24},
        {"raw replacement with room", "b2", ABS_RAW, 30000, 30000, 0},
        {"zlib replacement, no room", "b2", ABS_ZLIB, 30000, 0, -48},
        {"zlib replacement cut part-way", "b2", ABS_ZLIB, 30000, 20000, -48},
        {"zlib replacement with room", "b2", ABS_ZLIB, 30000, 40000, 0},
        {"AES replacement cut part-way", "b2", ABS_AES, 30000, 20000, -72},
        // Nothing goes over the block it replaces: with no deleted room, even a shorter one needs room.
        {"shorter replacement, no room", "b2", ABS_RAW, 6000, 0, -24},
        {"shorter replacement with room", "b2", ABS_RAW, 6000, 6000, 0},
    };
    int n = 0;
    size_t failedWrites = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string file = dir + "/full" + std::to_string(++n) + ".cdc";
        std::map<std::string, Bytes> expect;
        {
            auto a = create(128, file);
            for (unsigned i = 0; i < 5; ++i) {
                const std::string name = "b" + std::to_string(i);
                expect[name] = pattern(8000, i);
                ASSERT_EQ(add(*a, name.c_str(), "T", ABS_RAW, expect[name]), 0);
            }
        }
        int rc;
        auto a = open(rc, nullptr, 0, file);
        ASSERT_EQ(rc, 0);
        const uint64_t before = readFile(file).size();
        const Bytes replacement = pattern(row.size, 100);
        const Bytes next = pattern(row.room > 1000 ? row.room - 1000 : 0, 200);
        int added, nextAdded = -1;
        uint64_t afterFailure = 0;
        {
            OrvalithTest::FileSizeLimit limit(before + row.room);
            ASSERT_TRUE(limit.ok());
            added = add(*a, row.name, "T", row.store, replacement);
            afterFailure = readFile(file).size();
            // A block that must move (larger than b4) and fits the room the failed write had.
            if (added != 0 && next.size() > 8000) nextAdded = add(*a, "b4", "T", ABS_RAW, next);
        }
        EXPECT_EQ(added, row.code);
        if (added == 0) expect[row.name] = replacement;
        if (added != 0) {
            EXPECT_LE(afterFailure, before);
            ++failedWrites;
        }
        EXPECT_EQ(OrvalithTest::countOf(logText(), "' of type 'T' could not be written ("), failedWrites);
        if (added != 0 && next.size() > 8000) {
            EXPECT_EQ(nextAdded, 0);
            if (nextAdded == 0) expect["b4"] = next;
        }

        // The same object, the file opened again, and a packed copy all hold the expected blocks.
        auto holdsExpected = [&](ArchiveCDCv1& archive, const char* where) {
            SCOPED_TRACE(where);
            for (const auto& [name, bytes] : expect) {
                EXPECT_EQ(loadBack(archive, name.c_str(), "T", &bytes), 0) << name;
            }
            if (added != 0 && std::string(row.name) == "b5") {
                EXPECT_EQ(loadBack(archive, "b5", "T"), -1791);
            }
        };
        holdsExpected(*a, "open");
        a.reset();
        auto reopened = open(rc, nullptr, 0, file);
        ASSERT_EQ(rc, 0);
        holdsExpected(*reopened, "reopened");
        const std::string packed = dir + "/packed" + std::to_string(n) + ".cdc";
        const int fd = ::open(packed.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(reopened->defrag(fd, 256), 0);
        ::close(fd);
        auto defragmented = open(rc, nullptr, 0, packed);
        ASSERT_EQ(rc, 0);
        holdsExpected(*defragmented, "defragmented");
    }
}

// ---- Defragmentation ---------------------------------------------------------------------------

TEST_F(CdcFormat, DefragPacksLiveBlocks) {
    const std::string out = dir + "/packed.cdc";
    auto a = create(128);
    std::vector<Bytes> kept;
    for (int i = 0; i < 6; ++i) {
        kept.push_back(pattern(1000 + 37 * i, 20 + i));
        ASSERT_EQ(add(*a, ("b" + std::to_string(i)).c_str(), "T", i % 2 ? ABS_ZLIB : ABS_AES, kept.back()), 0);
    }

    // Nothing deleted and the same limit: nothing to do, nothing written.
    int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(a->defrag(fd, 0), -1);
    EXPECT_EQ(a->defrag(fd, 128), -1);
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 0);

    Archive::Block d = descriptor("b2", "T");
    ASSERT_EQ(a->blockDelete(d), 0);
    EXPECT_GT(a->getFragmentation(), 0.0f);
    ASSERT_EQ(a->defrag(fd, 256), 0);
    ASSERT_EQ(::close(fd), 0);  // the descriptor stays the caller's

    const Bytes f = readFile(out);
    EXPECT_EQ(le32(f, 124), 256u);
    EXPECT_EQ(le32(f, entryAt(0) + 92), 33032u);  // 264 + 128 x 256
    uint32_t next = 33032;
    for (unsigned e = 0; e < 5; ++e) {
        EXPECT_EQ(le32(f, entryAt(e) + 92), next) << e;
        next += le32(f, entryAt(e) + 88);
    }
    EXPECT_EQ(f.size(), next);
    EXPECT_EQ(le32(f, entryAt(5) + 84), 0u);  // free after the five live blocks
    EXPECT_EQ(0, std::memcmp(&f[56], &readFile(path)[56], 32));  // created stamp kept

    int rc;
    auto p = open(rc, nullptr, 0, out);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(p->getBlockCount(), 5);
    EXPECT_EQ(p->getFragmentation(), 0.0f);
    for (int i = 0; i < 6; ++i) {
        const std::string name = "b" + std::to_string(i);
        EXPECT_EQ(loadBack(*p, name.c_str(), "T", i == 2 ? nullptr : &kept[i]), i == 2 ? -1791 : 0) << name;
    }
}

TEST_F(CdcFormat, DefragLimitIsRaisedToTheEntriesInUse) {
    const std::string out = dir + "/packed.cdc";
    auto a = create(200);
    const Bytes data = pattern(10, 30);
    for (int i = 0; i < 150; ++i) ASSERT_EQ(add(*a, ("e" + std::to_string(i)).c_str(), "T", ABS_RAW, data), 0);
    Archive::Block d = descriptor("e0", "T");
    ASSERT_EQ(a->blockDelete(d), 0);
    int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(a->defrag(fd, 128), 0);  // 150 entries in use, deleted ones counted
    ::close(fd);
    const Bytes f = readFile(out);
    EXPECT_EQ(le32(f, 124), 150u);
    int rc;
    auto p = open(rc, nullptr, 0, out);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(p->getBlockCount(), 149);
    EXPECT_EQ(loadBack(*p, "e149", "T", &data), 0);
}

TEST_F(CdcFormat, DefragOfASecuredArchiveStaysSecured) {
    const std::string out = dir + "/packed.cdc";
    const unsigned char* key = reinterpret_cast<const unsigned char*>("k3y!");
    auto a = create(128);
    const Bytes data = pattern(333, 31);
    ASSERT_EQ(add(*a, "s", "T", ABS_ZLIB, data), 0);
    ASSERT_EQ(add(*a, "gone", "T", ABS_ZLIB, data), 0);
    Archive::Block d = descriptor("gone", "T");
    ASSERT_EQ(a->blockDelete(d), 0);
    ASSERT_EQ(a->secure(key, 4), 0);
    int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(a->defrag(fd, 0), 0);
    ::close(fd);
    int rc;
    EXPECT_EQ(loadCode(nullptr, 0, out), -24);
    auto p = open(rc, key, 4, out);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(loadBack(*p, "s", "T", &data), 0);
}

}  // namespace
