/*
 * Table-driven checks of the static box helpers in Physics, which need no kit: which boxes count
 * as valid, which points a box contains, and when two boxes overlap. The two operations treat
 * edges differently. Containment takes in the minimum edges and leaves out the maximum ones, while
 * overlap rejects boxes that merely touch.
 */
#include <Orvalith/Physics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Orvalith;
using AABB = Physics::AABB;

namespace {
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
}  // namespace

TEST(PhysicsAABBTest, ValidityAndHalfOpenContainment) {
    struct Case {
        // Fields run minX, minY, maxX, maxY. Equal minimum and maximum are still valid; a maximum
        // below its minimum or a non-finite coordinate is not.
        AABB box;
        bool valid;
    } validity[] = {
        {{0, 0, 10, 10}, true},  {{5, 5, 5, 5}, true},       {{0, 0, -1, 10}, false}, {{0, 0, 10, -1}, false},
        {{kNaN, 0, 1, 1}, false}, {{0, 0, kInf, 1}, false}, {{-kInf, 0, 1, 1}, false}, {{0, 0, 1, kNaN}, false},
    };
    for (const auto& c : validity)
        EXPECT_EQ(Physics::isValidAABB(c.box), c.valid) << c.box.minX << "," << c.box.minY << "," << c.box.maxX << "," << c.box.maxY;

    const AABB box{0, 0, 10, 10};
    struct Point {
        float x, y;
        bool inside;
    } points[] = {{0, 0, true}, {9.999f, 9.999f, true}, {10, 5, false}, {5, 10, false}, {-0.001f, 5, false}, {5, 5, true}};
    for (const auto& p : points) EXPECT_EQ(Physics::containsPoint(box, p.x, p.y), p.inside) << p.x << "," << p.y;
    // With a NaN maximum the point is reported outside, even though 5 lies past both minimums.
    EXPECT_FALSE(Physics::containsPoint({0, 0, kNaN, 10}, 5, 5));
    EXPECT_FALSE(Physics::containsPoint({5, 5, 5, 5}, 5, 5));  // a flat box holds no point
}

TEST(PhysicsAABBTest, StrictOverlapWithIntersection) {
    struct Case {
        AABB a, b;
        bool overlap;
        // Position and size rather than a second corner: boxes ending at 10 and starting at 9 give
        // {9, 9, 1, 1}.
        SDL_FRect out;  // the intersection when they overlap
    } cases[] = {
        {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {}},              // touching edges
        {{0, 0, 10, 10}, {0, 10, 10, 20}, false, {}},
        {{0, 0, 10, 10}, {9, 9, 20, 20}, true, {9, 9, 1, 1}},
        {{9, 9, 20, 20}, {0, 0, 10, 10}, true, {9, 9, 1, 1}},      // symmetric
        {{0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 2, 2}},        // containment
        {{5, 5, 5, 5}, {0, 0, 10, 10}, true, {5, 5, 0, 0}},        // a zero-size box strictly inside
        {{0, 5, 0, 5}, {0, 0, 10, 10}, false, {}},                 // a zero-size box on an edge
        {{0, 0, 10, 10}, {kNaN, 0, 5, 5}, false, {}},
        {{0, 0, 10, 10}, {3, 3, 1, 1}, false, {}},                 // inverted
    };
    for (const auto& c : cases) {
        // The -1 filler shows whether a false result wrote anything to out.
        SDL_FRect out{-1, -1, -1, -1};
        EXPECT_EQ(Physics::overlapsAABB(c.a, c.b, &out), c.overlap) << c.b.minX << "," << c.b.minY;
        EXPECT_EQ(Physics::overlapsAABB(c.a, c.b, nullptr), c.overlap);
        const SDL_FRect expected = c.overlap ? c.out : SDL_FRect{-1, -1, -1, -1};  // untouched otherwise
        EXPECT_FLOAT_EQ(out.x, expected.x);
        EXPECT_FLOAT_EQ(out.y, expected.y);
        EXPECT_FLOAT_EQ(out.w, expected.w);
        EXPECT_FLOAT_EQ(out.h, expected.h);
    }
}
