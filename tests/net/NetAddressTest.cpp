/*
 * Checks how address text and SDL_net addresses become IPAddressFields, and how those fields are
 * classified, scored, formatted and picked from. The first tests feed literal text to
 * parseIPAddressText and pass the resulting family, bytes and text on to the classifiers and
 * scoreAddressFields. Later ones run pickBestAddress over parsed lists and compare its choice with
 * getBestLocalAddressFields on the machine's own addresses. Only that last test needs SDL_net, so
 * it brackets its work with NET_Init and NET_Quit.
 */
#include "net/NetAddress.h"

#include <SDL3_net/SDL_net.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Orvalith;
using namespace Orvalith::Internal;

namespace {

struct AddressCase {
    const char* text;
    int family;                        // 0: must not extract
    std::vector<uint8_t> bytes;        // the 16 (or 4) leading bytes expected; rest zero
    const char* storedText;            // expected text field
    int score;
};

// Writes each group high byte first, so 0xfe80 becomes 0xfe, 0x80. A short list gives fewer than
// 16 bytes; the table test takes the missing tail as zero.
std::vector<uint8_t> v6(std::initializer_list<unsigned> groups) {
    std::vector<uint8_t> out;
    for (unsigned g : groups) {
        out.push_back(uint8_t(g >> 8));
        out.push_back(uint8_t(g));
    }
    return out;
}

}  // namespace

TEST(NetAddressTest, ExtractionTable) {
    // In the IPv6 rows "::" has to stand for at least one group: "1:2:3:4:5:6:7::" fills the
    // eighth with zero, but "1:2:3:4::5:6:7:8" already spells out eight and is refused. A dotted
    // quad counts as two groups, so six groups and a quad make a full address.
    const AddressCase cases[] = {
        {"127.0.0.1", 4, {127, 0, 0, 1}, "127.0.0.1", 0},
        {"172.18.0.1", 4, {172, 18, 0, 1}, "172.18.0.1", 1},
        {"192.168.1.20", 4, {192, 168, 1, 20}, "192.168.1.20", 2},
        {"0.0.0.0", 4, {0, 0, 0, 0}, "0.0.0.0", 2},
        {"255.255.255.255", 4, {255, 255, 255, 255}, "255.255.255.255", 2},
        {"169.254.3.4", 4, {169, 254, 3, 4}, "169.254.3.4", 0},
        {"10.0.75.9", 4, {10, 0, 75, 9}, "10.0.75.9", 1},
        {"10.0.76.9", 4, {10, 0, 76, 9}, "10.0.76.9", 2},
        {"172.16.0.1", 4, {172, 16, 0, 1}, "172.16.0.1", 2},
        {"172.19.255.1", 4, {172, 19, 255, 1}, "172.19.255.1", 1},
        {"172.20.0.1", 4, {172, 20, 0, 1}, "172.20.0.1", 2},
        {"192.168.56.1", 4, {192, 168, 56, 1}, "192.168.56.1", 1},
        {"192.168.99.100", 4, {192, 168, 99, 100}, "192.168.99.100", 1},
        // Malformed dotted quads.
        {"1.2.3", 0, {}, "", 0},
        {"1.2.3.4x", 0, {}, "", 0},
        {"1.2.3.4.5", 0, {}, "", 0},
        {"1.2.3.256", 0, {}, "", 0},
        {"1.2..4", 0, {}, "", 0},
        {"-1.2.3.4", 0, {}, "", 0},
        {" 1.2.3.4", 0, {}, "", 0},
        {"1.2.3.4 ", 0, {}, "", 0},
        {"+1.2.3.4", 0, {}, "", 0},
        {"localhost", 0, {}, "", 0},
        {"", 0, {}, "", 0},
        // IPv6: the zone is cut, the text kept.
        {"fe80::1%3", 6, v6({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "fe80::1", 0},
        {"FEBF::", 6, v6({0xfebf}), "FEBF::", 0},
        {"fec0::", 6, v6({0xfec0}), "fec0::", 2},
        {"::1", 6, v6({0, 0, 0, 0, 0, 0, 0, 1}), "::1", 0},
        {"::", 6, v6({}), "::", 2},
        {"fd12:3456::1", 6, v6({0xfd12, 0x3456, 0, 0, 0, 0, 0, 1}), "fd12:3456::1", 1},
        {"fc00::", 6, v6({0xfc00}), "fc00::", 1},
        {"fe00::", 6, v6({0xfe00}), "fe00::", 2},
        {"2001:db8::ff00:42:8329", 6, v6({0x2001, 0xdb8, 0, 0, 0, 0xff00, 0x42, 0x8329}),
         "2001:db8::ff00:42:8329", 2},
        {"1:2:3:4:5:6:7:8", 6, v6({1, 2, 3, 4, 5, 6, 7, 8}), "1:2:3:4:5:6:7:8", 2},
        {"1:2:3:4:5:6:7::", 6, v6({1, 2, 3, 4, 5, 6, 7, 0}), "1:2:3:4:5:6:7::", 2},
        {"::2:3:4:5:6:7:8", 6, v6({0, 2, 3, 4, 5, 6, 7, 8}), "::2:3:4:5:6:7:8", 2},
        {"::ffff:10.0.0.1", 6, v6({0, 0, 0, 0, 0, 0xffff, 0x0a00, 0x0001}), "::ffff:10.0.0.1", 2},
        {"1:2:3:4:5:6:1.2.3.4", 6, v6({1, 2, 3, 4, 5, 6, 0x0102, 0x0304}), "1:2:3:4:5:6:1.2.3.4", 2},
        {"1.2.3.4::", 6, v6({0x0102, 0x0304}), "1.2.3.4::", 2},
        {"aBcD::EfAb", 6, v6({0xabcd, 0, 0, 0, 0, 0, 0, 0xefab}), "aBcD::EfAb", 2},
        // Malformed IPv6.
        {"1::2::3", 0, {}, "", 0},
        {"12345::", 0, {}, "", 0},
        {"1:2:3:4:5:6:7", 0, {}, "", 0},
        {"1:2:3:4:5:6:7:8:9", 0, {}, "", 0},
        {"1:2:3:4:5:6:7:8::", 0, {}, "", 0},
        {"1:2:3:4::5:6:7:8", 0, {}, "", 0},
        {":::", 0, {}, "", 0},
        {":1::", 0, {}, "", 0},
        {"1:", 0, {}, "", 0},
        {":1", 0, {}, "", 0},
        {"1:2:3:4:5:6:7:1.2.3.4", 0, {}, "", 0},   // the quad makes nine groups
        {"1.2.3.4:5::", 0, {}, "", 0},             // a quad only as the last group of a side
        {"::1.2.3", 0, {}, "", 0},
        {"::1.2.3.300", 0, {}, "", 0},
        {"g::1", 0, {}, "", 0},
        {"%3", 0, {}, "", 0},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.text);
        IPAddressFields out;
        std::memset(out.text, 'X', sizeof(out.text));  // must be wiped on failure too
        bool ok = parseIPAddressText(c.text, out);
        ASSERT_EQ(ok, c.family != 0);
        EXPECT_EQ(out.family, c.family);
        // Starts as zeros so that the 12 bytes after an IPv4 address, and all 16 for rejected
        // text, are compared too.
        uint8_t expected[16] = {};
        // An empty vector's data() may be null, which memcpy must not be given even for a size of
        // 0.
        if (!c.bytes.empty()) std::memcpy(expected, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(std::memcmp(out.addr, expected, 16), 0);
        EXPECT_STREQ(out.text, c.storedText);
        EXPECT_EQ(scoreAddressFields(out.family, out.addr, out.text), c.score);
    }
}

TEST(NetAddressTest, NullAndLongTexts) {
    IPAddressFields out;
    // Neither a real family nor the failure value, so reading 0 afterwards shows that the null
    // path writes the field.
    out.family = 9;
    EXPECT_FALSE(parseIPAddressText(nullptr, out));
    EXPECT_EQ(out.family, 0);

    // Only the first 63 characters are read: a valid address followed by a long zone still parses,
    // a text whose first 63 characters are not an address does not.
    std::string zone = "fe80::1%" + std::string(200, 'z');
    // The text is 208 characters long; the 63 that are read still contain the '%', where the zone
    // is cut off.
    ASSERT_TRUE(parseIPAddressText(zone.c_str(), out));
    EXPECT_STREQ(out.text, "fe80::1");
    // 64 characters, so the cut drops just the final 1. Thirteen groups remain, more than the
    // eight an address can have.
    std::string longHex = "0000:0000:0000:0000:0000:0000:0000:0000:0000:0000:0000:0000:0001";
    EXPECT_FALSE(parseIPAddressText(longHex.c_str(), out));
    EXPECT_EQ(out.text[0], 0);
}

// "::1" and "0:0:0:0:0:0:0:1" have the same family and bytes, yet only the first is expected to be
// loopback, so for IPv6 the stored text decides. Code that rewrites the text can change the class.
TEST(NetAddressTest, ClassesOfParsedAddresses) {
    struct Case {
        const char* text;
        bool loopback, linkLocal, virt;
    } cases[] = {
        {"127.0.0.1", true, false, false},   {"127.255.1.2", true, false, false},
        {"::1", true, false, false},         {"0:0:0:0:0:0:0:1", false, false, false},
        {"169.254.0.1", false, true, false}, {"169.253.0.1", false, false, false},
        {"fe80::1", false, true, false},     {"febf:1::", false, true, false},
        {"fe7f::1", false, false, false},    {"192.168.56.3", false, false, true},
        {"192.168.57.3", false, false, false}, {"fdff::", false, false, true},
        {"fbff::", false, false, false},     {"8.8.8.8", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IPAddressFields a;
        ASSERT_TRUE(parseIPAddressText(c.text, a));
        EXPECT_EQ(isLoopbackAddress(a.family, a.addr, a.text), c.loopback);
        EXPECT_EQ(isLinkLocalAddress(a.family, a.addr, a.text), c.linkLocal);
        EXPECT_EQ(isObviousVirtualAddress(a.family, a.addr, a.text), c.virt);
    }
    uint8_t none[16] = {};
    EXPECT_EQ(scoreAddressFields(0, none, ""), 0);
}

// parseHexGroup reads up to the first colon and gives 0 for an empty group, five digits, a non-hex
// character or null, so callers can't tell these from a real zero group.
TEST(NetAddressTest, HexGroupAndFormatting) {
    EXPECT_EQ(parseHexGroup("fe80::1"), 0xfe80u);
    EXPECT_EQ(parseHexGroup("FFFF"), 0xffffu);
    EXPECT_EQ(parseHexGroup("::1"), 0u);
    EXPECT_EQ(parseHexGroup("12345:1"), 0u);
    EXPECT_EQ(parseHexGroup("fg:1"), 0u);
    EXPECT_EQ(parseHexGroup(nullptr), 0u);

    const uint8_t quad[16] = {10, 1, 2, 3};
    // Stored text wins over the bytes. Without it, only family 4 is rebuilt from them; the others
    // give "N/A".
    EXPECT_EQ(formatIPAddressFields(4, quad, "host-text"), "host-text");
    EXPECT_EQ(formatIPAddressFields(4, quad, ""), "10.1.2.3");
    EXPECT_EQ(formatIPAddressFields(6, quad, ""), "N/A");
    EXPECT_EQ(formatIPAddressFields(0, quad, nullptr), "N/A");
}

TEST(NetAddressTest, BestAddressPrefersRealThenVirtual) {
    auto list = [](std::initializer_list<const char*> texts) {
        std::vector<IPAddressFields> out;
        for (const char* t : texts) {
            IPAddressFields a;
            // EXPECT, because ASSERT returns void on failure and won't compile in a lambda that
            // returns a vector.
            EXPECT_TRUE(parseIPAddressText(t, a)) << t;
            out.push_back(a);
        }
        return out;
    };
    struct Case {
        std::vector<IPAddressFields> candidates;
        int expected;
    } cases[] = {
        {list({"127.0.0.1", "fe80::1", "172.17.0.1", "192.168.1.20", "8.8.8.8"}), 3},
        {list({"127.0.0.1", "172.17.0.1", "fd00::1"}), 1},
        {list({"fd00::1", "2001:db8::1"}), 1},
        {list({"127.0.0.1", "::1", "fe80::1%2", "169.254.1.1"}), -1},
        {{}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(pickBestAddress(c.candidates.data(), c.candidates.size()), c.expected);
}

TEST(NetAddressTest, AddressesFromSDLNet) {
    ASSERT_TRUE(NET_Init());
    IPAddressFields out;
    out.family = 4;
    EXPECT_FALSE(extractAddressFields(nullptr, out));
    EXPECT_EQ(out.family, 0);

    NET_Address* loop = NET_ResolveHostname("127.0.0.1");
    ASSERT_NE(loop, nullptr);
    // Resolving runs in the background, so the address can't be read until this wait reports
    // success.
    ASSERT_EQ(NET_WaitUntilResolved(loop, 2000), NET_SUCCESS);
    ASSERT_TRUE(extractAddressFields(loop, out));
    EXPECT_EQ(out.family, 4);
    EXPECT_STREQ(out.text, "127.0.0.1");
    EXPECT_TRUE(isLoopbackAddress(out.family, out.addr, out.text));
    NET_UnrefAddress(loop);

    // Whatever this machine has, the pick is never loopback or link-local, and it is the one the
    // preference order gives over the machine's own list.
    int count = 0;
    NET_Address** list = NET_GetLocalAddresses(&count);
    std::vector<IPAddressFields> mine;
    // Entries that can't be extracted are skipped, so the pick below indexes mine, not SDL_net's
    // list.
    for (int i = 0; list && i < count; ++i)
        if (extractAddressFields(list[i], out)) mine.push_back(out);
    // The fields hold their own bytes and text, so mine stays valid after the list is freed.
    if (list) NET_FreeLocalAddresses(list);
    IPAddressFields best = getBestLocalAddressFields();
    int pick = pickBestAddress(mine.data(), mine.size());
    if (pick < 0) {
        EXPECT_EQ(best.family, 0);
        EXPECT_EQ(formatIPAddressFields(best.family, best.addr, best.text), "N/A");
    } else {
        EXPECT_STREQ(best.text, mine[size_t(pick)].text);
        // Loopback and link-local addresses score 0, so a score of at least 1 rules both out.
        EXPECT_GE(scoreAddressFields(best.family, best.addr, best.text), 1);
    }
    NET_Quit();
}
