// The scene's tilesets: resolving global tile IDs, validating tile layers, animated tiles.
#include <Orvalith/Log.h>

#include <algorithm>

#include "scene/SceneLayerTilePrivate.h"

namespace Orvalith {

// Maps global tile IDs to the tileset that holds them and on to a resource and index; layer
// validation relies on the same lookup. The ID must come without its flag bits, since both
// membership tests compare it whole. A collection owns just the IDs in its tile map, another set
// the range up to but excluding firstGID + tileCount: 101 with 50 tiles covers 101 to 150.
// Advancing animations moves the current frame that the resource lookup reads.
const Scene::PIMPL::TileSet* Scene::PIMPL::findTileSet(unsigned int id) const {
    for (const TileSet* set : tileSets) {
        if (set->type == STT_COLLECTION) {
            if (set->tiles.count(static_cast<int>(id))) return set;
        } else if (static_cast<int64_t>(id) >= set->firstGID &&
                   static_cast<int64_t>(id) < static_cast<int64_t>(set->firstGID) + set->tileCount) {
            return set;
        }
    }
    return nullptr;
}

// Returns 0 with both outputs set, or a negative code with them untouched.
int Scene::PIMPL::getTileResource(unsigned int gid, int& tileID, unsigned int& tileIndex) const {
    unsigned int id = gid & SCENE_GID_MASK;
    const TileSet* set = findTileSet(id);
    if (!set) return -1;
    int local = static_cast<int>(id) - set->firstGID;
    // Animations are keyed by local ID and their frames are local too: with firstGID 101, ID 105
    // is local 4, and a current frame of 7 makes it ID 108.
    auto animation = set->animations.find(local);
    if (animation != set->animations.end()) {
        const AnimatedTiles& a = animation->second;
        local = a.frames[static_cast<size_t>(a.current)];
        id = static_cast<unsigned int>(set->firstGID + local);
    }
    if (set->type == STT_COLLECTION) {
        auto tile = set->tiles.find(static_cast<int>(id));
        if (tile == set->tiles.end()) return -1790;
        tileID = tile->second;
        // A collection has one resource per tile, so the index carries just the flags.
        tileIndex = gid & SCENE_GID_FLAGS;
        return 0;
    }
    auto tile = set->tiles.find(0);
    if (tile == set->tiles.end()) return -1791;
    tileID = tile->second;
    tileIndex = static_cast<unsigned int>(local) | (gid & SCENE_GID_FLAGS);
    return 0;
}

int Scene::PIMPL::validateTileLayer(int layerID) {
    SceneLayer* layer = layerAt(layerID);
    if (kindOf(layer) != SLT_TILE) return -255;
    auto* tiles = static_cast<SceneLayerTile*>(layer);
    SceneLayer::PIMPL& l = *layer->impl();
    // The distinct tile IDs in ascending order.
    Vector<unsigned int> ids;
    if (tiles->cells)
        for (int r = 0; r < tiles->getHeight(); ++r)
            for (int c = 0; c < tiles->getWidth(); ++c)
                if (const unsigned int id = tiles->cells[r][c] & SCENE_GID_MASK) ids.push_back(id);
    // unique drops only neighbouring duplicates, hence the sort; a failure below then names the
    // lowest missing ID.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    l.maxOffsetX = l.maxOffsetY = 0;
    for (unsigned int id : ids) {
        const TileSet* set = findTileSet(id);
        if (!set) {
            sceneLog(LL_ERROR, "Error: tile '%u' in layer '%s' not found in loaded TileSets.\n", id, l.name.c_str());
            l.tileSetsReady = 0;
            l.features = 0;
            return -3;
        }
        int w = 0, h = 0;
        auto tile = set->tiles.find(set->type == STT_COLLECTION ? static_cast<int>(id) : 0);
        if (tile != set->tiles.end() && tileSize(tile->second, w, h)) {
            // Keeps the largest overhang past the cell: a tile 48 wide in a cell 32 wide gives 16.
            if (w > tiles->getCellWidth() && w - tiles->getCellWidth() > l.maxOffsetX)
                l.maxOffsetX = w - tiles->getCellWidth();
            if (h > tiles->getCellHeight() && h - tiles->getCellHeight() > l.maxOffsetY)
                l.maxOffsetY = h - tiles->getCellHeight();
        }
    }
    l.tileSetsReady = 1;
    return 0;
}

void Scene::PIMPL::advanceAnimations(uint64_t now) {
    for (TileSet* set : tileSets)
        for (auto& entry : set->animations) {
            AnimatedTiles& a = entry.second;
            if (a.frames.empty()) continue;
            // The duration is a signed int widened to 64 bits, as stored.
            const uint64_t due = a.lastTick + static_cast<uint64_t>(static_cast<int64_t>(a.durations[static_cast<size_t>(a.current)]));
            // Strict: a frame of 100 begun at tick 1000 changes at 1101, not 1100. Restarting from
            // now advances one frame per call at most, however late the call.
            if (due < now) {
                a.lastTick = now;
                a.current = (a.current + 1) % static_cast<int>(a.frames.size());
            }
        }
}

}  // namespace Orvalith
