#pragma once
// Stateless collision helpers of the scene runtime. Boxes are axis-aligned, in world pixels, and
// half-open: a point on a max edge is outside, and boxes that only touch do not overlap.
//
// Thread-safety: the helpers keep no state; they may be called from any thread as long as the
// boxes they read are not written meanwhile.

#include <Orvalith/Object.h>

#include <SDL3/SDL_rect.h>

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
    static bool isValidAABB(const AABB& box);
    // True when the box is valid and minX <= x < maxX and minY <= y < maxY.
    static bool containsPoint(const AABB& box, float x, float y);
    // Strict overlap of two valid boxes (touching edges do not count). When they overlap and out
    // is not null, out receives the intersection as {x, y, w, h}; otherwise out is untouched.
    // A zero-size box overlaps any box that strictly contains it.
    static bool overlapsAABB(const AABB& a, const AABB& b, SDL_FRect* out);
};

}  // namespace Orvalith
