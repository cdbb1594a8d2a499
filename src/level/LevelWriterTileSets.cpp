// Writing a level's tilesets: the map's reference to each, and for the tilesets the save writes
// anew, the tileset file (TSX) with its sheet image or its collection's images.
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tile.h>
#include <Orvalith/Tool.h>
#include <Orvalith/XML.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "level/LevelWriter.h"

namespace Orvalith {

namespace {

constexpr char kGIDInfix[] = "OV8TEGID";
constexpr char kImageInfix[] = "OV8TETS";

String decimal(long long value) { return String(std::to_string(value).c_str()); }

// The image an existing Tile shows, when it has pixels.
Image* tileImage(const Tile* tile) {
    Image* image = tile ? Main::Instance()->IImageMgr()->get(tile->getImage()) : nullptr;
    return image && image->getSurface() ? image : nullptr;
}

// The file name a collection tile's image is written under: its Tile's name without the
// tileset's part ("<name>OV8TEGID<gid>-"), one path component, ".png" on disk.
String collectionImageName(const Scene::PIMPL::SaveContext& ctx, const String& tileName) {
    String name = tileName;
    const size_t infix = name.find(kGIDInfix);
    if (infix != String::npos) {
        size_t at = infix + sizeof kGIDInfix - 1;
        while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
        if (at < name.size() && name[at] == '-') name.erase(0, at + 1);
    }
    name = LevelWriter::fileComponent(Scene::PIMPL::stripGIDSuffix(name));
    return ctx.toArchive ? name : Scene::PIMPL::ensureExtension(name, "png", true);
}

}  // namespace

String Scene::PIMPL::stripGIDSuffix(const String& name) {
    size_t at = name.find(kGIDInfix);
    if (at == String::npos) at = name.find(kImageInfix);
    return at == String::npos ? name : name.substr(0, at);
}

bool Scene::PIMPL::exportTileSets(SaveContext& ctx) {
    for (size_t i = 0; i < tileSets.size(); ++i)
        if (!exportTileSet(ctx, tileSets[i])) ctx.errorFlag = true;
    return true;
}

bool Scene::PIMPL::exportTileSet(SaveContext& ctx, TileSet* set) {
    if (set->tiles.empty())
        return fail(false, LL_WARNING, "Warning: skipping empty TileSet with GID %d (no tiles loaded).\n", set->firstGID);
    TileMgr* tiles = Main::Instance()->ITileMgr();
    Tool* tool = Main::Instance()->ITool();

    // Written anew: made in the kit, named by an image, or every tileset when consolidating;
    // otherwise the map names the file it came from.
    const bool write = set->storageMode == SSM_INTERNAL || isImageFile(set->sourceName) || ctx.consolidate;
    Tile* sheet = nullptr;
    String base, tsxName, source;
    if (write) {
        if (set->type == STT_TILESET) {
            const auto entry = set->tiles.find(0);
            sheet = entry == set->tiles.end() ? nullptr : tiles->get(entry->second);
            if (!sheet) return false;
            base = stripGIDSuffix(sheet->getName());
        } else if (!set->sourceName.empty() && set->storageMode != SSM_INTERNAL) {
            tool->fileGetName(set->sourceName, base);
        } else {
            base = ctx.levelName + "_Collection_" + decimal(set->firstGID);
        }
        tsxName = LevelWriter::uniqueName(ctx, LevelWriter::fileComponent(base) + ".tsx", set->firstGID);
        base = tsxName.substr(0, tsxName.size() - 4);
        source = ctx.toArchive ? buildCDCReference(ctx.archivePath, tsxName) : tsxName;
    } else {
        tsxName = set->sourceName.empty() ? "tileset_" + decimal(set->firstGID) + ".tsx" : set->sourceName;
        source = set->storageMode == SSM_CDC ? buildCDCReference(set->sourceArchive, tsxName)
                                             : LevelWriter::relativeToMap(ctx, joinPath(set->sourceDir, tsxName));
    }
    ctx.tileSetSources[set->firstGID] = source;
    XML* map = ctx.document;
    map->nodeCreate("tileset");
    map->setAttributeInt("firstgid", set->firstGID);
    map->setAttributeString("source", source);
    map->nodeParent();
    if (!write) {
        ++ctx.tileSetsWritten;
        return true;
    }

    XMLMgr* documents = Main::Instance()->IXMLMgr();
    const int tsxID = documents->create("tileset", 0);
    if (tsxID < 0) return fail(false, LL_ERROR, "Error: Could not create TSX XML '%s'.\n", tsxName.c_str());
    XML* tsx = documents->get(tsxID);
    if (!tsx) {
        documents->close(tsxID);
        return fail(false, LL_ERROR, "Error: Could not access TSX XML '%s'.\n", tsxName.c_str());
    }
    tsx->setAttributeString("version", "1.10");
    tsx->setAttributeString("name", base);

    if (set->type == STT_TILESET) {
        Image* image = tileImage(sheet);
        if (!image) {
            documents->close(tsxID);
            return fail(false, LL_ERROR, "Error: TileSet '%s' has invalid image, skipping export.\n", base.c_str());
        }
        int width = 0, height = 0;
        sheet->getOffset(&width, &height);
        tsx->setAttributeInt("tilewidth", width);
        tsx->setAttributeInt("tileheight", height);
        // Before the image: the reader applies it to the image it reads next.
        if (image->getAlphaMod() != 255) {
            tsx->nodeCreate("properties");
            writeTMXProperty(tsx, "ov8te_alphamod", image->getAlphaMod());
            tsx->nodeParent();
        }
        const String imageName = LevelWriter::uniqueName(ctx, ctx.toArchive ? base : base + ".png", set->firstGID);
        tsx->nodeCreate("image");
        tsx->setAttributeString("source", ctx.toArchive ? buildCDCReference(ctx.archivePath, imageName) : imageName);
        tsx->setAttributeInt("width", image->getWidth());
        tsx->setAttributeInt("height", image->getHeight());
        short r = -1, g = -1, b = -1;
        if (image->getColorKey(r, g, b) == 0 && r != -1) {
            char trans[16];
            snprintf(trans, sizeof trans, "%06x", (r << 16) | (g << 8) | b);
            tsx->setAttributeString("trans", trans);
        }
        tsx->nodeParent();
        if (!LevelWriter::writeImage(ctx, image, imageName)) {
            sceneLog(LL_ERROR, "Error: could not write image '%s' of TileSet '%s'.\n", imageName.c_str(), base.c_str());
            ctx.errorFlag = true;
        }
    } else {
        // By GID, so that saving what was read writes the same file.
        Vector<int> gids;
        for (const auto& entry : set->tiles) gids.push_back(entry.first);
        std::sort(gids.begin(), gids.end());
        int width = 0, height = 0;
        for (int gid : gids) {
            const Tile* tile = tiles->get(set->tiles[gid]);
            if (!tile) continue;
            int w = 0, h = 0;
            tile->getOffset(&w, &h);
            width = std::max(width, w);
            height = std::max(height, h);
        }
        tsx->setAttributeInt("tilewidth", width);
        tsx->setAttributeInt("tileheight", height);
        for (int gid : gids) {
            Tile* tile = tiles->get(set->tiles[gid]);
            Image* image = tileImage(tile);
            if (!tile || !image) {
                sceneLog(LL_WARNING, "Warning: Tile ID %d in collection has invalid image, skipping.\n", gid);
                ctx.errorFlag = true;
                if (!tile) continue;
            }
            const String imageName = LevelWriter::uniqueName(ctx, collectionImageName(ctx, tile->getName()), set->firstGID);
            tsx->nodeCreate("tile");
            tsx->setAttributeInt("id", gid - set->firstGID);
            tsx->nodeCreate("image");
            tsx->setAttributeString("source", ctx.toArchive ? buildCDCReference(ctx.archivePath, imageName) : imageName);
            if (image) {
                tsx->setAttributeInt("width", image->getWidth());
                tsx->setAttributeInt("height", image->getHeight());
            }
            tsx->nodeParent();
            tsx->nodeParent();
            if (image && !LevelWriter::writeImage(ctx, image, imageName)) {
                sceneLog(LL_ERROR, "Error: could not write image '%s' of TileSet '%s'.\n", imageName.c_str(),
                         base.c_str());
                ctx.errorFlag = true;
            }
        }
    }
    const auto index = std::find(tileSets.begin(), tileSets.end(), set) - tileSets.begin();
    saveTile(tsx, static_cast<int>(index));
    if (!LevelWriter::writeDocument(ctx, tsx, tsxName)) {
        sceneLog(LL_ERROR, "Error: could not write TSX '%s'.\n", tsxName.c_str());
        ctx.errorFlag = true;
    }
    documents->close(tsxID);
    ++ctx.tileSetsWritten;
    return true;
}

}  // namespace Orvalith
