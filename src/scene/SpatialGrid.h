#pragma once
// A sparse, unbounded uniform grid of square cells mapping each occupied cell to the objects whose
// world box touches it; an object layer finds the objects of a region through it. It has no lock
// of its own: the owning layer calls it only while holding its lock.
//
// Cell (cx, cy) holds the floored cell indices of a point; its key is cy (32-bit two's
// complement) in the high half and cx in the low half. A box's max edges are exclusive. An object
// occupies at most kObjectCellLimit cells, which bounds the cost of inserting, moving and removing
// it; an object whose box is larger lives in a short list of oversized objects that every query
// tests as well, so a level's large zone or background object stays findable.

#include <Orvalith/Physics.h>

#include <cstdint>
#include <utility>

namespace Orvalith {

class SceneObject;

class SpatialGrid {
public:
    static constexpr long kObjectCellLimit = 256;

    // cellSize <= 0 becomes 64.
    explicit SpatialGrid(int cellSize);
    ~SpatialGrid();
    SpatialGrid(const SpatialGrid&) = delete;
    SpatialGrid& operator=(const SpatialGrid&) = delete;

    static uint64_t cellKey(int32_t cx, int32_t cy) {
        return (uint64_t(uint32_t(cy)) << 32) | uint32_t(cx);
    }

    // Cell index range of a box (max edges exclusive unless the box is flat on that axis). False,
    // with the indices untouched, for an inverted or non-finite box or one whose indices do not
    // fit in 32 bits.
    bool getCellRangeForAABB(const Physics::AABB& box, int& x0, int& y0, int& x1, int& y1) const;
    // Empties out, then appends the keys of the box's cells row by row (rows outer, columns
    // inner). False when the range fails, or when limit > 0 and the box covers more cells.
    bool getCellsForAABB(const Physics::AABB& box, Vector<uint64_t>& out, long limit) const;
    bool getCellsForObjectAABB(const Physics::AABB& box, Vector<uint64_t>& out) const;
    bool getCellsForQueryAABB(const Physics::AABB& box, Vector<uint64_t>& out) const;

    // Adds the object to every cell of its box, or to the oversized list when the box covers more
    // than kObjectCellLimit cells. False for null or an invalid box. No duplicate check.
    bool registerObject(SceneObject* object);
    // Takes every occurrence of the object out of the cells of its current box and out of the
    // oversized list; empty cells are erased.
    void removeObject(SceneObject* object);
    // Moves the object from the cells of previous to those of its current box, touching only the
    // cells it leaves or enters; nothing while its cell range stays the same.
    void updateObject(SceneObject* object, const Physics::AABB& previous);
    // Objects not marked for destruction whose box strictly overlaps {x, y, x + w, y + h}, each
    // once, sorted by ID (signed) then by address. Empty for a negative size or an invalid box.
    void queryRegion(float x, float y, float w, float h, Vector<SceneObject*>& out);
    // The objects queryRegion finds, in no particular order, each once (an object registered twice
    // comes twice): for callers that order the result themselves.
    void collectRegion(float x, float y, float w, float h, Vector<SceneObject*>& out);
    // Forgets every cell and oversized object (the objects themselves are untouched).
    void clear();

    // Changes whenever an object enters, leaves or moves (even inside its cells) or the grid is
    // cleared: a caller that kept a region's result may reuse it while this stays the same.
    uint64_t version() const { return changes; }
    // A number no earlier call returned, in any grid.
    static uint64_t newStamp();

    using CellList = Vector<SceneObject*>;

    // The occupied cells: an open-addressing table (linear probing, power-of-two size, at most
    // half full) of keys pointing into a dense array of cells. A lookup costs one probe run
    // instead of a bucket chain; iteration walks the dense array (in no particular order).
    class CellMap {
    public:
        struct Cell {
            uint64_t key;
            CellList list;
        };
        // The cell's list, or null.
        const CellList* find(uint64_t key) const;
        CellList* find(uint64_t key);
        // The cell's list, created empty when missing (lists held before may move).
        CellList& operator[](uint64_t key);
        void erase(uint64_t key);
        // Lookups in steps, so that a query can start the memory loads of many cells before it
        // needs them: the index of a key's cell (-1 when missing) and the cell at an index.
        void prefetch(uint64_t key) const {
            if (!slots.empty()) __builtin_prefetch(&slots[mix(key) & (slots.size() - 1)]);
        }
        int32_t indexOf(uint64_t key) const { return cells.empty() ? -1 : slots[slotOf(key)].index; }
        const Cell& at(int32_t index) const { return cells[size_t(index)]; }
        void clear();
        size_t size() const { return cells.size(); }
        bool empty() const { return cells.empty(); }
        Vector<Cell>::const_iterator begin() const { return cells.begin(); }
        Vector<Cell>::const_iterator end() const { return cells.end(); }

    private:
        struct Slot {
            uint64_t key;
            int32_t index;  // into cells; -1 empty
        };
        static size_t mix(uint64_t k) {
            // Mixes both halves: the raw key would cluster a row's cells.
            k ^= k >> 33;
            k *= 0xff51afd7ed558ccdULL;
            k ^= k >> 33;
            return size_t(k);
        }
        size_t slotOf(uint64_t key) const;  // the key's slot, or an empty slot where it would go
        void grow();
        Vector<Cell> cells;
        Vector<Slot> slots;
    };

    int32_t cellSize;
    CellMap cells;
    // Scratch list of removeObject, kept so removing objects reuses its storage (updateObject
    // walks the two cell ranges and needs none).
    Vector<uint64_t> oldCells;
    // Objects whose box covers more than kObjectCellLimit cells.
    Vector<SceneObject*> oversized;
    // Scratch of the queries: occupied cells, candidates with where they were met, then sort keys
    // of the kept ones.
    Vector<int32_t> hitCells;
    struct CandidatePlace {
        int32_t column, row;  // of the cell the candidate was met in
    };
    Vector<SceneObject*> candidates;
    Vector<CandidatePlace> candidatePlaces;
    Vector<SceneObject*> found;
    Vector<uint64_t> keys;
    Vector<uint64_t> sortScratch;

private:
    uint64_t changes = 0;
    void insertInto(uint64_t key, SceneObject* object);
    void eraseFrom(uint64_t key, SceneObject* object);
    void eraseOversized(SceneObject* object);
};

}  // namespace Orvalith
