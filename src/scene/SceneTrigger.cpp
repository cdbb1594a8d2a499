// Triggers of scene objects: the trigger list of an object and the trigger pass of an object
// layer, which reports enter, stay and exit events to the object's, the layer's and the scene's
// callbacks.
//
// Callbacks may change any trigger list, also the one being walked, and may add or close objects.
// The pass therefore walks a copy of the layer's object list and, per object, the numbers of the
// triggers that were there when the pass began: a trigger added, changed, disabled or enabled
// since has a later number and waits for the next pass, so callbacks that keep making triggers
// cannot keep a pass going. After every callback the pass finds its trigger again by number; one
// removed, changed or disabled meanwhile reports nothing more. All exits of a trigger are settled
// (pairs erased, cooldowns set) before any of them is sent.

#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "core/SpinLock.h"
#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"
#include "scene/ShapeGeometry.h"

namespace Orvalith {

namespace {

using TriggerState = SceneObject::PIMPL::TriggerState;
using TriggerList = Vector<TriggerState>;

constexpr int32_t kEnter = 0;
constexpr int32_t kStay = 1;
constexpr int32_t kExit = 2;

uint32_t typeHashOf(const String& name) {
    return name.empty() ? 0 : Main::Instance()->ITool()->xxHash(name.data(), name.size(), 0);
}

void addTypeHash(Vector<uint32_t>& list, const String& name) {
    const uint32_t h = typeHashOf(name);
    if (h == 0 || std::find(list.begin(), list.end(), h) != list.end()) return;
    list.push_back(h);
}

TriggerState* findTrigger(TriggerList& list, const String& name) {
    for (TriggerState& t : list)
        if (t.trigger.name == name) return &t;
    return nullptr;
}

TriggerState* findSerial(TriggerList& list, uint64_t serial) {
    for (TriggerState& t : list)
        if (t.serial == serial) return &t;
    return nullptr;
}

// The next trigger number; a pass runs the triggers numbered below the value it read at its start.
std::atomic<uint64_t> nextSerial{1};

uint64_t takeSerial() { return nextSerial.fetch_add(1, std::memory_order_relaxed); }

void sortByPriority(TriggerList& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const TriggerState& a, const TriggerState& b) { return a.trigger.priority < b.trigger.priority; });
}

// Milliseconds of this step, truncated; a NaN, negative or zero step gives 0.
int32_t stepMilliseconds(float deltaTime) {
    const float ms = deltaTime * 1000.0f;
    if (!(ms > 0.0f)) return 0;
    if (ms >= float(INT_MAX)) return INT_MAX;
    return static_cast<int32_t>(ms);
}

// One event to the object's, the layer's and the scene's callbacks, in that order; each callback
// is read just before its call, since an earlier one may have changed it.
void sendEvent(Scene* scene, SceneLayerObject* layer, const SceneTriggerEvent& event) {
    SceneObject::PIMPL& self = *event.self->impl();
    if (self.onTriggerEvent) Internal::callApplication([&] { self.onTriggerEvent(event, self.onTriggerUserData); });
    SceneTriggerCallback layerCallback;
    void* layerData;
    {
        SceneLayerObject::PIMPL_Object& p = *layer->objectImpl();
        SpinGuard guard(p.lock);
        layerCallback = p.onTriggerEvent;
        layerData = p.onTriggerUserData;
    }
    if (layerCallback) Internal::callApplication([&] { layerCallback(event, layerData); });
    Scene::PIMPL& s = *scene->impl();
    if (s.onTriggerEvent) Internal::callApplication([&] { s.onTriggerEvent(event, s.onTriggerUserData); });
}

}  // namespace

// ---- SceneObjectTrigger and the trigger list ------------------------------------------------------

void SceneObjectTrigger::addIncludeType(const String& typeName) { addTypeHash(includeTypes, typeName); }
void SceneObjectTrigger::addExcludeType(const String& typeName) { addTypeHash(excludeTypes, typeName); }

bool SceneObject::addTrigger(const SceneObjectTrigger& trigger) {
    if (trigger.name.empty() || findTrigger(pImpl->triggers, trigger.name)) return false;
    pImpl->triggers.push_back(TriggerState{trigger, {}, takeSerial()});
    sortByPriority(pImpl->triggers);
    return true;
}

bool SceneObject::updateTrigger(const SceneObjectTrigger& trigger) {
    if (trigger.name.empty()) return false;
    TriggerState* state = findTrigger(pImpl->triggers, trigger.name);
    if (!state) return false;
    state->trigger = trigger;
    state->runtime.reset();
    state->serial = takeSerial();
    sortByPriority(pImpl->triggers);
    return true;
}

bool SceneObject::removeTrigger(const String& name) {
    TriggerList& list = pImpl->triggers;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->trigger.name == name) {
            list.erase(it);
            return true;
        }
    return false;
}

bool SceneObject::getTrigger(const String& name, SceneObjectTrigger* out) const {
    if (!out) return false;
    const TriggerState* state = findTrigger(pImpl->triggers, name);
    if (!state) return false;
    *out = state->trigger;
    return true;
}

int SceneObject::getTriggerCount() const { return static_cast<int>(pImpl->triggers.size()); }

void SceneObject::clearTriggers() { pImpl->triggers.clear(); }

bool SceneObject::setTriggerEnabled(const String& name, bool enabled) {
    TriggerState* state = findTrigger(pImpl->triggers, name);
    if (!state) return false;
    // Turned off or on, it is a changed trigger: a pass that runs finds it no more, whatever is
    // done to it afterwards, and it takes part from the next pass.
    if (state->trigger.enabled != enabled) state->serial = takeSerial();
    state->trigger.enabled = enabled;
    if (!enabled) state->runtime.reset();
    return true;
}

void SceneObject::setOnTriggerEvent(void (*callback)(const SceneTriggerEvent&, void*), void* userData) {
    pImpl->onTriggerEvent = callback;
    pImpl->onTriggerUserData = userData;
}

// ---- The trigger pass -------------------------------------------------------------------------------

void SceneLayerObject::PIMPL_Object::buildTriggerWorldAABB(const SceneObject* object, const SceneObjectTrigger& trigger,
                                                           Physics::AABB& out) {
    if (!object) {
        out = Physics::AABB{};
        return;
    }
    bool inverted = false;
    const Physics::AABB local = Internal::localShapeBox(trigger.shape, inverted);
    const Internal::OwnerFrame frame(object);
    // The pass takes an ellipse by the corners of its box.
    out = Internal::worldShapeBox(trigger.shape, local, frame, 0);
}

bool SceneLayerObject::PIMPL_Object::triggerPairOverlaps(const SceneObject* self, const SceneObjectTrigger& trigger,
                                                         const Physics::AABB& world, const SceneObject* other) {
    if (!self || !other) return false;
    if (!Physics::overlapsAABB(world, other->getShape().aabb, nullptr)) return false;
    if (trigger.collisionMode == PCM_AABB) return true;
    return Physics::overlapsObjectTrigger(self, trigger.shape, other, trigger.collisionMode, nullptr);
}

namespace {

// The state of one pass over one layer.
struct TriggerPass {
    Scene* scene;
    SceneLayerObject* layer;
    const SceneLayerContext& ctx;
    int32_t dt;
    uint32_t step;
    Vector<SceneObject*>& candidates;

    // Runs the object's trigger of that number, when it is still there.
    void run(SceneObject* object, uint64_t serial);
    // The trigger after a callback: null when it was removed, changed or disabled meanwhile.
    static TriggerState* refind(SceneObject* object, uint64_t serial) {
        TriggerState* state = findSerial(object->impl()->triggers, serial);
        return state && state->trigger.enabled ? state : nullptr;
    }
    void collectTargets(int32_t targetLayer, Vector<int32_t>& out) const {
        out.clear();
        if (targetLayer < 0) {
            out.push_back(ctx.layerID);
        } else if (targetLayer == 0) {
            const int count = scene->getLayerCount(static_cast<eSceneLayerType>(0));
            for (int id = 1; id <= count; ++id)
                if (scene->isObjectLayer(id)) out.push_back(id);
        } else if (scene->isObjectLayer(targetLayer)) {
            out.push_back(targetLayer);
        }
    }
};

void TriggerPass::run(SceneObject* object, uint64_t serial) {
    TriggerState* state = findSerial(object->impl()->triggers, serial);
    if (!state) return;
    if (!state->trigger.enabled) {
        state->runtime.reset();
        return;
    }
    SceneObject::PIMPL::TriggerRuntime* rt = &state->runtime;
    if (dt > 0)
        for (auto it = rt->cooldowns.begin(); it != rt->cooldowns.end();) {
            if (it->second > step) {
                it->second -= step;
                ++it;
            } else {
                it = rt->cooldowns.erase(it);
            }
        }
    Physics::AABB world;
    SceneLayerObject::PIMPL_Object::buildTriggerWorldAABB(object, state->trigger, world);
    rt->seen.clear();
    // The events' name, which outlives the trigger.
    const String name = state->trigger.name;

    Vector<int32_t> targets;
    collectTargets(state->trigger.targetLayer, targets);
    for (int32_t targetID : targets) {
        SceneLayerObject* target = scene->accessLayerObject(targetID);
        if (!target) continue;
        {
            SceneLayerObject::PIMPL_Object& t = *target->objectImpl();
            SpinGuard guard(t.lock);
            t.grid.queryRegion(world.minX, world.minY, std::max(0.001f, world.maxX - world.minX),
                               std::max(0.001f, world.maxY - world.minY), candidates);
        }
        // A callback may run another pass that reuses the scratch; this loop keeps its own list.
        Vector<SceneObject*> found;
        found.swap(candidates);
        for (SceneObject* other : found) {
            if (!other || other->isPendingDestruction()) continue;
            const SceneObjectTrigger& trigger = state->trigger;
            if (other == object && trigger.ignoreSelf) continue;
            SceneObject::PIMPL& o = *other->impl();
            if (o.id < 1) continue;
            if (o.typeHash == 0 && !o.type.empty()) o.typeHash = typeHashOf(o.type);
            if (!Physics::matchTypeHash(o.typeHash, trigger.includeTypes, trigger.excludeTypes) ||
                !SceneLayerObject::PIMPL_Object::triggerPairOverlaps(object, trigger, world, other))
                continue;
            const uint64_t key = o.serial;
            rt->seen.insert(key);
            SceneTriggerEvent event{kEnter, ctx.layerID, targetID, object, other, name.c_str(), 0};
            auto pair = rt->pairs.find(key);
            if (pair != rt->pairs.end()) {
                SceneObject::PIMPL::TriggerPairState& ps = pair->second;
                if (dt > 0) ps.dwellMs = ps.dwellMs > UINT32_MAX - step ? UINT32_MAX : ps.dwellMs + step;
                if (ps.stayFired || ps.dwellMs < trigger.stayTimeMs) continue;
                ps.stayFired = true;
                event.type = kStay;
                event.dwellMs = ps.dwellMs;
            } else if (rt->cooldowns.count(key)) {
                continue;
            } else {
                rt->pairs.emplace(key, SceneObject::PIMPL::TriggerPairState{.layerID = targetID, .objectID = o.id});
            }
            sendEvent(scene, layer, event);
            state = refind(object, serial);
            if (!state) {
                candidates.swap(found);
                return;
            }
            rt = &state->runtime;
        }
        candidates.swap(found);
    }

    // Exits: settled first, sent afterwards, so callbacks never see a half-walked pair table.
    struct Exit {
        uint64_t serial;
        uint32_t dwellMs;
        int32_t layerID, objectID;
    };
    Vector<Exit> exits;
    const uint32_t cooldown = static_cast<uint32_t>(state->trigger.cooldownMs);
    for (auto it = rt->pairs.begin(); it != rt->pairs.end();) {
        if (rt->seen.count(it->first)) {
            ++it;
            continue;
        }
        exits.push_back({it->first, it->second.dwellMs, it->second.layerID, it->second.objectID});
        if (cooldown != 0) rt->cooldowns[it->first] = cooldown;
        it = rt->pairs.erase(it);
    }
    for (const Exit& exit : exits) {
        SceneLayerObject* holder = scene->accessLayerObject(exit.layerID);
        SceneObject* other = holder ? holder->getObjectByID(exit.objectID) : nullptr;
        // Another object may hold its layer and ID by now, or the object was closed (inside the
        // update pass the lookup still finds it).
        if (other && (other->impl()->serial != exit.serial || other->isPendingDestruction())) other = nullptr;
        const SceneTriggerEvent event{kExit, ctx.layerID, exit.layerID, object, other, name.c_str(), exit.dwellMs};
        sendEvent(scene, layer, event);
        if (!refind(object, serial)) return;
    }
}

}  // namespace

void SceneLayerObject::PIMPL_Object::updateTriggers(Scene* scene, SceneLayerObject* layer, const SceneLayerContext& ctx) {
    if (!scene || !layer) return;
    const int32_t dt = stepMilliseconds(ctx.deltaTime);
    const uint64_t firstLate = nextSerial.load(std::memory_order_relaxed);
    // The objects live at the start of the pass, each scanned once, whatever callbacks add or close.
    Vector<SceneObject*> walk;
    walk.swap(triggerWalk);
    {
        SpinGuard guard(lock);
        walk.assign(objects.begin(), objects.end());
    }
    Vector<SceneObject*> scratch;
    scratch.swap(triggerCandidates);
    Vector<uint64_t> order;
    order.swap(triggerOrder);
    TriggerPass pass{scene, layer, ctx, dt, dt > 0 ? uint32_t(dt) : 0u, scratch};
    for (SceneObject* object : walk) {
        if (!object || object->isPendingDestruction()) continue;
        // In priority order as the object's turn comes; later changes do not reorder it.
        order.clear();
        for (const TriggerState& t : object->impl()->triggers)
            if (t.serial < firstLate) order.push_back(t.serial);
        for (uint64_t serial : order) pass.run(object, serial);
    }
    walk.clear();
    walk.swap(triggerWalk);
    scratch.swap(triggerCandidates);
    order.swap(triggerOrder);
}

}  // namespace Orvalith
