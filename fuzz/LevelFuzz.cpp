// Feeds arbitrary levels to the level reader: each input is cut into a map, a tileset file and an
// object template (LevelFuzzCommon.h), written into a fresh directory beside two pictures and into
// an archive there, and the map is loaded from the directory and then from the archive. A scene
// that loads is stepped a few times and closed. After each input every manager holds what it
// held before, and the directory holds only what was written into it (loading writes nothing).

#include "LevelFuzzCommon.h"

#include <Orvalith/Archive.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Scene.h>
#include <Orvalith/SceneObject.h>
#include <Orvalith/Tile.h>
#include <Orvalith/XML.h>

#include <SDL3/SDL.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Orvalith;
using namespace LevelFuzz;

namespace {

std::string sheetBytes, spacedBytes, archiveBytes;

// The application's factory: an object of its own for a type that begins with a capital letter,
// none (the reader makes a plain one) for any other.
struct Factory : ISceneObjectFactory {
    SceneObject* createObject(const String& type) override {
        if (type.empty() || type[0] < 'A' || type[0] > 'Z') return nullptr;
        return new (std::nothrow) SceneObject();
    }
} factory;

struct Counts {
    int scenes, tiles, images, documents, archives;
    bool operator!=(const Counts& o) const {
        return scenes != o.scenes || tiles != o.tiles || images != o.images || documents != o.documents ||
               archives != o.archives;
    }
};
Counts atRest{};

Counts current() {
    Main* m = Main::Instance();
    return {m->ISceneMgr()->getCount(), m->ITileMgr()->getCount(), m->IImageMgr()->getCount(),
            m->IXMLMgr()->getCount(), m->IArchiveMgr()->getCount()};
}

bool writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// Tile n of a sheet: its own colour, with a light corner so that flips would show.
void tilePixel(SDL_Surface* s, int x, int y, int n, int tx, int ty) {
    const bool corner = tx == 0 && ty == 0;
    SDL_WriteSurfacePixel(s, x, y, corner ? 255 : Uint8(n * 30), corner ? 255 : Uint8(255 - n * 30), Uint8(40 + n * 20),
                          255);
}

// The two pictures, opened as images: a plain sheet of 4 x 2 tiles, and the same tiles with a
// margin of 1 and a spacing of 2 (magenta between them).
int makeSheet(bool spaced) {
    const int w = spaced ? 40 : 32, h = spaced ? 20 : 16;
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
    if (!s) return -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int cx = spaced ? x - 1 : x, cy = spaced ? y - 1 : y, step = spaced ? 10 : 8;
            if (cx < 0 || cy < 0 || cx % step >= 8 || cy % step >= 8 || cx / step >= 4 || cy / step >= 2)
                SDL_WriteSurfacePixel(s, x, y, 255, 0, 255, 255);
            else
                tilePixel(s, x, y, (cy / step) * 4 + cx / step, cx % step, cy % step);
        }
    const int id = Main::Instance()->IImageMgr()->loadFromSurface(s, spaced ? "spaced" : "sheet");
    SDL_DestroySurface(s);
    return id;
}

// The pictures as files and as the image blocks of an archive, kept as bytes for every input.
bool makeResources() {
    char dir[] = "/tmp/levelfuzz-init-XXXXXX";
    if (!mkdtemp(dir)) return false;
    const std::string base = dir;
    ImageMgr* images = Main::Instance()->IImageMgr();
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    const int sheet = makeSheet(false), spaced = makeSheet(true);
    const int archive = archives->create((base + "/" + kArchive).c_str(), 0);
    bool made = sheet > 0 && spaced > 0 && archive > 0 && images->get(sheet)->saveToPNG((base + "/" + kSheet).c_str()) &&
                images->get(spaced)->saveToPNG((base + "/" + kSpaced).c_str()) &&
                images->get(sheet)->save(archive, kSheet) >= 0 && images->get(spaced)->save(archive, kSpaced) >= 0;
    archives->close(archive);
    images->close(sheet);
    images->close(spaced);
    made = made && readFile(base + "/" + kSheet, sheetBytes) && readFile(base + "/" + kSpaced, spacedBytes) &&
           readFile(base + "/" + kArchive, archiveBytes);
    for (const char* name : {kSheet, kSpaced, kArchive}) std::remove((base + "/" + name).c_str());
    rmdir(dir);
    return made;
}

// The documents as blocks of the archive in dir, beside its image blocks.
void storeInArchive(const std::string& path, const std::string parts[3]) {
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    const int id = archives->load(path.c_str(), nullptr, 0);
    Archive* archive = archives->get(id);
    if (!archive) return;
    const char* names[3] = {kMap, kTileSet, kTemplate};
    for (int i = 0; i < 3; ++i) {
        if (parts[i].empty()) continue;
        Archive::Block b;
        b.store = ABS_RAW;
        b.data = const_cast<char*>(parts[i].data());
        b.size = unsigned(parts[i].size());
        std::snprintf(b.name, sizeof b.name, "%s", names[i]);
        std::snprintf(b.type, sizeof b.type, "OV8_XML");
        (void)archive->blockAdd(b);
    }
    archives->close(id);
}

// A loaded level stepped as a game would, then closed.
void useAndClose(int sceneID) {
    if (sceneID <= 0) return;
    SceneMgr* scenes = Main::Instance()->ISceneMgr();
    Scene* scene = scenes->get(sceneID);
    if (!scene) std::abort();
    for (int step = 0; step < 3; ++step) (void)scene->update(0);
    scenes->close(sceneID);
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Main::Instance();  // the log stays silent: it was never started
    if (!makeResources()) {
        std::fprintf(stderr, "LevelFuzz: the pictures could not be made: %s\n", SDL_GetError());
        std::abort();
    }
    atRest = current();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::string parts[3];
    split(data, size, parts);

    char dir[] = "/tmp/levelfuzz-XXXXXX";
    if (!mkdtemp(dir)) return 0;
    const std::string base = dir;
    const char* names[] = {kMap, kTileSet, kTemplate, kSheet, kSpaced, kArchive};
    const std::string* bytes[] = {&parts[0], &parts[1], &parts[2], &sheetBytes, &spacedBytes, &archiveBytes};
    bool written = true;
    for (int i = 0; i < 6; ++i) written = writeFile(base + "/" + names[i], *bytes[i]) && written;
    if (written) {
        storeInArchive(base + "/" + kArchive, parts);
        SceneMgr* scenes = Main::Instance()->ISceneMgr();
        useAndClose(scenes->loadFromFile((base + "/" + kMap).c_str(), &factory));
        useAndClose(scenes->load((base + "/" + kArchive).c_str(), kMap, &factory));
    }

    const std::vector<std::string> left = entries(base);
    for (const std::string& name : left) std::remove((base + "/" + name).c_str());
    rmdir(dir);
    const Counts now = current();
    if (now != atRest) {
        std::fprintf(stderr,
                     "LevelFuzz: something of the input stayed open: %d scenes, %d tiles, %d images (%d before), "
                     "%d documents (%d before), %d archives (%d before)\n",
                     now.scenes, now.tiles, now.images, atRest.images, now.documents, atRest.documents, now.archives,
                     atRest.archives);
        std::abort();
    }
    if (written && left.size() != 6) {
        std::fprintf(stderr, "LevelFuzz: loading the level left %zu files in its directory, not 6:\n", left.size());
        for (const std::string& name : left) std::fprintf(stderr, "  %s\n", name.c_str());
        std::abort();
    }
    return 0;
}
