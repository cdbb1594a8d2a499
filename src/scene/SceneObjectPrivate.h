#pragma once
// Private state of SceneObject. The field order and types are shared with the level reader and
// writer, which fill and read them directly. Code that changes the fields of an object already in
// a layer calls recalculateBounds afterwards: the layer's grid and render pass learn of changes
// through it (or through the setters).

#include <Orvalith/SceneObject.h>

#include <atomic>
#include <cstdint>
#include <unordered_set>

namespace Orvalith {

struct SceneTriggerEvent;

// Shape kinds of SceneShapeData::kind.
enum eSceneShapeKind : int {
    SSK_RECTANGLE = 0,
    SSK_ELLIPSE = 1,
    SSK_POINT = 2,
    SSK_POLYGON = 3,
    SSK_POLYLINE = 4,
    SSK_TILE = 5
};

class SceneObject::PIMPL {
public:
    // Run-time state of one trigger: the other objects inside, keyed by their serial, the pairs
    // cooling down after an exit, and the pairs found in the current pass.
    struct TriggerPairState {
        uint32_t dwellMs = 0;  // saturates at 4294967295
        bool stayFired = false;
        // Where the other object was found; its exit names what holds that place only while it
        // is that very object (the same serial).
        int32_t layerID = 0;
        int32_t objectID = 0;
    };
    struct TriggerRuntime {
        UnorderedMap<uint64_t, TriggerPairState> pairs;
        UnorderedMap<uint64_t, uint32_t> cooldowns;
        std::unordered_set<uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>, stl_allocator<uint64_t>> seen;
        void reset() {
            pairs.clear();
            cooldowns.clear();
            seen.clear();
        }
    };
    struct TriggerState {
        SceneObjectTrigger trigger;
        TriggerRuntime runtime;
        // Given anew by every add and change (disabling and enabling too), rising across all
        // objects: a trigger pass runs only the triggers numbered before it started, and finds
        // them again by it after a callback.
        uint64_t serial = 0;
    };

    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    uint32_t gid = 0;  // low 28 bits the tile ID, top 4 bits the flip flags; 0 = no tile
    bool visible = true;
    int32_t id = 0;
    String type;
    uint32_t typeHash = 0;  // XXH32 of type with seed 0; 0 for an empty type
    String name;
    String templateRef;
    float rotation = 0.0f;  // degrees, clockwise on screen
    SceneShapeData shape;
    uint32_t shapeColor = 0x808080FF;
    UnorderedMap<String, String> properties;
    SceneLayerObject* ownerLayer = nullptr;
    int32_t ownerLayerID = -1;  // remembered by the camera-target operations
    Physics::AABB prevAABB;
    Physics::AABB frameStartAABB;
    float frameStartX = 0.0f;
    float frameStartY = 0.0f;
    float frameStartWidth = 0.0f;
    float frameStartHeight = 0.0f;
    float frameStartRotation = 0.0f;
    uint64_t sequence = 0;  // insertion number inside the layer (draw-order tie-break)
    // Written by closeObject, possibly from another thread, while passes read it.
    std::atomic<bool> pendingDestruction{false};
    void (*onTriggerEvent)(const SceneTriggerEvent&, void*) = nullptr;
    void* onTriggerUserData = nullptr;
    Vector<TriggerState> triggers;  // in priority order
    // The layer that accepted the object in addObject; set once, so no second layer (or second
    // add) can own it too.
    std::atomic<SceneLayerObject*> claimedBy{nullptr};
    // The draw order the object last held a place in, with that place (written by the render
    // pass, which starts sorting from the last order: it is mostly still right).
    uint64_t renderStamp = 0;
    uint32_t renderIndex = 0;
    // Given at construction, never twice in a process: a trigger knows by it the very object it
    // holds, which no later object taking the same layer and ID shares.
    uint64_t serial = 0;

    // Recomputes shape.aabb without telling the owning layer (the layer itself calls this while
    // it holds its lock; the setters through ObjectPlacement).
    void computeBounds();
    // False when the snapshot equals the one before (NaN fields always count as changed).
    bool snapshotFrameStart();

    // The owning layer changes at syncs, which other threads' queries may run while the
    // application thread draws or moves the object: both sides go through atomic accesses.
    SceneLayerObject* owner() const { return __atomic_load_n(&ownerLayer, __ATOMIC_RELAXED); }
    // Sets the owner and forgets the remembered layer ID.
    void setOwner(SceneLayerObject* layer) {
        __atomic_store_n(&ownerLayer, layer, __ATOMIC_RELAXED);
        __atomic_store_n(&ownerLayerID, -1, __ATOMIC_RELAXED);
    }
    // Default drawing: the tile of a tile object, the outline of a shape (colour 0: shapeColor).
    // 1 when drawn, 0 when not.
    int renderTile(Scene* scene, const SceneLayerContext& ctx);
    int renderShape(Scene* scene, const SceneLayerContext& ctx, uint32_t colour);
};

}  // namespace Orvalith
