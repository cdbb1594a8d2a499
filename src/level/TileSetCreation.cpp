// Making tilesets: from an Image or a Tile the application holds, from a block of a CDC archive,
// from an image file, and one collection image named by a level; and recording where a tileset
// came from. A refusal leaves the scene and the caller's resources as they were.
#include <Orvalith/Archive.h>
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tile.h>
#include <Orvalith/Tool.h>

#include <cstdio>

#include "graphics/ImagePrivate.h"
#include "graphics/TilePrivate.h"
#include "level/TMXImportContext.h"
#include "scene/ScenePrivate.h"

namespace Orvalith {

namespace {

constexpr uint32_t kImageSignature = 0x10000000u;
constexpr uint32_t kTileSignature = 0x13000000u;
// A Tile's image is named "#T_" + the Tile's name within 63 characters.
constexpr size_t kTileNameLimit = 60;
constexpr size_t kImageNameLimit = 63;
// "~N" suffixes tried before a name is given up.
constexpr int kNameTries = 1000;

Tool* tool() { return Main::Instance()->ITool(); }
TileMgr* tileMgr() { return Main::Instance()->ITileMgr(); }
ImageMgr* imageMgr() { return Main::Instance()->IImageMgr(); }

bool tileNameUsed(const String& name) { return tileMgr()->impl()->checkName(name) != 0; }
bool imageNameUsed(const String& name) { return imageMgr()->impl()->checkName(name) != 0; }

// base + tail within limit characters, the base cut first; a name in use gets "~N" at its end.
String freeName(const String& base, const String& tail, size_t limit, bool (*used)(const String&)) {
    String name;
    for (int n = 0; n < kNameTries; ++n) {
        String end = tail;
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "~" + String in a Release build.
        if (n > 0) end.append(1, '~').append(std::to_string(n).c_str());
        if (end.size() > limit) end.erase(0, end.size() - limit);
        name = base.substr(0, limit - end.size()) + end;
        if (!used(name)) break;
    }
    return name;
}

// The file name of path with its extension, as a tileset records it.
String fileNameOf(const String& path) {
    String base, extension;
    tool()->fileGetName(path, base);
    const String slashed = path.substr(path.find_last_of("/\\") == String::npos ? 0 : path.find_last_of("/\\") + 1);
    const size_t dot = slashed.rfind('.');
    if (dot != String::npos) extension = slashed.substr(dot + 1);
    return extension.empty() ? base : base + "." + extension;
}

String dirOf(const String& path) {
    String dir;
    tool()->fileGetDir(path, dir);
    return dir;
}

// Whether an image can be handed over to a new Tile: it has pixels and belongs to nobody, and
// is neither a child nor a parent of shared images.
bool imageFree(const Image* image) {
    const Image::PIMPL& i = *image->impl();
    return image->getSurface() && i.owner == kImagePrefix && i.shareState == 1;
}

// An image of that block that is the caller's alone: an open name would give a child sharing
// another's pixels, which no Tile can take, so a stand-alone copy named with "~N" is made.
int loadOwnImage(int archiveID, const String& name) {
    ImageMgr* images = imageMgr();
    if (!imageNameUsed(name)) return images->load(archiveID, name);
    const int shared = images->load(archiveID, name);
    if (shared <= 0) return shared;
    const int own = images->duplicate(shared, freeName(name, "", kImageNameLimit, imageNameUsed));
    images->close(shared);
    return own;
}

// The same for a Tile block: a Tile of its own with a copy of the open one's image and grid.
int loadOwnTile(int archiveID, const String& name) {
    TileMgr* tiles = tileMgr();
    if (!tileNameUsed(name)) return tiles->load(archiveID, name);
    const int shared = tiles->load(archiveID, name);
    if (shared <= 0) return shared;
    const Tile* from = tiles->get(shared);
    int width = 0, height = 0;
    const bool grid = from->getOffset(&width, &height);
    const int image = from->getImage();
    const int own = tiles->create(freeName(name, "", kTileNameLimit, tileNameUsed), 10);
    Tile* made = tiles->get(own);
    const bool filled = made && made->assignImage(image, false) == 0 && made->setOffset(grid, width, height);
    tiles->close(shared);
    if (filled) return own;
    if (made) tiles->close(own);
    return -1;
}

// A new Tile named name that has taken the image over, cut into cells of width x height (whole
// when grid is false). The Tile's ID; -1 when the tile manager refused the name (its warning says
// why), or the hand-over's code with the Tile closed again and the image still the caller's.
int tileTakingImage(const String& name, int imageID, bool grid, int width, int height) {
    const int tileID = tileMgr()->create(name, 10);
    Tile* tile = tileMgr()->get(tileID);
    if (!tile) return -1;
    const int taken = tile->assignImage(imageID, true);
    if (taken != 0) {
        tileMgr()->close(tileID);
        return taken;
    }
    tile->setOffset(grid, width, height);
    return tileID;
}

// Something other than a regular file (a FIFO or a device) could block whoever opens it; a
// missing file is left to the loaders, which say so with their own codes.
bool blocksOnOpen(const String& path) { return tool()->fileExists(path) && !Scene::PIMPL::isRegularFile(path); }

int refuseIrregular(const String& path) {
    return fail(-1, LL_ERROR, "[Scene] Error: '%s' is not a regular file.\n", path.c_str());
}

int imageRefused(const String& name, int code) {
    return fail(-1, LL_ERROR, "Error: image '%s' cannot be handed over to a Tile (%d).\n", name.c_str(), code);
}

}  // namespace

IndentedLines::IndentedLines() : log(defaultLog()) {
    if (log) log->pushIndent(2);
}

IndentedLines::~IndentedLines() {
    if (log) log->popIndent();
}

int Scene::PIMPL::loadOwnImageFile(const String& path) {
    if (!isRegularFile(path)) return -1;
    String base;
    tool()->fileGetName(path, base);
    return imageMgr()->loadFromFile(path, freeName(base, "", kImageNameLimit, imageNameUsed));
}

int Scene::PIMPL::loadOwnImageBlock(const String& archive, const String& name) {
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    const int archiveID = isRegularFile(archive) ? archives->load(archive, nullptr, 0) : -1;
    if (archiveID < 0) return -1;
    const int imageID = loadOwnImage(archiveID, name);
    if (imageID <= 0) explainBlockType(archiveID, name, {LevelBlocks::kImage});
    archives->close(archiveID);
    return imageID;
}

int Scene::createTileSet(int resourceID, int gid) {
    PIMPL& p = *pImpl;
    sceneLog(LL_INFO, "[Scene] Info: creating TileSet from Resource ID '%#6x'...\n", static_cast<unsigned int>(resourceID));
    IndentedLines indent;
    const uint32_t signature = static_cast<uint32_t>(resourceID) & 0xFF000000u;
    String name;
    int count = 1;
    Image* image = nullptr;
    if (signature == kImageSignature) {
        image = imageMgr()->get(resourceID);
        if (!image) return -1791;
        name = image->getName();
        sceneLog(LL_INFO, "Resource type: %s\n", "Image");
        if (!imageFree(image)) return imageRefused(name, -253);
    } else if (signature == kTileSignature) {
        const Tile* tile = tileMgr()->get(resourceID);
        if (!tile) return -1790;
        name = tile->getName();
        count = tile->getTileCount(nullptr, nullptr);
        sceneLog(LL_INFO, "Resource type: %s\n", "Tile");
    } else {
        return fail(-511, LL_ERROR, "Error: unknown resource signature (%#x).\n", signature);
    }

    // An image given for a GID of a collection replaces that GID's Tile.
    PIMPL::TileSet* replaced = nullptr;
    int id = -1;
    if (image && gid > 0 && gid <= static_cast<int>(SCENE_GID_MASK)) {
        const int index = p.checkTile(static_cast<unsigned int>(gid));
        if (index >= 0 && p.tileSets[static_cast<size_t>(index)]->type == STT_COLLECTION)
            replaced = p.tileSets[static_cast<size_t>(index)];
    }
    if (!replaced) {
        if (gid == 0 || gid < -1)
            return fail(-1, LL_ERROR, "[Scene] Error: TileSet Global ID '%d' is not valid.\n", gid);
        id = p.getValidGlobalID(gid, count);
        if (id <= 0) return -1;
    }

    int tileID = resourceID;
    if (image) {
        // A collection of one: a new Tile takes the image over, drawn whole.
        char suffix[32];
        snprintf(suffix, sizeof suffix, "OV8TETS%x", static_cast<unsigned int>(resourceID));
        tileID = tileTakingImage(freeName(name, suffix, kTileNameLimit, tileNameUsed), resourceID, false, -1, -1);
        if (tileID == -1) return -1;
        if (tileID < 0) return imageRefused(name, tileID);
    }
    if (replaced) {
        tileMgr()->impl()->holdIn(replaced->tiles.find(gid)->second, tileID);
        ++replaced->tileCount;
        return gid;
    }

    auto* set = new (std::nothrow) PIMPL::TileSet(id, image ? STT_COLLECTION : STT_TILESET);
    if (!set) Internal::fatalError("Out of memory for TileSet allocation.");
    set->tileCount = count;
    tileMgr()->impl()->holdIn(set->tiles[image ? id : 0], tileID);
    p.tileSets.push_back(set);
    const int ready = p.validateLayers(false);
    sceneLog(LL_INFO, "TileSet '%s' with Global ID '%d' loaded: %d tiles.\n", name.c_str(), id, count);
    if (ready > 0) {
        IndentedLines more;
        sceneLog(LL_INFO, "%d %s now ready\n", ready, ready == 1 ? "layer is" : "layers are");
    }
    return id;
}

int Scene::createTileSet(const String& archive, const String& resource, int gid) {
    sceneLog(LL_INFO, "[Scene] Info: creating TileSet from CDC '%s' (Resource: '%s')...\n", archive.c_str(),
             resource.c_str());
    IndentedLines indent;
    if (tool()->fileCheckExtension(resource, "tsx")) {
        sceneLog(LL_INFO, "Resource type: TSX\n");
        if (blocksOnOpen(archive)) return refuseIrregular(archive);
        return pImpl->loadTSXTileSet(resource, archive, true, archive, gid);
    }
    if (blocksOnOpen(archive)) return refuseIrregular(archive);
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    const int archiveID = archives->load(archive, nullptr, 0);
    if (archiveID < 0) return archiveID;

    int r = -1;
    if (tileMgr()->exist(archiveID, resource)) {
        sceneLog(LL_INFO, "Resource type: Tile\n");
        const int tileID = loadOwnTile(archiveID, resource);
        if (tileID > 0) {
            r = createTileSet(tileID, gid);
            if (r <= 0) tileMgr()->close(tileID);
        }
    } else if (imageMgr()->exist(archiveID, resource)) {
        sceneLog(LL_INFO, "Resource type: Image (Collection)\n");
        const int imageID = loadOwnImage(archiveID, resource);
        if (imageID > 0) {
            r = createTileSet(imageID, gid);
            if (r <= 0) imageMgr()->close(imageID);
        }
    }
    if (r > 0) pImpl->updateTileSetMetadataAfterCreation(r, SSM_CDC, archive, "", resource);
    else explainBlockType(archiveID, resource, {LevelBlocks::kTile, LevelBlocks::kImage});
    archives->close(archiveID);
    if (r > 0) return r;
    return fail(r, LL_ERROR, "[Scene] Error: resource '%s' not found or unsupported in CDC '%s'.\n", resource.c_str(),
                archive.c_str());
}

int Scene::createTileSetFromFile(const String& path, int gid, int tileWidth, int tileHeight) {
    PIMPL& p = *pImpl;
    sceneLog(LL_INFO, "[Scene] Info: creating TileSet from file '%s'...\n", path.c_str());
    IndentedLines indent;
    if (tool()->fileCheckExtension(path, "tsx")) {
        sceneLog(LL_INFO, "Resource type: TSX\n");
        return pImpl->loadTSXTileSet(fileNameOf(path), dirOf(path), false, "", gid);
    }
    if (!tool()->fileCheckExtension(path, "png") && !tool()->fileCheckExtension(path, "bmp"))
        return fail(-1, LL_ERROR, "[Scene] Error: file type not supported '%s'.\n", path.c_str());
    sceneLog(LL_INFO, "Resource type: Image\n");
    if (blocksOnOpen(path)) return refuseIrregular(path);
    String base;
    tool()->fileGetName(path, base);
    const int imageID = imageMgr()->loadFromFile(path, freeName(base, "", kImageNameLimit, imageNameUsed));
    if (imageID < 0) return imageID;

    if (tileWidth == -1 || tileHeight == -1) {
        const int d = p.createImageCollection(imageID, gid, path, SSM_DISK);
        if (d < 1) imageMgr()->close(imageID);
        return d;
    }
    const int g = p.getValidGlobalID(gid, 1);
    if (g < 1) {
        imageMgr()->close(imageID);
        return -1;
    }
    const String suffix = "OV8TEGID" + String(std::to_string(g).c_str());
    const int tileID = tileTakingImage(freeName(base, suffix, kTileNameLimit, tileNameUsed), imageID, true, tileWidth,
                                       tileHeight);
    if (tileID < 0) {
        imageMgr()->close(imageID);
        return tileID == -1 ? -1 : imageRefused(base, tileID);
    }
    const int d = createTileSet(tileID, g);
    if (d < 1) {
        tileMgr()->close(tileID);
        imageMgr()->close(imageID);  // still the caller's when the Tile did not take it
        return d;
    }
    p.updateTileSetMetadataAfterCreation(d, SSM_DISK, "", dirOf(path), fileNameOf(path));
    return d;
}

int Scene::PIMPL::createSheetTileSet(int imageID, const String& tileName, int gid, int tileWidth, int tileHeight) {
    const int tileID = tileTakingImage(freeName(tileName, "", kTileNameLimit, tileNameUsed), imageID, true, tileWidth,
                                       tileHeight);
    if (tileID < 0) {
        imageMgr()->close(imageID);
        return fail(-1, LL_ERROR, "Error: could not create tile '%s'.\n", tileName.c_str());
    }
    const int d = owner->createTileSet(tileID, gid);
    if (d < 1) tileMgr()->close(tileID);
    return d < 1 ? -1 : d;
}

bool Scene::PIMPL::tileNameTaken(const String& name) { return tileNameUsed(name); }

String Scene::PIMPL::freeImageName(const String& base) { return freeName(base, "", kImageNameLimit, imageNameUsed); }

int Scene::PIMPL::createImageCollection(int imageID, int gid, const String& path, eSceneStorageMode mode) {
    const int r = owner->createTileSet(imageID, gid);
    if (r > 0)
        updateTileSetMetadataAfterCreation(r, mode, mode == SSM_CDC ? path : String(),
                                           mode == SSM_DISK ? dirOf(path) : String(), fileNameOf(path));
    return r;
}

int Scene::PIMPL::loadResourceAsTile(const String& source, TMXImportContext& ctx, const String& tileName, int tileWidth,
                                     int tileHeight, int colorKey) {
    eSceneStorageMode mode = SSM_DISK;
    String archive, name, dir;
    detectSourceMode(source, ctx, mode, archive, name, dir);
    ImageMgr* images = imageMgr();
    int imageID = -1;
    if (isImageFile(name)) {
        if (mode == SSM_CDC) {
            imageID = loadOwnImageBlock(archive, name);
            if (imageID <= 0)
                return fail(-1, LL_ERROR, "Error: could not load image '%s' from CDC '%s'.\n", name.c_str(), archive.c_str());
        } else {
            const String path = joinPath(dir, name);
            imageID = loadOwnImageFile(path);
            if (imageID <= 0) return fail(-1, LL_ERROR, "Error: could not load image file '%s'.\n", path.c_str());
        }
    } else if (mode == SSM_CDC) {
        const int archiveID = isRegularFile(archive) ? Main::Instance()->IArchiveMgr()->load(archive, nullptr, 0) : -1;
        if (archiveID >= 0) {
            if (tileMgr()->exist(archiveID, name)) {
                const int tileID = loadOwnTile(archiveID, name);
                if (tileID > 0) {
                    Main::Instance()->IArchiveMgr()->close(archiveID);
                    return tileID;
                }
            }
            imageID = loadOwnImage(archiveID, name);
            if (imageID <= 0) explainBlockType(archiveID, name, {LevelBlocks::kTile, LevelBlocks::kImage});
            Main::Instance()->IArchiveMgr()->close(archiveID);
        }
        if (imageID <= 0)
            return fail(-1, LL_ERROR, "Error: could not load resource '%s' from CDC '%s'.\n", name.c_str(), archive.c_str());
    } else {
        return fail(-1, LL_ERROR, "Error: unsupported image format '%s'.\n", name.c_str());
    }
    Image* image = images->get(imageID);
    if (!image) return -1;
    if (colorKey != -1)
        image->setColorKey(static_cast<short>((colorKey >> 16) & 0xFF), static_cast<short>((colorKey >> 8) & 0xFF),
                           static_cast<short>(colorKey & 0xFF));
    const bool grid = tileWidth >= 1 && tileHeight >= 1;
    const int tileID = tileTakingImage(freeName(tileName, "", kTileNameLimit, tileNameUsed), imageID, grid,
                                       grid ? tileWidth : -1, grid ? tileHeight : -1);
    if (tileID < 0) {
        images->close(imageID);
        return fail(-1, LL_ERROR, "Error: could not create tile resource '%s'.\n", tileName.c_str());
    }
    return tileID;
}

void Scene::PIMPL::updateTileSetMetadata(TileSet* set, bool fromTSX, eSceneStorageMode tsxMode,
                                         eSceneStorageMode imageMode, const String& tsxArchive, const String& tsxDir,
                                         const String& tsxName, const String& tsxOtherName, const String& imageArchive,
                                         const String& imageDir, const String& imageName) {
    if (!set) return;
    const eSceneStorageMode mode = fromTSX ? tsxMode : imageMode;
    set->storageMode = mode;
    set->sourceArchive = mode == SSM_CDC ? (fromTSX ? tsxArchive : imageArchive) : String();
    set->sourceDir = mode == SSM_DISK ? (fromTSX ? tsxDir : imageDir) : String();
    set->sourceName = fromTSX ? (tsxName.empty() ? tsxOtherName : tsxName) : imageName;
}

void Scene::PIMPL::updateTileSetMetadataAfterCreation(int gid, eSceneStorageMode mode, const String& archive,
                                                      const String& dir, const String& name) {
    if (gid <= 0) return;
    updateTileSetMetadata(findTileSet(static_cast<unsigned int>(gid)), false, SSM_INTERNAL, mode, "", "", "", "",
                          archive, dir, name);
}

}  // namespace Orvalith
