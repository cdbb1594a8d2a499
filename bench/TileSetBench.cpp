// Tilesets in the two places where their cost shows.
//
// Scrolling: a 256 x 256 tile layer of 32-pixel cells drawn from 8 tilesets (4 sheets of 32 tiles,
// 4 collections of 16 images) with an animated tile on every eighth cell (about 64 in view),
// scrolled for 600 frames with Scene::update and Scene::render per frame, against the same frames
// drawn with direct SDL_RenderTexture calls from a table of texture and source rectangle per GID.
// Target: the scene within 1.25x of the direct draws.
//
// Creation: createTileSetFromFile of a 2048 x 2048 PNG cut into 16 x 16 cells (16,384 tiles) into a
// scene holding 32 tilesets and four 256 x 256 tile layers that are not ready (each is validated
// again), against ImageMgr::loadFromFile of the same file alone. Target: within 1.2x.

#include <Orvalith.h>

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SameDrawing.h"
#include "ScrollFrames.h"
#include "scene/ScenePrivate.h"

using namespace Orvalith;

namespace {

using namespace OrvalithBench;
constexpr int kSheets = 4, kSheetTiles = 32;
constexpr int kCollections = 4, kImages = 16;
constexpr int kGIDs = kSheets * kSheetTiles + kCollections * kImages;  // 192
constexpr int kAnimationFrames = 4, kFrameMs = 16;

// A tileset's first GID: the sheets first, then the collections.
int firstGID(int set) { return set < kSheets ? 1 + set * kSheetTiles : 1 + kSheets * kSheetTiles + (set - kSheets) * kImages; }

// The GID of a cell: every eighth cell the animated first tile of one of the tilesets, the others
// a varied but repeatable pattern over all GIDs.
unsigned int gidAt(int row, int column) {
    if ((row + column * 3) % 8 == 0) return static_cast<unsigned int>(firstGID((row + column) % 8));
    return static_cast<unsigned int>((row * 7 + column * 13 + (row / 5) * (column / 3)) % kGIDs + 1);
}

struct Drawn {
    size_t surface = 0;  // which picture, while the textures are not made yet
    SDL_FRect src{};
    SDL_Texture* texture = nullptr;
};

struct Fixture {
    Main* kit = nullptr;
    Screen* screen = nullptr;
    Scene* scene = nullptr;
    int layer = 0;
    std::vector<SDL_Surface*> surfaces;
    std::vector<SDL_Texture*> textures;
    std::vector<Drawn> table;  // by GID
    std::string png;

    Fixture() {
        kit = Main::Instance();
        screen = OrvalithBench::showScrollScreen(kit);
        SDL_Renderer* renderer = screen->getRenderer();
        scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create("bench", 0));
        table.resize(kGIDs + 1);

        for (int s = 0; s < kSheets; ++s) {
            SDL_Surface* pixels = painted(kSheetColumns * kMapCell, (kSheetTiles / kSheetColumns) * kMapCell, s);
            const int image = kit->IImageMgr()->loadFromSurface(pixels, ("sheet-" + std::to_string(s)).c_str());
            const int id = kit->ITileMgr()->create(("sheet-" + std::to_string(s)).c_str(), 10);
            Tile* t = kit->ITileMgr()->get(id);
            if (!t || t->assignImage(image, true) != 0 || !t->setOffset(true, kMapCell, kMapCell)) std::abort();
            if (scene->createTileSet(id, firstGID(s)) != firstGID(s)) std::abort();
            surfaces.push_back(pixels);
            for (int n = 0; n < kSheetTiles; ++n)
                table[size_t(firstGID(s) + n)] = {surfaces.size() - 1, {float((n % kSheetColumns) * kMapCell),
                                                  float((n / kSheetColumns) * kMapCell), float(kMapCell), float(kMapCell)}};
        }
        for (int c = 0; c < kCollections; ++c)
            for (int n = 0; n < kImages; ++n) {
                SDL_Surface* pixels = painted(kMapCell, kMapCell, 100 + c * kImages + n);
                const int image =
                    kit->IImageMgr()->loadFromSurface(pixels, ("image-" + std::to_string(c) + "-" + std::to_string(n)).c_str());
                const int gid = firstGID(kSheets + c) + n;
                if (n == 0) {
                    if (scene->createTileSet(image, gid) != gid) std::abort();
                } else {
                    // The further images of a collection, as a level's collection gets them.
                    const int id = kit->ITileMgr()->create(("image-tile-" + std::to_string(gid)).c_str(), 10);
                    Tile* t = kit->ITileMgr()->get(id);
                    if (!t || t->assignImage(image, true) != 0) std::abort();
                    Scene::PIMPL::TileSet* set = scene->impl()->tileSets.back();
                    set->tiles[gid] = id;
                    ++set->tileCount;
                }
                surfaces.push_back(pixels);
                table[size_t(gid)] = {surfaces.size() - 1, {0, 0, float(kMapCell), float(kMapCell)}};
            }
        // The first tile of every tileset runs through its first four tiles.
        for (Scene::PIMPL::TileSet* set : scene->impl()->tileSets)
            {
                Scene::PIMPL::AnimatedTiles a;
                a.frameTileIDs = {0, 1, 2, 3};
                a.frameDurations = {kFrameMs, kFrameMs, kFrameMs, kFrameMs};
                set->animations[0] = a;
            }

        layer = scene->createLayer("ground", SLT_TILE, -1, kMapCells, kMapCells);
        SceneLayerTile* tiles = scene->accessLayerTile(layer);
        tiles->setCellWidth(kMapCell);
        tiles->setCellHeight(kMapCell);
        for (int r = 0; r < kMapCells; ++r)
            for (int c = 0; c < kMapCells; ++c) tiles->cells[r][c] = gidAt(r, c);
        SDL_Rect view = {0, 0, kViewW, kViewH};
        scene->setViewport(&view);
        if (!scene->setLayerFeatures(layer, SLF_RENDER, true)) std::abort();

        // Both ways draw from textures made the same way, the kit's first: every image of the
        // tilesets gets its texture now, then the table gets its own.
        for (const Scene::PIMPL::TileSet* set : scene->impl()->tileSets)
            for (const auto& entry : set->tiles)
                kit->IImageMgr()->get(kit->ITileMgr()->get(entry.second)->getImage())->optimize(0);
        for (SDL_Surface* pixels : surfaces) {
            textures.push_back(SDL_CreateTextureFromSurface(renderer, pixels));
            SDL_DestroySurface(pixels);
        }
        for (Drawn& d : table) d.texture = textures[d.surface];
    }
    ~Fixture() {
        for (SDL_Texture* t : textures) SDL_DestroyTexture(t);
        Main::Terminate();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The direct drawing of one frame: the visible cells, an animated cell at animation frame step.
void drawDirect(Fixture& f, float x, float y, int step) {
    SDL_Renderer* renderer = f.screen->getRenderer();
    OrvalithBench::forCellsInView(x, y, [&](int r, int c, const SDL_FRect& dst) {
        const unsigned int gid = gidAt(r, c);
        const bool animated = (r + c * 3) % 8 == 0;
        const Drawn& d = f.table[animated ? gid + static_cast<unsigned int>(step) : gid];
        SDL_RenderTexture(renderer, d.texture, &d.src, &dst);
    });
}

// Each frame reads the clock first, as a main loop does, so that animations move on.
template <class Draw>
void frames(benchmark::State& state, Draw draw) {
    Fixture& f = fixture();
    OrvalithBench::scrollFrames(state, f.screen->getRenderer(), [&](float x, float y) {
        f.kit->ITimer()->update();
        draw(x, y);
    });
}

void ScrollEightTileSets(benchmark::State& state) {
    Fixture& f = fixture();
    SDL_Renderer* renderer = f.screen->getRenderer();
    // Both ways draw the same frame before anything is timed (every animation on its first frame).
    f.scene->setLayerPosition(f.layer, {1000.0f, PH_NONE}, {700.0f, PH_NONE});
    f.scene->update(0);
    for (Scene::PIMPL::TileSet* set : f.scene->impl()->tileSets)
        for (auto& a : set->animations) a.second.currentFrame = 0;
    OrvalithBench::requireSameDrawing(renderer, [&] { f.scene->render(0, 0); }, [&] { drawDirect(f, 1000.0f, 700.0f, 0); });
    frames(state, [&](float x, float y) { OrvalithBench::sceneFrame(f.scene, f.layer, x, y); });
}

void ScrollDirectTable(benchmark::State& state) {
    Fixture& f = fixture();
    frames(state, [&](float x, float y) {
        const int step = static_cast<int>((f.kit->ITimer()->getTicks() / kFrameMs) % kAnimationFrames);
        drawDirect(f, x, y, step);
    });
}

// ---- Creation --------------------------------------------------------------------------------------

struct CreationFixture {
    Main* kit = nullptr;
    Scene* scene = nullptr;
    String path;

    CreationFixture() {
        kit = Main::Instance();
        path = "tileset-bench.png";
        // A 2048 x 2048 picture with some grain, so that it compresses like art and not like a fill.
        SDL_Surface* s = SDL_CreateSurface(2048, 2048, SDL_PIXELFORMAT_RGBA32);
        uint32_t v = 12345;
        for (int y = 0; y < 2048; ++y) {
            Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
            for (int x = 0; x < 2048; ++x) {
                v = v * 1664525u + 1013904223u;
                row[x] = 0xFF000000u | (((x / 16) * 37u + (y / 16) * 11u) & 0xFFu) << 8 | ((v >> 24) & 0x1Fu) |
                         (static_cast<uint32_t>(y / 8) & 0xFFu) << 16;
            }
        }
        const int image = kit->IImageMgr()->loadFromSurface(s, "bench-source");
        SDL_DestroySurface(s);
        if (!kit->IImageMgr()->get(image)->saveToPNG(path)) std::abort();
        kit->IImageMgr()->close(image);

        scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create("creation", 0));
        // 32 tilesets of 16 tiles each, GIDs 1..512.
        for (int i = 0; i < 32; ++i) {
            SDL_Surface* pixels = painted(4 * kMapCell, 4 * kMapCell, i);
            const int img = kit->IImageMgr()->loadFromSurface(pixels, ("small-" + std::to_string(i)).c_str());
            SDL_DestroySurface(pixels);
            const int id = kit->ITileMgr()->create(("small-" + std::to_string(i)).c_str(), 10);
            Tile* t = kit->ITileMgr()->get(id);
            if (!t || t->assignImage(img, true) != 0 || !t->setOffset(true, kMapCell, kMapCell)) std::abort();
            if (scene->createTileSet(id, 1 + 16 * i) != 1 + 16 * i) std::abort();
        }
        // Four layers using those GIDs and one no tileset holds, so none ever becomes ready.
        for (int l = 1; l <= 4; ++l) {
            if (scene->createLayer("waiting", SLT_TILE, l, 256, 256) != l) std::abort();
            SceneLayerTile* tiles = scene->accessLayerTile(l);
            for (int r = 0; r < 256; ++r)
                for (int c = 0; c < 256; ++c) tiles->cells[r][c] = static_cast<unsigned int>((r * 31 + c * 7 + l) % 512 + 1);
            tiles->cells[255][255] = 0x0FFFFFF0u;
        }
    }
    ~CreationFixture() {
        std::remove(path.c_str());
        Main::Terminate();
    }
};

CreationFixture& creation() {
    static CreationFixture f;
    return f;
}

void CreateTileSetFromFile(benchmark::State& state) {
    CreationFixture& f = creation();
    for (auto _ : state) {
        const int gid = f.scene->createTileSetFromFile(f.path, -1, 16, 16);
        state.PauseTiming();
        if (gid != 513 || f.scene->impl()->tileSets.back()->tileCount != 16384) std::abort();
        f.scene->closeTileSet(gid);
        state.ResumeTiming();
    }
}

void LoadImageFromFile(benchmark::State& state) {
    CreationFixture& f = creation();
    for (auto _ : state) {
        const int image = f.kit->IImageMgr()->loadFromFile(f.path, "");
        state.PauseTiming();
        if (image <= 0) std::abort();
        f.kit->IImageMgr()->close(image);
        state.ResumeTiming();
    }
}

BENCHMARK(ScrollDirectTable)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ScrollEightTileSets)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LoadImageFromFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(CreateTileSetFromFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
