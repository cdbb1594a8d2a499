// Making tilesets from resource IDs, archive blocks and image files: the GID given back or the
// code, the kind and size made, the Tile's name, the recorded source, the lines logged, and that
// a refusal or a closed scene leaves every manager's count as it was.
#include "support/TestSupport.h"

#include <sys/stat.h>

#include <cstdio>

#include "graphics/ImagePrivate.h"
#include "level/TMXImportContext.h"
#include "scene/ScenePrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;

namespace {

// An image of w x h in one colour, named name; its ID.
int makeImage(Main* kit, const String& name, int w, int h, uint32_t colour = 0xFF336699u) {
    // The test drops its own reference to the surface once the image manager has loaded it. The
    // returned ID is then what has to be closed or handed over, or the counts checked at the end
    // of a test will not match.
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
    SDL_FillSurfaceRect(s, nullptr, colour);
    const int id = kit->IImageMgr()->loadFromSurface(s, name);
    SDL_DestroySurface(s);
    return id;
}

// SetUp writes the source files through the kit's own managers, closes what it opened and then
// takes a count of open resources. The tests compare against that baseline after closing their
// scenes, so a Tile, image, archive or scene left open shows up as a difference.
class TileSetCreation : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The files the table reads: a 256 x 128 sheet as PNG and BMP, an archive with a Tile
        // block of 4 x 2 cells and an Image block, a FIFO and a cut PNG.
        const int sheet = makeImage(kit, "sheet-source", 256, 128);
        // This pointer is used only until the close of sheet below; the PNG and the BMP must both
        // be written before that.
        Image* image = kit->IImageMgr()->get(sheet);
        ASSERT_TRUE(image->saveToPNG(F("tiles.png")));
        ASSERT_TRUE(image->saveToBMP(F("tiles.bmp")));
        kit->IImageMgr()->close(sheet);
        const std::string png = OrvalithTest::readFile(temp.file("tiles.png"));
        // The cut below keeps 120 bytes, so the full file must be clearly longer for the copy to
        // be truncated at all.
        ASSERT_GT(png.size(), 200u);
        // The first 120 bytes still hold the 8-byte PNG signature and the 25-byte header chunk.
        // The file therefore starts like a real PNG and fails later, while it is being decoded.
        OrvalithTest::writeFile(temp.file("cut.png"), png.substr(0, 120));
        // A plain open of a FIFO for reading blocks until a writer appears, and there is none
        // here. A loader that opened the path before looking at its file type would hang the test.
        ASSERT_EQ(mkfifo(temp.file("pipe.png").c_str(), 0600), 0);
        archive = F("pack.cdc");
        const int terrain = kit->ITileMgr()->create("terrain", 10);
        Tile* tile = kit->ITileMgr()->get(terrain);
        // Passing true hands the image over to the Tile, so closing the Tile later takes the
        // pixels along and the image ID need not be kept.
        ASSERT_EQ(tile->assignImage(makeImage(kit, "terrain-pixels", 128, 64), true), 0);
        // Cells of 32 x 32 in a 128 x 64 image give 4 columns and 2 rows: the 8 tiles expected
        // wherever the terrain block is loaded.
        ASSERT_TRUE(tile->setOffset(true, 32, 32));
        ASSERT_EQ(tile->save(archive, "terrain"), 0);
        kit->ITileMgr()->close(terrain);
        const int prop = makeImage(kit, "prop", 24, 16);
        // The Image block goes into the same archive as the Tile block, so one file serves both
        // kinds of lookup by name.
        ASSERT_GE(kit->IImageMgr()->get(prop)->save(archive, "prop"), 0);
        kit->IImageMgr()->close(prop);
        // Taken last, when the sheet, the terrain Tile and the prop image are closed again; taken
        // earlier it would count resources that are gone by the time a test compares.
        counts = current();
    }
    // A snapshot of four managers. They are compared together because one tileset can open a Tile,
    // an image and an archive, and a failure part of the way through could leave just one of them
    // behind.
    struct Counts {
        int tiles, images, archives, scenes;
        bool operator==(const Counts& o) const {
            return tiles == o.tiles && images == o.images && archives == o.archives && scenes == o.scenes;
        }
    };
    Counts current() const {
        return {kit->ITileMgr()->getCount(), kit->IImageMgr()->getCount(), kit->IArchiveMgr()->getCount(),
                kit->ISceneMgr()->getCount()};
    }
    Scene* newScene(const String& name) { return kit->ISceneMgr()->get(kit->ISceneMgr()->create(name, 0)); }
    // The name of the Tile drawn for gid.
    String tileName(Scene* scene, int gid) {
        // In a sheet all GIDs resolve to the same Tile, while in a collection each key has its
        // own. A GID that finds no Tile gives a readable placeholder instead of a null
        // dereference.
        const Tile* tile = kit->ITileMgr()->get(scene->getTileResourceID(gid));
        return tile ? tile->getName() : String("(none)");
    }
    String F(const std::string& name) const { return String(temp.file(name).c_str()); }
    String archive;
    Counts counts{};
};

// Each row runs in a scene of its own, so GID -1, which asks for the next free range, starts at 1
// whatever the earlier rows made.
TEST_F(TileSetCreation, EachSourceMakesItsKindOfTileSet) {
    const String longName(70, 'x');
    const struct Row {
        const char* label;
        std::function<int(Main*, Scene*, const String&)> make;
        // A positive value is the first GID expected back and a negative one the exact error code,
        // except -999, which accepts any negative result.
        int result;
        // Refusal rows carry -1 and 0 here as fillers; both fields are read only when a GID came
        // back.
        int type, count;
        std::string tile;  // a prefix when it ends in '*'
        eSceneStorageMode mode;
        std::string dir, source;
        // An empty string skips this check. The two checks on how the log text begins and ends
        // still apply to the row.
        std::string line;  // a line the row logs
    } rows[] = {
        {"image", [](Main* k, Scene* s, const String&) { return s->createTileSet(makeImage(k, "hero", 16, 24), -1); },
         1, STT_COLLECTION, 1, "heroOV8TETS*", SSM_INTERNAL, "", "", "\n  Resource type: Image\n"},
        {"image of a 70-character name",
         [&](Main* k, Scene* s, const String&) { return s->createTileSet(makeImage(k, longName, 8, 8), 3); }, 3,
         STT_COLLECTION, 1, std::string(60 - 15, 'x') + "OV8TETS*", SSM_INTERNAL, "", "", ""},
        {"tile",
         [](Main* k, Scene* s, const String&) {
             // The 128 x 64 image in cells of 8 x 8 gives 16 columns and 8 rows, hence the count
             // of 128. The Tile takes the image first and is then handed to the scene itself, so
             // closing the scene releases both.
             const int t = k->ITileMgr()->create("grid", 10);
             k->ITileMgr()->get(t)->assignImage(makeImage(k, "grid-pixels", 128, 64), true);
             k->ITileMgr()->get(t)->setOffset(true, 8, 8);
             return s->createTileSet(t, 1);
         },
         1, STT_TILESET, 128, "grid", SSM_INTERNAL, "", "", "\n  Resource type: Tile\n"},
        {"archive tile block", [](Main*, Scene* s, const String& dir) { return s->createTileSet(dir + "/pack.cdc", "terrain", 1); },
         1, STT_TILESET, 8, "terrain", SSM_CDC, "", "terrain", "\n  Resource type: Tile\n"},
        {"archive image block", [](Main*, Scene* s, const String& dir) { return s->createTileSet(dir + "/pack.cdc", "prop", 9); },
         9, STT_COLLECTION, 1, "propOV8TETS*", SSM_CDC, "", "prop", "\n  Resource type: Image (Collection)\n"},
        {"png sheet", [](Main*, Scene* s, const String& dir) { return s->createTileSetFromFile(dir + "/tiles.png", -1, 32, 32); },
         1, STT_TILESET, 32, "tilesOV8TEGID1", SSM_DISK, "<dir>", "tiles.png", "\n  Resource type: Image\n"},
        {"png collection", [](Main*, Scene* s, const String& dir) { return s->createTileSetFromFile(dir + "/tiles.png", 40, 32, -1); },
         40, STT_COLLECTION, 1, "tilesOV8TETS*", SSM_DISK, "<dir>", "tiles.png", ""},
        {"bmp sheet", [](Main*, Scene* s, const String& dir) { return s->createTileSetFromFile(dir + "/tiles.bmp", 7, 64, 64); },
         7, STT_TILESET, 8, "tilesOV8TEGID7", SSM_DISK, "<dir>", "tiles.bmp", ""},
        // Refusals.
        {"sprite", [](Main*, Scene* s, const String&) { return s->createTileSet(0x14000001, -1); }, -511, -1, 0, "",
         SSM_INTERNAL, "", "", "\n  Error: unknown resource signature (0x14000000).\n"},
        {"no such tile", [](Main*, Scene* s, const String&) { return s->createTileSet(0x13000077, -1); }, -1790, -1, 0,
         "", SSM_INTERNAL, "", "", ""},
        {"no such image", [](Main*, Scene* s, const String&) { return s->createTileSet(0x10000077, -1); }, -1791, -1,
         0, "", SSM_INTERNAL, "", "", ""},
        {"GID 0", [](Main* k, Scene* s, const String&) { return s->createTileSet(makeImage(k, "zero", 8, 8), 0); }, -1,
         -1, 0, "", SSM_INTERNAL, "", "", "[Scene] Error: TileSet Global ID '0' is not valid.\n"},
        {"GID beyond 28 bits",
         [](Main* k, Scene* s, const String&) { return s->createTileSet(makeImage(k, "far", 8, 8), 0x10000000); }, -1,
         -1, 0, "", SSM_INTERNAL, "", "", "lies outside 1..268435455.\n"},
        {"missing block", [](Main*, Scene* s, const String& dir) { return s->createTileSet(dir + "/pack.cdc", "none", 1); },
         -1, -1, 0, "", SSM_INTERNAL, "", "", "[Scene] Error: resource 'none' not found or unsupported in CDC '<dir>/pack.cdc'.\n"},
        {"missing archive", [](Main*, Scene* s, const String& dir) { return s->createTileSet(dir + "/none.cdc", "prop", 1); },
         -999, -1, 0, "", SSM_INTERNAL, "", "", ""},
        {"archive tsx", [](Main*, Scene* s, const String& dir) { return s->createTileSet(dir + "/pack.cdc", "set.tsx", 1); },
         -1, -1, 0, "", SSM_INTERNAL, "", "", "\n  Resource type: TSX\n"},
        {"fifo", [](Main*, Scene* s, const String& dir) { return s->createTileSetFromFile(dir + "/pipe.png", -1, 8, 8); },
         -1, -1, 0, "", SSM_INTERNAL, "", "", "is not a regular file.\n"},
        {"fifo archive", [](Main*, Scene* s, const String& dir) { return s->createTileSet(dir + "/pipe.png", "prop", 1); },
         -1, -1, 0, "", SSM_INTERNAL, "", "", "is not a regular file.\n"},
        {"cut png", [](Main*, Scene* s, const String& dir) { return s->createTileSetFromFile(dir + "/cut.png", -1, 8, 8); },
         -999, -1, 0, "", SSM_INTERNAL, "", "", ""},
        {"missing png", [](Main*, Scene* s, const String& dir) { return s->createTileSetFromFile(dir + "/none.png", -1, 8, 8); },
         -999, -1, 0, "", SSM_INTERNAL, "", "", ""},
        {"upper-case extension", [](Main*, Scene* s, const String& dir) { return s->createTileSetFromFile(dir + "/map.TSX", -1, 8, 8); },
         -1, -1, 0, "", SSM_INTERNAL, "", "", "[Scene] Error: file type not supported '<dir>/map.TSX'.\n"},
        {"tsx file", [](Main*, Scene* s, const String& dir) { return s->createTileSetFromFile(dir + "/set.tsx", -1, 8, 8); },
         -1, -1, 0, "", SSM_INTERNAL, "", "", "\n  Resource type: TSX\n"},
    };
    // The temporary directory is known only at run time, so the table holds a five-character
    // placeholder for it. Just the first occurrence is replaced, which is enough as no row has two
    // in one string.
    auto expand = [&](std::string text) {
        const size_t at = text.find("<dir>");
        if (at != std::string::npos) text.replace(at, 5, temp.path());
        return text;
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The running number keeps the scene names apart.
        Scene* scene = newScene(("row " + std::to_string(++n)).c_str());
        // Remembers where the log stood, so the checks below see this row's lines and not equal
        // ones from earlier rows.
        const size_t logged = logText().size();
        const int result = row.make(kit, scene, String(temp.path().c_str()));
        const std::string text = logText().substr(logged);
        if (row.result == -999) EXPECT_LT(result, 0);  // the loader's own code
        else EXPECT_EQ(result, row.result);
        if (!row.line.empty()) {
            EXPECT_NE(text.find(expand(row.line)), std::string::npos) << text;
        }
        if (result > 0) {
            // The returned GID is used for the lookups, which ties the result to the tileset that
            // was really added.
            EXPECT_EQ(scene->getTileSetType(result), row.type);
            EXPECT_EQ(scene->impl()->tileSets.size(), 1u);
            EXPECT_EQ(scene->impl()->tileSets[0]->tileCount, row.count);
            const std::string name = tileName(scene, result).c_str();
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test: for the hero row the name must begin with heroOV8TETS, whatever follows.
            // Reading the last character needs a non-empty expected name, which all the rows that
            // succeed have.
            if (row.tile.back() == '*') EXPECT_EQ(name.rfind(row.tile.substr(0, row.tile.size() - 1), 0), 0u) << name;
            else EXPECT_EQ(name, row.tile);
            // The 70-character image name shows the limit at work: 45 of its characters and the 7
            // of the infix make 52, which leaves at most 8 for the ending.
            EXPECT_LE(name.size(), 60u);
            eSceneStorageMode mode = SSM_INTERNAL;
            String dir, source;
            EXPECT_EQ(scene->getTileSetSource(result, mode, dir, source), 1);
            EXPECT_EQ(mode, row.mode);
            EXPECT_EQ(std::string(dir.c_str()), expand(row.dir));
            EXPECT_EQ(std::string(source.c_str()), row.source);
            if (row.mode == SSM_CDC) {
                // The public query gives out mode, directory and name but not the archive, so the
                // path is read from the record itself.
                EXPECT_EQ(scene->impl()->tileSets[0]->sourceArchive, archive);
            }
            // Exactly one success report per tileset, although loading passes through several
            // steps that log.
            EXPECT_EQ(countOf(text, "TileSet '"), 1u) << text;
            EXPECT_EQ(countOf(text, "' loaded: "), 1u) << text;
        } else {
            EXPECT_TRUE(scene->impl()->tileSets.empty());
        }
        // The opening line must come first for refusals too, so that the log says what was being
        // attempted before any error.
        EXPECT_EQ(text.rfind("[Scene] Info: creating TileSet from ", 0), 0u) << text;
        // Every indent pushed was popped.
        log->msg(LL_INFO, "after\n");
        // The newline directly before the word requires the line to start at the margin; a
        // leftover indent would put spaces between them. The search starts at this row's offset
        // because earlier rows logged the same line.
        EXPECT_NE(logText().find("\nafter\n", logged), std::string::npos);
        // The scene must go before the counts are compared: it is counted itself and holds the
        // Tiles made for it.
        kit->ISceneMgr()->close(scene->getID());
        // The images made for failed rows stay with the test; the rest went with the scene.
        kit->IImageMgr()->close(kit->IImageMgr()->impl()->checkName("zero"));
        // The lambdas do not pass out the image ID, so the image is found by its name. This runs
        // after all rows, including those that made no such image.
        kit->IImageMgr()->close(kit->IImageMgr()->impl()->checkName("far"));
        EXPECT_TRUE(current() == counts);
    }
}

// Ownership passes only on success: a refused image or Tile stays the caller's, while whatever the
// call loaded itself is closed before it returns.
TEST_F(TileSetCreation, ARefusedGidKeepsTheCallersImage) {
    Scene* scene = newScene("level");
    // The 256 x 128 sheet in cells of 32 x 32 has 8 columns and 4 rows, so 32 GIDs are taken.
    ASSERT_EQ(scene->createTileSetFromFile(F("tiles.png"), 1, 32, 32), 1);  // 1..32
    const int image = makeImage(kit, "kept", 8, 8);
    const Counts before = current();
    // A lone image needs a single GID, so the range tested is [20, 20], inside the sheet's 1..32.
    EXPECT_EQ(scene->createTileSet(image, 20), -1);
    EXPECT_NE(logText().find("[Scene] Error: TileSet Global ID range [20, 20] collides with existing TileSet (ID 1).\n"),
              std::string::npos);
    EXPECT_TRUE(current() == before);
    // The same from an archive and a file: what was loaded for it is closed again.
    EXPECT_EQ(scene->createTileSet(archive, "terrain", 5), -1);
    // 32 is the last GID of the sheet, so this tests the inclusive end of the range.
    EXPECT_EQ(scene->createTileSet(archive, "prop", 32), -1);
    // As a sheet this would need 30..61 and overlaps at 30..32. The next call asks for the whole
    // image as one tile at 30, which takes the collection path to the same refusal.
    EXPECT_EQ(scene->createTileSetFromFile(F("tiles.bmp"), 30, 32, 32), -1);
    EXPECT_EQ(scene->createTileSetFromFile(F("tiles.bmp"), 30, -1, -1), -1);
    EXPECT_TRUE(current() == before);
    EXPECT_EQ(scene->impl()->tileSets.size(), 1u);
    Image* kept = kit->IImageMgr()->get(image);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getName(), "kept");
    // The owner is checked as well as the name, so a hand-over that was begun and then dropped
    // would be noticed.
    EXPECT_EQ(static_cast<uint32_t>(kept->getOwner()), 0x10000000u);
    // A sheet of 128 tiles at 1 refuses another sheet at 100.
    const int grid = kit->ITileMgr()->create("grid", 10);
    kit->ITileMgr()->get(grid)->assignImage(makeImage(kit, "grid-pixels", 128, 64), true);
    // Again 16 x 8 cells, so the tileset made from this Tile covers GIDs 1..128.
    kit->ITileMgr()->get(grid)->setOffset(true, 8, 8);
    Scene* other = newScene("other");
    ASSERT_EQ(other->createTileSet(grid, 1), 1);
    EXPECT_EQ(other->impl()->tileSets[0]->tileCount, 128);
    const int second = kit->ITileMgr()->create("second", 10);
    // GID 100 lies within 1..128, so the Tile is refused and the test has to close it itself.
    EXPECT_EQ(other->createTileSet(second, 100), -1);
    EXPECT_NE(kit->ITileMgr()->get(second), nullptr);  // still the caller's
    kit->ITileMgr()->close(second);
    // A child image cannot be handed over: refused before a Tile is made.
    const int child = kit->IImageMgr()->child(image);
    ASSERT_GT(child, 0);
    // The child is a further open resource, so a new snapshot is needed here; the one taken before
    // it was made would no longer apply.
    const Counts withChild = current();
    EXPECT_EQ(scene->createTileSet(child, -1), -1);
    EXPECT_TRUE(current() == withChild);
    EXPECT_NE(logText().find("\n  Error: image 'kept' cannot be handed over to a Tile (-253).\n"), std::string::npos);
    kit->IImageMgr()->close(child);
    // The image's GID in a collection is given a new Tile; the old one is closed.
    ASSERT_EQ(scene->createTileSet(image, 40), 40);
    // Read before the replacement, because afterwards the GID resolves to the new Tile and the old
    // ID could not be found through the scene.
    const int old = scene->getTileResourceID(40);
    const int replacement = makeImage(kit, "replacement", 8, 8);
    // A GID that is already a key of a collection is replaced, not refused as one inside a sheet
    // was above.
    EXPECT_EQ(scene->createTileSet(replacement, 40), 40);
    EXPECT_NE(scene->getTileResourceID(40), old);
    EXPECT_EQ(kit->ITileMgr()->get(old), nullptr);
    EXPECT_EQ(scene->impl()->tileSets.back()->tileCount, 2);
    kit->ISceneMgr()->close(scene->getID());
    kit->ISceneMgr()->close(other->getID());
    // The kept image and its replacement were both handed over successfully, so they went with the
    // scene and need no close of their own.
    EXPECT_TRUE(current() == counts);
}

// Two scenes load the same three sources, and the loop closes them in both orders. Sharing a Tile
// or image between them would break the survivor in one of the two passes.
TEST_F(TileSetCreation, OneSourceServesTwoOpenLevelsWithResourcesOfTheirOwn) {
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order);
        Scene* a = newScene("a");
        Scene* b = newScene("b");
        ASSERT_EQ(a->createTileSet(archive, "terrain", 1), 1);
        ASSERT_EQ(b->createTileSet(archive, "terrain", 1), 1);
        ASSERT_EQ(a->createTileSet(archive, "prop", 20), 20);
        ASSERT_EQ(b->createTileSet(archive, "prop", 20), 20);
        ASSERT_EQ(a->createTileSetFromFile(F("tiles.png"), 30, 32, 32), 30);
        ASSERT_EQ(b->createTileSetFromFile(F("tiles.png"), 30, 32, 32), 30);
        EXPECT_EQ(tileName(a, 1), "terrain");
        // Tile names must differ among open Tiles, so the second scene's copy of the block gets a
        // suffix.
        EXPECT_EQ(tileName(b, 1), "terrain~1");
        EXPECT_EQ(tileName(a, 30), "tilesOV8TEGID30");
        EXPECT_EQ(tileName(b, 30), "tilesOV8TEGID30~1");
        // The ending of a collection Tile's name is not fixed here, so the two names are only
        // required to differ.
        EXPECT_NE(tileName(b, 20), tileName(a, 20));
        // The GIDs tried are both ends of the terrain block (1 and 8), the single prop (20) and
        // both ends of the sheet, whose 32 tiles starting at 30 end at 61.
        for (Scene* s : {a, b}) {
            // Each level's Tiles own their images and draw.
            for (int gid : {1, 8, 20, 30, 61}) {
                const Tile* tile = kit->ITileMgr()->get(s->getTileResourceID(gid));
                ASSERT_NE(tile, nullptr) << gid;
                const Image* image = kit->IImageMgr()->get(tile->getImage());
                ASSERT_NE(image, nullptr) << gid;
                EXPECT_EQ(image->getName().rfind("#T_", 0), 0u) << image->getName();
                EXPECT_NE(image->getSurface(), nullptr);
            }
            EXPECT_EQ(s->impl()->tileSets[0]->tileCount, 8);
        }
        Scene* first = order == 0 ? a : b;
        Scene* second = order == 0 ? b : a;
        kit->ISceneMgr()->close(first->getID());
        // GID 3 lies in the terrain block, so this asks whether the second scene's Tile outlived
        // the close of the first.
        EXPECT_NE(kit->ITileMgr()->get(second->getTileResourceID(3)), nullptr);
        kit->ISceneMgr()->close(second->getID());
        // Compared inside the loop, so the second pass starts from the same state and a leak is
        // pinned to one closing order.
        EXPECT_TRUE(current() == counts);
    }
}

TEST_F(TileSetCreation, NamesInUseAndOverlongNamesStillGiveUsableTiles) {
    // An open image named like the file, an open Tile named like the block.
    const int image = makeImage(kit, "tiles", 8, 8);
    const int prop = makeImage(kit, "prop", 8, 8);
    Scene* scene = newScene("level");
    ASSERT_EQ(scene->createTileSetFromFile(F("tiles.png"), -1, 32, 32), 1);
    // The sheet has taken 1..32, so the next free GID is 33.
    ASSERT_EQ(scene->createTileSet(archive, "prop", -1), 33);
    // The open image already holds the name prop, so the loaded one becomes prop~1, and the Tile's
    // name is built from that changed name.
    EXPECT_EQ(tileName(scene, 33).rfind("prop~1OV8TETS", 0), 0u) << tileName(scene, 33);
    EXPECT_EQ(kit->IImageMgr()->get(image)->getName(), "tiles");
    EXPECT_EQ(kit->IImageMgr()->get(prop)->getName(), "prop");
    // A file whose name fills the Tile name keeps the infix and number.
    const std::string longFile = temp.file(std::string(70, 'f') + ".png");
    // Renaming the BMP gives a valid image file whose stem is 70 characters long, more than a Tile
    // name can hold.
    ASSERT_EQ(std::rename(temp.file("tiles.bmp").c_str(), longFile.c_str()), 0);
    const int gid = scene->createTileSetFromFile(String(longFile.c_str()), 100000, 64, 64);
    ASSERT_EQ(gid, 100000);
    // The infix and the six digits of 100000 take 14 of the 60 characters, so the stem is cut to
    // 46. Cutting the end instead would lose the number that tells such names apart.
    EXPECT_EQ(std::string(tileName(scene, gid).c_str()), std::string(60 - 14, 'f') + "OV8TEGID100000");
    kit->ISceneMgr()->close(scene->getID());
    // These two images were never given to the scene, so closing it leaves them open.
    kit->IImageMgr()->close(image);
    kit->IImageMgr()->close(prop);
    EXPECT_TRUE(current() == counts);
}

// Layers may refer to GIDs before any tileset holds them. Adding a tileset must make ready those
// layers whose GIDs can now all be found, and leave the others waiting.
TEST_F(TileSetCreation, CreationReadiesWaitingLayers) {
    Scene* scene = newScene("level");
    for (int id = 1; id <= 3; ++id) {
        ASSERT_EQ(scene->createLayer("layer", SLT_TILE, id, 4, 4), id);
        scene->accessLayerTile(id)->setCellWidth(32);
        scene->accessLayerTile(id)->setCellHeight(32);
    }
    scene->accessLayerTile(1)->setCellValue(0, 0, 3);
    // The top bit is a drawing flag and not part of the GID: masked off, this cell asks for tile
    // 5, which the terrain block's 1..8 covers.
    scene->accessLayerTile(2)->setCellValue(1, 1, 0x80000005u);
    // Tile 40 lies outside 1..8 and has to wait for the sheet added at 33, which covers 33..64.
    scene->accessLayerTile(3)->setCellValue(1, 1, 40);
    ASSERT_EQ(scene->createTileSet(archive, "terrain", 1), 1);
    std::string text = logText();
    EXPECT_NE(text.find("\n[Scene] Info: creating TileSet from CDC '" + std::string(archive.c_str()) + "' (Resource: 'terrain')...\n"),
              std::string::npos)
        << text;
    // Layers 1 and 2 are counted here. The deeper indent of the second line is part of the check,
    // as it shows the report nested under its tileset.
    EXPECT_NE(text.find("\n    TileSet 'terrain' with Global ID '1' loaded: 8 tiles.\n      2 layers are now ready\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(scene->impl()->layerAt(1)->impl()->tileSetsReady, 1);
    EXPECT_EQ(scene->impl()->layerAt(3)->impl()->tileSetsReady, 0);
    ASSERT_EQ(scene->createTileSetFromFile(F("tiles.png"), 33, 32, 32), 33);
    text = logText();
    // The count covers only layers that became ready through this call, so the two readied earlier
    // are left out and the wording turns singular.
    EXPECT_NE(text.find("\n    TileSet 'tilesOV8TEGID33' with Global ID '33' loaded: 32 tiles.\n      1 layer is now ready\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(scene->impl()->layerAt(3)->impl()->tileSetsReady, 1);
    kit->ISceneMgr()->close(scene->getID());
    EXPECT_TRUE(current() == counts);
}

TEST_F(TileSetCreation, ALevelsCollectionImageBecomesATile) {
    Scene* scene = newScene("level");
    TMXImportContext ctx;
    // Both directories point to the temporary one, so the plain file names and the archive paths
    // used below resolve there.
    ctx.baseDir = temp.path();
    ctx.mapDir = temp.path();
    Scene::PIMPL& p = *scene->impl();
    // Cells of 64 x 32 cut the 256 x 128 image into 4 columns and 4 rows, the 16 tiles expected
    // below. The colour splits into its bytes 0x33, 0x66 and 0x99 for the colour key.
    const int tile = p.loadResourceAsTile("tiles.png", ctx, "propsOV8TEGID101-tiles", 64, 32, 0x336699);
    ASSERT_GT(tile, 0);
    EXPECT_EQ(kit->ITileMgr()->get(tile)->getName(), "propsOV8TEGID101-tiles");
    EXPECT_EQ(kit->ITileMgr()->get(tile)->getTileCount(nullptr, nullptr), 16);
    // The start values lie outside the range of a colour byte, so a key that was not written would
    // be seen.
    short r = -1, g = -1, b = -1;
    kit->IImageMgr()->get(kit->ITileMgr()->get(tile)->getImage())->getColorKey(r, g, b);
    EXPECT_EQ(r, 0x33);
    EXPECT_EQ(g, 0x66);
    EXPECT_EQ(b, 0x99);
    // A cell size of 0 x 0 keeps the image whole, so the Tile has a single tile.
    const int whole = p.loadResourceAsTile("cdc://pack.cdc/prop", ctx, "whole", 0, 0, -1);
    ASSERT_GT(whole, 0);
    EXPECT_EQ(kit->ITileMgr()->get(whole)->getTileCount(nullptr, nullptr), 1);
    // A block that is already a Tile comes with its stored name and cells; the name passed in
    // applies to Tiles built from an image.
    const int block = p.loadResourceAsTile("cdc://pack.cdc/terrain", ctx, "ignored", 0, 0, -1);
    ASSERT_GT(block, 0);
    EXPECT_EQ(kit->ITileMgr()->get(block)->getName(), "terrain");
    // The extension decides how an archive source is read: none.png is reported as an image, and
    // none without one as a resource block.
    const struct {
        const char* source;
        std::string line;
    } failures[] = {
        {"cdc://pack.cdc/none.png", "\nError: could not load image 'none.png' from CDC '" + std::string(archive.c_str()) + "'.\n"},
        {"none.png", "\nError: could not load image file '" + temp.file("none.png") + "'.\n"},
        {"pipe.png", "\nError: could not load image file '" + temp.file("pipe.png") + "'.\n"},
        {"cdc://pack.cdc/none", "\nError: could not load resource 'none' from CDC '" + std::string(archive.c_str()) + "'.\n"},
        {"tiles.gif", "\nError: unsupported image format 'tiles.gif'.\n"},
        {"tiles.png", "\nError: could not create tile resource '#bad'.\n"},
    };
    // The three Tiles made above are still open, so the baseline from SetUp would not match here.
    const Counts before = current();
    for (const auto& f : failures) {
        SCOPED_TRACE(f.source);
        // All rows pass the same bad Tile name, but only the last has an image that loads, so only
        // there does creating the Tile fail. The image loaded for it must then be closed again.
        EXPECT_EQ(p.loadResourceAsTile(f.source, ctx, "#bad", 0, 0, -1), -1);
        EXPECT_NE(logText().find(f.line), std::string::npos) << logText();
        EXPECT_TRUE(current() == before);
    }
    // These Tiles were made without being put into a tileset, so closing the scene would not take
    // them along.
    for (int id : {tile, whole, block}) kit->ITileMgr()->close(id);
    kit->ISceneMgr()->close(scene->getID());
    EXPECT_TRUE(current() == counts);
}

TEST_F(TileSetCreation, SourcesAreRecordedAsTheirKindSays) {
    Scene* scene = newScene("level");
    ASSERT_EQ(scene->createTileSet(makeImage(kit, "a", 8, 8), 1), 1);
    Scene::PIMPL& p = *scene->impl();
    Scene::PIMPL::TileSet* set = p.tileSets[0];
    // With true, the first mode applies, and for an archive it keeps the archive path and blanks
    // the directory. The explicit name is empty, so the next one, set.tsx, is recorded.
    p.updateTileSetMetadata(set, true, SSM_CDC, SSM_DISK, "pack.cdc", "dir", "", "set.tsx", "img.cdc", "img", "a.png");
    EXPECT_EQ(set->storageMode, SSM_CDC);
    EXPECT_EQ(set->sourceArchive, "pack.cdc");
    EXPECT_EQ(set->sourceDir, "");
    EXPECT_EQ(set->sourceName, "set.tsx");
    // On disk it is the other way round: the directory is kept and the archive blanked. The
    // explicit name now wins over set.tsx.
    p.updateTileSetMetadata(set, true, SSM_DISK, SSM_CDC, "pack.cdc", "dir", "named.tsx", "set.tsx", "", "", "");
    EXPECT_EQ(set->storageMode, SSM_DISK);
    EXPECT_EQ(set->sourceArchive, "");
    EXPECT_EQ(set->sourceDir, "dir");
    EXPECT_EQ(set->sourceName, "named.tsx");
    // With false, the second mode and the image's own archive and file name are recorded, and the
    // arguments describing the tileset's file are passed over.
    p.updateTileSetMetadata(set, false, SSM_DISK, SSM_CDC, "pack.cdc", "dir", "x", "y", "img.cdc", "img", "a.png");
    EXPECT_EQ(set->storageMode, SSM_CDC);
    EXPECT_EQ(set->sourceArchive, "img.cdc");
    EXPECT_EQ(set->sourceDir, "");
    EXPECT_EQ(set->sourceName, "a.png");
    // This variant finds the tileset by GID. An internal source keeps its name but neither archive
    // nor directory, even though both were given.
    p.updateTileSetMetadataAfterCreation(1, SSM_INTERNAL, "z.cdc", "zdir", "z");
    EXPECT_EQ(set->storageMode, SSM_INTERNAL);
    EXPECT_EQ(set->sourceArchive, "");
    EXPECT_EQ(set->sourceDir, "");
    EXPECT_EQ(set->sourceName, "z");
    p.updateTileSetMetadataAfterCreation(2, SSM_DISK, "", "elsewhere", "other");  // nobody holds 2
    EXPECT_EQ(set->sourceName, "z");
    // For an archive the whole path is stored as the archive, and the part after the last slash
    // becomes the name.
    ASSERT_EQ(p.createImageCollection(makeImage(kit, "b", 8, 8), 5, "pack/b.cdc", SSM_CDC), 5);
    EXPECT_EQ(p.tileSets[1]->sourceArchive, "pack/b.cdc");
    EXPECT_EQ(p.tileSets[1]->sourceName, "b.cdc");
    // For a file the path is split at its last slash. The dot in the directory c.v2 must not be
    // taken for the start of an extension.
    ASSERT_EQ(p.createImageCollection(makeImage(kit, "c", 8, 8), 6, "art/c.v2/c", SSM_DISK), 6);
    EXPECT_EQ(p.tileSets[2]->sourceDir, "art/c.v2");
    EXPECT_EQ(p.tileSets[2]->sourceName, "c");
    kit->ISceneMgr()->close(scene->getID());
    EXPECT_TRUE(current() == counts);
}

}  // namespace
