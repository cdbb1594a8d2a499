// A 256 x 256 tile layer of 32-pixel cells scrolled for 600 frames in an 800 x 600 viewport:
// Scene::update and Scene::render per frame against drawing only the visible tiles with direct
// SDL_RenderTexture calls from the same sheet texture. Both flush the renderer every frame, so
// the queued draws are done in the measured time. Target: the scene within 1.2x of the direct
// draws.

#include <Orvalith.h>

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

using namespace Orvalith;

namespace {

constexpr int kCells = 256;
constexpr int kCell = 32;
constexpr int kSheetColumns = 8;
constexpr int kViewW = 800, kViewH = 600;
constexpr int kFrames = 600;

// The GID of a cell: a varied but repeatable pattern over the 64 tiles of the sheet.
unsigned int gidAt(int row, int column) { return static_cast<unsigned int>((row * 7 + column * 13 + (row / 5) * (column / 3)) % 64 + 1); }

// The camera of frame f: a diagonal sweep that turns at the map's edges.
void cameraAt(int f, float& x, float& y) {
    const float maxX = kCells * kCell - kViewW, maxY = kCells * kCell - kViewH;
    x = std::fmod(static_cast<float>(f) * 11.5f, 2.0f * maxX);
    y = std::fmod(static_cast<float>(f) * 7.25f, 2.0f * maxY);
    if (x > maxX) x = 2.0f * maxX - x;
    if (y > maxY) y = 2.0f * maxY - y;
}

struct Fixture {
    Main* kit = nullptr;
    Screen* screen = nullptr;
    Scene* scene = nullptr;
    SDL_Surface* sheet = nullptr;
    SDL_Texture* texture = nullptr;
    int layer = 0;

    Fixture() {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        kit = Main::Instance();
        screen = kit->IConfigMgr()->get(0);
        screen->setDriver(CRD_SOFTWARE);
        screen->setSize(kViewW, kViewH);
        if (!screen->show()) std::abort();
        kit->ITimer()->init(TS_RESET);
        kit->ITimer()->setRate(0, 60);

        // A sheet of 8 x 8 tiles, each its own colour with a lighter frame.
        sheet = SDL_CreateSurface(kSheetColumns * kCell, kSheetColumns * kCell, SDL_PIXELFORMAT_RGBA32);
        for (int t = 0; t < 64; ++t) {
            const SDL_Rect cell = {(t % kSheetColumns) * kCell, (t / kSheetColumns) * kCell, kCell, kCell};
            const SDL_Rect inner = {cell.x + 2, cell.y + 2, kCell - 4, kCell - 4};
            SDL_FillSurfaceRect(sheet, &cell, SDL_MapSurfaceRGBA(sheet, 200, 200, 200, 255));
            SDL_FillSurfaceRect(sheet, &inner,
                                SDL_MapSurfaceRGBA(sheet, Uint8(t * 4), Uint8(255 - t * 3), Uint8(t * 37), 255));
        }
        texture = SDL_CreateTextureFromSurface(screen->getRenderer(), sheet);

        const int imageId = kit->IImageMgr()->loadFromSurface(sheet, "bench-sheet");
        const int tileId = kit->ITileMgr()->create("bench-tiles", 10);
        Tile* tile = kit->ITileMgr()->get(tileId);
        if (!tile || tile->assignImage(imageId, true) != 0 || !tile->setOffset(true, kCell, kCell)) std::abort();

        scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create("bench", 0));
        if (scene->createTileSet(tileId, 1) != 1) std::abort();
        layer = scene->createLayer("ground", SLT_TILE, -1, kCells, kCells);
        SceneLayerTile* tiles = scene->accessLayerTile(layer);
        tiles->setCellWidth(kCell);
        tiles->setCellHeight(kCell);
        for (int r = 0; r < kCells; ++r)
            for (int c = 0; c < kCells; ++c) tiles->cells[r][c] = gidAt(r, c);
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

// Runs the 600 frames per iteration, each drawn by draw(x, y) at that frame's camera and flushed;
// reports frames per second and the time of one frame.
template <class Draw>
void frames(benchmark::State& state, Draw draw) {
    SDL_Renderer* renderer = fixture().screen->getRenderer();
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            float x, y;
            cameraAt(frame, x, y);
            draw(x, y);
            SDL_FlushRenderer(renderer);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kFrames),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SceneRender(benchmark::State& state) {
    Fixture& f = fixture();
    frames(state, [&](float x, float y) {
        f.scene->setLayerPosition(f.layer, {x, PH_NONE}, {y, PH_NONE});
        f.scene->update(0);
        f.scene->render(0, 0);
    });
}

// The same frames drawn by hand: only the visible cells, one SDL_RenderTexture each.
void DirectRenderTexture(benchmark::State& state) {
    Fixture& f = fixture();
    SDL_Renderer* renderer = f.screen->getRenderer();
    frames(state, [&](float x, float y) {
        const int c0 = static_cast<int>(x) / kCell, r0 = static_cast<int>(y) / kCell;
        const int c1 = (static_cast<int>(x) + kViewW + kCell - 1) / kCell;
        const int r1 = (static_cast<int>(y) + kViewH + kCell - 1) / kCell;
        for (int r = r0; r < r1 && r < kCells; ++r)
            for (int c = c0; c < c1 && c < kCells; ++c) {
                const int t = static_cast<int>(gidAt(r, c)) - 1;
                const SDL_FRect src = {float((t % kSheetColumns) * kCell), float((t / kSheetColumns) * kCell),
                                       float(kCell), float(kCell)};
                const SDL_FRect dst = {float(c * kCell) - x, float(r * kCell) - y, float(kCell), float(kCell)};
                SDL_RenderTexture(renderer, f.texture, &src, &dst);
            }
    });
}

BENCHMARK(DirectRenderTexture)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(SceneRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
