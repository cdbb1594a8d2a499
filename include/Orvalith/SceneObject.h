#pragma once
// Scene objects: the entities of an object layer. An object is a box in world pixels with a
// rotation, a shape, an optional tile, a name, a type, custom properties and a visibility flag.
// Applications use SceneObject as is or derive from it and override initialize, update and
// render; levels create application classes through an ISceneObjectFactory.
//
// Ownership: an object handed to SceneLayerObject::addObject belongs to the layer once addObject
// returns its ID (the layer deletes it through its virtual destructor); an object addObject
// refuses (-1) stays the caller's. Whatever a factory returns belongs to the kit.
//
// Thread-safety: an object is used from the application thread; the layer that owns it may read
// its box and ID from other threads only through its own guarded operations.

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
    // Called once per update pass of the owning layer. Does nothing.
    virtual void update(Scene* scene, SceneLayerContext& ctx);
    // Called by the layer's render pass: draws the tile of a tile object, or else the outline of
    // the shape with the name as a label. 1 when something was drawn, else 0.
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
