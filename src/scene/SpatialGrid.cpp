// The object layer's spatial grid.

#include "scene/SpatialGrid.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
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

// Physics::overlapsAABB(box, query) for a query box known to be valid, in plain comparisons: with
// the query finite, the strict overlap already refuses NaN edges and the infinities that lie
// outside it.
inline bool overlapsQuery(const Physics::AABB& box, const Physics::AABB& query) {
    return box.minX < query.maxX && query.minX < box.maxX && box.minY < query.maxY && query.minY < box.maxY &&
           box.minX >= -FLT_MAX && box.maxX <= FLT_MAX && box.minY >= -FLT_MAX && box.maxY <= FLT_MAX &&
           box.minX <= box.maxX && box.minY <= box.maxY;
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

uint64_t SpatialGrid::newStamp() {
    // 64 bits do not wrap within any program's life, so a stamp an object keeps is never given out
    // again.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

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
    ++changes;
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
    ++changes;
    if (!oversized.empty()) eraseOversized(object);
    if (!getCellsForObjectAABB(object->impl()->shape.aabb, oldCells)) return;
    for (uint64_t key : oldCells) eraseFrom(key, object);
}

void SpatialGrid::updateObject(SceneObject* object, const Physics::AABB& previous) {
    if (!object) return;
    ++changes;
    const Physics::AABB& current = object->impl()->shape.aabb;
    int p[4], c[4];
    const bool prevOk = getCellRangeForAABB(previous, p[0], p[1], p[2], p[3]);
    const bool curOk = getCellRangeForAABB(current, c[0], c[1], c[2], c[3]);
    if (prevOk && curOk && p[0] == c[0] && p[1] == c[1] && p[2] == c[2] && p[3] == c[3]) return;

    // The cells left and entered follow from the two index ranges directly; a box that is invalid
    // or over the cell limit has no cells.
    const bool hadCells = prevOk && cellCount(p[0], p[1], p[2], p[3]) <= kObjectCellLimit;
    const bool hasCells = curOk && cellCount(c[0], c[1], c[2], c[3]) <= kObjectCellLimit;
    auto inRange = [](const int* r, int64_t cx, int64_t cy) {
        return cx >= r[0] && cx <= r[2] && cy >= r[1] && cy <= r[3];
    };
    if (hadCells)
        for (int64_t cy = p[1]; cy <= p[3]; ++cy)
            for (int64_t cx = p[0]; cx <= p[2]; ++cx)
                if (!hasCells || !inRange(c, cx, cy)) eraseFrom(cellKey(int32_t(cx), int32_t(cy)), object);
    if (hasCells)
        for (int64_t cy = c[1]; cy <= c[3]; ++cy)
            for (int64_t cx = c[0]; cx <= c[2]; ++cx)
                if (!hadCells || !inRange(p, cx, cy)) insertInto(cellKey(int32_t(cx), int32_t(cy)), object);

    const bool isOversized = curOk && !hasCells;
    const bool listed = !oversized.empty() && std::find(oversized.begin(), oversized.end(), object) != oversized.end();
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
    // An object lies in every cell of its box's range, so the region meets it in a rectangle of
    // cells; it is taken in that rectangle's first cell only, whose column is the later of the
    // object's first column and the region's (and the same for rows). That needs no mark on the
    // object, and only objects met past the region's first column or row compute where they start.
    const size_t hits = hitCells.size();
    size_t total = oversized.size();
    for (size_t i = 0; i < hits; ++i) total += cells.at(hitCells[i]).list.size();
    candidates.resize(total);
    candidatePlaces.resize(total);
    SceneObject** candidate = candidates.data();
    CandidatePlace* place = candidatePlaces.data();
    for (size_t i = 0; i < hits; ++i) {
        if (i + 4 < hits) __builtin_prefetch(cells.at(hitCells[i + 4]).list.data());
        const CellMap::Cell& cell = cells.at(hitCells[i]);
        const CandidatePlace here{int32_t(uint32_t(cell.key)), int32_t(uint32_t(cell.key >> 32))};
        for (SceneObject* object : cell.list) {
            __builtin_prefetch(object);
            *candidate++ = object;
            *place++ = here;
        }
    }
    // Oversized objects are in no cell: placed in the region's first cell, they are always taken.
    for (SceneObject* object : oversized) {
        *candidate++ = object;
        *place++ = {x0, y0};
    }

    const float size = static_cast<float>(cellSize);
    for (size_t i = 0; i < total; ++i) {
        // Ask for the boxes a few steps ahead: they are the misses of this loop.
        if (i + 8 < total) {
            const SceneObject::PIMPL* ahead = candidates[i + 8]->impl();
            __builtin_prefetch(&ahead->shape.aabb);
            __builtin_prefetch(&ahead->id);
            __builtin_prefetch(&ahead->pendingDestruction);
        }
        const SceneObject::PIMPL& o = *candidates[i]->impl();
        const Physics::AABB& box = o.shape.aabb;
        if (!overlapsQuery(box, query) || o.pendingDestruction.load(std::memory_order_relaxed)) continue;
        const CandidatePlace p = candidatePlaces[i];
        int first;
        if (p.column > x0 && (!cellIndex(box.minX, size, first) || first != p.column)) continue;
        if (p.row > y0 && (!cellIndex(box.minY, size, first) || first != p.row)) continue;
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
    // By ID, then by address; an object registered twice comes once.
    out.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) out[i] = found[uint32_t(keys[i])];
    size_t kept = 0;
    for (size_t i = 0; i < keys.size();) {
        size_t end = i + 1;
        while (end < keys.size() && (keys[end] >> 32) == (keys[i] >> 32)) ++end;
        if (end - i > 1) {
            std::sort(out.begin() + long(i), out.begin() + long(end), std::less<const SceneObject*>());
            for (size_t k = i; k < end; ++k)
                if (k == i || out[k] != out[k - 1]) out[kept++] = out[k];
        } else {
            out[kept++] = out[i];
        }
        i = end;
    }
    out.resize(kept);
}

void SpatialGrid::clear() {
    ++changes;
    cells.clear();
    oversized.clear();
}

}  // namespace Orvalith
