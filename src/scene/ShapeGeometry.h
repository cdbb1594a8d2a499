#pragma once
// Shape geometry shared by scene objects, trigger shapes and the physics helpers: point tests of
// outlines in local space and the turn of an object about its pivot.

#include <Orvalith/Memory.h>

#include <SDL3/SDL_rect.h>

#include <algorithm>
#include <cmath>

#include "scene/SceneObjectPrivate.h"

namespace Orvalith::Internal {

// Even-odd rule over the closed outline; false below 3 points.
bool pointInPolygon(const Vector<SDL_FPoint>& points, float x, float y);
// Within 2 pixels of some segment (the foot clamped to the segment); false below 2 points.
bool pointNearPolyline(const Vector<SDL_FPoint>& points, float x, float y);

constexpr float kDegToRad = 0.017453292f;
// Below this an angle counts as no rotation.
constexpr float kNoRotation = 0.0001f;

// The local box of a trigger shape: its aabb, or the extent of its points when that is inverted,
// or {0, 0, 0, 0}. inverted tells whether neither gave a box.
inline Physics::AABB localShapeBox(const SceneShapeData& shape, bool& inverted) {
    Physics::AABB box = shape.aabb;
    inverted = false;
    if (box.maxX >= box.minX && box.maxY >= box.minY) return box;
    if (shape.points.empty()) {
        inverted = true;
        return Physics::AABB{};
    }
    box = {shape.points[0].x, shape.points[0].y, shape.points[0].x, shape.points[0].y};
    for (const SDL_FPoint& p : shape.points) {
        box.minX = std::min(box.minX, p.x);
        box.minY = std::min(box.minY, p.y);
        box.maxX = std::max(box.maxX, p.x);
        box.maxY = std::max(box.maxY, p.y);
    }
    return box;
}

// The owner's turn: about (0, pivot) in local space, the pivot being the bottom-left corner of a
// tile object.
struct OwnerFrame {
    float x, y, pivot, c, s;
    bool turning;

    explicit OwnerFrame(const SceneObject* owner) {
        const SceneObject::PIMPL& o = *owner->impl();
        x = o.x;
        y = o.y;
        pivot = o.shape.kind == SSK_TILE ? o.height : 0.0f;
        const float r = std::fmod(o.rotation, 360.0f);
        turning = std::fabs(r) >= kNoRotation;
        c = std::cos(r * kDegToRad);
        s = std::sin(r * kDegToRad);
    }
    SDL_FPoint toWorld(float px, float py) const {
        if (!turning) return {x + px, y + py};
        const float ly = py - pivot;
        return {x + c * px - s * ly, y + s * px + c * ly + pivot};
    }
    SDL_FPoint toLocal(float wx, float wy) const {
        const float lx = wx - x;
        const float ly = wy - y;
        if (!turning) return {lx, ly};
        const float ly0 = ly - pivot;
        return {lx * c + ly0 * s, ly0 * c - lx * s + pivot};
    }
};

}  // namespace Orvalith::Internal
