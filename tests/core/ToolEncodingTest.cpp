/*
 * Tests the byte-level helpers of Tool: the XOR pass, zlib decompression and Base64 decoding.
 * Inputs come from a repeatable byte pattern or from literals, and results are compared with a
 * simple reference loop, the original data or expected text. Decompression has to fill exactly the
 * size the caller states, while Base64 decoding is lenient and stops at the first character it
 * cannot use. The helpers work on caller-supplied buffers and strings, so the tests can run in any
 * order.
 */
#include <Orvalith/Tool.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

using namespace Orvalith;

namespace {

class ToolEncodingTest : public ::testing::Test {
protected:
    Tool tool;

    // zlib format at level 2, as the archives and level files write it.
    static std::vector<unsigned char> compress(const std::vector<unsigned char>& plain) {
        // The size goes in as the room available and comes back from compress2 as the bytes used,
        // which is why the buffer is cut afterwards.
        uLongf size = compressBound(plain.size());
        std::vector<unsigned char> out(size);
        EXPECT_EQ(compress2(out.data(), &size, plain.data(), plain.size(), 2), Z_OK);
        out.resize(size);
        return out;
    }
};

std::vector<unsigned char> sampleData(size_t n) {
    std::vector<unsigned char> v(n);
    // The shifted index changes the pattern every 32 bytes, so a block handled at the wrong place
    // is less likely to go unnoticed.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 7) ^ (i >> 5));
    return v;
}

}  // namespace

TEST_F(ToolEncodingTest, XorEveryLengthAndAlignment) {
    // Lengths around the 16-byte steps, at odd offsets, against a plain byte loop.
    for (size_t offset = 0; offset < 3; ++offset) {
        for (size_t len = 0; len <= 40; ++len) {
            auto data = sampleData(len + offset);
            auto expected = data;
            // Bytes before the offset stay as they were in the expected copy, so a write in front
            // of the range is caught as well.
            for (size_t i = offset; i < expected.size(); ++i) expected[i] ^= 0xA5;
            EXPECT_EQ(tool.XOR(data.data() + offset, len, 0xA5), 0);
            ASSERT_EQ(data, expected) << "len " << len << " offset " << offset;
            tool.XOR(data.data() + offset, len, 0xA5);
            ASSERT_EQ(data, sampleData(len + offset));  // twice restores
        }
    }
}

TEST_F(ToolEncodingTest, ZlibRoundTrip) {
    // The last size is larger than zlib's 32 KB window.
    for (size_t n : {size_t(1), size_t(100), size_t(70000)}) {
        auto plain = sampleData(n);
        auto packed = compress(plain);
        std::vector<unsigned char> out(n, 0xEE);
        EXPECT_TRUE(tool.decompressZlib(packed.data(), int(packed.size()), out.data(), int(n))) << n;
        EXPECT_EQ(out, plain);
    }
    // An empty stream still has a header and checksum, and for zero output bytes a null
    // destination is accepted.
    auto empty = compress({});
    EXPECT_TRUE(tool.decompressZlib(empty.data(), int(empty.size()), nullptr, 0));
}

TEST_F(ToolEncodingTest, ZlibRefusesBadStreamsAndSizes) {
    auto plain = sampleData(4096);
    auto packed = compress(plain);
    auto corrupt = packed;
    // One damaged byte in the middle leaves the header valid, so the error has to be found in the
    // data or by the checksum.
    corrupt[packed.size() / 2] ^= 0xFF;
    auto badHeader = packed;
    // The low four bits of the first byte name the compression method and must be 8 for deflate.
    badHeader[0] = 0x00;
    // Larger than any length asked for below, so the refusals come from the stated sizes and not
    // from the real buffer.
    std::vector<unsigned char> out(8192);

    // The plain data has 4096 bytes, and asking for one more or one less fails: the stated size
    // has to match exactly.
    struct Case {
        const char* what;
        const void* src;
        int srcLen;
        int dstLen;
    } cases[] = {
        {"truncated stream", packed.data(), int(packed.size()) - 10, 4096},
        {"stream cut before its checksum", packed.data(), int(packed.size()) - 1, 4096},
        {"expected more than the stream holds", packed.data(), int(packed.size()), 4097},
        {"destination too small", packed.data(), int(packed.size()), 4095},
        {"corrupt data", corrupt.data(), int(corrupt.size()), 4096},
        {"not a zlib header", badHeader.data(), int(badHeader.size()), 4096},
        {"negative source length", packed.data(), -1, 4096},
        {"negative destination length", packed.data(), int(packed.size()), -4096},
        {"empty source", packed.data(), 0, 4096},
        {"null source", nullptr, 100, 4096},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(tool.decompressZlib(c.src, c.srcLen, out.data(), c.dstLen)) << c.what;
    EXPECT_FALSE(tool.decompressZlib(packed.data(), int(packed.size()), nullptr, 4096));
}

// Every case returns true, even with no digits at all, so callers have to look at the output to
// see how much was decoded. With stripping, characters that are not digits are skipped; without
// it, the first one ends the text.
TEST_F(ToolEncodingTest, Base64Decoding) {
    struct Case {
        const char* text;
        unsigned int strip;
        bool ok;
        std::string out;
    } cases[] = {
        {"TWFu", 0, true, "Man"},
        {"TWE=", 0, true, "Ma"},
        {"TQ==", 0, true, "M"},
        {"TW Fu", 0, true, "M"},    // stops at the blank
        {"TW Fu", 1, true, "Man"},  // blanks stripped
        {"TWFu\nTWFu\r\n", 1, true, "ManMan"},
        {"TWFuTQ==TWFu", 0, true, "ManM"},  // nothing after padding
        {"TWFuT", 0, true, "Man"},          // a lone trailing digit adds nothing
        {"", 0, true, ""},
        {"////", 0, true, "\xff\xff\xff"},
        {"+++/", 0, true, "\xfb\xef\xbf"},
        {"\xc3\xa9TWFu", 1, true, "Man"},  // bytes above 0x7F are not digits
        {"\xc3\xa9TWFu", 0, true, ""},
    };
    for (const auto& c : cases) {
        // The old content has to be replaced, even where the result is empty.
        String out("stale");
        EXPECT_EQ(tool.decodeBase64(String(c.text), out, c.strip), c.ok) << c.text;
        EXPECT_EQ(std::string(out.data(), out.size()), c.out) << '"' << c.text << "\" strip " << c.strip;
    }
}

// The padding sign "=" counts as not being a Base64 character. The loop covers all 256 byte
// values, including those that are negative as a signed char.
TEST(ToolEncodingCharTest, Base64Characters) {
    for (int c = 0; c < 256; ++c) {
        bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        EXPECT_EQ(isNotBase64Char(static_cast<unsigned char>(c)), !digit) << c;
    }
}
