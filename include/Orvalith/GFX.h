#pragma once
// Immediate-mode drawing: pixels, lines, rectangles (plain, filled, rounded), arcs, circles,
// ellipses and polygons in one colour on a draw target, reading a pixel back, raw surface pixel
// access and colour-space conversions.
//
// Draw target: 0 is the default screen, an ID whose top byte is 0x04 a screen, 0x10 an image;
// anything else is refused (false) without drawing. A screen draw is one renderer call with the
// float geometry. An image draw is made twice: in software into the image's surface (the colour
// is stored as it is, alpha included, without blending), then through the renderer on every
// texture the image has, so surface and textures stay in step. A drawing call is true once drawn;
// false for a target that is refused or not open (or a screen without renderer, an image without
// surface), a non-finite coordinate on a screen, a failed renderer call, and the cases each call
// names.
//
// Colour: four components (255 alpha = opaque; below 255 the renderer blends), or one packed
// value 0xRRGGBBAA. The packed setPixel alone reads 0xAABBGGRR (red in the lowest byte).
// Coordinates are clamped to the target before they become whole pixels; a NaN coordinate draws
// nothing on an image.
//
// Thread-safety: application thread only. The polygon operations share two fixed buffers and are
// not reentrant; image draws switch the screens' render targets and leave them null (the window).

#include <Orvalith/Object.h>

#include <cstdint>

struct SDL_Surface;

namespace Orvalith {

class ORV_API GFX final : public Base {
public:
    class PIMPL;
    GFX();
    ~GFX();

    // One pixel. False for a bad target or a missing screen or image; on an image, also when the
    // rounded position lies outside it.
    bool setPixel(float x, float y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target);
    // Packed 0xAABBGGRR: 0x000000FF is red with alpha 0.
    bool setPixel(float x, float y, uint32_t abgr, int target);
    // The raw pixel in the target surface's own format (not a colour): on a screen from a
    // snapshot (0 when none can be taken), on an image from its surface (0 without one). A
    // missing screen gives 0xFFFFF901 (-1791), a missing image 0xFFFFF902 (-1790), a bad target 0.
    uint32_t getPixel(float x, float y, int target) const;

    bool line(float x1, float y1, float x2, float y2, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target);
    bool line(float x1, float y1, float x2, float y2, uint32_t rgba, int target);
    bool lineH(float x1, float x2, float y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target);
    bool lineH(float x1, float x2, float y, uint32_t rgba, int target);
    bool lineV(float x, float y1, float y2, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target);
    bool lineV(float x, float y1, float y2, uint32_t rgba, int target);

    // Two opposite corners in any order. On an image the outline covers both corners' rows and
    // columns and the fill covers round(min) .. round(max) - 1.
    bool rect(float x1, float y1, float x2, float y2, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target);
    bool rect(float x1, float y1, float x2, float y2, uint32_t rgba, int target);
    bool rectFilled(float x1, float y1, float x2, float y2, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target);
    bool rectFilled(float x1, float y1, float x2, float y2, uint32_t rgba, int target);
    // Quarter-arc corners; a radius of 1 or less draws the plain shape, a radius too large for
    // the box is cut to half its width, then to half its height.
    bool rectRound(float x1, float y1, float x2, float y2, float radius, uint8_t r, uint8_t g, uint8_t b,
                   uint8_t a, int target);
    bool rectRound(float x1, float y1, float x2, float y2, float radius, uint32_t rgba, int target);
    bool rectFilledRound(float x1, float y1, float x2, float y2, float radius, uint8_t r, uint8_t g, uint8_t b,
                         uint8_t a, int target);
    bool rectFilledRound(float x1, float y1, float x2, float y2, float radius, uint32_t rgba, int target);

    // The arc from start to end degrees (0 along +x, clockwise on screen); start after end wraps
    // through 0, equal angles draw nothing. Radius 0 is one pixel; a negative radius is false.
    bool arc(float x, float y, float radius, float start, float end, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
             int target);
    bool arc(float x, float y, float radius, float start, float end, uint32_t rgba, int target);
    // ellipse(x, y, radius, radius).
    bool circle(float x, float y, float radius, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target);
    bool circle(float x, float y, float radius, uint32_t rgba, int target);
    // Negative radius: false; radius 0: one pixel.
    bool circleFilled(float x, float y, float radius, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target);
    bool circleFilled(float x, float y, float radius, uint32_t rgba, int target);
    // Axis-aligned; a negative radius is false, a zero radius draws a line.
    bool ellipse(float x, float y, float rx, float ry, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target);
    bool ellipse(float x, float y, float rx, float ry, uint32_t rgba, int target);
    // One span per row from -ry to ry, of half width rx * sqrt(1 - row² / ry²), on screens and
    // images alike.
    bool ellipseFilled(float x, float y, float rx, float ry, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                       int target);
    bool ellipseFilled(float x, float y, float rx, float ry, uint32_t rgba, int target);

    // Closed outline through 3 to 31 vertices; false for null arrays or another count.
    bool polygon(const float* vx, const float* vy, int count, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                 int target);
    bool polygon(const float* vx, const float* vy, int count, uint32_t rgba, int target);
    // Even-odd scanline fill, 3 to 31 vertices; only the target's rows are walked.
    bool polygonFilled(const float* vx, const float* vy, int count, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                       int target);
    bool polygonFilled(const float* vx, const float* vy, int count, uint32_t rgba, int target);

    // Raw access to a surface's pixel at the rounded position, with a value already in the
    // surface's format (1 to 4 bytes per pixel). setSurfacePixel is false outside the surface (or
    // for a null surface); getSurfacePixel gives 0 there.
    bool setSurfacePixel(float x, float y, uint32_t pixel, SDL_Surface* surface);
    uint32_t getSurfacePixel(float x, float y, SDL_Surface* surface) const;

    // Colour conversions; each returns true. h in degrees (-1 for greys), s and v in 0..1.
    bool RGBtoHSV(uint8_t r, uint8_t g, uint8_t b, float* h, float* s, float* v);
    bool HSVtoRGB(float h, float s, float v, uint8_t* r, uint8_t* g, uint8_t* b);
    // Studio-range YUV in integer arithmetic.
    bool RGBtoYUV(uint8_t r, uint8_t g, uint8_t b, uint8_t* y, uint8_t* u, uint8_t* v);
    bool YUVtoRGB(uint8_t y, uint8_t u, uint8_t v, uint8_t* r, uint8_t* g, uint8_t* b);
    // c, m, y, k as percentages 0..100; black gives 0, 0, 0, 100.
    bool RGBtoCMYK(uint8_t r, uint8_t g, uint8_t b, uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k);
    // Inputs on a 0..255 ink scale (not the percentages above, so the two are not inverse).
    bool CMYKtoRGB(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* r, uint8_t* g, uint8_t* b);
    // Studio range, truncated: Y in 16..235, Cb and Cr in 16..240.
    bool RGBtoYCC(uint8_t r, uint8_t g, uint8_t b, uint8_t* y, uint8_t* cb, uint8_t* cr);
    bool YCCtoRGB(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* r, uint8_t* g, uint8_t* b);

    // Writes "[GFX Interface] Info:" to the default log; 1.
    int info(int arg) override;

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
