// Tilesets: which tileset holds a GID, free GID ranges, the tile drawn for a GID with its flags
// and animation, tile layer validation, closing a tileset and the public queries.
#include "support/TestSupport.h"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/TilePrivate.h"
#include "level/TMXImportContext.h"
#include "scene/ScenePrivate.h"
#include "scene/SceneObjectPrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;

namespace {

// A Tile ID no Tile has (closing it does nothing).
constexpr int kNoTile = 0x13FFFF00;

class TileSets : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create("level", 0));
        ASSERT_NE(scene, nullptr);
    }
    // A Tile of a w x h image cut into cells of cw x ch (whole when cw is 0).
    int makeTile(const char* name, int w, int h, int cw, int ch) {
        SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
        SDL_FillSurfaceRect(s, nullptr, 0xFF336699u);
        const int image = kit->IImageMgr()->loadFromSurface(s, String(name) + "-pixels");
        SDL_DestroySurface(s);
        const int tile = kit->ITileMgr()->create(name, 10);
        Tile* t = kit->ITileMgr()->get(tile);
        if (image <= 0 || !t || t->assignImage(image, true) != 0) return -1;
        t->setOffset(cw > 0, cw, ch);
        return tile;
    }
    // A sheet record at first with count tiles drawn from tile (0: no Tile).
    Scene::PIMPL::TileSet* addSheet(int first, int count, int tile) {
        auto* set = new (std::nothrow) Scene::PIMPL::TileSet(first, STT_TILESET);
        set->tileCount = count;
        if (tile) set->tiles[0] = tile;
        scene->impl()->tileSets.push_back(set);
        return set;
    }
    Scene::PIMPL::TileSet* addCollection(int first, std::initializer_list<std::pair<int, int>> keys) {
        auto* set = new (std::nothrow) Scene::PIMPL::TileSet(first, STT_COLLECTION);
        for (const auto& k : keys) set->tiles[k.first] = k.second;
        set->tileCount = static_cast<int>(keys.size());
        scene->impl()->tileSets.push_back(set);
        return set;
    }
    void clearSets() {
        for (auto* set : scene->impl()->tileSets) delete set;
        scene->impl()->tileSets.clear();
    }
    SceneLayerTile* addLayer(int id, const char* name, int cell) {
        EXPECT_EQ(scene->createLayer(name, SLT_TILE, id, 4, 3), id);
        SceneLayerTile* layer = scene->accessLayerTile(id);
        layer->setCellWidth(cell);
        layer->setCellHeight(cell);
        return layer;
    }
    Scene* scene = nullptr;
};

TEST_F(TileSets, FreeRangesAreFoundAndCollisionsNamed) {
    const std::string collides = "[Scene] Error: TileSet Global ID range ";
    // GID, count, expected result and the line expected for it (empty: no line at all).
    struct Case {
        int gid, count, expected;
        const char* line;
    };
    auto run = [&](const char* label, std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(label) + " " + std::to_string(c.gid) + "+" + std::to_string(c.count));
            const size_t before = countOf(logText(), collides);
            EXPECT_EQ(scene->impl()->getValidGlobalID(c.gid, c.count), c.expected);
            const std::string text = logText();
            if (*c.line) {
                EXPECT_EQ(countOf(text, c.line), 1u) << text;
            }
            EXPECT_EQ(countOf(text, collides), before + (*c.line ? 1 : 0));
            log->msg(LL_INFO, "--\n");  // separates equal lines of successive cases
        }
    };
    run("empty", {{-1, 5, 1, ""}, {7, 3, 7, ""}});

    addSheet(1, 10, 0);
    addSheet(50, 5, 0);
    run("sheets",
        {
            {-1, 1, 55, ""},
            {-1, 100, 55, ""},
            {12, 5, 12, ""},
            {55, 1, 55, ""},
            {60, 0, 60, ""},  // a count below 1 tests the GID alone
            {8, 5, -1, "[8, 12] collides with existing TileSet (ID 1).\n"},
            {20, 40, -1, "[20, 59] collides with existing TileSet (ID 50).\n"},
            {54, 1, -1, "[54, 54] collides with existing TileSet (ID 50).\n"},
            {1, 100, -1, "[1, 100] collides with existing TileSet (ID 1).\n"},
            {0, 1, -1, ""},
            {-2, 1, -1, ""},
            {INT_MIN, 1, -1, ""},
            {0x0FFFFFF0, 16, 0x0FFFFFF0, ""},
            {0x0FFFFFF0, 32, -1, "[268435440, 268435471] lies outside 1..268435455.\n"},
            {INT_MAX, 1, -1, "[2147483647, 2147483647] lies outside 1..268435455.\n"},
            {INT_MAX, INT_MAX, -1, "[2147483647, 4294967293] lies outside 1..268435455.\n"},
        });

    // A sparse collection: keys 1 and 11 of firstGID 1, two tiles.
    clearSets();
    addCollection(1, {{1, kNoTile}, {11, kNoTile}});
    run("sparse", {
                      {-1, 20, 12, ""},
                      {3, 8, 3, ""},
                      {3, 20, -1, "[3, 22] collides with existing TileSet (ID 1).\n"},
                      {12, 1, 12, ""},
                  });
    // The end of the GID space is refused also for the next free range.
    addSheet(0x0FFFFFF0, 16, 0);
    run("full", {{-1, 1, -1, "[268435456, 268435456] lies outside 1..268435455.\n"}});
    clearSets();
}

TEST_F(TileSets, TheTileOfAGidCarriesItsFlagsOnBothKinds) {
    const int sheet = makeTile("sheet", 40, 8, 4, 8);  // ten cells
    const int a = makeTile("a", 8, 8, 0, 0), b = makeTile("b", 8, 8, 0, 0);
    ASSERT_GT(sheet, 0);
    addSheet(1, 10, sheet);
    addCollection(60, {{60, a}, {64, b}});
    const struct {
        unsigned int gid;
        int rc, tile;
        unsigned int info;
    } cases[] = {
        {5, 0, sheet, 4},
        {0xF0000005u, 0, sheet, 0xF0000004u},
        {0x80000001u, 0, sheet, 0x80000000u},
        {0x4000000Au, 0, sheet, 0x40000009u},
        {0x20000003u, 0, sheet, 0x20000002u},
        {0x10000007u, 0, sheet, 0x10000006u},
        {60, 0, a, 0},
        {0xF0000040u, 0, b, 0xF0000000u},
        {0x8000003Cu, 0, a, 0x80000000u},
        {0x40000040u, 0, b, 0x40000000u},
        {0x2000003Cu, 0, a, 0x20000000u},
        {0x10000040u, 0, b, 0x10000000u},
        {11, -1, -7, 7u},          // past the sheet
        {61, -1, -7, 7u},          // between the collection's keys
        {0, -1, -7, 7u},
        {0xF0000000u, -1, -7, 7u},  // flags alone name tile 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gid);
        int tile = -7;
        unsigned int info = 7;
        EXPECT_EQ(scene->impl()->getTileResource(c.gid, tile, info), c.rc);
        EXPECT_EQ(tile, c.tile);
        EXPECT_EQ(info, c.info);
    }
    // An animation frame beyond its tileset draws nothing and never sets flag bits.
    Scene::PIMPL::TileSet* set = scene->impl()->tileSets[0];
    Scene::PIMPL::TileSet* collection = scene->impl()->tileSets[1];
    for (int frame : {10, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(frame);
        set->animations[2] = {0, {frame}, {100}, 0};
        collection->animations[0] = {0, {frame}, {100}, 0};
        int tile = -7;
        unsigned int info = 7;
        EXPECT_EQ(scene->impl()->getTileResource(0x80000003u, tile, info), -1790);
        EXPECT_EQ(scene->impl()->getTileResource(60, tile, info), -1790);
        EXPECT_EQ(tile, -7);
        EXPECT_EQ(info, 7u);
    }
    // A frame on a collection's key draws that key's Tile.
    collection->animations[0] = {0, {4}, {100}, 0};
    int tile = 0;
    unsigned int info = 0;
    EXPECT_EQ(scene->impl()->getTileResource(0x8000003Cu, tile, info), 0);
    EXPECT_EQ(tile, b);
    EXPECT_EQ(info, 0x80000000u);
    // A sheet without its Tile.
    set->tiles.erase(0);
    EXPECT_EQ(scene->impl()->getTileResource(4, tile, info), -1791);
    set->tiles[0] = sheet;
}

TEST_F(TileSets, AnimationsStepOncePerUpdateOnTheClock) {
    const int sheet = makeTile("sheet", 80, 8, 8, 8);
    Scene::PIMPL::TileSet* set = addSheet(1, 10, sheet);
    set->animations[4] = {0, {5, 6, 7}, {100, 100, 100}, 0};
    auto shown = [&]() {
        int tile = 0;
        unsigned int info = 0;
        EXPECT_EQ(scene->impl()->getTileResource(5, tile, info), 0);
        return info;
    };
    EXPECT_EQ(shown(), 5u);
    const struct {
        uint64_t now;
        unsigned int local;
    } steps[] = {{50, 5}, {120, 6}, {150, 6}, {230, 7}, {230, 7}, {100000, 5}, {100001, 5}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.now);
        scene->impl()->advanceAnimations(s.now);
        EXPECT_EQ(shown(), s.local);
    }
    // A stopped timer reads 0: nothing steps however often the scene updates.
    set->animations[4].lastTick = 0;
    set->animations[4].currentFrame = 1;
    for (int i = 0; i < 3; ++i) scene->impl()->advanceAnimations(0);
    EXPECT_EQ(shown(), 6u);
}

// A tileset's animations saved as `tile` elements, written to a file, and each read back into a
// tileset of the same kind: every tile under its id, its frames' tiles and durations in order.
// A sheet's frames must lie inside it; a collection's frames may name any tile.
TEST_F(TileSets, SavedTileAnimationsReadBackFieldByField) {
    using Animations = std::map<int, std::vector<std::pair<int, int>>>;  // id -> (frame tile, duration)
    const struct Row {
        const char* label;
        eSceneTileSetType kind;
        Animations saved;
    } rows[] = {
        {"sheet", STT_TILESET, {{0, {{0, 100}, {1, 150}}}, {5, {{5, 1}, {15, INT_MAX}, {5, 0}}}, {15, {{15, 33}}}}},
        {"collection", STT_COLLECTION, {{3, {{3, 250}, {7, 250}}}, {7, {{300, 9}, {0, 10}}}, {4096, {{3, 1}}}}},
    };
    const String file(temp.file("tiles.tsx").c_str());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        clearSets();
        Scene::PIMPL::TileSet* from = row.kind == STT_TILESET ? addSheet(1, 16, 0) : addCollection(1, {});
        for (const auto& [id, frames] : row.saved) {
            Scene::PIMPL::AnimatedTiles a;
            for (const auto& [tile, duration] : frames) {
                a.frameTileIDs.push_back(tile);
                a.frameDurations.push_back(duration);
            }
            from->animations[id] = a;
        }
        // Stepping state is not saved: a read animation starts at its first frame.
        from->animations.begin()->second.currentFrame = 1;
        from->animations.begin()->second.lastTick = 5000;
        const int savedID = kit->IXMLMgr()->create("saved", 0);
        XML* saved = kit->IXMLMgr()->get(savedID);
        ASSERT_TRUE(saved->nodeFirst() && saved->nodeCreate("tileset"));
        EXPECT_EQ(scene->impl()->saveTile(saved, 0), 0);
        EXPECT_EQ(scene->impl()->saveTile(saved, 1), -1);
        EXPECT_EQ(saved->saveToFile(file), 0);
        kit->IXMLMgr()->close(savedID);

        Scene::PIMPL::TileSet* to = row.kind == STT_TILESET ? addSheet(100, 16, 0) : addCollection(100, {});
        const int readID = kit->IXMLMgr()->loadFromFile(file, "read");
        ASSERT_GT(readID, 0);
        XML* read = kit->IXMLMgr()->get(readID);
        // Under the document's root, where the saving cursor made it.
        String element;
        ASSERT_TRUE(read->nodeFirst() && read->nodeChild() && read->nodeGetName(element));
        ASSERT_EQ(element, "tileset");
        TMXImportContext ctx;
        std::vector<int> ids;
        ASSERT_TRUE(read->nodeChild());
        do {
            ASSERT_TRUE(read->nodeGetName(element));
            EXPECT_EQ(element, "tile");
            const int id = read->getAttributeInt("id", -1);
            ids.push_back(id);
            EXPECT_EQ(scene->impl()->loadTile(read, id, 1, 100, ctx, "read"), 1);
        } while (read->nodeNext());
        kit->IXMLMgr()->close(readID);

        std::vector<int> savedIDs;
        for (const auto& entry : row.saved) savedIDs.push_back(entry.first);
        EXPECT_EQ(ids, savedIDs);  // written by id, so a saved file does not change from save to save
        ASSERT_EQ(to->animations.size(), row.saved.size());
        for (const auto& [id, frames] : row.saved) {
            SCOPED_TRACE(id);
            ASSERT_EQ(to->animations.count(id), 1u);
            const Scene::PIMPL::AnimatedTiles& a = to->animations.at(id);
            std::vector<std::pair<int, int>> back;
            ASSERT_EQ(a.frameTileIDs.size(), a.frameDurations.size());
            for (size_t i = 0; i < a.frameTileIDs.size(); ++i) back.emplace_back(a.frameTileIDs[i], a.frameDurations[i]);
            EXPECT_EQ(back, frames);
            EXPECT_EQ(a.currentFrame, 0);
            EXPECT_EQ(a.lastTick, 0u);
        }
        EXPECT_TRUE(to->tiles.empty());
    }
    clearSets();
    EXPECT_EQ(kit->IXMLMgr()->getCount(), 0);
}

TEST_F(TileSets, LayersAreValidatedWithOverhangAndDisabledWhenATileIsMissing) {
    const int sheet = makeTile("tall", 96, 80, 48, 40);  // four cells of 48 x 40
    addSheet(1, 4, sheet);
    SceneLayerTile* wide = addLayer(1, "wide", 32);
    SceneLayerTile* missing = addLayer(2, "missing", 32);
    SceneLayerTile* flags = addLayer(3, "flags", 32);
    wide->setCellValue(0, 0, 0x80000002u);
    wide->setCellValue(2, 3, 4);
    missing->setCellValue(1, 1, 3);
    missing->setCellValue(1, 2, 9);
    missing->setCellValue(1, 3, 12);
    flags->setCellValue(2, 2, 0x80000000u);
    Scene::PIMPL& p = *scene->impl();
    EXPECT_EQ(p.validateTileLayer(1), 0);
    EXPECT_EQ(wide->impl()->maxOffsetX, 16);
    EXPECT_EQ(wide->impl()->maxOffsetY, 8);
    EXPECT_EQ(wide->impl()->tileSetsReady, 1);

    missing->impl()->features = SLF_RENDER | SLF_UPDATE;
    EXPECT_EQ(p.validateTileLayer(2), -3);
    EXPECT_EQ(missing->impl()->tileSetsReady, 0);
    EXPECT_EQ(missing->impl()->features, 0u);
    EXPECT_EQ(p.validateTileLayer(3), -3);
    const std::string text = logText();
    // Only the first missing GID is named.
    EXPECT_EQ(countOf(text, "\nError: tile '9' in layer 'missing' not found in loaded TileSets.\n"), 1u) << text;
    EXPECT_EQ(countOf(text, "tile '12'"), 0u);
    EXPECT_EQ(countOf(text, "\nError: tile '0' in layer 'flags' not found in loaded TileSets.\n"), 1u) << text;
    EXPECT_EQ(p.validateTileLayer(4), -255);
    ASSERT_EQ(scene->createLayer("objects", SLT_OBJECT, 4, 0, 0), 4);
    EXPECT_EQ(p.validateTileLayer(4), -255);

    // An empty layer is ready; a smaller tile has no overhang.
    wide->setCellValue(-1, -1, 0);
    EXPECT_EQ(p.validateTileLayer(1), 0);
    EXPECT_EQ(wide->impl()->maxOffsetX, 0);
    EXPECT_EQ(wide->impl()->tileSetsReady, 1);
}

// A layer of sheets alone whose tiles fit the cell is settled from its largest ID; the cases
// around that (gaps, overhang in or out of use, collections, flags alone, tiles transposed by the
// diagonal flag, which overhang as they are drawn) must answer as a cell by cell look would. The
// layer is 5 x 3: its last cells lie past the last group of four.
TEST_F(TileSets, ValidationFromTheLargestIdAgreesWithTheCellByCellLook) {
    struct Set {
        int first, count, tileSize;  // count 0: a collection holding first and first + 2 only
        int tileHeight = 0;          // 0: as tileSize
    };
    struct Case {
        const char* name;
        std::vector<Set> sets;
        std::vector<std::pair<int, unsigned int>> cells;  // index (row-major) -> value
        int rc, offsetX, offsetY;
        const char* missing;  // the line's tile ID, or null for no line
        int cellHeight = 16;  // cells are 16 pixels wide
    } cases[] = {
        {"sheets end to end", {{1, 4, 16}, {5, 4, 16}}, {{0, 0x40000003u}, {14, 8}}, 0, 0, 0, nullptr},
        {"used gap", {{1, 4, 16}, {9, 4, 16}}, {{0, 2}, {14, 6}}, -3, 0, 0, "6"},
        {"unused gap", {{1, 4, 16}, {9, 4, 16}}, {{0, 2}, {14, 10}}, 0, 0, 0, nullptr},
        {"past the last sheet", {{1, 4, 16}}, {{3, 5}}, -3, 0, 0, "5"},
        {"overhang in use", {{1, 4, 16}, {5, 4, 48}}, {{14, 0x80000005u}}, 0, 32, 32, nullptr},
        {"overhang out of use", {{1, 4, 48}, {5, 4, 16}}, {{14, 6}}, 0, 0, 0, nullptr},
        {"flags alone", {{1, 4, 16}}, {{0, 1}, {14, 0x20000000u}}, -3, 0, 0, "0"},
        {"collection tile in use", {{1, 4, 16}, {5, 0, 48}}, {{14, 7}}, 0, 32, 32, nullptr},
        {"collection hole", {{1, 4, 16}, {5, 0, 16}}, {{12, 6}}, -3, 0, 0, "6"},
        {"transposed in square cells", {{1, 4, 16}}, {{0, 0x20000002u}, {14, 0xA0000004u}}, 0, 0, 0, nullptr},
        {"tall tile transposed", {{1, 4, 16, 32}}, {{14, 0x20000003u}}, 0, 16, 0, nullptr},
        {"tall tile upright and transposed", {{1, 4, 16, 32}}, {{3, 0x80000001u}, {14, 0x60000001u}}, 0, 16, 16, nullptr},
        {"transposed in wide cells", {{1, 4, 16, 8}}, {{0, 0x20000001u}}, 0, 0, 8, nullptr, 8},
        {"missing tile transposed", {{1, 4, 16}}, {{2, 0x20000009u}, {14, 0x0000000Bu}}, -3, 0, 0, "9"},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearSets();
        ++id;
        for (const Set& set : c.sets) {
            const std::string name = c.name + std::to_string(set.first);
            const int size = set.tileSize, height = set.tileHeight ? set.tileHeight : size;
            if (set.count) {
                addSheet(set.first, set.count, makeTile(name.c_str(), size, height, size, height));
            } else {
                const int low = makeTile((name + "a").c_str(), size, height, 0, 0);
                const int high = makeTile((name + "b").c_str(), size, height, 0, 0);
                addCollection(set.first, {{set.first, low}, {set.first + 2, high}});
            }
        }
        ASSERT_EQ(scene->createLayer(c.name, SLT_TILE, id, 5, 3), id);
        SceneLayerTile* layer = scene->accessLayerTile(id);
        layer->setCellWidth(16);
        layer->setCellHeight(c.cellHeight);
        for (const auto& [at, value] : c.cells) layer->setCellValue(at / 5, at % 5, value);
        layer->impl()->features = SLF_RENDER | SLF_UPDATE;
        layer->impl()->maxOffsetX = layer->impl()->maxOffsetY = -1;
        const size_t before = logText().size();
        EXPECT_EQ(scene->impl()->validateTileLayer(id), c.rc);
        EXPECT_EQ(layer->impl()->tileSetsReady, c.rc == 0 ? 1 : 0);
        if (c.rc == 0) {
            EXPECT_EQ(layer->impl()->maxOffsetX, c.offsetX);
            EXPECT_EQ(layer->impl()->maxOffsetY, c.offsetY);
        }
        const std::string text = logText().substr(before);
        if (c.missing)
            EXPECT_EQ(countOf(text, "Error: tile '" + std::string(c.missing) + "' in layer '" + c.name +
                                        "' not found in loaded TileSets.\n"),
                      1u)
                << text;
        else
            EXPECT_EQ(countOf(text, "not found"), 0u) << text;
    }
    clearSets();
}

TEST_F(TileSets, ClosingATileSetDisablesTheReadyLayersThatUsedIt) {
    const int tiles = kit->ITileMgr()->getCount(), images = kit->IImageMgr()->getCount();
    const int first = makeTile("first", 32, 8, 8, 8);
    const int second = makeTile("second", 32, 8, 8, 8);
    const int loose = makeTile("loose", 8, 8, 0, 0);
    addSheet(1, 4, first);
    addSheet(5, 4, second);
    addCollection(20, {{20, loose}});
    SceneLayerTile* a = addLayer(1, "a", 8);
    SceneLayerTile* b = addLayer(2, "b", 8);
    SceneLayerTile* c = addLayer(3, "c", 8);
    SceneLayerTile* d = addLayer(4, "d", 8);
    a->setCellValue(0, 0, 2);
    b->setCellValue(1, 1, 0x80000004u);
    c->setCellValue(0, 0, 6);
    d->setCellValue(0, 0, 3);  // not ready: it is not validated again
    for (int id = 1; id <= 3; ++id) {
        ASSERT_TRUE(scene->setLayerFeatures(id, SLF_RENDER, true));  // Update comes with it
        ASSERT_EQ(scene->getLayerFeatures(id), static_cast<unsigned int>(SLF_RENDER | SLF_UPDATE));
    }
    EXPECT_EQ(scene->getTileSetType(0x80000003), 0);

    // Nothing to close: 1 and no change.
    for (int gid : {0, -5, static_cast<int>(0x80000002u), 9, 21}) {
        SCOPED_TRACE(gid);
        EXPECT_EQ(scene->closeTileSet(gid), 1);
        EXPECT_EQ(scene->impl()->tileSets.size(), 3u);
    }
    EXPECT_EQ(countOf(logText(), "freed"), 0u);

    EXPECT_EQ(scene->closeTileSet(3), 1);  // any GID of the set
    std::string text = logText();
    EXPECT_EQ(countOf(text, "\n[Scene] Info: TileSet 'first' with Global ID '1' freed: 4 tiles.\n"), 1u) << text;
    EXPECT_EQ(countOf(text, "\n  2 layers were disabled.\n"), 1u) << text;
    EXPECT_EQ(countOf(text, "tile '3' in layer 'd'"), 0u) << text;
    EXPECT_EQ(a->impl()->features, 0u);
    EXPECT_EQ(b->impl()->features, 0u);
    EXPECT_EQ(c->impl()->tileSetsReady, 1);
    EXPECT_EQ(scene->getLayerFeatures(3), static_cast<unsigned int>(SLF_RENDER | SLF_UPDATE));
    EXPECT_EQ(kit->ITileMgr()->get(first), nullptr);
    EXPECT_EQ(scene->getTileSetType(2), -1);
    EXPECT_EQ(scene->getTileResourceID(6), second);  // later tilesets moved up and still resolve

    EXPECT_EQ(scene->closeTileSet(7), 1);
    text = logText();
    EXPECT_EQ(countOf(text, "\n  1 layer was disabled.\n"), 1u) << text;
    EXPECT_EQ(scene->closeTileSet(20), 1);
    text = logText();
    EXPECT_EQ(countOf(text, "\n[Scene] Info: TileSet 'Collection' with Global ID '20' freed: 1 tiles.\n"), 1u) << text;
    EXPECT_EQ(countOf(text, "disabled"), 2u) << text;  // no layer used the collection
    EXPECT_TRUE(scene->impl()->tileSets.empty());
    EXPECT_EQ(kit->ITileMgr()->getCount(), tiles);
    EXPECT_EQ(kit->IImageMgr()->getCount(), images);
}

// A tile a tileset made or was handed is the tileset's: the application's close is refused, so the
// level keeps drawing it, and it goes when its tileset goes.
TEST_F(TileSets, ATileSetsTilesCloseOnlyWithTheirTileSet) {
    TileMgr* tiles = kit->ITileMgr();
    const int tilesBefore = tiles->getCount(), imagesBefore = kit->IImageMgr()->getCount();
    const int handed = makeTile("handed", 32, 16, 8, 8);
    ASSERT_EQ(scene->createTileSet(handed, 1), 1);
    auto makeImage = [&](const char* name) {
        SDL_Surface* s = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_RGBA32);
        const int id = kit->IImageMgr()->loadFromSurface(s, name);
        SDL_DestroySurface(s);
        return id;
    };
    ASSERT_EQ(scene->createTileSet(makeImage("prop"), 100), 100);
    const std::string here = __FILE__;
    const std::string map = here.substr(0, here.rfind('/')) + "/fixtures/world-csv.tmx";
    const int levelId = kit->ISceneMgr()->loadFromFile(String(map.c_str()));
    Scene* level = kit->ISceneMgr()->get(levelId);
    ASSERT_NE(level, nullptr);

    const struct Row {
        const char* what;
        Scene* scene;
        int gid;
    } rows[] = {
        {"a tile handed to createTileSet", scene, 1},
        {"the tile made for an image", scene, 100},
        {"a level's sheet read from a TSX", level, 1},
        {"a level's own sheet", level, 9},
        {"a level's collection tile", level, 17},
        {"another of its tiles", level, 24},
    };
    std::vector<int> owned;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int tile = row.scene->getTileResourceID(row.gid);
        ASSERT_GT(tile, 0);
        owned.push_back(tile);
        EXPECT_FALSE(tiles->close(tile));
        ASSERT_NE(tiles->get(tile), nullptr);
        EXPECT_EQ(row.scene->getTileResourceID(row.gid), tile);
        char line[128];
        snprintf(line, sizeof line, "\n[TileMgr] Warning: couldn't close tile %#6x '%s' as a tileset owns it.\n",
                 static_cast<unsigned int>(tile), tiles->get(tile)->getName().c_str());
        EXPECT_EQ(countOf(logText(), line), 1u) << line;
    }
    // Closing every tile leaves the tilesets' own, with their images.
    const int loose = makeTile("loose", 8, 8, 0, 0);
    EXPECT_TRUE(tiles->close(0));
    EXPECT_EQ(tiles->get(loose), nullptr);
    for (size_t i = 0; i < owned.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        Tile* tile = tiles->get(owned[i]);
        ASSERT_NE(tile, nullptr);
        EXPECT_NE(tile->impl()->image(), nullptr);
    }

    // An image given for a collection's GID replaces its tile, which goes.
    ASSERT_EQ(scene->createTileSet(makeImage("prop2"), 100), 100);
    EXPECT_EQ(tiles->get(owned[1]), nullptr);
    EXPECT_NE(scene->getTileResourceID(100), owned[1]);
    // A tileset that goes takes its tiles along, and so does a level.
    EXPECT_EQ(scene->closeTileSet(1), 1);
    EXPECT_EQ(tiles->get(handed), nullptr);
    EXPECT_EQ(scene->closeTileSet(100), 1);
    EXPECT_TRUE(kit->ISceneMgr()->close(levelId));
    for (int tile : owned) EXPECT_EQ(tiles->get(tile), nullptr);
    EXPECT_EQ(tiles->getCount(), tilesBefore);
    EXPECT_EQ(kit->IImageMgr()->getCount(), imagesBefore);
}

TEST_F(TileSets, PublicQueriesTakeAnyGidOfTheSetAndIgnoreFlags) {
    const int sheet = makeTile("sheet", 40, 8, 4, 8);
    const int a = makeTile("a", 8, 8, 0, 0);
    Scene::PIMPL::TileSet* set = addSheet(1, 10, sheet);
    Scene::PIMPL::TileSet* collection = addCollection(30, {{30, a}, {33, a}});
    const struct {
        int gid;
        int resource, type;
    } cases[] = {
        {0, -1, -1},
        {static_cast<int>(0xF0000000u), -1, -1},
        {11, -2, -1},
        {31, -2, -1},
        {1, sheet, 0},
        {static_cast<int>(0xF0000007u), sheet, 0},
        {30, a, 1},
        {static_cast<int>(0x80000021u), a, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gid);
        EXPECT_EQ(scene->getTileResourceID(c.gid), c.resource);
        EXPECT_EQ(scene->getTileSetType(c.gid), c.type);
    }
    // Animations are not applied.
    set->animations[0] = {0, {9}, {10}, 0};
    EXPECT_EQ(scene->getTileResourceID(1), sheet);

    eSceneStorageMode mode = SSM_CDC;
    String dir = "keep", name = "keep";
    EXPECT_EQ(scene->getTileSetSource(11, mode, dir, name), 0);
    EXPECT_EQ(mode, SSM_CDC);
    EXPECT_EQ(dir, "keep");
    EXPECT_EQ(name, "keep");
    EXPECT_EQ(scene->setTileSetSource(12, SSM_DISK, "x", "y"), 0);
    EXPECT_EQ(scene->getTileSetSource(5, mode, dir, name), 1);
    EXPECT_EQ(mode, SSM_INTERNAL);
    EXPECT_EQ(dir, "");
    EXPECT_EQ(name, "");
    EXPECT_EQ(scene->setTileSetSource(static_cast<int>(0x40000009u), SSM_DISK, "levels/img", "sheet.png"), 1);
    EXPECT_EQ(scene->getTileSetSource(static_cast<int>(0x80000002u), mode, dir, name), 1);
    EXPECT_EQ(mode, SSM_DISK);
    EXPECT_EQ(dir, "levels/img");
    EXPECT_EQ(name, "sheet.png");
    // An archive source: its archive stays and is not handed out.
    collection->sourceArchive = "pack.cdc";
    EXPECT_EQ(scene->setTileSetSource(33, SSM_CDC, "", "props"), 1);
    EXPECT_EQ(collection->sourceArchive, "pack.cdc");
    EXPECT_EQ(scene->getTileSetSource(30, mode, dir, name), 1);
    EXPECT_EQ(mode, SSM_CDC);
    EXPECT_EQ(dir, "");
    EXPECT_EQ(name, "props");
}

TEST_F(TileSets, TileObjectsTakeTheSizeOfOneTile) {
    const int sheet = makeTile("sheet", 96, 40, 48, 40);
    addSheet(1, 2, sheet);
    SceneObject object;
    float w = -1, h = -1;
    const struct {
        SceneObject* object;
        unsigned int gid;
        bool ok;
        float w, h;
    } cases[] = {
        {&object, 0x80000002u, true, 48, 40},
        {&object, 1, true, 48, 40},
        {&object, 0, false, 0, 0},
        {&object, 3, false, 0, 0},
        {nullptr, 1, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gid);
        object.impl()->gid = c.gid;
        EXPECT_EQ(scene->impl()->resolveTileObjectNativeSize(c.object, w, h), c.ok);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    // A Tile that has gone.
    kit->ITileMgr()->close(sheet);
    object.impl()->gid = 1;
    EXPECT_FALSE(scene->impl()->resolveTileObjectNativeSize(&object, w, h));
    scene->impl()->tileSets[0]->tiles.clear();
}

}  // namespace
