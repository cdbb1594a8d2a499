/*
 * Drives a uniform spatial grid with plain objects and checks both its answers and its stored
 * state, reading the cell map and the oversized list directly. Objects enter through registration,
 * move through updates that are given their old box, and leave through removal, while region
 * queries report what overlaps. The first tests pin down how boxes turn into cell keys and where
 * the cell limit lies, and the later ones build on that with single objects. The last test checks
 * the whole against a brute-force scan of random objects. Each test owns its objects and the grid
 * keeps bare pointers, so an object must stay alive while the grid still lists it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "scene/SceneObjectPrivate.h"
#include "scene/SpatialGrid.h"

using namespace Orvalith;
using AABB = Physics::AABB;

namespace {

// NaN compares false with everything, so a plain "max < min" test would not reject a box that
// contains it.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The id is written into the private state, which lets a test choose negative or repeated IDs.
std::unique_ptr<SceneObject> makeObject(int id, float x, float y, float w, float h) {
    std::unique_ptr<SceneObject> o(new (std::nothrow) SceneObject());
    o->impl()->id = id;
    o->setSize(w, h);
    o->setPosition(x, y);
    return o;
}

// Keeps the order of the input, so comparing the result also checks the order of a query.
std::vector<int> ids(const Vector<SceneObject*>& objects) {
    std::vector<int> out;
    for (SceneObject* o : objects) out.push_back(o->getID());
    return out;
}

// The grid's cells as plain data, to compare states.
std::map<uint64_t, std::vector<SceneObject*>> snapshot(const SpatialGrid& grid) {
    // The order inside each cell is kept, so two snapshots are equal only if every list has the
    // same objects in the same sequence.
    std::map<uint64_t, std::vector<SceneObject*>> out;
    for (const auto& [key, list] : grid.cells) out[key].assign(list.begin(), list.end());
    return out;
}

}  // namespace

// A key holds the row in its high 32 bits and the column in its low 32 bits, each as a two's
// complement number. With 64-pixel cells, x from -65 to 0 covers columns -2 and -1, as -65/64
// rounds down to -2 and the maximum edge is exclusive; in row -1 that gives 0xFFFFFFFFFFFFFFFE and
// 0xFFFFFFFFFFFFFFFF. A box of zero size still gets the one cell its point lies in.
TEST(SpatialGridTest, CellKeysOfBoxes) {
    struct Case {
        const char* what;
        AABB box;
        bool ok;
        std::vector<uint64_t> keys;
    } cases[] = {
        {"one cell", {0, 0, 64, 64}, true, {0x0}},
        {"four cells, row-major", {1, 1, 65, 65}, true, {0x0, 0x1, 0x100000000, 0x100000001}},
        {"zero size on a corner", {64, 64, 64, 64}, true, {0x0000000100000001}},
        {"zero size at -1", {-1, -1, -1, -1}, true, {0xFFFFFFFFFFFFFFFF}},
        {"max edge exclusive", {-1, -1, 0, 0}, true, {0xFFFFFFFFFFFFFFFF}},
        {"negative columns", {-65, -1, 0, 0}, true, {0xFFFFFFFFFFFFFFFE, 0xFFFFFFFFFFFFFFFF}},
        {"rows across zero", {-1, -1, 1, 1}, true, {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF00000000, 0x00000000FFFFFFFF, 0x0}},
        {"tiny box past an edge", {63.5f, 0, 64.5f, 1}, true, {0x0, 0x1}},
        {"inverted", {10, 0, 5, 5}, false, {}},
        {"NaN", {kNaN, 0, 5, 5}, false, {}},
        {"infinite", {0, 0, std::numeric_limits<float>::infinity(), 5}, false, {}},
        {"index beyond 32 bits", {3e11f, 0, 3e11f, 1}, false, {}},
        {"index beyond 32 bits, negative", {-3e11f, 0, 0, 1}, false, {}},
    };
    SpatialGrid grid(64);
    for (const auto& c : cases) {
        // The leftover 123 shows that the call replaces the old content, even when it returns
        // false.
        Vector<uint64_t> keys{123};
        EXPECT_EQ(grid.getCellsForQueryAABB(c.box, keys), c.ok) << c.what;
        EXPECT_EQ(std::vector<uint64_t>(keys.begin(), keys.end()), c.keys) << c.what;
    }

    // The lowest cell index that fits: -2^31 cells of 64 pixels.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The value is 2^37, a power of two that a float holds exactly, so no rounding can move it out
    // of range. Zero width puts both ends in the same column.
    EXPECT_TRUE(grid.getCellRangeForAABB({-137438953472.0f, 0, -137438953472.0f, 0}, x0, y0, x1, y1));
    EXPECT_EQ(x0, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(x1, std::numeric_limits<int32_t>::min());
}

TEST(SpatialGridTest, CellSizeAndObjectCellLimit) {
    struct Case {
        int requested, used;
    } sizes[] = {{0, 64}, {-5, 64}, {32, 32}, {1, 1}};
    // Zero and negative sizes fall back to 64, while any positive size listed is kept, even 1.
    for (const auto& c : sizes) EXPECT_EQ(SpatialGrid(c.requested).cellSize, c.used) << c.requested;

    SpatialGrid grid(64);
    Vector<uint64_t> keys;
    // The edge at 1024 is exclusive, so the columns run from 0 to 15 and not to 16.
    EXPECT_TRUE(grid.getCellsForObjectAABB({0, 0, 1024, 1024}, keys));   // 16 x 16 cells
    EXPECT_EQ(keys.size(), 256u);
    EXPECT_FALSE(grid.getCellsForObjectAABB({0, 0, 1088, 1024}, keys));  // 17 x 16
    // A refused box also clears the 256 keys left by the call before.
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(grid.getCellsForQueryAABB({0, 0, 1088, 1024}, keys));    // queries have no limit
    EXPECT_EQ(keys.size(), 272u);

    // A 16 x 16 object lives in cells; a 17 x 16 one in the oversized list, and both are found.
    auto fits = makeObject(1, 0, 0, 1024, 1024);
    auto large = makeObject(2, 0, 0, 1088, 1024);
    auto broken = makeObject(3, 0, 0, 10, 10);
    // Written straight into the stored box, so that registration itself has to reject it.
    broken->impl()->shape.aabb.maxX = kNaN;
    EXPECT_TRUE(grid.registerObject(fits.get()));
    EXPECT_TRUE(grid.registerObject(large.get()));
    EXPECT_FALSE(grid.registerObject(broken.get()));
    EXPECT_FALSE(grid.registerObject(nullptr));
    // All 256 cells come from the first object; the oversized and the rejected one add none.
    EXPECT_EQ(grid.cells.size(), 256u);
    EXPECT_EQ(std::vector<SceneObject*>(grid.oversized.begin(), grid.oversized.end()),
              std::vector<SceneObject*>{large.get()});
    Vector<SceneObject*> found;
    // x = 1050 lies right of the first object's edge at 1024 but inside the second's at 1088.
    grid.queryRegion(1050, 10, 5, 5, found);
    EXPECT_EQ(ids(found), std::vector<int>{2});
    // Hits from the cells and from the oversized list are merged into one result in ID order.
    grid.queryRegion(10, 10, 5, 5, found);
    EXPECT_EQ(ids(found), (std::vector<int>{1, 2}));

    grid.removeObject(large.get());
    grid.removeObject(fits.get());
    EXPECT_TRUE(grid.cells.empty());
    EXPECT_TRUE(grid.oversized.empty());
}

TEST(SpatialGridTest, QueryOrderAndStrictOverlap) {
    SpatialGrid grid(64);
    auto a = makeObject(7, 0, 0, 10, 10);
    auto b = makeObject(-3, 100, 100, 10, 10);
    // Its box {50, 60, 80, 90} crosses x = 64 and y = 64, so it sits in four cells and must still
    // be reported once.
    auto c = makeObject(2, 50, 60, 30, 30);
    auto touching = makeObject(9, 5, 0, 5, 10);  // {5, 0, 10, 10}
    for (SceneObject* o : {a.get(), b.get(), c.get(), touching.get()}) ASSERT_TRUE(grid.registerObject(o));

    Vector<SceneObject*> found;
    grid.queryRegion(0, 0, 200, 200, found);
    // Ascending signed ID, not the order of registration, which was 7, -3, 2, 9.
    EXPECT_EQ(ids(found), (std::vector<int>{-3, 2, 7, 9}));

    // The object with ID 9 starts at x = 5, and strict overlap would need 5 < 5.
    grid.queryRegion(5, 5, 0, 0, found);  // a zero-size query strictly inside a's box only
    EXPECT_EQ(ids(found), std::vector<int>{7});
    // The query shares cell (0, 0) with both boxes that end at x = 10, so sharing a cell is not
    // enough: the boxes themselves are compared.
    grid.queryRegion(10, 0, 5, 5, found);  // touching right edges do not count
    EXPECT_TRUE(found.empty());
    grid.queryRegion(0, 0, -1, 10, found);
    EXPECT_TRUE(found.empty());
    grid.queryRegion(kNaN, 0, 10, 10, found);
    EXPECT_TRUE(found.empty());

    // Equal IDs come in address order; objects marked for destruction are skipped.
    auto twinA = makeObject(4, 20, 20, 5, 5);
    auto twinB = makeObject(4, 20, 20, 5, 5);
    ASSERT_TRUE(grid.registerObject(twinB.get()));
    ASSERT_TRUE(grid.registerObject(twinA.get()));
    grid.queryRegion(0, 0, 200, 200, found);
    ASSERT_EQ(ids(found), (std::vector<int>{-3, 2, 4, 4, 7, 9}));
    // The twins fill places 2 and 3, and the lower address comes first whichever was registered
    // first.
    EXPECT_EQ(found[2], std::min(twinA.get(), twinB.get()));
    // The object stays registered; the query reads the flag, so no update is needed for it to
    // disappear.
    c->impl()->pendingDestruction = true;
    grid.queryRegion(0, 0, 200, 200, found);
    EXPECT_EQ(ids(found), (std::vector<int>{-3, 4, 4, 7, 9}));
}

TEST(SpatialGridTest, DuplicatesAreFoundOnceAndRemovedTogether) {
    SpatialGrid grid(64);
    auto o = makeObject(5, 60, 60, 10, 10);  // four cells
    ASSERT_TRUE(grid.registerObject(o.get()));
    ASSERT_TRUE(grid.registerObject(o.get()));
    EXPECT_EQ(grid.cells.size(), 4u);
    // Registration does not look for an existing entry, so each of the four cells lists the object
    // twice.
    for (const auto& [key, list] : grid.cells) EXPECT_EQ(list.size(), 2u) << key;
    Vector<SceneObject*> found;
    grid.queryRegion(0, 0, 128, 128, found);
    EXPECT_EQ(ids(found), std::vector<int>{5});
    grid.removeObject(o.get());
    EXPECT_TRUE(grid.cells.empty());
}

TEST(SpatialGridTest, UpdateTouchesOnlyTheCellsLeftOrEntered) {
    SpatialGrid grid(64);
    auto mover = makeObject(1, 10, 10, 20, 20);
    auto other = makeObject(2, 70, 10, 20, 20);  // cell (1, 0)
    ASSERT_TRUE(grid.registerObject(mover.get()));
    ASSERT_TRUE(grid.registerObject(other.get()));
    const auto before = snapshot(grid);

    // Inside the same cell range nothing changes.
    AABB previous = mover->getShape().aabb;
    // The old box is copied before the move, because afterwards the object only has its new one
    // and the update needs both to know which cells to leave.
    mover->setPosition(30, 30);
    grid.updateObject(mover.get(), previous);
    EXPECT_EQ(snapshot(grid), before);

    // Across a boundary: leaves nothing, enters (1, 0) behind the other object, then (1, 1).
    previous = mover->getShape().aabb;
    mover->setPosition(50, 30);  // {50, 30, 70, 50}: cells (0, 0) and (1, 0)
    grid.updateObject(mover.get(), previous);
    auto after = snapshot(grid);
    // The size is checked before the lookups below, since operator[] adds an empty entry for a
    // missing key.
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0x0], std::vector<SceneObject*>{mover.get()});
    EXPECT_EQ(after[0x1], (std::vector<SceneObject*>{other.get(), mover.get()}));

    previous = mover->getShape().aabb;
    mover->setPosition(70, 70);  // cell (1, 1) only
    grid.updateObject(mover.get(), previous);
    after = snapshot(grid);
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after.count(0x0), 0u);  // empty cells are erased
    EXPECT_EQ(after[0x1], std::vector<SceneObject*>{other.get()});
    EXPECT_EQ(after[0x100000001], std::vector<SceneObject*>{mover.get()});

    // Growing past the cell limit moves it to the oversized list, still found; shrinking back
    // returns it to cells.
    previous = mover->getShape().aabb;
    // The box becomes {70, 70, 2070, 670}, which is columns 1 to 32 and rows 1 to 10, or 320
    // cells.
    mover->setSize(2000, 600);
    grid.updateObject(mover.get(), previous);
    // The remaining cell is (1, 0), which holds the other object.
    EXPECT_EQ(snapshot(grid).size(), 1u);
    EXPECT_EQ(grid.oversized.size(), 1u);
    Vector<SceneObject*> found;
    grid.queryRegion(1500, 75, 1, 1, found);
    EXPECT_EQ(ids(found), std::vector<int>{1});
    previous = mover->getShape().aabb;
    mover->setSize(20, 20);
    grid.updateObject(mover.get(), previous);
    EXPECT_TRUE(grid.oversized.empty());
    EXPECT_EQ(snapshot(grid)[0x100000001], std::vector<SceneObject*>{mover.get()});

    // An invalid box leaves every cell; a valid one enters again.
    previous = mover->getShape().aabb;
    mover->setPosition(kNaN, 70);
    grid.updateObject(mover.get(), previous);
    EXPECT_EQ(snapshot(grid), (std::map<uint64_t, std::vector<SceneObject*>>{{0x1, {other.get()}}}));
    // This previous box contains NaN, so there are no cells to leave and the update only enters
    // the new one.
    previous = mover->getShape().aabb;
    mover->setPosition(10, 10);
    grid.updateObject(mover.get(), previous);
    EXPECT_EQ(snapshot(grid), before);

    grid.updateObject(nullptr, previous);
    grid.removeObject(nullptr);
    // The other object is still listed here, so the empty map is the work of this call.
    grid.clear();
    EXPECT_TRUE(grid.cells.empty());
}

// The grid finds exactly what a test of every object's box finds, in the same order, for small
// regions and for regions larger than the occupied world (walked over the occupied cells).
TEST(SpatialGridTest, QueriesMatchTestingEveryBox) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> pos(-2000, 2000);
    std::uniform_real_distribution<float> size(0, 150);
    std::uniform_int_distribution<int> id(-50, 50);  // repeated IDs exercise the address order
    SpatialGrid grid(64);
    std::vector<std::unique_ptr<SceneObject>> objects;
    for (int i = 0; i < 600; ++i) {
        // C++ leaves the order of these arguments open, so the same seed can give different
        // objects on another compiler. The test allows for that, as the expected results are
        // computed from the objects themselves.
        objects.push_back(makeObject(id(rng), pos(rng), pos(rng), size(rng), size(rng)));
        // At least 79 x 16 cells, well past the limit. The size must be final before registration,
        // as a later change would need an update with the old box.
        if (i % 50 == 0) objects.back()->setSize(5000, 1000);  // oversized
        if (i % 37 == 0) objects.back()->impl()->pendingDestruction = true;
        ASSERT_TRUE(grid.registerObject(objects.back().get()));
    }
    ASSERT_FALSE(grid.oversized.empty());

    struct Query {
        // The widest query spans about 31 million columns and as many rows, far too many to visit
        // cell by cell.
        float x, y, w, h;
    } queries[] = {{0, 0, 800, 600},      {-100, -100, 0, 0},  {-1e9f, -1e9f, 2e9f, 2e9f},
                   {-2500, -2500, 5000, 5000}, {1999, 1999, 500, 500}, {-1e8f, 5, 2e8f, 1}};
    for (int round = 0; round < 40; ++round) {
        // The first six rounds use the fixed queries and the other 34 random ones of up to 1200 x
        // 900.
        Query q = round < 6 ? queries[round] : Query{pos(rng), pos(rng), size(rng) * 8, size(rng) * 6};
        const AABB box{q.x, q.y, q.x + q.w, q.y + q.h};
        std::vector<SceneObject*> expected;
        for (const auto& o : objects)
            if (!o->isPendingDestruction() && Physics::overlapsAABB(o->getShape().aabb, box, nullptr))
                expected.push_back(o.get());
        // The address breaks ties between repeated IDs, which 600 objects with 101 possible IDs
        // are sure to have.
        std::sort(expected.begin(), expected.end(), [](SceneObject* a, SceneObject* b) {
            return a->getID() != b->getID() ? a->getID() < b->getID() : a < b;
        });
        Vector<SceneObject*> found;
        grid.queryRegion(q.x, q.y, q.w, q.h, found);
        EXPECT_EQ(std::vector<SceneObject*>(found.begin(), found.end()), expected)
            << q.x << "," << q.y << " " << q.w << "x" << q.h;
        // The unordered form finds the same objects, each once.
        grid.collectRegion(q.x, q.y, q.w, q.h, found);
        std::vector<SceneObject*> collected(found.begin(), found.end());
        // Sorting keeps repeats, so an object collected twice would still make the lists differ.
        std::sort(collected.begin(), collected.end());
        // Loses the ID order, so it has to come after the ordered comparison.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(collected, expected) << q.x << "," << q.y << " " << q.w << "x" << q.h;
    }

    // Covers oversized objects and those pending destruction too, which removal must still find.
    for (const auto& o : objects) grid.removeObject(o.get());
    EXPECT_TRUE(grid.cells.empty());
    EXPECT_TRUE(grid.oversized.empty());
}
