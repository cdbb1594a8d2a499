// What tiles add to the resource pattern: the grid (tileset mode), drawing one cell, the
// "OV8_TILE" record's bytes, and the tile's own state dump.
#include "support/TestSupport.h"
#include "graphics/GraphicsTestSupport.h"

#include <SDL3/SDL.h>

#include <cstring>
#include <vector>

#include "graphics/TilePrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {


// Runs tiles against a working kit: SetUp loads a 64 x 32 gradient as a sheet of 16 x 8 cells, and
// the tests then change its grid, draw it, save and reload it, swap its image or dump it. In the
// gradient red equals the column and green the row, so a drawn pixel tells which source pixel it
// came from. Drawing goes either into an image made by canvas and read back by at, or to a
// software screen read back through its renderer.
class TileTest : public KitTest {
protected:
    // The base SetUp has to run first because the kit is used right after it. The sheet has 64 /
    // 16 = 4 columns and 32 / 8 = 4 rows, so 16 cells.
    void SetUp() override {
        KitTest::SetUp();
        sheetBytes = OrvalithTest::gradientBmp(64, 32);
        sheet = kit->ITileMgr()->loadFromBuffer(sheetBytes.data(), int(sheetBytes.size()), "sheet", 16, 8);
        ASSERT_GT(sheet, 0);
        tile = kit->ITileMgr()->get(sheet);
    }
    // A 32x32 image cleared to transparent black, to draw tiles into.
    int canvas(const char* name) {
        SDL_Surface* s = SDL_CreateSurface(32, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_ClearSurface(s, 0, 0, 0, 0);
        const int id = kit->IImageMgr()->loadFromSurface(s, name);
        SDL_DestroySurface(s);
        return id;
    }
    // Reads the image's own surface, so no screen is needed. The id must belong to a live image,
    // as the lookup is not checked.
    SDL_Color at(int imageId, int x, int y) {
        SDL_Color c{0, 0, 0, 0};
        SDL_ReadSurfacePixel(kit->IImageMgr()->get(imageId)->getSurface(), x, y, &c.r, &c.g, &c.b, &c.a);
        return c;
    }
    // Kept as a member so that a test can load the same picture again under another name.
    std::vector<unsigned char> sheetBytes;
    int sheet = 0;
    Tile* tile = nullptr;
};

TEST_F(TileTest, GridFollowsTheOffsets) {
    struct Case {
        bool enable;
        int w, h;
        // What getOffset reports, which can differ from enable: a cell of 100 x 8 is asked for but
        // is wider than the 64 pixel image, so the mode ends up off.
        bool mode;
        int tileW, tileH, columns, rows, count;
    };
    const Case cases[] = {
        {true, 16, 16, true, 16, 16, 4, 2, 8},
        {true, 0, 0, true, 1, 1, 64, 32, 2048},     // cells of at least one pixel
        {true, 100, 8, false, 64, 32, 1, 1, 1},     // does not fit: the whole image
        {false, 16, 8, false, 64, 32, 1, 1, 1},
        {true, 64, 32, true, 64, 32, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // True even when the cell does not fit and the tile falls back to the whole image.
        EXPECT_TRUE(tile->setOffset(c.enable, c.w, c.h));
        // Starting at -1, a value no case expects, shows that the getters fill in each output.
        int w = -1, h = -1, cols = -1, rows = -1;
        EXPECT_EQ(tile->getOffset(&w, &h), c.mode);
        EXPECT_EQ(w, c.tileW);
        EXPECT_EQ(h, c.tileH);
        EXPECT_EQ(tile->getTileCount(&cols, &rows), c.count);
        EXPECT_EQ(cols, c.columns);
        EXPECT_EQ(rows, c.rows);
    }
    const int bare = kit->ITileMgr()->create("bare");
    // A tile fresh from create has no image to divide, and this is where setOffset returns false.
    EXPECT_FALSE(kit->ITileMgr()->get(bare)->setOffset(true, 4, 4));
}

TEST_F(TileTest, RendersOneCellIntoAnImage) {
    const int target = canvas("target");
    ASSERT_GT(target, 0);
    // Cell 6 of a 4 x 4 grid of 16 x 8 cells: column 1, row 1, so source (16, 8).
    tile->setPosition(3, 5);
    // Cells count from 1, row by row: 6 is index 5, and 5 % 4 = 1 gives the column, 5 / 4 = 1 the
    // row.
    EXPECT_EQ(tile->render(6, target), 0);
    SDL_Color c = at(target, 3, 5);
    EXPECT_EQ(c.r, 16);
    EXPECT_EQ(c.g, 8);
    // The cell's last pixel, from source (16 + 15, 8 + 7) = (31, 15).
    c = at(target, 3 + 15, 5 + 7);
    EXPECT_EQ(c.r, 31);
    EXPECT_EQ(c.g, 15);
    EXPECT_EQ(at(target, 3 + 16, 5).a, 0) << "one cell wide";
    EXPECT_EQ(at(target, 2, 5).a, 0);

    // Valid numbers run from 1 to 16, so these are the nearest ones on either side.
    for (int n : {0, 17}) EXPECT_EQ(tile->render(n, target), -511);
    // A zero width and a negative height are not errors; only the return code is checked here.
    EXPECT_EQ(tile->renderEx(1, 0.0f, -1.0f, 0.0, nullptr, SDL_FLIP_NONE, target), 0);

    // Outside tileset mode any n draws the whole image.
    ASSERT_TRUE(tile->setOffset(false, 0, 0));
    tile->setPosition(0, 0);
    EXPECT_EQ(tile->render(99, target), 0);
    // The 64 x 32 image is drawn unscaled at the origin, so the canvas corner shows source pixel
    // (31, 31).
    c = at(target, 31, 31);
    EXPECT_EQ(c.r, 31);
    EXPECT_EQ(c.g, 31);

    const int bare = kit->ITileMgr()->create("bare");
    // Having no image gives a different code from a cell number out of range.
    EXPECT_EQ(kit->ITileMgr()->get(bare)->render(1, target), -254);
}

TEST_F(TileTest, RecordBytes) {
    const int archive = kit->IArchiveMgr()->create(temp.file("t.cdc").c_str(), 0);
    ASSERT_GT(archive, 0);
    // The record holds whole numbers cut toward zero, so 3.9 becomes 3 and -2.7 becomes -2, not
    // -3.
    tile->setPosition(3.9f, -2.7f);
    ASSERT_EQ(tile->save(archive, "stored"), 0);
    Archive::Block b;
    kit->ITool()->szCopy(b.name, "stored", sizeof b.name);
    kit->ITool()->szCopy(b.type, "OV8_TILE", sizeof b.type);
    Archive* a = kit->IArchiveMgr()->get(archive);
    ASSERT_EQ(a->blockLoad(b), 0);
    ASSERT_EQ(b.size, 128u);
    // The bytes are copied out because the block's data is released on the next line, while r is
    // read and changed further down.
    std::vector<unsigned char> r(static_cast<unsigned char*>(b.data), static_cast<unsigned char*>(b.data) + b.size);
    a->blockLoadReleaseData(b);
    // memcpy reads a 32-bit value at any byte offset without alignment or aliasing trouble.
    auto i32 = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, r.data() + at, 4);
        return v;
    };
    EXPECT_EQ(i32(0), 10);
    EXPECT_EQ(i32(4), 1);
    EXPECT_EQ(i32(8), 16);
    EXPECT_EQ(i32(12), 8);
    EXPECT_EQ(i32(32), 3);
    EXPECT_EQ(i32(36), -2);
    // The image name is built from the name given to save, not from the tile's own name, "sheet".
    EXPECT_STREQ(reinterpret_cast<const char*>(r.data() + 40), "#T_stored");
    for (size_t at : {16u, 20u, 24u, 28u}) EXPECT_EQ(i32(at), 0);
    // "#T_stored" takes nine characters and a terminator, bytes 40 to 49; the rest of the record
    // must be zero.
    for (size_t at = 40 + 10; at < 128; ++at) EXPECT_EQ(r[at], 0) << at;

    // Loaded back: the position as stored, the grid recomputed from the image; a cell width of
    // 0 in a record counts as 1.
    const int back = kit->ITileMgr()->load(archive, "stored");
    Tile* t = kit->ITileMgr()->get(back);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getX(), 3.0f);
    EXPECT_EQ(t->getY(), -2.0f);
    EXPECT_EQ(t->getTileCount(nullptr, nullptr), 16);
    kit->ITileMgr()->close(back);
    // The cell width 16 fits in the lowest byte, so clearing that byte makes the stored width 0.
    r[8] = 0;
    // A fresh block drops what the earlier load left in the old one.
    b = Archive::Block{};
    kit->ITool()->szCopy(b.name, "narrow", sizeof b.name);
    kit->ITool()->szCopy(b.type, "OV8_TILE", sizeof b.type);
    b.data = r.data();
    b.size = unsigned(r.size());
    ASSERT_EQ(a->blockAdd(b), 0);
    const int narrow = kit->ITileMgr()->load(archive, "narrow");
    int w = 0, cols = 0;
    kit->ITileMgr()->get(narrow)->getOffset(&w, nullptr);
    kit->ITileMgr()->get(narrow)->getTileCount(&cols, nullptr);
    EXPECT_EQ(w, 1);
    // Width 0 was taken as 1, so the 64 pixel image has 64 / 1 columns.
    EXPECT_EQ(cols, 64);
}

TEST_F(TileTest, AssignKeepsTheGridAndRefusesForeignImages) {
    const std::vector<unsigned char> other = OrvalithTest::gradientBmp(32, 16);
    const int free = kit->IImageMgr()->loadFromBuffer(other.data(), int(other.size()), "free");
    ASSERT_GT(free, 0);
    const int oldImage = tile->getImage();
    // With true the tile takes over the image itself, renames it after the tile and closes the one
    // it had.
    EXPECT_EQ(tile->assignImage(free, true), 0);
    EXPECT_EQ(kit->IImageMgr()->get(oldImage), nullptr) << "the previous image is closed";
    EXPECT_EQ(kit->IImageMgr()->get(free)->getName(), "#T_sheet");
    int cols = 0, rows = 0;
    // 32 / 16 = 2 columns times 16 / 8 = 2 rows.
    EXPECT_EQ(tile->getTileCount(&cols, &rows), 4);  // the 16 x 8 grid on 32 x 16
    EXPECT_EQ(cols, 2);

    // An image another tile owns cannot be taken; a copy of it can.
    const int second = kit->ITileMgr()->loadFromBuffer(other.data(), int(other.size()), "second", 0, 0);
    const int foreign = kit->ITileMgr()->get(second)->getImage();
    EXPECT_EQ(tile->assignImage(foreign, true), -253);
    // The refusal leaves the tile with the image it had before.
    EXPECT_EQ(tile->getImage(), free);
    EXPECT_EQ(tile->assignImage(foreign, false), 0);
    // Copying leaves the source with its owner's name, while the copy is named after this tile.
    EXPECT_EQ(kit->IImageMgr()->get(foreign)->getName(), "#T_second");
    EXPECT_EQ(kit->IImageMgr()->get(tile->getImage())->getName(), "#T_sheet");
    EXPECT_EQ(tile->assignImage(0x10000077, false), -1791);
}

TEST_F(TileTest, DumpAndGetZero) {
    EXPECT_EQ(kit->ITileMgr()->get(0), nullptr);
    tile->setPosition(1.5f, 2.0f);
    tile->info(0);
    const std::string text = logText();
    // The ids in these texts rely on the sheet being the first tile loaded, and its image the
    // first image.
    EXPECT_NE(text.find("- Tile id 0x13000000 'sheet':"), std::string::npos) << text;
    EXPECT_NE(text.find("Position (1.5,2.0) - Image id  0x10000000"), std::string::npos);
    EXPECT_NE(text.find("Tileset mode enabled - Offsets (16,8) - Number of tiles (4x4)"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(TileTest, ChildrenDrawWithTheirOwnSettingsOnTheSharedTexture) {
    Screen* screen = kit->IConfigMgr()->get(0);
    ASSERT_TRUE(screen->setDriver(CRD_SOFTWARE));
    // Set before the screen is shown, so that it is in place when SDL sets up the window.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ASSERT_TRUE(screen->setSize(64, 32));
    ASSERT_TRUE(screen->show());
    const int child = kit->ITileMgr()->child(sheet);
    ASSERT_GT(child, 0);
    Tile* shared = kit->ITileMgr()->get(child);
    // The child's image shares the root's texture but keeps its own alpha.
    kit->IImageMgr()->get(shared->getImage())->setAlphaMod(0);
    ASSERT_TRUE(screen->clear(0, 0, 255, 255));
    tile->setPosition(0, 0);
    // The root's cell covers columns 0 to 15 and the child's 32 to 47, so the two never overlap on
    // the 64 pixel wide screen.
    shared->setPosition(32, 0);
    // Alternating draws: each must give the texture its own settings again.
    for (int round = 0; round < 2; ++round) {
        // Target 0 is the screen. The second round matters most for the root: it draws right after
        // the child set alpha 0 on the shared texture.
        EXPECT_EQ(tile->render(1, 0), 0);
        EXPECT_EQ(shared->render(1, 0), 0);
    }
    // The returned surface belongs to the caller, so each shot is destroyed after use.
    SDL_Surface* shot = SDL_RenderReadPixels(screen->getRenderer(), nullptr);
    ASSERT_NE(shot, nullptr);
    SDL_Color c{0, 0, 0, 0};
    SDL_ReadSurfacePixel(shot, 5, 3, &c.r, &c.g, &c.b, &c.a);
    EXPECT_EQ(c.r, 5);  // the root's cell, opaque
    EXPECT_EQ(c.g, 3);
    SDL_ReadSurfacePixel(shot, 32 + 5, 3, &c.r, &c.g, &c.b, &c.a);
    EXPECT_EQ(c.b, 255);  // the child's, fully transparent: the cleared screen
    EXPECT_EQ(c.r, 0);
    SDL_DestroySurface(shot);
    // Back to opaque: the next draw shows it.
    kit->IImageMgr()->get(shared->getImage())->setAlphaMod(255);
    EXPECT_EQ(shared->render(1, 0), 0);
    shot = SDL_RenderReadPixels(screen->getRenderer(), nullptr);
    SDL_ReadSurfacePixel(shot, 32 + 5, 3, &c.r, &c.g, &c.b, &c.a);
    // Screen column 37 is column 5 of the child's cell, which now covers the blue.
    EXPECT_EQ(c.r, 5);
    SDL_DestroySurface(shot);
}

}  // namespace

namespace {

TEST_F(TileTest, ArchiveFilesAndReservedNames) {
    // The file forms open the archive for the call (a new one gets ".cdc") and close it again.
    const std::string path = temp.file("tiles");
    EXPECT_EQ(tile->save(String(path.c_str()), "kept"), 0);
    // An archive left open by the save would be counted here.
    EXPECT_EQ(kit->IArchiveMgr()->getCount(), 0);
    EXPECT_TRUE(kit->ITileMgr()->exist(String((path + ".cdc").c_str()), "kept"));
    EXPECT_FALSE(kit->ITileMgr()->exist(String((path + ".cdc").c_str()), "other"));
    EXPECT_EQ(tile->save(String(), "kept"), -511);
    EXPECT_EQ(kit->ITileMgr()->load(String(), "kept"), -511);
    // The path has no extension, yet the load finds the ".cdc" file that the save made.
    const int back = kit->ITileMgr()->load(String(path.c_str()), "kept");
    ASSERT_GT(back, 0);
    EXPECT_EQ(kit->ITileMgr()->get(back)->getTileCount(nullptr, nullptr), 16);
    EXPECT_EQ(kit->IArchiveMgr()->getCount(), 0);

    // Loaders take the kit's reserved names; create and rename do not.
    const int kitTile = kit->ITileMgr()->loadFromBuffer(sheetBytes.data(), int(sheetBytes.size()), "@ov8/tile", 0, 0);
    ASSERT_GT(kitTile, 0);
    EXPECT_EQ(kit->ITileMgr()->get(kitTile)->getName(), "@ov8/tile");
    // The image name gets the "#T_" prefix in place of the leading "@".
    EXPECT_EQ(kit->IImageMgr()->get(kit->ITileMgr()->get(kitTile)->getImage())->getName(), "#T_ov8/tile");
    EXPECT_EQ(kit->ITileMgr()->create("@ov8/other"), -511);
    EXPECT_EQ(kit->ITileMgr()->setName(kitTile, "#x"), -511);
    EXPECT_EQ(kit->ITileMgr()->loadFromBuffer(sheetBytes.data(), int(sheetBytes.size()), "", 0, 0), -502);
}

}  // namespace
