// The scene's tilesets: which tileset holds a global tile ID, the tile drawn for it, free GID
// ranges, tile layer validation, animated tiles, closing a tileset and the public queries.
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tile.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/TilePrivate.h"
#include "scene/SceneLayerTilePrivate.h"
#include "scene/SceneObjectPrivate.h"

namespace Orvalith {

namespace {

// The largest GID a tileset may hold: the low 28 bits of a cell.
constexpr int64_t kLastGID = SCENE_GID_MASK;
// Slots of the table of values a validation has lately met.
constexpr unsigned int kValidationSlots = 1024;

}  // namespace

Scene::PIMPL::TileSet::TileSet(int first, eSceneTileSetType kind) : firstGID(first), type(kind) {}

Scene::PIMPL::TileSet::~TileSet() {
    // The tileset owns its tiles, also one the application handed to createTileSet.
    if (!Main::isInit()) return;
    TileMgr* manager = Main::Instance()->ITileMgr();
    if (!manager) return;
    for (const auto& entry : tiles) manager->impl()->release(entry.second);
}

bool Scene::PIMPL::TileSet::holds(unsigned int id) const {
    if (type == STT_COLLECTION) return tiles.find(static_cast<int>(id)) != tiles.end();
    return static_cast<int64_t>(id) >= firstGID && static_cast<int64_t>(id) < static_cast<int64_t>(firstGID) + tileCount;
}

int64_t Scene::PIMPL::TileSet::end() const {
    int64_t last = static_cast<int64_t>(firstGID) + tileCount;
    if (type == STT_COLLECTION)
        for (const auto& entry : tiles) last = std::max(last, static_cast<int64_t>(entry.first) + 1);
    return last;
}

int64_t Scene::PIMPL::TileSet::lowestIn(int64_t first, int64_t last) const {
    if (type == STT_COLLECTION) {
        int64_t lowest = -1;
        for (const auto& entry : tiles)
            if (entry.first >= first && entry.first <= last && (lowest < 0 || entry.first < lowest)) lowest = entry.first;
        return lowest;
    }
    const int64_t from = std::max(first, static_cast<int64_t>(firstGID));
    const int64_t to = std::min(last, static_cast<int64_t>(firstGID) + tileCount - 1);
    return from <= to ? from : -1;
}

int Scene::PIMPL::checkTile(unsigned int gid) const {
    const unsigned int id = gid & SCENE_GID_MASK;
    for (size_t i = 0; i < tileSets.size(); ++i)
        if (tileSets[i]->holds(id)) return static_cast<int>(i);
    return -1;
}

Scene::PIMPL::TileSet* Scene::PIMPL::findTileSet(unsigned int gid) const {
    const int index = checkTile(gid);
    return index < 0 ? nullptr : tileSets[static_cast<size_t>(index)];
}

int Scene::PIMPL::getValidGlobalID(int gid, int count) const {
    const int64_t length = count < 1 ? 1 : count;
    int64_t first = gid;
    if (gid == -1) {
        // After every GID held, also a sparse collection's largest key.
        first = 1;
        for (const TileSet* set : tileSets) first = std::max(first, set->end());
    } else if (gid <= 0) {
        return -1;
    }
    const int64_t last = first + length - 1;
    if (last > kLastGID)
        return fail(-1, LL_ERROR, "[Scene] Error: TileSet Global ID range [%lld, %lld] lies outside 1..%lld.\n",
                    static_cast<long long>(first), static_cast<long long>(last), static_cast<long long>(kLastGID));
    if (gid == -1) return static_cast<int>(first);
    // The tileset named is the one a lookup of the lowest colliding GID finds.
    int64_t lowest = -1;
    const TileSet* holder = nullptr;
    for (const TileSet* set : tileSets) {
        const int64_t hit = set->lowestIn(first, last);
        if (hit >= 0 && (lowest < 0 || hit < lowest)) {
            lowest = hit;
            holder = set;
        }
    }
    if (!holder) return gid;
    return fail(-1, LL_ERROR, "[Scene] Error: TileSet Global ID range [%d, %d] collides with existing TileSet (ID %d).\n",
                gid, static_cast<int>(last), holder->firstGID);
}

int Scene::PIMPL::getTileResource(unsigned int gid, int& tileID, unsigned int& tileInfo) const {
    const unsigned int id = gid & SCENE_GID_MASK;
    const TileSet* set = nullptr;
    for (const TileSet* candidate : tileSets)
        if (candidate->holds(id)) {
            set = candidate;
            break;
        }
    if (!set) return -1;
    int64_t local = static_cast<int64_t>(id) - set->firstGID;
    if (!set->animations.empty()) {
        auto animation = set->animations.find(static_cast<int>(local));
        if (animation != set->animations.end()) {
            const AnimatedTiles& a = animation->second;
            local = a.frameTileIDs[static_cast<size_t>(a.currentFrame)];
        }
    }
    if (set->type == STT_COLLECTION) {
        const int64_t frame = set->firstGID + local;
        if (frame < 1 || frame > kLastGID) return -1790;
        auto tile = set->tiles.find(static_cast<int>(frame));
        if (tile == set->tiles.end()) return -1790;
        tileID = tile->second;
        tileInfo = gid & SCENE_GID_FLAGS;
        return 0;
    }
    auto tile = set->tiles.find(0);
    if (tile == set->tiles.end()) return -1791;
    // A frame outside the sheet has no tile to draw.
    if (local < 0 || local >= set->tileCount) return -1790;
    tileID = tile->second;
    tileInfo = static_cast<unsigned int>(local) | (gid & SCENE_GID_FLAGS);
    return 0;
}

bool Scene::PIMPL::resolveTileObjectNativeSize(SceneObject* object, float& width, float& height) const {
    width = height = 0.0f;
    if (!object || object->impl()->gid == 0) return false;
    int tileID = 0;
    unsigned int tileInfo = 0;
    if (getTileResource(object->impl()->gid, tileID, tileInfo) != 0) return false;
    int w = 0, h = 0;
    if (!tileSize(tileID, w, h) || w < 1 || h < 1) return false;
    width = static_cast<float>(w);
    height = static_cast<float>(h);
    return true;
}

namespace {

// The largest tile ID of the cells (flags off), whether a cell holds flags alone and whether a
// cell transposes its tile; one pass of few instructions per cell, four cells at a time where the
// host has the vector unit.
void scanCells(const unsigned int* cells, size_t count, unsigned int& top, bool& flagsAlone, bool& transposed) {
    size_t i = 0;
    unsigned int highest = 0, flags = 0;
    bool alone = false;
#if defined(__SSE2__)
    // Tile IDs are below 2^28, so the signed comparison of the unit orders them.
    const __m128i mask = _mm_set1_epi32(static_cast<int>(SCENE_GID_MASK)), zero = _mm_setzero_si128();
    __m128i most = zero, bad = zero, any = zero;
    for (; i + 4 <= count; i += 4) {
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i));
        const __m128i id = _mm_and_si128(value, mask);
        const __m128i greater = _mm_cmpgt_epi32(id, most);
        most = _mm_or_si128(_mm_and_si128(greater, id), _mm_andnot_si128(greater, most));
        bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_cmpeq_epi32(value, zero), _mm_cmpeq_epi32(id, zero)));
        any = _mm_or_si128(any, value);
    }
    alignas(16) unsigned int lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), most);
    highest = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    alone = _mm_movemask_epi8(bad) != 0;
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), any);
    flags = lanes[0] | lanes[1] | lanes[2] | lanes[3];
#endif
    for (; i < count; ++i) {
        const unsigned int id = cells[i] & SCENE_GID_MASK;
        highest = std::max(highest, id);
        alone = alone || (cells[i] != 0 && id == 0);
        flags |= cells[i];
    }
    top = highest;
    flagsAlone = alone;
    transposed = (flags & SCENE_GID_FLIP_D) != 0;
}

}  // namespace

bool Scene::PIMPL::tilesUpToFit(unsigned int top, int cellWidth, int cellHeight) const {
    if (top == 0) return true;
    // Every tileset holding a tile of 1..top must be a sheet whose tiles fit the cell; together
    // they must hold all of 1..top, so whichever of them a lookup finds first, it finds one.
    int64_t covered = 0;
    for (bool grew = true; grew && covered < top;) {
        grew = false;
        for (const TileSet* set : tileSets) {
            if (set->lowestIn(1, top) < 0) continue;
            if (set->type == STT_COLLECTION) return false;
            int w = 0, h = 0;
            auto tile = set->tiles.find(0);
            if (tile != set->tiles.end() && tileSize(tile->second, w, h) && (w > cellWidth || h > cellHeight)) return false;
            const int64_t last = static_cast<int64_t>(set->firstGID) + set->tileCount - 1;
            if (set->firstGID <= covered + 1 && last > covered) {
                covered = last;
                grew = true;
            }
        }
    }
    return covered >= top;
}

int Scene::PIMPL::validateTileLayer(int layerID) {
    SceneLayer* layer = layerAt(layerID);
    if (kindOf(layer) != SLT_TILE) return -255;
    auto* grid = static_cast<SceneLayerTile*>(layer);
    SceneLayer::PIMPL& l = *layer->impl();
    const int cellWidth = grid->getCellWidth(), cellHeight = grid->getCellHeight();
    // The cells are one row-major block: walked as such, with the sizes read once.
    const size_t count = grid->cells ? static_cast<size_t>(grid->getHeight()) * static_cast<size_t>(grid->getWidth()) : 0;
    const unsigned int* cells = count ? grid->cells[0] : nullptr;
    // The common level: sheets that hold every ID up to the largest used, of tiles no larger than
    // the cell. Then every cell names a tile and none overhangs, which the largest ID shows without
    // gathering the distinct ones. Transposed, such a tile still fits a square cell only.
    unsigned int top = 0;
    bool flagsAlone = false, transposed = false;
    scanCells(cells, count, top, flagsAlone, transposed);
    if (!flagsAlone && (!transposed || cellWidth == cellHeight) && tilesUpToFit(top, cellWidth, cellHeight)) {
        l.maxOffsetX = l.maxOffsetY = 0;
        l.tileSetsReady = 1;
        return 0;
    }
    // The distinct tile IDs in ascending order, each once upright and once transposed (in the
    // lowest bit) as the cells draw it; a cell of flags alone names tile 0. A value met lately (the
    // last one in its slot of a small table) is not gathered again, so a large layer of few tiles
    // sorts few values.
    Vector<unsigned int>& ids = validationBuffer;
    ids.clear();
    unsigned int seen[kValidationSlots] = {};
    for (size_t i = 0; i < count; ++i) {
        const unsigned int value = cells[i];
        unsigned int& slot = seen[value % kValidationSlots];
        if (value == 0 || slot == value) continue;
        slot = value;
        ids.push_back((value & SCENE_GID_MASK) << 1 | ((value & SCENE_GID_FLIP_D) ? 1u : 0u));
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    l.maxOffsetX = l.maxOffsetY = 0;
    for (unsigned int drawn : ids) {
        const unsigned int id = drawn >> 1;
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
            if (drawn & 1u) std::swap(w, h);
            if (w > cellWidth) l.maxOffsetX = std::max(l.maxOffsetX, w - cellWidth);
            if (h > cellHeight) l.maxOffsetY = std::max(l.maxOffsetY, h - cellHeight);
        }
    }
    l.tileSetsReady = 1;
    return 0;
}

void Scene::PIMPL::advanceAnimations(uint64_t now) {
    for (TileSet* set : tileSets)
        for (auto& entry : set->animations) {
            AnimatedTiles& a = entry.second;
            if (a.frameTileIDs.empty()) continue;
            // The duration is a signed int widened to 64 bits, as stored.
            const uint64_t due =
                a.lastTick + static_cast<uint64_t>(static_cast<int64_t>(a.frameDurations[static_cast<size_t>(a.currentFrame)]));
            if (due < now) {
                a.lastTick = now;
                a.currentFrame = (a.currentFrame + 1) % static_cast<int>(a.frameTileIDs.size());
            }
        }
}

int Scene::PIMPL::validateLayers(bool ready) {
    int changed = 0;
    for (int i = 1; i <= slotCount(); ++i) {
        SceneLayer* layer = layerAt(i);
        if (kindOf(layer) != SLT_TILE || (layer->impl()->tileSetsReady != 0) != ready) continue;
        const int rc = validateTileLayer(i);
        if ((rc == 0) != ready) ++changed;
    }
    return changed;
}

// ---- Public operations ----------------------------------------------------------------------------

int Scene::closeTileSet(int gid) {
    PIMPL& p = *pImpl;
    if (gid <= 0) return 1;
    const int index = p.checkTile(static_cast<unsigned int>(gid));
    if (index < 0) return 1;
    PIMPL::TileSet* set = p.tileSets[static_cast<size_t>(index)];
    String label = "Collection";
    if (set->type == STT_TILESET) {
        auto sheet = set->tiles.find(0);
        const Tile* tile = sheet == set->tiles.end() ? nullptr : Main::Instance()->ITileMgr()->get(sheet->second);
        label = tile ? tile->getName() : String();
    }
    p.tileSets.erase(p.tileSets.begin() + index);
    // Ready layers that used the tileset lose it now.
    const int disabled = p.validateLayers(true);
    sceneLog(LL_INFO, "[Scene] Info: TileSet '%s' with Global ID '%d' freed: %d tiles.\n", label.c_str(), set->firstGID,
             set->tileCount);
    if (disabled != 0) {
        Log* log = Main::Instance()->ILogMgr()->get(0);
        log->pushIndent(2);
        sceneLog(LL_INFO, "%d %s disabled.\n", disabled, disabled >= 2 ? "layers were" : "layer was");
        log->popIndent();
    }
    delete set;
    return 1;
}

int Scene::getTileResourceID(int gid) const {
    const PIMPL& p = *pImpl;
    const unsigned int id = static_cast<unsigned int>(gid) & SCENE_GID_MASK;
    if (id == 0) return -1;
    const PIMPL::TileSet* set = p.findTileSet(id);
    if (!set) return -2;
    auto tile = set->tiles.find(set->type == STT_COLLECTION ? static_cast<int>(id) : 0);
    return tile != set->tiles.end() ? tile->second : -3;
}

int Scene::getTileSetType(int gid) const {
    const unsigned int id = static_cast<unsigned int>(gid) & SCENE_GID_MASK;
    const PIMPL::TileSet* set = id == 0 ? nullptr : pImpl->findTileSet(id);
    return set ? set->type : -1;
}

int Scene::getTileSetSource(int gid, eSceneStorageMode& mode, String& dir, String& name) const {
    const unsigned int id = static_cast<unsigned int>(gid) & SCENE_GID_MASK;
    const PIMPL::TileSet* set = id == 0 ? nullptr : pImpl->findTileSet(id);
    if (!set) return 0;
    mode = set->storageMode;
    dir = set->sourceDir;
    name = set->sourceName;
    return 1;
}

int Scene::setTileSetSource(int gid, eSceneStorageMode mode, const String& dir, const String& name) {
    const unsigned int id = static_cast<unsigned int>(gid) & SCENE_GID_MASK;
    PIMPL::TileSet* set = id == 0 ? nullptr : pImpl->findTileSet(id);
    if (!set) return 0;
    set->storageMode = mode;
    set->sourceDir = dir;
    set->sourceName = name;
    set->sourceNamedAbsolute = false;
    return 1;
}

}  // namespace Orvalith
