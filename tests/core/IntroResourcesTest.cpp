// The intro's built-in logo: a 900 x 650 8-bit RGBA PNG whose chunks are intact and whose pixel
// data inflates to exactly the rows the header announces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Orvalith::Resources {
// Walks the embedded PNG chunk by chunk, checking CRCs and header fields, and joins the IDAT
// payloads, because one zlib stream may span several chunks. Only then is the joined stream
// inflated and its length compared.
extern const unsigned char ov8_intro_image[];
extern const std::size_t ov8_intro_image_size;
}  // namespace Orvalith::Resources

namespace {

// Big-endian, as PNG stores lengths and CRCs; widening before the shift keeps a high top byte out
// of the sign bit.
uint32_t be32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

TEST(IntroResources, TheLogoIsA900By650RgbaPng) {
    const unsigned char* png = Orvalith::Resources::ov8_intro_image;
    const size_t size = Orvalith::Resources::ov8_intro_image_size;
    // Signature, IHDR (13 data bytes plus 12 of framing) and an empty IEND.
    ASSERT_GT(size, 8u + 25u + 12u);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(png), 8), std::string("\x89PNG\r\n\x1a\n", 8));

    std::string idat;
    bool sawHeader = false, sawEnd = false;
    for (size_t at = 8; at + 12 <= size && !sawEnd;) {
        const uint32_t length = be32(png + at);
        // Stops the test before a bad length leads the reads below past the array.
        ASSERT_LE(at + 12 + length, size);
        const std::string kind(reinterpret_cast<const char*>(png + at + 4), 4);
        const unsigned char* data = png + at + 8;
        // The CRC covers the kind and the data, not the length field.
        EXPECT_EQ(be32(data + length), crc32(0, png + at + 4, length + 4)) << kind;
        if (kind == "IHDR") {
            ASSERT_EQ(length, 13u);
            EXPECT_EQ(be32(data), 900u);
            EXPECT_EQ(be32(data + 4), 650u);
            EXPECT_EQ(data[8], 8);   // bits per channel
            EXPECT_EQ(data[9], 6);   // RGBA
            EXPECT_EQ(data[12], 0);  // not interlaced
            sawHeader = true;
        } else if (kind == "IDAT") {
            idat.append(reinterpret_cast<const char*>(data), length);
        } else if (kind == "IEND") {
            sawEnd = true;
        }
        at += 12 + length;
    }
    EXPECT_TRUE(sawHeader);
    EXPECT_TRUE(sawEnd);
    // Each row is a filter byte plus 3,600 pixel bytes, so 650 * 3,601 = 2,340,650; the spare byte
    // lets a one-byte surplus show in the count.
    std::vector<unsigned char> rows(650 * (1 + 900 * 4) + 1);
    // Capacity going in, bytes written coming out.
    uLongf produced = rows.size();
    ASSERT_EQ(uncompress(rows.data(), &produced, reinterpret_cast<const Bytef*>(idat.data()), idat.size()), Z_OK);
    EXPECT_EQ(produced, 650u * (1 + 900 * 4));
}

}  // namespace
