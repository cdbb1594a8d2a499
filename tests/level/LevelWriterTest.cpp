// Saving levels: the exact files of a small scene built in code (on disk, in an archive, under a
// comma-decimal locale), round trips of the map editor's levels read back field by field and
// written again byte for byte, the map editor reading what the kit writes, failed saves that
// destroy nothing, names that cannot leave the save's directory, and name collisions.
#include "support/EditorPicture.h"
#include "support/LevelCompare.h"
#include "support/ObjectChurn.h"
#include "support/TestSupport.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scene/SceneLayerImagePrivate.h"
#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"
#include "scene/ScenePrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::editorAttribute;
using OrvalithTest::editorJsonProperty;
using OrvalithTest::kPropertyValues;
using OrvalithTest::filesUnder;
using OrvalithTest::KitTest;
namespace fs = std::filesystem;

namespace {

constexpr unsigned H = 0x80000000u, V = 0x40000000u, D = 0x20000000u;

std::string here() {
    const std::string file = __FILE__;
    return file.substr(0, file.rfind('/'));
}
std::string fixtures() { return here() + "/fixtures"; }
std::string golden() { return here() + "/golden"; }

String S(const std::string& s) { return String(s.c_str()); }

class LevelWriterTest : public KitTest {
protected:
    // An image of w x h whose pixel (x, y) is seeded by seed, so that every image differs.
    int makeImage(const std::string& name, int w, int h, int seed) {
        SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                SDL_WriteSurfacePixel(s, x, y, static_cast<Uint8>(seed * 40 + x * 9), static_cast<Uint8>(y * 17 + seed),
                                      static_cast<Uint8>((x + y) * 5), static_cast<Uint8>(x == 0 ? 128 : 255));
        const int image = kit->IImageMgr()->loadFromSurface(s, S(name));
        SDL_DestroySurface(s);
        return image;
    }
    void setType(SceneObject* object, const char* type) {
        object->impl()->type = type;
        object->impl()->typeHash = kit->ITool()->xxHash(type, std::strlen(type), 0);
    }
    SceneObject* addObject(SceneLayerObject* layer, int id, const char* name, float x, float y, float w, float h) {
        auto* object = new (std::nothrow) SceneObject();
        SceneObject::PIMPL& o = *object->impl();
        o.id = id;
        o.name = name;
        o.x = x;
        o.y = y;
        o.width = w;
        o.height = h;
        object->recalculateBounds();
        EXPECT_EQ(layer->addObject(object), id);
        return object;
    }
    // The small scene of the golden files: a keyed, alpha-modulated sheet with an animated tile,
    // a collection of two images with an animated tile, a tile layer with every flip, an image
    // layer made in the kit, an empty slot, and an object layer with every shape, a tile object
    // and three placements of one template that differ from it.
    Scene* buildScene() {
        Scene* scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create("golden", 0));
        Scene::PIMPL& s = *scene->impl();
        s.creationDate = "Sat Dec 12 10:00:00 2026";
        s.modificationDate = "Sun Dec 13 11:30:00 2026";
        scene->setBackgroundColor(0x11223344);
        SDL_Rect view = {10, 20, 300, 150};
        scene->setViewport(&view);

        const int sheetImage = makeImage("sheet-pixels", 16, 8, 1);
        kit->IImageMgr()->get(sheetImage)->setColorKey(255, 0, 255);
        kit->IImageMgr()->get(sheetImage)->setAlphaMod(200);
        const int sheet = kit->ITileMgr()->create("sheet", 10);
        kit->ITileMgr()->get(sheet)->assignImage(sheetImage, true);
        kit->ITileMgr()->get(sheet)->setOffset(true, 8, 8);
        EXPECT_EQ(scene->createTileSet(sheet, 1), 1);
        Scene::PIMPL::AnimatedTiles water;
        water.frameTileIDs = {0, 1};
        water.frameDurations = {100, 50};
        s.tileSets[0]->animations[0] = water;

        EXPECT_EQ(scene->createTileSet(makeImage("rock", 8, 8, 2), 10), 10);
        const int bush = kit->ITileMgr()->create("propsOV8TEGID10-bush", 10);
        kit->ITileMgr()->get(bush)->assignImage(makeImage("bush-pixels", 8, 16, 3), true);
        s.tileSets[1]->tiles[12] = bush;
        ++s.tileSets[1]->tileCount;
        Scene::PIMPL::AnimatedTiles sway;
        sway.frameTileIDs = {2, 0};
        sway.frameDurations = {300, 300};
        s.tileSets[1]->animations[2] = sway;

        EXPECT_EQ(scene->createLayer("ground", SLT_TILE, 1, 4, 3), 1);
        SceneLayerTile* tiles = scene->accessLayerTile(1);
        tiles->setCellWidth(8);
        tiles->setCellHeight(8);
        const unsigned cells[] = {1, 2 | H, 1 | V, 2 | D, 10 | H | V, 12 | H | D, 1 | V | D, 2 | H | V | D, 0, 10, 12, 1};
        for (int i = 0; i < 12; ++i) tiles->setCellValue(i / 4, i % 4, cells[i]);
        scene->setLayerAlphaMod(1, 128);
        scene->setLayerParallaxRatio(1, 0.5f, 1.0f);
        SceneLayer::PIMPL& l1 = *tiles->impl();
        l1.features |= SLF_RENDER | SLF_UPDATE | SLF_LOOPX | SLF_PAUSE;
        l1.posX = 1.5f;
        l1.speedY = -2.25f;
        l1.cellGridColor = 0xFF00FF80;

        EXPECT_EQ(scene->createLayer("sky", SLT_IMAGE, 2, 0, 0), 2);
        SceneLayerImage* sky = scene->accessLayerImage(2);
        EXPECT_TRUE(sky->setImage(makeImage("sky", 8, 8, 4)));
        sky->setSource("", "", "", SSM_INTERNAL);
        sky->impl()->cameraMode = SCM_AUTOSCROLL;
        sky->impl()->features |= SLF_RENDER | SLF_SMOOTHSCROLL;

        EXPECT_EQ(scene->createLayer("things", SLT_OBJECT, 4, 32, 0), 4);
        SceneLayerObject* things = scene->accessLayerObject(4);
        things->setRenderOrderMode(SOR_Z_FEET);
        things->impl()->features |= SLF_RENDER | SLF_UPDATE;
        things->setSize(32, 24);
        SceneObject* box = addObject(things, 1, "box", 1.25f, 2, 16, 8);
        setType(box, "Crate");
        box->impl()->properties["z"] = "3";
        box->impl()->properties["b"] = "two";
        box->impl()->properties["a"] = "one";
        SceneObject* pool = addObject(things, 2, "pool", 8, 16, 16, 8);
        pool->impl()->shape.kind = 1;
        pool->impl()->shapeColor = 0xFF0000FF;
        SceneObject* zone = addObject(things, 3, "zone", 16, 0, 0, 0);
        zone->impl()->shape.kind = 3;
        zone->impl()->shape.points = {{0, 0}, {10.5f, 0}, {5, 8}};
        SceneObject* path = addObject(things, 4, "", 0, 24, 0, 0);
        path->impl()->shape.kind = 4;
        path->impl()->shape.points = {{0, 0}, {8.25f, -2}};
        path->impl()->visible = false;
        SceneObject* spawn = addObject(things, 5, "spawn", 4, 4, 0, 0);
        spawn->impl()->shape.kind = 2;
        SceneObject* tileObject = addObject(things, 6, "flag", 24, 100, 8, 8);
        tileObject->impl()->gid = 2 | H;
        tileObject->impl()->shape.kind = 5;
        tileObject->impl()->rotation = 0.001f;
        SceneObject* still = addObject(things, 7, "still", 0, 0, 8, 8);
        still->impl()->rotation = 0.00005f;
        // Three placements of one template: the first is the template.
        const struct {
            int id;
            const char* name;
            float x, w;
            unsigned gid;
            const char* hp;
        } crates[] = {{10, "crate", 40, 8, 12, "5"}, {11, "crate", 48, 8, 12 | H, "5"}, {12, "big", 56, 16, 12, "9"}};
        for (const auto& c : crates) {
            SceneObject* crate = addObject(things, c.id, c.name, c.x, 16, c.w, 16);
            SceneObject::PIMPL& o = *crate->impl();
            setType(crate, "Crate");
            o.gid = c.gid;
            o.shape.kind = 5;
            o.templateRef = "tpl/crate.tx";
            o.properties["hp"] = c.hp;
        }
        return scene;
    }
};


// The text of an "OV8_XML" block of an archive file ("" when it cannot be read).
std::string blockText(const std::string& archivePath, const std::string& name) {
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    const int id = archives->load(S(archivePath), nullptr, 0);
    Archive* archive = archives->get(id);
    if (!archive) return "";
    Archive::Block b;
    std::snprintf(b.name, sizeof b.name, "%s", name.c_str());
    std::snprintf(b.type, sizeof b.type, "OV8_XML");
    std::string text;
    if (archive->blockLoad(b) == 0) text.assign(static_cast<const char*>(b.data), b.size);
    archive->blockLoadReleaseData(b);
    archives->close(id);
    return text;
}

// Runs the map editor headless on a level the kit saved: its exit status (0: it read the level and
// exported it), or -1 when the editor is not installed.
int editorExport(const std::string& tmx) {
    if (std::system("command -v tiled >/dev/null 2>&1") != 0) return -1;
    OrvalithTest::TempDir scratch;
    const std::string json = scratch.file("out.json");
    const std::string cmd = "QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR='" + scratch.path() +
                            "' tiled --export-map json '" + tmx + "' '" + json + "' >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    // An export holds the map's layers.
    return countOf(OrvalithTest::readFile(json), "\"layers\"") > 0 ? 0 : 254;
}

// Every level a test below saves to disk goes through here.
void expectEditorReads(const std::string& tmx) {
    const int status = editorExport(tmx);
    if (status != -1) {
        EXPECT_EQ(status, 0) << "the map editor did not read " << tmx;
    }
}

const char* const kGoldenDocuments[] = {"world.tmx", "sheet.tsx", "golden_Collection_10.tsx", "tpl/crate.tx"};

TEST_F(LevelWriterTest, ASceneBuiltInCodeIsWrittenExactlyOnDiskAndReadsBackEqual) {
    Scene* scene = buildScene();
    const std::string dir = temp.file("out");
    // ".xml" gives way to ".tmx"; the directory is made.
    ASSERT_EQ(scene->save(S(dir + "/world.xml"), "", "", false), 0);
    const auto files = filesUnder(dir);
    for (const char* name : kGoldenDocuments)
        EXPECT_EQ(files.count(name) ? files.at(name) : "(missing)", OrvalithTest::readFile(golden() + "/disk/" + name))
            << name;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"bush.png", "golden_Collection_10.tsx", "rock.png", "sheet.png",
                                               "sheet.tsx", "sky.png", "tpl/crate.tx", "world.tmx"}));
    const std::string log = logText();
    EXPECT_EQ(countOf(log, "[Scene] Info: saving level to '" + dir + "/world.xml' TMX file...\n"), 1u);
    EXPECT_EQ(countOf(log, "|  Assets created: 2 TileSets, 1 layers, 1 imagelayers, 1 objectgroups.\n"), 1u);
    EXPECT_EQ(countOf(log, "|  Level 'golden' successfully saved to TMX ("), 1u);
    // The prefix and indent are gone again.
    EXPECT_EQ(countOf(log.substr(log.rfind("saved to TMX")), "\n|"), 0u);

    const int back = kit->ISceneMgr()->loadFromFile(S(dir + "/world.tmx"), nullptr);
    ASSERT_GT(back, 0);
    OrvalithTest::expectSameLevel(scene, kit->ISceneMgr()->get(back));
    EXPECT_EQ(kit->ISceneMgr()->get(back)->getCreationDate(), "Sat Dec 12 10:00:00 2026");
    expectEditorReads(dir + "/world.tmx");
}

TEST_F(LevelWriterTest, ASceneBuiltInCodeIsWrittenExactlyIntoAnArchive) {
    Scene* scene = buildScene();
    const int archives = kit->IArchiveMgr()->getCount();
    // The archive is made with ".cdc" appended; only the path's file name names the map block.
    const std::string cdc = temp.file("levels");
    ASSERT_EQ(scene->save("some/dir/world", "", S(cdc), false), 0);
    EXPECT_EQ(kit->IArchiveMgr()->getCount(), archives);
    for (const char* name : kGoldenDocuments)
        EXPECT_EQ(blockText(cdc + ".cdc", name), OrvalithTest::readFile(golden() + "/cdc/" + name)) << name;
    EXPECT_FALSE(fs::exists("some"));
    EXPECT_EQ(countOf(logText(), "|  Level 'golden' successfully saved to CDC ("), 1u);

    const int back = kit->ISceneMgr()->load(S(cdc + ".cdc"), "world.tmx", nullptr);
    ASSERT_GT(back, 0);
    OrvalithTest::expectSameLevel(scene, kit->ISceneMgr()->get(back));
}

TEST_F(LevelWriterTest, APathWithoutAFileNameNamesTheMapAfterTheLevel) {
    Scene* scene = buildScene();
    // A directory alone (either separator): the map takes the level's name (the scene's when none
    // is given), made one file name.
    const struct {
        const char* directory;
        const char* separator;
        const char* levelName;
        const char* map;
    } rows[] = {
        {"slash", "/", "", "golden.tmx"},
        {"backslash", "\\", "", "golden.tmx"},
        {"climbing", "/", "a/../b", "a_.._b.tmx"},
        {"dotted", "/", ".hidden", "_hidden.tmx"},
        {"named", "/", "world.tmx", "world.tmx"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.directory);
        const std::string dir = temp.file(row.directory);
        ASSERT_EQ(scene->save(S(dir + row.separator), row.levelName, "", false), 0);
        std::vector<std::string> maps;
        for (const auto& [name, bytes] : filesUnder(dir))
            if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmx") == 0) maps.push_back(name);
        EXPECT_EQ(maps, std::vector<std::string>{row.map});
    }
    // Into an archive, the map block is named the same way.
    const std::string cdc = temp.file("named.cdc"), other = temp.file("other.cdc");
    ASSERT_EQ(scene->save("some/dir/", "", S(cdc), false), 0);
    ASSERT_EQ(scene->save("some\\dir\\", "x/y", S(other), false), 0);
    EXPECT_NE(blockText(cdc, "golden.tmx"), "");
    EXPECT_NE(blockText(other, "x_y.tmx"), "");
    EXPECT_EQ(blockText(cdc, ".tmx"), "");
    EXPECT_EQ(blockText(other, ".tmx"), "");
    // A path with a file name keeps it, also beside a directory of that name.
    fs::create_directories(temp.file("levels/world"));
    ASSERT_EQ(scene->save(S(temp.file("levels/world")), "", "", false), 0);
    EXPECT_TRUE(fs::is_regular_file(temp.file("levels/world.tmx")));
    EXPECT_TRUE(fs::is_directory(temp.file("levels/world")));

    kit->ISceneMgr()->setName(scene->getID(), "original");
    for (const bool fromArchive : {false, true}) {
        const int back = fromArchive ? kit->ISceneMgr()->load(S(cdc), "golden.tmx", nullptr)
                                     : kit->ISceneMgr()->loadFromFile(S(temp.file("slash/golden.tmx")), nullptr);
        ASSERT_GT(back, 0);
        OrvalithTest::expectSameLevel(scene, kit->ISceneMgr()->get(back));
        kit->ISceneMgr()->close(back);
    }
    expectEditorReads(temp.file("slash/golden.tmx"));
}

TEST_F(LevelWriterTest, NumbersAreWrittenAlikeUnderACommaDecimalLocale) {
    const std::string dir = temp.path();
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE here";
    setenv("LOCPATH", dir.c_str(), 1);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "the built locale does not load";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 1.5);
    EXPECT_STREQ(probe, "1,50");  // the locale is in effect

    Scene* scene = buildScene();
    const std::string out = temp.file("out");
    const int saved = scene->save(S(out + "/world"), "", "", false);
    const int intoArchive = scene->save("world", "", S(temp.file("levels")), false);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(saved, 0);
    ASSERT_EQ(intoArchive, 0);
    for (const char* name : kGoldenDocuments) {
        EXPECT_EQ(OrvalithTest::readFile(out + "/" + name), OrvalithTest::readFile(golden() + "/disk/" + name)) << name;
        EXPECT_EQ(blockText(temp.file("levels.cdc"), name), OrvalithTest::readFile(golden() + "/cdc/" + name)) << name;
    }
}

// The editor's fixtures copied into a fresh directory, so that saving beside them is allowed.
class LevelRoundTrip : public LevelWriterTest {
protected:
    void SetUp() override {
        LevelWriterTest::SetUp();
        source = temp.file("src");
        fs::copy(fixtures(), source, fs::copy_options::recursive);
        // The demo's level in a directory of its own.
        fs::copy(here() + "/../../examples/demo/level", temp.file("demo"), fs::copy_options::recursive);
    }
    int load(const std::string& path) { return kit->ISceneMgr()->loadFromFile(S(path), nullptr); }
    std::string source;
};

TEST_F(LevelRoundTrip, EditorLevelsReadBackEqualAndWriteAgainByteForByte) {
    const std::pair<std::string, const char*> levels[] = {{source, "world-csv"},  {source, "world-base64"},
                                                          {source, "world-zlib"}, {source, "world-gzip"},
                                                          {temp.file("demo"), "world"}};
    for (const auto& [dir, level] : levels) {
        SCOPED_TRACE(level);
        const int original = load(dir + "/" + level + ".tmx");
        ASSERT_GT(original, 0);
        Scene* scene = kit->ISceneMgr()->get(original);
        const std::string tag = temp.file(level);

        // Referenced where they are: the map names the editor's tilesets, images and templates
        // (only embedded tilesets are written beside it).
        ASSERT_EQ(scene->save(S(tag + "/ref/saved"), "", "", false), 0);
        int back = load(tag + "/ref/saved.tmx");
        ASSERT_GT(back, 0);
        // The gzip map's tile layer does not load: its map size then comes from the object
        // layer's grid cells, and the object layer takes the map's size back.
        OrvalithTest::LevelCompareOptions options;
        options.objectLayerSize = std::string(level) != "world-gzip";
        OrvalithTest::LevelCompareOptions elsewhere = options;
        elsewhere.templateReferences = false;
        OrvalithTest::expectSameLevel(scene, kit->ISceneMgr()->get(back), elsewhere);
        for (const auto& [name, bytes] : filesUnder(tag + "/ref"))
            EXPECT_NE(fs::path(name).extension(), ".tx") << name << " was written beside the map";
        // Read through an absolute path, they are still named relative to the map.
        EXPECT_EQ(countOf(OrvalithTest::readFile(tag + "/ref/saved.tmx"),
                          "source=\"" + fs::relative(dir, tag + "/ref").string() + "/terrain.tsx\""),
                  1u);
        kit->ISceneMgr()->close(back);

        // Consolidated: everything written anew beside the map; read back and written again, the
        // same bytes.
        ASSERT_EQ(scene->save(S(tag + "/one/saved"), S(level), "", true), 0);
        back = load(tag + "/one/saved.tmx");
        ASSERT_GT(back, 0);
        OrvalithTest::expectSameLevel(scene, kit->ISceneMgr()->get(back), options);
        ASSERT_EQ(kit->ISceneMgr()->get(back)->save(S(tag + "/two/saved"), S(level), "", true), 0);
        EXPECT_EQ(filesUnder(tag + "/one"), filesUnder(tag + "/two"));
        kit->ISceneMgr()->close(back);

        // Into an archive, consolidated; read back and saved into another archive of the same
        // file name, the same documents.
        const std::string cdc = tag + "/level.cdc";
        ASSERT_EQ(scene->save("saved", S(level), S(cdc), true), 0);
        back = kit->ISceneMgr()->load(S(cdc), "saved.tmx", nullptr);
        ASSERT_GT(back, 0);
        OrvalithTest::expectSameLevel(scene, kit->ISceneMgr()->get(back), options);
        fs::create_directories(tag + "/again");
        ASSERT_EQ(kit->ISceneMgr()->get(back)->save("saved", S(level), S(tag + "/again/level.cdc"), true), 0);
        for (const auto& [name, bytes] : filesUnder(tag + "/two"))
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") != 0) {
                EXPECT_NE(blockText(cdc, name), "") << name;
                EXPECT_EQ(blockText(tag + "/again/level.cdc", name), blockText(cdc, name)) << name;
            }
        kit->ISceneMgr()->close(back);
        kit->ISceneMgr()->close(original);
    }
    EXPECT_EQ(kit->IArchiveMgr()->getCount(), 0);
    EXPECT_EQ(kit->IXMLMgr()->getCount(), 0);
}

TEST_F(LevelRoundTrip, SavedOverItselfFromAnotherWorkingDirectory) {
    // What the level held before it was overwritten, read from a copy beside it.
    fs::copy_file(source + "/world-csv.tmx", source + "/pristine.tmx");
    const int pristine = load(source + "/pristine.tmx");
    ASSERT_GT(pristine, 0);
    fs::create_directories(temp.file("elsewhere/deeper"));
    OrvalithTest::WorkingDirectory cwd(temp.file("elsewhere/deeper"));
    int id = load("../../src/world-csv.tmx");
    ASSERT_GT(id, 0);
    const auto editorFiles = filesUnder(source);
    ASSERT_EQ(kit->ISceneMgr()->get(id)->save("../../src/world-csv.tmx", "", "", false), 0);
    kit->ISceneMgr()->close(id);
    // Each reference relative to the map, as the editor writes them. The editor's template, which
    // the level was read with, is named as it is: written by the editor, it holds other bytes than
    // the kit would write for it, and no second template is added beside it. (The embedded
    // tileset becomes a tileset file of its own.)
    const std::string first = OrvalithTest::readFile(source + "/world-csv.tmx");
    EXPECT_EQ(countOf(first, "source=\"terrain.tsx\""), 1u);
    EXPECT_EQ(countOf(first, "source=\"props.tsx\""), 1u);
    EXPECT_EQ(countOf(first, "source=\"img/back.png\""), 1u);
    EXPECT_EQ(countOf(first, "template=\"crate.tx\""), 2u);
    const auto savedFiles = filesUnder(source);
    EXPECT_EQ(savedFiles.count("crate_2.tx"), 0u);
    for (const auto& [name, bytes] : editorFiles)
        if (name != "world-csv.tmx") {
            ASSERT_EQ(savedFiles.count(name), 1u) << name;
            EXPECT_EQ(savedFiles.at(name), bytes) << name;
        }
    id = load("../../src/world-csv.tmx");
    ASSERT_GT(id, 0);
    OrvalithTest::LevelCompareOptions options;
    options.templateReferences = false;
    OrvalithTest::expectSameLevel(kit->ISceneMgr()->get(pristine), kit->ISceneMgr()->get(id), options);
    // Saved over itself again, nothing changes and nothing is added.
    ASSERT_EQ(kit->ISceneMgr()->get(id)->save("../../src/world-csv.tmx", "", "", false), 0);
    EXPECT_TRUE(filesUnder(source) == savedFiles);
}

TEST_F(LevelWriterTest, TheMapEditorReadsWhatTheKitWrites) {
    if (editorExport("/nonexistent.tmx") == -1) GTEST_SKIP() << "map editor not installed (Debian package tiled)";
    // A file it cannot read is refused, so the check below can fail.
    OrvalithTest::writeFile(temp.file("broken.tmx"), "<map orientation=\"orthogonal\"");
    EXPECT_NE(editorExport(temp.file("broken.tmx")), 0);
    Scene* scene = buildScene();
    ASSERT_EQ(scene->save(S(temp.file("disk/world")), "", "", false), 0);
    EXPECT_EQ(editorExport(temp.file("disk/world.tmx")), 0);
    for (const char* level : {"world-csv", "world-zlib"}) {
        const int id = kit->ISceneMgr()->loadFromFile(S(fixtures() + "/" + level + ".tmx"), nullptr);
        ASSERT_GT(id, 0);
        for (const bool consolidate : {false, true}) {
            const std::string dir = temp.file(std::string(level) + (consolidate ? "-all" : "-ref"));
            ASSERT_EQ(kit->ISceneMgr()->get(id)->save(S(dir + "/saved"), "", "", consolidate), 0);
            EXPECT_EQ(editorExport(dir + "/saved.tmx"), 0) << level << (consolidate ? " consolidated" : "");
        }
        kit->ISceneMgr()->close(id);
    }
}

// The value of the first property named name in a JSON export of the map editor, its escapes
// undone ("(missing)" when there is none).
// The one object of a level's object layer 1; null (with a failure) when there is not exactly one.
const SceneObject* onlyObject(Scene* scene) {
    SceneLayerObject* layer = scene ? scene->accessLayerObject(1) : nullptr;
    if (!layer) {
        ADD_FAILURE() << "no object layer 1";
        return nullptr;
    }
    layer->objectImpl()->syncIfSafe(layer);
    if (layer->objectImpl()->objects.size() != 1) {
        ADD_FAILURE() << layer->objectImpl()->objects.size() << " objects in layer 1";
        return nullptr;
    }
    return layer->objectImpl()->objects[0];
}

// A level as the map editor keeps text properties: one holding a newline as the element's text,
// one as its value.
const char* const kTextLevel =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<map version=\"1.10\" tiledversion=\"1.10.2\" orientation=\"orthogonal\" renderorder=\"right-down\" "
    "width=\"4\" height=\"4\" tilewidth=\"8\" tileheight=\"8\" infinite=\"0\" nextlayerid=\"2\" nextobjectid=\"2\">\n"
    " <objectgroup id=\"1\" name=\"notes\">\n"
    "  <object id=\"1\" name=\"sign\" x=\"8\" y=\"8\" width=\"8\" height=\"8\">\n"
    "   <properties>\n"
    "    <property name=\"body\">first line\nsecond line</property>\n"
    "    <property name=\"title\" value=\"one line\"/>\n"
    "   </properties>\n"
    "  </object>\n"
    " </objectgroup>\n"
    "</map>\n";

TEST_F(LevelWriterTest, MultiLineTextPropertiesKeepTheirTextThroughSavesAndTheMapEditor) {
    OrvalithTest::writeFile(temp.file("text.tmx"), kTextLevel);
    Scene* level = kit->ISceneMgr()->get(kit->ISceneMgr()->loadFromFile(S(temp.file("text.tmx")), nullptr));
    ASSERT_NE(level, nullptr);
    SceneLayerObject* notes = level->accessLayerObject(1);
    ASSERT_NE(notes, nullptr);
    notes->objectImpl()->syncIfSafe(notes);
    ASSERT_EQ(notes->objectImpl()->objects.size(), 1u);
    SceneObject::PIMPL& sign = *notes->objectImpl()->objects[0]->impl();
    EXPECT_EQ(sign.properties["body"], "first line\nsecond line");
    EXPECT_EQ(sign.properties["title"], "one line");
    // What an XML reader turns into spaces in an attribute, or into a newline anywhere: newline,
    // carriage return and tab, alone and together; and in a map property.
    const std::map<std::string, std::string> expected = {{"body", "first line\nsecond line"},
                                                         {"title", "one line"},
                                                         {"controls", "line1\nline2\r\ntab\tend"},
                                                         {"return", "\r"},
                                                         {"tabbed", "\ta\t"}};
    for (const auto& [name, value] : expected) sign.properties[S(name)] = S(value);
    level->impl()->creationDate = "Sat Dec 12\r\n10:00:00 2026";

    auto expectTexts = [&](Scene* scene, const std::string& label) {
        SCOPED_TRACE(label);
        const SceneObject* only = onlyObject(scene);
        ASSERT_NE(only, nullptr);
        const SceneObject::PIMPL& o = *only->impl();
        std::map<std::string, std::string> read;
        for (const auto& [name, value] : o.properties) read[name.c_str()] = value.c_str();
        EXPECT_EQ(read, expected);
    };
    // Each under a name of its own: a level cannot be read while a scene holds its name.
    const std::string tmx = temp.file("saved/saved.tmx");
    const std::string cdc = temp.file("text.cdc");
    ASSERT_EQ(level->save(S(tmx), "saved", "", false), 0);
    ASSERT_EQ(level->save("archived", "archived", S(cdc), false), 0);
    // As the editor writes them: the text of the element, a carriage return as a reference.
    const std::string saved = OrvalithTest::readFile(tmx);
    EXPECT_EQ(countOf(saved, "<property name=\"controls\">line1\nline2&#13;\ntab\tend</property>"), 1u) << saved;
    EXPECT_EQ(countOf(saved, "<property name=\"title\" value=\"one line\"/>"), 1u) << saved;
    EXPECT_EQ(countOf(blockText(cdc, "archived.tmx"), "line2&#13;\ntab"), 1u);

    Scene* fromDisk = kit->ISceneMgr()->get(kit->ISceneMgr()->loadFromFile(S(tmx), nullptr));
    expectTexts(fromDisk, "disk");
    EXPECT_EQ(fromDisk->getCreationDate(), "Sat Dec 12\r\n10:00:00 2026");
    expectTexts(kit->ISceneMgr()->get(kit->ISceneMgr()->load(S(cdc), "archived.tmx", nullptr)), "archive");
    if (!OrvalithTest::mapEditorInstalled()) GTEST_SKIP() << OrvalithTest::kNoMapEditor << " (the kit's own reading was checked)";
    // The editor's reading of the kit's save, as its JSON export states it.
    const std::string json = temp.file("saved/saved-editor.json");
    ASSERT_EQ(OrvalithTest::runMapEditor("tiled --export-map json '" + tmx + "' '" + json + "'", temp.path()), 0)
        << OrvalithTest::readFile(temp.file("editor.log"));
    const std::string exportedJson = OrvalithTest::readFile(json);
    for (const auto& [name, value] : expected) EXPECT_EQ(editorJsonProperty(exportedJson, name), value) << name;
    // Its own files, read by the kit. It writes a carriage return before a line feed raw into a
    // text, where every XML reader takes the pair for a line feed: those the editor's files cannot keep.
    const std::string exported = temp.file("saved/saved-editor.tmx");
    ASSERT_EQ(OrvalithTest::runMapEditor("tiled --export-map tmx '" + tmx + "' '" + exported + "'", temp.path()), 0)
        << OrvalithTest::readFile(temp.file("editor.log"));
    Scene* editorLevel = kit->ISceneMgr()->get(kit->ISceneMgr()->loadFromFile(S(exported), nullptr));
    const SceneObject* only = onlyObject(editorLevel);
    ASSERT_NE(only, nullptr);
    const SceneObject::PIMPL& o = *only->impl();
    for (const auto& [name, value] : expected)
        if (value.find("\r\n") == std::string::npos) {
            EXPECT_EQ(o.properties.count(S(name)) ? o.properties.at(S(name)) : "(missing)", S(value)) << name;
        }
}

TEST_F(LevelWriterTest, EveryPropertyValueComesBackFromASaveThroughTheKitAndTheMapEditor) {
    std::string properties;
    for (size_t i = 0; i < kPropertyValues.size(); ++i)
        properties += "    <property name=\"v" + std::to_string(i) + "\" value=\"" + editorAttribute(kPropertyValues[i]) +
                      "\"/>\n";
    OrvalithTest::writeFile(temp.file("values.tmx"),
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<map version=\"1.10\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"4\" "
                            "height=\"4\" tilewidth=\"8\" tileheight=\"8\" infinite=\"0\" nextlayerid=\"2\" "
                            "nextobjectid=\"2\">\n <objectgroup id=\"1\" name=\"notes\">\n"
                            "  <object id=\"1\" name=\"sign\" x=\"8\" y=\"8\" width=\"8\" height=\"8\">\n"
                            "   <properties>\n" +
                                properties + "   </properties>\n  </object>\n </objectgroup>\n</map>\n");
    auto expectValues = [](Scene* scene, const std::string& label) {
        SCOPED_TRACE(label);
        const SceneObject* only = onlyObject(scene);
        ASSERT_NE(only, nullptr);
        const SceneObject::PIMPL& o = *only->impl();
        for (size_t i = 0; i < kPropertyValues.size(); ++i) {
            const String name = S("v" + std::to_string(i));
            EXPECT_EQ(o.properties.count(name) ? std::string(o.properties.at(name).c_str()) : "(missing)",
                      kPropertyValues[i])
                << "value " << i;
        }
    };
    Scene* level = kit->ISceneMgr()->get(kit->ISceneMgr()->loadFromFile(S(temp.file("values.tmx")), nullptr));
    expectValues(level, "read");
    ASSERT_NE(level, nullptr);
    const std::string tmx = temp.file("saved/saved.tmx");
    const std::string cdc = temp.file("values.cdc");
    ASSERT_EQ(level->save(S(tmx), "saved", "", false), 0);
    ASSERT_EQ(level->save("archived", "archived", S(cdc), false), 0);
    expectValues(kit->ISceneMgr()->get(kit->ISceneMgr()->loadFromFile(S(tmx), nullptr)), "saved on disk");
    expectValues(kit->ISceneMgr()->get(kit->ISceneMgr()->load(S(cdc), "archived.tmx", nullptr)), "saved into an archive");
    if (!OrvalithTest::mapEditorInstalled()) GTEST_SKIP() << OrvalithTest::kNoMapEditor << " (the kit's own reading was checked)";
    // The editor reads the original and the kit's save alike.
    for (const std::string& map : {temp.file("values.tmx"), tmx}) {
        SCOPED_TRACE(map);
        const std::string json = map.substr(0, map.size() - 4) + "-editor.json";
        ASSERT_EQ(OrvalithTest::runMapEditor("tiled --export-map json '" + map + "' '" + json + "'", temp.path()), 0)
            << OrvalithTest::readFile(temp.file("editor.log"));
        const std::string exported = OrvalithTest::readFile(json);
        for (size_t i = 0; i < kPropertyValues.size(); ++i)
            EXPECT_EQ(editorJsonProperty(exported, "v" + std::to_string(i)), kPropertyValues[i]) << "value " << i;
    }
}

// The next layer and object ids written into a saved map, or -1 each when it has none.
std::pair<int, int> nextIds(const std::string& map) {
    auto number = [&map](const std::string& attribute) {
        const size_t at = map.find(" " + attribute + "=\"");
        return at == std::string::npos ? -1 : std::atoi(map.c_str() + at + attribute.size() + 3);
    };
    return {number("nextlayerid"), number("nextobjectid")};
}

TEST_F(LevelWriterTest, SavedMapsGiveTheNextIdsAndLoadWholeWithWhatIsAddedAtThem) {
    // The golden scene's highest layer ID is 4 and its highest object ID 12.
    Scene* scene = buildScene();
    const std::string cdc = temp.file("ids.cdc");
    ASSERT_EQ(scene->save(S(temp.file("plain/ids.tmx")), "", "", false), 0);
    ASSERT_EQ(scene->save(S(temp.file("all/ids.tmx")), "", "", true), 0);
    ASSERT_EQ(scene->save("ids", "", S(cdc), false), 0);
    ASSERT_EQ(scene->save("all", "", S(cdc), true), 0);
    const std::pair<int, int> expected = {5, 13};
    for (const std::string& map : {OrvalithTest::readFile(temp.file("plain/ids.tmx")),
                                   OrvalithTest::readFile(temp.file("all/ids.tmx")), blockText(cdc, "ids.tmx"),
                                   blockText(cdc, "all.tmx")})
        EXPECT_EQ(nextIds(map), expected) << map;

    // Another program adds a layer and an object at those ids; the level loads whole.
    std::string map = OrvalithTest::readFile(temp.file("plain/ids.tmx"));
    const auto [layerID, objectID] = nextIds(map);
    const std::string object = "<object id=\"" + std::to_string(objectID) + "\" name=\"added\" x=\"0\" y=\"0\" "
                               "width=\"8\" height=\"8\"/>";
    const size_t things = map.find("</objectgroup>");
    ASSERT_NE(things, std::string::npos);
    map.insert(things, object);
    map.insert(map.rfind("</map>"), "<objectgroup id=\"" + std::to_string(layerID) + "\" name=\"added\">" + object +
                                        "</objectgroup>\n");
    OrvalithTest::writeFile(temp.file("plain/edited.tmx"), map);
    const size_t logged = logText().size();
    Scene* edited = kit->ISceneMgr()->get(kit->ISceneMgr()->loadFromFile(S(temp.file("plain/edited.tmx")), nullptr));
    ASSERT_NE(edited, nullptr);
    const std::string lines = logText().substr(logged);
    EXPECT_EQ(countOf(lines, "TMX successfully loaded"), 1u) << lines;
    EXPECT_EQ(countOf(lines, "skipped"), 0u) << lines;
    for (const int id : {4, 5}) {
        SceneLayerObject* layer = edited->accessLayerObject(id);
        ASSERT_NE(layer, nullptr) << id;
        layer->objectImpl()->syncIfSafe(layer);
        const auto& objects = layer->objectImpl()->objects;
        EXPECT_EQ(std::count_if(objects.begin(), objects.end(),
                                [&](const SceneObject* o) { return o->getID() == objectID && o->getName() == "added"; }),
                  1)
            << id;
    }
    // The map editor reads them as written.
    if (!OrvalithTest::mapEditorInstalled()) GTEST_SKIP() << OrvalithTest::kNoMapEditor << " (the kit's own reading was checked)";
    ASSERT_EQ(OrvalithTest::runMapEditor("tiled --export-map tmx '" + temp.file("plain/ids.tmx") + "' '" +
                                             temp.file("plain/ids-editor.tmx") + "'",
                                         temp.path()),
              0)
        << OrvalithTest::readFile(temp.file("editor.log"));
    EXPECT_EQ(nextIds(OrvalithTest::readFile(temp.file("plain/ids-editor.tmx"))), expected);
}

// Every object id a saved map gives, in document order.
std::vector<int> objectIds(const std::string& map) {
    std::vector<int> ids;
    for (size_t at = map.find("<object id=\""); at != std::string::npos; at = map.find("<object id=\"", at + 1))
        ids.push_back(std::atoi(map.c_str() + at + 12));
    return ids;
}

TEST_F(LevelWriterTest, SavedObjectIdsAreUniqueAcrossTheMapAndTheNextIdsNeverGoBack) {
    // The editor retired layers up to 8 and objects up to 49; group 3 is empty.
    OrvalithTest::writeFile(temp.file("retired.tmx"),
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<map version=\"1.10\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"4\" "
                            "height=\"4\" tilewidth=\"8\" tileheight=\"8\" infinite=\"0\" nextlayerid=\"9\" "
                            "nextobjectid=\"50\">\n"
                            " <objectgroup id=\"1\" name=\"a\">\n"
                            "  <object id=\"1\" name=\"first\" x=\"8\" y=\"8\" width=\"8\" height=\"8\"/>\n"
                            " </objectgroup>\n"
                            " <objectgroup id=\"3\" name=\"b\"/>\n"
                            "</map>\n");
    Scene* level = kit->ISceneMgr()->get(kit->ISceneMgr()->loadFromFile(S(temp.file("retired.tmx")), nullptr));
    ASSERT_NE(level, nullptr);
    const std::string cdc = temp.file("retired.cdc");
    // Each way of saving, with the map it wrote.
    auto saveAll = [&](const std::string& name) {
        std::map<std::string, std::string> maps;
        EXPECT_EQ(level->save(S(temp.file("plain/" + name + ".tmx")), "", "", false), 0);
        EXPECT_EQ(level->save(S(temp.file("whole/" + name + ".tmx")), "", "", true), 0);
        EXPECT_EQ(level->save(S(name), "", S(cdc), false), 0);
        maps["plain"] = OrvalithTest::readFile(temp.file("plain/" + name + ".tmx"));
        maps["consolidated"] = OrvalithTest::readFile(temp.file("whole/" + name + ".tmx"));
        maps["archive"] = blockText(cdc, name + ".tmx");
        return maps;
    };
    for (const auto& [how, map] : saveAll("asread")) {
        SCOPED_TRACE(how);
        EXPECT_EQ(nextIds(map), std::make_pair(9, 50)) << map;
        EXPECT_EQ(objectIds(map), std::vector<int>{1});
    }

    // The game adds one object to each group: each layer numbers its own from the same first id.
    for (const int layerID : {1, 3}) {
        auto* added = new (std::nothrow) SceneObject();
        added->impl()->name = "added";
        added->impl()->width = added->impl()->height = 8.0f;
        added->recalculateBounds();
        ASSERT_GT(level->accessLayerObject(layerID)->addObject(added), 0);
    }
    std::set<int> held;
    for (const int layerID : {1, 3}) {
        SceneLayerObject* layer = level->accessLayerObject(layerID);
        layer->objectImpl()->syncIfSafe(layer);
        for (const SceneObject* o : layer->objectImpl()->objects) held.insert(o->getID());
    }
    ASSERT_LT(held.size(), 3u) << "the layers no longer give one id twice; the fixture shows nothing";
    for (const auto& [how, map] : saveAll("added")) {
        SCOPED_TRACE(how);
        const std::vector<int> ids = objectIds(map);
        ASSERT_EQ(ids.size(), 3u) << map;
        EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), 3u) << map;
        // Unique ids are kept: the first one of the map and the first of the two alike.
        EXPECT_EQ(ids[0], 1);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), *held.rbegin()), 1) << map;
        const auto [nextLayer, nextObject] = nextIds(map);
        EXPECT_EQ(nextLayer, 9);
        EXPECT_GT(nextObject, *std::max_element(ids.begin(), ids.end()));
        EXPECT_GE(nextObject, 50);
    }
    // Read back, every object is there.
    const size_t logged = logText().size();
    Scene* back = kit->ISceneMgr()->get(kit->ISceneMgr()->loadFromFile(S(temp.file("plain/added.tmx")), nullptr));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(countOf(logText().substr(logged), "skipped"), 0u) << logText().substr(logged);
    size_t objects = 0;
    for (const int layerID : {1, 3}) {
        SceneLayerObject* layer = back->accessLayerObject(layerID);
        ASSERT_NE(layer, nullptr);
        layer->objectImpl()->syncIfSafe(layer);
        objects += layer->objectImpl()->objects.size();
    }
    EXPECT_EQ(objects, 3u);
}

// Runs body in a child process and hands back its result (INT_MIN when the child died first).
int inChild(const std::function<int()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return INT_MIN;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const int result = body();
        if (::write(fds[1], &result, sizeof result) != sizeof result) ::_exit(2);
        ::_exit(0);
    }
    ::close(fds[1]);
    int result = INT_MIN;
    if (child < 0 || ::read(fds[0], &result, sizeof result) != sizeof result) result = INT_MIN;
    ::close(fds[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return result;
}

// Drops root, whom permissions do not stop; false when that is refused.
bool becomeNobody() { return ::getuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0); }

// An autosave: a level with a moving object saved 1,000 times into one archive, as a game saves
// every minute. Every save returns 0, the last loads back with the object where it was saved, and
// the archive reopens and packs, the level loading the same after it.
TEST_F(LevelWriterTest, AnAutosaveIntoOneArchiveGoesOnSaving) {
    Scene* scene = buildScene();
    SceneObject* box = scene->accessLayerObject(4)->getObjectByID(1);
    ASSERT_NE(box, nullptr);
    OrvalithTest::WorkingDirectory here(temp.path());
    float x = 0, y = 0;
    for (int save = 0; save < 1000; ++save) {
        x = 1.25f + 0.5f * float(save);
        y = 2.0f + 0.25f * float(save % 37);
        box->setPosition(x, y);
        ASSERT_EQ(scene->save("world", "", "save.cdc", false), 0) << "save " << save + 1;
    }
    auto loadsAsSaved = [&] {
        const int back = kit->ISceneMgr()->load("save.cdc", "world.tmx", nullptr);
        ASSERT_GT(back, 0);
        SceneObject* moved = kit->ISceneMgr()->get(back)->accessLayerObject(4)->getObjectByID(1);
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->getX(), x);
        EXPECT_EQ(moved->getY(), y);
        OrvalithTest::expectSameLevel(scene, kit->ISceneMgr()->get(back));
        kit->ISceneMgr()->close(back);
    };
    loadsAsSaved();
    EXPECT_EQ(kit->IArchiveMgr()->defrag("save.cdc", 0), 0);
    loadsAsSaved();
}

TEST_F(LevelWriterTest, AFailedSaveDestroysNothingAndLeavesNoTemporary) {
    const std::string mapFailed = "|  Error: Failed to save TMX level 'golden' to TMX (Code: -767).\n";
    struct Row {
        const char* label;
        bool intoArchive;
        // Prepares the saved level's directory (or archive) after the first save, in the parent.
        std::function<void(const std::string&)> prepare;
        // Runs in the child before the second save.
        std::function<bool()> limit;
        int code;
        std::string line;
    } rows[] = {
        {"the map write cut by the file size limit", false, [](const std::string&) {},
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit = {2048, 2048};
             return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
         },
         -767, mapFailed},
        {"a read-only save directory", false, [](const std::string& dir) { ::chmod(dir.c_str(), 0555); },
         becomeNobody, -767, mapFailed},
        {"a read-only archive", true, [](const std::string& cdc) { ::chmod(cdc.c_str(), 0444); }, becomeNobody, -24,
         "|  Error: archive '"},
        // The map would name a file that cannot be written: it is not written either.
        {"one template failing", false,
         [](const std::string& dir) {
             // A file in the place of the template's directory: no file can go under it.
             fs::remove_all(dir + "/tpl");
             OrvalithTest::writeFile(dir + "/tpl", "not a directory");
         },
         [] { return true; }, -767, mapFailed},
    };
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Scene* scene = buildScene();
        const std::string where = temp.file("row" + std::to_string(++n));
        const std::string target = row.intoArchive ? where + ".cdc" : where;
        if (row.intoArchive) ASSERT_EQ(scene->save("world", "", S(target), false), 0);
        else ASSERT_EQ(scene->save(S(where + "/world"), "", "", false), 0);
        row.prepare(target);
        const auto before = row.intoArchive ? std::map<std::string, std::string>{{"cdc", OrvalithTest::readFile(target)}}
                                            : filesUnder(where);
        // The second save would write another map.
        scene->setBackgroundColor(0x55667788);
        const size_t lines = countOf(logText(), row.line);
        const int code = inChild([&] {
            if (!row.limit()) return INT_MIN + 1;
            return row.intoArchive ? scene->save("world", "", S(target), false)
                                   : scene->save(S(where + "/world"), "", "", false);
        });
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(countOf(logText(), row.line), lines + 1) << row.line;
        const auto after = row.intoArchive ? std::map<std::string, std::string>{{"cdc", OrvalithTest::readFile(target)}}
                                           : filesUnder(where);
        std::vector<std::string> namesBefore, namesAfter;
        for (const auto& entry : before) namesBefore.push_back(entry.first);
        for (const auto& entry : after) namesAfter.push_back(entry.first);
        EXPECT_EQ(namesBefore, namesAfter) << "a temporary file was left, or a file went";
        EXPECT_TRUE(before == after) << "a file of the first save changed";
        ::chmod(target.c_str(), 0755);
        kit->ISceneMgr()->close(scene->getID());
    }
}

TEST_F(LevelWriterTest, ASaveThatFailsLeavesNoDirectoryItMade) {
    Scene* scene = buildScene();
    // The map's directories and the template's are made by the save.
    const std::string dir = temp.file("new");
    int code = 0;
    {
        OrvalithTest::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok());
        code = scene->save(S(dir + "/deeper/world"), "", "", false);
    }
    EXPECT_EQ(code, -767);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(scene->save(S(dir + "/deeper/world"), "", "", false), 0);
    EXPECT_TRUE(fs::exists(dir + "/deeper/tpl/crate.tx"));
    EXPECT_TRUE(fs::exists(dir + "/deeper/world.tmx"));
}

// Into an archive the save makes: a save that fails leaves neither the archive nor its directory.
TEST_F(LevelWriterTest, ASaveIntoANewArchiveThatFailsLeavesNoArchiveNorDirectoryItMade) {
    Scene* scene = buildScene();
    const std::string dir = temp.file("t"), cdc = dir + "/game.cdc";
    ASSERT_EQ(scene->save("world", "", S(cdc), false), 0);
    const unsigned long long whole = fs::file_size(cdc);
    fs::remove_all(dir);
    // Too short for the empty archive; room for it alone; for part of the blocks; for all but a byte.
    for (const unsigned long long room : {1000ull, 16648ull, (16648 + whole) / 2, whole - 1}) {
        SCOPED_TRACE("file size limit " + std::to_string(room));
        int code = 0;
        {
            OrvalithTest::FileSizeLimit limit(room);
            ASSERT_TRUE(limit.ok());
            code = scene->save("world", "", S(cdc), false);
        }
        EXPECT_LT(code, 0);
        EXPECT_FALSE(fs::exists(cdc)) << (fs::exists(cdc) ? std::to_string(fs::file_size(cdc)) + " bytes left" : "");
        EXPECT_FALSE(fs::exists(dir));
        EXPECT_EQ(kit->IArchiveMgr()->getCount(), 0);
    }
    ASSERT_EQ(scene->save("world", "", S(cdc), false), 0);
    Scene* back = kit->ISceneMgr()->get(kit->ISceneMgr()->load(S(cdc), "world.tmx", nullptr));
    ASSERT_NE(back, nullptr);
    kit->ISceneMgr()->close(back->getID());
}

// Every name under the working directory with its kind, links not followed: "d keep", "l link".
std::set<std::string> treeHere() {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(".", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::file_status st = it->symlink_status();
        const char* kind = fs::is_symlink(st) ? "l " : fs::is_directory(st) ? "d " : "f ";
        names.insert(kind + it->path().lexically_relative(".").generic_string());
    }
    return names;
}

// A save counts as made only the directories its own mkdir created, and a failed one removes only
// those: a directory of the user's reached through one the save had to make ("ghost/../keep"),
// named with '.' or '..', or through a symbolic link stays, in a save to disk and into an archive.
TEST_F(LevelWriterTest, AFailedSaveRemovesOnlyTheDirectoriesItMade) {
    Scene* scene = buildScene();
    const auto mkdirs = [](std::vector<const char*> dirs) {
        return [dirs] {
            for (const char* dir : dirs) EXPECT_EQ(::mkdir(dir, 0700), 0) << dir;
        };
    };
    struct Layout {
        const char* label;
        std::function<void()> prepare;  // the user's directories, in the working directory
        const char* dir;                // where the save goes: the map's directory, or the archive's
    } layouts[] = {
        {"through a missing directory and '..'", mkdirs({"keep"}), "ghost/../keep"},
        {"through two missing directories and '..' twice", mkdirs({"keep"}), "a/b/../../keep/sub"},
        {"'.' in the part the save makes", mkdirs({"keep"}), "keep/./new"},
        {"a directory of the user's named twice", mkdirs({"keep"}), "keep/../keep/new"},
        {"through a symbolic link to a directory",
         [] {
             EXPECT_EQ(::mkdir("real", 0700), 0);
             EXPECT_EQ(::symlink("real", "link"), 0);
         },
         "link/new/deeper"},
        {"every directory there already", mkdirs({"keep", "keep/in"}), "keep/in"},
    };
    int n = 0;
    for (const Layout& layout : layouts) {
        for (const bool intoArchive : {false, true}) {
            // The limits: the map cut short; no room for the archive; room for the empty archive alone.
            const std::vector<unsigned long long> rooms = intoArchive ? std::vector<unsigned long long>{1000, 16648}
                                                                      : std::vector<unsigned long long>{64};
            for (const unsigned long long room : rooms) {
                SCOPED_TRACE(std::string(layout.label) + (intoArchive ? ", into an archive" : ", to disk") +
                             ", file size limit " + std::to_string(room));
                const std::string where = temp.file("layout" + std::to_string(++n));
                ASSERT_TRUE(fs::create_directory(where));
                OrvalithTest::WorkingDirectory cwd(where);
                layout.prepare();
                const std::set<std::string> before = treeHere();
                const String target = S(std::string(layout.dir) + (intoArchive ? "/new.cdc" : "/world"));
                const auto saveIt = [&] {
                    return intoArchive ? scene->save("world", "", target, false) : scene->save(target, "", "", false);
                };
                int code = 0;
                {
                    OrvalithTest::FileSizeLimit limit(room);
                    ASSERT_TRUE(limit.ok());
                    code = saveIt();
                }
                EXPECT_LT(code, 0);
                EXPECT_EQ(treeHere(), before) << "a failed save changed the directories";
                EXPECT_EQ(kit->IArchiveMgr()->getCount(), 0);
                // With room, the same save makes what it needs.
                EXPECT_EQ(saveIt(), 0);
                EXPECT_NE(treeHere(), before);
            }
        }
    }
}

TEST_F(LevelWriterTest, NoNameLeadsOutOfTheSaveDirectory) {
    Scene* scene = buildScene();
    // A sheet named to climb out, one with control characters and one with a long name (a Tile
    // owning its image keeps room for the image's prefix).
    const std::string longName(56, 'n');
    int gid = 20;
    for (const std::string& name : {std::string("a/../../b"), std::string("ctl\x01\x1f"), longName}) {
        const int tile = kit->ITileMgr()->create(S(name), 10);
        ASSERT_GT(tile, 0) << name;
        kit->ITileMgr()->get(tile)->assignImage(makeImage("px" + std::to_string(gid), 8, 8, gid), true);
        ASSERT_EQ(scene->createTileSet(tile, gid), gid);
        gid += 2;
    }
    const int sky = makeImage("img/../../sky", 8, 8, 9);
    ASSERT_GT(sky, 0);
    scene->accessLayerImage(2)->setImage(sky);
    // An image of 63 characters in the empty slot.
    const std::string longImage(63, 'i');
    ASSERT_EQ(scene->createLayer("long", SLT_IMAGE, 3, 0, 0), 3);
    ASSERT_TRUE(scene->accessLayerImage(3)->setImage(makeImage(longImage, 8, 8, 5)));
    scene->accessLayerImage(3)->setSource("", "", "", SSM_INTERNAL);
    SceneLayerObject* things = scene->accessLayerObject(4);
    const std::string absolute = temp.file("abs/abs.tx");
    for (const auto& [id, reference] : {std::pair<int, std::string>{20, "../../t.tx"}, {21, absolute}, {22, "../t.tx"}}) {
        SceneObject* object = addObject(things, id, "placed", 8, 8, 8, 8);
        object->impl()->templateRef = S(reference);
    }
    const std::string dir = temp.file("out/inner");
    auto around = [&] {
        auto all = filesUnder(temp.path());
        for (auto it = all.begin(); it != all.end();)
            it = it->first.rfind("out/inner/", 0) == 0 || temp.file(it->first) == logPath ? all.erase(it) : std::next(it);
        return all;
    };
    const auto before = around();
    ASSERT_EQ(scene->save(S(dir + "/level"), S("../../x"), "", false), 0);
    EXPECT_TRUE(around() == before) << "a file outside the save directory was written";
    const auto files = filesUnder(dir);
    for (const char* name : {"level.tmx", "a_.._.._b.tsx", "a_.._.._b.png", "ctl__.tsx", "ctl__.png",
                             "_._.._x_Collection_10.tsx", "img_.._.._sky.png", "t.tx", "abs.tx", "t_2.tx"})
        EXPECT_EQ(files.count(name), 1u) << name;
    EXPECT_EQ(files.count(longName + ".tsx"), 1u);
    EXPECT_EQ(files.count(longImage + ".png"), 1u);
    const std::string map = files.count("level.tmx") ? files.at("level.tmx") : "";
    EXPECT_EQ(countOf(map, "template=\"t.tx\""), 1u);
    EXPECT_EQ(countOf(map, "template=\"abs.tx\""), 1u);
    EXPECT_EQ(countOf(map, "template=\"t_2.tx\""), 1u);
    const int back = kit->ISceneMgr()->loadFromFile(S(dir + "/level.tmx"), nullptr);
    ASSERT_GT(back, 0);
    OrvalithTest::LevelCompareOptions options;
    options.templateReferences = false;
    OrvalithTest::expectSameLevel(scene, kit->ISceneMgr()->get(back), options);
    expectEditorReads(dir + "/level.tmx");
}

TEST_F(LevelWriterTest, SheetsAndImagesOfOneNameFromTwoDirectoriesKeepTheirPixels) {
    for (const char* sub : {"a", "b"}) {
        fs::create_directories(temp.file(sub));
        const int seed = sub[0] == 'a' ? 1 : 7;
        ASSERT_TRUE(kit->IImageMgr()->get(makeImage(std::string("tiles-") + sub, 16, 8, seed))
                        ->saveToPNG(S(temp.file(std::string(sub) + "/tiles.png"))));
        ASSERT_TRUE(kit->IImageMgr()->get(makeImage(std::string("rock-") + sub, 8, 8, seed + 1))
                        ->saveToPNG(S(temp.file(std::string(sub) + "/rock.png"))));
    }
    const int id = kit->ISceneMgr()->create("pair", 0);
    Scene* scene = kit->ISceneMgr()->get(id);
    ASSERT_EQ(scene->createTileSetFromFile(S(temp.file("a/tiles.png")), 1, 8, 8), 1);
    ASSERT_EQ(scene->createTileSetFromFile(S(temp.file("b/tiles.png")), 3, 8, 8), 3);
    ASSERT_EQ(scene->createTileSetFromFile(S(temp.file("a/rock.png")), 5, -1, -1), 5);
    ASSERT_EQ(scene->createTileSetFromFile(S(temp.file("b/rock.png")), 6, -1, -1), 6);
    ASSERT_EQ(scene->createLayer("cells", SLT_TILE, 1, 6, 1), 1);
    SceneLayerTile* layer = scene->accessLayerTile(1);
    layer->setCellWidth(8);
    layer->setCellHeight(8);
    for (int c = 0; c < 6; ++c) layer->setCellValue(0, c, static_cast<unsigned>(c + 1));

    ASSERT_EQ(scene->save(S(temp.file("out/pair")), "", "", false), 0);
    const auto files = filesUnder(temp.file("out"));
    for (const char* name : {"tiles.tsx", "tiles.png", "tiles_3.tsx", "tiles_3.png", "rock.tsx", "rock.png",
                             "rock_6.tsx", "rock_6.png"})
        EXPECT_EQ(files.count(name), 1u) << name;
    ASSERT_EQ(scene->save("pair", "", S(temp.file("pair.cdc")), false), 0);
    kit->ISceneMgr()->setName(id, "original");
    for (const bool fromArchive : {false, true}) {
        SCOPED_TRACE(fromArchive ? "archive" : "disk");
        const int back = fromArchive ? kit->ISceneMgr()->load(S(temp.file("pair.cdc")), "pair.tmx", nullptr)
                                     : kit->ISceneMgr()->loadFromFile(S(temp.file("out/pair.tmx")), nullptr);
        ASSERT_GT(back, 0);
        OrvalithTest::expectSameLevel(scene, kit->ISceneMgr()->get(back));
        kit->ISceneMgr()->close(back);
    }
    expectEditorReads(temp.file("out/pair.tmx"));
}

// The pixels of a PNG file as RGBA values, row by row (empty when it cannot be read).
std::vector<SDL_Color> pngPixels(const std::string& path, int& width, int& height) {
    std::vector<SDL_Color> out;
    ImageMgr* images = Main::Instance()->IImageMgr();
    const int id = images->loadFromFile(S(path), "");
    Image* image = images->get(id);
    SDL_Surface* s = image ? image->getSurface() : nullptr;
    width = s ? s->w : 0;
    height = s ? s->h : 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            SDL_Color c{};
            SDL_ReadSurfacePixel(s, x, y, &c.r, &c.g, &c.b, &c.a);
            out.push_back(c);
        }
    if (id > 0) images->close(id);
    return out;
}

TEST_F(LevelWriterTest, TheMapEditorDrawsASavedLevelAsTheKitDoes) {
    if (std::system("command -v tmxrasterizer >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "map editor not installed (Debian package tiled)";
    // An opaque sheet of 4 distinct tiles, an opaque tile layer with all eight flip combinations,
    // a half-transparent tile layer over it, an image layer and an object layer (hidden).
    const int id = kit->ISceneMgr()->create("built", 0);
    Scene* scene = kit->ISceneMgr()->get(id);
    scene->setBackgroundColor(0x204060FF);
    const int sheetImage = makeImage("drawn-sheet", 16, 16, 5);
    SDL_Surface* sheet = kit->IImageMgr()->get(sheetImage)->getSurface();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            SDL_WriteSurfacePixel(sheet, x, y, static_cast<Uint8>(x * 15), static_cast<Uint8>(y * 15),
                                  static_cast<Uint8>((x / 8) * 100 + (y / 8) * 50), 255);
    const int tile = kit->ITileMgr()->create("drawn", 10);
    kit->ITileMgr()->get(tile)->assignImage(sheetImage, true);
    kit->ITileMgr()->get(tile)->setOffset(true, 8, 8);
    ASSERT_EQ(scene->createTileSet(tile, 1), 1);
    const unsigned ground[] = {1, 2 | H, 3 | V, 4 | H | V, 2 | D, 1 | H | D, 4 | V | D, 3 | H | V | D, 0};
    const unsigned over[] = {0, 1 | D, 0, 2 | V, 0, 0, 3 | H | D, 0, 4};
    for (int l = 1; l <= 2; ++l) {
        ASSERT_EQ(scene->createLayer(l == 1 ? "ground" : "over", SLT_TILE, l, 3, 3), l);
        SceneLayerTile* layer = scene->accessLayerTile(l);
        layer->setCellWidth(8);
        layer->setCellHeight(8);
        for (int i = 0; i < 9; ++i) layer->setCellValue(i / 3, i % 3, (l == 1 ? ground : over)[i]);
        layer->impl()->features |= SLF_RENDER | SLF_UPDATE;
    }
    scene->setLayerAlphaMod(2, 128);
    ASSERT_EQ(scene->createLayer("sky", SLT_IMAGE, 3, 0, 0), 3);
    SDL_Surface* opaque = SDL_CreateSurface(16, 8, SDL_PIXELFORMAT_RGBA32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) SDL_WriteSurfacePixel(opaque, x, y, static_cast<Uint8>(200 - x * 9), 90, static_cast<Uint8>(y * 30), 255);
    const int skyImage = kit->IImageMgr()->loadFromSurface(opaque, "drawn-sky");
    SDL_DestroySurface(opaque);
    ASSERT_TRUE(scene->accessLayerImage(3)->setImage(skyImage));
    scene->accessLayerImage(3)->setSource("", "", "", SSM_INTERNAL);
    scene->accessLayerImage(3)->impl()->features |= SLF_RENDER;
    ASSERT_EQ(scene->createLayer("things", SLT_OBJECT, 4, 64, 0), 4);
    addObject(scene->accessLayerObject(4), 1, "box", 2, 2, 8, 8);

    const std::string dir = temp.file("drawn");
    ASSERT_EQ(scene->save(S(dir + "/drawn"), "", "", false), 0);
    scene->impl()->validateLayers(false);
    ASSERT_EQ(scene->exportLayerToFile(0, S(dir + "/built.png")), 0);
    // And the kit draws the level it reads back alike.
    Scene* saved = kit->ISceneMgr()->get(kit->ISceneMgr()->loadFromFile(S(dir + "/drawn.tmx"), nullptr));
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(saved->exportLayerToFile(0, S(dir + "/read.png")), 0);
    OrvalithTest::TempDir runtime;
    const std::string cmd = "QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR='" + runtime.path() +
                            "' tmxrasterizer --no-smoothing --hide-layer things '" + dir + "/drawn.tmx' '" + dir +
                            "/editor.png' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int ew = 0, eh = 0;
    const auto editor = pngPixels(dir + "/editor.png", ew, eh);
    ASSERT_EQ(ew, 24);
    ASSERT_EQ(eh, 24);
    // The editor leaves the background transparent: its picture is laid over the scene's colour.
    // Opaque layers give equal pixels, the half-transparent one within 2 per channel.
    const SDL_Color back = {0x20, 0x40, 0x60, 0xFF};
    auto tolerance = [&](int x, int y) { return (x < 16 && y < 8) || over[(y / 8) * 3 + x / 8] == 0 ? 0 : 2; };
    for (const char* picture : {"built.png", "read.png"}) {
        SCOPED_TRACE(picture);
        int kw = 0, kh = 0;
        const auto drawn = pngPixels(dir + "/" + picture, kw, kh);
        ASSERT_EQ(kw, ew);
        ASSERT_EQ(kh, eh);
        int differing = 0;
        for (int y = 0; y < kh; ++y)
            for (int x = 0; x < kw; ++x) {
                const SDL_Color e = editor[static_cast<size_t>(y * ew + x)], k = drawn[static_cast<size_t>(y * kw + x)];
                auto blend = [&](Uint8 c, Uint8 b) { return (c * e.a + b * (255 - e.a) + 127) / 255; };
                const int diff = std::max({std::abs(blend(e.r, back.r) - k.r), std::abs(blend(e.g, back.g) - k.g),
                                           std::abs(blend(e.b, back.b) - k.b)});
                if (diff > tolerance(x, y) && ++differing <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " differs by " << diff;
            }
        EXPECT_EQ(differing, 0);
    }
}

// ---- Layers drawn in the order the map lists them ---------------------------------------------------

// A PNG sheet of columns x rows tiles of size pixels, opaque, each tile in colours of its own
// (the colours of the tiles first, first + 1, ...).
void writeSheet(const std::string& path, int columns, int rows, int size, int first = 1) {
    SDL_Surface* s = SDL_CreateSurface(columns * size, rows * size, SDL_PIXELFORMAT_RGBA32);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            const int n = (y / size) * columns + x / size + first;
            SDL_WriteSurfacePixel(s, x, y, static_cast<Uint8>(n * 5), static_cast<Uint8>(250 - n * 4),
                                  static_cast<Uint8>((x % size) * 7 + (y % size) * 3), 255);
        }
    ImageMgr* images = Main::Instance()->IImageMgr();
    const int id = images->loadFromSurface(s, S("sheet-of-" + std::to_string(columns * rows)));
    SDL_DestroySurface(s);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(images->get(id)->saveToPNG(S(path)));
    images->close(id);
}

// The editor's picture of a map (no smoothing; the object layer "things" hidden, as the kit's
// export leaves objects out): true when it was drawn.
bool editorPicture(const std::string& tmx, const std::string& png, const std::string& workDir) {
    return OrvalithTest::runMapEditor("tmxrasterizer --no-smoothing --hide-layer things '" + tmx + "' '" + png + "'",
                                      workDir) == 0;
}

// The pixels in which two pictures differ, undrawn (transparent) pixels being alike whatever their
// colour; the first few are reported. -1 when they differ in size or cannot be read.
int pictureDifferences(const std::string& drawn, const std::string& editor) {
    int dw = 0, dh = 0, ew = 0, eh = 0;
    const auto d = pngPixels(drawn, dw, dh);
    const auto e = pngPixels(editor, ew, eh);
    if (d.empty() || dw != ew || dh != eh) {
        ADD_FAILURE() << drawn << " is " << dw << "x" << dh << ", " << editor << " " << ew << "x" << eh;
        return -1;
    }
    int bad = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        const SDL_Color a = d[i], b = e[i];
        if (a.a == 0 && b.a == 0) continue;
        if ((a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a) && bad++ < 4)
            ADD_FAILURE() << "pixel " << i % size_t(dw) << "," << i / size_t(dw) << " of " << drawn << " is "
                          << int(a.r) << "," << int(a.g) << "," << int(a.b) << "," << int(a.a) << ", the editor's "
                          << int(b.r) << "," << int(b.g) << "," << int(b.b) << "," << int(b.a);
    }
    return bad;
}

TEST_F(LevelWriterTest, LayersWhoseIdsAreOutOfDocumentOrderDrawAsTheEditorDrawsThem) {
    if (!OrvalithTest::mapEditorInstalled()) GTEST_SKIP() << OrvalithTest::kNoMapEditor;
    // The editor keeps a layer's id when the layer is moved: here the second layer (id 1), tile 50
    // in its second cell, lies over the first (id 2).
    writeSheet(temp.file("sheet.png"), 10, 5, 32);
    OrvalithTest::writeFile(temp.file("moved.tmx"), R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" renderorder="right-down" width="2" height="1" tilewidth="32" tileheight="32" infinite="0" nextlayerid="3" nextobjectid="1">
 <tileset firstgid="1" name="sheet" tilewidth="32" tileheight="32" tilecount="50" columns="10">
  <image source="sheet.png" width="320" height="160"/>
 </tileset>
 <layer id="2" name="under" width="2" height="1">
  <data encoding="csv">1,1</data>
 </layer>
 <layer id="1" name="over" width="2" height="1">
  <data encoding="csv">0,50</data>
 </layer>
</map>
)");
    ASSERT_TRUE(editorPicture(temp.file("moved.tmx"), temp.file("editor.png"), temp.path()))
        << OrvalithTest::readFile(temp.file("editor.log"));
    Scene* scene = kit->ISceneMgr()->get(kit->ISceneMgr()->loadFromFile(S(temp.file("moved.tmx")), nullptr));
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->exportLayerToFile(0, S(temp.file("kit.png"))), 0);
    EXPECT_EQ(pictureDifferences(temp.file("kit.png"), temp.file("editor.png")), 0);
    // The map the kit saves draws alike in the editor.
    ASSERT_EQ(scene->save(S(temp.file("saved/moved")), "", "", false), 0);
    ASSERT_TRUE(editorPicture(temp.file("saved/moved.tmx"), temp.file("saved.png"), temp.path()))
        << OrvalithTest::readFile(temp.file("editor.log"));
    EXPECT_EQ(pictureDifferences(temp.file("saved.png"), temp.file("editor.png")), 0);
}

// The ids of a map document's layer elements in document order.
std::vector<int> layerIdsOf(const std::string& document) {
    std::vector<int> ids;
    for (size_t at = document.find('<'); at != std::string::npos; at = document.find('<', at + 1)) {
        const size_t end = document.find('>', at);
        if (end == std::string::npos) break;
        const std::string tag = document.substr(at + 1, end - at - 1);
        const std::string name = tag.substr(0, tag.find_first_of(" \t\n/"));
        const size_t id = tag.find(" id=\"");
        if ((name == "layer" || name == "imagelayer" || name == "objectgroup") && id != std::string::npos)
            ids.push_back(std::atoi(tag.c_str() + id + 5));
    }
    return ids;
}

// A map as the editor writes it once its layers were moved about: in document order an opaque
// image layer (id 2), an object layer (id 3, its object hidden) and a tile layer (id 1) over the
// image, with their images, in dir as layers.tmx.
void writeMovedLayers(const std::string& dir) {
    writeSheet(dir + "/sheet.png", 4, 2, 16);
    writeSheet(dir + "/back.png", 4, 2, 16, 20);
    OrvalithTest::writeFile(dir + "/layers.tmx", R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" tiledversion="1.10.2" orientation="orthogonal" renderorder="right-down" width="4" height="2" tilewidth="16" tileheight="16" infinite="0" nextlayerid="4" nextobjectid="2">
 <tileset firstgid="1" name="sheet" tilewidth="16" tileheight="16" tilecount="8" columns="4">
  <image source="sheet.png" width="64" height="32"/>
 </tileset>
 <imagelayer id="2" name="back">
  <image source="back.png" width="64" height="32"/>
 </imagelayer>
 <objectgroup id="3" name="things">
  <object id="1" name="box" x="8" y="8" width="16" height="16" visible="0"/>
 </objectgroup>
 <layer id="1" name="front" width="4" height="2">
  <data encoding="csv">
1,0,3,0,
0,6,0,8
</data>
 </layer>
</map>
)");
}

std::vector<int> passOrder;
void notePass(const SceneLayerContext& c) { passOrder.push_back(c.layerID); }

TEST_F(LevelWriterTest, AMapWithMovedLayersKeepsItsIdsAndOrderThroughEverySave) {
    if (!OrvalithTest::mapEditorInstalled()) GTEST_SKIP() << OrvalithTest::kNoMapEditor;
    fs::create_directories(temp.file("level"));
    writeMovedLayers(temp.file("level"));
    const std::string editor = temp.file("editor.png");
    ASSERT_TRUE(editorPicture(temp.file("level/layers.tmx"), editor, temp.path()))
        << OrvalithTest::readFile(temp.file("editor.log"));
    const int id = kit->ISceneMgr()->loadFromFile(S(temp.file("level/layers.tmx")), nullptr);
    Scene* scene = kit->ISceneMgr()->get(id);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(OrvalithTest::drawOrderIDs(scene), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(scene->getLayerType(2), SLT_IMAGE);
    EXPECT_EQ(scene->getLayerType(3), SLT_OBJECT);
    EXPECT_EQ(scene->getLayerType(1), SLT_TILE);
    ASSERT_EQ(scene->exportLayerToFile(0, S(temp.file("kit.png"))), 0);
    EXPECT_EQ(pictureDifferences(temp.file("kit.png"), editor), 0);

    // A frame: every layer updated and drawn in that order, the screen showing the editor's picture.
    SDL_Renderer* renderer = OrvalithTest::showSoftwareScreen(kit, 64, 32);
    ASSERT_NE(renderer, nullptr);
    for (const int layer : {1, 2, 3}) {
        scene->setLayerOnUpdateEnd(layer, notePass);
        scene->setLayerOnRenderEnd(layer, notePass);
    }
    passOrder.clear();
    EXPECT_EQ(scene->update(0), 0);
    EXPECT_EQ(passOrder, (std::vector<int>{2, 3, 1}));
    passOrder.clear();
    EXPECT_EQ(scene->render(0, 0), 0);
    EXPECT_EQ(passOrder, (std::vector<int>{2, 3, 1}));
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    ASSERT_NE(shot, nullptr);
    const int shotImage = kit->IImageMgr()->loadFromSurface(shot, "frame-shot");
    SDL_DestroySurface(shot);
    ASSERT_TRUE(kit->IImageMgr()->get(shotImage)->saveToPNG(S(temp.file("frame.png"))));
    kit->IImageMgr()->close(shotImage);
    EXPECT_EQ(pictureDifferences(temp.file("frame.png"), editor), 0);

    // Saved on disk or into an archive, plain or consolidated: the map lists the same ids in the
    // same order, reads back equal and draws alike; the editor reads and draws the files alike.
    // (Saved plain into an archive, the map names the image layer's file on disk, where a map read
    // from an archive does not look: that one is only read as a document.)
    kit->ISceneMgr()->setName(id, "original");
    const struct {
        const char* name;
        bool archive, consolidate;
    } saves[] = {{"disk", false, false}, {"disk-consolidated", false, true}, {"cdc", true, false},
                 {"cdc-consolidated", true, true}};
    for (const auto& save : saves) {
        SCOPED_TRACE(save.name);
        const std::string dir = temp.file(save.name);
        std::string map;
        if (save.archive) {
            ASSERT_EQ(scene->save("layers", "", S(dir + "/layers.cdc"), save.consolidate), 0);
            map = blockText(dir + "/layers.cdc", "layers.tmx");
        } else {
            ASSERT_EQ(scene->save(S(dir + "/layers"), "", "", save.consolidate), 0);
            map = OrvalithTest::readFile(dir + "/layers.tmx");
        }
        EXPECT_EQ(layerIdsOf(map), (std::vector<int>{2, 3, 1}));
        if (save.archive && !save.consolidate) continue;
        const int back = save.archive ? kit->ISceneMgr()->load(S(dir + "/layers.cdc"), "layers.tmx", nullptr)
                                      : kit->ISceneMgr()->loadFromFile(S(dir + "/layers.tmx"), nullptr);
        ASSERT_GT(back, 0);
        Scene* again = kit->ISceneMgr()->get(back);
        OrvalithTest::expectSameLevel(scene, again);
        ASSERT_EQ(again->exportLayerToFile(0, S(dir + "-kit.png")), 0);
        EXPECT_EQ(pictureDifferences(dir + "-kit.png", editor), 0);
        kit->ISceneMgr()->close(back);
        if (save.archive) continue;
        ASSERT_TRUE(editorPicture(dir + "/layers.tmx", dir + "-editor.png", temp.path()))
            << OrvalithTest::readFile(temp.file("editor.log"));
        EXPECT_EQ(pictureDifferences(dir + "-editor.png", editor), 0);
        ASSERT_EQ(OrvalithTest::runMapEditor("tiled --export-map tmx '" + dir + "/layers.tmx' '" + dir + "-editor.tmx'",
                                             temp.path()),
                  0)
            << OrvalithTest::readFile(temp.file("editor.log"));
        EXPECT_EQ(layerIdsOf(OrvalithTest::readFile(dir + "-editor.tmx")), (std::vector<int>{2, 3, 1}));
    }
}

TEST_F(LevelWriterTest, ALayerMadeAgainInALoadedLevelTakesItsPlaceByItsId) {
    writeMovedLayers(temp.path());
    // Made again in code, a layer goes just below the first drawn layer of a higher ID, or on top.
    const struct {
        int id;
        std::vector<int> closed, again;
    } rows[] = {
        {1, {2, 3}, {1, 2, 3}},
        {2, {3, 1}, {2, 3, 1}},
        {3, {2, 1}, {2, 1, 3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("layer " + std::to_string(row.id));
        const int id = kit->ISceneMgr()->loadFromFile(S(temp.file("layers.tmx")), nullptr);
        Scene* scene = kit->ISceneMgr()->get(id);
        ASSERT_NE(scene, nullptr);
        EXPECT_TRUE(scene->closeLayer(row.id));
        EXPECT_EQ(OrvalithTest::drawOrderIDs(scene), row.closed);
        ASSERT_EQ(scene->createLayer("again", SLT_TILE, row.id, 4, 2), row.id);
        EXPECT_EQ(OrvalithTest::drawOrderIDs(scene), row.again);
        std::vector<int> withNew = row.again;
        withNew.push_back(4);
        ASSERT_EQ(scene->createLayer("new", SLT_OBJECT, -1, 0, 0), 4);
        EXPECT_EQ(OrvalithTest::drawOrderIDs(scene), withNew);
        kit->ISceneMgr()->close(id);
    }
}

TEST_F(LevelWriterTest, RefusedSavesGiveTheirCodeAndTakenDocumentNamesTheirLine) {
    Scene* scene = buildScene();
    const std::string dir = temp.file("codes");
    size_t lines = countOf(logText(), "\n");
    EXPECT_EQ(scene->save("", "", "", false), -511);
    EXPECT_EQ(countOf(logText(), "\n"), lines) << "an empty path logs nothing";
    const int empty = kit->ISceneMgr()->create("empty", 0);
    EXPECT_EQ(kit->ISceneMgr()->get(empty)->save(S(dir + "/empty"), "", "", false), -511);
    EXPECT_EQ(countOf(logText(), "|  Error: no valid layers found to save.\n"), 1u);
    EXPECT_FALSE(fs::exists(dir));

    // Each document name the save needs, held by the application: the map cannot be made at all;
    // a tileset file or a template that cannot be made leaves the level saved with errors.
    const struct {
        const char* taken;
        int code;
        const char* line;
    } rows[] = {
        {"map", -255, ""},
        {"tileset", 1, "|  Error: Could not create TSX XML 'sheet.tsx'.\n"},
        {"template", 1, "|  Warning: Could not create template XML 'tpl/crate.tx'.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.taken);
        const int held = kit->IXMLMgr()->create(row.taken, 0);
        ASSERT_GT(held, 0);
        const size_t before = *row.line ? countOf(logText(), row.line) : 0;
        EXPECT_EQ(scene->save(S(dir + "/" + row.taken + "/world"), "", "", false), row.code);
        if (*row.line) {
            EXPECT_EQ(countOf(logText(), row.line), before + 1);
        }
        kit->IXMLMgr()->close(held);
    }
    EXPECT_FALSE(fs::exists(dir + "/map/world.tmx"));
    EXPECT_TRUE(fs::exists(dir + "/tileset/world.tmx"));
    EXPECT_FALSE(fs::exists(dir + "/tileset/sheet.tsx"));
    EXPECT_FALSE(fs::exists(dir + "/template/tpl/crate.tx"));
    // The placements still name the template.
    EXPECT_EQ(countOf(OrvalithTest::readFile(dir + "/template/world.tmx"), "template=\"tpl/crate.tx\""), 3u);
    EXPECT_EQ(kit->IXMLMgr()->getCount(), 0);
}

// An archive block name holds 63 characters, ".tmx" included: a longer map name would be cut, and
// two levels whose names agree that far would share one map block.
TEST_F(LevelWriterTest, AnArchiveSaveWhoseMapNameDoesNotFitFailsBeforeWritingAnything) {
    Scene* scene = buildScene();
    const std::string cdc = temp.file("long.cdc");
    const std::string fits(59, 'm'), common(63, 'm');
    // A fresh archive is not even made.
    const size_t lines = countOf(logText(), "does not fit");
    EXPECT_LT(scene->save(S(common + "-first"), "", S(cdc), false), 0);
    EXPECT_EQ(countOf(logText(), "does not fit"), lines + 1);
    EXPECT_FALSE(fs::exists(cdc));
    // In an archive holding a level, nothing changes.
    ASSERT_EQ(scene->save(S(fits), "", S(cdc), false), 0);
    const std::string before = OrvalithTest::readFile(cdc);
    for (const std::string& name : {common + "-first", common + "-second", std::string(60, 'm')}) {
        SCOPED_TRACE(name.size());
        EXPECT_LT(scene->save(S(name), "", S(cdc), false), 0);
        EXPECT_TRUE(OrvalithTest::readFile(cdc) == before) << "the archive changed";
    }
    EXPECT_EQ(countOf(logText(), "|  Error: map block name '" + std::string(60, 'm') +
                                     ".tmx' does not fit an archive block name (63 characters); nothing was saved.\n"),
              1u);
    // The name that fits loads.
    kit->ISceneMgr()->setName(scene->getID(), "original");
    Scene* back = kit->ISceneMgr()->get(kit->ISceneMgr()->load(S(cdc), S(fits + ".tmx"), nullptr));
    ASSERT_NE(back, nullptr);
    OrvalithTest::expectSameLevel(scene, back);
}

class LevelWriterThreadsTest : public LevelWriterTest {};

// The IDs of a saved map's objects, in document order.
std::vector<int> objectIdsOf(const std::string& map) {
    std::vector<int> ids;
    const std::string tag = "<object id=\"";
    for (size_t at = map.find(tag); at != std::string::npos; at = map.find(tag, at + tag.size()))
        ids.push_back(std::atoi(map.c_str() + at + tag.size()));
    return ids;
}

// The application thread saves in a loop while another thread adds, closes and looks up objects of
// the layer being saved: every save succeeds and writes each object once.
TEST_F(LevelWriterThreadsTest, SavesWhileAnotherThreadAddsClosesAndLooksUpObjects) {
    Scene* scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create("busy", 0));
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->createLayer("things", SLT_OBJECT, 1, 32, 0), 1);
    SceneLayerObject* layer = scene->accessLayerObject(1);
    // Enough objects that the worker's syncs often fall inside a save's walk of the list.
    constexpr int kKept = 1000;
    for (int i = 0; i < kKept; ++i) addObject(layer, i + 1, "kept", float(i % 40 * 10), float(i / 40 * 10), 8, 8);
    ASSERT_EQ(layer->getObjectCount(), kKept);

    std::atomic<bool> stop{false};
    std::thread worker([&] {
        OrvalithTest::ObjectChurn churn(layer, 300, 3);
        const uint64_t start = SDL_GetTicks();
        for (int i = 0; i < OrvalithTest::stressOps(2000000) && !stop.load() && SDL_GetTicks() - start < 5000; ++i) {
            auto* object = new (std::nothrow) SceneObject();
            object->setSize(8, 8);
            object->setPosition(churn.place(300), churn.place(300));
            churn.step(object);
        }
    });
    const std::string map = temp.file("busy/busy.tmx");
    int saves = 0, failed = 0, repeated = 0, failedUpdates = 0;
    std::string example;
    const uint64_t start = SDL_GetTicks();
    for (int i = 0; i < OrvalithTest::stressOps(1000) && SDL_GetTicks() - start < 2000; ++i) {
        if (scene->save(S(map), "", "", false) != 0) {
            ++failed;
            continue;
        }
        ++saves;
        std::vector<int> ids = objectIdsOf(OrvalithTest::readFile(map));
        std::sort(ids.begin(), ids.end());
        const auto twice = std::adjacent_find(ids.begin(), ids.end());
        if (twice != ids.end()) {
            ++repeated;
            example = std::to_string(*twice);
        }
        if (scene->update(0) != 0) ++failedUpdates;
    }
    stop = true;
    worker.join();
    EXPECT_GT(saves, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(failedUpdates, 0);
    EXPECT_EQ(repeated, 0) << "of " << saves << " saved maps held an ID twice, such as " << example;
}

}  // namespace
