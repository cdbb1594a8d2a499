#pragma once
// Seeded pseudo-random bytes, which no compression shrinks: a block or file of them takes about its
// own size whatever the store, and each seed gives other contents.

#include <cstddef>
#include <cstdint>
#include <string>

namespace OrvalithTest {

inline std::string noiseBytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return s;
}

}  // namespace OrvalithTest
