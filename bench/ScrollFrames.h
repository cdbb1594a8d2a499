#pragma once
// The scroll benches' shared frame: an 800 x 600 view over a 256 x 256 map of 32-pixel cells on
// the software renderer, its cell pictures, the camera's path over it and the 600-frame loop that
// times a drawing.

#include <Orvalith.h>

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace OrvalithBench {

constexpr int kMapCells = 256;
constexpr int kMapCell = 32;
constexpr int kViewW = 800, kViewH = 600;
constexpr int kScrollFrames = 600;
constexpr int kSheetColumns = 8;

// A w x h picture of map cells (w, h multiples of kMapCell), each its own colour inside a lighter
// frame; seed varies the colours between pictures. The caller destroys it.
inline SDL_Surface* painted(int w, int h, int seed) {
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
    if (!s) std::abort();
    for (int t = 0; t < (w / kMapCell) * (h / kMapCell); ++t) {
        const SDL_Rect cell = {(t % (w / kMapCell)) * kMapCell, (t / (w / kMapCell)) * kMapCell, kMapCell, kMapCell};
        const SDL_Rect inner = {cell.x + 3, cell.y + 3, kMapCell - 6, kMapCell - 6};
        const int v = seed * 31 + t;
        SDL_FillSurfaceRect(s, &cell, SDL_MapSurfaceRGBA(s, 200, 200, 200, 255));
        SDL_FillSurfaceRect(s, &inner, SDL_MapSurfaceRGBA(s, Uint8(v * 4), Uint8(255 - v * 3), Uint8(v * 37), 255));
    }
    return s;
}

// The default screen at the view's size on the software renderer, shown, with the timer started.
inline Orvalith::Screen* showScrollScreen(Orvalith::Main* kit) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Orvalith::Screen* screen = kit->IConfigMgr()->get(0);
    screen->setDriver(Orvalith::CRD_SOFTWARE);
    screen->setSize(kViewW, kViewH);
    if (!screen->show()) std::abort();
    kit->ITimer()->init(Orvalith::TS_RESET);
    kit->ITimer()->setRate(0, 60);
    return screen;
}

// The camera of frame f: a diagonal sweep that turns at the map's edges.
inline void cameraAt(int f, float& x, float& y) {
    const float maxX = kMapCells * kMapCell - kViewW, maxY = kMapCells * kMapCell - kViewH;
    x = std::fmod(static_cast<float>(f) * 11.5f, 2.0f * maxX);
    y = std::fmod(static_cast<float>(f) * 7.25f, 2.0f * maxY);
    if (x > maxX) x = 2.0f * maxX - x;
    if (y > maxY) y = 2.0f * maxY - y;
}

// One frame as the kit draws it: the layer at the camera, a scene update and a render.
inline void sceneFrame(Orvalith::Scene* scene, int layer, float x, float y) {
    scene->setLayerPosition(layer, {x, Orvalith::PH_NONE}, {y, Orvalith::PH_NONE});
    scene->update(0);
    scene->render(0, 0);
}

// Calls cell(row, column, dst) for every cell in view at the camera (x, y), rows first: the
// direct drawing's walk over the map.
template <class Cell>
void forCellsInView(float x, float y, Cell cell) {
    const int c0 = static_cast<int>(x) / kMapCell, r0 = static_cast<int>(y) / kMapCell;
    const int c1 = (static_cast<int>(x) + kViewW + kMapCell - 1) / kMapCell;
    const int r1 = (static_cast<int>(y) + kViewH + kMapCell - 1) / kMapCell;
    for (int r = r0; r < r1 && r < kMapCells; ++r)
        for (int c = c0; c < c1 && c < kMapCells; ++c) {
            const SDL_FRect dst = {float(c * kMapCell) - x, float(r * kMapCell) - y, float(kMapCell), float(kMapCell)};
            cell(r, c, dst);
        }
}

// Runs the 600 frames per iteration, each drawn by draw(x, y) at that frame's camera and flushed
// (so the queued draws are done in the measured time); reports frames per second and the time of
// one frame.
template <class Draw>
void scrollFrames(benchmark::State& state, SDL_Renderer* renderer, Draw draw) {
    for (auto _ : state) {
        for (int frame = 0; frame < kScrollFrames; ++frame) {
            float x, y;
            cameraAt(frame, x, y);
            draw(x, y);
            SDL_FlushRenderer(renderer);
        }
    }
    state.SetItemsProcessed(state.iterations() * kScrollFrames);
    state.counters["frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kScrollFrames),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace OrvalithBench
