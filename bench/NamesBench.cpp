// Creating named objects with 1,000 and with 100,000 of them open, per object, side by side:
// images loaded from a surface, children of one image, sprites loaded from memory and scene
// objects added to an object layer. A creation checks its name against the open objects, so
// without an index of names the 100,000 figure grows with the count. Also finding an object by
// name (the check every create, load, child and rename makes) with 100 and with 100,000 open.
// Each timed pass creates the whole count afresh; closing them is not timed.

#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Scene.h>
#include <Orvalith/SceneObject.h>
#include <Orvalith/Sprite.h>

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <new>
#include <vector>

#include "BMPBytes.h"
#include "graphics/SpritePrivate.h"
#include "scene/SceneObjectPrivate.h"

using namespace Orvalith;

namespace {

String nameOf(const char* stem, int i) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%06d", stem, i);
    return String(text);
}

// Seconds per object created, from the count made in each timed pass.
void perObject(benchmark::State& state, int count) {
    state.counters["per_object"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

SDL_Surface* pixel() {
    SDL_Surface* s = SDL_CreateSurface(2, 2, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillSurfaceRect(s, nullptr, 0xFF336699u);
    return s;
}

std::vector<unsigned char> bmpBytes() {
    SDL_Surface* s = pixel();
    std::vector<unsigned char> bytes = OrvalithBench::bmpBytes(s);
    SDL_DestroySurface(s);
    return bytes;
}

void NamedImages(benchmark::State& state) {
    const int count = int(state.range(0));
    ImageMgr* images = Main::Instance()->IImageMgr();
    SDL_Surface* s = pixel();
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            if (images->loadFromSurface(s, nameOf("image", i)) < 1) state.SkipWithError("image not made");
        state.PauseTiming();
        images->close(0);
        state.ResumeTiming();
    }
    SDL_DestroySurface(s);
    perObject(state, count);
}

void ImageChildren(benchmark::State& state) {
    const int count = int(state.range(0));
    ImageMgr* images = Main::Instance()->IImageMgr();
    SDL_Surface* s = pixel();
    for (auto _ : state) {
        state.PauseTiming();
        const int root = images->loadFromSurface(s, "root");
        state.ResumeTiming();
        for (int i = 0; i < count; ++i)
            if (images->child(root) < 1) state.SkipWithError("child not made");
        state.PauseTiming();
        images->close(0);
        state.ResumeTiming();
    }
    SDL_DestroySurface(s);
    perObject(state, count);
}

void NamedSprites(benchmark::State& state) {
    const int count = int(state.range(0));
    SpriteMgr* sprites = Main::Instance()->ISpriteMgr();
    const std::vector<unsigned char> bytes = bmpBytes();
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            if (sprites->loadFromBuffer(bytes.data(), int(bytes.size()), nameOf("sprite", i), 0, 0) < 1)
                state.SkipWithError("sprite not made");
        state.PauseTiming();
        sprites->close(0);
        state.ResumeTiming();
    }
    perObject(state, count);
}

void NamedSceneObjects(benchmark::State& state) {
    const int count = int(state.range(0));
    SceneMgr* scenes = Main::Instance()->ISceneMgr();
    for (auto _ : state) {
        state.PauseTiming();
        const int sceneID = scenes->create("bench", 0);
        Scene* scene = scenes->get(sceneID);
        SceneLayerObject* layer = scene->accessLayerObject(scene->createLayer("objects", SLT_OBJECT, -1, 64, 0));
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            SceneObject* o = new (std::nothrow) SceneObject();
            o->impl()->name = nameOf("object", i);
            o->setSize(16.0f, 16.0f);
            o->setPosition(float((i * 37) % 8000), float((i * 101) % 8000));
            layer->addObject(o);
        }
        if (layer->getObjectCount() != count) state.SkipWithError("objects not live");
        state.PauseTiming();
        scenes->close(sceneID);
        state.ResumeTiming();
    }
    perObject(state, count);
}

// The name lookup itself, through the sprite manager's shared part, over open sprites made
// without images (so that the open count is the only thing that differs). Both counts look up the
// same number of names, spread over the open ones, in turn: the figures then differ only by what
// the lookup does with more names open, not by how many of them fit in the processor's caches.
// FindEveryOpenName turns through every open name instead, so at 100,000 nearly every lookup
// starts from main memory; it shows that cost beside the other, and has no target.
struct OpenSprites {
    std::vector<String> names;
    std::vector<uint32_t> ids;
    explicit OpenSprites(int count) {
        for (int i = 0; i < count; ++i) {
            names.push_back(nameOf("find", i));
            const int id = Main::Instance()->ISpriteMgr()->create(names.back(), 10);
            ids.push_back(id > 0 ? uint32_t(id) : 0);
        }
    }
    ~OpenSprites() { Main::Instance()->ISpriteMgr()->close(0); }
};

constexpr size_t kLookedUp = 100;

void findInTurn(benchmark::State& state, size_t step) {
    const OpenSprites open(int(state.range(0)));
    const PIMPL_M* shared = Main::Instance()->ISpriteMgr()->impl();
    size_t i = 0, found = 0;
    for (auto _ : state) {
        found += shared->checkName(open.names[i]) == open.ids[i];
        i = i + step < open.names.size() ? i + step : 0;
    }
    if (found != size_t(state.iterations())) state.SkipWithError("a name was not found under its ID");
}

void FindByName(benchmark::State& state) { findInTurn(state, size_t(state.range(0)) / kLookedUp); }

void FindEveryOpenName(benchmark::State& state) { findInTurn(state, 1); }

}  // namespace

BENCHMARK(NamedImages)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ImageChildren)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(NamedSprites)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(NamedSceneObjects)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(FindByName)->Arg(100)->Arg(100000);
BENCHMARK(FindEveryOpenName)->Arg(100)->Arg(100000);

int main(int argc, char** argv) {
    Main::Instance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Main::Terminate();
    return 0;
}
