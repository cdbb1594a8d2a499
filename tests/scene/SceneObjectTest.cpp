/*
 * Checks how a scene object derives its bounding box from position, size, rotation and shape, how
 * it answers point and overlap queries, and how it converts its string properties to numbers and
 * flags. Most tests run a table of cases, building each shape case by writing the private fields
 * directly and recomputing the box before querying it. The overlap and position tests also go
 * through the public setters, which have to keep the box current themselves. The property tests
 * share a fixture that holds one object and store raw strings straight into its property map.
 */
#include <Orvalith/SceneObject.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "scene/SceneObjectPrivate.h"
#include "support/TestSupport.h"

using namespace Orvalith;

namespace {

struct Shape {
    // The case names below give the numbering: 0 rectangle, 1 ellipse, 2 point, 3 polygon, 4
    // polyline, 5 tile. 9 stands for a kind the object does not know.
    int kind;
    float x, y, w, h, rotation;
    // Offsets from (x, y), not scene coordinates: with the shape at x = 100, a point with x = -5
    // lies at 95. The list only refers to its elements, so copying a Shape does not copy the
    // points.
    std::initializer_list<SDL_FPoint> points;
};

// An object filled as the level reader fills one, with its box computed.
void fill(SceneObject& o, const Shape& s) {
    SceneObject::PIMPL* p = o.impl();
    p->shape.kind = s.kind;
    // Copies the points into the object, so it stays valid after the caller's temporary list is
    // gone.
    p->shape.points.assign(s.points.begin(), s.points.end());
    p->x = s.x;
    p->y = s.y;
    p->width = s.w;
    p->height = s.h;
    p->rotation = s.rotation;
    // Has to come last, because the box is derived from the fields set above and writing them
    // directly does not update it.
    o.recalculateBounds();
}

// Compares with a tolerance because rotated corners go through sine and cosine and rarely land on
// whole numbers. The label is what tells the table cases apart when one fails.
void expectBox(const Physics::AABB& box, float minX, float minY, float maxX, float maxY, const std::string& what) {
    EXPECT_NEAR(box.minX, minX, 1e-4) << what;
    EXPECT_NEAR(box.minY, minY, 1e-4) << what;
    EXPECT_NEAR(box.maxX, maxX, 1e-4) << what;
    EXPECT_NEAR(box.maxY, maxY, 1e-4) << what;
}

}  // namespace

TEST(SceneObjectTest, NewObjectDefaults) {
    SceneObject o;
    const SceneObject::PIMPL& p = *o.impl();
    EXPECT_TRUE(o.isVisible());
    EXPECT_EQ(o.getShape().kind, 0);
    EXPECT_EQ(p.shapeColor, 0x808080FFu);
    EXPECT_EQ(o.getID(), 0);
    EXPECT_EQ(p.ownerLayer, nullptr);
    // Having no owner shows as a null layer together with the ID -1, whereas the object's own ID
    // starts at 0.
    EXPECT_EQ(p.ownerLayerID, -1);
    EXPECT_FALSE(o.isPendingDestruction());
    EXPECT_EQ(p.sequence, 0u);
    EXPECT_TRUE(o.getType().empty());
    EXPECT_TRUE(o.getName().empty());
}

TEST(SceneObjectTest, SetPositionAndSizeKeepTheBoxAndThePreviousBox) {
    SceneObject o;
    o.setSize(30, 40);
    // The order matters for the check on the previous box: sizing first makes the box (0, 0)-(30,
    // 40), and the move then has to save exactly that one before replacing it.
    o.setPosition(10, 20);
    expectBox(o.getShape().aabb, 10, 20, 40, 60, "after move");
    expectBox(o.impl()->prevAABB, 0, 0, 30, 40, "previous box");

    struct Case {
        float w, h;
        // One positive dimension is enough to turn a point into a rectangle, as 10x0 and 0x10
        // show. Zero or negative in both leaves it a point.
        int kind;
    } cases[] = {{10, 0, 0}, {0, 10, 0}, {0, 0, 2}, {-1, -1, 2}};
    for (const auto& c : cases) {
        SceneObject point;
        // A new object is already kind 0, so without this the conversion to a rectangle could not
        // be observed.
        point.impl()->shape.kind = 2;
        point.setSize(c.w, c.h);
        EXPECT_EQ(point.getShape().kind, c.kind) << c.w << "x" << c.h;
    }
}

TEST(SceneObjectTest, BoundsPerKindAndRotation) {
    // Boxes are written as minX, minY, maxX, maxY. A turn of 90 takes an offset (x, y) from the
    // pivot to (-y, x). The 30x40 rectangle at (10, 20) therefore reaches 40 to the left and 30
    // down, giving -30..10 by 20..50. A tile pivots at (10, 60) instead, so its offsets run
    // upwards and turn to the right, giving 10..50 by 60..90.
    struct Case {
        const char* what;
        Shape shape;
        Physics::AABB box;
    } cases[] = {
        {"rectangle 90 turns about its top-left", {0, 10, 20, 30, 40, 90, {}}, {-30, 20, 10, 50}},
        {"tile 90 turns about its bottom-left", {5, 10, 20, 30, 40, 90, {}}, {10, 60, 50, 90}},
        {"ellipse bounds as its box", {1, 10, 20, 30, 40, 0, {}}, {10, 20, 40, 60}},
        {"rotation 360 is none", {0, 10, 20, 30, 40, 360, {}}, {10, 20, 40, 60}},
        {"rotation -360 is none", {5, 10, 20, 30, 40, -360, {}}, {10, 20, 40, 60}},
        {"rotation 450 is 90", {0, 10, 20, 30, 40, 450, {}}, {-30, 20, 10, 50}},
        {"rectangle 180", {0, 0, 0, 10, 20, 180, {}}, {-10, -20, 0, 0}},
        {"point ignores its size", {2, 7, 8, 30, 40, 0, {}}, {7, 8, 7, 8}},
        {"rotated point", {2, 7, 8, 30, 40, 33, {}}, {7, 8, 7, 8}},
        {"polygon from its points", {3, 100, 50, 0, 0, 0, {{-5, 2}, {10, -3}, {4, 8}}}, {95, 47, 110, 58}},
        {"polygon 90", {3, 100, 50, 0, 0, 90, {{0, 0}, {10, 0}, {10, 5}}}, {95, 50, 100, 60}},
        {"polyline without points", {4, 3, 4, 10, 10, 0, {}}, {3, 4, 3, 4}},
        {"rotated polygon without points", {3, 3, 4, 10, 10, 30, {}}, {3, 4, 3, 4}},
        {"unknown kind bounds as a rectangle", {9, 1, 2, 3, 4, 0, {}}, {1, 2, 4, 6}},
    };
    for (const auto& c : cases) {
        SceneObject o;
        fill(o, c.shape);
        expectBox(o.getShape().aabb, c.box.minX, c.box.minY, c.box.maxX, c.box.maxY, c.what);
    }

    // Rotated 45 degrees a 20x20 square spans its diagonal on both axes.
    SceneObject diamond;
    fill(diamond, {0, 0, 0, 20, 20, 45, {}});
    // About 28.28. The pivot is the top-left corner, so the square hangs below it: half the
    // diagonal to each side and the whole diagonal downwards.
    const float d = 20.0f * std::sqrt(2.0f);
    expectBox(diamond.getShape().aabb, -d / 2, 0, d / 2, d, "45 degrees");

    // A rotated box far out is clamped to the largest float rather than becoming infinite.
    SceneObject huge;
    // The right corner would lie at 3.0e38 + 3.0e38 * cos 30, about 5.6e38, which is beyond the
    // float range of about 3.4e38.
    fill(huge, {0, 3.0e38f, 0, 3.0e38f, 10, 30, {}});
    EXPECT_TRUE(std::isfinite(huge.getShape().aabb.maxX));
    EXPECT_FLOAT_EQ(huge.getShape().aabb.maxX, 3.4028235e38f);
}

TEST(SceneObjectTest, HitTestsPerShape) {
    struct Case {
        const char* what;
        Shape shape;
        // The tested point is in scene coordinates. For turned shapes the expected result follows
        // from undoing the turn about the pivot: (5, 45) is (-5, 25) from (10, 20), which turns
        // back to (25, 5) and lies within 30x40. For the ellipse, (2, 2) gives (18/20)² + (8/10)²
        // = 1.45, more than 1, so it is outside although its box contains it.
        float px, py;
        bool inside;
    } cases[] = {
        // Unrotated rectangle (10, 20) 30x40: half-open.
        {"rect top-left corner", {0, 10, 20, 30, 40, 0, {}}, 10, 20, true},
        {"rect right edge", {0, 10, 20, 30, 40, 0, {}}, 40, 30, false},
        {"rect bottom edge", {0, 10, 20, 30, 40, 0, {}}, 20, 60, false},
        {"rect just inside", {0, 10, 20, 30, 40, 0, {}}, 39.99f, 59.99f, true},
        {"rect left of it", {0, 10, 20, 30, 40, 0, {}}, 9.99f, 30, false},
        {"rect of size 0", {0, 10, 20, 0, 0, 0, {}}, 10, 20, false},
        // Rotated rectangle, 90 degrees about its top-left: box {-30, 20, 10, 50}.
        {"rect 90 near pivot", {0, 10, 20, 30, 40, 90, {}}, 5, 45, true},
        {"rect 90 far corner", {0, 10, 20, 30, 40, 90, {}}, -29, 21, true},
        {"rect 90 outside its box", {0, 10, 20, 30, 40, 90, {}}, 11, 30, false},
        // 45 degrees: the box corners are outside the diamond.
        {"diamond centre", {0, 0, 0, 20, 20, 45, {}}, 0, 14, true},
        {"diamond box corner", {0, 0, 0, 20, 20, 45, {}}, -12, 2, false},
        // Tile turned about its bottom-left: box {10, 60, 50, 90}.
        {"tile 90 inside", {5, 10, 20, 30, 40, 90, {}}, 15, 65, true},
        {"tile 90 far side", {5, 10, 20, 30, 40, 90, {}}, 45, 85, true},
        {"tile 90 where the unturned tile was", {5, 10, 20, 30, 40, 90, {}}, 20, 30, false},
        // Ellipse 40x20 at (0, 0), outline included.
        {"ellipse centre", {1, 0, 0, 40, 20, 0, {}}, 20, 10, true},
        {"ellipse left end", {1, 0, 0, 40, 20, 0, {}}, 0.5f, 10, true},
        {"ellipse top point", {1, 0, 0, 40, 20, 0, {}}, 20, 0, true},
        {"ellipse box corner", {1, 0, 0, 40, 20, 0, {}}, 2, 2, false},
        {"ellipse of width 0", {1, 0, 0, 0, 20, 0, {}}, 0, 10, false},
        // The same ellipse at (100, 100) turned 90: box {80, 100, 100, 140}.
        {"turned ellipse centre", {1, 100, 100, 40, 20, 90, {}}, 90, 120, true},
        {"turned ellipse end", {1, 100, 100, 40, 20, 90, {}}, 90, 101, true},
        {"turned ellipse box corner", {1, 100, 100, 40, 20, 90, {}}, 81, 101, false},
        // Triangle and a concave U at (50, 50).
        {"triangle inside", {3, 50, 50, 0, 0, 0, {{0, 0}, {20, 0}, {0, 20}}}, 52, 52, true},
        {"triangle beyond its slope", {3, 50, 50, 0, 0, 0, {{0, 0}, {20, 0}, {0, 20}}}, 65, 65, false},
        {"polygon of 2 points", {3, 50, 50, 0, 0, 0, {{0, 0}, {20, 20}}}, 55, 55, false},
        {"U left arm", {3, 0, 0, 0, 0, 0, {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}}}, 5, 20, true},
        {"U notch", {3, 0, 0, 0, 0, 0, {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}}}, 15, 20, false},
        {"U right arm", {3, 0, 0, 0, 0, 0, {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}}}, 25, 20, true},
        {"U base", {3, 0, 0, 0, 0, 0, {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}}}, 15, 5, true},
        {"triangle turned 90", {3, 50, 50, 0, 0, 90, {{0, 0}, {20, 0}, {0, 20}}}, 48, 52, true},
        {"triangle turned 90, beyond its slope", {3, 50, 50, 0, 0, 90, {{0, 0}, {20, 0}, {0, 20}}}, 32, 68, false},
        // A horizontal polyline has a flat box; it is hit within 2 pixels, ends and edges included.
        {"flat polyline on it", {4, 100, 100, 0, 0, 0, {{0, 0}, {20, 0}}}, 110, 100, true},
        {"flat polyline 1.9 below", {4, 100, 100, 0, 0, 0, {{0, 0}, {20, 0}}}, 110, 101.9f, true},
        {"flat polyline 2 above", {4, 100, 100, 0, 0, 0, {{0, 0}, {20, 0}}}, 110, 98, true},
        {"flat polyline 2.1 below", {4, 100, 100, 0, 0, 0, {{0, 0}, {20, 0}}}, 110, 102.1f, false},
        {"flat polyline before its start", {4, 100, 100, 0, 0, 0, {{0, 0}, {20, 0}}}, 99, 100, true},
        {"flat polyline 2 past its end", {4, 100, 100, 0, 0, 0, {{0, 0}, {20, 0}}}, 122, 100, true},
        {"flat polyline 2.1 before its start", {4, 100, 100, 0, 0, 0, {{0, 0}, {20, 0}}}, 97.9f, 100, false},
        {"vertical polyline beside it", {4, 0, 0, 0, 0, 0, {{5, 0}, {5, 30}}}, 6.5f, 15, true},
        {"vertical polyline too far", {4, 0, 0, 0, 0, 0, {{5, 0}, {5, 30}}}, 7.5f, 15, false},
        {"L polyline on its corner arm", {4, 0, 0, 0, 0, 0, {{0, 0}, {10, 0}, {10, 10}}}, 10, 5, true},
        {"L polyline inside its bend", {4, 0, 0, 0, 0, 0, {{0, 0}, {10, 0}, {10, 10}}}, 5, 5, false},
        {"polyline of 1 point", {4, 0, 0, 0, 0, 0, {{5, 5}}}, 5, 5, false},
        {"turned polyline", {4, 0, 0, 0, 0, 90, {{0, 0}, {20, 0}}}, 0, 10, true},
        {"turned polyline, old place", {4, 0, 0, 0, 0, 90, {{0, 0}, {20, 0}}}, 10, 0, false},
        // A point and unknown kinds contain nothing.
        {"point on itself", {2, 5, 5, 10, 10, 0, {}}, 5, 5, false},
        {"unknown kind inside its box", {9, 0, 0, 10, 10, 0, {}}, 5, 5, false},
    };
    for (const auto& c : cases) {
        SceneObject o;
        // Computes the box as well, so the query runs on an object whose box matches its fields.
        fill(o, c.shape);
        EXPECT_EQ(o.containsPoint(c.px, c.py), c.inside) << c.what;
    }
}

TEST(SceneObjectTest, OverlapsObjectIsAStrictBoxTest) {
    SceneObject a, b;
    fill(a, {0, 0, 0, 10, 10, 0, {}});
    fill(b, {0, 10, 0, 10, 10, 0, {}});
    // The boxes share the edge x = 10, and touching does not count as overlapping. The output
    // rectangle is optional, so null is passed here.
    EXPECT_FALSE(a.overlapsObject(&b, nullptr));
    EXPECT_FALSE(a.overlapsObject(nullptr, nullptr));
    // The setter refreshes b's box to 8..18 by 6..16. Its intersection with a is 8..10 by 6..10,
    // hence the 2x4 result at (8, 6).
    b.setPosition(8, 6);
    SDL_FRect out{};
    EXPECT_TRUE(a.overlapsObject(&b, &out));
    EXPECT_FLOAT_EQ(out.x, 8);
    EXPECT_FLOAT_EQ(out.y, 6);
    EXPECT_FLOAT_EQ(out.w, 2);
    EXPECT_FLOAT_EQ(out.h, 4);
}

// GoogleTest builds a new fixture for each test, so properties set in one test do not reach the
// next. The base class supplies the temporary directory used by the locale test.
class SceneObjectPropertyTest : public OrvalithTest::KitTest {
protected:
    // Writes to the map directly and replaces an earlier value under the same key, which lets the
    // loops below reuse one key.
    void set(const char* key, const char* value) { object.impl()->properties[String(key)] = String(value); }
    SceneObject object;
};

TEST_F(SceneObjectPropertyTest, ReadersAndDefaults) {
    // Integers are read from the leading digits with an optional minus. A plus sign or a leading
    // space already stops the parse and yields 0, unlike the float reader below, which accepts
    // both.
    struct IntCase {
        const char* value;
        int expected;
    } ints[] = {{"12px", 12}, {"-7", -7}, {"x1", 0}, {"+5", 0}, {" 5", 0}, {"", 0}, {"2147483647", 2147483647}};
    for (const auto& c : ints) {
        set("n", c.value);
        // The default 99 is none of the expected values, so it would show if a present but
        // unreadable value fell back to the default. Such a value gives 0 instead.
        EXPECT_EQ(object.getPropertyInt("n", 99), c.expected) << c.value;
    }

    // The whole string has to match, regardless of case: "YES" is true, but "yes " with its
    // trailing space and "11" are false.
    struct BoolCase {
        const char* value;
        bool expected;
    } bools[] = {{"0", false}, {"no", false}, {"false", false}, {"YES", true}, {"True", true}, {"1", true},
                 {"yes ", false}, {"11", false}, {"", false}};
    for (const auto& c : bools) {
        set("b", c.value);
        // Passing true as the default makes the false rows meaningful, including the one for the
        // empty string.
        EXPECT_EQ(object.getPropertyBool("b", true), c.expected) << "'" << c.value << "'";
    }

    // Floats accept leading spaces, a plus sign, an exponent and hexadecimal, and ignore trailing
    // text. 1e39 exceeds the float range and becomes infinity with its sign kept. The finite
    // values are exactly representable in binary, so plain equality works.
    struct FloatCase {
        const char* value;
        float expected;
    } floats[] = {{"1.5", 1.5f}, {"  -2.5e1", -25.0f}, {"3.25abc", 3.25f}, {"abc", 0.0f},
                  {"0x10", 16.0f}, {"+0.125", 0.125f}, {"1e39", HUGE_VALF}, {"-1e39", -HUGE_VALF}};
    for (const auto& c : floats) {
        set("f", c.value);
        EXPECT_EQ(object.getPropertyFloat("f", 7.0f), c.expected) << c.value;
    }

    set("s", "text");
    EXPECT_TRUE(object.hasProperty("s"));
    EXPECT_EQ(object.getPropertyString("s", "def"), "text");
    EXPECT_FALSE(object.hasProperty("absent"));
    EXPECT_EQ(object.getPropertyString("absent", "def"), "def");
    EXPECT_EQ(object.getPropertyInt("absent", 42), 42);
    EXPECT_EQ(object.getPropertyFloat("absent", 4.5f), 4.5f);
    // Both defaults are tried, since a reader that returned a fixed value for a missing key would
    // pass one of them.
    EXPECT_TRUE(object.getPropertyBool("absent", true));
    EXPECT_FALSE(object.getPropertyBool("absent", false));
}

TEST_F(SceneObjectPropertyTest, FloatsIgnoreTheProcessLocale) {
    // A comma-decimal locale, compiled into the test's own directory.
    const std::string dir = temp.path();
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    // Building the locale depends on a tool of the host system, so a failure skips the test rather
    // than failing it. The skip also returns from the test at once.
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE here";
    // The C library looks for locales in this directory, so the variable has to be set before the
    // setlocale call.
    setenv("LOCPATH", dir.c_str(), 1);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "the built locale does not load";
    // The C library now reads "1.5" as 1: the locale is in effect.
    EXPECT_EQ(std::strtod("1.5", nullptr), 1.0);

    set("f", "1.5");
    EXPECT_EQ(object.getPropertyFloat("f", 0.0f), 1.5f);
    set("f", "1,5");
    // The comma ends the number even while the locale treats it as the decimal sign, so only the 1
    // is read.
    EXPECT_EQ(object.getPropertyFloat("f", 0.0f), 1.0f);
    // The locale belongs to the whole process, and tests that run later in it would otherwise
    // parse and print numbers with a comma. The checks above do not abort the test, so this line
    // is reached even if they fail.
    std::setlocale(LC_NUMERIC, "C");
}
