// A tile layer drawn into an image, compared pixel by pixel with a model of what each pixel must
// show: culling, wrapping on looping axes, flip flags, taller tiles, alpha, animated tiles and
// GIDs that do not resolve.
#include "support/TestSupport.h"

#include <Orvalith/Image.h>
#include <Orvalith/Tile.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "scene/SceneLayerTilePrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

constexpr int kTile = 8;       // cell and tile size
constexpr int kSheetTiles = 8; // 4 x 2 tiles in the sheet
constexpr int kViewW = 48, kViewH = 32;

// The colour of pixel (x, y) of sheet tile t (0-based): every tile and pixel differs, so a wrong
// tile, offset or flip shows.
uint32_t sheetPixel(int t, int x, int y) {
    return (uint32_t(20 + 25 * t) << 24) | (uint32_t(10 + 30 * x) << 16) | (uint32_t(10 + 30 * y) << 8) | 0xFF;
}

SDL_Surface* makeSheet(int tileHeight) {
    SDL_Surface* s = SDL_CreateSurface(4 * kTile, 2 * tileHeight, SDL_PIXELFORMAT_RGBA32);
    for (int t = 0; t < kSheetTiles; ++t)
        for (int y = 0; y < tileHeight; ++y)
            for (int x = 0; x < kTile; ++x) {
                const uint32_t c = sheetPixel(t, x, y);
                SDL_WriteSurfacePixel(s, (t % 4) * kTile + x, (t / 4) * tileHeight + y, Uint8(c >> 24), Uint8(c >> 16),
                                      Uint8(c >> 8), Uint8(c));
            }
    return s;
}

uint32_t readPixel(SDL_Surface* s, int x, int y) {
    Uint8 r, g, b, a;
    SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
    return (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | a;
}

class TileLayerRender : public KitTest {
protected:
    // A scene with one tileset of 8 tiles (GIDs 1 to 8) of kTile x tileHeight pixels.
    void makeScene(int tileHeight) {
        scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create("level", 0));
        SDL_Surface* sheet = makeSheet(tileHeight);
        const int image = kit->IImageMgr()->loadFromSurface(sheet, "sheet");
        SDL_DestroySurface(sheet);
        ASSERT_GT(image, 0);
        tileId = kit->ITileMgr()->create("tiles", 10);
        Tile* tile = kit->ITileMgr()->get(tileId);
        ASSERT_NE(tile, nullptr);
        ASSERT_EQ(tile->assignImage(image, true), 0);
        ASSERT_TRUE(tile->setOffset(true, kTile, tileHeight));
        ASSERT_EQ(scene->createTileSet(tileId, 1), 1);
        SDL_Surface* blank = SDL_CreateSurface(kViewW, kViewH, SDL_PIXELFORMAT_RGBA32);
        target = kit->IImageMgr()->loadFromSurface(blank, "target");
        SDL_DestroySurface(blank);
        ASSERT_GT(target, 0);
    }
    // A 10 x 4 layer of cells of kTile pixels.
    SceneLayerTile* makeLayer(const std::vector<uint32_t>& gids) {
        const int id = scene->createLayer("ground", SLT_TILE, -1, 10, 4);
        SceneLayerTile* layer = scene->accessLayerTile(id);
        layer->setCellWidth(kTile);
        layer->setCellHeight(kTile);
        for (int i = 0; i < 40; ++i) layer->cells[i / 10][i % 10] = gids[size_t(i) % gids.size()];
        // Validation (which measures the tiles) passes only when every GID is in the tileset.
        scene->setLayerFeatures(id, static_cast<eSceneLayerFeature>(SLF_UPDATE | SLF_RENDER), true);
        return layer;
    }
    void clearTarget() {
        SDL_Surface* s = kit->IImageMgr()->get(target)->getSurface();
        SDL_FillSurfaceRect(s, nullptr, 0);
    }
    SDL_Surface* targetSurface() { return kit->IImageMgr()->get(target)->getSurface(); }
    int render(SceneLayerTile* layer, float x, float y, int alpha = 255) {
        SceneLayerContext c;
        std::memset(static_cast<void*>(&c), 0, sizeof c);
        c.layerID = 1;
        c.layerType = SLT_TILE;
        c.viewport = {0, 0, kViewW, kViewH};
        c.positionX = c.originX = x;
        c.positionY = c.originY = y;
        c.interpolation = 1.0f;
        c.alpha = alpha;
        c.targetID = target;
        lastContext = c;
        const int r = layer->render(scene, c);
        lastContext = c;
        return r;
    }
    // What pixel (px, py) of the target must show: the tile of the cell under it (wrapped on a
    // looping axis), its flips applied; tiles taller than a cell reach upwards into the cells above.
    uint32_t expected(SceneLayerTile* layer, float posX, float posY, int px, int py, int tileHeight) {
        const bool loopX = layer->impl()->has(SLF_LOOPX), loopY = layer->impl()->has(SLF_LOOPY);
        const int wx = px + int(posX), wy = py + int(posY);
        uint32_t result = 0;
        // A cell's tile covers its own cell and the (tileHeight - kTile) pixels above it; later
        // rows are drawn over earlier ones.
        const int firstRow = (wy < 0 ? (wy - kTile + 1) / kTile : wy / kTile);
        for (int row = firstRow; row <= firstRow + (tileHeight - 1) / kTile + 1; ++row) {
            const int top = row * kTile + kTile - tileHeight;  // the drawn tile's top edge
            if (wy < top || wy >= top + tileHeight) continue;
            int r = row, c = wx >= 0 ? wx / kTile : (wx - kTile + 1) / kTile;
            if (loopY) r = ((r % 4) + 4) % 4;
            if (loopX) c = ((c % 10) + 10) % 10;
            if (r < 0 || r >= 4 || c < 0 || c >= 10) continue;
            const uint32_t gid = layer->cells[r][c];
            const uint32_t id = gid & 0x0FFFFFFF;
            if (id < 1 || id > 8) continue;
            int lx = ((wx % kTile) + kTile) % kTile, ly = wy - top;
            // The diagonal flag swaps the axes before the other flips (square tiles only here).
            if (gid & 0x80000000) lx = kTile - 1 - lx;
            if (gid & 0x40000000) ly = tileHeight - 1 - ly;
            if (gid & 0x20000000) std::swap(lx, ly);
            result = sheetPixel(int(id) - 1, lx, ly);
        }
        return result;
    }
    // Counts the pixels that differ from the model (and reports the first).
    int mismatches(SceneLayerTile* layer, float x, float y, int tileHeight) {
        int bad = 0;
        for (int py = 0; py < kViewH; ++py)
            for (int px = 0; px < kViewW; ++px) {
                const uint32_t want = expected(layer, x, y, px, py, tileHeight);
                const uint32_t got = readPixel(targetSurface(), px, py);
                if (want != got && bad++ == 0)
                    ADD_FAILURE() << "pixel (" << px << ", " << py << ") is " << std::hex << got << ", want " << want;
            }
        return bad;
    }
    Scene* scene = nullptr;
    int tileId = 0;
    int target = 0;
    SceneLayerContext lastContext{};
};

TEST_F(TileLayerRender, CellsFlipsAndCullingMatchPixelForPixel) {
    makeScene(kTile);
    // Every flag combination on the tiles, empty cells and GIDs of no tileset among them.
    SceneLayerTile* layer = makeLayer({1, 2, 0x80000003, 0x40000004, 0x20000005, 0xC0000006, 0x10000007, 8, 0, 99,
                                       0x80000001, 0xA0000002, 0x60000003, 0xE0000004, 3});
    const struct {
        const char* label;
        float x, y;
        unsigned int loops;
    } cases[] = {
        {"origin", 0, 0, 0},
        {"inside cells", 13, 5, 0},
        {"right and bottom edge", 40, 8, 0},  // the map ends inside the view
        {"left of the map", -20, -9, 0},
        {"wrapping on X three cells left", -24, 0, SLF_LOOPX},
        {"wrapping on both", -30, -13, SLF_LOOPX | SLF_LOOPY},
        {"wrapping far away", 8000, 16003, SLF_LOOPX | SLF_LOOPY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        layer->impl()->features = SLF_UPDATE | SLF_RENDER | c.loops;
        clearTarget();
        ASSERT_EQ(render(layer, c.x, c.y), 0);
        EXPECT_EQ(mismatches(layer, c.x, c.y, kTile), 0);
    }
    // The context's tile variant, before the map limits.
    render(layer, -20, -9);
    EXPECT_EQ(lastContext.tile.firstColumn, -3);
    EXPECT_EQ(lastContext.tile.firstRow, -2);
    EXPECT_EQ(lastContext.tile.visibleColumns, 7);
    EXPECT_EQ(lastContext.tile.visibleRows, 5);
    EXPECT_EQ(lastContext.tile.cellWidth, kTile);
}

TEST_F(TileLayerRender, TallerTilesReachUpIntoTheViewFromBelowIt) {
    makeScene(12);  // tiles of 8 x 12 in cells of 8 x 8
    SceneLayerTile* layer = makeLayer({1, 0x80000002, 3, 4, 0x40000005});
    EXPECT_EQ(scene->getLayerFeatures(1), static_cast<unsigned int>(SLF_UPDATE | SLF_RENDER));
    EXPECT_EQ(layer->impl()->maxOffsetY, 4);  // set by validation
    EXPECT_EQ(layer->impl()->maxOffsetX, 0);
    // The view ends inside row 2; row 3's tiles reach up 4 pixels into its last rows... only when
    // it is drawn: the range is widened by the overhang.
    for (float y : {0.0f, 2.0f, 6.0f}) {
        SCOPED_TRACE(y);
        clearTarget();
        ASSERT_EQ(render(layer, 0, y), 0);
        EXPECT_EQ(mismatches(layer, 0, y, 12), 0);
    }
}

TEST_F(TileLayerRender, TransposedTallerTilesReachIntoTheViewFromTheLeft) {
    makeScene(12);  // tiles of 8 x 12 in cells of 8 x 8, which the diagonal flag lays down as 12 x 8
    SceneLayerTile* layer = makeLayer({0x20000001, 0});  // tile 1 transposed in the even columns
    EXPECT_EQ(layer->impl()->maxOffsetX, 4);  // set by validation, from the tile as it is drawn
    EXPECT_EQ(layer->impl()->maxOffsetY, 0);
    // A transposed tile lies in its cell's row, its left edge on the cell's and its last 4 columns
    // over the next (empty) cell: the view starting at or just past that next cell still shows them.
    const auto want = [&](float posX, int px, int py) -> uint32_t {
        const int wx = px + int(posX), column = wx / kTile;
        for (int c : {column - 1, column}) {
            if (c < 0 || c >= 10 || c % 2 != 0 || wx >= c * kTile + 12) continue;
            // Transposed: the drawn pixel (dx, dy) is the tile's pixel (dy, dx).
            return sheetPixel(0, py % kTile, wx - c * kTile);
        }
        return 0;
    };
    for (float x : {0.0f, 8.0f, 10.0f}) {
        SCOPED_TRACE(x);
        clearTarget();
        ASSERT_EQ(render(layer, x, 0), 0);
        int bad = 0;
        for (int py = 0; py < kViewH; ++py)
            for (int px = 0; px < kViewW; ++px) {
                const uint32_t got = readPixel(targetSurface(), px, py), expected = want(x, px, py);
                if (got != expected && bad++ == 0)
                    ADD_FAILURE() << "pixel (" << px << ", " << py << ") is " << std::hex << got << ", want " << expected;
            }
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(TileLayerRender, AlphaAnimationAndMissingTiles) {
    makeScene(kTile);
    SceneLayerTile* layer = makeLayer({2});
    Image* sheet = kit->IImageMgr()->get(kit->ITileMgr()->get(tileId)->getImage());
    ASSERT_NE(sheet, nullptr);
    sheet->setAlphaMod(200);
    clearTarget();
    ASSERT_EQ(render(layer, 0, 0, 128), 0);
    // Drawn at half alpha over transparent black, and the sheet's own modulation is given back.
    const uint32_t half = readPixel(targetSurface(), 3, 3);
    EXPECT_NE(half, sheetPixel(1, 3, 3));
    EXPECT_NE(half, 0u);
    EXPECT_EQ(sheet->getAlphaMod(), 200);
    sheet->setAlphaMod(255);

    // Tile 2 animated as 2 -> 6: the current frame is drawn.
    Scene::PIMPL::AnimatedTiles anim;
    anim.frameTileIDs = {1, 5};
    anim.frameDurations = {1, 1};
    anim.currentFrame = 1;
    scene->impl()->tileSets[0]->animations[1] = anim;
    clearTarget();
    ASSERT_EQ(render(layer, 0, 0), 0);
    EXPECT_EQ(readPixel(targetSurface(), 2, 5), sheetPixel(5, 2, 5));

    // A layer without a grid draws nothing and says so.
    layer->freeCells();
    EXPECT_EQ(render(layer, 0, 0), -1);
    EXPECT_EQ(layer->cellRender(0, 0, 0, 0, 255, 0x13000077, 0, target), -1791);
}

TEST_F(TileLayerRender, TileSetsFromTilesAndImagesOwnTheirTiles) {
    makeScene(kTile);  // a sheet of 8 at GID 1
    EXPECT_EQ(scene->createTileSet(0x14000001, -1), -511);
    EXPECT_EQ(scene->createTileSet(0x13000077, -1), -1790);
    EXPECT_EQ(scene->createTileSet(0x10000077, -1), -1791);
    SDL_Surface* pixels = makeSheet(kTile);
    const int image = kit->IImageMgr()->loadFromSurface(pixels, "single");
    SDL_DestroySurface(pixels);
    // After GIDs 1..8 the next free one is 9; the image becomes a collection of one.
    const int gid = scene->createTileSet(image, -1);
    EXPECT_EQ(gid, 9);
    const Scene::PIMPL::TileSet* set = scene->impl()->tileSets.back();
    EXPECT_EQ(set->type, STT_COLLECTION);
    ASSERT_EQ(set->tiles.count(9), 1u);
    Tile* single = kit->ITileMgr()->get(set->tiles.at(9));
    ASSERT_NE(single, nullptr);
    char name[64];
    std::snprintf(name, sizeof name, "singleOV8TETS%x", static_cast<unsigned int>(image));
    EXPECT_EQ(single->getName(), name);
    int tileID = 0;
    unsigned int index = 0;
    EXPECT_EQ(scene->impl()->getTileResource(0x80000009u, tileID, index), 0);
    EXPECT_EQ(tileID, single->getID());
    EXPECT_EQ(index, 0x80000000u);
    EXPECT_EQ(scene->impl()->getTileResource(6, tileID, index), 0);
    EXPECT_EQ(index, 5u);
    EXPECT_EQ(scene->impl()->getTileResource(10, tileID, index), -1);
    scene->info(0);
    const std::string text = logText();
    EXPECT_NE(text.find("- TileSet Global ID '1' - Type: TILESET - Tiles: 8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Resource: Tile id 0x13000000 'tiles' (8x8) - Animations: 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("- TileSet Global ID '9' - Type: COLLECTION - Tiles: 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Storage: INTERNAL - Path: '' - File: ''\n"), std::string::npos) << text;
    EXPECT_NE(text.find("LocalID 9 -> Resource "), std::string::npos) << text;
    // The tilesets own their tiles: clearing the scene closes them.
    EXPECT_EQ(kit->ITileMgr()->getCount(), 2);
    scene->clear();
    EXPECT_EQ(kit->ITileMgr()->getCount(), 0);
}

TEST_F(TileLayerRender, CellGridOverlayCoversTheViewport) {
    makeScene(kTile);
    SceneLayerTile* layer = makeLayer({0});  // no tiles: only the grid shows
    scene->setDebugOverlayColor(SDO_TILE_GRID, 0xFF0000FF);
    clearTarget();
    ASSERT_EQ(render(layer, 10, 3), 0);
    for (int x = 0; x < kViewW; ++x) EXPECT_EQ(readPixel(targetSurface(), x, 1), 0u) << x;  // overlay off
    scene->setDebugOverlay(SDO_TILE_GRID, true);
    ASSERT_EQ(render(layer, 10, 3), 0);
    // At x = 10 the first vertical line is 10 mod 8 = 2 pixels left of the view: at 6, 14, ...;
    // at y = 3 the horizontal lines are at 5, 13, ...; also beyond the map's 80 x 32 pixels.
    // (The lines left of and above the view land on its edge: drawing into an image clamps.)
    for (int x = 1; x < kViewW; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(readPixel(targetSurface(), x, 1), x % 8 == 6 ? 0xFF0000FFu : 0u);
        EXPECT_EQ(readPixel(targetSurface(), x, 29), 0xFF0000FFu);
    }
    for (int y = 1; y < kViewH; ++y) EXPECT_EQ(readPixel(targetSurface(), 7, y), y % 8 == 5 ? 0xFF0000FFu : 0u) << y;
}

}  // namespace

namespace {

TEST_F(TileLayerRender, GidsSharingAResolvedSlotEachDrawTheirOwnTile) {
    makeScene(kTile);  // GIDs 1..8
    // A second sheet at 257..264, one plain colour: 257 resolves into the slot 1 uses.
    SDL_Surface* plain = SDL_CreateSurface(4 * kTile, 2 * kTile, SDL_PIXELFORMAT_RGBA32);
    SDL_FillSurfaceRect(plain, nullptr, SDL_MapSurfaceRGBA(plain, 0x12, 0x34, 0x56, 0xFF));
    const int image = kit->IImageMgr()->loadFromSurface(plain, "plain");
    SDL_DestroySurface(plain);
    const int second = kit->ITileMgr()->create("plain-tiles", 10);
    ASSERT_EQ(kit->ITileMgr()->get(second)->assignImage(image, true), 0);
    ASSERT_TRUE(kit->ITileMgr()->get(second)->setOffset(true, kTile, kTile));
    ASSERT_EQ(scene->createTileSet(second, 257), 257);
    SceneLayerTile* layer = makeLayer({1, 257, 513, 257});  // 513: no tileset, skipped each time
    clearTarget();
    ASSERT_EQ(render(layer, 0, 0), 0);
    for (int column = 0; column < kViewW / kTile; ++column) {
        SCOPED_TRACE(column);
        const uint32_t gid = layer->cells[0][column];
        const uint32_t pixel = readPixel(targetSurface(), column * kTile + 2, 3);
        EXPECT_EQ(pixel, gid == 1 ? sheetPixel(0, 2, 3) : (gid == 257 ? 0x123456FFu : 0u));
    }
}

}  // namespace
