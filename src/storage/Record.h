#pragma once
// Bounded reading and writing of fixed little-endian records: the archive's header and table
// entries, and the records every block kind keeps inside its blocks. Data read from a file is
// untrusted, so every read is checked against the end of the buffer and fixed text fields always
// come out zero-terminated.

#include <Orvalith/Memory.h>

#include <cstddef>
#include <cstdint>

namespace Orvalith::Internal {

// Reads from a byte buffer it does not own. The first read that would pass the end fails, leaves
// its output untouched and makes every later read fail too, so a record can be read field by field
// and checked once with ok().
class RecordReader {
public:
    RecordReader(const void* data, size_t size);

    bool u8(uint8_t& v);
    bool u16(uint16_t& v);
    bool u32(uint32_t& v);
    bool i32(int32_t& v);
    bool f32(float& v);
    bool bytes(void* out, size_t n);
    // A fixed text field of n bytes copied to out (n bytes); out[n - 1] is forced to zero.
    bool text(char* out, size_t n);
    bool skip(size_t n);

    bool ok() const { return good; }
    size_t offset() const { return pos; }
    size_t remaining() const { return size - pos; }

private:
    const unsigned char* take(size_t n);

    const unsigned char* data;
    size_t size;
    size_t pos = 0;
    bool good = true;
};

// Appends a record to a byte vector.
class RecordWriter {
public:
    explicit RecordWriter(Vector<unsigned char>& out);

    void u8(uint8_t v);
    void u16(uint16_t v);
    void u32(uint32_t v);
    void i32(int32_t v);
    void f32(float v);
    void bytes(const void* in, size_t n);
    // A fixed text field of n bytes: at most n - 1 characters of text (read no further than that),
    // the rest zero.
    void text(const char* s, size_t n);
    void zeros(size_t n);
    // Overwrites 4 bytes written earlier at offset at; false when they lie past the end.
    bool patchU32(size_t at, uint32_t v);

    size_t size() const { return out.size(); }

private:
    Vector<unsigned char>& out;
};

}  // namespace Orvalith::Internal
