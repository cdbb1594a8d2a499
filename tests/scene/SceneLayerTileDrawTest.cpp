// Flipped tiles drawn as the map editor draws them: the eight combinations of the flip flags on a
// tile whose every pixel differs, in a tile layer (on a screen and exported into an image) and as
// tile objects, compared pixel for pixel with the editor's own rasterizer.
#include "support/TestSupport.h"

#include <Orvalith/Image.h>

#include <SDL3/SDL.h>

#include <string>

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

constexpr int kTile = 8, kColumns = 8, kRows = 4;
constexpr int kWidth = kTile * kColumns, kHeight = kTile * kRows;

// Every pixel of the tile differs from every other, so any turn or mirror shows.
SDL_Color tilePixel(int x, int y) {
    return {static_cast<Uint8>(20 + 28 * x), static_cast<Uint8>(20 + 28 * y), static_cast<Uint8>(90 + 10 * (x ^ y)),
            255};
}

// Flags of combination i: bit 0 horizontal, bit 1 vertical, bit 2 diagonal.
unsigned gidOf(int i) {
    return 1u | ((i & 1) ? 0x80000000u : 0u) | ((i & 2) ? 0x40000000u : 0u) | ((i & 4) ? 0x20000000u : 0u);
}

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

SDL_Color pixelOf(SDL_Surface* s, int x, int y) {
    SDL_Color c{};
    SDL_ReadSurfacePixel(s, x, y, &c.r, &c.g, &c.b, &c.a);
    return c;
}

std::string describe(SDL_Color c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

class FlippedTiles : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        if (!OrvalithTest::mapEditorInstalled()) GTEST_SKIP() << OrvalithTest::kNoMapEditor;
        SDL_Surface* tile = SDL_CreateSurface(kTile, kTile, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(tile, nullptr);
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x) {
                const SDL_Color c = tilePixel(x, y);
                SDL_WriteSurfacePixel(tile, x, y, c.r, c.g, c.b, c.a);
            }
        const int art = kit->IImageMgr()->loadFromSurface(tile, "flip-art");
        SDL_DestroySurface(tile);
        ASSERT_GT(art, 0);
        ASSERT_TRUE(kit->IImageMgr()->get(art)->saveToPNG(String(temp.file("flip.png").c_str())));
        kit->IImageMgr()->close(art);
        OrvalithTest::writeFile(temp.file("flips.tmx"), flipMap());

        ASSERT_EQ(OrvalithTest::runMapEditor("tmxrasterizer --no-smoothing '" + temp.file("flips.tmx") + "' '" +
                                                 temp.file("editor.png") + "'",
                                             temp.path()),
                  0)
            << OrvalithTest::readFile(temp.file("editor.log"));
        editorImage = kit->IImageMgr()->loadFromFile(String(temp.file("editor.png").c_str()), "");
        ASSERT_GT(editorImage, 0);
        editor = kit->IImageMgr()->get(editorImage)->getSurface();
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->w, kWidth);
        ASSERT_EQ(editor->h, kHeight);
        sceneId = kit->ISceneMgr()->loadFromFile(String(temp.file("flips.tmx").c_str()), nullptr);
        ASSERT_GT(sceneId, 0);
        scene = kit->ISceneMgr()->get(sceneId);
    }
    // Counts the pixels of rows first..last (in tiles) that differ from the editor's drawing, where
    // the editor drew nothing the kit must show `empty`; reports the first few.
    int differences(SDL_Surface* kitPixels, int firstRow, int lastRow, SDL_Color empty, const char* what) {
        int bad = 0;
        for (int y = firstRow * kTile; y < (lastRow + 1) * kTile; ++y)
            for (int x = 0; x < kWidth; ++x) {
                SDL_Color want = pixelOf(editor, x, y);
                if (want.a == 0) want = empty;
                const SDL_Color got = pixelOf(kitPixels, x, y);
                if ((got.r != want.r || got.g != want.g || got.b != want.b || got.a != want.a) && bad++ < 4)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") of flags " << ((x / kTile) & 7)
                                  << " is " << describe(got) << ", the editor's " << describe(want);
            }
        return bad;
    }
    int editorImage = 0, sceneId = 0;
    SDL_Surface* editor = nullptr;
    Scene* scene = nullptr;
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

    // A tile layer exported into an image.
    ImageMgr* images = kit->IImageMgr();
    const int exported = images->create("flips-exported", 10);
    ASSERT_GT(exported, 0);
    ASSERT_EQ(scene->exportLayerToImage(1, exported), 0);
    SDL_Surface* pixels = images->get(exported)->getSurface();
    ASSERT_NE(pixels, nullptr);
    ASSERT_GE(pixels->w, kWidth);
    ASSERT_GE(pixels->h, kTile);
    EXPECT_EQ(differences(pixels, 0, 0, SDL_Color{0, 0, 0, 0}, "exported layer"), 0);
    images->close(exported);

    // The tile layer and the tile objects drawn on a screen.
    SDL_Renderer* renderer = OrvalithTest::showSoftwareScreen(kit, kWidth, kHeight);
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(kit->IConfigMgr()->get(0)->clear(0, 0, 0, 255));
    ASSERT_EQ(scene->render(0, 0), 0);
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(differences(shot, 0, kRows - 1, SDL_Color{0, 0, 0, 255}, "screen"), 0);
    SDL_DestroySurface(shot);

    kit->ISceneMgr()->close(sceneId);
    images->close(editorImage);
}

}  // namespace
