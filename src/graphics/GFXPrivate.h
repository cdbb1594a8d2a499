#pragma once
// The drawing primitives' internals. Every shape is built from five basic operations (point,
// line, polyline, rectangle outline, filled rectangle) on a Canvas; a canvas is a screen's
// renderer, a texture as render target, a bare surface drawn in software, or an image (its
// surface in software, then each of its textures through the renderer).

#include <Orvalith/GFX.h>

#include <SDL3/SDL.h>

#include <cstdint>

#include "core/ObjectModel.h"

namespace Orvalith {

class Image;

struct DrawColour {
    uint8_t r, g, b, a;
};

// Where the basic operations go. Coordinates are the caller's floats; a canvas refuses NaN and
// infinite ones (false, nothing drawn).
// rect and fillRect get ordered corners (min < max on both axes).
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual bool point(float x, float y) = 0;
    virtual bool line(float x1, float y1, float x2, float y2) = 0;
    // Joins count points in order (a closed outline repeats its first point at the end).
    virtual bool lines(const SDL_FPoint* points, int count) = 0;
    virtual bool rect(float minX, float minY, float maxX, float maxY) = 0;
    virtual bool fillRect(float minX, float minY, float maxX, float maxY) = 0;
    // The rows a drawing can reach, inclusive; false when none.
    virtual bool rows(int& top, int& bottom) const = 0;
    // False once an operation could not reach every part of the target; later operations then
    // draw nothing.
    bool ok() const { return good; }

protected:
    bool good = true;
};

// A renderer's current target (a screen), or a texture made the renderer's target around each
// operation and given back to the window afterwards.
class RendererCanvas final : public Canvas {
public:
    RendererCanvas(SDL_Renderer* renderer, SDL_Texture* texture, DrawColour colour);
    bool point(float x, float y) override;
    bool line(float x1, float y1, float x2, float y2) override;
    bool lines(const SDL_FPoint* points, int count) override;
    bool rect(float minX, float minY, float maxX, float maxY) override;
    bool fillRect(float minX, float minY, float maxX, float maxY) override;
    bool rows(int& top, int& bottom) const override;

private:
    template <class Draw>
    bool run(Draw draw);
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    DrawColour colour;
    float width = 0.0f, height = 0.0f;  // of the target
    SDL_FRect safe;                      // the box geometry is cut to
};

// A surface drawn in software: the colour mapped once with the surface's palette and stored as
// it is (no blending); lines clamped into the clip rectangle.
class SurfaceCanvas final : public Canvas {
public:
    SurfaceCanvas(SDL_Surface* surface, DrawColour colour);
    bool point(float x, float y) override;
    bool line(float x1, float y1, float x2, float y2) override;
    bool lines(const SDL_FPoint* points, int count) override;
    bool rect(float minX, float minY, float maxX, float maxY) override;
    bool fillRect(float minX, float minY, float maxX, float maxY) override;
    bool rows(int& top, int& bottom) const override;

private:
    SDL_Surface* surface;
    DrawColour colour;
    uint32_t pixel;
};

// An image: each operation goes into its surface in software, then through the renderer into
// every texture the image has, so that surface and textures keep the same drawing. A texture
// whose screen is gone stops the drawing (what was drawn so far stays).
class ImageCanvas final : public Canvas {
public:
    ImageCanvas(Image* image, SDL_Surface* surface, DrawColour colour);
    bool point(float x, float y) override;
    bool line(float x1, float y1, float x2, float y2) override;
    bool lines(const SDL_FPoint* points, int count) override;
    bool rect(float minX, float minY, float maxX, float maxY) override;
    bool fillRect(float minX, float minY, float maxX, float maxY) override;
    bool rows(int& top, int& bottom) const override;

private:
    template <class Op>
    bool everywhere(Op op);
    Image* image;
    SurfaceCanvas surface;
    DrawColour colour;
};

class GFX::PIMPL : public PIMPL_B {
public:
    // The software line into a surface: end points rounded after clamping into the clip
    // rectangle (a line leaving it ends on its border), then Bresenham with the error starting at
    // half the major delta; major + 1 pixels. Writes the mapped pixel raw.
    static void lineSW(float x1, float y1, float x2, float y2, uint32_t pixel, SDL_Surface* surface);
};

// The shapes, built from a canvas's basic operations. Each returns what the drawing operation of
// the same name in GFX returns once the target has been found.
namespace Shapes {
bool rect(Canvas& c, float x1, float y1, float x2, float y2);
bool rectFilled(Canvas& c, float x1, float y1, float x2, float y2);
bool rectRound(Canvas& c, float x1, float y1, float x2, float y2, float radius);
bool rectFilledRound(Canvas& c, float x1, float y1, float x2, float y2, float radius);
bool arc(Canvas& c, float x, float y, float radius, float start, float end);
bool circleFilled(Canvas& c, float x, float y, float radius);
bool ellipse(Canvas& c, float x, float y, float rx, float ry);
bool ellipseFilled(Canvas& c, float x, float y, float rx, float ry);
bool polygon(Canvas& c, const float* vx, const float* vy, int count);
bool polygonFilled(Canvas& c, const float* vx, const float* vy, int count);
}  // namespace Shapes

}  // namespace Orvalith
