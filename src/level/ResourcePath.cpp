// Where a level's references point: archive references ("cdc://archive/resource"), paths on disk
// relative to the document that names them, and the extension tests the tileset code shares.
// Nothing here logs or changes state.
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "core/FileIdentity.h"
#include "core/ToolPath.h"
#include "level/TMXImportContext.h"
#include "scene/ScenePrivate.h"

namespace Orvalith {

namespace {

constexpr char kCDCPrefix[] = "cdc://";
constexpr size_t kCDCPrefixLength = sizeof kCDCPrefix - 1;

// The extension of the last path component only, so a dot in a directory name is no extension.
String lastExtension(const String& path) {
    const String p = Internal::toSlashes(path);
    const size_t slash = p.rfind('/');
    const size_t dot = p.rfind('.');
    if (dot == String::npos || (slash != String::npos && dot < slash)) return String();
    return p.substr(dot + 1);
}

bool hasImageExtension(const String& name) {
    Tool* tool = Main::Instance()->ITool();
    return tool->fileCheckExtension(name, "png") || tool->fileCheckExtension(name, "bmp");
}

// Whether an archive reference's name is the level's own archive: the name the level was read by,
// or a name that leads to that very file from where the file lies (its own name, or another link
// to it there).
bool namesLevelArchive(const TMXImportContext& ctx, const String& archive) {
    if (ctx.levelArchive.empty()) return false;
    if (archive == ctx.levelArchiveName) return true;
    const size_t slash = ctx.levelArchive.rfind('/');
    if (slash == String::npos) return false;
    return Internal::sameFile(ctx.levelArchive.substr(0, slash + 1) + archive, ctx.levelArchive);
}

}  // namespace

void TMXImportContext::setLevelArchive(const String& path) {
    levelArchive = Scene::PIMPL::resolvedPath(path);
    levelArchiveName = Scene::PIMPL::extractCDCFilename(path);
}

void TMXImportContext::sameLevelAs(const TMXImportContext& other) {
    levelArchive = other.levelArchive;
    levelArchiveName = other.levelArchiveName;
    mapDir = other.mapDir;
}

bool Scene::PIMPL::parseCDCProtocol(const String& ref, String& archive, String& resource) {
    if (ref.size() <= kCDCPrefixLength || ref.compare(0, kCDCPrefixLength, kCDCPrefix) != 0) return false;
    const size_t slash = ref.find('/', kCDCPrefixLength);
    if (slash == String::npos) return false;
    archive = ref.substr(kCDCPrefixLength, slash - kCDCPrefixLength);
    resource = ref.substr(slash + 1);
    return true;
}

String Scene::PIMPL::extractCDCFilename(const String& path) {
    const size_t sep = path.find_last_of("/\\");
    return sep == String::npos ? path : path.substr(sep + 1);
}

String Scene::PIMPL::buildCDCReference(const String& archivePath, const String& resource) {
    return String(kCDCPrefix) + extractCDCFilename(archivePath) + "/" + resource;
}

String Scene::PIMPL::joinPath(const String& dir, const String& name) {
    if (dir.empty() || isAbsolutePath(name)) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool Scene::PIMPL::isRegularFile(const String& path) {
    struct stat st;
    return !path.empty() && ::stat(Internal::toSlashes(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void Scene::PIMPL::detectSourceMode(const String& ref, const TMXImportContext& ctx, eSceneStorageMode& mode,
                                    String& archive, String& name, String& dir) {
    if (parseCDCProtocol(ref, archive, name)) {
        mode = SSM_CDC;
        dir.clear();
        // Whichever document names it, the rules of the map: the archive the level came from
        // when it names that archive; else a file beside the map; else the working directory's,
        // kept by where it is now.
        if (archive.empty()) return;
        if (namesLevelArchive(ctx, archive)) {
            archive = ctx.levelArchive;
            return;
        }
        if (!ctx.mapDir.empty()) {
            const String beside = joinPath(Internal::toSlashes(ctx.mapDir), archive);
            if (isRegularFile(beside)) {
                archive = beside;
                return;
            }
        }
        archive = absolutePath(archive);
        return;
    }
    if (ctx.fromArchive) {
        mode = SSM_CDC;
        archive = ctx.archivePath;
        name = ref;
        dir.clear();
        return;
    }
    mode = SSM_DISK;
    archive.clear();
    const String p = Internal::toSlashes(ref);
    const size_t slash = p.rfind('/');
    // A relative directory part lies under the document's directory; an absolute one stays.
    if (slash == String::npos) dir = ctx.baseDir;
    else if (slash == 0) dir.assign(1, '/');  // not dir = "/": GCC 12 warns falsely (-Wrestrict) on it
    else if (isAbsolutePath(p)) dir = p.substr(0, slash);
    else dir = joinPath(Internal::toSlashes(ctx.baseDir), p.substr(0, slash));
    String base;
    Main::Instance()->ITool()->fileGetName(p, base);
    const String extension = lastExtension(p);
    name = extension.empty() ? base : base + "." + extension;
}

void Scene::PIMPL::splitAndNormalizePath(const String& path, Vector<String>& parts) {
    parts.clear();
    const String p = Internal::toSlashes(path);
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == String::npos) end = p.size();
        const String part = p.substr(start, end - start);
        if (part == "..") {
            if (parts.empty() || parts.back() == "..") parts.push_back(part);
            else parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
}

String Scene::PIMPL::makeRelativePath(const String& base, const String& target) {
    if (target.empty()) return String();
    String archive, resource;
    if (isAbsolutePath(target) || parseCDCProtocol(target, archive, resource)) return target;
    Vector<String> from, to;
    splitAndNormalizePath(base, from);
    splitAndNormalizePath(target, to);
    size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    String result;
    auto append = [&result](const String& part) {
        if (!result.empty()) result += '/';
        result += part;
    };
    for (size_t i = common; i < from.size(); ++i) append("..");
    for (size_t i = common; i < to.size(); ++i) append(to[i]);
    return result.empty() ? String(".") : result;
}

String Scene::PIMPL::absolutePath(const String& path) {
    if (isAbsolutePath(path)) return path;
    char buffer[4096];
    const String cwd = ::getcwd(buffer, sizeof buffer) ? String(buffer) : String("/");
    // The root ends in its separator already: "//" would start a path the system may read
    // otherwise.
    return cwd.back() == '/' ? cwd + path : cwd + "/" + path;
}

String Scene::PIMPL::resolvedPath(const String& path) {
    String head = absolutePath(Internal::toSlashes(path.empty() ? String(".") : path));
    // The part that exists, as the system resolves it; the components that do not, after it.
    Vector<String> rest;
    char buffer[PATH_MAX];
    while (!::realpath(head.c_str(), buffer)) {
        const size_t slash = head.rfind('/');
        if (slash == String::npos || head == "/") {
            buffer[0] = '/';
            buffer[1] = '\0';
            break;
        }
        rest.push_back(head.substr(slash + 1));
        head = slash == 0 ? String("/") : head.substr(0, slash);
    }
    String out(buffer);
    // A directory that does not exist is no link: "." and ".." after it go by name.
    for (auto part = rest.rbegin(); part != rest.rend(); ++part) {
        if (part->empty() || *part == ".") continue;
        if (*part == "..") {
            const size_t slash = out.rfind('/');
            out = slash == 0 || slash == String::npos ? String("/") : out.substr(0, slash);
            continue;
        }
        out += out.back() == '/' ? *part : "/" + *part;
    }
    return out;
}

bool Scene::PIMPL::samePath(const String& a, const String& b) { return resolvedPath(a) == resolvedPath(b); }

bool Scene::PIMPL::isAbsolutePath(const String& path) {
    if (path.empty()) return false;
    if (path[0] == '/' || path[0] == '\\') return true;
    return path.size() > 1 && path[1] == ':';
}

bool Scene::PIMPL::isImageFile(const String& path) { return !path.empty() && hasImageExtension(path); }

String Scene::PIMPL::stripImageExtension(const String& name) {
    return hasImageExtension(name) ? name.substr(0, name.rfind('.')) : name;
}

String Scene::PIMPL::ensureExtension(const String& name, const String& ext, bool replace) {
    Tool* tool = Main::Instance()->ITool();
    if (replace) return tool->fileCheckExtension(name, ext) ? name : name + "." + ext;
    String current;
    tool->fileGetExtension(name, current);
    return current.empty() ? name + "." + ext : name;
}

}  // namespace Orvalith
