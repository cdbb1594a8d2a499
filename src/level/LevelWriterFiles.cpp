// Where the files and archive blocks of a level save go and how they are named: every document
// and image of a save but its map is written under a name that holds nothing else, either free or
// already holding exactly its bytes, so a save never writes over what is not its own; paths the
// documents name are made relative to the document that names them.
#include <Orvalith/Archive.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>
#include <Orvalith/XML.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/FileIdentity.h"
#include "core/SafeFile.h"
#include "core/ToolPath.h"
#include "graphics/ImagePrivate.h"
#include "graphics/PNGPrivate.h"
#include "level/LevelWriter.h"
#include "storage/XMLPrivate.h"

namespace Orvalith {

namespace {

// Files are compared with what a save would write this many bytes at a time.
constexpr size_t kCompareChunk = 16 * 1024;
// A file or block that could not be written, when nothing gives a code of its own.
constexpr int kNotWritten = -767;

using Bytes = Vector<unsigned char>;

Tool* tool() { return Main::Instance()->ITool(); }

String decimal(long long value) { return String(std::to_string(value).c_str()); }

// What a name already holds where a save would write it.
enum class Holding { Nothing, TheseBytes, OtherBytes };

Holding fileHolding(const String& path, const Bytes& bytes) {
    struct stat st;
    // Nothing to be seen there (also a directory that cannot be read): the write tells.
    if (::stat(path.c_str(), &st) != 0) return Holding::Nothing;
    if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != bytes.size()) return Holding::OtherBytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return Holding::OtherBytes;
    unsigned char chunk[kCompareChunk];
    size_t at = 0;
    bool same = true;
    while (same && at < bytes.size()) {
        const size_t n = std::fread(chunk, 1, kCompareChunk, file);
        same = n > 0 && at + n <= bytes.size() && std::memcmp(chunk, bytes.data() + at, n) == 0;
        at += n;
    }
    same = same && std::fgetc(file) == EOF;
    std::fclose(file);
    return same ? Holding::TheseBytes : Holding::OtherBytes;
}

Archive::Block blockNamed(const String& name, const char* type) {
    Archive::Block b;
    tool()->szCopy(b.name, name.c_str(), sizeof b.name);
    tool()->szCopy(b.type, type, sizeof b.type);
    return b;
}

Holding blockHolding(Archive* archive, const String& name, const char* type, const Bytes& bytes) {
    Archive::Block b = blockNamed(name, type);
    if (archive->blockSearch(b) < 0) return Holding::Nothing;
    if (b.size != bytes.size()) return Holding::OtherBytes;
    b.data = nullptr;
    // A block that cannot be read back is no block to reuse.
    if (archive->blockLoad(b) != 0) return Holding::OtherBytes;
    const bool same = b.size == bytes.size() && std::memcmp(b.data, bytes.data(), bytes.size()) == 0;
    archive->blockLoadReleaseData(b);
    return same ? Holding::TheseBytes : Holding::OtherBytes;
}

Holding holding(const Scene::PIMPL::SaveContext& ctx, const String& name, const char* type, const Bytes& bytes) {
    if (!ctx.toArchive) {
        const String path = Internal::toSlashes(Scene::PIMPL::joinPath(ctx.directory, name));
        // A symbolic link is someone's, whether it leads anywhere or not, even to these very bytes:
        // written, it would become a file or write where it leads; taken back, it would be gone.
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return Holding::OtherBytes;
        return fileHolding(path, bytes);
    }
    Archive* archive = Main::Instance()->IArchiveMgr()->get(ctx.archiveID);
    return archive ? blockHolding(archive, name, type, bytes) : Holding::Nothing;
}

bool writeBytes(FILE* file, void* user) {
    const Bytes& bytes = *static_cast<const Bytes*>(user);
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// The bytes into the save's archive as a block of that type, or to disk at directory/name exactly
// (missing directories made), whole or not at all: 0, or the code of the failure.
int store(Scene::PIMPL::SaveContext& ctx, const String& name, const char* type, Bytes& bytes) {
    if (ctx.toArchive) {
        Archive* archive = Main::Instance()->IArchiveMgr()->get(ctx.archiveID);
        if (!archive || bytes.empty()) return kNotWritten;
        Archive::Block b = blockNamed(name, type);
        b.store = ABS_ZLIB;
        b.data = bytes.data();
        b.size = static_cast<unsigned int>(bytes.size());
        const int added = archive->blockAdd(b);
        return added < 0 ? added : 0;
    }
    const String path = Internal::toSlashes(Scene::PIMPL::joinPath(ctx.directory, name));
    // A directory that cannot be made shows as the file failing to open.
    LevelWriter::makeDirectories(ctx, path);
    if (!Internal::writeFileSafely(path.c_str(), writeBytes, &bytes)) return kNotWritten;
    ctx.madeFiles.push_back(path);
    return 0;
}

bool appendBytes(void* user, const void* data, size_t n) {
    auto* out = static_cast<Bytes*>(user);
    const auto* first = static_cast<const unsigned char*>(data);
    out->insert(out->end(), first, first + n);
    return true;
}

}  // namespace

namespace LevelWriter {

String fileComponent(const String& name) {
    String out = name;
    // "~N" is how the kit names a second resource of one name; the file takes the plain name.
    const size_t tilde = out.rfind('~');
    if (tilde != String::npos && tilde + 1 < out.size() &&
        out.find_first_not_of("0123456789", tilde + 1) == String::npos)
        out.erase(tilde);
    for (char& c : out)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    if (!out.empty() && out[0] == '.') out[0] = '_';
    if (out.empty()) out.assign(1, '_');  // not out = "_": GCC 12 warns falsely (-Wrestrict) on it
    return out;
}

String uniqueName(Scene::PIMPL::SaveContext& ctx, const String& name, int number, const NameTest& fits) {
    // The extension is that of the last component: a dot in a directory name is none.
    const size_t slash = name.rfind('/');
    const size_t start = slash == String::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != String::npos && dot > start;
    const String stem = hasExtension ? name.substr(0, dot) : name;
    const String extension = hasExtension ? name.substr(dot) : String();
    // Into an archive a longer name would be cut, and the reference would miss its block.
    auto make = [&](const String& suffix) {
        String s = stem;
        const size_t room = kBlockNameLimit > suffix.size() + extension.size()
                                ? kBlockNameLimit - suffix.size() - extension.size()
                                : 1;
        if (ctx.toArchive && s.size() > room) s.resize(room);
        return s + suffix + extension;
    };
    auto available = [&](const String& candidate) {
        return !ctx.takenNames.count(candidate) && (!fits || fits(candidate));
    };
    // "_N", appended: GCC 12 warns falsely (-Wrestrict) on "_" + String in a Release build.
    auto numbered = [](long long n) { return String(1, '_').append(decimal(n)); };
    String candidate = make("");
    if (!available(candidate) && number > 0) candidate = make(numbered(number));
    for (int k = 2; !available(candidate); ++k) candidate = make(numbered(k));
    ctx.takenNames.insert(candidate);
    return candidate;
}

String place(Scene::PIMPL::SaveContext& ctx, const String& name, int number, const char* blockType,
             const Contents& contents, bool& written) {
    Bytes bytes;
    bool made = false;
    Holding found = Holding::Nothing;
    const String taken = uniqueName(ctx, name, number, [&](const String& candidate) {
        made = contents(candidate, bytes);
        if (!made) return true;  // nothing to write: the name is still the one the reference gives
        found = holding(ctx, candidate, blockType, bytes);
        return found != Holding::OtherBytes;
    });
    int stored = 0;
    if (!(made && found == Holding::TheseBytes)) stored = made ? store(ctx, taken, blockType, bytes) : kNotWritten;
    written = stored == 0;
    if (!written && ctx.writeError == 0) ctx.writeError = stored;
    return taken;
}

bool makeDirectories(Scene::PIMPL::SaveContext& ctx, const String& path) {
    return Internal::makeDirectories(path, ctx.madeDirectories);
}

void takeBack(Scene::PIMPL::SaveContext& ctx) {
    for (auto file = ctx.madeFiles.rbegin(); file != ctx.madeFiles.rend(); ++file) std::remove(file->c_str());
    ctx.madeFiles.clear();
    Internal::removeMadeDirectories(ctx.madeDirectories);
    ctx.madeDirectories.clear();
}

bool documentBytes(XML* doc, Vector<unsigned char>& out) { return doc && doc->impl()->print(out); }

String placeDocument(Scene::PIMPL::SaveContext& ctx, XML* doc, const String& name, int number, bool& written) {
    return place(ctx, name, number, kDocumentBlock,
                 [doc](const String&, Vector<unsigned char>& out) { return documentBytes(doc, out); }, written);
}

bool fileHolds(const String& path, const Vector<unsigned char>& bytes) {
    return fileHolding(Internal::toSlashes(path), bytes) == Holding::TheseBytes;
}

String placeImage(Scene::PIMPL::SaveContext& ctx, Image* image, const String& name, int number, bool& written) {
    return place(ctx, name, number, kImageBlock,
                 [&ctx, image](const String& candidate, Vector<unsigned char>& out) {
                     if (!image) return false;
                     out.clear();
                     if (ctx.toArchive) return Internal::imageBlockBytes(image, candidate, out) == 0;
                     return Internal::encodePNG(image->getSurface(), appendBytes, &out) == 0;
                 },
                 written);
}

String relativeToMap(const Scene::PIMPL::SaveContext& ctx, const String& recordedPath, bool namedAbsolute) {
    const String recorded = Internal::toSlashes(recordedPath);
    if (recorded.empty() || (namedAbsolute && Scene::PIMPL::isAbsolutePath(recorded))) return recorded;
    // Where both really are: a name through a symbolic link, "link/..", is the parent of where
    // the link leads, which the name alone does not tell.
    const String base = Scene::PIMPL::resolvedPath(ctx.directory);
    const String target = Scene::PIMPL::resolvedPath(recorded);
    // Both hang from the root; compared without it, the common part falls away.
    return Scene::PIMPL::makeRelativePath(base.substr(1), target.substr(1));
}

String namedFrom(const Scene::PIMPL::SaveContext& ctx, const String& directory, const String& mapReference) {
    if (ctx.toArchive || directory.empty() || mapReference.empty()) return mapReference;
    // A reader takes an archive reference in any document of the level as one in its map.
    String archive, resource;
    if (Scene::PIMPL::parseCDCProtocol(mapReference, archive, resource)) return mapReference;
    if (Scene::PIMPL::isAbsolutePath(mapReference)) return mapReference;
    // The map's reference is relative to where the map really is (see relativeToMap); the
    // document's directory may lead elsewhere through a symbolic link.
    const String mapDirectory = Scene::PIMPL::resolvedPath(ctx.directory);
    const String base = Scene::PIMPL::resolvedPath(Scene::PIMPL::joinPath(mapDirectory, directory));
    const String target = Scene::PIMPL::resolvedPath(Scene::PIMPL::joinPath(mapDirectory, mapReference));
    return Scene::PIMPL::makeRelativePath(base.substr(1), target.substr(1));
}

String archiveReference(const Scene::PIMPL::SaveContext& ctx, const String& archive, const String& resource) {
    // The very file the save writes into holds the block already: no other archive to name.
    if (ctx.toArchive && Internal::sameFile(archive, ctx.archivePath)) return resource;
    const String reference = Scene::PIMPL::buildCDCReference(archive, resource);
    // The saved map as a reader takes it, which finds the archive by its file name alone: another
    // file of that name in the place it looks first would give other blocks, or none.
    TMXImportContext reader;
    reader.fromArchive = ctx.toArchive;
    reader.archivePath = ctx.toArchive ? ctx.archivePath : String();
    reader.baseDir = ctx.toArchive ? ctx.archivePath : ctx.directory;
    // An archive is taken as read by the name the save was given.
    if (ctx.toArchive) reader.setLevelArchive(ctx.archivePath);
    else reader.mapDir = ctx.directory;
    eSceneStorageMode mode = SSM_CDC;
    String reached, name, dir;
    Scene::PIMPL::detectSourceMode(reference, reader, mode, reached, name, dir);
    return Internal::sameFile(reached, archive) ? reference : String();
}

}  // namespace LevelWriter

}  // namespace Orvalith
