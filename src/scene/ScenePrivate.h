#pragma once
// The private state of scenes and layers. The level reader and writer read and write these fields
// directly, so their order and types are kept as they are listed here.

#include <Orvalith/Scene.h>

#include <SDL3/SDL_surface.h>

#include <set>

#include "core/FacadeState.h"
#include "core/ObjectModel.h"

namespace Orvalith {

struct TMXImportContext;
class XML;

class SceneLayer::PIMPL {
public:
    explicit PIMPL(const String& layerName) : name(layerName) {}
    // Empties the name and sets every other field back to its default (the kind stays).
    void reset();

    String name;
    uint32_t features = 0;
    float parallaxX = 1.0f, parallaxY = 1.0f;
    int alpha = 255;
    uint32_t cellGridColor = 0x00FF00FF;
    float posX = 0.0f, posY = 0.0f;        // live position
    float logicX = 0.0f, logicY = 0.0f;    // captured at the end of the last update
    float prevX = 0.0f, prevY = 0.0f;      // captured at the end of the update before
    float renderX = 0.0f, renderY = 0.0f;  // what the last render used, shake excluded
    int maxOffsetX = 0, maxOffsetY = 0;    // largest tile overhang beyond a cell
    bool resetInterpolation = false;
    float totalWidth = 0.0f, totalHeight = 0.0f;
    int tileSetsReady = 0;
    int cameraMode = SCM_MANUAL;
    // Camera parameters, laid out as SceneCameraParams.
    float deadzoneX = 0.0f, deadzoneY = 0.0f, deadzoneW = 0.0f, deadzoneH = 0.0f;
    float speedX = 0.0f, speedY = 0.0f;
    float damping = 0.0f;
    bool clamp = true;
    float targetAnchorX = 0.5f, targetAnchorY = 0.5f, screenAnchorX = 0.5f, screenAnchorY = 0.5f;
    int targetLayerID = -1, targetObjectID = -1;
    bool hasBounds = false;
    SDL_FRect bounds = {0.0f, 0.0f, 0.0f, 0.0f};
    SceneCameraOffsetCallback offsetCallback = nullptr;
    void* offsetUserData = nullptr;
    bool shakeActive = false;
    float shakeAmplitude = 0.0f;
    uint32_t shakeDuration = 0;
    float shakeDecay = 5.0f;
    uint64_t shakeStart = 0;
    uint32_t shakeSeed = 0;

    // Which of the kit's layer classes built the layer (SLT_NONE: an application's own layer).
    // Only the kit's constructors set it; the scene never trusts getType for this.
    eSceneLayerType kind = SLT_NONE;
    // The scene whose slot took the layer (null before): a pass the application runs on the layer
    // itself is a pass of that scene.
    Scene* scene = nullptr;

    SceneCameraParams cameraParams() const;
    void setCameraParams(const SceneCameraParams& p);
    bool has(uint32_t bit) const { return (features & bit) != 0; }
};

class Scene::PIMPL : public PIMPL_O {
public:
    // One animated tile of a tileset: frames are local tile IDs (GID - firstGID), durations
    // milliseconds; both vectors have the same length, at least 1.
    struct AnimatedTiles {
        int currentFrame = 0;
        Vector<int> frameTileIDs;
        Vector<int> frameDurations;
        uint64_t lastTick = 0;
    };
    struct TileSet : public CMemAllocator {
        TileSet() = default;
        TileSet(int first, eSceneTileSetType kind);
        ~TileSet();  // closes the tileset's Tile resources
        int firstGID = 0;
        String sourceName;     // file or archive resource name
        String sourceArchive;  // archive file (CDC sources only)
        String sourceDir;      // directory of the file (DISK sources only)
        eSceneStorageMode storageMode = SSM_INTERNAL;
        // The level's document named the file by an absolute path, which a save then keeps; any
        // other path a save writes relative to the map.
        bool sourceNamedAbsolute = false;
        eSceneTileSetType type = static_cast<eSceneTileSetType>(-1);
        int tileCount = 0;
        UnorderedMap<int, AnimatedTiles> animations;  // by local tile ID
        UnorderedMap<int, int> tiles;  // key (0 for a sheet, the GID in a collection) -> Tile ID

        // Whether the tileset holds that GID (flags off).
        bool holds(unsigned int id) const;
        // One past the largest GID the tileset holds or counts.
        int64_t end() const;
        // The lowest GID of first..last the tileset holds, or -1.
        int64_t lowestIn(int64_t first, int64_t last) const;
    };

    PIMPL(Scene* scene, uint32_t id, const String& name);
    ~PIMPL() override;

    Scene* owner;
    int version = 0;
    SDL_Rect viewport = {0, 0, 320, 200};
    SDL_Rect effectiveViewport = {0, 0, 320, 200};
    uint32_t backgroundColor = 0;
    Vector<SceneLayer*> layerSlots;
    Vector<TileSet*> tileSets;
    std::set<uint64_t, std::less<uint64_t>, stl_allocator<uint64_t>> clampWarnings;
    String creationDate, modificationDate;
    // The next layer and object ids of the map the level was read from (0 for none): the editor
    // hands out ids from these, and ids below them may be retired, so a save never goes back.
    int readNextLayerID = 0, readNextObjectID = 0;
    int snapMode = 0;  // set only by the application (setSnapMode)
    uint32_t debugOverlays = 0;
    uint32_t debugOverlayColors[4] = {0x00FF00FF, 0xFF400060, 0x00FFFFFF, 0x00FFFF80};
    ISceneObjectFactory* objectFactory = nullptr;
    SceneTriggerCallback onTriggerEvent = nullptr;
    void* onTriggerUserData = nullptr;

    // The object of each template the level was read with, by the reference its objects name,
    // as the template's document gives it (owned): a save writes these templates as they were read
    // and each placement as what differs from its template.
    UnorderedMap<String, SceneObject*> templates;
    // Where a tileset document lies, as a tileset read from it records it.
    struct SourceFile {
        eSceneStorageMode mode = SSM_INTERNAL;
        String archive;  // CDC only
        String dir;      // DISK only
        String name;
    };
    // Whether set was read from the tileset document at file (not from an image, nor embedded).
    static bool readFrom(const TileSet* set, const SourceFile& file);
    // A template document as the level read it from a file: where, its bytes, and the tileset file
    // its `tileset` names when the level's tileset was read from that very file (mode SSM_INTERNAL
    // when it names none, name empty when another tileset stood in for it).
    struct TemplateFile {
        String path;
        Vector<unsigned char> bytes;
        SourceFile tileSet;
    };
    // Each template document the level read from a file, by reference: while that file still
    // holds exactly those bytes and the map names its tileset at that same file, a plain save on
    // disk names it where it lies instead of writing its own.
    UnorderedMap<String, TemplateFile> templateFiles;
    void dropTemplates();
    // The level load in progress (null outside one): the tileset files it reads through the
    // scene's own calls resolve their archive references as its map does.
    const TMXImportContext* readingLevel = nullptr;

    // Passes in progress (update and render nest through hooks). While above 0, layers closed
    // wait in retired and the scene's own deletion waits for the outermost pass to end.
    int passDepth = 0;
    Vector<SceneLayer*> retired;
    bool deleteAfterPass = false;
    // Set when the deletion starts: a close from a destructor it runs must not delete it again.
    bool deleting = false;

    // The order layers are drawn and updated in, bottom first: every layer a slot holds, once.
    // Layers made in code take their places by ID (placeLayer); a level read from a file keeps the
    // order of its file. The entry of a layer closed during a pass stays (no longer drawn) until
    // the outermost pass ends, so that closing never shifts a walk under a hook.
    struct DrawEntry {
        int id;
        SceneLayer* layer;
        uint64_t pass;  // the outermost pass the layer was placed in; 0 outside any pass
    };
    Vector<DrawEntry> drawOrder;
    uint32_t drawInsertions = 0;  // entries inserted so far: a walk sees when positions moved
    uint64_t passNumber = 0;      // outermost passes begun so far

    // ---- Slots (the model) ----
    int slotCount() const { return static_cast<int>(layerSlots.size()); }
    // The layer of an ID, or null for no layer.
    SceneLayer* layerAt(int layerID) const {
        return layerID >= 1 && layerID <= slotCount() ? layerSlots[static_cast<size_t>(layerID - 1)] : nullptr;
    }
    static eSceneLayerType kindOf(const SceneLayer* layer) { return layer ? layer->impl()->kind : SLT_NONE; }
    // What a layer's virtuals report: the application's code when it made the layer, or a kind of
    // its own.
    static float totalWidthOf(const SceneLayer* layer) {
        return Internal::callApplication([layer] { return layer->getTotalWidth(); });
    }
    static float totalHeightOf(const SceneLayer* layer) {
        return Internal::callApplication([layer] { return layer->getTotalHeight(); });
    }
    static eSceneLayerType reportedTypeOf(const SceneLayer* layer) {
        return Internal::callApplication([layer] { return layer->getType(); });
    }
    int determineLayerIndex(int layerID);
    bool isLayerSlotOccupied(int index) const { return layerSlots[static_cast<size_t>(index)] != nullptr; }
    bool updateFeature(int index, uint32_t bit, bool on, const char* label, bool adjust);
    int resolveInputLayerIndex(int layerID) const;
    // The layer a coordinate query works on, or null.
    const SceneLayer* inputLayer(int layerID) const;
    void getMapDimensions(int& width, int& height, int& tileWidth, int& tileHeight) const;
    // Deletes a layer now, or after the pass when one is in progress (its slot is emptied first).
    void retireLayer(int index);
    void deleteLayer(SceneLayer* layer);
    // Marks one more pass; endPass deletes what waited and reports whether the scene must go (never
    // while its deletion is under way). Only ScenePass pairs them, so that a pass ends as its scope
    // does, also when application code throws out of it.
    void beginPass() {
        Internal::enterKitPass();
        if (passDepth++ == 0) ++passNumber;
    }
    bool endPass();
    // Puts a new layer into the empty slot index and into the draw order, just below the first
    // drawn layer of a higher ID (on top when there is none).
    void placeLayer(int index, SceneLayer* layer);
    // The layers of ids, in that order, at the bottom of the draw order; the others above them in
    // their order. IDs of no layer, and repeated IDs, are passed over.
    void orderLayers(const Vector<int>& ids);
    // Calls visit(id, layer) for the layer layerID (above 0), or else for every layer in draw
    // order. Hooks that visit runs may close and create layers: a closed layer is not visited any
    // more; a pass's own walks (inPass) leave the layers created during the pass to the next one,
    // so that a layer replacing itself cannot keep a pass going. No allocation.
    template <typename Visit>
    void walkDrawOrder(int layerID, bool inPass, Visit&& visit) {
        if (layerID > 0) {
            if (SceneLayer* layer = layerAt(layerID)) visit(layerID, layer);
            return;
        }
        for (size_t i = 0; i < drawOrder.size(); ++i) {
            const DrawEntry entry = drawOrder[i];
            if (layerAt(entry.id) != entry.layer || (inPass && entry.pass == passNumber)) continue;
            const uint32_t insertions = drawInsertions;
            visit(entry.id, entry.layer);
            if (drawInsertions != insertions) i = drawPosition(entry.layer, i);
        }
    }
    // Where the layer's entry is now (fallback when it has none).
    size_t drawPosition(const SceneLayer* layer, size_t fallback) const;

    // ---- Resources the model reads ----
    // The size of an image layer's image when it exists and has pixels.
    static bool imageLayerSize(const SceneLayerImage* layer, int& width, int& height);
    // The name of an image layer's image, or "Unknown".
    static String imageLayerName(const SceneLayerImage* layer);
    void infoTileSets(Log* log) const;
    // The size of a Tile resource's tiles; false when there is no such tile.
    static bool tileSize(int tileID, int& width, int& height);
    // The world box of the object a camera follows; false when that object layer holds no live
    // object of that ID.
    bool followTargetBox(int objectLayerID, int objectID, SDL_FRect& box);
    // The background fill and the dead-zone overlay of a render pass.
    void fillBackground(const SDL_Rect& e, int screenID) const;
    void drawDeadzone(const SceneLayer* layer, const SDL_Rect& e, int screenID) const;

    // ---- Tilesets ----
    // The index of the first tileset holding gid (flags off), or -1.
    int checkTile(unsigned int gid) const;
    // That tileset, or null.
    TileSet* findTileSet(unsigned int gid) const;
    // A first GID for count tiles: gid itself when no tileset holds any GID of the range, or for
    // -1 the GID after every one held; -1 (logged) for a collision or a range beyond 28 bits,
    // -1 (silent) for 0 or below -1.
    int getValidGlobalID(int gid, int count) const;
    // The Tile and the tile information (flags, and the 0-based cell of a sheet) drawn for gid,
    // its animation applied: 0; -1 no tileset holds it; -1790 a collection without its Tile or
    // an animation frame outside the tileset; -1791 a sheet without its Tile. No allocation.
    int getTileResource(unsigned int gid, int& tileID, unsigned int& tileInfo) const;
    // The size of one tile of a tile object's Tile; false (both 0) when it has none.
    bool resolveTileObjectNativeSize(SceneObject* object, float& width, float& height) const;
    // 0 ready (overhang gathered); -3 a GID no tileset holds (logged; the layer loses its
    // features); -255 no tile layer in that slot.
    int validateTileLayer(int layerID);
    // Whether the sheets hold every tile ID of 1..top, each of a tile no larger than the cell, and
    // no collection holds one of them.
    bool tilesUpToFit(unsigned int top, int cellWidth, int cellHeight) const;
    // Validates every tile layer whose ready flag equals ready; the number that changed state.
    int validateLayers(bool ready);
    void advanceAnimations(uint64_t now);
    Vector<unsigned int> validationBuffer;  // reused by validateTileLayer

    // ---- Making tilesets ----
    // createTileSet of an image with its source recorded: for DISK the directory and file name
    // of path, for CDC path as the archive.
    int createImageCollection(int imageID, int gid, const String& path, eSceneStorageMode mode);
    // A new Tile showing the image a level names by source (an archive's Tile block as it is),
    // named tileName ("~N" added when in use), cut into cells of tileWidth x tileHeight (whole
    // below 1), colorKey 0xRRGGBB unless -1; -1 (logged) on failure, nothing left open.
    int loadResourceAsTile(const String& source, TMXImportContext& ctx, const String& tileName, int tileWidth,
                           int tileHeight, int colorKey);
    // A sheet tileset at gid whose new Tile (tileName, "~N" added when in use) takes the image
    // over, cut into cells of tileWidth x tileHeight: its first GID, or -1 (logged) with the
    // image closed and nothing left open.
    int createSheetTileSet(int imageID, const String& tileName, int gid, int tileWidth, int tileHeight);
    static bool tileNameTaken(const String& name);
    // base, or base with "~N" when an image has that name.
    static String freeImageName(const String& base);
    // Records a tileset's source: the tileset file's when fromTSX, else its image's.
    static void updateTileSetMetadata(TileSet* set, bool fromTSX, eSceneStorageMode tsxMode,
                                      eSceneStorageMode imageMode, const String& tsxArchive, const String& tsxDir,
                                      const String& tsxName, const String& tsxOtherName, const String& imageArchive,
                                      const String& imageDir, const String& imageName);
    // The same for the tileset holding gid, as its image's source; nothing when none holds it.
    void updateTileSetMetadataAfterCreation(int gid, eSceneStorageMode mode, const String& archive, const String& dir,
                                            const String& name);

    // Stand-alone images a level names, each its own however often a file or block is named
    // (an open name gets "~N"): the image's ID, or 0 or below when it cannot be loaded. A
    // path that is not a regular file is not opened.
    static int loadOwnImageFile(const String& path);
    static int loadOwnImageBlock(const String& archive, const String& name);

    // ---- Level reader ----
    // opacity (alpha), visible, parallax and repeat of a layer element at the cursor.
    static void parseCommonLayerAttributes(XML* doc, SceneLayer* layer);
    // One ov8te_ layer property, the cursor on its `property`: true when name is one of the
    // nine layer properties (also when its value is missing), false otherwise.
    static bool processOV8TEProperty(XML* doc, const String& name, SceneLayer* layer);
    // The `properties` child at the cursor of a layer element; objectLayer, when given, also takes
    // the two object layer properties.
    static void readLayerProperties(XML* doc, SceneLayer* layer, SceneLayerObject* objectLayer);
    // The layer element at the cursor as a tile, image or object layer: 0 loaded, -1 failed
    // (logged, nothing of it left). layerID receives the element's id once read.
    int loadTMXLayer(TMXImportContext& ctx, int& layerID);
    int loadTMXImageLayer(TMXImportContext& ctx, int& layerID);
    int loadTMXObjectGroup(TMXImportContext& ctx, int& layerID);
    // The object element at the cursor onto object: only the attributes and children present
    // change it. False (logged) when a shape holds more points than a level may give.
    bool parseTMXObjectNode(XML* doc, SceneObject* object);
    // A tile object without a size takes its tile's; its y moves up by that height when the
    // element placed it (hasY) by its bottom edge.
    void sizeTileObject(SceneObject* object, bool hasY) const;
    // A new object (the factory's for type, else the template's type) holding what the template
    // reference gives; null (logged) when it cannot be read. Each template is read once a load.
    SceneObject* loadTMXObjectTemplate(TMXImportContext& ctx, const String& reference, const String& type);
    SceneObject* readTemplate(TMXImportContext& ctx, const String& reference);
    // The tileset a template's `tileset` names by source, resolved beside the template (or in its
    // archive): the one read from that very document, else that document read into the level
    // after every tileset it holds (file says where it lies); only when it cannot be read, the
    // first tileset read from a tileset file of its file name, else the first whose file or image
    // has its name without extension (file's name then empty). Null when none.
    const TileSet* templateTileSet(const TMXImportContext& ctx, const String& reference, const String& source,
                                   SourceFile& file);
    // The tileset definition at the cursor of doc (embedded, or naming a TSX by source): the
    // index of the tileset made in the list, or -1.
    int loadTMXTileSet(XML* doc, TMXImportContext& ctx, int& tileSetIndex);
    // The `tile` element at the cursor of doc (its animation, and its image in a collection) for
    // the tileset at tileSetIndex: tileSetIndex, or -1 when no tileset has that index.
    int loadTile(XML* doc, int tileID, int tileSetIndex, int firstGID, TMXImportContext& ctx,
                 const String& tileSetTileName);
    // The animated tiles of that tileset as `tile` children of the cursor element: 0, -1 bad index.
    int saveTile(XML* doc, int tileSetIndex);
    // The tileset file source (in dir, or a block of archivePath) as a tileset at gid (-1 the
    // next free): its first GID; -1; or the XML manager's code for the wrapper document.
    int loadTSXTileSet(const String& source, const String& dir, bool fromArchive, const String& archivePath, int gid);
    // The sheet image with tiles of width x height set spacing apart inside a margin, repacked
    // into a plain grid in memory: 0 with imageID the new image (the old one closed); -1 no
    // image; -2 no whole tile fits; -3 the new image could not be made. The pixels are copied as
    // they are, not blended.
    static int convertTiledImage(int& imageID, int width, int height, int spacing, int margin);

    // ---- Level writer ----
    // The state of one save (level/LevelWriter.h).
    struct SaveContext;
    bool initializeSaveContext(SaveContext& ctx, const String& path, const String& levelName,
                               const String& archivePath, bool consolidate);
    // Makes the map's directory, or opens the target archive and holds it: 0; the archive
    // manager's code; -24 an archive that may only be read (logged).
    int openSaveTarget(SaveContext& ctx);
    bool createXMLRoot(SaveContext& ctx);
    // The id an object is written with (unique across the map).
    int mapObjectID(SaveContext& ctx, const SceneObject* object);
    bool exportTileSets(SaveContext& ctx);
    // The tileset's reference in the map and, when it is written anew, its TSX with its images:
    // true when written (counted), false (logged) otherwise.
    bool exportTileSet(SaveContext& ctx, TileSet* set);
    bool exportLayers(SaveContext& ctx);
    bool exportTileLayer(SaveContext& ctx, SceneLayerTile* layer, int layerID);
    bool exportImageLayer(SaveContext& ctx, SceneLayerImage* layer, int layerID);
    bool exportObjectLayer(SaveContext& ctx, SceneLayerObject* layer, int layerID);
    // The template document of the object's reference (the template the level was read with,
    // else the object): false only when the document was made but cannot be reached (the object
    // is then left out).
    bool exportTemplate(SaveContext& ctx, SceneObject* object);
    // The template file the level read for reference, relative to the map, when a plain save on
    // disk names it where it lies: it still holds what was read, and the tileset it names is the
    // one of the tile of the template's object, read from that file and named by the map at it.
    // Else empty.
    String templateFileKept(const SaveContext& ctx, const String& reference, const SceneObject* object) const;
    // template, x, y and what differs from the object the template was built from: true; false
    // (logged, nothing written) when a placement cannot make that object of its template.
    bool writeTemplatePlacement(SaveContext& ctx, SceneObject* object);
    static void writeLayerCommonAttributes(SaveContext& ctx, SceneLayer* layer, int layerID);
    // Leaves the cursor on the `properties` element it opens.
    static void writeLayerCommonProperties(SaveContext& ctx, SceneLayer* layer);
    static void writeObjectShape(XML* doc, SceneObject* object);
    static void writeObjectProperties(XML* doc, SceneObject* object);
    // A `property` child of the cursor element: 0, -1 when it cannot be made.
    static int writeTMXProperty(XML* doc, const String& name, const String& value);
    static int writeTMXProperty(XML* doc, const String& name, int value);
    static int writeTMXProperty(XML* doc, const String& name, float value);
    // The writes of the map (last): 0, 1 written with errors, or the write's negative code.
    int finalizeSave(SaveContext& ctx);
    void cleanupSaveContext(SaveContext& ctx);
    // The name cut before "OV8TEGID", else before "OV8TETS".
    static String stripGIDSuffix(const String& name);

    // ---- References and paths ----
    // "cdc://" archive "/" resource: true with both parts; false, outputs untouched, otherwise.
    static bool parseCDCProtocol(const String& ref, String& archive, String& resource);
    // "cdc://" + the archive's file name + "/" + resource.
    static String buildCDCReference(const String& archivePath, const String& resource);
    // The text after the last '/' or '\'; the whole path without either.
    static String extractCDCFilename(const String& path);
    // Where a reference made by the document ctx describes lies: an archive reference, in any
    // document of the level, as the map's own (the level's archive when the reference names it
    // by the name the level was read by, or by a name leading to that very file; else a file
    // beside the map, else the file of that name in the working directory, made
    // absolute); any name inside a document read from an archive; else a file whose relative
    // directory lies under the document's directory. Every output is written.
    static void detectSourceMode(const String& ref, const TMXImportContext& ctx, eSceneStorageMode& mode,
                                 String& archive, String& name, String& dir);
    // target relative to the directory base ("." when they are the same); an absolute target or
    // an archive reference comes back unchanged.
    static String makeRelativePath(const String& base, const String& target);
    // The components of path without empty ones and "."; ".." removes the one before it.
    static void splitAndNormalizePath(const String& path, Vector<String>& parts);
    // A rooted path or one with a drive letter.
    static bool isAbsolutePath(const String& path);
    // The extension is exactly "png" or "bmp".
    static bool isImageFile(const String& path);
    // The name without a final ".png" or ".bmp".
    static String stripImageExtension(const String& name);
    // name + "." + ext unless its extension is ext (replace) or it has any extension (!replace).
    static String ensureExtension(const String& name, const String& ext, bool replace);
    // dir + "/" + name; name alone for an empty dir.
    static String joinPath(const String& dir, const String& name);
    // Whether two paths on disk name one place: both resolved as resolvedPath does.
    static bool samePath(const String& a, const String& b);
    // The path made absolute through the working directory, "/" standing in for one that
    // cannot be read; an absolute path as it is.
    static String absolutePath(const String& path);
    // Where path leads as the system reaches it: absolute, with the symbolic links, "." and ".."
    // of the part that exists resolved by the system ("link/.." is the link target's parent),
    // and those of the rest by name. An empty path is the working directory.
    static String resolvedPath(const String& path);
    // Whether path names a regular file (not a directory, FIFO or device, which could block).
    static bool isRegularFile(const String& path);

    // ---- Camera and positions ----
    void adjustViewport(int layerID);
    int setLayerPositionInternal(int layerID, const Position& x, const Position& y, bool request, const char* tag);
    static float calculateSpecialPosition(ePositionHelpers helper, float value, float layerSize, float viewSize,
                                          bool& aligned);
    int tryMove(int layerID, float value, bool axisX);
    void cascadePosition(int index, bool axisX, bool jump);
    static void resetLayerInterpolation(SceneLayer* layer, bool withRender);
    static int validateMapCoordinate(int coord, int size, bool wrap);
    void cameraStep(int index, float px, float py, float dx, float dy, bool smooth, float dt);
    bool followGoal(int index, float dt, float& dx, float& dy);
    static bool shakeOffset(SceneLayer::PIMPL& l, uint64_t now, float& ox, float& oy);
};

// A pass of a scene for as long as it lives: every kit call that runs application code and then
// goes on using the scene or its layers holds one, so that the closes that code makes (of a layer,
// of the scene) wait for the outermost pass to end; the scene closed meanwhile is deleted then.
// Null does nothing (a layer no scene holds).
class ScenePass {
public:
    explicit ScenePass(Scene* scene) : scene(scene) {
        if (scene) scene->impl()->beginPass();
    }
    explicit ScenePass(const Scene* scene) : ScenePass(const_cast<Scene*>(scene)) {}
    explicit ScenePass(const SceneLayer* layer) : ScenePass(layer ? layer->impl()->scene : nullptr) {}
    ~ScenePass() {
        if (scene && scene->impl()->endPass()) delete scene;
    }
    ScenePass(const ScenePass&) = delete;
    ScenePass& operator=(const ScenePass&) = delete;

private:
    Scene* scene;
};

// How a tile is drawn from a GID's flag bits, as the map editor shows it: the diagonal flag
// transposes the tile (swaps its axes) before the horizontal and vertical flips. A transpose is
// the tile mirrored top to bottom and then turned a quarter clockwise, so every combination is one
// flip and at most one quarter turn: H+D turns clockwise, V+D counter-clockwise.
struct GidTurn {
    double angle;  // 0 or 90 (degrees, clockwise, about the tile's middle)
    SDL_FlipMode flip;
    // How far a w x h tile drawn with this turn must move right and down. A quarter turn about
    // the middle leaves an h x w tile about that same middle, but the editor keeps a transposed
    // tile's bottom-left corner where the upright tile's was, as for every other tile: its middle
    // lies (h - w) / 2 further right and further down. Square tiles do not move.
    float shift(float w, float h) const { return angle != 0.0 ? (h - w) * 0.5f : 0.0f; }
};
inline GidTurn gidTurn(unsigned int gid) {
    const bool h = (gid & SCENE_GID_FLIP_H) != 0, v = (gid & SCENE_GID_FLIP_V) != 0;
    const auto flipOf = [](bool x, bool y) {
        return static_cast<SDL_FlipMode>((x ? SDL_FLIP_HORIZONTAL : 0) | (y ? SDL_FLIP_VERTICAL : 0));
    };
    if ((gid & SCENE_GID_FLIP_D) == 0) return {0.0, flipOf(h, v)};
    return {90.0, flipOf(v, !h)};
}

// Every line logged after an operation's first is indented by 2 until it returns.
class IndentedLines {
public:
    IndentedLines();
    ~IndentedLines();
    IndentedLines(const IndentedLines&) = delete;
    IndentedLines& operator=(const IndentedLines&) = delete;

private:
    Log* log;
};

// Writes one line to the default log. The scene's lines carry no leading line break.
void sceneLog(eLogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The 32-bit mixing hash of the camera shake noise.
inline uint32_t lowbias32(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}

// posmod(a, m): a mod m in 0..m-1 for m > 0.
inline int posmod(int a, int m) { return a >= 0 ? a % m : m - 1 - ((-(a + 1)) % m); }

}  // namespace Orvalith
