#pragma once
// Scenes: a stack of numbered layers drawn in one viewport. A layer is a tile layer (a grid of
// global tile IDs), an image layer (one image, possibly repeated) or an object layer (scene
// objects); each has its own position (its camera), features, alpha and parallax ratio. The
// SceneMgr creates, finds, renames and deletes scenes; a scene owns its layers and tilesets.
//
// Layer IDs: the layer in slot i (counting from 0) has the ID i + 1. Slots are never renumbered
// and the slot list only grows: closing a layer empties its slot. "No layer" below means an ID
// below 1, above the slot count, or an empty slot.
//
// Draw order: the layers are drawn and updated bottom to top in the scene's draw order, which a
// layer's ID does not decide alone. A layer created or added in code goes just below the first
// layer of a higher ID in the draw order, or on top when there is none, so layers made in code
// draw lower IDs first. A level read from a file draws its layers in the order the file lists
// them, whatever their IDs (the map editor keeps a layer's ID when the layer is moved). A layer
// created later in such a scene takes its place by the same rule as in code, so a layer closed
// and created again under its ID may come back at another height: in a level listing the IDs 2,
// 3, 1, creating layer 1 again puts it at the bottom (below 2), creating layer 3 again on top.
// Scene::save writes the layers in draw order, each under its own ID.
//
// Per frame: Scene::update once per logic step (cameras, layer updates, position capture,
// animated tiles) and Scene::render once per rendered frame, inside a screen's render callback.
// A layer with SLF_SMOOTHSCROLL is drawn at the fraction of the logic period gone by
// (Main::getLogicTime): between its last two logic positions, and each of its objects between
// the place it had when the layer's update reached it (just before its update hook) and its place
// now. So an object moved in its own update hook is drawn between its last two logic positions;
// one moved before Scene::update, or on a layer without the flag, is drawn where it is, stepping
// at the logic rate. Hooks and callbacks run inside these passes may
// call any scene operation; closing a layer or the scene from inside a pass is deferred to the
// end of the pass (the layer is not visited any more), and a layer created inside a pass takes
// part from the next pass on. They may also run an update or render of the same scene (a message
// box stepping the scene behind it): it runs as usual, and objects closed meanwhile are deleted
// only when the outermost update ends. Every other kit call that runs application code on a scene
// (a layer's update or render the application runs itself, a level load, a physics sweep with a
// tile rule, a close or clear running destructors, a call asking an application's layer its size
// or type) is a pass in the same way: a layer or the scene closed from that code goes when the
// outermost such call returns. Main::Terminate called from any of them does nothing but log an
// error.
//
// Thread-safety: every class and call of this file is for the application thread only, but the
// SceneLayerObject calls its comment names, which guard the layer's object list.

#include <Orvalith/Log.h>
#include <Orvalith/Object.h>
#include <Orvalith/Types.h>

#include <SDL3/SDL_rect.h>

#include <cstdint>

namespace Orvalith {

class Scene;
class SceneObject;
struct SceneTriggerEvent;
class ISceneObjectFactory;

enum eSceneLayerType : int {
    SLT_NONE = 0,    // no layer; createLayer refuses it
    SLT_TILE = 1,    // SceneLayerTile
    SLT_OBJECT = 2,  // SceneLayerObject
    SLT_IMAGE = 3    // SceneLayerImage
};

// Feature bits of a layer; a layer whose feature set is 0 is "disabled".
enum eSceneLayerFeature : unsigned int {
    SLF_LOOPX = 0x001,         // repeats horizontally: no clamping on X, tiles wrap
    SLF_LOOPY = 0x002,         // repeats vertically
    SLF_UPDATE = 0x008,        // Scene::update runs the layer's camera and its update
    SLF_RENDER = 0x020,        // Scene::render draws the layer (when its alpha is not 0)
    SLF_SMOOTHSCROLL = 0x040,  // rendering interpolates the layer and its objects ("Per frame")
    SLF_PAUSE = 0x100          // update, camera and position requests skip the layer
};

enum eSceneCameraMode : int {
    SCM_MANUAL = 0,      // moved only by position requests; a new layer's mode
    SCM_AUTOSCROLL = 1,  // moves by speedX/speedY pixels per second
    SCM_SNAP = 2,        // follows the target without smoothing
    SCM_SMOOTH = 3,      // follows the target with damping
    SCM_DEADZONE = 4,    // follows when the target leaves the dead zone
    SCM_OFFSET = 5       // follows with an offset the offset callback gives
};

// Debug overlays; colours are 0xRRGGBBAA.
enum eSceneDebugOverlay : unsigned int {
    SDO_NONE = 0,
    SDO_OBJECT_AABB = 1,      // default 0x00FF00FF
    SDO_TILE_GRID = 2,        // default 0xFF400060
    SDO_TRIGGER_AABB = 4,     // default 0x00FFFFFF
    SDO_CAMERA_DEADZONE = 8   // default 0x00FFFF80
};

// Where a tileset came from.
enum eSceneStorageMode : int { SSM_DISK = 0, SSM_CDC = 1, SSM_INTERNAL = 2 };
// A tileset is one sheet of equal tiles (one Tile resource) or a collection (one Tile per tile).
enum eSceneTileSetType : int { STT_TILESET = 0, STT_COLLECTION = 1 };

// Global tile IDs: the low 28 bits name the tile (0: no tile), the top 4 bits are flags.
constexpr unsigned int SCENE_GID_MASK = 0x0FFFFFFFu;
constexpr unsigned int SCENE_GID_FLAGS = 0xF0000000u;
constexpr unsigned int SCENE_GID_FLIP_H = 0x80000000u;
constexpr unsigned int SCENE_GID_FLIP_V = 0x40000000u;
// Swaps the tile's axes before the other flips; the transposed tile keeps its bottom-left corner
// on its cell's (its object's).
constexpr unsigned int SCENE_GID_FLIP_D = 0x20000000u;
constexpr unsigned int SCENE_GID_TRANSFORMED = 0x10000000u;

// A layer camera's parameters (the same order and types as the layer's own camera fields). A new
// layer has the defaults below, which getCameraParams returns; a value-initialised
// SceneCameraParams{} (every field 0, clamp false) is not them. A following camera aims at the
// target's box position + targetAnchor * its size - screenAnchor * the effective viewport's size.
struct SceneCameraParams {
    float deadzoneX, deadzoneY;  // stored and printed, not used by the camera; default 0
    float deadzoneW, deadzoneH;  // dead-zone size in screen pixels around the screen anchor; 0
    float speedX, speedY;        // autoscroll speed, pixels per second; default 0
    float damping;               // smoothing rate per second; 0: none; default 0
    bool clamp;                  // keep the camera inside its bounds; default true
    float targetAnchorX, targetAnchorY;  // followed point of the target, fraction of its size; 0.5
    float screenAnchorX, screenAnchorY;  // where that point goes, fraction of the viewport; 0.5
};

// Handed to a layer's update and render and to its callbacks; filled anew (zeroed) per call.
struct SceneLayerContext {
    int layerID;
    eSceneLayerType layerType;
    SDL_Rect viewport;            // the scene's effective viewport
    float positionX, positionY;   // the position the layer culls and tiles with
    float interpolation;          // render of a layer with SLF_SMOOTHSCROLL: the fraction; else 1.0
    float deltaTime;              // update: seconds of this step; render: 0
    int targetID;                 // render: the screen ID (0 the default screen); update: 0
    int alpha;                    // 0..255
    int snapMode;                 // 1: floor screen positions to whole pixels
    float originX, originY;       // world point shown at the viewport's top-left corner
    union {
        struct {  // filled by a tile layer's render
            int firstColumn, firstRow;
            int cellWidth, cellHeight;
            int visibleColumns, visibleRows;
        } tile;
        struct {  // filled by an object layer's passes
            int objectCount;
            SceneObject* currentObject;
            float objectX, objectY, objectWidth, objectHeight, objectRotation;
            float objectScreenX, objectScreenY;
            int objectDataValid;
        } object;
    };
};

using SceneLayerCallback = void (*)(const SceneLayerContext&);
using SceneTriggerCallback = void (*)(const SceneTriggerEvent&, void*);
using SceneCameraOffsetCallback = bool (*)(Scene*, int layerID, SDL_FPoint* offset, void* userData);

// A layer of a scene. The kit's kinds are SceneLayerTile, SceneLayerObject and SceneLayerImage;
// an application may derive its own layer and hand it to Scene::addLayer, where it is drawn and
// updated as an "other" layer (the scene decides a layer's kind by the kit's own classes, not by
// getType).
class ORV_API SceneLayer : public CMemAllocator {
public:
    class PIMPL;

    // Both callbacks null; a private part with that name and the defaults.
    explicit SceneLayer(const String& name);
    virtual float getTotalWidth() const;   // world width in pixels
    virtual float getTotalHeight() const;  // world height in pixels
    virtual ~SceneLayer();
    virtual eSceneLayerType getType() const = 0;
    // One logic step / one drawing of the layer; 0 or a negative code. Each calls the matching
    // end callback with its context at its end, when set.
    virtual int update(Scene* scene, SceneLayerContext& context) = 0;
    virtual int render(Scene* scene, SceneLayerContext& context) = 0;

    void setOnUpdateCallback(SceneLayerCallback callback);
    void setOnRenderCallback(SceneLayerCallback callback);
    SceneLayerCallback getOnUpdateCallback() const;
    SceneLayerCallback getOnRenderCallback() const;

    PIMPL* impl() const { return pImpl; }

protected:
    SceneLayerCallback onUpdateEnd = nullptr;
    SceneLayerCallback onRenderEnd = nullptr;

private:
    PIMPL* pImpl;
    SceneLayer(const SceneLayer&) = delete;
    SceneLayer& operator=(const SceneLayer&) = delete;
};

// A grid of cells, each one global tile ID, drawn at a fixed cell size through the scene's
// tilesets. cells[row][column] addresses one contiguous row-major block; null without a grid.
class ORV_API SceneLayerTile : public SceneLayer {
public:
    class PIMPL_Tile;

    // A grid of rows x columns cells of 0 when both are above 0 and the grid stays within 2^28
    // cells; otherwise no grid. Running out of memory is fatal.
    SceneLayerTile(const String& name, int rows, int columns);
    ~SceneLayerTile() override;
    float getTotalWidth() const override;   // columns x cell width
    float getTotalHeight() const override;  // rows x cell height
    eSceneLayerType getType() const override;
    // Runs the update callback; 0.
    int update(Scene* scene, SceneLayerContext& context) override;
    // Draws the visible cells (wrapping on looping axes) and the tile-grid overlay, then runs the
    // render callback: 0; -1 without a grid or with width or height 0 (nothing drawn or run).
    int render(Scene* scene, SceneLayerContext& context) override;

    int getCellWidth() const;
    int getCellHeight() const;
    int getWidth() const;   // columns
    int getHeight() const;  // rows
    // Store a value above 0 (true); 0 or less is refused (false).
    bool setCellWidth(int width);
    bool setCellHeight(int height);
    // False when a grid exists, rows or columns are not above 0, the grid would exceed 2^28
    // cells, or memory runs out; else a grid filled with value.
    bool allocateCells(int rows, int columns, unsigned int value);
    // False without a grid; frees it and sets the width to 0 (the height is kept).
    bool freeCells();
    // -1 for row or column selects every row or column. False without a grid or out of range.
    bool setCellValue(int row, int column, unsigned int value);
    // Copies the grid and cell sizes into dest (giving it a grid of this size when it has none);
    // false for null dest, no grid here, or different sizes.
    bool clone(SceneLayerTile* dest);
    // A grid, width and height not 0, both cell sizes above 0.
    bool isValid() const;

    // The visible cell range at a position: first column, end column (exclusive), first row, end
    // row (exclusive), start x, end x, start y, end y in pixels, cell width, cell height.
    struct Range {
        int firstColumn, endColumn, firstRow, endRow;
        int startX, endX, startY, endY;
        int cellWidth, cellHeight;
    };
    Range calculateVisibleRange(const SDL_Rect& viewport, float x, float y) const;
    // Draws one cell's tile with its bottom on the cell's bottom; tileIndex carries the GID flags.
    // 0; -1791 when no tile resource has that ID.
    int cellRender(int column, int row, float x, float y, int alpha, int tileID, unsigned int tileIndex,
                   int targetID);
    // Logs "Map size ..."; ready below 0 omits the tileset suffix. -254 without a grid, else 0.
    int info(signed char ready, eLogLevel level);

    PIMPL_Tile* tileImpl() const { return pImplTile; }

    // The grid, read directly by the level files and the physics helpers; null without one.
    unsigned int** cells = nullptr;

private:
    PIMPL_Tile* pImplTile;
};

// Draw orders of an object layer (labels "index", "topdown", "feet", "z", "z_feet"). Each later
// key breaks ties of the earlier ones; the insertion number makes every order total. Any other
// value draws as SOR_INDEX.
enum eSceneObjectRenderOrder : int {
    SOR_INDEX = 0,    // insertion order
    SOR_TOPDOWN = 1,  // y, floor(x), insertion
    SOR_FEET = 2,     // y + height, floor(x), insertion
    SOR_Z = 3,        // z, insertion; z is the property "ov8te_z", else "z", else 0
    SOR_Z_FEET = 4    // z, y + height, floor(x), insertion
};

// An object layer: scene objects with a spatial grid and triggers.
//
// Objects added or closed at any time (also from object hooks, trigger callbacks and other
// threads) are queued; the object set changes only at the end of each update pass, at the start
// of each render pass and at the start of every query made outside the update pass. A closed
// object is deleted at the end of the scene update that follows its removal (the outermost one
// when updates nest through hooks), so a pointer from the layer stays valid until then.
//
// Thread-safety: addObject, closeObject, the lookups, queryRegion, setSpatialGridCellSize and
// setOnTriggerEvent may be called from any thread; update, render and the object hooks run on
// the application thread. Teardown waits until no such operation runs.
class ORV_API SceneLayerObject : public SceneLayer {
public:
    class PIMPL_Object;

    // cellSize: the spatial grid's cell size in pixels (0 or less: 64). A new layer draws in
    // SOR_TOPDOWN. Running out of memory for the private part is fatal.
    SceneLayerObject(const String& name, int cellSize);
    // Waits for running operations, then deletes every object the layer still holds.
    ~SceneLayerObject() override;
    eSceneLayerType getType() const override;
    // Runs each live object's update hook (in insertion order), the triggers (only when
    // context.layerID is above 0, as Scene::update sets it) and the update callback, all inside
    // the update pass, then applies the queued adds and closes. Always 0;
    // context.object.objectCount receives the count.
    int update(Scene* scene, SceneLayerContext& context) override;
    // Applies the queues, draws the objects of the visible region in the draw order, then runs
    // the render callback. Always 0; context.object.objectCount receives the number drawn.
    int render(Scene* scene, SceneLayerContext& context) override;

    // The layer's world size (reported by getTotalWidth/getTotalHeight); returns 1.
    int setSize(float width, float height);
    // Stored without checks.
    void setRenderOrderMode(eSceneObjectRenderOrder mode);
    eSceneObjectRenderOrder getRenderOrderMode() const;

    // Queues the object and returns its ID: its own when not 0, else the next automatic one (from
    // 16384, skipping IDs in use; wraps back to 16384 after the largest). From then on the layer
    // owns it. -1, the caller keeping the object, for null, a layer being torn down, an object
    // already accepted by a layer (live, queued or waiting for deletion), or an explicit ID a live
    // or queued object holds (with a warning). The sync that applies the add drops and deletes
    // (with a warning) an object whose box is not valid or too large for the spatial grid, or
    // whose ID is taken by then (an object closed in the same sync still holds its ID).
    int addObject(SceneObject* object);
    // Marks the live object with that ID and queues its removal: 1 (also when it was marked
    // before), or 0 when there is no such object or the layer is being torn down.
    int closeObject(int id);
    // The object with that ID, or null. Inside the update pass queued objects are not visible yet
    // and a closed object is still returned until the next sync.
    SceneObject* getObjectByID(int id);
    // The number of live objects; 0 while the layer is being torn down.
    int getObjectCount();
    // The first live, unmarked object in insertion order whose type (name) equals the text byte
    // for byte; null for an empty text or none.
    SceneObject* findFirstByType(const String& type);
    SceneObject* findFirstByName(const String& name);
    // Empties out, then appends every such object in insertion order (nothing for an empty text).
    void findAllByType(const String& type, Vector<SceneObject*>& out);
    void findAllByName(const String& name, Vector<SceneObject*>& out);
    // The unmarked objects whose box strictly overlaps {x, y, x + w, y + h}, sorted by ID (then by
    // address); empty for a negative size or while the layer is being torn down.
    void queryRegion(float x, float y, float w, float h, Vector<SceneObject*>& out);
    // Rebuilds the grid with cells of that size (0 or less: 64) and logs it.
    void setSpatialGridCellSize(int size);
    // The layer's trigger callback.
    void setOnTriggerEvent(SceneTriggerCallback callback, void* userData);

    PIMPL_Object* objectImpl() const { return pImplObject; }

private:
    PIMPL_Object* pImplObject;
};

// An image layer: one image drawn at the layer position, possibly repeated.
class ORV_API SceneLayerImage : public SceneLayer {
public:
    class PIMPL_Image;

    explicit SceneLayerImage(const String& name);
    // Closes the layer's image.
    ~SceneLayerImage() override;
    // The image's size when it was set; 0 without an image.
    float getTotalWidth() const override;
    float getTotalHeight() const override;
    eSceneLayerType getType() const override;
    // Runs the update callback; 0.
    int update(Scene* scene, SceneLayerContext& context) override;
    // Draws the image at the layer position, repeated on the looping axes to cover the viewport
    // (at most 8192 copies per axis), with the context's alpha as the image's alpha modulation
    // (which it keeps). 0; also 0 without drawing or callback for a non-looping layer scrolled
    // past its image; -1 without an image with pixels.
    int render(Scene* scene, SceneLayerContext& context) override;
    // The ID of the layer's image; 0 without one.
    int getImageID() const;
    // Shows the image (the layer owns it from then on and closes it when deleted); false when it
    // does not exist or has no pixels. An image shown before is not closed.
    bool setImage(int imageID);
    // Where the image came from, as the level files record it; returns the mode.
    eSceneStorageMode getSource(String& name, String& archive, String& directory, eSceneStorageMode& mode) const;
    void setSource(const String& name, const String& archive, const String& directory, eSceneStorageMode mode);

    PIMPL_Image* imageImpl() const { return pImplImage; }

private:
    PIMPL_Image* pImplImage;
};

class ORV_API Scene : public ObjectBase {
public:
    class PIMPL;

    // Made by SceneMgr::create only.
    Scene(unsigned int id, const String& name);
    // clear(), then frees everything that is left.
    ~Scene() override;

    int info(int layerID) override;  // layerID: that layer only, else every layer; returns 1
    const String& getName() const override;
    int getID() const override;

    // The map size in pixels: the largest layer (warns when no tile size is found).
    int getWidth() const;
    int getHeight() const;

    // Saves the scene as a level: the map ("<name>.tmx" in path's directory, made when missing)
    // with the tilesets, images and object templates it needs beside it; or, with archivePath,
    // every one of them as a block of that archive (made when missing), the map as the block
    // "<name>.tmx". <name> is path's file name without its extension ("levels/world" and
    // "levels/world.xml" give levels/world.tmx, also beside a directory levels/world); a path
    // ending in '/' or '\\' names a directory, and <name> is then the level name, made one file
    // name ('/', '\\' and control characters become '_', as does a leading '.'). levelName
    // (empty: the scene's name) is written into the map. consolidate writes every tileset and
    // image anew instead of naming the files they were read from; a save into an archive writes
    // into it everything the level read from disk, which its map cannot name. A block of another
    // archive is named "cdc://<archive file name>/<block>" only where a reader of the saved map
    // reaches that very archive file by that name (the map's own archive, else a file beside the
    // map, else one in the working directory); otherwise the save writes it anew as it writes
    // what was made in code. Files on disk are
    // named relative to the document naming them, unless the level's own document named them by
    // an absolute path. Only the map is replaced: every other file or block takes its own name, or
    // the next one derived from it ("_<first GID>", "_2", ...), that holds nothing or exactly the
    // bytes it would write; a name a symbolic link holds is never taken, whatever it leads to. A plain save on disk names each template file the level was read with
    // where it lies, as it names tileset files, while that file holds what was read and the map
    // names the tileset it names at that same file; every other template is written beside the map
    // (into the archive), naming the tilesets as the map names them: as the level read it, or for
    // a template made in code from the first object that names it. A template's tileset that the
    // map did not list, read from the template's own tileset file, is listed in the map. Each
    // templated object is written as what differs from its template, or whole (logged) when it
    // lacks something of it (its type, name, tile or a property) or has another shape kind. The
    // layers are written in draw order, each with its ID. Each file is written whole or not at
    // all, and the map is written last, only when every file it names was written: a save that
    // cannot write one of them (a full disk) leaves the map as it was, removes the files and
    // directories it made and returns the write's code.
    // Into an archive every block of the save goes in as one change, all of it or, when any
    // write fails, nothing: the archive holds what it held before.
    // 0 saved; 1 the map was saved but names something the save had nothing to write for (a
    // tileset without tiles or image; logged); -511 empty path, no layer, or into an archive a
    // map block name ("<name>.tmx") longer than 63 characters (logged, nothing written); -255 the
    // map document could not be made; the archive manager's code, or -24 for an archive that may
    // only be read, before anything is written; -767 a file could not be written; the failed block
    // write's or table save's code; the map write's code; for an archive the save made, -568 when
    // something else was made at its path meanwhile, -724 when it could not be put there.
    int save(const String& path, const String& levelName, const String& archivePath, bool consolidate);

    // ---- Layer slots ----------------------------------------------------------------------------

    // type 0: the number of slots, empty ones included; else the layers of that kind.
    int getLayerCount(eSceneLayerType type) const;
    // Creates a layer of a kit kind in slot layerID (-1: the lowest empty slot, appended when
    // none is free; an ID past the end appends at most 16 slots), drawn just below the first
    // layer of a higher ID in the draw order (on top when none). p1, p2: columns and rows of a
    // tile layer (below 1 counts as 1), the grid cell size of an object layer (below 1: 64). The
    // layer ID; -511 type 0; -510 unknown type; -1 occupied slot, ID 0 or below -1, or more than
    // 16 slots to append. A refused call appends no slot.
    int createLayer(const String& name, eSceneLayerType type, int layerID, int p1, int p2);
    // Takes ownership of a layer made by the application, as createLayer places it. The layer
    // ID; -511 null; -1 as createLayer, or a layer already held by a slot.
    int addLayer(SceneLayer* layer, int layerID);
    // Deletes the layer and empties its slot (true, also for an empty slot); false for an ID
    // outside the slots. Inside a pass (see the top of this file) the deletion waits for its end.
    bool closeLayer(int layerID);
    // Deletes every tileset and layer (slots stay), forgets the clamp warnings and the dates. True.
    bool clear();
    // The layer's kind; an application's own layer gives what getType reports unless that names
    // a kit kind (then 0); 0 for no layer.
    eSceneLayerType getLayerType(int layerID) const;
    // The layer when it is of that kit kind; null otherwise.
    SceneLayerTile* accessLayerTile(int layerID);
    SceneLayerObject* accessLayerObject(int layerID);
    SceneLayerImage* accessLayerImage(int layerID);
    // True when the layer is the kit's object layer.
    bool isObjectLayer(int layerID) const;

    // ---- Layer settings (false / -1 / null for no layer) ------------------------------------------

    bool getLayerName(int layerID, String& out) const;
    // False also for an empty name; names are not checked for uniqueness.
    bool setLayerName(int layerID, const String& name);
    // bits 0 disables the layer (true). Otherwise sets or clears each named bit: true only when
    // every requested change took place (a bit already in that state counts as not taken).
    // Turning Render on turns Update on; Update, Render and SmoothScroll on a tile layer need its
    // tiles validated against the scene's tilesets first. Changing LoopX or LoopY recomputes the
    // effective viewport from the viewport and this layer; showing or hiding the layer (Render)
    // recomputes it over every layer.
    bool setLayerFeatures(int layerID, eSceneLayerFeature bits, bool on);
    unsigned int getLayerFeatures(int layerID) const;  // 0 for no layer
    // Pause / resume every enabled layer; true when every needed change took place.
    bool pause();
    bool resume();
    // Clamped to 0..255.
    bool setLayerAlphaMod(int layerID, int alpha);
    // -1791 ID outside the slots; -1790 empty slot.
    int getLayerAlphaMod(int layerID) const;
    // Any values; 0 on an axis takes the layer out of the linked-layer scheme on that axis.
    bool setLayerParallaxRatio(int layerID, float x, float y);
    // 0, or -1 for no layer; null pointers are skipped.
    int getLayerParallaxRatio(int layerID, float* x, float* y) const;
    // Null clears the callback.
    bool setLayerOnUpdateEnd(int layerID, SceneLayerCallback callback);
    bool setLayerOnRenderEnd(int layerID, SceneLayerCallback callback);
    SceneLayerCallback getLayerOnUpdateEnd(int layerID) const;
    SceneLayerCallback getLayerOnRenderEnd(int layerID) const;

    // ---- Scene settings ---------------------------------------------------------------------------

    void setOnTriggerEvent(SceneTriggerCallback callback, void* userData);
    // The factory the level reader creates typed objects through; stored without checks (null
    // clears it). The scene does not own it.
    void setObjectFactory(ISceneObjectFactory* factory);
    ISceneObjectFactory* getObjectFactory() const;
    // 0xRRGGBBAA filled under the layers; 0 switches the fill off. True.
    bool setBackgroundColor(unsigned int rgba);
    unsigned int getBackgroundColor() const;
    String getCreationDate() const;
    String getModificationDate() const;
    // 1: layers floor their screen positions to whole pixels, so that a renderer that filters
    // textures leaves no seams between tiles drawn at fractional positions; 0 (the default):
    // positions as they are. Any value is stored and handed to the layers.
    void setSnapMode(int mode);
    int getSnapMode() const;
    // bits 0 does nothing. True.
    bool setDebugOverlay(eSceneDebugOverlay bits, bool on);
    // bits 0: true when no overlay is on; else true when every given bit is on.
    bool isDebugOverlayEnabled(eSceneDebugOverlay bits) const;
    // Only single bits 1, 2, 4, 8 (else false / 0).
    bool setDebugOverlayColor(eSceneDebugOverlay bit, unsigned int rgba);
    unsigned int getDebugOverlayColor(eSceneDebugOverlay bit) const;

    // ---- Tilesets ----------------------------------------------------------------------------------

    // Tilesets map global tile IDs (GIDs: the low 28 bits of a cell) to Tile resources; a tileset
    // lies within GIDs 1..0x0FFFFFFF and owns its Tiles. Each creation logs a "creating" line and
    // indents the lines that follow it; a refusal changes nothing and leaves the caller's
    // resources with the caller. Tile layers waiting for tiles are validated afresh.
    //
    // A tileset of a Tile (a sheet: its cells are the GIDs firstGID onwards) or of an Image (taken
    // over by a new Tile named after it with "OV8TETS" and the image ID in hexadecimal: a
    // collection of one). firstGID -1: the GID after every one held. An image for a GID a
    // collection holds replaces that GID's Tile. The first GID; -1790 no such Tile; -1791 no
    // such image; -511 another kind of resource; -1 the range is taken or beyond 28 bits,
    // firstGID is 0 or below -1, or the image belongs to another resource or has no pixels.
    int createTileSet(int resourceID, int firstGID);
    // The same of the Tile block (a sheet) or else the Image block (a collection of one) named
    // resource in the CDC archive file archive; a block already open elsewhere gives resources
    // of their own (named with "~N"). The archive is released again. The first GID; the archive
    // manager's code when it cannot be opened; -1 or the creation's code (logged) when no such
    // block exists or the tileset cannot be made; -1 for an archive path that is not a regular
    // file. A resource ending in ".tsx" names the tileset document of that name in the archive,
    // read as a level reads its tilesets: the first GID; -1 when it (or the archive) cannot be
    // read or the range is refused; the XML manager's code as for a ".tsx" file below.
    int createTileSet(const String& archive, const String& resource, int firstGID);
    // The same of a PNG or BMP file (extension in lower case): a sheet of tileWidth x tileHeight
    // cells whose Tile is named after the file with "OV8TEGID" and the GID, or with a size of -1
    // a collection of one. The source is recorded as the file's directory and name. The first
    // GID; -1 for another extension, a path that is not a regular file or a refused range; the
    // image manager's code when the file cannot be read. A ".tsx" file is read as a level reads
    // its tilesets (tile sizes from the file, the size arguments unused): the first GID; -1 when
    // it cannot be read or placed; the XML manager's code when it cannot make its reading
    // document (-255 while the application holds one named "dummy_wrapper").
    int createTileSetFromFile(const String& path, int firstGID, int tileWidth, int tileHeight);
    // Every query below takes any GID of a tileset and ignores the flag bits.
    // Removes the tileset holding gid and closes its Tiles; tile layers that were ready and
    // used it lose their features (logged). Always 1; nothing happens for gid 0 or below.
    int closeTileSet(int gid);
    // The Tile drawn for gid (a sheet's own Tile; animations not applied); -1 gid 0; -2 no
    // tileset holds it; -3 the collection has no Tile for it.
    int getTileResourceID(int gid) const;
    // STT_TILESET or STT_COLLECTION; -1 for gid 0 or a GID no tileset holds.
    int getTileSetType(int gid) const;
    // Where the tileset holding gid came from (a tileset from an archive has no directory):
    // 1; 0 with the outputs untouched when no tileset holds gid.
    int getTileSetSource(int gid, eSceneStorageMode& mode, String& dir, String& name) const;
    // Records where it came from: 1; 0 when no tileset holds gid.
    int setTileSetSource(int gid, eSceneStorageMode mode, const String& dir, const String& name);

    // ---- Layers and images ----------------------------------------------------------------------------

    // Draws layer layerID (0: every layer, in draw order) into the empty image imageID, at
    // world position 0 (no camera, parallax or repetition): image layers blitted whole, tile layers
    // cell by cell, over the background colour; only layers with Render and alpha above 0 are
    // drawn. 0; -1791 layerID out of range; -255 the image missing or holding pixels; -254
    // nothing to export; -253 no surface.
    int exportLayerToImage(int layerID, int imageID);
    // The same into a PNG file (".png" appended when missing). 0; the image manager's codes;
    // exportLayerToImage's codes; -252 the file could not be written.
    int exportLayerToFile(int layerID, const String& file);
    // Builds layer layerID (an existing empty slot) from the image: with tileWidth or tileHeight
    // below 1 an image layer showing a copy; else a tile layer whose tiles are the image's
    // distinct tile-sized blocks (blocks differing in fewer than tileWidth x tileHeight x (1 -
    // accuracy / 100) pixels count as one; accuracy clamped to 1..100), gathered into a new
    // tileset. Transparent blocks and blocks of colorKey (-1 none; compared with raw pixels)
    // become empty cells; the generated images get that colour key. The layer is named name, or
    // "ImportedLayer-" and the scene's name. 0; -1791 slot out of range; -255 slot occupied;
    // -1790 image missing or without pixels; -511 image size not a multiple of the tile size;
    // -1789 copy not made; -251 copy not accepted or tileset not created; -253 no tile found;
    // -252 tileset image not found; -1533 tile not created or not given the image; -1534 tileset
    // image not created; -1535 tileset surface not created.
    int importLayerFromImage(int layerID, int imageID, const String& name, int tileWidth, int tileHeight,
                             float accuracy, int colorKey);
    // The same from a BMP or PNG file; also the image loader's codes.
    int importLayerFromFile(int layerID, const String& file, const String& name, int tileWidth, int tileHeight,
                            float accuracy, int colorKey);

    // ---- Viewport and positions -------------------------------------------------------------------

    // Stores the viewport and recomputes the effective viewport over every layer: cut to the
    // smallest drawn (Render) layer that does not loop on that axis; a hidden layer cuts nothing.
    // False for null.
    bool setViewport(SDL_Rect* rect);
    // The effective viewport; false for null.
    bool getViewport(SDL_Rect* rect) const;
    // Moves the layer (its world point at the viewport's top-left corner) and the layers linked
    // to it; a move puts the layer's camera back to manual. Helpers: PH_CENTER, PH_LEFT/PH_TOP,
    // PH_RIGHT/PH_BOTTOM align with the viewport, PH_KEEP keeps the axis, others are absolute. A
    // tile layer stays within 0..(its size - the effective viewport) on an axis that does not loop.
    // 1 moved; 0 nothing moved or paused; -1791 ID outside the slots; -1790 empty slot; -255
    // image layer without a size; -254 tile layer whose tiles are not validated, or another kind.
    // Positions that are not finite are refused (nothing moves).
    int setLayerPosition(int layerID, const Position& x, const Position& y);
    // The live position; 0, -1791 ID outside the slots, -1790 empty slot.
    int getLayerPosition(int layerID, float* x, float* y) const;

    // ---- Camera (false for no layer) ----------------------------------------------------------------

    // Any value is stored, and getCameraMode returns it. A mode outside 0..5 prints as manual and
    // does not move the camera, but unlike SCM_MANUAL its layer does not follow its parallax
    // driver, and it counts as a layer with a camera for the coordinate calls given layer 0.
    bool setCameraMode(int layerID, eSceneCameraMode mode);
    // SCM_MANUAL for no layer.
    eSceneCameraMode getCameraMode(int layerID) const;
    // Dead-zone size and damping below 0 become 0; anchors are limited to 0..1.
    bool setCameraParams(int layerID, const SceneCameraParams& params);
    // False also for null params.
    bool getCameraParams(int layerID, SceneCameraParams* params) const;
    // Follows the object objectID of the object layer objectLayerID; false when it is not there
    // or is being destroyed.
    bool setCameraTarget(int layerID, int objectLayerID, int objectID);
    // Follows an object held by one of this scene's object layers; null clears the target.
    bool setCameraTarget(int layerID, SceneObject* object);
    bool clearCameraTarget(int layerID);
    // Manual mode, then moves the layer as setLayerPosition does with absolute values. Like every
    // move, it reaches the drawing at the end of the next update: frames drawn before that still
    // show the old place. With snap the jump is drawn from that update on without interpolation
    // (no frame between the old and the new place); without it a layer with SLF_SMOOTHSCROLL
    // glides there over the next logic period. True unless setLayerPosition would refuse the layer
    // with a negative code (a paused layer, or a move to where it is, is true).
    bool setCameraPosition(int layerID, float x, float y, bool snap);
    // Null (a new layer's setting): bounds of the layer's own size; else explicit bounds (negative
    // sizes become 0).
    bool setCameraBounds(int layerID, const SDL_FRect* rect);
    // False also for null or without explicit bounds.
    bool getCameraBounds(int layerID, SDL_FRect* rect) const;
    bool setCameraOffsetCallback(int layerID, SceneCameraOffsetCallback callback, void* userData);
    // Shakes the drawn position by up to amplitude pixels decaying over ms; amplitude <= 0 or ms
    // 0 clears the shake (true).
    bool setCameraShake(int layerID, float amplitude, unsigned int ms, float decay);
    bool clearCameraShake(int layerID);

    // ---- Coordinates --------------------------------------------------------------------------------
    // layerID above 0 names the layer; 0 picks the first rendered layer with a camera, else the
    // first rendered layer. They work on the live position (not the drawn one).

    // False outside the effective viewport (half-open) or for a layer without Render.
    bool screenToWorld(int sx, int sy, float* wx, float* wy, int layerID) const;
    // The cell (floored, neither limited to the map nor wrapped) of a tile layer.
    bool screenToCell(int sx, int sy, int* cx, int* cy, int layerID) const;
    // Any non-empty layer; no range check.
    bool worldToScreen(float wx, float wy, float* sx, float* sy, int layerID);
    // As screenToWorld / screenToCell at the mouse position.
    bool mouseToWorld(float* wx, float* wy, int layerID) const;
    bool mouseToCell(int* cx, int* cy, int layerID) const;

    // ---- Passes -------------------------------------------------------------------------------------

    // One logic step of every layer (layerID 0 or less) or of one layer: autoscroll, layer
    // updates, following, position capture; then animated tiles advance (whatever layerID).
    // 0; -1791 layerID above the slot count; else the first negative layer result.
    int update(int layerID);
    // Draws every layer (layerID 0 or less) or one layer on the screen (0 the default screen),
    // clipped to the effective viewport, interpolated as "Per frame" at the top says. 0; -1791
    // layerID above the slot count; -511 screenID not a screen ID; -1790 no such screen; else the
    // first negative layer result. On a screen not shown yet the passes run and draw nothing (0).
    int render(int layerID, int screenID);

    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

class ORV_API SceneMgr : public ManagerBase {
public:
    class PIMPL;

    SceneMgr();
    // Warns about scenes left open, then deletes them.
    ~SceneMgr() override;

    // slots: the number of empty layer slots the scene starts with. The new ID; -511 invalid
    // name; -255 name in use; -254 ID already present or none left; -1535 the slots cannot be
    // allocated (more than INT_MAX, or more than the memory holds; logged, nothing is created).
    int create(const String& name, unsigned int slots) override;
    // Loads a level: a map document with the tilesets, images and templates it names, as a new
    // scene named after the file (or its ov8te_name). Objects with a type are made by factory
    // when one is given. The scene's ID (also when some tilesets or layers could not be read,
    // which the log lists); -511 empty path; -255 a path that is not a regular file or a document
    // over 128 MiB (logged, nothing read); the XML manager's code when the document cannot be
    // read (-255 also for a missing file); -253 an
    // orientation other than orthogonal; -251 sizes missing or out of range; -255 no map
    // element; the code of create when the name is taken; -1 no layer could be read, or the
    // factory, an object's initialize or a destructor the load ran closed the scene. The
    // document is closed again whatever the outcome; a failed load leaves nothing open.
    int loadFromFile(const String& path, ISceneObjectFactory* factory = nullptr);
    // The same from the XML block name of the archive file archiveFile (taken as given when it
    // exists, else with ".cdc" appended); references inside it name blocks of that same file:
    // documents "OV8_XML" blocks, images "OV8_IMAGE" blocks.
    // A block of the name wanted but of another type ("OV8_FILE" from Archive::blockAddFile) is
    // logged with the type needed. -511 empty path or name; -255 an archive path that is not a
    // regular file (logged, nothing opened); ArchiveMgr::load's codes (-668 a missing or
    // unreadable file); -1791 no "OV8_XML" block of that name.
    int load(const String& archiveFile, const String& name, ISceneObjectFactory* factory = nullptr);
    // The same from an open archive; -1791 when no archive has that ID (the XML manager's code,
    // met first).
    int load(int archiveID, const String& name, ISceneObjectFactory* factory = nullptr);
    // id 0 is the first scene (0x60000000); null when absent.
    Scene* get(int id);
    // id 0 closes every scene (true when there was one). A scene inside one of its passes (any kit
    // call running application code on it, see the top of this file) leaves the manager at once
    // and is deleted when the outermost of them ends. A scene
    // whose deletion is under way (the close comes from a destructor that deletion runs) is not
    // closed again: false for its ID, passed over by id 0, logged either way.
    bool close(int id) override;
    // The number of scenes.
    int getCount() const override;
    // 0; -502 invalid name; -1782 no such scene; -246 name in use.
    int setName(int id, const String& name) override;
    // Logs the manager and its scenes (-1 none, 0 every one, else that ID): 1; 0 without a
    // default log.
    int info(int arg) override;

    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
