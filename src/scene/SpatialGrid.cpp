// The object layer's spatial grid.

#include "scene/SpatialGrid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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

bool queryOrder(const SceneObject* a, const SceneObject* b) {
    const int32_t ia = a->impl()->id;
    const int32_t ib = b->impl()->id;
    if (ia != ib) return ia < ib;
    return std::less<const SceneObject*>()(a, b);
}

}  // namespace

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
    auto it = cells.find(key);
    if (it == cells.end()) return;
    CellList& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), object), list.end());
    if (list.empty()) cells.erase(it);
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

void SpatialGrid::queryRegion(float x, float y, float w, float h, Vector<SceneObject*>& out) const {
    out.clear();
    const Physics::AABB query{x, y, x + w, y + h};
    int x0, y0, x1, y1;
    if (!getCellRangeForAABB(query, x0, y0, x1, y1)) return;

    auto gather = [&](const CellList& list) {
        for (SceneObject* object : list) {
            const SceneObject::PIMPL& o = *object->impl();
            if (o.pendingDestruction.load(std::memory_order_relaxed)) continue;
            if (Physics::overlapsAABB(o.shape.aabb, query, nullptr)) out.push_back(object);
        }
    };

    if (cellCount(x0, y0, x1, y1) <= int64_t(cells.size())) {
        for (int64_t cy = y0; cy <= y1; ++cy)
            for (int64_t cx = x0; cx <= x1; ++cx) {
                auto it = cells.find(cellKey(int32_t(cx), int32_t(cy)));
                if (it != cells.end()) gather(it->second);
            }
    } else {
        // A region larger than the occupied part of the world: walking the occupied cells gives the
        // same objects without a key per covered cell.
        for (const auto& [key, list] : cells) {
            const int32_t cx = int32_t(uint32_t(key));
            const int32_t cy = int32_t(uint32_t(key >> 32));
            if (cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1) gather(list);
        }
    }
    gather(oversized);

    std::sort(out.begin(), out.end(), queryOrder);
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void SpatialGrid::clear() {
    cells.clear();
    oversized.clear();
}

}  // namespace Orvalith
