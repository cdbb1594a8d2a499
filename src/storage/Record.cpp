/*
 * Reads and writes little-endian records byte by byte, so neither the machine's byte order nor
 * alignment matters. The reads go through take, which checks the bounds and advances the position;
 * signed and float values travel as the bits of a u32. The writer only appends, except for
 * patchU32, which overwrites a value already written.
 */
#include "storage/Record.h"

#include <cstring>

namespace Orvalith::Internal {

namespace {

inline uint32_t readLE32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void writeLE32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

// A null buffer counts as empty whatever size is given, so the first read of a byte or more fails.
RecordReader::RecordReader(const void* d, size_t n) : data(static_cast<const unsigned char*>(d)), size(d ? n : 0) {}

const unsigned char* RecordReader::take(size_t n) {
    // pos never passes size, so size - pos cannot wrap, while pos + n could for a huge n. With
    // size 10 and pos 8, take(4) finds 4 > 2, fails and leaves pos at 8.
    if (!good || n > size - pos) {
        good = false;
        return nullptr;
    }
    const unsigned char* p = data + pos;
    pos += n;
    return p;
}

bool RecordReader::u8(uint8_t& v) {
    const unsigned char* p = take(1);
    if (p) v = p[0];
    return p != nullptr;
}

bool RecordReader::u16(uint16_t& v) {
    const unsigned char* p = take(2);
    if (p) v = uint16_t(p[0] | p[1] << 8);
    return p != nullptr;
}

bool RecordReader::u32(uint32_t& v) {
    const unsigned char* p = take(4);
    if (p) v = readLE32(p);
    return p != nullptr;
}

bool RecordReader::i32(int32_t& v) {
    uint32_t u;
    if (!u32(u)) return false;
    v = int32_t(u);
    return true;
}

bool RecordReader::f32(float& v) {
    uint32_t u;
    if (!u32(u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
}

bool RecordReader::bytes(void* out, size_t n) {
    const unsigned char* p = take(n);
    if (p && n) std::memcpy(out, p, n);
    return p != nullptr;
}

bool RecordReader::text(char* out, size_t n) {
    if (n == 0) return ok();
    const unsigned char* p = take(n);
    if (!p) return false;
    std::memcpy(out, p, n);
    out[n - 1] = 0;
    return true;
}

bool RecordReader::skip(size_t n) { return take(n) != nullptr; }

RecordWriter::RecordWriter(Vector<unsigned char>& o) : out(o) {}

void RecordWriter::u8(uint8_t v) { out.push_back(v); }

void RecordWriter::u16(uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void RecordWriter::u32(uint32_t v) {
    unsigned char b[4];
    writeLE32(b, v);
    out.insert(out.end(), b, b + 4);
}

void RecordWriter::i32(int32_t v) { u32(uint32_t(v)); }

void RecordWriter::f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    u32(u);
}

void RecordWriter::bytes(const void* in, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(in);
    if (n) out.insert(out.end(), p, p + n);
}

void RecordWriter::text(const char* s, size_t n) {
    if (n == 0) return;
    // With n 8, "abc" gives 3 characters and 5 zeros, ten characters are cut to 7 and one zero,
    // and a null text gives 8 zeros.
    const size_t len = s ? strnlen(s, n - 1) : 0;
    bytes(s, len);
    zeros(n - len);
}

void RecordWriter::zeros(size_t n) { out.insert(out.end(), n, 0); }

bool RecordWriter::patchU32(size_t at, uint32_t v) {
    if (at > out.size() || out.size() - at < 4) return false;
    writeLE32(out.data() + at, v);
    return true;
}

}  // namespace Orvalith::Internal
