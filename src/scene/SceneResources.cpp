// What the scene reads of other families: images, tiles, the followed objects, and the drawing
// of the background and the dead-zone overlay.
#include <Orvalith/Config.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>

#include <cstdio>
#include <cstring>

#include <Orvalith/GFX.h>
#include <Orvalith/Image.h>
#include <Orvalith/Tile.h>
#include <Orvalith/SceneObject.h>

#include "scene/SceneLayerImagePrivate.h"
#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"

namespace Orvalith {

// Both outputs are zeroed before the lookup, so a caller that ignores the result reads 0 x 0 and
// not stale values. A null layer, an unknown image ID and an image without a surface all end in
// false.
bool Scene::PIMPL::imageLayerSize(const SceneLayerImage* layer, int& width, int& height) {
    width = height = 0;
    const Image* image = layer ? Main::Instance()->IImageMgr()->get(layer->getImageID()) : nullptr;
    if (!image || !image->getSurface()) return false;
    width = image->getWidth();
    height = image->getHeight();
    return true;
}

// Unlike imageLayerSize, this needs no surface: an image that has none still reports its name.
// "Unknown" covers both a null layer and an ID the image manager can't resolve.
String Scene::PIMPL::imageLayerName(const SceneLayerImage* layer) {
    const Image* image = layer ? Main::Instance()->IImageMgr()->get(layer->getImageID()) : nullptr;
    return image ? image->getName() : String("Unknown");
}

bool Scene::PIMPL::tileSize(int tileID, int& width, int& height) {
    width = height = 0;
    const Tile* tile = Main::Instance()->ITileMgr()->get(tileID);
    if (!tile) return false;
    tile->getOffset(&width, &height);
    return true;
}

void Scene::PIMPL::infoTileSets(Log* log) const {
    for (const TileSet* set : tileSets) {
        // Any mode other than SSM_DISK and SSM_CDC is printed as INTERNAL, so a new storage mode
        // needs its own case here.
        const char* storage = set->storageMode == SSM_DISK ? "DISK" : (set->storageMode == SSM_CDC ? "CDC" : "INTERNAL");
        log->msg(LL_INFO, "\n");
        log->msg(LL_INFO, "- TileSet Global ID '%d' - Type: %s - Tiles: %d\n", set->firstGID,
                 set->type == STT_COLLECTION ? "COLLECTION" : "TILESET", set->tileCount);
        log->pushIndent(2);
        const String archive = set->sourceArchive.empty() ? String() : String(" - Archive: ") + set->sourceArchive;
        log->msg(LL_INFO, "Storage: %s - Path: '%s' - File: '%s'%s\n", storage, set->sourceDir.c_str(), set->sourceName.c_str(),
                 archive.c_str());
        TileMgr* tiles = Main::Instance()->ITileMgr();
        if (set->type == STT_COLLECTION) {
            log->msg(LL_INFO, "Animations: %d entries\n", static_cast<int>(set->animations.size()));
            // Entries whose tile the manager can't find are skipped without a message, so fewer
            // lines may appear than the tile count in the header suggests.
            for (const auto& entry : set->tiles)
                if (Tile* tile = tiles->get(entry.second))
                    log->msg(LL_INFO, "LocalID %d -> Resource %#6x '%s'\n", entry.first,
                             static_cast<unsigned int>(tile->getID()), tile->getName().c_str());
        } else {
            // A set that isn't a collection is described by the single tile stored under key 0. If
            // that key or its resource is absent, the line is left out, animation count included.
            auto entry = set->tiles.find(0);
            if (Tile* tile = entry == set->tiles.end() ? nullptr : tiles->get(entry->second)) {
                int w = 0, h = 0;
                tile->getOffset(&w, &h);
                log->msg(LL_INFO, "Resource: Tile id %#6x '%s' (%dx%d) - Animations: %d\n",
                         static_cast<unsigned int>(tile->getID()), tile->getName().c_str(), w, h,
                         static_cast<int>(set->animations.size()));
            }
        }
        // Pairs with pushIndent(2) above; an early continue added between them would leave later
        // sets indented too far.
        log->popIndent();
    }
}

namespace {
// The live object of that ID on an object layer; null when absent or being destroyed.
SceneObject* liveObject(SceneLayerObject* objects, int objectID) {
    SceneObject* object = objects ? objects->getObjectByID(objectID) : nullptr;
    return object && !object->isPendingDestruction() ? object : nullptr;
}
}  // namespace

// On false the box is left untouched, so the caller must check the result before reading it.
bool Scene::PIMPL::followTargetBox(int objectLayerID, int objectID, SDL_FRect& box) {
    const SceneObject* object = liveObject(owner->accessLayerObject(objectLayerID), objectID);
    if (!object) return false;
    box = {object->getX(), object->getY(), object->getWidth(), object->getHeight()};
    return true;
}

bool Scene::setCameraTarget(int layerID, int objectLayerID, int objectID) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return false;
    SceneObject* object = liveObject(accessLayerObject(objectLayerID), objectID);
    if (!object) return false;
    // Caching the layer ID on the object lets the pointer overload skip its slot search. All
    // checks come before these writes, so a failed call keeps the previous target.
    object->impl()->ownerLayerID = objectLayerID;
    layer->impl()->targetLayerID = objectLayerID;
    layer->impl()->targetObjectID = objectID;
    return true;
}

bool Scene::setCameraTarget(int layerID, SceneObject* object) {
    if (!object) return clearCameraTarget(layerID);
    SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer || object->isPendingDestruction()) return false;
    SceneObject::PIMPL& o = *object->impl();
    if (!o.ownerLayer) return false;
    const int id = object->getID();
    // The cached ID is trusted only if that slot still holds the same layer and the layer still
    // returns this very object for its ID.
    const bool remembered = o.ownerLayerID > 0 && accessLayerObject(o.ownerLayerID) == o.ownerLayer &&
                            o.ownerLayer->getObjectByID(id) == object;
    if (!remembered) {
        // Layer IDs start at 1, so 0 can mean "not found". With three slots the loop tries 1, 2
        // and 3, stopping at the first match.
        int found = 0;
        for (int i = 1; i <= pImpl->slotCount() && found == 0; ++i)
            if (accessLayerObject(i) == o.ownerLayer) found = i;
        if (found == 0 || o.ownerLayer->getObjectByID(id) != object) return false;
        o.ownerLayerID = found;
    }
    // The target is kept as two IDs and not as a pointer, the form followTargetBox resolves
    // afresh, so an object destroyed later gives a failed lookup and not a dangling pointer.
    layer->impl()->targetLayerID = o.ownerLayerID;
    layer->impl()->targetObjectID = id;
    return true;
}

void Scene::PIMPL::fillBackground(const SDL_Rect& e, int screenID) const {
    // Colour 0 means no background, and nothing is drawn.
    if (backgroundColor == 0) return;
    Main::Instance()->IGFX()->rectFilled(static_cast<float>(e.x), static_cast<float>(e.y), static_cast<float>(e.x + e.w),
                                         static_cast<float>(e.y + e.h), backgroundColor, screenID);
}

void Scene::PIMPL::drawDeadzone(const SceneLayer* layer, const SDL_Rect& e, int screenID) const {
    const SceneLayer::PIMPL& l = *layer->impl();
    // Written as !(x > 0) so that NaN sizes are rejected along with zero and negative ones.
    if (!(debugOverlays & SDO_CAMERA_DEADZONE) || l.cameraMode != SCM_DEADZONE || !(l.deadzoneW > 0.0f) ||
        !(l.deadzoneH > 0.0f))
        return;
    // The box is centred on the anchor point: with e.x 0, e.w 800, anchor 0.5 and deadzoneW 200,
    // x0 is 400 - 100 = 300 and the right edge is 500.
    const float x0 = static_cast<float>(e.x) + static_cast<float>(e.w) * l.screenAnchorX - l.deadzoneW / 2.0f;
    const float y0 = static_cast<float>(e.y) + static_cast<float>(e.h) * l.screenAnchorY - l.deadzoneH / 2.0f;
    Main::Instance()->IGFX()->rect(x0, y0, x0 + l.deadzoneW, y0 + l.deadzoneH, debugOverlayColors[3], screenID);
}

}  // namespace Orvalith
