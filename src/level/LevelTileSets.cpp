// Reading a level's tilesets: embedded ones and tileset files (TSX), sheets (one image cut into a
// grid, repacked in memory when its tiles are set apart) and collections (one image per tile),
// with their animated tiles; and writing the animated tiles back.
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tile.h>
#include <Orvalith/Tool.h>
#include <Orvalith/XML.h>

#include <algorithm>
#include <climits>

#include "graphics/TilePrivate.h"
#include "level/TMXImportContext.h"
#include "scene/ScenePrivate.h"

namespace Orvalith {

namespace {

// Name of the throwaway document that loadTSXTileSet builds around a single tileset element and
// closes again before it returns.
constexpr char kWrapperName[] = "dummy_wrapper";

Tool* tool() { return Main::Instance()->ITool(); }

String baseName(const String& path) {
    String base;
    tool()->fileGetName(path, base);
    return base;
}

// Where the references of a tileset file resolve: beside it, or in its archive.
void contextOfFile(const TMXImportContext& ctx, eSceneStorageMode mode, const String& archive, const String& dir,
                   TMXImportContext& inner) {
    // The map's tile size is carried over because loadTMXTileSet falls back on it when a tileset
    // gives no tilewidth or tileheight. Only the place where references resolve changes: in
    // SSM_CDC mode the archive itself serves as baseDir, otherwise the directory of the tileset
    // file does.
    inner.mapWidth = ctx.mapWidth;
    inner.mapHeight = ctx.mapHeight;
    inner.tileWidth = ctx.tileWidth;
    inner.tileHeight = ctx.tileHeight;
    inner.native = ctx.native;
    inner.scene = ctx.scene;
    inner.log = ctx.log;
    inner.fromArchive = mode == SSM_CDC;
    inner.archivePath = mode == SSM_CDC ? archive : String();
    inner.baseDir = mode == SSM_CDC ? archive : dir;
    inner.sameLevelAs(ctx);
}

// Splits a key packed as 0xRRGGBB into its channels: 0xFF8000 gives red 255, green 128, blue 0. An
// id without an image is passed over silently.
void applyColourKey(int imageID, uint32_t key) {
    if (Image* image = Main::Instance()->IImageMgr()->get(imageID))
        image->setColorKey(static_cast<short>((key >> 16) & 0xFF), static_cast<short>((key >> 8) & 0xFF),
                           static_cast<short>(key & 0xFF));
}

}  // namespace

// Reads one tileset element at the cursor of mapDoc and returns its index in tileSets, or -1 when
// it is refused or holds neither a usable image nor a tile. The first usable child decides the
// kind: an image makes a sheet, a tile makes a collection. tileSetIndex is written only when the
// child loop has run to its end, so a caller must not read it after an early -1.
int Scene::PIMPL::loadTMXTileSet(XML* mapDoc, TMXImportContext& ctx, int& tileSetIndex) {
    if (!mapDoc->hasAttribute("firstgid")) return -1;
    const int64_t requested = readTMXInteger(mapDoc, "firstgid", 0);
    sceneLog(LL_INFO, "Loading TileSet with firstgid '%d'...\n", clampToInt(requested));
    IndentedLines indent;
    // -1 is the one value below 1 that passes: it asks for a free id, picked further down. The
    // value is read as 64 bits so that an oversized number is refused here instead of wrapping
    // into a valid id when it is narrowed.
    if (requested != -1 && (requested < 1 || requested > SCENE_GID_MASK))
        return fail(-1, LL_ERROR, "Error: firstgid %lld lies outside 1..%u.\n", static_cast<long long>(requested),
                    SCENE_GID_MASK);
    int firstGID = static_cast<int>(requested);

    // An external tileset is read from its own document; the map's cursor stays where it is.
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    const bool external = mapDoc->hasAttribute("source");
    const String sourceText = mapDoc->getAttributeString("source", "");
    eSceneStorageMode tsxMode = SSM_INTERNAL;
    String tsxArchive, tsxName, tsxDir;
    int tsxID = 0;
    XML* doc = mapDoc;
    // For an embedded tileset doc stays the map's own document and tsxID stays 0, which later
    // means that there is nothing to close. For an external one both loaders leave a positive
    // tsxID on success, and any other value leads to the shared error exit below.
    if (external) {
        detectSourceMode(sourceText, ctx, tsxMode, tsxArchive, tsxName, tsxDir);
        if (tsxMode == SSM_CDC) {
            tsxID = isRegularFile(tsxArchive) ? documents->load(tsxArchive, tsxName) : -1;
            if (tsxID < 0) explainBlockType(tsxArchive, tsxName, {LevelBlocks::kDocument});
        } else {
            const String path = joinPath(tsxDir, tsxName);
            tsxID = refuseLevelDocument(path) == 0 ? documents->loadFromFile(path, "") : -1;
        }
        doc = tsxID > 0 ? documents->get(tsxID) : nullptr;
        // This also puts the cursor on the tileset element, so from here on an external document
        // is read exactly as an embedded one.
        if (doc && !doc->nodePointTo(1, "tileset")) {
            sceneLog(LL_ERROR, "Error: '%s' has no <tileset> root.\n", sourceText.c_str());
            doc = nullptr;
        }
        if (!doc) {
            if (tsxID > 0) documents->close(tsxID);
            return fail(-1, LL_ERROR, "Error: could not load external TSX file '%s'.\n", sourceText.c_str());
        }
        // Followed one level only, so no chain of files can loop.
        if (doc->hasAttribute("source"))
            sceneLog(LL_INFO, "tileset '%s' names source '%s' (ignored)\n", sourceText.c_str(),
                     doc->getAttributeString("source", "").c_str());
    }
    TMXImportContext inner;
    if (external) contextOfFile(ctx, tsxMode, tsxArchive, tsxDir, inner);
    // Images named inside a tileset file resolve from that file, not from the map, so whatever is
    // loaded below must be given fileCtx. The tile size defaults may still come from ctx, as inner
    // holds the same values.
    TMXImportContext& fileCtx = external ? inner : ctx;
    // Every return from here on goes through finish, or the tileset document would stay open. It
    // closes nothing for an embedded tileset, whose document belongs to the caller.
    auto finish = [&](int result) {
        if (tsxID > 0) documents->close(tsxID);
        return result;
    };

    if (!doc->hasAttribute("name")) return finish(-1);
    const String name = doc->getAttributeString("name", "");
    const int64_t tileWidth = readTMXInteger(doc, "tilewidth", ctx.tileWidth);
    const int64_t tileHeight = readTMXInteger(doc, "tileheight", ctx.tileHeight);
    const int64_t spacing = readTMXInteger(doc, "spacing", 0), margin = readTMXInteger(doc, "margin", 0);
    // The bounds are checked in 64 bits before the casts to int below, and they keep sums such as
    // tile width plus spacing small in convertTiledImage. A spacing or margin of 0 is the ordinary
    // case; a tile size of 0 is refused because the grid is divided by it.
    if (tileWidth < 1 || tileWidth > LevelLimits::kTileSize || tileHeight < 1 || tileHeight > LevelLimits::kTileSize ||
        spacing < 0 || spacing > LevelLimits::kTileSize || margin < 0 || margin > LevelLimits::kTileSize) {
        sceneLog(LL_ERROR,
                 "Error: tileset '%s' has tiles of %lldx%lld, spacing %lld and margin %lld (tiles 1..%d, spacing "
                 "and margin 0..%d).\n",
                 name.c_str(), static_cast<long long>(tileWidth), static_cast<long long>(tileHeight),
                 static_cast<long long>(spacing), static_cast<long long>(margin), LevelLimits::kTileSize,
                 LevelLimits::kTileSize);
        return finish(-1);
    }
    // Neither tilecount nor columns is handed on: createSheetTileSet gets just the image and the
    // tile size, so a wrong value in the file does no more than show up in the log.
    if (doc->hasAttribute("tilecount"))
        sceneLog(LL_INFO, "tileset '%s' tilecount: %d (ignored)\n", name.c_str(),
                 clampToInt(readTMXInteger(doc, "tilecount", 0)));
    if (doc->hasAttribute("columns"))
        sceneLog(LL_INFO, "tileset '%s' columns: %d (ignored)\n", name.c_str(),
                 clampToInt(readTMXInteger(doc, "columns", 0)));
    // Past these two lines firstGID is a real id of at least 1, which the tile names and the range
    // check on tile ids both build on.
    if (firstGID == -1) firstGID = getValidGlobalID(-1, 1);
    if (firstGID < 1) return finish(-1);
    // The first id keeps tilesets of the same name apart: "ground" at 257 gives
    // "groundOV8TEGID257", and a second "ground" at 513 gives "groundOV8TEGID513".
    const String tileName = name + "OV8TEGID" + String(std::to_string(firstGID).c_str());

    // From here the cursor stands one level down, among the children. An embedded tileset shares
    // its cursor with the map, so an exit from the loop has to call nodeParent first, or the
    // caller would go on reading at the wrong depth.
    if (!doc->nodeChild()) return finish(-1);
    int index = -1;
    int alphaMod = 255;
    String element;
    do {
        doc->nodeGetName(element);
        if (element == "properties") {
            int alpha = 255;
            // The value is only remembered here and applied when the sheet's image is loaded, so
            // the properties must come before the image element to have an effect. Outside 0..255
            // the earlier value stands.
            if (readTMXProperty(doc, "ov8te_alphamod", alpha) == 0) {
                if (alpha >= 0 && alpha <= 255) alphaMod = alpha;
                else sceneLog(LL_WARNING, "Warning: ov8te_alphamod %d of tileset '%s' lies outside 0..255 (ignored).\n", alpha, name.c_str());
            }
        } else if (element == "tileoffset" || element == "grid" || element == "terraintypes" ||
                   element == "transformations" || element == "wangsets") {
            sceneLog(LL_INFO, "%s found (ignored).\n", element.c_str());
        } else if (element == "tile") {
            // A tile that arrives while no tileset exists yet starts a collection. After a sheet
            // image index is already set, and the same branch then merely adds that tile's
            // animation to the sheet.
            if (index < 0) {
                if (checkTile(static_cast<unsigned int>(firstGID)) >= 0) {
                    doc->nodeParent();
                    sceneLog(LL_ERROR, "Error: firstgid %d is already occupied, aborting.\n", firstGID);
                    return finish(-1);
                }
                auto* set = new (std::nothrow) TileSet(firstGID, STT_COLLECTION);
                if (!set) Internal::fatalError("Out of memory for TileSet allocation.");
                tileSets.push_back(set);
                index = static_cast<int>(tileSets.size()) - 1;
                updateTileSetMetadata(set, external, tsxMode, SSM_INTERNAL, tsxArchive, tsxDir, tsxName, sourceText, "",
                                      "", "");
            }
            // continue in a do-while still evaluates nodeNext, so a skipped element moves the
            // cursor on to its next sibling and cannot repeat itself.
            if (!doc->hasAttribute("id")) continue;
            const int64_t id = readTMXInteger(doc, "id", -1);
            // Keeps firstGID + id within SCENE_GID_MASK, so loadTile can add the two without a
            // check of its own. With firstgid 1000 the highest id let through is the mask minus
            // 1000.
            if (id < 0 || id > static_cast<int64_t>(SCENE_GID_MASK) - firstGID) {
                sceneLog(LL_WARNING, "Warning: tile id %lld of tileset '%s' lies outside the GID space (skipped).\n",
                         static_cast<long long>(id), name.c_str());
                continue;
            }
            loadTile(doc, static_cast<int>(id), index, firstGID, fileCtx, tileName);
        } else if (element == "image" && index < 0) {
            if (!doc->hasAttribute("source")) continue;
            const bool keyed = doc->hasAttribute("trans");
            const uint32_t key = readTMXHex(doc->getAttributeString("trans", ""));
            eSceneStorageMode imageMode = SSM_DISK;
            String imageArchive, imageName, imageDir;
            detectSourceMode(doc->getAttributeString("source", ""), fileCtx, imageMode, imageArchive, imageName, imageDir);
            int imageID = -1;
            if (imageMode == SSM_CDC) {
                imageID = loadOwnImageBlock(imageArchive, imageName);
                if (imageID <= 0) {
                    sceneLog(LL_ERROR, "Error: could not load image '%s' from CDC '%s'.\n", imageName.c_str(),
                             imageArchive.c_str());
                    continue;
                }
            } else {
                const String path = joinPath(imageDir, imageName);
                imageID = loadOwnImageFile(path);
                if (imageID <= 0) {
                    sceneLog(LL_ERROR, "Error: could not load image file '%s'.\n", path.c_str());
                    continue;
                }
            }
            if (spacing != 0 || margin != 0) {
                const Image* image = Main::Instance()->IImageMgr()->get(imageID);
                // The margin lies on both sides, so an image 32 pixels wide with a margin of 16
                // has no room left for a tile. The image was loaded just above and belongs to no
                // tileset yet, so it is closed here.
                if (2 * margin >= image->getWidth() || 2 * margin >= image->getHeight()) {
                    sceneLog(LL_ERROR, "Error: margin %lld of tileset '%s' leaves nothing of its %dx%d image.\n",
                             static_cast<long long>(margin), name.c_str(), image->getWidth(), image->getHeight());
                    Main::Instance()->IImageMgr()->close(imageID);
                    continue;
                }
                // The recorded name is the one a save writes the repacked sheet under.
                if (convertTiledImage(imageID, static_cast<int>(tileWidth), static_cast<int>(tileHeight),
                                      static_cast<int>(spacing), static_cast<int>(margin)) == 0)
                    imageName = name + "-ov8scene.png";
            }
            // The key and the alpha are set after the repacking because convertTiledImage may have
            // put a new image behind imageID; set earlier, they would go to the image it closes.
            if (keyed) applyColourKey(imageID, key);
            if (alphaMod != 255) Main::Instance()->IImageMgr()->get(imageID)->setAlphaMod(alphaMod);
            const int gid = createSheetTileSet(imageID, tileName, firstGID, static_cast<int>(tileWidth),
                                               static_cast<int>(tileHeight));
            if (gid < 1) continue;
            // createSheetTileSet answers with a global id, while the metadata and any tile
            // elements that follow need the position in tileSets, so the id is looked up again.
            index = checkTile(static_cast<unsigned int>(gid));
            if (index < 0) {
                sceneLog(LL_ERROR, "Error: TileSet validation failed for GID %d.\n", gid);
                continue;
            }
            updateTileSetMetadata(tileSets[static_cast<size_t>(index)], external, tsxMode, imageMode, tsxArchive, tsxDir,
                                  tsxName, sourceText, imageMode == SSM_CDC ? imageArchive : String(),
                                  imageMode == SSM_DISK ? imageDir : String(), imageName);
        }
    } while (doc->nodeNext());
    doc->nodeParent();
    tileSetIndex = index;
    return finish(index);
}

// Reads the children of one tile element: an animation goes into the tileset under the local
// tileID, an image into a collection under the global id. Trouble with a single child skips that
// child only; -1 is returned just for a bad tileSetIndex. The cursor ends on the tile element it
// started from.
int Scene::PIMPL::loadTile(XML* doc, int tileID, int tileSetIndex, int firstGID, TMXImportContext& ctx,
                           const String& tileSetTileName) {
    if (tileSetIndex < 0 || tileSetIndex >= static_cast<int>(tileSets.size())) return -1;
    TileSet& set = *tileSets[static_cast<size_t>(tileSetIndex)];
    if (!doc->nodeChild()) return tileSetIndex;
    String element, frameName;
    do {
        doc->nodeGetName(element);
        if (element == "animation") {
            AnimatedTiles animation;
            bool outside = false;
            if (doc->nodeChild()) {
                do {
                    if (!doc->nodeGetName(frameName) || frameName != "frame" || !doc->hasAttribute("tileid") ||
                        !doc->hasAttribute("duration"))
                        continue;
                    const int frame = clampToInt(readTMXInteger(doc, "tileid", 0));
                    // Only a sheet can be checked, since its tile count is already known; a
                    // collection is still growing, and a frame may name a tile that comes later.
                    // In a sheet of 16 tiles frame 15 is accepted, while frame 16 drops the whole
                    // animation, not just that frame.
                    outside = outside || (set.type == STT_TILESET && (frame < 0 || frame >= set.tileCount));
                    // Both lists grow together, one entry per accepted frame. saveTile walks them
                    // with a single index and relies on their equal length.
                    animation.frameTileIDs.push_back(frame);
                    animation.frameDurations.push_back(clampToInt(readTMXInteger(doc, "duration", 0)));
                } while (doc->nodeNext());
                doc->nodeParent();
            }
            if (outside) {
                sceneLog(LL_WARNING, "Warning: animation of tile %d names a frame outside its sheet (dropped).\n",
                         tileID);
            } else if (!animation.frameTileIDs.empty()) {
                set.animations[tileID] = animation;
            }
        } else if (element == "image" && set.type == STT_COLLECTION) {
            if (!doc->hasAttribute("source")) continue;
            // -1 stands for no key. The mask to 24 bits keeps a real colour from ever being
            // negative: ff00ff becomes 16711935.
            const int key = doc->hasAttribute("trans") ? static_cast<int>(readTMXHex(doc->getAttributeString("trans", "")) & 0xFFFFFF) : -1;
            const int width = clampToInt(readTMXInteger(doc, "width", 0));
            const int height = clampToInt(readTMXInteger(doc, "height", 0));
            const String source = doc->getAttributeString("source", "");
            if (tool()->fileCheckExtension(source, "tsx")) {
                sceneLog(LL_INFO, "tileset/tile/image names tileset '%s' (ignored)\n", source.c_str());
                continue;
            }
            String name = tileSetTileName + "-" + baseName(source);
            // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "~" + String in a Release build.
            if (tileNameTaken(name)) name.append(1, '~').append(std::to_string(tileID).c_str());
            const int tile = loadResourceAsTile(source, ctx, name, width, height, key);
            if (tile < 0) continue;
            const int gid = firstGID + tileID;
            // The count goes up only for a new id. If the file lists the same tile id twice, the
            // later image takes over the entry and tileCount stays as it was.
            auto entry = set.tiles.find(gid);
            if (entry == set.tiles.end()) {
                entry = set.tiles.emplace(gid, 0).first;
                ++set.tileCount;
            }
            // The entry it replaces is closed, so no Tile is left without a tileset.
            Main::Instance()->ITileMgr()->impl()->holdIn(entry->second, tile);
            sceneLog(LL_INFO, "TileSet Collection '%s' with global ID '%d' loaded from '%s' (%s)\n",
                     tileSetTileName.c_str(), gid, source.c_str(), ctx.fromArchive ? "CDC" : "disk");
        } else if (element == "image") {
            sceneLog(LL_INFO, "tileset/tile/image found but TileSet is not a collection (ignored)\n");
        } else {
            sceneLog(LL_INFO, "tileset/tile/%s found (ignored)\n", element.c_str());
        }
    } while (doc->nodeNext());
    doc->nodeParent();
    return tileSetIndex;
}

// Expects the cursor on the tileset element and leaves it there: nodeCreate steps into the new
// node, so each one is matched by a nodeParent, one per frame and then two for animation and tile.
// Tiles without an animation are not written, and with none at all the result is still 0.
int Scene::PIMPL::saveTile(XML* doc, int tileSetIndex) {
    if (tileSetIndex < 0 || tileSetIndex >= static_cast<int>(tileSets.size())) return -1;
    const auto& animations = tileSets[static_cast<size_t>(tileSetIndex)]->animations;
    // By local id, so that saving what was read writes the same file.
    Vector<int> ids;
    for (const auto& entry : animations) ids.push_back(entry.first);
    std::sort(ids.begin(), ids.end());
    for (const int id : ids) {
        doc->nodeCreate("tile");
        doc->setAttributeInt("id", id);
        doc->nodeCreate("animation");
        const AnimatedTiles& a = animations.at(id);
        for (size_t i = 0; i < a.frameTileIDs.size(); ++i) {
            doc->nodeCreate("frame");
            doc->setAttributeInt("tileid", a.frameTileIDs[i]);
            doc->setAttributeInt("duration", a.frameDurations[i]);
            doc->nodeParent();
        }
        doc->nodeParent();
        doc->nodeParent();
    }
    return 0;
}

// Wraps the tileset file in a one-element document holding just firstgid and source, so that
// loadTMXTileSet reads it by the same path as a map's external tileset. Returns the first global
// id, not the index in tileSets, or a negative value on failure.
int Scene::PIMPL::loadTSXTileSet(const String& source, const String& dir, bool fromArchive, const String& archivePath,
                                 int gid) {
    const int g = getValidGlobalID(gid, 1);
    if (g <= 0) return -1;
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    const int wrapperID = documents->create(kWrapperName, 0);
    if (wrapperID < 0) return wrapperID;
    XML* wrapper = documents->get(wrapperID);
    if (!wrapper || !wrapper->nodeFirst() || !wrapper->nodeCreate("tileset")) {
        documents->close(wrapperID);
        return -1;
    }
    // The id is settled before the wrapper is written, so the loader sees an explicit firstgid and
    // the value returned at the end is the one the tiles were given.
    wrapper->setAttributeInt("firstgid", g);
    wrapper->setAttributeString("source", source);
    TMXImportContext ctx;
    ctx.doc = wrapper;
    ctx.scene = owner;
    ctx.log = defaultLog();
    // Kept by where they are now, as everything a level reads.
    ctx.fromArchive = fromArchive;
    ctx.archivePath = fromArchive ? resolvedPath(archivePath) : String();
    ctx.baseDir = fromArchive ? ctx.archivePath : resolvedPath(dir);
    // Read for a level, its archive references resolve as the map's; else as this file's own.
    if (readingLevel) ctx.sameLevelAs(*readingLevel);
    else if (fromArchive) ctx.setLevelArchive(archivePath);
    else ctx.mapDir = ctx.baseDir;
    int index = -1;
    const int r = loadTMXTileSet(wrapper, ctx, index);
    documents->close(wrapperID);
    return r == -1 ? -1 : g;
}

// Repacks a spaced sheet into one whose tiles touch and puts the new image's id into imageID.
// Returns 0 on success, -1 without a surface, -2 when the sizes fit no tile and -3 when the new
// image can't be made. After a failure imageID still names the old image, which stays open.
int Scene::PIMPL::convertTiledImage(int& imageID, int width, int height, int spacing, int margin) {
    ImageMgr* images = Main::Instance()->IImageMgr();
    Image* image = images->get(imageID);
    SDL_Surface* from = image ? image->getSurface() : nullptr;
    if (!from) return -1;
    if (width < 1 || height < 1 || spacing < 0 || margin < 0) return -2;
    // The last column has no gap after it, so one spacing is added before dividing. An image 69
    // wide with tiles of 16, spacing 1 and margin 1 gives (69 + 1 - 2) / 17 = 4 columns. A partial
    // column at the edge is cut off by the division, and a margin too large for the image ends
    // below 1 and is refused.
    const int64_t columns = (int64_t{from->w} + spacing - 2 * int64_t{margin}) / (width + spacing);
    const int64_t rows = (int64_t{from->h} + spacing - 2 * int64_t{margin}) / (height + spacing);
    if (columns < 1 || rows < 1) return -2;
    // Never wider or taller than the image it comes from.
    SDL_Surface* to = SDL_CreateSurface(static_cast<int>(columns * width), static_cast<int>(rows * height), from->format);
    if (!to) return -3;
    // The pixels of an indexed image are palette entries, so the new surface needs the same
    // palette to keep its colours. Other formats have none and skip this.
    if (SDL_Palette* palette = SDL_GetSurfacePalette(from)) SDL_SetSurfacePalette(to, palette);
    Uint32 key = 0;
    const bool keyed = SDL_GetSurfaceColorKey(from, &key);
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_GetSurfaceBlendMode(from, &blend);
    // Copied as the pixels are: neither blended nor keyed out.
    SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
    if (keyed) SDL_SetSurfaceColorKey(from, false, 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // With tiles of 16, spacing 1 and margin 1, the tile in column 2 of row 1 is read at
            // (35, 18) and written at (32, 16).
            const SDL_Rect source = {margin + c * (width + spacing), margin + r * (height + spacing), width, height};
            SDL_Rect target = {c * width, r * height, width, height};
            SDL_BlitSurface(from, &source, to, &target);
        }
    // The source gets its blend mode and key back because it remains in use if loading the new
    // image fails below. The key can be given to both surfaces unchanged, as they share one pixel
    // format.
    SDL_SetSurfaceBlendMode(from, blend);
    if (keyed) {
        SDL_SetSurfaceColorKey(from, true, key);
        SDL_SetSurfaceColorKey(to, true, key);
    }
    // The old image is still open under its own name at this point, so the new one asks for a free
    // name. Closing the old one only after made has proved valid is what leaves the caller a
    // usable image on failure.
    const int made = images->loadFromSurface(to, freeImageName(image->getName()));
    SDL_DestroySurface(to);
    if (made <= 0) return -3;
    images->close(imageID);
    imageID = made;
    return 0;
}

}  // namespace Orvalith
