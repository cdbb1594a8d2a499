#pragma once
// The open objects' names of one manager, each to the IDs carrying it, so that finding a name
// costs the same with ten objects or a hundred thousand open.
//
// Built for the lookup every create, load, child and rename makes: one hash of the name, then a
// walk of a few adjacent 8-byte slots in one array (a power of two long, so no division), and the
// one entry the matching slot names. A standard unordered map divides once per node it visits and
// reaches each entry through two pointers, which at a hundred thousand names costs more than the
// hash itself. Slots are probed linearly and kept at most half full; removing one shifts the
// slots after it back, so there are no tombstones and a lookup never walks past stale slots.

#include <Orvalith/Memory.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string_view>

namespace Orvalith {

class NameIndex {
public:
    // The lowest ID carrying the name (the oldest of them, the root of a family), or 0.
    uint32_t lowest(std::string_view name) const;
    // One more ID carries the name (IDs are never 0).
    void add(std::string_view name, uint32_t id);
    // The ID no longer carries the name; nothing when it did not.
    void remove(std::string_view name, uint32_t id);
    // Distinct names held.
    size_t size() const { return entries.size(); }
    void clear();

private:
    // Most names have one object: its ID is held in the entry, and only names shared by several
    // objects (children share their root's) get a set for the others.
    struct Sharers : CMemAllocator {
        std::set<uint32_t, std::less<uint32_t>, stl_allocator<uint32_t>> ids;
    };
    struct Entry {
        String name;
        uint64_t hash = 0;
        uint32_t lowest = 0;
        std::unique_ptr<Sharers> others;
    };
    // An empty slot has entry 0; otherwise entry is the index in entries plus one, and tag the low
    // half of the name's hash (its home slot is tag & mask, and a differing tag spares the
    // comparison of names).
    struct Slot {
        uint32_t tag = 0;
        uint32_t entry = 0;
    };

    static uint64_t hashOf(std::string_view name);
    // The slot holding the name, or the empty slot where it would go.
    size_t slotOf(std::string_view name, uint64_t hash) const;
    void grow();
    void eraseSlot(size_t slot);

    Vector<Slot> slots;  // empty, or a power of two long
    Vector<Entry> entries;
};

}  // namespace Orvalith
