// Drawing images on an offscreen screen (read back through snapshots) and into other images: the
// texture per screen, its lifetime, flips, scaling, modulation and colour keys.
#include <SDL3/SDL.h>

#include <filesystem>
#include <vector>

#include "graphics/GraphicsTestSupport.h"
#include "graphics/ImagePrivate.h"
#include "support/TestSupport.h"

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255},
    kBlack{0, 0, 0, 255}, kMagenta{255, 0, 255, 255};

// Fixture for tests that draw and then compare pixels. Helpers turn small surfaces with known
// colours into images and hand back IDs, which images->get() resolves to pointers; a test clears
// the screen, renders, takes a snapshot with shot() and checks chosen pixels. The 32 x 24 screen
// is the frame that the coordinates in the tests assume.
class ImageRenderTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        images = kit->IImageMgr();
        screen = kit->IConfigMgr()->get(0);
        // The software renderer reads back exactly what was drawn.
        ASSERT_TRUE(screen->setDriver(CRD_SOFTWARE));
        // With the hint at "0", SDL backs the window's surface with plain memory instead of a
        // 3D-accelerated one. It is set before show(), so the window starts out with it.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        ASSERT_TRUE(screen->setSize(32, 24));
        ASSERT_TRUE(screen->show());
    }
    // ASSERT leaves just this helper when clear fails: the failure is recorded, but the calling
    // test carries on with its next line.
    void clear(Rgba c = kBlack) { ASSERT_TRUE(screen->clear(c.r, c.g, c.b, 255)); }
    // The screen's pixels now; the caller destroys them.
    SDL_Surface* shot() {
        // A function that returns a value cannot use ASSERT, so a failed snapshot is recorded here
        // and null still reaches the caller, who has to check it before reading pixels.
        SDL_Surface* s = screen->getSnapshot();
        EXPECT_NE(s, nullptr) << SDL_GetError();
        return s;
    }
    // An image whose columns are red, green, blue, white (rows alike), in the format given.
    int columns(const char* name, SDL_PixelFormat format = SDL_PIXELFORMAT_ARGB8888) {
        // Four distinct colours make the column order readable, so a flip or a shifted source
        // shows up at once. The surface is destroyed straight after loading; the image does not
        // depend on it.
        SDL_Surface* s = SDL_CreateSurface(4, 2, format);
        const Rgba c[4] = {kRed, kGreen, kBlue, kWhite};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) SDL_WriteSurfacePixel(s, x, y, c[x].r, c[x].g, c[x].b, 255);
        const int id = images->loadFromSurface(s, name);
        SDL_DestroySurface(s);
        return id;
    }
    int solid(const char* name, Rgba c, int w = 2, int h = 2, SDL_PixelFormat format = SDL_PIXELFORMAT_ARGB8888) {
        SDL_Surface* s = filledSurface(w, h, format, c);
        const int id = images->loadFromSurface(s, name);
        SDL_DestroySurface(s);
        return id;
    }
    // Finds what info() says about an image's texture by looking just at the log text added during
    // the call. Returns the first texture line without its newline, or an empty string when the
    // image has none. If no newline follows, the length passed to substr is huge and gets clamped
    // to the end of the text.
    std::string textureLine(int imageId) {
        const size_t before = logText().size();
        images->get(imageId)->info(0);
        const std::string added = logText().substr(before);
        const size_t at = added.find("Texture for Screen id");
        return at == std::string::npos ? std::string() : added.substr(at, added.find('\n', at) - at);
    }
    ImageMgr* images = nullptr;
    Screen* screen = nullptr;
};

}  // namespace

// Several draws share one snapshot, each at its own place on the screen so that they cannot cover
// one another. The second half clears and repeats this for scaling, modulation and keys.
TEST_F(ImageRenderTest, DrawsOnAScreenFlippedScaledModulatedAndKeyed) {
    Image* image = images->get(columns("cols"));
    ASSERT_NE(image, nullptr);
    clear();
    ASSERT_EQ(image->render(0, nullptr, nullptr), 0);  // whole image at 0,0
    SDL_FRect flipped{10, 0, 4, 2};
    ASSERT_EQ(image->renderEx(0.0, nullptr, SDL_FLIP_HORIZONTAL, 0, nullptr, &flipped), 0);
    SDL_FRect part{1, 0, 1, 1};  // only src: drawn where it came from
    SDL_FRect below{1, 5, 1, 1};
    ASSERT_EQ(image->render(screen->getID(), &part, &below), 0);
    SDL_FRect upsideDown{20, 0, 4, 2};
    // Half a turn about the middle reverses columns and rows. The rows are alike, so only the
    // column order can show it: white comes first, at x = 20.
    ASSERT_EQ(image->renderEx(180.0, nullptr, SDL_FLIP_NONE, 0, nullptr, &upsideDown), 0);
    SDL_Surface* s = shot();
    ASSERT_NE(s, nullptr);
    const Rgba order[4] = {kRed, kGreen, kBlue, kWhite};
    // For x = 0 the plain copy must be red at 0, while the flipped and the rotated ones must be
    // white at 10 and 20.
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(readPixel(s, x, 1), order[x]) << "plain " << x;
        EXPECT_EQ(readPixel(s, 10 + x, 1), order[3 - x]) << "flipped " << x;
        EXPECT_EQ(readPixel(s, 20 + x, 0), order[3 - x]) << "rotated " << x;
    }
    EXPECT_EQ(readPixel(s, 1, 5), kGreen);
    // One pixel past the right edge and one row below the 4 x 2 image stay black, so a draw
    // without rectangles keeps the image's own size.
    EXPECT_EQ(readPixel(s, 4, 0), kBlack);
    EXPECT_EQ(readPixel(s, 0, 2), kBlack);
    SDL_DestroySurface(s);

    // Scaled, alpha-modulated, colour-modulated, keyed.
    clear();
    Image* red = images->get(solid("red", kRed));
    SDL_FRect big{0, 0, 8, 8};
    ASSERT_EQ(red->render(0, nullptr, &big), 0);
    // Red at 128 of 255 over black blends to about 128. The check allows 2 either way for rounding
    // in the blend.
    red->setAlphaMod(128);
    SDL_FRect half{10, 0, 2, 2};
    ASSERT_EQ(red->render(0, nullptr, &half), 0);
    red->setAlphaMod(255);
    Image* white = images->get(solid("white", kWhite));
    // Colour modulation multiplies each channel: white becomes 255 x 0 / 255 = 0, 255 x 128 / 255
    // = 128 and 255 x 255 / 255 = 255.
    white->setColorMod(0, 128, 255);
    SDL_FRect tinted{14, 0, 2, 2};
    ASSERT_EQ(white->render(0, nullptr, &tinted), 0);
    // RGB24 has no alpha channel, so the magenta pixel can vanish only through the colour key. The
    // blue pixel next to it proves that the image was drawn at all.
    SDL_Surface* keyed = filledSurface(2, 1, SDL_PIXELFORMAT_RGB24, kMagenta);
    SDL_WriteSurfacePixel(keyed, 1, 0, 0, 0, 255, 255);
    Image* key = images->get(images->loadFromSurface(keyed, "key"));
    SDL_DestroySurface(keyed);
    ASSERT_EQ(key->setColorKey(255, 0, 255), 0);
    SDL_FRect keyAt{18, 0, 2, 1};
    ASSERT_EQ(key->render(0, nullptr, &keyAt), 0);
    s = shot();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(readPixel(s, 7, 7), kRed);
    EXPECT_EQ(readPixel(s, 8, 8), kBlack);
    const Rgba blended = readPixel(s, 10, 0);
    EXPECT_NEAR(blended.r, 128, 2);
    EXPECT_EQ(blended.g, 0);
    const Rgba tint = readPixel(s, 14, 0);
    EXPECT_EQ(tint.r, 0);
    EXPECT_NEAR(tint.g, 128, 1);
    EXPECT_EQ(tint.b, 255);
    EXPECT_EQ(readPixel(s, 18, 0), kBlack);  // the key shows the background
    EXPECT_EQ(readPixel(s, 19, 0), kBlue);
    SDL_DestroySurface(s);
}

// Each row names a source, a target and the code render() must return. A bad target and a source
// without pixels give different codes, so callers can tell which side failed.
TEST_F(ImageRenderTest, TargetsAndTheirCodes) {
    Image* image = images->get(solid("img", kRed));
    // An image made with create() has no pixels yet, and a screen that was created but not shown
    // has no window. Both exist and have valid IDs, so they get other codes than unknown IDs do.
    const int bare = images->create("bare", 10);
    const int other = kit->IConfigMgr()->create("not-shown");
    struct Case {
        const char* what;
        Image* source;
        int target;
        int code;
    } cases[] = {
        {"minus one, the value of no cached target", image, -1, -236},
        {"not a target kind", image, 0x20000000, -236},
        {"no such screen", image, 0x04FFFFFF, -1782},
        {"screen without window", image, other, -246},
        {"no such image", image, 0x10FFFFFF, -1772},
        {"image without pixels", image, bare, -1771},
        {"source without pixels", images->get(bare), image->getID(), -246},
        {"source without pixels on a screen", images->get(bare), 0, -246},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.source->render(c.target, nullptr, nullptr), c.code);
    }
    // After a draw, -1 is still no target.
    ASSERT_EQ(image->render(0, nullptr, nullptr), 0);
    // findTex() reports -1 as the screen when it finds nothing, so -1 must not be taken for a
    // cached target once a draw has filled the cache.
    EXPECT_EQ(image->render(-1, nullptr, nullptr), -236);
    // Given a screen's ID, close() drops the textures made for that screen. The successful draw
    // above left one there, so it has to go before the search below can prove that no other
    // texture exists.
    ASSERT_TRUE(images->close(screen->getID()));
    // The failed draw on a screen without window left no texture behind.
    int iter = 0;
    SDL_Texture* tex = nullptr;
    int screenId = 0;
    EXPECT_EQ(image->findTex(iter, tex, screenId), -1);
    EXPECT_EQ(screenId, -1);
    // For a screen without a window optimize() answers -1772, where render() answers -246. Code
    // that handles both calls cannot share one check.
    EXPECT_EQ(image->optimize(other), -1772);
    EXPECT_EQ(image->optimize(0x04FFFFFF), -1782);
    EXPECT_EQ(images->get(bare)->optimize(0), -246);
}

// Follows a texture from its creation by a draw or by optimize(), through the loss of its
// renderer, to its replacement. The log line tells the two origins apart: the first number after
// Opt counts textures made by optimize(), the second those made while drawing.
TEST_F(ImageRenderTest, OneTexturePerScreenMadeOnFirstDrawOrByOptimize) {
    const int drawn = solid("drawn", kGreen);
    const int early = solid("early", kBlue);
    EXPECT_EQ(textureLine(drawn), "");
    ASSERT_EQ(images->get(drawn)->render(0, nullptr, nullptr), 0);
    ASSERT_EQ(images->get(drawn)->render(screen->getID(), nullptr, nullptr), 0);  // 0 and the ID share one
    ASSERT_EQ(images->get(early)->optimize(0), 0);
    // The second call finds the texture already there and succeeds without making another, which
    // is why the log line below still says 1/0.
    ASSERT_EQ(images->get(early)->optimize(0), 0);
    char id[16];
    // The whole line is compared, so this format has to write the ID exactly as info() does.
    SDL_snprintf(id, sizeof id, "%#6x", screen->getID());
    EXPECT_EQ(textureLine(drawn), "Texture for Screen id " + std::string(id) + " - 'SDL_PIXELFORMAT_ARGB8888' - Opt(offline/online) 0/1");
    EXPECT_EQ(textureLine(early).substr(textureLine(early).find(" - Opt")), " - Opt(offline/online) 1/0");
    // iter is where the search starts, and findTex() moves it past what it found. Starting at 0 it
    // finds the texture and leaves 1; the next call goes on from there and finds nothing, so two
    // draws made one texture.
    int iter = 0, screenId = 0;
    SDL_Texture* tex = nullptr;
    ASSERT_EQ(images->get(drawn)->findTex(iter, tex, screenId), 0);
    EXPECT_NE(tex, nullptr);
    EXPECT_EQ(screenId, screen->getID());
    EXPECT_EQ(iter, 1);
    EXPECT_EQ(images->get(drawn)->findTex(iter, tex, screenId), -1);

    // The screen drops every image's texture before its renderer goes; drawing makes a new one.
    ASSERT_TRUE(images->close(screen->getID()));
    // Without this reset the search would start past the first entry and return -1 even if the
    // texture were still there.
    iter = 0;
    EXPECT_EQ(images->get(drawn)->findTex(iter, tex, screenId), -1);
    ASSERT_EQ(images->get(drawn)->render(0, nullptr, nullptr), 0);
    // Re-creating the renderer drops them through the screen; the draw after it must not use the
    // old texture (the sanitizer build would see it).
    ASSERT_TRUE(screen->setMode(CSM_FULLSCREEN_DESKTOP));
    ASSERT_TRUE(screen->setMode(CSM_WINDOW));
    iter = 0;
    EXPECT_EQ(images->get(drawn)->findTex(iter, tex, screenId), -1);
    // The snapshot is read again below, so the screen starts from black and a green pixel can only
    // come from the draw that follows.
    clear();
    ASSERT_EQ(images->get(drawn)->render(0, nullptr, nullptr), 0);
    SDL_Surface* s = shot();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(readPixel(s, 1, 1), kGreen);
    SDL_DestroySurface(s);
}

// A key set after the first draw is visible: the texture is remade in a format with alpha.
TEST_F(ImageRenderTest, AColourKeySetAfterTheFirstDrawShows) {
    SDL_Surface* rgb = filledSurface(2, 1, SDL_PIXELFORMAT_RGB24, kMagenta);
    SDL_WriteSurfacePixel(rgb, 1, 0, 0, 0, 255, 255);
    Image* image = images->get(images->loadFromSurface(rgb, "late-key"));
    SDL_DestroySurface(rgb);
    // The first draw makes the texture while the image has no key, from a format without alpha.
    // Setting the key later is therefore not enough by itself: that texture has no way to leave a
    // pixel out.
    clear(kGreen);
    ASSERT_EQ(image->render(0, nullptr, nullptr), 0);
    ASSERT_EQ(image->setColorKey(255, 0, 255), 0);
    // Clearing again removes the magenta of the first draw, so green at 0,0 means the key worked
    // on the second.
    clear(kGreen);
    ASSERT_EQ(image->render(0, nullptr, nullptr), 0);
    SDL_Surface* s = shot();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(readPixel(s, 0, 0), kGreen);
    EXPECT_EQ(readPixel(s, 1, 0), kBlue);
    SDL_DestroySurface(s);
    // Two textures made while drawing: one before the key and one after it.
    EXPECT_NE(textureLine(image->getID()).find("Opt(offline/online) 0/2"), std::string::npos) << textureLine(image->getID());
}

// A texture holds every pixel of its image whatever the image's format: a picture whose rows do
// not fit one conversion pass (256 x 150 at four bytes a pixel), converted or copied as it is, keyed
// or indexed. The screen shows it one 32 x 24 window at a time.
TEST_F(ImageRenderTest, TexturesHoldEveryPixelOfTheirImageInEachFormat) {
    constexpr int kW = 256, kH = 150;
    // Red holds x and green holds y, so no two positions share a colour. None equals the magenta
    // key either: that needs x = 255 and y = 0, where blue is 1785 & 0xFF = 249 and not 255.
    const auto colour = [](int x, int y) {
        return Rgba{Uint8(x), Uint8(y), Uint8((x * 7 + y * 3) & 0xFF), 255};
    };
    // This picks rows 5, 42, 79 and 116. They are magenta in the unkeyed cases too, where they
    // must be drawn as they are.
    const auto keyedRow = [](int y) { return y % 37 == 5; };  // magenta rows, in every band
    const struct Case {
        const char* label;
        SDL_PixelFormat format;
        bool keyed;
    } cases[] = {
        {"ABGR8888", SDL_PIXELFORMAT_ABGR8888, false}, {"ARGB8888", SDL_PIXELFORMAT_ARGB8888, false},
        {"RGB24", SDL_PIXELFORMAT_RGB24, false},       {"XBGR8888", SDL_PIXELFORMAT_XBGR8888, false},
        {"ABGR8888 keyed", SDL_PIXELFORMAT_ABGR8888, true}, {"RGB24 keyed", SDL_PIXELFORMAT_RGB24, true},
        {"INDEX8", SDL_PIXELFORMAT_INDEX8, false},
    };
    std::vector<SDL_Color> palette(256);
    // Entry 10 is 10, 245, 5: red alone identifies the index, so a wrong lookup cannot yield the
    // right colour.
    for (int i = 0; i < 256; ++i) palette[size_t(i)] = SDL_Color{Uint8(i), Uint8(255 - i), Uint8(i / 2), 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool indexed = c.format == SDL_PIXELFORMAT_INDEX8;
        std::vector<Uint8> indices(size_t(kW) * kH);
        // The index moves by three from row to row and wraps at 256, for example x = 255, y = 1
        // gives 258 & 0xFF = 2. Neighbouring rows therefore differ.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) indices[size_t(y) * kW + size_t(x)] = Uint8((x + 3 * y) & 0xFF);
        SDL_Surface* made = indexed ? indexedSurface(kW, kH, palette, indices) : SDL_CreateSurface(kW, kH, c.format);
        ASSERT_NE(made, nullptr) << SDL_GetError();
        // What the screen must show at a position of the image. Indexed pictures go first because
        // they have no magenta rows; a keyed row shows the green that clear() put on the screen.
        auto expected = [&](int x, int y) {
            if (indexed) {
                const SDL_Color& p = palette[indices[size_t(y) * kW + size_t(x)]];
                return Rgba{p.r, p.g, p.b, 255};
            }
            if (keyedRow(y)) return c.keyed ? kGreen : kMagenta;  // the background through the key
            return colour(x, y);
        };
        if (!indexed)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const Rgba p = keyedRow(y) ? kMagenta : colour(x, y);
                    ASSERT_TRUE(SDL_WriteSurfacePixel(made, x, y, p.r, p.g, p.b, p.a));
                }
        Image* image = images->get(images->loadFromSurface(made, "bands"));
        SDL_DestroySurface(made);
        ASSERT_NE(image, nullptr);
        if (c.keyed) {
            ASSERT_EQ(image->setColorKey(255, 0, 255), 0);
        }
        // The loops stop at the first wrong pixel. One bad band would otherwise report thousands
        // of failures for the same cause.
        int wrong = 0;
        // The image is wider and higher than the screen, so it is read in 8 x 7 = 56 windows. The
        // last row of windows starts at 144 and is just 150 - 144 = 6 high.
        for (int top = 0; top < kH && wrong == 0; top += 24)
            for (int left = 0; left < kW && wrong == 0; left += 32) {
                const int w = SDL_min(32, kW - left), h = SDL_min(24, kH - top);
                SDL_FRect src{float(left), float(top), float(w), float(h)}, dst{0, 0, float(w), float(h)};
                clear(kGreen);
                ASSERT_EQ(image->render(0, &src, &dst), 0);
                SDL_Surface* s = shot();
                ASSERT_NE(s, nullptr);
                for (int y = 0; y < h && wrong == 0; ++y)
                    for (int x = 0; x < w && wrong == 0; ++x) {
                        const Rgba seen = readPixel(s, x, y), want = expected(left + x, top + y);
                        if (seen == want) continue;
                        ++wrong;
                        ADD_FAILURE() << "at " << left + x << "," << top + y << ": " << seen << " instead of " << want;
                    }
                SDL_DestroySurface(s);
            }
        // The image is closed after its case, so images and their textures do not pile up over the
        // seven formats.
        images->close(image->getID());
    }
}

// A child draws through its root's textures, also after the root remade them.
TEST_F(ImageRenderTest, ChildrenDrawTheRootsTexturesAfterARebuild) {
    const int root = solid("root", kRed);
    const int kid = images->child(root);
    clear();
    // The child's draw comes first, so a texture exists before the filter changes the root's
    // pixels. Inverting red gives 0, 255, 255, and the child must show that instead of the old
    // texture.
    ASSERT_EQ(images->get(kid)->render(0, nullptr, nullptr), 0);
    ASSERT_EQ(images->get(root)->applyFilter(IF_INVERT, 0), 0);
    clear();
    ASSERT_EQ(images->get(kid)->render(0, nullptr, nullptr), 0);
    SDL_Surface* s = shot();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(readPixel(s, 0, 0), (Rgba{0, 255, 255, 255}));
    SDL_DestroySurface(s);
    // The child's own settings apply to the shared texture.
    images->get(kid)->setAlphaMod(0);
    clear(kWhite);
    ASSERT_EQ(images->get(kid)->render(0, nullptr, nullptr), 0);
    s = shot();
    EXPECT_EQ(readPixel(s, 0, 0), kWhite);
    SDL_DestroySurface(s);
    // The root draws the same texture with its own settings again.
    clear(kWhite);
    // The order matters: root, child, root. The child draws at alpha 0 between the root's two
    // draws; if its setting stuck to the shared texture, the second root draw at x = 4 would leave
    // white.
    ASSERT_EQ(images->get(root)->render(0, nullptr, nullptr), 0);
    ASSERT_EQ(images->get(kid)->render(0, nullptr, nullptr), 0);
    SDL_FRect beside{4, 0, 2, 2};
    ASSERT_EQ(images->get(root)->render(0, nullptr, &beside), 0);
    s = shot();
    EXPECT_EQ(readPixel(s, 0, 0), (Rgba{0, 255, 255, 255}));
    EXPECT_EQ(readPixel(s, 4, 0), (Rgba{0, 255, 255, 255}));
    SDL_DestroySurface(s);
}

// Images as targets follow partly different rules from screens: rectangles are cut to whole pixels
// and the angle has no effect, while flips, scaling and keys still work. A texture the target
// already has must follow its new pixels.
TEST_F(ImageRenderTest, DrawingIntoAnImageUpdatesItsPixelsAndTextures) {
    Image* canvas = images->get(solid("canvas", kBlack, 8, 4));
    Image* cols = images->get(columns("cols"));
    // The canvas has a texture on the screen before anything is drawn into it.
    clear();
    ASSERT_EQ(canvas->render(0, nullptr, nullptr), 0);

    ASSERT_EQ(cols->render(canvas->getID(), nullptr, nullptr), 0);
    SDL_FRect flippedAt{4, 0, 4, 2};
    // The 90 degrees are ignored for an image target. The flip alone puts white, blue, green, red
    // in columns 4 to 7.
    ASSERT_EQ(cols->renderEx(90.0, nullptr, SDL_FLIP_HORIZONTAL, canvas->getID(), nullptr, &flippedAt), 0);
    SDL_FRect column{2, 0, 1.9f, 2};  // truncated to one column: blue
    SDL_FRect tall{0, 2, 1, 2};
    ASSERT_EQ(cols->render(canvas->getID(), &column, &tall), 0);
    // Covers columns 2 to 7 of the lower two rows. The blue column went to column 0, so column 1
    // stays black and shows that neither draw spilled over.
    SDL_FRect stretched{2, 2, 6, 2};
    SDL_FRect redColumn{0, 0, 1, 2};
    ASSERT_EQ(cols->render(canvas->getID(), &redColumn, &stretched), 0);
    const Rgba order[4] = {kRed, kGreen, kBlue, kWhite};
    // This surface belongs to the canvas and is not destroyed here, unlike the snapshots from
    // shot().
    SDL_Surface* pixels = canvas->getSurface();
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(readPixel(pixels, x, 0), order[x]) << x;
        EXPECT_EQ(readPixel(pixels, 4 + x, 1), order[3 - x]) << "flipped, not rotated " << x;
    }
    EXPECT_EQ(readPixel(pixels, 0, 3), kBlue);
    EXPECT_EQ(readPixel(pixels, 1, 3), kBlack);
    EXPECT_EQ(readPixel(pixels, 7, 3), kRed);  // one red column stretched over six

    // The canvas's texture shows the new pixels without being remade.
    clear();
    ASSERT_EQ(canvas->render(0, nullptr, nullptr), 0);
    SDL_Surface* s = shot();
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(readPixel(s, x, y), readPixel(pixels, x, y)) << x << "," << y;
    SDL_DestroySurface(s);
    // The count is still one texture made while drawing, the one from before the canvas was
    // changed.
    EXPECT_NE(textureLine(canvas->getID()).find("Opt(offline/online) 0/1"), std::string::npos);

    // Alpha modulation and a key apply when drawing into an image, flipped too.
    Image* spot = images->get(solid("spot", kMagenta, 2, 1, SDL_PIXELFORMAT_RGB24));
    // The pixel is written straight into the image's surface before its first draw, so no texture
    // can hold the old colour.
    SDL_WriteSurfacePixel(spot->getSurface(), 1, 0, 0, 0, 255, 255);
    ASSERT_EQ(spot->setColorKey(255, 0, 255), 0);
    SDL_FRect at{0, 0, 2, 1};
    // The flip puts blue at 0 and the keyed magenta at 1. Column 1 keeps the green that the
    // columns image left there.
    ASSERT_EQ(spot->renderEx(0.0, nullptr, SDL_FLIP_HORIZONTAL, canvas->getID(), nullptr, &at), 0);
    EXPECT_EQ(readPixel(canvas->getSurface(), 0, 0), kBlue);
    EXPECT_EQ(readPixel(canvas->getSurface(), 1, 0), kGreen);  // keyed: what was there stays
}

TEST_F(ImageRenderTest, SnapshotsAreSavedAsPNGAndFadesEndOnTheImage) {
    Image* image = images->get(columns("cols"));
    clear(kBlue);
    // The 4 x 2 image is stretched over the whole screen, so each column is 8 pixels wide: 2,2
    // lies in red and 30,22 in white. The same two pixels are checked again after the trip through
    // the PNG file.
    SDL_FRect whole{0, 0, 32, 24};
    ASSERT_TRUE(screen->fadeToImage(image->getID(), 60, &whole, nullptr));
    SDL_Surface* s = shot();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(readPixel(s, 2, 2), kRed);
    EXPECT_EQ(readPixel(s, 30, 22), kWhite);
    SDL_DestroySurface(s);
    EXPECT_FALSE(screen->fadeToImage(0x10FFFFFF, 60, nullptr, nullptr));

    const std::string file = temp.file("shot.png");
    ASSERT_TRUE(screen->getSnapshot(file.c_str()));
    EXPECT_TRUE(images->isPNG(file.c_str()));
    const int back = images->loadFromFile(file.c_str(), "");
    ASSERT_GT(back, 0);
    EXPECT_EQ(images->get(back)->getWidth(), 32);
    EXPECT_EQ(readPixel(images->get(back)->getSurface(), 30, 22), kWhite);
    EXPECT_EQ(readPixel(images->get(back)->getSurface(), 2, 2), kRed);

    // saveToPNG and saveToBMP add the extension unless it is there in that exact case.
    struct Case {
        // The name passed in and the file that must exist afterwards. "c.PNG" becomes "c.PNG.png"
        // because the upper-case ending does not count as the extension.
        const char* given;
        const char* written;
        bool png;
    } cases[] = {{"a", "a.png", true}, {"b.png", "b.png", true}, {"c.PNG", "c.PNG.png", true},
                 {"d", "d.bmp", false}, {"e.bmp", "e.bmp", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const std::string path = temp.file(c.given);
        EXPECT_TRUE(c.png ? image->saveToPNG(path.c_str()) : image->saveToBMP(path.c_str()));
        EXPECT_TRUE(std::filesystem::exists(temp.file(c.written)));
        EXPECT_TRUE(c.png ? images->isPNG(temp.file(c.written).c_str()) : images->isBMP(temp.file(c.written).c_str()));
    }
    EXPECT_TRUE(image->saveToPNG((temp.path() + "\\sub-less.png").c_str()));
    // An empty path and an image without pixels make saving return false.
    EXPECT_FALSE(image->saveToPNG(""));
    EXPECT_FALSE(images->get(images->create("bare", 10))->saveToPNG(temp.file("bare").c_str()));
}

TEST_F(ImageRenderTest, AFlippedSourceWithoutPixelsDrawsNothing) {
    // A font's glyph past its strip asks for such a source: no columns or no rows to turn.
    Image* canvas = images->get(solid("canvas", kBlack, 8, 4));
    Image* cols = images->get(columns("cols"));
    // No columns, no rows, and a width of 0.5 that is cut to 0. Each has nothing to flip, which
    // counts as success: renderEx() returns 0 and the canvas stays black.
    const SDL_FRect sources[] = {{2, 0, 0, 2}, {0, 1, 4, 0}, {3, 0, 0.5f, 2}};
    const SDL_FlipMode flips[] = {SDL_FLIP_HORIZONTAL, SDL_FLIP_VERTICAL,
                                  static_cast<SDL_FlipMode>(SDL_FLIP_HORIZONTAL | SDL_FLIP_VERTICAL)};
    for (const SDL_FRect& from : sources)
        for (SDL_FlipMode flip : flips) {
            SCOPED_TRACE(std::to_string(from.w) + " x " + std::to_string(from.h) + " flip " + std::to_string(flip));
            // renderEx() takes its rectangles by pointer, so each round hands it a copy and the
            // table stays const.
            SDL_FRect source = from;
            SDL_FRect at{0, 0, 4, 2};
            EXPECT_EQ(cols->renderEx(0.0, nullptr, flip, canvas->getID(), &source, &at), 0);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 8; ++x) EXPECT_EQ(readPixel(canvas->getSurface(), x, y), kBlack) << x << "," << y;
        }
}

TEST_F(ImageRenderTest, ADestinationAtTheEndsOfIntDrawsNothing) {
    // Far pens of a font land there; SDL's clipping would add its edges in int.
    Image* canvas = images->get(solid("canvas", kBlack, 8, 4));
    Image* cols = images->get(columns("cols"));
    // 3e9 is beyond the largest int, 2147483647. Width 4 equals the source's and needs no scaling,
    // width 8 does, so both ways of drawing are tried. The last two places touch the canvas's
    // edges from outside: 8 is one past its last column, and -4 + 4 ends at 0.
    const SDL_FRect places[] = {{3e9f, 0, 4, 2},           {3e9f, 0, 8, 2},       {2147483000.0f, 1, 4, 2},
                                {0, 2147483000.0f, 4, 2},  {-3e9f, 0, 4, 2},      {-3e9f, 0, 8, 2},
                                {1, 1, 3e9f, 2},           {8, 0, 4, 2},          {-4, 0, 4, 2}};
    for (const SDL_FRect& place : places)
        for (SDL_FlipMode flip : {SDL_FLIP_NONE, SDL_FLIP_VERTICAL}) {
            SCOPED_TRACE(std::to_string(place.x) + "," + std::to_string(place.y) + " " + std::to_string(place.w));
            SDL_FRect at = place;
            EXPECT_EQ(cols->renderEx(0.0, nullptr, flip, canvas->getID(), nullptr, &at), 0);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 8; ++x) EXPECT_EQ(readPixel(canvas->getSurface(), x, y), kBlack) << x << "," << y;
        }
    // Beside those, a place inside still draws.
    SDL_FRect inside{4, 2, 4, 2};
    ASSERT_EQ(cols->render(canvas->getID(), nullptr, &inside), 0);
    EXPECT_EQ(readPixel(canvas->getSurface(), 4, 2), kRed);
    EXPECT_EQ(readPixel(canvas->getSurface(), 7, 3), kWhite);
}

TEST_F(ImageRenderTest, ASourceReachingPastItsImageDrawsWhatLiesInside) {
    // Columns red, green, blue, white without alpha, so a copy's empty part would show as black.
    Image* cols = images->get(columns("cols", SDL_PIXELFORMAT_RGB24));
    struct Case {
        const char* name;
        SDL_FRect source;
        SDL_FlipMode flip;
        Rgba row[6];
    };
    const Rgba M = kMagenta;
    // The flip turns the source as asked for, including the part outside the image. Columns 2 to 5
    // turned read 5, 4, 3, 2; the first two do not exist, so the canvas's magenta stays there and
    // white and blue follow. For the flipped rows the missing ones come out on top, which is why
    // row 0 stays magenta.
    const Case cases[] = {
        {"plain", {2, 0, 4, 2}, SDL_FLIP_NONE, {kBlue, kWhite, M, M, M, M}},
        {"turned", {2, 0, 4, 2}, SDL_FLIP_HORIZONTAL, {M, M, kWhite, kBlue, M, M}},
        {"turned, reaching left", {-2, 0, 4, 2}, SDL_FLIP_HORIZONTAL, {kGreen, kRed, M, M, M, M}},
        {"upside down", {0, 1, 4, 2}, SDL_FLIP_VERTICAL, {M, M, M, M, M, M}},
        {"far past", {1, 0, 1 << 20, 1 << 20}, SDL_FLIP_VERTICAL, {M, M, M, M, M, M}},
        {"beside", {4, 0, 4, 2}, SDL_FLIP_HORIZONTAL, {M, M, M, M, M, M}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image* canvas = images->get(solid("canvas", kMagenta, 6, 2));
        SDL_FRect source = c.source;
        // The destination has the source's size, so nothing is scaled and each source column
        // matches one canvas column.
        SDL_FRect at{0, 0, source.w, source.h};
        ASSERT_EQ(cols->renderEx(0.0, nullptr, c.flip, canvas->getID(), &source, &at), 0);
        for (int x = 0; x < 6; ++x) EXPECT_EQ(readPixel(canvas->getSurface(), x, 0), c.row[x]) << x;
        images->close(canvas->getID());
    }
}
