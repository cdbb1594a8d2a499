// Stateless collision and motion helpers: velocities, object and trigger-shape overlaps, and the
// swept move of a box through a tile layer.

#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Physics.h>
#include <Orvalith/Scene.h>
#include <Orvalith/SceneObject.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/ObjectModel.h"
#include "scene/SceneLayerTilePrivate.h"
#include "scene/SceneObjectPrivate.h"
#include "scene/ShapeGeometry.h"

namespace Orvalith {

class Physics::PIMPL : public PIMPL_B {};

namespace {

constexpr float kEdge = 0.001f;        // keeps a box's far edge out of the next cell
constexpr float kPointReach = 0.001f;  // how close a point shape must be hit
constexpr int kEllipseSamples = 24;

bool shapeHoldsLocalPoint(const SceneShapeData& shape, float lx, float ly) {
    bool inverted = false;
    const Physics::AABB box = Internal::localShapeBox(shape, inverted);
    if (inverted) return shape.kind == SSK_POINT && std::fabs(lx) <= kPointReach && std::fabs(ly) <= kPointReach;
    switch (shape.kind) {
        case SSK_RECTANGLE:
        case SSK_TILE:
            return box.minX <= lx && lx < box.maxX && box.minY <= ly && ly < box.maxY;
        case SSK_ELLIPSE: {
            const float hx = (box.maxX - box.minX) / 2.0f;
            const float hy = (box.maxY - box.minY) / 2.0f;
            if (!(hx > 0.0f && hy > 0.0f)) return false;
            const float ex = (lx - (box.minX + hx)) / hx;
            const float ey = (ly - (box.minY + hy)) / hy;
            return ex * ex + ey * ey <= 1.0f;
        }
        case SSK_POINT:
            return std::fabs(lx - box.minX) <= kPointReach && std::fabs(ly - box.minY) <= kPointReach;
        case SSK_POLYGON:
            return Internal::pointInPolygon(shape.points, lx, ly);
        case SSK_POLYLINE:
            return Internal::pointNearPolyline(shape.points, lx, ly);
        default:
            return false;
    }
}

// Calls hit(wx, wy) for the pixel centres of the intersection, rows outer, until it holds.
template <class Hit>
bool samplePixelCentres(const SDL_FRect& area, Hit hit) {
    const float x0 = std::floor(area.x);
    const float y0 = std::floor(area.y);
    const float x1 = std::ceil(area.x + area.w);
    const float y1 = std::ceil(area.y + area.h);
    for (float y = y0; y < y1; y += 1.0f)
        for (float x = x0; x < x1; x += 1.0f)
            if (hit(x + 0.5f, y + 0.5f)) return true;
    return false;
}

// ---- Tile sweeps ----------------------------------------------------------------------------------

// Cells further out than this never matter: the int conversions stay defined for any finite input.
constexpr float kCellLimit = 1073741824.0f;

// Division by a cell size; by a power of two it is a multiplication by the exact reciprocal,
// which gives the same result faster.
struct CellAxis {
    float size, reciprocal;
    bool powerOfTwo;
    explicit CellAxis(int s)
        : size(static_cast<float>(s)), reciprocal(1.0f / static_cast<float>(s)), powerOfTwo(s > 0 && (s & (s - 1)) == 0) {}
    // floor(value / size) as an int, cut to +-2^30 (so that any finite input converts).
    int cellOf(float value) const {
        const float q = std::clamp(powerOfTwo ? value * reciprocal : value / size, -kCellLimit, kCellLimit);
        const int truncated = static_cast<int>(q);
        return static_cast<float>(truncated) > q ? truncated - 1 : truncated;
    }
};

struct TileGrid {
    SceneLayerTile* layer;
    unsigned int** cells;
    int cellW, cellH, columns, rows;
    CellAxis ax, ay;
    PhysicsTileSolidCallback callback;
    void* user;

    explicit TileGrid(SceneLayerTile* l, PhysicsTileSolidCallback cb, void* u)
        : layer(l), cells(l->cells), cellW(l->tileImpl()->cellWidth), cellH(l->tileImpl()->cellHeight),
          columns(l->tileImpl()->width), rows(l->tileImpl()->height), ax(cellW), ay(cellH), callback(cb), user(u) {}
    bool inside(int column, int row) const {
        return static_cast<unsigned>(column) < static_cast<unsigned>(columns) &&
               static_cast<unsigned>(row) < static_cast<unsigned>(rows);
    }
    bool solid(int column, int row) const {
        if (!callback) {
            // The default rule: the left, right and bottom borders block, the space above is open.
            if (inside(column, row)) return cells && cells[row][column] != 0;
            return column < 0 || column >= columns || row >= rows;
        }
        const uint32_t gid = cells && inside(column, row) ? cells[row][column] : 0;
        return callback(layer, column, row, gid, user);
    }
};

// An ascending span of cells cut to the ones that can decide anything: with the default rule
// every cell left of (or above) the layer acts like cell -1, every cell past its end like cell
// `count`, so one cell of each kind is kept. Only cells of the original span remain.
void cutSpan(int& lo, int& hi, int count) {
    lo = std::min(std::max(lo, -1), hi);
    hi = std::max(std::min(hi, count), lo);
}

// A walk from first towards last cut the same way: a walk that starts outside the layer keeps its
// first cell only; one that starts inside stops one cell past the layer's edge.
int cutWalkEnd(int first, int last, int count) {
    if (first < -1 || first > count) return first;
    return std::clamp(last, -1, count);
}

}  // namespace

Physics::Physics() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for Physics allocation.");
}

Physics::~Physics() { delete pImpl; }

int Physics::info(int) {
    Log* log = Main::Instance()->ILogMgr()->get(0);
    if (!log) return 1;
    log->msg(LL_INFO, "\n[Physics Interface] Info:\n");
    log->setPrefix("|");
    log->pushIndent(2);
    log->msg(LL_INFO, "Mode: stateless helpers (fixed-step friendly)\n");
    log->popIndent();
    log->clearPrefix();
    log->msg(LL_INFO, "\n");
    return 1;
}

bool Physics::integrateVelocity(float& value, float rate, float dt) {
    if (dt < 0.0f) return false;
    const float before = value;
    value += rate * dt;
    return value != before;
}

bool Physics::applyLinearDamping(float& velocity, float damping, float dt) {
    if (damping < 0.0f || dt < 0.0f) return false;
    float factor = 1.0f - damping * dt;
    if (factor < 0.0f) factor = 0.0f;
    const float before = velocity;
    velocity *= factor;
    return velocity != before;
}

bool Physics::clampVelocity(float& velocity, float max) {
    if (velocity > max) {
        velocity = max;
        return true;
    }
    if (velocity < -max) {
        velocity = -max;
        return true;
    }
    return false;
}

bool Physics::overlapsObjectAABB(const SceneObject* a, const SceneObject* b, SDL_FRect* out) {
    if (!a || !b) return false;
    return overlapsAABB(a->getShape().aabb, b->getShape().aabb, out);
}

bool Physics::containsObjectPoint(const SceneObject* object, float x, float y) {
    return object && object->containsPoint(x, y);
}

bool Physics::overlapsObject(const SceneObject* a, const SceneObject* b, ePhysicsCollisionMode mode, SDL_FRect* out) {
    SDL_FRect area;
    if (!overlapsObjectAABB(a, b, &area)) return false;
    if (out) *out = area;
    if (mode == PCM_AABB) return true;
    return samplePixelCentres(area, [&](float x, float y) { return a->containsPoint(x, y) && b->containsPoint(x, y); });
}

bool Physics::overlapsObjectTrigger(const SceneObject* owner, const SceneShapeData& shape, const SceneObject* other,
                                    ePhysicsCollisionMode mode, SDL_FRect* out) {
    if (!owner || !other) return false;
    bool inverted = false;
    const AABB local = Internal::localShapeBox(shape, inverted);
    const Internal::OwnerFrame frame(owner);

    AABB world{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    auto extend = [&](float px, float py) {
        const SDL_FPoint w = frame.toWorld(px, py);
        world.minX = std::min(world.minX, w.x);
        world.minY = std::min(world.minY, w.y);
        world.maxX = std::max(world.maxX, w.x);
        world.maxY = std::max(world.maxY, w.y);
    };
    if (shape.kind == SSK_ELLIPSE) {
        const float hx = (local.maxX - local.minX) / 2.0f;
        const float hy = (local.maxY - local.minY) / 2.0f;
        const float cx = local.minX + hx;
        const float cy = local.minY + hy;
        const float step = 2.0f * static_cast<float>(M_PI) / kEllipseSamples;
        for (int k = 0; k < kEllipseSamples; ++k) extend(cx + std::cos(k * step) * hx, cy + std::sin(k * step) * hy);
    } else if ((shape.kind == SSK_POLYGON || shape.kind == SSK_POLYLINE) && !shape.points.empty()) {
        for (const SDL_FPoint& p : shape.points) extend(p.x, p.y);
    } else {
        extend(local.minX, local.minY);
        extend(local.maxX, local.minY);
        extend(local.maxX, local.maxY);
        extend(local.minX, local.maxY);
    }
    if (world.maxX < world.minX || world.maxY < world.minY) world = {frame.x, frame.y, frame.x, frame.y};

    SDL_FRect area;
    if (!overlapsAABB(world, other->getShape().aabb, &area)) return false;
    if (out) *out = area;
    if (mode == PCM_AABB) return true;
    return samplePixelCentres(area, [&](float wx, float wy) {
        const SDL_FPoint l = frame.toLocal(wx, wy);
        return shapeHoldsLocalPoint(shape, l.x, l.y) && other->containsPoint(wx, wy);
    });
}

bool Physics::matchTypeHash(uint32_t hash, const Vector<uint32_t>& include, const Vector<uint32_t>& exclude) {
    if (!include.empty() && std::find(include.begin(), include.end(), hash) == include.end()) return false;
    return std::find(exclude.begin(), exclude.end(), hash) == exclude.end();
}

bool Physics::resolve(SDL_FRect&, const SDL_FRect&) { return false; }

bool Physics::sweepAABBOnLayerTile(const SDL_FRect& box, float dx, float dy, SceneLayerTile* layer, SDL_FRect* outBox,
                                   bool* hitX, bool* hitY, bool* grounded, PhysicsTileSolidCallback callback, void* user) {
    if (!layer || !outBox) return false;
    const TileGrid grid(layer, callback, user);
    if (grid.cellW < 1 || grid.cellH < 1) return false;
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.w) || !std::isfinite(box.h) ||
        !std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(box.x + dx) || !std::isfinite(box.y + dy))
        return false;

    float newX = box.x;
    float newY = box.y;
    bool blockedX = false, blockedY = false, landed = false;

    if (dx != 0.0f) {
        newX = box.x + dx;
        int rTop = grid.ay.cellOf(box.y);
        int rBottom = grid.ay.cellOf(box.y + box.h - kEdge);
        cutSpan(rTop, rBottom, grid.rows);
        auto columnSolid = [&](int c) {
            for (int r = rTop; r <= rBottom; ++r)
                if (grid.solid(c, r)) return true;
            return false;
        };
        if (dx < 0.0f) {
            const int first = grid.ax.cellOf(box.x) - 1;
            const int last = cutWalkEnd(first, grid.ax.cellOf(newX), grid.columns);
            // The blocking column nearest to the start decides; further ones cannot move the bound.
            for (int c = first; c >= last; --c)
                if (columnSolid(c)) {
                    blockedX = true;
                    newX = std::max(newX, static_cast<float>(c + 1) * grid.cellW);
                }
        } else {
            const int first = grid.ax.cellOf(box.x + box.w - kEdge) + 1;
            const int last = cutWalkEnd(first, grid.ax.cellOf(newX + box.w - kEdge), grid.columns);
            for (int c = first; c <= last; ++c)
                if (columnSolid(c)) {
                    blockedX = true;
                    newX = std::min(newX, static_cast<float>(c) * grid.cellW - box.w);
                }
        }
    }

    if (dy != 0.0f) {
        newY = box.y + dy;
        int cLeft = grid.ax.cellOf(newX);
        int cRight = grid.ax.cellOf(newX + box.w - kEdge);
        cutSpan(cLeft, cRight, grid.columns);
        auto rowSolid = [&](int r) {
            for (int c = cLeft; c <= cRight; ++c)
                if (grid.solid(c, r)) return true;
            return false;
        };
        if (dy < 0.0f) {
            const int first = grid.ay.cellOf(box.y) - 1;
            const int last = cutWalkEnd(first, grid.ay.cellOf(newY), grid.rows);
            for (int r = first; r >= last; --r)
                if (rowSolid(r)) {
                    blockedY = true;
                    newY = std::max(newY, static_cast<float>(r + 1) * grid.cellH);
                }
        } else {
            const int first = grid.ay.cellOf(box.y + box.h - kEdge) + 1;
            const int last = cutWalkEnd(first, grid.ay.cellOf(newY + box.h - kEdge), grid.rows);
            for (int r = first; r <= last; ++r)
                if (rowSolid(r)) {
                    blockedY = landed = true;
                    newY = std::min(newY, static_cast<float>(r) * grid.cellH - box.h);
                }
        }
    }

    *outBox = SDL_FRect{newX, newY, box.w, box.h};
    if (hitX) *hitX = blockedX;
    if (hitY) *hitY = blockedY;
    if (grounded) *grounded = landed;
    return true;
}

bool Physics::isGroundedOnLayerTile(const SDL_FRect& box, SceneLayerTile* layer, float probe,
                                    PhysicsTileSolidCallback callback, void* user) {
    if (!layer) return false;
    const TileGrid grid(layer, callback, user);
    if (grid.cellW < 1 || grid.cellH < 1) return false;
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.w) || !std::isfinite(box.h) ||
        !std::isfinite(probe))
        return false;
    const float depth = probe < kEdge ? kEdge : probe;
    const float bottom = box.y + box.h;
    int rTop = grid.ay.cellOf(bottom);
    int rBottom = grid.ay.cellOf(bottom + depth - kEdge);
    int cLeft = grid.ax.cellOf(box.x);
    int cRight = grid.ax.cellOf(box.x + box.w - kEdge);
    cutSpan(rTop, rBottom, grid.rows);
    cutSpan(cLeft, cRight, grid.columns);
    for (int r = rTop; r <= rBottom; ++r)
        for (int c = cLeft; c <= cRight; ++c) {
            if (!grid.solid(c, r)) continue;
            const float left = static_cast<float>(c) * grid.cellW;
            const float top = static_cast<float>(r) * grid.cellH;
            if (left < box.x + box.w && box.x < left + grid.cellW && top < bottom + depth && bottom < top + grid.cellH)
                return true;
        }
    return false;
}

}  // namespace Orvalith
