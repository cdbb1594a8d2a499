#pragma once
// Base64 (standard alphabet, '=' padding) of bytes, for writing the cells of level files in tests,
// fuzz targets and benchmarks; the kit itself only decodes it. Header-only and free of the test
// framework.

#include <cstddef>
#include <cstdint>
#include <string>

namespace OrvalithTest {

inline std::string base64(const void* data, size_t n) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16;
        if (i + 1 < n) v |= uint32_t(p[i + 1]) << 8;
        if (i + 2 < n) v |= p[i + 2];
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < n ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < n ? digits[v & 63] : '=';
    }
    return out;
}

inline std::string base64(const std::string& bytes) { return base64(bytes.data(), bytes.size()); }

}  // namespace OrvalithTest
