// Viewport, layer positions, linked layers, the camera settings and coordinate conversions.
#include <Orvalith/Log.h>
#include <Orvalith/Timer.h>
#include <Orvalith/Main.h>

#include <Orvalith/Cursor.h>

#include <cmath>

#include "scene/SceneLayerTilePrivate.h"

namespace Orvalith {

namespace {

// Returned for a layer ID outside 1..slotCount(), while kEmptySlot means the ID is in range but
// its slot holds no layer.
constexpr int kNoLayerId = -1791;
constexpr int kEmptySlot = -1790;

float limitTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// ---- Viewport ----------------------------------------------------------------------------------------

void Scene::PIMPL::adjustViewport(int layerID) {
    // The work starts from the requested size and can only shrink it. With a viewport of 800x600
    // and a drawn, non-looping layer of 640x1000, the effective viewport becomes 640x600.
    int w = viewport.w, h = viewport.h;
    // A layer that is not drawn shows nothing to cut the view to, however small it is.
    auto cut = [&](const SceneLayer* layer) {
        if (!layer) return;
        const SceneLayer::PIMPL& l = *layer->impl();
        if (!l.has(SLF_RENDER)) return;
        // A layer that loops on an axis has no edge there, so that axis never cuts the view; the
        // two axes are judged separately.
        if (!l.has(SLF_LOOPX)) {
            const float tw = totalWidthOf(layer);
            // The range test comes before the cast because converting a float that does not fit an
            // int is undefined behaviour. A total of zero or less is ignored too, so a layer
            // without a size cannot collapse the view.
            if (tw > 0.0f && tw < 2147483520.0f && static_cast<int>(tw) < w) w = static_cast<int>(tw);
        }
        if (!l.has(SLF_LOOPY)) {
            const float th = totalHeightOf(layer);
            if (th > 0.0f && th < 2147483520.0f && static_cast<int>(th) < h) h = static_cast<int>(th);
        }
    };
    // A valid ID cuts the view to that one layer only; any other value, such as the -1 passed by
    // setViewport, takes every slot into account.
    if (layerID >= 1 && layerID <= slotCount())
        cut(layerAt(layerID));
    else
        for (const SceneLayer* layer : layerSlots) cut(layer);
    effectiveViewport = {viewport.x, viewport.y, w, h};
}

bool Scene::setViewport(SDL_Rect* rect) {
    if (!rect) return false;
    PIMPL& p = *pImpl;
    ScenePass pass(this);
    // The requested rectangle has to be stored before adjustViewport runs, since that is what it
    // reads to rebuild the effective one.
    p.viewport = *rect;
    p.adjustViewport(-1);
    sceneLog(LL_INFO, "[Scene] Info: viewport set at (%d,%d) with size %dx%d (Effective: %dx%d).\n", rect->x, rect->y,
        rect->w, rect->h, p.effectiveViewport.w, p.effectiveViewport.h);
    return true;
}

// Hands out the effective viewport, not the requested one, so the size can be smaller than what
// was given to setViewport.
bool Scene::getViewport(SDL_Rect* rect) const {
    if (!rect) return false;
    *rect = pImpl->effectiveViewport;
    return true;
}

// ---- Positions ---------------------------------------------------------------------------------------

float Scene::PIMPL::calculateSpecialPosition(ePositionHelpers helper, float value, float layerSize, float viewSize,
                                             bool& aligned) {
    // Reports whether a helper placed the value at an edge or the centre; callers use it as the
    // jump flag of cascadePosition. With value 10, a layer of 1000 and a view of 400, left gives
    // 10, centre 310 and right 610.
    aligned = true;
    switch (helper) {
        case PH_CENTER: return value + (layerSize - viewSize) * 0.5f;
        case PH_LEFT:
        case PH_TOP: return value;
        case PH_RIGHT:
        case PH_BOTTOM: return value + (layerSize - viewSize);
        default: aligned = false; return value;
    }
}

// Writes one axis of the live position. The result is 1 for a real change, 0 when the position
// stays as it is, and -1 for a missing layer or a kind that cannot be moved, so callers test for a
// value above 0 before they cascade.
int Scene::PIMPL::tryMove(int layerID, float v, bool axisX) {
    SceneLayer* layer = layerAt(layerID);
    if (!layer) return -1;
    // A position that is not a number or infinite would reach the layers' float-to-int
    // conversions; it is refused like a move to the current place.
    if (!std::isfinite(v)) return 0;
    SceneLayer::PIMPL& l = *layer->impl();
    float& pos = axisX ? l.posX : l.posY;
    if (v == pos) return 0;
    // A looping axis has no end to stop at, so the value is taken unclamped and may be negative or
    // larger than the layer.
    if (l.has(axisX ? SLF_LOOPX : SLF_LOOPY)) {
        pos = v;
        return 1;
    }
    switch (kindOf(layer)) {
        case SLT_TILE: {
            const float total = axisX ? totalWidthOf(layer) : totalHeightOf(layer);
            const float view = static_cast<float>(axisX ? effectiveViewport.w : effectiveViewport.h);
            // The furthest position still fills the view: a total of 640 with a view of 400 allows
            // 0 to 240, so a request for 300 ends at 240. A layer smaller than the view gets a
            // limit of 0 and stays at its origin.
            const float limit = total - view > 0.0f ? total - view : 0.0f;
            v = limitTo(v, 0.0f, limit);
            // Compared again after clamping, because a request beyond the edge can land on the
            // place the layer already has; reporting 0 then keeps followers from being moved and
            // the camera mode from changing.
            if (v == pos) return 0;
            pos = v;
            return 1;
        }
        // Image and object layers are not held to their size and accept any finite position.
        case SLT_IMAGE:
        case SLT_OBJECT: pos = v; return 1;
        default: return -1;
    }
}

void Scene::PIMPL::cascadePosition(int index, bool axisX, bool jump) {
    // Moves the layers linked to the driver along one axis. The index counts from 0, whereas
    // tryMove expects an ID counted from 1, hence the i + 1 below. Followers are moved through
    // tryMove directly, so they do not cascade in turn and the call cannot recurse.
    SceneLayer* driver = layerSlots[static_cast<size_t>(index)];
    if (!driver) return;
    SceneLayer::PIMPL& d = *driver->impl();
    const float dp = axisX ? d.parallaxX : d.parallaxY;
    // A factor of 0 marks the layer as not linked on this axis, and it would also be the divisor
    // further down.
    if (dp == 0.0f) return;
    if (jump) d.resetInterpolation = true;
    const float driverPos = axisX ? d.posX : d.posY;
    for (int i = 0; i < slotCount(); ++i) {
        SceneLayer* follower = layerSlots[static_cast<size_t>(i)];
        if (i == index || !follower) continue;
        SceneLayer::PIMPL& f = *follower->impl();
        const float fp = axisX ? f.parallaxX : f.parallaxY;
        // Only followers in manual mode obey the driver; one whose camera mode differs keeps its
        // own position, as does one with a factor of 0.
        if (f.cameraMode != SCM_MANUAL || fp == 0.0f) continue;
        // Dividing by the driver's factor gives the common base position, which the follower's
        // factor then scales. A driver at 100 with factor 0.5 moves a follower with factor 0.25 to
        // 50.
        const float v = driverPos / dp * fp;
        if (tryMove(i + 1, v, axisX) <= 0) continue;
        const float now = axisX ? f.posX : f.posY;
        // A follower that ends more than half a pixel away from the requested value was stopped by
        // its own size. Looping axes are left out because tryMove does not clamp them.
        if (!f.has(axisX ? SLF_LOOPX : SLF_LOOPY) && std::fabs(now - v) > 0.5f) {
            // Packs driver index, follower index and axis into one number: the driver in the upper
            // half, the follower shifted by one bit, the axis in the lowest bit. Since the set
            // refuses duplicates, each such combination warns once instead of on every move.
            const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(index) & 0x7FFFFFFFu) << 32) |
                                 (static_cast<uint64_t>(static_cast<uint32_t>(i)) * 2u) | (axisX ? 1u : 0u);
            if (clampWarnings.insert(key).second)
                sceneLog(LL_WARNING,
                    "[Scene] Warning: linked layer clamp on axis %s. Driver '%s'(ID %d) requested follower '%s'(ID "
                    "%d)=%.2f but was clamped to %.2f. Check layer sizes/repeat flags/camera authority.\n",
                    axisX ? "X" : "Y", d.name.c_str(), index + 1, f.name.c_str(), i + 1, static_cast<double>(v),
                    static_cast<double>(now));
        }
        sceneLog(LL_TRACE, "[Scene] Trace: layer '%s' with ID '%d' changed %s position to '%.2f' value(Cascade)\n",
            f.name.c_str(), i + 1, axisX ? "X" : "Y", static_cast<double>(v));
        if (jump) f.resetInterpolation = true;
    }
}

// Common path for moving a layer: check the slot, find the layer size, resolve each axis helper,
// move, then cascade. Returns 1 if at least one axis moved, 0 if none did, and a negative code if
// the layer cannot be positioned.
int Scene::PIMPL::setLayerPositionInternal(int layerID, const Position& x, const Position& y, bool request,
                                           const char* tag) {
    if (!tag || !*tag) tag = "Request";
    if (layerID < 1 || layerID > slotCount()) return kNoLayerId;
    SceneLayer* layer = layerAt(layerID);
    if (!layer) return kEmptySlot;
    SceneLayer::PIMPL& l = *layer->impl();
    // A paused layer ignores the move and answers 0, the same as for an unchanged position, so
    // callers do not see it as an error.
    if (l.has(SLF_PAUSE)) return 0;
    float sw = 0.0f, sh = 0.0f;
    switch (kindOf(layer)) {
        case SLT_TILE: {
            if (!l.tileSetsReady) return -254;
            const auto* tiles = static_cast<const SceneLayerTile*>(layer);
            sw = static_cast<float>(tiles->getWidth() * tiles->getCellWidth());
            sh = static_cast<float>(tiles->getHeight() * tiles->getCellHeight());
            break;
        }
        case SLT_IMAGE:
            sw = totalWidthOf(layer);
            sh = totalHeightOf(layer);
            // Without a size the alignment helpers would have nothing to work with, so an image
            // layer is refused here; an object layer goes on even with a size of 0.
            if (sw <= 0.0f || sh <= 0.0f) return -255;
            break;
        case SLT_OBJECT:
            sw = totalWidthOf(layer);
            sh = totalHeightOf(layer);
            break;
        default: return -254;
    }
    bool moved = false;
    const int index = layerID - 1;
    // PH_KEEP leaves the axis untouched. The axes are handled one after the other and
    // independently, so X can move although Y stays at its limit.
    if (x.helper != PH_KEEP) {
        bool aligned = false;
        const float v = calculateSpecialPosition(x.helper, x.value, sw, static_cast<float>(effectiveViewport.w), aligned);
        if (tryMove(layerID, v, true) > 0) {
            sceneLog(LL_TRACE, "[Scene] Trace: layer '%s' with ID '%d' changed X position to '%.2f' value(%s)\n",
                l.name.c_str(), layerID, static_cast<double>(v), tag);
            cascadePosition(index, true, aligned);
            moved = true;
        }
    }
    if (y.helper != PH_KEEP) {
        bool aligned = false;
        const float v = calculateSpecialPosition(y.helper, y.value, sh, static_cast<float>(effectiveViewport.h), aligned);
        if (tryMove(layerID, v, false) > 0) {
            sceneLog(LL_TRACE, "[Scene] Trace: layer '%s' with ID '%d' changed Y position to '%.2f' value(%s)\n",
                l.name.c_str(), layerID, static_cast<double>(v), tag);
            cascadePosition(index, false, aligned);
            moved = true;
        }
    }
    // Only a request that really moved the layer takes it over from its camera; a request without
    // effect leaves the mode alone.
    if (request && moved) l.cameraMode = SCM_MANUAL;
    return moved ? 1 : 0;
}

void Scene::PIMPL::resetLayerInterpolation(SceneLayer* layer, bool withRender) {
    if (!layer) return;
    SceneLayer::PIMPL& l = *layer->impl();
    // Setting the previous and the logic position to the live one leaves no distance to
    // interpolate, so the layer does not glide from its old place. The render position follows
    // only on demand.
    l.logicX = l.prevX = l.posX;
    l.logicY = l.prevY = l.posY;
    if (withRender) {
        l.renderX = l.posX;
        l.renderY = l.posY;
    }
}

int Scene::PIMPL::validateMapCoordinate(int coord, int size, bool wrap) {
    // Tested first, so that posmod is not reached with a size of zero.
    if (size <= 0) return -1;
    if (coord >= 0 && coord < size) return coord;
    if (!wrap) return -1;
    return posmod(coord, size);
}

int Scene::setLayerPosition(int layerID, const Position& x, const Position& y) {
    ScenePass pass(this);
    return pImpl->setLayerPositionInternal(layerID, x, y, true, "Request");
}

int Scene::getLayerPosition(int layerID, float* x, float* y) const {
    if (layerID < 1 || layerID > pImpl->slotCount()) return kNoLayerId;
    const SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return kEmptySlot;
    // Either pointer may be null when the caller wants just one axis. The value is the live
    // position, not the interpolated render position.
    if (x) *x = layer->impl()->posX;
    if (y) *y = layer->impl()->posY;
    return 0;
}

// ---- Camera settings ---------------------------------------------------------------------------------

bool Scene::setCameraMode(int layerID, eSceneCameraMode mode) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return false;
    layer->impl()->cameraMode = mode;
    return true;
}

eSceneCameraMode Scene::getCameraMode(int layerID) const {
    const SceneLayer* layer = pImpl->layerAt(layerID);
    // A missing layer also reads as manual, so the result alone does not prove that the layer
    // exists.
    return layer ? static_cast<eSceneCameraMode>(layer->impl()->cameraMode) : SCM_MANUAL;
}

bool Scene::setCameraParams(int layerID, const SceneCameraParams& params) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return false;
    layer->impl()->setCameraParams(params);
    return true;
}

bool Scene::getCameraParams(int layerID, SceneCameraParams* params) const {
    const SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer || !params) return false;
    *params = layer->impl()->cameraParams();
    return true;
}

bool Scene::clearCameraTarget(int layerID) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return false;
    // Cuts only the link to the target; the camera mode and the position stay as they are.
    layer->impl()->targetLayerID = -1;
    return true;
}

bool Scene::setCameraPosition(int layerID, float x, float y, bool snap) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return false;
    // Manual mode is set even if the position turns out to be unchanged, unlike in
    // setLayerPosition, where only a real move does so.
    layer->impl()->cameraMode = SCM_MANUAL;
    if (snap) layer->impl()->resetInterpolation = true;
    ScenePass pass(this);
    // The plain values go through without alignment. Results of 0 count as success, so a paused
    // layer or an unchanged position still yields true.
    return pImpl->setLayerPositionInternal(layerID, {x, PH_NONE}, {y, PH_NONE}, true, "Request") >= 0;
}

bool Scene::setCameraBounds(int layerID, const SDL_FRect* rect) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return false;
    SceneLayer::PIMPL& l = *layer->impl();
    // A null rectangle removes the bounds and is a success, not an error.
    if (!rect) {
        l.hasBounds = false;
        l.bounds = {0.0f, 0.0f, 0.0f, 0.0f};
        return true;
    }
    l.hasBounds = true;
    // The rectangle is copied, so the caller's may go away. Negative sizes become 0, which leaves
    // bounds that are a line or a point.
    l.bounds = {rect->x, rect->y, rect->w < 0.0f ? 0.0f : rect->w, rect->h < 0.0f ? 0.0f : rect->h};
    return true;
}

bool Scene::getCameraBounds(int layerID, SDL_FRect* rect) const {
    const SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer || !rect || !layer->impl()->hasBounds) return false;
    *rect = layer->impl()->bounds;
    return true;
}

bool Scene::setCameraOffsetCallback(int layerID, SceneCameraOffsetCallback callback, void* userData) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return false;
    layer->impl()->offsetCallback = callback;
    // Only the pointer is kept, so whatever it refers to has to live as long as the callback is
    // set.
    layer->impl()->offsetUserData = userData;
    return true;
}

bool Scene::setCameraShake(int layerID, float amplitude, unsigned int ms, float decay) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return false;
    // Written as a negated comparison so that a NaN amplitude ends here as well; without strength
    // or duration the call stops a running shake.
    if (!(amplitude > 0.0f) || ms == 0) return clearCameraShake(layerID);
    SceneLayer::PIMPL& l = *layer->impl();
    l.shakeStart = Main::Instance()->ITimer()->getTicksNow();
    l.shakeActive = true;
    l.shakeDuration = ms;
    l.shakeAmplitude = amplitude;
    l.shakeDecay = decay < 0.0f ? 0.0f : decay;
    // Layer ID and start time both enter the seed, so layers shaken in the same tick do not move
    // in step.
    l.shakeSeed = lowbias32((static_cast<uint32_t>(layerID) * 0x9E3779B1u) ^ static_cast<uint32_t>(l.shakeStart));
    return true;
}

bool Scene::clearCameraShake(int layerID) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return false;
    SceneLayer::PIMPL& l = *layer->impl();
    l.shakeActive = false;
    l.shakeAmplitude = 0.0f;
    l.shakeDuration = 0;
    l.shakeDecay = 5.0f;
    l.shakeStart = 0;
    l.shakeSeed = 0;
    return true;
}

bool Scene::PIMPL::shakeOffset(SceneLayer::PIMPL& l, uint64_t now, float& ox, float& oy) {
    ox = oy = 0.0f;
    // A start time not yet passed counts as 0 elapsed; the plain unsigned subtraction would wrap
    // to a huge value and end the shake at once.
    const uint64_t elapsed = l.shakeStart >= now ? 0 : now - l.shakeStart;
    if (l.shakeDuration == 0 || elapsed >= l.shakeDuration) {
        l.shakeActive = false;
        return false;
    }
    // The strength fades exponentially over the duration: amplitude 8 and decay 5 give about 0.66
    // at half time. A decay of 0 keeps full strength until the end.
    const float m = l.shakeAmplitude *
                    expf(-l.shakeDecay * static_cast<float>(elapsed) / static_cast<float>(l.shakeDuration));
    // Too weak to matter, so no offset is given, but the shake stays active until its duration has
    // run out.
    if (m <= 0.001f) return false;
    const uint32_t t = static_cast<uint32_t>(now), s = l.shakeSeed;
    // The offsets are hashed from seed and time without stored state, so asking twice with the
    // same time gives the same result. X and Y mix the inputs differently to stay independent of
    // each other.
    const uint32_t hx = lowbias32((s + 0x9E3779B9u) ^ t);
    const uint32_t hy = lowbias32((t * 1664525u) ^ (s + 0x85EBCA6Bu));
    // The low 16 bits, 0 to 65535, are mapped to -1 to 1 and then scaled by the current strength.
    ox = (static_cast<float>(hx & 0xFFFFu) / 32767.5f - 1.0f) * m;
    oy = (static_cast<float>(hy & 0xFFFFu) / 32767.5f - 1.0f) * m;
    return true;
}

// ---- Coordinates -------------------------------------------------------------------------------------

const SceneLayer* Scene::PIMPL::inputLayer(int layerID) const {
    const int index = resolveInputLayerIndex(layerID);
    return index < 0 ? nullptr : layerSlots[static_cast<size_t>(index)];
}

bool Scene::screenToWorld(int sx, int sy, float* wx, float* wy, int layerID) const {
    const PIMPL& p = *pImpl;
    const SceneLayer* layer = p.inputLayer(layerID);
    if (!layer || !layer->impl()->has(SLF_RENDER)) return false;
    const SDL_Rect& e = p.effectiveViewport;
    // The right and bottom edges are exclusive: with x 100 and width 400, columns 100 to 499 are
    // accepted. On failure the outputs are left unwritten.
    if (sx < e.x || sx >= e.x + e.w || sy < e.y || sy >= e.y + e.h) return false;
    if (wx) *wx = static_cast<float>(sx - e.x) + layer->impl()->posX;
    if (wy) *wy = static_cast<float>(sy - e.y) + layer->impl()->posY;
    return true;
}

bool Scene::screenToCell(int sx, int sy, int* cx, int* cy, int layerID) const {
    const PIMPL& p = *pImpl;
    const SceneLayer* layer = p.inputLayer(layerID);
    if (PIMPL::kindOf(layer) != SLT_TILE) return false;
    const auto* tiles = static_cast<const SceneLayerTile*>(layer);
    if (tiles->getCellWidth() <= 0 || tiles->getCellHeight() <= 0) return false;
    float wx = 0.0f, wy = 0.0f;
    // The layer already resolved is passed on by its ID, so both steps work on the same layer even
    // if the caller's ID stood for a default.
    if (!screenToWorld(sx, sy, &wx, &wy, p.resolveInputLayerIndex(layerID) + 1)) return false;
    // Rounding down rather than toward zero keeps negative positions in their own cell: with cells
    // of 32, a world x of -1 is cell -1, not 0. The cell is not checked against the map size.
    const float fx = std::floor(wx / static_cast<float>(tiles->getCellWidth()));
    const float fy = std::floor(wy / static_cast<float>(tiles->getCellHeight()));
    // Cells beyond the int range are no cells (the live position is always finite).
    if (!(std::fabs(fx) < 2.0e9f) || !(std::fabs(fy) < 2.0e9f)) return false;
    if (cx) *cx = static_cast<int>(fx);
    if (cy) *cy = static_cast<int>(fy);
    return true;
}

bool Scene::worldToScreen(float wx, float wy, float* sx, float* sy, int layerID) {
    const PIMPL& p = *pImpl;
    const SceneLayer* layer = p.inputLayer(layerID);
    if (!layer) return false;
    const SDL_Rect& e = p.effectiveViewport;
    // The reverse of screenToWorld, but without its visibility and viewport tests, so the result
    // may lie outside the view.
    if (sx) *sx = wx - layer->impl()->posX + static_cast<float>(e.x);
    if (sy) *sy = wy - layer->impl()->posY + static_cast<float>(e.y);
    return true;
}

namespace {
// The mouse position of the last logic tick in whole pixels, truncated toward zero.
void mousePosition(int& x, int& y) {
    const CursorMgr* cursors = Main::Instance()->ICursorMgr();
    x = static_cast<int>(cursors->getX());
    y = static_cast<int>(cursors->getY());
}
}  // namespace

bool Scene::mouseToWorld(float* wx, float* wy, int layerID) const {
    int x, y;
    mousePosition(x, y);
    return screenToWorld(x, y, wx, wy, layerID);
}

bool Scene::mouseToCell(int* cx, int* cy, int layerID) const {
    int x, y;
    mousePosition(x, y);
    return screenToCell(x, y, cx, cy, layerID);
}

}  // namespace Orvalith
