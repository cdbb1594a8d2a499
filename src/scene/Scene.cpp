/*
 * Keeps a scene's layers in numbered slots and, apart from them, the order in which they are
 * drawn. A layer's public ID is its slot index plus one, and closing a layer empties its slot
 * without moving the others, so IDs stay stable. Scene's methods check the ID and then work on
 * state held in PIMPL: the slots, the draw order, the tile sets, the templates and the retired
 * layers. Work that may run application code is done inside a ScenePass; a layer closed during a
 * pass leaves its slot at once but is deleted when the outermost pass ends. Changing which layers
 * are drawn also recomputes the effective viewport.
 */
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include <algorithm>

#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneLayerTilePrivate.h"

namespace Orvalith {

namespace {

// Most slots a single explicit layer ID may append. With 3 slots, ID 19 needs 16 more and is
// accepted, while ID 20 needs 17 and is refused.
constexpr int kMaxAppendedSlots = 16;
// Error results of getLayerAlphaMod, for an ID outside the slots and for a slot that holds no
// layer. setLayerAlphaMod stores 0 to 255, so neither can be mistaken for an alpha it set.
constexpr int kNoLayerId = -1791;
constexpr int kEmptySlot = -1790;

// Turns one overlay bit into its index in debugOverlayColors. Zero and combined bits, such as 3,
// give -1, which callers must test before indexing.
int overlayIndex(uint32_t bit) {
    switch (bit) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        default: return -1;
    }
}

// Modes outside the table read as "manual", so the dump never indexes past its end.
const char* cameraModeLabel(int mode) {
    static const char* const labels[] = {"manual", "autoscroll", "snap", "smooth", "deadzone", "offset"};
    return mode >= 0 && mode <= 5 ? labels[mode] : "manual";
}

// Order 1 has no case of its own: it shares "topdown" with values that are not known.
const char* drawOrderLabel(int order) {
    switch (order) {
        case 0: return "index";
        case 2: return "feet";
        case 3: return "z";
        case 4: return "z_feet";
        default: return "topdown";
    }
}

}  // namespace

// Collects the variadic arguments into a va_list for logLineV; va_end must follow before the
// function returns.
void sceneLog(eLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logLineV(level, format, args);
    va_end(args);
}

// ---- Scene::PIMPL ----------------------------------------------------------------------------------

Scene::PIMPL::PIMPL(Scene* scene, uint32_t sceneId, const String& sceneName) : owner(scene) {
    id = sceneId;
    name = sceneName;
    // The date stamp comes from an object reached through Main, so a scene made before Main is up
    // gets none.
    if (Main::isInit()) {
        Main::Instance()->ITool()->getDateStamp(creationDate);
        modificationDate = creationDate;
    }
}

// Frees what the scene still owns. ~Scene runs clear() first, so this mostly meets slots that are
// already empty.
Scene::PIMPL::~PIMPL() {
    for (SceneLayer*& layer : layerSlots) {
        SceneLayer* gone = layer;
        // The slot is emptied before the delete, so code run by the layer's destructor does not
        // find a half-destroyed layer there.
        layer = nullptr;
        deleteLayer(gone);
    }
    for (SceneLayer* layer : retired) deleteLayer(layer);
    retired.clear();
    for (TileSet* set : tileSets) delete set;
    tileSets.clear();
    dropTemplates();
}

// Deletes the template objects, which the scene owns, then empties both containers so no deleted
// pointer stays reachable.
void Scene::PIMPL::dropTemplates() {
    // The application's factory may have made them.
    for (auto& entry : templates) Internal::callApplication([object = entry.second] { delete object; });
    templates.clear();
    templateFiles.clear();
}

// The single place where a layer is destroyed; null is accepted and does nothing.
void Scene::PIMPL::deleteLayer(SceneLayer* layer) {
    if (!layer) return;
    if (kindOf(layer) == SLT_OBJECT) {
        auto* objects = static_cast<SceneLayerObject*>(layer);
        // Must come before the delete, while the object layer is still whole and its objects can
        // be reached through it.
        objects->objectImpl()->prepareForDestroy(objects);
    }
    // The layer, or the objects of an object layer, may be the application's.
    Internal::callApplication([layer] { delete layer; });
}

// Takes the layer out of its slot at once, so a lookup by ID stops finding it, then deletes it now
// or later. The index must be in range; closeLayer checks this and that the slot is occupied.
void Scene::PIMPL::retireLayer(int index) {
    SceneLayer* layer = layerSlots[static_cast<size_t>(index)];
    layerSlots[static_cast<size_t>(index)] = nullptr;
    // Callers further up the stack may still hold this pointer during a pass. The layer waits in
    // retired, and its entry stays in drawOrder so that positions do not shift under a running
    // loop; endPass removes both.
    if (passDepth > 0) {
        retired.push_back(layer);
        return;
    }
    // The size serves as the "not found" result, so a layer without an entry erases nothing.
    const size_t at = drawPosition(layer, drawOrder.size());
    if (at < drawOrder.size()) drawOrder.erase(drawOrder.begin() + static_cast<std::ptrdiff_t>(at));
    deleteLayer(layer);
}

// Ends one level of nesting. Inner levels only lower the count and return false; the outermost one
// also deletes the retired layers. True means that a deletion of the scene was requested during
// the pass and is now due, unless the scene is already being destroyed.
bool Scene::PIMPL::endPass() {
    Internal::leaveKitPass();
    if (passDepth > 1) {
        --passDepth;
        return false;
    }
    // Layers closed during the pass go now, the pass still counted: deleting one may run code that
    // closes more layers, or the scene, which waits in turn.
    while (!retired.empty()) {
        // The entries of the layers closed go before the layers do, whose addresses may then be
        // taken by new layers.
        drawOrder.erase(std::remove_if(drawOrder.begin(), drawOrder.end(),
                                       [this](const DrawEntry& e) { return layerAt(e.id) != e.layer; }),
                        drawOrder.end());
        // Swapping leaves retired empty for layers closed by the destructors below. They are
        // pushed there, not into the list being emptied, and the outer loop picks them up on its
        // next turn.
        Vector<SceneLayer*> gone;
        gone.swap(retired);
        while (!gone.empty()) {
            SceneLayer* layer = gone.back();
            // Removed from the list before the delete, so the list never holds a pointer to a
            // destroyed layer.
            gone.pop_back();
            deleteLayer(layer);
        }
    }
    // Lowered only once nothing is left to delete; earlier, a layer closed by a destructor would
    // be deleted on the spot instead of waiting.
    --passDepth;
    return deleteAfterPass && !deleting;
}

// Stores the layer in an empty slot, ties it to this scene and gives it a place in the draw order:
// before the first live entry with a higher ID, or last if there is none. With the order 1, 3, 5,
// layer 4 goes before 5; after a reorder to 5, 1, 3 it goes first.
void Scene::PIMPL::placeLayer(int index, SceneLayer* layer) {
    layerSlots[static_cast<size_t>(index)] = layer;
    layer->impl()->scene = owner;
    const int id = index + 1;
    size_t at = drawOrder.size();
    for (size_t i = 0; i < drawOrder.size(); ++i) {
        const DrawEntry& e = drawOrder[i];
        // An entry whose slot no longer holds its layer belongs to a closed layer awaiting
        // deletion and must not decide the position.
        if (e.id > id && layerAt(e.id) == e.layer) {
            at = i;
            break;
        }
    }
    // An entry made during a pass carries that pass's number, and 0 otherwise, which tells layers
    // added while the pass runs from those that were there before.
    drawOrder.insert(drawOrder.begin() + static_cast<std::ptrdiff_t>(at),
                     DrawEntry{id, layer, passDepth > 0 ? passNumber : 0});
    // Counts insertions and reorders, both of which shift positions in drawOrder; orderLayers
    // raises it too.
    ++drawInsertions;
}

// Puts the listed layers first, in the order given, and the rest after them in their previous
// order. Unknown IDs, empty slots and repeats are skipped: with the order 1, 2, 3, 4, the list 3,
// 1, 3, 9 gives 3, 1, 2, 4.
void Scene::PIMPL::orderLayers(const Vector<int>& ids) {
    constexpr size_t kNone = ~size_t(0);
    // The entry of each slot's layer, until it is taken.
    Vector<size_t> entryOf(layerSlots.size(), kNone);
    for (size_t i = 0; i < drawOrder.size(); ++i)
        if (layerAt(drawOrder[i].id) == drawOrder[i].layer) entryOf[static_cast<size_t>(drawOrder[i].id - 1)] = i;
    Vector<DrawEntry> order;
    order.reserve(drawOrder.size());
    for (const int id : ids) {
        // layerAt is asked first because it keeps an ID without a layer from being used as an
        // index into entryOf.
        if (!layerAt(id) || entryOf[static_cast<size_t>(id - 1)] == kNone) continue;
        order.push_back(drawOrder[entryOf[static_cast<size_t>(id - 1)]]);
        // Marks the entry as taken, so a repeated ID adds nothing and the loop over the remaining
        // entries passes it by.
        entryOf[static_cast<size_t>(id - 1)] = kNone;
    }
    // Entries of closed layers fail the slot test and are dropped here.
    for (const DrawEntry& e : drawOrder)
        if (layerAt(e.id) == e.layer && entryOf[static_cast<size_t>(e.id - 1)] != kNone) order.push_back(e);
    drawOrder.swap(order);
    ++drawInsertions;
}

// Compares addresses only and does not touch the layer, so it also works for one already out of
// its slot. The caller chooses what "not found" returns.
size_t Scene::PIMPL::drawPosition(const SceneLayer* layer, size_t fallback) const {
    for (size_t i = 0; i < drawOrder.size(); ++i)
        if (drawOrder[i].layer == layer) return i;
    return fallback;
}

// Turns a requested ID into a zero-based slot index, or -1 when it cannot be used. An ID of -1
// takes the first empty slot, or appends one. It may grow layerSlots, so callers finish their
// other checks first.
int Scene::PIMPL::determineLayerIndex(int layerID) {
    const int count = slotCount();
    if (layerID == -1) {
        for (int i = 0; i < count; ++i)
            if (!layerSlots[static_cast<size_t>(i)]) return i;
        layerSlots.push_back(nullptr);
        return count;
    }
    if (layerID == 0 || layerID < -1) return -1;
    if (layerID <= count) {
        // An occupied slot is never overwritten: the layer there would be lost without being
        // deleted.
        if (SceneLayer* occupant = layerSlots[static_cast<size_t>(layerID - 1)]) {
            sceneLog(LL_ERROR, "[Scene] Error: layer ID %d is already occupied by '%s'.\n", layerID,
                occupant->impl()->name.c_str());
            return -1;
        }
        return layerID - 1;
    }
    // With 3 slots, ID 5 needs 2 more: the slots grow to 5, the fourth stays empty, the warning
    // counts 1 inserted layer and the result is index 4.
    const int needed = layerID - count;
    if (needed > kMaxAppendedSlots) {
        sceneLog(LL_WARNING,
            "[Scene] Warning: layer ID %d exceeds maximum gap limit (%d layers needed, max %d). creation aborted.\n",
            layerID, needed, kMaxAppendedSlots);
        return -1;
    }
    layerSlots.resize(static_cast<size_t>(layerID), nullptr);
    if (needed > 1) sceneLog(LL_WARNING, "[Scene] Warning: inserted %d empty layers to reach ID %d.\n", needed - 1, layerID);
    return layerID - 1;
}

// Switches one flag and returns true only if it changed: a flag already in the wanted state, an
// empty slot or a refused tile layer gives false. With adjust set, this layer's viewport is
// recomputed after a change.
bool Scene::PIMPL::updateFeature(int index, uint32_t bit, bool on, const char* label, bool adjust) {
    SceneLayer* layer = layerSlots[static_cast<size_t>(index)];
    if (!layer) {
        sceneLog(LL_WARNING, "[Scene] Warning: attempt to set %s flag for layer ID '%d' failed (Layer slot is empty).\n",
            label, index + 1);
        return false;
    }
    SceneLayer::PIMPL& l = *layer->impl();
    if (on) {
        if (l.has(bit)) return false;
        // A tile layer cannot update, draw or scroll smoothly without its tile sets. If none are
        // ready, validateTileLayer gets one try and the count is read again; the loop and pause
        // flags need no such check.
        if ((bit == SLF_UPDATE || bit == SLF_RENDER || bit == SLF_SMOOTHSCROLL) && kindOf(layer) == SLT_TILE &&
            l.tileSetsReady == 0) {
            validateTileLayer(index + 1);
            if (l.tileSetsReady == 0) {
                sceneLog(LL_WARNING,
                    "[Scene] Warning: attempt to set %s flag for layer '%s' with ID '%d' failed (TileSets not loaded).\n",
                    label, l.name.c_str(), index + 1);
                return false;
            }
        }
        l.features |= bit;
        sceneLog(LL_INFO, "[Scene] Info: set %s flag for layer '%s' with ID '%d'.\n", label, l.name.c_str(), index + 1);
    } else {
        if (!l.has(bit)) return false;
        l.features &= ~bit;
        sceneLog(LL_INFO, "[Scene] Info: unset %s flag for layer '%s' with ID '%d'.\n", label, l.name.c_str(), index + 1);
    }
    if (adjust) adjustViewport(index + 1);
    return true;
}

// Finds the layer that input refers to. A positive ID is only checked against the slot count, so
// the slot returned may be empty. Zero picks one: the first drawn layer whose camera is not
// manual, else the first drawn layer, else -1.
int Scene::PIMPL::resolveInputLayerIndex(int layerID) const {
    if (layerID > 0) return layerID <= slotCount() ? layerID - 1 : -1;
    if (layerID < 0) return -1;
    for (int i = 0; i < slotCount(); ++i) {
        const SceneLayer* layer = layerSlots[static_cast<size_t>(i)];
        if (layer && layer->impl()->has(SLF_RENDER) && layer->impl()->cameraMode != SCM_MANUAL) return i;
    }
    for (int i = 0; i < slotCount(); ++i) {
        const SceneLayer* layer = layerSlots[static_cast<size_t>(i)];
        if (layer && layer->impl()->has(SLF_RENDER)) return i;
    }
    return -1;
}

// Width and height are the largest found over the layers, each taken on its own, so they may come
// from different layers. The tile size comes from one layer, tile layers before object layers
// before images. A tile layer of 100x20 cells of 16 with an 800x600 image gives 1600x600 and a
// tile size of 16x16.
void Scene::PIMPL::getMapDimensions(int& width, int& height, int& tileWidth, int& tileHeight) const {
    width = height = tileWidth = tileHeight = 0;
    if (!layerSlots.empty()) {
        // Rank of the layer that gave the tile size so far: 0 none, 1 image, 2 object, 3 tile. The
        // comparisons are strict, so among layers of the same kind the first one wins.
        int priority = 0;
        for (const SceneLayer* layer : layerSlots) {
            if (!layer) continue;
            int w = 0, h = 0;
            switch (kindOf(layer)) {
                case SLT_TILE: {
                    const auto* tiles = static_cast<const SceneLayerTile*>(layer);
                    w = tiles->getWidth() * tiles->getCellWidth();
                    h = tiles->getHeight() * tiles->getCellHeight();
                    if (priority < 3 && tiles->getCellWidth() > 0 && tiles->getCellHeight() > 0) {
                        tileWidth = tiles->getCellWidth();
                        tileHeight = tiles->getCellHeight();
                        priority = 3;
                    }
                    break;
                }
                case SLT_OBJECT: {
                    const auto* objects = static_cast<const SceneLayerObject*>(layer);
                    w = static_cast<int>(totalWidthOf(layer));
                    h = static_cast<int>(totalHeightOf(layer));
                    const int cell = objects->objectImpl()->gridCellSize();
                    // A cell size below 1 is passed over, leaving the tile size to another layer.
                    if (priority < 2 && cell >= 1) {
                        tileWidth = tileHeight = cell;
                        priority = 2;
                    }
                    break;
                }
                case SLT_IMAGE: {
                    int iw = 0, ih = 0;
                    if (imageLayerSize(static_cast<const SceneLayerImage*>(layer), iw, ih)) {
                        w = iw;
                        h = ih;
                        // An image sets the tile size only if no layer has done so yet; a later
                        // object or tile layer still replaces it.
                        if (priority == 0) {
                            tileWidth = iw;
                            tileHeight = ih;
                            priority = 1;
                        }
                    }
                    break;
                }
                default: break;
            }
            if (w > width) width = w;
            if (h > height) height = h;
        }
    }
    // Callers get a tile size of at least 1 and may divide by it. A scene without layers takes
    // this path too, so even getWidth() on it logs both warnings while returning 0.
    if (tileWidth < 1) {
        sceneLog(LL_WARNING, "[Scene] Warning: No valid tile width found, using default of 32.\n");
        tileWidth = 32;
    }
    if (tileHeight < 1) {
        sceneLog(LL_WARNING, "[Scene] Warning: No valid tile height found, using default of 32.\n");
        tileHeight = 32;
    }
}

// ---- Scene -----------------------------------------------------------------------------------------

Scene::Scene(unsigned int id, const String& name) : pImpl(new (std::nothrow) PIMPL(this, id, name)) {
    // The nothrow form of new reports failure as null, which has to be caught before a method uses
    // pImpl.
    if (!pImpl) Internal::fatalError("Out of memory for Scene allocation.");
}

Scene::~Scene() {
    // Set before clear(), whose pass would otherwise end with endPass asking for this same scene
    // to be deleted again.
    pImpl->deleting = true;
    clear();
    delete pImpl;
}

const String& Scene::getName() const { return pImpl->name; }
int Scene::getID() const { return static_cast<int>(pImpl->id); }

int Scene::getWidth() const {
    // Asking layers for their size may run application code, so a layer closed meanwhile must
    // outlive the loop over the slots.
    ScenePass pass(this);
    int w, h, tw, th;
    pImpl->getMapDimensions(w, h, tw, th);
    return w;
}

int Scene::getHeight() const {
    ScenePass pass(this);
    int w, h, tw, th;
    pImpl->getMapDimensions(w, h, tw, th);
    return h;
}

int Scene::getLayerCount(eSceneLayerType type) const {
    // SLT_NONE counts slots, empty ones included; other types count the layers of that type.
    if (type == SLT_NONE) return pImpl->slotCount();
    ScenePass pass(this);
    int n = 0;
    for (int i = 1; i <= pImpl->slotCount(); ++i)
        if (pImpl->layerAt(i) && getLayerType(i) == type) ++n;
    return n;
}

// Returns the new layer's ID, or a negative code: -511 for SLT_NONE, -510 for an unknown type, -1
// when no slot could be had.
int Scene::createLayer(const String& name, eSceneLayerType type, int layerID, int p1, int p2) {
    PIMPL& p = *pImpl;
    if (type == SLT_NONE) {
        sceneLog(LL_ERROR, "[Scene] Error: createLayer() invalid layer type.\n");
        return -511;
    }
    // The type is checked before the slot is chosen: choosing one appends the empty slots up to it.
    if (type != SLT_OBJECT && type != SLT_IMAGE && type != SLT_TILE) {
        sceneLog(LL_ERROR, "[Scene] Error: createLayer() unknown layer type %d.\n", static_cast<int>(type));
        return -510;
    }
    const int index = p.determineLayerIndex(layerID);
    if (index < 0) return -1;
    SceneLayer* layer = nullptr;
    // Object layers use p1 alone, with 64 for values below 1. Tile layers take p2 before p1, each
    // raised to at least 1. Image layers ignore both. The default case is reached only by
    // SLT_TILE, as other types were turned away above.
    switch (type) {
        case SLT_OBJECT: layer = new (std::nothrow) SceneLayerObject(name, p1 > 0 ? p1 : 64); break;
        case SLT_IMAGE: layer = new (std::nothrow) SceneLayerImage(name); break;
        default: layer = new (std::nothrow) SceneLayerTile(name, p2 > 0 ? p2 : 1, p1 > 0 ? p1 : 1); break;
    }
    if (!layer) Internal::fatalError("Out of memory for SceneLayer allocation.");
    p.placeLayer(index, layer);
    sceneLog(LL_INFO, "[Scene] Info: created layer '%s' (type %d) at index %d.\n", name.c_str(), static_cast<int>(type),
        index + 1);
    return index + 1;
}

// On success the scene owns the layer and will delete it; on a negative result the layer stays
// with the caller, unless the scene already held it.
int Scene::addLayer(SceneLayer* layer, int layerID) {
    PIMPL& p = *pImpl;
    if (!layer) return -511;
    // One slot per layer: a second slot would delete it twice.
    for (const SceneLayer* held : p.layerSlots)
        if (held == layer) return -1;
    // A retired layer is already due for deletion, so taking it back would leave a slot pointing
    // at freed memory.
    for (const SceneLayer* held : p.retired)
        if (held == layer) return -1;
    const int index = p.determineLayerIndex(layerID);
    if (index < 0) return -1;
    ScenePass pass(this);
    p.placeLayer(index, layer);
    sceneLog(LL_INFO, "[Scene] Info: added layer '%s' (type %d) at index %d.\n", layer->impl()->name.c_str(),
        static_cast<int>(PIMPL::reportedTypeOf(layer)), index + 1);
    return index + 1;
}

// False means the ID is outside the slots; closing an empty slot counts as success, so closing
// twice does no harm.
bool Scene::closeLayer(int layerID) {
    PIMPL& p = *pImpl;
    if (layerID < 1 || layerID > p.slotCount()) return false;
    const SceneLayer* layer = p.layerAt(layerID);
    if (!layer) return true;
    // The layer's destructor, and the sizes of the layers left, may be the application's code.
    ScenePass pass(this);
    // A drawn layer cut the view; what is left cuts it now, as when a layer is hidden.
    const bool wasDrawn = layer->impl()->has(SLF_RENDER);
    // The slot must be empty before the viewport is recomputed, or the closed layer would still
    // cut it.
    p.retireLayer(layerID - 1);
    if (wasDrawn) p.adjustViewport(-1);
    return true;
}

// Empties the scene but keeps its name, ID, colours and overlay settings. The slots stay in
// number, so a later createLayer with ID -1 starts again from the first one.
bool Scene::clear() {
    PIMPL& p = *pImpl;
    ScenePass pass(this);
    for (PIMPL::TileSet* set : p.tileSets) delete set;
    p.tileSets.clear();
    // Index loop: a layer's destructor may run application code that touches the slots.
    for (int id = 1; id <= p.slotCount(); ++id) closeLayer(id);
    p.dropTemplates();
    p.clampWarnings.clear();
    p.creationDate.clear();
    p.modificationDate.clear();
    p.readNextLayerID = p.readNextObjectID = 0;
    return true;
}

// A layer of a built-in kind is answered from kindOf; others are asked for the type they report.
eSceneLayerType Scene::getLayerType(int layerID) const {
    const SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return SLT_NONE;
    const eSceneLayerType kind = PIMPL::kindOf(layer);
    if (kind != SLT_NONE) return kind;
    ScenePass pass(this);
    const eSceneLayerType reported = PIMPL::reportedTypeOf(layer);
    // A layer that reports a built-in type without being one gets SLT_NONE. Otherwise a caller
    // could trust the type and get null from the matching access method.
    return reported >= SLT_TILE && reported <= SLT_IMAGE ? SLT_NONE : reported;
}

// The kind is checked before the static_cast, so a layer of another kind gives null and not a
// wrongly typed pointer. The scene keeps ownership, and the pointer is good only while the layer
// lives. The two methods below work the same way.
SceneLayerTile* Scene::accessLayerTile(int layerID) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    return PIMPL::kindOf(layer) == SLT_TILE ? static_cast<SceneLayerTile*>(layer) : nullptr;
}

SceneLayerObject* Scene::accessLayerObject(int layerID) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    return PIMPL::kindOf(layer) == SLT_OBJECT ? static_cast<SceneLayerObject*>(layer) : nullptr;
}

SceneLayerImage* Scene::accessLayerImage(int layerID) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    return PIMPL::kindOf(layer) == SLT_IMAGE ? static_cast<SceneLayerImage*>(layer) : nullptr;
}

// On failure out keeps its old content.
bool Scene::getLayerName(int layerID, String& out) const {
    const SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return false;
    out = layer->impl()->name;
    return true;
}

// An empty name is refused and the old one stays.
bool Scene::setLayerName(int layerID, const String& name) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer || name.empty()) return false;
    layer->impl()->name = name;
    return true;
}

// Switches every flag in bits through updateFeature and returns true only if each of those calls
// did.
bool Scene::setLayerFeatures(int layerID, eSceneLayerFeature bits, bool on) {
    PIMPL& p = *pImpl;
    SceneLayer* layer = p.layerAt(layerID);
    if (!layer) return false;
    ScenePass pass(this);
    SceneLayer::PIMPL& l = *layer->impl();
    // Only drawn layers cut the effective viewport: showing or hiding a layer recomputes it over
    // every layer.
    const bool wasDrawn = l.has(SLF_RENDER);
    // No bits means "disable the layer": all flags are cleared, whatever the value of on.
    if (bits == 0) {
        if (l.features != 0) {
            sceneLog(LL_INFO, "[Scene] Info: layer '%s' with ID '%d' disabled.\n", l.name.c_str(), layerID);
            l.features = 0;
        }
        if (wasDrawn) p.adjustViewport(-1);
        return true;
    }
    const int index = layerID - 1;
    bool result = true;
    // A drawn layer must also be updated, so asking for Render brings Update with it, and first.
    if (on && (bits & SLF_RENDER) && !l.has(SLF_UPDATE)) result = p.updateFeature(index, SLF_UPDATE, true, "Update", false);
    // The order in which flags are applied, whatever the order of their bits. Only the loop flags
    // ask updateFeature to recompute this layer's viewport; a change of Render is handled once
    // after the loop.
    static const struct {
        uint32_t bit;
        const char* label;
        bool adjust;
    } order[] = {{SLF_LOOPX, "LoopX", true},           {SLF_LOOPY, "LoopY", true},
                 {SLF_UPDATE, "Update", false},        {SLF_RENDER, "Render", false},
                 {SLF_SMOOTHSCROLL, "SmoothScroll", false}, {SLF_PAUSE, "Pause", false}};
    // updateFeature stands left of the &&, so the remaining flags are still applied after one has
    // failed.
    for (const auto& f : order)
        if (bits & f.bit) result = p.updateFeature(index, f.bit, on, f.label, f.adjust) && result;
    if (l.has(SLF_RENDER) != wasDrawn) p.adjustViewport(-1);
    return result;
}

// An unknown ID gives 0, the same as a disabled layer.
unsigned int Scene::getLayerFeatures(int layerID) const {
    const SceneLayer* layer = pImpl->layerAt(layerID);
    return layer ? layer->impl()->features : 0;
}

bool Scene::pause() {
    PIMPL& p = *pImpl;
    ScenePass pass(this);
    bool result = true;
    for (int id = 1; id <= p.slotCount(); ++id) {
        SceneLayer* layer = p.layerAt(id);
        // Disabled layers are left alone; setting Pause would give them a feature and they would
        // no longer count as disabled.
        if (!layer || layer->impl()->features == 0) continue;
        // Set only where missing: updateFeature returns false for a flag already set, which would
        // turn the whole result false.
        if (!layer->impl()->has(SLF_PAUSE)) result = setLayerFeatures(id, SLF_PAUSE, true) && result;
        // Done for layers that were already paused as well, so none keeps interpolating from a
        // position before the pause.
        PIMPL::resetLayerInterpolation(layer, true);
    }
    return result;
}

bool Scene::resume() {
    PIMPL& p = *pImpl;
    ScenePass pass(this);
    bool result = true;
    for (int id = 1; id <= p.slotCount(); ++id) {
        SceneLayer* layer = p.layerAt(id);
        if (!layer || layer->impl()->features == 0) continue;
        // As in pause(), layers already in the wanted state are skipped to keep the result true.
        if (layer->impl()->has(SLF_PAUSE)) result = setLayerFeatures(id, SLF_PAUSE, false) && result;
        PIMPL::resetLayerInterpolation(layer, true);
    }
    return result;
}

bool Scene::setLayerAlphaMod(int layerID, int alpha) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return false;
    // Out-of-range values are clamped, not refused: 300 is stored as 255 and -5 as 0.
    alpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
    sceneLog(LL_INFO, "[Scene] Info: layer '%s' with ID '%d' changed alpha modulation to '%d'\n",
        layer->impl()->name.c_str(), layerID, alpha);
    layer->impl()->alpha = alpha;
    return true;
}

int Scene::getLayerAlphaMod(int layerID) const {
    if (layerID < 1 || layerID > pImpl->slotCount()) return kNoLayerId;
    const SceneLayer* layer = pImpl->layerAt(layerID);
    return layer ? layer->impl()->alpha : kEmptySlot;
}

bool Scene::setLayerParallaxRatio(int layerID, float x, float y) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return false;
    SceneLayer::PIMPL& l = *layer->impl();
    // An unchanged ratio returns early, so a caller setting it every frame does not fill the log.
    if (l.parallaxX == x && l.parallaxY == y) return true;
    sceneLog(LL_INFO, "[Scene] Info: layer '%s' with ID '%d' changed parallax ratio to (%.2f, %.2f).\n", l.name.c_str(),
        layerID, static_cast<double>(x), static_cast<double>(y));
    l.parallaxX = x;
    l.parallaxY = y;
    return true;
}

// Returns 0 on success and -1 without a layer, in which case x and y are not written. Either
// pointer may be null.
int Scene::getLayerParallaxRatio(int layerID, float* x, float* y) const {
    const SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return -1;
    if (x) *x = layer->impl()->parallaxX;
    if (y) *y = layer->impl()->parallaxY;
    return 0;
}

bool Scene::setLayerOnUpdateEnd(int layerID, SceneLayerCallback callback) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return false;
    layer->setOnUpdateCallback(callback);
    return true;
}

bool Scene::setLayerOnRenderEnd(int layerID, SceneLayerCallback callback) {
    SceneLayer* layer = pImpl->layerAt(layerID);
    if (!layer) return false;
    layer->setOnRenderCallback(callback);
    return true;
}

// Null may mean that the layer does not exist or that it has no callback.
SceneLayerCallback Scene::getLayerOnUpdateEnd(int layerID) const {
    const SceneLayer* layer = pImpl->layerAt(layerID);
    return layer ? layer->getOnUpdateCallback() : nullptr;
}

SceneLayerCallback Scene::getLayerOnRenderEnd(int layerID) const {
    const SceneLayer* layer = pImpl->layerAt(layerID);
    return layer ? layer->getOnRenderCallback() : nullptr;
}

// A scene has one trigger callback, and a new one replaces the old. userData is stored as given,
// so what it points to must stay valid while the callback is set.
void Scene::setOnTriggerEvent(SceneTriggerCallback callback, void* userData) {
    pImpl->onTriggerEvent = callback;
    pImpl->onTriggerUserData = userData;
}

// The value 0 is shown by info() as a disabled background.
bool Scene::setBackgroundColor(unsigned int rgba) {
    pImpl->backgroundColor = rgba;
    return true;
}

unsigned int Scene::getBackgroundColor() const { return pImpl->backgroundColor; }
String Scene::getCreationDate() const { return pImpl->creationDate; }
String Scene::getModificationDate() const { return pImpl->modificationDate; }

void Scene::setSnapMode(int mode) { pImpl->snapMode = mode; }
int Scene::getSnapMode() const { return pImpl->snapMode; }

bool Scene::setDebugOverlay(eSceneDebugOverlay bits, bool on) {
    if (bits == 0) return true;
    if (on)
        pImpl->debugOverlays |= bits;
    else
        pImpl->debugOverlays &= ~static_cast<uint32_t>(bits);
    return true;
}

// With several bits, true only if all of them are on; with 0, true only if none is. When 1 and 4
// are on, asking for 1 gives true, while 3 and 0 give false.
bool Scene::isDebugOverlayEnabled(eSceneDebugOverlay bits) const {
    if (bits == 0) return pImpl->debugOverlays == 0;
    return (pImpl->debugOverlays & bits) == bits;
}

// Takes exactly one overlay bit, since each has its own colour; a combination is refused and
// changes nothing.
bool Scene::setDebugOverlayColor(eSceneDebugOverlay bit, unsigned int rgba) {
    const int i = overlayIndex(bit);
    if (i < 0) return false;
    pImpl->debugOverlayColors[i] = rgba;
    return true;
}

unsigned int Scene::getDebugOverlayColor(eSceneDebugOverlay bit) const {
    const int i = overlayIndex(bit);
    return i < 0 ? 0 : pImpl->debugOverlayColors[i];
}

// ---- State dump ------------------------------------------------------------------------------------

int Scene::info(int layerID) {
    // Writes the scene's state to the default log and returns 1, also when there is no log. Each
    // pushIndent has its popIndent further down; an early exit between them would leave later log
    // lines indented.
    PIMPL& p = *pImpl;
    Log* log = defaultLog();
    if (!log) return 1;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Scene id %#6x - Level name '%s':\n", p.id, p.name.c_str());
    log->pushIndent(2);
    // The version is held in tenths, so 14 prints as 1.4.
    log->msg(LL_INFO, "Version '%.1f' - Allocated layers %d - Number of TileSets %d\n",
             static_cast<double>(p.version) / 10.0, p.slotCount(), static_cast<int>(p.tileSets.size()));
    log->msg(LL_INFO, "Viewport: (%d, %d) %dx%d (Effective: %dx%d)\n", p.viewport.x, p.viewport.y, p.viewport.w,
             p.viewport.h, p.effectiveViewport.w, p.effectiveViewport.h);
    if (p.backgroundColor != 0)
        log->msg(LL_INFO, "Background color: '%#8x' (RGBA)\n", p.backgroundColor);
    else
        log->msg(LL_INFO, "Background color: 'disabled'\n");
    log->msg(LL_INFO, "Created: '%s' - Last modified: '%s'\n", p.creationDate.c_str(), p.modificationDate.c_str());
    // A valid ID dumps that layer alone; other values dump all. With 3 slots, 2 prints layer 2,
    // while 0 or 7 prints layers 1 to 3.
    const bool one = layerID >= 1 && layerID <= p.slotCount();
    for (int id = one ? layerID : 1; id <= (one ? layerID : p.slotCount()); ++id) {
        SceneLayer* layer = p.layerAt(id);
        if (!layer) continue;
        const SceneLayer::PIMPL& l = *layer->impl();
        char parallax[64];
        // A ratio of zero on both axes is what the dump calls independent.
        if (l.parallaxX != 0.0f || l.parallaxY != 0.0f)
            snprintf(parallax, sizeof parallax, "(Parallax: %.2f, %.2f)", static_cast<double>(l.parallaxX),
                     static_cast<double>(l.parallaxY));
        else
            snprintf(parallax, sizeof parallax, "(Independent)");
        log->msg(LL_INFO, "\n");
        log->msg(LL_INFO, "- Layer ID '%d' name '%s' %s\n", id, l.name.c_str(), parallax);
        log->pushIndent(2);
        String flags = "Flags: ";
        if (l.features == 0) flags += "disabled ";
        if (l.has(SLF_UPDATE)) flags += "update ";
        if (l.has(SLF_RENDER)) flags += "render ";
        if (l.has(SLF_SMOOTHSCROLL)) flags += "smooth ";
        if (l.has(SLF_LOOPX)) flags += "repeat-x ";
        if (l.has(SLF_LOOPY)) flags += "repeat-y ";
        if (l.has(SLF_PAUSE)) flags += "paused ";
        log->msg(LL_INFO, "%s- Alpha: %d\n", flags.c_str(), l.alpha);
        log->msg(LL_INFO, "Pos: (%.2f, %.2f) - MaxOffset: (%d, %d)\n", static_cast<double>(l.posX),
                 static_cast<double>(l.posY), l.maxOffsetX, l.maxOffsetY);
        log->msg(LL_INFO, "Camera mode: %s\n", cameraModeLabel(l.cameraMode));
        // Target, deadzone and bounds are printed only when a camera mode drives the layer.
        if (l.cameraMode != SCM_MANUAL) {
            log->pushIndent(2);
            if (l.cameraMode == SCM_AUTOSCROLL)
                log->msg(LL_INFO, "Autoscroll speed: (%.3f, %.3f) px/s - Damping: '%.3f'\n",
                         static_cast<double>(l.speedX), static_cast<double>(l.speedY), static_cast<double>(l.damping));
            else
                log->msg(LL_INFO, "Target: layer '%d' objectID '%d' - Damping: '%.3f'\n", l.targetLayerID,
                         l.targetObjectID, static_cast<double>(l.damping));
            log->msg(LL_INFO,
                     "Deadzone: (%.1f, %.1f, %.1f, %.1f) - TargetAnchor: (%.2f, %.2f) - ScreenAnchor: (%.2f, %.2f)\n",
                     static_cast<double>(l.deadzoneX), static_cast<double>(l.deadzoneY),
                     static_cast<double>(l.deadzoneW), static_cast<double>(l.deadzoneH),
                     static_cast<double>(l.targetAnchorX), static_cast<double>(l.targetAnchorY),
                     static_cast<double>(l.screenAnchorX), static_cast<double>(l.screenAnchorY));
            // snprintf cuts text that does not fit, so very large coordinates shorten the line and
            // do not overrun the buffer.
            char bounds[96];
            if (l.hasBounds)
                snprintf(bounds, sizeof bounds, "explicit (%.1f, %.1f, %.1f, %.1f)", static_cast<double>(l.bounds.x),
                         static_cast<double>(l.bounds.y), static_cast<double>(l.bounds.w),
                         static_cast<double>(l.bounds.h));
            else
                snprintf(bounds, sizeof bounds, "automatic (layer/world)");
            log->msg(LL_INFO, "Clamp: '%s' - Bounds: %s - Offset callback: '%s'\n", l.clamp ? "yes" : "no", bounds,
                     l.offsetCallback ? "set" : "none");
            log->popIndent();
        }
        switch (PIMPL::kindOf(layer)) {
            case SLT_TILE: {
                const auto* tiles = static_cast<const SceneLayerTile*>(layer);
                log->msg(LL_INFO, "Type: LayerTile - Map size %dx%d - Cell size %dx%d - TileSet ready: %s\n",
                         tiles->getWidth(), tiles->getHeight(), tiles->getCellWidth(), tiles->getCellHeight(),
                         l.tileSetsReady ? "yes" : "no");
                break;
            }
            case SLT_IMAGE:
                log->msg(LL_INFO, "Type: LayerImage - Resource Image: '%s'\n",
                         PIMPL::imageLayerName(static_cast<const SceneLayerImage*>(layer)).c_str());
                break;
            case SLT_OBJECT: {
                auto* objects = static_cast<SceneLayerObject*>(layer);
                log->msg(LL_INFO,
                         "Type: LayerObject - Draw order: %s - Spatial Grid cell size %d - Number of object: %d objects\n",
                         drawOrderLabel(objects->objectImpl()->renderOrder), objects->objectImpl()->gridCellSize(),
                         objects->getObjectCount());
                break;
            }
            default: log->msg(LL_INFO, "Type: Empty (No Tile/Image/Object)\n"); break;
        }
        log->msg(LL_INFO, "Callbacks: Update(%s) Render(%s)\n", layer->getOnUpdateCallback() ? "YES" : "no",
                 layer->getOnRenderCallback() ? "YES" : "no");
        log->popIndent();
    }
    // Printed after the last layer's indent is popped, so the tile sets line up with the scene's
    // own lines.
    p.infoTileSets(log);
    log->popIndent();
    return 1;
}

}  // namespace Orvalith
