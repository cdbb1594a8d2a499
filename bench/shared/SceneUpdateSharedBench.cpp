// A scene update as a game linked to the shared library sees it: 2,000 objects of the game's own
// class, each moving in its update hook, on one object layer. Built against libOrvalith.so and the
// public headers alone, so every call into the kit, and every call the kit makes into the game's
// hooks, crosses the library's boundary as it does in a game; the kit's other benchmarks link its
// objects in directly and would not show what that boundary costs.

#include <Orvalith/Main.h>
#include <Orvalith/Scene.h>
#include <Orvalith/SceneObject.h>

#include <benchmark/benchmark.h>

#include <new>
#include <random>

#include "../Drifter.h"

using namespace Orvalith;

namespace {

constexpr int kObjects = 2000;

Scene* movingScene() {
    static Scene* scene = [] {
        SceneMgr* scenes = Main::Instance()->ISceneMgr();
        Scene* made = scenes->get(scenes->create("moving", 0));
        SceneLayerObject* layer = made->accessLayerObject(made->createLayer("objects", SLT_OBJECT, -1, 64, 0));
        made->setLayerFeatures(1, static_cast<eSceneLayerFeature>(SLF_UPDATE | SLF_RENDER), true);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> x(0.0f, 784.0f), y(0.0f, 584.0f);
        for (int i = 0; i < kObjects; ++i) {
            SceneObject* o = new (std::nothrow) Drifter();
            o->setSize(16.0f, 16.0f);
            o->setPosition(x(rng), y(rng));
            layer->addObject(o);
        }
        layer->getObjectCount();  // objects added outside a pass join at the first look
        return made;
    }();
    return scene;
}

void SceneUpdateOfHookedObjects(benchmark::State& state) {
    Scene* scene = movingScene();
    for (auto _ : state) benchmark::DoNotOptimize(scene->update(0));
    state.counters["objects"] = kObjects;
}
BENCHMARK(SceneUpdateOfHookedObjects);

}  // namespace

BENCHMARK_MAIN();
