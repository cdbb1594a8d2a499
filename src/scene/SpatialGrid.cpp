// The object layer's spatial grid.

#include "scene/SpatialGrid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "scene/RadixSort.h"
#include "scene/SceneObjectPrivate.h"

namespace Orvalith {

namespace {

// floor(v / cellSize) as int32; false when it does not fit (checked before any conversion).
bool cellIndex(float v, float cellSize, int& out) {
    const float q = v / cellSize;
    if (!(q >= -2147483648.0f && q < 2147483648.0f)) return false;
    int i = static_cast<int>(q);  // in range, so truncation is defined
    // A tiny negative v divides to -0 (underflow) yet lies in cell -1; this keeps the max edge of
    // a box ending at 0 exclusive.
    if (static_cast<float>(i) > q || (i == 0 && v < 0.0f)) --i;
    out = i;
    return true;
}

// The next float below a finite v.
float nextBelow(float v) {
    if (v == 0.0f) return -std::bit_cast<float>(uint32_t(1));
    uint32_t bits = std::bit_cast<uint32_t>(v);
    bits = v > 0.0f ? bits - 1 : bits + 1;
    return std::bit_cast<float>(bits);
}

// Cells of an index range, saturating instead of overflowing.
int64_t cellCount(int x0, int y0, int x1, int y1) {
    const int64_t w = int64_t(x1) - x0 + 1;
    const int64_t h = int64_t(y1) - y0 + 1;
    if (w < 1 || h < 1) return 0;
    if (w > INT64_MAX / h) return INT64_MAX;
    return w * h;
}

}  // namespace

// ---- Cell map ------------------------------------------------------------------------------------

size_t SpatialGrid::CellMap::slotOf(uint64_t key) const {
    const size_t mask = slots.size() - 1;
    size_t i = mix(key) & mask;
    while (slots[i].index >= 0 && slots[i].key != key) i = (i + 1) & mask;
    return i;
}

const SpatialGrid::CellList* SpatialGrid::CellMap::find(uint64_t key) const {
    if (cells.empty()) return nullptr;
    const Slot& slot = slots[slotOf(key)];
    return slot.index >= 0 ? &cells[size_t(slot.index)].list : nullptr;
}

SpatialGrid::CellList* SpatialGrid::CellMap::find(uint64_t key) {
    return const_cast<CellList*>(static_cast<const CellMap*>(this)->find(key));
}

SpatialGrid::CellList& SpatialGrid::CellMap::operator[](uint64_t key) {
    if ((cells.size() + 1) * 2 > slots.size()) grow();
    Slot& slot = slots[slotOf(key)];
    if (slot.index < 0) {
        slot.key = key;
        slot.index = int32_t(cells.size());
        cells.push_back({key, CellList()});
    }
    return cells[size_t(slot.index)].list;
}

void SpatialGrid::CellMap::erase(uint64_t key) {
    if (cells.empty()) return;
    const size_t mask = slots.size() - 1;
    size_t hole = slotOf(key);
    if (slots[hole].index < 0) return;
    const int32_t index = slots[hole].index;
    // Backward-shift deletion: pull later entries of the probe run into the hole so that no
    // lookup stops early, and no tombstones pile up.
    slots[hole].index = -1;
    for (size_t j = (hole + 1) & mask; slots[j].index >= 0; j = (j + 1) & mask) {
        const size_t home = mix(slots[j].key) & mask;
        const bool stays = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (stays) continue;
        slots[hole] = slots[j];
        slots[j].index = -1;
        hole = j;
    }
    // Keep the cells dense: the last one takes the erased one's place.
    const size_t last = cells.size() - 1;
    if (size_t(index) != last) {
        cells[size_t(index)] = std::move(cells[last]);
        slots[slotOf(cells[size_t(index)].key)].index = index;
    }
    cells.pop_back();
}

void SpatialGrid::CellMap::clear() {
    cells.clear();
    for (Slot& slot : slots) slot.index = -1;
}

void SpatialGrid::CellMap::grow() {
    Vector<Slot> old;
    old.swap(slots);
    slots.assign(old.empty() ? 64 : old.size() * 2, Slot{0, -1});
    for (const Slot& slot : old)
        if (slot.index >= 0) slots[slotOf(slot.key)] = slot;
}

// ---- Grid ----------------------------------------------------------------------------------------

SpatialGrid::SpatialGrid(int size) : cellSize(size > 0 ? size : 64) {}

SpatialGrid::~SpatialGrid() { clear(); }

bool SpatialGrid::getCellRangeForAABB(const Physics::AABB& box, int& x0, int& y0, int& x1, int& y1) const {
    if (!Physics::isValidAABB(box)) return false;
    const float size = static_cast<float>(cellSize);
    const float maxX = box.minX < box.maxX ? nextBelow(box.maxX) : box.maxX;
    const float maxY = box.minY < box.maxY ? nextBelow(box.maxY) : box.maxY;
    int a0, b0, a1, b1;
    if (!cellIndex(box.minX, size, a0) || !cellIndex(box.minY, size, b0) || !cellIndex(maxX, size, a1) ||
        !cellIndex(maxY, size, b1))
        return false;
    x0 = a0;
    y0 = b0;
    x1 = a1;
    y1 = b1;
    return x1 >= x0 && y1 >= y0;
}

bool SpatialGrid::getCellsForAABB(const Physics::AABB& box, Vector<uint64_t>& out, long limit) const {
    out.clear();
    int x0, y0, x1, y1;
    if (!getCellRangeForAABB(box, x0, y0, x1, y1)) return false;
    const int64_t count = cellCount(x0, y0, x1, y1);
    if (count < 1 || (limit > 0 && count > limit)) return false;
    out.reserve(size_t(count));
    for (int64_t cy = y0; cy <= y1; ++cy)
        for (int64_t cx = x0; cx <= x1; ++cx) out.push_back(cellKey(int32_t(cx), int32_t(cy)));
    return true;
}

bool SpatialGrid::getCellsForObjectAABB(const Physics::AABB& box, Vector<uint64_t>& out) const {
    return getCellsForAABB(box, out, kObjectCellLimit);
}

bool SpatialGrid::getCellsForQueryAABB(const Physics::AABB& box, Vector<uint64_t>& out) const {
    return getCellsForAABB(box, out, -1);
}

void SpatialGrid::insertInto(uint64_t key, SceneObject* object) { cells[key].push_back(object); }

void SpatialGrid::eraseFrom(uint64_t key, SceneObject* object) {
    CellList* list = cells.find(key);
    if (!list) return;
    list->erase(std::remove(list->begin(), list->end(), object), list->end());
    if (list->empty()) cells.erase(key);
}

void SpatialGrid::eraseOversized(SceneObject* object) {
    oversized.erase(std::remove(oversized.begin(), oversized.end(), object), oversized.end());
}

bool SpatialGrid::registerObject(SceneObject* object) {
    if (!object) return false;
    const Physics::AABB& box = object->impl()->shape.aabb;
    int x0, y0, x1, y1;
    if (!getCellRangeForAABB(box, x0, y0, x1, y1)) return false;
    if (cellCount(x0, y0, x1, y1) > kObjectCellLimit) {
        oversized.push_back(object);
        return true;
    }
    for (int64_t cy = y0; cy <= y1; ++cy)
        for (int64_t cx = x0; cx <= x1; ++cx) insertInto(cellKey(int32_t(cx), int32_t(cy)), object);
    return true;
}

void SpatialGrid::removeObject(SceneObject* object) {
    if (!object) return;
    if (!oversized.empty()) eraseOversized(object);
    if (!getCellsForObjectAABB(object->impl()->shape.aabb, oldCells)) return;
    for (uint64_t key : oldCells) eraseFrom(key, object);
}

void SpatialGrid::updateObject(SceneObject* object, const Physics::AABB& previous) {
    if (!object) return;
    const Physics::AABB& current = object->impl()->shape.aabb;
    int p[4], c[4];
    const bool prevOk = getCellRangeForAABB(previous, p[0], p[1], p[2], p[3]);
    const bool curOk = getCellRangeForAABB(current, c[0], c[1], c[2], c[3]);
    if (prevOk && curOk && p[0] == c[0] && p[1] == c[1] && p[2] == c[2] && p[3] == c[3]) return;

    removedCells.clear();
    addedCells.clear();
    getCellsForObjectAABB(previous, oldCells);
    getCellsForObjectAABB(current, newCells);
    std::sort(oldCells.begin(), oldCells.end());
    std::sort(newCells.begin(), newCells.end());
    std::set_difference(oldCells.begin(), oldCells.end(), newCells.begin(), newCells.end(),
                        std::back_inserter(removedCells));
    std::set_difference(newCells.begin(), newCells.end(), oldCells.begin(), oldCells.end(),
                        std::back_inserter(addedCells));
    for (uint64_t key : removedCells) eraseFrom(key, object);
    for (uint64_t key : addedCells) insertInto(key, object);

    const bool isOversized = curOk && cellCount(c[0], c[1], c[2], c[3]) > kObjectCellLimit;
    const bool listed = std::find(oversized.begin(), oversized.end(), object) != oversized.end();
    if (isOversized && !listed) oversized.push_back(object);
    if (!isOversized && listed) eraseOversized(object);
}

void SpatialGrid::collectRegion(float x, float y, float w, float h, Vector<SceneObject*>& out) {
    out.clear();
    const Physics::AABB query{x, y, x + w, y + h};
    int x0, y0, x1, y1;
    if (!getCellRangeForAABB(query, x0, y0, x1, y1)) return;

    // The query is a chain of dependent loads (slot, cell, cell list, object, object box) over
    // places scattered in memory. Each step runs over all cells or objects before the next, asking
    // for the next step's memory ahead, so that the loads overlap instead of queueing.
    hitCells.clear();
    if (cellCount(x0, y0, x1, y1) <= int64_t(cells.size())) {
        for (int64_t cy = y0; cy <= y1; ++cy) {
            for (int64_t cx = x0; cx <= x1; ++cx) {
                if (cx + 8 <= x1) cells.prefetch(cellKey(int32_t(cx + 8), int32_t(cy)));
                else if (cy < y1) cells.prefetch(cellKey(int32_t(x0 + (cx + 8 - x1 - 1)), int32_t(cy + 1)));
                const int32_t index = cells.indexOf(cellKey(int32_t(cx), int32_t(cy)));
                if (index >= 0) {
                    __builtin_prefetch(&cells.at(index));
                    hitCells.push_back(index);
                }
            }
        }
    } else {
        // A region larger than the occupied part of the world: walking the occupied cells gives the
        // same objects without a key per covered cell.
        int32_t index = 0;
        for (const CellMap::Cell& cell : cells) {
            const int32_t cx = int32_t(uint32_t(cell.key));
            const int32_t cy = int32_t(uint32_t(cell.key >> 32));
            if (cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1) hitCells.push_back(index);
            ++index;
        }
    }
    candidates.clear();
    const size_t hits = hitCells.size();
    for (size_t i = 0; i < hits; ++i) {
        if (i + 4 < hits) __builtin_prefetch(cells.at(hitCells[i + 4]).list.data());
        for (SceneObject* object : cells.at(hitCells[i]).list) {
            __builtin_prefetch(object);
            candidates.push_back(object);
        }
    }
    candidates.insert(candidates.end(), oversized.begin(), oversized.end());

    const size_t n = candidates.size();
    for (size_t i = 0; i < n; ++i) {
        // Ask for the boxes a few steps ahead: they are the misses of this loop.
        if (i + 10 < n) {
            const SceneObject::PIMPL* ahead = candidates[i + 10]->impl();
            __builtin_prefetch(&ahead->shape.aabb);
            __builtin_prefetch(&ahead->id);
            __builtin_prefetch(&ahead->pendingDestruction);
        }
        const SceneObject::PIMPL& o = *candidates[i]->impl();
        if (Physics::overlapsAABB(o.shape.aabb, query, nullptr) && !o.pendingDestruction.load(std::memory_order_relaxed))
            out.push_back(candidates[i]);
    }
}

void SpatialGrid::queryRegion(float x, float y, float w, float h, Vector<SceneObject*>& out) {
    collectRegion(x, y, w, h, found);
    out.clear();
    // Keys: the ID (biased so that unsigned order is signed order) above the index in found.
    keys.clear();
    for (size_t i = 0; i < found.size(); ++i)
        keys.push_back((uint64_t(Internal::orderOfInt(found[i]->impl()->id)) << 32) | uint64_t(i));
    Internal::radixSort(keys, sortScratch, [](uint64_t k) { return uint32_t(k >> 32); });
    // By ID, then by address; an object met in several cells comes once. Equal IDs are almost
    // always one object seen in several cells.
    out.reserve(keys.size());
    for (size_t i = 0; i < keys.size();) {
        size_t end = i + 1;
        while (end < keys.size() && (keys[end] >> 32) == (keys[i] >> 32)) ++end;
        const size_t first = out.size();
        for (size_t k = i; k < end; ++k) out.push_back(found[uint32_t(keys[k])]);
        if (end - i > 1) {
            std::sort(out.begin() + long(first), out.end(), std::less<const SceneObject*>());
            out.erase(std::unique(out.begin() + long(first), out.end()), out.end());
        }
        i = end;
    }
}

void SpatialGrid::clear() {
    cells.clear();
    oversized.clear();
}

}  // namespace Orvalith
