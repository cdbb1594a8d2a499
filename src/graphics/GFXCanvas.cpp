// The canvases under the drawing primitives: renderer (screen or texture) and software surface.
#include "graphics/GFXPrivate.h"
#include "graphics/PixelAccess.h"

#include <Orvalith/Config.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>

#include <cmath>
#include <cstdlib>

namespace Orvalith {

namespace {

bool finite2(float a, float b) { return std::isfinite(a) && std::isfinite(b); }

bool finite4(float a, float b, float c, float d) { return finite2(a, b) && finite2(c, d); }

// A float clamped into [lo, hi] and then rounded to a whole pixel; lo <= hi.
int clampRound(float v, int lo, int hi) {
    if (!(v > static_cast<float>(lo))) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int>(SDL_roundf(v));
}

SDL_BlendMode blendFor(uint8_t alpha) { return alpha != 255 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE; }

// Cuts the segment to the box (Cohen-Sutherland); false when none of it lies inside. Each cut puts
// one coordinate on the box's edge exactly and moves the other along the slope, so ends far away
// lose no precision where the segment crosses the box.
bool clipSegment(const SDL_FRect& box, float& fx1, float& fy1, float& fx2, float& fy2) {
    const double left = box.x, right = double(box.x) + box.w, top = box.y, bottom = double(box.y) + box.h;
    double x1 = fx1, y1 = fy1, x2 = fx2, y2 = fy2;
    auto code = [&](double x, double y) {
        return (x < left ? 1 : 0) | (x > right ? 2 : 0) | (y < top ? 4 : 0) | (y > bottom ? 8 : 0);
    };
    int c1 = code(x1, y1), c2 = code(x2, y2);
    for (int step = 0; step < 8 && (c1 | c2); ++step) {
        if (c1 & c2) return false;
        const int out = c1 ? c1 : c2;
        double x = 0.0, y = 0.0;
        if (out & 4) {
            x = x1 + (x2 - x1) * ((top - y1) / (y2 - y1));
            y = top;
        } else if (out & 8) {
            x = x1 + (x2 - x1) * ((bottom - y1) / (y2 - y1));
            y = bottom;
        } else if (out & 1) {
            y = y1 + (y2 - y1) * ((left - x1) / (x2 - x1));
            x = left;
        } else {
            y = y1 + (y2 - y1) * ((right - x1) / (x2 - x1));
            x = right;
        }
        if (out == c1) {
            x1 = x, y1 = y, c1 = code(x1, y1);
        } else {
            x2 = x, y2 = y, c2 = code(x2, y2);
        }
    }
    if (c1 | c2) return false;
    fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
    fx2 = static_cast<float>(x2), fy2 = static_cast<float>(y2);
    return true;
}

bool inside(const SDL_FRect& box, float x, float y) {
    return x >= box.x && x <= box.x + box.w && y >= box.y && y <= box.y + box.h;
}

float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The box {minX, minY, maxX, maxY} with its edges moved into box.
SDL_FRect clampedRect(const SDL_FRect& box, float minX, float minY, float maxX, float maxY) {
    minX = clampTo(minX, box.x, box.x + box.w);
    maxX = clampTo(maxX, box.x, box.x + box.w);
    minY = clampTo(minY, box.y, box.y + box.h);
    maxY = clampTo(maxY, box.y, box.y + box.h);
    return SDL_FRect{minX, minY, maxX - minX, maxY - minY};
}

}  // namespace

RendererCanvas::RendererCanvas(SDL_Renderer* r, SDL_Texture* t, DrawColour c) : renderer(r), texture(t), colour(c) {
    if (texture) {
        SDL_GetTextureSize(texture, &width, &height);
    } else {
        SDL_Rect view{0, 0, 0, 0};
        SDL_GetRenderViewport(renderer, &view);
        width = static_cast<float>(view.w);
        height = static_cast<float>(view.h);
        // A screen keeps one colour for the whole shape.
        SDL_SetRenderDrawBlendMode(renderer, blendFor(colour.a));
        SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
    }
    // The renderer turns coordinates into whole pixels before it clips, which far-away or
    // infinite values do not survive. Geometry is cut to a box around the target first: what
    // lies inside the target is unchanged, and everything cut away would not show.
    const float marginX = width + 64.0f, marginY = height + 64.0f;
    safe = SDL_FRect{-marginX, -marginY, width + 2.0f * marginX, height + 2.0f * marginY};
}

template <class Draw>
bool RendererCanvas::run(Draw draw) {
    if (!good) return false;
    if (!texture) return draw();
    // Each texture call draws on the texture and hands the renderer back to its window.
    if (!SDL_SetRenderTarget(renderer, texture)) return good = false;
    SDL_SetRenderDrawBlendMode(renderer, blendFor(colour.a));
    SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
    const bool drawn = draw();
    SDL_SetRenderTarget(renderer, nullptr);
    return drawn;
}

bool RendererCanvas::point(float x, float y) {
    if (!finite2(x, y)) return false;
    if (!inside(safe, x, y)) return good;
    return run([&] { return SDL_RenderPoint(renderer, x, y); });
}

bool RendererCanvas::line(float x1, float y1, float x2, float y2) {
    if (!finite4(x1, y1, x2, y2)) return false;
    if (!clipSegment(safe, x1, y1, x2, y2)) return good;
    return run([&] { return SDL_RenderLine(renderer, x1, y1, x2, y2); });
}

bool RendererCanvas::lines(const SDL_FPoint* points, int count) {
    bool within = true;
    for (int i = 0; i < count; ++i) {
        if (!finite2(points[i].x, points[i].y)) return false;
        within = within && inside(safe, points[i].x, points[i].y);
    }
    if (within) return run([&] { return SDL_RenderLines(renderer, points, count); });
    bool drawn = true;
    for (int i = 0; i + 1 < count; ++i)
        drawn = line(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y) && drawn;
    return drawn;
}

bool RendererCanvas::rect(float minX, float minY, float maxX, float maxY) {
    if (!finite4(minX, minY, maxX, maxY)) return false;
    // Edges moved to the box stay outside the target, so the outline shows as it would.
    const SDL_FRect r = clampedRect(safe, minX, minY, maxX, maxY);
    return run([&] { return SDL_RenderRect(renderer, &r); });
}

bool RendererCanvas::fillRect(float minX, float minY, float maxX, float maxY) {
    if (!finite4(minX, minY, maxX, maxY)) return false;
    const SDL_FRect r = clampedRect(safe, minX, minY, maxX, maxY);
    return run([&] { return SDL_RenderFillRect(renderer, &r); });
}

bool RendererCanvas::rows(int& top, int& bottom) const {
    if (height < 1.0f) return false;
    top = 0;
    bottom = static_cast<int>(height) - 1;
    return true;
}

SurfaceCanvas::SurfaceCanvas(SDL_Surface* s, DrawColour c) : surface(s), colour(c) {
    // Palette surfaces map to their nearest entry; without the palette every colour would be index 0.
    pixel = SDL_MapRGBA(SDL_GetPixelFormatDetails(surface->format), SDL_GetSurfacePalette(surface), colour.r,
                        colour.g, colour.b, colour.a);
}

bool SurfaceCanvas::point(float x, float y) {
    if (!good || !finite2(x, y)) return false;
    return Internal::setSurfacePixel(x, y, pixel, surface);
}

bool SurfaceCanvas::line(float x1, float y1, float x2, float y2) {
    if (!good || !finite4(x1, y1, x2, y2)) return false;
    GFX::PIMPL::lineSW(x1, y1, x2, y2, pixel, surface);
    return true;
}

bool SurfaceCanvas::lines(const SDL_FPoint* points, int count) {
    for (int i = 0; i < count; ++i)
        if (!finite2(points[i].x, points[i].y)) return false;
    if (!good) return false;
    for (int i = 0; i + 1 < count; ++i)
        GFX::PIMPL::lineSW(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, pixel, surface);
    return true;
}

bool SurfaceCanvas::rect(float minX, float minY, float maxX, float maxY) {
    if (!good || !finite4(minX, minY, maxX, maxY)) return false;
    GFX::PIMPL::lineSW(minX, minY, maxX, minY, pixel, surface);
    GFX::PIMPL::lineSW(minX, maxY, maxX, maxY, pixel, surface);
    GFX::PIMPL::lineSW(minX, minY, minX, maxY, pixel, surface);
    GFX::PIMPL::lineSW(maxX, minY, maxX, maxY, pixel, surface);
    return true;
}

bool SurfaceCanvas::fillRect(float minX, float minY, float maxX, float maxY) {
    if (!good || !finite4(minX, minY, maxX, maxY)) return false;
    SDL_Rect clip;
    if (!SDL_GetSurfaceClipRect(surface, &clip) || clip.w < 1 || clip.h < 1) return true;
    // Clamped to one pixel beyond the clip rectangle, so the conversion stays in range and the
    // fill still reaches the clip's last column and row.
    const int x1 = clampRound(minX, clip.x, clip.x + clip.w);
    const int y1 = clampRound(minY, clip.y, clip.y + clip.h);
    const int x2 = clampRound(maxX, clip.x, clip.x + clip.w);
    const int y2 = clampRound(maxY, clip.y, clip.y + clip.h);
    const SDL_Rect r{x1, y1, x2 - x1, y2 - y1};
    if (r.w > 0 && r.h > 0) SDL_FillSurfaceRect(surface, &r, pixel);
    return true;
}

bool SurfaceCanvas::rows(int& top, int& bottom) const {
    SDL_Rect clip;
    if (!SDL_GetSurfaceClipRect(surface, &clip) || clip.w < 1 || clip.h < 1) return false;
    top = clip.y;
    bottom = clip.y + clip.h - 1;
    return true;
}

ImageCanvas::ImageCanvas(Image* i, SDL_Surface* s, DrawColour c) : image(i), surface(s, c), colour(c) {}

template <class Op>
bool ImageCanvas::everywhere(Op op) {
    if (!good) return false;
    const bool drawn = op(static_cast<Canvas&>(surface));
    ConfigMgr* screens = Main::Instance()->IConfigMgr();
    int iter = 0, screenId = -1;
    SDL_Texture* texture = nullptr;
    while (image->findTex(iter, texture, screenId) == 0) {
        Screen* screen = screens->get(screenId);
        SDL_Renderer* renderer = screen ? screen->getRenderer() : nullptr;
        if (!renderer) return good = false;
        RendererCanvas onTexture(renderer, texture, colour);
        op(static_cast<Canvas&>(onTexture));
    }
    return drawn;
}

bool ImageCanvas::point(float x, float y) {
    return everywhere([&](Canvas& c) { return c.point(x, y); });
}

bool ImageCanvas::line(float x1, float y1, float x2, float y2) {
    return everywhere([&](Canvas& c) { return c.line(x1, y1, x2, y2); });
}

bool ImageCanvas::lines(const SDL_FPoint* points, int count) {
    return everywhere([&](Canvas& c) { return c.lines(points, count); });
}

bool ImageCanvas::rect(float minX, float minY, float maxX, float maxY) {
    return everywhere([&](Canvas& c) { return c.rect(minX, minY, maxX, maxY); });
}

bool ImageCanvas::fillRect(float minX, float minY, float maxX, float maxY) {
    return everywhere([&](Canvas& c) { return c.fillRect(minX, minY, maxX, maxY); });
}

bool ImageCanvas::rows(int& top, int& bottom) const { return surface.rows(top, bottom); }

void GFX::PIMPL::lineSW(float fx1, float fy1, float fx2, float fy2, uint32_t pixel, SDL_Surface* surface) {
    if (!surface || !finite4(fx1, fy1, fx2, fy2)) return;
    SDL_Rect clip;
    if (!SDL_GetSurfaceClipRect(surface, &clip) || clip.w < 1 || clip.h < 1) return;
    const int xMax = clip.x + clip.w - 1;
    const int yMax = clip.y + clip.h - 1;
    // The line is cut where it leaves the clip rectangle, along its own slope, so the surface gets
    // the same part of it that the renderer draws on the image's textures; a line wholly outside
    // draws nothing. Pulling the ends onto the border instead would bend a crossing line and paint
    // an outside one along the edge.
    const SDL_FRect box{clip.x - 0.49f, clip.y - 0.49f, clip.w - 1 + 0.98f, clip.h - 1 + 0.98f};
    if (!clipSegment(box, fx1, fy1, fx2, fy2)) return;
    int x1 = clampRound(fx1, clip.x, xMax);
    int y1 = clampRound(fy1, clip.y, yMax);
    const int x2 = clampRound(fx2, clip.x, xMax);
    const int y2 = clampRound(fy2, clip.y, yMax);

    const int dx = std::abs(x2 - x1);
    const int dy = std::abs(y2 - y1);
    const int sx = x1 <= x2 ? 1 : -1;
    const int sy = y2 >= y1 ? 1 : -1;
    if (dx >= dy) {
        int error = dx / 2;
        for (int i = 0; i <= dx; ++i) {
            Internal::putPixel(surface, x1, y1, pixel);
            error += dy;
            if (error >= dx) {
                error -= dx;
                y1 += sy;
            }
            x1 += sx;
        }
    } else {
        int error = dy / 2;
        for (int i = 0; i <= dy; ++i) {
            Internal::putPixel(surface, x1, y1, pixel);
            error += dx;
            if (error >= dy) {
                error -= dy;
                x1 += sx;
            }
            y1 += sy;
        }
    }
}

}  // namespace Orvalith
