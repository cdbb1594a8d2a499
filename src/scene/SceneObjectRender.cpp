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

#include "scene/RadixSort.h"
#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"

namespace Orvalith {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kNoRotation = 0.0001f;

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

// Sorts the entries of a pass into the draw order: a stable radix pass per key, the least
// significant key first, over (key << 32 | entry) items so that each key is computed once per
// pass. The insertion number is unique in a layer, so every order is total. A key that is the
// same for every entry leaves a stable order as it is, so its pass is skipped: the high half of
// the insertion number (zero until a layer has inserted 2^32 objects) and a z shared by all.
struct SortKeysInUse {
    bool sequenceHigh = false;
    bool z = false;
};

void sortForDrawing(const Vector<RenderSortEntry>& entries, int order, SortKeysInUse inUse, Vector<uint64_t>& items,
                    Vector<uint64_t>& scratch) {
    using Internal::orderOfFloat;
    using Internal::orderOfInt;
    items.clear();
    for (uint32_t i = 0; i < uint32_t(entries.size()); ++i) items.push_back(i);
    auto by = [&](auto key) {
        for (uint64_t& item : items) {
            const uint32_t i = uint32_t(item);
            item = (uint64_t(key(entries[i])) << 32) | i;
        }
        Internal::radixSort(items, scratch, [](uint64_t item) { return uint32_t(item >> 32); });
    };
    by([](const RenderSortEntry& e) { return uint32_t(e.sequence); });
    if (inUse.sequenceHigh) by([](const RenderSortEntry& e) { return uint32_t(e.sequence >> 32); });
    auto floorX = [](const RenderSortEntry& e) { return orderOfInt(floorToInt(e.x)); };
    auto feet = [](const RenderSortEntry& e) { return orderOfFloat(e.sortY + e.height); };
    auto z = [](const RenderSortEntry& e) { return orderOfInt(e.z); };
    switch (order) {
        case SOR_TOPDOWN:
            by(floorX);
            by([](const RenderSortEntry& e) { return orderOfFloat(e.sortY); });
            break;
        case SOR_FEET:
            by(floorX);
            by(feet);
            break;
        case SOR_Z:
            if (inUse.z) by(z);
            break;
        case SOR_Z_FEET:
            by(floorX);
            by(feet);
            if (inUse.z) by(z);
            break;
        default:
            break;
    }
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

}  // namespace

// ---- The render pass ------------------------------------------------------------------------------

int SceneLayerObject::PIMPL_Object::renderObjects(Scene* scene, SceneLayerContext& ctx) {
    savedPositionX = ctx.positionX;
    savedPositionY = ctx.positionY;
    savedViewport = ctx.viewport;
    {
        SpinGuard guard(lock);
        // The draw order below decides the order; repeats (an object in several cells) end up
        // side by side there and are drawn once.
        grid.collectRegion(ctx.positionX, ctx.positionY, static_cast<float>(ctx.viewport.w),
                           static_cast<float>(ctx.viewport.h), visible);
    }
    float a = ctx.interpolation;
    if (!(a > 0.0f)) a = 0.0f;  // NaN draws at the frame start
    if (a > 1.0f) a = 1.0f;

    const View view = viewOf(ctx);
    const int order = renderOrder;
    const bool needsZ = order == SOR_Z || order == SOR_Z_FEET;
    entries.clear();
    entries.reserve(visible.size());
    SortKeysInUse inUse;
    // The objects' state lies scattered in memory: ask for it a few objects ahead (the object for
    // its private part's address, then the private part) so that the loads overlap.
    constexpr size_t kAheadObject = 8, kAheadState = 4;
    const size_t visibleCount = visible.size();
    for (size_t i = 0; i < visibleCount; ++i) {
        if (i + kAheadObject < visibleCount) __builtin_prefetch(visible[i + kAheadObject]);
        if (i + kAheadState < visibleCount) __builtin_prefetch(visible[i + kAheadState]->impl());
        SceneObject* object = visible[i];
        const SceneObject::PIMPL& o = *object->impl();
        if (!o.visible) continue;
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
        // Only the z orders read it (the properties cost two lookups per object and frame).
        e.z = needsZ ? object->getPropertyInt(zKey(), object->getPropertyInt(zFallbackKey(), 0)) : 0;
        e.sequence = o.sequence;
        inUse.sequenceHigh |= (e.sequence >> 32) != 0;
        inUse.z |= !entries.empty() && e.z != entries.front().z;
        entries.push_back(e);
    }
    sortForDrawing(entries, order, inUse, drawOrder, drawScratch);

    GFX* gfx = Main::Instance()->IGFX();
    const bool boxes = scene && scene->isDebugOverlayEnabled(SDO_OBJECT_AABB);
    const unsigned int boxColour = boxes ? scene->getDebugOverlayColor(SDO_OBJECT_AABB) : 0;
    const bool triggerBoxes = scene && scene->isDebugOverlayEnabled(SDO_TRIGGER_AABB);
    const unsigned int triggerColour = triggerBoxes ? scene->getDebugOverlayColor(SDO_TRIGGER_AABB) : 0;
    int count = 0;
    const SceneObject* previous = nullptr;
    const size_t drawCount = drawOrder.size();
    for (size_t i = 0; i < drawCount; ++i) {
        if (i + kAheadObject < drawCount) __builtin_prefetch(entries[uint32_t(drawOrder[i + kAheadObject])].object);
        if (i + kAheadState < drawCount) __builtin_prefetch(entries[uint32_t(drawOrder[i + kAheadState])].object->impl());
        const RenderSortEntry& e = entries[uint32_t(drawOrder[i])];
        if (e.object == previous) continue;
        previous = e.object;
        ctx.object.currentObject = e.object;
        ctx.object.objectX = e.x;
        ctx.object.objectY = e.y;
        ctx.object.objectWidth = e.width;
        ctx.object.objectHeight = e.height;
        ctx.object.objectRotation = e.rotation;
        ctx.object.objectScreenX = e.screenX;
        ctx.object.objectScreenY = e.screenY;
        ctx.object.objectDataValid = 1;
        e.object->render(scene, ctx);
        if (boxes && gfx) {
            const SceneObject::PIMPL& o = *e.object->impl();
            const Physics::AABB& from = o.frameStartAABB;
            const Physics::AABB& to = o.shape.aabb;
            const SDL_FPoint p0 = view.toScreen(lerp(from.minX, to.minX, a), lerp(from.minY, to.minY, a));
            const SDL_FPoint p1 = view.toScreen(lerp(from.maxX, to.maxX, a), lerp(from.maxY, to.maxY, a));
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

    const bool block = ctx.object.objectDataValid == 1;
    const float ox = block ? ctx.object.objectX : x;
    const float oy = block ? ctx.object.objectY : y;
    const float ow = block ? ctx.object.objectWidth : width;
    const float oh = block ? ctx.object.objectHeight : height;
    const float orot = block ? ctx.object.objectRotation : rotation;
    Image* image = nullptr;
    int remembered = -1;
    if (ctx.alpha != 255 && (image = kit->IImageMgr()->get(tile->getImage())) != nullptr) {
        remembered = image->getAlphaMod();
        image->setAlphaMod(ctx.alpha);
    }
    // Outside the render pass the object is placed in the view of the layer's last pass.
    if (block) {
        tile->setPosition(ctx.object.objectScreenX, ctx.object.objectScreenY);
    } else {
        const SceneLayerObject::PIMPL_Object& view = *layer->objectImpl();
        tile->setPosition(ox - view.savedPositionX + static_cast<float>(view.savedViewport.x),
                          oy - view.savedPositionY + static_cast<float>(view.savedViewport.y));
    }
    int cw = 0, ch = 0;
    tile->getOffset(&cw, &ch);
    float scaleX = 1.0f, scaleY = 1.0f;
    SDL_FPoint pivot{0.0f, static_cast<float>(ch)};
    if (cw >= 1 && ch >= 1) {
        const float dw = ow > 0.0f ? ow : static_cast<float>(cw);
        const float dh = oh > 0.0f ? oh : static_cast<float>(ch);
        scaleX = dw / static_cast<float>(cw);
        scaleY = dh / static_cast<float>(ch);
        pivot = {0.0f, dh};
    }
    tile->renderEx(static_cast<int>((local & SCENE_GID_MASK) + 1), scaleX, scaleY, orot,
                   shape.kind == SSK_TILE ? &pivot : nullptr, gidFlip(local), ctx.targetID);
    if (image && remembered != -1) image->setAlphaMod(remembered);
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
    Image* image = nullptr;
    int remembered = -1;
    if (ctx.alpha != 255 && (image = kit->IImageMgr()->get(font->getImage())) != nullptr) {
        remembered = image->getAlphaMod();
        image->setAlphaMod(ctx.alpha);
    }
    font->setPosition(Position{at.x + 2.0f, PH_NONE}, Position{at.y + 2.0f, PH_NONE});
    font->render(name, 0, -1, ctx.targetID);
    if (image && remembered != -1) image->setAlphaMod(remembered);
}

}  // namespace

int SceneObject::PIMPL::renderShape(Scene*, const SceneLayerContext& ctx, uint32_t colour) {
    if (!owner()) return 0;
    uint32_t c = colour != 0 ? colour : shapeColor;
    if (ctx.alpha != 255) {
        const int alpha = std::clamp(ctx.alpha, 0, 255);
        c = (c & 0xFFFFFF00u) | ((c & 0xFFu) * static_cast<uint32_t>(alpha) / 255u);
    }
    const bool block = ctx.object.objectDataValid == 1;
    const float ox = block ? ctx.object.objectX : x;
    const float oy = block ? ctx.object.objectY : y;
    const float ow = block ? ctx.object.objectWidth : width;
    const float oh = block ? ctx.object.objectHeight : height;
    const float orot = block ? ctx.object.objectRotation : rotation;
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
                if (step == 0) {
                    cs = 1.0f;
                    sn = 0.0f;
                } else if (step == 1) {
                    cs = 0.9659258f;
                    sn = 0.25881904f;
                } else {
                    const float theta = static_cast<float>(step) * 6.2831855f / 24.0f;
                    sincosf(theta, &sn, &cs);
                }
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
