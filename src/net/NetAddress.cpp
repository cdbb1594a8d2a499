/*
 * Turns address text into a family and network-order bytes, then ranks addresses to pick the one a
 * machine reports as its own. Parsing copies the text into a bounded buffer and tries IPv4 first,
 * then IPv6, whose text is split at "::" into two sides that fill the groups from opposite ends.
 * The class tests feed one score, and the local-address lookup keeps only what parses and lets
 * that score choose. No state is shared between calls, and results are plain copies that outlive
 * the SDL3_net objects they came from.
 */
#include "net/NetAddress.h"

#include <SDL3_net/SDL_net.h>

#include <cstdio>
#include <cstring>

namespace Orvalith::Internal {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly four decimal numbers of at most 255 separated by dots over [s, s + len). Written by hand
// rather than with sscanf, which would also take signs and white space.
bool parseDottedQuad(const char* s, size_t len, uint8_t out[4]) {
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= len || s[i] != '.') return false;
            ++i;
        }
        if (i >= len || !isDigit(s[i])) return false;
        unsigned value = 0;
        while (i < len && isDigit(s[i])) {
            value = value * 10 + unsigned(s[i] - '0');
            // Checked after each digit, so a long run of digits is refused before value could
            // overflow. Leading zeros pass: "001" reads as 1.
            if (value > 255) return false;
            ++i;
        }
        out[part] = uint8_t(value);
    }
    // Anything left over is refused: "1.2.3.4.5" stops with i at 7 while len is 9.
    return i == len;
}

// 1 to 4 hex digits over [s, s + len); -1 for any other form.
int parseHexToken(const char* s, size_t len) {
    // The cap of four digits also keeps the result within 0xFFFF, so callers can narrow it to 16
    // bits.
    if (len < 1 || len > 4) return -1;
    int value = 0;
    for (size_t i = 0; i < len; ++i) {
        int v = hexValue(s[i]);
        if (v < 0) return -1;
        value = value * 16 + v;
    }
    return value;
}

// The ':'-separated groups of one side of an IPv6 text (a side may be empty when a "::" is next
// to it). A dotted quad is taken only as the side's last token and gives two groups. False when a
// token is empty or malformed or more than 8 groups are written.
bool parseIPv6Side(const char* s, size_t len, uint16_t groups[8], int& count) {
    count = 0;
    if (len == 0) return true;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < len && s[end] != ':') ++end;
        bool last = end == len;
        int value = parseHexToken(s + start, end - start);
        if (value >= 0) {
            if (count >= 8) return false;
            groups[count++] = uint16_t(value);
        } else {
            uint8_t quad[4];
            // A quad fills two groups, so at most 6 may precede it. An empty token fails here too,
            // which is how a lone ':' at either end of a side is refused.
            if (!last || count > 6 || !parseDottedQuad(s + start, end - start, quad)) return false;
            groups[count++] = uint16_t(quad[0] << 8 | quad[1]);
            groups[count++] = uint16_t(quad[2] << 8 | quad[3]);
        }
        if (last) return true;
        start = end + 1;
    }
}

// Needs s to be terminated at s[len], because strstr looks for the end itself. out is written only
// on success.
bool parseIPv6(const char* s, size_t len, uint8_t out[16]) {
    uint16_t head[8], tail[8];
    int headCount = 0, tailCount = 0;
    const char* gap = std::strstr(s, "::");
    if (!gap) {
        if (!parseIPv6Side(s, len, head, headCount) || headCount != 8) return false;
    } else {
        // A second "::" (":::" included) is ambiguous.
        if (std::strstr(gap + 1, "::")) return false;
        size_t headLen = size_t(gap - s);
        if (!parseIPv6Side(s, headLen, head, headCount)) return false;
        if (!parseIPv6Side(gap + 2, len - headLen - 2, tail, tailCount)) return false;
        // The "::" must stand for at least one zero group, so 8 written groups are too many.
        if (headCount + tailCount > 7) return false;
    }
    uint16_t groups[8] = {};
    for (int i = 0; i < headCount; ++i) groups[i] = head[i];
    // The tail is aligned to the end and the gap stays zero: "fe80::1" puts 0xfe80 in group 0 and
    // 1 in group 7.
    for (int i = 0; i < tailCount; ++i) groups[8 - tailCount + i] = tail[i];
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = uint8_t(groups[i] >> 8);
        out[2 * i + 1] = uint8_t(groups[i]);
    }
    return true;
}

unsigned firstGroup(const char* text) { return text ? parseHexGroup(text) : 0; }

}  // namespace

// text must not point into out, which is cleared before text is read.
bool parseIPAddressText(const char* text, IPAddressFields& out) {
    out = IPAddressFields();
    if (!text || !text[0]) return false;
    char buffer[64];
    size_t len = 0;
    while (len < sizeof(buffer) - 1 && text[len] && text[len] != '%') {
        buffer[len] = text[len];
        ++len;
    }
    buffer[len] = 0;

    // Parsed into a local because a failed IPv4 attempt may already have stored some bytes; out
    // must stay zero on failure.
    IPAddressFields parsed;
    if (parseDottedQuad(buffer, len, parsed.addr)) {
        parsed.family = 4;
    } else if (std::memchr(buffer, ':', len) && parseIPv6(buffer, len, parsed.addr)) {
        parsed.family = 6;
    } else {
        return false;
    }
    // len is at most 63, so the terminator fits as well. The zone is not kept: "fe80::1%eth0" is
    // stored as "fe80::1".
    std::memcpy(parsed.text, buffer, len + 1);
    out = parsed;
    return true;
}

unsigned parseHexGroup(const char* text) {
    if (!text) return 0;
    const char* end = std::strchr(text, ':');
    size_t len = end ? size_t(end - text) : std::strlen(text);
    int value = parseHexToken(text, len);
    return value < 0 ? 0 : unsigned(value);
}

String formatIPAddressFields(uint8_t family, const uint8_t* addr, const char* text) {
    if (text && text[0]) return String(text);
    if (family == 4) {
        char buffer[16];
        std::snprintf(buffer, sizeof(buffer), "%u.%u.%u.%u", addr[0], addr[1], addr[2], addr[3]);
        return String(buffer);
    }
    return String("N/A");
}

bool isLoopbackAddress(uint8_t family, const uint8_t* addr, const char* text) {
    if (family == 4) return addr[0] == 127;
    return family == 6 && text && std::strcmp(text, "::1") == 0;
}

bool isLinkLocalAddress(uint8_t family, const uint8_t* addr, const char* text) {
    if (family == 4) return addr[0] == 169 && addr[1] == 254;
    if (family != 6) return false;
    unsigned group = firstGroup(text);
    // These bounds are fe80::/10: the first ten bits are fixed and the other six of the group are
    // free.
    return group >= 0xFE80 && group <= 0xFEBF;
}

bool isObviousVirtualAddress(uint8_t family, const uint8_t* addr, const char* text) {
    if (family == 4) {
        if (addr[0] == 10 && addr[1] == 0 && addr[2] == 75) return true;
        if (addr[0] == 172 && addr[1] >= 17 && addr[1] <= 19) return true;
        return addr[0] == 192 && addr[1] == 168 && (addr[2] == 56 || addr[2] == 99);
    }
    if (family != 6) return false;
    unsigned group = firstGroup(text);
    // The range is fc00::/7, the IPv6 unique local addresses.
    return group >= 0xFC00 && group <= 0xFDFF;
}

int scoreAddressFields(uint8_t family, const uint8_t* addr, const char* text) {
    if (family == 0 || isLoopbackAddress(family, addr, text) || isLinkLocalAddress(family, addr, text))
        return 0;
    return isObviousVirtualAddress(family, addr, text) ? 1 : 2;
}

bool extractAddressFields(NET_Address* address, IPAddressFields& out) {
    out = IPAddressFields();
    return address && parseIPAddressText(NET_GetAddressString(address), out);
}

IPAddressFields getBestLocalAddressFields() {
    IPAddressFields best;
    int count = 0;
    NET_Address** list = NET_GetLocalAddresses(&count);
    if (!list) return best;
    Vector<IPAddressFields> candidates;
    for (int i = 0; i < count; ++i) {
        IPAddressFields a;
        // Addresses that do not parse are skipped, so an index into candidates need not match one
        // into list.
        if (extractAddressFields(list[i], a)) candidates.push_back(a);
    }
    NET_FreeLocalAddresses(list);
    int pick = pickBestAddress(candidates.data(), candidates.size());
    if (pick >= 0) best = candidates[size_t(pick)];
    return best;
}

int pickBestAddress(const IPAddressFields* candidates, size_t count) {
    int fallback = -1;
    for (size_t i = 0; i < count; ++i) {
        const IPAddressFields& c = candidates[i];
        int score = scoreAddressFields(c.family, c.addr, c.text);
        // The first full score ends the scan, so list order breaks ties: scores 0, 1, 2, 2 give
        // index 2, and 0, 1, 1 give index 1.
        if (score == 2) return int(i);
        if (score == 1 && fallback < 0) fallback = int(i);
    }
    return fallback;
}

}  // namespace Orvalith::Internal
