// Drawing of object layers: the render pass (visible region, interpolation, draw order, debug
// boxes) and the default drawing of an object (its tile, or the outline of its shape and its name).

#include <Orvalith/Font.h>
#include <Orvalith/GFX.h>
#include <Orvalith/GUI.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "graphics/TilePrivate.h"
#include "scene/RadixSort.h"
#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"
#include "scene/ShapeGeometry.h"

namespace Orvalith {

namespace {

using Internal::kDegToRad;
using Internal::kNoRotation;

// World to screen for a view whose top-left corner shows (originX, originY).
struct View {
    float originX, originY;
    float left, top;
    SDL_FPoint toScreen(float wx, float wy) const { return {wx - originX + left, wy - originY + top}; }
};

View viewOf(const SceneLayerContext& ctx) {
    return {ctx.originX, ctx.originY, static_cast<float>(ctx.viewport.x), static_cast<float>(ctx.viewport.y)};
}

float lerp(float from, float to, float a) { return from + (to - from) * a; }

// floor(v) as int32, saturating (and NaN as the lowest) instead of an undefined conversion.
int32_t floorToInt(float v) {
    const float f = std::floor(v);
    if (!(f >= -2147483648.0f)) return INT32_MIN;
    if (f >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(f);
}

// The keys of an entry in a draw order, compared as (primary, secondary, sequence): float keys by
// their order-preserving bits, floor(x) as a signed integer. The insertion number is unique in a
// layer, so every order is total.
RenderSortKey sortKeyOf(const RenderSortEntry& e, int order, uint32_t index) {
    using Internal::orderOfFloat;
    using Internal::orderOfInt;
    RenderSortKey key{0, 0, e.sequence, index};
    const uint64_t floorX = orderOfInt(floorToInt(e.x));
    switch (order) {
        case SOR_TOPDOWN:
            key.secondary = (uint64_t(orderOfFloat(e.sortY)) << 32) | floorX;
            break;
        case SOR_FEET:
            key.secondary = (uint64_t(orderOfFloat(e.sortY + e.height)) << 32) | floorX;
            break;
        case SOR_Z:
            key.secondary = uint64_t(orderOfInt(e.z)) << 32;
            break;
        case SOR_Z_FEET:
            key.primary = orderOfInt(e.z);
            key.secondary = (uint64_t(orderOfFloat(e.sortY + e.height)) << 32) | floorX;
            break;
        default:
            break;
    }
    return key;
}

bool drawnBefore(const RenderSortKey& a, const RenderSortKey& b) {
    if (a.primary != b.primary) return a.primary < b.primary;
    if (a.secondary != b.secondary) return a.secondary < b.secondary;
    return a.sequence < b.sequence;
}

// A stable radix pass per key, the least significant first; a key the same for every entry (the
// primary key outside the z_feet order, the high half of the insertion number) costs no pass.
void radixSortKeys(Vector<RenderSortKey>& keys, Vector<RenderSortKey>& scratch) {
    Internal::radixSort(keys, scratch, [](const RenderSortKey& k) { return k.sequence; });
    Internal::radixSort(keys, scratch, [](const RenderSortKey& k) { return k.secondary; });
    Internal::radixSort(keys, scratch, [](const RenderSortKey& k) { return k.primary; });
}

// Puts the keys in draw order. The first seededCount keys come in the order of the last pass,
// which holds unless objects moved past each other: an insertion sort checks it at one comparison
// per key and mends a few moves, and gives way to a radix sort when the order changed too much.
// The keys of objects new to the region are sorted apart and merged in. True when the order
// differs from the one the keys came in.
bool sortForDrawing(Vector<RenderSortKey>& keys, size_t seededCount, Vector<RenderSortKey>& fresh,
                    Vector<RenderSortKey>& scratch) {
    const size_t n = keys.size();
    const size_t budget = 4 * n + 64;  // moves of the insertion sort
    size_t moves = 0;
    for (size_t i = 1; i < seededCount; ++i) {
        if (!drawnBefore(keys[i], keys[i - 1])) continue;
        const RenderSortKey key = keys[i];
        size_t j = i;
        for (; j > 0 && drawnBefore(key, keys[j - 1]); --j) keys[j] = keys[j - 1];
        keys[j] = key;
        moves += i - j;
        if (moves > budget) {
            radixSortKeys(keys, scratch);
            return true;
        }
    }
    if (seededCount < n) {
        fresh.assign(keys.begin() + long(seededCount), keys.end());
        radixSortKeys(fresh, scratch);
        scratch.resize(n);
        std::merge(keys.begin(), keys.begin() + long(seededCount), fresh.begin(), fresh.end(), scratch.begin(),
                   drawnBefore);
        keys.swap(scratch);
        return true;
    }
    return moves != 0;
}

const String& zKey() {
    static const String k("ov8te_z");
    return k;
}
const String& zFallbackKey() {
    static const String k("z");
    return k;
}

// The enabled triggers' world boxes, where the trigger pass tests them (not interpolated). By
// index: the object's render hook, which has just run, may have changed its trigger list.
void drawTriggerBoxes(const SceneObject& object, const View& view, unsigned int colour, int targetID, GFX& gfx) {
    const auto& triggers = object.impl()->triggers;
    for (size_t i = 0; i < triggers.size(); ++i) {
        const SceneObjectTrigger& trigger = triggers[i].trigger;
        if (!trigger.enabled) continue;
        Physics::AABB world;
        SceneLayerObject::PIMPL_Object::buildTriggerWorldAABB(&object, trigger, world);
        const SDL_FPoint p0 = view.toScreen(world.minX, world.minY);
        const SDL_FPoint p1 = view.toScreen(world.maxX, world.maxY);
        gfx.rect(p0.x, p0.y, p1.x, p1.y, colour, targetID);
    }
}

// The world box of a transposed tile that is not square, for an object at (x, y) of size w x h
// turned by rotation: drawn h x w with its bottom-left corner on the object's (as renderTile draws
// it), it reaches out of the object's own box. False for every other object.
bool transposedTileBox(const SceneObject::PIMPL& o, float x, float y, float w, float h, float rotation,
                       Physics::AABB& out) {
    if ((o.gid & SCENE_GID_FLIP_D) == 0 || !(w > 0.0f) || !(h > 0.0f) || w == h) return false;
    const float corners[4][2] = {{0.0f, h - w}, {h, h - w}, {h, h}, {0.0f, h}};
    // A tile shape turns about its bottom-left corner, any other about the middle of the drawing.
    const bool tileShape = o.shape.kind == SSK_TILE;
    const float pivotX = tileShape ? 0.0f : h / 2.0f, pivotY = tileShape ? h : h - w / 2.0f;
    const float r = std::fmod(rotation, 360.0f);
    const bool turning = std::fabs(r) >= kNoRotation;
    const float s = turning ? std::sin(r * kDegToRad) : 0.0f;
    const float k = turning ? std::cos(r * kDegToRad) : 1.0f;
    for (int i = 0; i < 4; ++i) {
        const float dx = corners[i][0] - pivotX, dy = corners[i][1] - pivotY;
        const float wx = x + pivotX + dx * k - dy * s, wy = y + pivotY + dx * s + dy * k;
        if (i == 0 || wx < out.minX) out.minX = wx;
        if (i == 0 || wx > out.maxX) out.maxX = wx;
        if (i == 0 || wy < out.minY) out.minY = wy;
        if (i == 0 || wy > out.maxY) out.maxY = wy;
    }
    return true;
}

// Adds to found the transposed tiles whose drawing reaches into the region while their boxes, by
// which the grid found the others, stay out of it.
void addReachingTiles(const Vector<SceneObject*>& transposedTiles, const float region[4],
                      Vector<SceneObject*>& found) {
    const Physics::AABB query{region[0], region[1], region[0] + region[2], region[1] + region[3]};
    for (SceneObject* object : transposedTiles) {
        const SceneObject::PIMPL& o = *object->impl();
        Physics::AABB drawn;
        if (o.pendingDestruction.load(std::memory_order_relaxed) ||
            Physics::overlapsAABB(o.shape.aabb, query, nullptr) ||
            !transposedTileBox(o, o.x, o.y, o.width, o.height, o.rotation, drawn) ||
            !Physics::overlapsAABB(drawn, query, nullptr))
            continue;
        found.push_back(object);
    }
}

// Where and how large the object is drawn: the render pass's interpolated block when it holds
// one, else the object's own fields.
struct Placement {
    bool fromPass;
    float x, y, width, height, rotation;
};

Placement placementOf(const SceneObject::PIMPL& o, const SceneLayerContext& ctx) {
    if (ctx.object.objectDataValid == 1)
        return {true, ctx.object.objectX, ctx.object.objectY, ctx.object.objectWidth, ctx.object.objectHeight,
                ctx.object.objectRotation};
    return {false, o.x, o.y, o.width, o.height, o.rotation};
}

// Fades an image by the layer's alpha for one draw, then gives it its own alpha back (unless that
// could not be read).
class LayerAlpha {
public:
    LayerAlpha(int imageId, int alpha) {
        if (alpha != 255 && (image = Main::Instance()->IImageMgr()->get(imageId)) != nullptr) {
            remembered = image->getAlphaMod();
            image->setAlphaMod(alpha);
        }
    }
    ~LayerAlpha() {
        if (image && remembered != -1) image->setAlphaMod(remembered);
    }
    LayerAlpha(const LayerAlpha&) = delete;
    LayerAlpha& operator=(const LayerAlpha&) = delete;

private:
    Image* image = nullptr;
    int remembered = -1;
};

}  // namespace

// ---- The render pass ------------------------------------------------------------------------------

int SceneLayerObject::PIMPL_Object::renderObjects(Scene* scene, SceneLayerContext& ctx) {
    savedPositionX = ctx.positionX;
    savedPositionY = ctx.positionY;
    savedViewport = ctx.viewport;
    float a = ctx.interpolation;
    if (!(a > 0.0f)) a = 0.0f;  // NaN draws at the frame start
    if (a > 1.0f) a = 1.0f;

    DrawnView current;
    std::memset(&current, 0, sizeof current);  // compared bytewise, padding included
    current.positionX = ctx.positionX;
    current.positionY = ctx.positionY;
    current.originX = ctx.originX;
    current.originY = ctx.originY;
    current.interpolation = a;
    current.viewport = ctx.viewport;
    current.order = renderOrder;
    const float region[4] = {ctx.positionX, ctx.positionY, static_cast<float>(ctx.viewport.w),
                             static_cast<float>(ctx.viewport.h)};
    bool redraw = false, requeried = false;
    {
        SpinGuard guard(lock);
        redraw = !drawnKnown || grid.version() != drawnGridVersion || renderChanges != drawnChanges ||
                 std::memcmp(&current, &drawnView, sizeof current) != 0;
        // While no object entered, left or moved and the region stayed, the last region's objects
        // are still the ones to draw (and none of them has been deleted: leaving the layer goes
        // through the grid).
        if (redraw && (!visibleKnown || grid.version() != visibleGridVersion ||
                       std::memcmp(region, visibleRegion, sizeof region) != 0)) {
            grid.collectRegion(region[0], region[1], region[2], region[3], found);
            if (!transposedTiles.empty()) addReachingTiles(transposedTiles, region, found);
            visibleKnown = true;
            visibleGridVersion = grid.version();
            std::memcpy(visibleRegion, region, sizeof region);
            requeried = true;
        }
        drawnKnown = true;
        drawnGridVersion = grid.version();
        drawnChanges = renderChanges;
        drawnView = current;
    }
    if (redraw) prepareDrawList(ctx, a, requeried);
    return drawObjects(scene, ctx, a);
}

void SceneLayerObject::PIMPL_Object::prepareDrawList(const SceneLayerContext& ctx, float a, bool requeried) {
    size_t seededCount = visible.size();
    if (requeried) {
        // The objects that held a place in the last order take it again, in that order; the
        // others follow. Only objects of the new region are read: the last one's may be gone.
        seeded.assign(visible.size(), nullptr);
        fresh.clear();
        for (SceneObject* object : found) {
            const SceneObject::PIMPL& o = *object->impl();
            if (o.renderStamp == orderStamp && o.renderIndex < seeded.size() && !seeded[o.renderIndex])
                seeded[o.renderIndex] = object;
            else
                fresh.push_back(object);
        }
        visible.clear();
        for (SceneObject* object : seeded)
            if (object) visible.push_back(object);
        seededCount = visible.size();
        visible.insert(visible.end(), fresh.begin(), fresh.end());
    }

    const View view = viewOf(ctx);
    const int order = renderOrder;
    const bool needsZ = order == SOR_Z || order == SOR_Z_FEET;
    entries.clear();
    drawOrder.clear();
    hidden.clear();
    entries.reserve(visible.size());
    drawOrder.reserve(visible.size());
    size_t seededKeys = 0;
    // The objects' state lies scattered in memory: ask for it a few objects ahead (the object for
    // its private part's address, then the parts of the private part read here) so that the loads
    // overlap.
    constexpr size_t kAheadObject = 8, kAheadState = 4;
    const size_t visibleCount = visible.size();
    for (size_t i = 0; i < visibleCount; ++i) {
        if (i + kAheadObject < visibleCount) __builtin_prefetch(visible[i + kAheadObject]);
        if (i + kAheadState < visibleCount) {
            const SceneObject::PIMPL* ahead = visible[i + kAheadState]->impl();
            __builtin_prefetch(&ahead->x);
            __builtin_prefetch(&ahead->shape);
            __builtin_prefetch(&ahead->frameStartX);
            __builtin_prefetch(&ahead->pendingDestruction);
        }
        SceneObject* object = visible[i];
        const SceneObject::PIMPL& o = *object->impl();
        // Closed since the region was found, or hidden: not drawn, but kept for the next pass.
        if (!o.visible || o.pendingDestruction.load(std::memory_order_relaxed)) {
            hidden.push_back(object);
            continue;
        }
        RenderSortEntry e;
        e.object = object;
        if (a < 1.0f) {
            e.x = lerp(o.frameStartX, o.x, a);
            e.y = lerp(o.frameStartY, o.y, a);
            e.width = lerp(o.frameStartWidth, o.width, a);
            e.height = lerp(o.frameStartHeight, o.height, a);
            e.rotation = lerp(o.frameStartRotation, o.rotation, a);
        } else {
            e.x = o.x;
            e.y = o.y;
            e.width = o.width;
            e.height = o.height;
            e.rotation = o.rotation;
        }
        const SDL_FPoint s = view.toScreen(e.x, e.y);
        e.screenX = s.x;
        e.screenY = s.y;
        e.sortY = e.y;
        // Only the z orders read it (the properties cost two lookups per object and frame, none
        // when there are no properties).
        e.z = 0;
        if (needsZ && !o.properties.empty())
            e.z = object->getPropertyInt(zKey(), object->getPropertyInt(zFallbackKey(), 0));
        e.sequence = o.sequence;
        entries.push_back(e);
        drawOrder.push_back(sortKeyOf(e, order, uint32_t(entries.size() - 1)));
        if (i < seededCount) seededKeys = drawOrder.size();
    }
    if (sortForDrawing(drawOrder, seededKeys, drawFresh, drawScratch)) {
        // The entries in draw order, which frames that change nothing walk again as they are.
        sortedEntries.clear();
        for (const RenderSortKey& key : drawOrder) sortedEntries.push_back(entries[key.entry]);
        entries.swap(sortedEntries);
    } else if (!requeried) {
        return;  // the order and the places of the last pass hold
    }
    // Keep the order for the next pass, and tell each object its place in it.
    orderStamp = SpatialGrid::newStamp();
    visible.clear();
    for (const RenderSortEntry& e : entries) visible.push_back(e.object);
    visible.insert(visible.end(), hidden.begin(), hidden.end());
    for (size_t i = 0; i < visible.size(); ++i) {
        SceneObject::PIMPL& o = *visible[i]->impl();
        o.renderStamp = orderStamp;
        o.renderIndex = uint32_t(i);
    }
}

int SceneLayerObject::PIMPL_Object::drawObjects(Scene* scene, SceneLayerContext& ctx, float a) {
    const View view = viewOf(ctx);
    constexpr size_t kAheadObject = 8, kAheadState = 4;
    GFX* gfx = Main::Instance()->IGFX();
    const bool boxes = scene && scene->isDebugOverlayEnabled(SDO_OBJECT_AABB);
    const unsigned int boxColour = boxes ? scene->getDebugOverlayColor(SDO_OBJECT_AABB) : 0;
    const bool triggerBoxes = scene && scene->isDebugOverlayEnabled(SDO_TRIGGER_AABB);
    const unsigned int triggerColour = triggerBoxes ? scene->getDebugOverlayColor(SDO_TRIGGER_AABB) : 0;
    int count = 0;
    const size_t drawCount = entries.size();
    for (size_t i = 0; i < drawCount; ++i) {
        // The default hook reads the object, then its tile ID, shape kind and owner.
        if (i + kAheadObject < drawCount) __builtin_prefetch(entries[i + kAheadObject].object);
        if (i + kAheadState < drawCount) {
            const SceneObject::PIMPL* ahead = entries[i + kAheadState].object->impl();
            __builtin_prefetch(&ahead->gid);
            __builtin_prefetch(&ahead->shape.kind);
            __builtin_prefetch(&ahead->ownerLayer);
        }
        const RenderSortEntry& e = entries[i];
        ctx.object.currentObject = e.object;
        ctx.object.objectX = e.x;
        ctx.object.objectY = e.y;
        ctx.object.objectWidth = e.width;
        ctx.object.objectHeight = e.height;
        ctx.object.objectRotation = e.rotation;
        ctx.object.objectScreenX = e.screenX;
        ctx.object.objectScreenY = e.screenY;
        ctx.object.objectDataValid = 1;
        Internal::callApplication([&] { return e.object->render(scene, ctx); });
        if (boxes && gfx) {
            const SceneObject::PIMPL& o = *e.object->impl();
            const Physics::AABB& from = o.frameStartAABB;
            const Physics::AABB& to = o.shape.aabb;
            SDL_FPoint p0 = view.toScreen(lerp(from.minX, to.minX, a), lerp(from.minY, to.minY, a));
            SDL_FPoint p1 = view.toScreen(lerp(from.maxX, to.maxX, a), lerp(from.maxY, to.maxY, a));
            // A transposed tile is outlined where it is drawn.
            Physics::AABB drawn;
            if (transposedTileBox(o, e.x, e.y, e.width, e.height, e.rotation, drawn)) {
                p0 = view.toScreen(drawn.minX, drawn.minY);
                p1 = view.toScreen(drawn.maxX, drawn.maxY);
            }
            gfx->rect(p0.x, p0.y, p1.x, p1.y, boxColour, ctx.targetID);
        }
        if (triggerBoxes && gfx) drawTriggerBoxes(*e.object, view, triggerColour, ctx.targetID, *gfx);
        ++count;
    }
    ctx.object.currentObject = nullptr;
    ctx.object.objectDataValid = 0;
    return count;
}

// ---- Default drawing of an object ---------------------------------------------------------------

int SceneObject::render(Scene* scene, SceneLayerContext& ctx) {
    if (pImpl->gid != 0) return pImpl->renderTile(scene, ctx);
    if (pImpl->shape.kind == SSK_TILE) return 0;
    return pImpl->renderShape(scene, ctx, 0);
}

int SceneObject::PIMPL::renderTile(Scene* scene, const SceneLayerContext& ctx) {
    SceneLayerObject* layer = owner();
    if (gid == 0 || !layer || !scene) return 0;
    int tileID = 0;
    unsigned int local = 0;
    if (scene->impl()->getTileResource(gid, tileID, local) != 0) return 0;
    Main* kit = Main::Instance();
    Tile* tile = kit->ITileMgr()->get(tileID);
    if (!tile) return 0;

    const Placement at = placementOf(*this, ctx);
    const LayerAlpha faded(tile->getImage(), ctx.alpha);
    // Outside the render pass the object is placed in the view of the layer's last pass.
    if (at.fromPass) {
        tile->setPosition(ctx.object.objectScreenX, ctx.object.objectScreenY);
    } else {
        const SceneLayerObject::PIMPL_Object& view = *layer->objectImpl();
        tile->setPosition(at.x - view.savedPositionX + static_cast<float>(view.savedViewport.x),
                          at.y - view.savedPositionY + static_cast<float>(view.savedViewport.y));
    }
    int cw = 0, ch = 0;
    tile->getOffset(&cw, &ch);
    float scaleX = 1.0f, scaleY = 1.0f;
    SDL_FPoint pivot{0.0f, static_cast<float>(ch)};
    if (cw >= 1 && ch >= 1) {
        const float dw = at.width > 0.0f ? at.width : static_cast<float>(cw);
        const float dh = at.height > 0.0f ? at.height : static_cast<float>(ch);
        scaleX = dw / static_cast<float>(cw);
        scaleY = dh / static_cast<float>(ch);
        pivot = {0.0f, dh};
    }
    const GidTurn turn = gidTurn(local);
    const SDL_FPoint* centre = shape.kind == SSK_TILE ? &pivot : nullptr;
    double angle = at.rotation;
    if (turn.angle != 0.0) {
        // The tile's own quarter turn about its middle, then the object's turn about its pivot: one
        // turn about the middle, moved to where the object's turn takes the middle of the
        // transposed tile placed as the editor places it.
        const float w = static_cast<float>(cw) * scaleX, h = static_cast<float>(ch) * scaleY;
        const float turnedAboutX = tile->getX() + w / 2.0f, turnedAboutY = tile->getY() + h / 2.0f;
        const float shift = turn.shift(w, h);
        const float mx = turnedAboutX + shift, my = turnedAboutY + shift;
        const float px = centre ? tile->getX() + centre->x : mx, py = centre ? tile->getY() + centre->y : my;
        const double r = at.rotation * 3.14159265358979323846 / 180.0;
        const double dx = mx - px, dy = my - py;
        const double nx = px + dx * std::cos(r) - dy * std::sin(r), ny = py + dx * std::sin(r) + dy * std::cos(r);
        tile->setPosition(tile->getX() + static_cast<float>(nx - turnedAboutX),
                          tile->getY() + static_cast<float>(ny - turnedAboutY));
        angle += turn.angle;
        centre = nullptr;
    }
    tile->impl()->draw(static_cast<int>((local & SCENE_GID_MASK) + 1), scaleX, scaleY, angle, centre, turn.flip,
                       ctx.targetID, true);
    return 1;
}

namespace {

// The name of a drawn shape, in the GUI's white font just below and right of the object's place;
// the layer's alpha fades it with the shape. No font, no label.
void drawLabel(const String& name, SDL_FPoint at, const SceneLayerContext& ctx) {
    if (name.empty()) return;
    Main* kit = Main::Instance();
    GUIMgr* gui = kit->IGUIMgr();
    const int fontID = gui ? gui->getFontWhiteAA() : -1;
    Font* font = fontID > 0 ? kit->IFontMgr()->get(fontID) : nullptr;
    if (!font) return;
    const LayerAlpha faded(font->getImage(), ctx.alpha);
    font->setPosition(Position{at.x + 2.0f, PH_NONE}, Position{at.y + 2.0f, PH_NONE});
    font->render(name, 0, -1, ctx.targetID);
}

}  // namespace

int SceneObject::PIMPL::renderShape(Scene*, const SceneLayerContext& ctx, uint32_t colour) {
    if (!owner()) return 0;
    uint32_t c = colour != 0 ? colour : shapeColor;
    if (ctx.alpha != 255) {
        const int alpha = std::clamp(ctx.alpha, 0, 255);
        c = (c & 0xFFFFFF00u) | ((c & 0xFFu) * static_cast<uint32_t>(alpha) / 255u);
    }
    const Placement at = placementOf(*this, ctx);
    const bool block = at.fromPass;
    const float ox = at.x, oy = at.y, ow = at.width, oh = at.height, orot = at.rotation;
    const View view = viewOf(ctx);
    const SDL_FPoint screen = block ? SDL_FPoint{ctx.object.objectScreenX, ctx.object.objectScreenY} : view.toScreen(ox, oy);

    const float r = std::fmod(orot, 360.0f);
    const bool turning = std::fabs(r) >= kNoRotation;
    const float s = turning ? std::sin(r * kDegToRad) : 0.0f;
    const float k = turning ? std::cos(r * kDegToRad) : 1.0f;
    const float pv = shape.kind == SSK_TILE ? oh : 0.0f;
    auto toScreen = [&](float px, float py) {
        if (turning) {
            const float tx = px * k - (py - pv) * s;
            const float ty = px * s + (py - pv) * k + pv;
            px = tx;
            py = ty;
        }
        return view.toScreen(px + ox, py + oy);
    };
    GFX* gfx = Main::Instance()->IGFX();
    if (!gfx) return 0;
    auto line = [&](SDL_FPoint p, SDL_FPoint q) { gfx->line(p.x, p.y, q.x, q.y, c, ctx.targetID); };

    switch (shape.kind) {
        case SSK_RECTANGLE: {
            const SDL_FPoint p[4] = {toScreen(0, 0), toScreen(ow, 0), toScreen(ow, oh), toScreen(0, oh)};
            for (int i = 0; i < 4; ++i) line(p[i], p[(i + 1) % 4]);
            break;
        }
        case SSK_ELLIPSE: {
            const float rx = ow / 2.0f;
            const float ry = oh / 2.0f;
            if (!(rx > 0.0f) || !(ry > 0.0f)) return 0;
            auto at = [&](int step) {
                float cs, sn;
                sincosf(static_cast<float>(step) * 6.2831855f / 24.0f, &sn, &cs);
                return toScreen(cs * rx + rx, sn * ry + ry);
            };
            SDL_FPoint prev = at(0);
            for (int step = 1; step <= 24; ++step) {
                const SDL_FPoint next = at(step);
                line(prev, next);
                prev = next;
            }
            break;
        }
        case SSK_POINT:
            line({screen.x - 3.0f, screen.y}, {screen.x + 3.0f, screen.y});
            line({screen.x, screen.y - 3.0f}, {screen.x, screen.y + 3.0f});
            break;
        case SSK_POLYGON:
        case SSK_POLYLINE: {
            const size_t n = shape.points.size();
            if (n < 2) return 0;
            const size_t segments = shape.kind == SSK_POLYGON ? n : n - 1;
            for (size_t i = 0; i < segments; ++i) {
                const SDL_FPoint& p = shape.points[i];
                const SDL_FPoint& q = shape.points[(i + 1) % n];
                line(toScreen(p.x, p.y), toScreen(q.x, q.y));
            }
            break;
        }
        default:
            return 0;
    }
    drawLabel(name, screen, ctx);
    return 1;
}

}  // namespace Orvalith
