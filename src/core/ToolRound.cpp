#include "core/ToolPIMPL.h"

#include <cmath>

namespace Orvalith {

namespace {

// Half away from zero, without adding 0.5 first: that sum can itself round (the float just below
// 0.5 would give 1, an odd value at or above 2^23 would gain 1). From 2^23 (float) or 2^52
// (double) on every value is already integral.
template <class T>
T roundHalfAway(T x, T limit) {
    if (!(std::fabs(x) < limit)) return x;  // also infinities and NaN
    if (x > 0) {
        T r = std::floor(x);
        return (x - r >= T(0.5)) ? r + 1 : r;
    }
    T r = std::ceil(x);
    if (r - x >= T(0.5)) return r - 1;
    return r == 0 ? -T(0) : r;  // zero and small negatives give -0
}

}  // namespace

float Tool::round(float x) { return roundHalfAway(x, 8388608.0f); }

double Tool::round(double x) { return roundHalfAway(x, 4503599627370496.0); }

}  // namespace Orvalith
