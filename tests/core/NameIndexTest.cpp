// The name index against a plain ordered map of the same names and IDs: adds, shared names and
// removals in random order, through several growths of the table and down to nothing again.

#include "core/NameIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

using Orvalith::NameIndex;

namespace {

struct Model {
    std::map<std::string, std::set<uint32_t>> ids;

    // Every name the model holds, or ever held (in `seen`), answers as the model says.
    std::string mismatch(const NameIndex& index, const std::set<std::string>& seen) const {
        size_t held = 0;
        for (const std::string& name : seen) {
            const auto it = ids.find(name);
            const uint32_t want = it == ids.end() || it->second.empty() ? 0 : *it->second.begin();
            held += want != 0;
            const uint32_t got = index.lowest(name);
            if (got != want) return "'" + name + "' gives " + std::to_string(got) + ", not " + std::to_string(want);
        }
        if (index.size() != held) return "holds " + std::to_string(index.size()) + " names, not " + std::to_string(held);
        return "";
    }
};

}  // namespace

TEST(NameIndex, EmptyAndUnknownNamesGiveNoID) {
    NameIndex index;
    EXPECT_EQ(index.lowest("a"), 0u);
    index.remove("a", 1);  // nothing to remove: no effect
    index.add("a", 7);
    EXPECT_EQ(index.lowest("a"), 7u);
    EXPECT_EQ(index.lowest("A"), 0u);
    EXPECT_EQ(index.lowest(""), 0u);
    EXPECT_EQ(index.lowest("a\0b"), 7u) << "a view stops at its size";
    EXPECT_EQ(index.lowest(std::string_view("a\0b", 3)), 0u);
    index.remove("a", 8);  // another ID than the one carrying it
    EXPECT_EQ(index.lowest("a"), 7u);
    index.clear();
    EXPECT_EQ(index.lowest("a"), 0u);
    EXPECT_EQ(index.size(), 0u);
}

// Random steps over a pool of names whose size swings from a handful to thousands, so the table
// grows several times and removals shift slots back across its end; shared names get several IDs.
TEST(NameIndex, AgreesWithAPlainMapThroughRandomChanges) {
    NameIndex index;
    Model model;
    std::set<std::string> seen;
    uint32_t seed = 2024, nextID = 1;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int phase = 0; phase < 6; ++phase) {
        const int target = phase % 2 == 0 ? 400 << phase : 3;  // grow, then shrink almost to nothing
        for (int step = 0; step < 6000; ++step) {
            const bool grow = model.ids.size() < size_t(target) ? next(4) != 0 : next(4) == 0;
            if (grow || model.ids.empty()) {
                // A fresh name mostly; now and then a name in use, shared as a child shares its root's.
                std::string name;
                if (!model.ids.empty() && next(8) == 0) {
                    auto it = model.ids.begin();
                    std::advance(it, next(uint32_t(std::min<size_t>(model.ids.size(), 64))));
                    name = it->first;
                } else {
                    name = "n" + std::to_string(next(1u << 20));
                }
                // Mostly the next ID, as a manager hands them out; sometimes an older one, so the
                // lowest is not always the first added.
                const uint32_t id = next(4) == 0 ? 1 + next(nextID) : nextID++;
                if (model.ids[name].insert(id).second) index.add(name, id);
                seen.insert(name);
            } else {
                auto it = model.ids.begin();
                std::advance(it, next(uint32_t(std::min<size_t>(model.ids.size(), 256))));
                auto id = it->second.begin();
                std::advance(id, next(uint32_t(it->second.size())));
                index.remove(it->first, *id);
                it->second.erase(id);
                if (it->second.empty()) model.ids.erase(it);
            }
            if (step % 1500 == 1499) {
                ASSERT_EQ(model.mismatch(index, seen), "") << "phase " << phase << " step " << step;
            }
        }
        ASSERT_EQ(model.mismatch(index, seen), "") << "end of phase " << phase;
    }
    // Everything removed, in an order unrelated to the adds.
    while (!model.ids.empty()) {
        auto it = model.ids.begin();
        std::advance(it, next(uint32_t(model.ids.size())));
        for (uint32_t id : it->second) index.remove(it->first, id);
        model.ids.erase(it);
    }
    EXPECT_EQ(model.mismatch(index, seen), "");
    EXPECT_EQ(index.size(), 0u);
}
