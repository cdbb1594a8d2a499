// The scene's update and render passes and the camera that runs in the update.
#include <Orvalith/Config.h>
#include <Orvalith/Main.h>
#include <Orvalith/Timer.h>

#include <cmath>
#include <cstring>

#include "core/Internal.h"
#include "scene/SceneLayerObjectPrivate.h"

namespace Orvalith {

namespace {

constexpr int kNoLayerId = -1791;
constexpr int kNotScreen = -511;
constexpr int kNoScreen = -1790;
constexpr float kSnapDistance = 3.0f;  // the camera lands on its goal within this many pixels

// A zeroed context for one layer of a pass.
void fillContext(SceneLayerContext& c, int layerID, const SceneLayer* layer, const SDL_Rect& viewport, float x,
                 float y, int snapMode) {
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.layerID = layerID;
    c.layerType = Scene::PIMPL::reportedTypeOf(layer);
    c.viewport = viewport;
    c.positionX = c.originX = x;
    c.positionY = c.originY = y;
    c.alpha = layer->impl()->alpha;
    c.snapMode = snapMode;
}

bool active(const SceneLayer* layer) { return layer->impl()->has(SLF_UPDATE) && !layer->impl()->has(SLF_PAUSE); }

// The fraction of a logic period elapsed, limited to 0..1.
float logicFraction() {
    float a = Main::Instance()->getLogicTime();
    a = std::fabs(a) >= 8388608.0f ? 0.0f : a - std::floor(a);
    return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
}

}  // namespace

// One camera move: smoothing, clamping to the bounds, the 3-pixel snap onto the goal, clamping again.
void Scene::PIMPL::cameraStep(int index, float px, float py, float dx, float dy, bool smooth, float dt) {
    SceneLayer* layer = layerSlots[static_cast<size_t>(index)];
    const SceneLayer::PIMPL& l = *layer->impl();
    float k = 1.0f;
    if (smooth && l.cameraMode != SCM_SNAP && l.damping > 0.0f) k = 1.0f - expf(-l.damping * dt);
    float nx = l.cameraMode == SCM_SNAP ? dx : px + (dx - px) * k;
    float ny = l.cameraMode == SCM_SNAP ? dy : py + (dy - py) * k;
    const bool clampX = l.clamp && !l.has(SLF_LOOPX), clampY = l.clamp && !l.has(SLF_LOOPY);
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    if (l.clamp) {
        const float ew = static_cast<float>(effectiveViewport.w), eh = static_cast<float>(effectiveViewport.h);
        if (l.hasBounds) {
            minX = l.bounds.x;
            minY = l.bounds.y;
            maxX = std::fmax(l.bounds.x, l.bounds.x + l.bounds.w - ew);
            maxY = std::fmax(l.bounds.y, l.bounds.y + l.bounds.h - eh);
        } else {
            const float tw = totalWidthOf(layer), th = totalHeightOf(layer);
            maxX = tw > ew ? tw - ew : 0.0f;
            maxY = th > eh ? th - eh : 0.0f;
        }
    }
    auto limit = [](float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); };
    if (clampX) {
        nx = limit(nx, minX, maxX);
        dx = limit(dx, minX, maxX);
    }
    if (clampY) {
        ny = limit(ny, minY, maxY);
        dy = limit(dy, minY, maxY);
    }
    float x = std::fabs(dx - nx) <= kSnapDistance ? dx : nx;
    float y = std::fabs(dy - ny) <= kSnapDistance ? dy : ny;
    if (clampX) x = limit(x, minX, maxX);
    if (clampY) y = limit(y, minY, maxY);
    setLayerPositionInternal(index + 1, {x, PH_NONE}, {y, PH_NONE}, false, "Camera");
}

// The desired position of a following camera; false when it has no valid target.
bool Scene::PIMPL::followGoal(int index, float, float& dx, float& dy) {
    SceneLayer::PIMPL& l = *layerSlots[static_cast<size_t>(index)]->impl();
    if (l.targetLayerID <= 0 || l.targetObjectID <= 0) return false;
    SDL_FRect box;
    if (!followTargetBox(l.targetLayerID, l.targetObjectID, box)) return false;
    const float tx = box.x + l.targetAnchorX * box.w, ty = box.y + l.targetAnchorY * box.h;
    // A target that is not a finite point gives no goal (clamping would turn infinity into an edge).
    if (!std::isfinite(tx) || !std::isfinite(ty)) return false;
    const float sx = static_cast<float>(effectiveViewport.w) * l.screenAnchorX;
    const float sy = static_cast<float>(effectiveViewport.h) * l.screenAnchorY;
    const int mode = l.cameraMode;
    if (mode == SCM_OFFSET) {
        SDL_FPoint o = {0.0f, 0.0f};
        if (l.offsetCallback &&
            !Internal::callApplication([&] { return l.offsetCallback(owner, index + 1, &o, l.offsetUserData); }))
            o = {0.0f, 0.0f};
        dx = tx - (sx + o.x);
        dy = ty - (sy + o.y);
    } else if (mode == SCM_DEADZONE && l.deadzoneW > 0.0f && l.deadzoneH > 0.0f) {
        const float rx = tx - l.posX, ry = ty - l.posY;
        const float left = sx - l.deadzoneW / 2.0f, right = sx + l.deadzoneW / 2.0f;
        const float top = sy - l.deadzoneH / 2.0f, bottom = sy + l.deadzoneH / 2.0f;
        dx = rx < left ? tx - left : (rx > right ? tx - right : l.posX);
        dy = ry < top ? ty - top : (ry > bottom ? ty - bottom : l.posY);
    } else {
        dx = tx - sx;
        dy = ty - sy;
    }
    return true;
}

int Scene::update(int layerID) {
    PIMPL& p = *pImpl;
    if ((layerID > 0 ? layerID : 0) > p.slotCount()) return kNoLayerId;
    Main* kit = Main::Instance();
    const int lfr = kit->ITimer()->getLFR();
    const float dt = lfr >= 1 ? 1.0f / static_cast<float>(lfr) : kit->getDeltaTime();
    int result = 0;
    ScenePass pass(this);
    // The objects closed in the pass go as it ends, before the pass itself does (the scene may go
    // with it). An update run from a hook or callback inside another pass of this scene leaves
    // them to the outermost pass, which may still hold them.
    Internal::ScopeExit deleteClosedObjects([&p] {
        if (p.passDepth == 1)
            for (int id = 1; id <= p.slotCount(); ++id)
                if (SceneLayerObject* objects = p.owner->accessLayerObject(id)) objects->objectImpl()->cleanupDestroyed();
    });
    // Each step walks the layers in draw order, read afresh: hooks may close or create layers.
    p.walkDrawOrder(layerID, true, [&](int id, SceneLayer* layer) {
        if (!active(layer) || layer->impl()->cameraMode != SCM_AUTOSCROLL) return;
        const SceneLayer::PIMPL& l = *layer->impl();
        p.cameraStep(id - 1, l.posX, l.posY, l.posX + l.speedX * dt, l.posY + l.speedY * dt, true, dt);
    });
    p.walkDrawOrder(layerID, true, [&](int id, SceneLayer* layer) {
        if (!active(layer)) return;
        SceneLayerContext context;
        fillContext(context, id, layer, p.effectiveViewport, layer->impl()->posX, layer->impl()->posY, p.snapMode);
        context.interpolation = 1.0f;
        context.deltaTime = dt;
        const int r = Internal::callApplication([&] { return layer->update(this, context); });
        if (r < 0 && result == 0) result = r;
    });
    p.walkDrawOrder(layerID, true, [&](int id, SceneLayer* layer) {
        // Modes outside 0..5 act as manual.
        const int mode = layer->impl()->cameraMode;
        if (!active(layer) || mode < SCM_SNAP || mode > SCM_OFFSET) return;
        float dx = 0.0f, dy = 0.0f;
        if (!p.followGoal(id - 1, dt, dx, dy)) return;
        // The offset callback may have closed the layer.
        if (p.layerAt(id) != layer) return;
        p.cameraStep(id - 1, layer->impl()->posX, layer->impl()->posY, dx, dy, true, dt);
    });
    p.walkDrawOrder(layerID, true, [&](int, SceneLayer* layer) {
        SceneLayer::PIMPL& l = *layer->impl();
        if (!l.has(SLF_UPDATE)) return;
        if (l.has(SLF_PAUSE)) {
            PIMPL::resetLayerInterpolation(layer, true);
        } else if (l.resetInterpolation) {
            PIMPL::resetLayerInterpolation(layer, false);
            l.resetInterpolation = false;
        } else {
            l.prevX = l.logicX;
            l.prevY = l.logicY;
            l.logicX = l.posX;
            l.logicY = l.posY;
        }
    });
    p.advanceAnimations(kit->ITimer()->getTicks());
    return result;
}

int Scene::render(int layerID, int screenID) {
    PIMPL& p = *pImpl;
    if ((layerID > 0 ? layerID : 0) > p.slotCount()) return kNoLayerId;
    if (screenID != 0 && (static_cast<uint32_t>(screenID) >> 24) != 0x04) return kNotScreen;
    Main* kit = Main::Instance();
    Screen* screen = kit->IConfigMgr()->get(screenID);
    if (!screen) return kNoScreen;
    SDL_Rect savedClip = {0, 0, 0, 0};
    const bool hadClip = screen->getClipRect(&savedClip);
    // After the pass has ended: the screen may have been closed by a callback.
    Internal::ScopeExit restoreClip([&] {
        if (kit->IConfigMgr()->get(screenID) == screen) screen->setClipRect(hadClip ? &savedClip : nullptr);
    });
    SDL_Rect clip = p.effectiveViewport;
    screen->setClipRect(&clip);
    const SDL_Rect e = p.effectiveViewport;
    p.fillBackground(e, screenID);
    const float a = logicFraction();
    const uint64_t now = kit->ITimer()->getTicksNow();
    int result = 0;
    ScenePass pass(this);
    p.walkDrawOrder(layerID, true, [&](int id, SceneLayer* layer) {
        SceneLayer::PIMPL& l = *layer->impl();
        if (!l.has(SLF_RENDER) || l.alpha == 0) return;
        const bool smooth = l.has(SLF_SMOOTHSCROLL) && !l.has(SLF_PAUSE);
        float qx = l.logicX, qy = l.logicY;
        if (smooth && !(std::fabs(l.logicX - l.prevX) < 0.01f && std::fabs(l.logicY - l.prevY) < 0.01f)) {
            qx = l.prevX + (l.logicX - l.prevX) * a;
            qy = l.prevY + (l.logicY - l.prevY) * a;
        }
        l.renderX = qx;
        l.renderY = qy;
        float ox = 0.0f, oy = 0.0f;
        if (l.shakeActive && PIMPL::shakeOffset(l, now, ox, oy)) {
            qx += ox;
            qy += oy;
        }
        SceneLayerContext context;
        fillContext(context, id, layer, e, qx, qy, p.snapMode);
        context.interpolation = smooth ? a : 1.0f;
        context.targetID = screenID;
        const int r = Internal::callApplication([&] { return layer->render(this, context); });
        if (r < 0 && result == 0) result = r;
        if (p.layerAt(id) == layer) p.drawDeadzone(layer, e, screenID);
    });
    return result;
}

}  // namespace Orvalith
