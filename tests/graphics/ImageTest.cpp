// An image's render settings, colour key and pixel filters.
#include <SDL3/SDL.h>

#include <cmath>

#include "graphics/GraphicsTestSupport.h"
#include "graphics/ImagePrivate.h"
#include "support/TestSupport.h"

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

// Fixture for tests that change images without a screen. Surfaces with known pixels become images
// through fromSurface(); the tests then change settings or run filters and check the return codes,
// the getters and the pixels of the image's own surface.
class ImageTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        images = kit->IImageMgr();
    }
    // Takes over the surface and destroys it whether or not loading worked, so a caller that still
    // needs it passes a duplicate. Returns null when no image was made.
    Image* fromSurface(SDL_Surface* s, const char* name) {
        const int id = images->loadFromSurface(s, name);
        SDL_DestroySurface(s);
        return id > 0 ? images->get(id) : nullptr;
    }
    ImageMgr* images = nullptr;
};

}  // namespace

// The blend mode follows why blending is on: explicit, alpha modulation, or colour key.
TEST_F(ImageTest, BlendModeFollowsTheReasonsForBlending) {
    // One call and the state expected right after it. In flags, 1 stands for an explicit mode, 2
    // for alpha modulation and 4 for a colour key, so 6 means that alpha and key both ask for
    // blending.
    struct Step {
        char op;  // 'b' setBlendMode, 'a' setAlphaMod, 'k' setColorKey (value < 0 removes)
        int value;
        unsigned blend;
        int alpha;
        int flags;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"negative alpha counts as 0 and blends", {{'a', -5, 1, 0, 2}}},
        {"255 ends the modulation", {{'a', 100, 1, 100, 2}, {'a', 255, 0, 255, 0}}},
        {"above 255 ends it too", {{'a', 100, 1, 100, 2}, {'a', 300, 0, 255, 0}}},
        {"an explicit mode outlives the alpha request", {{'b', 2, 2, 255, 1}, {'a', 100, 2, 100, 3}, {'a', 255, 2, 255, 1}}},
        {"mode 0 forgets every reason", {{'a', 50, 1, 50, 2}, {'k', 1, 1, 50, 6}, {'b', 0, 0, 50, 0}, {'a', 60, 1, 60, 2}}},
        {"the key keeps blending on", {{'k', 1, 1, 255, 4}, {'a', 20, 1, 20, 6}, {'a', 255, 1, 255, 4}, {'k', -1, 0, 255, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A format without alpha: the surface itself asks for no blending.
        Image* image = fromSurface(filledSurface(2, 2, SDL_PIXELFORMAT_XRGB8888, Rgba{1, 1, 1, 255}), c.what);
        ASSERT_NE(image, nullptr);
        int n = 0;
        for (const Step& s : c.steps) {
            // The step's number goes into the failure message, since one case runs several calls
            // through the same checks.
            SCOPED_TRACE(n++);
            if (s.op == 'b') {
                EXPECT_TRUE(image->setBlendMode(unsigned(s.value)));
            } else if (s.op == 'a') {
                EXPECT_TRUE(image->setAlphaMod(s.value));
            } else {
                // A red of -1 removes the key; the other two channels do not matter then.
                EXPECT_EQ(s.value < 0 ? image->setColorKey(-1, 0, 0) : image->setColorKey(255, 0, 255), 0);
            }
            EXPECT_EQ(image->getBlendMode(), s.blend);
            EXPECT_EQ(image->getAlphaMod(), s.alpha);
            EXPECT_EQ(image->impl()->features.flags, s.flags);
        }
    }
}

TEST_F(ImageTest, ColourKeyCodesAndTheSurfaceKey) {
    Image* image = fromSurface(filledSurface(2, 2, SDL_PIXELFORMAT_RGB24, Rgba{255, 0, 255, 255}), "keyed");
    ASSERT_NE(image, nullptr);
    // The channels are short so that -1 can say "no key" beside the values 0 to 255. Having no key
    // is not an error: the call still returns 0.
    short r = 0, g = 0, b = 0;
    EXPECT_EQ(image->getColorKey(r, g, b), 0);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(image->setColorKey(-1, 0, 0), 0);  // no key to remove
    // A channel above 255 is refused with a code of its own, before any key is set.
    EXPECT_EQ(image->setColorKey(256, 0, 0), -502);
    EXPECT_EQ(image->setColorKey(255, 0, 255), 0);
    Uint32 key = 0;
    ASSERT_TRUE(SDL_GetSurfaceColorKey(image->getSurface(), &key));
    // SDL keeps the key as a pixel value in the surface's format, so the expected colour has to be
    // mapped through the same surface before comparing.
    EXPECT_EQ(key, SDL_MapSurfaceRGB(image->getSurface(), 255, 0, 255));
    EXPECT_EQ(image->getColorKey(r, g, b), 0);
    EXPECT_EQ((Rgba{Uint8(r), Uint8(g), Uint8(b), 0}), (Rgba{255, 0, 255, 0}));
    EXPECT_EQ(image->setColorKey(255, 0, 255), 0);
    EXPECT_EQ(image->setColorKey(-1, -1, -1), 0);
    EXPECT_FALSE(SDL_SurfaceHasColorKey(image->getSurface()));

    // Children and parents share pixels and keep their key.
    const int kid = images->child(image->getID());
    // Once a child exists, neither side may change the key, because the change would reach the
    // other through the shared pixels.
    EXPECT_EQ(image->setColorKey(1, 2, 3), -236);
    EXPECT_EQ(images->get(kid)->setColorKey(1, 2, 3), -236);
    const int blank = images->create("blank", 10);
    EXPECT_EQ(images->get(blank)->setColorKey(1, 2, 3), -246);
    EXPECT_EQ(images->get(blank)->getColorKey(r, g, b), -246);
}

namespace {

// A 4x2 RGBA fixture with a transparent pixel at (3, 1).
SDL_Surface* filterFixture() {
    // The first two pixels lie on either side of the black and white threshold. The pixel with
    // alpha 128 must be filtered and keep its alpha; the one with alpha 0 must keep its colour as
    // well.
    SDL_Surface* s = SDL_CreateSurface(4, 2, SDL_PIXELFORMAT_ABGR8888);
    const Rgba pixels[8] = {{128, 128, 128, 255}, {127, 128, 128, 255}, {10, 200, 30, 255}, {255, 255, 255, 128},
                            {0, 0, 0, 255},       {40, 50, 60, 255},    {90, 91, 92, 255},  {100, 150, 200, 0}};
    for (int i = 0; i < 8; ++i) {
        const Rgba& c = pixels[i];
        SDL_WriteSurfacePixel(s, i % 4, i / 4, c.r, c.g, c.b, c.a);
    }
    return s;
}

// The weights add up to 256, so the shift by 8 divides by their sum and white stays 255. For 10,
// 200, 30 the sum is 610 + 34800 + 630 = 36040, which gives 140.
Rgba grey(Rgba c) {
    const Uint8 v = Uint8((61 * c.r + 174 * c.g + 21 * c.b) >> 8);
    return Rgba{v, v, v, c.a};
}

}  // namespace

TEST_F(ImageTest, PerPixelFiltersLeaveTransparentPixelsAlone) {
    // An untouched copy of the fixture; expected values are worked out from it, since the filters
    // change the image's pixels in place.
    SDL_Surface* reference = filterFixture();
    struct Case {
        eImageFilter filter;
        int value;
        Rgba (*expected)(Rgba);
    } cases[] = {
        {IF_INVERT, 0, [](Rgba c) { return Rgba{Uint8(255 - c.r), Uint8(255 - c.g), Uint8(255 - c.b), c.a}; }},
        {IF_GREY, 0, grey},
        {IF_BLACKWHITE, 0,
         [](Rgba c) {
             // 384 is 3 x 128. The pixel 128, 128, 128 reaches it and turns white; 127, 128, 128
             // adds up to 383 and turns black.
             const Uint8 v = c.r + c.g + c.b >= 384 ? 255 : 0;
             return Rgba{v, v, v, c.a};
         }},
        {IF_NONE, 0, [](Rgba c) { return c; }},
        {static_cast<eImageFilter>(9), 50, [](Rgba c) { return c; }},
        {IF_PIXELATE, 0, [](Rgba c) { return c; }},
        {IF_PIXELATE, 1, [](Rgba c) { return c; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.filter));
        Image* image = fromSurface(filterFixture(), "f");
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->applyFilter(c.filter, c.value), 0);
        SDL_Surface* s = image->getSurface();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const Rgba before = readPixel(reference, x, y);
                // Pixels with alpha 0 are expected unchanged whichever filter ran.
                const Rgba want = before.a == 0 ? before : c.expected(before);
                EXPECT_EQ(readPixel(s, x, y), want) << x << "," << y;
            }
        images->close(image->getID());
    }
    // Middle grey is the threshold: 128,128,128 goes white, 127,128,128 black.
    Image* bw = fromSurface(filterFixture(), "bw");
    bw->applyFilter(IF_BLACKWHITE, 0);
    EXPECT_EQ(readPixel(bw->getSurface(), 0, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(readPixel(bw->getSurface(), 1, 0), (Rgba{0, 0, 0, 255}));
    SDL_DestroySurface(reference);
}

TEST_F(ImageTest, PixelateCopiesEachBlocksFirstPixel) {
    SDL_Surface* s = SDL_CreateSurface(5, 3, SDL_PIXELFORMAT_XRGB8888);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) static_cast<Uint32*>(s->pixels)[y * (s->pitch / 4) + x] = Uint32(y * 16 + x);
    Image* image = fromSurface(s, "blocks");
    ASSERT_EQ(image->applyFilter(IF_PIXELATE, 2), 0);
    SDL_Surface* out = image->getSurface();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // Rounding both coordinates down to even gives the block's first pixel: 3,1 takes the
            // value of 2,0, which is 2. At 4,2 the block is cut off by both edges and keeps its
            // own 36. The top byte is unused in XRGB8888, so it is set on both sides before
            // comparing.
            const Uint32 want = 0xFF000000u | Uint32((y / 2 * 2) * 16 + x / 2 * 2);
            EXPECT_EQ(static_cast<Uint32*>(out->pixels)[y * (out->pitch / 4) + x] | 0xFF000000u, want) << x << "," << y;
        }
}

TEST_F(ImageTest, BlurAndNoiseStayWithinTheirRange) {
    // Blur with weight 0 keeps every pixel; with 100 a lone bright pixel spreads to its neighbours.
    SDL_Surface* s = filledSurface(3, 3, SDL_PIXELFORMAT_ABGR8888, Rgba{0, 0, 0, 255});
    SDL_WriteSurfacePixel(s, 1, 1, 240, 240, 240, 200);
    // fromSurface() destroys what it gets, and s is needed again for the second image.
    Image* same = fromSurface(SDL_DuplicateSurface(s), "same");
    ASSERT_EQ(same->applyFilter(IF_BLUR, 0), 0);
    EXPECT_EQ(readPixel(same->getSurface(), 1, 1), (Rgba{240, 240, 240, 200}));
    Image* spread = fromSurface(s, "spread");
    ASSERT_EQ(spread->applyFilter(IF_BLUR, 100), 0);
    // The first pixel sees the bright one once among eight neighbours: 240 x 12 / 100 = 28.
    EXPECT_EQ(readPixel(spread->getSurface(), 0, 0), (Rgba{28, 28, 28, 255}));
    // The blur mixes colours but leaves each pixel's alpha alone.
    EXPECT_EQ(readPixel(spread->getSurface(), 1, 1).a, 200);

    // Noise moves mid-range channels by less than value / 2 and never touches the extremes.
    SDL_Surface* n = filledSurface(8, 8, SDL_PIXELFORMAT_ABGR8888, Rgba{100, 10, 250, 255});
    Image* noisy = fromSurface(n, "noisy");
    ASSERT_EQ(noisy->applyFilter(IF_NOISE, 40), 0);
    bool moved = false;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const Rgba c = readPixel(noisy->getSurface(), x, y);
            // A value of 40 allows less than 20 either way, so 100 stays within 80 to 119. The
            // channels at 10 and 250 count as extremes and must not move.
            EXPECT_GE(c.r, 80);
            EXPECT_LT(c.r, 120);
            EXPECT_EQ(c.g, 10);
            EXPECT_EQ(c.b, 250);
            moved = moved || c.r != 100;
        }
    // Without this check a filter that did nothing would pass the range checks above.
    EXPECT_TRUE(moved);
    ASSERT_EQ(noisy->applyFilter(IF_NOISE, 0), 0);  // a range of zero: nothing, and no division by it
}

TEST_F(ImageTest, WaveShiftsRowsAlongACosine) {
    // Rows hold their own index in every pixel; each lands shifted by trunc(20 cos(2 (y + 4v) / 180 pi)).
    const int w = 48, h = 6, value = 3;
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_XRGB8888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            static_cast<Uint32*>(s->pixels)[y * (s->pitch / 4) + x] = 0xFF000000u | Uint32(0x10 + y) << 8 | Uint32(x);
    Image* image = fromSurface(s, "wave");
    ASSERT_EQ(image->applyFilter(IF_WAVE, value), 0);
    SDL_Surface* out = image->getSurface();
    for (int y = 0; y < h; ++y) {
        // With value 3 the first row has an angle of 2 x 12 = 24 degrees: 20 x 0.9135 is 18.27,
        // cut to 18. Its old column 0 then sits at 18, and the last column shows 47 - 18 = 29.
        const int shift = int(20.0f * std::cos(2.0f * float(y + 4 * value) / 180.0f * 3.1415927f));
        // The checks below assume a shift to the right; at zero or less there would be no gap at
        // column 0.
        ASSERT_GT(shift, 0);
        const Uint32* row = static_cast<const Uint32*>(out->pixels) + y * (out->pitch / 4);
        EXPECT_EQ(row[shift] & 0xFFFFFF, (Uint32(0x10 + y) << 8) | 0u) << "row " << y;
        EXPECT_EQ(row[w - 1] & 0xFFFFFF, (Uint32(0x10 + y) << 8) | Uint32(w - 1 - shift)) << "row " << y;
        EXPECT_EQ(row[0] & 0xFFFFFF, 0u) << "row " << y;
    }
}

TEST_F(ImageTest, FiltersNeedPixelsOfTheirOwn) {
    Image* root = fromSurface(filterFixture(), "root");
    const int kid = images->child(root->getID());
    // A child is refused because its pixels belong to its root. Filtering the root works and shows
    // through the child: 10, 200, 30 inverted is 245, 55, 225.
    EXPECT_EQ(images->get(kid)->applyFilter(IF_INVERT, 0), -236);
    EXPECT_EQ(root->applyFilter(IF_INVERT, 0), 0);  // a parent filters the shared pixels
    EXPECT_EQ(readPixel(images->get(kid)->getSurface(), 2, 0), (Rgba{245, 55, 225, 255}));
    EXPECT_EQ(images->get(images->create("blank", 10))->applyFilter(IF_GREY, 0), -246);
}
