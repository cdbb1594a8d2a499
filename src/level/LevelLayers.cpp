// Reading a level's tile and image layers, and what every layer element shares: its common
// attributes and its ov8te_ properties.
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>
#include <Orvalith/XML.h>

#include <climits>
#include <cmath>

#include "level/TMXImportContext.h"
#include "scene/SceneLayerImagePrivate.h"
#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneLayerTilePrivate.h"
#include "scene/ScenePrivate.h"

namespace Orvalith {

namespace {

// The names processOV8TEProperty() accepts. A new entry needs a branch of its own there, since the
// last else takes whichever name is left over as the grid colour.
constexpr const char* kLayerProperties[] = {"ov8te_pause",      "ov8te_update",     "ov8te_smoothscroll",
                                            "ov8te_autoscroll", "ov8te_position_x", "ov8te_position_y",
                                            "ov8te_speed_x",    "ov8te_speed_y",    "ov8te_cellgridcolor"};

// The id and name every layer element must carry, and the id's range: 0 with both read, -1
// (logged with kind's words) otherwise.
int readLayerIdentity(XML* doc, const char* kind, int& layerID, String& name) {
    if (!doc->hasAttribute("id") || !doc->hasAttribute("name"))
        return fail(-1, LL_ERROR, "Error: %s missing mandatory attributes (id/name).\n", kind);
    // The id stays in 64 bits for the range checks, so an oversized number is judged and logged as
    // it was written. One that does not start as a number reads as 0 and fails the first check.
    const int64_t id = readTMXInteger(doc, "id", 0);
    layerID = clampToInt(id);
    name = doc->getAttributeString("name", "");
    if (id < 1) return fail(-1, LL_ERROR, "Error: %s ID %d must be greater than 0.\n", kind, layerID);
    if (id > LevelLimits::kLayerID)
        return fail(-1, LL_ERROR, "Error: %s ID %lld is above %d.\n", kind, static_cast<long long>(id),
                    LevelLimits::kLayerID);
    return 0;
}

// A cell-bearing `data` keeps its cells in `tile` or `chunk` children, which are not read.
bool cellsInChildren(XML* doc, String& child) {
    // Steps into the first child just to learn its name and back out again, so the caller can go
    // on to the next sibling of `data`. child is left untouched when there is none.
    if (!doc->nodeChild()) return false;
    doc->nodeGetName(child);
    doc->nodeParent();
    return true;
}

}  // namespace

// Applies the attributes shared by the layer kinds, with the cursor on the layer element. Missing
// ones fall back to opaque, visible, a parallax of 1 and no repeat.
void Scene::PIMPL::parseCommonLayerAttributes(XML* doc, SceneLayer* layer) {
    SceneLayer::PIMPL& l = *layer->impl();
    float opacity = doc->getAttributeFloat("opacity", 1.0f);
    if (!(opacity >= 0.0f)) opacity = 0.0f;  // NaN too
    if (opacity > 1.0f) opacity = 1.0f;
    // Visibility is written both ways, so the result does not depend on the flags the layer was
    // created with. The repeat flags below are only ever switched on.
    if (readTMXInteger(doc, "visible", 1) != 0) l.features |= SLF_RENDER;
    else l.features &= ~static_cast<uint32_t>(SLF_RENDER);
    l.parallaxX = doc->getAttributeFloat("parallaxx", 1.0f);
    l.parallaxY = doc->getAttributeFloat("parallaxy", 1.0f);
    if (readTMXInteger(doc, "repeatx", 0) != 0) l.features |= SLF_LOOPX;
    if (readTMXInteger(doc, "repeaty", 0) != 0) l.features |= SLF_LOOPY;
    // The small margin reads back every alpha the kit writes as alpha / 255 ("%.8g").
    int alpha = static_cast<int>(static_cast<double>(opacity) * 255.0 + 0.001);
    // Values close to the middle snap to 128: an opacity of 0.5 gives 127.5, which is cut to 127
    // and becomes 128 here. An opacity of 1 stays 255.
    if (alpha >= 123 && alpha <= 133) alpha = 128;
    l.alpha = alpha;
}

// True means the name belongs to this list, not that a value was applied, so the caller does not
// try the property as something else. The on/off properties can only switch on: a 0 leaves the
// layer as it was.
bool Scene::PIMPL::processOV8TEProperty(XML* doc, const String& name, SceneLayer* layer) {
    if (!doc || !layer) return false;
    bool known = false;
    for (const char* k : kLayerProperties) known = known || name == k;
    if (!known) return false;
    SceneLayer::PIMPL& l = *layer->impl();
    if (!doc->hasAttribute("value")) {
        sceneLog(LL_WARNING, "[SceneMgr] Warning: property '%s' on layer '%s' is missing 'value' and was ignored.\n",
                 name.c_str(), l.name.c_str());
        return true;
    }
    // Read once for the switches and the colour; positions and speeds read the attribute again as
    // a float to keep their fractions.
    const int64_t number = readTMXInteger(doc, "value", 0);
    if (name == "ov8te_pause") {
        if (number != 0) l.features |= SLF_PAUSE;
    } else if (name == "ov8te_update") {
        if (number != 0) l.features |= SLF_UPDATE;
    } else if (name == "ov8te_smoothscroll") {
        if (number != 0) l.features |= SLF_SMOOTHSCROLL;
    } else if (name == "ov8te_autoscroll") {
        if (number != 0) l.cameraMode = SCM_AUTOSCROLL;
    } else if (name == "ov8te_position_x") {
        l.posX = doc->getAttributeFloat("value", 0.0f);
    } else if (name == "ov8te_position_y") {
        l.posY = doc->getAttributeFloat("value", 0.0f);
    } else if (name == "ov8te_speed_x") {
        l.speedX = doc->getAttributeFloat("value", 0.0f);
    } else if (name == "ov8te_speed_y") {
        l.speedY = doc->getAttributeFloat("value", 0.0f);
    } else {
        // A signed 32-bit decimal as the kit writes it; the unsigned form reads alike.
        l.cellGridColor = static_cast<uint32_t>(number);
    }
    return true;
}

// Expects the cursor on the element that holds the properties and leaves it there. objectLayer is
// null for tile and image layers, which skips the two settings that only object layers have.
void Scene::PIMPL::readLayerProperties(XML* doc, SceneLayer* layer, SceneLayerObject* objectLayer) {
    if (!doc->nodeChild()) return;
    String element, name;
    do {
        // In a do-while, continue still runs the nodeNext() condition, so skipped elements do not
        // stall the loop.
        if (!doc->nodeGetName(element) || element != "property" || !doc->hasAttribute("name")) continue;
        name = doc->getAttributeString("name", "");
        if (processOV8TEProperty(doc, name, layer) || !objectLayer || !doc->hasAttribute("value")) continue;
        if (name == "ov8te_spatialgridcellsize") {
            const int64_t size = readTMXInteger(doc, "value", 0);
            // A size of 0 or less is ignored and the layer keeps the one it has.
            if (size > 0) objectLayer->setSpatialGridCellSize(clampToInt(size));
        } else if (name == "ov8te_draworder_mode") {
            // The position in this list is cast to eSceneObjectRenderOrder, so the order must
            // match the enum: "feet" becomes value 2. A word not listed changes nothing.
            static const char* const modes[] = {"index", "topdown", "feet", "z", "z_feet"};
            const String value = doc->getAttributeString("value", "");
            for (int m = 0; m < 5; ++m)
                if (value == modes[m]) objectLayer->setRenderOrderMode(static_cast<eSceneObjectRenderOrder>(m));
        }
    } while (doc->nodeNext());
    doc->nodeParent();
}

// Returns 0 with a layer in the scene, or -1 without one: a failure after the layer was created
// closes it again. layerID is handed back for the caller's document order.
int Scene::PIMPL::loadTMXLayer(TMXImportContext& ctx, int& layerID) {
    XML* doc = ctx.doc;
    String name;
    if (readLayerIdentity(doc, "layer", layerID, name) != 0) return -1;
    sceneLog(LL_INFO, "Loading Tile Layer '%s' (ID %d)...\n", name.c_str(), layerID);
    IndentedLines indent;
    // A layer without its own size takes the map's, and a size below 1 is raised to 1.
    int64_t columns = readTMXInteger(doc, "width", ctx.mapWidth), rows = readTMXInteger(doc, "height", ctx.mapHeight);
    if (columns < 1) columns = 1;
    if (rows < 1) rows = 1;
    // Checked before the grid is made: its cells are allocated at once.
    if (columns > LevelLimits::kMapSize || rows > LevelLimits::kMapSize || columns * rows > LevelLimits::kLayerCells ||
        ctx.cellsUsed + columns * rows > LevelLimits::kLevelCells)
        return fail(-1, LL_ERROR,
                    "Error: layer '%s' of %lldx%lld cells is out of range (at most %lld cells, %lld in the level).\n",
                    name.c_str(), static_cast<long long>(columns), static_cast<long long>(rows),
                    static_cast<long long>(LevelLimits::kLayerCells), static_cast<long long>(LevelLimits::kLevelCells));
    if (owner->createLayer(name, SLT_TILE, layerID, static_cast<int>(columns), static_cast<int>(rows)) < 0)
        return fail(-1, LL_ERROR, "Error: failed to create layer '%s' (ID %d).\n", name.c_str(), layerID);
    SceneLayerTile* layer = owner->accessLayerTile(layerID);
    if (!layer) {
        owner->closeLayer(layerID);
        return fail(-1, LL_ERROR, "Error: failed to retrieve tile layer for '%s' (ID %d).\n", name.c_str(), layerID);
    }
    // Counted only once the layer exists, so a layer refused above takes nothing from the level's
    // total.
    ctx.cellsUsed += columns * rows;
    layer->setCellWidth(ctx.tileWidth);
    layer->setCellHeight(ctx.tileHeight);
    parseCommonLayerAttributes(doc, layer);
    // Maps without the ov8te_version property say nothing about updating, so their layers get it
    // by default. Native ones switch it on through ov8te_update, which is why the map's properties
    // must be read before its layers.
    if (!ctx.native) layer->impl()->features |= SLF_UPDATE;

    // A layer element with no children has no cells to read and counts as failed.
    bool failed = !doc->nodeChild();
    if (!failed) {
        String element, child;
        do {
            doc->nodeGetName(element);
            if (element == "properties") {
                readLayerProperties(doc, layer, nullptr);
            } else if (element == "data") {
                if (cellsInChildren(doc, child)) {
                    sceneLog(LL_ERROR, "Error: layer '%s' keeps its cells in <%s> elements, which are not read.\n",
                             name.c_str(), child.c_str());
                    failed = true;
                } else {
                    failed = SceneLayerTile::PIMPL_Tile::loadFromXMLNode(layer, doc->getID()) != 0;
                }
                // Leaving the loop early still passes nodeParent() below, so the cursor is back on
                // the layer element and the caller can move on to the next one.
                if (failed) break;
            } else {
                sceneLog(LL_INFO, "%s found (ignored).\n", element.c_str());
            }
        } while (doc->nodeNext());
        doc->nodeParent();
    }
    if (failed) {
        sceneLog(LL_ERROR, "Error: failed to parse <data> for layer '%s'.\n", name.c_str());
        owner->closeLayer(layerID);
        return -1;
    }
    if (validateTileLayer(layerID) != 0) {
        sceneLog(LL_WARNING, "Warning: layer '%s' has invalid tile references, rendering disabled.\n", name.c_str());
        // The layer stays in the scene and counts as loaded, but is neither updated nor drawn.
        // This comes after the attributes and properties, which could otherwise switch the flags
        // on again.
        layer->impl()->features &= ~static_cast<uint32_t>(SLF_UPDATE | SLF_RENDER);
    } else {
        sceneLog(LL_INFO, "pContent for layer '%s' with ID '%d' loaded.\n", name.c_str(), layerID);
        layer->info(-1, LL_INFO);
    }
    return 0;
}

// The layer is created first and its image looked for afterwards, so each failure from there on
// has to close the layer. One without a usable image is not kept.
int Scene::PIMPL::loadTMXImageLayer(TMXImportContext& ctx, int& layerID) {
    XML* doc = ctx.doc;
    String name;
    if (readLayerIdentity(doc, "image layer", layerID, name) != 0) return -1;
    sceneLog(LL_INFO, "Loading Image Layer '%s' (ID %d)...\n", name.c_str(), layerID);
    IndentedLines indent;
    if (owner->createLayer(name, SLT_IMAGE, layerID, 0, 0) < 0)
        return fail(-1, LL_ERROR, "Error: failed to create image layer '%s' (ID %d).\n", name.c_str(), layerID);
    SceneLayerImage* layer = owner->accessLayerImage(layerID);
    if (!layer) {
        owner->closeLayer(layerID);
        return fail(-1, LL_ERROR, "Error: failed to retrieve image layer for '%s' (ID %d).\n", name.c_str(), layerID);
    }
    parseCommonLayerAttributes(doc, layer);
    if (!ctx.native) layer->impl()->features |= SLF_UPDATE;

    ImageMgr* images = Main::Instance()->IImageMgr();
    int imageID = 0;
    eSceneStorageMode mode = SSM_DISK;
    String archive, resource, dir, source;
    if (doc->nodeChild()) {
        String element;
        do {
            doc->nodeGetName(element);
            if (element == "properties") {
                readLayerProperties(doc, layer, nullptr);
                continue;
            }
            if (element != "image" || !doc->hasAttribute("source")) continue;
            // keyed records whether the attribute was there at all, since key holds a number
            // either way.
            const bool keyed = doc->hasAttribute("trans");
            const uint32_t key = readTMXHex(doc->getAttributeString("trans", ""));
            source = doc->getAttributeString("source", "");
            // These variables outlive the loop: after it, setSource() stores what the last image
            // element left in them.
            detectSourceMode(source, ctx, mode, archive, resource, dir);
            // The last image decides; one it supersedes is not kept.
            if (imageID > 0) images->close(imageID);
            if (mode == SSM_CDC) {
                imageID = loadOwnImageBlock(archive, resource);
                if (imageID <= 0)
                    sceneLog(LL_ERROR, "Error: could not load image '%s' from CDC '%s' for layer '%s'.\n",
                             resource.c_str(), archive.c_str(), name.c_str());
            } else {
                const String path = joinPath(dir, resource);
                imageID = loadOwnImageFile(path);
                if (imageID <= 0)
                    sceneLog(LL_ERROR, "Error: could not load image '%s' for layer '%s'.\n", path.c_str(), name.c_str());
            }
            // The key is packed as RRGGBB, so "#ff8000" is split into 255, 128 and 0.
            if (imageID > 0 && keyed)
                images->get(imageID)->setColorKey(static_cast<short>((key >> 16) & 0xFF),
                                                  static_cast<short>((key >> 8) & 0xFF), static_cast<short>(key & 0xFF));
        } while (doc->nodeNext());
        doc->nodeParent();
    }
    // A failed load leaves imageID at 0 or below, so an earlier image that did load does not save
    // the layer. If the layer refuses the image, it is closed here, as nothing else would do it.
    if (imageID <= 0 || !layer->setImage(imageID)) {
        if (imageID > 0) images->close(imageID);
        owner->closeLayer(layerID);
        return -1;
    }
    // Only the part that fits the mode is kept: the archive for a CDC source, the directory for a
    // file on disk. The other is stored empty.
    layer->setSource(resource, mode == SSM_CDC ? archive : String(), mode == SSM_DISK ? dir : String(), mode);
    // Tested on source, the text as the map wrote it, because the path has been taken apart into
    // dir and resource by now.
    layer->imageImpl()->sourceNamedAbsolute = mode == SSM_DISK && isAbsolutePath(source);
    sceneLog(LL_INFO, "Imagelayer '%s' with ID '%d' loaded.\n", name.c_str(), layerID);
    return 0;
}

}  // namespace Orvalith
