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
    XML* map = ctx.document;
    // The map's element, once the name of what it names is known.
    auto name = [&](const String& source) {
        ctx.tileSetSources[set->firstGID] = source;
        map->nodeCreate("tileset");
        map->setAttributeInt("firstgid", set->firstGID);
        map->setAttributeString("source", source);
        map->nodeParent();
    };

    // Written anew: made in the kit, named by an image, every tileset when consolidating, into an
    // archive every one read from disk, which the archive's map cannot name, and every one read
    // from an archive the saved map cannot reach; otherwise the map names the file it came from.
    bool write = set->storageMode == SSM_INTERNAL || isImageFile(set->sourceName) || ctx.consolidate ||
                 (ctx.toArchive && set->storageMode == SSM_DISK);
    if (!write) {
        const String tsxName = set->sourceName.empty() ? "tileset_" + decimal(set->firstGID) + ".tsx" : set->sourceName;
        const String source =
            set->storageMode == SSM_CDC
                ? LevelWriter::archiveReference(ctx, set->sourceArchive, tsxName)
                : LevelWriter::relativeToMap(ctx, joinPath(set->sourceDir, tsxName), set->sourceNamedAbsolute);
        write = source.empty();
        if (!write) {
            name(source);
            ctx.tileSetsInPlace.insert(set->firstGID);
            ++ctx.tileSetsWritten;
            return true;
        }
    }
    Tile* sheet = nullptr;
    String base;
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
    base = LevelWriter::fileComponent(base);
    // A tileset that is not written still has its element, naming the file it would have been.
    // What the save writes, the map and the tileset name by the file's or block's own name: on
    // disk beside the map, in an archive a block of the level's own archive.
    auto unwritten = [&] { name(LevelWriter::uniqueName(ctx, base + ".tsx", set->firstGID)); };

    XMLMgr* documents = Main::Instance()->IXMLMgr();
    const int tsxID = documents->create("tileset", 0);
    if (tsxID < 0) {
        unwritten();
        return fail(false, LL_ERROR, "Error: Could not create TSX XML '%s'.\n", (base + ".tsx").c_str());
    }
    XML* tsx = documents->get(tsxID);
    if (!tsx) {
        documents->close(tsxID);
        unwritten();
        return fail(false, LL_ERROR, "Error: Could not access TSX XML '%s'.\n", (base + ".tsx").c_str());
    }
    tsx->setAttributeString("version", "1.10");
    tsx->setAttributeString("name", base);

    // Each image under a name of its own, before the element naming it.
    auto image = [&](Image* pixels, const String& wanted) {
        bool written = false;
        const String imageName = LevelWriter::placeImage(ctx, pixels, wanted, set->firstGID, written);
        if (!written) {
            sceneLog(LL_ERROR, "Error: could not write image '%s' of TileSet '%s'.\n", imageName.c_str(), base.c_str());
            ctx.errorFlag = true;
        }
        return imageName;
    };
    if (set->type == STT_TILESET) {
        Image* pixels = tileImage(sheet);
        if (!pixels) {
            documents->close(tsxID);
            unwritten();
            return fail(false, LL_ERROR, "Error: TileSet '%s' has invalid image, skipping export.\n", base.c_str());
        }
        int width = 0, height = 0;
        sheet->getOffset(&width, &height);
        tsx->setAttributeInt("tilewidth", width);
        tsx->setAttributeInt("tileheight", height);
        // Before the image: the reader applies it to the image it reads next.
        if (pixels->getAlphaMod() != 255) {
            tsx->nodeCreate("properties");
            writeTMXProperty(tsx, "ov8te_alphamod", pixels->getAlphaMod());
            tsx->nodeParent();
        }
        const String imageName = image(pixels, ctx.toArchive ? base : base + ".png");
        tsx->nodeCreate("image");
        tsx->setAttributeString("source", imageName);
        tsx->setAttributeInt("width", pixels->getWidth());
        tsx->setAttributeInt("height", pixels->getHeight());
        short r = -1, g = -1, b = -1;
        if (pixels->getColorKey(r, g, b) == 0 && r != -1) {
            char trans[16];
            snprintf(trans, sizeof trans, "%06x", (r << 16) | (g << 8) | b);
            tsx->setAttributeString("trans", trans);
        }
        tsx->nodeParent();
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
            Image* pixels = tileImage(tile);
            if (!tile || !pixels) {
                sceneLog(LL_WARNING, "Warning: Tile ID %d in collection has invalid image, skipping.\n", gid);
                ctx.errorFlag = true;
                if (!tile) continue;
            }
            const String wanted = collectionImageName(ctx, tile->getName());
            const String imageName =
                pixels ? image(pixels, wanted) : LevelWriter::uniqueName(ctx, wanted, set->firstGID);
            tsx->nodeCreate("tile");
            tsx->setAttributeInt("id", gid - set->firstGID);
            tsx->nodeCreate("image");
            tsx->setAttributeString("source", imageName);
            if (pixels) {
                tsx->setAttributeInt("width", pixels->getWidth());
                tsx->setAttributeInt("height", pixels->getHeight());
            }
            tsx->nodeParent();
            tsx->nodeParent();
        }
    }
    const auto index = std::find(tileSets.begin(), tileSets.end(), set) - tileSets.begin();
    saveTile(tsx, static_cast<int>(index));
    // The tileset is named after its file, whichever name that takes.
    bool written = false;
    const String tsxName = LevelWriter::place(
        ctx, base + ".tsx", set->firstGID, LevelWriter::kDocumentBlock,
        [tsx](const String& candidate, Vector<unsigned char>& out) {
            tsx->setAttributeString("name", candidate.substr(0, candidate.size() - 4));
            return LevelWriter::documentBytes(tsx, out);
        },
        written);
    if (!written) {
        sceneLog(LL_ERROR, "Error: could not write TSX '%s'.\n", tsxName.c_str());
        ctx.errorFlag = true;
    }
    documents->close(tsxID);
    name(tsxName);
    ++ctx.tileSetsWritten;
    return true;
}

}  // namespace Orvalith
