// The bounded record reader and writer that every block kind parses its records with.

#include "storage/Record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Orvalith;
using Orvalith::Internal::RecordReader;
using Orvalith::Internal::RecordWriter;

namespace {

TEST(Record, WriterAndReaderAgreeLittleEndian) {
    Vector<unsigned char> out;
    RecordWriter w(out);
    w.u8(0xab);
    w.u16(0x1234);
    w.u32(0xdeadbeef);
    w.i32(-2);
    w.f32(1.5f);
    w.text("name", 8);
    w.zeros(3);
    w.bytes("xy", 2);
    ASSERT_EQ(w.size(), 1u + 2 + 4 + 4 + 4 + 8 + 3 + 2);
    const unsigned char expectHead[] = {0xab, 0x34, 0x12, 0xef, 0xbe, 0xad, 0xde, 0xfe, 0xff, 0xff, 0xff};
    EXPECT_EQ(0, std::memcmp(out.data(), expectHead, sizeof expectHead));
    EXPECT_EQ(0, std::memcmp(out.data() + 15, "name\0\0\0\0", 8));

    RecordReader r(out.data(), out.size());
    uint8_t a = 0;
    uint16_t b = 0;
    uint32_t c = 0;
    int32_t d = 0;
    float e = 0;
    char text[8];
    char xy[2];
    EXPECT_TRUE(r.u8(a) && r.u16(b) && r.u32(c) && r.i32(d) && r.f32(e) && r.text(text, 8) && r.skip(3) &&
                r.bytes(xy, 2));
    EXPECT_EQ(a, 0xab);
    EXPECT_EQ(b, 0x1234);
    EXPECT_EQ(c, 0xdeadbeefu);
    EXPECT_EQ(d, -2);
    EXPECT_EQ(e, 1.5f);
    EXPECT_STREQ(text, "name");
    EXPECT_EQ(0, std::memcmp(xy, "xy", 2));
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_TRUE(r.ok());
}

// A read past the end fails, leaves its output alone, and every later read fails as well.
TEST(Record, ReadingPastTheEndFailsAndStaysFailed) {
    const unsigned char data[6] = {1, 0, 0, 0, 7, 8};
    RecordReader r(data, sizeof data);
    uint32_t v = 0;
    ASSERT_TRUE(r.u32(v));
    EXPECT_EQ(v, 1u);
    uint32_t untouched = 0x55555555;
    EXPECT_FALSE(r.u32(untouched));
    EXPECT_EQ(untouched, 0x55555555u);
    EXPECT_FALSE(r.ok());
    uint8_t small = 9;
    EXPECT_FALSE(r.u8(small));  // would fit, but the reader has failed
    EXPECT_EQ(small, 9);
    EXPECT_EQ(r.offset(), 4u);

    RecordReader huge(data, sizeof data);
    EXPECT_FALSE(huge.skip(SIZE_MAX));  // no wrap-around of the position
    RecordReader none(nullptr, 100);
    EXPECT_FALSE(none.u8(small));
}

TEST(Record, TextFieldsAreBoundedBothWays) {
    // A field from a file without any terminator comes out terminated in its last byte.
    const char full[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    RecordReader r(full, sizeof full);
    char out[8];
    ASSERT_TRUE(r.text(out, 8));
    EXPECT_STREQ(out, "abcdefg");

    // The writer reads a source no further than the field allows and zero-fills the rest.
    const char unterminated[4] = {'w', 'x', 'y', 'z'};
    Vector<unsigned char> bytes;
    RecordWriter w(bytes);
    w.text(unterminated, 4);
    w.text("longer than the field", 6);
    w.text(nullptr, 3);
    ASSERT_EQ(bytes.size(), 13u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "wxy\0longe\0\0\0\0", 13));
}

TEST(Record, PatchStaysInsideWhatWasWritten) {
    Vector<unsigned char> bytes;
    RecordWriter w(bytes);
    w.zeros(8);
    EXPECT_TRUE(w.patchU32(4, 0x01020304));
    EXPECT_EQ(bytes[4], 0x04);
    EXPECT_EQ(bytes[7], 0x01);
    EXPECT_FALSE(w.patchU32(5, 1));
    EXPECT_FALSE(w.patchU32(SIZE_MAX - 1, 1));
    EXPECT_EQ(bytes.size(), 8u);
}

}  // namespace
