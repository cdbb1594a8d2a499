// Stateless collision and motion helpers: velocities, object and trigger-shape overlaps, and the
// swept move of a box through a tile layer.

#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Physics.h>
#include <Orvalith/Scene.h>
#include <Orvalith/SceneObject.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/FacadeState.h"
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

// True when every value is finite: v - v is 0 for a finite v and NaN for an infinity or a NaN,
// and a single NaN spoils the sum. One branch instead of one per value.
template <class... F>
bool allFinite(F... values) {
    return ((values - values) + ...) == 0.0f;
}

bool isPowerOfTwo(int size) { return size > 0 && (size & (size - 1)) == 0; }

// The exact reciprocal 2^-k of a power-of-two cell size 2^k, built from its exponent: a division
// per call would cost as much as a short sweep.
float reciprocalOfPowerOfTwo(int size) {
    return std::bit_cast<float>(static_cast<uint32_t>(127 - std::countr_zero(static_cast<unsigned>(size))) << 23);
}

// Cell arithmetic for any cell size and any finite value: floor(value / size) cut to +-2^30. By
// a power of two the division is a multiplication by the exact reciprocal (the same result).
// value is never NaN here: sums of finite floats only overflow to an infinity.
struct CellAxis {
    float size;
    float reciprocal = 0.0f;
    bool powerOfTwo;
    explicit CellAxis(int s) : size(static_cast<float>(s)), powerOfTwo(isPowerOfTwo(s)) {
        if (powerOfTwo) reciprocal = reciprocalOfPowerOfTwo(s);
    }
    int cellOf(float value) const {
        float q = powerOfTwo ? value * reciprocal : value / size;
        q = q < -kCellLimit ? -kCellLimit : q;
        q = q > kCellLimit ? kCellLimit : q;
        const int truncated = static_cast<int>(q);
        return truncated - static_cast<int>(static_cast<float>(truncated) > q);
    }
};

// The cells of a box's edges: the columns of its left and right edges and the rows of its top
// and bottom edges, the far edges taken kEdge inside.
struct EdgeCells {
    int left, top, right, bottom;
};

template <class Axis>
EdgeCells edgeCellsOf(const Axis& ax, const Axis& ay, float x, float y, const SDL_FRect& box) {
    return {ax.cellOf(x), ay.cellOf(y), ax.cellOf(x + box.w - kEdge), ay.cellOf(y + box.h - kEdge)};
}

// What a sweep reads of the layer, fetched once per call.
struct GridView {
    SceneLayerTile* layer;
    unsigned int** cells;
    int cellW, cellH, columns, rows;

    explicit GridView(SceneLayerTile* l)
        : layer(l), cells(l->cells), cellW(l->tileImpl()->cellWidth), cellH(l->tileImpl()->cellHeight),
          columns(l->tileImpl()->width), rows(l->tileImpl()->height) {}
    bool inside(int column, int row) const {
        return static_cast<unsigned>(column) < static_cast<unsigned>(columns) &&
               static_cast<unsigned>(row) < static_cast<unsigned>(rows);
    }
};

// The default rule: the left, right and bottom borders block, the space above row 0 is open, a
// non-zero GID blocks. It has no side effects, so a walk may stop at its first blocking line, and
// a line of cells is decided by its ends before the grid is read.
struct DefaultRule {
    const GridView& g;
    static constexpr bool kStopsAtFirstHit = true;

    bool cell(int column, int row) const {
        if (g.inside(column, row)) return g.cells && g.cells[row][column] != 0;
        return column < 0 || column >= g.columns || row >= g.rows;
    }
    // Any blocking cell in the column over rows r0..r1 (a span cut by cutSpan).
    bool column(int c, int r0, int r1) const {
        if (r0 > r1) return false;
        if (static_cast<unsigned>(c) >= static_cast<unsigned>(g.columns) || r1 >= g.rows) return true;
        if (!g.cells) return false;
        for (int r = std::max(r0, 0); r <= r1; ++r)
            if (g.cells[r][c] != 0) return true;
        return false;
    }
    // Any blocking cell in the row over columns c0..c1 (a span cut by cutSpan).
    bool row(int r, int c0, int c1) const {
        if (c0 > c1) return false;
        if (c0 < 0 || c1 >= g.columns || r >= g.rows) return true;
        if (r < 0 || !g.cells) return false;
        const unsigned int* line = g.cells[r];
        for (int c = c0; c <= c1; ++c)
            if (line[c] != 0) return true;
        return false;
    }
};

// The application's rule: it is asked about every cell of a walk in order (rows or columns
// ascending within a line, a line stopping at its first blocking cell), also past a blocking line,
// since a callback may count or record what it is asked.
struct CallbackRule {
    const GridView& g;
    PhysicsTileSolidCallback callback;
    void* user;
    static constexpr bool kStopsAtFirstHit = false;

    bool cell(int column, int row) const {
        const uint32_t gid = g.cells && g.inside(column, row) ? g.cells[row][column] : 0;
        return Internal::callApplication([&] { return callback(g.layer, column, row, gid, user); });
    }
    bool column(int c, int r0, int r1) const {
        for (int r = r0; r <= r1; ++r)
            if (cell(c, r)) return true;
        return false;
    }
    bool row(int r, int c0, int c1) const {
        for (int c = c0; c <= c1; ++c)
            if (cell(c, r)) return true;
        return false;
    }
};

// An ascending span of cells cut to the ones that can decide anything: with the default rule
// every cell left of (or above) the layer acts like cell -1, every cell past its end like cell
// `count`, so one cell of each kind is kept. Only cells of the original span remain, and an empty
// span (a box of no height or width on a cell edge) stays empty.
void cutSpan(int& lo, int& hi, int count) {
    if (lo > hi) return;
    lo = std::min(std::max(lo, -1), hi);
    hi = std::max(std::min(hi, count), lo);
}

// The walk of a pass: the cells the box enters from first to last (towards higher cells when
// ascending), none when last lies behind first. Its first cell is always tested; after it only the
// cells from one before the layer to one past it, so that a walk of any length tests a bounded
// number of cells. Cells further out in the walk act, under the default rule, like the first cell
// or like those two, so the rule stops at the same cell as on the whole walk. step(cell) tests a
// cell; the walk ends at the first blocking cell when the rule allows it.
template <bool kStopsAtFirstHit, class Step>
void walkCells(int first, int last, int count, bool ascending, Step step) {
    if (ascending ? first > last : first < last) return;
    if (step(first) && kStopsAtFirstHit) return;
    if (ascending) {
        const int end = std::min(last, count);
        for (int c = std::max(first + 1, -1); c <= end; ++c)
            if (step(c) && kStopsAtFirstHit) return;
    } else {
        const int end = std::max(last, -1);
        for (int c = std::min(first - 1, count); c >= end; --c)
            if (step(c) && kStopsAtFirstHit) return;
    }
}

struct SweepResult {
    float x = 0.0f, y = 0.0f;
    bool hitX = false, hitY = false, landed = false;
};

// The X pass, then the Y pass at the new x. from and to are the edge cells of the box before and
// after the whole move; ax finds the moved box's columns again when the X pass stopped it. The
// blocking line nearest to the start decides; further ones cannot move the bound.
template <class Rule, class Axis>
SweepResult sweepThrough(const Rule& rule, const GridView& g, const Axis& ax, const SDL_FRect& box, float dx, float dy,
                         const EdgeCells& from, const EdgeCells& to) {
    SweepResult out{box.x, box.y};

    if (dx != 0.0f) {
        out.x = box.x + dx;
        int rTop = from.top, rBottom = from.bottom;
        cutSpan(rTop, rBottom, g.rows);
        if (dx < 0.0f) {
            walkCells<Rule::kStopsAtFirstHit>(from.left - 1, to.left, g.columns, false, [&](int c) {
                if (!rule.column(c, rTop, rBottom)) return false;
                out.hitX = true;
                out.x = std::max(out.x, static_cast<float>(c + 1) * g.cellW);
                return true;
            });
        } else {
            walkCells<Rule::kStopsAtFirstHit>(from.right + 1, to.right, g.columns, true, [&](int c) {
                if (!rule.column(c, rTop, rBottom)) return false;
                out.hitX = true;
                out.x = std::min(out.x, static_cast<float>(c) * g.cellW - box.w);
                return true;
            });
        }
    }

    if (dy != 0.0f) {
        out.y = box.y + dy;
        int cLeft = dx != 0.0f ? to.left : from.left;
        int cRight = dx != 0.0f ? to.right : from.right;
        if (out.hitX) {
            cLeft = ax.cellOf(out.x);
            cRight = ax.cellOf(out.x + box.w - kEdge);
        }
        cutSpan(cLeft, cRight, g.columns);
        if (dy < 0.0f) {
            walkCells<Rule::kStopsAtFirstHit>(from.top - 1, to.top, g.rows, false, [&](int r) {
                if (!rule.row(r, cLeft, cRight)) return false;
                out.hitY = true;
                out.y = std::max(out.y, static_cast<float>(r + 1) * g.cellH);
                return true;
            });
        } else {
            walkCells<Rule::kStopsAtFirstHit>(from.bottom + 1, to.bottom, g.rows, true, [&](int r) {
                if (!rule.row(r, cLeft, cRight)) return false;
                out.hitY = out.landed = true;
                out.y = std::min(out.y, static_cast<float>(r) * g.cellH - box.h);
                return true;
            });
        }
    }
    return out;
}

// Inputs at most this far from the origin keep every value the common case derives from them
// (sums of three, cell bounds between them) far inside the int range, so it needs no cuts.
constexpr float kFastReach = 67108864.0f;  // 2^26

// floor(value * reciprocal) without cuts, for values within a few kFastReach.
struct ReachAxis {
    float reciprocal;
    int cellOf(float value) const {
        const float q = value * reciprocal;
        const int truncated = static_cast<int>(q);
        return truncated - static_cast<int>(static_cast<float>(truncated) > q);
    }
};

// The common case: the default rule, power-of-two cell sizes, every input within kFastReach. The
// eight edge cells of the box before and after the move come from two four-wide floors, and
// the range check stands in for the finite checks. False, nothing written, when the case does not
// apply.
bool sweepCommonCase(const GridView& grid, const SDL_FRect& box, float dx, float dy, PhysicsTileSolidCallback callback,
                     SweepResult& moved) {
    if (callback || !isPowerOfTwo(grid.cellW) || !isPowerOfTwo(grid.cellH)) return false;
#if defined(__SSE2__)
    static_assert(sizeof(SDL_FRect) == 4 * sizeof(float) && offsetof(SDL_FRect, h) == 3 * sizeof(float));
    const __m128 xywh = _mm_loadu_ps(&box.x);
    const __m128 move = _mm_setr_ps(dx, dy, dx, dy);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 reach = _mm_set1_ps(kFastReach);
    // A NaN compares false, so this also turns away what is not finite.
    const __m128 near = _mm_and_ps(_mm_cmple_ps(_mm_and_ps(xywh, magnitude), reach),
                                   _mm_cmple_ps(_mm_and_ps(move, magnitude), reach));
    if (_mm_movemask_ps(near) != 0xF) return false;

    const ReachAxis ax{reciprocalOfPowerOfTwo(grid.cellW)};
    const float ry = reciprocalOfPowerOfTwo(grid.cellH);
    const __m128 corner = _mm_movelh_ps(xywh, xywh);                                   // x y x y
    const __m128 extent = _mm_movelh_ps(_mm_setzero_ps(), _mm_movehl_ps(xywh, xywh));  // 0 0 w h
    const __m128 edge = _mm_setr_ps(0.0f, 0.0f, kEdge, kEdge);
    const __m128 reciprocal = _mm_setr_ps(ax.reciprocal, ry, ax.reciprocal, ry);
    // The same sums in the same order as edgeCellsOf, so the same cells (x + 0 - 0 floors as x).
    auto edgeCells = [&](__m128 at) {
        const __m128 q = _mm_mul_ps(_mm_sub_ps(_mm_add_ps(at, extent), edge), reciprocal);
        const __m128i truncated = _mm_cvttps_epi32(q);
        // Where truncation went up (negative fractions) the all-ones mask adds -1.
        const __m128i cells = _mm_add_epi32(truncated, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), q)));
        int c[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c), cells);
        return EdgeCells{c[0], c[1], c[2], c[3]};
    };
    moved = sweepThrough(DefaultRule{grid}, grid, ax, box, dx, dy, edgeCells(corner),
                         edgeCells(_mm_add_ps(corner, move)));
    return true;
#else
    (void)box, (void)dx, (void)dy, (void)moved;
    return false;
#endif
}

// Writes a sweep's result to the caller's outputs.
void deliver(const SweepResult& moved, const SDL_FRect& box, SDL_FRect* outBox, bool* hitX, bool* hitY, bool* grounded) {
    *outBox = SDL_FRect{moved.x, moved.y, box.w, box.h};
    if (hitX) *hitX = moved.hitX;
    if (hitY) *hitY = moved.hitY;
    if (grounded) *grounded = moved.landed;
}

// Every other case: a callback, any cell size, any finite input. Kept out of line so that the
// common case's frame stays small. False, nothing written, for non-finite input.
[[gnu::noinline]] bool sweepAnyCase(SceneLayerTile* layer, const SDL_FRect& box, float dx, float dy,
                                    PhysicsTileSolidCallback callback, void* user, SDL_FRect* outBox, bool* hitX,
                                    bool* hitY, bool* grounded) {
    if (!allFinite(box.x, box.y, box.w, box.h, dx, dy, box.x + dx, box.y + dy)) return false;
    const GridView grid(layer);
    const CellAxis ax(grid.cellW), ay(grid.cellH);
    const EdgeCells from = edgeCellsOf(ax, ay, box.x, box.y, box);
    const EdgeCells to = edgeCellsOf(ax, ay, box.x + dx, box.y + dy, box);
    deliver(callback ? sweepThrough(CallbackRule{grid, callback, user}, grid, ax, box, dx, dy, from, to)
                     : sweepThrough(DefaultRule{grid}, grid, ax, box, dx, dy, from, to),
            box, outBox, hitX, hitY, grounded);
    return true;
}

template <class Rule>
bool groundedOn(const Rule& rule, const GridView& g, const SDL_FRect& box, float probe) {
    const CellAxis ax(g.cellW), ay(g.cellH);
    const float depth = probe < kEdge ? kEdge : probe;
    const float bottom = box.y + box.h;
    int rTop = ay.cellOf(bottom);
    int rBottom = ay.cellOf(bottom + depth - kEdge);
    int cLeft = ax.cellOf(box.x);
    int cRight = ax.cellOf(box.x + box.w - kEdge);
    cutSpan(rTop, rBottom, g.rows);
    cutSpan(cLeft, cRight, g.columns);
    for (int r = rTop; r <= rBottom; ++r)
        for (int c = cLeft; c <= cRight; ++c) {
            if (!rule.cell(c, r)) continue;
            const float left = static_cast<float>(c) * g.cellW;
            const float top = static_cast<float>(r) * g.cellH;
            if (left < box.x + box.w && box.x < left + g.cellW && top < bottom + depth && bottom < top + g.cellH)
                return true;
        }
    return false;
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
    return a && a->overlapsObject(b, out);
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

    const AABB world = Internal::worldShapeBox(shape, local, frame, kEllipseSamples);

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
    const GridView grid(layer);
    if (grid.cellW < 1 || grid.cellH < 1) return false;
    // The rule may close the layer or its scene: they go once the sweep is over.
    ScenePass pass(callback ? layer : nullptr);
    SweepResult moved;
    if (!sweepCommonCase(grid, box, dx, dy, callback, moved))
        return sweepAnyCase(layer, box, dx, dy, callback, user, outBox, hitX, hitY, grounded);
    deliver(moved, box, outBox, hitX, hitY, grounded);
    return true;
}

bool Physics::isGroundedOnLayerTile(const SDL_FRect& box, SceneLayerTile* layer, float probe,
                                    PhysicsTileSolidCallback callback, void* user) {
    if (!layer) return false;
    const GridView grid(layer);
    if (grid.cellW < 1 || grid.cellH < 1) return false;
    if (!allFinite(box.x, box.y, box.w, box.h, probe)) return false;
    ScenePass pass(callback ? layer : nullptr);
    return callback ? groundedOn(CallbackRule{grid, callback, user}, grid, box, probe)
                    : groundedOn(DefaultRule{grid}, grid, box, probe);
}

}  // namespace Orvalith
