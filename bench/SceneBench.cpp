// A 256 x 256 tile layer of 32-pixel cells scrolled for 600 frames in an 800 x 600 viewport:
// Scene::update and Scene::render per frame against drawing only the visible tiles with direct
// SDL_RenderTexture calls from the same sheet texture. Both flush the renderer every frame, so
// the queued draws are done in the measured time. Target: the scene within 1.2x of the direct
// draws.

#include <Orvalith.h>

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "ScrollFrames.h"

using namespace Orvalith;

namespace {

using namespace OrvalithBench;

// The GID of a cell: a varied but repeatable pattern over the 64 tiles of the sheet.
unsigned int gidAt(int row, int column) { return static_cast<unsigned int>((row * 7 + column * 13 + (row / 5) * (column / 3)) % 64 + 1); }

struct Fixture {
    Main* kit = nullptr;
    Screen* screen = nullptr;
    Scene* scene = nullptr;
    SDL_Surface* sheet = nullptr;
    SDL_Texture* texture = nullptr;
    int layer = 0;

    Fixture() {
        kit = Main::Instance();
        screen = OrvalithBench::showScrollScreen(kit);

        sheet = painted(kSheetColumns * kMapCell, kSheetColumns * kMapCell, 0);
        texture = SDL_CreateTextureFromSurface(screen->getRenderer(), sheet);

        const int imageId = kit->IImageMgr()->loadFromSurface(sheet, "bench-sheet");
        const int tileId = kit->ITileMgr()->create("bench-tiles", 10);
        Tile* tile = kit->ITileMgr()->get(tileId);
        if (!tile || tile->assignImage(imageId, true) != 0 || !tile->setOffset(true, kMapCell, kMapCell)) std::abort();

        scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create("bench", 0));
        if (scene->createTileSet(tileId, 1) != 1) std::abort();
        layer = scene->createLayer("ground", SLT_TILE, -1, kMapCells, kMapCells);
        SceneLayerTile* tiles = scene->accessLayerTile(layer);
        tiles->setCellWidth(kMapCell);
        tiles->setCellHeight(kMapCell);
        for (int r = 0; r < kMapCells; ++r)
            for (int c = 0; c < kMapCells; ++c) tiles->cells[r][c] = gidAt(r, c);
        SDL_Rect view = {0, 0, kViewW, kViewH};
        scene->setViewport(&view);
        if (!scene->setLayerFeatures(layer, SLF_RENDER, true) && scene->getLayerFeatures(layer) == 0) std::abort();
    }
    ~Fixture() {
        SDL_DestroyTexture(texture);
        SDL_DestroySurface(sheet);
        Main::Terminate();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

template <class Draw>
void frames(benchmark::State& state, Draw draw) {
    OrvalithBench::scrollFrames(state, fixture().screen->getRenderer(), draw);
}

void SceneRender(benchmark::State& state) {
    Fixture& f = fixture();
    frames(state, [&](float x, float y) { OrvalithBench::sceneFrame(f.scene, f.layer, x, y); });
}

// The same frames drawn by hand: only the visible cells, one SDL_RenderTexture each.
void DirectRenderTexture(benchmark::State& state) {
    Fixture& f = fixture();
    SDL_Renderer* renderer = f.screen->getRenderer();
    frames(state, [&](float x, float y) {
        OrvalithBench::forCellsInView(x, y, [&](int r, int c, const SDL_FRect& dst) {
            const int t = static_cast<int>(gidAt(r, c)) - 1;
            const SDL_FRect src = {float((t % kSheetColumns) * kMapCell), float((t / kSheetColumns) * kMapCell), float(kMapCell),
                                   float(kMapCell)};
            SDL_RenderTexture(renderer, f.texture, &src, &dst);
        });
    });
}

BENCHMARK(DirectRenderTexture)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(SceneRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
