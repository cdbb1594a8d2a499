#include "core/NameIndex.h"

#include <utility>
#include <xxhash.h>

namespace Orvalith {

uint64_t NameIndex::hashOf(std::string_view name) { return XXH3_64bits(name.data(), name.size()); }

size_t NameIndex::slotOf(std::string_view name, uint64_t hash) const {
    const size_t mask = slots.size() - 1;
    const uint32_t tag = static_cast<uint32_t>(hash);
    for (size_t i = tag & mask;; i = (i + 1) & mask) {
        const Slot& s = slots[i];
        if (s.entry == 0) return i;
        if (s.tag == tag && std::string_view(entries[s.entry - 1].name) == name) return i;
    }
}

uint32_t NameIndex::lowest(std::string_view name) const {
    if (entries.empty()) return 0;
    const Slot& s = slots[slotOf(name, hashOf(name))];
    return s.entry == 0 ? 0 : entries[s.entry - 1].lowest;
}

void NameIndex::add(std::string_view name, uint32_t id) {
    // Kept at most half full, so that a walk ends after a few slots.
    if ((entries.size() + 1) * 2 > slots.size()) grow();
    const uint64_t hash = hashOf(name);
    Slot& s = slots[slotOf(name, hash)];
    if (s.entry == 0) {
        Entry& e = entries.emplace_back();
        e.name.assign(name.data(), name.size());
        e.hash = hash;
        e.lowest = id;
        s.tag = static_cast<uint32_t>(hash);
        s.entry = static_cast<uint32_t>(entries.size());
        return;
    }
    Entry& e = entries[s.entry - 1];
    if (!e.others) {
        e.others.reset(new (std::nothrow) Sharers);
        if (!e.others) Internal::fatalError("Out of memory for the name index.");
    }
    if (id < e.lowest) std::swap(id, e.lowest);
    // IDs only grow, so a new sharer (a new child) goes at the end.
    e.others->ids.insert(e.others->ids.end(), id);
}

void NameIndex::remove(std::string_view name, uint32_t id) {
    if (entries.empty()) return;
    const size_t slot = slotOf(name, hashOf(name));
    if (slots[slot].entry == 0) return;
    Entry& e = entries[slots[slot].entry - 1];
    const bool shared = e.others && !e.others->ids.empty();
    if (id != e.lowest) {
        if (shared) e.others->ids.erase(id);
    } else if (shared) {
        e.lowest = *e.others->ids.begin();
        e.others->ids.erase(e.others->ids.begin());
    } else {
        eraseSlot(slot);
    }
}

void NameIndex::eraseSlot(size_t slot) {
    const size_t mask = slots.size() - 1;
    const uint32_t gone = slots[slot].entry;
    // The last entry moves into the freed place; the slot naming it follows.
    if (gone != entries.size()) {
        Entry& last = entries.back();
        size_t i = static_cast<uint32_t>(last.hash) & mask;
        while (slots[i].entry != entries.size()) i = (i + 1) & mask;
        slots[i].entry = gone;
        entries[gone - 1] = std::move(last);
    }
    entries.pop_back();
    // Slots after the freed one move back when their home is not between it and them, so that
    // every slot stays reachable from its home without a gap.
    size_t hole = slot;
    for (size_t j = (slot + 1) & mask; slots[j].entry != 0; j = (j + 1) & mask) {
        const size_t home = slots[j].tag & mask;
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays) continue;
        slots[hole] = slots[j];
        hole = j;
    }
    slots[hole] = Slot{};
}

void NameIndex::grow() {
    const size_t size = slots.empty() ? 16 : slots.size() * 2;
    slots.assign(size, Slot{});
    const size_t mask = size - 1;
    for (size_t e = 0; e < entries.size(); ++e) {
        const uint32_t tag = static_cast<uint32_t>(entries[e].hash);
        size_t i = tag & mask;
        while (slots[i].entry != 0) i = (i + 1) & mask;
        slots[i] = Slot{tag, static_cast<uint32_t>(e + 1)};
    }
}

void NameIndex::clear() {
    entries.clear();
    slots.clear();
}

}  // namespace Orvalith
