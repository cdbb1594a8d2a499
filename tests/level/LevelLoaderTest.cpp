// Loading levels: maps the map editor wrote (each encoding of its cells, embedded and external
// tilesets, a spaced sheet, a sparse collection, every object shape, a template), the codes and
// lines of refused maps, the map and layer attributes, and that failures leave nothing open.
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>

#include "level/TMXImportContext.h"
#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"
#include "scene/ScenePrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;

namespace {

// The three top bits of a 32-bit GID hold the TMX flip flags and sit above the range a tile number
// may use, whose first GID ends at 268435455 (2^28 - 1). They can therefore be or-ed onto a number
// without changing it: 2 | H is 0x80000002 and still names tile 2.
constexpr unsigned H = 0x80000000u, V = 0x40000000u, D = 0x20000000u;

// The cells every fixture map holds, row by row (6 x 4).
const unsigned kCells[] = {1,     2,     3,      4,          9,          10,  //
                           2 | H, 9 | V, 10 | D, 11 | H | D, 12 | V | D, 0,   //
                           17,    20,    24,     0,          5,          6,   //
                           13,    14,    15,     16,         7,          8};

// The directory is cut from this source file's own path, so it is as absolute or relative as
// __FILE__ is in the build. Several tests write it into maps that lie in the temp directory, and a
// map's references are resolved against the map's directory, so those tests need an absolute path
// here.
std::string fixtures() {
    const std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/fixtures";
}

// The colour the fixture art gives tile n (art.py), away from its corner marker.
SDL_Color tileColour(int n) {
    // The casts are needed because braces do not allow an int to narrow to Uint8. The tests ask
    // for n from 8 to 15, which stays in range in each channel: 8 gives {80, 175, 80} and 15 gives
    // {150, 105, 115}, both opaque.
    return {static_cast<Uint8>(n * 10), static_cast<Uint8>(255 - n * 10), static_cast<Uint8>(40 + n * 5), 255};
}

// The result of the SDL call is not looked at. The colour starts as all zeros, alpha included, and
// the colours compared with it here have alpha 255, so a pixel that could not be read fails the
// comparison.
SDL_Color pixelOf(SDL_Surface* s, int x, int y) {
    SDL_Color c{};
    SDL_ReadSurfacePixel(s, x, y, &c.r, &c.g, &c.b, &c.a);
    return c;
}

// SDL_Color is a plain C struct without an operator==, hence the comparison channel by channel.
// Alpha counts too, so a pixel of the right colour but the wrong opacity is a mismatch.
bool sameColour(SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Counts what a factory is asked for and what becomes of the objects it makes.
struct Hero : SceneObject {
    // The counters belong to the factory and are reached by pointer, since a deletion must still
    // be counted when the object is gone. The factory must therefore outlive the objects it made:
    // the tests close the scene before their CountingFactory goes out of scope.
    explicit Hero(int* inits, int* deletions) : initCount(inits), deleteCount(deletions) {}
    // Runs for any way an object ends, be it the closing of its scene or the loader dropping an
    // object whose ID is taken, so the total shows both lost and doubled deletions.
    ~Hero() override { ++*deleteCount; }
    void initialize() override { ++*initCount; }
    int* initCount;
    int* deleteCount;
};

// Passed to a load to record its dialogue with the application. The list keeps the types in the
// order asked, which is the order of the objects in the map, and the two counters are shared by
// the Heroes made here. Objects with an empty type never reach it.
struct CountingFactory : ISceneObjectFactory {
    SceneObject* createObject(const String& type) override {
        // The type is noted before any decision, so a refused type is in the list as well. That is
        // why the list may be longer than the number of Heroes initialised or deleted.
        asked.push_back(std::string(type.c_str()));
        // Null is a valid answer and not a failure: the loader then makes a plain SceneObject that
        // keeps its type and its place in the layer. The tests prove that with a dynamic_cast to
        // Hero that gives null for this object.
        if (type == "Door") return nullptr;
        // With std::nothrow a failed allocation gives null, the same answer as for a declined
        // type, rather than an exception thrown through the loader.
        return new (std::nothrow) Hero(&inits, &deletions);
    }
    std::vector<std::string> asked;
    int inits = 0, deletions = 0;
};

// Shared ground of the tests: a snapshot of how many things each manager holds, taken before the
// test body, and helpers that write small maps into the temp directory. A test closes its scenes
// and then compares current() with the snapshot, which shows a tile, image, document or archive
// left open.
class LevelLoader : public KitTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because current() reaches the managers through kit. The
        // snapshot must also precede anything the test body opens, or a leak would be part of its
        // own reference value.
        KitTest::SetUp();
        counts = current();
    }
    // Totals of the five managers a load can touch. They say how many things are open and not
    // which, so a test that must tell one scene or image from another looks at its ID as well.
    struct Counts {
        int scenes, tiles, images, documents, archives;
        bool operator==(const Counts& o) const {
            return scenes == o.scenes && tiles == o.tiles && images == o.images && documents == o.documents &&
                   archives == o.archives;
        }
    };
    Counts current() const {
        // The values are matched to the members of Counts by position, so this order must follow
        // the declaration: scenes, tiles, images, documents, archives.
        return {kit->ISceneMgr()->getCount(), kit->ITileMgr()->getCount(), kit->IImageMgr()->getCount(),
                kit->IXMLMgr()->getCount(), kit->IArchiveMgr()->getCount()};
    }
    // A map of 6 x 4 tiles of 8 x 8 with the given map attributes and children.
    String writeMap(const std::string& name, const std::string& attributes, const std::string& children) {
        // Attributes and children go into the text unescaped, so a caller can build broken or
        // unusual XML, but must itself escape whatever is meant to be plain text. A second map of
        // the same name replaces the first, which the loops over rows rely on.
        const std::string text = "<?xml version=\"1.0\"?>\n<map " + attributes + ">\n" + children + "\n</map>\n";
        OrvalithTest::writeFile(temp.file(name), text);
        return String(temp.file(name).c_str());
    }
    // The version attribute has to stay first and 13 characters long. The version test cuts it off
    // with substr(13) and puts another in its place, so a change here must be matched there.
    static std::string plain() {
        return "version=\"1.8\" orientation=\"orthogonal\" width=\"6\" height=\"4\" tilewidth=\"8\" tileheight=\"8\"";
    }
    // Builds a tile layer named after its ID, \"l\" plus the number, which the expected log lines
    // repeat. No width or height is written unless given in extra, and the layer then takes the
    // map's size, 6 x 4.
    static std::string csvLayer(int id, const std::string& extra = "", const std::string& cells = "") {
        std::string data = cells;
        // Without cells the layer is filled with 24 zeros, one for each cell of the 6 x 4 map. A
        // zero cell names no tile, so such a layer loads in a map without tilesets. Fewer values
        // than cells would make the layer fail.
        if (data.empty())
            for (int i = 0; i < 24; ++i) data += (i ? "," : "") + std::string("0");
        return "<layer id=\"" + std::to_string(id) + "\" name=\"l" + std::to_string(id) + "\" " + extra +
               "><data encoding=\"csv\">" + data + "</data></layer>";
    }
    Counts counts{};
};

// The three fixture maps hold the same level and differ in how the cells are stored, so one list
// of expectations serves them all. A difference between encodings shows as a failure under the
// trace of just that encoding.
TEST_F(LevelLoader, EditorMapsLoadAlikeInEveryEncoding) {
    for (const char* encoding : {"csv", "base64", "zlib"}) {
        SCOPED_TRACE(encoding);
        const String path = String((fixtures() + "/world-" + encoding + ".tmx").c_str());
        CountingFactory factory;
        const int id = kit->ISceneMgr()->loadFromFile(path, &factory);
        ASSERT_GT(id, 0);
        Scene* scene = kit->ISceneMgr()->get(id);
        // A map that is not native takes its scene name from the file name without directory and
        // extension, here \"world-csv\" and its siblings.
        EXPECT_EQ(scene->getName(), String((std::string("world-") + encoding).c_str()));
        // Colours are held as RRGGBBAA. This value is full red with alpha 128, for which TMX,
        // putting alpha first, writes #80FF0000.
        EXPECT_EQ(scene->getBackgroundColor(), 0xFF000080u);
        Scene::PIMPL& s = *scene->impl();

        // Tilesets: the external spaced sheet, the embedded sheet, the sparse collection.
        ASSERT_EQ(s.tileSets.size(), 3u);
        // The first GIDs cut the number space into ranges: 1 to 8 for the first sheet, from 9 for
        // the second, from 17 for the collection. A cell's number is found in the set whose range
        // holds it, so 10 is the second tile of the second sheet.
        EXPECT_EQ(s.tileSets[0]->firstGID, 1);
        EXPECT_EQ(s.tileSets[0]->type, STT_TILESET);
        EXPECT_EQ(s.tileSets[0]->tileCount, 8);
        EXPECT_EQ(s.tileSets[0]->sourceName, "terrain.tsx");
        EXPECT_EQ(s.tileSets[1]->firstGID, 9);
        EXPECT_EQ(s.tileSets[1]->type, STT_TILESET);
        EXPECT_EQ(s.tileSets[1]->sourceName, "tiles8.png");
        EXPECT_EQ(s.tileSets[2]->firstGID, 17);
        EXPECT_EQ(s.tileSets[2]->type, STT_COLLECTION);
        // In a collection the count is that of the tiles present and not the span of their
        // numbers. GIDs 17, 20 and 24 are local IDs 0, 3 and 7, so three tiles spread over eight
        // numbers, and a number in a gap such as 18 must not be held.
        EXPECT_EQ(s.tileSets[2]->tileCount, 3);
        for (int gid : {17, 20, 24}) EXPECT_TRUE(s.tileSets[2]->holds(static_cast<unsigned>(gid))) << gid;
        EXPECT_FALSE(s.tileSets[2]->holds(18));
        // Animations are keyed by the local tile ID, and their frames are local IDs too, so
        // neither moves with the first GID. The count is asserted before at(), which throws on a
        // missing key.
        ASSERT_EQ(s.tileSets[0]->animations.count(0), 1u);
        const auto& animation = s.tileSets[0]->animations.at(0);
        EXPECT_EQ(std::vector<int>(animation.frameTileIDs.begin(), animation.frameTileIDs.end()), (std::vector<int>{0, 1}));
        EXPECT_EQ(std::vector<int>(animation.frameDurations.begin(), animation.frameDurations.end()),
                  (std::vector<int>{100, 150}));
        // A sheet is held as one Tile at index 0 that covers all its cells, unlike a collection
        // with an image for each tile. Its name is the tileset's name, then OV8TEGID, then the
        // first GID, which keeps sheets of equal name apart.
        const Tile* sheet = kit->ITileMgr()->get(s.tileSets[0]->tiles.at(0));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->getName(), "terrainOV8TEGID1");
        EXPECT_EQ(kit->ITileMgr()->get(s.tileSets[1]->tiles.at(0))->getName(), "groundOV8TEGID9");

        // The spaced sheet is repacked: every cell holds its tile's pixels, gaps gone.
        SDL_Surface* packed = kit->IImageMgr()->get(sheet->getImage())->getSurface();
        ASSERT_NE(packed, nullptr);
        // Eight tiles of 8 x 8 in four columns and two rows fill 32 x 16 exactly. Any spacing or
        // margin left in the image would make it larger.
        EXPECT_EQ(packed->w, 32);
        EXPECT_EQ(packed->h, 16);
        for (int t = 0; t < 8; ++t) {
            // Turns the tile index into the corner of its cell: t = 5 is column 1 and row 1, so x
            // = 8 and y = 8.
            const int x = (t % 4) * 8, y = (t / 4) * 8;
            // The art marks each tile with a white pixel in the top left corner and a black one to
            // its right. Checking both catches a copy that is off by one pixel, and the bottom
            // right pixel below must show the tile's own colour, for t = 0 that of art tile 8.
            EXPECT_TRUE(sameColour(pixelOf(packed, x, y), SDL_Color{255, 255, 255, 255})) << t;
            EXPECT_TRUE(sameColour(pixelOf(packed, x + 1, y), SDL_Color{0, 0, 0, 255})) << t;
            EXPECT_TRUE(sameColour(pixelOf(packed, x + 7, y + 7), tileColour(8 + t))) << t;
        }

        // The tile layer keeps the editor's id and every cell with its flags.
        SceneLayerTile* floor = scene->accessLayerTile(20);
        ASSERT_NE(floor, nullptr);
        EXPECT_EQ(floor->getWidth(), 6);
        EXPECT_EQ(floor->getHeight(), 4);
        EXPECT_EQ(floor->getCellWidth(), 8);
        // Cells are addressed by row and then column: i = 7 is row 1, column 1, where kCells has 9
        // | V. The GIDs are stored whole, flip flags included, and not turned into local tile IDs.
        for (int i = 0; i < 24; ++i) EXPECT_EQ(floor->cells[i / 6][i % 6], kCells[i]) << i;
        // The whole set of features is compared, so an extra flag fails as much as a missing one.
        // Update and Render are what a map from the editor gets by default; a native map's tile
        // layer gets Render alone.
        EXPECT_EQ(floor->impl()->features, static_cast<uint32_t>(SLF_UPDATE | SLF_RENDER));
        EXPECT_EQ(scene->accessLayerTile(25), nullptr) << "layers inside a group are not read";

        SceneLayerImage* sky = scene->accessLayerImage(21);
        ASSERT_NE(sky, nullptr);
        EXPECT_EQ(sky->impl()->alpha, 128);
        EXPECT_FLOAT_EQ(sky->impl()->parallaxX, 0.5f);
        String file, archive, dir;
        // Starts with a value other than the expected one, so that SSM_DISK below can come only
        // from getSource.
        eSceneStorageMode mode = SSM_INTERNAL;
        sky->getSource(file, archive, dir, mode);
        EXPECT_EQ(file, "back.png");
        // The source is given back split: the file name alone in file and the directory, resolved
        // against the map's own, in dir.
        EXPECT_EQ(dir, String((fixtures() + "/img").c_str()));
        EXPECT_EQ(mode, SSM_DISK);

        SceneLayerObject* things = scene->accessLayerObject(22);
        ASSERT_NE(things, nullptr);
        EXPECT_EQ(things->getRenderOrderMode(), SOR_INDEX);
        EXPECT_EQ(things->getObjectCount(), 9);
        // One row for each object of the fixture. The kind differs for each shape, and the rows of
        // kind 5 are exactly those with a GID. Object 6 keeps its flip flag in the GID, and
        // objects 7 and 9 come from a template, the latter with a type of its own.
        struct Expected {
            int id;
            const char* name;
            const char* type;
            int kind;
            float x, y, w, h;
            unsigned gid;
        } objects[] = {
            {1, "door", "Door", 0, 8, 8, 16, 8, 0},        {2, "pool", "", 1, 8, 16, 16, 8, 0},
            {3, "spawn", "", 2, 4, 4, 0, 0, 0},            {4, "zone", "", 3, 16, 0, 0, 0, 0},
            {5, "path", "", 4, 0, 24, 0, 0, 0},            {6, "flipped", "", 5, 24, 24, 8, 8, 17 | H},
            {7, "crate", "Crate", 5, 40, 8, 8, 8, 20},     {8, "hero", "Hero", 0, 32, 8, 8, 8, 0},
            {9, "crate", "Box", 5, 0, 8, 8, 8, 20},
        };
        for (const Expected& e : objects) {
            SCOPED_TRACE(e.id);
            SceneObject* o = things->getObjectByID(e.id);
            // Fatal, because the next line dereferences the object. A missing one ends the test
            // here under the trace of its ID.
            ASSERT_NE(o, nullptr);
            const SceneObject::PIMPL& p = *o->impl();
            EXPECT_EQ(p.name, e.name);
            EXPECT_EQ(p.type, e.type);
            EXPECT_EQ(p.shape.kind, e.kind);
            EXPECT_FLOAT_EQ(p.x, e.x);
            EXPECT_FLOAT_EQ(p.y, e.y);
            EXPECT_FLOAT_EQ(p.width, e.w);
            EXPECT_FLOAT_EQ(p.height, e.h);
            EXPECT_EQ(p.gid, e.gid);
            // The hash must be derived from the final type, after template and map have been
            // merged. An object without a type has the hash 0 and not the hash of an empty text.
            EXPECT_EQ(p.typeHash, p.type.empty() ? 0u : kit->ITool()->xxHash(p.type.data(), p.type.size(), 0));
        }
        const SceneObject::PIMPL& zone = *things->getObjectByID(4)->impl();
        // The size is asserted first, since the points are then reached by index.
        ASSERT_EQ(zone.shape.points.size(), 3u);
        EXPECT_FLOAT_EQ(zone.shape.points[2].x, 8.0f);
        EXPECT_FLOAT_EQ(zone.shape.points[2].y, 12.0f);
        EXPECT_FLOAT_EQ(things->getObjectByID(5)->impl()->shape.points[1].x, 8.5f);
        EXPECT_FALSE(things->getObjectByID(5)->impl()->visible);
        EXPECT_FLOAT_EQ(things->getObjectByID(6)->impl()->rotation, 90.0f);
        EXPECT_EQ(things->getObjectByID(8)->impl()->shapeColor, 0xFF000080u);
        // Custom properties are kept as the text the map gives, so a float property is compared
        // with \"1.5\" and not with a number.
        EXPECT_EQ(things->getObjectByID(8)->impl()->properties.at("speed"), "1.5");
        EXPECT_EQ(things->getObjectByID(7)->impl()->templateRef, "crate.tx");

        // The factory: null for Door (a plain object keeps the type), a Hero for the others,
        // each initialised once; the template's own type for 7, the map's for 9.
        EXPECT_EQ(factory.asked, (std::vector<std::string>{"Door", "Crate", "Hero", "Box"}));
        // Four types were asked for, but Door was answered with null, so only three Heroes exist
        // to be initialised. The same three are deleted when the scene closes.
        EXPECT_EQ(factory.inits, 3);
        EXPECT_EQ(dynamic_cast<Hero*>(things->getObjectByID(1)), nullptr);
        EXPECT_NE(dynamic_cast<Hero*>(things->getObjectByID(8)), nullptr);
        // Closed inside the loop, while this round's factory still lives, since the Heroes'
        // destructors write to its counters.
        kit->ISceneMgr()->close(id);
        EXPECT_EQ(factory.deletions, 3);
    }
    const std::string text = logText();
    // The log holds the lines of all three rounds, one each at the least, so the checks ask for
    // three or more. They stand after the loop for that reason.
    EXPECT_GE(countOf(text, "group found (ignored)\n"), 3u);
    EXPECT_GE(countOf(text, "TMX successfully loaded ("), 3u);
    EXPECT_TRUE(current() == counts);
}

// The fixture level stored in the archive file cdc under the names its references use: documents
// as XML blocks, images as image blocks; except the file asPlainFile, stored as a plain file block
// (Archive::blockAddFile) as a new user might store it.
void storeFixtureLevel(const std::string& cdc, const std::string& asPlainFile = "") {
    // A free function has no kit member, so the instance is fetched. Its ASSERT macros leave only
    // this function and not the test, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    Main* kit = Main::Instance();
    const int made = kit->IArchiveMgr()->create(String(cdc.c_str()), 128);
    ASSERT_GT(made, 0);
    for (const char* file : {"world-zlib.tmx", "terrain.tsx", "props.tsx", "crate.tx"}) {
        // The file chosen for a plain block is left out here and in the image loop, so that its
        // name exists once in the archive and a lookup cannot find the block of the fitting type
        // instead.
        if (file == asPlainFile) continue;
        const int doc = kit->IXMLMgr()->loadFromFile(String((fixtures() + "/" + file).c_str()), "");
        ASSERT_GT(doc, 0) << file;
        EXPECT_EQ(kit->IXMLMgr()->get(doc)->save(made, file), 0) << file;
        // Each document and image is closed once it is stored. Otherwise the helper's own
        // leftovers would spoil the counts its callers compare.
        kit->IXMLMgr()->close(doc);
    }
    // The directory is part of the block name, img/rock.png and not rock.png, because the loader
    // looks a block up by the reference as the level spells it.
    for (const char* file : {"tiles8.png", "img/spaced8.png", "img/rock.png", "img/bush.png", "img/tree.png", "img/back.png"}) {
        if (file == asPlainFile) continue;
        const int image = kit->IImageMgr()->loadFromFile(String((fixtures() + "/" + file).c_str()), "");
        ASSERT_GT(image, 0) << file;
        EXPECT_EQ(kit->IImageMgr()->get(image)->save(made, file), 0) << file;
        kit->IImageMgr()->close(image);
    }
    if (!asPlainFile.empty()) {
        // Named as the path is given, which the level's references give.
        const OrvalithTest::WorkingDirectory cwd(fixtures());
        EXPECT_EQ(kit->IArchiveMgr()->get(made)->blockAddFile(String(asPlainFile.c_str()), ABS_ZLIB), 0);
    }
    // The archive has to be closed before the callers go on: they reach it again by its path.
    ASSERT_TRUE(kit->IArchiveMgr()->close(made));
}

// The same level is loaded twice from one archive file, first by the path of the file and then by
// the ID of the archive held open. Both ways must find map, tilesets, template and images inside
// the archive and give the scene the disk test expects.
TEST_F(LevelLoader, AnEditorMapLoadsFromAnArchiveInBothForms) {
    const std::string cdc = temp.file("level.cdc");
    ASSERT_NO_FATAL_FAILURE(storeFixtureLevel(cdc));
    // Taken after the archive was built and before it is opened, so the checks in the loop can
    // tell the one archive the test itself holds from anything the load left.
    const Counts before = current();

    const int opened = kit->IArchiveMgr()->load(String(cdc.c_str()), nullptr, 0);
    ASSERT_GT(opened, 0);
    // The archive opened above stays open in the first round too, so the load by path must also
    // work while the same file is already held under an ID.
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form == 0 ? "archive file" : "open archive");
        const std::string log = logText();
        CountingFactory factory;
        const int id = form == 0 ? kit->ISceneMgr()->load(String(cdc.c_str()), "world-zlib.tmx", &factory)
                                 : kit->ISceneMgr()->load(opened, "world-zlib.tmx", &factory);
        // The log only grows, so what lies past its former length is what this load wrote. Other
        // tests isolate their lines in the same way.
        const std::string lines = logText().substr(log.size());
        ASSERT_GT(id, 0) << lines;
        // A level with a part missing still gives a valid ID, so the ID alone proves little. The
        // absence of this warning shows that each reference was found.
        EXPECT_EQ(lines.find("missing resources"), std::string::npos) << lines;
        Scene* scene = kit->ISceneMgr()->get(id);
        Scene::PIMPL& s = *scene->impl();
        ASSERT_EQ(s.tileSets.size(), 3u);
        EXPECT_EQ(s.tileSets[2]->tileCount, 3);
        SceneLayerTile* floor = scene->accessLayerTile(20);
        ASSERT_NE(floor, nullptr);
        for (int i = 0; i < 24; ++i) EXPECT_EQ(floor->cells[i / 6][i % 6], kCells[i]) << i;
        EXPECT_NE(scene->accessLayerImage(21), nullptr);
        ASSERT_NE(scene->accessLayerObject(22), nullptr);
        EXPECT_EQ(scene->accessLayerObject(22)->getObjectCount(), 9);
        EXPECT_EQ(scene->accessLayerObject(22)->getObjectByID(7)->impl()->gid, 20u);
        EXPECT_EQ(factory.asked, (std::vector<std::string>{"Door", "Crate", "Hero", "Box"}));
        kit->ISceneMgr()->close(id);
        // The open archive stays open for its holder; everything the load made is gone.
        EXPECT_EQ(kit->IArchiveMgr()->getCount(), before.archives + 1);
        EXPECT_EQ(kit->ITileMgr()->getCount(), before.tiles);
        EXPECT_EQ(kit->IImageMgr()->getCount(), before.images);
        EXPECT_EQ(kit->IXMLMgr()->getCount(), before.documents);
    }
    // A name the archive does not hold fails with a negative code. The holder's own close must
    // still succeed afterwards, which shows that neither the loads nor the failure closed the
    // archive.
    EXPECT_LT(kit->ISceneMgr()->load(opened, "none.tmx", nullptr), 0);
    EXPECT_TRUE(kit->IArchiveMgr()->close(opened));
    EXPECT_TRUE(current() == counts);
}

// A level whose map, tileset file, template or image lies in its archive as a plain file block
// says which block that is and of which type the level needs it; without its map nothing loads.
TEST_F(LevelLoader, ABlockOfAnotherTypeIsNamedWithTheTypeTheLevelNeeds) {
    // Three documents and three images, among them a sheet, a tile of a collection and an image
    // layer's picture, so that each place where the loader fetches a block is tried with the wrong
    // type.
    const struct {
        const char* file;
        const char* needed;
    } rows[] = {
        {"world-zlib.tmx", "OV8_XML"}, {"terrain.tsx", "OV8_XML"},    {"crate.tx", "OV8_XML"},
        {"tiles8.png", "OV8_IMAGE"},   {"img/rock.png", "OV8_IMAGE"}, {"img/back.png", "OV8_IMAGE"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        // The row's index, found by subtracting pointers, gives each archive its own name. This
        // works because row is a reference into the array; a copy would have an unrelated address.
        const std::string cdc = temp.file(std::string("plain-") + std::to_string(&row - rows) + ".cdc");
        ASSERT_NO_FATAL_FAILURE(storeFixtureLevel(cdc, row.file));
        const std::string log = logText();
        const int id = kit->ISceneMgr()->load(String(cdc.c_str()), "world-zlib.tmx", nullptr);
        const std::string lines = logText().substr(log.size());
        if (std::string(row.file) == "world-zlib.tmx") {
            // Only the map is indispensable. Any other file of the wrong type costs its tileset,
            // object or layer, and the scene is still made.
            EXPECT_EQ(id, -1791);
        } else {
            EXPECT_GT(id, 0) << lines;
        }
        // One line names the block, the type it has and the type the level needs.
        size_t naming = 0;
        // Walks the new log text line by line. The last line may lack its newline; end is then the
        // size of the text, start becomes one more, and the loop ends.
        for (size_t start = 0; start < lines.size();) {
            size_t end = lines.find('\n', start);
            if (end == std::string::npos) end = lines.size();
            const std::string line = lines.substr(start, end - start);
            // The three names must stand in the same line. The quotes are part of the search, so a
            // longer path that merely ends in the file's name does not count.
            if (line.find(std::string("'") + row.file + "'") != std::string::npos &&
                line.find("'OV8_FILE'") != std::string::npos &&
                line.find(std::string("'") + row.needed + "'") != std::string::npos)
                ++naming;
            start = end + 1;
        }
        // Exactly one: no line would leave the user guessing, and several would mean the same
        // block was reported again on a second way through the loader.
        EXPECT_EQ(naming, 1u) << lines;
        if (id > 0) kit->ISceneMgr()->close(id);
    }
    EXPECT_TRUE(current() == counts);
}

// The size limit of a level document is no limit on the archive that holds one: an archive of
// 200 MiB (its tail sparse) gives its level, while a path that is no regular file is still refused
// before it is opened.
TEST_F(LevelLoader, ALargeArchiveGivesItsLevelAndAFifoArchiveIsRefused) {
    const std::string cdc = temp.file("large.cdc");
    const int made = kit->IArchiveMgr()->create(String(cdc.c_str()), 16);
    ASSERT_GT(made, 0);
    // The map is first written to disk and read as a document, as that is how an XML block is
    // made. The level is then loaded by block name from the archive and not from this file.
    const String map = writeMap("small.tmx", plain(), csvLayer(1));
    const int doc = kit->IXMLMgr()->loadFromFile(map, "");
    ASSERT_GT(doc, 0);
    ASSERT_EQ(kit->IXMLMgr()->get(doc)->save(made, "small.tmx"), 0);
    kit->IXMLMgr()->close(doc);
    ASSERT_TRUE(kit->IArchiveMgr()->close(made));
    // Extends the finished archive with a hole, which takes no disk space and no time. The result
    // is 200 * 2^20 = 209715200 bytes, well above the 128 MiB a document may have. The archive was
    // closed first, so nothing is written after the new size is set.
    ASSERT_EQ(truncate(cdc.c_str(), off_t{200} << 20), 0);

    const std::string before = logText();
    const int id = kit->ISceneMgr()->load(String(cdc.c_str()), "small.tmx", nullptr);
    const std::string lines = logText().substr(before.size());
    ASSERT_GT(id, 0) << lines;
    EXPECT_NE(kit->ISceneMgr()->get(id)->accessLayerTile(1), nullptr);
    kit->ISceneMgr()->close(id);

    // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here.
    // If the loader opened the path before looking at its kind, this test would hang and not fail.
    ASSERT_EQ(mkfifo(temp.file("pipe.cdc").c_str(), 0600), 0);
    const std::string atFifo = logText();
    EXPECT_EQ(kit->ISceneMgr()->load(String(temp.file("pipe.cdc").c_str()), "small.tmx", nullptr), -255);
    EXPECT_NE(logText().substr(atFifo.size()).find("pipe.cdc' is not a regular file.\n"), std::string::npos);
    EXPECT_TRUE(current() == counts);
}

// Each row writes a template with one thing wrong and a map with two objects, of which only the
// first uses it. The loader must report the particular reason, then the skipped object, and still
// keep the second object.
TEST_F(LevelLoader, InvalidTemplatesSkipTheirObjectsWithTheirLines) {
    // The tileset is named by its full path here, while some templates name just props.tsx. Those
    // rows expect a line about the GID and not one about a tileset that is not loaded.
    const std::string set = "<tileset firstgid=\"1\" source=\"" + fixtures() + "/props.tsx\"/>";
    const std::string object = "<object name=\"t\" width=\"8\" height=\"8\"/>";
    const struct Row {
        const char* label;
        std::string text;
        const char* line;
    } rows[] = {
        {"no template root", "<object/>", "Warning: template file 'bad.tx' has no <template> root.\n"},
        {"tileset after object", "<template>" + object + set + "</template>",
         "Error: invalid template 'bad.tx'. <tileset> must come before <object>.\n"},
        {"two tilesets", "<template>" + set + set + object + "</template>",
         "Error: invalid template 'bad.tx'. Only one <tileset> is allowed.\n"},
        {"embedded tileset", "<template><tileset firstgid=\"1\" name=\"x\"/>" + object + "</template>",
         "Error: invalid template 'bad.tx'. Embedded tilesets are not supported.\n"},
        {"no first GID", "<template><tileset source=\"props.tsx\"/>" + object + "</template>",
         "Error: invalid template 'bad.tx'. <tileset> requires firstgid.\n"},
        {"tileset not in the map", "<template><tileset firstgid=\"1\" source=\"terrain.tsx\"/><object gid=\"1\"/></template>",
         "Warning: template 'bad.tx' requires tileset 'terrain.tsx' which is not loaded in the map. Aborting template load.\n"},
        {"tileset first GID far below", "<template><tileset firstgid=\"-9223372036854775808\" source=\"props.tsx\"/><object gid=\"1\"/></template>",
         "Error: invalid template 'bad.tx'. Its tile lies outside the GID space.\n"},
        {"tileset first GID far above", "<template><tileset firstgid=\"99999999999999999999\" source=\"props.tsx\"/><object gid=\"1\"/></template>",
         "Error: invalid template 'bad.tx'. Its tile lies outside the GID space.\n"},
        {"two objects", "<template>" + object + object + "</template>",
         "Error: invalid template 'bad.tx'. Only one <object> is allowed.\n"},
        {"no object", "<template></template>", "Warning: invalid template format in 'bad.tx'. No <object> found.\n"},
        {"missing file", "", "Warning: could not load template 'bad.tx'.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Takes away the file of the row before. The row with empty text writes none, and would
        // otherwise read its predecessor's template.
        std::remove(temp.file("bad.tx").c_str());
        if (!row.text.empty()) OrvalithTest::writeFile(temp.file("bad.tx"), "<?xml version=\"1.0\"?>\n" + row.text);
        // The map holds the sheet the templates name, so only their own faults refuse them.
        const String path = writeMap("templates.tmx", plain(),
                                     set + "<objectgroup id=\"1\" name=\"o\"><object id=\"1\" name=\"a\" template=\"bad.tx\"/>"
                                     "<object id=\"2\" name=\"b\"/></objectgroup>");
        const std::string before = logText();
        const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
        const std::string lines = logText().substr(before.size());
        ASSERT_GT(id, 0) << lines;
        SceneLayerObject* layer = kit->ISceneMgr()->get(id)->accessLayerObject(1);
        ASSERT_NE(layer, nullptr);
        // The remaining object is b, which has no template. One refused object must not cost the
        // layer its others.
        EXPECT_EQ(layer->getObjectCount(), 1);
        EXPECT_EQ(layer->getObjectByID(1), nullptr);
        EXPECT_NE(lines.find(row.line), std::string::npos) << lines;
        // The line for the object follows the template's own line and is the same for every
        // reason, so it is checked in all the rows.
        EXPECT_NE(lines.find("Error: could not load template 'bad.tx' for object 'a'. Object skipped.\n"), std::string::npos)
            << lines;
        kit->ISceneMgr()->close(id);
        EXPECT_TRUE(current() == counts);
    }
}

// Two subjects in turn: a tileset file loaded straight into an empty scene at a first GID of the
// caller's choice, then the alpha property of a sheet embedded in a map.
TEST_F(LevelLoader, TilesetFilesAndTheirAlphaModulation) {
    // A TSX file made a tileset by path: its sheet repacked at the first GID asked for; -255 while
    // the application holds a document of the reader's wrapper name, nothing left behind.
    const String tsx = String((fixtures() + "/terrain.tsx").c_str());
    {
        const int id = kit->ISceneMgr()->create("tsx", 0);
        ASSERT_GT(id, 0);
        Scene* scene = kit->ISceneMgr()->get(id);
        const int wrapper = kit->IXMLMgr()->create("dummy_wrapper", 0);
        ASSERT_GT(wrapper, 0);
        // A snapshot of its own, since the scene and the wrapper document are open on purpose. The
        // refused call must leave exactly these.
        const Counts held = current();
        EXPECT_EQ(scene->createTileSetFromFile(tsx, 5, 0, 0), -255);
        EXPECT_TRUE(current() == held);
        kit->IXMLMgr()->close(wrapper);
        // The same call as before, now that the name is free again. The check allows 0, as the
        // result is a success from 0 upwards, and the set must then start at GID 5 with all 8
        // tiles.
        EXPECT_GE(scene->createTileSetFromFile(tsx, 5, 0, 0), 0);
        ASSERT_EQ(scene->impl()->tileSets.size(), 1u);
        EXPECT_EQ(scene->impl()->tileSets[0]->firstGID, 5);
        EXPECT_EQ(scene->impl()->tileSets[0]->tileCount, 8);
        kit->ISceneMgr()->close(id);
        EXPECT_TRUE(current() == counts);
    }
    // ov8te_alphamod sets the sheet's alpha modulation; outside 0..255 it is ignored with a line.
    for (const auto& [value, alpha] : std::vector<std::pair<std::string, int>>{{"128", 128}, {"0", 0}, {"300", 255}, {"-1", 255}}) {
        SCOPED_TRACE(value);
        const String path = writeMap("alpha.tmx", plain(),
                                     "<tileset firstgid=\"1\" name=\"ground\" tilewidth=\"8\" tileheight=\"8\" "
                                     "tilecount=\"8\" columns=\"4\"><properties><property name=\"ov8te_alphamod\" "
                                     "type=\"int\" value=\"" + value + "\"/></properties><image source=\"" + fixtures() +
                                         "/tiles8.png\" width=\"32\" height=\"16\"/></tileset>" + csvLayer(1));
        const std::string before = logText();
        const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
        ASSERT_GT(id, 0);
        Scene::PIMPL& s = *kit->ISceneMgr()->get(id)->impl();
        ASSERT_EQ(s.tileSets.size(), 1u);
        const Tile* sheet = kit->ITileMgr()->get(s.tileSets[0]->tiles.at(0));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(kit->IImageMgr()->get(sheet->getImage())->getAlphaMod(), alpha);
        const bool warned = logText().substr(before.size()).find("Warning: ov8te_alphamod " + value +
                                                                 " of tileset 'ground' lies outside 0..255 (ignored).\n") !=
                            std::string::npos;
        // The expected alpha doubles as the mark of a refused value, which works while no row uses
        // the valid text 255. Such a row would need an expectation of its own for the warning.
        EXPECT_EQ(warned, alpha == 255);
        kit->ISceneMgr()->close(id);
    }
    EXPECT_TRUE(current() == counts);
}

// The sheet takes GIDs 1 to 8 and the collection asks for 3, which lies among them. The later set
// is refused and the earlier one must stay whole, so that cells keep a single meaning.
TEST_F(LevelLoader, ACollectionAtAnOccupiedFirstGIDIsRefusedAlone) {
    const std::string sheet = "<tileset firstgid=\"1\" name=\"ground\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"8\" "
                              "columns=\"4\"><image source=\"" + fixtures() + "/tiles8.png\" width=\"32\" height=\"16\"/></tileset>";
    const std::string collection = "<tileset firstgid=\"3\" name=\"props\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"1\" "
                                   "columns=\"0\"><tile id=\"0\"><image source=\"" + fixtures() +
                                   "/img/rock.png\" width=\"8\" height=\"8\"/></tile></tileset>";
    const String path = writeMap("occupied.tmx", plain(), sheet + collection + csvLayer(1));
    const std::string before = logText();
    const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
    const std::string lines = logText().substr(before.size());
    ASSERT_GT(id, 0) << lines;
    Scene::PIMPL& s = *kit->ISceneMgr()->get(id)->impl();
    ASSERT_EQ(s.tileSets.size(), 1u);
    EXPECT_EQ(s.tileSets[0]->type, STT_TILESET);
    EXPECT_NE(lines.find("Error: firstgid 3 is already occupied, aborting.\n"), std::string::npos) << lines;
    // One of the two tilesets loaded and the only layer did, so the load counts as a success with
    // something missing.
    EXPECT_NE(lines.find("(1/2 TileSets, 1/1 layers"), std::string::npos) << lines;
    kit->ISceneMgr()->close(id);
    EXPECT_TRUE(current() == counts);
}

// The animation belongs to tile 2 of a sheet of 8, so frames may name the local IDs 0 to 7. An
// incomplete frame is passed over, but a frame outside the sheet drops the whole animation, valid
// frames included: with 0 and 8 nothing is kept.
TEST_F(LevelLoader, SheetAnimationsKeepTheirFramesOrAreDropped) {
    const struct Row {
        const char* label;
        std::string frames;
        std::vector<int> ids, durations;  // empty: no animation kept
        // Kept apart from the empty lists, because an animation without frames vanishes silently
        // while one with a frame outside the sheet is reported. Both leave no entry.
        bool warned;
    } rows[] = {
        {"two frames", "<frame tileid=\"0\" duration=\"100\"/><frame tileid=\"7\" duration=\"50\"/>", {0, 7}, {100, 50}, false},
        {"frames lacking a part are skipped",
         "<frame tileid=\"1\"/><frame duration=\"5\"/><other tileid=\"2\" duration=\"5\"/><frame tileid=\"3\" duration=\"20\"/>",
         {3}, {20}, false},
        {"frame past the sheet", "<frame tileid=\"0\" duration=\"100\"/><frame tileid=\"8\" duration=\"50\"/>", {}, {}, true},
        {"negative frame", "<frame tileid=\"-1\" duration=\"100\"/>", {}, {}, true},
        {"no frames", "", {}, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const String path = writeMap("anim.tmx", plain(),
                                     "<tileset firstgid=\"1\" name=\"ground\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"8\" "
                                     "columns=\"4\"><image source=\"" + fixtures() + "/tiles8.png\" width=\"32\" height=\"16\"/>"
                                     "<tile id=\"2\"><animation>" + row.frames + "</animation></tile></tileset>" + csvLayer(1));
        const std::string before = logText();
        const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
        ASSERT_GT(id, 0);
        // A reference into the scene, valid only until the scene is closed at the end of the
        // round.
        const auto& animations = kit->ISceneMgr()->get(id)->impl()->tileSets.at(0)->animations;
        if (row.ids.empty()) {
            EXPECT_EQ(animations.count(2), 0u);
        } else {
            ASSERT_EQ(animations.count(2), 1u);
            const auto& a = animations.at(2);
            EXPECT_EQ(std::vector<int>(a.frameTileIDs.begin(), a.frameTileIDs.end()), row.ids);
            EXPECT_EQ(std::vector<int>(a.frameDurations.begin(), a.frameDurations.end()), row.durations);
        }
        const bool warned = logText().substr(before.size()).find(
                                "Warning: animation of tile 2 names a frame outside its sheet (dropped).\n") != std::string::npos;
        EXPECT_EQ(warned, row.warned);
        kit->ISceneMgr()->close(id);
    }
    EXPECT_TRUE(current() == counts);
}

// The same map is loaded from several working directories, by relative and absolute paths.
// References must follow the map's place and not the caller's, with the one exception of the
// archive that lies only in the tree's root.
TEST_F(LevelLoader, OneLevelTreeLoadsAlikeFromWorkingDirectoriesAtAboveAndBesideIt) {
    // root/levels/world.tmx names an image below it, one beside its directory, one by absolute
    // path, one in an archive beside it, and one in an archive found only from the working
    // directory (the fallback when no archive of that name lies beside the map).
    namespace fs = std::filesystem;
    const std::string root = temp.file("root");
    fs::create_directories(root + "/levels/img");
    fs::create_directories(root + "/shared");
    // An empty directory outside the tree. From there a reference that was wrongly resolved
    // against the working directory finds nothing.
    fs::create_directories(temp.file("beside"));
    const std::string art = fixtures() + "/img/back.png";
    fs::copy_file(art, root + "/levels/img/a.png");
    fs::copy_file(art, root + "/shared/b.png");
    fs::copy_file(art, temp.file("c.png"));
    for (const auto& [archive, block] : std::vector<std::pair<std::string, std::string>>{
             {root + "/levels/pack.cdc", "d.png"}, {root + "/far.cdc", "e.png"}}) {
        const int made = kit->IArchiveMgr()->create(String(archive.c_str()), 128);
        ASSERT_GT(made, 0);
        const int image = kit->IImageMgr()->loadFromFile(String(art.c_str()), "");
        ASSERT_GT(image, 0);
        EXPECT_EQ(kit->IImageMgr()->get(image)->save(made, String(block.c_str())), 0);
        kit->IImageMgr()->close(image);
        ASSERT_TRUE(kit->IArchiveMgr()->close(made));
    }
    std::string layers;
    // The order fixes the meaning of the bits below: source i goes to image layer i + 1 and to bit
    // i.
    const std::string sources[] = {"img/a.png", "../shared/b.png", temp.file("c.png"), "cdc://pack.cdc/d.png",
                                   "cdc://far.cdc/e.png"};
    for (int i = 0; i < 5; ++i)
        layers += "<imagelayer id=\"" + std::to_string(i + 1) + "\" name=\"i" + std::to_string(i + 1) +
                  "\"><image source=\"" + sources[i] + "\"/></imagelayer>";
    OrvalithTest::writeFile(root + "/levels/world.tmx", "<?xml version=\"1.0\"?>\n<map " + plain() + ">" + layers + "</map>\n");

    const struct Row {
        std::string cwd, map;
        // 31 is all five bits. 15 lacks bit 4, the layer whose picture is in far.cdc, which lies
        // in the root and so is found only when the root is the working directory. The map's own
        // directory holds no archive of that name.
        int layers;  // bit i: image layer i + 1 loaded
    } rows[] = {
        {root, "levels/world.tmx", 31},
        {root + "/levels", "world.tmx", 15},
        {temp.path(), "root/levels/world.tmx", 15},
        {temp.file("beside"), "../root/levels/world.tmx", 15},
        {temp.file("beside"), root + "/levels/world.tmx", 15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cwd + " " + row.map);
        // The working directory belongs to the whole process, so each row changes it in a child
        // and leaves the parent's alone. The child inherits the kit as it stands and reports
        // through its exit code.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // An exit code carries 8 bits. The masks use 0 to 31, so 200 for a directory that
            // could not be entered and 100 for a failed load cannot be taken for one.
            int code = 200;
            if (chdir(row.cwd.c_str()) == 0) {
                const int id = kit->ISceneMgr()->loadFromFile(String(row.map.c_str()), nullptr);
                code = id > 0 ? 0 : 100;
                // The condition on id keeps a failed load away from get() and leaves the code 100
                // without further bits.
                for (int i = 0; i < 5 && id > 0; ++i)
                    if (kit->ISceneMgr()->get(id)->accessLayerImage(i + 1)) code |= 1 << i;
            }
            // _exit ends the child without running the destructors and exit handlers it shares by
            // copy with the parent, and without letting it go on as a second run of the tests.
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Checked before the exit code is read, since that has a meaning only for a child that
        // ended normally and not by a signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), row.layers);
    }
    EXPECT_TRUE(current() == counts);
}

// Four objects cover the cases: one whose type and tile come from a template, two that share the
// ID 2, and one the factory declines.
TEST_F(LevelLoader, TheFactoryMakesEachObjectOnceAndDuplicatesAreDeleted) {
    // A template's tile renumbered into the map's range with its flip flag kept; an object whose
    // id is taken is deleted at once; each made object is initialised once.
    const std::string props = fixtures() + "/props.tsx";
    // The template counts its tileset from 1 and the map counts the same one from 17. GID 4 is
    // thus local ID 3 and becomes 17 + 3 = 20 in the map. The H flag has to be set aside for the
    // sum and put back after it.
    OrvalithTest::writeFile(temp.file("hero.tx"), "<?xml version=\"1.0\"?>\n<template><tileset firstgid=\"1\" source=\"" +
                                                      props + "\"/><object name=\"h\" type=\"Hero\" gid=\"" +
                                                      std::to_string(4u | H) + "\" width=\"8\" height=\"8\"/></template>\n");
    const String path = writeMap("factory.tmx", plain(),
                                 "<tileset firstgid=\"17\" source=\"" + props + "\"/>"
                                 "<objectgroup id=\"1\" name=\"o\">"
                                 "<object id=\"1\" template=\"hero.tx\" x=\"8\" y=\"16\"/>"
                                 "<object id=\"2\" name=\"first\" type=\"Hero\"/>"
                                 "<object id=\"2\" name=\"second\" type=\"Hero\"/>"
                                 "<object id=\"3\" name=\"door\" type=\"Door\"/></objectgroup>");
    CountingFactory factory;
    const std::string before = logText();
    const int id = kit->ISceneMgr()->loadFromFile(path, &factory);
    ASSERT_GT(id, 0);
    SceneLayerObject* layer = kit->ISceneMgr()->get(id)->accessLayerObject(1);
    ASSERT_NE(layer, nullptr);
    // Four objects stand in the map and three remain, since the second with ID 2 is dropped. The
    // first one keeps the ID, as its name shows further down.
    EXPECT_EQ(layer->getObjectCount(), 3);
    EXPECT_EQ(layer->getObjectByID(1)->impl()->gid, 20u | H);
    EXPECT_NE(dynamic_cast<Hero*>(layer->getObjectByID(1)), nullptr);
    EXPECT_EQ(layer->getObjectByID(2)->getName(), "first");
    EXPECT_EQ(dynamic_cast<Hero*>(layer->getObjectByID(3)), nullptr);
    EXPECT_EQ(factory.asked, (std::vector<std::string>{"Hero", "Hero", "Hero", "Door"}));
    // Hero was asked for three times, and the count is three although one object is then dropped.
    // The duplicate is made and initialised before its ID is found to be taken, and its deletion
    // is the single one counted so far.
    EXPECT_EQ(factory.inits, 3);
    EXPECT_EQ(factory.deletions, 1);
    EXPECT_NE(logText().substr(before.size()).find("Warning: object 'second' (ID 2) was skipped.\n"), std::string::npos);
    kit->ISceneMgr()->close(id);
    // The dropped duplicate plus the two Heroes the layer held. A higher number would mean that
    // one of them was deleted twice.
    EXPECT_EQ(factory.deletions, 3);
    EXPECT_TRUE(current() == counts);
}

// The fixtures hold the usual level in forms the loader does not read. Tilesets, image layer and
// objects must come through unharmed, so a user sees the level with one thing missing and a line
// that names it.
TEST_F(LevelLoader, RefusedCellEncodingsLoseOnlyTheirLayer) {
    // Maps the editor wrote with gzip and zstd data and as an infinite map (cells in chunks): the
    // tile layer fails with its line, everything else loads.
    const struct {
        const char* fixture;
        const char* line;
    } rows[] = {
        {"world-gzip.tmx", "Error: failed to parse <data> for layer 'floor'.\n"},
        {"world-zstd.tmx", "Error: failed to parse <data> for layer 'floor'.\n"},
        {"world-infinite.tmx", "Error: layer 'floor' keeps its cells in <chunk> elements, which are not read.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        const std::string before = logText();
        const int id = kit->ISceneMgr()->loadFromFile(String((fixtures() + "/" + row.fixture).c_str()), nullptr);
        ASSERT_GT(id, 0);
        Scene* scene = kit->ISceneMgr()->get(id);
        // The failed layer is absent and not present but empty, so code that looks it up gets
        // null.
        EXPECT_EQ(scene->accessLayerTile(20), nullptr);
        EXPECT_NE(scene->accessLayerImage(21), nullptr);
        ASSERT_NE(scene->accessLayerObject(22), nullptr);
        EXPECT_EQ(scene->accessLayerObject(22)->getObjectCount(), 9);
        EXPECT_EQ(scene->impl()->tileSets.size(), 3u);
        const std::string text = logText().substr(before.size());
        EXPECT_NE(text.find(row.line), std::string::npos) << text;
        EXPECT_NE(text.find("Warning: TMX loaded with missing resources (3/3 TileSets, 0/1 layers, 1/1 imagelayers, "
                            "1/1 objectgroups).\n"),
                  std::string::npos)
            << text;
        kit->ISceneMgr()->close(id);
        EXPECT_TRUE(current() == counts);
    }
}

// The six objects run through the ways a type can be given: class alone, both, an empty type
// beside a class, the template's class, an own class over the template's, and neither.
TEST_F(LevelLoader, ObjectClassesCountWhereTheTypeIsMissing) {
    // Newer editors write `class` where 1.8 writes `type`: the type when it is there and not
    // empty, else the class; in templates alike, and an instance's own class over its template's.
    OrvalithTest::writeFile(temp.file("classy.tx"),
                            "<?xml version=\"1.0\"?>\n<template><object name=\"c\" class=\"Crate\" width=\"8\" "
                            "height=\"8\"/></template>\n");
    const String path = writeMap("classes.tmx", plain(),
                                 "<objectgroup id=\"1\" name=\"o\">"
                                 "<object id=\"1\" class=\"Door\"/>"
                                 "<object id=\"2\" type=\"Hero\" class=\"Door\"/>"
                                 "<object id=\"3\" type=\"\" class=\"Hero\"/>"
                                 "<object id=\"4\" template=\"classy.tx\"/>"
                                 "<object id=\"5\" template=\"classy.tx\" class=\"Box\"/>"
                                 "<object id=\"6\"/></objectgroup>");
    CountingFactory factory;
    const int id = kit->ISceneMgr()->loadFromFile(path, &factory);
    ASSERT_GT(id, 0);
    SceneLayerObject* layer = kit->ISceneMgr()->get(id)->accessLayerObject(1);
    ASSERT_NE(layer, nullptr);
    // Object 2 has both and keeps its type Hero over the class Door. Object 3 has an empty type,
    // which counts as missing, so its class decides.
    const char* types[] = {"Door", "Hero", "Hero", "Crate", "Box", ""};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        const SceneObject::PIMPL& o = *layer->getObjectByID(i + 1)->impl();
        EXPECT_EQ(o.type, types[i]);
        EXPECT_EQ(o.typeHash, o.type.empty() ? 0u : kit->ITool()->xxHash(o.type.data(), o.type.size(), 0));
    }
    // Five requests for six objects: the last has neither type nor class, so the factory is not
    // asked. It sees the resolved name and cannot tell which attribute it came from.
    EXPECT_EQ(factory.asked, (std::vector<std::string>{"Door", "Hero", "Hero", "Crate", "Box"}));
    kit->ISceneMgr()->close(id);
    EXPECT_TRUE(current() == counts);
}

// Runs the loader over maps not made for these tests. Where the editor's examples are not
// installed, the test is skipped and not failed.
TEST_F(LevelLoader, TheEditorsOwnExamplesLoadOrFailAsTheyShould) {
    // The map editor's documentation examples, copied (never touched where installed) and unzipped.
    const std::string installed = "/usr/share/doc/tiled/examples";
    struct stat info {};
    if (stat(installed.c_str(), &info) != 0) GTEST_SKIP() << OrvalithTest::kNoMapEditor;
    const std::string copy = temp.file("examples");
    // The examples are copied because gunzip replaces each file it unpacks. The two commands are
    // joined by &&, so a failed copy also gives a result other than 0.
    ASSERT_EQ(std::system(("cp -r '" + installed + "' '" + copy + "' && gunzip -rq '" + copy + "'").c_str()), 0);
    const struct Row {
        const char* map;
        int code;  // above 0: loads
        // Used for refused maps only. Some rows give just the start of the line, which is enough
        // since the text is searched for and not compared as a whole.
        const char* line;
    } rows[] = {
        {"desert.tmx", 1, ""},
        {"orthogonal-outside.tmx", 1, ""},
        {"sticker-knight/map/sandbox.tmx", 1, ""},
        {"sticker-knight/map/sandbox2.tmx", 1, ""},
        {"isometric_grass_and_water.tmx", -253, "Error: unsupported orientation 'isometric' (only orthogonal is supported).\n"},
        {"isometric_staggered_grass_and_water.tmx", -253, "Error: unsupported orientation 'staggered'"},
        {"hexagonal-mini.tmx", -253, "Error: unsupported orientation 'hexagonal'"},
        {"test_hexagonal_tile_60x60x30.tmx", -253, "Error: unsupported orientation 'hexagonal'"},
        {"rpg/island.tmx", -1, "Error: layer missing mandatory attributes (id/name).\n"},
        {"sewers.tmx", -1, "Error: layer missing mandatory attributes (id/name).\n"},
        {"perspective_walls.tmx", -1, "Error: layer missing mandatory attributes (id/name).\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.map);
        const std::string before = logText();
        const int id = kit->ISceneMgr()->loadFromFile(String((copy + "/" + row.map).c_str()), nullptr);
        const std::string lines = logText().substr(before.size());
        if (row.code > 0) {
            ASSERT_GT(id, 0) << lines;
            // Getting an ID is not enough, as a scene with parts missing has one too. These maps
            // must load completely, so the warning must be absent and the success line present.
            EXPECT_EQ(lines.find("Warning: TMX loaded with missing resources"), std::string::npos) << lines;
            EXPECT_NE(lines.find("TMX successfully loaded ("), std::string::npos) << lines;
            kit->ISceneMgr()->close(id);
        } else {
            EXPECT_EQ(id, row.code) << lines;
            EXPECT_NE(lines.find(row.line), std::string::npos) << lines;
        }
        EXPECT_TRUE(current() == counts);
    }
}

// Each row spoils one thing in a small map and names the code and the line that must follow. The
// counts are compared after every row, so a leak is charged to the map that caused it.
TEST_F(LevelLoader, RefusedMapsGiveTheirCodeAndLineAndLeaveNothing) {
    // A valid layer goes into the rows with bad attributes, so that those maps cannot be refused
    // for lack of a layer and the attribute must be the reason.
    const std::string layer = csvLayer(1);
    const struct Row {
        const char* label;
        std::string attributes, children;
        int code;  // 0: the XML manager's own code (below 0)
        std::string line;
    } rows[] = {
        {"no map root", "", "", -255, ""},
        {"no orientation", "version=\"1.8\" width=\"6\" height=\"4\" tilewidth=\"8\" tileheight=\"8\"", layer, -253,
         "Error: unsupported orientation '' (only orthogonal is supported).\n"},
        {"isometric", "orientation=\"isometric\" width=\"6\" height=\"4\" tilewidth=\"8\" tileheight=\"8\"", layer, -253,
         "Error: unsupported orientation 'isometric' (only orthogonal is supported).\n"},
        {"no tile height", "orientation=\"orthogonal\" width=\"6\" height=\"4\" tilewidth=\"8\"", layer, -251,
         "Error: TMX missing mandatory dimensions.\n"},
        {"width 0", "orientation=\"orthogonal\" width=\"0\" height=\"4\" tilewidth=\"8\" tileheight=\"8\"", layer,
         -251, "Error: map of 0x4 tiles of 8x8 pixels is out of range (1..65535 tiles, 1..4096 pixels).\n"},
        {"width -1", "orientation=\"orthogonal\" width=\"-1\" height=\"4\" tilewidth=\"8\" tileheight=\"8\"", layer,
         -251, "map of -1x4 tiles"},
        {"height 10^6", "orientation=\"orthogonal\" width=\"6\" height=\"1000000\" tilewidth=\"8\" tileheight=\"8\"",
         layer, -251, "map of 6x1000000 tiles"},
        {"height 2^31", "orientation=\"orthogonal\" width=\"6\" height=\"2147483648\" tilewidth=\"8\" tileheight=\"8\"",
         layer, -251, "map of 6x2147483648 tiles"},
        {"tile 4097", "orientation=\"orthogonal\" width=\"6\" height=\"4\" tilewidth=\"4097\" tileheight=\"8\"", layer,
         -251, "tiles of 4097x8 pixels"},
        {"only tilesets", plain(), "<tileset firstgid=\"1\" source=\"none.tsx\"/>", -1,
         "Error: TMX load failed - no layers could be loaded.\n\n"},
        {"no children", plain(), "", -1, "Error: TMX load failed - no layers could be loaded.\n\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Empty attributes mark the row without a map element, which writeMap cannot write, as it
        // always puts one in. The comma expression writes the file first and then gives its path.
        const String path = row.attributes.empty()
                                ? (OrvalithTest::writeFile(temp.file("refused.tmx"), "<?xml version=\"1.0\"?><nomap/>"),
                                   String(temp.file("refused.tmx").c_str()))
                                : writeMap("refused.tmx", row.attributes, row.children);
        const std::string before = logText();
        EXPECT_EQ(kit->ISceneMgr()->loadFromFile(path, nullptr), row.code);
        const std::string lines = logText().substr(before.size());
        // A row without a line checks the code alone. The guard keeps such a row from looking
        // checked, since a search for an empty text always succeeds.
        if (!row.line.empty()) {
            EXPECT_NE(lines.find(row.line), std::string::npos) << lines;
        }
        EXPECT_TRUE(current() == counts);
    }
    EXPECT_LT(kit->ISceneMgr()->loadFromFile(String(temp.file("missing.tmx").c_str()), nullptr), 0);
    EXPECT_LT(kit->ISceneMgr()->load(0x7777, "level.tmx", nullptr), 0);
    EXPECT_TRUE(current() == counts);
}

// A run of small maps, each closed before the next is written: versions, background colours, a
// native map, one that only looks native, and a scene name with a leading #.
TEST_F(LevelLoader, MapAttributesAndPropertiesReadAsWritten) {
    // Versions: a warning outside 1.0..1.10, the load going on.
    for (const auto& [version, warns] : std::vector<std::pair<std::string, bool>>{
             {"1.10", false}, {"1.9", false}, {"1.5", false}, {"1.11", true}, {"1.12", true}, {"2.0", true}, {"1", true}}) {
        SCOPED_TRACE(version);
        // The 13 characters cut off are version=\"1.8\". What remains begins with the space before
        // the next attribute, so the new version can stand directly before it.
        const String path = writeMap("v.tmx", "version=\"" + version + "\"" + plain().substr(13), csvLayer(1));
        const std::string before = logText();
        const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
        ASSERT_GT(id, 0);
        const bool warned = logText().substr(before.size()).find("is outside tested range (1.0-1.10).\n") != std::string::npos;
        EXPECT_EQ(warned, warns);
        kit->ISceneMgr()->close(id);
    }
    // Background colours.
    for (const auto& [text, rgba] : std::vector<std::pair<std::string, unsigned>>{
             {"#80FF0000", 0xFF000080u}, {"#FF0000", 0xFF0000FFu}, {"", 0u}}) {
        SCOPED_TRACE(text);
        const String path =
            writeMap("bg.tmx", plain() + (text.empty() ? "" : " backgroundcolor=\"" + text + "\""), csvLayer(1));
        const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
        ASSERT_GT(id, 0);
        EXPECT_EQ(kit->ISceneMgr()->get(id)->getBackgroundColor(), rgba);
        kit->ISceneMgr()->close(id);
    }
    // A native map: its name, dates and viewport; a second properties element is not read.
    {
        const String path = writeMap("native.tmx", plain(),
                                     "<properties><property name=\"ov8te_version\" value=\"30\"/>"
                                     "<property name=\"ov8te_name\" value=\"arena\"/>"
                                     "<property name=\"ov8te_creation_date\" value=\"Mon Jan  1\"/>"
                                     "<property name=\"ov8te_viewport_width\" type=\"int\" value=\"640\"/></properties>"
                                     "<properties><property name=\"ov8te_name\" value=\"other\"/></properties>" +
                                         csvLayer(1));
        const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
        ASSERT_GT(id, 0);
        Scene* scene = kit->ISceneMgr()->get(id);
        // The first properties element gives the name and the second is passed over, so the scene
        // is not called other. The name also takes precedence over the file's, native.
        EXPECT_EQ(scene->getName(), "arena");
        EXPECT_EQ(scene->getCreationDate(), "Mon Jan  1");
        EXPECT_EQ(scene->impl()->viewport.w, 640);
        // The map gives only a width. The height must stay at the value a scene has by default,
        // which shows that each property is applied by itself.
        EXPECT_EQ(scene->impl()->viewport.h, 200);
        // Native: the tile layer gets no Update of its own.
        EXPECT_EQ(scene->accessLayerTile(1)->impl()->features, static_cast<uint32_t>(SLF_RENDER));
        EXPECT_NE(logText().find(" (Native OV8SCENE format).\n"), std::string::npos);
        kit->ISceneMgr()->close(id);
    }
    // Not native without ov8te_version: other ov8te_ map properties are ignored.
    {
        const String path = writeMap("plainmap.tmx", plain(),
                                     "<properties><property name=\"ov8te_name\" value=\"arena\"/></properties>" + csvLayer(1));
        const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
        ASSERT_GT(id, 0);
        // The name property is present but ov8te_version is not, so the scene is named after the
        // file.
        EXPECT_EQ(kit->ISceneMgr()->get(id)->getName(), "plainmap");
        kit->ISceneMgr()->close(id);
    }
    // "#menu.tmx" loads into the scene "#menu", which applications cannot create.
    {
        const String path = writeMap("#menu.tmx", plain(), csvLayer(1));
        const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
        ASSERT_GT(id, 0);
        EXPECT_EQ(kit->ISceneMgr()->get(id)->getName(), "#menu");
        kit->ISceneMgr()->close(id);
    }
    EXPECT_TRUE(current() == counts);
}

// Each row changes one attribute or property of the same layer and checks the whole feature set.
// The properties that do not vary, position, grid colour and camera mode, go into every row, so
// they are seen to hold beside all the others.
TEST_F(LevelLoader, LayerAttributesAndPropertiesSetTheLayer) {
    const struct Row {
        const char* label;
        std::string attributes, properties;
        // Opacity times 255, rounded and held within 0..255: 0.48 is 122.4 and gives 122, and
        // 0.10588235 is just under 27 and gives 27. Values close to one half are drawn to 128:
        // 0.52 would be 132.6 but gives 128, as 0.5 does, while 0.53 gives 135 again.
        int alpha;
        // The complete set, so it also shows what must be absent: a hidden layer has no SLF_RENDER
        // but still SLF_UPDATE. A property of value 0 sets nothing and takes nothing away, so
        // pause given as 1 and then 0 stays set.
        uint32_t features;
        std::string line;
    } rows[] = {
        {"defaults", "", "", 255, SLF_RENDER | SLF_UPDATE, ""},
        {"opacity 0.5", "opacity=\"0.5\"", "", 128, SLF_RENDER | SLF_UPDATE, ""},
        {"opacity 0.48", "opacity=\"0.48\"", "", 122, SLF_RENDER | SLF_UPDATE, ""},
        {"opacity 0.52", "opacity=\"0.52\"", "", 128, SLF_RENDER | SLF_UPDATE, ""},
        {"opacity 0.53", "opacity=\"0.53\"", "", 135, SLF_RENDER | SLF_UPDATE, ""},
        {"opacity 27/255", "opacity=\"0.10588235\"", "", 27, SLF_RENDER | SLF_UPDATE, ""},
        {"opacity -1", "opacity=\"-1\"", "", 0, SLF_RENDER | SLF_UPDATE, ""},
        {"opacity 2", "opacity=\"2\"", "", 255, SLF_RENDER | SLF_UPDATE, ""},
        {"hidden, repeated", "visible=\"0\" repeatx=\"1\"", "", 255, SLF_LOOPX | SLF_UPDATE, ""},
        {"repeat y", "repeaty=\"1\"", "", 255, SLF_LOOPY | SLF_RENDER | SLF_UPDATE, ""},
        {"pause and smooth", "", "<property name=\"ov8te_pause\" value=\"1\"/><property name=\"ov8te_smoothscroll\" value=\"1\"/>",
         255, SLF_PAUSE | SLF_SMOOTHSCROLL | SLF_RENDER | SLF_UPDATE, ""},
        {"pause 0 clears nothing", "", "<property name=\"ov8te_pause\" value=\"1\"/><property name=\"ov8te_pause\" value=\"0\"/>",
         255, SLF_PAUSE | SLF_RENDER | SLF_UPDATE, ""},
        {"pause without value", "", "<property name=\"ov8te_pause\"/>", 255, SLF_RENDER | SLF_UPDATE,
         "[SceneMgr] Warning: property 'ov8te_pause' on layer 'l1' is missing 'value' and was ignored.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string layer = "<layer id=\"1\" name=\"l1\" " + row.attributes + "><properties>" + row.properties +
                                  "<property name=\"ov8te_position_x\" value=\"12.5\"/>"
                                  "<property name=\"ov8te_cellgridcolor\" value=\"-16776961\"/>"
                                  "<property name=\"ov8te_autoscroll\" value=\"1\"/></properties>"
                                  "<data encoding=\"csv\">0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0</data></layer>";
        const String path = writeMap("layer.tmx", plain(), layer);
        const std::string before = logText();
        const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
        ASSERT_GT(id, 0);
        const SceneLayer::PIMPL& l = *kit->ISceneMgr()->get(id)->accessLayerTile(1)->impl();
        EXPECT_EQ(l.alpha, row.alpha);
        EXPECT_EQ(l.features, row.features);
        EXPECT_FLOAT_EQ(l.posX, 12.5f);
        // The map holds the colour as a signed 32-bit number. -16776961 plus 2^32 is 4278190335,
        // which is 0xFF0000FF, so the sign must not be lost or refused on the way.
        EXPECT_EQ(l.cellGridColor, 0xFF0000FFu);
        EXPECT_EQ(l.cameraMode, SCM_AUTOSCROLL);
        if (!row.line.empty()) {
            EXPECT_NE(logText().substr(before.size()).find(row.line), std::string::npos);
        }
        kit->ISceneMgr()->close(id);
    }
    EXPECT_TRUE(current() == counts);
}

// One map with seven layers, three good and four that fail each in its own way. The good ones must
// load whatever stands between or after them.
TEST_F(LevelLoader, LayerIdsAsTheEditorNumbersThem) {
    // Ids from 20 and the gap 1, 2, 40 all load; a duplicate loses the later layer; ids out of
    // range fail with their line.
    const String path = writeMap("ids.tmx", plain(),
                                 csvLayer(1) + csvLayer(2) + csvLayer(40) + csvLayer(40) + csvLayer(0) +
                                     "<layer id=\"4097\" name=\"far\"><data encoding=\"csv\">0</data></layer>"
                                     "<layer name=\"noid\"><data encoding=\"csv\">0</data></layer>");
    const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
    ASSERT_GT(id, 0);
    Scene* scene = kit->ISceneMgr()->get(id);
    // Gaps in the numbering are allowed and only draw a warning, so the layers are found under the
    // IDs written in the map and not under their position.
    for (int layer : {1, 2, 40}) EXPECT_NE(scene->accessLayerTile(layer), nullptr) << layer;
    const std::string text = logText();
    // The line names the holder of the ID, which here has the same name as the layer refused, as
    // both come from csvLayer(40).
    EXPECT_NE(text.find("[Scene] Error: layer ID 40 is already occupied by 'l40'.\n"), std::string::npos);
    EXPECT_NE(text.find("Error: layer ID 0 must be greater than 0.\n"), std::string::npos);
    EXPECT_NE(text.find("Error: layer ID 4097 is above 4096.\n"), std::string::npos);
    EXPECT_NE(text.find("Error: layer missing mandatory attributes (id/name).\n"), std::string::npos);
    EXPECT_NE(text.find("Warning: detected non-continuous layer ID numbering, which is not optimal\n"), std::string::npos);
    // Loaded are 1, 2 and the first 40. Failed are the second 40, 0, 4097 and the one without an
    // ID, and all four count in the total of seven.
    EXPECT_NE(text.find("(0/0 TileSets, 3/7 layers"), std::string::npos);
    kit->ISceneMgr()->close(id);
    EXPECT_TRUE(current() == counts);
}

// The map has no tileset, and the last of its 24 cells names GID 99. The layer is kept, so its
// cells can still be reached, but it must not be drawn with a number that leads to no tile.
TEST_F(LevelLoader, CellsOfNoTilesetKeepTheLayerWithoutDrawing) {
    const String path = writeMap("gids.tmx", plain(), csvLayer(1, "", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,99"));
    const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
    ASSERT_GT(id, 0);
    const SceneLayer::PIMPL& l = *kit->ISceneMgr()->get(id)->accessLayerTile(1)->impl();
    // Only the two bits are looked at: both must be cleared, and the other features are left out
    // of the check.
    EXPECT_EQ(l.features & (SLF_RENDER | SLF_UPDATE), 0u);
    EXPECT_NE(logText().find("Warning: layer 'l1' has invalid tile references, rendering disabled.\n"), std::string::npos);
    kit->ISceneMgr()->close(id);
}

// Four layers around one picture: with a transparent colour, without one, with a missing file
// after it and with a missing file before it.
TEST_F(LevelLoader, ImageLayersTakeTheLastImageAndEachTheirOwn) {
    const std::string art = fixtures() + "/img/back.png";
    const String path = writeMap("images.tmx", plain(),
                                 "<imagelayer id=\"1\" name=\"a\"><image source=\"" + art + "\" trans=\"0a141e\"/></imagelayer>"
                                 "<imagelayer id=\"2\" name=\"b\"><image source=\"" + art + "\"/></imagelayer>"
                                 "<imagelayer id=\"3\" name=\"c\"><image source=\"" + art + "\"/><image source=\"none.png\"/></imagelayer>"
                                 "<imagelayer id=\"4\" name=\"d\"><image source=\"none.png\"/><image source=\"" + art + "\"/></imagelayer>");
    const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
    ASSERT_GT(id, 0);
    Scene* scene = kit->ISceneMgr()->get(id);
    ASSERT_NE(scene->accessLayerImage(1), nullptr);
    ASSERT_NE(scene->accessLayerImage(2), nullptr);
    // Both layers name the same file but need images of their own. The colour key of the first is
    // set on the surface, so a shared image would make the second transparent as well.
    EXPECT_NE(scene->accessLayerImage(1)->getImageID(), scene->accessLayerImage(2)->getImageID());
    // The last image element decides. Here it is the missing one, so the layer fails although the
    // first loaded; in layer 4 the order is reversed and the layer succeeds.
    EXPECT_EQ(scene->accessLayerImage(3), nullptr);
    EXPECT_NE(scene->accessLayerImage(4), nullptr);
    Uint32 key = 0;
    // SDL reports success only when the surface has a colour key, so the result alone shows that
    // the trans attribute was applied. The key's value is not compared.
    EXPECT_TRUE(SDL_GetSurfaceColorKey(kit->IImageMgr()->get(scene->accessLayerImage(1)->getImageID())->getSurface(), &key));
    // Three images remain: the one superseded in layer 3 was closed with it.
    EXPECT_EQ(kit->IImageMgr()->getCount(), counts.images + 3);
    kit->ISceneMgr()->close(id);
    EXPECT_TRUE(current() == counts);
}

// The C library's number functions follow the locale, and with a decimal comma they stop at the
// point. The loader must read 0.5 as 0.5 whatever the application has set.
TEST_F(LevelLoader, FloatsReadAlikeUnderACommaLocale) {
    // A comma-decimal locale, compiled into the test's own directory.
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + temp.path() + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE here";
    // Tells the C library where to look for locales, so it must be set before setlocale is called.
    setenv("LOCPATH", temp.path().c_str(), 1);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "the built locale does not load";
    // Proves the locale is in force: strtod stops at the point and gives 1. Without this the test
    // could pass while still reading numbers the usual way.
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);
    const String path = writeMap("locale.tmx", plain(),
                                 "<layer id=\"1\" name=\"l1\" opacity=\"0.5\" parallaxx=\"0.25\">"
                                 "<data encoding=\"csv\">0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0</data></layer>"
                                 "<objectgroup id=\"2\" name=\"o\"><object id=\"1\" x=\"1.5\" y=\"2.25\">"
                                 "<polygon points=\"0,0 1.5,0.5 2,2\"/></object></objectgroup>");
    const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
    // Restored right after the load and before the next assertion, which could leave the test.
    // Otherwise the comma would stay in force for whatever runs later in the process.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_GT(id, 0);
    Scene* scene = kit->ISceneMgr()->get(id);
    EXPECT_EQ(scene->accessLayerTile(1)->impl()->alpha, 128);
    // The fractions are chosen so that a reader stopping at the point is caught: 0.25 would become
    // 0, and the object's 1.5 would become 1.
    EXPECT_FLOAT_EQ(scene->accessLayerTile(1)->impl()->parallaxX, 0.25f);
    const SceneObject::PIMPL& o = *scene->accessLayerObject(2)->getObjectByID(1)->impl();
    EXPECT_FLOAT_EQ(o.x, 1.5f);
    EXPECT_FLOAT_EQ(o.y, 2.25f);
    ASSERT_EQ(o.shape.points.size(), 3u);
    EXPECT_FLOAT_EQ(o.shape.points[1].y, 0.5f);
    kit->ISceneMgr()->close(id);
}

// The expected values are not written down but computed with strtod from the same text, so the
// loader's quick way for whole numbers is held against the slow one at its edges: length, sign,
// spaces, hexadecimal and trailing text.
TEST_F(LevelLoader, ObjectNumbersReadAsTheCLibraryReadsThem) {
    // Whole numbers take a shorter road than the rest: every form gives what strtod gives (0 for
    // text that is no number), and attributes left out leave the object's values alone.
    const char* texts[] = {"12",   "-7",         "0",    "-0",  "123456789", "1234567890", "4294967296",
                           "12.5", "1e3",        "0x10", " 3",  "+4",        "5 ",         "007",
                           "-",    "abc",        "",     "1,5", "16777217",  "-999999999", "3.0e-2",
                           "12px", "3E2",        "9.",   "1e",  "0X1A",      "4x"};
    std::string objects;
    // Each text goes into three attributes of one object, whose ID is its index plus one, since an
    // ID of 0 is not used here. The object after the loop has only y.
    for (size_t i = 0; i < std::size(texts); ++i)
        objects += "<object id=\"" + std::to_string(i + 1) + "\" x=\"" + texts[i] + "\" width=\"" + texts[i] +
                   "\" rotation=\"" + texts[i] + "\"/>";
    objects += "<object id=\"100\" y=\"9\"/>";
    const String path = writeMap("numbers.tmx", plain(), "<objectgroup id=\"1\" name=\"o\">" + objects + "</objectgroup>");
    const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
    ASSERT_GT(id, 0);
    SceneLayerObject* layer = kit->ISceneMgr()->get(id)->accessLayerObject(1);
    for (size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(texts[i]);
        char* end = nullptr;
        const double parsed = std::strtod(texts[i], &end);
        // strtod leaves end at the start when it finds no number, as for \"abc\", \"-\" or an
        // empty text, and 0 is expected then. For \"12px\" it stops after the digits and 12
        // counts.
        const float expected = end != texts[i] ? static_cast<float>(parsed) : 0.0f;
        const SceneObject::PIMPL& o = *layer->getObjectByID(static_cast<int>(i) + 1)->impl();
        // Compared exactly, without tolerance. The double is narrowed to float once, as here:
        // 16777217 has no float of its own and becomes 16777216 on both sides.
        EXPECT_EQ(o.x, expected);
        // -0 and 0 are equal to ==, so the sign is compared separately. A whole-number path that
        // goes through an integer would lose it for the text -0.
        EXPECT_EQ(std::signbit(o.x), std::signbit(expected));
        EXPECT_EQ(o.width, expected);
        EXPECT_EQ(o.rotation, expected);
    }
    const SceneObject::PIMPL& untouched = *layer->getObjectByID(100)->impl();
    // Attributes that are absent must leave the defaults, so x and width stay 0 while y is read.
    EXPECT_EQ(untouched.x, 0.0f);
    EXPECT_EQ(untouched.y, 9.0f);
    EXPECT_EQ(untouched.width, 0.0f);
    kit->ISceneMgr()->close(id);
    EXPECT_TRUE(current() == counts);
}

// Integer attributes (ids, GIDs, sizes): decimal or "0x" hexadecimal after an optional sign,
// read as far as they are a number; the default for anything else; beyond 63 bits the far end.
TEST_F(LevelLoader, IntegerAttributesReadAsFarAsTheyAreANumber) {
    const struct {
        const char* text;
        // The call passes -1 as the default, so -1 stands for text that is not a number at all,
        // such as \"0x\" without digits or \"- 5\" with a space after the sign. \"3.9\" is a
        // number as far as the point and gives 3.
        int64_t expected;
    } rows[] = {
        {"12", 12}, {"-7", -7}, {"+4", 4}, {" \t5", 5}, {"007", 7}, {"12abc", 12}, {"1 2", 1}, {"3.9", 3},
        {"0x1F", 31}, {"0X10", 16}, {"-0x10", -16}, {"0x", -1}, {"abc", -1}, {"", -1}, {"-", -1}, {"- 5", -1},
        {"--5", -1}, {"999999999999999999", 999999999999999999}, {"-999999999999999999", -999999999999999999},
        {"9223372036854775807", INT64_MAX}, {"9223372036854775808", INT64_MAX},
        {"-9223372036854775808", INT64_MIN}, {"99999999999999999999", INT64_MAX}, {"-99999999999999999999", INT64_MIN},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Calls the reader directly and not through a map, so neither XML escaping nor the range
        // checks of an attribute come between the text and the result.
        EXPECT_EQ(parseTMXInteger(row.text, -1), row.expected);
    }
}

// Each row becomes a polygon of its own in a single map, so one load covers them all and a wrong
// row does not disturb the next.
TEST_F(LevelLoader, PointListsReadPairByPair) {
    // Pairs are split at single spaces; each number is read as strtod reads the text between its
    // separators, so an empty y is 0 even when a number follows the space, and a part without
    // ',' ends the list.
    struct Row {
        const char* points;
        // An x runs to the next comma and a y to the next space. In \"1, 2 3,4\" the first y is
        // empty and gives 0, the next x is read from \"2 3\" and gives 2, and its y is 4. In
        // \"1,2,3 4,5\" the first y is read from \"2,3\" and gives 2.
        std::vector<SDL_FPoint> expected;
    };
    const Row rows[] = {
        {"0,0 1.5,0.5 2,2", {{0, 0}, {1.5f, 0.5f}, {2, 2}}},
        {"", {}},
        {"1,2 ", {{1, 2}}},
        {"1,2  3,4", {{1, 2}, {3, 4}}},
        {"\t 1,2", {{1, 2}}},
        {"1, 2 3,4", {{1, 0}, {2, 4}}},
        {"1,\t2", {{1, 2}}},
        {"1,&#10; 5,6", {{1, 0}, {5, 6}}},
        {"&#10;,3", {{0, 3}}},
        {"1,2\t3,4", {{1, 2}}},
        {"1,2 5", {{1, 2}}},
        {"1,2,3 4,5", {{1, 2}, {4, 5}}},
        {"1e1,-2.5e0 ,3", {{10, -2.5f}, {0, 3}}},
        {"abc,def -0x10,+.5", {{0, 0}, {-16, 0.5f}}},
        {"7,", {{7, 0}}},
        {"12px,3E1 4.,0X1A", {{12, 30}, {4, 26}}},
    };
    std::string objects;
    for (size_t i = 0; i < std::size(rows); ++i)
        objects += "<object id=\"" + std::to_string(i + 1) + "\"><polygon points=\"" + rows[i].points + "\"/></object>";
    const String path = writeMap("points.tmx", plain(), "<objectgroup id=\"1\" name=\"o\">" + objects + "</objectgroup>");
    const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
    ASSERT_GT(id, 0);
    SceneLayerObject* layer = kit->ISceneMgr()->get(id)->accessLayerObject(1);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].points);
        const SceneObject* object = layer->getObjectByID(static_cast<int>(i) + 1);
        ASSERT_NE(object, nullptr);
        const Vector<SDL_FPoint>& points = object->impl()->shape.points;
        // Fatal, because the loop below runs over the points read and indexes the expected ones
        // alike; a different length would go past their end.
        ASSERT_EQ(points.size(), rows[i].expected.size());
        for (size_t p = 0; p < points.size(); ++p) {
            EXPECT_EQ(points[p].x, rows[i].expected[p].x) << p;
            EXPECT_EQ(points[p].y, rows[i].expected[p].y) << p;
        }
    }
    kit->ISceneMgr()->close(id);
}

// Hostile files: each row is a level built here that the reader must refuse, in whole or in part,
// with its line, leaving every manager's count as it was once the scene is closed.
TEST_F(LevelLoader, HostileFilesFailCleanly) {
    const std::string dir = temp.path();
    // A copy beside the maps lets the rows name the picture simply as sheet.png.
    OrvalithTest::writeFile(temp.file("sheet.png"), OrvalithTest::readFile(fixtures() + "/tiles8.png"));
    OrvalithTest::writeFile(temp.file("self.tsx"),
                            "<tileset name=\"self\" source=\"self.tsx\" tilewidth=\"8\" tileheight=\"8\">"
                            "<image source=\"sheet.png\"/></tileset>");
    OrvalithTest::writeFile(temp.file("self.tx"),
                            "<template><object name=\"loop\" template=\"self.tx\" width=\"4\" height=\"4\"/></template>");
    // Nobody writes to these pipes, so a reader that opened one would wait for ever. They are
    // refused by their kind before that.
    ASSERT_EQ(mkfifo(temp.file("pipe.tsx").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(temp.file("pipe.tmx").c_str(), 0600), 0);
    {
        // A document of 200 MiB, refused before it is read.
        FILE* big = std::fopen(temp.file("big.tmx").c_str(), "wb");
        ASSERT_NE(big, nullptr);
        // Seeks far past the end and writes a single byte, which makes a file of 200 MiB and one
        // byte that takes hardly any space on disk. It must be refused by its size, as the limit
        // is 128 MiB.
        ASSERT_EQ(std::fseek(big, 200L << 20, SEEK_SET), 0);
        std::fputc(' ', big);
        std::fclose(big);
    }
    const std::string zeros24 = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
    // Added to rows whose fault costs only a tileset or another layer. With one good layer a scene
    // is made, so the row shows that the damage stays local; without it the load would end with
    // -1. Its ID 9 keeps clear of the others.
    const std::string okLayer = csvLayer(9);
    // The sheet of 32 x 16 pixels has eight tiles, so its last GID is firstgid + 7. That is why
    // 268435450 is refused although it lies in the range itself: it would end at 268435457, past
    // 268435455.
    auto sheet = [&](const std::string& firstgid, const std::string& extra = "") {
        return "<tileset firstgid=\"" + firstgid + "\" name=\"s\" tilewidth=\"8\" tileheight=\"8\"" + extra +
               "><image source=\"sheet.png\"/></tileset>";
    };
    // The only layer of its map, so a failure to read its data leaves no layer and the load gives
    // -1. The size is the map's, 24 cells, and cells in base64 take 4 bytes each: 96 are expected,
    // and the short row brings 4.
    auto data = [&](const std::string& attributes, const std::string& text) {
        return "<layer id=\"1\" name=\"bad\"><data " + attributes + ">" + text + "</data></layer>";
    };
    std::string nested;
    // One element inside the other, a thousand deep. The document must be refused while it is
    // parsed, before the map itself is looked at, hence the code of a failed document and not that
    // of a map without layers.
    for (int i = 0; i < 1000; ++i) nested += "<g>";
    for (int i = 0; i < 1000; ++i) nested += "</g>";
    // Expanded, b would be ten times a, 100 letters. The layer's data names it and must fail as
    // cells that are no numbers.
    std::string entities = "<!DOCTYPE map [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>";
    const struct Row {
        const char* label;
        std::string children;  // of a plain 6 x 4 map; a row with a path reads that file instead
        int code;              // 1: a scene is made
        std::string line;
        std::string path = "";
    } rows[] = {
        {"layer of 65535 x 65535", "<layer id=\"1\" name=\"huge\" width=\"65535\" height=\"65535\"><data encoding=\"csv\">0</data></layer>",
         -1, "Error: layer 'huge' of 65535x65535 cells is out of range"},
        {"layer of 2^31 columns", "<layer id=\"1\" name=\"wide\" width=\"2147483648\" height=\"2\"><data encoding=\"csv\">0</data></layer>",
         -1, "Error: layer 'wide' of 2147483648x2 cells is out of range"},
        {"levels beyond 2^26 cells", [&] {
             std::string s;
             // Each layer has 4096 * 4096 = 2^24 cells, so four reach 2^26 and the fifth goes past
             // it. The data is a single letter, so the first four fail as well, yet their cells
             // have been counted against the level by then.
             for (int i = 1; i <= 5; ++i)
                 s += "<layer id=\"" + std::to_string(i) + "\" name=\"c" + std::to_string(i) +
                      "\" width=\"4096\" height=\"4096\"><data encoding=\"csv\">x</data></layer>";
             return s;
         }(), -1, "in the level).\n"},
        {"csv short", data("encoding=\"csv\"", "1,2"), -1, "Error: failed to parse <data> for layer 'bad'.\n"},
        {"csv long (the extra values are not read)", data("encoding=\"csv\"", zeros24 + ",0,0"), 1, ""},
        {"csv malformed", data("encoding=\"csv\"", "a,b"), -1, "Error: failed to parse <data> for layer 'bad'.\n"},
        {"base64 short", data("encoding=\"base64\"", "AAAAAA=="), -1, "base64 data size mismatch (expected 96, got 4)"},
        {"base64 malformed", data("encoding=\"base64\"", "!!!!"), -1, "Error: failed to parse <data> for layer 'bad'.\n"},
        {"zlib malformed", data("encoding=\"base64\" compression=\"zlib\"", "AAAAAAAA"), -1, "zlib decompression failed"},
        {"zstd", data("encoding=\"base64\" compression=\"zstd\"", "AAAAAAAA"), -1, "Error: failed to parse <data> for layer 'bad'.\n"},
        {"tile children", data("", "<tile gid=\"1\"/>"), -1, "keeps its cells in <tile> elements"},
        {"chunks", data("encoding=\"csv\"", "<chunk x=\"0\" y=\"0\" width=\"6\" height=\"4\">" + zeros24 + "</chunk>"), -1,
         "keeps its cells in <chunk> elements"},
        {"firstgid 0", sheet("0") + okLayer, 1, "Error: firstgid 0 lies outside 1..268435455.\n"},
        {"firstgid -7", sheet("-7") + okLayer, 1, "Error: firstgid -7 lies outside 1..268435455.\n"},
        {"firstgid near the top", sheet("268435450") + okLayer, 1, "lies outside 1..268435455"},
        {"firstgid INT_MAX", sheet("2147483647") + okLayer, 1, "Error: firstgid 2147483647 lies outside"},
        {"negative spacing", sheet("1", " spacing=\"-31\"") + okLayer, 1, "spacing -31 and margin 0"},
        {"margin over the image", sheet("1", " margin=\"20\"") + okLayer, 1, "Error: margin 20 of tileset 's' leaves nothing"},
        {"tile id -1", "<tileset firstgid=\"1\" name=\"c\" tilewidth=\"8\" tileheight=\"8\"><tile id=\"-1\"><image source=\"sheet.png\"/></tile></tileset>" + okLayer,
         1, "Warning: tile id -1 of tileset 'c' lies outside the GID space (skipped).\n"},
        {"tile id 2^30", "<tileset firstgid=\"1\" name=\"c\" tilewidth=\"8\" tileheight=\"8\"><tile id=\"1073741824\"><image source=\"sheet.png\"/></tile></tileset>" + okLayer,
         1, "Warning: tile id 1073741824 of tileset 'c' lies outside the GID space (skipped).\n"},
        {"tile id past 2^63", "<tileset firstgid=\"1\" name=\"c\" tilewidth=\"8\" tileheight=\"8\"><tile id=\"99999999999999999999\"><image source=\"sheet.png\"/></tile></tileset>" + okLayer,
         1, "Warning: tile id 9223372036854775807 of tileset 'c' lies outside the GID space (skipped).\n"},
        {"missing TSX", "<tileset firstgid=\"1\" source=\"none.tsx\"/>" + okLayer, 1, "none.tsx"},
        {"missing image", "<imagelayer id=\"1\" name=\"i\"><image source=\"none.png\"/></imagelayer>" + okLayer, 1,
         "Error: could not load image '" + dir + "/none.png' for layer 'i'.\n"},
        {"missing template", "<objectgroup id=\"1\" name=\"o\"><object id=\"1\" name=\"x\" template=\"none.tx\"/></objectgroup>", 1,
         "Error: could not load template 'none.tx' for object 'x'. Object skipped.\n"},
        {"TSX naming itself", "<tileset firstgid=\"1\" name=\"e\" source=\"self.tsx\"/>" + okLayer, 1,
         "names source 'self.tsx' (ignored)"},
        {"negative object ID", "<objectgroup id=\"1\" name=\"o\"><object id=\"-6\" name=\"neg\"/><object id=\"2\" "
                               "name=\"kept\"/></objectgroup>",
         1, "Warning: object 'neg' has the negative ID -6 (skipped).\n"},
        {"template naming itself", "<objectgroup id=\"1\" name=\"o\"><object id=\"1\" template=\"self.tx\"/></objectgroup>", 1,
         "template 'self.tx' names template 'self.tx' (ignored)\n"},
        {"tileset up the tree", "<tileset firstgid=\"1\" source=\"../../../../../../../..\"/>" + okLayer, 1,
         "Error: file type not supported '" + dir + "/../../../../../../../..'.\n"},
        {"FIFO tileset", "<tileset firstgid=\"1\" source=\"pipe.tsx\"/>" + okLayer, 1, "pipe.tsx' is not a regular file.\n"},
        {"FIFO map", "", -255, "pipe.tmx' is not a regular file.\n", temp.file("pipe.tmx")},
        {"/dev/zero", "", -255, "Error: '/dev/zero' is not a regular file.\n", "/dev/zero"},
        {"200 MiB document", "", -255, "big.tmx' is larger than 128 MiB.\n", temp.file("big.tmx")},
        {"1000 nested elements", nested + okLayer, -255, "[XMLMgr] Error: couldn't parse"},
        {"entity expansion", data("encoding=\"csv\"", "&b;"), -1, "Error: failed to parse <data> for layer 'bad'.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        String path = row.path.empty() ? String() : String(row.path.c_str());
        if (path.empty()) {
            // The entity definitions belong before the map element and so cannot be part of the
            // row's children. They are chosen by the label, so renaming that row means changing
            // this comparison as well.
            const std::string doctype = std::string(row.label) == "entity expansion" ? entities : "";
            OrvalithTest::writeFile(temp.file("hostile.tmx"), "<?xml version=\"1.0\"?>" + doctype + "<map " + plain() +
                                                                  ">" + row.children + "</map>");
            path = String(temp.file("hostile.tmx").c_str());
        }
        const std::string before = logText();
        const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
        const std::string lines = logText().substr(before.size());
        // A code of 1 stands for any valid ID, since IDs are not known beforehand. Other codes
        // must match exactly.
        if (row.code == 1) {
            EXPECT_GT(id, 0) << lines;
        } else {
            EXPECT_EQ(id, row.code) << lines;
        }
        if (!row.line.empty()) {
            EXPECT_NE(lines.find(row.line), std::string::npos) << lines;
        }
        // Only rows that made a scene have something to close. The comparison after it then
        // applies to both kinds of row.
        if (id > 0) kit->ISceneMgr()->close(id);
        EXPECT_TRUE(current() == counts);
    }
}

// A level may hold 2^20 object elements, refused ones counting: a level of endless refused
// objects is not read to its end. Objects with a missing template are the refused ones here, as
// they cost the least; the layer whose object crosses the budget fails and is closed.
TEST_F(LevelLoader, EveryObjectElementCountsAgainstTheLevelsBudget) {
    // 2^20 is 1048576, the number the expected line gives. The rows are built from it, so changing
    // the limit means changing the text below too.
    constexpr int kCap = 1 << 20;
    struct Group {
        int added, refused;
    };
    const struct Row {
        const char* label;
        // For each object layer the good and the refused objects it holds. In the last row the
        // first layer has 2 + 524286 objects and the second 524288, together exactly the cap, so
        // the single object of the third is the first one too many.
        std::vector<Group> groups;
        std::vector<int> expected;  // objects of each layer, -1 when the layer failed
    } rows[] = {
        {"under the cap", {{1, kCap - 1}}, {1}},
        {"refused ones count", {{0, kCap}, {1, 0}}, {0, -1}},
        {"at the cap across layers, one past it", {{2, kCap / 2 - 2}, {0, kCap / 2}, {1, 0}}, {2, 0, -1}},
    };
    const std::string line = "Error: the level holds more than 1048576 objects; object layer ";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A tile layer beside the object layers, with the ID 9 that none of the groups, numbered
        // from 1, takes. It keeps the scene alive whatever becomes of them.
        std::string children = csvLayer(9);
        int objectID = 1;
        for (size_t g = 0; g < row.groups.size(); ++g) {
            children += "<objectgroup id=\"" + std::to_string(g + 1) + "\" name=\"o" + std::to_string(g + 1) + "\">";
            // The refused objects come first, so in the row that stays just under the cap the good
            // object is the very last and must still be accepted. At 28 bytes each, the text for
            // 2^20 of them is 28 MiB and within the limit for a document.
            for (int i = 0; i < row.groups[g].refused; ++i) children += "<object template=\"none.tx\"/>";
            for (int i = 0; i < row.groups[g].added; ++i) children += "<object id=\"" + std::to_string(objectID++) + "\"/>";
            children += "</objectgroup>";
        }
        const String path = writeMap("many.tmx", plain(), children);
        // The text is on disk by now. Clearing alone would keep the buffer of many megabytes, so
        // it is also shrunk before the loader builds its own copy.
        children.clear();
        children.shrink_to_fit();
        const std::string before = logText();
        const int id = kit->ISceneMgr()->loadFromFile(path, nullptr);
        const std::string lines = logText().substr(before.size());
        ASSERT_GT(id, 0);
        Scene* scene = kit->ISceneMgr()->get(id);
        for (size_t g = 0; g < row.expected.size(); ++g) {
            SCOPED_TRACE(g + 1);
            SceneLayerObject* layer = scene->accessLayerObject(static_cast<int>(g + 1));
            if (row.expected[g] < 0) {
                EXPECT_EQ(layer, nullptr);
            } else {
                ASSERT_NE(layer, nullptr);
                EXPECT_EQ(layer->getObjectCount(), row.expected[g]);
            }
        }
        // Only the last layer of a row is built to fail, so its expectation tells whether the line
        // must appear.
        const bool failed = row.expected.back() < 0;
        // Counted and not just searched for: the budget is reported once for the layer that
        // crosses it and not once for each object.
        EXPECT_EQ(countOf(lines, line), failed ? 1u : 0u);
        if (failed) {
            const std::string failedLayer = "'o" + std::to_string(row.expected.size()) + "' failed.\n";
            EXPECT_NE(lines.find(line + failedLayer), std::string::npos);
            EXPECT_NE(lines.find("Warning: TMX loaded with missing resources"), std::string::npos);
        }
        kit->ISceneMgr()->close(id);
        EXPECT_TRUE(current() == counts);
    }
}

}  // namespace

// The first failures a user meets, each with its own code and nothing left open: no file, no
// archive file, no archive of that ID, an empty path.
TEST_F(LevelLoader, FirstFailuresGiveTheirOwnCodes) {
    // Fetched once, since the functions in the table capture it by reference together with the two
    // paths. All of them are called before this scope ends.
    SceneMgr* scenes = kit->ISceneMgr();
    const String missing(temp.file("missing.tmx").c_str());
    const String noArchive(temp.file("missing.cdc").c_str());
    const struct {
        const char* label;
        // Held as a function and not as a result, so that each load runs inside the loop, where
        // its trace is set and the counts can be compared directly after it.
        std::function<int()> load;
        int code;
    } rows[] = {
        {"missing file", [&] { return scenes->loadFromFile(missing, nullptr); }, -255},
        {"empty path", [&] { return scenes->loadFromFile("", nullptr); }, -511},
        {"missing archive file", [&] { return scenes->load(noArchive, "level.tmx", nullptr); }, -668},
        {"empty archive path", [&] { return scenes->load(String(), "level.tmx", nullptr); }, -511},
        {"unknown archive ID", [&] { return scenes->load(0x7777, "level.tmx", nullptr); }, -1791},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The codes are compared exactly, since an application uses them to tell the cases apart.
        // Both empty paths share a code, whether a map or an archive was meant, while a missing
        // archive file differs from a missing map.
        EXPECT_EQ(row.load(), row.code);
        EXPECT_TRUE(current() == counts);
    }
}
