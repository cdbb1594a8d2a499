/*
 * Runs the small text, size, layout and file-type helpers of Internal against tables of inputs and
 * expected results. The helpers are called directly, with no kit set up, and each test builds its
 * own data. Buffers are local to a test, so what a helper writes, leaves alone or returns can be
 * checked exactly.
 */
#include "core/Internal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

using namespace Orvalith;

TEST(InternalTest, ErrorCodeText) {
    // Zero, negative and INT_MAX codes all give the same text, so callers get a printable string
    // for each of them.
    for (int code : {0, -1, -511, 1791, 2147483647}) EXPECT_STREQ(Internal::getErrorCodeString(code), "Unknown");
}

TEST(InternalTest, HumanReadableSize) {
    const int64_t KB = 1024, MB = KB * 1024, TB = MB * 1024 * 1024;
    struct Case {
        int64_t bytes;
        // Acts as a switch rather than a digit count: 1 gives two decimals, 0 gives none and cuts
        // toward zero, so 1536 bytes read "1.50 KB" or "1 KB". Plain byte counts show no decimals
        // either way.
        int decimals;
        const char* text;
    } cases[] = {
        {1536, 1, "1.50 KB"},     {1536, 0, "1 KB"},       {1023, 1, "1023 B"},   {-2048, 1, "-2.00 KB"},
        {0, 0, "0 B"},            {-1023, 0, "-1023 B"},   {1024, 0, "1 KB"},     {MB * 3 / 2, 1, "1.50 MB"},
        {MB * 5, 0, "5 MB"},      {MB * 1024 * 7, 1, "7.00 GB"}, {TB * 2, 0, "2 TB"},
        {TB * 1024, 1, "1024.00 TB"},  // no unit past TB
        {-(TB * 3), 0, "-3 TB"},  {-1536, 0, "-1 KB"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        int n = Internal::getHumanReadableSize(c.bytes, buffer, sizeof buffer, c.decimals);
        EXPECT_STREQ(buffer, c.text) << c.bytes;
        // The return value is the text length without the terminator.
        EXPECT_EQ(n, int(std::strlen(c.text))) << c.bytes;
    }
    char small[4];
    // "1.50 KB" needs 7 characters, but four bytes hold only "1.5" and the terminator, so a result
    // not below the buffer size means the text was cut.
    EXPECT_EQ(Internal::getHumanReadableSize(1536, small, sizeof small, 1), 7);  // what snprintf would need
    EXPECT_STREQ(small, "1.5");
    EXPECT_EQ(Internal::getHumanReadableSize(1536, nullptr, 0, 1), 7);
    EXPECT_EQ(Internal::getHumanReadableSize(1536, small, -5, 1), 7);  // a negative size writes nothing
    EXPECT_STREQ(small, "1.5");
}

TEST(InternalTest, TrimWhitespace) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  ab c \n", "ab c"}, {"   \t\n ", ""}, {"", ""}, {"x", "x"}, {"\tx\t", "x"}, {"a  b", "a  b"},
    };
    for (const auto& c : cases) {
        char buffer[32];
        // The helper gets a writable copy because it ends the text in place: for "  ab c \n" a
        // terminator must land right after the 'c'. Leading blanks are skipped by the returned
        // pointer, so callers must use that and not the start of their buffer.
        std::snprintf(buffer, sizeof buffer, "%s", c.in);
        char* result = Internal::trimWhitespace(buffer);
        EXPECT_STREQ(result, c.out) << '"' << c.in << '"';
        EXPECT_TRUE(result >= buffer && result < buffer + sizeof buffer);  // points into the buffer
    }
    EXPECT_EQ(Internal::trimWhitespace(nullptr), nullptr);
}

TEST(InternalTest, CpuName) {
    String name = Internal::getCPUNameString();
    // An empty name is accepted here, since only x86-64 is required to give one; front() and
    // back() also need at least one character.
    if (!name.empty()) {
        EXPECT_FALSE(std::isspace(static_cast<unsigned char>(name.front())));
        EXPECT_FALSE(std::isspace(static_cast<unsigned char>(name.back())));
    }
#if defined(__x86_64__)
    EXPECT_FALSE(name.empty());  // every x86-64 processor has a brand string
#endif
}

TEST(InternalTest, ResolvePosition) {
    // Centring adds half the free space to the value: 10 + (100 - 20) / 2 = 50. When the element
    // is larger than its container that space is negative, so -5 + (20 - 30) / 2 = -10 and the
    // element sticks out on both sides.
    struct Case {
        Position position;
        float size, extent, expected;
    } cases[] = {
        {{10, PH_CENTER}, 20, 100, 50},  {{10, PH_RIGHT}, 20, 100, 90},   {{10, PH_BOTTOM}, 20, 100, 90},
        {{10, PH_LEFT}, 20, 100, 10},    {{10, PH_TOP}, 20, 100, 10},     {{10, PH_NONE}, 20, 100, 10},
        {{10, PH_SIZE}, 20, 100, 10},    {{-5, PH_CENTER}, 30, 20, -10},  // larger than its container
        {{0, static_cast<ePositionHelpers>(0x64000000)}, 20, 100, 0},    // any other helper keeps the value
        {{3, static_cast<ePositionHelpers>(0x61000001)}, 20, 100, 3},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Internal::resolvePosition(c.position, c.size, c.extent), c.expected)
            << std::hex << c.position.helper;
}

TEST(InternalTest, AudioTypeFromExtension) {
    // The whole extension must match, ignoring ASCII case, and 6 is the answer for anything
    // unknown. A leading dot is not stripped, and a longer or shorter spelling such as "wave" or
    // "aif" does not count. The last entry puts non-ASCII bytes before "xm", which must not pass
    // as "xm".
    struct Case {
        const char* ext;
        int type;
    } cases[] = {
        {"wav", 1}, {"VOC", 1}, {"aiff", 1}, {"AiFf", 1}, {"XM", 2}, {"mod", 2}, {"OGG", 3}, {"ogg", 3},
        {"mp3", 4}, {"Mp3", 4}, {"flac", 5}, {"FLAC", 5}, {"wave", 6}, {"", 6}, {"aif", 6}, {"mp4", 6},
        {".ogg", 6}, {"oggx", 6}, {"\xc3\x89xm", 6},
    };
    for (const auto& c : cases) EXPECT_EQ(Internal::getAudioTypeFromExt(String(c.ext)), c.type) << c.ext;

    const char* trackers[] = {"669",  "abk",  "amf",  "arch", "asylum", "chip", "coco", "dbm",  "digi",
                              "dt",   "emod", "far",  "flt",  "fnk",    "gal4", "gal5", "gdm",  "hmn",
                              "ice",  "imf",  "ims",  "it",   "liq",    "masi", "masi16", "mdl", "med2",
                              "med3", "med4", "mfp",  "mgt",  "mmd1",   "mmd3", "mod",  "mtm",  "muse",
                              "no",   "okt",  "pt3",  "ptm",  "rtm",    "s3m",  "sfx",  "st",   "stim",
                              "stm",  "stx",  "sym",  "ult",  "umx",    "xm",   "xmf"};
    // Pins the list length, so an entry dropped by accident stops the build instead of quietly
    // shrinking the test.
    static_assert(sizeof trackers / sizeof trackers[0] == 52);
    for (const char* t : trackers) {
        EXPECT_EQ(Internal::getAudioTypeFromExt(String(t)), 2) << t;
        std::string upper(t);
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF. Digits stay as they are, so "669" is simply tested twice.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(Internal::getAudioTypeFromExt(String(upper.c_str())), 2) << upper;
    }
}
