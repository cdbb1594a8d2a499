#pragma once
// The state of one level save, shared by the map, layer, tileset and object writers, and the
// helpers through which every file or archive block of the save is written.

#include <Orvalith/Archive.h>
#include <Orvalith/Memory.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

#include "core/ToolPath.h"
#include "level/TMXImportContext.h"
#include "scene/ScenePrivate.h"
#include "storage/ArchiveChange.h"

namespace Orvalith {

class XML;
class Image;
class SceneObject;

using StringSet = std::set<String, std::less<String>, stl_allocator<String>>;

struct Scene::PIMPL::SaveContext {
    XML* document = nullptr;  // the map document while it is open
    int documentID = -1;
    String path;
    String levelName;
    String archivePath;
    bool consolidate = false;
    bool toArchive = false;
    // Raised by every failure the save goes on after; the save then reports "with errors".
    bool errorFlag = false;
    int mapPixelWidth = 0, mapPixelHeight = 0;
    int tileWidth = 0, tileHeight = 0;
    String directory;    // where the files go on disk
    String fileName;     // the map's name without extension
    String mapFilePath;  // the map document on disk
    int tileLayersWritten = 0, imageLayersWritten = 0, objectLayersWritten = 0, tileSetsWritten = 0;
    uint64_t startTick = 0;
    StringSet seenTemplates;
    // First GID of a tileset -> the source text the map names it by.
    Map<int, String> tileSetSources;
    // First GIDs of the tilesets the map names at the file or block they were read from.
    std::set<int, std::less<int>, stl_allocator<int>> tileSetsInPlace;

    // The archive the save holds open from the start to the end (into an archive only).
    int archiveID = -1;
    // Every block of the save goes into the archive as this one change, kept once the map is in.
    std::optional<ArchiveChange> change;
    // The code of the first file or block the map names that could not be written; the map is
    // then not written, and what the save wrote is taken back.
    int writeError = 0;
    // The files and directories this save made on disk, in the order it made them.
    Vector<String> madeFiles;
    Vector<Internal::MadeDirectory> madeDirectories;
    // Names of the files (or blocks) this save writes, so that no two of them share one.
    StringSet takenNames;
    // A template reference -> the reference the map's placements use and the file is written at.
    Map<String, String> templateTargets;
    // A template reference -> the object its template document is built from (the template the
    // level was read with, or the first object naming it), which placements are compared with.
    Map<String, const SceneObject*> templateSources;
    // The object ids the map holds so far, and the next one to give an object whose id is taken.
    std::set<int, std::less<int>, stl_allocator<int>> objectIDs;
    int64_t nextObjectID = 1;
};

namespace LevelWriter {

// The archive block types of a save's documents and images, those a reader takes them from.
inline constexpr const char* kDocumentBlock = LevelBlocks::kDocument;
inline constexpr const char* kImageBlock = LevelBlocks::kImage;
// Archive block names hold at most this many characters.
inline constexpr size_t kBlockNameLimit = sizeof(Archive::Block::name) - 1;

// Whether a name can hold a file or block of the save (beyond not being taken by another of it).
using NameTest = std::function<bool(const String& name)>;
// The bytes a file or block of the save holds when it takes that name; false when there are none.
using Contents = std::function<bool(const String& name, Vector<unsigned char>& out)>;

// A name made from a level, tileset, image or Tile name that is one path component: '/', '\'
// and control characters become '_', a leading '.' becomes '_', a final "~N" is dropped; an empty
// result becomes "_".
String fileComponent(const String& name);
// name (a path under the save's directory, with its extension) when no other file of the save took
// it and fits accepts it; else the name with "_<number>" before its extension, then "_2", "_3", ...
// The result is marked taken.
String uniqueName(Scene::PIMPL::SaveContext& ctx, const String& name, int number, const NameTest& fits = {});
// The one place a save writes a file or block other than its map. The contents go under name, or
// the first name derived from it (as uniqueName derives) where the save's directory or archive
// holds nothing, or exactly these bytes already, which are then left as they are: a save never
// replaces what is not its own. blockType is the block's type in an archive. Returns the name
// taken, which the documents naming it must give; written is false when nothing could be written,
// and the save's write error is then set.
String place(Scene::PIMPL::SaveContext& ctx, const String& name, int number, const char* blockType,
             const Contents& contents, bool& written);
// Makes the directories leading to the file path on disk, noting those it made. False when one
// cannot be made.
bool makeDirectories(Scene::PIMPL::SaveContext& ctx, const String& path);
// Removes every file and then every directory this save made on disk, the last made first.
void takeBack(Scene::PIMPL::SaveContext& ctx);
// A document's bytes as the XML writers print it.
bool documentBytes(XML* doc, Vector<unsigned char>& out);
// place() for a document ("OV8_XML" block, or the text file) and for an image ("OV8_IMAGE" block,
// or a PNG file).
String placeDocument(Scene::PIMPL::SaveContext& ctx, XML* doc, const String& name, int number, bool& written);
// Whether the file at path (a regular file) holds exactly bytes.
bool fileHolds(const String& path, const Vector<unsigned char>& bytes);
String placeImage(Scene::PIMPL::SaveContext& ctx, Image* image, const String& name, int number, bool& written);
// A path recorded at load time (relative to the working directory, or absolute) as the map names
// it: relative to the map's directory, from where both really are (symbolic links resolved);
// unchanged only when the level's document named it by an absolute path (namedAbsolute).
String relativeToMap(const Scene::PIMPL::SaveContext& ctx, const String& recordedPath, bool namedAbsolute);
// How another document of the save, on disk in directory (under the save's directory, as the save
// names it), names what the map names by mapReference: an absolute path or an archive reference
// (which a reader takes as one in the map) as it is; a path relative to where that document
// really is. Into an archive every document names it as the map does.
String namedFrom(const Scene::PIMPL::SaveContext& ctx, const String& directory, const String& mapReference);
// How a document of the save names a block of archive (the archive's path as the level recorded
// it): within the archive the save writes into, its plain name, which a reader looks up in the
// level's own archive, so the archive can be renamed and moved; otherwise the archive reference,
// when a reader of the saved map reaches that very archive file by it (the saved map's own
// archive when the file names match, else a file beside the saved map, else the working
// directory's). Empty when it does not: the save then writes what the block holds anew.
String archiveReference(const Scene::PIMPL::SaveContext& ctx, const String& archive, const String& resource);
// A float as "%.2f" in the "C" locale.
String formatPoint(float x, float y);

}  // namespace LevelWriter

}  // namespace Orvalith
