// Scene objects: state, world bounds, hit tests and custom properties.

#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include "core/Internal.h"
#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"
#include "scene/ShapeGeometry.h"

#include <atomic>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <new>

namespace Orvalith {

namespace {

using Internal::kDegToRad;
// Below kNoRotation an angle counts as no rotation (fmod makes 360 and -360 a signed zero).
using Internal::kNoRotation;
// Distance within which a polyline is hit.
constexpr float kPolylineReach = 2.0f;

// An infinity becomes the largest finite float of its sign. NaN fails both comparisons and comes
// back unchanged, so callers cannot count on a number.
float clampFinite(float v) {
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return v;
}

void setClampedBox(Physics::AABB& box, float minX, float minY, float maxX, float maxY) {
    box = {clampFinite(minX), clampFinite(minY), clampFinite(maxX), clampFinite(maxY)};
}

}  // namespace

// Even-odd rule: a ray towards larger x flips the result at each edge it crosses, the closing edge
// from the last point to the first included. In the square (0,0) (10,0) (10,10) (0,10), the point
// (5,5) crosses only the side at x = 10, so it is inside. Points are relative to the object's
// place, as are dx and dy.
bool Internal::pointInPolygon(const Vector<SDL_FPoint>& pts, float dx, float dy) {
    if (pts.size() < 3) return false;
    bool inside = false;
    const SDL_FPoint* prev = &pts.back();
    for (const SDL_FPoint& cur : pts) {
        // The strict test on both ends counts a vertex shared by two edges once when the outline
        // passes through its height. It also skips horizontal edges, so the division never has a
        // zero divisor.
        if ((dy < cur.y) != (dy < prev->y) && dx < (prev->x - cur.x) * (dy - cur.y) / (prev->y - cur.y) + cur.x)
            inside = !inside;
        prev = &cur;
    }
    return inside;
}

// Measures the distance to the nearest place on each segment and compares squares, which spares a
// root. For the segment (0,0)-(10,0), the point (11,1) gives t = 1.1, held to 1, and a squared
// distance of 2, a hit within the limit of 4; (13,1) gives 10, a miss.
bool Internal::pointNearPolyline(const Vector<SDL_FPoint>& pts, float dx, float dy) {
    if (pts.size() < 2) return false;
    const float reach2 = kPolylineReach * kPolylineReach;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const SDL_FPoint a = pts[i];
        const float ex = pts[i + 1].x - a.x;
        const float ey = pts[i + 1].y - a.y;
        const float len2 = ex * ex + ey * ey;
        float t = 0.0f;
        // Two equal neighbouring points have no direction to project on: t stays 0 and the
        // distance to that point is measured.
        if (len2 > 0.0f) {
            t = ((dx - a.x) * ex + (dy - a.y) * ey) / len2;
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        }
        const float qx = dx - (a.x + t * ex);
        const float qy = dy - (a.y + t * ey);
        if (qx * qx + qy * qy <= reach2) return true;
    }
    return false;
}

// The box without rotation, which computeBounds handles itself. Width and height count only for
// rectangles, ellipses and tiles; points and polygons ignore them.
void SceneShapeData::calculateAABB(float x, float y, float w, float h) {
    if (kind == SSK_POINT) {
        aabb = {x, y, x, y};
        return;
    }
    if (kind == SSK_POLYGON || kind == SSK_POLYLINE) {
        if (points.empty()) {
            aabb = {x, y, x, y};
            return;
        }
        Physics::AABB box{points[0].x + x, points[0].y + y, points[0].x + x, points[0].y + y};
        for (const SDL_FPoint& p : points) {
            const float px = p.x + x;
            const float py = p.y + y;
            if (px < box.minX) box.minX = px;
            if (px > box.maxX) box.maxX = px;
            if (py < box.minY) box.minY = py;
            if (py > box.maxY) box.maxY = py;
        }
        aabb = box;
        return;
    }
    aabb = {x, y, x + w, y + h};
}

// Must run after any change of place, size, rotation or shape, since containsPoint and
// overlapsObject read the stored box and never recompute it.
void SceneObject::PIMPL::computeBounds() {
    const float a = std::fmod(rotation, 360.0f);
    if (std::fabs(a) < kNoRotation) {
        shape.calculateAABB(x, y, width, height);
        return;
    }
    const int kind = shape.kind;
    if (kind == SSK_POINT || ((kind == SSK_POLYGON || kind == SSK_POLYLINE) && shape.points.empty())) {
        setClampedBox(shape.aabb, x, y, x, y);
        return;
    }
    const float s = std::sin(a * kDegToRad);
    const float c = std::cos(a * kDegToRad);
    if (kind == SSK_POLYGON || kind == SSK_POLYLINE) {
        float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
        // The first vertex sets all four limits whatever its value, so the starting extremes never
        // end up in the box.
        bool first = true;
        for (const SDL_FPoint& p : shape.points) {
            const float wx = x + p.x * c - p.y * s;
            const float wy = y + p.x * s + p.y * c;
            if (first || wx < minX) minX = wx;
            if (first || wx > maxX) maxX = wx;
            if (first || wy < minY) minY = wy;
            if (first || wy > maxY) maxY = wy;
            first = false;
        }
        shape.aabb = {minX, minY, maxX, maxY};
        return;
    }
    // A tile turns about its bottom-left corner, other shapes about their top-left. A 10 x 20 tile
    // at (0,0) turned by 90 degrees has pv = 20 and gets the box (0,20)-(20,30). An ellipse gets
    // the box of its turned rectangle, which may be larger than the curve needs.
    const float pv = kind == SSK_TILE ? height : 0.0f;
    const float corners[4][2] = {{0.0f, 0.0f}, {width, 0.0f}, {width, height}, {0.0f, height}};
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const float cx = corners[i][0];
        const float cy = corners[i][1] - pv;
        const float wx = x + cx * c - cy * s;
        const float wy = y + cx * s + cy * c + pv;
        if (i == 0 || wx < minX) minX = wx;
        if (i == 0 || wx > maxX) maxX = wx;
        if (i == 0 || wy < minY) minY = wy;
        if (i == 0 || wy > maxY) maxY = wy;
    }
    setClampedBox(shape.aabb, minX, minY, maxX, maxY);
}

// The comparison has to come before the fields are overwritten. The render pass interpolates from
// these values to the current ones.
bool SceneObject::PIMPL::snapshotFrameStart() {
    const bool same = frameStartX == x && frameStartY == y && frameStartWidth == width &&
                      frameStartHeight == height && frameStartRotation == rotation &&
                      frameStartAABB.minX == shape.aabb.minX && frameStartAABB.minY == shape.aabb.minY &&
                      frameStartAABB.maxX == shape.aabb.maxX && frameStartAABB.maxY == shape.aabb.maxY;
    frameStartAABB = shape.aabb;
    frameStartX = x;
    frameStartY = y;
    frameStartWidth = width;
    frameStartHeight = height;
    frameStartRotation = rotation;
    return !same;
}

SceneObject::SceneObject() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for SceneObject allocation.", nullptr, 0);
    // Objects are made on any thread (a level load's factory, the application's workers).
    static std::atomic<uint64_t> nextSerial{1};
    // Relaxed order is enough: the serial only has to be unique and publishes no other data.
    // Counting starts at 1, which leaves 0 as the unset value.
    pImpl->serial = nextSerial.fetch_add(1, std::memory_order_relaxed);
}

SceneObject::~SceneObject() { delete pImpl; }

void SceneObject::initialize() {}

void SceneObject::update(Scene*, SceneLayerContext&) {}

float SceneObject::getX() const { return pImpl->x; }
float SceneObject::getY() const { return pImpl->y; }
float SceneObject::getWidth() const { return pImpl->width; }
float SceneObject::getHeight() const { return pImpl->height; }
float SceneObject::getRotationDeg() const { return pImpl->rotation; }
int SceneObject::getID() const { return pImpl->id; }
bool SceneObject::isVisible() const { return pImpl->visible; }
void SceneObject::setVisible(bool visible) {
    if (pImpl->visible == visible) return;
    pImpl->visible = visible;
    // The box does not depend on visibility, so no ObjectPlacement is needed, but the layer must
    // hear of it because its render pass reuses the last draw list while it knows of no change.
    if (SceneLayerObject* layer = pImpl->owner()) layer->objectImpl()->onObjectChanged();
}
bool SceneObject::isPendingDestruction() const { return pImpl->pendingDestruction.load(std::memory_order_relaxed); }
const String& SceneObject::getType() const { return pImpl->type; }
const String& SceneObject::getName() const { return pImpl->name; }
const SceneShapeData& SceneObject::getShape() const { return pImpl->shape; }

// Each change of placement is one step for the owning layer's other threads, its box computed
// again and its grid cells following it (ObjectPlacement).

void SceneObject::setPosition(float x, float y) {
    const ObjectPlacement placing(this);
    pImpl->x = x;
    pImpl->y = y;
}

void SceneObject::setSize(float w, float h) {
    const ObjectPlacement placing(this);
    // A point's box ignores its size and no hit test succeeds on it, so a positive width or height
    // turns it into a rectangle. Setting the size back to 0 does not restore the point.
    if (pImpl->shape.kind == SSK_POINT && (w > 0.0f || h > 0.0f)) pImpl->shape.kind = SSK_RECTANGLE;
    pImpl->width = w;
    pImpl->height = h;
}

void SceneObject::recalculateBounds() {
    // Level code may change the private fields directly and then ask for new bounds: the grid
    // must follow, or it would keep the object in cells its box left.
    const ObjectPlacement placing(this);
}

// The world box rejects most misses cheaply; what passes is turned back into the object's
// unrotated space and tested against the exact shape.
bool SceneObject::containsPoint(float px, float py) const {
    const PIMPL& p = *pImpl;
    const int kind = p.shape.kind;
    const Physics::AABB& box = p.shape.aabb;
    if (kind == SSK_POLYLINE) {
        // A straight horizontal or vertical polyline has a flat box, so its prefilter is the box
        // grown by the reach of the line test, edges included.
        if (!Physics::isValidAABB(box) || px < box.minX - kPolylineReach || px > box.maxX + kPolylineReach ||
            py < box.minY - kPolylineReach || py > box.maxY + kPolylineReach)
            return false;
    } else if (!Physics::containsPoint(box, px, py)) {
        return false;
    }

    const float a = std::fmod(p.rotation, 360.0f);
    const float pv = kind == SSK_TILE ? p.height : 0.0f;
    float dx = px - p.x;
    float dy = py - p.y;
    // The inverse of the turn in computeBounds, about the same pivot; the two must change
    // together. For the 10 x 20 tile at (0,0) turned by 90 degrees, the world point (10,25)
    // becomes (5,10), which is inside.
    if (std::fabs(a) >= kNoRotation) {
        const float s = std::sin(a * kDegToRad);
        const float c = std::cos(a * kDegToRad);
        const float ux = dx * c + (dy - pv) * s;
        const float uy = (dy - pv) * c - dx * s + pv;
        dx = ux;
        dy = uy;
    }

    switch (kind) {
        case SSK_RECTANGLE:
        case SSK_TILE:
            // The right and bottom edges are left out, so a point on the border of two adjoining
            // unrotated objects hits only one of them.
            return p.width > 0.0f && p.height > 0.0f && dx >= 0.0f && dx < p.width && dy >= 0.0f && dy < p.height;
        case SSK_ELLIPSE: {
            const float rx = p.width / 2.0f;
            const float ry = p.height / 2.0f;
            // Written as a negation so that NaN radii are refused along with zero and negative
            // ones, before the divisions below.
            if (!(rx > 0.0f && ry > 0.0f)) return false;
            const float ex = (dx - rx) / rx;
            const float ey = (dy - ry) / ry;
            return ex * ex + ey * ey <= 1.0f;
        }
        case SSK_POLYGON:
            return Internal::pointInPolygon(p.shape.points, dx, dy);
        case SSK_POLYLINE:
            return Internal::pointNearPolyline(p.shape.points, dx, dy);
        // Points end here: they are never hit.
        default:
            return false;
    }
}

// Compares the world boxes only, so two turned or round shapes can overlap here without touching.
bool SceneObject::overlapsObject(const SceneObject* other, SDL_FRect* out) const {
    if (!other) return false;
    return Physics::overlapsAABB(pImpl->shape.aabb, other->pImpl->shape.aabb, out);
}

bool SceneObject::hasProperty(const String& key) const { return pImpl->properties.count(key) != 0; }

String SceneObject::getPropertyString(const String& key, const String& def) const {
    auto it = pImpl->properties.find(key);
    return it == pImpl->properties.end() ? def : it->second;
}

// The default stands in only for a missing key. A stored text that is no number still goes through
// the conversion, whose result is returned.
int SceneObject::getPropertyInt(const String& key, int def) const {
    auto it = pImpl->properties.find(key);
    if (it == pImpl->properties.end()) return def;
    return Main::Instance()->ITool()->strDecToInt(it->second);
}

float SceneObject::getPropertyFloat(const String& key, float def) const {
    auto it = pImpl->properties.find(key);
    if (it == pImpl->properties.end()) return def;
    return Internal::strToFloatC(it->second.c_str(), nullptr);
}

// A stored value other than the accepted words gives false even when def is true: "on" reads as
// false.
bool SceneObject::getPropertyBool(const String& key, bool def) const {
    auto it = pImpl->properties.find(key);
    if (it == pImpl->properties.end()) return def;
    if (it->second == "1") return true;
    Tool* tool = Main::Instance()->ITool();
    return tool->strCompare(it->second, "true") || tool->strCompare(it->second, "yes");
}

}  // namespace Orvalith
