#pragma once
// Reading a whole file, as every fuzz target and seed writer needs it.

#include <cstddef>
#include <cstdio>

namespace FuzzSupport {

// The whole file appended to out (a std::string or a byte vector); false when it cannot be read or
// nothing was read.
template <class Bytes>
inline bool readFile(const char* path, Bytes& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return !out.empty();
}

}  // namespace FuzzSupport
