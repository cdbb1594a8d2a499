// Object layers against plain loops, on 10,000 objects of 16 x 16 spread over an 8192 x 8192 world:
// - an 800 x 600 viewport query through the layer's grid against testing every object's box;
// - one logic step moving every object (box recomputed, grid cells updated) against the same
//   objects moved outside any layer (box recomputed, no grid), with plain structs as a floor;
// - drawing an object layer of 2,000 visible tile objects (16 x 16, into an 800 x 600 image) in
//   each draw order against drawing the same tiles directly with Tile::render (and, for
//   reference, Tile::renderEx, which the layer uses); the layer both unchanged from frame to frame
//   and with a few objects moved before each frame;
// - a scene update in which each of those 2,000 objects moves in its update hook, with the drawing
//   that follows it.

#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tile.h>
#include <Orvalith/Scene.h>
#include <Orvalith/SceneObject.h>

#include <benchmark/benchmark.h>

#include <new>
#include <random>
#include <vector>

#include "Drifter.h"
#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"

using namespace Orvalith;

namespace {

constexpr int kObjects = 10000;
constexpr float kWorld = 8192.0f;
constexpr float kSize = 16.0f;

struct World {
    Scene* scene = nullptr;
    SceneLayerObject* layer = nullptr;
    std::vector<SceneObject*> loose;  // the same objects outside any layer
    std::vector<SDL_FPoint> views;    // viewport corners
};

World& world() {
    static World w = [] {
        World made;
        const int sceneID = Main::Instance()->ISceneMgr()->create("bench", 0);
        made.scene = Main::Instance()->ISceneMgr()->get(sceneID);
        made.layer = made.scene->accessLayerObject(made.scene->createLayer("objects", SLT_OBJECT, -1, 64, 0));
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> pos(0.0f, kWorld - kSize);
        for (int i = 0; i < kObjects; ++i) {
            const float x = pos(rng), y = pos(rng);
            for (int copy = 0; copy < 2; ++copy) {
                SceneObject* o = new (std::nothrow) SceneObject();
                o->setSize(kSize, kSize);
                o->setPosition(x, y);
                if (copy == 0)
                    made.layer->addObject(o);
                else
                    made.loose.push_back(o);
            }
        }
        made.layer->getObjectCount();  // makes them live
        std::uniform_real_distribution<float> corner(0.0f, kWorld - 800.0f);
        for (int i = 0; i < 256; ++i) made.views.push_back({corner(rng), corner(rng)});
        return made;
    }();
    return w;
}

void QueryThroughGrid(benchmark::State& state) {
    World& w = world();
    Vector<SceneObject*> out;
    size_t i = 0, found = 0;
    for (auto _ : state) {
        const SDL_FPoint v = w.views[i++ & 255];
        w.layer->queryRegion(v.x, v.y, 800.0f, 600.0f, out);
        found += out.size();
    }
    state.counters["objects/query"] = double(found) / double(state.iterations());
}
BENCHMARK(QueryThroughGrid);

void QueryEveryBox(benchmark::State& state) {
    World& w = world();
    const Vector<SceneObject*>& objects = w.layer->objectImpl()->objects;
    Vector<SceneObject*> out;
    size_t i = 0, found = 0;
    for (auto _ : state) {
        const SDL_FPoint v = w.views[i++ & 255];
        const Physics::AABB view{v.x, v.y, v.x + 800.0f, v.y + 600.0f};
        out.clear();
        // Objects are listed in ID order, so the result needs no sort.
        for (SceneObject* o : objects)
            if (Physics::overlapsAABB(o->getShape().aabb, view, nullptr)) out.push_back(o);
        found += out.size();
    }
    state.counters["objects/query"] = double(found) / double(state.iterations());
}
BENCHMARK(QueryEveryBox);

// Back and forth by 1.5 pixels per step keeps the objects in the world; about one move in twenty
// crosses a cell edge.
void MoveThroughGrid(benchmark::State& state) {
    World& w = world();
    const Vector<SceneObject*>& objects = w.layer->objectImpl()->objects;
    float step = 1.5f;
    for (auto _ : state) {
        for (SceneObject* o : objects) o->setPosition(o->getX() + step, o->getY() + step);
        step = -step;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(MoveThroughGrid);

void MoveWithoutGrid(benchmark::State& state) {
    World& w = world();
    float step = 1.5f;
    for (auto _ : state) {
        for (SceneObject* o : w.loose) o->setPosition(o->getX() + step, o->getY() + step);
        step = -step;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(MoveWithoutGrid);

// The floor: position and box in one plain struct per object.
void MovePlainStructs(benchmark::State& state) {
    struct Thing {
        float x, y, w, h;
        Physics::AABB box;
    };
    std::vector<Thing> things;
    for (SceneObject* o : world().loose) things.push_back({o->getX(), o->getY(), kSize, kSize, {}});
    float step = 1.5f;
    for (auto _ : state) {
        for (Thing& t : things) {
            t.x += step;
            t.y += step;
            t.box = {t.x, t.y, t.x + t.w, t.y + t.h};
        }
        benchmark::DoNotOptimize(things.data());
        step = -step;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(MovePlainStructs);

constexpr int kTiles = 2000;

struct TileWorld {
    Scene* scene = nullptr;
    SceneLayerObject* layer = nullptr;
    Tile* tile = nullptr;
    int target = 0;
    std::vector<SDL_FPoint> places;  // where each object (and each direct draw) goes
    std::vector<int> cells;          // which tile of the sheet
};

// 2,000 tile objects spread over the view, plain or moving in their update hooks.
TileWorld makeTileWorld(const char* name, bool drifting) {
    TileWorld made;
    Main* kit = Main::Instance();
    made.scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create(name, 0));
    made.layer = made.scene->accessLayerObject(made.scene->createLayer("objects", SLT_OBJECT, -1, 64, 0));
    SDL_Surface* sheet = SDL_CreateSurface(64, 16, SDL_PIXELFORMAT_RGBA32);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 16; ++y) SDL_WriteSurfacePixel(sheet, x, y, Uint8(x * 4), Uint8(y * 16), 128, 255);
    const int image = kit->IImageMgr()->loadFromSurface(sheet, String(name) + "-sheet");
    SDL_DestroySurface(sheet);
    const int tileID = kit->ITileMgr()->create(String(name) + "-sheet", 10);
    made.tile = kit->ITileMgr()->get(tileID);
    made.tile->assignImage(image, true);
    made.tile->setOffset(true, 16, 16);
    made.scene->createTileSet(tileID, 1);  // GIDs 1 to 4
    SDL_Surface* blank = SDL_CreateSurface(800, 600, SDL_PIXELFORMAT_RGBA32);
    made.target = kit->IImageMgr()->loadFromSurface(blank, String(name) + "-target");
    SDL_DestroySurface(blank);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> x(0.0f, 784.0f), y(0.0f, 584.0f);
    for (int i = 0; i < kTiles; ++i) {
        SceneObject* o = drifting ? new (std::nothrow) Drifter() : new (std::nothrow) SceneObject();
        const int cell = i % 4;
        o->impl()->gid = uint32_t(cell + 1);
        o->setSize(16.0f, 16.0f);
        o->setPosition(x(rng), y(rng));
        made.layer->addObject(o);
        made.places.push_back({o->getX(), o->getY()});
        made.cells.push_back(cell + 1);
    }
    made.layer->getObjectCount();
    return made;
}

TileWorld& tileWorld() {
    static TileWorld w = makeTileWorld("tiles", false);
    return w;
}

// One frame of the layer into the target: the number of objects drawn.
int drawFrame(TileWorld& w) {
    SceneLayerContext ctx{};
    ctx.viewport = {0, 0, 800, 600};
    ctx.interpolation = 1.0f;
    ctx.alpha = 255;
    ctx.targetID = w.target;
    w.layer->render(w.scene, ctx);
    return ctx.object.objectCount;
}

void DrawLayer(benchmark::State& state) {
    TileWorld& w = tileWorld();
    w.layer->setRenderOrderMode(static_cast<eSceneObjectRenderOrder>(state.range(0)));
    int drawn = 0;
    for (auto _ : state) drawn = drawFrame(w);
    state.counters["drawn"] = drawn;
}
BENCHMARK(DrawLayer)->DenseRange(SOR_INDEX, SOR_Z_FEET);

// The same with one object in a hundred moved before each frame (half a pixel down, then back up),
// so that no frame reuses the last one: the region is found again and the last order is mended.
void DrawLayerAfterMoves(benchmark::State& state) {
    TileWorld& w = tileWorld();
    w.layer->setRenderOrderMode(static_cast<eSceneObjectRenderOrder>(state.range(0)));
    const Vector<SceneObject*>& objects = w.layer->objectImpl()->objects;
    float step = 0.5f;
    size_t next = 0;
    int drawn = 0;
    for (auto _ : state) {
        for (int k = 0; k < kTiles / 100; ++k) {
            SceneObject* o = objects[next];
            next = (next + 97) % objects.size();
            o->setPosition(o->getX(), o->getY() + step);
        }
        if (next < 97) step = -step;
        drawn = drawFrame(w);
    }
    state.counters["drawn"] = drawn;
}
BENCHMARK(DrawLayerAfterMoves)->DenseRange(SOR_INDEX, SOR_Z_FEET);

// A scene update with every object moving in its hook (snapshots, hooks, grid moves), then the
// drawing of the layer: what a game's frame costs the application thread.
void UpdateAndDrawMovingObjects(benchmark::State& state) {
    static TileWorld w = [] {
        TileWorld made = makeTileWorld("moving", true);
        made.scene->setLayerFeatures(1, static_cast<eSceneLayerFeature>(SLF_UPDATE | SLF_RENDER), true);
        return made;
    }();
    int drawn = 0;
    for (auto _ : state) {
        w.scene->update(0);
        drawn = drawFrame(w);
    }
    state.counters["drawn"] = drawn;
}
BENCHMARK(UpdateAndDrawMovingObjects);

void DrawTilesDirectly(benchmark::State& state) {
    TileWorld& w = tileWorld();
    for (auto _ : state) {
        for (int i = 0; i < kTiles; ++i) {
            w.tile->setPosition(w.places[size_t(i)].x, w.places[size_t(i)].y);
            w.tile->render(w.cells[size_t(i)], w.target);
        }
    }
}
BENCHMARK(DrawTilesDirectly);

void DrawTilesDirectlyEx(benchmark::State& state) {
    TileWorld& w = tileWorld();
    for (auto _ : state) {
        for (int i = 0; i < kTiles; ++i) {
            w.tile->setPosition(w.places[size_t(i)].x, w.places[size_t(i)].y);
            w.tile->renderEx(w.cells[size_t(i)], 1.0f, 1.0f, 0.0, nullptr, SDL_FLIP_NONE, w.target);
        }
    }
}
BENCHMARK(DrawTilesDirectlyEx);

}  // namespace

int main(int argc, char** argv) {
    Main::Instance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (SceneObject* o : world().loose) delete o;
    Main::Terminate();
    return 0;
}
