// Flipped tiles drawn as the map editor draws them: the eight combinations of the flip flags on
// tiles whose every pixel differs, square ones and tiles taller or wider than their cell, in a tile
// layer (on a screen and exported into an image) and as tile objects, compared pixel for pixel with
// the editor's own rasterizer.
#include "support/EditorPicture.h"
#include "support/TestSupport.h"

#include <Orvalith/Image.h>

#include <SDL3/SDL.h>

#include <functional>
#include <string>

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

// Flags of combination i: bit 0 horizontal, bit 1 vertical, bit 2 diagonal.
unsigned flagsOf(int i) {
    return ((i & 1) ? 0x80000000u : 0u) | ((i & 2) ? 0x40000000u : 0u) | ((i & 4) ? 0x20000000u : 0u);
}

SDL_Color pixelOf(SDL_Surface* s, int x, int y) {
    SDL_Color c{};
    SDL_ReadSurfacePixel(s, x, y, &c.r, &c.g, &c.b, &c.a);
    return c;
}

std::string describe(SDL_Color c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

// The map's pictures beside the kit's drawings of it: the editor's picture, the map loaded, and
// the kit's drawings on a screen and exported into an image.
class EditorFlips : public KitTest {
protected:
    // Writes the map, has the editor draw it and loads it (tile art must be written first).
    void open(const std::string& map, int width, int height) {
        if (!OrvalithTest::mapEditorInstalled()) GTEST_SKIP() << OrvalithTest::kNoMapEditor;
        OrvalithTest::writeFile(temp.file("flips.tmx"), map);
        editorImage = OrvalithTest::editorPicture(kit, temp.file("flips.tmx"), temp.file("editor.png"), temp.path());
        ASSERT_GT(editorImage, 0) << OrvalithTest::readFile(temp.file("editor.log"));
        editor = kit->IImageMgr()->get(editorImage)->getSurface();
        ASSERT_EQ(editor->w, width);
        ASSERT_EQ(editor->h, height);
        sceneId = kit->ISceneMgr()->loadFromFile(String(temp.file("flips.tmx").c_str()), nullptr);
        ASSERT_GT(sceneId, 0);
        scene = kit->ISceneMgr()->get(sceneId);
    }
    void TearDown() override {
        if (sceneId > 0) kit->ISceneMgr()->close(sceneId);
        if (editorImage > 0) kit->IImageMgr()->close(editorImage);
        KitTest::TearDown();
    }
    // The tile layer 1 exported into an image, compared with the editor's picture over area.
    void expectExportLikeEditor(const SDL_Rect& area, const std::function<std::string(int, int)>& where) {
        ImageMgr* images = kit->IImageMgr();
        const int exported = images->create("flips-exported", 10);
        ASSERT_GT(exported, 0);
        ASSERT_EQ(scene->exportLayerToImage(1, exported), 0);
        EXPECT_EQ(OrvalithTest::pictureDifferences(editor, images->get(exported)->getSurface(), area,
                                                   SDL_Color{0, 0, 0, 0}, "exported layer", where),
                  0);
        images->close(exported);
    }
    // The whole scene drawn over black on a screen of the map's size, read back into shot (which
    // the caller destroys).
    void drawOnScreen(SDL_Surface*& shot) {
        SDL_Renderer* renderer = OrvalithTest::showSoftwareScreen(kit, editor->w, editor->h);
        ASSERT_NE(renderer, nullptr);
        SDL_Rect view{0, 0, editor->w, editor->h};
        ASSERT_TRUE(scene->setViewport(&view));
        ASSERT_TRUE(kit->IConfigMgr()->get(0)->clear(0, 0, 0, 255));
        ASSERT_EQ(scene->render(0, 0), 0);
        shot = SDL_RenderReadPixels(renderer, nullptr);
        ASSERT_NE(shot, nullptr);
    }
    // The scene on a screen compared with the editor's picture.
    void expectScreenLikeEditor(const std::function<std::string(int, int)>& where) {
        SDL_Surface* shot = nullptr;
        drawOnScreen(shot);
        if (!shot) return;
        EXPECT_EQ(OrvalithTest::pictureDifferences(editor, shot, {0, 0, editor->w, editor->h}, SDL_Color{0, 0, 0, 255},
                                                   "screen", where),
                  0);
        SDL_DestroySurface(shot);
    }
    int editorImage = 0, sceneId = 0;
    SDL_Surface* editor = nullptr;
    Scene* scene = nullptr;
};

// ---- Square tiles ------------------------------------------------------------------------------

constexpr int kTile = 8, kColumns = 8, kRows = 4;
constexpr int kWidth = kTile * kColumns, kHeight = kTile * kRows;

// Every pixel of the tile differs from every other, so any turn or mirror shows.
SDL_Color tilePixel(int x, int y) {
    return {static_cast<Uint8>(20 + 28 * x), static_cast<Uint8>(20 + 28 * y), static_cast<Uint8>(90 + 10 * (x ^ y)),
            255};
}

unsigned gidOf(int i) { return 1u | flagsOf(i); }

// Row 0: a tile layer with the eight combinations; row 2: the same as tile objects (placed by
// their bottom-left corner); row 3: tile objects turned a quarter clockwise about that corner,
// which lies on the top edge of row 3; row 1 empty.
std::string flipMap() {
    std::string cells, objects;
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kColumns; ++col)
            cells += std::string(row || col ? "," : "") + std::to_string(row == 0 ? gidOf(col) : 0u);
    for (int i = 0; i < 2 * kColumns; ++i)
        objects += "  <object id=\"" + std::to_string(i + 1) + "\" gid=\"" + std::to_string(gidOf(i)) + "\" x=\"" +
                   std::to_string((i % kColumns) * kTile) + "\" y=\"" + std::to_string(3 * kTile) +
                   "\" width=\"8\" height=\"8\"" + (i < kColumns ? "" : " rotation=\"90\"") + "/>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<map version=\"1.8\" tiledversion=\"1.8.2\" orientation=\"orthogonal\" renderorder=\"right-down\" "
           "width=\"8\" height=\"4\" tilewidth=\"8\" tileheight=\"8\" infinite=\"0\" nextlayerid=\"3\" "
           "nextobjectid=\"17\">\n"
           " <tileset firstgid=\"1\" name=\"flip\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"1\" columns=\"1\">\n"
           "  <image source=\"flip.png\" width=\"8\" height=\"8\"/>\n"
           " </tileset>\n"
           " <layer id=\"1\" name=\"cells\" width=\"8\" height=\"4\">\n"
           "  <data encoding=\"csv\">" +
           cells +
           "</data>\n"
           " </layer>\n"
           " <objectgroup id=\"2\" name=\"things\">\n" +
           objects + " </objectgroup>\n</map>\n";
}

class FlippedTiles : public EditorFlips {
protected:
    void SetUp() override {
        EditorFlips::SetUp();
        ASSERT_TRUE(OrvalithTest::writePicture(kit, temp.file("flip.png"), kTile, kTile, tilePixel));
        open(flipMap(), kWidth, kHeight);
    }
    static std::string where(int x, int) { return "of flags " + std::to_string((x / kTile) & 7); }
};

TEST_F(FlippedTiles, TheEditorsDrawingOfEveryFlagCombinationPixelForPixel) {
    // The editor drew every cell and every object, and its tiles differ: the art is not symmetric.
    for (int i = 0; i < kColumns; ++i) {
        EXPECT_EQ(pixelOf(editor, i * kTile + 3, 3).a, 255) << "cell " << i;
        EXPECT_EQ(pixelOf(editor, i * kTile + 3, 2 * kTile + 3).a, 255) << "object " << i;
        EXPECT_EQ(pixelOf(editor, i * kTile + 3, 3 * kTile + 3).a, 255) << "turned object " << i;
        EXPECT_EQ(pixelOf(editor, i * kTile + 3, kTile + 3).a, 0) << "empty row " << i;
    }
    EXPECT_NE(describe(pixelOf(editor, 1, 0)), describe(pixelOf(editor, kTile * 4 + 1, 0)));

    expectExportLikeEditor({0, 0, kWidth, kTile}, where);
    expectScreenLikeEditor(where);
}

// ---- Tiles taller or wider than their cell -----------------------------------------------------

// 16-pixel cells; a collection of a 16 x 32 tile (GID 1) and a 32 x 16 one (GID 2). Combination i
// takes three columns from column 3i. Cell rows 1 and 3 of the tile layer hold the tall and the
// wide tile; below them tile objects of the tiles' own size stand with their bottom-left corners
// on y 96 (tall) and 128 (wide), and the same objects turned a quarter clockwise about that corner
// hang from y 128 (tall) and 160 (wide). Each shape, transposed by the diagonal flag or not, fits
// its band.
constexpr int kCell = 16, kLong = 32, kBand = 3 * kCell;
constexpr int kMapColumns = 8 * 3, kMapRows = 12;

// The tall (t 0) and the wide (t 1) tile: every pixel of each differs from the other's and its
// own, so any turn, mirror or shift shows.
SDL_Color longTilePixel(int t, int x, int y) {
    return {static_cast<Uint8>(20 + 7 * x), static_cast<Uint8>(20 + 7 * y),
            static_cast<Uint8>(40 + 100 * t + 3 * ((x ^ y) & 31)), 255};
}

// The collection of the tall (GID 1) and the wide (GID 2) tile.
std::string longTileSet() {
    return " <tileset firstgid=\"1\" name=\"long\" tilewidth=\"32\" tileheight=\"32\" tilecount=\"2\" columns=\"0\">\n"
           "  <grid orientation=\"orthogonal\" width=\"1\" height=\"1\"/>\n"
           "  <tile id=\"0\">\n   <image width=\"16\" height=\"32\" source=\"tall.png\"/>\n  </tile>\n"
           "  <tile id=\"1\">\n   <image width=\"32\" height=\"16\" source=\"wide.png\"/>\n  </tile>\n"
           " </tileset>\n";
}

std::string longTileMap() {
    std::string cells, objects;
    for (int row = 0; row < kMapRows; ++row)
        for (int col = 0; col < kMapColumns; ++col) {
            const unsigned tile = col % 3 == 0 && (row == 1 || row == 3) ? (row == 1 ? 1u : 2u) | flagsOf(col / 3) : 0u;
            cells += std::string(row || col ? "," : "") + std::to_string(tile);
        }
    for (int i = 0; i < 32; ++i) {
        const bool tall = i % 16 < 8, turned = i >= 16;
        objects += "  <object id=\"" + std::to_string(i + 1) + "\" gid=\"" +
                   std::to_string((tall ? 1u : 2u) | flagsOf(i % 8)) + "\" x=\"" + std::to_string((i % 8) * kBand) +
                   "\" y=\"" + std::to_string((tall ? 96 : 128) + (turned ? 32 : 0)) + "\" width=\"" +
                   std::to_string(tall ? kCell : kLong) + "\" height=\"" + std::to_string(tall ? kLong : kCell) + "\"" +
                   (turned ? " rotation=\"90\"" : "") + "/>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<map version=\"1.8\" tiledversion=\"1.8.2\" orientation=\"orthogonal\" renderorder=\"right-down\" "
           "width=\"24\" height=\"12\" tilewidth=\"16\" tileheight=\"16\" infinite=\"0\" nextlayerid=\"3\" "
           "nextobjectid=\"33\">\n" +
           longTileSet() +
           " <layer id=\"1\" name=\"cells\" width=\"24\" height=\"12\">\n"
           "  <data encoding=\"csv\">" +
           cells +
           "</data>\n"
           " </layer>\n"
           " <objectgroup id=\"2\" name=\"things\">\n" +
           objects + " </objectgroup>\n</map>\n";
}

// The art of the tall and the wide tile, written before a map that uses them is opened.
class LongTileArt : public EditorFlips {
protected:
    void SetUp() override {
        EditorFlips::SetUp();
        ASSERT_TRUE(OrvalithTest::writePicture(kit, temp.file("tall.png"), kCell, kLong,
                                               [](int x, int y) { return longTilePixel(0, x, y); }));
        ASSERT_TRUE(OrvalithTest::writePicture(kit, temp.file("wide.png"), kLong, kCell,
                                               [](int x, int y) { return longTilePixel(1, x, y); }));
    }
};

class FlippedLongTiles : public LongTileArt {
protected:
    void SetUp() override {
        LongTileArt::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        open(longTileMap(), kMapColumns * kCell, kMapRows * kCell);
    }
    static std::string where(int x, int y) {
        return std::string(y < 64 ? "in the layer" : y < 128 ? "of an object" : "of a turned object") + ", flags " +
               std::to_string(x / kBand);
    }
};

TEST_F(FlippedLongTiles, TheEditorsDrawingOfEveryFlagCombinationPixelForPixel) {
    // What the editor shows: without the diagonal flag a tile keeps its shape, its bottom-left
    // corner on the cell's (the object's); with it the tile is transposed about that corner. A
    // turned object lies on its side below its corner: the tall tile across, the wide one down.
    for (int i = 0; i < 8; ++i) {
        const int x = i * kBand;
        const bool transposed = (i & 4) != 0;
        const int tallRight = transposed ? x + kLong : x + kCell, tallTop = transposed ? kCell : 0;
        const int wideRight = transposed ? x + kCell : x + kLong, wideTop = transposed ? 2 * kCell : 3 * kCell;
        for (int objects : {0, 64}) {
            EXPECT_EQ(pixelOf(editor, x, objects + tallTop).a, 255) << i << " tall, top-left";
            EXPECT_EQ(pixelOf(editor, tallRight - 1, objects + 2 * kCell - 1).a, 255) << i << " tall, bottom-right";
            EXPECT_EQ(pixelOf(editor, tallRight, objects + 2 * kCell - 1).a, 0) << i << " tall, right of it";
            if (tallTop > 0) {
                EXPECT_EQ(pixelOf(editor, x, objects + tallTop - 1).a, 0) << i << " tall, above it";
            }
            EXPECT_EQ(pixelOf(editor, x, objects + wideTop).a, 255) << i << " wide, top-left";
            EXPECT_EQ(pixelOf(editor, wideRight - 1, objects + 4 * kCell - 1).a, 255) << i << " wide, bottom-right";
            EXPECT_EQ(pixelOf(editor, wideRight, objects + 4 * kCell - 1).a, 0) << i << " wide, right of it";
            if (!transposed) {
                EXPECT_EQ(pixelOf(editor, x, objects + wideTop - 1).a, 0) << i << " wide, above it";
            }
        }
        // Turned on their sides the shapes swap: a tall tile lies across unless transposed.
        const int lyingTallRight = transposed ? x + kCell : x + kLong, lyingTallBottom = transposed ? 160 : 144;
        const int lyingWideRight = transposed ? x + kLong : x + kCell, lyingWideBottom = transposed ? 176 : 192;
        EXPECT_EQ(pixelOf(editor, x, 128).a, 255) << i << " turned tall, top-left";
        EXPECT_EQ(pixelOf(editor, lyingTallRight - 1, lyingTallBottom - 1).a, 255) << i << " turned tall, bottom-right";
        EXPECT_EQ(pixelOf(editor, lyingTallRight, 128).a, 0) << i << " turned tall, right of it";
        EXPECT_EQ(pixelOf(editor, x, 160).a, 255) << i << " turned wide, top-left";
        EXPECT_EQ(pixelOf(editor, lyingWideRight - 1, lyingWideBottom - 1).a, 255) << i << " turned wide, bottom-right";
        EXPECT_EQ(pixelOf(editor, lyingWideRight, 160).a, 0) << i << " turned wide, right of it";
    }

    expectExportLikeEditor({0, 0, kMapColumns * kCell, 4 * kCell}, where);
    expectScreenLikeEditor(where);
}

// ---- Transposed tiles at the edge of the view ---------------------------------------------------

// Tile objects whose transposed drawing reaches into a 128 x 96 view from outside it, though
// their upright boxes lie wholly outside: the tall tile turned across reaches right over the
// left edge, the wide one stood up reaches up over the bottom edge; turned a quarter clockwise
// about their bottom-left corners, the tall one reaches down over the top edge and the wide one
// right over the left edge.
struct EdgeObject {
    const char* shape;
    unsigned gid;
    int x, bottom, width, height, rotation;
    SDL_Rect drawnInView;  // the part of the view the editor draws it in
    SDL_Point outline;     // a pixel of the outline of that drawing, inside the view
};
constexpr int kEdgeWidth = 128, kEdgeHeight = 96;
const EdgeObject kEdgeObjects[] = {
    {"tall", 1u | 0x20000000u, -20, 48, kCell, kLong, 0, {0, 32, 12, kCell}, {11, 40}},
    {"wide", 2u | 0x20000000u, 64, kEdgeHeight + 20, kLong, kCell, 0, {64, 84, kCell, 12}, {72, 84}},
    {"turned tall", 1u | 0x20000000u, 16, -20, kCell, kLong, 90, {16, 0, kCell, 12}, {24, 11}},
    {"turned wide", 2u | 0x20000000u, -20, 64, kLong, kCell, 90, {0, 64, 12, kCell}, {11, 72}},
};

std::string edgeMap() {
    std::string objects;
    int id = 0;
    for (const EdgeObject& o : kEdgeObjects)
        objects += "  <object id=\"" + std::to_string(++id) + "\" gid=\"" + std::to_string(o.gid) + "\" x=\"" +
                   std::to_string(o.x) + "\" y=\"" + std::to_string(o.bottom) + "\" width=\"" +
                   std::to_string(o.width) + "\" height=\"" + std::to_string(o.height) + "\" rotation=\"" + std::to_string(o.rotation) + "\"/>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<map version=\"1.8\" tiledversion=\"1.8.2\" orientation=\"orthogonal\" renderorder=\"right-down\" "
           "width=\"8\" height=\"6\" tilewidth=\"16\" tileheight=\"16\" infinite=\"0\" nextlayerid=\"2\" "
           "nextobjectid=\"5\">\n" +
           longTileSet() + " <objectgroup id=\"1\" name=\"things\">\n" + objects + " </objectgroup>\n</map>\n";
}

class TransposedTilesAtTheViewEdge : public LongTileArt {};

TEST_F(TransposedTilesAtTheViewEdge, AreDrawnWhereTheirDrawingReachesIntoTheView) {
    open(edgeMap(), kEdgeWidth, kEdgeHeight);
    if (IsSkipped() || HasFatalFailure()) return;
    for (const EdgeObject& o : kEdgeObjects) {
        // The editor draws the tile inside the view.
        const SDL_Rect& r = o.drawnInView;
        for (const SDL_Point p : {SDL_Point{r.x, r.y}, SDL_Point{r.x + r.w - 1, r.y + r.h - 1}})
            EXPECT_EQ(pixelOf(editor, p.x, p.y).a, 255) << o.shape << " at " << p.x << "," << p.y;
        EXPECT_EQ(pixelOf(editor, r.x + r.w, r.y).a, 0) << o.shape << " right of it";
    }
    expectScreenLikeEditor(nullptr);
}

TEST_F(TransposedTilesAtTheViewEdge, AreOutlinedWhereTheyAreDrawn) {
    open(edgeMap(), kEdgeWidth, kEdgeHeight);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(scene->setDebugOverlay(SDO_OBJECT_AABB, true));
    SDL_Surface* shot = nullptr;
    drawOnScreen(shot);
    if (!shot) return;
    for (const EdgeObject& o : kEdgeObjects)
        EXPECT_EQ(describe(pixelOf(shot, o.outline.x, o.outline.y)), "0,255,0,255") << o.shape;
    SDL_DestroySurface(shot);
}

}  // namespace
