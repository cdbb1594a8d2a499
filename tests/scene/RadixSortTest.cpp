/*
 * Checks the radix sort against std::stable_sort, and the key maps that turn signed and float
 * values into unsigned keys. Each key list runs twice through one templated helper, first as
 * 64-bit keys and then folded to 32 bits. The map test needs no sorting: it compares the keys of
 * neighbouring values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "scene/RadixSort.h"

using namespace Orvalith;

namespace {

// Items carry their original place, so a sort that is not stable shows.
template <class K>
void checkAgainstStableSort(const std::vector<K>& keys, const char* what) {
    using Item = std::pair<K, uint32_t>;
    Vector<Item> items, scratch;
    std::vector<Item> expected;
    for (uint32_t i = 0; i < keys.size(); ++i) {
        items.push_back({keys[i], i});
        expected.push_back({keys[i], i});
    }
    std::stable_sort(expected.begin(), expected.end(), [](const Item& a, const Item& b) { return a.first < b.first; });
    Internal::radixSort(items, scratch, [](const Item& item) { return item.first; });
    // The result is read from items, so the sort must finish there and not in scratch, however
    // many passes it makes.
    EXPECT_EQ(std::vector<Item>(items.begin(), items.end()), expected) << what;
}

}  // namespace

TEST(RadixSortTest, MatchesAStableSortForEveryKeyShape) {
    // The fixed seed repeats the same keys each run; a new random case placed among the others
    // changes the keys of those after it.
    std::mt19937_64 rng(99);
    auto many = [&](size_t n, uint64_t mask, uint64_t fixed) {
        std::vector<uint64_t> out;
        for (size_t i = 0; i < n; ++i) out.push_back((rng() & mask) | fixed);
        return out;
    };
    const struct {
        const char* what;
        std::vector<uint64_t> keys;
    } cases[] = {
        {"empty", {}},
        {"one", {7}},
        {"two reversed", {9, 3}},
        {"all equal", std::vector<uint64_t>(50, 0xABCDu)},
        {"few distinct: stability", many(500, 0x3, 0)},
        {"low bytes vary", many(300, 0xFFFF, 0x1234000000000000u)},
        {"only the top byte varies", many(300, 0xFF00000000000000u, 0x55)},
        {"every byte varies", many(5000, ~uint64_t(0), 0)},
        {"bytes 1 and 5 vary", many(400, 0x0000FF000000FF00u, 0)},
    };
    for (const auto& c : cases) {
        checkAgainstStableSort<uint64_t>(c.keys, c.what);
        std::vector<uint32_t> narrow;
        // Folding keeps variation from the upper half, which plain truncation would lose:
        // 0xAA00000000000055 becomes 0xAA000055.
        for (uint64_t k : c.keys) narrow.push_back(uint32_t(k ^ (k >> 32)));
        checkAgainstStableSort<uint32_t>(narrow, c.what);
    }
}

// The order-preserving key maps: unsigned order of the keys is the order of the values, -0 sorts
// with +0 and NaN after everything.
TEST(RadixSortTest, KeyMapsKeepTheValuesOrder) {
    // Values must stay strictly ascending, since only neighbours are compared.
    const int32_t ints[] = {INT32_MIN, -5, -1, 0, 1, 7, INT32_MAX};
    for (size_t i = 1; i < std::size(ints); ++i)
        EXPECT_LT(Internal::orderOfInt(ints[i - 1]), Internal::orderOfInt(ints[i])) << ints[i];
    const float floats[] = {-__builtin_huge_valf(), -1e30f, -2.5f, -1e-30f, 0.0f, 1e-30f, 3.0f, 1e30f,
                            __builtin_huge_valf()};
    for (size_t i = 1; i < std::size(floats); ++i)
        EXPECT_LT(Internal::orderOfFloat(floats[i - 1]), Internal::orderOfFloat(floats[i])) << floats[i];
    EXPECT_EQ(Internal::orderOfFloat(-0.0f), Internal::orderOfFloat(0.0f));
    // NaN ties with +infinity, so a stable sort leaves the two in input order.
    EXPECT_EQ(Internal::orderOfFloat(__builtin_nanf("")), Internal::orderOfFloat(__builtin_huge_valf()));
}
