#pragma once
// Stable sorting of short lists by 32- or 64-bit keys: a least-significant-digit radix sort over
// the key bytes that differ. Region queries and draw orders sort a few hundred to a few thousand
// items per frame by keys in no particular order, where a comparison sort spends most of its time
// on mispredicted branches.

#include <Orvalith/Memory.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Orvalith::Internal {

// Sorts items by key(item) (an unsigned 32- or 64-bit key), ascending, keeping the order of equal
// keys. Bytes that every key shares cost no pass. scratch is a buffer the caller keeps between
// calls.
template <class T, class Key>
void radixSort(Vector<T>& items, Vector<T>& scratch, Key key) {
    using K = decltype(key(items.front()));
    static_assert(std::is_same_v<K, uint32_t> || std::is_same_v<K, uint64_t>, "unsigned 32- or 64-bit keys");
    if (items.size() < 2) return;
    K all = ~K(0), any = 0;
    for (const T& item : items) {
        const K k = key(item);
        all &= k;
        any |= k;
    }
    const K varying = all ^ any;  // bits not shared by every key
    scratch.resize(items.size());
    for (unsigned shift = 0; shift < 8 * sizeof(K); shift += 8) {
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
