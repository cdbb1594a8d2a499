// Physics helpers and layer conversion:
// - 1,000 moving boxes swept through a 256 x 256 tile layer in one logic tick, against a plain
//   loop that reads the same cells and gives the same results without the helper's guards (and,
//   for reference, the same loop with the cell size as a compile-time constant);
// - exporting a 256 x 256 tile layer (8 x 8 tiles) to a PNG file and importing that file back
//   into a tile layer.

#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Physics.h>
#include <Orvalith/Scene.h>
#include <Orvalith/Tile.h>

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace Orvalith;

namespace {

constexpr int kCells = 256;
constexpr int kCell = 16;
constexpr int kBoxes = 1000;

struct Move {
    SDL_FRect box;
    float dx, dy;
};

struct SweepWorld {
    SceneLayerTile* layer = nullptr;
    std::vector<Move> moves;
};

SweepWorld& sweepWorld() {
    static SweepWorld w = [] {
        SweepWorld made;
        made.layer = new (std::nothrow) SceneLayerTile("level", kCells, kCells);
        made.layer->setCellWidth(kCell);
        made.layer->setCellHeight(kCell);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> solid(0, 4);
        for (int r = 0; r < kCells; ++r)
            for (int c = 0; c < kCells; ++c) made.layer->cells[r][c] = solid(rng) == 0 ? 1u : 0u;
        std::uniform_real_distribution<float> pos(0.0f, kCells * kCell - 24.0f), speed(-12.0f, 12.0f);
        for (int i = 0; i < kBoxes; ++i) made.moves.push_back({{pos(rng), pos(rng), 12.0f, 20.0f}, speed(rng), speed(rng)});
        return made;
    }();
    return w;
}

struct Swept {
    float x, y;
    bool hitX, hitY, grounded;
};

// Called straight from the timed loop, as an application calls it.
inline __attribute__((always_inline)) Swept kitSweep(Physics* physics, SceneLayerTile* layer, const Move& m) {
    SDL_FRect out;
    bool hx, hy, g;
    physics->sweepAABBOnLayerTile(m.box, m.dx, m.dy, layer, &out, &hx, &hy, &g, nullptr, nullptr);
    return {out.x, out.y, hx, hy, g};
}

// The same sweep written straight over the grid: the X pass then the Y pass at the new x, the
// same cells in the same order, the same solidity rule (columns outside and rows below the grid
// block, rows above it are open), each pass stopping at its nearest blocking line; none of the
// helper's guards. Inlined into the timed loop (no call per box), so that with a constant cell
// size the compiler also folds the divisions.
bool solidAt(unsigned int** cells, int c, int r) {
    if (c < 0 || c >= kCells || r >= kCells) return true;
    return r >= 0 && cells[r][c] != 0;
}

inline __attribute__((always_inline)) Swept plainSweep(unsigned int** cells, float cs, const Move& m) {
    const SDL_FRect& b = m.box;
    Swept s{b.x + m.dx, b.y + m.dy, false, false, false};
    const int r0 = int(std::floor(b.y / cs)), r1 = int(std::floor((b.y + b.h - 0.001f) / cs));
    auto columnSolid = [&](int c) {
        for (int r = r0; r <= r1; ++r)
            if (solidAt(cells, c, r)) return true;
        return false;
    };
    if (m.dx < 0) {
        for (int c = int(std::floor(b.x / cs)) - 1; c >= int(std::floor(s.x / cs)); --c)
            if (columnSolid(c)) {
                s.hitX = true;
                s.x = std::max(s.x, float(c + 1) * cs);
                break;
            }
    } else if (m.dx > 0) {
        for (int c = int(std::floor((b.x + b.w - 0.001f) / cs)) + 1; c <= int(std::floor((s.x + b.w - 0.001f) / cs)); ++c)
            if (columnSolid(c)) {
                s.hitX = true;
                s.x = std::min(s.x, float(c) * cs - b.w);
                break;
            }
    } else {
        s.x = b.x;
    }
    const int c0 = int(std::floor(s.x / cs)), c1 = int(std::floor((s.x + b.w - 0.001f) / cs));
    auto rowSolid = [&](int r) {
        for (int c = c0; c <= c1; ++c)
            if (solidAt(cells, c, r)) return true;
        return false;
    };
    if (m.dy < 0) {
        for (int r = int(std::floor(b.y / cs)) - 1; r >= int(std::floor(s.y / cs)); --r)
            if (rowSolid(r)) {
                s.hitY = true;
                s.y = std::max(s.y, float(r + 1) * cs);
                break;
            }
    } else if (m.dy > 0) {
        for (int r = int(std::floor((b.y + b.h - 0.001f) / cs)) + 1; r <= int(std::floor((s.y + b.h - 0.001f) / cs)); ++r)
            if (rowSolid(r)) {
                s.hitY = s.grounded = true;
                s.y = std::min(s.y, float(r) * cs - b.h);
                break;
            }
    } else {
        s.y = b.y;
    }
    return s;
}

// Runs both sweeps over every box once: a baseline that computed something else would measure
// nothing. Also counts the boxes stopped on either axis, to show that the walk does hit cells.
bool sameResults(benchmark::State& state) {
    SweepWorld& w = sweepWorld();
    Physics* physics = Main::Instance()->IPhysics();
    int stopped = 0;
    for (const Move& m : w.moves) {
        const Swept k = kitSweep(physics, w.layer, m);
        const Swept p = plainSweep(w.layer->cells, float(w.layer->getCellWidth()), m);
        if (k.x != p.x || k.y != p.y || k.hitX != p.hitX || k.hitY != p.hitY || k.grounded != p.grounded) {
            state.SkipWithError("the plain loop and the helper disagree");
            return false;
        }
        stopped += k.hitX || k.hitY;
    }
    state.counters["stopped"] = stopped;
    return true;
}

void SweepBoxes(benchmark::State& state) {
    SweepWorld& w = sweepWorld();
    Physics* physics = Main::Instance()->IPhysics();
    if (!sameResults(state)) return;
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Move& m : w.moves) {
            const Swept s = kitSweep(physics, w.layer, m);
            sum += s.x + s.y + float(s.hitX + s.hitY + s.grounded);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(SweepBoxes);

template <bool ConstantCell>
void SweepBoxesPlainLoop(benchmark::State& state) {
    SweepWorld& w = sweepWorld();
    if (!sameResults(state)) return;
    unsigned int** cells = w.layer->cells;
    // The layer's cell size, as a loop over any layer reads it (not a constant the compiler folds).
    const float cs = ConstantCell ? float(kCell) : float(w.layer->getCellWidth());
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Move& m : w.moves) {
            const Swept s = plainSweep(cells, cs, m);
            sum += s.x + s.y + float(s.hitX + s.hitY + s.grounded);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(SweepBoxesPlainLoop<false>)->Name("SweepBoxesPlainLoop");
BENCHMARK(SweepBoxesPlainLoop<true>)->Name("SweepBoxesPlainLoopConstantCell");

// ---- Export and import --------------------------------------------------------------------------

constexpr int kTile = 8;

// A scene with one 256 x 256 tile layer drawn from 16 distinct 8 x 8 tiles.
int makeLevelScene(const char* name) {
    Main* kit = Main::Instance();
    const int sceneID = kit->ISceneMgr()->create(name, 2);
    Scene* scene = kit->ISceneMgr()->get(sceneID);
    SDL_Surface* s = SDL_CreateSurface(4 * kTile, 4 * kTile, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch)[x] =
                0xFF000000u | uint32_t((x / kTile) * 60) << 16 | uint32_t((y / kTile) * 60) << 8 | uint32_t(x % kTile * 30 + y % kTile);
    const int imageID = kit->IImageMgr()->loadFromSurface(s, std::string(name).append("-sheet").c_str());
    SDL_DestroySurface(s);
    const int tileID = kit->ITileMgr()->create(std::string(name).append("-tiles").c_str(), 10);
    kit->ITileMgr()->get(tileID)->assignImage(imageID, true);
    kit->ITileMgr()->get(tileID)->setOffset(true, kTile, kTile);
    const int first = scene->createTileSet(tileID, -1);
    const int layerID = scene->createLayer("level", SLT_TILE, 1, kCells, kCells);
    SceneLayerTile* layer = scene->accessLayerTile(layerID);
    layer->setCellWidth(kTile);
    layer->setCellHeight(kTile);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pick(0, 15);
    for (int r = 0; r < kCells; ++r)
        for (int c = 0; c < kCells; ++c) layer->cells[r][c] = unsigned(first + pick(rng));
    scene->setLayerFeatures(layerID, SLF_RENDER, true);
    return sceneID;
}

std::string pngPath() { return std::string(SDL_GetBasePath()) + "PhysicsBench-export.png"; }

void ExportTileLayerToPNG(benchmark::State& state) {
    Main* kit = Main::Instance();
    const int sceneID = makeLevelScene("export");
    Scene* scene = kit->ISceneMgr()->get(sceneID);
    for (auto _ : state) benchmark::DoNotOptimize(scene->exportLayerToFile(1, pngPath().c_str()));
    kit->ISceneMgr()->close(sceneID);
}
BENCHMARK(ExportTileLayerToPNG)->Unit(benchmark::kMillisecond)->Iterations(3);

void ImportPNGAsTileLayer(benchmark::State& state) {
    Main* kit = Main::Instance();
    const int sceneID = makeLevelScene("source");
    kit->ISceneMgr()->get(sceneID)->exportLayerToFile(1, pngPath().c_str());
    kit->ISceneMgr()->close(sceneID);
    for (auto _ : state) {
        state.PauseTiming();
        const int target = kit->ISceneMgr()->create("import", 1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            kit->ISceneMgr()->get(target)->importLayerFromFile(1, pngPath().c_str(), "", kTile, kTile, 100, -1));
        state.PauseTiming();
        kit->ISceneMgr()->close(target);
        state.ResumeTiming();
    }
}
BENCHMARK(ImportPNGAsTileLayer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    Main::Instance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete sweepWorld().layer;
    SDL_RemovePath(pngPath().c_str());
    Main::Terminate();
    return 0;
}
