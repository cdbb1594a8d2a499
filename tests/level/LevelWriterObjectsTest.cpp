// Saving templated objects: every placement reads back as it was, whatever it overrides of its
// template (type, properties, shape, flips) or takes away from it; templates read with a level are
// written back as they were read, templates of objects made in code from their first instance. The
// map editor's own reading (its export with the templates detached) and drawing (its rasterizer) of
// every level before and after a save are compared with the kit's.
#include "support/EditorPicture.h"
#include "support/LevelCompare.h"
#include "support/TestSupport.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"
#include "scene/ScenePrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;
namespace fs = std::filesystem;

namespace {

String S(const std::string& s) { return String(s.c_str()); }

constexpr int kTile = 8, kMapWidth = 64, kMapHeight = 32;
constexpr unsigned H = 0x80000000u, V = 0x40000000u, D = 0x20000000u;

// Four tiles whose every pixel differs from every other, so a wrong tile, turn or mirror shows.
SDL_Color artPixel(int x, int y) {
    return {static_cast<Uint8>(20 + 7 * x), static_cast<Uint8>(20 + 28 * y), static_cast<Uint8>(90 + 10 * ((x % 8) ^ y)),
            255};
}

const char* const kArtTileset =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<tileset version=\"1.8\" tiledversion=\"1.8.2\" name=\"art\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"4\" "
    "columns=\"4\">\n"
    " <image source=\"art.png\" width=\"32\" height=\"8\"/>\n"
    "</tileset>\n";

const char* const kBox =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<template>\n"
    " <object name=\"box\" width=\"8\" height=\"8\"/>\n"
    "</template>\n";

const char* const kFence =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<template>\n"
    " <object name=\"fence\">\n"
    "  <polygon points=\"0,0 24,0 24,8\"/>\n"
    " </object>\n"
    "</template>\n";

const char* const kCrate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<template>\n"
    " <tileset firstgid=\"1\" source=\"art.tsx\"/>\n"
    " <object name=\"crate\" type=\"Crate\" gid=\"3\" width=\"8\" height=\"8\">\n"
    "  <properties>\n"
    "   <property name=\"hp\" value=\"5\"/>\n"
    "   <property name=\"kind\" value=\"wood\"/>\n"
    "  </properties>\n"
    " </object>\n"
    "</template>\n";

// Shapes over box.tx and fence.tx: the first box adds a type and a property (and comes before
// the plain one), a fence has its own points, a box turns into an ellipse, one is resized, turned,
// renamed and hidden. Tile objects over crate.tx, the overriding one first: flips, another tile,
// a property overridden and one added, another type. Objects 7 and 14 the test changes in code.
const char* const kLevel =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<map version=\"1.8\" tiledversion=\"1.8.2\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"8\" "
    "height=\"4\" tilewidth=\"8\" tileheight=\"8\" infinite=\"0\" nextlayerid=\"4\" nextobjectid=\"20\">\n"
    " <tileset firstgid=\"1\" source=\"art.tsx\"/>\n"
    " <layer id=\"1\" name=\"ground\" width=\"8\" height=\"4\">\n"
    "  <data encoding=\"csv\">\n"
    "0,0,0,0,0,0,0,0,\n0,0,0,0,0,0,0,0,\n0,0,0,0,0,0,0,0,\n1,2,3,4,2147483652,1073741827,536870914,1\n"
    "</data>\n"
    " </layer>\n"
    " <objectgroup id=\"2\" name=\"shapes\">\n"
    "  <object id=\"1\" template=\"box.tx\" type=\"A\" x=\"0\" y=\"0\">\n"
    "   <properties>\n"
    "    <property name=\"extra\" value=\"1\"/>\n"
    "   </properties>\n"
    "  </object>\n"
    "  <object id=\"2\" template=\"box.tx\" x=\"16\" y=\"0\"/>\n"
    "  <object id=\"3\" template=\"fence.tx\" x=\"0\" y=\"16\">\n"
    "   <polygon points=\"0,0 8,-8 16,0\"/>\n"
    "  </object>\n"
    "  <object id=\"4\" template=\"fence.tx\" x=\"24\" y=\"16\"/>\n"
    "  <object id=\"5\" template=\"box.tx\" x=\"40\" y=\"0\">\n"
    "   <ellipse/>\n"
    "  </object>\n"
    "  <object id=\"6\" template=\"box.tx\" name=\"lid\" x=\"48\" y=\"16\" width=\"4\" height=\"6\" rotation=\"45\" "
    "visible=\"0\"/>\n"
    "  <object id=\"7\" template=\"box.tx\" type=\"B\" x=\"56\" y=\"0\"/>\n"
    " </objectgroup>\n"
    " <objectgroup id=\"3\" name=\"tiles\">\n"
    "  <object id=\"10\" template=\"crate.tx\" gid=\"2147483650\" x=\"8\" y=\"16\">\n"
    "   <properties>\n"
    "    <property name=\"hp\" value=\"9\"/>\n"
    "    <property name=\"lid\" value=\"open\"/>\n"
    "   </properties>\n"
    "  </object>\n"
    "  <object id=\"11\" template=\"crate.tx\" x=\"24\" y=\"16\"/>\n"
    "  <object id=\"12\" template=\"crate.tx\" gid=\"1610612737\" type=\"Barrel\" x=\"40\" y=\"16\"/>\n"
    "  <object id=\"13\" template=\"crate.tx\" gid=\"3221225476\" x=\"56\" y=\"16\"/>\n"
    "  <object id=\"14\" template=\"crate.tx\" x=\"0\" y=\"8\"/>\n"
    " </objectgroup>\n"
    "</map>\n";

// A map of one placement of a template beside the level: read, its object is the template's.
std::string probeMap(const std::string& reference) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<map version=\"1.8\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"8\" height=\"4\" "
           "tilewidth=\"8\" tileheight=\"8\" infinite=\"0\">\n"
           " <tileset firstgid=\"1\" source=\"art.tsx\"/>\n"
           " <objectgroup id=\"1\" name=\"probe\">\n"
           "  <object id=\"1\" template=\"" +
           reference +
           "\" x=\"0\" y=\"0\"/>\n"
           " </objectgroup>\n"
           "</map>\n";
}

const char* const kTemplates[] = {"box.tx", "fence.tx", "crate.tx"};

// The line of an object written whole because it lost what its template gives.
const char* const kWholeLine = "differs from its template";

// The object of that ID in an object layer of the scene, or null.
SceneObject* objectOf(Scene* scene, int layerID, int id) {
    SceneLayerObject* layer = scene ? scene->accessLayerObject(layerID) : nullptr;
    if (!layer) return nullptr;
    layer->objectImpl()->syncIfSafe(layer);
    for (SceneObject* object : layer->objectImpl()->objects)
        if (object->getID() == id) return object;
    return nullptr;
}

class TemplatedObjects : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        source = temp.file("src");
        fs::create_directories(source);
        writeArt(source);
        OrvalithTest::writeFile(source + "/art.tsx", kArtTileset);
        OrvalithTest::writeFile(source + "/box.tx", kBox);
        OrvalithTest::writeFile(source + "/fence.tx", kFence);
        OrvalithTest::writeFile(source + "/crate.tx", kCrate);
        OrvalithTest::writeFile(source + "/level.tmx", kLevel);
    }
    void writeArt(const std::string& dir) {
        SDL_Surface* s = SDL_CreateSurface(4 * kTile, kTile, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(s, nullptr);
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < 4 * kTile; ++x) {
                const SDL_Color c = artPixel(x, y);
                SDL_WriteSurfacePixel(s, x, y, c.r, c.g, c.b, c.a);
            }
        const int image = kit->IImageMgr()->loadFromSurface(s, "template-art");
        SDL_DestroySurface(s);
        ASSERT_GT(image, 0);
        ASSERT_TRUE(kit->IImageMgr()->get(image)->saveToPNG(S(dir + "/art.png")));
        kit->IImageMgr()->close(image);
    }
    Scene* load(const std::string& tmx) {
        return kit->ISceneMgr()->get(kit->ISceneMgr()->loadFromFile(S(tmx), nullptr));
    }
    Scene* loadFromArchive(const std::string& cdc, const std::string& name) {
        return kit->ISceneMgr()->get(kit->ISceneMgr()->load(S(cdc), S(name), nullptr));
    }
    // The map editor's reading of a level: its export with every template detached (path of the
    // level it wrote), read by the kit. It names no template, so only the objects' own fields can
    // be compared with it.
    std::string editorExport(const std::string& tmx) { return OrvalithTest::editorExport(tmx, temp.path()); }
    Scene* editorReading(const std::string& exported) {
        Scene* scene = load(exported);
        EXPECT_NE(scene, nullptr) << "the kit cannot read the editor's export " << exported;
        return scene;
    }
    static OrvalithTest::LevelCompareOptions fieldsOnly() {
        OrvalithTest::LevelCompareOptions options;
        options.templateReferences = false;
        options.templateUse = false;
        return options;
    }
    // The map editor's drawing of the level it exported (its rasterizer draws a template's tile
    // only through an export), the shapes hidden, which it draws in its own style, against the
    // kit's drawing of scene on a software screen: the number of pixels that differ (the first
    // few are reported).
    int drawnDifferences(Scene* scene, const std::string& tmx) {
        if (!renderer) renderer = OrvalithTest::showSoftwareScreen(kit, mapWidth, mapHeight);
        return OrvalithTest::drawnDifferences(kit, renderer, scene, tmx, temp.path(),
                                              {mapWidth, mapHeight, drawnLayers, {"shapes"}});
    }
    // Each template's object as a probe map beside it reads it.
    std::map<std::string, SceneObject*> readTemplates(const std::string& dir, const std::string& tag) {
        std::map<std::string, SceneObject*> out;
        for (const char* reference : kTemplates) {
            const std::string probe = dir + "/" + tag + "-" + std::string(reference).substr(0, 3) + ".tmx";
            OrvalithTest::writeFile(probe, probeMap(reference));
            out[reference] = objectOf(load(probe), 1, 1);
        }
        return out;
    }
    std::string source;
    SDL_Renderer* renderer = nullptr;
    // The size of the levels drawn and the layers the kit draws of them.
    int mapWidth = kMapWidth, mapHeight = kMapHeight;
    std::vector<int> drawnLayers = {1, 3};
};

TEST_F(TemplatedObjects, TheFixtureReadsAndDrawsAsTheMapEditorReadsAndDrawsIt) {
    if (!OrvalithTest::mapEditorInstalled()) GTEST_SKIP() << OrvalithTest::kNoMapEditor;
    Scene* level = load(source + "/level.tmx");
    ASSERT_NE(level, nullptr);
    const std::string exported = editorExport(source + "/level.tmx");
    OrvalithTest::expectSameLevel(editorReading(exported), level, fieldsOnly());
    EXPECT_EQ(drawnDifferences(level, exported), 0);
    // What the fixture is about, as both read it.
    EXPECT_EQ(objectOf(level, 2, 2)->getType(), "");
    EXPECT_EQ(objectOf(level, 2, 2)->impl()->properties.count("extra"), 0u);
    EXPECT_EQ(objectOf(level, 2, 3)->impl()->shape.points.size(), 3u);
    EXPECT_EQ(objectOf(level, 2, 3)->impl()->shape.points[1].y, -8.0f);
    EXPECT_EQ(objectOf(level, 3, 11)->impl()->properties.count("lid"), 0u);
    EXPECT_EQ(objectOf(level, 3, 11)->impl()->gid, 3u);
}

// Where a save goes: a directory of its own on disk, or an archive; consolidated or not. Saved
// plainly into an archive, a level names the tilesets it was read with where they are, so it goes
// back into the archive it was read from.
struct Target {
    const char* label;
    bool intoArchive;
    bool consolidate;
    const char* archive;
};
const Target kTargets[] = {{"disk", false, false, ""},
                           {"disk-consolidated", false, true, ""},
                           {"archive", true, false, "stored.cdc"},
                           {"archive-consolidated", true, true, "consolidated.cdc"}};

// Changes a placement cannot hold: a type the template gives cleared, a property of the template
// taken away; and one it can: a type of the placement's own cleared (its template has none).
void changeInCode(Scene* level) {
    for (const int id : {13, 7}) {
        SceneObject* object = objectOf(level, id == 13 ? 3 : 2, id);
        ASSERT_NE(object, nullptr);
        object->impl()->type = "";
        object->impl()->typeHash = 0;
    }
    ASSERT_EQ(objectOf(level, 3, 14)->impl()->properties.erase("kind"), 1u);
}

TEST_F(TemplatedObjects, EveryPlacementReadsBackAsItWasAndAsTheMapEditorReadsIt) {
    const bool editor = OrvalithTest::mapEditorInstalled();
    Scene* level = load(source + "/level.tmx");
    ASSERT_NE(level, nullptr);
    // The same level read from an archive, for the saves into archives.
    ASSERT_EQ(level->save("stored", "stored", S(temp.file("stored.cdc")), true), 0);
    Scene* stored = loadFromArchive(temp.file("stored.cdc"), "stored.tmx");
    ASSERT_NE(stored, nullptr);
    OrvalithTest::expectSameLevel(level, stored, fieldsOnly());
    changeInCode(level);
    changeInCode(stored);

    std::map<bool, std::string> savedOnDisk;  // by consolidation, for the archives' drawings
    for (const Target& target : kTargets) {
        SCOPED_TRACE(target.label);
        Scene* saved = target.intoArchive ? stored : level;
        const std::string dir = temp.file(target.label);
        const std::string cdc = temp.file(target.archive);
        const std::string tmx = dir + "/" + target.label + ".tmx";
        const size_t wholeBefore = countOf(logText(), kWholeLine);
        ASSERT_EQ(target.intoArchive ? saved->save(target.label, target.label, S(cdc), target.consolidate)
                                     : saved->save(S(tmx), target.label, "", target.consolidate),
                  0);
        // Exactly the objects that lost something of their template, or took another shape
        // kind, are written whole (the ellipse was already, in the archive the level came from).
        EXPECT_EQ(countOf(logText(), kWholeLine), wholeBefore + (target.intoArchive ? 2 : 3));
        Scene* back = target.intoArchive ? loadFromArchive(cdc, std::string(target.label) + ".tmx") : load(tmx);
        ASSERT_NE(back, nullptr);
        OrvalithTest::expectSameLevel(saved, back, fieldsOnly());
        for (const auto& [layer, id, reference] : std::vector<std::tuple<int, int, std::string>>{
                 {2, 1, "box.tx"}, {2, 2, "box.tx"}, {2, 3, "fence.tx"}, {2, 4, "fence.tx"}, {2, 5, ""},
                 {2, 6, "box.tx"}, {2, 7, "box.tx"}, {3, 10, "crate.tx"}, {3, 11, "crate.tx"},
                 {3, 12, "crate.tx"}, {3, 13, ""}, {3, 14, ""}}) {
            const SceneObject* object = objectOf(back, layer, id);
            ASSERT_NE(object, nullptr) << id;
            // A plain save on disk names the template files the level was read with where they lie.
            const bool named = !reference.empty() && !target.intoArchive && !target.consolidate;
            EXPECT_EQ(object->impl()->templateRef, S(named ? "../src/" + reference : reference)) << "object " << id;
        }
        if (!editor) continue;
        if (target.intoArchive) {
            // The editor cannot open an archive: the level read from it draws as the editor draws
            // the same save on disk (whose reading matched the kit's).
            EXPECT_EQ(drawnDifferences(back, savedOnDisk[target.consolidate]), 0);
            continue;
        }
        savedOnDisk[target.consolidate] = editorExport(tmx);
        OrvalithTest::expectSameLevel(editorReading(savedOnDisk[target.consolidate]), back, fieldsOnly());
        EXPECT_EQ(drawnDifferences(back, savedOnDisk[target.consolidate]), 0);
    }
    if (!editor) GTEST_SKIP() << OrvalithTest::kNoMapEditor << " (the kit's own reading was checked)";
}

TEST_F(TemplatedObjects, ASaveWhereTheLevelCameFromLeavesItsTemplatesAsTheyWere) {
    const auto before = readTemplates(source, "before");
    for (const auto& [reference, object] : before) ASSERT_NE(object, nullptr) << reference;
    fs::copy_file(source + "/level.tmx", source + "/pristine.tmx");
    Scene* pristine = load(source + "/pristine.tmx");
    ASSERT_NE(pristine, nullptr);

    // On disk: read and saved over itself; then into an archive (with its tileset, which the
    // probes below read there), read from it and saved over itself.
    Scene* level = load(source + "/level.tmx");
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->save(S(source + "/level.tmx"), "", "", false), 0);
    const std::string cdc = temp.file("levels.cdc");
    ASSERT_EQ(level->save("level", "archived", S(cdc), true), 0);
    kit->ISceneMgr()->close(level->getID());
    Scene* archived = loadFromArchive(cdc, "level.tmx");
    ASSERT_NE(archived, nullptr);
    ASSERT_EQ(archived->save("level", "archived", S(cdc), true), 0);
    kit->ISceneMgr()->close(archived->getID());

    const auto after = readTemplates(source, "after");
    for (const char* reference : kTemplates) {
        SCOPED_TRACE(reference);
        OrvalithTest::expectSameObject(before.at(reference), after.at(reference));
        // The archive's template block holds the same object.
        const std::string probe = std::string("probe-") + reference + ".tmx";
        const std::string text = probeMap(reference);
        const int doc = kit->IXMLMgr()->loadFromBuffer(text.data(), static_cast<int>(text.size()), S(probe));
        ASSERT_GT(doc, 0);
        ASSERT_GE(kit->IXMLMgr()->get(doc)->save(S(cdc), S(probe)), 0);
        kit->IXMLMgr()->close(doc);
        OrvalithTest::expectSameObject(before.at(reference), objectOf(loadFromArchive(cdc, probe), 1, 1));
    }
    // The level itself reads back as it was (the box turned ellipse now whole, without its
    // template).
    Scene* again = load(source + "/level.tmx");
    ASSERT_NE(again, nullptr);
    OrvalithTest::expectSameLevel(pristine, again, fieldsOnly());
    if (OrvalithTest::mapEditorInstalled()) {
        const std::string exported = editorExport(source + "/level.tmx");
        OrvalithTest::expectSameLevel(editorReading(exported), again, fieldsOnly());
        EXPECT_EQ(drawnDifferences(again, exported), 0);
    }
}

TEST_F(TemplatedObjects, TemplatesOfObjectsMadeInCodeComeFromTheirFirstInstance) {
    const int id = kit->ISceneMgr()->create("made", 0);
    Scene* scene = kit->ISceneMgr()->get(id);
    ASSERT_EQ(scene->createLayer("things", SLT_OBJECT, 1, 8, 0), 1);
    SceneLayerObject* things = scene->accessLayerObject(1);
    things->setSize(kMapWidth, kMapHeight);
    things->impl()->features |= SLF_RENDER | SLF_UPDATE;
    // The first instance makes the template; the others differ from it in what a placement can
    // hold (name, properties added and overridden, size, polygon points) or cannot (a type or a
    // name cleared, a property taken away, another shape kind).
    const struct {
        int id;
        const char* name;
        const char* type;
        std::vector<std::pair<const char*, const char*>> properties;
        int kind;
        std::vector<SDL_FPoint> points;
        float width;
        const char* reference;  // after the save
    } rows[] = {
        {1, "made", "A", {{"hp", "5"}, {"kind", "wood"}}, 3, {{0, 0}, {8, 0}, {8, 8}}, 8, "made.tx"},
        {2, "made", "A", {{"hp", "5"}, {"kind", "wood"}}, 3, {{0, 0}, {8, 0}, {8, 8}}, 8, "made.tx"},
        {3, "other", "A", {{"hp", "7"}, {"kind", "wood"}, {"lid", "open"}}, 3, {{0, 0}, {4, -4}, {8, 0}}, 16, "made.tx"},
        {4, "made", "", {{"hp", "5"}, {"kind", "wood"}}, 3, {{0, 0}, {8, 0}, {8, 8}}, 8, ""},
        {5, "made", "A", {{"hp", "5"}}, 3, {{0, 0}, {8, 0}, {8, 8}}, 8, ""},
        {6, "made", "A", {{"hp", "5"}, {"kind", "wood"}}, 4, {{0, 0}, {8, 0}, {8, 8}}, 8, ""},
        {7, "made", "A", {{"hp", "5"}, {"kind", "wood"}}, 1, {}, 8, ""},
        {8, "", "A", {{"hp", "5"}, {"kind", "wood"}}, 3, {{0, 0}, {8, 0}, {8, 8}}, 8, ""},
    };
    for (const auto& row : rows) {
        auto* object = new (std::nothrow) SceneObject();
        SceneObject::PIMPL& o = *object->impl();
        o.id = row.id;
        o.name = row.name;
        o.x = static_cast<float>(row.id * 8 - 8);
        o.y = 8;
        o.width = row.width;
        o.height = 8;
        o.type = row.type;
        o.typeHash = *row.type ? kit->ITool()->xxHash(row.type, std::strlen(row.type), 0) : 0;
        for (const auto& [name, value] : row.properties) o.properties[name] = value;
        o.shape.kind = row.kind;
        o.shape.points.assign(row.points.begin(), row.points.end());
        o.templateRef = "made.tx";
        object->recalculateBounds();
        ASSERT_EQ(things->addObject(object), row.id);
    }
    for (const Target& target : kTargets) {
        SCOPED_TRACE(target.label);
        const std::string dir = temp.file(target.label);
        const std::string cdc = temp.file(target.archive);
        const std::string tmx = dir + "/" + target.label + ".tmx";
        ASSERT_EQ(target.intoArchive ? scene->save(target.label, target.label, S(cdc), target.consolidate)
                                     : scene->save(S(tmx), target.label, "", target.consolidate),
                  0);
        Scene* back = target.intoArchive ? loadFromArchive(cdc, std::string(target.label) + ".tmx") : load(tmx);
        ASSERT_NE(back, nullptr);
        OrvalithTest::expectSameLevel(scene, back, fieldsOnly());
        for (const auto& row : rows)
            EXPECT_EQ(objectOf(back, 1, row.id)->impl()->templateRef, S(row.reference)) << "object " << row.id;
        if (!target.intoArchive && OrvalithTest::mapEditorInstalled())
            OrvalithTest::expectSameLevel(editorReading(editorExport(tmx)), back, fieldsOnly());
    }
}

// Tile templates beside tilesets of one file name: the template takes the tileset its own
// `tileset` names, resolved beside the template as the map's references are, and not another
// tileset whose file or image has that name.
constexpr int kSheetWidth = 64, kSheetHeight = 16, kCell = 16;

// A sheet of 64 x 16 whose pixels differ from those of every other seed.
SDL_Color sheetPixel(int x, int y, int seed) {
    return {static_cast<Uint8>(3 * x + 40 * seed), static_cast<Uint8>(12 * y + 5),
            static_cast<Uint8>(60 + 9 * ((x / 4) ^ (y / 4)) + 30 * seed), 255};
}

std::string sheetTsx(const std::string& image) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<tileset version=\"1.10\" name=\"tiles\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"4\" columns=\"4\">\n"
           " <image source=\"" + image + "\" width=\"64\" height=\"16\"/>\n"
           "</tileset>\n";
}

// The map of the cases below: the tilesets given, the template's object 1 and object 2 showing
// the tile the template should show.
std::string tileMap(const std::string& tilesets, unsigned gid) {
    // An empty tile layer gives the map its cell size.
    std::string emptyRows;
    for (int row = 0; row < 6; ++row) emptyRows += row < 5 ? "0,0,0,0,0,0,0,0,\n" : "0,0,0,0,0,0,0,0\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<map version=\"1.10\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"8\" height=\"6\" "
           "tilewidth=\"16\" tileheight=\"16\" infinite=\"0\" nextlayerid=\"3\" nextobjectid=\"3\">\n" +
           tilesets +
           " <layer id=\"2\" name=\"ground\" width=\"8\" height=\"6\">\n"
           "  <data encoding=\"csv\">\n" + emptyRows +
           "</data>\n"
           " </layer>\n"
           " <objectgroup id=\"1\" name=\"things\">\n"
           "  <object id=\"1\" template=\"tile.tx\" x=\"32\" y=\"48\"/>\n"
           "  <object id=\"2\" gid=\"" + std::to_string(gid) + "\" x=\"80\" y=\"48\" width=\"16\" height=\"16\"/>\n"
           " </objectgroup>\n"
           "</map>\n";
}

// An embedded tileset of 8 x 8 tiles cut from image.
std::string decoTileset(const std::string& image) {
    return " <tileset firstgid=\"1\" name=\"deco\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"16\" columns=\"8\">\n"
           "  <image source=\"" + image + "\" width=\"64\" height=\"16\"/>\n"
           " </tileset>\n";
}

// The template as the kit writes it, so that a save where the level came from writes it again
// byte for byte.
std::string tileTemplate(const std::string& tsx) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<template>\n"
           "    <tileset firstgid=\"1\" source=\"" + tsx + "\"/>\n"
           "    <object type=\"flower\" gid=\"3\" width=\"16\" height=\"16\"/>\n"
           "</template>\n";
}

struct TileTemplateCase {
    const char* label;
    std::vector<std::pair<std::string, int>> sheets;  // image path, seed
    std::vector<std::pair<std::string, std::string>> documents;  // path, text
    std::string map;         // the level, under the case's directory
    std::string tsx;         // the template's tileset reference
    unsigned gid;            // the tile object 1 shows
    bool editorReadsIt;      // the editor finds the template's tileset (it looks beside the template only)
    // A plain save where the level came from names the template file it was read with: the map
    // names the template's tileset at the file the template names.
    bool templateKept;
};

class TemplateTileSets : public TemplatedObjects {
protected:
    void SetUp() override {
        KitTest::SetUp();
        mapWidth = 8 * kCell;
        mapHeight = 6 * kCell;
        drawnLayers = {1};
    }
    void writeSheet(const std::string& path, int seed) {
        fs::create_directories(fs::path(path).parent_path());
        SDL_Surface* s = SDL_CreateSurface(kSheetWidth, kSheetHeight, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(s, nullptr);
        for (int y = 0; y < kSheetHeight; ++y)
            for (int x = 0; x < kSheetWidth; ++x) {
                const SDL_Color c = sheetPixel(x, y, seed);
                SDL_WriteSurfacePixel(s, x, y, c.r, c.g, c.b, c.a);
            }
        const int image = kit->IImageMgr()->loadFromSurface(s, "template-sheet");
        SDL_DestroySurface(s);
        ASSERT_GT(image, 0);
        ASSERT_TRUE(kit->IImageMgr()->get(image)->saveToPNG(S(path)));
        kit->IImageMgr()->close(image);
    }
    void writeCase(const TileTemplateCase& c, const std::string& dir) {
        for (const auto& [image, seed] : c.sheets) writeSheet(dir + "/" + image, seed);
        for (const auto& [path, text] : c.documents) {
            fs::create_directories(fs::path(dir + "/" + path).parent_path());
            OrvalithTest::writeFile(dir + "/" + path, text);
        }
    }
    // Object 1 shows the tile object 2 shows, and both draw as the editor draws them.
    void expectTheNamedTile(Scene* level, const TileTemplateCase& c, const std::string& editorLevel) {
        ASSERT_NE(level, nullptr);
        const SceneObject* placed = objectOf(level, 1, 1);
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(placed->impl()->gid, c.gid);
        EXPECT_EQ(placed->impl()->width, 16.0f);
        EXPECT_EQ(objectOf(level, 1, 2)->impl()->gid, c.gid);
        if (!editorLevel.empty()) {
            EXPECT_EQ(drawnDifferences(level, editorLevel), 0);
        }
    }
};

TEST_F(TemplateTileSets, ATemplateTakesTheTilesetItNamesThroughEverySave) {
    const bool editor = OrvalithTest::mapEditorInstalled();
    const TileTemplateCase cases[] = {
        // An embedded tileset of the same image, listed first.
        {"shared-image",
         {{"tiles.png", 1}},
         {{"tiles.tsx", sheetTsx("tiles.png")}, {"tile.tx", tileTemplate("tiles.tsx")},
          {"shared-image.tmx", tileMap(decoTileset("tiles.png") + " <tileset firstgid=\"17\" source=\"tiles.tsx\"/>\n", 19)}},
         "shared-image.tmx", "tiles.tsx", 19, true, true},
        // Two tileset files of one name in two directories, the template naming the second.
        {"two-directories",
         {{"forest/tiles.png", 2}, {"town/tiles.png", 3}},
         {{"forest/tiles.tsx", sheetTsx("tiles.png")}, {"town/tiles.tsx", sheetTsx("tiles.png")},
          {"tile.tx", tileTemplate("town/tiles.tsx")},
          {"two-directories.tmx", tileMap(" <tileset firstgid=\"1\" source=\"forest/tiles.tsx\"/>\n"
                                          " <tileset firstgid=\"5\" source=\"town/tiles.tsx\"/>\n", 7)}},
         "two-directories.tmx", "town/tiles.tsx", 7, true, true},
        // The template names the file by its name alone, which lies elsewhere: the tileset file of
        // that name counts before an embedded tileset of that image. The map names it elsewhere, so
        // a save writes a template of its own, naming it where the map does.
        {"file-name",
         {{"art/trees.png", 4}},
         {{"art/trees.tsx", sheetTsx("trees.png")}, {"maps/tile.tx", tileTemplate("trees.tsx")},
          {"maps/file-name.tmx", tileMap(decoTileset("../art/trees.png") +
                                         " <tileset firstgid=\"41\" source=\"../art/trees.tsx\"/>\n", 43)}},
         "maps/file-name.tmx", "trees.tsx", 43, false, false},
    };
    // The kit reads and writes through paths relative to the working directory, as a game whose
    // levels lie below it; the editor is handed the same files by their whole paths.
    OrvalithTest::WorkingDirectory cwd(temp.path());
    for (const TileTemplateCase& c : cases) {
        SCOPED_TRACE(c.label);
        writeCase(c, c.label);
        const std::string tmx = std::string(c.label) + "/" + c.map;
        const bool drawn = editor && c.editorReadsIt;
        Scene* level = load(tmx);
        expectTheNamedTile(level, c, drawn ? editorExport(temp.file(tmx)) : "");
        if (!level) continue;

        std::map<bool, std::string> savedOnDisk;
        for (const Target& target : kTargets) {
            // Into an archive consolidated only: a plain save names the tilesets the level read
            // from disk where they lie, which a map inside an archive cannot name.
            if (target.intoArchive && !target.consolidate) continue;
            SCOPED_TRACE(target.label);
            const std::string name = std::string(c.label) + "-" + target.label;
            const std::string out = name + "/" + name + ".tmx";
            const std::string cdc = name + ".cdc";
            ASSERT_EQ(target.intoArchive ? level->save(S(name), S(name), S(cdc), target.consolidate)
                                         : level->save(S(out), S(name), "", target.consolidate),
                      0);
            Scene* back = target.intoArchive ? loadFromArchive(cdc, name + ".tmx") : load(out);
            if (!target.intoArchive && drawn) savedOnDisk[target.consolidate] = editorExport(temp.file(out));
            expectTheNamedTile(back, c, drawn ? savedOnDisk[target.consolidate] : "");
        }

        // Saved where it came from, the map names the template file the level was read with,
        // which is left as it was and still gives the tile of the tileset it names; or, where the
        // map names that tileset elsewhere, a template of its own beside it.
        const std::string dir = fs::path(tmx).parent_path().string();
        const std::string before = OrvalithTest::readFile(dir + "/tile.tx");
        ASSERT_EQ(level->save(S(tmx), "", "", false), 0);
        EXPECT_EQ(countOf(OrvalithTest::readFile(tmx), c.templateKept ? "template=\"tile.tx\"" : "template=\"tile_2.tx\""), 1u);
        EXPECT_EQ(OrvalithTest::readFile(dir + "/tile.tx"), before);
        EXPECT_EQ(fs::exists(dir + "/tile_2.tx"), !c.templateKept);
        kit->ISceneMgr()->close(level->getID());
        expectTheNamedTile(load(tmx), c, editor && (c.editorReadsIt || !c.templateKept) ? editorExport(temp.file(tmx)) : "");
    }
    if (!editor) GTEST_SKIP() << OrvalithTest::kNoMapEditor << " (the kit's own reading was checked)";
}

// Templates in a game's project tree (maps, tilesets, templates and art side by side): a template
// takes the tileset of the very file it names, read into the level when the map lists none from
// it; a plain save names a template file the level was read with where it lies while it still
// holds what was read and the map names its tileset at that same file, and every other save
// writes a template of its own beside the map, naming the tilesets as the map names them. Every
// save reads back whole, draws as the map editor draws it and leaves the user's files as they were.
std::string editorTileset(const std::string& name, int tile, int count, const std::string& image, int width,
                          int height) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<tileset version=\"1.10\" tiledversion=\"1.10.2\" name=\"" + name + "\" tilewidth=\"" + std::to_string(tile) +
           "\" tileheight=\"" + std::to_string(tile) + "\" tilecount=\"" + std::to_string(count) + "\" columns=\"" +
           std::to_string(count) + "\">\n <image source=\"" + image + "\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\"/>\n</tileset>\n";
}

std::string editorTemplate(const std::string& tileset, const std::string& object) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<template>\n" +
           (tileset.empty() ? std::string() : " <tileset firstgid=\"1\" source=\"" + tileset + "\"/>\n") + " " + object +
           "\n</template>\n";
}

// A map of 8-pixel tiles: the tilesets given, a tile layer of the rows given and one object group
// of the objects given.
std::string projectMap(int width, int height, const std::string& tilesets, const std::string& rows,
                       const std::string& objects) {
    const std::string size = "width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<map version=\"1.10\" tiledversion=\"1.10.2\" orientation=\"orthogonal\" renderorder=\"right-down\" " +
           size + " tilewidth=\"8\" tileheight=\"8\" infinite=\"0\" nextlayerid=\"3\" nextobjectid=\"3\">\n" + tilesets +
           " <layer id=\"1\" name=\"ground\" " + size + ">\n  <data encoding=\"csv\">\n" + rows + "\n</data>\n </layer>\n" +
           " <objectgroup id=\"2\" name=\"things\">\n" + objects + " </objectgroup>\n</map>\n";
}

struct ProjectCase {
    const char* label;
    std::vector<std::tuple<std::string, int, int, int>> pictures;  // path, width, height, seed
    std::vector<std::pair<std::string, std::string>> documents;    // path, text
    std::string map;                                               // the level
    std::string templateFile;                                      // the template its objects name
    std::string elsewhere;                                         // a directory to save it into
    int width, height;                                             // of the map, in pixels
    bool tiles;  // its objects are tiles, which the editor draws as the kit does
};

// The ways a level is saved: plainly or consolidated; where it came from, into another directory
// or into an archive.
struct SaveWay {
    const char* label;
    bool consolidate;
    bool intoArchive;
    bool overItself;
};

class TemplateProjects : public TemplatedObjects {
protected:
    void SetUp() override { KitTest::SetUp(); }
    void writeCase(const ProjectCase& c) {
        for (const auto& [path, width, height, seed] : c.pictures) {
            fs::create_directories(fs::path(path).parent_path());
            ASSERT_TRUE(OrvalithTest::writePicture(kit, path, width, height,
                                                   [seed = seed](int x, int y) { return sheetPixel(x, y, seed); }));
        }
        for (const auto& [path, text] : c.documents) {
            fs::create_directories(fs::path(path).parent_path());
            OrvalithTest::writeFile(path, text);
        }
    }
    // The kit's drawing of scene against the editor's of its export at exported, every layer drawn.
    int drawnLike(Scene* scene, const ProjectCase& c, const std::string& exported) {
        if (!renderer) renderer = OrvalithTest::showSoftwareScreen(kit, 64, 64);
        return OrvalithTest::drawnDifferences(kit, renderer, scene, exported, temp.path(),
                                              {c.width, c.height, {1, 2}, {}});
    }
    // Every object of the kit's reading as the editor reads the level it exported to exported.
    void expectEditorReading(Scene* scene, const std::string& exported) {
        Scene* editor = editorReading(exported);
        if (!editor) return;
        SceneLayerObject* mine = scene->accessLayerObject(2);
        SceneLayerObject* theirs = editor->accessLayerObject(2);
        if (mine && theirs) {
            mine->objectImpl()->syncIfSafe(mine);
            theirs->objectImpl()->syncIfSafe(theirs);
            EXPECT_EQ(mine->objectImpl()->objects.size(), theirs->objectImpl()->objects.size());
            for (SceneObject* object : mine->objectImpl()->objects) {
                const SceneObject* read = objectOf(editor, 2, object->getID());
                if (read) OrvalithTest::expectSameObject(read, object, fieldsOnly());
                else ADD_FAILURE() << "the editor reads no object " << object->getID();
            }
        } else {
            ADD_FAILURE() << "no object layer 2 in the kit's or the editor's reading";
        }
        kit->ISceneMgr()->close(editor->getID());
    }
};

TEST_F(TemplateProjects, EverySaveKeepsTheTemplatesAndTheTilesetsTheyName) {
    const bool editor = OrvalithTest::mapEditorInstalled();
    const std::string crate = "<object name=\"crate\" type=\"Crate\" gid=\"3\" width=\"8\" height=\"8\"/>";
    const std::string twoCrates = "  <object id=\"1\" template=\"t.tx\" x=\"8\" y=\"16\"/>\n"
                                  "  <object id=\"2\" template=\"t.tx\" x=\"16\" y=\"16\"/>\n";
    const ProjectCase cases[] = {
        // The tileset a consolidated save writes anew takes another name than the user's file.
        {"consolidated",
         {{"consolidated/tiles.png", 32, 8, 1}},
         {{"consolidated/tiles.tsx", editorTileset("tiles", 8, 4, "tiles.png", 32, 8)},
          {"consolidated/t.tx", editorTemplate("tiles.tsx", crate)},
          {"consolidated/level.tmx", projectMap(4, 2, " <tileset firstgid=\"1\" source=\"tiles.tsx\"/>\n",
                                                "1,2,3,4,\n4,3,2,1", twoCrates)}},
         "consolidated/level.tmx", "consolidated/t.tx", "consolidated/out", 32, 16, true},
        // The map embeds a tileset of the name of the template's tileset file.
        {"embedded",
         {{"embedded/tiles.png", 32, 8, 1}},
         {{"embedded/tiles.tsx", editorTileset("tiles", 8, 4, "tiles.png", 32, 8)},
          {"embedded/t.tx", editorTemplate("tiles.tsx", crate)},
          {"embedded/level.tmx",
           projectMap(4, 2,
                      " <tileset firstgid=\"1\" name=\"tiles\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"4\" "
                      "columns=\"4\">\n  <image source=\"tiles.png\" width=\"32\" height=\"8\"/>\n </tileset>\n",
                      "1,2,3,4,\n4,3,2,1", twoCrates)}},
         "embedded/level.tmx", "embedded/t.tx", "embedded/out", 32, 16, true},
        // A template shared by the maps of a game, in a directory of its own.
        {"shared",
         {},
         {{"shared/game/templates/box.tx", editorTemplate("", "<object name=\"box\" width=\"16\" height=\"16\"/>")},
          {"shared/game/maps/m.tmx",
           projectMap(4, 4, "", "0,0,0,0,\n0,0,0,0,\n0,0,0,0,\n0,0,0,0",
                      "  <object id=\"1\" template=\"../templates/box.tx\" x=\"8\" y=\"8\"/>\n")}},
         "shared/game/maps/m.tmx", "shared/game/templates/box.tx", "shared/game/out", 32, 32, false},
        // The template's tileset is not in the map's list, as the editor's own saves leave it.
        {"unlisted",
         {{"unlisted/game/art/grass.png", 32, 8, 1}, {"unlisted/game/art/hero.png", 16, 16, 3}},
         {{"unlisted/game/tilesets/grass.tsx", editorTileset("grass", 8, 4, "../art/grass.png", 32, 8)},
          {"unlisted/game/tilesets/chars.tsx", editorTileset("chars", 16, 1, "../art/hero.png", 16, 16)},
          {"unlisted/game/templates/npc.tx",
           editorTemplate("../tilesets/chars.tsx", "<object name=\"npc\" gid=\"1\" width=\"16\" height=\"16\"/>")},
          {"unlisted/game/maps/m.tmx",
           projectMap(4, 4, " <tileset firstgid=\"1\" source=\"../tilesets/grass.tsx\"/>\n",
                      "1,2,3,4,\n2,3,4,1,\n3,4,1,2,\n4,1,2,3",
                      "  <object id=\"1\" template=\"../templates/npc.tx\" x=\"16\" y=\"32\"/>\n")}},
         "unlisted/game/maps/m.tmx", "unlisted/game/templates/npc.tx", "unlisted/game/out", 32, 32, true},
        // The map lists a tileset file of the template's tileset's name from another directory.
        {"namesake",
         {{"namesake/game/art/terrain.png", 8, 8, 4}, {"namesake/game/art/dungeon/terrain.png", 8, 8, 5}},
         {{"namesake/game/tilesets/terrain.tsx", editorTileset("terrain", 8, 1, "../art/terrain.png", 8, 8)},
          {"namesake/game/tilesets/dungeon/terrain.tsx",
           editorTileset("terrain", 8, 1, "../../art/dungeon/terrain.png", 8, 8)},
          {"namesake/game/templates/crate.tx",
           editorTemplate("../tilesets/terrain.tsx", "<object name=\"crate\" gid=\"1\" width=\"8\" height=\"8\"/>")},
          {"namesake/game/maps/m.tmx",
           projectMap(4, 2, " <tileset firstgid=\"1\" source=\"../tilesets/dungeon/terrain.tsx\"/>\n",
                      "1,1,1,1,\n1,1,1,1",
                      "  <object id=\"1\" template=\"../templates/crate.tx\" x=\"8\" y=\"16\"/>\n")}},
         "namesake/game/maps/m.tmx", "namesake/game/templates/crate.tx", "namesake/game/out", 32, 16, true},
    };
    const SaveWay ways[] = {{"plain elsewhere", false, false, false},
                            {"consolidated elsewhere", true, false, false},
                            {"plain into an archive", false, true, false},
                            {"consolidated into an archive", true, true, false},
                            {"plain over itself", false, false, true},
                            {"consolidated over itself", true, false, true}};
    // Read and saved through paths relative to the working directory, as a game does; the editor
    // is handed the same files by their whole paths.
    OrvalithTest::WorkingDirectory cwd(temp.path());
    // One case at a time, so that a case failing leaves the others to run.
    auto check = [&](const ProjectCase& c) {
        writeCase(c);
        const auto userFiles = OrvalithTest::filesUnder(c.label);
        const std::string original = editor ? editorExport(temp.file(c.map)) : "";
        Scene* level = load(c.map);
        ASSERT_NE(level, nullptr);
        // Saved levels of the map's name are read while it is open.
        ASSERT_EQ(kit->ISceneMgr()->setName(level->getID(), S(std::string(c.label) + "-read")), 0);
        ASSERT_NE(objectOf(level, 2, 1), nullptr) << "the templated object was not read";
        if (editor && c.tiles) {
            EXPECT_EQ(drawnLike(level, c, original), 0) << "read";
        }

        const std::string mapName = fs::path(c.map).stem().string();
        for (const SaveWay& way : ways) {
            SCOPED_TRACE(way.label);
            const std::string out = way.overItself ? c.map : c.elsewhere + "/" + mapName + ".tmx";
            const std::string cdc = std::string(c.label) + "/saved.cdc";
            EXPECT_EQ(way.intoArchive ? level->save(S(mapName), S(mapName), S(cdc), way.consolidate)
                                      : level->save(S(out), S(mapName), "", way.consolidate),
                      0);
            const std::string except = way.overItself ? fs::relative(c.map, c.label).string() : "";
            OrvalithTest::expectKept(userFiles, OrvalithTest::filesUnder(c.label), except);
            Scene* back = way.intoArchive ? loadFromArchive(cdc, mapName + ".tmx") : load(out);
            if (!back) {
                ADD_FAILURE() << "the saved level cannot be read";
                continue;
            }
            OrvalithTest::LevelCompareOptions options;
            options.templateReferences = false;
            OrvalithTest::expectSameLevel(level, back, options);
            if (!way.intoArchive) {
                // A plain save names the user's template where it lies; any other writes its own
                // beside the map.
                const SceneObject* placed = objectOf(back, 2, 1);
                const std::string reference = placed ? placed->impl()->templateRef.c_str() : "(no object)";
                if (!way.consolidate) {
                    EXPECT_EQ(reference, fs::path(c.templateFile).lexically_relative(fs::path(out).parent_path()).string());
                } else {
                    EXPECT_EQ(reference.find('/'), std::string::npos) << reference;
                    EXPECT_TRUE(fs::exists(fs::path(out).parent_path() / reference)) << reference;
                }
                if (editor) {
                    const std::string exported = editorExport(temp.file(out));
                    expectEditorReading(back, exported);
                    if (c.tiles) {
                        EXPECT_EQ(drawnLike(back, c, exported), 0);
                    }
                }
            } else if (editor && c.tiles) {
                // The editor cannot open an archive: the level drawn as the editor draws the original.
                EXPECT_EQ(drawnLike(back, c, original), 0);
            }
            kit->ISceneMgr()->close(back->getID());
        }
        kit->ISceneMgr()->close(level->getID());
    };
    for (const ProjectCase& c : cases) {
        SCOPED_TRACE(c.label);
        check(c);
    }
    if (!editor) GTEST_SKIP() << OrvalithTest::kNoMapEditor << " (the kit's own reading was checked)";
}

}  // namespace
