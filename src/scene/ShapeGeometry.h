#pragma once
// Point tests of outlines in a shape's local space, shared by scene objects and trigger shapes.

#include <Orvalith/Memory.h>

#include <SDL3/SDL_rect.h>

namespace Orvalith::Internal {

// Even-odd rule over the closed outline; false below 3 points.
bool pointInPolygon(const Vector<SDL_FPoint>& points, float x, float y);
// Within 2 pixels of some segment (the foot clamped to the segment); false below 2 points.
bool pointNearPolyline(const Vector<SDL_FPoint>& points, float x, float y);

}  // namespace Orvalith::Internal
