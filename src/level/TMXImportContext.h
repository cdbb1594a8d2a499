#pragma once
// The state of one level import, shared by every element reader: the map's sizes, the document
// and scene being read and filled, and where the level came from.

#include <Orvalith/Memory.h>

#include <cstdint>
#include <initializer_list>

#include "scene/ScenePrivate.h"

namespace Orvalith {

class XML;
class Scene;
class Log;
class SceneObject;

struct TMXImportContext {
    TMXImportContext() = default;
    // Deletes the template objects read for the load.
    ~TMXImportContext();
    TMXImportContext(const TMXImportContext&) = delete;
    TMXImportContext& operator=(const TMXImportContext&) = delete;

    int mapWidth = 0, mapHeight = 0;    // in tiles
    int tileWidth = 0, tileHeight = 0;  // in pixels
    int native = 0;                     // 1 once the map properties hold ov8te_version
    String levelName;
    XML* doc = nullptr;
    Scene* scene = nullptr;
    Log* log = nullptr;
    // The directory of the document being read; relative references resolve against it. A level
    // keeps it absolute, so that what it read stays found after the working directory moves.
    String baseDir;
    // The archive the document was read from (fromArchive set), used for references without
    // an archive of their own.
    String archivePath;
    bool fromArchive = false;
    // Where the level's map lies, which the archive references of every document the level reads
    // resolve against: the archive the map was read from (empty for a map on disk) and the map's
    // directory (a map on disk only). The archive is kept twice: as the file, resolved and
    // absolute, which opens it and tells it from any other; and by the name it was read by, the
    // last component of the path given, which a reference names it by: through a symbolic link
    // (levels.cdc -> levels-1.2.cdc) that is the link's name, not the file's.
    String levelArchive;
    String levelArchiveName;
    String mapDir;
    // Cells of the tile layers made so far, against the level's budget.
    int64_t cellsUsed = 0;
    // Object elements of the object layers read so far, refused ones too, against the level's budget.
    int64_t objectsUsed = 0;
    // Each template the level names, read once: a plain object holding what the template gives,
    // or null when it could not be read.
    UnorderedMap<String, SceneObject*> templates;
    // Each template read from a file, for the scene's templateFiles.
    UnorderedMap<String, Scene::PIMPL::TemplateFile> templateFiles;

    // The level's archive as read through path (".cdc" added already where the load adds it).
    void setLevelArchive(const String& path);
    // A document read for the level of other: its archive references resolve as other's do.
    void sameLevelAs(const TMXImportContext& other);
};

// The external tileset a document names by source (a map's `tileset`, or a template's) read into
// the scene at firstGID (-1: after every tileset it holds): an archive reference names that
// archive's block, any name in a document read from an archive a block of that archive, else a
// file beside the document (ctx's base directory). Its first GID, or a negative code (logged).
int loadExternalTileSet(Scene* scene, const TMXImportContext& ctx, const String& source, int firstGID);

// The block types a level's parts are read from in an archive: documents (maps, tileset files,
// templates), images, and the tiles a tileset may be made from.
namespace LevelBlocks {
inline constexpr char kDocument[] = "OV8_XML";
inline constexpr char kImage[] = "OV8_IMAGE";
inline constexpr char kTile[] = "OV8_TILE";
}  // namespace LevelBlocks

// After name was not found in an archive as a block of any of the types needed: when the archive
// holds a block of that name of another type (a file stored with Archive::blockAddFile, say),
// logs at error level which block that is, its type and the type the level needs it as, tagged
// "[SceneMgr]" when tagged. Nothing is logged otherwise: the reader's own line tells.
void explainBlockType(int archiveID, const String& name, std::initializer_list<const char*> needed,
                      bool tagged = false);
// The same for the archive file at archivePath, opened for the look and closed again.
void explainBlockType(const String& archivePath, const String& name, std::initializer_list<const char*> needed,
                      bool tagged = false);

// Something that is not a regular file (a FIFO or a device could block or never end), or a file
// larger than a level document may be: -255 (logged), refused like an unreadable file; 0 for any
// other path, a missing one too (the XML manager reports that).
int refuseLevelDocument(const String& path);
// The same for an archive that holds a level: only what is not a regular file is refused, since
// the archive's other blocks may make it of any size.
int refuseLevelArchive(const String& path);

// An integer attribute in decimal or "0x" hexadecimal, with an optional sign; the default when
// it is absent or does not begin with a number; beyond 63 bits the far end of int64_t.
int64_t readTMXInteger(XML* doc, const String& name, int64_t defaultValue);
// The same for the text of an attribute already at hand.
int64_t parseTMXInteger(const char* text, int64_t defaultValue);
// A value read in 64 bits, held to int's range.
inline int clampToInt(int64_t value) {
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int>(value);
}
// Hexadecimal colour text after an optional "#" or "0x"; 0 when it holds no digit.
uint32_t readTMXHex(const String& text);

// The text of the `property` element at the cursor: its `value`, else the element's text, where
// the map editor keeps a text of several lines; empty when it has neither.
String readTMXPropertyText(XML* doc);
// The value of the first `property` child named name of the cursor element: 0 found, -1 not
// found. A value that is absent or does not parse reads as the empty text, 0 or 0.0 (a text
// without `value` is the element's text). The cursor ends where it started.
int readTMXProperty(XML* doc, const String& name, String& value);
int readTMXProperty(XML* doc, const String& name, int& value);
int readTMXProperty(XML* doc, const String& name, float& value);

// Limits a level file must keep to before anything is made for it.
namespace LevelLimits {
constexpr int kMapSize = 65535;              // map width and height in tiles
constexpr int kTileSize = 4096;              // tile width and height in pixels
constexpr int64_t kLayerCells = 1 << 24;     // cells of one tile layer
constexpr int64_t kLevelCells = 1 << 26;     // cells of every tile layer of a level
constexpr int kLayerID = 4096;               // layer ids 1..kLayerID
constexpr int64_t kDocumentBytes = 128 << 20;
constexpr int64_t kObjects = 1 << 20;        // objects per level
constexpr size_t kShapePoints = 65536;       // points per polygon or polyline
}  // namespace LevelLimits

}  // namespace Orvalith
