#include "core/ToolPIMPL.h"
#include "core/MemoryHooks.h"

#include <cctype>
#include <cstring>

#include <zlib.h>

namespace Orvalith {

bool isNotBase64Char(unsigned char c) { return !(std::isalnum(c) || c == '+' || c == '/'); }

int Tool::XOR(void* data, size_t len, unsigned char value) {
    if (!data) return 0;
    unsigned char* p = static_cast<unsigned char*>(data);
    // Sixteen bytes per step; memcpy keeps unaligned buffers legal and compiles to plain loads.
    uint64_t mask = 0x0101010101010101ULL * value;
    size_t i = 0;
    for (; i + 16 <= len; i += 16) {
        uint64_t w[2];
        std::memcpy(w, p + i, 16);
        w[0] ^= mask;
        w[1] ^= mask;
        std::memcpy(p + i, w, 16);
    }
    for (; i < len; ++i) p[i] ^= value;
    return 0;
}

bool Tool::decompressZlib(const void* src, int srcLen, void* dst, int dstLen) {
    // Level files feed this with untrusted data: a negative length must not become a huge one,
    // and a stream that inflates to less than expected must not pass for the whole.
    if (srcLen < 0 || dstLen < 0) return false;
    if ((!src && srcLen) || (!dst && dstLen)) return false;

    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    zs.zalloc = Internal::zng_alloc;
    zs.zfree = Internal::zng_free;
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    zs.avail_in = static_cast<uInt>(srcLen);
    zs.next_out = static_cast<Bytef*>(dst);
    zs.avail_out = static_cast<uInt>(dstLen);
    // inflate refuses a null output pointer even when there is no room to write; an empty
    // destination gets a byte of its own.
    unsigned char none;
    if (!dst) zs.next_out = &none;
    if (inflateInit(&zs) != Z_OK) return false;

    int ret = inflate(&zs, Z_FINISH);
    bool ok = ret == Z_STREAM_END && zs.total_out == static_cast<uLong>(dstLen);
    inflateEnd(&zs);
    return ok;
}

bool Tool::decodeBase64(const String& text, String& out, unsigned int strip) {
    const int8_t* value = pImpl->base64Value;
    // Written through a pointer into room for the longest result, then cut to what was written: a
    // level's layers are tens of kilobytes of text each.
    out.resize(text.size() / 4 * 3 + 2);
    char* const begin = out.data();
    char* to = begin;

    unsigned char group[4];
    int n = 0;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // The 64 digits are letters and digits in every locale, so the table alone accepts them;
        // only the rest needs the locale's answer.
        if (value[c] < 0) {
            if (isNotBase64Char(c)) {
                if (strip) continue;
                break;  // '=' or any other character ends the data
            }
            out.resize(static_cast<size_t>(to - begin));  // what was decoded before it, as written
            return false;  // a locale that calls more letters alphanumeric
        }
        group[n++] = static_cast<unsigned char>(value[c]);
        if (n == 4) {
            to[0] = static_cast<char>((group[0] << 2) | (group[1] >> 4));
            to[1] = static_cast<char>(((group[1] & 0x0F) << 4) | (group[2] >> 2));
            to[2] = static_cast<char>(((group[2] & 3) << 6) | group[3]);
            to += 3;
            n = 0;
        }
    }
    if (n >= 2) {
        if (n == 2) group[2] = 0;
        *to++ = static_cast<char>((group[0] << 2) | (group[1] >> 4));
        if (n == 3) *to++ = static_cast<char>(((group[1] & 0x0F) << 4) | (group[2] >> 2));
    }
    out.resize(static_cast<size_t>(to - begin));
    return true;
}

}  // namespace Orvalith
