/*
 * Independent helpers for terminal detection, size formatting, trimming, processor naming,
 * placement, audio type lookup and number reading. Naming the processor asks CPUID first, then
 * /proc/cpuinfo, and trims whichever text it got. Number reading parses in a "C" locale and then
 * narrows the double to float step by step. The tracker set and the locale are function-local
 * statics, built on first use and kept.
 */
#include "core/Internal.h"

#include <cctype>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace Orvalith {
namespace Internal {

bool colourOutput(FILE* stream) {
    if (!stream) return false;
    const char* noColour = std::getenv("NO_COLOR");
    if (noColour && noColour[0]) return false;
    const int fd = fileno(stream);
    return fd >= 0 && isatty(fd) == 1;
}

const char* getErrorCodeString(int) { return "Unknown"; }

int getHumanReadableSize(int64_t bytes, char* buffer, int size, int decimals) {
    // A negative size would turn into a huge length for snprintf.
    if (!buffer || size < 0) {
        buffer = nullptr;
        size = 0;
    }
    // Taking the magnitude as a double avoids negating the smallest int64_t, which would overflow.
    double v = std::fabs(static_cast<double>(bytes));
    if (v < 1024.0) return snprintf(buffer, static_cast<size_t>(size), "%" PRId64 "%s", bytes, " B");

    static const char* const units[] = {" KB", " MB", " GB", " TB"};
    int unit = -1;
    // 1536 leaves the loop as 1.5 with unit 0: "1.50 KB", or "1 KB" without decimals, as the cast
    // below truncates. Entry needs v >= 1024, so unit is at least 0 afterwards; the limit of 3
    // keeps larger values in TB.
    while (v >= 1024.0 && unit < 3) {
        v /= 1024.0;
        ++unit;
    }
    if (bytes < 0) v = -v;
    if (decimals) return snprintf(buffer, static_cast<size_t>(size), "%.2f%s", v, units[unit]);
    return snprintf(buffer, static_cast<size_t>(size), "%" PRId64 "%s", static_cast<int64_t>(v), units[unit]);
}

char* trimWhitespace(char* text) {
    if (!text) return text;
    while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (!*text) return text;
    // At least one character that is not white space remains here, so end starts inside the text
    // and stops at that character at the latest.
    char* end = text + std::strlen(text) - 1;
    while (end > text && std::isspace(static_cast<unsigned char>(*end))) --end;
    end[1] = '\0';
    return text;
}

namespace {

// The brand string of CPUID leaves 0x80000002..4 (48 bytes), or false when the processor has none.
bool cpuBrandString(char* out, size_t size) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int regs[12];
    if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000004u) return false;
    for (unsigned int i = 0; i < 3; ++i)
        __get_cpuid(0x80000002u + i, &regs[4 * i], &regs[4 * i + 1], &regs[4 * i + 2], &regs[4 * i + 3]);
    char brand[49];
    std::memcpy(brand, regs, 48);
    brand[48] = '\0';
    if (!brand[0]) return false;
    snprintf(out, size, "%s", brand);
    return true;
#else
    (void)out;
    (void)size;
    return false;
#endif
}

// The "model name" line of /proc/cpuinfo, for processors without a CPUID brand string.
bool cpuInfoModelName(char* out, size_t size) {
    FILE* f = std::fopen("/proc/cpuinfo", "r");
    if (!f) return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "model name", 10) != 0) continue;
        const char* colon = std::strchr(line, ':');
        if (!colon) continue;
        // What follows the colon still has its leading space and newline; getCPUNameString trims
        // them.
        snprintf(out, size, "%s", colon + 1);
        found = true;
    }
    std::fclose(f);
    return found;
}

}  // namespace

String getCPUNameString() {
    char name[256] = {0};
    if (!cpuBrandString(name, sizeof name) && !cpuInfoModelName(name, sizeof name)) return String();
    return String(trimWhitespace(name));
}

// The value is an offset from the aligned place: with value 10, size 100 and extent 400, centring
// gives 160 and bottom or right 310. A negative value moves the object inwards from the bottom or
// right edge.
float resolvePosition(const Position& position, float size, float extent) {
    switch (position.helper) {
        case PH_CENTER: return position.value + (extent - size) / 2.0f;
        case PH_BOTTOM:
        case PH_RIGHT: return position.value + (extent - size);
        default: return position.value;
    }
}

int getAudioTypeFromExt(const String& extension) {
    String ext(extension);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    // An extension that matches no format here, such as "mod", falls through to the tracker set
    // and gets 2.
    if (ext.size() == 3) {
        if (ext == "wav" || ext == "voc") return 1;
        if (ext == "ogg") return 3;
        if (ext == "mp3") return 4;
    } else if (ext.size() == 4) {
        if (ext == "aiff") return 1;
        if (ext == "flac") return 5;
    }

    // Host-allocated views of literals: the set may outlive the kit's allocator at process exit.
    static const std::unordered_set<std::string_view> trackers = {
        "669",  "abk",  "amf",    "arch", "asylum", "chip", "coco", "dbm",  "digi", "dt",   "emod",
        "far",  "flt",  "fnk",    "gal4", "gal5",   "gdm",  "hmn",  "ice",  "imf",  "ims",  "it",
        "liq",  "masi", "masi16", "mdl",  "med2",   "med3", "med4", "mfp",  "mgt",  "mmd1", "mmd3",
        "mod",  "mtm",  "muse",   "no",   "okt",    "pt3",  "ptm",  "rtm",  "s3m",  "sfx",  "st",
        "stim", "stm",  "stx",    "sym",  "ult",    "umx",  "xm",   "xmf"};
    return trackers.count(std::string_view(ext.data(), ext.size())) ? 2 : 6;
}

}  // namespace Internal
locale_t Internal::cLocale() {
    // Initialised once even when threads arrive together. A failed newlocale is kept too, and
    // strToFloatC then reads in the current locale.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

float Internal::strToFloatC(const char* text, char** end) {
    const locale_t c = cLocale();
    const double value = c ? strtod_l(text, end, c) : std::strtod(text, end);
    // No conversion of a double beyond float's range (undefined in C++): from FLT_MAX plus half
    // an ulp on the result is an infinity.
    constexpr double kOverflow = 0x1.ffffffp127;
    if (value >= kOverflow) return HUGE_VALF;
    if (value <= -kOverflow) return -HUGE_VALF;
    // Values between FLT_MAX and the threshold round down: 3.4028235e38 becomes FLT_MAX, while
    // 1e39 has already left as infinity. NaN fails all four comparisons and reaches the cast.
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

}  // namespace Orvalith
