#pragma once
// Shape geometry shared by scene objects, trigger shapes and the physics helpers: point tests of
// outlines in local space and the turn of an object about its pivot.

#include <Orvalith/Memory.h>

#include <SDL3/SDL_rect.h>

#include <algorithm>
#include <cfloat>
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

// The world box of a trigger shape turned with its owner: the extent of its points, or of the
// corners of its local box (of ellipseSamples points on the outline of an ellipse, when that is
// above 0); the owner's position when nothing gives a box.
inline Physics::AABB worldShapeBox(const SceneShapeData& shape, const Physics::AABB& local, const OwnerFrame& frame,
                                   int ellipseSamples) {
    Physics::AABB world{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    auto extend = [&](float px, float py) {
        const SDL_FPoint w = frame.toWorld(px, py);
        world.minX = std::min(world.minX, w.x);
        world.minY = std::min(world.minY, w.y);
        world.maxX = std::max(world.maxX, w.x);
        world.maxY = std::max(world.maxY, w.y);
    };
    if (shape.kind == SSK_ELLIPSE && ellipseSamples > 0) {
        const float hx = (local.maxX - local.minX) / 2.0f;
        const float hy = (local.maxY - local.minY) / 2.0f;
        const float cx = local.minX + hx;
        const float cy = local.minY + hy;
        const float step = 2.0f * static_cast<float>(M_PI) / static_cast<float>(ellipseSamples);
        for (int k = 0; k < ellipseSamples; ++k) extend(cx + std::cos(k * step) * hx, cy + std::sin(k * step) * hy);
    } else if ((shape.kind == SSK_POLYGON || shape.kind == SSK_POLYLINE) && !shape.points.empty()) {
        for (const SDL_FPoint& p : shape.points) extend(p.x, p.y);
    } else {
        extend(local.minX, local.minY);
        extend(local.maxX, local.minY);
        extend(local.maxX, local.maxY);
        extend(local.minX, local.maxY);
    }
    if (world.maxX < world.minX || world.maxY < world.minY) world = {frame.x, frame.y, frame.x, frame.y};
    return world;
}

}  // namespace Orvalith::Internal
