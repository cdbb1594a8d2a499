// Box helpers of Physics: the half-open box rules every scene test is built on.

#include <Orvalith/Physics.h>

#include <cmath>

namespace Orvalith {

bool Physics::isValidAABB(const AABB& box) {
    return std::isfinite(box.minX) && std::isfinite(box.minY) && std::isfinite(box.maxX) &&
           std::isfinite(box.maxY) && box.maxX >= box.minX && box.maxY >= box.minY;
}

bool Physics::containsPoint(const AABB& box, float x, float y) {
    return isValidAABB(box) && box.minX <= x && x < box.maxX && box.minY <= y && y < box.maxY;
}

bool Physics::overlapsAABB(const AABB& a, const AABB& b, SDL_FRect* out) {
    if (!isValidAABB(a) || !isValidAABB(b)) return false;
    if (!(b.minX < a.maxX && a.minX < b.maxX && b.minY < a.maxY && a.minY < b.maxY)) return false;
    if (out) {
        // Both boxes are valid here, so plain comparisons pick the edges.
        float x0 = a.minX > b.minX ? a.minX : b.minX;
        float y0 = a.minY > b.minY ? a.minY : b.minY;
        float x1 = a.maxX < b.maxX ? a.maxX : b.maxX;
        float y1 = a.maxY < b.maxY ? a.maxY : b.maxY;
        *out = SDL_FRect{x0, y0, x1 - x0, y1 - y0};
    }
    return true;
}

}  // namespace Orvalith
