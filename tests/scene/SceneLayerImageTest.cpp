// The image layer's drawing (copies, offsets, repetition) into an image target, and the
// conversion between layers and images: export, import as an image or a tile layer, round trips.
#include "support/TestSupport.h"

#include <SDL3/SDL.h>

#include <new>
#include <string>

#include "scene/SceneLayerImagePrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

// The pixel every test image holds at (x, y): its coordinates in the colour, opaque.
uint32_t code(int x, int y, int salt = 0) { return 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t(salt & 0xFF); }

// The fill's value is stored raw as 32 bits, so the format must have four bytes per pixel. Returns
// the image manager's ID for the picture, and the tests work with that ID from then on.
template <class Fill>
int makeImage(const char* name, int w, int h, Fill fill, SDL_PixelFormat format = SDL_PIXELFORMAT_ARGB8888) {
    SDL_Surface* s = SDL_CreateSurface(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The pitch counts bytes and may be larger than w * 4, so the row address is worked
            // out on bytes before the cast.
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
            row[x] = fill(x, y);
        }
    const int id = Main::Instance()->IImageMgr()->loadFromSurface(s, name);
    SDL_DestroySurface(s);
    return id;
}

// Reads the raw 32-bit value, fetching the image again on each call so that it sees what a render
// has just written. Nothing is checked here: the ID must name an image and (x, y) must lie inside
// it.
uint32_t pixel(int imageID, int x, int y) {
    Image* image = Main::Instance()->IImageMgr()->get(imageID);
    const SDL_Surface* s = image->getSurface();
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch)[x];
}

// Counts runs of the render callback. It lives outside the fixture so that a lambda without
// captures can reach it, and SetUp clears it so that no count carries over between tests.
int rendersEnded = 0;

class ImageLayer : public KitTest {
public:
    // The base SetUp has to run first, since kit is used right after it. The tests rely on both
    // arguments of create: "conv" shows up in default layer names, and with 4 the import slots run
    // from 1 to 4.
    void SetUp() override {
        KitTest::SetUp();
        sceneID = kit->ISceneMgr()->create("conv", 4);
        ASSERT_GT(sceneID, 0);
        scene = kit->ISceneMgr()->get(sceneID);
        rendersEnded = 0;
    }
    int sceneID = 0;
    Scene* scene = nullptr;
};

}  // namespace

// Without looping, source column sx lands on target column sx - px + maxOffsetX: with px = -10,
// column 0 lands on 10 and column 99 on 109. With looping, target column tx shows source column
// (tx + px) modulo 100: px = 30 gives (319 + 30) % 100 = 49, and px = -30 gives 289 % 100 = 89.
// Rows follow the same rule with the height of 20.
TEST_F(ImageLayer, RenderPlacesCopiesAndOffsets) {
    // A 100 x 20 source whose pixels name their own coordinates, drawn into a 320 x 40 target.
    struct Case {
        const char* what;
        bool loopX, loopY;
        float px, py;
        int maxOffsetX;
        int result;
        // Target pixels and the source pixel expected there; {-1, -1} for untouched.
        struct Probe {
            int tx, ty, sx, sy;
        } probes[4];
    } cases[] = {
        {"one copy, scrolled to its last column", false, false, 99, 0, 0, 0, {{0, 0, 99, 0}, {1, 0, -1, -1}, {0, 19, 99, 19}, {0, 20, -1, -1}}},
        {"one copy, left of the viewport edge", false, false, -10, 0, 0, 0, {{10, 0, 0, 0}, {9, 0, -1, -1}, {109, 5, 99, 5}, {110, 5, -1, -1}}},
        {"one copy, shifted by the tile overhang", false, false, 0, 0, 3, 0, {{3, 0, 0, 0}, {2, 0, -1, -1}, {102, 0, 99, 0}, {103, 0, -1, -1}}},
        {"looping x", true, false, 30, 0, 0, 0, {{0, 0, 30, 0}, {70, 0, 0, 0}, {270, 7, 0, 7}, {319, 7, 49, 7}}},
        {"looping x, negative position", true, false, -30, 0, 0, 0, {{0, 0, 70, 0}, {30, 0, 0, 0}, {319, 0, 89, 0}, {0, 25, -1, -1}}},
        {"looping y", false, true, 0, 5, 0, 0, {{0, 0, 0, 5}, {0, 15, 0, 0}, {0, 39, 0, 4}, {100, 0, -1, -1}}},
    };
    for (const auto& c : cases) {
        const int source = makeImage("source", 100, 20, [](int x, int y) { return code(x, y); });
        // Each case gets a new target filled with 0. A drawn pixel from code() has its alpha bits
        // set, so 0 can only mean untouched.
        const int target = makeImage("target", 320, 40, [](int, int) { return 0u; });
        SceneLayerImage layer("img");
        ASSERT_TRUE(layer.setImage(source));
        // This layer sits in no scene slot, so the test writes its features and offset straight
        // into impl().
        layer.impl()->features = (c.loopX ? uint32_t(SLF_LOOPX) : 0u) | (c.loopY ? uint32_t(SLF_LOOPY) : 0u);
        layer.impl()->maxOffsetX = c.maxOffsetX;
        // The braces zero the whole context, so alpha must be given explicitly below; left at 0,
        // the copy would be invisible.
        SceneLayerContext ctx{};
        ctx.viewport = {0, 0, 320, 40};
        ctx.positionX = c.px;
        ctx.positionY = c.py;
        ctx.alpha = 255;
        ctx.targetID = target;
        EXPECT_EQ(layer.render(scene, ctx), c.result) << c.what;
        for (const auto& p : c.probes) {
            // A negative sx marks a pixel that must have stayed untouched.
            const uint32_t expect = p.sx < 0 ? 0u : code(p.sx, p.sy);
            EXPECT_EQ(pixel(target, p.tx, p.ty), expect) << c.what << " at " << p.tx << "," << p.ty;
        }
        kit->IImageMgr()->close(target);
    }
}

TEST_F(ImageLayer, ScrolledPastItsEndDrawsNothingAndAlphaStays) {
    const int source = makeImage("source", 100, 20, [](int x, int y) { return code(x, y); });
    const int target = makeImage("target", 320, 40, [](int, int) { return 0u; });
    SceneLayerImage layer("img");
    EXPECT_EQ(layer.getTotalWidth(), 0.0f);
    SceneLayerContext ctx{};
    ctx.viewport = {0, 0, 320, 40};
    ctx.alpha = 128;
    ctx.targetID = target;
    EXPECT_EQ(layer.render(scene, ctx), -1);  // no image yet
    ASSERT_TRUE(layer.setImage(source));
    EXPECT_EQ(layer.getTotalWidth(), 100.0f);
    EXPECT_EQ(layer.getTotalHeight(), 20.0f);
    layer.setOnRenderCallback([](const SceneLayerContext&) { ++rendersEnded; });
    // Position 100 equals the image's width, the first value at which no column is left to show;
    // 99 would still draw the last one. The call still returns 0, but the callback does not run.
    ctx.positionX = 100;
    EXPECT_EQ(layer.render(scene, ctx), 0);
    EXPECT_EQ(rendersEnded, 0);
    EXPECT_EQ(pixel(target, 0, 0), 0u);
    // The context's alpha is set on the source image itself and stays there after the call, even
    // though this pass drew nothing.
    EXPECT_EQ(kit->IImageMgr()->get(source)->getAlphaMod(), 128);
    ctx.positionX = 0;
    EXPECT_EQ(layer.render(scene, ctx), 0);
    EXPECT_EQ(rendersEnded, 1);

    String name, archive, dir;
    // Starts as a different mode, so the check below proves that getSource writes the mode as well
    // as returning it.
    eSceneStorageMode mode = SSM_CDC;
    layer.setSource("a.png", "", "gfx", SSM_DISK);
    EXPECT_EQ(layer.getSource(name, archive, dir, mode), SSM_DISK);
    EXPECT_EQ(mode, SSM_DISK);
    EXPECT_EQ(std::string(name.c_str()) + "|" + archive.c_str() + "|" + dir.c_str(), "a.png||gfx");
    EXPECT_FALSE(layer.setImage(0x10FFFFFF));
}

// The order matters: slot 1 has to stay empty through the refusals so that the later import into
// it can succeed, and that layer then causes the -255 for an occupied slot.
TEST_F(ImageLayer, ImportRefusals) {
    const int odd = makeImage("odd", 100, 64, [](int x, int y) { return code(x, y); });
    // 64 is 4 * 16, but 100 leaves a remainder of 4, so the width alone is enough for a refusal.
    EXPECT_EQ(scene->importLayerFromImage(1, odd, "", 16, 16, 100, -1), -511);
    EXPECT_NE(logText().find("[Scene] Warning: image (100x64) is not divisible by the tile size (16x16).\n"), std::string::npos);
    EXPECT_EQ(scene->importLayerFromImage(5, odd, "", 0, 0, 100, -1), -1791);
    EXPECT_EQ(scene->importLayerFromImage(0, odd, "", 0, 0, 100, -1), -1791);
    EXPECT_EQ(scene->importLayerFromImage(1, 0x10FFFFFF, "", 0, 0, 100, -1), -1790);
    EXPECT_EQ(scene->importLayerFromImage(1, odd, "", 0, 16, 100, -1), 0);  // tile size 0 x 16: an image layer
    EXPECT_EQ(scene->getLayerType(1), SLT_IMAGE);
    // An imported image layer starts with no features, while an imported tile layer starts with
    // update and render both on.
    EXPECT_EQ(scene->accessLayerImage(1)->impl()->features, 0u);
    String layerName;
    ASSERT_TRUE(scene->getLayerName(1, layerName));
    // The import was given an empty name, so the layer's name is built from a fixed prefix and the
    // scene's name.
    EXPECT_EQ(layerName, String("ImportedLayer-conv"));
    EXPECT_EQ(scene->importLayerFromImage(1, odd, "", 0, 0, 100, -1), -255);
    // Fully transparent: no tile found, the slot stays empty.
    const int clear = makeImage("clear", 32, 32, [](int, int) { return 0x00FFFFFFu; });
    EXPECT_EQ(scene->importLayerFromImage(2, clear, "", 16, 16, 100, -1), -253);
    EXPECT_EQ(scene->getLayerType(2), SLT_NONE);
    EXPECT_NE(logText().find("|  Error: failed to convert the image to a tileset.\n"), std::string::npos);
}

TEST_F(ImageLayer, ImportMatchesTilesByTheAccuracyRules) {
    // 64 x 64 of one repeated 16 x 16 pattern, one cell fully transparent.
    const int pattern = makeImage("pattern", 64, 64, [](int x, int y) {
        return x >= 48 && y >= 48 ? 0u : code(x % 16, y % 16);
    });
    ASSERT_EQ(scene->importLayerFromImage(1, pattern, "tiles", 16, 16, 100, -1), 0);
    // The total counts all 16 cells, including the transparent one. One tile for 16 cells saves
    // 15/16 = 93.75 percent, logged as 94.
    EXPECT_NE(logText().find("|  Found 1 unique tiles from a total of 16 (%94 compression).\n"), std::string::npos);
    EXPECT_NE(logText().find("|  Using an accuracy of %100.00 on tile matching (max deviation of 0 pixels).\n"), std::string::npos);
    SceneLayerTile* layer = scene->accessLayerTile(1);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->impl()->features, uint32_t(SLF_UPDATE | SLF_RENDER));
    String layerName;
    ASSERT_TRUE(scene->getLayerName(1, layerName));
    EXPECT_EQ(layerName, String("tiles"));
    // The tile number itself is not fixed by the test, only that it is at least 1, because 0
    // stands for an empty cell.
    const unsigned first = layer->cells[0][0];
    EXPECT_GE(first, 1u);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(layer->cells[r][c], r == 3 && c == 3 ? 0u : first) << r << "," << c;

    // Cells that differ from the first by 1 and by 2 pixels, away from corners and sample points:
    // accuracy 100 keeps all three apart; accuracy 99 (max deviation 2) merges only the 1-pixel one;
    // accuracy 0 is taken as 1 (max deviation 253).
    auto variant = [](int x, int y) {
        // Cell 0 keeps the plain pattern, cell 1 changes (5, 5), and cell 2 changes (5, 5) and (6,
        // 5). Cell 2 is therefore 2 pixels away from cell 0 but only 1 away from cell 1.
        const int cell = x / 16;
        const int lx = x % 16, ly = y % 16;
        if (cell >= 1 && lx == 5 && ly == 5) return code(lx, ly, 1);
        if (cell == 2 && lx == 6 && ly == 5) return code(lx, ly, 1);
        return code(lx, ly);
    };
    // A tile has 256 pixels: accuracy 99 allows 2.56, cut to 2, and accuracy 1 allows 253.44, cut
    // to 253. At 99 a difference must stay below 2 to merge. Cell 1 merges into cell 0 and so
    // leaves no tile of its own that cell 2, one pixel away from it, could match.
    struct Case {
        float accuracy;
        int deviation;
        unsigned unique;
    } cases[] = {{100, 0, 3}, {99, 2, 2}, {0, 253, 1}};
    // Slot 1 already holds the pattern layer, so the three cases take slots 2 to 4, the last ones
    // the scene has.
    int slot = 2;
    for (const auto& c : cases) {
        const int image = makeImage(("variant" + std::to_string(slot)).c_str(), 48, 16, variant);
        ASSERT_EQ(scene->importLayerFromImage(slot, image, "", 16, 16, c.accuracy, -1), 0) << c.accuracy;
        EXPECT_NE(logText().find("(max deviation of " + std::to_string(c.deviation) + " pixels)"), std::string::npos);
        SceneLayerTile* t = scene->accessLayerTile(slot);
        const unsigned g0 = t->cells[0][0], g1 = t->cells[0][1], g2 = t->cells[0][2];
        // Counts the different values among the three cells. At accuracy 99, g1 equals g0 and g2
        // differs from both, which gives 1 + 0 + 1 = 2.
        const unsigned distinct = 1 + (g1 != g0) + (g2 != g0 && g2 != g1);
        EXPECT_EQ(distinct, c.unique) << c.accuracy;
        ++slot;
    }
}

TEST_F(ImageLayer, SeventeenTilesRoundTripThroughExport) {
    // 17 distinct 16 x 16 tiles in one row: the tileset sheet is 5 x 4 tiles (80 x 64).
    const int source = makeImage("strip", 17 * 16, 16, [](int x, int y) { return code(x % 16, y, x / 16); });
    ASSERT_EQ(scene->importLayerFromImage(1, source, "strip", 16, 16, 100, -1), 0);
    EXPECT_NE(logText().find("|  Found 17 unique tiles from a total of 17 (%0 compression).\n"), std::string::npos);
    int tileID = -1;
    unsigned int tileIndex = 0;
    // A cell holds a number that belongs to the scene, not a tileset ID. This call turns it into
    // the tileset's ID and the index inside that tileset, and returns 0 on success.
    ASSERT_EQ(scene->impl()->getTileResource(scene->accessLayerTile(1)->cells[0][0], tileID, tileIndex), 0);
    Tile* tile = kit->ITileMgr()->get(tileID);
    ASSERT_NE(tile, nullptr);
    Image* sheet = kit->IImageMgr()->get(tile->getImage());
    ASSERT_NE(sheet, nullptr);
    // Five tiles of 16 make 80. Three rows would hold only 15 of the 17 tiles, so a fourth is
    // needed: 4 * 16 = 64.
    EXPECT_EQ(sheet->getWidth(), 80);
    EXPECT_EQ(sheet->getHeight(), 64);

    // Export the imported layer: the picture comes back pixel for pixel.
    const int out = kit->IImageMgr()->create("exported", 10);
    ASSERT_EQ(scene->exportLayerToImage(1, out), 0);
    EXPECT_NE(logText().find("[Scene] Info: 1 layers successfully exported ("), std::string::npos);
    // This has to be an ASSERT, because the loop below reads every column up to this width without
    // a bounds check.
    ASSERT_EQ(kit->IImageMgr()->get(out)->getWidth(), 17 * 16);
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 17 * 16; ++x) wrong += pixel(out, x, y) != pixel(source, x, y);
    // Differences are summed so that a broken export reports one failure, not up to 4352.
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(scene->exportLayerToImage(1, out), -255);  // it holds pixels now
    EXPECT_EQ(scene->exportLayerToImage(9, out), -1791);

    // A second import into the same scene gets a tileset of its own.
    ASSERT_EQ(scene->importLayerFromImage(2, source, "again", 16, 16, 100, -1), 0);
    EXPECT_NE(scene->accessLayerTile(2)->cells[0][0], scene->accessLayerTile(1)->cells[0][0]);
}

TEST_F(ImageLayer, ImportWithoutAlphaAndWithColourKey) {
    // XRGB: no alpha mask, so every cell is opaque; the key 0x00FF00FF empties the keyed cell.
    const int xrgb = makeImage("xrgb", 32, 16, [](int x, int y) { return x >= 16 ? 0x00FF00FFu : code(x, y) & 0x00FFFFFFu; },
                               SDL_PIXELFORMAT_XRGB8888);
    // The fill leaves the top byte at 0 in both cells, so reading it as alpha would empty cell 0
    // as well.
    ASSERT_EQ(scene->importLayerFromImage(1, xrgb, "", 16, 16, 100, 0xFF00FF), 0);
    SceneLayerTile* t = scene->accessLayerTile(1);
    EXPECT_GE(t->cells[0][0], 1u);
    EXPECT_EQ(t->cells[0][1], 0u);
    // An ARGB image never equals the key (its alpha bits are set): both cells stay tiles.
    const int argb = makeImage("argb", 32, 16, [](int x, int y) { return x >= 16 ? 0xFFFF00FFu : code(x, y); });
    ASSERT_EQ(scene->importLayerFromImage(2, argb, "", 16, 16, 100, 0xFF00FF), 0);
    EXPECT_GE(scene->accessLayerTile(2)->cells[0][1], 1u);
}

TEST_F(ImageLayer, ExportToFileAndImportFromFile) {
    const int source = makeImage("pic", 48, 32, [](int x, int y) { return code(x, y); });
    ASSERT_EQ(scene->importLayerFromImage(1, source, "pic", 0, 0, 100, -1), 0);
    // The tile size of 0 x 0 made this an image layer, which starts with rendering off, so it is
    // switched on before the export.
    scene->setLayerFeatures(1, SLF_RENDER, true);
    const std::string file = temp.file("out");
    // Layer 0 is refused as an import slot but accepted for export. The path goes in without an
    // extension, and the file is found with ".png" added.
    EXPECT_EQ(scene->exportLayerToFile(0, file.c_str()), 0);
    EXPECT_TRUE(SDL_GetPathInfo((file + ".png").c_str(), nullptr));
    EXPECT_LT(scene->exportLayerToFile(0, (temp.file("missing-dir") + "/out.png").c_str()), 0);
    ASSERT_EQ(scene->importLayerFromFile(2, (file + ".png").c_str(), "back", 16, 16, 100, -1), 0);
    SceneLayerTile* t = scene->accessLayerTile(2);
    ASSERT_NE(t, nullptr);
    // The 48 x 32 picture comes back from the file at its full size: 48 / 16 = 3 columns and 32 /
    // 16 = 2 rows.
    EXPECT_EQ(t->getWidth(), 3);
    EXPECT_EQ(t->getHeight(), 2);
}
