#pragma once
// Stateless collision helpers of the scene runtime. Boxes are axis-aligned, in world pixels, and
// half-open: a point on a max edge is outside, and boxes that only touch do not overlap.
//
// The box helpers are inline: grids and hit tests call them in their inner loops.
//
// Thread-safety: the static helpers keep no state; they may be called from any thread as long as
// the boxes, objects and lists they read are not written meanwhile (an object layer's passes
// write its objects on the application thread). The member calls (info, the sprite tests, the
// tile-layer sweeps) read the log, sprites and scene layers: application thread only.

#include <Orvalith/Memory.h>
#include <Orvalith/Object.h>

#include <SDL3/SDL_rect.h>

#include <cmath>
#include <cstdint>

namespace Orvalith {

class SceneObject;
class SceneLayerTile;
class Sprite;
struct SceneShapeData;

// How far an overlap test looks: PCM_AABB the boxes only; the object tests sample the shapes for
// every other value; the sprite tests give false for PCM_SHAPE and test pixel alpha from
// PCM_PIXEL on.
enum ePhysicsCollisionMode : int32_t { PCM_AABB = 0, PCM_SHAPE = 1, PCM_PIXEL = 2 };

// Decides whether one tile cell blocks. gid is the cell's global tile ID: 0 for an empty cell, a
// cell outside the layer or a layer without a grid.
using PhysicsTileSolidCallback = bool (*)(const SceneLayerTile* layer, int column, int row, uint32_t gid, void* user);

// The one Physics object is made by the facade (Main::IPhysics). It keeps no world and no state
// between calls: every helper works only on its arguments.
class ORV_API Physics final : public Base {
public:
    class PIMPL;
    Physics();
    ~Physics();
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    // Writes "[Physics Interface]" with its mode to the default log; 1.
    int info(int arg) override;
    // An axis-aligned box. It is valid when all four values are finite and max >= min on both
    // axes; a box of zero width or height is valid.
    struct AABB {
        float minX = 0.0f;
        float minY = 0.0f;
        float maxX = 0.0f;
        float maxY = 0.0f;
    };

    // True when every value is finite and maxX >= minX and maxY >= minY.
    static bool isValidAABB(const AABB& box) {
        return std::isfinite(box.minX) && std::isfinite(box.minY) && std::isfinite(box.maxX) &&
               std::isfinite(box.maxY) && box.maxX >= box.minX && box.maxY >= box.minY;
    }
    // True when the box is valid and minX <= x < maxX and minY <= y < maxY.
    static bool containsPoint(const AABB& box, float x, float y) {
        return isValidAABB(box) && box.minX <= x && x < box.maxX && box.minY <= y && y < box.maxY;
    }
    // Strict overlap of two valid boxes (touching edges do not count). When they overlap and out
    // is not null, out receives the intersection as {x, y, w, h}; otherwise out is untouched.
    // A zero-size box overlaps any box that strictly contains it.
    static bool overlapsAABB(const AABB& a, const AABB& b, SDL_FRect* out) {
        if (!isValidAABB(a) || !isValidAABB(b)) return false;
        if (!(b.minX < a.maxX && a.minX < b.maxX && b.minY < a.maxY && a.minY < b.maxY)) return false;
        if (out) {
            // Both boxes are valid here, so plain comparisons pick the edges.
            const float x0 = a.minX > b.minX ? a.minX : b.minX;
            const float y0 = a.minY > b.minY ? a.minY : b.minY;
            const float x1 = a.maxX < b.maxX ? a.maxX : b.maxX;
            const float y1 = a.maxY < b.maxY ? a.maxY : b.maxY;
            *out = SDL_FRect{x0, y0, x1 - x0, y1 - y0};
        }
        return true;
    }

    // value += rate * dt. False, value untouched, for dt < 0; else true when the value changed
    // (or became NaN).
    static bool integrateVelocity(float& value, float rate, float dt);
    // velocity *= max(0, 1 - damping * dt). False, untouched, for damping < 0 or dt < 0; else
    // true when the velocity changed.
    static bool applyLinearDamping(float& velocity, float damping, float dt);
    // Clamps velocity into [-max, max]; true when it was clamped.
    static bool clampVelocity(float& velocity, float max);
    // The objects' world boxes (the aabb of getShape()) through overlapsAABB; false for a null.
    static bool overlapsObjectAABB(const SceneObject* a, const SceneObject* b, SDL_FRect* out);
    // SceneObject::containsPoint (the rotated shape); false for null.
    static bool containsObjectPoint(const SceneObject* object, float x, float y);
    // Box test first (out receives the intersection when the boxes overlap); with a mode other
    // than PCM_AABB, true only when some pixel centre of the intersection lies inside both shapes.
    static bool overlapsObject(const SceneObject* a, const SceneObject* b, ePhysicsCollisionMode mode, SDL_FRect* out);
    // A trigger shape in the owner's local space (turned with the owner) against another object:
    // box test first (out receives the intersection), then, with a mode other than PCM_AABB, a
    // pixel-centre sample inside both the trigger shape and the other object.
    static bool overlapsObjectTrigger(const SceneObject* owner, const SceneShapeData& shape, const SceneObject* other,
                                      ePhysicsCollisionMode mode, SDL_FRect* out);
    // False when include is not empty and lacks hash, or when exclude holds it; else true.
    static bool matchTypeHash(uint32_t hash, const Vector<uint32_t>& include, const Vector<uint32_t>& exclude);

    // Sprite tests on the current frames; positions and rectangles are world pixels of the frames'
    // top-left corners (the hot spot plays no part). The area tested is the given intersection,
    // taken as it is, or else the intersection of the frame rectangles (edges that only touch do
    // not overlap). PCM_AABB: true when there is such an area; PCM_PIXEL and above: true at the
    // first pixel of the area (positions and area rounded to whole pixels) whose alpha is above
    // 128 in both sprites; every other mode: false. Only pixels inside each frame's own rectangle
    // on its sheet count, never its neighbours. False for a null sprite, a sprite without a
    // current frame or sheet, and non-finite input.
    bool overlapsSprite(Sprite* a, float ax, float ay, Sprite* b, float bx, float by, const SDL_FRect* intersection,
                        ePhysicsCollisionMode mode);
    // As above for a sprite against a rectangle: any solid sprite pixel in the area counts.
    bool overlapsSprite(Sprite* sprite, float x, float y, const SDL_FRect& rect, const SDL_FRect* intersection,
                        ePhysicsCollisionMode mode);
    // Whether the point (px, py), rounded relative to the frame, lies on the frame (PCM_AABB) or
    // on a pixel with alpha above 128 (PCM_PIXEL and above); false outside the frame, for other
    // modes and for the same failures as above.
    bool overlapsSprite(Sprite* sprite, float x, float y, float px, float py, ePhysicsCollisionMode mode);

    // Does nothing; false.
    bool resolve(SDL_FRect& box, const SDL_FRect& other);
    // Moves box by dx along x, then by dy along y, stopping at solid cells (the callback decides,
    // or by default: columns outside the layer and rows at or below its bottom block, the space
    // above row 0 is open, a non-zero GID blocks). outBox receives the moved box; each non-null
    // flag receives whether its pass hit (grounded: a downward hit). False, nothing written, for
    // a null layer or outBox, a cell size below 1 or non-finite input. A pass tests the lines of
    // cells the box enters in order, from wherever it starts. To stay bounded for any box and move
    // it tests only the first of those lines and the ones from one before the layer to one past
    // it, and in a line only the cells over the layer and the nearest one on either side (the
    // default rule treats the others exactly like these; a callback is not asked about them). A
    // callback may close the layer or its scene (here and below): they go when the call returns.
    bool sweepAABBOnLayerTile(const SDL_FRect& box, float dx, float dy, SceneLayerTile* layer, SDL_FRect* outBox,
                              bool* hitX, bool* hitY, bool* grounded, PhysicsTileSolidCallback callback, void* user);
    // True when a solid cell lies in the strip of depth probe (at least 0.001) under the box.
    // False for a null layer, a cell size below 1 or non-finite input.
    bool isGroundedOnLayerTile(const SDL_FRect& box, SceneLayerTile* layer, float probe,
                               PhysicsTileSolidCallback callback, void* user);

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
