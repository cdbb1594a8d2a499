// Raw pixel access for every pixel size, with rounding and bounds.
#include <SDL3/SDL.h>

#include <cmath>

#include "graphics/GraphicsTestSupport.h"
#include "graphics/SurfacePixels.h"

using namespace Orvalith;
using namespace OrvalithTest;

// Writes raw pixel values into small surfaces with setSurfacePixel and reads them back with
// getSurfacePixel and loadRawPixel. The first test makes that round trip in formats of one to four
// bytes per pixel and checks some neighbours; the second probes the edges of a 4 x 3 surface. Both
// fill the surface first, so an untouched pixel has a known value.
TEST(SurfacePixels, RawValuesGoInAndComeOutAsTheFormatStoresThem) {
    struct Case {
        SDL_PixelFormat format;
        Uint32 value;  // a mapped pixel of that format
    } cases[] = {
        {SDL_PIXELFORMAT_INDEX8, 0xC3},
        {SDL_PIXELFORMAT_RGB565, 0xF81F},
        {SDL_PIXELFORMAT_RGB24, 0},  // filled in below: three channel bytes
        {SDL_PIXELFORMAT_BGR24, 0},
        {SDL_PIXELFORMAT_ARGB8888, 0x80FF2010},
        {SDL_PIXELFORMAT_ABGR8888, 0x01020304},
    };
    for (Case c : cases) {
        SCOPED_TRACE(SDL_GetPixelFormatName(c.format));
        SDL_Surface* s = SDL_CreateSurface(5, 4, c.format);
        ASSERT_NE(s, nullptr);
        SDL_FillSurfaceRect(s, nullptr, 0);
        const SDL_PixelFormatDetails* d = SDL_GetPixelFormatDetails(c.format);
        // The 24-bit values depend on channel order, so SDL maps them here; c is a copy, and the
        // table keeps its zeros.
        if (c.value == 0) c.value = SDL_MapRGB(d, nullptr, 200, 100, 50);
        // 2.4 rounds to 2 and 0.6 to 1.
        ASSERT_TRUE(Internal::setSurfacePixel(2.4f, 0.6f, c.value, s));
        EXPECT_EQ(Internal::getSurfacePixel(2.0f, 1.0f, s), c.value);
        EXPECT_EQ(Internal::loadRawPixel(s, 2, 1), c.value);
        // Nothing else changed.
        EXPECT_EQ(Internal::getSurfacePixel(1.0f, 1.0f, s), 0u);
        EXPECT_EQ(Internal::getSurfacePixel(3.0f, 1.0f, s), 0u);
        EXPECT_EQ(Internal::getSurfacePixel(2.0f, 0.0f, s), 0u);
        if (SDL_BYTESPERPIXEL(c.format) == 3) {
            Rgba got = readPixel(s, 2, 1);
            EXPECT_EQ(got, (Rgba{200, 100, 50, 255}));
        }
        SDL_DestroySurface(s);
    }
}

TEST(SurfacePixels, PositionsOutsideTheSurfaceAreRefused) {
    SDL_Surface* s = SDL_CreateSurface(4, 3, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    // The fill must precede the clip, which SDL_FillSurfaceRect obeys: afterwards it would reach
    // pixel (1, 1) alone.
    SDL_FillSurfaceRect(s, nullptr, 0x11111111);
    // The clip rectangle does not limit raw access.
    SDL_Rect clip{1, 1, 1, 1};
    SDL_SetSurfaceClipRect(s, &clip);
    EXPECT_TRUE(Internal::setSurfacePixel(3.49f, 2.49f, 0xABCDEF01, s));
    EXPECT_EQ(Internal::getSurfacePixel(3, 2, s), 0xABCDEF01u);
    // Just past the edges: 3.5 rounds to column 4 and 2.5 to row 3, each one too far, and -0.6
    // rounds to -1.
    const float outside[][2] = {{-0.6f, 0}, {3.5f, 0}, {0, 2.5f}, {0, -1}, {1e30f, 0}, {0, -1e30f}, {NAN, 0}};
    for (const auto& p : outside) {
        EXPECT_FALSE(Internal::setSurfacePixel(p[0], p[1], 0xFFFFFFFF, s)) << p[0] << "," << p[1];
        // A refused read gives 0, which the 0x11111111 fill tells apart from a stored pixel.
        EXPECT_EQ(Internal::getSurfacePixel(p[0], p[1], s), 0u) << p[0] << "," << p[1];
    }
    // -0.4 rounds to 0, inside.
    EXPECT_EQ(Internal::getSurfacePixel(-0.4f, -0.4f, s), 0x11111111u);
    EXPECT_FALSE(Internal::setSurfacePixel(0, 0, 1, nullptr));
    EXPECT_EQ(Internal::getSurfacePixel(0, 0, nullptr), 0u);
    SDL_DestroySurface(s);
}
