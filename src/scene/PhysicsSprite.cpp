// Sprite overlap tests: by the frames' rectangles or by the alpha of their pixels.

#include <Orvalith/Physics.h>
#include <Orvalith/Sprite.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/PixelAccess.h"
#include "graphics/SpritePrivate.h"

namespace Orvalith {

namespace {

using Internal::PixelReader;

bool finite(const SDL_FRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
}

// The current frame of a sprite placed with its top-left corner at a world position.
struct Frame {
    SDL_Rect source{};  // the frame's rectangle on the sheet
    SDL_Surface* surface = nullptr;
    float x = 0.0f, y = 0.0f;

    bool open(Sprite* sprite, float atX, float atY) {
        if (!sprite || !std::isfinite(atX) || !std::isfinite(atY)) return false;
        x = atX;
        y = atY;
        return sprite->impl()->getCurrentFrameImage(&source, &surface);
    }
    SDL_FRect box() const { return SDL_FRect{x, y, static_cast<float>(source.w), static_cast<float>(source.h)}; }
    // Whether the frame's pixel at offset (dx, dy) from its corner is solid. Offsets off the frame
    // are not: a frame never reaches into its neighbours on the sheet, nor off the sheet.
    bool solid(const PixelReader& pixels, double dx, double dy) const {
        if (!(dx >= 0.0 && dx < source.w && dy >= 0.0 && dy < source.h)) return false;
        const int64_t sx = int64_t{source.x} + static_cast<int64_t>(dx);
        const int64_t sy = int64_t{source.y} + static_cast<int64_t>(dy);
        if (sx < 0 || sy < 0 || sx >= surface->w || sy >= surface->h) return false;
        return pixels.solid(static_cast<int>(sx), static_cast<int>(sy));
    }
};

// The area to test: the caller's intersection as it is, or the overlap of the two rectangles
// (rectangles that only touch leave none).
bool areaOf(const SDL_FRect& a, const SDL_FRect& b, const SDL_FRect* given, SDL_FRect& area) {
    if (given) {
        area = *given;
        return finite(area);
    }
    return finite(b) && SDL_GetRectIntersectionFloat(&a, &b, &area) && area.w > 0.0f && area.h > 0.0f;
}

// Whole pixels of the area (rounded) that lie on every frame given; calls hit with each pixel's
// offset from the frames' rounded corners, rows outer, until it holds. The span is cut to the
// frames first, so the loops stay within one frame's size whatever the coordinates are.
template <class Hit>
bool scanArea(const SDL_FRect& area, std::initializer_list<const Frame*> frames, Hit hit) {
    double x0 = SDL_roundf(area.x), y0 = SDL_roundf(area.y);
    double x1 = x0 + SDL_roundf(area.w), y1 = y0 + SDL_roundf(area.h);
    double width = 0.0, height = 0.0;
    for (const Frame* f : frames) {
        const double left = SDL_roundf(f->x), top = SDL_roundf(f->y);
        x0 = std::max(x0, left);
        y0 = std::max(y0, top);
        x1 = std::min(x1, left + f->source.w);
        y1 = std::min(y1, top + f->source.h);
        width = f->source.w;
        height = f->source.h;
    }
    if (!(x1 > x0 && y1 > y0)) return false;
    const int columns = static_cast<int>(std::min(x1 - x0, width));
    const int rows = static_cast<int>(std::min(y1 - y0, height));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (hit(x0 + c, y0 + r)) return true;
    return false;
}

}  // namespace

bool Physics::overlapsSprite(Sprite* a, float ax, float ay, Sprite* b, float bx, float by,
                             const SDL_FRect* intersection, ePhysicsCollisionMode mode) {
    Frame fa, fb;
    if (!fa.open(a, ax, ay) || !fb.open(b, bx, by)) return false;
    SDL_FRect area;
    if (!areaOf(fa.box(), fb.box(), intersection, area)) return false;
    if (mode == PCM_AABB) return true;
    if (mode < PCM_PIXEL) return false;
    const PixelReader pa(fa.surface), pb(fb.surface);
    const double aLeft = SDL_roundf(ax), aTop = SDL_roundf(ay), bLeft = SDL_roundf(bx), bTop = SDL_roundf(by);
    return scanArea(area, {&fa, &fb}, [&](double X, double Y) {
        return fa.solid(pa, X - aLeft, Y - aTop) && fb.solid(pb, X - bLeft, Y - bTop);
    });
}

bool Physics::overlapsSprite(Sprite* sprite, float x, float y, const SDL_FRect& rect, const SDL_FRect* intersection,
                             ePhysicsCollisionMode mode) {
    Frame f;
    if (!f.open(sprite, x, y)) return false;
    SDL_FRect area;
    if (!areaOf(f.box(), rect, intersection, area)) return false;
    if (mode == PCM_AABB) return true;
    if (mode < PCM_PIXEL) return false;
    const PixelReader pixels(f.surface);
    const double left = SDL_roundf(x), top = SDL_roundf(y);
    return scanArea(area, {&f}, [&](double X, double Y) { return f.solid(pixels, X - left, Y - top); });
}

bool Physics::overlapsSprite(Sprite* sprite, float x, float y, float px, float py, ePhysicsCollisionMode mode) {
    Frame f;
    if (!f.open(sprite, x, y) || !std::isfinite(px) || !std::isfinite(py)) return false;
    if (mode != PCM_AABB && mode < PCM_PIXEL) return false;
    const float dx = SDL_roundf(px - x), dy = SDL_roundf(py - y);
    if (!(dx >= 0.0f && dy >= 0.0f && dx < static_cast<float>(f.source.w) && dy < static_cast<float>(f.source.h)))
        return false;
    if (mode == PCM_AABB) return true;
    const PixelReader pixels(f.surface);
    return f.solid(pixels, dx, dy);
}

}  // namespace Orvalith
