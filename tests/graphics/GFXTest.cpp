// The drawing primitives: colour conversions, the shapes' exact pixels in software (masks worked
// out by stepping each algorithm by hand), the software line's clamping, bad arguments, and
// drawing on an offscreen screen read back through the renderer.
#include "support/TestSupport.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/GFXPrivate.h"
#include "graphics/PixelAccess.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

using Pixels = std::set<std::pair<int, int>>;

// A 32x32 ARGB8888 surface cleared to 0, freed with the holder.
struct Surface32 {
    // The holder owns this surface alone. A copy of the struct would share the pointer and free it
    // twice, so every case builds its own holder.
    SDL_Surface* s = SDL_CreateSurface(32, 32, SDL_PIXELFORMAT_ARGB8888);
    ~Surface32() { SDL_DestroySurface(s); }
    // The positions of every non-zero pixel.
    Pixels set() const {
        // A set drops order and repetition, so a shape that writes a corner twice or walks its
        // pixels backwards still compares equal to a mask.
        Pixels out;
        // A pixel counts as drawn only if its raw value is not 0, so something drawn in
        // transparent black would go unnoticed here.
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x)
                if (Internal::getSurfacePixel(float(x), float(y), s) != 0) out.insert({x, y});
        return out;
    }
};

// Pixels of a mask drawn as rows of text ('#' set) whose top-left corner lies at (x0, y0).
Pixels mask(int x0, int y0, std::initializer_list<const char*> rows) {
    // Rows may differ in length because each is read up to its terminating zero, and any character
    // other than '#' leaves a gap. For example, mask(2, 2, {".#", "#"}) gives (3, 2) and (2, 3).
    Pixels out;
    int y = y0;
    for (const char* row : rows) {
        for (int x = 0; row[x]; ++x)
            if (row[x] == '#') out.insert({x0 + x, y});
        ++y;
    }
    return out;
}

// Both ends belong to the span: span(4, 11, 6) holds eight pixels. If x1 is greater than x2 the
// result is empty.
Pixels span(int x1, int x2, int y) {
    Pixels out;
    for (int x = x1; x <= x2; ++x) out.insert({x, y});
    return out;
}

// Overlapping parts are harmless, since a pixel present in two of them is kept once.
Pixels unite(std::initializer_list<Pixels> parts) {
    Pixels out;
    for (const Pixels& p : parts) out.insert(p.begin(), p.end());
    return out;
}

// In ARGB8888 this is stored as 0xFFFFFFFF, so whatever is drawn with it is non-zero and found by
// the scan for set pixels.
constexpr DrawColour kWhite{255, 255, 255, 255};

}  // namespace

TEST(GFXColour, ConversionsFollowTheirFormulas) {
    GFX gfx;
    struct Case {
        uint8_t r, g, b;
        uint8_t yuv[3];
        uint8_t ycc[3];
        uint8_t cmyk[4];
    };
    // Worked out from the formulas; white's YCC luma truncates to 234.
    const Case cases[] = {
        {0, 0, 0, {16, 128, 128}, {16, 128, 128}, {0, 0, 0, 100}},
        {255, 255, 255, {235, 128, 128}, {234, 128, 128}, {0, 0, 0, 0}},
        {255, 0, 0, {81, 90, 240}, {81, 91, 239}, {0, 100, 100, 0}},
        {0, 255, 0, {145, 54, 34}, {144, 54, 35}, {100, 0, 100, 0}},
        {0, 0, 255, {41, 240, 110}, {40, 239, 110}, {100, 100, 0, 0}},
        {12, 200, 99, {130, 112, 53}, {129, 112, 53}, {94, 0, 51, 22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
        // No expected value in the table is 1, so an output that the first conversion leaves
        // unwritten shows up as a failure. The later calls reuse a, b and d, and k stays 1 until
        // the CMYK call.
        uint8_t a = 1, b = 1, d = 1, k = 1;
        ASSERT_TRUE(gfx.RGBtoYUV(c.r, c.g, c.b, &a, &b, &d));
        EXPECT_EQ(a, c.yuv[0]);
        EXPECT_EQ(b, c.yuv[1]);
        EXPECT_EQ(d, c.yuv[2]);
        ASSERT_TRUE(gfx.RGBtoYCC(c.r, c.g, c.b, &a, &b, &d));
        EXPECT_EQ(a, c.ycc[0]);
        EXPECT_EQ(b, c.ycc[1]);
        EXPECT_EQ(d, c.ycc[2]);
        ASSERT_TRUE(gfx.RGBtoCMYK(c.r, c.g, c.b, &a, &b, &d, &k));
        EXPECT_EQ(a, c.cmyk[0]);
        EXPECT_EQ(b, c.cmyk[1]);
        EXPECT_EQ(d, c.cmyk[2]);
        EXPECT_EQ(k, c.cmyk[3]);
    }
}

TEST(GFXColour, BackConversionsClampAndTruncate) {
    GFX gfx;
    struct Case {
        const char* what;
        // The ink scale here differs from the percentages RGBtoCMYK returns, so its output cannot
        // be fed straight into CMYKtoRGB.
        int kind;  // 0 YUV, 1 YCC, 2 CMYK (ink scale 0..255)
        uint8_t in[4];
        uint8_t rgb[3];
    };
    // Red does not survive the round trip exactly: with the usual studio-range factors, 1.164 x
    // (81 - 16) + 1.596 x (240 - 128) = 254.4, cut to 254. In the mixed CMYK row, cyan 128 under
    // black 51 makes 128 x 0.8 + 51 = 153.4 of ink, and 255 - 153 leaves 102.
    const Case cases[] = {
        {"yuv black", 0, {16, 128, 128}, {0, 0, 0}},
        {"yuv white", 0, {235, 128, 128}, {255, 255, 255}},
        {"yuv red", 0, {81, 90, 240}, {254, 0, 0}},
        {"yuv green clamps red", 0, {145, 54, 34}, {0, 255, 1}},
        {"yuv below studio black clamps", 0, {0, 128, 128}, {0, 0, 0}},
        {"ycc black", 1, {16, 128, 128}, {0, 0, 0}},
        {"ycc red", 1, {81, 90, 240}, {254, 0, 0}},
        {"ycc green", 1, {145, 54, 34}, {0, 255, 0}},
        {"cmyk no ink", 2, {0, 0, 0, 0}, {255, 255, 255}},
        {"cmyk full cyan", 2, {255, 0, 0, 0}, {0, 255, 255}},
        {"cmyk full black", 2, {0, 0, 0, 255}, {0, 0, 0}},
        {"cmyk mixed", 2, {128, 64, 0, 51}, {102, 153, 204}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The value 7 appears nowhere in the expected colours, so a channel that was not written
        // is noticed.
        uint8_t r = 7, g = 7, b = 7;
        // Stays false if a row carries a kind that none of the three tests below matches, so a
        // mistyped row fails instead of passing unconverted.
        bool done = false;
        if (c.kind == 0) done = gfx.YUVtoRGB(c.in[0], c.in[1], c.in[2], &r, &g, &b);
        if (c.kind == 1) done = gfx.YCCtoRGB(c.in[0], c.in[1], c.in[2], &r, &g, &b);
        if (c.kind == 2) done = gfx.CMYKtoRGB(c.in[0], c.in[1], c.in[2], c.in[3], &r, &g, &b);
        ASSERT_TRUE(done);
        EXPECT_EQ(r, c.rgb[0]);
        EXPECT_EQ(g, c.rgb[1]);
        EXPECT_EQ(b, c.rgb[2]);
    }
}

TEST(GFXColour, HSVBothWays) {
    GFX gfx;
    struct ToHSV {
        uint8_t r, g, b;
        float h, s, v;
    };
    // Greys have no hue and report -1; black also needs saturation 0, where dividing by the
    // largest channel would be 0/0. For (100, 50, 200) blue is largest, so the hue is 60 x (4 +
    // (100 - 50) / 150) = 260 and the saturation 150 / 200 = 0.75. For (255, 0, 128) the raw hue
    // is -30.12, and 360 is added to bring it into range.
    const ToHSV to[] = {
        {0, 0, 0, -1.0f, 0.0f, 0.0f},         {255, 0, 0, 0.0f, 1.0f, 1.0f},
        {128, 128, 128, -1.0f, 0.0f, 128 / 255.0f}, {255, 128, 0, 30.117647f, 1.0f, 1.0f},
        {0, 255, 255, 180.0f, 1.0f, 1.0f},    {100, 50, 200, 260.0f, 0.75f, 200 / 255.0f},
        {255, 0, 128, 329.88235f, 1.0f, 1.0f},
    };
    for (const ToHSV& c : to) {
        SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
        float h = 9, s = 9, v = 9;
        ASSERT_TRUE(gfx.RGBtoHSV(c.r, c.g, c.b, &h, &s, &v));
        // The hue gets a wider tolerance because it is in degrees: near 330 neighbouring floats
        // are about 3e-5 apart, more than the 1e-5 allowed for s and v.
        EXPECT_NEAR(h, c.h, 1e-3);
        EXPECT_NEAR(s, c.s, 1e-5);
        EXPECT_NEAR(v, c.v, 1e-5);
    }
    // The way back has to accept the hue -1 that greys are given: with saturation 0 the hue plays
    // no part and each channel is v x 255, so 0.6 gives 153.
    struct FromHSV {
        float h, s, v;
        uint8_t r, g, b;
    };
    // One case per sector (a negative hue falls into the last); outputs truncate (127.5 gives 127).
    const FromHSV from[] = {
        {-1.0f, 0.0f, 0.6f, 153, 153, 153}, {0.0f, 1.0f, 1.0f, 255, 0, 0},   {45.0f, 1.0f, 1.0f, 255, 191, 0},
        {120.0f, 1.0f, 0.5f, 0, 127, 0},    {180.0f, 1.0f, 1.0f, 0, 255, 255}, {240.0f, 1.0f, 1.0f, 0, 0, 255},
        {270.0f, 1.0f, 1.0f, 127, 0, 255},  {300.0f, 0.5f, 1.0f, 255, 127, 255}, {-30.0f, 1.0f, 1.0f, 255, 0, 127},
    };
    // At hue 45 the position within the first 60-degree sector is 45 / 60 = 0.75, so green has
    // risen to 0.75 x 255 = 191.25 and is cut to 191, while red stays full and blue stays 0.
    for (const FromHSV& c : from) {
        SCOPED_TRACE(std::to_string(c.h) + "," + std::to_string(c.s) + "," + std::to_string(c.v));
        uint8_t r = 1, g = 1, b = 1;
        ASSERT_TRUE(gfx.HSVtoRGB(c.h, c.s, c.v, &r, &g, &b));
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
    }
}

// Each line is compared as a whole set of pixels, so a stray pixel fails a case just as a missing
// one does.
TEST(GFXSoftware, LinesStepAndAreCutAtTheClipRectangle) {
    struct Case {
        const char* what;
        float x1, y1, x2, y2;
        Pixels want;
    };
    const Case cases[] = {
        // Error starts at 5/2 = 2 and grows by 2: the minor step falls after the 2nd and 4th pixel.
        {"shallow", 1, 1, 6, 3, {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}},
        {"reversed steep", 3, 6, 1, 1, {{3, 6}, {3, 5}, {2, 4}, {2, 3}, {1, 2}, {1, 1}}},
        // 0.5 rounds away from zero to 1, 2.4 to 2, 3.4 to 3, 2.6 to 3: the line (1,2)-(3,3).
        {"rounded ends", 0.5f, 2.4f, 3.4f, 2.6f, {{1, 2}, {2, 3}, {3, 3}}},
        {"cut at both sides", -10, 5, 40, 5, span(0, 31, 5)},
        // Cut at x = -0.49 keeps the slope: y = 3.51 rounds to 4. Pulling (-4, 0) onto the border
        // would draw the steeper line (0,0)-(4,8) instead.
        {"crossing keeps its slope", -4, 0, 4, 8, {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {4, 8}}},
        {"wholly outside draws nothing", 40, 40, 50, 50, {}},
        {"above the surface draws nothing", 0, -5, 31, -5, {}},
        {"single pixel", 7, 7, 7, 7, {{7, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new surface for each case, since pixels left over from the previous line would end up
        // in the next comparison.
        Surface32 s;
        SurfaceCanvas canvas(s.s, kWhite);
        // A line that is clipped away entirely still returns true. False is kept for coordinates
        // that cannot be drawn at all, such as NaN or infinity.
        EXPECT_TRUE(canvas.line(c.x1, c.y1, c.x2, c.y2));
        EXPECT_EQ(s.set(), c.want);
    }
    // A clip rectangle narrows the cut.
    Surface32 s;
    // Position 4 and width 8 cover columns 4 to 11, the right edge being exclusive, so the line
    // from 0 to 31 keeps exactly those eight pixels.
    SDL_Rect clip{4, 4, 8, 8};
    SDL_SetSurfaceClipRect(s.s, &clip);
    SurfaceCanvas canvas(s.s, kWhite);
    canvas.line(0, 6, 31, 6);
    EXPECT_EQ(s.set(), span(4, 11, 6));
}

TEST(GFXSoftware, ShapesMatchTheirAlgorithmsPixelForPixel) {
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, which is why each case
        // writes its coordinates inside the body.
        bool (*draw)(Canvas&);
        Pixels want;
    };
    // Outlines and fills treat the far corner differently: the rect outline from (2, 2) to (6, 6)
    // includes column and row 6, while the filled rect over the same corners ends at 5. Corners
    // may be given in any order, as the swapped ones in both cases show.
    const Case cases[] = {
        {"rect outline covers both corners", [](Canvas& c) { return Shapes::rect(c, 6, 6, 2, 2); },
         mask(2, 2, {"#####", "#...#", "#...#", "#...#", "#####"})},
        {"rect of one point", [](Canvas& c) { return Shapes::rect(c, 5, 5, 5, 5); }, {{5, 5}}},
        {"rect of equal x is a line", [](Canvas& c) { return Shapes::rect(c, 5, 9, 5, 5); },
         mask(5, 5, {"#", "#", "#", "#", "#"})},
        {"filled rect stops before the far corner", [](Canvas& c) { return Shapes::rectFilled(c, 2, 6, 6, 2); },
         mask(2, 2, {"####", "####", "####", "####"})},
        // Four radius-2 arcs at (4,4) and (6,4) plus the straight sides: columns 2..8, rows 2..6.
        {"rounded outline", [](Canvas& c) { return Shapes::rectRound(c, 2, 2, 9, 7, 2); },
         mask(2, 2, {".#####.", "#.....#", "#.....#", "#.....#", ".#####."})},
        // Midpoint rows at 2, 6 (x = 0) then 4, 3, 5 (y = 2, then 1) around (4,4) with 2 extra columns.
        {"rounded fill", [](Canvas& c) { return Shapes::rectFilledRound(c, 2, 2, 9, 7, 2); },
         mask(2, 2, {"..###..", "#######", "#######", "#######", "..###.."})},
        {"rounded fill radius 1 is a plain fill", [](Canvas& c) { return Shapes::rectFilledRound(c, 2, 2, 5, 4, 1); },
         mask(2, 2, {"###", "###"})},
        // Octants 1 and 2 only; the start octant's pixels at x = 0 are off until its stop value.
        {"quarter arc", [](Canvas& c) { return Shapes::arc(c, 10, 10, 3, 0, 90); },
         {{10, 13}, {11, 13}, {12, 12}, {13, 11}}},
        {"equal angles draw nothing", [](Canvas& c) { return Shapes::arc(c, 10, 10, 3, 0, 360); }, {}},
        {"arc of radius 0", [](Canvas& c) { return Shapes::arc(c, 10, 10, 0, 0, 90); }, {{10, 10}}},
        {"filled circle radius 2", [](Canvas& c) { return Shapes::circleFilled(c, 10, 10, 2); },
         mask(8, 8, {".###.", "#####", "#####", "#####", ".###."})},
        // Three rotation steps are drawn (the fourth reaches no new row); 10.5 and 9.5 round away from 10.
        {"ellipse 4x2", [](Canvas& c) { return Shapes::ellipse(c, 10, 10, 4, 2); },
         mask(6, 8, {"..#####..", ".#.....#.", "#.......#", "##.....##", "..#####.."})},
        {"ellipse of zero width is a line", [](Canvas& c) { return Shapes::ellipse(c, 4, 4, 0, 2); },
         mask(4, 2, {"#", "#", "#", "#", "#"})},
        {"square polygon filled takes its last row",
         [](Canvas& c) {
             // Unlike rectFilled, the polygon fill includes its far edges: x runs from 2 to 8 and
             // y from 2 to 6, both ends set.
             const float vx[] = {2, 8, 8, 2}, vy[] = {2, 2, 6, 6};
             return Shapes::polygonFilled(c, vx, vy, 4);
         },
         unite({span(2, 8, 2), span(2, 8, 3), span(2, 8, 4), span(2, 8, 5), span(2, 8, 6)})},
        {"concave polygon fills even-odd",
         [](Canvas& c) {
             // A U shape. On rows 2 to 5 the edges are crossed at x = 2, 4, 6 and 8, which pair up
             // as 2..4 and 6..8 and leave column 5 open. From row 6, the floor of the notch, the
             // span runs from 2 to 8 without a gap.
             const float vx[] = {2, 4, 4, 6, 6, 8, 8, 2}, vy[] = {2, 2, 6, 6, 2, 2, 8, 8};
             return Shapes::polygonFilled(c, vx, vy, 8);
         },
         mask(2, 2, {"###.###", "###.###", "###.###", "###.###", "#######", "#######", "#######"})},
        {"triangle outline",
         [](Canvas& c) {
             // The first vertex is not repeated at the end: polygon itself draws the closing side
             // from (1, 5) back to (1, 1), which is the left column of the mask.
             const float vx[] = {1, 5, 1}, vy[] = {1, 1, 5};
             return Shapes::polygon(c, vx, vy, 3);
         },
         mask(1, 1, {"#####", "#..#.", "#.#..", "##...", "#...."})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Surface32 s;
        SurfaceCanvas canvas(s.s, kWhite);
        EXPECT_TRUE(c.draw(canvas));
        EXPECT_EQ(s.set(), c.want);
    }
}

TEST(GFXSoftware, ArcsWrapThroughZero) {
    // Angle of a pixel around (16, 16), clockwise from +x on screen, in (-180, 180].
    auto angleOf = [](const std::pair<int, int>& p) {
        return std::atan2(double(p.second - 16), double(p.first - 16)) * 180.0 / 3.14159265358979;
    };
    // An end octant stops at (int)(radius * sin or cos of the angle), so the arc may fall short of
    // an end by up to a pixel: radius 14 keeps that within 4 degrees.
    struct Case {
        const char* what;
        float start, end;
        double from, to;  // every pixel lies in [from, to] (degrees, wrapping), widened by 4
        double gapFrom, gapTo;  // and none in (gapFrom, gapTo)
    };
    // Each gap is the part of the circle the arc leaves out, narrowed by 4 degrees at both ends.
    // From 350 to 10 the arc leaves out 10..350, which gives 14..346. In the second case the end
    // 10 is written as 370 so that the range runs upwards from 30.
    const Case cases[] = {
        {"across +x", 350, 10, -10, 10, 14, 346},
        {"all but 10..30", 30, 10, 30, 370, 14, 26},
        {"negative angles normalise", -10, 10, -10, 10, 14, 346},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Surface32 s;
        SurfaceCanvas canvas(s.s, kWhite);
        ASSERT_TRUE(Shapes::arc(canvas, 16, 16, 14, c.start, c.end));
        const Pixels drawn = s.set();
        // With no pixels the loop below would check nothing and pass.
        ASSERT_FALSE(drawn.empty());
        for (const auto& p : drawn) {
            // atan2 jumps from 180 to -180, so angles below the range are moved up one turn. For
            // the arc from 30 to 370, a pixel at 5 degrees becomes 365 and lies inside; for the
            // arc from -10 to 10, a pixel at -170 becomes 190 and fails.
            double a = angleOf(p);
            if (a < c.from - 4) a += 360;
            EXPECT_LE(a, c.to + 4) << p.first << "," << p.second;
            // The gap is given in 0..360, so the angle is taken afresh and wrapped to that range:
            // -5 becomes 355, beyond the gap's end at 346.
            double g = angleOf(p);
            if (g < 0) g += 360;
            EXPECT_FALSE(g > c.gapFrom && g < c.gapTo) << p.first << "," << p.second;
        }
        // Both ends of the arc are reached.
        const double span = c.to - c.from;
        // The checks above would also pass for an arc that drew only its middle. Here some pixel
        // must fall in the first fifth and another in the last fifth of the range: for -10..10
        // that means one below -6 and one above 6. Neighbouring pixels at radius 14 are about 4
        // degrees apart, so this can be met.
        bool nearStart = false, nearEnd = false;
        for (const auto& p : drawn) {
            double a = angleOf(p);
            if (a < c.from - 4) a += 360;
            nearStart |= a < c.from + span * 0.2;
            nearEnd |= a > c.to - span * 0.2;
        }
        EXPECT_TRUE(nearStart && nearEnd);
    }
}

TEST(GFXSoftware, FilledEllipseHasASpanOnEveryRow) {
    // The rotation that image fills used to follow left rows 12 and 20 of this ellipse empty.
    Surface32 s;
    SurfaceCanvas canvas(s.s, kWhite);
    ASSERT_TRUE(Shapes::ellipseFilled(canvas, 16, 16, 13, 6));
    // The expected rows come from the ellipse equation and not from a hand-drawn mask, so every
    // row is checked independently of how the fill walks the outline.
    Pixels want;
    for (int row = -6; row <= 6; ++row) {
        // At row -6 and row 6 the quotient is exactly 1, so the root is 0 and the row shrinks to
        // the single column 16. At row -4 the half width is 13 x sqrt(1 - 16/36) = 9.69.
        const float half = 13.0f * std::sqrt(1.0f - float(row * row) / 36.0f);
        const Pixels p = span(int(std::lround(16 - half)), int(std::lround(16 + half)), 16 + row);
        want.insert(p.begin(), p.end());
    }
    EXPECT_EQ(s.set(), want);
    // Checked by hand: row 12 spans 6.31 .. 25.69, the ends rows are single pixels.
    EXPECT_TRUE(want.count({6, 12}) && want.count({26, 12}) && !want.count({5, 12}) && !want.count({27, 12}));
    EXPECT_TRUE(want.count({16, 10}) && !want.count({15, 10}) && !want.count({17, 22}));
}

TEST(GFXSoftware, BadArgumentsDrawNothingAndEnd) {
    struct Case {
        const char* what;
        bool (*draw)(Canvas&);
        bool result;
        int pixels;  // -1: the whole surface
    };
    // A refusal must come before the first pixel, hence false is paired with a count of 0. The
    // radius 2e7 lies above 2^24 = 16777216, where adding 1 to a float no longer changes it, so a
    // loop stepping by 1 would stop advancing.
    const Case cases[] = {
        {"nan line", [](Canvas& c) { return c.line(std::nanf(""), 1, 5, 5); }, false, 0},
        {"nan point", [](Canvas& c) { return c.point(2, std::nanf("")); }, false, 0},
        {"nan polygon vertex",
         [](Canvas& c) {
             // The bad vertex comes last, so checking each vertex only as its side is drawn would
             // already have left pixels behind.
             const float vx[] = {1, 5, std::nanf("")}, vy[] = {1, 1, 5};
             return Shapes::polygonFilled(c, vx, vy, 3);
         },
         false, 0},
        {"negative radius", [](Canvas& c) { return Shapes::circleFilled(c, 5, 5, -1); }, false, 0},
        {"radius beyond the float step", [](Canvas& c) { return Shapes::ellipse(c, 5, 5, 2e7f, 3); }, false, 0},
        {"nan arc angle", [](Canvas& c) { return Shapes::arc(c, 5, 5, 3, std::nanf(""), 90); }, false, 0},
        {"infinite arc angle",
         [](Canvas& c) { return Shapes::arc(c, 5, 5, 3, -std::numeric_limits<float>::infinity(), 90); }, false, 0},
        {"infinite line end",
         [](Canvas& c) { return c.line(1, 1, std::numeric_limits<float>::infinity(), 5); }, false, 0},
        {"two vertices", [](Canvas& c) {
             const float v[] = {1, 2};
             return Shapes::polygon(c, v, v, 2);
         }, false, 0},
        {"32 vertices", [](Canvas& c) {
             // All the vertices are finite zeros, so the count alone is the reason for the
             // refusal.
             float v[32] = {};
             return Shapes::polygon(c, v, v, 32);
         }, false, 0},
        // Far-away vertices: only the surface's 32 rows are walked, and the span is clamped.
        {"huge polygon fills the surface",
         [](Canvas& c) {
             // Converting 1e30 to int is undefined in C++, so the limits have to be cut to the
             // surface while they are still floats.
             const float vx[] = {-1e30f, 1e30f, 1e30f, -1e30f}, vy[] = {-1e30f, -1e30f, 1e30f, 1e30f};
             return Shapes::polygonFilled(c, vx, vy, 4);
         },
         true, -1},
        {"huge fill rectangle is clamped", [](Canvas& c) { return c.fillRect(-1e30f, -1e30f, 1e30f, 1e30f); }, true,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Surface32 s;
        SurfaceCanvas canvas(s.s, kWhite);
        EXPECT_EQ(c.draw(canvas), c.result);
        EXPECT_EQ(static_cast<int>(s.set().size()), c.pixels < 0 ? 32 * 32 : c.pixels);
    }
}

TEST(GFXSoftware, RawPixelAccessByFormat) {
    GFX gfx;
    struct Case {
        SDL_PixelFormat format;
        uint32_t pixel;
    };
    // One format for each pixel size from one to four bytes, as each size is read and written
    // differently. The values are raw pixels, not colours, and must come back bit for bit.
    const Case cases[] = {{SDL_PIXELFORMAT_INDEX8, 0x7B},
                          {SDL_PIXELFORMAT_RGB565, 0xBEEF},
                          {SDL_PIXELFORMAT_RGB24, 0x123456},
                          {SDL_PIXELFORMAT_ARGB8888, 0x80FF0102}};
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetPixelFormatName(c.format));
        SDL_Surface* s = SDL_CreateSurface(4, 3, c.format);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(gfx.setSurfacePixel(2.5f, 1.4f, c.pixel, s));  // rounds to (3, 1)
        EXPECT_EQ(gfx.getSurfacePixel(3, 1, s), c.pixel);
        // The neighbour must still be 0, which shows that the write kept to the bytes of its own
        // pixel.
        EXPECT_EQ(gfx.getSurfacePixel(2, 1, s), 0u);
        // The bounds apply after rounding: 3.5 becomes column 4 on a surface 4 wide, and -0.6
        // below becomes row -1. Both are refused.
        EXPECT_FALSE(gfx.setSurfacePixel(3.5f, 0, c.pixel, s));
        EXPECT_FALSE(gfx.setSurfacePixel(0, -0.6f, c.pixel, s));
        EXPECT_FALSE(gfx.setSurfacePixel(std::nanf(""), 0, c.pixel, s));
        // Reading outside gives 0, which a caller cannot tell from a stored pixel of value 0.
        EXPECT_EQ(gfx.getSurfacePixel(4, 0, s), 0u);
        SDL_DestroySurface(s);
    }
    // Three bytes per pixel put each channel at its own byte.
    SDL_Surface* s = SDL_CreateSurface(2, 1, SDL_PIXELFORMAT_RGB24);
    const SDL_PixelFormatDetails* d = SDL_GetPixelFormatDetails(s->format);
    // RGB24 fixes the order of the bytes in memory, so the packed number from SDL_MapRGB depends
    // on the machine's byte order while the three bytes checked below do not.
    gfx.setSurfacePixel(1, 0, SDL_MapRGB(d, nullptr, 10, 20, 30), s);
    // Pixel 1 of the first row starts three bytes in; the pitch plays no part in row 0.
    const Uint8* p = static_cast<const Uint8*>(s->pixels) + 3;
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 30);
    SDL_DestroySurface(s);
}

TEST(GFXSoftware, ColourIsStoredRawAndPaletteSurfacesMapToTheirEntries) {
    Surface32 s;
    SurfaceCanvas half(s.s, DrawColour{255, 0, 0, 128});
    half.point(1, 1);
    Uint8 r, g, b, a;
    ASSERT_TRUE(SDL_ReadSurfacePixel(s.s, 1, 1, &r, &g, &b, &a));
    EXPECT_EQ(r, 255);
    EXPECT_EQ(a, 128);  // not blended: stored as given

    SDL_Surface* indexed = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_INDEX8);
    // An INDEX8 surface starts without a palette in SDL3, so one is attached and filled before a
    // canvas has to map its colour to an entry.
    SDL_Palette* palette = SDL_CreateSurfacePalette(indexed);
    ASSERT_NE(palette, nullptr);
    const SDL_Color colours[3] = {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}};
    SDL_SetPaletteColors(palette, colours, 0, 3);
    // The colour (0, 0, 250) is not in the palette. The nearest entry is (0, 0, 255) at index 2,
    // and that index is what the surface stores.
    SurfaceCanvas blue(indexed, DrawColour{0, 0, 250, 255});
    blue.line(0, 2, 7, 2);
    EXPECT_EQ(Internal::getSurfacePixel(3, 2, indexed), 2u);
    SDL_DestroySurface(indexed);
}

// Fixture with one small software-rendered window. Its tests draw through the public GFX calls, on
// the window or on images, and check the result by reading pixels back instead of comparing with
// stored pictures.
class GFXScreen : public KitTest {
protected:
    // The base set-up has to run first because it provides the kit. The driver, the hint and the
    // size are then chosen before show(), and the renderer is fetched after it, when the window is
    // up.
    void SetUp() override {
        KitTest::SetUp();
        screen = kit->IConfigMgr()->get(0);
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(screen->setDriver(CRD_SOFTWARE));
        // Stops SDL from presenting the window's framebuffer through an accelerated renderer, so
        // the pixels do not depend on the graphics hardware.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        ASSERT_TRUE(screen->setSize(64, 48));
        ASSERT_TRUE(screen->show());
        renderer = screen->getRenderer();
        ASSERT_NE(renderer, nullptr);
        gfx = kit->IGFX();
        ASSERT_NE(gfx, nullptr);
    }
    SDL_Color readBack(int x, int y) {
        // This reads the current render target, so it has to run while the window is the target
        // and before a present, after which SDL leaves the contents undefined. Each call copies
        // the whole window, however few pixels are wanted.
        SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
        EXPECT_NE(shot, nullptr);
        // If the read fails the caller gets zeros, which would satisfy a check for black, so the
        // expectation above is what reports the failure. SDL_DestroySurface accepts null.
        SDL_Color c{0, 0, 0, 0};
        if (shot) SDL_ReadSurfacePixel(shot, x, y, &c.r, &c.g, &c.b, &c.a);
        SDL_DestroySurface(shot);
        return c;
    }
    // All three pointers are borrowed from the kit or its screen, and the fixture does not free
    // them.
    Screen* screen = nullptr;
    SDL_Renderer* renderer = nullptr;
    GFX* gfx = nullptr;
};

TEST_F(GFXScreen, DrawsThroughTheRendererAndBlendsBelowFullAlpha) {
    ASSERT_TRUE(screen->clear(255, 255, 255, 255));
    EXPECT_TRUE(gfx->rectFilled(4, 4, 20, 12, 0xFF0000FFu, 0));            // opaque red
    // With alpha 128 the white below keeps 1 - 128/255 of its red, about 127, while blue stays at
    // 255. Target 0 and the screen's own id both lead to this window.
    EXPECT_TRUE(gfx->rectFilled(30, 4, 40, 12, 0, 0, 255, 128, screen->getID()));  // half blue over white
    // The shapes take a packed colour as 0xRRGGBBAA, but setPixel takes 0xAABBGGRR. The same
    // 0x000000FF is therefore opaque black here and fully transparent red there, whereas
    // 0xFF0000FF is opaque red in both orders.
    EXPECT_TRUE(gfx->line(0, 30, 63, 30, 0x000000FFu, 0));                  // packed: opaque black
    EXPECT_TRUE(gfx->setPixel(50, 40, 0xFF00FF00u, 0));                     // 0xAABBGGRR: opaque green
    // The slanted side runs from (30, 35) to (10, 45). On row 37 it is at x = 26, so (12, 37) lies
    // inside; on row 44 it is at x = 12, so (28, 44) lies outside.
    const float vx[] = {10, 30, 10}, vy[] = {35, 35, 45};
    EXPECT_TRUE(gfx->polygonFilled(vx, vy, 3, 0, 0, 0, 255, 0));

    SDL_Color c = readBack(10, 8);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 0);
    c = readBack(2, 8);
    EXPECT_EQ(c.g, 255);  // outside stays white
    c = readBack(35, 8);
    // The tolerance leaves room for the renderer's rounding when it blends.
    EXPECT_NEAR(c.r, 127, 2);
    EXPECT_EQ(c.b, 255);
    c = readBack(20, 30);
    EXPECT_EQ(c.r + c.g + c.b, 0);
    c = readBack(50, 40);
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.g, 255);
    EXPECT_EQ(c.b, 0);
    c = readBack(12, 37);
    EXPECT_EQ(c.r + c.g + c.b, 0);
    c = readBack(28, 44);
    EXPECT_EQ(c.r, 255);  // beyond the triangle's hypotenuse

    // Far-away ends are cut before the renderer sees them: the visible part is drawn as it is.
    EXPECT_TRUE(gfx->line(-1e30f, 20, 1e30f, 20, 0, 255, 0, 255, 0));
    // An infinite end has no slope to clip along and is refused, while 1e30 is far away but finite
    // and can be cut to the window.
    EXPECT_FALSE(gfx->line(0, 21, std::numeric_limits<float>::infinity(), 21, 0, 255, 0, 255, 0));
    for (int x : {0, 31, 63}) {
        c = readBack(x, 20);
        EXPECT_EQ(c.g, 255) << x;
        EXPECT_EQ(c.r, 0) << x;
    }
    EXPECT_EQ(readBack(5, 21).r, 255) << "the infinite line draws nothing";

    // getPixel reads the same pixels back as raw values of the snapshot's format.
    SDL_Surface* shot = screen->getSnapshot();
    ASSERT_NE(shot, nullptr);
    // The expected red is mapped in the snapshot's own format, because the raw value of a pixel
    // changes with the format. SDL_MapRGB sets full alpha where the format has any, so the pixel
    // read must be opaque too.
    const SDL_PixelFormatDetails* d = SDL_GetPixelFormatDetails(shot->format);
    EXPECT_EQ(gfx->getPixel(10, 8, 0), SDL_MapRGB(d, nullptr, 255, 0, 0));
    SDL_DestroySurface(shot);
}

TEST_F(GFXScreen, RefusesTargetsThatAreNone) {
    EXPECT_FALSE(gfx->line(0, 0, 5, 5, 0xFFFFFFFFu, 0x05000000));
    EXPECT_FALSE(gfx->rect(0, 0, 5, 5, 0xFFFFFFFFu, 0x04000077));
    EXPECT_FALSE(gfx->circle(5, 5, 3, 0xFFFFFFFFu, 0x04000077));
    // Here the target is valid and the negative radius is the reason for the refusal, as it is for
    // the ellipse below.
    EXPECT_FALSE(gfx->arc(5, 5, -1, 0, 90, 0xFFFFFFFFu, 0));
    EXPECT_FALSE(gfx->ellipseFilled(5, 5, -1, 3, 0xFFFFFFFFu, 0));
    // getPixel returns an unsigned value, so its error codes arrive wrapped: 0xFFFFF901 is -1791
    // as a signed number. The other unusable target gives plain 0, which a transparent black pixel
    // gives as well.
    EXPECT_EQ(gfx->getPixel(1, 1, 0x04000077), 0xFFFFF901u);
    EXPECT_EQ(gfx->getPixel(1, 1, 0x05000000), 0u);
    EXPECT_EQ(gfx->info(3), 1);
    EXPECT_NE(logText().find("[GFX Interface] Info:"), std::string::npos);
    EXPECT_NE(logText().find("|  - Nothing to display"), std::string::npos);
}

namespace {

// A 32x32 image, transparent black, for the image-target tests.
int blankImage(const char* name, SDL_PixelFormat format = SDL_PIXELFORMAT_ARGB8888) {
    SDL_Surface* s = SDL_CreateSurface(32, 32, format);
    SDL_ClearSurface(s, 0, 0, 0, 0);
    // The local surface can be released straight after loading, since the image holds pixels of
    // its own from then on. Success is a positive id.
    const int id = Main::Instance()->IImageMgr()->loadFromSurface(s, name);
    SDL_DestroySurface(s);
    return id;
}

Pixels setPixelsOf(int imageId) {
    // This looks at the image's surface and not at its texture, so a drawing that reached only the
    // texture would not be seen here.
    SDL_Surface* s = Main::Instance()->IImageMgr()->get(imageId)->getSurface();
    Pixels out;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if (Internal::getSurfacePixel(float(x), float(y), s) != 0) out.insert({x, y});
    return out;
}

}  // namespace

TEST_F(GFXScreen, ImagesGetTheSameShapesAsSurfaces) {
    // The public operations on an image target give the masks of the software shapes.
    struct Case {
        const char* what;
        bool (*draw)(GFX*, int);
        Pixels want;
    };
    const Case cases[] = {
        {"rounded outline", [](GFX* g, int t) { return g->rectRound(2, 2, 9, 7, 2, 0xFFFFFFFFu, t); },
         mask(2, 2, {".#####.", "#.....#", "#.....#", "#.....#", ".#####."})},
        {"filled circle", [](GFX* g, int t) { return g->circleFilled(10, 10, 2, 255, 255, 255, 255, t); },
         mask(8, 8, {".###.", "#####", "#####", "#####", ".###."})},
        {"ellipse 4x2", [](GFX* g, int t) { return g->ellipse(10, 10, 4, 2, 0xFFFFFFFFu, t); },
         mask(6, 8, {"..#####..", ".#.....#.", "#.......#", "##.....##", "..#####.."})},
        // Beyond the right edge: the texture's renderer clips it away, and so does the surface.
        {"lineV outside draws nothing", [](GFX* g, int t) { return g->lineV(40, -5, 3, 0xFFFFFFFFu, t); }, {}},
        {"packed pixel", [](GFX* g, int t) { return g->setPixel(4, 4, 0x000000FFu, t); }, {{4, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int image = blankImage(c.what);
        ASSERT_GT(image, 0);
        // The vertical line at x = 40 returns true as well: being clipped away counts as success
        // on images too.
        EXPECT_TRUE(c.draw(gfx, image));
        // Pixels are counted by raw value, not by opacity: the packed pixel is stored as
        // 0x00FF0000, red with alpha 0, and still belongs to the expected set.
        EXPECT_EQ(setPixelsOf(image), c.want);
    }
    // The packed setPixel reads 0xAABBGGRR: red 255 with alpha 0, stored as it is.
    const int packed = blankImage("packed");
    gfx->setPixel(1, 1, 0x000000FFu, packed);
    SDL_Color c{0, 0, 0, 0};
    SDL_ReadSurfacePixel(kit->IImageMgr()->get(packed)->getSurface(), 1, 1, &c.r, &c.g, &c.b, &c.a);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.a, 0);
    EXPECT_EQ(gfx->getPixel(1, 1, packed), 0x00FF0000u);  // raw ARGB8888
    // An image id that does not exist has its own code, -1790 as a signed number, distinct from
    // the one for a screen id.
    EXPECT_EQ(gfx->getPixel(1, 1, 0x10000FFF), 0xFFFFF902u);
    EXPECT_FALSE(gfx->line(0, 0, 4, 4, 0xFFFFFFFFu, 0x10000FFF));
}

TEST_F(GFXScreen, WildArgumentsOnImagesEndAndStayInside) {
    // Far, infinite and NaN coordinates on an image with a texture: every call ends, and nothing
    // is written outside the surface (the sanitizer build checks the writes).
    const int image = blankImage("wild");
    // With a texture present, each drawing call has to deal with both the texture and the surface.
    ASSERT_EQ(kit->IImageMgr()->get(image)->optimize(0), 0);
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    // Several values sit right at the border after rounding: 31.49 becomes column 31 and is
    // inside, 31.5 becomes 32 and is outside, and -0.5 rounds away from zero to -1.
    const float values[] = {-1e30f, -70000.0f, -33.0f, -0.5f, 0.0f, 15.5f, 31.49f, 31.5f, 40.0f, 1e9f, inf, -inf, nan};
    const int n = int(sizeof values / sizeof values[0]);
    // The fixed seed makes each run draw the same sequence, so a failure can be repeated. The
    // multiplication wraps around, which is well defined for unsigned values.
    uint32_t seed = 7;
    auto pick = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The upper half of the seed is used because the low bits of such a generator repeat after
        // short cycles.
        return values[(seed >> 16) % n];
    };
    for (int round = 0; round < 200; ++round) {
        const float a = pick(), b = pick(), c = pick(), d = pick();
        const float radius = std::fabs(pick());
        // The comparison is false for NaN, so NaN is replaced by 9 along with infinity and the
        // huge values. The radii thus stay at 40 or below, and the wildness is left to the
        // centres, corners and angles.
        const float small = radius < 200.0f ? radius : 9.0f;
        gfx->line(a, b, c, d, 0xFF00FFFFu, image);
        gfx->rect(a, b, c, d, 0xFF00FFFFu, image);
        gfx->rectFilled(a, b, c, d, 0xFF00FFFFu, image);
        gfx->rectRound(a, b, c, d, small, 0xFF00FFFFu, image);
        gfx->rectFilledRound(a, b, c, d, small, 0xFF00FFFFu, image);
        gfx->arc(a, b, small, c, d, 0xFF00FFFFu, image);
        gfx->circleFilled(a, b, small, 0xFF00FFFFu, image);
        gfx->ellipse(a, b, small, small * 0.5f, 0xFF00FFFFu, image);
        gfx->ellipseFilled(a, b, small * 0.5f, small, 0xFF00FFFFu, image);
        // The vertices reuse the same four values in mixed order, so the polygon may cross itself
        // or have coinciding points.
        const float vx[] = {a, c, b, d}, vy[] = {b, d, c, a};
        gfx->polygon(vx, vy, 4, 0xFF00FFFFu, image);
        gfx->polygonFilled(vx, vy, 4, 0xFF00FFFFu, image);
        gfx->setPixel(a, b, 0xFFFFFFFFu, image);
    }
    // The return values above are ignored because many of these calls are rightly refused; this
    // makes sure that at least some of them drew.
    EXPECT_FALSE(setPixelsOf(image).empty());
    EXPECT_EQ(SDL_GetRenderTarget(renderer), nullptr);
}

TEST_F(GFXScreen, ImageTexturesKeepStepWithTheSurface) {
    const int image = blankImage("canvas");
    Image* im = kit->IImageMgr()->get(image);
    // The texture is made before the drawing, so the calls below must bring it up to date
    // themselves; one made afterwards would simply take over the finished surface.
    ASSERT_EQ(im->optimize(0), 0);
    EXPECT_TRUE(gfx->rectFilled(2, 2, 10, 10, 255, 0, 0, 255, image));
    EXPECT_TRUE(gfx->setPixel(20, 20, 0, 255, 0, 255, image));
    EXPECT_EQ(SDL_GetRenderTarget(renderer), nullptr) << "the window is the target again";

    // Drawn on the screen, the texture shows what the surface holds.
    ASSERT_TRUE(screen->clear(0, 0, 255, 255));
    // With both rectangles null the image must appear unscaled at the window's top-left corner,
    // since the loop compares the same x and y on both sides.
    ASSERT_EQ(im->render(0, nullptr, nullptr), 0);
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    ASSERT_NE(shot, nullptr);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            SDL_Color want{0, 0, 0, 0}, got{0, 0, 0, 0};
            SDL_ReadSurfacePixel(im->getSurface(), x, y, &want.r, &want.g, &want.b, &want.a);
            SDL_ReadSurfacePixel(shot, x, y, &got.r, &got.g, &got.b, &got.a);
            if (want.a == 0) want = SDL_Color{0, 0, 255, 255};  // the cleared screen shows through
            // Exact equality is possible because the image holds only fully opaque and fully
            // transparent pixels, so no blended value has to be rounded. The assertion ends the
            // test at the first difference instead of reporting up to 3072 of them.
            ASSERT_EQ(got.r, want.r) << x << "," << y;
            ASSERT_EQ(got.g, want.g) << x << "," << y;
            ASSERT_EQ(got.b, want.b) << x << "," << y;
        }
    SDL_DestroySurface(shot);
}

TEST_F(GFXScreen, PaletteImagesMapTheColourThroughTheirPalette) {
    SDL_Surface* s = SDL_CreateSurface(32, 32, SDL_PIXELFORMAT_INDEX8);
    SDL_Palette* palette = SDL_CreateSurfacePalette(s);
    const SDL_Color colours[3] = {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}};
    // The palette is filled before loading, so the image has these entries when its drawing calls
    // look for the nearest colour.
    SDL_SetPaletteColors(palette, colours, 0, 3);
    const int image = kit->IImageMgr()->loadFromSurface(s, "indexed");
    SDL_DestroySurface(s);
    ASSERT_GT(image, 0);
    EXPECT_TRUE(gfx->rectFilled(0, 0, 8, 8, 0, 0, 250, 255, image));
    EXPECT_TRUE(gfx->line(0, 10, 8, 10, 250, 10, 0, 255, image));
    // On a palette image getPixel returns the index and not a colour: (0, 0, 250) is nearest to
    // entry 2, and (250, 10, 0) to entry 1.
    EXPECT_EQ(gfx->getPixel(3, 3, image), 2u);
    EXPECT_EQ(gfx->getPixel(3, 10, image), 1u);
}
