// Where a level save puts its files and blocks and how it names them: it writes over nothing that
// is not its own (files beside the level, another level's files in a shared directory or archive),
// names what it references relative to the document naming it (so a saved tree can be moved), and
// holds in an archive everything the level read from disk. What a level read is found where it
// lies, however the working directory moved since, and an archive reference in any document of
// the level resolves as one in its map. Every level involved reads back as it was and is drawn as
// the map editor draws it.
#include "support/EditorPicture.h"
#include "support/LevelCompare.h"
#include "support/PathChanges.h"
#include "support/RoomSweep.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::expectKept;
using OrvalithTest::filesUnder;
using OrvalithTest::KitTest;
using OrvalithTest::readFile;
using OrvalithTest::writeFile;
namespace fs = std::filesystem;

namespace {

String S(const std::string& s) { return String(s.c_str()); }

// Every live block of an archive file, by name and type, with its bytes.
std::map<std::string, std::string> blocksOf(const std::string& cdc) {
    std::map<std::string, std::string> out;
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    const int id = fs::exists(cdc) ? archives->load(S(cdc), nullptr, 0) : -1;
    Archive* archive = archives->get(id);
    if (!archive) return out;
    for (int i = 0; i < archive->getBlockCount(); ++i) {
        Archive::Block b;
        if (archive->blockAt(static_cast<unsigned int>(i), b) != 0 || std::string(b.type).rfind("?SD_", 0) == 0)
            continue;
        b.data = nullptr;
        if (archive->blockLoad(b) == 0) out[std::string(b.name) + " (" + b.type + ")"].assign(static_cast<char*>(b.data), b.size);
        archive->blockLoadReleaseData(b);
    }
    archives->close(id);
    return out;
}

// What is at a save's target: the files under a directory, or the blocks of an archive.
std::map<std::string, std::string> contentsOf(const std::string& target, bool archive) {
    return archive ? blocksOf(target) : filesUnder(target);
}

class LevelFiles : public KitTest {
protected:
    // An opaque PNG of w x h whose pixels depend on seed, so that no two images are alike.
    void writePNG(const std::string& path, int w, int h, int seed) {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(OrvalithTest::writePicture(kit, path, w, h, [seed](int x, int y) {
            return SDL_Color{static_cast<Uint8>(seed * 60 + x * 5), static_cast<Uint8>(y * 9 + seed * 30),
                             static_cast<Uint8>((x * y + seed * 17) & 0xFF), 255};
        }));
    }
    void write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        writeFile(path, text);
    }
    Scene* load(const std::string& tmx) { return kit->ISceneMgr()->get(kit->ISceneMgr()->loadFromFile(S(tmx), nullptr)); }
    Scene* loadFromArchive(const std::string& cdc, const std::string& name) {
        return kit->ISceneMgr()->get(kit->ISceneMgr()->load(S(cdc), S(name), nullptr));
    }
    // The pixels in which the kit's drawing of scene differs from the map editor's drawing of tmx
    // (through its export with the templates detached, whose tile objects it draws).
    int drawnDifferences(Scene* scene, const std::string& tmx, const OrvalithTest::LevelPicture& picture) {
        if (!renderer) renderer = OrvalithTest::showSoftwareScreen(kit, 64, 32);
        return OrvalithTest::drawnDifferences(kit, renderer, scene, OrvalithTest::editorExport(tmx, temp.path()),
                                              temp.path(), picture);
    }
    SDL_Renderer* renderer = nullptr;
};

const char* const kXML = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A map of 8 x 4 cells of 8 pixels, each cell of its tile layer showing tile (x + y) % 5 (0 none).
std::string map8x4(const std::string& children, const std::string& layerId, const std::string& more) {
    std::string cells;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) cells += std::to_string((x + y) % 5) + (x == 7 && y == 3 ? "" : ",");
    return std::string(kXML) +
           "<map version=\"1.10\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"8\" height=\"4\" "
           "tilewidth=\"8\" tileheight=\"8\" infinite=\"0\">\n" +
           children + " <layer id=\"" + layerId + "\" name=\"ground\" width=\"8\" height=\"4\">\n  <data encoding=\"csv\">\n" +
           cells + "\n</data>\n </layer>\n" + more + "</map>\n";
}

std::string tsx(const std::string& name, int tile, const std::string& image, int w, int h, const std::string& extra = "") {
    return std::string(kXML) + "<tileset version=\"1.10\" name=\"" + name + "\" tilewidth=\"" + std::to_string(tile) +
           "\" tileheight=\"" + std::to_string(tile) + "\"" + extra + ">\n <image source=\"" + image + "\" width=\"" +
           std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"/>\n</tileset>\n";
}

// ---- A save writes over nothing beside the level ------------------------------------------------

TEST_F(LevelFiles, ASaveIntoTheLevelsOwnDirectoryWritesOverNoneOfItsFiles) {
    const bool editor = OrvalithTest::mapEditorInstalled();
    struct Row {
        const char* label;
        // Writes the level into dir; the map's file name.
        std::function<std::string(const std::string& dir)> make;
        // The map the save writes (replaced as asked), relative to dir.
        const char* saveAs;
        bool consolidate;
        OrvalithTest::LevelPicture picture;
    } rows[] = {
        // A tileset file in a subdirectory whose sheet, set apart by margin and spacing, lies
        // beside the map under the name the repacked sheet would take.
        {"repacked sheet",
         [this](const std::string& dir) {
             writePNG(dir + "/msheet.png", 77, 39, 1);
             write(dir + "/ts/ms.tsx", tsx("msheet", 16, "../msheet.png", 77, 39, " margin=\"2\" spacing=\"3\""));
             std::string cells;
             for (int i = 0; i < 8; ++i) cells += std::to_string(8 - i) + (i == 7 ? "" : ",");
             write(dir + "/level.tmx",
                   std::string(kXML) +
                       "<map version=\"1.10\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"4\" "
                       "height=\"2\" tilewidth=\"16\" tileheight=\"16\" infinite=\"0\">\n"
                       " <tileset firstgid=\"1\" source=\"ts/ms.tsx\"/>\n"
                       " <layer id=\"1\" name=\"ground\" width=\"4\" height=\"2\">\n  <data encoding=\"csv\">\n" +
                       cells + "\n</data>\n </layer>\n</map>\n");
             return std::string("level.tmx");
         },
         "saved.tmx", true, {64, 32, {1}, {}}},
        // An embedded tileset named pic over its sheet.png, and an image layer showing pic.png,
        // saved over itself.
        {"tileset named as a picture",
         [this](const std::string& dir) {
             writePNG(dir + "/sheet.png", 32, 8, 2);
             writePNG(dir + "/pic.png", 64, 32, 3);
             write(dir + "/level.tmx",
                   map8x4(" <tileset firstgid=\"1\" name=\"pic\" tilewidth=\"8\" tileheight=\"8\">\n"
                          "  <image source=\"sheet.png\" width=\"32\" height=\"8\"/>\n </tileset>\n"
                          " <imagelayer id=\"1\" name=\"back\">\n  <image source=\"pic.png\"/>\n </imagelayer>\n",
                          "2", ""));
             return std::string("level.tmx");
         },
         "level.tmx", false, {64, 32, {1, 2}, {}}},
        // A directory where the tileset file the save writes would go.
        {"directory in the way",
         [this](const std::string& dir) {
             writePNG(dir + "/sheet.png", 32, 8, 9);
             write(dir + "/deco.tsx/keep", "kept");
             write(dir + "/level.tmx",
                   map8x4(" <tileset firstgid=\"1\" name=\"deco\" tilewidth=\"8\" tileheight=\"8\">\n"
                          "  <image source=\"sheet.png\" width=\"32\" height=\"8\"/>\n </tileset>\n",
                          "1", ""));
             return std::string("level.tmx");
         },
         "saved.tmx", false, {64, 32, {1}, {}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string dir = temp.file(row.label);
        const std::string map = row.make(dir);
        Scene* level = load(dir + "/" + map);
        ASSERT_NE(level, nullptr);
        const auto before = filesUnder(dir);
        ASSERT_EQ(level->save(S(dir + "/" + row.saveAs), "", "", row.consolidate), 0);
        const auto after = filesUnder(dir);
        expectKept(before, after, row.saveAs);
        // Saved again, nothing changes and nothing is added.
        ASSERT_EQ(level->save(S(dir + "/" + row.saveAs), "", "", row.consolidate), 0);
        EXPECT_TRUE(filesUnder(dir) == after) << "the second save changed or added a file";

        // Its own name is the one the files read back take.
        kit->ISceneMgr()->setName(level->getID(), S(std::string("original ") + row.label));
        for (const std::string& tmx : {map, std::string(row.saveAs)}) {
            SCOPED_TRACE(tmx);
            Scene* back = load(dir + "/" + tmx);
            ASSERT_NE(back, nullptr);
            OrvalithTest::expectSameLevel(level, back);
            if (editor) {
                EXPECT_EQ(drawnDifferences(back, dir + "/" + tmx, row.picture), 0);
            }
            kit->ISceneMgr()->close(back->getID());
        }
    }
    if (!editor) GTEST_SKIP() << OrvalithTest::kNoMapEditor << " (the files and the kit's reading were checked)";
}

// The map editor writes a template otherwise than the kit would: saved where it came from, the
// level names the template file it was read with, which still holds that template, and adds no
// template of its own; once that file holds something else, the save writes the template as the
// level read it under a name of its own and leaves the file as it is.
TEST_F(LevelFiles, ALevelSavedWhereItCameFromKeepsTheTemplateFileItWasReadWith) {
    const std::string dir = temp.file("editor-template");
    writePNG(dir + "/sheet.png", 32, 8, 6);
    const std::string editorTemplate = std::string(kXML) +
                                       "<template>\n <object name=\"crate\" type=\"Box\" width=\"8\" height=\"8\"/>\n"
                                       "</template>\n";
    write(dir + "/t.tx", editorTemplate);
    write(dir + "/level.tmx",
          map8x4(" <tileset firstgid=\"1\" source=\"sheet.tsx\"/>\n", "1",
                 " <objectgroup id=\"2\" name=\"things\">\n  <object id=\"1\" template=\"t.tx\" x=\"8\" y=\"8\"/>\n"
                 "  <object id=\"2\" template=\"t.tx\" x=\"24\" y=\"8\"/>\n </objectgroup>\n"));
    write(dir + "/sheet.tsx", tsx("sheet", 8, "sheet.png", 32, 8));
    Scene* level = load(dir + "/level.tmx");
    ASSERT_NE(level, nullptr);
    const auto before = filesUnder(dir);

    for (int save = 0; save < 2; ++save) {
        ASSERT_EQ(level->save(S(dir + "/level.tmx"), "", "", false), 0);
        const auto after = filesUnder(dir);
        EXPECT_EQ(after.size(), before.size()) << "save " << save << " added a file";
        expectKept(before, after, "level.tmx");
        EXPECT_EQ(countOf(readFile(dir + "/level.tmx"), "template=\"t.tx\""), 2u);
    }
    kit->ISceneMgr()->setName(level->getID(), "original");
    Scene* back = load(dir + "/level.tmx");
    ASSERT_NE(back, nullptr);
    OrvalithTest::expectSameLevel(level, back);
    kit->ISceneMgr()->close(back->getID());

    // Changed since the level was read: the file is no longer the template the level holds.
    const std::string changed = std::string(kXML) +
                                "<template>\n <object name=\"barrel\" type=\"Box\" width=\"8\" height=\"8\"/>\n"
                                "</template>\n";
    write(dir + "/t.tx", changed);
    ASSERT_EQ(level->save(S(dir + "/level.tmx"), "", "", false), 0);
    EXPECT_EQ(readFile(dir + "/t.tx"), changed);
    EXPECT_EQ(countOf(readFile(dir + "/level.tmx"), "template=\"t_2.tx\""), 2u);
    back = load(dir + "/level.tmx");
    ASSERT_NE(back, nullptr);
    OrvalithTest::LevelCompareOptions options;
    options.templateReferences = false;
    OrvalithTest::expectSameLevel(level, back, options);
    kit->ISceneMgr()->close(back->getID());

    // A copy of the file elsewhere is not the file the level was read with: a save there writes
    // the kit's own template beside it.
    const std::string elsewhere = temp.file("elsewhere");
    write(elsewhere + "/t.tx", editorTemplate);
    ASSERT_EQ(level->save(S(elsewhere + "/level.tmx"), "", "", false), 0);
    EXPECT_EQ(readFile(elsewhere + "/t.tx"), editorTemplate);
    EXPECT_EQ(countOf(readFile(elsewhere + "/level.tmx"), "template=\"t_2.tx\""), 2u);
}

// A symbolic link where a save would write a file is not the save's, whether it leads anywhere or
// not, and even when it leads to exactly the bytes the save would write: the save takes another
// name and leaves the link and what it leads to as they were, when it succeeds and when it fails.
TEST_F(LevelFiles, ASaveTakesAnotherNameThanASymbolicLinkHolds) {
    const std::string source = temp.file("source");
    writePNG(source + "/sheet.png", 32, 8, 41);
    write(source + "/level.tmx", map8x4(" <tileset firstgid=\"1\" name=\"tiles\" tilewidth=\"8\" tileheight=\"8\">\n"
                                        "  <image source=\"sheet.png\" width=\"32\" height=\"8\"/>\n </tileset>\n",
                                        "1", ""));
    Scene* level = load(source + "/level.tmx");
    ASSERT_NE(level, nullptr);
    // The sheet as the save writes it, which one link leads to.
    const std::string scratch = temp.file("scratch");
    ASSERT_EQ(level->save(S(scratch + "/level.tmx"), "", "", false), 0);
    const std::string shared = temp.file("shared");
    fs::create_directories(shared);
    fs::copy_file(scratch + "/tiles.png", shared + "/tiles.png");
    const std::string sheetBytes = readFile(shared + "/tiles.png");
    kit->ISceneMgr()->setName(level->getID(), "original");

    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "a save that fails" : "a save that succeeds");
        const std::string out = temp.file(fails ? "out-failing" : "out");
        fs::create_directories(out);
        fs::create_symlink("../shared/tiles.tsx", out + "/tiles.tsx");  // leads nowhere
        fs::create_symlink("../shared/tiles.png", out + "/tiles.png");  // leads to the very bytes
        // A directory where the map goes makes its write, the last of the save, fail.
        if (fails) fs::create_directories(out + "/level.tmx");
        const int result = level->save(S(out + "/level.tmx"), "", "", false);
        for (const char* name : {"tiles.tsx", "tiles.png"}) {
            EXPECT_TRUE(fs::is_symlink(out + "/" + name)) << name;
            if (fs::is_symlink(out + "/" + name)) {
                EXPECT_EQ(fs::read_symlink(out + "/" + name), fs::path("../shared") / name);
            }
        }
        EXPECT_FALSE(fs::exists(shared + "/tiles.tsx"));
        EXPECT_EQ(readFile(shared + "/tiles.png"), sheetBytes);
        if (fails) {
            EXPECT_LT(result, 0);
            EXPECT_FALSE(fs::exists(out + "/tiles_1.tsx"));
            EXPECT_FALSE(fs::exists(out + "/tiles_1.png"));
            continue;
        }
        ASSERT_EQ(result, 0);
        const std::string map = readFile(out + "/level.tmx");
        EXPECT_EQ(countOf(map, "source=\"tiles_1.tsx\""), 1u) << map;
        Scene* back = load(out + "/level.tmx");
        ASSERT_NE(back, nullptr);
        OrvalithTest::expectSameLevel(level, back);
        kit->ISceneMgr()->close(back->getID());
    }
}

// ---- Two levels in one directory or archive --------------------------------------------------------

TEST_F(LevelFiles, TwoLevelsSavedIntoOneDirectoryOrArchiveBothLoadAsTheyWere) {
    const bool editor = OrvalithTest::mapEditorInstalled();
    // Two levels of one layout from two directories, each with its own template t.tx and its own
    // embedded tileset "sheet" over another image.
    const char* const names[] = {"one", "two"};
    std::map<std::string, Scene*> levels;
    for (int i = 0; i < 2; ++i) {
        const std::string dir = temp.file(std::string("from-") + names[i]);
        writePNG(dir + "/sheet.png", 32, 8, 4 + i);
        // The first one's note holds a carriage return, which the kit writes as a reference.
        write(dir + "/t.tx", std::string(kXML) + "<template>\n <object name=\"thing-" + names[i] + "\" type=\"T" +
                                 std::to_string(i) + "\" width=\"" + std::to_string(8 + 8 * i) +
                                 "\" height=\"8\">\n  <properties>\n   <property name=\"note\">" +
                                 (i == 0 ? "first&#13;\nsecond" : "one line") +
                                 "</property>\n  </properties>\n </object>\n</template>\n");
        write(dir + "/" + names[i] + ".tmx",
              map8x4(" <tileset firstgid=\"1\" name=\"sheet\" tilewidth=\"8\" tileheight=\"8\">\n"
                     "  <image source=\"sheet.png\" width=\"32\" height=\"8\"/>\n </tileset>\n",
                     "1",
                     " <objectgroup id=\"2\" name=\"things\">\n  <object id=\"1\" template=\"t.tx\" x=\"8\" y=\"8\"/>\n"
                     " </objectgroup>\n"));
        levels[names[i]] = load(dir + "/" + names[i] + ".tmx");
        ASSERT_NE(levels[names[i]], nullptr);
    }
    OrvalithTest::LevelCompareOptions options;
    options.templateReferences = false;  // the second level's template takes another name
    const OrvalithTest::LevelPicture picture{64, 32, {1}, {"things"}};
    const std::vector<std::vector<std::string>> orders = {{"one", "two"}, {"two", "one"}, {"one", "two", "one"}};
    for (const bool intoArchive : {false, true})
        for (const auto& order : orders) {
            std::string label = intoArchive ? "archive" : "dir";
            for (const std::string& name : order) label += "-" + name;
            SCOPED_TRACE(label);
            const std::string target = temp.file(label + (intoArchive ? ".cdc" : ""));
            std::map<std::string, int> saves;
            for (const std::string& name : order) {
                const auto before = contentsOf(target, intoArchive);
                const std::string map = "saved-" + name + ".tmx";
                ASSERT_EQ(intoArchive ? levels[name]->save(S("saved-" + name), "", S(target), false)
                                      : levels[name]->save(S(target + "/" + map), "", "", false),
                          0);
                const auto after = contentsOf(target, intoArchive);
                expectKept(before, after, intoArchive ? map + " (OV8_XML)" : map);
                // A level saved again where it was saved changes nothing and adds nothing.
                if (saves[name]++ > 0) {
                    EXPECT_TRUE(after == before) << name << " saved again changed its target";
                }
            }
            for (const std::string name : {"one", "two"}) {
                SCOPED_TRACE(name);
                Scene* back = intoArchive ? loadFromArchive(target, "saved-" + name + ".tmx")
                                          : load(target + "/saved-" + name + ".tmx");
                ASSERT_NE(back, nullptr);
                OrvalithTest::expectSameLevel(levels[name], back, options);
                // Drawn as the editor draws the level it came from.
                if (editor) {
                    EXPECT_EQ(drawnDifferences(back, temp.file("from-" + name + "/" + name + ".tmx"), picture), 0);
                }
                kit->ISceneMgr()->close(back->getID());
            }
        }
    if (!editor) GTEST_SKIP() << OrvalithTest::kNoMapEditor << " (the files and the kit's reading were checked)";
}

// ---- Every way of saving a project's level -----------------------------------------------------------

// A game's project: maps, tilesets, templates and art side by side. The map game/maps/m.tmx (8 x 4
// cells of 8 pixels) lists an external tileset, an embedded one and one of two namesake tileset
// files; its templates lie in the sibling directory, one of them on a tileset the map does not
// list and one on the namesake of the map's; one object holds every value of the property table.
class ProjectLevel : public LevelFiles {
protected:
    void writeProject(const std::string& root);
};

void ProjectLevel::writeProject(const std::string& root) {
    const std::string game = root + "/game";
    writePNG(game + "/art/grass.png", 32, 8, 21);
    writePNG(game + "/art/embedded.png", 32, 8, 22);
    writePNG(game + "/art/red.png", 8, 8, 23);
    writePNG(game + "/art/blue.png", 8, 8, 24);
    writePNG(game + "/art/hero.png", 8, 8, 25);
    write(game + "/tilesets/grass.tsx", tsx("grass", 8, "../art/grass.png", 32, 8));
    write(game + "/tilesets/terrain.tsx", tsx("terrain", 8, "../art/red.png", 8, 8));
    write(game + "/tilesets/dungeon/terrain.tsx", tsx("terrain", 8, "../../art/blue.png", 8, 8));
    write(game + "/tilesets/chars.tsx", tsx("chars", 8, "../art/hero.png", 8, 8));
    write(game + "/templates/box.tx", std::string(kXML) +
                                               "<template>\n <object name=\"box\" type=\"Box\" width=\"16\" "
                                               "height=\"16\"/>\n</template>\n");
    write(game + "/templates/crate.tx",
               std::string(kXML) + "<template>\n <tileset firstgid=\"1\" source=\"../tilesets/grass.tsx\"/>\n"
                                   " <object name=\"crate\" type=\"Crate\" gid=\"3\" width=\"8\" height=\"8\"/>\n"
                                   "</template>\n");
    write(game + "/templates/npc.tx",
               std::string(kXML) + "<template>\n <tileset firstgid=\"1\" source=\"../tilesets/chars.tsx\"/>\n"
                                   " <object name=\"npc\" gid=\"1\" width=\"8\" height=\"8\"/>\n</template>\n");
    write(game + "/templates/red.tx",
               std::string(kXML) + "<template>\n <tileset firstgid=\"1\" source=\"../tilesets/terrain.tsx\"/>\n"
                                   " <object name=\"red\" gid=\"1\" width=\"8\" height=\"8\"/>\n</template>\n");
    std::string values;
    for (size_t i = 0; i < OrvalithTest::kPropertyValues.size(); ++i)
        values += "    <property name=\"v" + std::to_string(i) + "\" value=\"" +
                  OrvalithTest::editorAttribute(OrvalithTest::kPropertyValues[i]) + "\"/>\n";
    // Cells of every tileset: grass 1-4, embedded 5-8, the dungeon's terrain 9.
    std::string cells;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) cells += std::to_string((x + 3 * y) % 10) + (x == 7 && y == 3 ? "" : ",");
    write(game + "/maps/m.tmx",
               std::string(kXML) +
                   "<map version=\"1.10\" tiledversion=\"1.10.2\" orientation=\"orthogonal\" renderorder=\"right-down\" "
                   "width=\"8\" height=\"4\" tilewidth=\"8\" tileheight=\"8\" infinite=\"0\" nextlayerid=\"4\" "
                   "nextobjectid=\"20\">\n"
                   " <tileset firstgid=\"1\" source=\"../tilesets/grass.tsx\"/>\n"
                   " <tileset firstgid=\"5\" name=\"tiles\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"4\" "
                   "columns=\"4\">\n  <image source=\"../art/embedded.png\" width=\"32\" height=\"8\"/>\n </tileset>\n"
                   " <tileset firstgid=\"9\" source=\"../tilesets/dungeon/terrain.tsx\"/>\n"
                   " <layer id=\"1\" name=\"ground\" width=\"8\" height=\"4\">\n  <data encoding=\"csv\">\n" +
                   cells +
                   "\n</data>\n </layer>\n"
                   " <objectgroup id=\"2\" name=\"shapes\">\n"
                   "  <object id=\"1\" template=\"../templates/box.tx\" x=\"8\" y=\"8\"/>\n"
                   "  <object id=\"2\" template=\"../templates/box.tx\" x=\"32\" y=\"8\"/>\n"
                   "  <object id=\"3\" name=\"sign\" type=\"Sign\" x=\"16\" y=\"16\" width=\"8\" height=\"8\">\n"
                   "   <properties>\n" +
                   values +
                   "   </properties>\n  </object>\n"
                   " </objectgroup>\n"
                   " <objectgroup id=\"3\" name=\"tiles\">\n"
                   "  <object id=\"4\" template=\"../templates/crate.tx\" x=\"40\" y=\"32\"/>\n"
                   "  <object id=\"5\" template=\"../templates/crate.tx\" x=\"0\" y=\"16\"/>\n"
                   "  <object id=\"6\" template=\"../templates/npc.tx\" x=\"16\" y=\"32\"/>\n"
                   "  <object id=\"7\" template=\"../templates/red.tx\" x=\"56\" y=\"24\"/>\n"
                   " </objectgroup>\n</map>\n");
}

// Every way a level is saved (plain and consolidated; where it came from, into another directory,
// into an archive): every save returns 0, leaves every file of the project byte for byte (the map
// saved over excepted), and reloads with the same layers, cells, objects, ids and properties,
// drawn as the editor draws the project's own map.
TEST_F(ProjectLevel, EveryWayOfSavingAProjectsLevelReloadsItWhole) {
    const bool editor = OrvalithTest::mapEditorInstalled();
    const std::string pristine = temp.file("pristine");
    writeProject(pristine);
    const OrvalithTest::LevelPicture picture{64, 32, {1, 3}, {"shapes"}};
    enum class Where { Origin, Elsewhere, Archive };
    const struct {
        const char* label;
        bool consolidate;
        Where where;
    } rows[] = {
        {"plain, where it came from", false, Where::Origin},
        {"consolidated, where it came from", true, Where::Origin},
        {"plain, another directory", false, Where::Elsewhere},
        {"consolidated, another directory", true, Where::Elsewhere},
        {"plain, an archive", false, Where::Archive},
        {"consolidated, an archive", true, Where::Archive},
    };
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string root = temp.file("row" + std::to_string(++number));
        writeProject(root);
        Scene* level = load(root + "/game/maps/m.tmx");
        ASSERT_NE(level, nullptr);
        const auto before = filesUnder(root);
        int saved = -1;
        std::string map;
        if (row.where == Where::Origin) {
            map = root + "/game/maps/m.tmx";
            saved = level->save(S(map), "", "", row.consolidate);
        } else if (row.where == Where::Elsewhere) {
            map = root + "/game/out/level.tmx";
            saved = level->save(S(map), "", "", row.consolidate);
        } else {
            saved = level->save("level", "", S(root + "/levels.cdc"), row.consolidate);
        }
        ASSERT_EQ(saved, 0);
        expectKept(before, filesUnder(root), "game/maps/m.tmx");
        if (row.where != Where::Origin) {
            EXPECT_EQ(readFile(root + "/game/maps/m.tmx"), before.at("game/maps/m.tmx"));
        }

        kit->ISceneMgr()->setName(level->getID(), "original");
        const size_t missing = countOf(logText(), "missing resources");
        const size_t skipped = countOf(logText(), "skipped");
        Scene* back = row.where == Where::Archive ? loadFromArchive(root + "/levels.cdc", "level.tmx")
                                                                   : load(map);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(countOf(logText(), "missing resources"), missing);
        EXPECT_EQ(countOf(logText(), "skipped"), skipped);
        OrvalithTest::LevelCompareOptions options;
        options.templateReferences = false;
        OrvalithTest::expectSameLevel(level, back, options);
        std::set<int> ids;
        size_t objects = 0;
        for (const int layerID : {2, 3}) {
            SceneLayerObject* layer = back->accessLayerObject(layerID);
            ASSERT_NE(layer, nullptr);
            layer->objectImpl()->syncIfSafe(layer);
            for (const SceneObject* o : layer->objectImpl()->objects) ids.insert(o->getID());
            objects += layer->objectImpl()->objects.size();
        }
        EXPECT_EQ(objects, 7u);
        EXPECT_EQ(ids.size(), objects) << "object ids repeat";
        if (editor) {
            EXPECT_EQ(drawnDifferences(back, pristine + "/game/maps/m.tmx", picture), 0);
        }
        kit->ISceneMgr()->close(back->getID());
        kit->ISceneMgr()->close(level->getID());
    }
    if (!editor) GTEST_SKIP() << OrvalithTest::kNoMapEditor << " (the files and the kit's reading were checked)";
}

// ---- Paths worked out where the directories really are ----------------------------------------------

// tree/link leads to elsewhere/deep/dir, whose level names its tileset and image one directory up:
// read through the link, "link/.." is elsewhere/deep, not tree. And with the root as the working
// directory, a level read through a relative path is saved with relative paths.
TEST_F(LevelFiles, PathsThroughASymbolicLinkOrFromTheRootReachTheFilesTheLevelRead) {
    const bool editor = OrvalithTest::mapEditorInstalled();
    const std::string deep = temp.file("elsewhere/deep");
    writePNG(deep + "/sheet.png", 32, 8, 13);
    writePNG(deep + "/back.png", 64, 32, 14);
    write(deep + "/tiles.tsx", tsx("tiles", 8, "sheet.png", 32, 8));
    write(deep + "/dir/level.tmx",
          map8x4(" <tileset firstgid=\"1\" source=\"../tiles.tsx\"/>\n"
                 " <imagelayer id=\"1\" name=\"back\">\n  <image source=\"../back.png\"/>\n </imagelayer>\n",
                 "2", ""));
    fs::create_directories(temp.file("tree"));
    fs::create_directory_symlink(fs::absolute(deep + "/dir"), temp.file("tree/link"));
    const OrvalithTest::LevelPicture picture{64, 32, {1, 2}, {}};

    const std::string absolute = fs::absolute(temp.file("tree/link/level.tmx")).string();
    // From the root, the same file by a path relative to it.
    const std::string fromRoot = fs::absolute(deep + "/dir/level.tmx").string().substr(1);
    const std::string outFromRoot = fs::absolute(temp.file("tree/root")).string().substr(1);
    const struct {
        const char* label;
        std::string cwd, read, saved;
    } rows[] = {
        {"through the link", fs::current_path().string(), absolute, temp.file("tree/out/level.tmx")},
        {"from the root", "/", fromRoot, outFromRoot + "/level.tmx"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        std::string savedText;
        Scene* level = nullptr;
        {
            const OrvalithTest::WorkingDirectory cwd(row.cwd);
            level = load(row.read);
            ASSERT_NE(level, nullptr);
            ASSERT_EQ(level->save(S(row.saved), "", "", false), 0);
            savedText = readFile(row.saved);
            kit->ISceneMgr()->setName(level->getID(), "original");
        }
        EXPECT_EQ(countOf(savedText, "source=\"/"), 0u) << savedText;
        const std::string saved = row.cwd == "/" ? "/" + row.saved : row.saved;
        const size_t missing = countOf(logText(), "missing resources");
        Scene* back = load(saved);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(countOf(logText(), "missing resources"), missing) << savedText;
        OrvalithTest::expectSameLevel(level, back);
        if (editor) {
            EXPECT_EQ(drawnDifferences(back, deep + "/dir/level.tmx", picture), 0);
            EXPECT_EQ(drawnDifferences(back, saved, picture), 0);
        }
        kit->ISceneMgr()->close(back->getID());
        kit->ISceneMgr()->close(level->getID());
    }
    if (!editor) GTEST_SKIP() << OrvalithTest::kNoMapEditor << " (the files and the kit's reading were checked)";
}

// ---- A tree that travels, and an archive that holds its level ------------------------------------

// A level in tree/maps naming its tileset file in tree/forest, its template beside it (a tile of
// that tileset), an image layer in tree/img, and one image by an absolute path outside the tree.
class TravellingLevel : public LevelFiles {
protected:
    void SetUp() override {
        LevelFiles::SetUp();
        tree = temp.file("tree");
        fixedSky = temp.file("fixed/sky.png");
        writePNG(tree + "/forest/tiles.png", 32, 8, 6);
        write(tree + "/forest/tiles.tsx", tsx("tiles", 8, "tiles.png", 32, 8));
        writePNG(tree + "/img/back.png", 64, 32, 7);
        writePNG(fixedSky, 16, 8, 8);
        write(tree + "/maps/t.tx", std::string(kXML) +
                                       "<template>\n <tileset firstgid=\"1\" source=\"../forest/tiles.tsx\"/>\n"
                                       " <object name=\"crate\" type=\"Crate\" gid=\"3\" width=\"8\" height=\"8\"/>\n"
                                       "</template>\n");
        write(tree + "/maps/two.tmx",
              map8x4(" <tileset firstgid=\"1\" source=\"../forest/tiles.tsx\"/>\n"
                     " <imagelayer id=\"1\" name=\"back\">\n  <image source=\"../img/back.png\"/>\n </imagelayer>\n",
                     "2",
                     " <objectgroup id=\"3\" name=\"things\">\n  <object id=\"1\" template=\"t.tx\" x=\"16\" y=\"24\"/>\n"
                     "  <object id=\"2\" template=\"t.tx\" x=\"40\" y=\"32\"/>\n </objectgroup>\n"
                     " <imagelayer id=\"4\" name=\"sky\">\n  <image source=\"" + fixedSky + "\"/>\n </imagelayer>\n"));
    }
    std::string tree, fixedSky;
    const OrvalithTest::LevelPicture picture{64, 32, {1, 2, 3, 4}, {}};
};

TEST_F(TravellingLevel, ALevelReadThroughAnAbsolutePathIsSavedToTravelWithItsTree) {
    const bool editor = OrvalithTest::mapEditorInstalled();
    const std::string maps = fs::absolute(tree + "/maps").string();
    Scene* level = load(maps + "/two.tmx");
    ASSERT_NE(level, nullptr);
    for (const bool consolidate : {false, true}) {
        const std::string saved = maps + "/" + (consolidate ? "whole" : "plain") + "/level.tmx";
        ASSERT_EQ(level->save(S(saved), "", "", consolidate), 0);
    }
    // No document of the saves names a file by an absolute path, except the one the level itself
    // named so.
    for (const auto& [name, text] : filesUnder(maps)) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") == 0) continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(countOf(text, "source=\"/") + countOf(text, "template=\"/"),
                  countOf(text, "source=\"" + fixedSky + "\""));
        if (name == "plain/level.tmx") {
            EXPECT_EQ(countOf(text, "source=\"../../forest/tiles.tsx\""), 1u);
            EXPECT_EQ(countOf(text, "source=\"../../img/back.png\""), 1u);
            EXPECT_EQ(countOf(text, "source=\"" + fixedSky + "\""), 1u);
            EXPECT_EQ(countOf(text, "template=\"../t.tx\""), 2u);
        }
    }
    // The whole tree moves; what the level named absolutely stays where it is.
    const std::string moved = temp.file("moved");
    fs::rename(tree, moved);
    kit->ISceneMgr()->setName(level->getID(), "original");
    for (const char* name : {"plain", "whole"}) {
        SCOPED_TRACE(name);
        const std::string tmx = moved + "/maps/" + name + "/level.tmx";
        const size_t missing = countOf(logText(), "missing resources");
        Scene* back = load(tmx);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(countOf(logText(), "missing resources"), missing);
        // The plain save names the template file where it lies, the consolidated one its own.
        OrvalithTest::LevelCompareOptions options;
        options.templateReferences = std::string(name) == "whole";
        OrvalithTest::expectSameLevel(level, back, options);
        if (editor) {
            EXPECT_EQ(drawnDifferences(back, tmx, picture), 0);
            EXPECT_EQ(drawnDifferences(back, moved + "/maps/two.tmx", picture), 0);
        }
        kit->ISceneMgr()->close(back->getID());
    }
    if (!editor) GTEST_SKIP() << OrvalithTest::kNoMapEditor << " (the files and the kit's reading were checked)";
}

TEST_F(TravellingLevel, APlainSaveIntoAnArchiveHoldsEverythingTheLevelReadFromDisk) {
    const bool editor = OrvalithTest::mapEditorInstalled();
    Scene* level = load(tree + "/maps/two.tmx");
    ASSERT_NE(level, nullptr);
    const std::string cdc = temp.file("levels.cdc");
    ASSERT_EQ(level->save("lvl", "", S(cdc), false), 0);
    // Nothing of the map names a file on disk: the tilesets, images and templates are blocks of
    // the archive, named as blocks of the level's own archive are named, plainly.
    const auto blocks = blocksOf(cdc);
    const std::string map = blocks.count("lvl.tmx (OV8_XML)") ? blocks.at("lvl.tmx (OV8_XML)") : "";
    EXPECT_EQ(countOf(map, "source=\""), 3u);  // the tileset and the two images
    for (const auto& [name, bytes] : blocks) EXPECT_EQ(countOf(bytes, "cdc://"), 0u) << name;
    EXPECT_EQ(blocks.count("t.tx (OV8_XML)"), 1u);
    // Saved again into the archive, the blocks stay as they are.
    ASSERT_EQ(level->save("lvl", "", S(cdc), false), 0);
    EXPECT_TRUE(blocksOf(cdc) == blocks);

    kit->ISceneMgr()->setName(level->getID(), "original");
    const size_t missing = countOf(logText(), "missing resources");
    const size_t noTSX = countOf(logText(), "could not load external TSX");
    Scene* back = loadFromArchive(cdc, "lvl.tmx");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(countOf(logText(), "missing resources"), missing);
    EXPECT_EQ(countOf(logText(), "could not load external TSX"), noTSX);
    OrvalithTest::expectSameLevel(level, back);
    if (editor) {
        EXPECT_EQ(drawnDifferences(back, tree + "/maps/two.tmx", picture), 0);
    }
    if (!editor) GTEST_SKIP() << OrvalithTest::kNoMapEditor << " (the blocks and the kit's reading were checked)";
}

// ---- A save on a full disk keeps the level it would replace --------------------------------------

// Level A, stored by the kit from a small level on disk (a sheet, a tile layer, an image layer and
// objects, two of them placements of one template), and B: A read back with a new sheet drawn in
// two cells and a new sky image. B is saved over A while the disk runs out of room.
class FullDiskLevel : public LevelFiles {
protected:
    // The source level, written under dir.
    void writeSource(const std::string& dir) {
        writePNG(dir + "/tiles.png", 32, 16, 1);
        writePNG(dir + "/sky-a.png", 48, 32, 2);
        write(dir + "/tiles.tsx", tsx("tiles", 8, "tiles.png", 32, 16));
        write(dir + "/crate.tx", std::string(kXML) +
                                     "<template>\n <object name=\"crate\" type=\"Crate\" width=\"8\" height=\"8\">\n"
                                     "  <properties>\n   <property name=\"hp\" value=\"5\"/>\n  </properties>\n"
                                     " </object>\n</template>\n");
        write(dir + "/level.tmx",
              map8x4(" <tileset firstgid=\"1\" source=\"tiles.tsx\"/>\n"
                     " <imagelayer id=\"2\" name=\"sky\">\n  <image source=\"sky-a.png\"/>\n </imagelayer>\n",
                     "1",
                     " <objectgroup id=\"3\" name=\"things\">\n"
                     "  <object id=\"1\" name=\"box\" type=\"Box\" x=\"4\" y=\"4\" width=\"8\" height=\"8\">\n"
                     "   <properties>\n    <property name=\"k\" value=\"v\"/>\n   </properties>\n  </object>\n"
                     "  <object id=\"2\" name=\"zone\" x=\"16\" y=\"8\">\n   <polygon points=\"0,0 8,0 4,6\"/>\n"
                     "  </object>\n"
                     "  <object id=\"3\" template=\"crate.tx\" x=\"24\" y=\"16\"/>\n"
                     "  <object id=\"4\" template=\"crate.tx\" x=\"40\" y=\"16\">\n"
                     "   <properties>\n    <property name=\"hp\" value=\"9\"/>\n   </properties>\n  </object>\n"
                     " </objectgroup>\n"));
    }
    // An image made in the kit, w x h, of noise seeded by seed: its file is larger than the map's.
    int makeImage(const std::string& name, int w, int h, unsigned seed) {
        SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
        auto next = [&seed] { return static_cast<Uint8>((seed = seed * 1103515245u + 12345u) >> 24); };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Uint8 r = next(), g = next(), b = next();
                SDL_WriteSurfacePixel(s, x, y, r, g, b, 255);
            }
        const int image = kit->IImageMgr()->loadFromSurface(s, S(name));
        SDL_DestroySurface(s);
        return image;
    }
    // Stores A at dir (a directory, or the archive file dir + "/pack.cdc") and reads A and B back.
    void makeVersions(const std::string& dir, bool archive) {
        intoArchive = archive;
        target = archive ? dir + "/pack.cdc" : dir + "/level";
        fs::create_directories(dir);
        const std::string source = temp.file("source");
        writeSource(source);
        Scene* level = load(source + "/level.tmx");
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(archive ? level->save("world", "", S(target), true) : level->save(S(target + "/world"), "", "", true),
                  0);
        kit->ISceneMgr()->close(level->getID());
        storedA = stored();
        archiveA = archive ? readFile(target) : "";

        a = loadTarget();
        ASSERT_NE(a, nullptr);
        kit->ISceneMgr()->setName(a->getID(), "A");
        b = loadTarget();
        ASSERT_NE(b, nullptr);
        kit->ISceneMgr()->setName(b->getID(), "B");
        const int rocks = kit->ITileMgr()->create("rocks", 10);
        ASSERT_GT(rocks, 0);
        ASSERT_EQ(kit->ITileMgr()->get(rocks)->assignImage(makeImage("rocks", 32, 24, 3), true), 0);
        kit->ITileMgr()->get(rocks)->setOffset(true, 8, 8);
        ASSERT_EQ(b->createTileSet(rocks, 50), 50);
        ASSERT_TRUE(b->accessLayerTile(1)->setCellValue(0, 0, 50));
        ASSERT_TRUE(b->accessLayerTile(1)->setCellValue(2, 5, 61));
        SceneLayerImage* sky = b->accessLayerImage(2);
        ASSERT_NE(sky, nullptr);
        const int skyA = sky->getImageID();
        ASSERT_TRUE(sky->setImage(makeImage("skyB", 64, 32, 4)));
        sky->setSource("", "", "", SSM_INTERNAL);
        kit->IImageMgr()->close(skyA);
    }
    // What the target holds: its files, or the live blocks of the archive.
    std::map<std::string, std::string> stored() const { return contentsOf(target, intoArchive); }
    Scene* loadTarget() { return intoArchive ? loadFromArchive(target, "world.tmx") : load(target + "/world.tmx"); }
    int saveB() { return intoArchive ? b->save("world", "", S(target), false) : b->save(S(target + "/world"), "", "", false); }
    void putA() {
        if (intoArchive) {
            writeFile(target, archiveA);
            return;
        }
        fs::remove_all(target);
        for (const auto& [name, bytes] : storedA) write(target + "/" + name, bytes);
    }
    // The failures the running test has had so far.
    static int failures() {
        const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int n = 0;
        for (int i = 0; i < result->total_part_count(); ++i) n += result->GetTestPartResult(i).failed() ? 1 : 0;
        return n;
    }
    // Whether the level at the target loads as expected, adding failures where it does not.
    bool loadsAs(Scene* expected) {
        const int before = failures();
        Scene* back = loadTarget();
        if (!back) {
            ADD_FAILURE() << "the level does not load";
            return false;
        }
        OrvalithTest::expectSameLevel(expected, back);
        kit->ISceneMgr()->close(back->getID());
        return failures() == before;
    }
    OrvalithTest::RoomSweep sweep() {
        OrvalithTest::RoomSweep s;
        s.putEarlier = [this] { putA(); };
        s.saveLater = [this] { return saveB(); };
        s.earlierKept = [this] {
            bool kept = true;
            const auto now = stored();
            for (const auto& [name, bytes] : now)
                if (!storedA.count(name)) kept = false, ADD_FAILURE() << name << " was left behind";
            for (const auto& [name, bytes] : storedA) {
                const auto there = now.find(name);
                if (there == now.end() || there->second != bytes) kept = false, ADD_FAILURE() << name << " is not as A had it";
            }
            if (intoArchive && readFile(target) != archiveA) kept = false, ADD_FAILURE() << "the archive file changed";
            kept = loadsAs(a) && kept;
            if (intoArchive) {
                const int packed = kit->IArchiveMgr()->defrag(S(target), 0);
                EXPECT_GE(packed, -1) << "the archive does not defragment";
                EXPECT_TRUE(stored() == storedA) << "defragmented, the archive holds other blocks than A";
            }
            return kept;
        };
        s.laterStored = [this] { loadsAs(b); };
        return s;
    }
    // B saved over A with room, which tells how far a sweep goes.
    void saveWithRoom() {
        putA();
        ASSERT_EQ(saveB(), 0);
        ASSERT_TRUE(loadsAs(b));
    }
    // A sweep's counts, on the test's output: saves failed, and none of them lost A.
    void report(const std::string& room, const OrvalithTest::SweepCount& count) {
        const std::string line = OrvalithTest::describe((intoArchive ? "archive, " : "directory, ") + room, count);
        std::printf("%s\n", line.c_str());
        EXPECT_GT(count.failed, 0) << line;
        EXPECT_LT(count.failed, count.saves) << line;
        EXPECT_EQ(count.lostEarlier, 0) << line;
        kit->ISceneMgr()->close(a->getID());
        kit->ISceneMgr()->close(b->getID());
    }
    std::string target;
    bool intoArchive = false;
    std::map<std::string, std::string> storedA;
    std::string archiveA;
    Scene* a = nullptr;
    Scene* b = nullptr;
};

TEST_F(FullDiskLevel, ASaveCutShortByTheFileSizeLimitKeepsTheLevelItWouldReplace) {
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "into an archive" : "to a directory");
        const std::string dir = temp.file(archive ? "archive" : "directory");
        makeVersions(dir, archive);
        ASSERT_NE(b, nullptr);
        ASSERT_NO_FATAL_FAILURE(saveWithRoom());
        // Every file of a directory save may grow by the room; an archive may grow by it.
        unsigned long long base = 0, last = 0;
        if (archive) {
            base = archiveA.size();
            last = fs::file_size(target) - base;
        } else {
            for (const auto& [name, bytes] : stored()) last = std::max<unsigned long long>(last, bytes.size());
        }
        const unsigned long long step = std::max<unsigned long long>(4, last / 100);
        report("file size limit", OrvalithTest::sweepFileSizeLimit(sweep(), base, last + step, step));
    }
}

TEST_F(FullDiskLevel, ASaveOnAFullDiskKeepsTheLevelItWouldReplace) {
    OrvalithTest::Tmpfs disk(temp.file("disk"), 512 * 1024);
    if (!disk.ok()) GTEST_SKIP() << "no tmpfs could be mounted (that needs root); the file size limit sweeps the saves";
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "into an archive" : "to a directory");
        makeVersions(disk.path() + (archive ? "/archive" : "/directory"), archive);
        ASSERT_NE(b, nullptr);
        putA();
        const unsigned long long freeA = disk.freeBytes();
        ASSERT_NO_FATAL_FAILURE(saveWithRoom());
        // What B takes, and the map's temporary beside the map it replaces, with a few pages more.
        report("tmpfs", OrvalithTest::sweepTmpfs(sweep(), disk, freeA - disk.freeBytes() + 8 * 4096, 512));
    }
}

// A block holding text.
void addTextBlock(const std::string& cdc, const std::string& name, const std::string& text) {
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    const int id = archives->load(S(cdc), nullptr, 0);
    Archive* archive = archives->get(id);
    ASSERT_NE(archive, nullptr);
    Archive::Block b;
    std::snprintf(b.name, sizeof b.name, "%s", name.c_str());
    std::snprintf(b.type, sizeof b.type, "OV8_XML");
    std::string bytes = text;
    b.data = bytes.data();
    b.size = static_cast<unsigned int>(bytes.size());
    EXPECT_GE(archive->blockAdd(b), 0);
    archives->close(id);
}

// The level of an archive takes the blocks of its own archive, whatever the archive is called and
// wherever it lies, also where the working directory holds another level's archive of the name it
// was saved into.
TEST_F(TravellingLevel, ALevelInAnArchiveTakesItsOwnArchivesBlocksWhereverTheArchiveGoes) {
    const bool editor = OrvalithTest::mapEditorInstalled();
    Scene* level = load(tree + "/maps/two.tmx");
    ASSERT_NE(level, nullptr);
    kit->ISceneMgr()->setName(level->getID(), "original");
    fs::create_directories(temp.file("out"));
    const std::string saved = temp.file("out/game.cdc");
    ASSERT_EQ(level->save("plain", "", S(saved), false), 0);
    ASSERT_EQ(level->save("whole", "", S(saved), true), 0);
    // What the kit of before wrote: the same level naming the archive's blocks by its file name.
    std::string named = blocksOf(saved).at("plain.tmx (OV8_XML)");
    for (size_t at = named.find("source=\""); at != std::string::npos; at = named.find("source=\"", at + 1))
        named.insert(at + 8, "cdc://game.cdc/");
    ASSERT_EQ(countOf(named, "source=\"cdc://game.cdc/"), 3u) << named;
    addTextBlock(saved, "named.tmx", named);

    // Another level's archive of that name in the working directory, whose blocks the level's
    // names would reach: the same names, other tiles.
    writePNG(temp.file("other/forest/tiles.png"), 32, 8, 11);
    write(temp.file("other/forest/tiles.tsx"), tsx("tiles", 8, "tiles.png", 32, 8));
    writePNG(temp.file("other/img/back.png"), 64, 32, 12);
    write(temp.file("other/maps/two.tmx"),
          map8x4(" <tileset firstgid=\"1\" source=\"../forest/tiles.tsx\"/>\n"
                 " <imagelayer id=\"1\" name=\"back\">\n  <image source=\"../img/back.png\"/>\n </imagelayer>\n",
                 "2", ""));
    Scene* other = load(temp.file("other/maps/two.tmx"));
    ASSERT_NE(other, nullptr);
    const std::string decoy = temp.file("cwd/game.cdc");
    fs::create_directories(temp.file("cwd"));
    ASSERT_EQ(other->save("plain", "", S(decoy), false), 0);
    ASSERT_EQ(other->save("whole", "", S(decoy), true), 0);
    ASSERT_EQ(other->save("named", "", S(decoy), false), 0);
    kit->ISceneMgr()->close(other->getID());

    const OrvalithTest::WorkingDirectory cwd(temp.file("cwd"));
    auto expectWhole = [&](const std::string& cdc, const char* map) {
        SCOPED_TRACE(cdc + " " + map);
        const size_t missing = countOf(logText(), "missing resources");
        Scene* back = loadFromArchive(cdc, map);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(countOf(logText(), "missing resources"), missing);
        OrvalithTest::expectSameLevel(level, back);
        if (editor) {
            EXPECT_EQ(drawnDifferences(back, tree + "/maps/two.tmx", picture), 0);
        }
        kit->ISceneMgr()->close(back->getID());
    };
    for (const std::string& cdc : {saved, std::string("../out/game.cdc")})
        for (const char* map : {"plain.tmx", "whole.tmx", "named.tmx"}) expectWhole(cdc, map);
    // Renamed and moved, the archive still holds all its level reads (the names of another
    // archive's file go to that archive, which now is the working directory's).
    const std::string moved = temp.file("moved/town.cdc");
    fs::create_directories(temp.file("moved"));
    fs::rename(saved, moved);
    for (const std::string& cdc : {moved, std::string("../moved/town.cdc")})
        for (const char* map : {"plain.tmx", "whole.tmx"}) expectWhole(cdc, map);
    if (!editor) GTEST_SKIP() << OrvalithTest::kNoMapEditor << " (the blocks and the kit's reading were checked)";
}

// ---- A saved map names only what it reaches -----------------------------------------------------

// A game's project as games lay theirs out, relative to its root, which is the working directory:
// art, tilesets and templates under data/, the level in maps/, saves under saves/. The level has a
// sheet tileset, a collection, an image layer, tile objects of a template on the sheet and of the
// collection, and shape objects of a template of their own.
class GameProject : public LevelFiles {
protected:
    // Where the level is read from.
    enum class Source { Disk, ArchiveInSubdirectory, ArchiveBesideMap };

    // The level on disk under root: maps/world.tmx naming ../data/; its art drawn from seed.
    void writeLevel(const std::string& root, int seed = 31) {
        writePNG(root + "/data/tiles.png", 32, 8, seed);
        writePNG(root + "/data/red.png", 8, 8, seed + 1);
        writePNG(root + "/data/blue.png", 8, 8, seed + 2);
        writePNG(root + "/data/back.png", 64, 32, seed + 3);
        write(root + "/data/tiles.tsx", tsx("tiles", 8, "tiles.png", 32, 8));
        write(root + "/data/items.tsx",
              std::string(kXML) +
                  "<tileset version=\"1.10\" name=\"items\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"2\" "
                  "columns=\"0\">\n <grid orientation=\"orthogonal\" width=\"1\" height=\"1\"/>\n"
                  " <tile id=\"0\">\n  <image source=\"red.png\" width=\"8\" height=\"8\"/>\n </tile>\n"
                  " <tile id=\"1\">\n  <image source=\"blue.png\" width=\"8\" height=\"8\"/>\n </tile>\n"
                  "</tileset>\n");
        write(root + "/maps/crate.tx", std::string(kXML) +
                                           "<template>\n <tileset firstgid=\"1\" source=\"../data/tiles.tsx\"/>\n"
                                           " <object name=\"crate\" type=\"Crate\" gid=\"3\" width=\"8\" "
                                           "height=\"8\"/>\n</template>\n");
        write(root + "/maps/box.tx", std::string(kXML) +
                                         "<template>\n <object name=\"box\" type=\"Box\" width=\"16\" height=\"8\"/>\n"
                                         "</template>\n");
        write(root + "/maps/world.tmx",
              map8x4(" <tileset firstgid=\"1\" source=\"../data/tiles.tsx\"/>\n"
                     " <tileset firstgid=\"5\" source=\"../data/items.tsx\"/>\n"
                     " <imagelayer id=\"1\" name=\"back\">\n  <image source=\"../data/back.png\"/>\n </imagelayer>\n",
                     "2",
                     " <objectgroup id=\"3\" name=\"things\">\n"
                     "  <object id=\"1\" template=\"crate.tx\" x=\"16\" y=\"24\"/>\n"
                     "  <object id=\"2\" template=\"crate.tx\" x=\"40\" y=\"32\"/>\n"
                     "  <object id=\"3\" name=\"gem\" gid=\"6\" x=\"48\" y=\"16\" width=\"8\" height=\"8\"/>\n"
                     " </objectgroup>\n"
                     " <objectgroup id=\"4\" name=\"shapes\">\n"
                     "  <object id=\"4\" template=\"box.tx\" x=\"0\" y=\"0\"/>\n"
                     "  <object id=\"5\" template=\"box.tx\" x=\"24\" y=\"8\"/>\n"
                     " </objectgroup>\n"));
    }

    // Under root (the working directory), the level where source says, and nothing else of it:
    // maps/world.tmx; the block world.tmx of data/levels.cdc; or maps/world.tmx naming the blocks
    // of maps/pack.cdc beside it, with its templates beside it naming the tileset there too. The
    // art is drawn from seed.
    void makeSource(const std::string& root, Source source, int seed = 31) {
        writeLevel(root, seed);
        if (source == Source::Disk) return;
        const std::string cdc = source == Source::ArchiveInSubdirectory ? "data/levels.cdc" : "maps/pack.cdc";
        {
            const OrvalithTest::WorkingDirectory cwd(root);
            Scene* level = load("maps/world.tmx");
            ASSERT_NE(level, nullptr);
            ASSERT_EQ(level->save("world", "", S(cdc), false), 0);
            kit->ISceneMgr()->close(level->getID());
        }
        const auto blocks = blocksOf(root + "/" + cdc);
        for (const char* file : {"data/tiles.png", "data/red.png", "data/blue.png", "data/back.png", "data/tiles.tsx",
                                 "data/items.tsx", "maps/crate.tx", "maps/box.tx", "maps/world.tmx"})
            fs::remove(root + "/" + file);
        if (source == Source::ArchiveInSubdirectory) return;
        // What a map on disk names in the archive beside it.
        auto named = [](std::string text) {
            for (size_t at = text.find("source=\""); at != std::string::npos; at = text.find("source=\"", at + 1))
                text.insert(at + 8, "cdc://pack.cdc/");
            return text;
        };
        for (const char* file : {"world.tmx", "crate.tx", "box.tx"}) {
            const auto block = blocks.find(std::string(file) + " (OV8_XML)");
            ASSERT_NE(block, blocks.end()) << file;
            write(root + "/maps/" + file, named(block->second));
        }
    }

    Scene* loadSource(Source source) {
        return source == Source::ArchiveInSubdirectory ? loadFromArchive("data/levels.cdc", "world.tmx")
                                                       : load("maps/world.tmx");
    }

    // The level reloaded from a save (a map file, or the map block "world.tmx" of an archive) from
    // the working directory: the same scene, nothing missing or skipped, drawn as the editor draws
    // the level it came from (pristine; not drawn when empty). The map's text, or the archive's
    // blocks, in the failure message.
    void expectReloadsWhole(Scene* original, const std::string& saved, bool archive, const std::string& pristine) {
        SCOPED_TRACE("reloaded from " + saved);
        const std::string before = logText();
        Scene* back = archive ? loadFromArchive(saved, "world.tmx") : load(saved);
        const std::string lines = logText().substr(before.size());
        std::string what = archive ? std::string() : readFile(saved);
        if (archive)
            for (const auto& [name, bytes] : blocksOf(saved)) what += name + "\n";
        ASSERT_NE(back, nullptr) << lines << what;
        EXPECT_EQ(countOf(lines, "missing resources"), 0u) << lines << what;
        EXPECT_EQ(countOf(lines, "could not"), 0u) << lines << what;
        EXPECT_EQ(countOf(lines, "skipped"), 0u) << lines << what;
        OrvalithTest::LevelCompareOptions options;
        options.templateReferences = false;
        OrvalithTest::expectSameLevel(original, back, options);
        if (!pristine.empty() && OrvalithTest::mapEditorInstalled()) {
            EXPECT_EQ(drawnDifferences(back, pristine, picture), 0);
        }
        kit->ISceneMgr()->close(back->getID());
    }

    // The editor draws shapes in its own style.
    const OrvalithTest::LevelPicture picture{64, 32, {1, 2, 3}, {"shapes"}};
};

// Wherever a level comes from and wherever it is saved, what the saved map names is there for it:
// every save reloads whole from the project's root, drawn as the editor draws the level.
TEST_F(GameProject, EverySaveOfALevelReloadsWholeWhereverItCameFromAndWentTo) {
    const bool editor = OrvalithTest::mapEditorInstalled();
    const std::string pristine = temp.file("pristine");
    writeLevel(pristine);
    const struct {
        const char* label;
        Source source;
    } sources[] = {
        {"disk", Source::Disk},
        {"archive in a subdirectory", Source::ArchiveInSubdirectory},
        {"archive beside the map", Source::ArchiveBesideMap},
    };
    enum class Target { Origin, OtherDirectory, Consolidated, OtherArchive, NamesakeArchive };
    const struct {
        const char* label;
        Target target;
    } targets[] = {
        {"plain, where it came from", Target::Origin},
        {"plain, another directory", Target::OtherDirectory},
        {"consolidated", Target::Consolidated},
        {"into an archive of another name", Target::OtherArchive},
        {"into an archive of the same file name elsewhere", Target::NamesakeArchive},
    };
    int number = 0;
    for (const auto& from : sources)
        for (const auto& to : targets) {
            SCOPED_TRACE(std::string(from.label) + " -> " + to.label);
            const std::string root = temp.file("project" + std::to_string(++number));
            ASSERT_NO_FATAL_FAILURE(makeSource(root, from.source));
            const OrvalithTest::WorkingDirectory cwd(root);
            const size_t logged = logText().size();
            Scene* level = loadSource(from.source);
            ASSERT_NE(level, nullptr);
            ASSERT_EQ(countOf(logText().substr(logged), "missing resources"), 0u);
            const std::string namesake = from.source == Source::ArchiveBesideMap ? "saves/pack.cdc" : "saves/levels.cdc";
            std::string saved;
            bool archive = false;
            int result = -1;
            switch (to.target) {
                case Target::Origin:
                    archive = from.source == Source::ArchiveInSubdirectory;
                    saved = archive ? "data/levels.cdc" : "maps/world.tmx";
                    result = archive ? level->save("world", "", S(saved), false) : level->save(S(saved), "", "", false);
                    break;
                case Target::OtherDirectory:
                    saved = "saves/slot1/world.tmx";
                    result = level->save(S(saved), "", "", false);
                    break;
                case Target::Consolidated:
                    saved = "saves/whole/world.tmx";
                    result = level->save(S(saved), "", "", true);
                    break;
                case Target::OtherArchive:
                case Target::NamesakeArchive:
                    archive = true;
                    saved = to.target == Target::OtherArchive ? "saves/slot.cdc" : namesake;
                    result = level->save("world", "", S(saved), false);
                    break;
            }
            EXPECT_EQ(result, 0);
            kit->ISceneMgr()->setName(level->getID(), "original");
            if (result == 0) expectReloadsWhole(level, saved, archive, pristine + "/maps/world.tmx");
            kit->ISceneMgr()->close(level->getID());
        }
    if (!editor) GTEST_SKIP() << OrvalithTest::kNoMapEditor << " (the files and the kit's reading were checked)";
}

// A reference to another archive stays only where the saved map reaches that very archive file:
// not a namesake in the working directory, but the archive itself by another path.
TEST_F(GameProject, ASavedMapNamesAnotherArchiveOnlyWhereItReachesThatVeryFile) {
    const std::string pristine = temp.file("pristine");
    writeLevel(pristine);
    const struct {
        const char* label;
        Source source;
        // What lies in the working directory beside the saves, and where the level is saved.
        std::function<void(const std::string& root)> arrange;
        const char* saved;
        // The reference the saved map keeps, or none.
        const char* kept;
    } rows[] = {
        {"another level's archive of the name in the working directory", Source::ArchiveInSubdirectory,
         [this](const std::string& root) {
             const std::string other = temp.file("other");
             ASSERT_NO_FATAL_FAILURE(makeSource(other, Source::ArchiveInSubdirectory, 51));
             fs::copy_file(other + "/data/levels.cdc", root + "/levels.cdc");
         },
         "saves/slot1/world.tmx", nullptr},
        {"the archive itself through a link in the working directory", Source::ArchiveInSubdirectory,
         [](const std::string& root) { fs::create_symlink("data/levels.cdc", root + "/levels.cdc"); },
         "saves/slot1/world.tmx", "cdc://levels.cdc/tiles.tsx"},
        {"the archive beside the map, saved beside it again", Source::ArchiveBesideMap,
         [](const std::string&) {}, "maps/again.tmx", "cdc://pack.cdc/tiles.tsx"},
        {"the archive beside the map, saved a directory below it", Source::ArchiveBesideMap,
         [](const std::string&) {}, "maps/sub/world.tmx", nullptr},
    };
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string root = temp.file("root" + std::to_string(++number));
        ASSERT_NO_FATAL_FAILURE(makeSource(root, row.source));
        ASSERT_NO_FATAL_FAILURE(row.arrange(root));
        const OrvalithTest::WorkingDirectory cwd(root);
        Scene* level = loadSource(row.source);
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(level->save(S(row.saved), "", "", false), 0);
        const std::string map = readFile(row.saved);
        if (row.kept) {
            EXPECT_EQ(countOf(map, std::string("source=\"") + row.kept + "\""), 1u) << map;
            EXPECT_FALSE(fs::exists(fs::path(row.saved).parent_path() / "tiles.tsx"));
        } else {
            EXPECT_EQ(countOf(map, "cdc://"), 0u) << map;
        }
        kit->ISceneMgr()->setName(level->getID(), "original");
        expectReloadsWhole(level, row.saved, false, pristine + "/maps/world.tmx");
        kit->ISceneMgr()->close(level->getID());
    }
}

// ---- A template a save writes names its tileset as the map does ---------------------------------

// A level whose tile objects come from a template its map names in a subdirectory, read from files
// or from an archive, and saved every way: the template the save writes names the very file the
// map names for its tileset, each relative to its own document, so that the saved level reloads
// whole also from another working directory.
class TemplateTileSetNames : public LevelFiles {
protected:
    // Where the level comes from, under the root (the working directory).
    enum class Origin { Files, Archive };
    struct Source {
        const char* label;
        // Writes the level's files under root.
        std::function<void(const std::string& root)> write;
        Origin origin;
        // The map on disk (maps/world.tmx), or the archive holding the block world.tmx.
        std::string level;
        // The level's own template file (removed once read, so a plain save writes one of its own),
        // or empty when there is none on disk.
        std::string templateFile;
        // A template given in code to objects 1 and 2, or empty.
        std::string madeTemplate;
    };

    static std::string chestTemplate(const std::string& tileset) {
        return std::string(kXML) + "<template>\n <tileset firstgid=\"1\" source=\"" + tileset +
               "\"/>\n <object name=\"chest\" type=\"Chest\" gid=\"3\" width=\"8\" height=\"8\"/>\n</template>\n";
    }
    // The map naming tilesets, objects 1 and 2 placing the template, object 3 a tile of its own.
    static std::string chestMap(const std::string& tilesets, const std::string& reference) {
        const std::string placed = reference.empty() ? " gid=\"3\" width=\"8\" height=\"8\"" : " template=\"" + reference + "\"";
        return map8x4(tilesets, "1",
                      " <objectgroup id=\"2\" name=\"things\">\n"
                      "  <object id=\"1\"" + placed + " x=\"8\" y=\"16\"/>\n"
                      "  <object id=\"2\"" + placed + " x=\"24\" y=\"24\"/>\n"
                      "  <object id=\"3\" gid=\"2\" x=\"40\" y=\"16\" width=\"8\" height=\"8\"/>\n"
                      " </objectgroup>\n");
    }
    // The tileset file and its image at path under root.
    void writeTileSet(const std::string& root, const std::string& path) {
        writePNG(fs::path(root + "/" + path).replace_extension(".png").string(), 32, 8, 7);
        write(root + "/" + path, tsx("props", 8, fs::path(path).stem().string() + ".png", 32, 8));
    }
    // maps/world.tmx naming props.tsx beside it and templates/chest.tx naming ../props.tsx.
    void writeSubdirectoryLevel(const std::string& root) {
        writeTileSet(root, "maps/props.tsx");
        write(root + "/maps/templates/chest.tx", chestTemplate("../props.tsx"));
        write(root + "/maps/world.tmx",
              chestMap(" <tileset firstgid=\"1\" source=\"props.tsx\"/>\n", "templates/chest.tx"));
    }
    // That level saved plainly into the archive cdc under root, its files removed.
    void writeArchivedLevel(const std::string& root, const std::string& cdc) {
        writeSubdirectoryLevel(root);
        {
            const OrvalithTest::WorkingDirectory cwd(root);
            Scene* level = load("maps/world.tmx");
            ASSERT_NE(level, nullptr);
            ASSERT_EQ(level->save("world", "", S(cdc), false), 0);
            kit->ISceneMgr()->close(level->getID());
        }
        fs::remove_all(root + "/maps");
    }

    // What a reference in a document in directory docDir of the map in mapDir names, as a reader
    // takes it: an archive reference the archive beside the map, else the one in the working
    // directory; a path the file relative to the document. Empty when it names nothing there.
    static std::string named(const fs::path& mapDir, const fs::path& docDir, const std::string& reference) {
        if (reference.rfind("cdc://", 0) == 0) {
            const size_t slash = reference.find('/', 6);
            const std::string archive = reference.substr(6, slash - 6);
            const fs::path beside = mapDir / archive;
            const fs::path file = fs::is_regular_file(beside) ? beside : fs::path(archive);
            return fs::is_regular_file(file) ? "cdc:" + fs::canonical(file).string() + "/" + reference.substr(slash + 1)
                                             : std::string();
        }
        const fs::path path = fs::path(reference).is_absolute() ? fs::path(reference) : docDir / reference;
        return fs::is_regular_file(path) ? fs::canonical(path).string() : std::string();
    }
    // The object of that ID in the level's object layer, or null.
    static SceneObject* objectOf(Scene* level, int id) {
        SceneLayerObject* layer = level->accessLayerObject(2);
        if (!layer) return nullptr;
        layer->objectImpl()->syncIfSafe(layer);
        for (SceneObject* object : layer->objectImpl()->objects)
            if (object->getID() == id) return object;
        return nullptr;
    }
    // Every value of attribute in the document's elements of that name.
    static std::vector<std::string> attributes(const std::string& text, const std::string& element,
                                               const std::string& attribute) {
        std::vector<std::string> out;
        for (size_t at = text.find("<" + element + " "); at != std::string::npos;
             at = text.find("<" + element + " ", at + 1)) {
            const size_t end = text.find('>', at);
            const size_t value = text.find(" " + attribute + "=\"", at);
            if (value == std::string::npos || value > end) continue;
            const size_t first = value + attribute.size() + 3;
            out.push_back(text.substr(first, text.find('"', first) - first));
        }
        return out;
    }
};

TEST_F(TemplateTileSetNames, ATemplateASaveWritesNamesTheFileTheMapNamesForItsTileSet) {
    const Source sources[] = {
        {"files, the template in a subdirectory naming ../props.tsx",
         [this](const std::string& root) { writeSubdirectoryLevel(root); }, Origin::Files,
         "maps/world.tmx", "maps/templates/chest.tx", ""},
        {"files, the template and the tileset in different subdirectories",
         [this](const std::string& root) {
             writeTileSet(root, "maps/tilesets/props.tsx");
             write(root + "/maps/templates/chest.tx", chestTemplate("../tilesets/props.tsx"));
             write(root + "/maps/world.tmx",
                     chestMap(" <tileset firstgid=\"1\" source=\"tilesets/props.tsx\"/>\n", "templates/chest.tx"));
         },
         Origin::Files, "maps/world.tmx", "maps/templates/chest.tx", ""},
        {"files, the tileset named by an absolute path",
         [this](const std::string& root) {
             const std::string tileset = fs::absolute(root + "/art/props.tsx").string();
             writeTileSet(root, "art/props.tsx");
             write(root + "/maps/templates/chest.tx", chestTemplate(tileset));
             write(root + "/maps/world.tmx",
                     chestMap(" <tileset firstgid=\"1\" source=\"" + tileset + "\"/>\n", "templates/chest.tx"));
         },
         Origin::Files, "maps/world.tmx", "maps/templates/chest.tx", ""},
        {"files, an embedded tileset and a template made in code",
         [this](const std::string& root) {
             writePNG(root + "/maps/props.png", 32, 8, 7);
             write(root + "/maps/world.tmx",
                     chestMap(" <tileset firstgid=\"1\" name=\"props\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"4\" "
                              "columns=\"4\">\n  <image source=\"props.png\" width=\"32\" height=\"8\"/>\n </tileset>\n",
                              ""));
         },
         Origin::Files, "maps/world.tmx", "", "templates/made.tx"},
        {"an archive in the working directory",
         [this](const std::string& root) { writeArchivedLevel(root, "levels.cdc"); },
         Origin::Archive, "levels.cdc", "", ""},
        {"an archive in a subdirectory",
         [this](const std::string& root) { writeArchivedLevel(root, "data/levels.cdc"); },
         Origin::Archive, "data/levels.cdc", "", ""},
    };
    const struct {
        const char* label;
        // A map file relative to the root ("@" stands for the directory the level came from), or an
        // archive.
        const char* saved;
        bool archive;
        bool consolidate;
        // The directory templates/ beside the saved map is a link to another one, made beforehand.
        bool linkedTemplates;
    } targets[] = {
        {"plain, beside where the level came from", "@/again.tmx", false, false, false},
        {"plain, another directory", "saves/slot/world.tmx", false, false, false},
        {"plain, another directory whose templates/ links elsewhere", "saves/linked/world.tmx", false, false, true},
        {"consolidated", "saves/whole/world.tmx", false, true, false},
        {"consolidated, templates/ linking elsewhere", "saves/whole-linked/world.tmx", false, true, true},
        {"plain, into an archive", "saves/slot.cdc", true, false, false},
        {"consolidated, into an archive", "saves/whole.cdc", true, true, false},
    };
    int number = 0;
    for (const Source& source : sources)
        for (const auto& target : targets) {
            const std::string row = std::string(source.label) + " -> " + target.label;
            SCOPED_TRACE(row);
            const std::string root = temp.file("root" + std::to_string(++number));
            fs::create_directories(root + "/elsewhere");
            ASSERT_NO_FATAL_FAILURE(source.write(root));
            const OrvalithTest::WorkingDirectory cwd(root);
            const size_t logged = logText().size();
            Scene* level = source.origin == Origin::Archive ? loadFromArchive(source.level, "world.tmx") : load(source.level);
            ASSERT_NE(level, nullptr);
            ASSERT_EQ(countOf(logText().substr(logged), "missing resources"), 0u) << logText().substr(logged);
            kit->ISceneMgr()->setName(level->getID(), "original");
            if (!source.templateFile.empty()) fs::remove(source.templateFile);
            for (const int id : {1, 2}) {
                SceneObject* object = objectOf(level, id);
                ASSERT_NE(object, nullptr) << "object " << id;
                ASSERT_NE(object->impl()->gid, 0u) << "object " << id << " shows no tile";
                if (!source.madeTemplate.empty()) object->impl()->templateRef = S(source.madeTemplate);
                EXPECT_FALSE(object->impl()->templateRef.empty()) << "object " << id;
            }

            std::string saved = target.saved;
            if (saved[0] == '@') saved = fs::path(source.level).parent_path().string() + saved.substr(1);
            if (saved[0] == '/') saved.erase(0, 1);
            if (target.linkedTemplates) {
                fs::create_directories("shelf/templates");
                fs::create_directories(fs::path(saved).parent_path());
                fs::create_directory_symlink("../../shelf/templates", fs::path(saved).parent_path() / "templates");
            }
            const int result = target.archive ? level->save("world", "", S(saved), target.consolidate)
                                               : level->save(S(saved), "", "", target.consolidate);
            ASSERT_EQ(result, 0);

            // The documents saved: the map and each template it names, by name, with their text.
            std::map<std::string, std::string> documents;
            if (target.archive) {
                for (const auto& [name, bytes] : blocksOf(saved)) documents[name] = bytes;
            } else {
                documents["world.tmx (OV8_XML)"] = readFile(saved);
            }
            const std::string map = documents["world.tmx (OV8_XML)"];
            const fs::path mapDir = fs::path(saved).parent_path();
            std::set<std::string> mapNames;
            for (const std::string& reference : attributes(map, "tileset", "source"))
                mapNames.insert(target.archive ? reference : named(mapDir, mapDir, reference));
            const std::vector<std::string> templates = attributes(map, "object", "template");
            ASSERT_FALSE(templates.empty()) << map;
            for (const std::string& reference : std::set<std::string>(templates.begin(), templates.end())) {
                const std::string text = target.archive ? documents[reference + " (OV8_XML)"]
                                                        : readFile((mapDir / reference).string());
                const std::vector<std::string> tilesets = attributes(text, "tileset", "source");
                ASSERT_EQ(tilesets.size(), 1u) << "template " << reference << ":\n" << text << "\nmap:\n" << map;
                const std::string names =
                    target.archive ? tilesets[0] : named(mapDir, (mapDir / reference).parent_path(), tilesets[0]);
                EXPECT_FALSE(names.empty()) << "template " << reference << " names " << tilesets[0]
                                            << ", which is not there\nmap:\n" << map;
                EXPECT_EQ(mapNames.count(names), 1u) << "template " << reference << " names " << tilesets[0]
                                                     << " (" << names << "), not what the map names\n" << map;
            }

            // Read back whole, from the root and from another working directory; a level whose map
            // reaches an archive through the working directory only is read from there alone.
            bool throughWorkingDirectory = false;
            for (const std::string& reference : attributes(map, "tileset", "source"))
                if (reference.rfind("cdc://", 0) == 0) {
                    const std::string archive = reference.substr(6, reference.find('/', 6) - 6);
                    throughWorkingDirectory = throughWorkingDirectory ||
                                              (target.archive ? archive != fs::path(saved).filename().string()
                                                              : !fs::exists(mapDir / archive));
                }
            for (const bool fromElsewhere : {false, true}) {
                if (fromElsewhere && throughWorkingDirectory) continue;
                SCOPED_TRACE(fromElsewhere ? "read from another working directory" : "read from the root");
                const std::string path = fromElsewhere ? "../" + saved : saved;
                const OrvalithTest::WorkingDirectory there(fromElsewhere ? root + "/elsewhere" : root);
                const size_t before = logText().size();
                Scene* back = target.archive ? loadFromArchive(path, "world.tmx") : load(path);
                const std::string lines = logText().substr(before);
                ASSERT_NE(back, nullptr) << lines << map;
                for (const char* line : {"missing resources", "could not", "skipped", "requires tileset"})
                    EXPECT_EQ(countOf(lines, line), 0u) << lines << map;
                OrvalithTest::LevelCompareOptions options;
                options.templateReferences = false;
                OrvalithTest::expectSameLevel(level, back, options);
                kit->ISceneMgr()->close(back->getID());
            }
            kit->ISceneMgr()->close(level->getID());
        }
}

// ---- What a level read is kept by where it is -------------------------------------------------

// The working directory moves between the load and the save: the saved map names what the level
// read where it is, the save goes where its path leads from the working directory of the save, and
// every save reloads whole from yet another working directory.
TEST_F(GameProject, ASaveAfterTheWorkingDirectoryMovedNamesWhatTheLevelReadWhereItIs) {
    const struct {
        const char* label;
        Source source;
    } sources[] = {
        {"disk", Source::Disk},
        {"archive in a subdirectory", Source::ArchiveInSubdirectory},
        {"archive beside the map", Source::ArchiveBesideMap},
    };
    // Where the working directory is at the save, from the project's root (the one of the load).
    const struct {
        const char* label;
        const char* to;
    } moves[] = {
        {"into a subdirectory", "sub"},
        {"to the parent", ".."},
        {"to an unrelated directory", "../elsewhere/deeper"},
        {"where it was (control)", "."},
    };
    // Relative to the working directory of the save; the archives at the path the archive source
    // was read from, which now names another file (but the control's), made by the save or there
    // already with a block of another level.
    const struct {
        const char* label;
        const char* saved;
        bool archive;
        bool existing;
        bool consolidate;
    } targets[] = {
        {"plain", "out/slot/world.tmx", false, false, false},
        {"into a new archive", "data/levels.cdc", true, false, false},
        {"into an archive there already", "data/levels.cdc", true, true, false},
        {"consolidated", "out/whole/world.tmx", false, false, true},
    };
    int number = 0;
    for (const auto& from : sources)
        for (const auto& move : moves)
            for (const auto& to : targets) {
                SCOPED_TRACE(std::string(from.label) + ", working directory " + move.label + ", saved " + to.label);
                const std::string row = temp.file("row" + std::to_string(++number));
                const std::string root = row + "/project";
                ASSERT_NO_FATAL_FAILURE(makeSource(root, from.source));
                fs::create_directories(root + "/sub");
                fs::create_directories(row + "/elsewhere/deeper");
                fs::create_directories(row + "/reader");
                std::string saved;
                Scene* level = nullptr;
                {
                    const OrvalithTest::WorkingDirectory cwd(root);
                    const size_t logged = logText().size();
                    level = loadSource(from.source);
                    ASSERT_NE(level, nullptr);
                    ASSERT_EQ(countOf(logText().substr(logged), "missing resources"), 0u);
                    const OrvalithTest::WorkingDirectory moved(root + "/" + move.to);
                    if (to.existing && !fs::exists(to.saved)) {
                        fs::create_directories(fs::path(to.saved).parent_path());
                        ASSERT_TRUE(OrvalithTest::makeArchiveWith(to.saved, "other.tmx"));
                    }
                    const int result = to.archive ? level->save("world", "", to.saved, to.consolidate)
                                                  : level->save(to.saved, "", "", to.consolidate);
                    EXPECT_EQ(result, 0);
                    saved = fs::absolute(to.saved).lexically_normal().string();
                }
                ASSERT_TRUE(fs::exists(saved)) << saved;
                kit->ISceneMgr()->setName(level->getID(), "original");
                {
                    const OrvalithTest::WorkingDirectory reader(row + "/reader");
                    expectReloadsWhole(level, saved, to.archive, "");
                }
                kit->ISceneMgr()->close(level->getID());
            }
}

// ---- A save slot named without its extension ------------------------------------------------

// A level read from an archive into a save slot named without ".cdc": the save makes the file
// with it, and the slot loads back by the name it was saved under, its map and everything the map
// names from that one file, also from another working directory.
TEST_F(GameProject, ASaveSlotNamedWithoutItsExtensionLoadsBackWholeByThatName) {
    const struct {
        const char* label;
        // Under root (the working directory): the level, read as scene.
        std::function<Scene*(const std::string& root)> make;
    } rows[] = {
        {"an image layer alone",
         [this](const std::string& root) {
             writePNG(root + "/art/sky.png", 64, 32, 21);
             write(root + "/maps/world.tmx",
                   std::string(kXML) +
                       "<map version=\"1.10\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"8\" "
                       "height=\"4\" tilewidth=\"8\" tileheight=\"8\" infinite=\"0\">\n"
                       " <imagelayer id=\"1\" name=\"sky\">\n  <image source=\"../art/sky.png\"/>\n </imagelayer>\n"
                       "</map>\n");
             return load("maps/world.tmx");
         }},
        {"tilesets, an image layer and templates from disk",
         [this](const std::string& root) {
             writeLevel(root);
             return load("maps/world.tmx");
         }},
        {"tilesets, an image layer and templates from an archive",
         [this](const std::string& root) {
             makeSource(root, Source::ArchiveInSubdirectory);
             return loadSource(Source::ArchiveInSubdirectory);
         }},
    };
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string root = temp.file("slots" + std::to_string(++number));
        fs::create_directories(root + "/reader");
        const OrvalithTest::WorkingDirectory cwd(root);
        Scene* level = row.make(root);
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(level->save("world", "", "saves/slot", false), 0);
        EXPECT_TRUE(fs::is_regular_file("saves/slot.cdc"));
        EXPECT_FALSE(fs::exists("saves/slot"));
        kit->ISceneMgr()->setName(level->getID(), "original");
        expectReloadsWhole(level, "saves/slot", true, "");
        {
            const OrvalithTest::WorkingDirectory reader(root + "/reader");
            expectReloadsWhole(level, root + "/saves/slot", true, "");
        }
        kit->ISceneMgr()->close(level->getID());
    }
}

// A level read from an archive in the working directory and saved plain into a slot names that
// archive, which a reader finds only from that working directory; saved consolidated, the slot
// holds all it needs and loads whole from anywhere.
TEST_F(GameProject, ASlotNamingTheWorkingDirectorysArchiveLoadsWholeOnlyThereAConsolidatedOneAnywhere) {
    const std::string root = temp.file("project");
    ASSERT_NO_FATAL_FAILURE(makeSource(root, Source::ArchiveInSubdirectory));
    fs::rename(root + "/data/levels.cdc", root + "/levels.cdc");
    fs::create_directories(temp.file("elsewhere"));
    const OrvalithTest::WorkingDirectory cwd(root);
    Scene* level = loadFromArchive("levels.cdc", "world.tmx");
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->save("saves/slot1/world.tmx", "", "", false), 0);
    ASSERT_EQ(level->save("saves/whole/world.tmx", "", "", true), 0);
    kit->ISceneMgr()->setName(level->getID(), "original");
    const std::string slot = readFile("saves/slot1/world.tmx");
    EXPECT_EQ(countOf(slot, "source=\"cdc://levels.cdc/tiles.tsx\""), 1u) << slot;
    EXPECT_EQ(countOf(readFile("saves/whole/world.tmx"), "cdc://"), 0u);
    expectReloadsWhole(level, "saves/slot1/world.tmx", false, "");
    expectReloadsWhole(level, "saves/whole/world.tmx", false, "");
    {
        const OrvalithTest::WorkingDirectory elsewhere(temp.file("elsewhere"));
        expectReloadsWhole(level, root + "/saves/whole/world.tmx", false, "");
        // The slot's tilesets and image are not found from here.
        const size_t logged = logText().size();
        Scene* partial = load(root + "/saves/slot1/world.tmx");
        const std::string lines = logText().substr(logged);
        EXPECT_EQ(countOf(lines, "missing resources"), 1u) << lines;
        if (partial) kit->ISceneMgr()->close(partial->getID());
    }
    kit->ISceneMgr()->close(level->getID());
}

// ---- References inside the documents a level reads ---------------------------------------------

class NestedReferences : public LevelFiles {
protected:
    // The document text as a block of the archive cdc, made when missing.
    void storeDocument(const std::string& cdc, const std::string& name, const std::string& text) {
        const std::string file = temp.file("document.xml");
        writeFile(file, text);
        XMLMgr* documents = kit->IXMLMgr();
        const int id = documents->loadFromFile(S(file), "stored");
        ASSERT_GT(id, 0) << name;
        EXPECT_EQ(documents->get(id)->save(S(cdc), S(name)), 0) << name;
        documents->close(id);
    }
    // The PNG file as an image block of the archive cdc, made when missing.
    void storeImage(const std::string& cdc, const std::string& name, const std::string& png) {
        ImageMgr* images = kit->IImageMgr();
        const int id = images->loadFromFile(S(png), "stored");
        ASSERT_GT(id, 0) << png;
        EXPECT_EQ(images->get(id)->save(S(cdc), S(name)), 0) << name;
        images->close(id);
    }
    // A map whose tile layer draws tiles 1..4 of its one tileset (source), with two objects of the
    // template, whose own tileset the map does not list, and two plain ones; and an image layer of
    // back when given.
    static std::string map(const std::string& source, const std::string& crate, const std::string& back = "") {
        const std::string image =
            back.empty() ? std::string()
                         : " <imagelayer id=\"3\" name=\"back\">\n  <image source=\"" + back + "\"/>\n </imagelayer>\n";
        return map8x4(" <tileset firstgid=\"1\" source=\"" + source + "\"/>\n" + image, "1",
                      " <objectgroup id=\"2\" name=\"things\">\n"
                      "  <object id=\"1\" template=\"" + crate + "\" x=\"16\" y=\"24\"/>\n"
                      "  <object id=\"2\" template=\"" + crate + "\" x=\"40\" y=\"32\"/>\n"
                      "  <object id=\"3\" name=\"a\" x=\"8\" y=\"8\" width=\"8\" height=\"8\"/>\n"
                      "  <object id=\"4\" name=\"b\" x=\"24\" y=\"8\" width=\"8\" height=\"4\"/>\n"
                      " </objectgroup>\n");
    }
    static std::string crate(const std::string& tileSet) {
        return std::string(kXML) + "<template>\n <tileset firstgid=\"1\" source=\"" + tileSet +
               "\"/>\n <object name=\"crate\" type=\"Crate\" gid=\"2\" width=\"8\" height=\"8\"/>\n</template>\n";
    }
    // The level with every reference a plain file beside the one naming it, under dir: what every
    // nested form of it must read as. Its art is drawn from seed (and an image layer of back.png
    // added when withBack).
    Scene* plainLevel(const std::string& dir, int seed = 41, bool withBack = false) {
        writePNG(dir + "/terrain.png", 32, 8, seed);
        writePNG(dir + "/props.png", 16, 8, seed + 1);
        writePNG(dir + "/back.png", 64, 32, seed + 2);
        write(dir + "/terrain.tsx", tsx("terrain", 8, "terrain.png", 32, 8));
        write(dir + "/props.tsx", tsx("props", 8, "props.png", 16, 8));
        write(dir + "/tx/crate.tx", crate("../props.tsx"));
        write(dir + "/world.tmx", map("terrain.tsx", "tx/crate.tx", withBack ? "back.png" : ""));
        Scene* level = load(dir + "/world.tmx");
        if (level) kit->ISceneMgr()->setName(level->getID(), "plain");
        return level;
    }
    // The level read from map (a file, or the block world.tmx of the archive cdc) in the working
    // directory cwd: nothing missing, and read as expected.
    void expectWhole(Scene* expected, const std::string& cwd, const std::string& map, const std::string& cdc = "") {
        SCOPED_TRACE("read from " + cwd);
        const OrvalithTest::WorkingDirectory here(cwd);
        const size_t logged = logText().size();
        Scene* level = cdc.empty() ? load(map) : loadFromArchive(cdc, map);
        const std::string lines = logText().substr(logged);
        ASSERT_NE(level, nullptr) << lines;
        EXPECT_EQ(countOf(lines, "missing resources"), 0u) << lines;
        EXPECT_EQ(countOf(lines, "could not"), 0u) << lines;
        EXPECT_EQ(countOf(lines, "Error"), 0u) << lines;
        OrvalithTest::LevelCompareOptions options;
        options.templateReferences = false;
        OrvalithTest::expectSameLevel(expected, level, options);
        kit->ISceneMgr()->close(level->getID());
    }
};

// A map on disk names tileset terrain.tsx in B.cdc beside it, whose image lies in C.cdc beside the
// map; its template in a directory below names tileset props.tsx in B.cdc, whose image lies in
// C.cdc. Every archive reference resolves as the map's: read from the map's parent directory and
// from elsewhere, saved plain beside the map and read back from elsewhere.
TEST_F(NestedReferences, ArchiveReferencesInsideADocumentResolveBesideTheMap) {
    Scene* plain = plainLevel(temp.file("plain"));
    ASSERT_NE(plain, nullptr);
    const std::string arch = temp.file("top/arch");
    storeImage(arch + "/C.cdc", "terrain.png", temp.file("plain/terrain.png"));
    storeImage(arch + "/C.cdc", "props.png", temp.file("plain/props.png"));
    storeDocument(arch + "/B.cdc", "terrain.tsx", tsx("terrain", 8, "cdc://C.cdc/terrain.png", 32, 8));
    storeDocument(arch + "/B.cdc", "props.tsx", tsx("props", 8, "cdc://C.cdc/props.png", 16, 8));
    write(arch + "/tx/crate.tx", crate("cdc://B.cdc/props.tsx"));
    write(arch + "/world.tmx", map("cdc://B.cdc/terrain.tsx", "tx/crate.tx"));
    fs::create_directories(temp.file("elsewhere"));
    const struct {
        const char* label;
        std::string cwd, map;
    } reads[] = {
        {"the map's parent directory", temp.file("top"), "arch/world.tmx"},
        {"the map's directory", arch, "world.tmx"},
        {"elsewhere", temp.file("elsewhere"), arch + "/world.tmx"},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.label);
        expectWhole(plain, read.cwd, read.map);
    }
    // Saved plain beside B.cdc and C.cdc, which it names.
    {
        const OrvalithTest::WorkingDirectory here(temp.file("top"));
        Scene* level = load("arch/world.tmx");
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(level->save("arch/again.tmx", "", "", false), 0);
        EXPECT_EQ(countOf(readFile(arch + "/again.tmx"), "cdc://B.cdc/terrain.tsx"), 1u) << readFile(arch + "/again.tmx");
        kit->ISceneMgr()->close(level->getID());
    }
    SCOPED_TRACE("saved beside the map");
    expectWhole(plain, temp.file("elsewhere"), arch + "/again.tmx");
}

// A map in A.cdc names tileset terrain.tsx in B.cdc, whose image is a block of A.cdc; its
// template, a block of A.cdc, names tileset props.tsx in B.cdc, whose image is a block of A.cdc:
// the level's own archive is found by name from every document, wherever the working directory
// (which holds B.cdc, as it must for an archive a map in an archive names) is.
TEST_F(NestedReferences, ArchiveReferencesInsideADocumentResolveToTheLevelsOwnArchive) {
    Scene* plain = plainLevel(temp.file("plain"));
    ASSERT_NE(plain, nullptr);
    const std::string lib = temp.file("top/lib");
    storeImage(lib + "/A.cdc", "terrain.png", temp.file("plain/terrain.png"));
    storeImage(lib + "/A.cdc", "props.png", temp.file("plain/props.png"));
    storeDocument(lib + "/A.cdc", "crate.tx", crate("cdc://B.cdc/props.tsx"));
    storeDocument(lib + "/A.cdc", "world.tmx", map("cdc://B.cdc/terrain.tsx", "crate.tx"));
    const std::string b = temp.file("top/B.cdc");
    storeDocument(b, "terrain.tsx", tsx("terrain", 8, "cdc://A.cdc/terrain.png", 32, 8));
    storeDocument(b, "props.tsx", tsx("props", 8, "cdc://A.cdc/props.png", 16, 8));
    fs::create_directories(temp.file("elsewhere"));
    fs::copy_file(b, temp.file("elsewhere/B.cdc"));
    const struct {
        const char* label;
        std::string cwd, cdc;
    } reads[] = {
        {"the archive's parent directory", temp.file("top"), "lib/A.cdc"},
        {"elsewhere", temp.file("elsewhere"), lib + "/A.cdc"},
        {"elsewhere, the archive named without its extension", temp.file("elsewhere"), lib + "/A"},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.label);
        expectWhole(plain, read.cwd, "world.tmx", read.cdc);
    }
}

// ---- A level read through a symbolic link to its archive ----------------------------------------

// The level of plainLevel (with its image layer) in one archive, every reference in it naming that
// archive by a name of its own, read through symbolic links as games lay out their packs
// (levels.cdc -> levels-1.2.cdc). Each layout is made under a root of its own, which is also the
// working directory the level is read from first.
class LinkedArchive : public NestedReferences {
protected:
    struct Layout {
        const char* label;
        // Makes the archive under root with pack(cdc) and links it.
        std::function<void(const std::string& root)> lay;
        // The path the level is read by, relative to root.
        std::string read;
    };

    void SetUp() override {
        NestedReferences::SetUp();
        plain = plainLevel(temp.file("plain"), 41, true);
        ASSERT_NE(plain, nullptr);
        // Another level's art, for archives of the same name and blocks the level must not read.
        writePNG(temp.file("other/terrain.png"), 32, 8, 61);
        writePNG(temp.file("other/props.png"), 16, 8, 62);
        writePNG(temp.file("other/back.png"), 64, 32, 63);
    }

    // The level into the archive cdc, every reference naming cdc://named/..., its art from dir.
    void pack(const std::string& cdc, const std::string& named, const std::string& dir) {
        fs::create_directories(fs::path(cdc).parent_path());
        const std::string in = "cdc://" + named + "/";
        for (const char* image : {"terrain.png", "props.png", "back.png"}) storeImage(cdc, image, dir + "/" + image);
        storeDocument(cdc, "terrain.tsx", tsx("terrain", 8, in + "terrain.png", 32, 8));
        storeDocument(cdc, "props.tsx", tsx("props", 8, in + "props.png", 16, 8));
        storeDocument(cdc, "crate.tx", crate(in + "props.tsx"));
        storeDocument(cdc, "world.tmx", map(in + "terrain.tsx", "crate.tx", in + "back.png"));
    }
    void link(const std::string& target, const std::string& at) {
        fs::create_directories(fs::path(at).parent_path());
        fs::create_symlink(target, at);
    }

    std::vector<Layout> layouts() {
        const std::string art = temp.file("plain"), other = temp.file("other");
        // data/levels.cdc -> levels-1.2.cdc, the level naming the archive by named.
        auto versioned = [this, art](const std::string& named) {
            return [this, art, named](const std::string& root) {
                pack(root + "/data/levels-1.2.cdc", named, art);
                link("levels-1.2.cdc", root + "/data/levels.cdc");
            };
        };
        return {
            {"a versioned pack, named by the link", versioned("levels.cdc"), "data/levels.cdc"},
            {"a versioned pack, read by the link without its extension", versioned("levels.cdc"), "data/levels"},
            {"a versioned pack, named by the file the link leads to", versioned("levels-1.2.cdc"), "data/levels.cdc"},
            {"a link to a link",
             [this, art](const std::string& root) {
                 pack(root + "/data/levels-1.2.cdc", "levels.cdc", art);
                 link("levels-1.2.cdc", root + "/data/current.cdc");
                 link("current.cdc", root + "/data/levels.cdc");
             },
             "data/levels.cdc"},
            {"another archive of the link's name in the working directories",
             [this, art, other, versioned](const std::string& root) {
                 versioned("levels.cdc")(root);
                 pack(root + "/levels.cdc", "levels.cdc", other);
                 pack(root + "/elsewhere/levels.cdc", "levels.cdc", other);
             },
             "data/levels.cdc"},
            {"another archive of the link's name beside the file it leads to",
             [this, art, other](const std::string& root) {
                 pack(root + "/packs/levels-1.2.cdc", "levels.cdc", art);
                 pack(root + "/packs/levels.cdc", "levels.cdc", other);
                 link("../packs/levels-1.2.cdc", root + "/data/levels.cdc");
             },
             "data/levels.cdc"},
            {"a directory link holding the archive",
             [this, art](const std::string& root) {
                 pack(root + "/packs/v1/levels.cdc", "levels.cdc", art);
                 fs::create_directory_symlink("packs/v1", root + "/data");
             },
             "data/levels.cdc"},
            {"a directory link holding a link to the archive",
             [this, art](const std::string& root) {
                 pack(root + "/packs/v1/levels-1.2.cdc", "levels.cdc", art);
                 link("levels-1.2.cdc", root + "/packs/v1/levels.cdc");
                 fs::create_directory_symlink("packs/v1", root + "/data");
             },
             "data/levels.cdc"},
        };
    }

    // A fresh root for one row, with its layout and an empty directory elsewhere/ in it.
    std::string lay(const Layout& layout) {
        const std::string root = temp.file("root" + std::to_string(++roots));
        fs::create_directories(root + "/elsewhere");
        layout.lay(root);
        return root;
    }

    Scene* plain = nullptr;
    int roots = 0;
};

// Every reference names the level's own archive, whether by the link's name or by the file's, and
// whatever other archive of that name lies in the working directory or beside the file: the level
// reads whole from its root and from elsewhere, and so does a tileset made from the archive
// outside a level load.
TEST_F(LinkedArchive, ALevelReadThroughALinkReadsItsOwnArchiveWhole) {
    // The tilesets as made from the plain files.
    Scene* files = kit->ISceneMgr()->get(kit->ISceneMgr()->create("files", 0));
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->createTileSetFromFile(S(temp.file("plain/terrain.tsx")), 1, -1, -1), 1);
    ASSERT_EQ(files->createTileSetFromFile(S(temp.file("plain/props.tsx")), 5, -1, -1), 5);
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.label);
        std::string root;
        ASSERT_NO_FATAL_FAILURE(root = lay(layout));
        expectWhole(plain, root, "world.tmx", layout.read);
        expectWhole(plain, root + "/elsewhere", "world.tmx", root + "/" + layout.read);

        const OrvalithTest::WorkingDirectory here(root);
        // The kit adds ".cdc" to a level's archive only.
        const std::string file = layout.read.ends_with(".cdc") ? layout.read : layout.read + ".cdc";
        const size_t logged = logText().size();
        Scene* made = kit->ISceneMgr()->get(kit->ISceneMgr()->create("made", 0));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->createTileSet(S(file), "terrain.tsx", 1), 1);
        EXPECT_EQ(made->createTileSet(S(file), "props.tsx", 5), 5);
        const std::string lines = logText().substr(logged);
        EXPECT_EQ(countOf(lines, "Error"), 0u) << lines;
        OrvalithTest::expectSameLevel(files, made);
        kit->ISceneMgr()->close(made->getID());
    }
    kit->ISceneMgr()->close(files->getID());
}

// The level read through a link and saved every way reloads whole from another working directory.
TEST_F(LinkedArchive, ALevelReadThroughALinkSavedEveryWayReloadsWholeFromElsewhere) {
    const std::vector<Layout> all = layouts();
    const struct {
        const char* label;
        bool archive;
        const char* saved;  // relative to the root
        bool consolidate;
    } targets[] = {
        {"plain, another directory", false, "saves/slot1/world.tmx", false},
        {"plain, beside the link", false, "data/again.tmx", false},
        {"consolidated", false, "saves/whole/world.tmx", true},
        {"into another archive", true, "saves/slot.cdc", false},
        {"into the archive it was read from, through the link", true, "data/levels.cdc", false},
    };
    // A link to a file beside it, and a link to one in a directory reached through a link.
    for (const Layout* layout : {&all.front(), &all.back()}) {
        for (const auto& target : targets) {
            SCOPED_TRACE(std::string(layout->label) + " -> " + target.label);
            std::string root;
            ASSERT_NO_FATAL_FAILURE(root = lay(*layout));
            {
                const OrvalithTest::WorkingDirectory here(root);
                Scene* level = loadFromArchive(layout->read, "world.tmx");
                ASSERT_NE(level, nullptr);
                const int saved = target.archive ? level->save("again", "", S(target.saved), false)
                                                 : level->save(S(target.saved), "", "", target.consolidate);
                EXPECT_EQ(saved, 0);
                kit->ISceneMgr()->close(level->getID());
            }
            const std::string saved = root + "/" + target.saved;
            if (target.archive) expectWhole(plain, root + "/elsewhere", "again.tmx", saved);
            else expectWhole(plain, root + "/elsewhere", saved);
        }
    }
}

// A level read through levels.cdc -> levels-1.2.cdc and saved beside the link names the versioned
// file in everything the save writes. Where the pack's own documents name it by that file too, the
// save keeps reading that version once the link leads to the next; documents of the pack that name
// it by the link's name read through the link, as they do in any level.
TEST_F(LinkedArchive, ALevelSavedBesideTheLinkNamesTheVersionedFile) {
    const std::vector<Layout> all = layouts();
    const struct {
        const Layout* layout;
        bool keepsItsVersion;
    } rows[] = {{&all[0], false}, {&all[2], true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.layout->label);
        std::string root;
        ASSERT_NO_FATAL_FAILURE(root = lay(*row.layout));
        {
            const OrvalithTest::WorkingDirectory here(root);
            Scene* level = loadFromArchive(row.layout->read, "world.tmx");
            ASSERT_NE(level, nullptr);
            EXPECT_EQ(level->save(S("data/slot.tmx"), "", "", false), 0);
            kit->ISceneMgr()->close(level->getID());
        }
        // The map names two tilesets and an image in the archive, the template one tileset.
        const std::pair<const char*, size_t> written[] = {{"slot.tmx", 3}, {"crate.tx", 1}};
        for (const auto& [file, references] : written) {
            const std::string text = readFile(root + "/data/" + file);
            EXPECT_EQ(countOf(text, "cdc://levels-1.2.cdc/"), references) << text;
            EXPECT_EQ(countOf(text, "cdc://levels.cdc/"), 0u) << text;
        }
        if (!row.keepsItsVersion) continue;
        pack(root + "/data/levels-1.3.cdc", "levels-1.3.cdc", temp.file("other"));
        fs::remove(root + "/data/levels.cdc");
        link("levels-1.3.cdc", root + "/data/levels.cdc");
        expectWhole(plain, root + "/elsewhere", root + "/data/slot.tmx");
    }
}

}  // namespace
