/*
 * Draws shapes and reads pixels on a target picked by an integer id, which is either a screen or
 * an image. A drawing call brings its colour into a DrawColour and hands a lambda to onTarget,
 * which finds the target, builds the matching Canvas on the stack and runs the lambda on it.
 * Shapes draws through the Canvas interface, so the same shape code serves both kinds of target.
 * The target is looked up again on every drawing call, so no screen or image pointer is kept
 * between calls. Reading a pixel and the raw surface calls bypass the canvases.
 */
#include "graphics/GFXPrivate.h"
#include "graphics/PixelAccess.h"

#include <Orvalith/Config.h>
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>

namespace Orvalith {

namespace {

// The top byte of a target id tells its kind: 0x04000001 is a screen and 0x10000003 an image.
// Apart from the plain value 0, an id with another top byte names no target.
constexpr uint32_t kScreenPrefix = 0x04000000;
constexpr uint32_t kImagePrefix = 0x10000000;

// Red comes from the top byte and alpha from the lowest, so 0xFF800040 gives r 255, g 128, b 0, a
// 64. The packed form of setPixel uses the reverse order.
DrawColour unpackRGBA(uint32_t v) {
    return DrawColour{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

uint32_t prefixOf(int target) { return static_cast<uint32_t>(target) & 0xFF000000u; }

// Target 0 counts as a screen although its top byte is 0, and it is passed on to ConfigMgr as it
// stands. A small id such as 5 has the same top byte but is refused.
bool isScreen(int target) { return target == 0 || prefixOf(target) == kScreenPrefix; }

// Gives null before Main is initialised, so drawing to a screen too early just returns false.
Screen* findScreen(int target) {
    ConfigMgr* config = Main::isInit() ? Main::Instance()->IConfigMgr() : nullptr;
    return config ? config->get(target) : nullptr;
}

// Finds the target and runs the drawing on its canvas; false for a target that is none or names
// nothing.
template <class Draw>
bool onTarget(int target, DrawColour colour, Draw draw) {
    if (isScreen(target)) {
        Screen* screen = findScreen(target);
        SDL_Renderer* renderer = screen ? screen->getRenderer() : nullptr;
        if (!renderer) return false;
        // The null texture makes the canvas draw on the renderer's current target and set blend
        // mode and colour once, in its constructor, for the whole shape.
        RendererCanvas canvas(renderer, nullptr, colour);
        // The cast to the base lets one lambda taking Canvas& work with either canvas class.
        return draw(static_cast<Canvas&>(canvas));
    }
    if (prefixOf(target) != kImagePrefix) return false;
    Image* image = Main::Instance()->IImageMgr()->get(target);
    SDL_Surface* surface = image ? image->getSurface() : nullptr;
    if (!surface) return false;
    // An image can exist both as a surface and as textures on several screens. ImageCanvas repeats
    // each operation on all of them to keep them alike, and reports the surface's result.
    ImageCanvas canvas(image, surface, colour);
    return draw(static_cast<Canvas&>(canvas));
}

}  // namespace

GFX::GFX() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for GFX allocation.");
}

GFX::~GFX() { delete pImpl; }

bool GFX::setPixel(float x, float y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target) {
    return onTarget(target, {r, g, b, a}, [&](Canvas& c) { return c.point(x, y); });
}

// Here red is the lowest byte and alpha the highest, unlike the rgba overloads of the shapes.
// 0x80FF0000 is half-transparent blue in this call, but in line it would be r 128, g 255 with
// alpha 0.
bool GFX::setPixel(float x, float y, uint32_t abgr, int target) {
    return setPixel(x, y, uint8_t(abgr), uint8_t(abgr >> 8), uint8_t(abgr >> 16), uint8_t(abgr >> 24), target);
}

// Failures share the return type with pixels: a missing screen gives -1791 (0xFFFFF901) and a
// missing image -1790 (0xFFFFF902), while a failed snapshot or a target of neither kind gives 0. A
// real pixel can hold the same bits, so the value alone does not prove an error.
uint32_t GFX::getPixel(float x, float y, int target) const {
    if (isScreen(target)) {
        Screen* screen = findScreen(target);
        if (!screen) return static_cast<uint32_t>(-1791);
        // A screen has no surface to read directly, so each call takes a snapshot for a single
        // pixel, which makes loops over many pixels costly. The snapshot belongs to this function
        // and must be destroyed after the read, not before.
        SDL_Surface* snapshot = screen->getSnapshot();
        if (!snapshot) return 0;
        const uint32_t pixel = Internal::getSurfacePixel(x, y, snapshot);
        SDL_DestroySurface(snapshot);
        return pixel;
    }
    if (prefixOf(target) != kImagePrefix) return 0;
    Image* image = Main::Instance()->IImageMgr()->get(target);
    if (!image) return static_cast<uint32_t>(-1790);
    return Internal::getSurfacePixel(x, y, image->getSurface());
}

bool GFX::line(float x1, float y1, float x2, float y2, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target) {
    return onTarget(target, {r, g, b, a}, [&](Canvas& c) { return c.line(x1, y1, x2, y2); });
}

// Goes straight to onTarget with the unpacked colour; the packed overloads of the closed shapes
// unpack and then call their component overload instead, so a change to the drawing there is made
// once.
bool GFX::line(float x1, float y1, float x2, float y2, uint32_t rgba, int target) {
    return onTarget(target, unpackRGBA(rgba), [&](Canvas& c) { return c.line(x1, y1, x2, y2); });
}

bool GFX::lineH(float x1, float x2, float y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target) {
    return line(x1, y, x2, y, r, g, b, a, target);
}

bool GFX::lineH(float x1, float x2, float y, uint32_t rgba, int target) { return line(x1, y, x2, y, rgba, target); }

bool GFX::lineV(float x, float y1, float y2, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target) {
    return line(x, y1, x, y2, r, g, b, a, target);
}

bool GFX::lineV(float x, float y1, float y2, uint32_t rgba, int target) { return line(x, y1, x, y2, rgba, target); }

bool GFX::rect(float x1, float y1, float x2, float y2, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target) {
    return onTarget(target, {r, g, b, a}, [&](Canvas& c) { return Shapes::rect(c, x1, y1, x2, y2); });
}

bool GFX::rect(float x1, float y1, float x2, float y2, uint32_t rgba, int target) {
    const DrawColour c = unpackRGBA(rgba);
    return rect(x1, y1, x2, y2, c.r, c.g, c.b, c.a, target);
}

bool GFX::rectFilled(float x1, float y1, float x2, float y2, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                     int target) {
    return onTarget(target, {r, g, b, a}, [&](Canvas& c) { return Shapes::rectFilled(c, x1, y1, x2, y2); });
}

bool GFX::rectFilled(float x1, float y1, float x2, float y2, uint32_t rgba, int target) {
    const DrawColour c = unpackRGBA(rgba);
    return rectFilled(x1, y1, x2, y2, c.r, c.g, c.b, c.a, target);
}

bool GFX::rectRound(float x1, float y1, float x2, float y2, float radius, uint8_t r, uint8_t g, uint8_t b,
                    uint8_t a, int target) {
    return onTarget(target, {r, g, b, a}, [&](Canvas& c) { return Shapes::rectRound(c, x1, y1, x2, y2, radius); });
}

bool GFX::rectRound(float x1, float y1, float x2, float y2, float radius, uint32_t rgba, int target) {
    const DrawColour c = unpackRGBA(rgba);
    return rectRound(x1, y1, x2, y2, radius, c.r, c.g, c.b, c.a, target);
}

bool GFX::rectFilledRound(float x1, float y1, float x2, float y2, float radius, uint8_t r, uint8_t g, uint8_t b,
                          uint8_t a, int target) {
    return onTarget(target, {r, g, b, a},
                    [&](Canvas& c) { return Shapes::rectFilledRound(c, x1, y1, x2, y2, radius); });
}

bool GFX::rectFilledRound(float x1, float y1, float x2, float y2, float radius, uint32_t rgba, int target) {
    const DrawColour c = unpackRGBA(rgba);
    return rectFilledRound(x1, y1, x2, y2, radius, c.r, c.g, c.b, c.a, target);
}

bool GFX::arc(float x, float y, float radius, float start, float end, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
              int target) {
    return onTarget(target, {r, g, b, a}, [&](Canvas& c) { return Shapes::arc(c, x, y, radius, start, end); });
}

bool GFX::arc(float x, float y, float radius, float start, float end, uint32_t rgba, int target) {
    const DrawColour c = unpackRGBA(rgba);
    return arc(x, y, radius, start, end, c.r, c.g, c.b, c.a, target);
}

// A circle outline is an ellipse with equal radii, so changes to ellipse show here too. The filled
// circle below has its own routine in Shapes and does not follow ellipseFilled.
bool GFX::circle(float x, float y, float radius, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target) {
    return ellipse(x, y, radius, radius, r, g, b, a, target);
}

bool GFX::circle(float x, float y, float radius, uint32_t rgba, int target) {
    return ellipse(x, y, radius, radius, rgba, target);
}

bool GFX::circleFilled(float x, float y, float radius, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target) {
    return onTarget(target, {r, g, b, a}, [&](Canvas& c) { return Shapes::circleFilled(c, x, y, radius); });
}

bool GFX::circleFilled(float x, float y, float radius, uint32_t rgba, int target) {
    const DrawColour c = unpackRGBA(rgba);
    return circleFilled(x, y, radius, c.r, c.g, c.b, c.a, target);
}

bool GFX::ellipse(float x, float y, float rx, float ry, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int target) {
    return onTarget(target, {r, g, b, a}, [&](Canvas& c) { return Shapes::ellipse(c, x, y, rx, ry); });
}

bool GFX::ellipse(float x, float y, float rx, float ry, uint32_t rgba, int target) {
    const DrawColour c = unpackRGBA(rgba);
    return ellipse(x, y, rx, ry, c.r, c.g, c.b, c.a, target);
}

bool GFX::ellipseFilled(float x, float y, float rx, float ry, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                        int target) {
    return onTarget(target, {r, g, b, a}, [&](Canvas& c) { return Shapes::ellipseFilled(c, x, y, rx, ry); });
}

bool GFX::ellipseFilled(float x, float y, float rx, float ry, uint32_t rgba, int target) {
    const DrawColour c = unpackRGBA(rgba);
    return ellipseFilled(x, y, rx, ry, c.r, c.g, c.b, c.a, target);
}

bool GFX::polygon(const float* vx, const float* vy, int count, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                  int target) {
    return onTarget(target, {r, g, b, a}, [&](Canvas& c) { return Shapes::polygon(c, vx, vy, count); });
}

bool GFX::polygon(const float* vx, const float* vy, int count, uint32_t rgba, int target) {
    const DrawColour c = unpackRGBA(rgba);
    return polygon(vx, vy, count, c.r, c.g, c.b, c.a, target);
}

bool GFX::polygonFilled(const float* vx, const float* vy, int count, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                        int target) {
    return onTarget(target, {r, g, b, a}, [&](Canvas& c) { return Shapes::polygonFilled(c, vx, vy, count); });
}

bool GFX::polygonFilled(const float* vx, const float* vy, int count, uint32_t rgba, int target) {
    const DrawColour c = unpackRGBA(rgba);
    return polygonFilled(vx, vy, count, c.r, c.g, c.b, c.a, target);
}

// Works on a surface the caller supplies, without a target lookup. The pixel is a value already in
// the surface's own format, as SDL_MapRGBA yields it, not a packed rgba colour; on a palette
// surface that is an index.
bool GFX::setSurfacePixel(float x, float y, uint32_t pixel, SDL_Surface* surface) {
    return Internal::setSurfacePixel(x, y, pixel, surface);
}

uint32_t GFX::getSurfacePixel(float x, float y, SDL_Surface* surface) const {
    return Internal::getSurfacePixel(x, y, surface);
}

// The argument has no effect and the result is 1 in every case.
int GFX::info(int arg) {
    (void)arg;
    dumpStatelessService("\n[GFX Interface] Info:\n");
    return 1;
}

}  // namespace Orvalith
