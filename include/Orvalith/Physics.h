#pragma once
// Stateless collision helpers of the scene runtime. Boxes are axis-aligned, in world pixels, and
// half-open: a point on a max edge is outside, and boxes that only touch do not overlap.
//
// The box helpers are inline: grids and hit tests call them in their inner loops.
//
// Thread-safety: the helpers keep no state; they may be called from any thread as long as the
// boxes they read are not written meanwhile.

#include <Orvalith/Object.h>

#include <SDL3/SDL_rect.h>

#include <cmath>

namespace Orvalith {

class ORV_API Physics : public Base {
public:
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
};

}  // namespace Orvalith
