#include <Orvalith.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "scene/SceneObjectPrivate.h"
#include "support/TestSupport.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct ObjectDeleter {
    void operator()(SceneObject* o) const { delete o; }
};
using ObjectPtr = std::unique_ptr<SceneObject, ObjectDeleter>;

ObjectPtr makeObject(int kind, float x, float y, float w, float h, float rotation,
                     std::initializer_list<SDL_FPoint> points = {}) {
    ObjectPtr o(new (std::nothrow) SceneObject());
    SceneObject::PIMPL* p = o->impl();
    p->shape.kind = kind;
    p->shape.points.assign(points.begin(), points.end());
    p->x = x;
    p->y = y;
    p->width = w;
    p->height = h;
    p->rotation = rotation;
    o->recalculateBounds();
    return o;
}

SceneShapeData shapeOf(int kind, Physics::AABB box, std::initializer_list<SDL_FPoint> points = {}) {
    SceneShapeData s;
    s.kind = kind;
    s.aabb = box;
    s.points.assign(points.begin(), points.end());
    return s;
}

// A tile layer of 16 x 16 cells; rows of '#' are solid cells (GID 1).
struct Level {
    SceneLayerTile layer;
    explicit Level(std::initializer_list<const char*> rows)
        : layer("level", static_cast<int>(rows.size()), static_cast<int>(std::string(*rows.begin()).size())) {
        layer.setCellWidth(16);
        layer.setCellHeight(16);
        int r = 0;
        for (const char* row : rows) {
            for (int c = 0; row[c]; ++c) layer.cells[r][c] = row[c] == '#' ? 1u : 0u;
            ++r;
        }
    }
};

}  // namespace

TEST(PhysicsTest, VelocityHelpers) {
    struct Integrate {
        float value, rate, dt;
        bool changed;
        float after;
    } integrate[] = {{1, 2, 0.5f, true, 2}, {1, 2, 0, false, 1}, {1, 2, -1, false, 1}, {1, 0, 3, false, 1}};
    for (const auto& c : integrate) {
        float v = c.value;
        EXPECT_EQ(Physics::integrateVelocity(v, c.rate, c.dt), c.changed) << c.rate << " " << c.dt;
        EXPECT_FLOAT_EQ(v, c.after);
    }
    float nan = 1;
    EXPECT_TRUE(Physics::integrateVelocity(nan, kInf, 0.0f));  // inf x 0 is NaN, which counts as a change
    EXPECT_TRUE(std::isnan(nan));

    struct Damp {
        float v, damping, dt;
        bool changed;
        float after;
    } damp[] = {{8, 10, 0.5f, true, 0}, {8, 1, 0.5f, true, 4}, {8, -1, 0.5f, false, 8}, {8, 1, -0.5f, false, 8},
                {8, 0, 1, false, 8}};
    for (const auto& c : damp) {
        float v = c.v;
        EXPECT_EQ(Physics::applyLinearDamping(v, c.damping, c.dt), c.changed) << c.damping << " " << c.dt;
        EXPECT_FLOAT_EQ(v, c.after);
    }

    struct Clamp {
        float v, max;
        bool clamped;
        float after;
    } clamp[] = {{-7, 5, true, -5}, {7, 5, true, 5}, {5, 5, false, 5}, {-5, 5, false, -5}};
    for (const auto& c : clamp) {
        float v = c.v;
        EXPECT_EQ(Physics::clampVelocity(v, c.max), c.clamped) << c.v;
        EXPECT_FLOAT_EQ(v, c.after);
    }
}

TEST(PhysicsTest, TypeHashFilter) {
    const Vector<uint32_t> none, a{11}, b{22};
    struct Case {
        uint32_t hash;
        const Vector<uint32_t>& include;
        const Vector<uint32_t>& exclude;
        bool match;
    } cases[] = {{11, none, none, true}, {22, a, none, false}, {11, a, none, true},
                 {11, a, a, false},      {22, none, b, false}, {0, a, none, false}};
    for (const auto& c : cases) EXPECT_EQ(Physics::matchTypeHash(c.hash, c.include, c.exclude), c.match) << c.hash;
}

TEST(PhysicsTest, ObjectOverlapByBoxAndByShape) {
    // Two squares turned 45 degrees about their top-left corners: diamonds whose boxes overlap
    // at their corners while the shapes stay apart.
    ObjectPtr a = makeObject(SSK_RECTANGLE, 0, 0, 10, 10, 45);
    ObjectPtr b = makeObject(SSK_RECTANGLE, 14, 13, 10, 10, 45);
    ObjectPtr c = makeObject(SSK_RECTANGLE, 2, 4, 4, 4, 0);   // inside a's diamond
    ObjectPtr e = makeObject(SSK_ELLIPSE, -12, -8, 10, 10, 0);  // its box reaches a's, the circle does not
    struct Case {
        const SceneObject *first, *second;
        ePhysicsCollisionMode mode;
        bool overlap;
    } cases[] = {
        {a.get(), b.get(), PCM_AABB, true},  {a.get(), b.get(), PCM_SHAPE, false}, {a.get(), b.get(), PCM_PIXEL, false},
        {a.get(), c.get(), PCM_SHAPE, true}, {c.get(), a.get(), PCM_SHAPE, true},  {a.get(), e.get(), PCM_AABB, true},
        {a.get(), e.get(), PCM_SHAPE, false}, {a.get(), nullptr, PCM_AABB, false}, {nullptr, a.get(), PCM_SHAPE, false},
    };
    for (const auto& k : cases) {
        SDL_FRect out{-1, -1, -1, -1};
        EXPECT_EQ(Physics::overlapsObject(k.first, k.second, k.mode, &out), k.overlap)
            << (k.first == a.get()) << " mode " << k.mode;
    }
    SDL_FRect out{-1, -1, -1, -1};
    EXPECT_FALSE(Physics::overlapsObject(a.get(), b.get(), PCM_SHAPE, &out));
    // The intersection is handed out even when the shape test then fails.
    EXPECT_GT(out.w, 0.0f);
    EXPECT_GT(out.h, 0.0f);

    EXPECT_TRUE(Physics::containsObjectPoint(a.get(), 0.5f, 3.0f));
    EXPECT_FALSE(Physics::containsObjectPoint(a.get(), 6.0f, 1.0f));  // in the box, outside the diamond
    EXPECT_FALSE(Physics::containsObjectPoint(nullptr, 0, 0));
    EXPECT_FALSE(Physics::overlapsObjectAABB(a.get(), nullptr, &out));
}

TEST(PhysicsTest, TriggerShapesAgainstAnObject) {
    ObjectPtr owner = makeObject(SSK_RECTANGLE, 100, 100, 20, 20, 0);
    ObjectPtr turned = makeObject(SSK_RECTANGLE, 100, 100, 20, 20, 90);
    ObjectPtr tileOwner = makeObject(SSK_TILE, 100, 100, 20, 20, 90);
    // A 4 x 4 probe object placed where each shape is (or is not).
    struct Case {
        const char* what;
        const SceneObject* owner;
        SceneShapeData shape;
        float px, py;
        bool byBox, byShape;
    } cases[] = {
        {"rectangle hit", owner.get(), shapeOf(SSK_RECTANGLE, {0, 0, 10, 10}), 105, 105, true, true},
        {"rectangle miss", owner.get(), shapeOf(SSK_RECTANGLE, {0, 0, 10, 10}), 110, 105, false, false},
        {"ellipse corner", owner.get(), shapeOf(SSK_ELLIPSE, {0, 0, 20, 20}), 99, 99, true, false},
        {"ellipse centre", owner.get(), shapeOf(SSK_ELLIPSE, {0, 0, 20, 20}), 108, 108, true, true},
        {"point hit", owner.get(), shapeOf(SSK_POINT, {5.5f, 5.5f, 5.5f, 5.5f}), 104, 104, true, true},
        {"triangle outside", owner.get(), shapeOf(SSK_POLYGON, {1, 0, -1, -1}, {{0, 0}, {20, 0}, {0, 20}}), 114, 114,
         true, false},
        {"triangle inside", owner.get(), shapeOf(SSK_POLYGON, {1, 0, -1, -1}, {{0, 0}, {20, 0}, {0, 20}}), 101, 101,
         true, true},
        {"polyline near", owner.get(), shapeOf(SSK_POLYLINE, {1, 0, -1, -1}, {{0, 0}, {20, 20}}), 105, 105, true, true},
        {"polyline far", owner.get(), shapeOf(SSK_POLYLINE, {1, 0, -1, -1}, {{0, 0}, {20, 20}}), 114, 100, true, false},
        // Turned 90 degrees clockwise about the owner's corner, the local box {0,0,10,5} covers
        // world x 95..100, y 100..110.
        {"turned hit", turned.get(), shapeOf(SSK_RECTANGLE, {0, 0, 10, 5}), 96, 104, true, true},
        {"turned miss", turned.get(), shapeOf(SSK_RECTANGLE, {0, 0, 10, 5}), 104, 96, false, false},
        // A tile object turns about its bottom-left corner (100, 120): the same turn puts the
        // local box {0,0,4,4} on world x 116..120, y 120..124.
        {"tile pivot", tileOwner.get(), shapeOf(SSK_RECTANGLE, {0, 0, 4, 4}), 117, 120, true, true},
    };
    for (const auto& c : cases) {
        ObjectPtr probe = makeObject(SSK_RECTANGLE, c.px, c.py, 4, 4, 0);
        EXPECT_EQ(Physics::overlapsObjectTrigger(c.owner, c.shape, probe.get(), PCM_AABB, nullptr), c.byBox) << c.what;
        EXPECT_EQ(Physics::overlapsObjectTrigger(c.owner, c.shape, probe.get(), PCM_SHAPE, nullptr), c.byShape)
            << c.what;
    }
    ObjectPtr probe = makeObject(SSK_RECTANGLE, 105, 105, 4, 4, 0);
    EXPECT_FALSE(Physics::overlapsObjectTrigger(nullptr, shapeOf(0, {0, 0, 10, 10}), probe.get(), PCM_AABB, nullptr));
    EXPECT_FALSE(Physics::overlapsObjectTrigger(owner.get(), shapeOf(0, {0, 0, 10, 10}), nullptr, PCM_AABB, nullptr));
    SDL_FRect out{};
    ASSERT_TRUE(Physics::overlapsObjectTrigger(owner.get(), shapeOf(0, {0, 0, 10, 10}), probe.get(), PCM_AABB, &out));
    EXPECT_FLOAT_EQ(out.x, 105);
    EXPECT_FLOAT_EQ(out.y, 105);
    EXPECT_FLOAT_EQ(out.w, 4);
    EXPECT_FLOAT_EQ(out.h, 4);
}

TEST_F(KitTest, PhysicsIsMadeByTheFacadeAndDumpsItsMode) {
    Physics* physics = kit->IPhysics();
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(physics->info(-1), 1);
    EXPECT_NE(logText().find("\n[Physics Interface] Info:\n|  Mode: stateless helpers (fixed-step friendly)\n"),
              std::string::npos)
        << logText();
    SDL_FRect box{1, 2, 3, 4};
    EXPECT_FALSE(physics->resolve(box, SDL_FRect{0, 0, 10, 10}));
    EXPECT_FLOAT_EQ(box.x, 1);
}

TEST_F(KitTest, SweepAgainstTileLayer) {
    Physics* physics = kit->IPhysics();
    // Columns 0..7, rows 0..3 (16-pixel cells).
    Level level({"........",
                 "......#.",
                 "####....",
                 "........"});
    struct Case {
        const char* what;
        SDL_FRect box;
        float dx, dy;
        SDL_FRect expect;
        bool hitX, hitY, grounded;
    } cases[] = {
        {"falls onto row 2", {36, 5, 8, 16}, 0, 20, {36, 16, 8, 16}, false, true, true},
        {"falls short of row 2", {36, 5, 8, 10}, 0, 5, {36, 10, 8, 10}, false, false, false},
        {"left past column 0", {20, 56, 8, 8}, -40, 0, {0, 56, 8, 8}, true, false, false},
        {"right into the wall cell", {80, 16, 8, 8}, 40, 0, {88, 16, 8, 8}, true, false, false},
        {"right past the last column", {100, 50, 8, 8}, 40, 0, {120, 50, 8, 8}, true, false, false},
        {"up above row 0 is open", {100, 10, 8, 8}, 0, -50, {100, -40, 8, 8}, false, false, false},
        {"up under the wall cell", {98, 40, 8, 8}, 0, -30, {98, 32, 8, 8}, false, true, false},
        {"down onto the bottom edge", {100, 50, 8, 8}, 0, 40, {100, 56, 8, 8}, false, true, true},
        {"x then y, y at the new x", {28, 8, 8, 8}, 10, 20, {38, 24, 8, 8}, false, true, true},
        {"no move", {28, 8, 8, 8}, 0, 0, {28, 8, 8, 8}, false, false, false},
    };
    for (const auto& c : cases) {
        SDL_FRect out{-1, -1, -1, -1};
        bool hx = true, hy = true, g = true;
        ASSERT_TRUE(physics->sweepAABBOnLayerTile(c.box, c.dx, c.dy, &level.layer, &out, &hx, &hy, &g, nullptr, nullptr))
            << c.what;
        EXPECT_FLOAT_EQ(out.x, c.expect.x) << c.what;
        EXPECT_FLOAT_EQ(out.y, c.expect.y) << c.what;
        EXPECT_FLOAT_EQ(out.w, c.expect.w) << c.what;
        EXPECT_FLOAT_EQ(out.h, c.expect.h) << c.what;
        EXPECT_EQ(hx, c.hitX) << c.what;
        EXPECT_EQ(hy, c.hitY) << c.what;
        EXPECT_EQ(g, c.grounded) << c.what;
    }

    // Refusals write nothing.
    SceneLayerTile noCells("empty", 0, 0);
    struct Refusal {
        const char* what;
        SDL_FRect box;
        float dx, dy;
        SceneLayerTile* layer;
        bool withOut;
    } refusals[] = {
        {"null layer", {0, 0, 8, 8}, 1, 1, nullptr, true},
        {"null out", {0, 0, 8, 8}, 1, 1, &level.layer, false},
        {"no cell size", {0, 0, 8, 8}, 1, 1, &noCells, true},
        {"NaN box", {kNaN, 0, 8, 8}, 1, 1, &level.layer, true},
        {"infinite move", {0, 0, 8, 8}, kInf, 0, &level.layer, true},
        {"NaN move", {0, 0, 8, 8}, 0, kNaN, &level.layer, true},
    };
    for (const auto& r : refusals) {
        SDL_FRect out{-7, -7, -7, -7};
        bool hx = true;
        EXPECT_FALSE(physics->sweepAABBOnLayerTile(r.box, r.dx, r.dy, r.layer, r.withOut ? &out : nullptr, &hx,
                                                   nullptr, nullptr, nullptr, nullptr))
            << r.what;
        EXPECT_FLOAT_EQ(out.x, -7) << r.what;
        EXPECT_TRUE(hx) << r.what;
    }
}

TEST_F(KitTest, SweepCallbackDecidesAndHugeMovesStayBounded) {
    Physics* physics = kit->IPhysics();
    Level level({"....", "....", "...."});
    struct Seen {
        int calls = 0;
        int gidSum = 0;
    } seen;
    // Solid only where the callback says: column 2 of every row, also outside the layer.
    auto column2 = [](const SceneLayerTile*, int column, int, uint32_t gid, void* user) {
        auto* s = static_cast<Seen*>(user);
        ++s->calls;
        s->gidSum += static_cast<int>(gid);
        return column == 2;
    };
    level.layer.cells[0][2] = 5;
    SDL_FRect out{};
    bool hx = false;
    ASSERT_TRUE(physics->sweepAABBOnLayerTile({0, 0, 8, 8}, 60, 0, &level.layer, &out, &hx, nullptr, nullptr, column2,
                                              &seen));
    EXPECT_TRUE(hx);
    EXPECT_FLOAT_EQ(out.x, 32 - 8);
    EXPECT_GT(seen.calls, 0);
    EXPECT_EQ(seen.gidSum, 5);  // the callback receives the cell's GID

    // With the callback saying "open" beyond the layer, a move of 10^30 pixels is not stopped and
    // asks about a bounded number of cells.
    auto open = [](const SceneLayerTile*, int, int, uint32_t, void* user) {
        ++static_cast<Seen*>(user)->calls;
        return false;
    };
    Seen far;
    ASSERT_TRUE(physics->sweepAABBOnLayerTile({0, 0, 8, 8}, 1e30f, -1e30f, &level.layer, &out, &hx, nullptr, nullptr,
                                              open, &far));
    EXPECT_FALSE(hx);
    EXPECT_FLOAT_EQ(out.x, 1e30f);
    EXPECT_LT(far.calls, 40);
    // Default rule on a huge box (reaching from far above down to row -1) and a huge move:
    // stopped by the layer's right edge.
    ASSERT_TRUE(physics->sweepAABBOnLayerTile({0, -1e20f, 8, 1e20f}, 1e30f, 0, &level.layer, &out, &hx, nullptr, nullptr,
                                              nullptr, nullptr));
    EXPECT_TRUE(hx);
    EXPECT_FLOAT_EQ(out.x, 64 - 8);
    // Reaching below the layer, the same box stands on its bottom edge and is stopped at once.
    ASSERT_TRUE(physics->sweepAABBOnLayerTile({0, 0, 8, 1e20f}, 1e30f, 0, &level.layer, &out, &hx, nullptr, nullptr,
                                              nullptr, nullptr));
    EXPECT_TRUE(hx);
    EXPECT_FLOAT_EQ(out.x, 16 - 8);
}

TEST_F(KitTest, GroundedProbe) {
    Physics* physics = kit->IPhysics();
    Level level({"....", "....", ".##."});
    struct Case {
        const char* what;
        SDL_FRect box;
        float probe;
        bool grounded;
    } cases[] = {
        {"resting on row 2, probe 0", {20, 16, 8, 16}, 0, true},
        {"one pixel above, probe 0", {20, 15, 8, 16}, 0, false},
        {"one pixel above, probe 2", {20, 15, 8, 16}, 2, true},
        {"over the gap", {0, 16, 16, 16}, 1, false},
        {"on the bottom edge", {20, 40, 8, 8}, 1, true},
        {"beside the layer", {-20, 0, 8, 8}, 1, true},
        {"NaN", {kNaN, 0, 8, 8}, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(physics->isGroundedOnLayerTile(c.box, &level.layer, c.probe, nullptr, nullptr), c.grounded) << c.what;
    EXPECT_FALSE(physics->isGroundedOnLayerTile({20, 16, 8, 16}, nullptr, 1, nullptr, nullptr));
}

namespace {

// The default rule as the documentation states it, given as a callback: every cell the sweep asks
// about goes through the application's path, so the built-in rule can be checked against it.
bool documentedDefaultRule(const SceneLayerTile* layer, int column, int row, uint32_t gid, void*) {
    return column < 0 || column >= layer->getWidth() || row >= layer->getHeight() || (row >= 0 && gid != 0);
}

struct SweepOutcome {
    bool accepted;
    SDL_FRect box;
    bool hitX, hitY, grounded;
};

SweepOutcome sweepOnce(Physics* physics, SceneLayerTile* layer, const SDL_FRect& box, float dx, float dy,
                       PhysicsTileSolidCallback callback) {
    SweepOutcome o{false, {-9, -9, -9, -9}, false, false, false};
    o.accepted = physics->sweepAABBOnLayerTile(box, dx, dy, layer, &o.box, &o.hitX, &o.hitY, &o.grounded, callback,
                                               nullptr);
    return o;
}

// The cell shapes the sweeps are checked under: power-of-two cells take the built-in rule's
// shortest path, other sizes divide.
struct CellShape {
    const char* what;
    int cellW, cellH;
};
constexpr CellShape kCellShapes[] = {
    {"square power-of-two cells", 16, 16},
    {"flat power-of-two cells", 16, 4},
    {"one-pixel cells", 1, 1},
    {"cells of 12 x 10", 12, 10},
};

// Bit-exact comparison: the two paths must agree on every float, not only nearly.
::testing::AssertionResult sameOutcome(const SweepOutcome& a, const SweepOutcome& b, const char* aName = "built-in",
                                       const char* bName = "callback") {
    auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    if (a.accepted == b.accepted && bits(a.box.x) == bits(b.box.x) && bits(a.box.y) == bits(b.box.y) &&
        bits(a.box.w) == bits(b.box.w) && bits(a.box.h) == bits(b.box.h) && a.hitX == b.hitX && a.hitY == b.hitY &&
        a.grounded == b.grounded)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << aName << " {" << a.accepted << ", " << a.box.x << ", " << a.box.y << ", "
                                         << a.hitX << a.hitY << a.grounded << "} " << bName << " {" << b.accepted
                                         << ", " << b.box.x << ", " << b.box.y << ", " << b.hitX << b.hitY
                                         << b.grounded << "}";
}

}  // namespace

// The built-in rule takes shortcuts the callback path cannot (it stops at the first blocking line,
// decides a line by its ends, and for power-of-two cells works out the cells four at a time); on
// every layer shape and box it must give exactly what the same rule gives as a callback.
TEST_F(KitTest, SweepDefaultRuleMatchesTheSameRuleAsCallback) {
    Physics* physics = kit->IPhysics();
    Level level({"...#....",
                 "........",
                 "##....#.",
                 "....##..",
                 "#.......",
                 ".......#"});
    SceneLayerTile noGrid("bare", 0, 0);
    std::mt19937 rng(11);
    for (const CellShape& shape : kCellShapes) {
        for (SceneLayerTile* layer : {&level.layer, &noGrid}) {
            ASSERT_TRUE(layer->setCellWidth(shape.cellW));
            ASSERT_TRUE(layer->setCellHeight(shape.cellH));
            const float w = static_cast<float>(shape.cellW), h = static_cast<float>(shape.cellH);
            // Positions from three cells before the layer to three past it, on cell edges half the
            // time; sizes and moves from nothing to a few cells, either way.
            std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
            std::uniform_int_distribution<int> cell(-3, 11), coin(0, 1), span(0, 3);
            auto coordinate = [&](float size) {
                const float edge = static_cast<float>(cell(rng)) * size;
                return coin(rng) ? edge : edge + unit(rng) * size;
            };
            auto extent = [&](float size) {
                return coin(rng) ? static_cast<float>(span(rng)) * size : std::fabs(unit(rng)) * 2.5f * size;
            };
            auto move = [&](float size) { return coin(rng) && coin(rng) ? 0.0f : unit(rng) * 4.0f * size; };
            for (int i = 0; i < 3000; ++i) {
                const SDL_FRect box{coordinate(w), coordinate(h), extent(w), extent(h)};
                const float dx = move(w), dy = move(h);
                EXPECT_TRUE(sameOutcome(sweepOnce(physics, layer, box, dx, dy, nullptr),
                                        sweepOnce(physics, layer, box, dx, dy, documentedDefaultRule)))
                    << shape.what << (layer == &noGrid ? ", no grid" : "") << ": box {" << box.x << ", " << box.y
                    << ", " << box.w << ", " << box.h << "} move " << dx << ", " << dy;
            }
        }
    }

    // Edge cases the random boxes do not reach: negative zero, sizes of zero and below, inputs near
    // and far beyond the range where the built-in rule drops its cuts, and refusals.
    level.layer.setCellWidth(16);
    level.layer.setCellHeight(16);
    struct Case {
        const char* what;
        SDL_FRect box;
        float dx, dy;
    } cases[] = {
        {"negative zero everywhere", {-0.0f, -0.0f, -0.0f, -0.0f}, -0.0f, -0.0f},
        {"zero size on a cell edge", {32, 16, 0, 0}, 20, 20},
        {"negative size", {40, 40, -8, -8}, -20, 30},
        {"left of the layer, moving a little left", {-40, 8, 8, 8}, -1, 0},
        {"right of the layer, moving a little left", {136, 8, 8, 8}, -1, 0},
        {"just inside the fast range", {67108864.0f, -67108864.0f, 67108864.0f, 8}, -67108864.0f, 67108864.0f},
        {"just outside the fast range", {67108872.0f, 8, 8, 8}, -67108872.0f, 0},
        {"huge box and move", {-1e30f, -1e30f, 3e30f, 3e30f}, 1e30f, -1e30f},
        {"overflowing far edges", {3e38f, 3e38f, 3e38f, 3e38f}, -1e38f, -1e38f},
        {"NaN size", {0, 0, kNaN, 8}, 4, 4},
        {"infinite move", {0, 0, 8, 8}, 0, -kInf},
        {"move overflowing to infinity", {3e38f, 0, 8, 8}, 3e38f, 0},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(sameOutcome(sweepOnce(physics, &level.layer, c.box, c.dx, c.dy, nullptr),
                                sweepOnce(physics, &level.layer, c.box, c.dx, c.dy, documentedDefaultRule)))
            << c.what;
    // The refusals above are refusals on both paths, not agreements by accident.
    EXPECT_FALSE(sweepOnce(physics, &level.layer, {0, 0, kNaN, 8}, 4, 4, nullptr).accepted);
    EXPECT_FALSE(sweepOnce(physics, &level.layer, {3e38f, 0, 8, 8}, 3e38f, 0, nullptr).accepted);
    EXPECT_TRUE(sweepOnce(physics, &level.layer, {3e38f, 3e38f, 3e38f, 3e38f}, -1e38f, -1e38f, nullptr).accepted);
}

// A callback is asked about every cell of the walk in order: rows ascending within a column, a
// column left at its first blocking cell, and the walk going on past a blocking column.
TEST_F(KitTest, SweepCallbackIsAskedCellByCellInWalkOrder) {
    Physics* physics = kit->IPhysics();
    Level level({"....", "....", "...."});
    struct Asked {
        std::vector<std::pair<int, int>> cells;
    } asked;
    auto column1 = [](const SceneLayerTile*, int column, int row, uint32_t, void* user) {
        static_cast<Asked*>(user)->cells.emplace_back(column, row);
        return column == 1;
    };
    // X pass: rows 0 and 1, columns 1 (blocks at its first row) and 2; stopped at x = 16 - 8.
    // Y pass at x = 8: column 0, row 2 only.
    SDL_FRect out{};
    bool hx = false, hy = true, g = true;
    ASSERT_TRUE(physics->sweepAABBOnLayerTile({0, 0, 8, 20}, 40, 20, &level.layer, &out, &hx, &hy, &g, column1, &asked));
    const std::vector<std::pair<int, int>> expected{{1, 0}, {2, 0}, {2, 1}, {0, 2}};
    EXPECT_EQ(asked.cells, expected);
    EXPECT_FLOAT_EQ(out.x, 8);
    EXPECT_FLOAT_EQ(out.y, 20);
    EXPECT_TRUE(hx);
    EXPECT_FALSE(hy);
    EXPECT_FALSE(g);
}

// A walk from far outside asks about its first cell, then the cells from one before the layer on;
// a walk far past the layer stops asking one cell past it.
TEST_F(KitTest, SweepCallbackIsAskedAboutABoundedWalkFromFarOutside) {
    Physics* physics = kit->IPhysics();
    Level level({"....", "....", "...."});
    using Cells = std::vector<std::pair<int, int>>;
    auto open = [](const SceneLayerTile*, int column, int row, uint32_t, void* user) {
        static_cast<Cells*>(user)->emplace_back(column, row);
        return false;
    };
    struct Case {
        const char* what;
        SDL_FRect box;
        float dx, dy;
        Cells asked;
    } cases[] = {
        {"from five columns left into column 1", {-80, 0, 8, 8}, 100, 0, {{-4, 0}, {-1, 0}, {0, 0}, {1, 0}}},
        {"from five columns right into column 2", {136, 0, 8, 8}, -100, 0, {{7, 0}, {4, 0}, {3, 0}, {2, 0}}},
        {"from five rows above into row 1", {0, -80, 8, 8}, 0, 100, {{0, -4}, {0, -1}, {0, 0}, {0, 1}}},
        {"from column 0 far to the right", {0, 0, 8, 8}, 1000, 0, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {"beside the layer, further away", {-80, 0, 8, 8}, -100, 0, {{-6, 0}}},
    };
    for (const Case& c : cases) {
        Cells asked;
        SDL_FRect out{};
        ASSERT_TRUE(physics->sweepAABBOnLayerTile(c.box, c.dx, c.dy, &level.layer, &out, nullptr, nullptr, nullptr,
                                                  open, &asked))
            << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
        EXPECT_FLOAT_EQ(out.x, c.box.x + c.dx) << c.what;
        EXPECT_FLOAT_EQ(out.y, c.box.y + c.dy) << c.what;
    }
}

namespace {

bool gidOneIsSolid(const SceneLayerTile*, int, int, uint32_t gid, void*) { return gid == 1; }

// A layer of 12 x 8 cells of 16 pixels with row 2 solid (GID 1).
struct WalledLevel {
    SceneLayerTile layer{"walled", 8, 12};
    WalledLevel() {
        layer.setCellWidth(16);
        layer.setCellHeight(16);
        layer.setCellValue(2, -1, 1);
    }
};

}  // namespace

// A box that starts outside the layer must still meet the walls on its way in, on the built-in
// path and on the callback path; a move that enters no new cell meets nothing.
TEST_F(KitTest, SweepFromOutsideTheLayerStopsAtItsWalls) {
    Physics* physics = kit->IPhysics();
    WalledLevel level;
    struct Case {
        const char* what;
        PhysicsTileSolidCallback callback;
        SDL_FRect box;
        float dx, dy;
        float x, y;
        bool hitX, hitY, grounded;
    } cases[] = {
        {"falling from four rows above onto row 2", nullptr, {20, -60, 10, 16}, 0, 80, 20, 16, false, true, true},
        {"the same by callback", gidOneIsSolid, {20, -60, 10, 16}, 0, 80, 20, 16, false, true, true},
        {"the same by the default rule as callback", documentedDefaultRule, {20, -60, 10, 16}, 0, 80, 20, 16, false,
         true, true},
        {"from far above", nullptr, {20, -6000, 10, 16}, 0, 6050, 20, 16, false, true, true},
        {"from far above by callback", gidOneIsSolid, {20, -6000, 10, 16}, 0, 6050, 20, 16, false, true, true},
        {"from three columns left into column 0 by callback", gidOneIsSolid, {-50, 40, 10, 8}, 80, 0, -10, 40, true,
         false, false},
        {"from far left by callback", gidOneIsSolid, {-5000, 40, 10, 8}, 5050, 0, -10, 40, true, false, false},
        {"from far right by callback", gidOneIsSolid, {5000, 40, 10, 8}, -5000, 0, 192, 40, true, false, false},
        {"from below up into row 2 by callback", gidOneIsSolid, {20, 200, 10, 8}, 0, -190, 20, 48, false, true, false},
        {"from far below up into row 2 by callback", gidOneIsSolid, {20, 9000, 10, 8}, 0, -8990, 20, 48, false, true,
         false},
        // Beside the layer, inside no new cell: nothing is entered, so nothing is hit.
        {"left, a little right", nullptr, {-44, 8, 8, 8}, 1, 0, -43, 8, false, false, false},
        {"left, a little left", nullptr, {-40, 8, 8, 8}, -1, 0, -41, 8, false, false, false},
        {"next to the left edge, a little right", nullptr, {-28, 8, 8, 8}, 1, 0, -27, 8, false, false, false},
        {"next to the right edge, a little left", nullptr, {210, 8, 8, 8}, -1, 0, 209, 8, false, false, false},
        {"right, a little left", nullptr, {230, 8, 8, 8}, -1, 0, 229, 8, false, false, false},
        {"just below, a little up", nullptr, {20, 148, 8, 8}, 0, -1, 20, 147, false, false, false},
        {"far below, a little up", nullptr, {20, 200, 8, 8}, 0, -1, 20, 199, false, false, false},
        {"left and above, a little down", nullptr, {-44, -44, 8, 8}, 0, 1, -44, -43, false, false, false},
        {"left, a little right, by the default rule as callback", documentedDefaultRule, {-44, 8, 8, 8}, 1, 0, -43, 8,
         false, false, false},
        {"next to the right edge, a little left, by the default rule as callback", documentedDefaultRule,
         {210, 8, 8, 8}, -1, 0, 209, 8, false, false, false},
        {"just below, a little up, by the default rule as callback", documentedDefaultRule, {20, 148, 8, 8}, 0, -1, 20,
         147, false, false, false},
        // Beside the layer, into the next cell: the borders still block.
        {"left, one cell further left", nullptr, {-40, 8, 8, 8}, -16, 0, -48, 8, true, false, false},
        {"right, one cell further right", nullptr, {230, 8, 8, 8}, 16, 0, 232, 8, true, false, false},
        {"below, one cell further down", nullptr, {20, 200, 8, 8}, 0, 16, 20, 200, false, true, true},
        {"left, one cell further left, by the default rule as callback", documentedDefaultRule, {-40, 8, 8, 8}, -16,
         0, -48, 8, true, false, false},
    };
    for (const Case& c : cases) {
        const SweepOutcome o = sweepOnce(physics, &level.layer, c.box, c.dx, c.dy, c.callback);
        ASSERT_TRUE(o.accepted) << c.what;
        EXPECT_FLOAT_EQ(o.box.x, c.x) << c.what;
        EXPECT_FLOAT_EQ(o.box.y, c.y) << c.what;
        EXPECT_EQ(o.hitX, c.hitX) << c.what;
        EXPECT_EQ(o.hitY, c.hitY) << c.what;
        EXPECT_EQ(o.grounded, c.grounded) << c.what;
    }
}

namespace {

// One pass as its steps read: the box's edge along the axis (at, size) moved by move over lines of
// cells of the given size; blocks(line) says whether a line blocks. Every line the box enters is
// tested one by one, however far from the layer it lies, with no range cut.
template <class Blocks>
std::pair<float, bool> passLineByLine(float at, float size, float move, float cell, Blocks blocks) {
    auto line = [&](float v) { return static_cast<int>(std::floor(v / cell)); };
    const float moved = at + move;
    float stop = moved;
    bool hit = false;
    if (move < 0.0f) {
        for (int l = line(at) - 1; l >= line(moved); --l)
            if (blocks(l)) hit = true, stop = std::max(stop, static_cast<float>(l + 1) * cell);
    } else {
        for (int l = line(at + size - 0.001f) + 1; l <= line(moved + size - 0.001f); ++l)
            if (blocks(l)) hit = true, stop = std::min(stop, static_cast<float>(l) * cell - size);
    }
    return {stop, hit};
}

// The whole sweep over a solidity rule given per cell: the X pass over the rows the box covers,
// then the Y pass over the columns it covers at its new x.
template <class Solid>
SweepOutcome walkCellByCell(const SDL_FRect& box, float dx, float dy, float cellW, float cellH, Solid solid) {
    auto cells = [](float at, float size, float cell) {
        return std::pair{static_cast<int>(std::floor(at / cell)),
                         static_cast<int>(std::floor((at + size - 0.001f) / cell))};
    };
    SweepOutcome o{true, box, false, false, false};
    if (dx != 0.0f) {
        const auto [top, bottom] = cells(box.y, box.h, cellH);
        std::tie(o.box.x, o.hitX) = passLineByLine(box.x, box.w, dx, cellW, [&](int c) {
            for (int r = top; r <= bottom; ++r)
                if (solid(c, r)) return true;
            return false;
        });
    }
    if (dy != 0.0f) {
        const auto [left, right] = cells(o.box.x, box.w, cellW);
        std::tie(o.box.y, o.hitY) = passLineByLine(box.y, box.h, dy, cellH, [&](int r) {
            for (int c = left; c <= right; ++c)
                if (solid(c, r)) return true;
            return false;
        });
        o.grounded = o.hitY && dy > 0.0f;
    }
    return o;
}

}  // namespace

// Random boxes, a third of them starting outside the layer (beside it, above or below, up to five
// cells away), swept by moves from nothing to well across the layer: the built-in rule, the same
// rule as a callback and a callback that reads only GID 1 as solid (open outside the layer) must
// each give exactly what the cell-by-cell walk gives.
TEST_F(KitTest, SweepMatchesACellByCellWalk) {
    Physics* physics = kit->IPhysics();
    constexpr int kColumns = 12, kRows = 8, kBoxes = 100000;
    SceneLayerTile layer("random", kRows, kColumns);
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int> gid(0, 4);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            layer.cells[r][c] = gid(rng) <= 2 ? 0u : static_cast<unsigned>(gid(rng) % 2 + 1);
    auto gidAt = [&](int c, int r) {
        return c >= 0 && c < kColumns && r >= 0 && r < kRows ? layer.cells[r][c] : 0u;
    };
    auto defaultSolid = [&](int c, int r) {
        return c < 0 || c >= kColumns || r >= kRows || (r >= 0 && gidAt(c, r) != 0);
    };
    auto gidOneSolid = [&](int c, int r) { return gidAt(c, r) == 1; };

    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> coin(0, 1), side(0, 3), span(0, 3), gap(0, 5);
    for (const CellShape& shape : kCellShapes) {
        ASSERT_TRUE(layer.setCellWidth(shape.cellW));
        ASSERT_TRUE(layer.setCellHeight(shape.cellH));
        const float cw = static_cast<float>(shape.cellW), ch = static_cast<float>(shape.cellH);
        const float width = kColumns * cw, height = kRows * ch;
        // Whole cells half the time, so that edges meet cell edges exactly.
        auto cells = [&](float count, float size) {
            return (coin(rng) ? std::floor(count) : count) * size;
        };
        auto extent = [&](float size) { return coin(rng) ? span(rng) * size : unit(rng) * 2.5f * size; };
        auto move = [&](float size, float across) {
            if (coin(rng) && coin(rng)) return 0.0f;
            const float reach = coin(rng) ? size : across + 10.0f * size;
            return (2.0f * unit(rng) - 1.0f) * reach;
        };
        int outside = 0, outsideStopped = 0, failures = 0;
        for (int i = 0; i < kBoxes && failures < 10; ++i) {
            SDL_FRect box{0, 0, extent(cw), extent(ch)};
            box.x = cells(unit(rng) * kColumns, cw);
            box.y = cells(unit(rng) * kRows, ch);
            const bool startsOutside = i % 3 == 0;
            if (startsOutside) {
                // Wholly beside, above or below the layer, and along the other axis anywhere from
                // half the layer before it to half the layer past it.
                const float away = cells(static_cast<float>(gap(rng)) + unit(rng), 1.0f);
                auto near = [&](int count, float size) {
                    return cells((2.0f * unit(rng) - 0.5f) * static_cast<float>(count), size);
                };
                switch (side(rng)) {
                    case 0: box.x = -box.w - away * cw, box.y = near(kRows, ch); break;
                    case 1: box.x = width + away * cw, box.y = near(kRows, ch); break;
                    case 2: box.y = -box.h - away * ch, box.x = near(kColumns, cw); break;
                    default: box.y = height + away * ch, box.x = near(kColumns, cw); break;
                }
                ++outside;
            }
            const float dx = move(cw, width), dy = move(ch, height);
            const SweepOutcome expectDefault = walkCellByCell(box, dx, dy, cw, ch, defaultSolid);
            const SweepOutcome expectGidOne = walkCellByCell(box, dx, dy, cw, ch, gidOneSolid);
            const struct {
                const char* rule;
                SweepOutcome got, expected;
            } runs[] = {
                {"built-in", sweepOnce(physics, &layer, box, dx, dy, nullptr), expectDefault},
                {"default as callback", sweepOnce(physics, &layer, box, dx, dy, documentedDefaultRule), expectDefault},
                {"GID 1 by callback", sweepOnce(physics, &layer, box, dx, dy, gidOneIsSolid), expectGidOne},
            };
            for (const auto& run : runs) {
                const ::testing::AssertionResult same = sameOutcome(run.got, run.expected, "swept", "walked");
                if (same) continue;
                ++failures;
                ADD_FAILURE() << shape.what << ", " << run.rule << ": box {" << box.x << ", " << box.y << ", "
                              << box.w << ", " << box.h << "} move " << dx << ", " << dy << ": "
                              << same.message();
            }
            outsideStopped += startsOutside && (expectGidOne.hitX || expectGidOne.hitY);
        }
        // Many boxes from outside do reach walls inside the layer: the agreement above is not won
        // by boxes that never get there.
        EXPECT_GT(outsideStopped, outside / 20) << shape.what;
    }
}
