// What the scene reads of other families: images, tiles, the followed objects, and the drawing
// of the background and the dead-zone overlay.
#include <Orvalith/Config.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>

#include <SDL3/SDL_render.h>

#include "scene/SceneLayerImagePrivate.h"
#include "scene/SceneLayerObjectPrivate.h"

namespace Orvalith {

bool Scene::PIMPL::imageLayerSize(const SceneLayerImage*, int& width, int& height) {
    width = height = 0;
    return false;
}

String Scene::PIMPL::imageLayerName(const SceneLayerImage*) { return "Unknown"; }

bool Scene::PIMPL::tileSize(int, int& width, int& height) {
    width = height = 0;
    return false;
}

void Scene::PIMPL::infoTileSets(Log* log) const {
    for (const TileSet* set : tileSets) {
        const char* storage = set->storage == SSM_DISK ? "DISK" : (set->storage == SSM_CDC ? "CDC" : "INTERNAL");
        log->msg(LL_INFO, "\n");
        log->msg(LL_INFO, "- TileSet Global ID '%d' - Type: %s - Tiles: %d\n", set->firstGID,
                 set->type == STT_COLLECTION ? "COLLECTION" : "TILESET", set->tileCount);
        log->pushIndent(2);
        const String archive = set->archive.empty() ? String() : String(" - Archive: ") + set->archive;
        log->msg(LL_INFO, "Storage: %s - Path: '%s' - File: '%s'%s\n", storage, set->path.c_str(), set->file.c_str(),
                 archive.c_str());
        if (set->type == STT_COLLECTION)
            log->msg(LL_INFO, "Animations: %d entries\n", static_cast<int>(set->animations.size()));
        log->popIndent();
    }
}

bool Scene::PIMPL::followTargetBox(int objectLayerID, int objectID, SDL_FRect& box) {
    SceneLayerObject* objects = owner->accessLayerObject(objectLayerID);
    if (!objects || !objects->getObjectByID(objectID)) return false;
    box = {0.0f, 0.0f, 0.0f, 0.0f};
    return false;
}

bool Scene::setCameraTarget(int layerID, int objectLayerID, int objectID) {
    if (!pImpl->layerAt(layerID)) return false;
    SDL_FRect box;
    if (!pImpl->followTargetBox(objectLayerID, objectID, box)) return false;
    SceneLayer::PIMPL& l = *pImpl->layerAt(layerID)->impl();
    l.targetLayerID = objectLayerID;
    l.targetObjectID = objectID;
    return true;
}

bool Scene::setCameraTarget(int layerID, SceneObject* object) {
    if (!object) return clearCameraTarget(layerID);
    return false;
}

namespace {
void setColor(SDL_Renderer* renderer, uint32_t rgba) {
    SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(rgba >> 24), static_cast<Uint8>(rgba >> 16),
                           static_cast<Uint8>(rgba >> 8), static_cast<Uint8>(rgba));
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
}
}  // namespace

void Scene::PIMPL::fillBackground(const SDL_Rect& e, int screenID) const {
    if (backgroundColor == 0) return;
    Screen* screen = Main::Instance()->IConfigMgr()->get(screenID);
    SDL_Renderer* renderer = screen ? screen->getRenderer() : nullptr;
    if (!renderer) return;
    setColor(renderer, backgroundColor);
    const SDL_FRect r = {static_cast<float>(e.x), static_cast<float>(e.y), static_cast<float>(e.w),
                         static_cast<float>(e.h)};
    SDL_RenderFillRect(renderer, &r);
}

void Scene::PIMPL::drawDeadzone(const SceneLayer* layer, const SDL_Rect& e, int screenID) const {
    const SceneLayer::PIMPL& l = *layer->impl();
    if (!(debugOverlays & SDO_CAMERA_DEADZONE) || l.cameraMode != SCM_DEADZONE || !(l.deadzoneW > 0.0f) ||
        !(l.deadzoneH > 0.0f))
        return;
    Screen* screen = Main::Instance()->IConfigMgr()->get(screenID);
    SDL_Renderer* renderer = screen ? screen->getRenderer() : nullptr;
    if (!renderer) return;
    const float x0 = static_cast<float>(e.x) + static_cast<float>(e.w) * l.screenAnchorX - l.deadzoneW / 2.0f;
    const float y0 = static_cast<float>(e.y) + static_cast<float>(e.h) * l.screenAnchorY - l.deadzoneH / 2.0f;
    setColor(renderer, debugOverlayColors[3]);
    const SDL_FRect r = {x0, y0, l.deadzoneW, l.deadzoneH};
    SDL_RenderRect(renderer, &r);
}

}  // namespace Orvalith
