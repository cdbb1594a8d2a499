// The demo's level (examples/demo/level, made by make.py): the kit reads every part of it, and the
// map editor opens it and writes back the same level (its export, with the tilesets embedded and
// the templates detached, loads into the same scene).
#include "support/TestSupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"
#include "scene/ScenePrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

std::string levelDir() {
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/")) + "/examples/demo/level";
}

// Counts the types the reader asks for; makes no objects of its own.
struct TypeCounter : ISceneObjectFactory {
    SceneObject* createObject(const String& type) override {
        ++asked[std::string(type.c_str())];
        return nullptr;
    }
    std::map<std::string, int> asked;
};

// What a loaded level is made of, for comparing two loads of it.
struct LevelFacts {
    std::vector<std::vector<int>> tileSets;  // first GID, kind, tile count, then animation frames
    std::vector<unsigned> world, path;
    float skyParallaxX = 0, skyParallaxY = 0;
    int skyWidth = 0, skyHeight = 0;
    std::vector<std::string> objects;  // one line per object, by ID
};

std::vector<unsigned> cellsOf(SceneLayerTile* layer) {
    std::vector<unsigned> cells;
    if (!layer) return cells;
    for (int r = 0; r < layer->getHeight(); ++r)
        for (int c = 0; c < layer->getWidth(); ++c) cells.push_back(layer->cells[r][c]);
    return cells;
}

LevelFacts factsOf(Main* kit, Scene* scene) {
    LevelFacts f;
    for (const Scene::PIMPL::TileSet* set : scene->impl()->tileSets) {
        std::vector<int> row{set->firstGID, static_cast<int>(set->type), set->tileCount};
        for (const auto& [tile, animation] : set->animations) {
            row.push_back(tile);
            for (size_t i = 0; i < animation.frameTileIDs.size(); ++i) {
                row.push_back(animation.frameTileIDs[i]);
                row.push_back(animation.frameDurations[i]);
            }
        }
        f.tileSets.push_back(row);
    }
    f.world = cellsOf(scene->accessLayerTile(2));
    f.path = cellsOf(scene->accessLayerTile(3));
    if (SceneLayerImage* sky = scene->accessLayerImage(1)) {
        f.skyParallaxX = sky->impl()->parallaxX;
        f.skyParallaxY = sky->impl()->parallaxY;
        if (Image* image = kit->IImageMgr()->get(sky->getImageID())) {
            f.skyWidth = image->getWidth();
            f.skyHeight = image->getHeight();
        }
    }
    if (SceneLayerObject* actors = scene->accessLayerObject(4)) {
        std::map<int, std::string> lines;
        Vector<SceneObject*> all;
        actors->queryRegion(-1e6f, -1e6f, 2e6f, 2e6f, all);
        for (SceneObject* o : all) {
            const SceneObject::PIMPL& p = *o->impl();
            char line[256];
            std::snprintf(line, sizeof line, "%d %s %s %.2f %.2f %.2f %.2f %u %d", p.id, p.name.c_str(), p.type.c_str(),
                          double(p.x), double(p.y), double(p.width), double(p.height), p.gid, p.shape.kind);
            std::string text = line;
            for (const auto& [key, value] : p.properties) text += " " + std::string(key.c_str()) + "=" + value.c_str();
            lines[p.id] = text;
        }
        for (const auto& [id, text] : lines) f.objects.push_back(text);
    }
    return f;
}

class DemoLevel : public KitTest {};

TEST_F(DemoLevel, EveryPartLoads) {
    TypeCounter factory;
    const int id = kit->ISceneMgr()->loadFromFile(String((levelDir() + "/world.tmx").c_str()), &factory);
    ASSERT_GT(id, 0);
    Scene* scene = kit->ISceneMgr()->get(id);
    EXPECT_NE(logText().find("TMX successfully loaded ("), std::string::npos);
    EXPECT_EQ(scene->getBackgroundColor(), 0x203048FFu);
    const LevelFacts f = factsOf(kit, scene);

    // The spaced sheet with its animated flowers, then the collection of the tree and the bush.
    ASSERT_EQ(f.tileSets.size(), 2u);
    EXPECT_EQ(f.tileSets[0], (std::vector<int>{1, STT_TILESET, 16, 4, 4, 600, 5, 600}));
    EXPECT_EQ(f.tileSets[1], (std::vector<int>{17, STT_COLLECTION, 2}));
    // Repacked without its margin and spacing: no magenta of the gaps is left in the sheet.
    const Scene::PIMPL::TileSet& sheet = *scene->impl()->tileSets[0];
    SDL_Surface* packed = kit->IImageMgr()->get(kit->ITileMgr()->get(sheet.tiles.at(0))->getImage())->getSurface();
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->w, 8 * 32);
    EXPECT_EQ(packed->h, 2 * 32);
    int magenta = 0;
    for (int y = 0; y < packed->h; ++y)
        for (int x = 0; x < packed->w; ++x) {
            Uint8 r, g, b, a;
            SDL_ReadSurfacePixel(packed, x, y, &r, &g, &b, &a);
            magenta += r == 255 && g == 0 && b == 255;
        }
    EXPECT_EQ(magenta, 0);

    // The world and the path over it, every cell drawn from a tileset (no layer lost its drawing).
    ASSERT_EQ(f.world.size(), 128u * 128u);
    ASSERT_EQ(f.path.size(), 128u * 128u);
    int land = 0, trees = 0, path = 0;
    for (unsigned gid : f.world) {
        land += gid != 0;
        trees += gid == 17;
        EXPECT_LE(gid, 17u);
    }
    for (unsigned gid : f.path) path += gid == 11;
    EXPECT_GT(land, 128 * 128 / 2);
    EXPECT_GT(trees, 0);
    EXPECT_GT(path, 128);
    for (int layer : {2, 3})
        EXPECT_EQ(scene->getLayerFeatures(layer) & (SLF_RENDER | SLF_UPDATE), unsigned(SLF_RENDER | SLF_UPDATE)) << layer;

    // The sky: a looping parallax image layer.
    EXPECT_FLOAT_EQ(f.skyParallaxX, 0.5f);
    EXPECT_FLOAT_EQ(f.skyParallaxY, 0.5f);
    EXPECT_EQ(f.skyWidth, 256);
    EXPECT_EQ(scene->getLayerFeatures(1) & (SLF_LOOPX | SLF_LOOPY), unsigned(SLF_LOOPX | SLF_LOOPY));

    // The actors: the demo's three from its factory, and forty bushes from the template.
    EXPECT_EQ(factory.asked, (std::map<std::string, int>{{"Bush", 40}, {"Marker", 1}, {"Player", 1}, {"Zone", 1}}));
    ASSERT_EQ(f.objects.size(), 43u);
    SceneLayerObject* actors = scene->accessLayerObject(4);
    const SceneObject::PIMPL& player = *actors->findFirstByType("Player")->impl();
    EXPECT_EQ(player.properties.at("speed_x"), "3");
    const SceneObject::PIMPL& bush = *actors->findFirstByType("Bush")->impl();
    EXPECT_EQ(bush.templateRef, "bush.tx");
    EXPECT_EQ(bush.gid, 18u);
    EXPECT_EQ(bush.shape.kind, 5);
    EXPECT_FLOAT_EQ(bush.width, 24.0f);
    EXPECT_FLOAT_EQ(bush.height, 20.0f);
    kit->ISceneMgr()->close(id);
}

TEST_F(DemoLevel, TheMapEditorOpensItAndWritesTheSameLevel) {
    if (std::system("command -v tiled >/dev/null 2>&1") != 0) GTEST_SKIP() << "map editor not installed (Debian package tiled)";
    // Headless, with a runtime and configuration directory of its own.
    const std::string home = temp.file("editor");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    const std::string exported = temp.file("export.tmx");
    const std::string command = "cd '" + temp.path() + "' && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR='" + home +
                                "' XDG_CONFIG_HOME='" + home + "' HOME='" + home +
                                "' timeout 120 tiled --export-map tmx --embed-tilesets --detach-templates '" + levelDir() +
                                "/world.tmx' '" + exported + "' >'" + temp.file("editor.out") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << OrvalithTest::readFile(temp.file("editor.out"));
    const std::string text = OrvalithTest::readFile(exported);
    // Nothing of the level is left outside the export but the pictures.
    EXPECT_EQ(text.find(".tsx"), std::string::npos);
    EXPECT_EQ(text.find("template="), std::string::npos);

    const int original = kit->ISceneMgr()->loadFromFile(String((levelDir() + "/world.tmx").c_str()), nullptr);
    const int edited = kit->ISceneMgr()->loadFromFile(String(exported.c_str()), nullptr);
    ASSERT_GT(original, 0);
    ASSERT_GT(edited, 0);
    const LevelFacts a = factsOf(kit, kit->ISceneMgr()->get(original)), b = factsOf(kit, kit->ISceneMgr()->get(edited));
    EXPECT_EQ(a.tileSets, b.tileSets);
    EXPECT_EQ(a.world, b.world);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.objects, b.objects);
    EXPECT_EQ(a.skyParallaxX, b.skyParallaxX);
    EXPECT_EQ(a.skyParallaxY, b.skyParallaxY);
    EXPECT_EQ(a.skyWidth, b.skyWidth);
    EXPECT_EQ(a.skyHeight, b.skyHeight);
    EXPECT_EQ(a.objects.size(), 43u);
    kit->ISceneMgr()->close(original);
    kit->ISceneMgr()->close(edited);
}

}  // namespace
