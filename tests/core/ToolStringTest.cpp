/*
 * Checks the string helpers: bounded copying, ASCII case changes, number parsing and printing,
 * splitting and date stamps. Tables pair inputs, odd ones included, with their exact results.
 * Number parsing has no error report and gives 0 when it finds nothing to read, while copying and
 * splitting return false when they refuse their arguments.
 */
#include <Orvalith/Tool.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace Orvalith;

namespace {

class ToolStringTest : public ::testing::Test {
protected:
    Tool tool;
};

std::vector<std::string> plain(const vString& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.emplace_back(s.data(), s.size());
    return out;
}

}  // namespace

// The size includes the closing zero: size 4 keeps three characters of "abcd", and size 1 has room
// for the zero alone.
TEST_F(ToolStringTest, SzCopyIntoAFixedField) {
    struct Case {
        const char* src;
        size_t size;
        bool ok;
        const char field[5];  // the 4-byte field and a guard byte after it
    } cases[] = {
        {"abc", 4, true, {'a', 'b', 'c', 0, 'G'}},       // fits exactly with its zero
        {"abcd", 4, true, {'a', 'b', 'c', 0, 'G'}},      // cut
        {"abcdefgh", 4, true, {'a', 'b', 'c', 0, 'G'}},
        {"a", 4, true, {'a', 0, 0, 0, 'G'}},             // the rest zero-filled
        {"", 4, false, {'X', 'X', 'X', 'X', 'G'}},       // untouched
        {nullptr, 4, false, {'X', 'X', 'X', 'X', 'G'}},
        {"abc", 0, false, {'X', 'X', 'X', 'X', 'G'}},
        {"abc", 1, true, {0, 'X', 'X', 'X', 'G'}},
    };
    for (const auto& c : cases) {
        char field[5] = {'X', 'X', 'X', 'X', 'G'};
        EXPECT_EQ(tool.szCopy(field, c.src, c.size), c.ok) << (c.src ? c.src : "(null)") << " " << c.size;
        // All five bytes are compared, since a string comparison would stop at the first zero and
        // miss both the filling and the guard byte.
        EXPECT_EQ(std::memcmp(field, c.field, 5), 0) << (c.src ? c.src : "(null)") << " " << c.size;
    }
    EXPECT_FALSE(tool.szCopy(nullptr, "abc", 4));
}

// Only ASCII letters change; the bytes 0xC3 0xA9, one UTF-8 character, pass through. The space
// after them also ends the hex escape, which would otherwise swallow the digits 123.
TEST_F(ToolStringTest, CaseConversionAndComparison) {
    String text("Hello, World! \xc3\xa9 123");
    EXPECT_TRUE(tool.strToLowerCase(text));
    EXPECT_EQ(text, "hello, world! \xc3\xa9 123");
    EXPECT_TRUE(tool.strToUpperCase(text));
    EXPECT_EQ(text, "HELLO, WORLD! \xc3\xa9 123");

    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Hello", "hELLO", true}, {"Hello", "Hello ", false}, {"", "", true},
        {"abc", "abd", false},    {"\xc3\xa9", "\xc3\xa9", true}, {"a", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tool.strCompare(String(c.a), String(c.b)), c.equal) << c.a << "|" << c.b;
}

TEST_F(ToolStringTest, DecimalConversion) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"-42abc", -42},     {"", 0},   {"007", 7},  {"+5", 0}, {" 5", 0}, {"-", 0}, {"12 34", 12},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"4294967297", 1},  // wraps in 32 bits
    };
    // A leading '-' is the only sign accepted, and reading stops at the first character that is
    // not a digit, so " 5" and "+5" give 0. 4294967297 is 2^32 + 1, which leaves 1.
    for (const auto& c : cases) EXPECT_EQ(tool.strDecToInt(String(c.text)), c.value) << c.text;
}

TEST_F(ToolStringTest, HexadecimalConversion) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"#1A", 26},      {"0x", 0},      {"#", 0},          {"", 0},   {"ff", 255}, {"0xff", 255},
        {"#FF00FF", 0xFF00FF}, {"0x7fffffff", INT_MAX}, {"ffffffff", -1},
        {"0XFF", 8703},  // only a lower-case x is a prefix: 'X' weighs 33
        {"1ffffffff", -1},  // digits beyond the eighth weigh nothing
    };
    // In "0XFF" the 'X' is taken as a digit of weight 'X' - 'A' + 10 = 33, giving 33 * 256 + 255 =
    // 8703.
    for (const auto& c : cases) EXPECT_EQ(tool.strHexToInt(String(c.text)), c.value) << c.text;
}

TEST_F(ToolStringTest, NumberToText) {
    struct Case {
        int value;
        const char* dec;
        const char* hex;
    } cases[] = {
        {0, "0", "0"}, {255, "255", "ff"}, {-1, "-1", "ffffffff"}, {INT_MIN, "-2147483648", "80000000"},
        {INT_MAX, "2147483647", "7fffffff"},
    };
    // Both outputs start non-empty to show that they are replaced, not appended to. Hex prints the
    // 32-bit pattern, so -1 becomes "ffffffff", which strHexToInt turns back into -1.
    for (const auto& c : cases) {
        String dec("x"), hex("x");
        EXPECT_TRUE(tool.intToStrDec(c.value, dec));
        EXPECT_TRUE(tool.intToStrHex(c.value, hex));
        EXPECT_EQ(dec, c.dec);
        EXPECT_EQ(hex, c.hex);
    }
}

TEST_F(ToolStringTest, SplitIntoPieces) {
    struct Case {
        const char* text;
        const char* delimiter;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b,,c", ",", {"a", "b", "", "c"}},
        {"a::b", "::", {"a", "b"}},
        {"a::::b", "::", {"a", "", "b"}},
        {":::", "::", {"", ":"}},
        {"abc", ",", {"abc"}},
        {"", ",", {""}},
        {"a,", ",", {"a", ""}},
        {",a", ",", {"", "a"}},
        {"ab", "abc", {"ab"}},
        {"1.16.0", ".", {"1", "16", "0"}},
    };
    for (const auto& c : cases) {
        vString out;
        // The element already present must survive, as pieces are appended after it. Delimiters
        // are matched left to right without overlap: ":::" at "::" gives "" and then ":".
        out.emplace_back("earlier");
        EXPECT_TRUE(tool.strTovStr(String(c.text), String(c.delimiter), out));
        std::vector<std::string> expected = {"earlier"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(plain(out), expected) << '"' << c.text << "\" at \"" << c.delimiter << '"';
    }
    vString out;
    EXPECT_FALSE(tool.strTovStr(String("a,b"), String(), out));
    EXPECT_TRUE(out.empty());
}

TEST_F(ToolStringTest, SplitIsLinear) {
    // 200,000 pieces: a split that copies the remainder each time would take minutes.
    String text;
    for (int i = 0; i < 200000; ++i) text += "ab,";
    vString out;
    EXPECT_TRUE(tool.strTovStr(text, String(","), out));
    // The text ends in a delimiter, so an empty piece follows the 200,000 others. This is an
    // assertion because the indexing below needs that size.
    ASSERT_EQ(out.size(), 200001u);
    EXPECT_EQ(out[199999], "ab");
    EXPECT_EQ(out[200000], "");
}

TEST_F(ToolStringTest, DateStampInAsctimeLayout) {
    time_t before = time(nullptr);
    String stamp;
    EXPECT_TRUE(tool.getDateStamp(stamp));
    time_t after = time(nullptr);

    // The C library's own text for one of the two seconds around the call.
    bool matched = false;
    // The clock may tick during the call, so each second from before to after is tried.
    for (time_t t = before; t <= after; ++t) {
        struct tm tmv;
        localtime_r(&t, &tmv);
        char buf[64];
        asctime_r(&tmv, buf);
        // asctime_r puts a newline at index 24, which the stamp does not have.
        buf[24] = '\0';
        if (stamp == buf) matched = true;
    }
    EXPECT_TRUE(matched) << stamp.c_str();
    EXPECT_EQ(stamp.size(), 24u);

    // Any thread may ask: each gets a whole stamp of its own.
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and none of them
    // moves; the joins must come before the sizes are read.
    std::vector<String> stamps(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 1000; ++k) tool.getDateStamp(stamps[i]);
        });
    for (auto& t : threads) t.join();
    for (const auto& s : stamps) EXPECT_EQ(s.size(), 24u);
}
