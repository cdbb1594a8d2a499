// Saving a scene as a level: the entry point, the save's context, the map element with its
// properties, the walk over the layer slots and the final write.
#include <Orvalith/Archive.h>
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Timer.h>
#include <Orvalith/Tool.h>
#include <Orvalith/XML.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <string>

#include "core/Internal.h"
#include "core/ToolPath.h"
#include "level/LevelWriter.h"
#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"
#include "storage/ArchivePrivate.h"

namespace Orvalith {

namespace {

constexpr char kComment[] = "Brackwind Systems - Orvalith VEZ Scene format (OV8SCENE)";
constexpr int kBadPath = -511;
constexpr int kNoMapDocument = -255;
constexpr int kReadOnlyArchive = -24;

Tool* tool() { return Main::Instance()->ITool(); }

}  // namespace

// ---- Helpers every writer shares -------------------------------------------------------------------

namespace LevelWriter {

String formatPoint(float x, float y) {
    char text[96];
    const locale_t c = Internal::cLocale();
    const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    snprintf(text, sizeof text, "%.2f,%.2f", static_cast<double>(x), static_cast<double>(y));
    if (c) uselocale(previous);
    return String(text);
}

}  // namespace LevelWriter

// ---- Properties ------------------------------------------------------------------------------------

namespace {

// A `property` element whose value set writes: 0, or -1 when the element cannot be made.
template <class SetValue>
int writeProperty(XML* doc, const String& name, SetValue setValue) {
    if (!doc || !doc->nodeCreate("property")) return -1;
    doc->setAttributeString("name", name);
    setValue(doc);
    doc->nodeParent();
    return 0;
}

}  // namespace

int Scene::PIMPL::writeTMXProperty(XML* doc, const String& name, const String& value) {
    // A text of several lines goes into the element, as the map editor writes it. Whitespace alone
    // would be dropped there by every XML reader: that, and every other value, goes into `value`,
    // where the document prints tab, line feed and carriage return as character references.
    const bool asText = value.find('\n') != String::npos && value.find_first_not_of(" \t\n\r") != String::npos;
    return writeProperty(doc, name, [&value, asText](XML* d) {
        if (asText) d->setText(value);
        else d->setAttributeString("value", value);
    });
}

int Scene::PIMPL::writeTMXProperty(XML* doc, const String& name, int value) {
    return writeProperty(doc, name, [value](XML* d) { d->setAttributeInt("value", value); });
}

int Scene::PIMPL::writeTMXProperty(XML* doc, const String& name, float value) {
    return writeProperty(doc, name, [value](XML* d) { d->setAttributeFloat("value", value); });
}

// ---- The save --------------------------------------------------------------------------------------

int Scene::save(const String& path, const String& levelName, const String& archivePath, bool consolidate) {
    // The sizes of the layers may be the application's code.
    ScenePass pass(this);
    PIMPL::SaveContext ctx;
    if (!pImpl->initializeSaveContext(ctx, path, levelName, archivePath, consolidate)) return kBadPath;
    if (const int opened = pImpl->openSaveTarget(ctx); opened < 0) {
        pImpl->cleanupSaveContext(ctx);
        return opened;
    }
    if (!pImpl->createXMLRoot(ctx)) {
        LevelWriter::takeBack(ctx);
        pImpl->cleanupSaveContext(ctx);
        return kNoMapDocument;
    }
    pImpl->exportTileSets(ctx);
    pImpl->exportLayers(ctx);
    const int result = pImpl->finalizeSave(ctx);
    pImpl->cleanupSaveContext(ctx);
    return result;
}

bool Scene::PIMPL::initializeSaveContext(SaveContext& ctx, const String& path, const String& levelName,
                                         const String& archivePath, bool consolidate) {
    ctx.path = path;
    ctx.levelName = levelName.empty() ? name : levelName;
    ctx.archivePath = archivePath;
    ctx.consolidate = consolidate;
    ctx.toArchive = !archivePath.empty();
    ctx.errorFlag = false;
    ctx.documentID = -1;
    ctx.startTick = Main::Instance()->ITimer()->getTicksNow();
    if (path.empty()) return false;

    sceneLog(LL_INFO, "[Scene] Info: saving level to '%s' %s file%s...\n", path.c_str(),
             ctx.toArchive ? "CDC/TMX" : "TMX", consolidate ? " (forcing consolidation)" : "");
    Log* log = defaultLog();
    if (log) {
        log->setPrefix("|");
        log->pushIndent(2);
    }
    getMapDimensions(ctx.mapPixelWidth, ctx.mapPixelHeight, ctx.tileWidth, ctx.tileHeight);
    bool anyLayer = false;
    for (const SceneLayer* layer : layerSlots) anyLayer = anyLayer || layer != nullptr;
    if (!anyLayer) {
        sceneLog(LL_ERROR, "Error: no valid layers found to save.\n");
        if (log) {
            log->popIndent();
            log->clearPrefix();
        }
        return false;
    }
    if (ctx.mapPixelWidth <= 0) ctx.mapPixelWidth = ctx.tileWidth;
    if (ctx.mapPixelHeight <= 0) ctx.mapPixelHeight = ctx.tileHeight;
    tool()->fileGetDir(Internal::toSlashes(path), ctx.directory);
    if (path.back() == '/' || path.back() == '\\') {
        // A directory alone: the map takes the level's name, as one file name.
        ctx.fileName = LevelWriter::fileComponent(ctx.levelName);
        if (tool()->fileCheckExtension(ctx.fileName, "tmx") && ctx.fileName.size() > 4)
            ctx.fileName.resize(ctx.fileName.size() - 4);
    } else {
        tool()->fileGetName(path, ctx.fileName);
    }
    ctx.mapFilePath = tool()->fileCheckExtension(ctx.fileName, "tmx") ? joinPath(ctx.directory, ctx.fileName)
                                                                      : joinPath(ctx.directory, ctx.fileName + ".tmx");
    String mapName;
    tool()->fileGetName(ctx.mapFilePath, mapName);
    ctx.takenNames.insert(mapName + ".tmx");
    return true;
}

int Scene::PIMPL::openSaveTarget(SaveContext& ctx) {
    if (!ctx.toArchive) {
        // The map's directory, made before the first file goes into it.
        LevelWriter::makeDirectories(ctx, Internal::toSlashes(ctx.mapFilePath));
        return 0;
    }
    // A longer name would be cut, and the map would replace another level's whose name agrees
    // that far: refused before the archive is even made.
    const String mapBlock = ctx.fileName + ".tmx";
    if (mapBlock.size() > LevelWriter::kBlockNameLimit)
        return fail(kBadPath, LL_ERROR,
                    "Error: map block name '%s' does not fit an archive block name (%d characters); nothing was "
                    "saved.\n",
                    mapBlock.c_str(), static_cast<int>(LevelWriter::kBlockNameLimit));
    // Opened once and held to the end, so every block goes into one open file; a file that can
    // only be read refuses the save before anything is written.
    // References name the file as it is opened, ".cdc" included when it was appended.
    ctx.archivePath = PIMPL_M::archivePath(ctx.archivePath);
    const int id = PIMPL_M::openArchiveForSave(ctx.archivePath);
    if (id < 0)
        return fail(id, LL_ERROR, "Error: could not open archive '%s' to save into (Code: %d).\n",
                    ctx.archivePath.c_str(), id);
    ctx.archiveID = id;
    if (archiveIsReadOnly(Main::Instance()->IArchiveMgr()->get(id)))
        return fail(kReadOnlyArchive, LL_ERROR, "Error: archive '%s' is read-only; nothing was saved.\n",
                    ctx.archivePath.c_str());
    ctx.change.emplace(id);
    return 0;
}

bool Scene::PIMPL::createXMLRoot(SaveContext& ctx) {
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    ctx.documentID = documents->create("map", 0);
    if (ctx.documentID < 0) return false;
    ctx.document = documents->get(ctx.documentID);
    if (!ctx.document) {
        documents->close(ctx.documentID);
        ctx.documentID = -1;
        return false;
    }
    XML* doc = ctx.document;
    doc->setComment(kComment);
    doc->setAttributeString("version", "1.10");
    doc->setAttributeString("orientation", "orthogonal");
    doc->setAttributeString("renderorder", "right-down");
    doc->setAttributeInt("width", (ctx.mapPixelWidth + ctx.tileWidth - 1) / ctx.tileWidth);
    doc->setAttributeInt("height", (ctx.mapPixelHeight + ctx.tileHeight - 1) / ctx.tileHeight);
    doc->setAttributeInt("tilewidth", ctx.tileWidth);
    doc->setAttributeInt("tileheight", ctx.tileHeight);
    if (backgroundColor != 0) {
        char text[16];
        snprintf(text, sizeof text, "#%08x", (backgroundColor >> 8) | (backgroundColor << 24));
        doc->setAttributeString("backgroundcolor", text);
    }
    // The map editor numbers what it adds from these on; without them it starts at 1 and takes
    // IDs the level holds, and the kit then drops the second of each.
    int highestLayer = 0, highestObject = 0;
    for (int slot = 0; slot < slotCount(); ++slot) {
        SceneLayer* layer = layerSlots[static_cast<size_t>(slot)];
        if (!layer) continue;
        highestLayer = slot + 1;
        if (kindOf(layer) != SLT_OBJECT) continue;
        auto* objectLayer = static_cast<SceneLayerObject*>(layer);
        Vector<SceneObject*> objects;
        objectLayer->objectImpl()->copyObjects(objectLayer, objects);
        for (const SceneObject* object : objects)
            if (!object->impl()->pendingDestruction.load()) highestObject = std::max(highestObject, object->impl()->id);
    }
    // Never below what the map was read with: the editor may have retired the ids up to there.
    doc->setAttributeInt("nextlayerid", std::max(highestLayer + 1, readNextLayerID));
    ctx.nextObjectID = std::max<int64_t>(static_cast<int64_t>(highestObject) + 1, readNextObjectID);
    // Set again once the objects are written, in this place among the attributes.
    doc->setAttributeInt("nextobjectid", static_cast<int>(std::min<int64_t>(ctx.nextObjectID, INT_MAX)));
    doc->nodeCreate("properties");
    writeTMXProperty(doc, "ov8te_version", version);
    writeTMXProperty(doc, "ov8te_name", ctx.levelName);
    writeTMXProperty(doc, "ov8te_creation_date", creationDate);
    writeTMXProperty(doc, "ov8te_modification_date", modificationDate);
    writeTMXProperty(doc, "ov8te_viewport_x", viewport.x);
    writeTMXProperty(doc, "ov8te_viewport_y", viewport.y);
    writeTMXProperty(doc, "ov8te_viewport_width", viewport.w);
    writeTMXProperty(doc, "ov8te_viewport_height", viewport.h);
    doc->nodeParent();
    return true;
}

bool Scene::PIMPL::exportLayers(SaveContext& ctx) {
    // The editor draws a map's layers in the order the map lists them, whatever their ids: the
    // layers go in draw order, each under its own ID.
    walkDrawOrder(0, false, [&](int layerID, SceneLayer* layer) {
        switch (kindOf(layer)) {
            case SLT_TILE:
                if (exportTileLayer(ctx, static_cast<SceneLayerTile*>(layer), layerID)) ++ctx.tileLayersWritten;
                break;
            case SLT_IMAGE:
                if (exportImageLayer(ctx, static_cast<SceneLayerImage*>(layer), layerID)) ++ctx.imageLayersWritten;
                break;
            case SLT_OBJECT:
                if (exportObjectLayer(ctx, static_cast<SceneLayerObject*>(layer), layerID)) ++ctx.objectLayersWritten;
                break;
            default:
                break;
        }
    });
    // Above every id written, one given to an object whose id was taken included.
    const int64_t afterHighest = ctx.objectIDs.empty() ? 1 : static_cast<int64_t>(*ctx.objectIDs.rbegin()) + 1;
    ctx.document->setAttributeInt(
        "nextobjectid", static_cast<int>(std::min<int64_t>(std::max(ctx.nextObjectID, afterHighest), INT_MAX)));
    return true;
}

int Scene::PIMPL::mapObjectID(SaveContext& ctx, const SceneObject* object) {
    // Ids identify objects across the map: an object keeps its own unless an object written
    // before holds it (each layer numbers what the game adds from the same first id), and then
    // takes the next id the map has not given.
    int id = object->impl()->id;
    if (id <= 0 || ctx.objectIDs.count(id)) {
        while (ctx.nextObjectID > INT_MAX || ctx.objectIDs.count(static_cast<int>(ctx.nextObjectID)))
            ctx.nextObjectID = ctx.nextObjectID > INT_MAX ? 1 : ctx.nextObjectID + 1;
        id = static_cast<int>(ctx.nextObjectID++);
    }
    ctx.objectIDs.insert(id);
    return id;
}

int Scene::PIMPL::finalizeSave(SaveContext& ctx) {
    // Written last, and only when every file it names was written: a save that fails on the way
    // leaves the previous map in place, naming files that are all still there.
    int result = ctx.writeError;
    if (result == 0)
        result = ctx.toArchive ? ctx.document->save(ctx.archiveID, ctx.fileName + ".tmx")
                               : ctx.document->saveToFile(ctx.mapFilePath);
    // Into an archive, the map and every block it names go in together, or nothing of them.
    if (ctx.change) result = ctx.change->finish(result);
    // An archive the save made appears at its path only now, whole.
    if (result >= 0 && ctx.toArchive) {
        const int placed = placeArchiveMadeForSave(ctx.archiveID);
        if (placed < 0) result = placed;
    }
    sceneLog(LL_INFO, "Assets created: %d TileSets, %d layers, %d imagelayers, %d objectgroups.\n",
             ctx.tileSetsWritten, ctx.tileLayersWritten, ctx.imageLayersWritten, ctx.objectLayersWritten);
    const char* target = ctx.toArchive ? "CDC" : "TMX";
    if (result < 0) {
        LevelWriter::takeBack(ctx);
        return fail(result, LL_ERROR, "Error: Failed to save TMX level '%s' to %s (Code: %d).\n\n",
                    ctx.levelName.c_str(), target, result);
    }
    const int ms = static_cast<int>(Main::Instance()->ITimer()->getTicksNow() - ctx.startTick);
    if (ctx.errorFlag) {
        sceneLog(LL_WARNING, "Level '%s' saved to %s with errors (%d ms).\n\n", ctx.levelName.c_str(), target, ms);
        return 1;
    }
    sceneLog(LL_INFO, "Level '%s' successfully saved to %s (%d ms).\n\n", ctx.levelName.c_str(), target, ms);
    return 0;
}

void Scene::PIMPL::cleanupSaveContext(SaveContext& ctx) {
    if (ctx.documentID >= 0) Main::Instance()->IXMLMgr()->close(ctx.documentID);
    ctx.documentID = -1;
    ctx.document = nullptr;
    // A change left open (a save refused on the way) is taken back before its archive closes.
    ctx.change.reset();
    if (ctx.archiveID >= 0) Main::Instance()->IArchiveMgr()->close(ctx.archiveID);
    ctx.archiveID = -1;
    if (Log* log = defaultLog()) {
        log->popIndent();
        log->clearPrefix();
    }
}

}  // namespace Orvalith
