#pragma once
// Private state of the object layer: its objects, the queues that defer every change of the object
// set to a sync point, and the guard that makes teardown wait for running operations.
//
// The object set changes only at a sync: the end of each update pass, the start of each render
// pass, the start of every query (unless made inside the update pass) and teardown.
// Hooks, trigger callbacks and other threads may add and close objects at any time; their
// requests wait in pendingAdd and pendingClose. An object's pointer thus stays valid at least
// until the end of the scene update that follows its removal.
//
// lock guards objects, the queues, destroyed, idMap, grid, the trigger callback and iterating, and
// the placement (position, size, box) of every object the layer accepted: the application thread
// moves objects inside an ObjectPlacement, so the guarded operations of other threads read each
// box whole and in step with the grid cells that hold it. The lock is held only for short sections
// and never while a hook, a draw call or a callback runs: a hook may call back into the layer, and
// the lock is not reentrant.

#include <Orvalith/Scene.h>
#include <Orvalith/SceneObject.h>

#include <atomic>
#include <cstdint>

#include "core/SpinLock.h"
#include "scene/ScenePrivate.h"
#include "scene/SpatialGrid.h"

namespace Orvalith {

// One object to draw, with its interpolated box and the keys of the draw orders.
struct RenderSortEntry {
    SceneObject* object;
    float x, y, width, height;
    float rotation;
    float screenX, screenY;
    float sortY;
    int32_t z;
    uint64_t sequence;
};

// An entry's place in the draw order: the keys of the layer's order, compared as (primary,
// secondary, sequence), and the entry's index.
struct RenderSortKey {
    uint64_t primary, secondary, sequence;
    uint32_t entry;
};

class SceneLayerObject::PIMPL_Object : public CMemAllocator {
public:
    static constexpr int32_t kFirstAutomaticID = 16384;

    explicit PIMPL_Object(int cellSize);
    // Deletes every object still in objects, destroyed or pendingAdd.
    ~PIMPL_Object();

    SpatialGrid grid;
    Vector<SceneObject*> objects;       // live, in insertion order
    Vector<SceneObject*> destroyed;     // taken out; deleted by cleanupDestroyed
    Vector<SceneObject*> pendingAdd;    // accepted by addObject, not yet live
    Vector<int32_t> pendingAddIDs;      // the ID each object of pendingAdd was accepted under
    Vector<SceneObject*> pendingClose;  // marked by closeObject, not yet removed
    SpinLock lock;
    uint32_t iterating = 0;             // update passes in progress (they nest); under lock
    std::atomic<uint8_t> destroying{0};
    std::atomic<int32_t> activeOps{0};
    // Live objects by ID; the positive ID an object of pendingAdd was accepted under maps to null,
    // so that adding many objects before a sync (a level load) checks IDs in constant time in
    // one map. The sync replaces or removes each such place.
    UnorderedMap<int32_t, SceneObject*> idMap;
    int32_t nextID = kFirstAutomaticID;
    float savedPositionX = 0.0f;
    float savedPositionY = 0.0f;
    SDL_Rect savedViewport{0, 0, 0, 0};
    int renderOrder = SOR_TOPDOWN;
    uint64_t nextSequence = 1;
    SceneTriggerCallback onTriggerEvent = nullptr;
    void* onTriggerUserData = nullptr;

    // The render pass. visible holds the objects of the last pass's region, in the draw order it
    // found (objects it did not draw at the end); it is reused while the grid and the region stay
    // the same (visibleGridVersion, visibleRegion), and otherwise seeds the order of the next
    // region: objects whose renderStamp is orderStamp held place renderIndex in it. entries are
    // drawn again as they are while nothing they came from changed: the grid (every add, removal
    // and move), renderChanges (closes, visibility, frame-start snapshots; written under lock) and
    // the view (drawnView). Code that changes a live object's private fields directly calls
    // recalculateBounds afterwards, which counts as a move. The other lists are scratch, kept so a
    // frame allocates nothing once warm.
    struct DrawnView {
        float positionX, positionY, originX, originY, interpolation;
        SDL_Rect viewport;
        int order;
    };
    Vector<SceneObject*> visible;
    bool visibleKnown = false;
    uint64_t visibleGridVersion = 0;
    float visibleRegion[4] = {0, 0, 0, 0};
    uint64_t orderStamp = 0;
    uint64_t renderChanges = 0;
    bool drawnKnown = false;
    uint64_t drawnGridVersion = 0;
    uint64_t drawnChanges = 0;
    DrawnView drawnView{};
    Vector<SceneObject*> found;
    // The live tile objects whose GID has the diagonal flag, in no order: one that is not square
    // is drawn transposed, partly outside its box, so the pass looks beside the grid for those
    // whose drawing reaches into the region while their boxes stay out of it.
    Vector<SceneObject*> transposedTiles;
    Vector<SceneObject*> seeded;
    Vector<SceneObject*> fresh;
    Vector<SceneObject*> hidden;
    Vector<RenderSortEntry> entries;  // in draw order once the pass prepared them
    Vector<RenderSortEntry> sortedEntries;
    Vector<RenderSortKey> drawOrder;
    Vector<RenderSortKey> drawScratch;
    Vector<RenderSortKey> drawFresh;
    // Scratch of the sync: the IDs of the objects it closed.
    Vector<int32_t> closedIDs;

    // False while the layer is being torn down; otherwise counts one operation in progress.
    bool tryBeginOp();
    void endOp();
    // Applies the queues unless inside the update pass.
    void syncIfSafe(SceneLayerObject* layer);
    void applyStructuralChanges(SceneLayerObject* layer);
    // The caller holds lock.
    void applyStructuralChangesLocked(SceneLayerObject* layer);
    bool idExistsLocked(int32_t id) const;
    // The next automatic ID; wraps back to the first automatic ID instead of overflowing.
    int32_t allocateID();
    // Maps id to the live object, also in the place a queued object's ID held: false when another
    // live object has it.
    bool registerID(int32_t id, SceneObject* object);
    // Drops the place a queued object's ID held when the object does not go live.
    void forgetQueuedID(int32_t id);
    // A copy of objects (after a sync unless inside the update pass), taken under lock:
    // walks of the list outside the passes, such as a save, read the copy, so what other threads
    // queue meanwhile waits for the next sync instead of changing the list under them.
    void copyObjects(SceneLayerObject* layer, Vector<SceneObject*>& out);
    // The grid's cell size, which another thread's setSpatialGridCellSize may be changing.
    int gridCellSize();
    // Something the render pass draws from changed without a move (visibility).
    void onObjectChanged();
    // Deletes the objects taken out of the layer (outside the lock).
    void cleanupDestroyed();
    // Closes the door to new operations, waits until none runs, then drops the queues (their objects
    // are deleted with the layer).
    void prepareForDestroy(SceneLayerObject* layer);

    // The layer's update pass for as long as it lives: the object hooks, the trigger pass and
    // the update callback. Inside it the object set stays as it is (what they add or close is
    // queued, and a closed object is still found); the outermost pass applies the queues as it
    // ends, however it ends.
    class UpdatePass {
    public:
        explicit UpdatePass(SceneLayerObject* layer);
        ~UpdatePass();
        UpdatePass(const UpdatePass&) = delete;
        UpdatePass& operator=(const UpdatePass&) = delete;

    private:
        SceneLayerObject* layer;
    };
    // The object hooks of the update pass, over the live objects; the number of objects updated.
    int updateObjects(Scene* scene, SceneLayerContext& ctx);
    // The trigger pass over the live objects' triggers (after the update hooks).
    void updateTriggers(Scene* scene, SceneLayerObject* layer, const SceneLayerContext& ctx);
    // A trigger's world box (its local box or points turned and moved with the object).
    static void buildTriggerWorldAABB(const SceneObject* object, const SceneObjectTrigger& trigger, Physics::AABB& out);
    // Strict box overlap of the trigger's world box with the other object, then the exact shape
    // test when the trigger asks for it.
    static bool triggerPairOverlaps(const SceneObject* self, const SceneObjectTrigger& trigger, const Physics::AABB& world,
                                    const SceneObject* other);
    // Scratch of the trigger pass: the objects walked, the candidates of one query and the
    // numbers of the triggers of one object that take part.
    Vector<SceneObject*> triggerWalk;
    Vector<SceneObject*> triggerCandidates;
    Vector<uint64_t> triggerOrder;

    // The render pass; the number of objects handed to their render hook.
    int renderObjects(Scene* scene, SceneLayerContext& ctx);
    // Fills entries for the view: the visible objects of the region, in draw order.
    void prepareDrawList(const SceneLayerContext& ctx, float interpolation, bool requeried);
    // Hands each entry to its object's render hook, with the debug boxes.
    int drawObjects(Scene* scene, SceneLayerContext& ctx, float interpolation);
};

// Changes an object's placement as one step for the layer that accepted it: for its scope it holds
// that layer's lock (and one guarded operation), and at its end it computes the object's box again
// and, while the object is live there, moves it to the grid cells of that box. An object no layer
// accepted, or whose layer is being torn down (its objects go with it), is placed without a lock.
// Nothing in the scope may call into the layer.
class ObjectPlacement {
public:
    explicit ObjectPlacement(SceneObject* object);
    ~ObjectPlacement();
    ObjectPlacement(const ObjectPlacement&) = delete;
    ObjectPlacement& operator=(const ObjectPlacement&) = delete;

private:
    SceneObject* object;
    SceneLayerObject* layer;  // whose lock is held; null for none
};

}  // namespace Orvalith
