/*
 * Holds the CRC-32 and xxHash functions to fixed known values, to the xxHash library, and to
 * themselves when the same input arrives in parts. Longer input comes from a deterministic byte
 * generator, so a failure repeats on the next run. A CRC is continued by passing the last result
 * as the next start value, while xxHash streaming keeps a state that goes through init, updates,
 * digest and end.
 */
#include <Orvalith/Tool.h>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <xxhash.h>

using namespace Orvalith;

namespace {

class ToolHashTest : public ::testing::Test {
protected:
    Tool tool;
};

// Takes the low byte of each xorshift32 step, so the first byte is 0x63 (state 0x2B1F4D63) and a
// shorter pattern is a prefix of a longer one. The seed must not be zero, since a zero state would
// stay zero.
std::vector<unsigned char> patternBytes(size_t n) {
    std::vector<unsigned char> v(n);
    uint32_t x = 2463534242u;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x);
    }
    return v;
}

}  // namespace

TEST_F(ToolHashTest, Crc32KnownValues) {
    struct Case {
        const char* text;
        unsigned int start;
        unsigned int expected;
    } cases[] = {
        {"123456789", 0, 0xCBF43926u},  // the CRC-32 check value
        {"The quick brown fox jumps over the lazy dog", 0, 0x414FA339u},
        {"a", 0, 0xE8B7BE43u},
        {"", 0x1234u, 0x1234u},  // nothing to add: the running value comes back
    };
    for (const auto& c : cases)
        EXPECT_EQ(tool.CRC32(c.text, std::strlen(c.text), c.start), c.expected) << '"' << c.text << '"';
    // A null pointer counts as no data even with a length of 10, so the start value is returned.
    EXPECT_EQ(tool.CRC32(nullptr, 10, 0xBEEFu), 0xBEEFu);
}

TEST_F(ToolHashTest, Crc32ChainsAcrossCalls) {
    auto data = patternBytes(1000);
    unsigned int whole = tool.CRC32(data.data(), data.size(), 0);
    // Splits 0 and 1000 leave one of the two calls without bytes, which must not disturb the
    // running value.
    for (size_t split : {size_t(0), size_t(1), size_t(7), size_t(500), size_t(999), size_t(1000)}) {
        unsigned int first = tool.CRC32(data.data(), split, 0);
        EXPECT_EQ(tool.CRC32(data.data() + split, data.size() - split, first), whole) << "split " << split;
    }
}

TEST_F(ToolHashTest, Crc32OfFile) {
    OrvalithTest::TempDir dir;
    std::string path = dir.file("data.bin");
    // Bigger than one 64 KiB read and not a multiple of it.
    auto data = patternBytes(3 * 65536 + 123);
    OrvalithTest::writeFile(path, std::string(data.begin(), data.end()));

    unsigned int expected = tool.CRC32(data.data(), data.size(), 0);
    EXPECT_EQ(tool.CRC32(String(path.c_str())), expected);
    std::string backslashed = path;
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    EXPECT_EQ(tool.CRC32(String(backslashed.c_str())), expected);

    // Failure is reported as 0, the same value an empty buffer gives with start 0, so the number
    // alone does not tell them apart.
    EXPECT_EQ(tool.CRC32(String(dir.file("missing.bin").c_str())), 0u);
    EXPECT_EQ(tool.CRC32(String(dir.path().c_str())), 0u);  // a directory opens but cannot be read
}

TEST_F(ToolHashTest, OneShotHashesMatchTheLibrary) {
    // Published values for seed 0, and the library itself for other seeds.
    struct Case {
        const char* text;
        unsigned int xxh32;
        unsigned long long xxh3;
    } cases[] = {
        {"", 0x02CC5D05u, 0x2D06800538D394C2ull},
        {"abc", 0x32D153FFu, 0x78AF5F94892F3950ull},
    };
    for (const auto& c : cases) {
        size_t n = std::strlen(c.text);
        EXPECT_EQ(tool.xxHash(c.text, n, 0), c.xxh32) << c.text;
        EXPECT_EQ(tool.xxHash3(c.text, n, 0), c.xxh3) << c.text;
    }
    auto data = patternBytes(777);
    // 777 bytes is past the 240-byte limit of the short-input methods in XXH3, and leaves XXH32 a
    // tail of 9 bytes after 48 stripes of 16. The seed 0xFFFFFFFF would expose sign extension,
    // because XXH3 takes a 64-bit seed.
    for (unsigned int seed : {1u, 64170535u, 0xFFFFFFFFu}) {
        EXPECT_EQ(tool.xxHash(data.data(), data.size(), seed), XXH32(data.data(), data.size(), seed));
        EXPECT_EQ(tool.xxHash3(data.data(), data.size(), seed), XXH3_64bits_withSeed(data.data(), data.size(), seed));
    }
}

TEST_F(ToolHashTest, StreamingEqualsOneShot) {
    auto data = patternBytes(5000);
    // 15 and 16 sit at the edge of the 16-byte XXH32 stripe, and 4999 leaves a last piece of a
    // single byte.
    for (size_t piece : {size_t(1), size_t(15), size_t(16), size_t(255), size_t(4999), size_t(5000)}) {
        void* s32 = tool.xxHashInit(64170535u);
        void* s3 = tool.xxHash3Init(99u);
        ASSERT_NE(s32, nullptr);
        ASSERT_NE(s3, nullptr);
        for (size_t off = 0; off < data.size(); off += piece) {
            size_t n = std::min(piece, data.size() - off);
            ASSERT_EQ(tool.xxHashUpdate(s32, data.data() + off, n), 0);
            ASSERT_EQ(tool.xxHash3Update(s3, data.data() + off, n), 0);
            if (off == 0) {
                // A digest midway leaves the state usable.
                EXPECT_EQ(tool.xxHashDigest(s32), tool.xxHash(data.data(), n, 64170535u));
                EXPECT_EQ(tool.xxHash3Digest(s3), tool.xxHash3(data.data(), n, 99u));
            }
        }
        EXPECT_EQ(tool.xxHashDigest(s32), tool.xxHash(data.data(), data.size(), 64170535u)) << piece;
        EXPECT_EQ(tool.xxHash3Digest(s3), tool.xxHash3(data.data(), data.size(), 99u)) << piece;
        EXPECT_EQ(tool.xxHashEnd(s32), 0);
        EXPECT_EQ(tool.xxHash3End(s3), 0);
    }
}

TEST_F(ToolHashTest, StreamingRefusesMisuse) {
    char byte = 'x';
    EXPECT_EQ(tool.xxHashUpdate(nullptr, &byte, 1), -1);
    EXPECT_EQ(tool.xxHash3Update(nullptr, &byte, 1), -1);
    EXPECT_EQ(tool.xxHashDigest(nullptr), 0u);
    EXPECT_EQ(tool.xxHash3Digest(nullptr), 0u);
    // Ending a null state counts as success, unlike updating one.
    EXPECT_EQ(tool.xxHashEnd(nullptr), 0);
    EXPECT_EQ(tool.xxHash3End(nullptr), 0);

    void* s32 = tool.xxHashInit(0);
    void* s3 = tool.xxHash3Init(0);
    ASSERT_NE(s32, nullptr);
    ASSERT_NE(s3, nullptr);
    // Null data is refused only when a length is claimed. The refused calls must leave the state
    // untouched, which the digests below show by equalling the seed 0 hashes of empty input.
    EXPECT_EQ(tool.xxHashUpdate(s32, nullptr, 4), -1);
    EXPECT_EQ(tool.xxHash3Update(s3, nullptr, 4), -1);
    EXPECT_EQ(tool.xxHashUpdate(s32, nullptr, 0), 0);
    EXPECT_EQ(tool.xxHashDigest(s32), 0x02CC5D05u);  // still the hash of nothing
    EXPECT_EQ(tool.xxHash3Digest(s3), 0x2D06800538D394C2ull);
    tool.xxHashEnd(s32);
    tool.xxHash3End(s3);
}
