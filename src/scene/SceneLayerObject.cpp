// The object layer: queued adds and closes, sync points, lookups, region queries, the update pass
// and teardown.

#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include <SDL3/SDL_timer.h>

#include <algorithm>

#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"

namespace Orvalith {

namespace {

// Holds one guarded operation of a layer for its scope.
class OpGuard {
public:
    explicit OpGuard(SceneLayerObject::PIMPL_Object* p) : impl(p && p->tryBeginOp() ? p : nullptr) {}
    ~OpGuard() {
        if (impl) impl->endOp();
    }
    explicit operator bool() const { return impl != nullptr; }
    OpGuard(const OpGuard&) = delete;
    OpGuard& operator=(const OpGuard&) = delete;

private:
    SceneLayerObject::PIMPL_Object* impl;
};

const char* nameOf(const SceneLayerObject* layer) {
    return layer ? layer->impl()->name.c_str() : "unknown";
}

}  // namespace

// ---- Private part -----------------------------------------------------------------------------

SceneLayerObject::PIMPL_Object::PIMPL_Object(int cellSize) : grid(cellSize) {}

SceneLayerObject::PIMPL_Object::~PIMPL_Object() {
    grid.clear();
    // Also when the application deletes a layer of its own: the objects' destructors are its code.
    for (Vector<SceneObject*>* list : {&objects, &destroyed, &pendingAdd})
        for (SceneObject* object : *list) Internal::callApplication([object] { delete object; });
}

bool SceneLayerObject::PIMPL_Object::tryBeginOp() {
    if (destroying.load()) return false;
    activeOps.fetch_add(1);
    if (destroying.load()) {
        activeOps.fetch_sub(1);
        return false;
    }
    return true;
}

void SceneLayerObject::PIMPL_Object::endOp() { activeOps.fetch_sub(1); }

void SceneLayerObject::PIMPL_Object::syncIfSafe(SceneLayerObject* layer) {
    SpinGuard guard(lock);
    if (!iterating) applyStructuralChangesLocked(layer);
}

void SceneLayerObject::PIMPL_Object::applyStructuralChanges(SceneLayerObject* layer) {
    SpinGuard guard(lock);
    applyStructuralChangesLocked(layer);
}

void SceneLayerObject::PIMPL_Object::applyStructuralChangesLocked(SceneLayerObject* layer) {
    if (pendingClose.empty() && pendingAdd.empty()) return;

    // Closures. Every object in pendingClose is live and marked, and only those are marked, so one
    // compaction takes them all out of objects in O(objects).
    closedIDs.clear();
    if (!pendingClose.empty()) {
        objects.erase(std::remove_if(objects.begin(), objects.end(),
                                     [](const SceneObject* o) { return o->isPendingDestruction(); }),
                      objects.end());
        if (!transposedTiles.empty())
            transposedTiles.erase(std::remove_if(transposedTiles.begin(), transposedTiles.end(),
                                                 [](const SceneObject* o) { return o->isPendingDestruction(); }),
                                  transposedTiles.end());
        for (SceneObject* object : pendingClose) {
            grid.removeObject(object);
            SceneObject::PIMPL& o = *object->impl();
            if (o.id != 0) {
                auto found = idMap.find(o.id);
                if (found != idMap.end() && found->second == object) {
                    idMap.erase(found);
                    if (o.id >= 1) closedIDs.push_back(o.id);
                }
            }
            o.setOwner(nullptr);
            destroyed.push_back(object);
        }
        pendingClose.clear();
        std::sort(closedIDs.begin(), closedIDs.end());
    }

    // Additions. An explicit ID is refused when a live object held it before this sync (even one
    // closed just now) or an object added in this sync holds it.
    const uint64_t firstSequence = nextSequence;
    auto taken = [&](int32_t id) {
        auto it = idMap.find(id);
        if (it != idMap.end() && it->second && (id >= 1 || it->second->impl()->sequence >= firstSequence)) return true;
        return std::binary_search(closedIDs.begin(), closedIDs.end(), id);
    };
    // After a large load the queued objects, made long before, are out of the caches: each is
    // fetched a few turns ahead, its private part once its own pointer has arrived.
    constexpr size_t kAhead = 8;
    const size_t queued = pendingAdd.size();
    for (size_t i = 0; i < queued; ++i) {
        if (i + 2 * kAhead < queued && pendingAdd[i + 2 * kAhead]) __builtin_prefetch(pendingAdd[i + 2 * kAhead]);
        if (i + kAhead < queued && pendingAdd[i + kAhead]) {
            const char* ahead = reinterpret_cast<const char*>(pendingAdd[i + kAhead]->impl());
            for (size_t at = 0; at < sizeof(SceneObject::PIMPL); at += 64) __builtin_prefetch(ahead + at, 1);
        }
        SceneObject* object = pendingAdd[i];
        if (!object) continue;
        SceneObject::PIMPL& o = *object->impl();
        // The place its ID held when accepted goes when the object came to another ID meanwhile.
        if (pendingAddIDs[i] != o.id) forgetQueuedID(pendingAddIDs[i]);
        if (o.id != 0 && taken(o.id)) {
            forgetQueuedID(o.id);
            sceneLog(LL_WARNING, "[SCENE] Warning: duplicate object ID '%d' in layer '%s'. Skipping object '%s'.\n",
                         o.id, nameOf(layer), o.name.c_str());
            destroyed.push_back(object);
            continue;
        }
        // The box was computed when the object was accepted and since then only under lock: the
        // application thread may still be placing the object.
        o.setOwner(layer);
        o.snapshotFrameStart();
        o.sequence = nextSequence++;
        if (!grid.registerObject(object)) {
            const Physics::AABB& b = o.shape.aabb;
            sceneLog(LL_WARNING,
                         "[SCENE] Warning: object '%s' (ID %d) discarded from layer '%s' due to invalid/oversized AABB "
                         "[%.3f, %.3f, %.3f, %.3f].\n",
                         o.name.c_str(), o.id, nameOf(layer), double(b.minX), double(b.minY), double(b.maxX),
                         double(b.maxY));
            o.setOwner(nullptr);
            forgetQueuedID(o.id);
            destroyed.push_back(object);
            continue;
        }
        objects.push_back(object);
        if (o.gid & SCENE_GID_FLIP_D) transposedTiles.push_back(object);
        if (o.id != 0) registerID(o.id, object);
    }
    pendingAdd.clear();
    pendingAddIDs.clear();
}

void SceneLayerObject::PIMPL_Object::forgetQueuedID(int32_t id) {
    if (id <= 0) return;
    auto it = idMap.find(id);
    if (it != idMap.end() && !it->second) idMap.erase(it);
}

bool SceneLayerObject::PIMPL_Object::idExistsLocked(int32_t id) const {
    if (id <= 0) return false;
    return idMap.count(id) != 0;
}

int32_t SceneLayerObject::PIMPL_Object::allocateID() {
    const int32_t id = nextID;
    nextID = nextID == INT32_MAX ? kFirstAutomaticID : nextID + 1;
    return id;
}

bool SceneLayerObject::PIMPL_Object::registerID(int32_t id, SceneObject* object) {
    if (!object || id == 0) return false;
    // A queued object's positive ID holds its place already.
    auto [it, added] = idMap.emplace(id, object);
    if (added) return true;
    if (it->second) return false;
    it->second = object;
    return true;
}

void SceneLayerObject::PIMPL_Object::copyObjects(SceneLayerObject* layer, Vector<SceneObject*>& out) {
    SpinGuard guard(lock);
    if (!iterating) applyStructuralChangesLocked(layer);
    out.assign(objects.begin(), objects.end());
}

int SceneLayerObject::PIMPL_Object::gridCellSize() {
    SpinGuard guard(lock);
    return grid.cellSize;
}

ObjectPlacement::ObjectPlacement(SceneObject* placed)
    : object(placed), layer(placed->impl()->claimedBy.load(std::memory_order_acquire)) {
    if (layer && !layer->objectImpl()->tryBeginOp()) layer = nullptr;
    if (layer) layer->objectImpl()->lock.lock();
    SceneObject::PIMPL& o = *object->impl();
    o.prevAABB = o.shape.aabb;
}

ObjectPlacement::~ObjectPlacement() {
    SceneObject::PIMPL& o = *object->impl();
    o.computeBounds();
    if (!layer) return;
    SceneLayerObject::PIMPL_Object& p = *layer->objectImpl();
    // A queued object enters the grid at its sync, a closed one has left it.
    if (o.owner() == layer) p.grid.updateObject(object, o.prevAABB);
    p.lock.unlock();
    p.endOp();
}

void SceneLayerObject::PIMPL_Object::onObjectChanged() {
    OpGuard op(this);
    if (!op) return;
    SpinGuard guard(lock);
    ++renderChanges;
}

void SceneLayerObject::PIMPL_Object::cleanupDestroyed() {
    Vector<SceneObject*> gone;
    {
        SpinGuard guard(lock);
        if (destroyed.empty()) return;
        gone.swap(destroyed);
    }
    // Outside the lock: an application destructor may call back into the layer.
    for (SceneObject* object : gone) Internal::callApplication([object] { delete object; });
}

void SceneLayerObject::PIMPL_Object::prepareForDestroy(SceneLayerObject* layer) {
    destroying.store(1);
    // SDL's clock rather than the kit's timer: teardown also runs while the facade shuts down, and
    // the waiting must be reported even when the application never started the timer.
    const uint64_t start = SDL_GetTicks();
    uint64_t lastWarning = start;
    while (activeOps.load() != 0) {
        const uint64_t now = SDL_GetTicks();
        if (now - lastWarning >= 2000) {
            const unsigned int ops = static_cast<unsigned int>(activeOps.load());
            sceneLog(LL_WARNING, "[SCENE] Warning: waiting %llu ms for object layer '%s' teardown (%u active op%s).\n",
                     static_cast<unsigned long long>(now - start), nameOf(layer), ops, ops == 1 ? "" : "s");
            lastWarning = now;
        }
        SDL_Delay(1);
    }
    // Everything the layer holds is deleted with it, so the queues are dropped rather than applied:
    // registering queued objects in the grid and the ID map only to delete them costs a level's
    // close as much as its load. Queued objects stay in pendingAdd and closed ones in objects, for
    // the destructor to delete each once.
    SpinGuard guard(lock);
    pendingClose.clear();
}

SceneLayerObject::PIMPL_Object::UpdatePass::UpdatePass(SceneLayerObject* layer) : layer(layer) {
    PIMPL_Object& p = *layer->objectImpl();
    SpinGuard guard(p.lock);
    ++p.iterating;
}

SceneLayerObject::PIMPL_Object::UpdatePass::~UpdatePass() {
    PIMPL_Object& p = *layer->objectImpl();
    SpinGuard guard(p.lock);
    // An update run by a hook of an outer update of this layer leaves the set to that one, whose
    // walk is still going.
    if (--p.iterating == 0) p.applyStructuralChangesLocked(layer);
}

int SceneLayerObject::PIMPL_Object::updateObjects(Scene* scene, SceneLayerContext& ctx) {
    // Nothing changes objects inside the update pass, so walking it by index is safe even when a
    // hook adds, closes or looks up objects.
    int count = 0;
    bool snapshotsChanged = false;
    for (size_t i = 0; i < objects.size(); ++i) {
        SceneObject* object = objects[i];
        if (object->isPendingDestruction()) continue;
        // Interpolated drawing starts from the snapshots: counted as the first one changes, so a
        // hook that throws leaves the render pass knowing.
        if (object->impl()->snapshotFrameStart() && !snapshotsChanged) {
            snapshotsChanged = true;
            SpinGuard guard(lock);
            ++renderChanges;
        }
        Internal::callApplication([&] { object->update(scene, ctx); });
        ++count;
    }
    return count;
}

// ---- SceneLayerObject ---------------------------------------------------------------------------

SceneLayerObject::SceneLayerObject(const String& name, int cellSize)
    : SceneLayer(name), pImplObject(new (std::nothrow) PIMPL_Object(cellSize)) {
    if (!pImplObject) Internal::fatalError("Out of memory for SceneLayerObject allocation.");
    impl()->kind = SLT_OBJECT;
}

SceneLayerObject::~SceneLayerObject() {
    pImplObject->prepareForDestroy(this);
    delete pImplObject;
}

eSceneLayerType SceneLayerObject::getType() const { return SLT_OBJECT; }

int SceneLayerObject::update(Scene* scene, SceneLayerContext& ctx) {
    // Also when the application runs the layer itself: a pass of its scene. The layer's own
    // update pass ends (with its sync) inside it, the scene still there.
    ScenePass pass(this);
    PIMPL_Object::UpdatePass updating(this);
    ctx.object.objectCount = pImplObject->updateObjects(scene, ctx);
    if (ctx.layerID > 0) pImplObject->updateTriggers(scene, this, ctx);
    if (onUpdateEnd) Internal::callApplication([&] { onUpdateEnd(ctx); });
    return 0;
}

int SceneLayerObject::render(Scene* scene, SceneLayerContext& ctx) {
    ScenePass pass(this);
    pImplObject->syncIfSafe(this);
    ctx.object.objectCount = pImplObject->renderObjects(scene, ctx);
    if (onRenderEnd) Internal::callApplication([&] { onRenderEnd(ctx); });
    return 0;
}

int SceneLayerObject::setSize(float width, float height) {
    impl()->totalWidth = width;
    impl()->totalHeight = height;
    return 1;
}

void SceneLayerObject::setRenderOrderMode(eSceneObjectRenderOrder mode) { pImplObject->renderOrder = mode; }

eSceneObjectRenderOrder SceneLayerObject::getRenderOrderMode() const {
    return static_cast<eSceneObjectRenderOrder>(pImplObject->renderOrder);
}

int SceneLayerObject::addObject(SceneObject* object) {
    if (!object) return -1;
    OpGuard op(pImplObject);
    if (!op) return -1;
    SceneObject::PIMPL& o = *object->impl();
    // One layer at a time owns an object: a second add (to any layer) while it is live, queued or
    // waiting for deletion would delete it twice.
    SceneLayerObject* unclaimed = nullptr;
    if (!o.claimedBy.compare_exchange_strong(unclaimed, this)) return -1;
    o.typeHash = o.type.empty() ? 0 : Main::Instance()->ITool()->xxHash(o.type.data(), o.type.size(), 0);

    PIMPL_Object& p = *pImplObject;
    SpinGuard guard(p.lock);
    // From now on the box changes only under this lock (ObjectPlacement), so it is computed here,
    // by the thread handing the object over, rather than by the sync, which may run on another
    // thread while the application places the object.
    o.computeBounds();
    o.snapshotFrameStart();
    if (o.id == 0) {
        int32_t id;
        do id = p.allocateID();
        while (p.idExistsLocked(id));
        o.id = id;
    } else if (p.idExistsLocked(o.id)) {
        o.claimedBy.store(nullptr);
        return fail(-1, LL_WARNING, "[SCENE] Warning: duplicate object ID '%d' in layer '%s'. Object '%s' was not added.\n",
                    o.id, impl()->name.c_str(), o.name.c_str());
    }
    p.pendingAdd.push_back(object);
    p.pendingAddIDs.push_back(o.id);
    if (o.id > 0) p.idMap.emplace(o.id, nullptr);
    return o.id;
}

int SceneLayerObject::closeObject(int id) {
    OpGuard op(pImplObject);
    if (!op) return 0;
    SceneObject* object = getObjectByID(id);
    if (!object) return 0;
    SceneObject::PIMPL& o = *object->impl();
    SpinGuard guard(pImplObject->lock);
    if (o.pendingDestruction.load()) return 1;
    o.pendingDestruction.store(true);
    pImplObject->pendingClose.push_back(object);
    ++pImplObject->renderChanges;
    return 1;
}

SceneObject* SceneLayerObject::getObjectByID(int id) {
    OpGuard op(pImplObject);
    if (!op) return nullptr;
    pImplObject->syncIfSafe(this);
    SpinGuard guard(pImplObject->lock);
    auto it = pImplObject->idMap.find(id);
    return it == pImplObject->idMap.end() ? nullptr : it->second;
}

int SceneLayerObject::getObjectCount() {
    OpGuard op(pImplObject);
    if (!op) return 0;
    pImplObject->syncIfSafe(this);
    SpinGuard guard(pImplObject->lock);
    return static_cast<int>(pImplObject->objects.size());
}

namespace {

// The first live object (or every one, into out) whose field equals text.
template <class Field>
SceneObject* findObjects(SceneLayerObject* layer, const String& text, Vector<SceneObject*>* out, Field field) {
    if (out) out->clear();
    if (text.empty()) return nullptr;
    SceneLayerObject::PIMPL_Object* p = layer->objectImpl();
    OpGuard op(p);
    if (!op) return nullptr;
    p->syncIfSafe(layer);
    SpinGuard guard(p->lock);
    for (SceneObject* object : p->objects) {
        if (object->isPendingDestruction() || field(object) != text) continue;
        if (!out) return object;
        out->push_back(object);
    }
    return nullptr;
}

const String& typeOf(const SceneObject* o) { return o->getType(); }
const String& nameOfObject(const SceneObject* o) { return o->getName(); }

}  // namespace

SceneObject* SceneLayerObject::findFirstByType(const String& type) { return findObjects(this, type, nullptr, typeOf); }
SceneObject* SceneLayerObject::findFirstByName(const String& name) {
    return findObjects(this, name, nullptr, nameOfObject);
}
void SceneLayerObject::findAllByType(const String& type, Vector<SceneObject*>& out) {
    findObjects(this, type, &out, typeOf);
}
void SceneLayerObject::findAllByName(const String& name, Vector<SceneObject*>& out) {
    findObjects(this, name, &out, nameOfObject);
}

void SceneLayerObject::queryRegion(float x, float y, float w, float h, Vector<SceneObject*>& out) {
    OpGuard op(pImplObject);
    if (!op) {
        out.clear();
        return;
    }
    pImplObject->syncIfSafe(this);
    SpinGuard guard(pImplObject->lock);
    pImplObject->grid.queryRegion(x, y, w, h, out);
}

void SceneLayerObject::setSpatialGridCellSize(int size) {
    OpGuard op(pImplObject);
    if (!op) return;
    PIMPL_Object& p = *pImplObject;
    int accepted = 0;
    int used;
    {
        SpinGuard guard(p.lock);
        p.grid.cellSize = size > 0 ? size : 64;
        used = p.grid.cellSize;
        p.grid.clear();
        for (SceneObject* object : p.objects)
            if (!object->isPendingDestruction() && p.grid.registerObject(object)) ++accepted;
    }
    sceneLog(LL_INFO, "[SCENE] Info: object layer '%s' spatial Grid cell size set to %d. Rebuilt %d objects.\n",
            impl()->name.c_str(), used, accepted);
}

void SceneLayerObject::setOnTriggerEvent(SceneTriggerCallback callback, void* userData) {
    OpGuard op(pImplObject);
    if (!op) return;
    SpinGuard guard(pImplObject->lock);
    pImplObject->onTriggerEvent = callback;
    pImplObject->onTriggerUserData = userData;
}

bool Scene::isObjectLayer(int layerID) const { return PIMPL::kindOf(pImpl->layerAt(layerID)) == SLT_OBJECT; }

void Scene::setObjectFactory(ISceneObjectFactory* factory) { pImpl->objectFactory = factory; }

ISceneObjectFactory* Scene::getObjectFactory() const { return pImpl->objectFactory; }

}  // namespace Orvalith
