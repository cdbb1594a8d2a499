/*
 * Holds the state that the layer kinds share, in a private block that lives exactly as long as the
 * layer. Derived layers set their kind in it after this base is constructed, and run the two
 * stored callbacks at the end of their own update and render. Camera settings are limited on the
 * way in, so reading them back can give other values than were set.
 */
#include <Orvalith/Memory.h>

#include "scene/ScenePrivate.h"

namespace Orvalith {

SceneLayer::SceneLayer(const String& name) : pImpl(new (std::nothrow) PIMPL(name)) {
    // The nothrow new yields null on failure; the methods below dereference pImpl unchecked.
    if (!pImpl) Internal::fatalError("Out of memory for SceneLayer allocation.");
}

SceneLayer::~SceneLayer() { delete pImpl; }

float SceneLayer::getTotalWidth() const { return pImpl->totalWidth; }
float SceneLayer::getTotalHeight() const { return pImpl->totalHeight; }

void SceneLayer::setOnUpdateCallback(SceneLayerCallback callback) { onUpdateEnd = callback; }
void SceneLayer::setOnRenderCallback(SceneLayerCallback callback) { onRenderEnd = callback; }
SceneLayerCallback SceneLayer::getOnUpdateCallback() const { return onUpdateEnd; }
SceneLayerCallback SceneLayer::getOnRenderCallback() const { return onRenderEnd; }

void SceneLayer::PIMPL::reset() {
    // The derived constructor sets the kind only once, so the wholesale assignment below would
    // lose it.
    const eSceneLayerType keep = kind;
    *this = PIMPL(String());
    kind = keep;
}

SceneCameraParams SceneLayer::PIMPL::cameraParams() const {
    // Values are matched by position: two swapped floats would still compile.
    return {deadzoneX,     deadzoneY,     deadzoneW,     deadzoneH,     speedX, speedY, damping, clamp,
            targetAnchorX, targetAnchorY, screenAnchorX, screenAnchorY};
}

void SceneLayer::PIMPL::setCameraParams(const SceneCameraParams& p) {
    auto atLeast0 = [](float v) { return v < 0.0f ? 0.0f : v; };
    auto unit = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    deadzoneX = p.deadzoneX;
    deadzoneY = p.deadzoneY;
    // A width of -5 becomes 0, while the deadzone position and speeds keep their sign.
    deadzoneW = atLeast0(p.deadzoneW);
    deadzoneH = atLeast0(p.deadzoneH);
    speedX = p.speedX;
    speedY = p.speedY;
    damping = atLeast0(p.damping);
    clamp = p.clamp;
    // Anchors are held to 0..1: 1.5 becomes 1.
    targetAnchorX = unit(p.targetAnchorX);
    targetAnchorY = unit(p.targetAnchorY);
    screenAnchorX = unit(p.screenAnchorX);
    screenAnchorY = unit(p.screenAnchorY);
}

}  // namespace Orvalith
