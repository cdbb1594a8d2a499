// A 64x64 grid of tiles drawn from one sheet per frame, through Tile::render, against the same
// SDL_RenderTexture calls made directly with the sheet's texture. Both run on the offscreen
// software renderer; the kit adds the tile's cell arithmetic, the image lookup and the image's
// cached texture settings per cell.

#include <Orvalith/Config.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tile.h>

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "BMPBytes.h"
#include "SoftwareScreen.h"

using namespace Orvalith;

namespace {

constexpr int kGrid = 64;
constexpr int kCell = 8;

// A 64x64 sheet of 8x8 cells, each its own colour, as BMP bytes (no alpha: drawn without blending).
std::vector<unsigned char> sheetBytes() {
    SDL_Surface* s = SDL_CreateSurface(64, 64, SDL_PIXELFORMAT_XRGB8888);
    for (int c = 0; c < 64; ++c) {
        const SDL_Rect r{(c % 8) * kCell, (c / 8) * kCell, kCell, kCell};
        SDL_FillSurfaceRect(s, &r, SDL_MapSurfaceRGB(s, Uint8(c * 4), Uint8(255 - c * 4), Uint8(c * 2)));
    }
    std::vector<unsigned char> bytes = OrvalithBench::bmpBytes(s);
    SDL_DestroySurface(s);
    return bytes;
}

struct Scene {
    Scene() {
        screen = OrvalithBench::showSoftwareScreen(kGrid * kCell, kGrid * kCell);
        renderer = screen->getRenderer();
        Main* kit = Main::Instance();
        const std::vector<unsigned char> sheet = sheetBytes();
        tileId = kit->ITileMgr()->loadFromBuffer(sheet.data(), static_cast<int>(sheet.size()), "sheet", kCell, kCell);
        tile = kit->ITileMgr()->get(tileId);
        if (!tile) std::abort();
        // The first draw makes the sheet's texture for the screen; the direct loop uses that one.
        tile->render(1, 0);
        Image* image = kit->IImageMgr()->get(tile->getImage());
        int iter = 0, screenId = 0;
        if (image->findTex(iter, texture, screenId) != 0) std::abort();
        blendMode = static_cast<SDL_BlendMode>(image->getBlendMode());
    }
    Screen* screen = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_BlendMode blendMode = SDL_BLENDMODE_NONE;
    Tile* tile = nullptr;
    int tileId = 0;
};

Scene& scene() {
    static Scene s;
    return s;
}

void KitTileGrid(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        for (int row = 0; row < kGrid; ++row)
            for (int col = 0; col < kGrid; ++col) {
                s.tile->setPosition(float(col * kCell), float(row * kCell));
                benchmark::DoNotOptimize(s.tile->render(1 + (row * kGrid + col) % 64, 0));
            }
        SDL_FlushRenderer(s.renderer);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kGrid * kGrid);
}
BENCHMARK(KitTileGrid)->Unit(benchmark::kMicrosecond);

void DirectTileGrid(benchmark::State& state) {
    Scene& s = scene();
    // The settings the kit pushes per draw, made once here.
    SDL_SetTextureAlphaMod(s.texture, 255);
    SDL_SetTextureBlendMode(s.texture, s.blendMode);
    SDL_SetTextureColorMod(s.texture, 255, 255, 255);
    for (auto _ : state) {
        for (int row = 0; row < kGrid; ++row)
            for (int col = 0; col < kGrid; ++col) {
                const int n = (row * kGrid + col) % 64;
                const SDL_FRect src{float((n % 8) * kCell), float((n / 8) * kCell), float(kCell), float(kCell)};
                const SDL_FRect dst{float(col * kCell), float(row * kCell), float(kCell), float(kCell)};
                benchmark::DoNotOptimize(SDL_RenderTexture(s.renderer, s.texture, &src, &dst));
            }
        SDL_FlushRenderer(s.renderer);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kGrid * kGrid);
}
BENCHMARK(DirectTileGrid)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
