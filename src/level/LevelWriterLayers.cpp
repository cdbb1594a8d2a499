// Writing a level's tile and image layers, and what every layer element shares: its common
// attributes and its ov8te_ properties.
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/XML.h>

#include "level/LevelWriter.h"
#include "scene/SceneLayerImagePrivate.h"
#include "scene/SceneLayerTilePrivate.h"

namespace Orvalith {

namespace {

// The cell-grid colour a layer starts with; other layers than tile layers write theirs only when
// it was changed.
constexpr uint32_t kDefaultCellGridColor = 0x00FF00FF;

// Opens the element of a tile or image layer with its attributes and properties; beyond the
// common ones the reader takes Update (kit-saved levels would stop scrolling without it) and the
// cell-grid colour. The cursor ends on the element.
void openLayer(Scene::PIMPL::SaveContext& ctx, const char* element, SceneLayer* layer, int layerID, bool gridAlways) {
    XML* doc = ctx.document;
    doc->nodeCreate(element);
    Scene::PIMPL::writeLayerCommonAttributes(ctx, layer, layerID);
    Scene::PIMPL::writeLayerCommonProperties(ctx, layer);
    const SceneLayer::PIMPL& l = *layer->impl();
    if (l.has(SLF_UPDATE)) Scene::PIMPL::writeTMXProperty(doc, "ov8te_update", 1);
    if (gridAlways || l.cellGridColor != kDefaultCellGridColor)
        Scene::PIMPL::writeTMXProperty(doc, "ov8te_cellgridcolor", static_cast<int>(l.cellGridColor));
    doc->nodeParent();
}

}  // namespace

void Scene::PIMPL::writeLayerCommonAttributes(SaveContext& ctx, SceneLayer* layer, int layerID) {
    XML* doc = ctx.document;
    const SceneLayer::PIMPL& l = *layer->impl();
    doc->setAttributeInt("id", layerID);
    doc->setAttributeString("name", l.name);
    doc->setAttributeFloat("opacity", static_cast<float>(l.alpha) / 255.0f);
    doc->setAttributeInt("visible", l.has(SLF_RENDER) ? 1 : 0);
    doc->setAttributeFloat("parallaxx", l.parallaxX);
    doc->setAttributeFloat("parallaxy", l.parallaxY);
    if (l.has(SLF_LOOPX)) doc->setAttributeInt("repeatx", 1);
    if (l.has(SLF_LOOPY)) doc->setAttributeInt("repeaty", 1);
}

void Scene::PIMPL::writeLayerCommonProperties(SaveContext& ctx, SceneLayer* layer) {
    XML* doc = ctx.document;
    const SceneLayer::PIMPL& l = *layer->impl();
    doc->nodeCreate("properties");
    writeTMXProperty(doc, "ov8te_position_x", l.posX);
    writeTMXProperty(doc, "ov8te_position_y", l.posY);
    writeTMXProperty(doc, "ov8te_speed_x", l.speedX);
    writeTMXProperty(doc, "ov8te_speed_y", l.speedY);
    if (l.cameraMode == SCM_AUTOSCROLL) writeTMXProperty(doc, "ov8te_autoscroll", 1);
    if (l.has(SLF_SMOOTHSCROLL)) writeTMXProperty(doc, "ov8te_smoothscroll", 1);
    if (l.has(SLF_PAUSE)) writeTMXProperty(doc, "ov8te_pause", 1);
}

bool Scene::PIMPL::exportTileLayer(SaveContext& ctx, SceneLayerTile* layer, int layerID) {
    XML* doc = ctx.document;
    openLayer(ctx, "layer", layer, layerID, true);
    doc->setAttributeInt("width", layer->getWidth());
    doc->setAttributeInt("height", layer->getHeight());
    if (SceneLayerTile::PIMPL_Tile::saveToXMLNode(layer, ctx.documentID) != 0) {
        sceneLog(LL_ERROR, "Error: the cells of layer '%s' could not be written.\n", layer->impl()->name.c_str());
        ctx.errorFlag = true;
    }
    doc->nodeParent();
    return true;
}

bool Scene::PIMPL::exportImageLayer(SaveContext& ctx, SceneLayerImage* layer, int layerID) {
    XML* doc = ctx.document;
    openLayer(ctx, "imagelayer", layer, layerID, false);

    String recordedName, recordedArchive, recordedDir;
    eSceneStorageMode mode = SSM_DISK;
    layer->getSource(recordedName, recordedArchive, recordedDir, mode);
    const int imageID = layer->getImageID();
    Image* image = Main::Instance()->IImageMgr()->get(imageID);
    // Into an archive, an image read from disk goes with the level: the archive's map cannot name
    // a file. Nor can a map name a block of an archive it does not reach.
    bool saved = mode == SSM_INTERNAL || ctx.consolidate || (ctx.toArchive && mode == SSM_DISK);
    String source;
    if (!saved) {
        const String fileName = recordedName.empty() ? layer->impl()->name + ".png"
                                : isImageFile(recordedName) ? recordedName
                                                            : recordedName + ".png";
        source = mode == SSM_CDC ? LevelWriter::archiveReference(ctx, recordedArchive, fileName)
                                 : LevelWriter::relativeToMap(ctx, joinPath(recordedDir, fileName),
                                                              layer->imageImpl()->sourceNamedAbsolute);
        saved = source.empty();
    }
    if (saved && (!image || !image->getSurface())) {
        sceneLog(LL_ERROR, "[Scene] Error: could not export image layer '%s' (invalid image ID %d).\n",
                 layer->impl()->name.c_str(), imageID);
        ctx.errorFlag = true;
        doc->nodeParent();
        return false;
    }
    if (saved) {
        bool written = false;
        const String fileName = LevelWriter::placeImage(
            ctx, image, ensureExtension(LevelWriter::fileComponent(image->getName()), "png", true), layerID, written);
        if (!written) {
            sceneLog(LL_ERROR, "Error: could not write image '%s' of layer '%s'.\n", fileName.c_str(),
                     layer->impl()->name.c_str());
            ctx.errorFlag = true;
        }
        // Beside the map, or a block of the level's own archive.
        source = fileName;
    }
    doc->nodeCreate("image");
    doc->setAttributeString("source", source);
    doc->nodeParent();
    doc->nodeParent();
    return true;
}

}  // namespace Orvalith
