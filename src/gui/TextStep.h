#pragma once
// Stepping over whole UTF-8 sequences in edited text, so that the cursor never lands inside one
// and an erase never leaves a stray byte behind.

#include <Orvalith/Memory.h>

#include <cstddef>

namespace Orvalith::Internal {

inline bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte index after the UTF-8 sequence starting at i (i below the size).
inline size_t nextChar(const String& s, size_t i) {
    size_t j = i + 1;
    while (j < s.size() && isUtf8Continuation(s[j]) && j - i < 4) ++j;
    return j;
}

// Byte index of the UTF-8 sequence ending before i (i above 0); never below floor.
inline size_t prevChar(const String& s, size_t i, size_t floor = 0) {
    size_t j = i - 1;
    while (j > floor && isUtf8Continuation(s[j]) && i - j < 4) --j;
    return j;
}

}  // namespace Orvalith::Internal
