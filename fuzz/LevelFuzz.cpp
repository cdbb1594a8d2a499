// Feeds arbitrary levels to the level reader: each input is cut into a map, a tileset file and an
// object template (LevelFuzzCommon.h), written into a directory beside two pictures and into an
// archive there, and the map is loaded from the directory and then from the archive. A scene that
// loads is stepped a few times and closed. After each input every manager holds what it held
// before, and the directory holds only what was written into it, the pictures as they were
// (loading writes nothing).
//
// The directory is made once, in memory (/dev/shm) where there is one, and the pictures are
// written into it once: every input rewrites the three documents and the archive whole, so no
// input sees another's files.

#include "FuzzArchive.h"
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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Orvalith;
using namespace LevelFuzz;

namespace {

std::string base;                  // the directory every input is written into
std::vector<uint8_t> archiveBytes;  // the archive holding the two pictures, as a file
std::vector<uint8_t> archiveImage;  // the same with an input's documents, rebuilt for every input
struct stat picturesAtRest[2], directoryAtRest;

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

bool writeFile(const std::string& path, const void* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t w = write(fd, static_cast<const char*>(data) + done, size - done);
        if (w <= 0) break;
        done += size_t(w);
    }
    return close(fd) == 0 && done == size;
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

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// The directory of the run, in memory where there is room for it; false when none could be made.
bool makeDirectory() {
    for (const char* root : {"/dev/shm", "/tmp"}) {
        std::string pattern = std::string(root) + "/levelfuzz-XXXXXX";
        if (mkdtemp(pattern.data())) {
            base = pattern;
            return true;
        }
    }
    return false;
}

void removeDirectory() {
    for (const std::string& name : entries(base)) std::remove((base + "/" + name).c_str());
    rmdir(base.c_str());
}

// The pictures as files in the directory and as the image blocks of an archive, whose bytes are
// kept for every input.
bool makeResources() {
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
    std::string bytes;
    made = made && readFile(base + "/" + kArchive, bytes);
    archiveBytes.assign(bytes.begin(), bytes.end());
    // The documents as empty files: from here on every file of the directory is there.
    const char* documents[] = {kMap, kTileSet, kTemplate};
    for (const char* name : documents) made = made && writeFile(base + "/" + name, "", 0);
    return made && stat((base + "/" + kSheet).c_str(), &picturesAtRest[0]) == 0 &&
           stat((base + "/" + kSpaced).c_str(), &picturesAtRest[1]) == 0 && stat(base.c_str(), &directoryAtRest) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Whether the directory holds the files it held at the start (a file made or removed in it moves
// its modification time) and the pictures are untouched. The documents and the archive are
// rewritten in place, which leaves the directory as it was.
bool directoryUnchanged() {
    struct stat now;
    if (stat(base.c_str(), &now) != 0 || !sameFile(now, directoryAtRest)) return false;
    const char* names[2] = {kSheet, kSpaced};
    for (int i = 0; i < 2; ++i)
        if (stat((base + "/" + names[i]).c_str(), &now) != 0 || !sameFile(now, picturesAtRest[i])) return false;
    return true;
}

// The archive of the pictures with the documents as blocks beside them, as one file.
bool writeArchive(const std::string parts[3]) {
    archiveImage = archiveBytes;
    const char* names[3] = {kMap, kTileSet, kTemplate};
    for (int i = 0; i < 3; ++i)
        if (!parts[i].empty() &&
            !FuzzSupport::addRawBlock(archiveImage, names[i], "OV8_XML", parts[i].data(), parts[i].size()))
            return false;
    return writeFile(base + "/" + kArchive, archiveImage.data(), archiveImage.size());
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Main::Instance();  // the log stays silent: it was never started
    if (!makeDirectory()) {
        std::fprintf(stderr, "LevelFuzz: no directory could be made under /dev/shm or /tmp\n");
        std::abort();
    }
    std::atexit(removeDirectory);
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

    const char* names[] = {kMap, kTileSet, kTemplate};
    bool written = writeArchive(parts);
    for (int i = 0; i < 3; ++i) written = writeFile(base + "/" + names[i], parts[i].data(), parts[i].size()) && written;
    if (!written) {
        std::fprintf(stderr, "LevelFuzz: the input could not be written into %s\n", base.c_str());
        std::abort();
    }
    SceneMgr* scenes = Main::Instance()->ISceneMgr();
    useAndClose(scenes->loadFromFile((base + "/" + kMap).c_str(), &factory));
    useAndClose(scenes->load((base + "/" + kArchive).c_str(), kMap, &factory));

    const Counts now = current();
    if (now != atRest) {
        std::fprintf(stderr,
                     "LevelFuzz: something of the input stayed open: %d scenes, %d tiles, %d images (%d before), "
                     "%d documents (%d before), %d archives (%d before)\n",
                     now.scenes, now.tiles, now.images, atRest.images, now.documents, atRest.documents, now.archives,
                     atRest.archives);
        std::abort();
    }
    if (!directoryUnchanged()) {
        const std::vector<std::string> left = entries(base);
        std::fprintf(stderr, "LevelFuzz: loading the level changed its directory (a file made, removed or a picture "
                             "rewritten); it holds %zu files:\n", left.size());
        for (const std::string& name : left) std::fprintf(stderr, "  %s\n", name.c_str());
        std::abort();
    }
    return 0;
}
