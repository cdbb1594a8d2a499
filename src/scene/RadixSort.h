#pragma once
// Stable sorting of short lists by 32-bit keys: a least-significant-digit radix sort over the key
// bytes that differ. Region queries and draw orders sort a few hundred to a few thousand items per
// frame by keys in no particular order, where a comparison sort spends most of its time on
// mispredicted branches.

#include <Orvalith/Memory.h>

#include <bit>
#include <cstddef>
#include <cstdint>

namespace Orvalith::Internal {

// Sorts items by key(item), ascending, keeping the order of equal keys. scratch is a buffer the
// caller keeps between calls.
template <class T, class Key>
void radixSort(Vector<T>& items, Vector<T>& scratch, Key key) {
    if (items.size() < 2) return;
    uint32_t all = ~0u, any = 0;
    for (const T& item : items) {
        const uint32_t k = key(item);
        all &= k;
        any |= k;
    }
    const uint32_t varying = all ^ any;  // bits not shared by every key
    scratch.resize(items.size());
    for (int shift = 0; shift < 32; shift += 8) {
        if (((varying >> shift) & 0xFFu) == 0) continue;
        size_t count[257] = {0};
        for (const T& item : items) ++count[((key(item) >> shift) & 0xFFu) + 1];
        for (int d = 0; d < 256; ++d) count[d + 1] += count[d];
        for (const T& item : items) scratch[count[(key(item) >> shift) & 0xFFu]++] = item;
        items.swap(scratch);
    }
}

// Keys whose unsigned order is the order of the values.
inline uint32_t orderOfInt(int32_t v) { return uint32_t(v) ^ 0x80000000u; }
// NaN sorts after everything and -0 with +0, as float comparisons with NaN taken as +inf do.
inline uint32_t orderOfFloat(float v) {
    if (v != v) v = __builtin_huge_valf();
    if (v == 0.0f) v = 0.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

}  // namespace Orvalith::Internal
