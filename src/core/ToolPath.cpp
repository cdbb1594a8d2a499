/*
 * Takes paths apart as text and asks the system for the executable's directory and for absolute
 * paths. Both slash styles count as separators. The functions that fill out return false on an
 * empty path or a failed system call and then leave out unchanged.
 */
#include "core/ToolPIMPL.h"

#include "core/ToolPath.h"

#include <climits>
#include <cstdlib>

#include <unistd.h>

namespace Orvalith {

String Internal::toSlashes(const String& path) {
    String p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

using Internal::toSlashes;

bool Tool::fileCheckExtension(const String& path, const String& extension) {
    if (path.empty() || extension.empty()) return false;
    String p = toSlashes(path);
    size_t dot = p.rfind('.');
    if (dot == String::npos) return false;
    // The comparison is case-sensitive and starts after the last dot, so "a.tar.gz" matches "gz"
    // but neither "GZ" nor ".gz".
    return p.compare(dot + 1, String::npos, extension) == 0;
}

bool Tool::fileGetName(const String& path, String& out) {
    if (path.empty()) return false;
    size_t sep = path.find_last_of("/\\");
    String name = sep == String::npos ? path : path.substr(sep + 1);
    // Only the last extension goes: "maps/a.tar.gz" gives "a.tar".
    size_t dot = name.rfind('.');
    if (dot != String::npos) name.erase(dot);
    out = name;
    return true;
}

bool Tool::fileGetDir(const String& path, String& out) {
    if (path.empty()) return false;
    String p = toSlashes(path);
    size_t sep = p.rfind('/');
    // The separator is left off: "maps/a.map" gives "maps", and a bare file name gives an empty
    // string.
    out = sep == String::npos ? String() : p.substr(0, sep);
    return true;
}

bool Tool::fileGetExtension(const String& path, String& out) {
    if (path.empty()) return false;
    String p = toSlashes(path);
    size_t dot = p.rfind('.');
    out = dot == String::npos ? String() : p.substr(dot + 1);
    return true;
}

bool Tool::fileGetExePath(String& out) {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return false;  // a full buffer may be cut
    // readlink writes no terminating zero, so the length is passed along.
    return fileGetDir(String(buffer, static_cast<size_t>(n)), out);
}

bool Tool::fileGetAbsolutePath(const String& path, String& out) {
    if (path.empty()) return false;
    char buffer[PATH_MAX > 4096 ? PATH_MAX : 4096];
    // realpath also resolves symbolic links, and fails when the path does not exist.
    if (!realpath(toSlashes(path).c_str(), buffer)) return false;
    out = buffer;
    return true;
}

}  // namespace Orvalith
