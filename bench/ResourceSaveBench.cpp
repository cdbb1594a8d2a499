// Saving into an archive what is stored as several blocks:
//   - TileSave: a tile with its 64 x 64 sheet (the image block and the tile's record);
//   - PanelSave: a panel of 12 labels and a list of 100 items, whose labels use one skin image
//     (14 records, the panel's and its widgets', and the image).
// Each save stores the other of two versions, so that every one writes (the same data again
// writes nothing). Replaced blocks leave deleted entries behind; when the table fills up, the
// archive is packed outside the timing.

#include <Orvalith/Archive.h>
#include <Orvalith/GUI.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tile.h>

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Orvalith;

namespace {

std::string dir;

int noiseImage(const char* name, int w, int h, unsigned seed) {
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
    if (!s) return -1;
    uint32_t x = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        unsigned char* row = static_cast<unsigned char*>(s->pixels) + size_t(y) * size_t(s->pitch);
        for (int i = 0; i < w * 4; ++i) {
            x = x * 1103515245u + 12345u;
            row[i] = static_cast<unsigned char>(x >> 16);
        }
    }
    const int id = Main::Instance()->IImageMgr()->loadFromSurface(s, name);
    SDL_DestroySurface(s);
    return id;
}

// The archive the saves go into, opened anew (and packed) when its table is nearly full.
class Target {
public:
    explicit Target(const char* name) : path(dir + "/" + name) {
        std::remove(path.c_str());
        id = archives()->create(path.c_str(), 4096);
    }
    ~Target() { archives()->close(id); }
    int archive(benchmark::State& state, int entries) {
        Archive* a = archives()->get(id);
        if (a && a->getBlockCount() + entries <= a->getBlockLimit()) return id;
        state.PauseTiming();
        archives()->close(id);
        archives()->defrag(path.c_str(), 0);
        id = archives()->load(path.c_str(), nullptr, 0);
        state.ResumeTiming();
        return id;
    }

private:
    static ArchiveMgr* archives() { return Main::Instance()->IArchiveMgr(); }
    std::string path;
    int id = 0;
};

void TileSave(benchmark::State& state) {
    TileMgr* tiles = Main::Instance()->ITileMgr();
    int versions[2];
    for (int v = 0; v < 2; ++v) {
        versions[v] = tiles->create(v ? "tileB" : "tileA");
        Tile* tile = tiles->get(versions[v]);
        if (!tile || tile->assignImage(noiseImage(v ? "sheetB" : "sheetA", 64, 64, unsigned(v + 1)), true) < 0) {
            state.SkipWithError("the tiles could not be made");
            return;
        }
        tile->setOffset(true, 16, 16);
    }
    Target target("tiles.cdc");
    int n = 0;
    for (auto _ : state) {
        const int archive = target.archive(state, 4);
        if (tiles->get(versions[n++ & 1])->save(archive, "tile") != 0) {
            state.SkipWithError("the tile was not saved");
            break;
        }
    }
    tiles->close(0);
}
BENCHMARK(TileSave)->Unit(benchmark::kMicrosecond);

void PanelSave(benchmark::State& state) {
    GUIMgr* gui = Main::Instance()->IGUIMgr();
    Panel* panel = gui->getPanel(gui->create("bench", 0x42000000));
    if (!panel) {
        state.SkipWithError("the panel could not be made");
        return;
    }
    const int skin = noiseImage("skin", 32, 32, 3);
    for (int i = 1; i <= 12; ++i) {
        panel->createWidget(("label" + std::to_string(i)).c_str(), WT_LABEL, i);
        panel->getWidget(i)->setText(("label " + std::to_string(i)).c_str(), {0, PH_NONE}, {0, PH_NONE});
        panel->getWidget(i)->setBgImage(skin, 0);
    }
    panel->createWidget("list", WT_LISTBOX, 20);
    for (int i = 0; i < 100; ++i) panel->getWidget(20)->addItem(("item " + std::to_string(i * 7919)).c_str());
    Target target("panels.cdc");
    int n = 0;
    for (auto _ : state) {
        const int archive = target.archive(state, 32);
        panel->getWidget(1)->setText((n++ & 1) ? "the other text" : "one text", {0, PH_NONE}, {0, PH_NONE});
        if (panel->save(archive) != 0) {
            state.SkipWithError("the panel was not saved");
            break;
        }
    }
    gui->close(panel->getID());
}
BENCHMARK(PanelSave)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    char made[] = "/tmp/resourcesavebench-XXXXXX";
    if (!mkdtemp(made)) return 1;
    dir = made;
    Main::Instance();  // the log stays silent: it was never started
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Main::Terminate();
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
