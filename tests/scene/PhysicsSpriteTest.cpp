// Sprite overlap tests on a generated sheet whose pixels are known: frame rectangles for the box
// mode, pixel alpha (solid above 128) for the pixel mode, and never a pixel of a neighbouring frame.
#include "support/TestSupport.h"

#include <SDL3/SDL.h>

#include <cfloat>
#include <limits>
#include <string>

#include "graphics/SpritePrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

// Frame width and height in pixels; with three frames per row and three rows the sheet is 12 x 12.
constexpr int kFrame = 4;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The sheet, 3 x 3 frames of 4 x 4 pixels; each animation is a row. Per pixel: '#' alpha 255,
// 'H' alpha 129, 'h' alpha 128, '.' alpha 0.
//   animation 0: frame 0 all '#', frame 1 all '.' but one 'h' (so that it counts as a frame; no
//                pixel of it is solid), frame 2 all '#': a clear frame between solid ones
//   animation 1: frame 0 only its bottom-right pixel '#', frame 1 only its top-left pixel '#',
//                frame 2 all 'h'
//   animation 2: frame 0 all 'H', frames 1 and 2 all '#'
enum Look { SOLID, CLEAR, SOLID_RIGHT, CORNER_BR, CORNER_TL, HALF, ABOVE_HALF };
struct FrameRef {
    int anim, frame;
};
// Indexed by Look, so the entries must stay in the enum's order: CORNER_BR is 3 and picks {1, 0},
// the first frame of the second row.
constexpr FrameRef kLooks[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}};

// One string per pixel row of the sheet, indexed [y][x]; characters 0-3, 4-7 and 8-11 belong to
// frames 0, 1 and 2. The lone '#' of CORNER_BR is at row 7, column 3, which is pixel (3, 3) of its
// frame, and that of CORNER_TL is at row 4, column 4, pixel (0, 0) of the next frame.
const char* const kPixels[3 * kFrame] = {
    "####....####", "####.h..####", "####....####", "####....####",
    "....#...hhhh", "........hhhh", "........hhhh", "...#....hhhh",
    "HHHH########", "HHHH########", "HHHH########", "HHHH########",
};

// Builds sprites over the known sheet and switches them between looks. A test calls make() once
// per sprite, then show() before its queries, because the overlap calls read whichever frame is
// currently selected.
class PhysicsSpriteTest : public KitTest {
protected:
    Physics* physics() { return kit->IPhysics(); }

    // The caller owns the returned surface. Pixels are first written as ARGB8888, whose eight
    // alpha bits keep 128 and 129 apart, and are converted afterwards if another format is wanted.
    SDL_Surface* sheet(SDL_PixelFormat format) {
        SDL_Surface* s = SDL_CreateSurface(3 * kFrame, 3 * kFrame, SDL_PIXELFORMAT_ARGB8888);
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) {
                const char p = kPixels[y][x];
                const Uint8 alpha = p == '#' ? 255 : p == 'H' ? 129 : p == 'h' ? 128 : 0;
                SDL_WriteSurfacePixel(s, x, y, 200, 100, 50, alpha);
            }
        if (format == SDL_PIXELFORMAT_ARGB8888) return s;
        // Conversion yields a separate surface, so the source has to be destroyed here or it would
        // leak.
        SDL_Surface* converted = SDL_ConvertSurface(s, format);
        SDL_DestroySurface(s);
        return converted;
    }
    // A sprite over its own copy of the sheet, cut into 4 x 4 frames.
    Sprite* make(const std::string& name, SDL_PixelFormat format = SDL_PIXELFORMAT_ARGB8888) {
        // Returns null when the sprite could not be created, which callers assert on: gtest's
        // ASSERT macros need a void function and cannot be used here.
        SDL_Surface* s = sheet(format);
        const int image = kit->IImageMgr()->loadFromSurface(s, (name + "_sheet").c_str());
        SDL_DestroySurface(s);
        Sprite* sprite = kit->ISpriteMgr()->get(kit->ISpriteMgr()->create(name.c_str()));
        EXPECT_NE(sprite, nullptr);
        if (!sprite) return nullptr;
        EXPECT_EQ(sprite->assignImage(image, true), 0);
        // Cuts the 12 x 12 image into 4 x 4 frames, which gives the animation and frame numbers in
        // kLooks their meaning.
        EXPECT_TRUE(sprite->setOffset(kFrame, kFrame));
        // If loading changed the pixel layout, PixelFormats would pass without exercising the
        // format it names.
        EXPECT_EQ(kit->IImageMgr()->get(sprite->getImage())->getSurface()->format, format);
        return sprite;
    }
    // A failed ASSERT leaves this helper but not the calling test, which goes on with the frame
    // selected before.
    static void show(Sprite* s, Look look) { ASSERT_TRUE(s->selectFrame(kLooks[look].anim, kLooks[look].frame)); }
    // Every animation's hot spot; the tests must not depend on it.
    static void hotSpots(Sprite* s, int x, int y) {
        for (int a = 0; a < 3; ++a) ASSERT_TRUE(s->setAnimHotSpot(a, x, y));
    }
};

}  // namespace

TEST_F(PhysicsSpriteTest, SpriteAgainstSprite) {
    Sprite* a = make("a");
    Sprite* b = make("b");
    ASSERT_TRUE(a && b);
    const SDL_FRect none{0, 0, 0, 0};
    struct Case {
        const char* what;
        Look lookA;
        float ax, ay;
        Look lookB;
        float bx, by;
        // When false, a null area is passed and the overlap has to come from the two frames' own
        // positions.
        bool given;  // use `area` as the caller's intersection
        SDL_FRect area;
        // Box mode takes a given area at its word: with frames at x 0 and 8 and the area {8, 0, 2,
        // 2} it answers true although the frames are apart. Pixel mode still needs a solid pixel
        // of both sprites at one spot inside the area, so it answers false there.
        bool byBox, byPixel;  // results with PCM_AABB and PCM_PIXEL
    } cases[] = {
        {"edges touching", SOLID, 0, 0, SOLID, 4, 0, false, none, false, false},
        {"corners touching", SOLID, 0, 0, SOLID, 4, 4, false, none, false, false},
        {"one column of solid pixels", SOLID, 0, 0, SOLID, 3, 0, false, none, true, true},
        {"one solid pixel in common", CORNER_BR, 0, 0, CORNER_TL, 3, 3, false, none, true, true},
        {"solid pixels side by side", CORNER_BR, 0, 0, CORNER_TL, 2, 2, false, none, true, false},
        {"one solid pixel after rounding", CORNER_BR, 0.4f, 0.4f, CORNER_TL, 3.4f, 3.4f, false, none, true, true},
        {"overlap rounding to nothing", CORNER_BR, 0, 0, CORNER_TL, 3.6f, 3.6f, false, none, true, false},
        {"clear frame on a solid one", CLEAR, 0, 0, SOLID, 0, 0, false, none, true, false},
        {"other frame of the same row", SOLID_RIGHT, 0, 0, SOLID, 0, 0, false, none, true, true},
        {"alpha 128 is not solid", HALF, 0, 0, SOLID, 1, 1, false, none, true, false},
        {"alpha 129 is solid", ABOVE_HALF, 0, 0, SOLID, 1, 1, false, none, true, true},
        {"given area without a common pixel", SOLID, 0, 0, SOLID, 3, 0, true, {0, 0, 1, 1}, true, false},
        {"given area without overlapping frames", SOLID, 0, 0, SOLID, 8, 0, true, {8, 0, 2, 2}, true, false},
        // The clear frame's neighbours on the sheet are solid: a wide area must not reach them.
        {"given area wider than the frames", CLEAR, 0, 0, SOLID, 4, 0, true, {-4, -4, 16, 12}, true, false},
        {"huge given area, a bounded walk", SOLID, 0, 0, SOLID, 1, 1, true, {-1e30f, -1e30f, 3e30f, 3e30f}, true, true},
        {"frames at the end of the float range", SOLID, FLT_MAX, FLT_MAX, SOLID, FLT_MAX, FLT_MAX, true,
         {-1e30f, -1e30f, 3e30f, 3e30f}, true, false},
    };
    // The expected results are the same for both hot spots of a, and b keeps an uneven one, so a
    // position has to mean the frame's top-left corner whatever the hot spot is.
    for (int hot : {0, 3}) {
        hotSpots(a, hot, hot);
        hotSpots(b, 1, 2);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " (hot spot " + std::to_string(hot) + ")");
            show(a, c.lookA);
            show(b, c.lookB);
            const SDL_FRect* area = c.given ? &c.area : nullptr;
            EXPECT_EQ(physics()->overlapsSprite(a, c.ax, c.ay, b, c.bx, c.by, area, PCM_AABB), c.byBox);
            // Shape mode is expected to report no hit for sprites, even where box and pixel modes
            // both do.
            EXPECT_FALSE(physics()->overlapsSprite(a, c.ax, c.ay, b, c.bx, c.by, area, PCM_SHAPE));
            // Positions are rounded to whole pixels here. CORNER_BR at 0.4 goes to 0 and has its
            // solid pixel at 3; CORNER_TL at 3.4 goes to 3, so the two meet at (3, 3). At 3.6 it
            // goes to 4 and misses, while box mode still sees an overlap 0.4 wide.
            EXPECT_EQ(physics()->overlapsSprite(a, c.ax, c.ay, b, c.bx, c.by, area, PCM_PIXEL), c.byPixel);
            // A mode value of 3 has to answer as PCM_PIXEL does, whereas -1, tried last, has to
            // give false.
            EXPECT_EQ(physics()->overlapsSprite(a, c.ax, c.ay, b, c.bx, c.by, area, ePhysicsCollisionMode(3)), c.byPixel);
            // Swapping the sprites while keeping the same area must not change the answer.
            EXPECT_EQ(physics()->overlapsSprite(b, c.bx, c.by, a, c.ax, c.ay, area, PCM_PIXEL), c.byPixel) << "swapped";
            EXPECT_FALSE(physics()->overlapsSprite(a, c.ax, c.ay, b, c.bx, c.by, area, ePhysicsCollisionMode(-1)));
        }
    }
}

TEST_F(PhysicsSpriteTest, SpriteAgainstRectangle) {
    Sprite* s = make("s");
    ASSERT_TRUE(s);
    struct Case {
        const char* what;
        Look look;
        float x, y;
        // The rectangle counts as solid throughout, so in pixel mode the sprite's alpha alone
        // decides. {0, 0, 3, 4} covers columns 0 to 2 and misses the solid pixel of CORNER_BR in
        // column 3.
        SDL_FRect rect;
        // When not null, this area is used instead of rect: the row with a rectangle at (100, 100)
        // still hits because the given area covers the frame.
        const SDL_FRect* given;
        bool byBox, byPixel;
    };
    // Spans -4 to 8 on both axes, one frame width beyond a frame at the origin on each side.
    // Reading the sheet without clipping to the frame would pick up the solid neighbours of CLEAR.
    const SDL_FRect around{-4, -4, 12, 12};
    const Case cases[] = {
        {"edges touching", SOLID, 0, 0, {4, 0, 4, 4}, nullptr, false, false},
        {"the solid corner pixel", CORNER_BR, 0, 0, {3, 3, 1, 1}, nullptr, true, true},
        {"all but the solid corner", CORNER_BR, 0, 0, {0, 0, 3, 4}, nullptr, true, false},
        {"the solid corner after rounding", CORNER_BR, 10.3f, 20.3f, {13, 23, 5, 5}, nullptr, true, true},
        {"clear frame", CLEAR, 0, 0, {0, 0, 4, 4}, nullptr, true, false},
        {"other frame of the same row", SOLID_RIGHT, 0, 0, {0, 0, 4, 4}, nullptr, true, true},
        {"alpha 128 is not solid", HALF, 0, 0, {0, 0, 4, 4}, nullptr, true, false},
        {"alpha 129 is solid", ABOVE_HALF, 0, 0, {0, 0, 4, 4}, nullptr, true, true},
        // The clear frame sits between two solid frames on the sheet.
        {"given area wider than the frame", CLEAR, 0, 0, around, &around, true, false},
        {"given area replaces the rectangle", CORNER_BR, 0, 0, {100, 100, 1, 1}, &around, true, true},
    };
    for (int hot : {0, 2}) {
        hotSpots(s, hot, hot);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " (hot spot " + std::to_string(hot) + ")");
            show(s, c.look);
            EXPECT_EQ(physics()->overlapsSprite(s, c.x, c.y, c.rect, c.given, PCM_AABB), c.byBox);
            EXPECT_FALSE(physics()->overlapsSprite(s, c.x, c.y, c.rect, c.given, PCM_SHAPE));
            EXPECT_EQ(physics()->overlapsSprite(s, c.x, c.y, c.rect, c.given, PCM_PIXEL), c.byPixel);
        }
    }
}

TEST_F(PhysicsSpriteTest, PointOnSprite) {
    Sprite* s = make("s");
    ASSERT_TRUE(s);
    struct Case {
        const char* what;
        Look look;
        // The sprite stands at (10, 20), so its frame covers pixels 10 to 13 across and 20 to 23
        // down. The point (13.4, 22.6) rounds to (13, 23), the solid pixel of CORNER_BR, and x =
        // 14 is already outside.
        float px, py;
        bool byBox, byPixel;
    } const cases[] = {
        {"the solid pixel", CORNER_BR, 13, 23, true, true},
        {"the solid pixel after rounding", CORNER_BR, 13.4f, 22.6f, true, true},
        {"a clear pixel of the frame", CORNER_BR, 12, 22, true, false},
        {"the frame's top-left corner", CORNER_TL, 10, 20, true, true},
        {"right of the frame", CORNER_BR, 14, 23, false, false},
        {"rounding left of the frame", CORNER_TL, 9.4f, 20, false, false},
        {"clear frame", CLEAR, 11, 21, true, false},
        {"alpha 128", HALF, 11, 21, true, false},
        {"alpha 129", ABOVE_HALF, 11, 21, true, true},
    };
    // Moving the hot spot must not shift the pixel that a point falls on.
    for (int hot : {0, 3}) {
        hotSpots(s, hot, hot);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " (hot spot " + std::to_string(hot) + ")");
            show(s, c.look);
            EXPECT_EQ(physics()->overlapsSprite(s, 10, 20, c.px, c.py, PCM_AABB), c.byBox);
            EXPECT_FALSE(physics()->overlapsSprite(s, 10, 20, c.px, c.py, PCM_SHAPE));
            EXPECT_EQ(physics()->overlapsSprite(s, 10, 20, c.px, c.py, PCM_PIXEL), c.byPixel);
        }
    }
}

// Alpha read through each layout: four-byte formats through their own mask and shift (none: every
// pixel solid), others through SDL's conversion.
TEST_F(PhysicsSpriteTest, PixelFormats) {
    struct Case {
        SDL_PixelFormat format;
        // True for the layouts without an alpha channel, where a pixel drawn with alpha 0 has to
        // count as solid after conversion.
        bool clearIsSolid;
    } const cases[] = {{SDL_PIXELFORMAT_ARGB8888, false},
                       {SDL_PIXELFORMAT_ABGR8888, false},
                       {SDL_PIXELFORMAT_RGBA8888, false},
                       {SDL_PIXELFORMAT_XRGB8888, true},
                       {SDL_PIXELFORMAT_RGBA4444, false},
                       {SDL_PIXELFORMAT_RGB24, true}};
    // Gives each sprite and its sheet image a name of their own, such as "f0" and "f0_sheet".
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetPixelFormatName(c.format));
        Sprite* s = make("f" + std::to_string(n++), c.format);
        ASSERT_TRUE(s);
        // Only pixels of alpha 0 and 255 here: 128 rounds up in a four-bit alpha.
        show(s, CLEAR);
        // Pixel (2, 2) has alpha 0 in this frame; the one of alpha 128 is at (1, 1), so the point
        // stays clear of it.
        EXPECT_EQ(physics()->overlapsSprite(s, 0, 0, 2.0f, 2.0f, PCM_PIXEL), c.clearIsSolid);
        show(s, CORNER_BR);
        EXPECT_TRUE(physics()->overlapsSprite(s, 0, 0, 3.0f, 3.0f, PCM_PIXEL));
        EXPECT_EQ(physics()->overlapsSprite(s, 0, 0, 2.0f, 2.0f, PCM_PIXEL), c.clearIsSolid);
        EXPECT_TRUE(physics()->overlapsSprite(s, 0, 0, SDL_FRect{0, 0, 4, 4}, nullptr, PCM_PIXEL));
        // Three by three pixels leave out the solid one at (3, 3), so a hit can come only from a
        // format in which clear pixels are solid. The 4 x 4 rectangle before it includes that
        // pixel and hits in every format.
        EXPECT_EQ(physics()->overlapsSprite(s, 0, 0, SDL_FRect{0, 0, 3, 3}, nullptr, PCM_PIXEL), c.clearIsSolid);
    }
}

TEST_F(PhysicsSpriteTest, MissingSpritesAndNonFiniteInput) {
    Sprite* s = make("s");
    // A sprite that exists but has no image assigned, so it has no frame to test; it must give
    // false just as a null sprite does.
    Sprite* bare = kit->ISpriteMgr()->get(kit->ISpriteMgr()->create("bare"));
    ASSERT_TRUE(s && bare);
    show(s, SOLID);
    const SDL_FRect rect{0, 0, 4, 4};
    // The well-formed call first, so that every false below comes from the one bad argument.
    ASSERT_TRUE(physics()->overlapsSprite(s, 0, 0, s, 1, 1, nullptr, PCM_PIXEL));
    ASSERT_TRUE(physics()->overlapsSprite(s, 0, 0, rect, nullptr, PCM_PIXEL));
    ASSERT_TRUE(physics()->overlapsSprite(s, 0, 0, 1, 1, PCM_PIXEL));
    // Run in both modes because box mode does not depend on pixels: a bad argument has to be
    // turned down there too.
    for (ePhysicsCollisionMode mode : {PCM_AABB, PCM_PIXEL}) {
        SCOPED_TRACE(int(mode));
        EXPECT_FALSE(physics()->overlapsSprite(nullptr, 0, 0, s, 1, 1, nullptr, mode));
        EXPECT_FALSE(physics()->overlapsSprite(s, 0, 0, nullptr, 1, 1, nullptr, mode));
        EXPECT_FALSE(physics()->overlapsSprite(bare, 0, 0, s, 1, 1, nullptr, mode));
        EXPECT_FALSE(physics()->overlapsSprite(nullptr, 0, 0, rect, nullptr, mode));
        EXPECT_FALSE(physics()->overlapsSprite(bare, 0, 0, rect, nullptr, mode));
        EXPECT_FALSE(physics()->overlapsSprite(nullptr, 0, 0, 1, 1, mode));
        EXPECT_FALSE(physics()->overlapsSprite(bare, 0, 0, 1, 1, mode));
        for (float bad : {kNaN, kInf, -kInf}) {
            SCOPED_TRACE(bad);
            // The sprite and its target do overlap in the calls using this area, so a true result
            // would mean that the bad area had been ignored in favour of the computed overlap.
            const SDL_FRect badArea{0, 0, bad, 4};
            const SDL_FRect badRect{bad, 0, 4, 4};
            EXPECT_FALSE(physics()->overlapsSprite(s, bad, 0, s, 1, 1, nullptr, mode));
            EXPECT_FALSE(physics()->overlapsSprite(s, 0, 0, s, 1, bad, nullptr, mode));
            EXPECT_FALSE(physics()->overlapsSprite(s, 0, 0, s, 1, 1, &badArea, mode));
            EXPECT_FALSE(physics()->overlapsSprite(s, 0, bad, rect, nullptr, mode));
            EXPECT_FALSE(physics()->overlapsSprite(s, 0, 0, badRect, nullptr, mode));
            EXPECT_FALSE(physics()->overlapsSprite(s, 0, 0, rect, &badArea, mode));
            // The point form is checked for the sprite's position first, then for each coordinate
            // of the point.
            EXPECT_FALSE(physics()->overlapsSprite(s, bad, 0, 1, 1, mode));
            EXPECT_FALSE(physics()->overlapsSprite(s, 0, 0, bad, 1, mode));
            EXPECT_FALSE(physics()->overlapsSprite(s, 0, 0, 1, bad, mode));
        }
    }
}
