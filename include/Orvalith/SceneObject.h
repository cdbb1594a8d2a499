#pragma once
// Scene objects: the entities of an object layer. An object is a box in world pixels with a
// rotation, a shape, an optional tile, a name, a type, custom properties and a visibility flag.
// Applications use SceneObject as is or derive from it and override initialize, update and
// render; levels create application classes through an ISceneObjectFactory.
//
// Ownership: an object handed to SceneLayerObject::addObject belongs to the layer once addObject
// returns its ID (the layer deletes it through its virtual destructor); an object addObject
// refuses (-1) stays the caller's. Whatever a factory returns belongs to the kit. A hook,
// initialize or destructor (and a factory) may close its object, its layer or its scene: the close
// takes effect when the kit call running that code returns.
//
// Thread-safety: every call of this file is for the application thread (an object may be made on
// any thread before a layer takes it); the layer that owns an object reads its box and ID from
// other threads only through its own guarded operations.

#include <Orvalith/Memory.h>
#include <Orvalith/Physics.h>

#include <SDL3/SDL_rect.h>

#include <cstdint>

namespace Orvalith {

class Scene;
class SceneLayerObject;
class SceneObject;
struct SceneLayerContext;

// A shape: its kind, the points of a polygon or polyline (relative to the owner's position) and a
// box. For an object the box is its world bounding box; for a trigger its box relative to the
// object.
//   kind 0 rectangle (pivot top-left), 1 ellipse inscribed in the box (pivot top-left), 2 point,
//   3 polygon through points (pivot top-left), 4 polyline through points (pivot top-left),
//   5 tile drawn from the object's GID (pivot bottom-left, at (0, height)).
// Any other kind is a rectangle for the bounds, draws nothing and contains no point.
struct ORV_API SceneShapeData {
    int kind = 0;
    Vector<SDL_FPoint> points;
    Physics::AABB aabb;

    // Sets aabb for an unrotated shape at (x, y) of size w x h: a point gives {x, y, x, y}; a
    // polygon or polyline the extent of its points moved by (x, y) ({x, y, x, y} without points);
    // every other kind {x, y, x + w, y + h}.
    void calculateAABB(float x, float y, float w, float h);
};

// A named sensitive area of an object. The trigger pass of the object's layer reports other
// objects entering it, staying in it for stayTimeMs and leaving it. The object keeps a copy.
struct ORV_API SceneObjectTrigger {
    String name;                      // unique and not empty within the object
    bool enabled = true;              // a disabled trigger is skipped and forgets its pairs
    SceneShapeData shape;             // relative to the object: aabb, or the points of a polygon/polyline
    uint32_t stayTimeMs = 0;          // time inside after which one stay event is sent
    int32_t cooldownMs = 0;           // after an exit the pair cannot enter again for this long (as u32); 0 none
    int32_t priority = 0;             // evaluation order among the object's triggers, ascending
    int32_t targetLayer = -1;         // < 0 the own layer, 0 every object layer, > 0 that layer
    bool ignoreSelf = true;           // the owning object never triggers its own trigger
    ePhysicsCollisionMode collisionMode = PCM_AABB;  // other than PCM_AABB: exact shape test too
    Vector<uint32_t> includeTypes;    // type hashes allowed to trigger; empty = every type
    Vector<uint32_t> excludeTypes;    // type hashes that never trigger

    // Add the XXH32 (seed 0) of a type name to the list; nothing for an empty name, a hash of 0
    // or one already listed.
    void addIncludeType(const String& typeName);
    void addExcludeType(const String& typeName);
};

// One trigger report, passed to the object's, the layer's and the scene's callbacks in turn.
struct SceneTriggerEvent {
    int32_t type;               // 0 enter, 1 stay, 2 exit
    int32_t layerID;            // the layer whose pass runs (the trigger's layer)
    int32_t otherLayerID;       // the layer of the other object
    SceneObject* self;          // the object owning the trigger
    SceneObject* other;         // null for an exit when the other object no longer exists
    const char* triggerName;    // valid during the call
    uint32_t dwellMs;           // 0 for enter; time inside for stay and exit
};

class ORV_API SceneObject : public CMemAllocator {
public:
    class PIMPL;

    // A visible rectangle at (0, 0) of size 0, ID 0, colour 0x808080FF, owned by no layer.
    // Running out of memory for the private part is fatal.
    SceneObject();
    virtual ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    // Called once by the level reader after it filled the object, before adding it. Does nothing.
    virtual void initialize();
    // Called once per update pass of the owning layer. Does nothing. On a layer with
    // SLF_SMOOTHSCROLL, frames draw the object between where it was when this was called and
    // where it is now (Scene.h, "Per frame"): the place to move it for a smooth walk.
    virtual void update(Scene* scene, SceneLayerContext& ctx);
    // Called by the layer's render pass: draws the tile of a tile object, or else the outline of
    // the shape with the name as a label. 1 when something was drawn, else 0 (always 0 for an
    // object no layer holds).
    virtual int render(Scene* scene, SceneLayerContext& ctx);

    float getX() const;
    float getY() const;
    float getWidth() const;
    float getHeight() const;
    // Degrees; positive angles turn clockwise on screen.
    float getRotationDeg() const;
    // ID inside the owning layer; 0 until the layer assigns one.
    int getID() const;
    bool isVisible() const;
    // Hidden objects are not drawn but still take part in queries.
    void setVisible(bool visible);
    // Set once the owning layer closed the object; never cleared.
    bool isPendingDestruction() const;
    const String& getType() const;
    const String& getName() const;
    // The shape, whose aabb is the object's world bounding box.
    const SceneShapeData& getShape() const;

    // Moves the object (world position of its top-left corner) and recomputes its box; the
    // owning layer's grid follows.
    void setPosition(float x, float y);
    // Resizes the object and recomputes its box; a point object becomes a rectangle when w or h
    // is above 0. The owning layer's grid follows.
    void setSize(float w, float h);
    // Recomputes the world box from position, size, kind, points and rotation; the owning layer's
    // grid follows when the box changed.
    void recalculateBounds();

    // True when the world point lies inside the rotated shape. Boxes are half-open (a point on
    // the right or bottom edge is outside); an ellipse includes its outline; a polygon needs 3
    // points (even-odd rule); a polyline needs 2 points and takes points within 2 pixels of a
    // segment; a point object, or a kind outside 0..5, contains nothing.
    bool containsPoint(float x, float y) const;
    // Strict overlap of the two world boxes (touching edges do not count); out, when not null,
    // receives the intersection. False for a null other.
    bool overlapsObject(const SceneObject* other, SDL_FRect* out) const;

    // Custom properties (filled by the level reader).
    bool hasProperty(const String& key) const;
    // A copy of the value, or of def when the key is absent.
    String getPropertyString(const String& key, const String& def) const;
    // An optional '-' then the leading decimal digits ("12px" is 12, "x1" and "+5" are 0), or def.
    int getPropertyInt(const String& key, int def) const;
    // The value read as the C library reads a double in the "C" locale, whatever the process's
    // locale (leading spaces, sign, decimal point, exponent, hexadecimal, inf, nan; text without a
    // number gives 0), narrowed to float; def when the key is absent.
    float getPropertyFloat(const String& key, float def) const;
    // def when absent; true for exactly "1" and for "true" or "yes" in any case; else false.
    bool getPropertyBool(const String& key, bool def) const;

    // Triggers. A trigger callback may add, change or remove the triggers of any object, also the
    // one reporting; such edits never reach into the pass that runs. A trigger added or changed
    // (updateTrigger) during a pass takes part from the next pass on; one removed, changed or
    // disabled during a pass reports nothing more in it, not even the rest of its exits. So a
    // callback that replaces its trigger, or changes it, sees the new one report the objects
    // inside it on the next update, each once (as enter: a changed trigger has forgotten its
    // pairs).
    // False for an empty name or a name already present; else keeps a copy with no pairs and
    // re-sorts the triggers by priority (equal priorities keep their order).
    bool addTrigger(const SceneObjectTrigger& trigger);
    // Replaces every field of the trigger of that name and forgets its pairs and cooldowns (no
    // exit events), then re-sorts; false when no trigger has the name.
    bool updateTrigger(const SceneObjectTrigger& trigger);
    // Removes the trigger of that name (no exit events); false when none.
    bool removeTrigger(const String& name);
    // Copies the trigger of that name into out; false for a null out or no such trigger.
    bool getTrigger(const String& name, SceneObjectTrigger* out) const;
    int getTriggerCount() const;
    // Removes every trigger (no exit events).
    void clearTriggers();
    // Disabling forgets the trigger's pairs and cooldowns (no exit events); false when no trigger
    // has the name. Disabled during a pass, a trigger reports nothing more in it, also when it is
    // enabled again at once; one enabled during a pass takes part from the next one.
    bool setTriggerEnabled(const String& name, bool enabled);
    // The object's own trigger callback, called first for each event of its triggers.
    void setOnTriggerEvent(void (*callback)(const SceneTriggerEvent&, void*), void* userData);

    // The private state; the level reader and writer fill it directly.
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

// Implemented by the application to create its own object classes by type name. The kit holds no
// instance of its own; a scene keeps the pointer it is given.
class ORV_API ISceneObjectFactory {
public:
    virtual ~ISceneObjectFactory() {}
    // A new object for the type, or null to let the kit use a plain SceneObject. The kit owns
    // what is returned.
    virtual SceneObject* createObject(const String& type) = 0;
};

}  // namespace Orvalith
