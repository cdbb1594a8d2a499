// Saving levels through the kit against the least a program must do to write the same files. The
// level has the shape of the level-loading benchmark's: a 256 x 256 map with 4 tile layers, a
// tileset kept in its own file (named, not rewritten) and 2,000 objects, 1,000 of them placed
// from 4 templates.
//   - SaveDiskKit: Scene::save into a directory (the map and the 4 templates);
//   - SaveDiskDirect: the same documents built with tinyxml2 and each file written through the
//     same temporary file, flush and rename (Internal::writeFileSafely);
//   - SaveDiskDirectNoFlush: the same without the flushes to the disk, for the flushes' share;
//   - SaveArchiveKit: Scene::save into a fresh archive;
//   - SaveArchiveDirect: the same documents printed by tinyxml2 and stored with Archive::blockAdd.

#include <Orvalith/Archive.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Scene.h>
#include <Orvalith/SceneObject.h>
#include <Orvalith/Tile.h>

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/SafeFile.h"
#include "scene/SceneObjectPrivate.h"
#include "scene/ScenePrivate.h"

using namespace Orvalith;

namespace {

// Both sides take sizes and positions from these constants: buildScene for the kit's scene,
// buildMap for the direct document. Changing one here keeps the two levels alike.
constexpr int kSide = 256, kLayers = 4, kObjects = 2000, kTemplated = 1000, kTemplates = 4, kCell = 16;
constexpr int kSheetTiles = 32;

std::string dir;
// Built once by buildScene and then saved over and over by the kit's benchmarks. It is reached
// through the scene manager and not deleted here.
Scene* scene = nullptr;

// Shared by buildScene and buildMap so that both sides write the same cells. Values run from 0, an
// empty cell, to 32, the last tile of a sheet whose first id is 1; cell(1, 2, 3) is (14 + 9 + 5) %
// 33 = 28.
uint32_t cell(int l, int r, int c) { return uint32_t((r * 7 + c * 3 + l * 5) % (kSheetTiles + 1)); }

const char* const kTypes[kTemplates] = {"Crate", "Pool", "Tree", "Zone"};

bool buildScene() {
    char made[] = "/tmp/levelsavebench-XXXXXX";
    if (!mkdtemp(made)) return false;
    dir = made;
    Main* kit = Main::Instance();
    SceneMgr* scenes = kit->ISceneMgr();
    scene = scenes->get(scenes->create("bench", 0));
    if (!scene) return false;
    // The pixels are left unpainted, because the sheet's own file is only named in the saved map.
    SDL_Surface* s = SDL_CreateSurface(128, 64, SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    const int image = kit->IImageMgr()->loadFromSurface(s, "sheet");
    SDL_DestroySurface(s);
    const int tile = kit->ITileMgr()->create("sheet", 10);
    Tile* t = kit->ITileMgr()->get(tile);
    if (image <= 0 || !t || t->assignImage(image, true) != 0 || !t->setOffset(true, kCell, kCell)) return false;
    // The set must start at id 1, because the cell values count from there and the next call
    // addresses the set by that number.
    if (scene->createTileSet(tile, 1) != 1) return false;
    // Kept in its own file: the save names it and does not write it.
    scene->setTileSetSource(1, SSM_DISK, dir.c_str(), "sheet.tsx");
    for (int l = 0; l < kLayers; ++l) {
        const int id = scene->createLayer(("l" + std::to_string(l)).c_str(), SLT_TILE, l + 1, kSide, kSide);
        SceneLayerTile* layer = scene->accessLayerTile(id);
        if (!layer) return false;
        layer->setCellWidth(kCell);
        layer->setCellHeight(kCell);
        // Set through the private part with |=, so flags the layer already has are kept.
        layer->impl()->features |= SLF_RENDER | SLF_UPDATE;
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) layer->setCellValue(r, c, cell(l, r, c));
    }
    // Level 5, after the four tile layers. The 64 appears again in buildMap as
    // ov8te_spatialgridcellsize.
    const int groupID = scene->createLayer("things", SLT_OBJECT, kLayers + 1, 64, 0);
    SceneLayerObject* group = scene->accessLayerObject(groupID);
    if (!group) return false;
    // 4,096 pixels each way, the same range at which the object positions wrap, so every position
    // lies inside the group.
    group->setSize(kSide * kCell, kSide * kCell);
    for (int i = 0; i < kObjects; ++i) {
        // With nothrow, a lack of memory gives a null pointer to test and no exception. The object
        // is deleted here only when addObject refuses it.
        auto* object = new (std::nothrow) SceneObject();
        if (!object) return false;
        SceneObject::PIMPL& o = *object->impl();
        // The fields are filled before addObject, so the group receives a finished object. Ids
        // start at 1, as in buildMap.
        o.id = i + 1;
        o.x = float((i * 37) % (kSide * kCell));
        o.y = float((i * 53) % (kSide * kCell));
        o.width = o.height = 16;
        o.name = i % kTemplates == 0 ? "crate" : "thing";
        // Objects 0 to 3, the first user of each template, get hp 0 to 3, the values buildTemplate
        // writes. Later users differ: object 10 refers to t2.tx but has hp 1.
        o.properties["hp"] = std::to_string(i % 9).c_str();
        if (i < kTemplated) o.templateRef = ("t" + std::to_string(i % kTemplates) + ".tx").c_str();
        if (group->addObject(object) < 0) {
            delete object;
            return false;
        }
    }
    return true;
}

// ---- The same documents, built with tinyxml2 directly ------------------------------------------

tinyxml2::XMLElement* child(tinyxml2::XMLNode* parent, const char* name) {
    // The document allocates the element and frees it with the tree, so callers never delete what
    // they get. Taking an XMLNode as parent lets the document itself be one, as for the root
    // element.
    tinyxml2::XMLElement* e = parent->GetDocument()->NewElement(name);
    parent->InsertEndChild(e);
    return e;
}

// tinyxml2 copies the strings into the document, so callers may pass the text of a temporary, as
// they do with std::to_string.
void property(tinyxml2::XMLElement* properties, const char* name, const char* value) {
    tinyxml2::XMLElement* p = child(properties, "property");
    p->SetAttribute("name", name);
    p->SetAttribute("value", value);
}

void layerAttributes(tinyxml2::XMLElement* e, int id, const char* name) {
    e->SetAttribute("id", id);
    e->SetAttribute("name", name);
    e->SetAttribute("opacity", "1");
    e->SetAttribute("visible", 1);
    e->SetAttribute("parallaxx", "1");
    e->SetAttribute("parallaxy", "1");
}

// Returns the properties element so that the caller can add its own entries to the same one.
tinyxml2::XMLElement* layerProperties(tinyxml2::XMLElement* e) {
    tinyxml2::XMLElement* p = child(e, "properties");
    for (const char* name : {"ov8te_position_x", "ov8te_position_y", "ov8te_speed_x", "ov8te_speed_y"})
        property(p, name, "0");
    return p;
}

// Builds the whole map in memory. Elements are appended, so the order of the calls is the order in
// the file: declaration, map, tile set, layers, objects.
void buildMap(tinyxml2::XMLDocument& doc) {
    doc.InsertEndChild(doc.NewDeclaration());
    tinyxml2::XMLElement* map = child(&doc, "map");
    map->InsertEndChild(doc.NewComment("Brackwind Systems - Orvalith VEZ Scene format (OV8SCENE)"));
    map->SetAttribute("version", "1.10");
    map->SetAttribute("orientation", "orthogonal");
    map->SetAttribute("renderorder", "right-down");
    map->SetAttribute("width", kSide);
    map->SetAttribute("height", kSide);
    map->SetAttribute("tilewidth", kCell);
    map->SetAttribute("tileheight", kCell);
    tinyxml2::XMLElement* props = child(map, "properties");
    for (const char* name : {"ov8te_version", "ov8te_name", "ov8te_creation_date", "ov8te_modification_date",
                             "ov8te_viewport_x", "ov8te_viewport_y", "ov8te_viewport_width", "ov8te_viewport_height"})
        property(props, name, "0");
    tinyxml2::XMLElement* tileset = child(map, "tileset");
    tileset->SetAttribute("firstgid", 1);
    tileset->SetAttribute("source", "sheet.tsx");
    std::string csv;
    char number[16];
    for (int l = 0; l < kLayers; ++l) {
        tinyxml2::XMLElement* layer = child(map, "layer");
        layerAttributes(layer, l + 1, ("l" + std::to_string(l)).c_str());
        tinyxml2::XMLElement* p = layerProperties(layer);
        property(p, "ov8te_update", "1");
        property(p, "ov8te_cellgridcolor", "16711935");
        layer->SetAttribute("width", kSide);
        layer->SetAttribute("height", kSide);
        // SetText copies the text into the document, so one string can serve all four layers.
        csv.clear();
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) {
                // A comma inside a row, a comma and a line end after column 255, and nothing after
                // the last cell (255, 255). The final number thus has no separator behind it.
                std::snprintf(number, sizeof number, c + 1 < kSide ? "%u," : (r + 1 < kSide ? "%u,\n" : "%u"),
                              cell(l, r, c));
                csv += number;
            }
        tinyxml2::XMLElement* data = child(layer, "data");
        data->SetAttribute("encoding", "csv");
        data->SetText(csv.c_str());
    }
    tinyxml2::XMLElement* group = child(map, "objectgroup");
    layerAttributes(group, kLayers + 1, "things");
    group->SetAttribute("draworder", "topdown");
    property(layerProperties(group), "ov8te_spatialgridcellsize", "64");
    for (int i = 0; i < kObjects; ++i) {
        tinyxml2::XMLElement* o = child(group, "object");
        o->SetAttribute("id", i + 1);
        // An object from a template states only what is its own: id, template, position and hp.
        // Object 10 gives t2.tx, x 370, y 530 and hp 1.
        if (i < kTemplated) {
            o->SetAttribute("template", ("t" + std::to_string(i % kTemplates) + ".tx").c_str());
            o->SetAttribute("x", (i * 37) % (kSide * kCell));
            o->SetAttribute("y", (i * 53) % (kSide * kCell));
            // The first four objects carry the hp their template already has, so they write no
            // properties.
            if (i >= kTemplates) property(child(o, "properties"), "hp", std::to_string(i % 9).c_str());
            continue;
        }
        o->SetAttribute("name", i % kTemplates == 0 ? "crate" : "thing");
        o->SetAttribute("x", (i * 37) % (kSide * kCell));
        o->SetAttribute("y", (i * 53) % (kSide * kCell));
        o->SetAttribute("width", 16);
        o->SetAttribute("height", 16);
        property(child(o, "properties"), "hp", std::to_string(i % 9).c_str());
    }
}

// Describes object t of the scene without its id and position. Since i % 4 equals t for all users
// of a template, the test on 0 gives the same name as in buildScene.
void buildTemplate(tinyxml2::XMLDocument& doc, int t) {
    doc.InsertEndChild(doc.NewDeclaration());
    tinyxml2::XMLElement* root = child(&doc, "template");
    tinyxml2::XMLElement* o = child(root, "object");
    o->SetAttribute("name", t == 0 ? "crate" : "thing");
    o->SetAttribute("width", 16);
    o->SetAttribute("height", 16);
    property(child(o, "properties"), "hp", std::to_string(t).c_str());
}

// Has the form of callback writeFileSafely takes: the writer supplies the open file, and the
// document passes through the untyped pointer.
bool printTo(FILE* file, void* doc) {
    static_cast<tinyxml2::XMLDocument*>(doc)->SaveFile(file, false);
    return true;
}

// Writes path through the safe writer, or plainly (no flush to the disk) when flushed is false.
bool writeDocument(tinyxml2::XMLDocument& doc, const std::string& path, bool flushed) {
    if (flushed) return Internal::writeFileSafely(path.c_str(), printTo, &doc);
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    doc.SaveFile(file, false);
    // fclose hands the buffered text to the system, so a failure can still show up here. Mode "w"
    // empties the file first, and each iteration replaces the one before.
    return std::fclose(file) == 0;
}

bool addDocument(Archive* archive, tinyxml2::XMLDocument& doc, const char* name) {
    // Without a file the printer collects the text in its own memory.
    tinyxml2::XMLPrinter printer(nullptr, false);
    doc.Print(&printer);
    Archive::Block b;
    b.store = ABS_ZLIB;
    std::snprintf(b.name, sizeof b.name, "%s", name);
    std::snprintf(b.type, sizeof b.type, "OV8_XML");
    // Points into the printer's buffer without copying it, so the printer has to live until
    // blockAdd has returned. The cast only suits the type of the field.
    b.data = const_cast<char*>(printer.CStr());
    // CStrSize counts the closing zero, which does not belong in the block: the text <a/> reports
    // 5 and is stored with 4 bytes.
    b.size = static_cast<unsigned int>(printer.CStrSize() - 1);
    return archive->blockAdd(b) >= 0;
}

// ---- Benchmarks ---------------------------------------------------------------------------------

void SaveDiskKit(benchmark::State& state) {
    const std::string path = dir + "/kit/level";
    for (auto _ : state)
        if (scene->save(path.c_str(), "", "", false) != 0) {
            state.SkipWithError("the level was not saved");
            break;
        }
}
BENCHMARK(SaveDiskKit)->Unit(benchmark::kMillisecond);

void saveDirect(benchmark::State& state, bool flushed) {
    // Each variant has a directory of its own. The result of mkdir is ignored because the library
    // may call the function several times, and later calls find the directory there.
    const std::string out = dir + (flushed ? "/direct" : "/plain");
    mkdir(out.c_str(), 0700);
    for (auto _ : state) {
        bool ok = true;
        for (int t = 0; t < kTemplates; ++t) {
            tinyxml2::XMLDocument doc;
            buildTemplate(doc, t);
            // The write stands before && ok, so a failed template does not keep the others from
            // being written, and the failure is still remembered for the test below.
            ok = writeDocument(doc, out + "/t" + std::to_string(t) + ".tx", flushed) && ok;
        }
        tinyxml2::XMLDocument doc;
        // Building the tree is timed together with writing it, as the work of turning the scene
        // into documents is part of the kit's save.
        buildMap(doc);
        if (!writeDocument(doc, out + "/level.tmx", flushed) || !ok) {
            state.SkipWithError("a file was not written");
            break;
        }
    }
}
void SaveDiskDirect(benchmark::State& state) { saveDirect(state, true); }
BENCHMARK(SaveDiskDirect)->Unit(benchmark::kMillisecond);
void SaveDiskDirectNoFlush(benchmark::State& state) { saveDirect(state, false); }
BENCHMARK(SaveDiskDirectNoFlush)->Unit(benchmark::kMillisecond);

// A fresh archive for every save, outside the timing: storing the same text again writes nothing.
void SaveArchiveKit(benchmark::State& state) {
    const std::string path = dir + "/kit.cdc";
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
        if (scene->save("level", "", path.c_str(), false) != 0) {
            state.SkipWithError("the level was not saved");
            break;
        }
    }
}
BENCHMARK(SaveArchiveKit)->Unit(benchmark::kMillisecond);

void SaveArchiveDirect(benchmark::State& state) {
    const std::string path = dir + "/direct.cdc";
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
        // Creating the archive belongs to the timed part: its file was just removed, as it is
        // before each save in SaveArchiveKit.
        const int id = archives->create(path.c_str(), 0);
        Archive* archive = archives->get(id);
        bool ok = archive != nullptr;
        // Unlike the loop in saveDirect, it stops at the first block that fails; a null archive
        // leaves ok false and is never used.
        for (int t = 0; ok && t < kTemplates; ++t) {
            tinyxml2::XMLDocument doc;
            buildTemplate(doc, t);
            ok = addDocument(archive, doc, ("t" + std::to_string(t) + ".tx").c_str());
        }
        tinyxml2::XMLDocument doc;
        buildMap(doc);
        ok = ok && addDocument(archive, doc, "level.tmx");
        // Closed before ok is tested, so the break on a failure does not leave the archive open.
        // The close is timed too.
        archives->close(id);
        if (!ok) {
            state.SkipWithError("a block was not stored");
            break;
        }
    }
}
BENCHMARK(SaveArchiveDirect)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Main::Instance();  // the log stays silent: it was never started
    // Building the scene comes before the benchmark library starts, so its cost enters no result.
    if (!buildScene()) {
        std::fprintf(stderr, "LevelSaveBench: the level could not be built\n");
        Main::Terminate();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Main::Terminate();
    // Runs after Terminate, when the kit is done with the directory. The whole tree is removed
    // because the saves leave subdirectories and archives in it.
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
