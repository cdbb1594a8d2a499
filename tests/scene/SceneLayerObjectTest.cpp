// The object layer: IDs, queued adds and closes, sync points, lookups, the update pass, hooks that
// change the layer while it is walked, teardown and threads.
#include "support/ObjectChurn.h"
#include "support/TestSupport.h"

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;

namespace {

// What the probes saw: hooks called and objects deleted, by object name.
struct Journal {
    std::vector<std::string> updated;
    std::vector<std::string> deleted;
};

class Probe : public SceneObject {
public:
    Probe(Journal* j, const char* name, int id = 0, float x = 0, float y = 0, float w = 10, float h = 10) : journal(j) {
        impl()->name = name;
        impl()->id = id;
        setSize(w, h);
        setPosition(x, y);
    }
    ~Probe() override {
        if (journal) journal->deleted.push_back(getName().c_str());
    }
    void update(Scene* scene, SceneLayerContext& ctx) override {
        if (journal) journal->updated.push_back(getName().c_str());
        if (onUpdate) onUpdate(this, scene, ctx);
    }
    Journal* journal;
    std::function<void(Probe*, Scene*, SceneLayerContext&)> onUpdate;
    bool spawned = false;
};

Probe* probe(Journal* j, const char* name, int id = 0, float x = 0, float y = 0, float w = 10, float h = 10) {
    return new (std::nothrow) Probe(j, name, id, x, y, w, h);
}

std::vector<std::string> names(const Vector<SceneObject*>& objects) {
    std::vector<std::string> out;
    for (SceneObject* o : objects) out.push_back(o->getName().c_str());
    return out;
}

class ObjectLayer : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        sceneID = kit->ISceneMgr()->create("level", 0);
        ASSERT_GT(sceneID, 0);
        scene = kit->ISceneMgr()->get(sceneID);
        layerID = scene->createLayer("objects", SLT_OBJECT, -1, 64, 0);
        ASSERT_EQ(layerID, 1);
        layer = scene->accessLayerObject(layerID);
        ASSERT_NE(layer, nullptr);
        scene->setLayerFeatures(layerID, static_cast<eSceneLayerFeature>(SLF_UPDATE | SLF_RENDER), true);
    }
    // A render pass of the layer alone, over the world rectangle (x, y, w, h).
    int renderLayer(float x = -10000, float y = -10000, int w = 20000, int h = 20000) {
        SceneLayerContext ctx{};
        ctx.layerID = layerID;
        ctx.layerType = SLT_OBJECT;
        ctx.viewport = {0, 0, w, h};
        ctx.positionX = ctx.originX = x;
        ctx.positionY = ctx.originY = y;
        ctx.interpolation = 1.0f;
        ctx.alpha = 255;
        layer->render(scene, ctx);
        return ctx.object.objectCount;
    }
    int sceneID = 0;
    Scene* scene = nullptr;
    int layerID = 0;
    SceneLayerObject* layer = nullptr;
    Journal journal;
};

}  // namespace

TEST_F(ObjectLayer, AutomaticIDsSkipTakenOnesAndWrap) {
    EXPECT_EQ(layer->addObject(probe(&journal, "a")), 16384);
    EXPECT_EQ(layer->addObject(probe(&journal, "b")), 16385);

    const int second = scene->createLayer("second", SLT_OBJECT, -1, 0, 0);
    SceneLayerObject* other = scene->accessLayerObject(second);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->addObject(probe(&journal, "explicit", 16385)), 16385);
    EXPECT_EQ(other->addObject(probe(&journal, "c")), 16384);
    EXPECT_EQ(other->addObject(probe(&journal, "d")), 16386);  // 16385 is queued already

    // The counter wraps back to the first automatic ID instead of overflowing; live IDs are skipped.
    other->objectImpl()->nextID = INT_MAX;
    EXPECT_EQ(other->addObject(probe(&journal, "last")), INT_MAX);
    EXPECT_EQ(other->addObject(probe(&journal, "wrapped")), 16387);
    EXPECT_EQ(other->getObjectCount(), 5);
    EXPECT_EQ(other->getObjectByID(INT_MAX)->getName(), "last");
}

TEST_F(ObjectLayer, DuplicateIDsAndSecondOwnersAreRefused) {
    Probe* x = probe(&journal, "x", 7);
    EXPECT_EQ(layer->addObject(x), 7);
    EXPECT_EQ(layer->addObject(x), -1);  // already queued
    Probe* y = probe(&journal, "y", 7);
    EXPECT_EQ(layer->addObject(y), -1);  // its ID is queued
    EXPECT_EQ(countOf(logText(), "[SCENE] Warning: duplicate object ID '7' in layer 'objects'. Object 'y' was not added.\n"),
              1u);
    EXPECT_EQ(layer->getObjectCount(), 1);
    EXPECT_EQ(layer->addObject(y), -1);  // its ID is live
    EXPECT_EQ(layer->addObject(x), -1);  // live here
    const int second = scene->createLayer("second", SLT_OBJECT, -1, 0, 0);
    SceneLayerObject* other = scene->accessLayerObject(second);
    EXPECT_EQ(other->addObject(x), -1);  // live in another layer
    EXPECT_EQ(layer->addObject(nullptr), -1);

    // Closed and waiting for deletion: still the layer's.
    EXPECT_EQ(layer->closeObject(7), 1);
    EXPECT_EQ(layer->getObjectCount(), 0);
    EXPECT_EQ(other->addObject(x), -1);
    EXPECT_TRUE(journal.deleted.empty());
    scene->update(0);
    EXPECT_EQ(journal.deleted, std::vector<std::string>{"x"});

    // A refused object stays the caller's; once the ID is free it can be added.
    EXPECT_EQ(layer->addObject(y), 7);
    EXPECT_EQ(layer->getObjectByID(7), y);
}

TEST_F(ObjectLayer, LookupsSeeQueuedChangesOutsideTheUpdatePassOnly) {
    Probe* a = probe(&journal, "a");
    const int idA = layer->addObject(a);
    EXPECT_EQ(layer->getObjectByID(idA), a);  // the lookup syncs first
    EXPECT_EQ(a->impl()->ownerLayer, layer);
    EXPECT_EQ(a->impl()->sequence, 1u);

    // Inside the update pass nothing changes the list: a new object is invisible and a closed
    // one is still returned, until the pass ends.
    int spawned = 0;
    SceneObject* seenSpawn = reinterpret_cast<SceneObject*>(1);
    SceneObject* seenClosed = nullptr;
    int countInside = -1;
    a->onUpdate = [&](Probe* self, Scene*, SceneLayerContext&) {
        if (spawned) return;
        spawned = layer->addObject(probe(&journal, "spawn", 0, 50, 50));
        seenSpawn = layer->getObjectByID(spawned);
        EXPECT_EQ(layer->closeObject(self->getID()), 1);
        EXPECT_EQ(layer->closeObject(self->getID()), 1);  // queued once
        seenClosed = layer->getObjectByID(self->getID());
        countInside = layer->getObjectCount();
    };
    scene->update(0);
    EXPECT_GT(spawned, 0);
    EXPECT_EQ(seenSpawn, nullptr);
    EXPECT_EQ(seenClosed, a);
    EXPECT_EQ(countInside, 1);
    // After the pass: the spawn is live, a is gone and was deleted at the end of that update.
    EXPECT_NE(layer->getObjectByID(spawned), nullptr);
    EXPECT_EQ(layer->getObjectByID(idA), nullptr);
    EXPECT_EQ(journal.deleted, std::vector<std::string>{"a"});
    EXPECT_EQ(layer->closeObject(idA), 0);
    EXPECT_EQ(layer->closeObject(12345), 0);
}

TEST_F(ObjectLayer, FindsSkipClosedObjectsAndKeepInsertionOrder) {
    const struct {
        const char* name;
        const char* type;
    } made[] = {{"door", "gate"}, {"coin", "item"}, {"door", "item"}, {"key", "item"}};
    std::vector<int> ids;
    for (const auto& m : made) {
        Probe* p = probe(&journal, m.name);
        p->impl()->type = m.type;
        ids.push_back(layer->addObject(p));
    }
    Vector<SceneObject*> out;
    layer->findAllByType("item", out);
    EXPECT_EQ(names(out), (std::vector<std::string>{"coin", "door", "key"}));
    layer->findAllByName("door", out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->getType(), "gate");
    EXPECT_EQ(layer->findFirstByType("item")->getName(), "coin");
    EXPECT_EQ(layer->findFirstByType("ITEM"), nullptr);  // byte for byte

    // A closed object is no longer found, even before the sync that removes it.
    layer->objectImpl()->iterating = 1;  // as inside the update pass: no sync
    EXPECT_EQ(layer->closeObject(ids[1]), 1);
    EXPECT_EQ(layer->findFirstByName("coin"), nullptr);
    EXPECT_EQ(layer->getObjectByID(ids[1])->getName(), "coin");
    layer->objectImpl()->iterating = 0;

    out.push_back(nullptr);
    layer->findAllByType("", out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(layer->findFirstByName(""), nullptr);
    EXPECT_EQ(layer->objectImpl()->objects.size(), 4u);  // the empty text did not sync
}

TEST_F(ObjectLayer, InsertionKeepsOversizedBoxesAndRefusesInvalidOnes) {
    // 17 x 16 cells of 64: kept, in the oversized list, found by queries.
    Probe* zone = probe(&journal, "zone", 0, 0, 0, 17 * 64, 16 * 64);
    const int zoneID = layer->addObject(zone);
    Probe* inverted = probe(&journal, "inverted", 0, 100, 0, -10, 5);
    const int invertedID = layer->addObject(inverted);
    EXPECT_EQ(layer->getObjectCount(), 1);
    EXPECT_EQ(countOf(logText(), "discarded"), 1u);
    EXPECT_EQ(countOf(logText(), "[SCENE] Warning: object 'inverted' (ID " + std::to_string(invertedID) +
                                     ") discarded from layer 'objects' due to invalid/oversized AABB [100.000, 0.000, "
                                     "90.000, 5.000].\n"),
              1u);
    Vector<SceneObject*> found;
    layer->queryRegion(1000, 1000, 4, 4, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->getID(), zoneID);

    // A queued object whose ID became taken before its sync is skipped at the sync.
    Probe* first = probe(&journal, "first");
    const int firstID = layer->addObject(first);
    Probe* second = probe(&journal, "second", 99);
    EXPECT_EQ(layer->addObject(second), 99);
    second->impl()->id = firstID;
    EXPECT_EQ(layer->getObjectCount(), 2);
    EXPECT_EQ(countOf(logText(), "[SCENE] Warning: duplicate object ID '" + std::to_string(firstID) +
                                     "' in layer 'objects'. Skipping object 'second'.\n"),
              1u);
    EXPECT_TRUE(journal.deleted.empty());
    scene->update(0);
    std::sort(journal.deleted.begin(), journal.deleted.end());
    EXPECT_EQ(journal.deleted, (std::vector<std::string>{"inverted", "second"}));
    // zone 1, inverted 2 (a discarded object uses its number up), first 3; second never got one.
    EXPECT_EQ(layer->objectImpl()->nextSequence, 4u);
    // Neither the ID second was accepted under nor the inverted one's stays held: both can be
    // used again, and the ID map holds the live objects alone.
    EXPECT_EQ(layer->addObject(probe(&journal, "again", 99)), 99);
    EXPECT_EQ(layer->addObject(probe(&journal, "inverted again", invertedID)), invertedID);
    EXPECT_EQ(layer->getObjectCount(), 4);
    EXPECT_EQ(layer->objectImpl()->idMap.size(), 4u);
}

TEST_F(ObjectLayer, MovesKeepTheGridInStep) {
    Probe* p = probe(&journal, "mover", 0, 0, 0, 10, 10);
    layer->addObject(p);
    ASSERT_EQ(layer->getObjectCount(), 1);
    Vector<SceneObject*> found;
    const struct {
        const char* how;
        std::function<void()> change;
        float qx, qy;  // a probe point that must now hit
        float oldX, oldY;  // and one that must no longer
    } steps[] = {
        {"setPosition", [&] { p->setPosition(500, 500); }, 505, 505, 5, 5},
        {"setSize", [&] { p->setSize(200, 4); }, 690, 502, 505, 507},
        {"fields, then recalculateBounds", [&] {
             p->impl()->y = -300;
             p->recalculateBounds();
         }, 690, -298, 690, 502},
    };
    for (const auto& s : steps) {
        s.change();
        layer->queryRegion(s.qx, s.qy, 0, 0, found);
        EXPECT_EQ(found.size(), 1u) << s.how;
        layer->queryRegion(s.oldX, s.oldY, 0, 0, found);
        EXPECT_TRUE(found.empty()) << s.how;
    }
    // The grid holds the object only in the cells of its box.
    for (const auto& [key, list] : layer->objectImpl()->grid.cells) EXPECT_EQ(int32_t(key >> 32), -5) << key;
}

TEST_F(ObjectLayer, GridCellSizeRebuildsAndIsLogged) {
    for (int i = 0; i < 3; ++i) layer->addObject(probe(&journal, "o", 0, float(i * 100), 0));
    layer->addObject(probe(&journal, "huge", 0, 0, 0, 100000, 100000));
    ASSERT_EQ(layer->getObjectCount(), 4);  // the rebuild covers live objects only
    layer->setSpatialGridCellSize(0);
    EXPECT_EQ(layer->objectImpl()->grid.cellSize, 64);
    EXPECT_EQ(countOf(logText(), "[SCENE] Info: object layer 'objects' spatial Grid cell size set to 64. Rebuilt 4 objects.\n"),
              1u);
    layer->setSpatialGridCellSize(16);
    EXPECT_EQ(layer->objectImpl()->grid.cellSize, 16);
    Vector<SceneObject*> found;
    layer->queryRegion(195, 5, 10, 1, found);
    EXPECT_EQ(names(found), (std::vector<std::string>{"o", "huge"}));
}

TEST_F(ObjectLayer, UpdatePassRunsHooksInOrderThenTheCallbackThenTheQueues) {
    for (const char* n : {"a", "b", "c", "d"}) layer->addObject(probe(&journal, n));
    layer->closeObject(16385);  // "b", removed by the next lookup
    EXPECT_EQ(layer->getObjectCount(), 3);
    auto* d = static_cast<Probe*>(layer->getObjectByID(16387));
    ASSERT_NE(d, nullptr);
    d->setPosition(40, 30);
    d->onUpdate = [](Probe* self, Scene*, SceneLayerContext&) { self->setPosition(100, 100); };
    layer->objectImpl()->iterating = 1;  // as inside a pass: "c" is marked, its removal waits
    layer->closeObject(16386);
    layer->objectImpl()->iterating = 0;

    static int countSeen;
    static int listedSeen;
    static SceneLayerObject* seenLayer;
    countSeen = listedSeen = -1;
    seenLayer = layer;
    scene->setLayerOnUpdateEnd(layerID, [](const SceneLayerContext& ctx) {
        countSeen = ctx.object.objectCount;
        listedSeen = static_cast<int>(seenLayer->objectImpl()->objects.size());
    });
    scene->update(0);
    EXPECT_EQ(journal.updated, (std::vector<std::string>{"a", "d"}));  // insertion order, "c" skipped
    EXPECT_EQ(countSeen, 2);
    EXPECT_EQ(listedSeen, 3);  // the callback runs before the queues are applied
    EXPECT_EQ(layer->objectImpl()->objects.size(), 2u);
    EXPECT_EQ(journal.deleted, (std::vector<std::string>{"b", "c"}));
    // The frame-start snapshot was taken before the hook moved the object.
    EXPECT_EQ(d->impl()->frameStartX, 40.0f);
    EXPECT_EQ(d->impl()->frameStartY, 30.0f);
    EXPECT_EQ(d->getX(), 100.0f);
}

// Hooks that add and close objects while the layer walks them, in update and in render, across many
// frames (run under AddressSanitizer by the test script).
TEST_F(ObjectLayer, HooksAddAndCloseDuringUpdateAndRender) {
    int added = 0;
    int closed = 0;
    std::function<void(Probe*, Scene*, SceneLayerContext&)> breed = [&](Probe* self, Scene*, SceneLayerContext&) {
        // Each live object spawns a child once, and closes itself when it is old enough.
        if (!self->spawned && added < 400) {
            self->spawned = true;
            Probe* child = probe(nullptr, "child", 0, self->getX() + 3, self->getY() + 2);
            child->onUpdate = breed;
            if (layer->addObject(child) > 0) ++added;
        } else if (layer->closeObject(self->getID()) == 1) {
            ++closed;
        }
        self->setPosition(self->getX() + 1, self->getY());
    };
    for (int i = 0; i < 8; ++i) {
        Probe* seed = probe(nullptr, "seed", 0, float(i * 40), 0);
        seed->onUpdate = breed;
        ASSERT_GT(layer->addObject(seed), 0);
        ++added;
    }
    // Render hooks close and add through the layer callback too.
    static SceneLayerObject* target;
    static int renderAdds, renderCloses;
    target = layer;
    renderAdds = renderCloses = 0;
    scene->setLayerOnRenderEnd(layerID, [](const SceneLayerContext&) {
        Vector<SceneObject*> all;
        target->queryRegion(-10000, -10000, 20000, 20000, all);
        if (!all.empty() && target->closeObject(all.front()->getID()) == 1) ++renderCloses;
        if (target->addObject(new (std::nothrow) SceneObject()) > 0) ++renderAdds;
    });
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_EQ(scene->update(0), 0);
        renderLayer();
    }
    const int live = layer->getObjectCount();
    EXPECT_GT(closed, 0);
    EXPECT_GT(renderAdds, 0);
    // Every accepted add and close from a hook took effect, once.
    EXPECT_EQ(live, added + renderAdds - closed - renderCloses);
    // Everything still held is deleted with the scene; ASan reports any double delete or leak.
    kit->ISceneMgr()->close(sceneID);
}

TEST_F(ObjectLayer, TeardownRefusesNewOperations) {
    const int id = layer->addObject(probe(&journal, "kept"));
    layer->objectImpl()->prepareForDestroy(layer);
    Probe* late = probe(&journal, "late");
    EXPECT_EQ(layer->addObject(late), -1);
    delete late;  // refused: still ours
    EXPECT_EQ(layer->getObjectCount(), 0);
    EXPECT_EQ(layer->getObjectByID(id), nullptr);
    EXPECT_EQ(layer->closeObject(id), 0);
    Vector<SceneObject*> out(3, nullptr);
    layer->queryRegion(0, 0, 100, 100, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(journal.deleted, std::vector<std::string>{"late"});
    EXPECT_TRUE(scene->closeLayer(layerID));
    EXPECT_EQ(journal.deleted, (std::vector<std::string>{"late", "kept"}));
}

// Closing a layer deletes what it holds, queued or not, once each, without first applying the
// queues: queued objects never enter the grid or the ID map, and no sync warning is logged for them.
TEST_F(ObjectLayer, TeardownDeletesQueuedObjectsOnceWithoutSyncingThem) {
    const int liveID = layer->addObject(probe(&journal, "live", 0, 10, 10));
    const int closingID = layer->addObject(probe(&journal, "closing", 0, 200, 10));
    ASSERT_EQ(layer->getObjectCount(), 2);
    ASSERT_EQ(layer->closeObject(closingID), 1);  // waits for the next sync
    const int queuedID = layer->addObject(probe(&journal, "queued", 0, 400, 10));
    ASSERT_GT(queuedID, 0);
    // An inverted box is refused only when the queue is applied, with a warning.
    ASSERT_GT(layer->addObject(probe(&journal, "inverted", 0, 100, 0, -10, 5)), 0);
    // A queued object whose ID became taken before the sync is skipped at the sync, with a warning.
    Probe* renamed = probe(&journal, "renamed", 99);
    ASSERT_EQ(layer->addObject(renamed), 99);
    renamed->impl()->id = queuedID;

    SceneLayerObject::PIMPL_Object& p = *layer->objectImpl();
    const uint64_t gridBefore = p.grid.version();
    const uint64_t sequenceBefore = p.nextSequence;
    p.prepareForDestroy(layer);
    EXPECT_EQ(p.grid.version(), gridBefore);
    EXPECT_EQ(p.nextSequence, sequenceBefore);
    Vector<SceneObject*> inGrid;
    p.grid.collectRegion(-10000, -10000, 20000, 20000, inGrid);
    std::vector<std::string> gridNames = names(inGrid);
    std::sort(gridNames.begin(), gridNames.end());
    EXPECT_EQ(gridNames, std::vector<std::string>{"live"});  // a closed object is found no more
    EXPECT_EQ(names(p.objects), (std::vector<std::string>{"live", "closing"}));
    EXPECT_EQ(names(p.pendingAdd), (std::vector<std::string>{"queued", "inverted", "renamed"}));
    // A queued ID may hold its place in the map, but no object goes live under it.
    const auto queued = p.idMap.find(queuedID);
    EXPECT_TRUE(queued == p.idMap.end() || queued->second == nullptr);
    EXPECT_EQ(p.idMap.count(liveID), 1u);
    EXPECT_EQ(countOf(logText(), "discarded"), 0u);
    EXPECT_EQ(countOf(logText(), "Skipping object"), 0u);
    EXPECT_TRUE(journal.deleted.empty());

    EXPECT_TRUE(scene->closeLayer(layerID));
    std::sort(journal.deleted.begin(), journal.deleted.end());
    EXPECT_EQ(journal.deleted, (std::vector<std::string>{"closing", "inverted", "live", "queued", "renamed"}));
    EXPECT_EQ(countOf(logText(), "discarded"), 0u);
    EXPECT_EQ(countOf(logText(), "Skipping object"), 0u);
}

TEST_F(ObjectLayer, TenThousandObjectsUpdatedAndQueried) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0, 8192);
    std::function<void(Probe*, Scene*, SceneLayerContext&)> drift = [](Probe* self, Scene*, SceneLayerContext&) {
        self->setPosition(self->getX() + 3.5f, self->getY() - 2.25f);
    };
    for (int i = 0; i < 10000; ++i) {
        Probe* p = probe(nullptr, "o", 0, pos(rng), pos(rng), 16, 16);
        p->onUpdate = drift;
        ASSERT_GT(layer->addObject(p), 0);
    }
    ASSERT_EQ(layer->getObjectCount(), 10000);
    for (int frame = 0; frame < 20; ++frame) ASSERT_EQ(scene->update(0), 0);

    const auto& objects = layer->objectImpl()->objects;
    EXPECT_NEAR(objects[0]->getX() - objects[0]->impl()->frameStartX, 3.5f, 0.01f);
    Vector<SceneObject*> found;
    for (int q = 0; q < 30; ++q) {
        const float x = pos(rng), y = pos(rng);
        const Physics::AABB view{x, y, x + 800, y + 600};
        std::vector<SceneObject*> expected;
        for (SceneObject* o : objects)
            if (Physics::overlapsAABB(o->getShape().aabb, view, nullptr)) expected.push_back(o);  // ID order
        layer->queryRegion(x, y, 800, 600, found);
        EXPECT_EQ(std::vector<SceneObject*>(found.begin(), found.end()), expected) << x << "," << y;
    }
}

// Other threads add, close and look up objects while the application thread runs update and render
// passes; then the layer is closed (run under ThreadSanitizer by the test script).
TEST_F(ObjectLayer, ThreadsAddCloseAndQueryWhilePassesRun) {
    std::atomic<int> running{3};
    std::atomic<int> accepted{0};
    std::atomic<int> closes{0};  // distinct objects closed
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&, t] {
            std::mt19937 rng{static_cast<unsigned>(t)};
            std::uniform_real_distribution<float> pos(0, 2000);
            Vector<SceneObject*> found;
            std::vector<bool> closedHere(5000, false);
            for (int i = 0; i < 3000; ++i) {
                SceneObject* o = new (std::nothrow) SceneObject();
                o->setSize(20, 20);
                o->setPosition(pos(rng), pos(rng));
                if (layer->addObject(o) > 0)
                    ++accepted;
                else
                    delete o;
                // Only IDs cross threads: another thread may close and the scene delete any object.
                // Each thread closes its own residue class of IDs, so closes are counted once.
                const int k = int(rng() % 1300);
                const int victim = 16384 + 3 * k + t;
                if (layer->closeObject(victim) == 1 && !closedHere[size_t(k)]) {
                    closedHere[size_t(k)] = true;
                    ++closes;
                }
                layer->queryRegion(pos(rng), pos(rng), 300, 200, found);
                (void)layer->getObjectByID(victim + 1);
                (void)layer->getObjectCount();
            }
            --running;
        });
    }
    const uint64_t start = SDL_GetTicks();
    int frames = 0;
    while (running.load() > 0 && SDL_GetTicks() - start < 60000) {
        EXPECT_EQ(scene->update(0), 0);
        renderLayer(0, 0, 2000, 2000);
        ++frames;
    }
    for (auto& w : workers) w.join();
    EXPECT_GT(frames, 0);
    scene->update(0);
    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(layer->getObjectCount(), accepted.load() - closes.load());
    // Lists, ID map and grid agree.
    const auto& p = *layer->objectImpl();
    EXPECT_EQ(p.idMap.size(), p.objects.size());
    EXPECT_TRUE(p.destroyed.empty());
    Vector<SceneObject*> all;
    layer->queryRegion(-100, -100, 2200, 2200, all);
    EXPECT_EQ(all.size(), p.objects.size());
    EXPECT_TRUE(scene->closeLayer(layerID));
}

// Teardown waits until an operation running on another thread ends.
TEST_F(ObjectLayer, ThreadsTeardownWaitsForRunningOperations) {
    SceneLayerObject::PIMPL_Object* p = layer->objectImpl();
    std::atomic<bool> holding{false}, ended{false};
    std::thread worker([&] {
        ASSERT_TRUE(p->tryBeginOp());
        holding = true;
        SDL_Delay(150);
        ended = true;
        p->endOp();
    });
    while (!holding.load()) std::this_thread::yield();
    EXPECT_TRUE(scene->closeLayer(layerID));
    // Only the end of the operation may let the close return, however the threads are scheduled.
    EXPECT_TRUE(ended.load());
    worker.join();
}

// ---- Objects moved on the application thread while other threads use the layer -------------------

namespace {

class SceneLayerObjectThreadsTest : public ObjectLayer {};

// What the grid holds against what the live objects' boxes say, read under the layer's lock:
// entries naming an object that is not live (closed, or deleted since), and live objects whose
// cells are not exactly those of their box.
struct GridAudit {
    int strays = 0;
    int misplaced = 0;
};

GridAudit auditGrid(SceneLayerObject* layer) {
    SceneLayerObject::PIMPL_Object& p = *layer->objectImpl();
    SpinGuard guard(p.lock);
    std::unordered_set<const SceneObject*> live(p.objects.begin(), p.objects.end());
    std::unordered_map<const SceneObject*, std::vector<uint64_t>> cellsOf;
    GridAudit audit;
    for (const auto& [key, list] : p.grid.cells)
        for (const SceneObject* object : list) {
            if (live.count(object))
                cellsOf[object].push_back(key);
            else
                ++audit.strays;  // compared by address only: it may have been deleted
        }
    for (const SceneObject* object : p.grid.oversized)
        if (!live.count(object)) ++audit.strays;
    Vector<uint64_t> expected;
    for (const SceneObject* object : p.objects) {
        if (object->isPendingDestruction()) continue;  // a rebuild leaves those out until the sync
        p.grid.getCellsForObjectAABB(object->getShape().aabb, expected);
        std::vector<uint64_t> want(expected.begin(), expected.end()), have = cellsOf[object];
        std::sort(want.begin(), want.end());
        std::sort(have.begin(), have.end());
        if (want != have) ++audit.misplaced;
    }
    return audit;
}

// An object that moves between two places in its update hook and counts how often it is drawn in
// each frame (the frame number and the counters belong to the application thread).
class Shuttle : public SceneObject {
public:
    struct Frame {
        int number = 0;
        int drawnTwice = 0;
    };
    Shuttle(Frame* f, int id, float x, float y, float step) : frame(f), homeX(x), homeY(y), step(step) {
        impl()->id = id;
        setSize(12, 12);
        setPosition(x, y);
    }
    void update(Scene*, SceneLayerContext&) override {
        away = !away;
        setPosition(homeX + (away ? step : 0.0f), homeY + (away ? step : 0.0f));
    }
    int render(Scene*, SceneLayerContext&) override {
        if (drawnIn == frame->number) ++frame->drawnTwice;
        drawnIn = frame->number;
        return 1;
    }
    Frame* frame;
    float homeX, homeY, step;
    bool away = false;
    int drawnIn = -1;
};

}  // namespace

// 64 objects alternate between two places, both inside the region another thread queries: every
// query finds all 64, each once, whatever the moves it meets.
TEST_F(SceneLayerObjectThreadsTest, QueriesFindEveryObjectWhileTheApplicationThreadMovesThem) {
    constexpr int kObjects = 64;
    constexpr float kStep = 300;  // far enough to leave every cell of the home place
    std::vector<SceneObject*> movers;
    for (int i = 0; i < kObjects; ++i) {
        Probe* p = probe(nullptr, "mover", 0, float(i % 8 * 20), float(i / 8 * 20), 10, 10);
        ASSERT_GT(layer->addObject(p), 0);
        movers.push_back(p);
    }
    ASSERT_EQ(layer->getObjectCount(), kObjects);

    std::atomic<bool> stop{false};
    std::atomic<long> queries{0}, wrong{0};
    std::thread asker([&] {
        Vector<SceneObject*> found;
        const uint64_t start = SDL_GetTicks();
        for (long i = 0; i < OrvalithTest::stressOps(3000000) && SDL_GetTicks() - start < 1500; ++i) {
            layer->queryRegion(-50, -50, 600, 600, found);
            const std::unordered_set<SceneObject*> distinct(found.begin(), found.end());
            if (found.size() != kObjects || distinct.size() != kObjects) ++wrong;
            ++queries;
        }
        stop = true;
    });
    const uint64_t start = SDL_GetTicks();
    for (int sweep = 0; !stop.load() && SDL_GetTicks() - start < 5000; ++sweep)
        for (int i = 0; i < kObjects; ++i) {
            const float away = sweep % 2 ? kStep : 0.0f;
            movers[size_t(i)]->setPosition(float(i % 8 * 20) + away, float(i / 8 * 20) + away);
        }
    asker.join();
    EXPECT_GT(queries.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "of " << queries.load() << " queries";
    const GridAudit audit = auditGrid(layer);
    EXPECT_EQ(audit.strays, 0);
    EXPECT_EQ(audit.misplaced, 0);
}

// The update hooks move every object across cells each frame while other threads rebuild the grid,
// add objects and close them (also ones the hooks keep moving), and query: each frame draws every
// object that stays exactly once and none twice, and the grid names only live objects, each in the
// cells of its box. The scene deletes what was closed at the end of each update, so a grid entry
// left behind would be reached after its deletion.
TEST_F(SceneLayerObjectThreadsTest, EachObjectIsDrawnOnceWhileOtherThreadsRebuildAddAndClose) {
    Shuttle::Frame frame;
    constexpr int kStaying = 100;
    std::vector<Shuttle*> staying;
    for (int i = 0; i < kStaying; ++i) {
        auto* s = new (std::nothrow) Shuttle(&frame, i + 1, float(i % 10 * 50), float(i / 10 * 50), 70);
        ASSERT_EQ(layer->addObject(s), i + 1);
        staying.push_back(s);
    }
    ASSERT_EQ(layer->getObjectCount(), kStaying);

    std::atomic<int> running{2};
    // Only IDs cross threads: once added, an object may be closed and deleted at any frame.
    std::thread rebuilder([&] {
        Vector<SceneObject*> found;
        const uint64_t start = SDL_GetTicks();
        for (int i = 0; i < OrvalithTest::stressOps(5000) && SDL_GetTicks() - start < 1500; ++i) {
            layer->setSpatialGridCellSize(i % 3 == 0 ? 32 : i % 3 == 1 ? 64 : 48);
            layer->queryRegion(0, 0, 600, 600, found);
        }
        --running;
    });
    std::thread churner([&] {
        OrvalithTest::ObjectChurn churn(layer, 40, 11);
        const uint64_t start = SDL_GetTicks();
        for (int i = 0; i < OrvalithTest::stressOps(60000) && SDL_GetTicks() - start < 1500; ++i)
            churn.step(new (std::nothrow) Shuttle(&frame, 0, churn.place(500), churn.place(500), 70));
        --running;
    });

    int frames = 0, missed = 0, failedUpdates = 0;
    GridAudit total;
    const uint64_t start = SDL_GetTicks();
    while (running.load() > 0 && SDL_GetTicks() - start < 10000) {
        if (scene->update(0) != 0) ++failedUpdates;
        const GridAudit audit = auditGrid(layer);
        total.strays += audit.strays;
        total.misplaced += audit.misplaced;
        ++frame.number;
        renderLayer(-100, -100, 800, 800);
        for (const Shuttle* s : staying)
            if (s->drawnIn != frame.number) ++missed;
        ++frames;
    }
    rebuilder.join();
    churner.join();
    EXPECT_GT(frames, 0);
    EXPECT_EQ(failedUpdates, 0);
    EXPECT_EQ(frame.drawnTwice, 0) << "in " << frames << " frames";
    EXPECT_EQ(missed, 0) << "in " << frames << " frames";
    EXPECT_EQ(total.strays, 0) << "in " << frames << " frames";
    EXPECT_EQ(total.misplaced, 0) << "in " << frames << " frames";
    EXPECT_TRUE(scene->closeLayer(layerID));
}

// The application thread adds objects and places them at once while another thread's lookups apply
// the additions: each object is found where it was placed last, and the grid keeps no other place.
TEST_F(SceneLayerObjectThreadsTest, AnObjectPlacedRightAfterItsAddIsFoundWhereItWasPlaced) {
    std::atomic<bool> stop{false};
    std::thread syncer([&] {
        Vector<SceneObject*> found;
        const uint64_t start = SDL_GetTicks();
        for (int i = 0; i < OrvalithTest::stressOps(10000000) && !stop.load() && SDL_GetTicks() - start < 5000; ++i) {
            (void)layer->getObjectCount();
            layer->queryRegion(0, 0, 10, 10, found);
        }
    });
    std::mt19937 rng(5);
    std::vector<int> ids;
    int lost = 0, placed = 0, refused = 0, failedUpdates = 0;
    Vector<SceneObject*> found;
    const uint64_t start = SDL_GetTicks();
    for (int i = 0; i < OrvalithTest::stressOps(40000) && SDL_GetTicks() - start < 1500; ++i) {
        auto* object = new (std::nothrow) SceneObject();
        const int id = layer->addObject(object);
        if (id <= 0) {
            delete object;
            ++refused;
            continue;
        }
        float x = 0, y = 0;
        for (int step = 0; step < 4; ++step) {
            x = float(rng() % 2000);
            y = float(rng() % 2000);
            object->setSize(float(4 + step), 8);
            object->setPosition(x, y);
        }
        layer->queryRegion(x + 1, y + 1, 1, 1, found);
        if (std::find(found.begin(), found.end(), object) == found.end()) ++lost;
        ++placed;
        ids.push_back(id);
        if (ids.size() > 200) {
            layer->closeObject(ids.front());
            ids.erase(ids.begin());
        }
        if (i % 64 == 0 && scene->update(0) != 0) ++failedUpdates;
    }
    stop = true;
    syncer.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(failedUpdates, 0);
    EXPECT_GT(placed, 0);
    EXPECT_EQ(lost, 0) << "of " << placed;
    const GridAudit audit = auditGrid(layer);
    EXPECT_EQ(audit.strays, 0);
    EXPECT_EQ(audit.misplaced, 0);
}

namespace {
class NamedFactory : public ISceneObjectFactory {
public:
    SceneObject* createObject(const String&) override { return nullptr; }
};
}  // namespace

TEST_F(ObjectLayer, ObjectLayerKindAndTheFactory) {
    const int tiles = scene->createLayer("tiles", SLT_TILE, -1, 4, 4);
    const int empty = scene->createLayer("gone", SLT_OBJECT, -1, 0, 0);
    scene->closeLayer(empty);
    const struct {
        int id;
        bool object;
    } cases[] = {{layerID, true}, {tiles, false}, {empty, false}, {0, false}, {-1, false}, {99, false}};
    for (const auto& c : cases) EXPECT_EQ(scene->isObjectLayer(c.id), c.object) << c.id;

    EXPECT_EQ(scene->getObjectFactory(), nullptr);
    NamedFactory factory;
    scene->setObjectFactory(&factory);
    EXPECT_EQ(scene->getObjectFactory(), &factory);
    scene->setObjectFactory(nullptr);
    EXPECT_EQ(scene->getObjectFactory(), nullptr);
}
