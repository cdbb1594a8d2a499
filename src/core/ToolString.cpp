/*
 * Small text helpers of Tool: bounded copies into C fields, case changes, comparison, integer
 * conversion in both directions, splitting and a date stamp. No method keeps state between calls,
 * so none depends on another having run first. Results leave through the return value or a
 * reference parameter. Both integer parsers add up in uint32_t, where a value that is too large
 * wraps instead of being undefined, and they have no way to report an error.
 */
#include "core/ToolPIMPL.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace Orvalith {

bool Tool::szCopy(char* dst, const char* src, size_t size) {
    // An empty source is refused like a null one, and dst keeps its old content: false does not
    // mean that the field was cleared.
    if (!dst || !src || !*src || size == 0) return false;
    // strnlen: the source need not be terminated within reach of the field.
    if (strnlen(src, size) == size) {
        // A source of size characters or more is cut and still counts as success: with size 4,
        // "abcdef" is stored as "abc".
        std::memcpy(dst, src, size - 1);
        dst[size - 1] = '\0';
    } else {
        // The source is shorter than the field here, so strncpy copies its terminator and fills
        // the rest with zeros; no old bytes remain behind the text.
        std::strncpy(dst, src, size);
    }
    return true;
}

bool Tool::strToLowerCase(String& text) {
    // tolower is undefined for negative values other than EOF, so a char above 0x7F has to pass
    // through unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return true;
}

bool Tool::strToUpperCase(String& text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return true;
}

bool Tool::strCompare(const String& a, const String& b) {
    // Equal lengths are what lets the loop index b with a's positions.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int Tool::strDecToInt(String text) {
    size_t i = 0;
    bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    uint32_t value = 0;
    // Stops at the first byte that is no digit: "-12ab" gives -12, while "" and "abc" give 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + uint32_t(text[i] - '0');
    // Negated while still unsigned, so "-2147483648" reaches INT_MIN without a signed overflow.
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

int Tool::strHexToInt(String text) {
    if (text.empty()) return 0;
    size_t start = 0;
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x')
        start = 2;
    else if (text[0] == '#')
        start = 1;

    uint32_t value = 0;
    uint32_t weight = 1;
    // Runs from the last digit to the first: "1f" adds 15 * 1, then 1 * 16, which is 31. After
    // eight digits the weight has wrapped to 0, so longer texts keep their last eight digits.
    for (size_t i = text.size(); i > start; --i) {
        unsigned char c = static_cast<unsigned char>(text[i - 1]);
        uint32_t digit = (c >= '0' && c <= '9') ? uint32_t(c - '0') : uint32_t(std::toupper(c) - 55);
        value += digit * weight;
        weight *= 16u;
    }
    return static_cast<int>(value);
}

bool Tool::intToStrDec(int value, String& out) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%d", value);
    out = buffer;
    return true;
}

bool Tool::intToStrHex(int value, String& out) {
    char buffer[16];
    // Printed as unsigned, without a prefix: -1 becomes "ffffffff".
    snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned int>(value));
    out = buffer;
    return true;
}

bool Tool::strTovStr(String text, String delimiter, vString& out) {
    // An empty delimiter occurs everywhere and would never stop splitting.
    if (delimiter.empty()) return false;
    // One left-to-right pass: each piece is copied once.
    size_t start = 0;
    for (;;) {
        size_t found = text.find(delimiter, start);
        if (found == String::npos) break;
        // Pieces are appended to what out already holds. "a,,b" split at "," gives "a", an empty
        // piece and "b".
        out.emplace_back(text, start, found - start);
        start = found + delimiter.size();
    }
    // The rest after the last delimiter is always a piece, so an empty text yields one empty
    // string.
    out.emplace_back(text, start, String::npos);
    return true;
}

bool Tool::getDateStamp(String& out) {
    // asctime's layout, built here: asctime and localtime share static buffers across threads,
    // and strftime's names follow the locale.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = time(nullptr);
    struct tm t;
    // Without a local time the stamp is built from zeros and reads "Sun Jan  0 00:00:00 1900".
    if (!localtime_r(&now, &t)) std::memset(&t, 0, sizeof t);
    char buffer[64];
    // The double modulo keeps both table indexes in range even for negative fields: a weekday of
    // -1 becomes 6.
    snprintf(buffer, sizeof buffer, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", days[(t.tm_wday % 7 + 7) % 7],
             months[(t.tm_mon % 12 + 12) % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 1900 + t.tm_year);
    out = buffer;
    return true;
}

}  // namespace Orvalith
