#include "core/ToolPIMPL.h"

#include "core/ToolPath.h"
#include "core/SafeFile.h"

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_stdinc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using Orvalith::Internal::toSlashes;

namespace Orvalith {

namespace {

bool isDirectory(const String& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir that counts an existing directory (not an existing file) as done; a directory this very
// call created is noted in made, when given.
bool makeDir(const String& dir, int& error, Vector<Internal::MadeDirectory>* made) {
    if (mkdir(dir.c_str(), 0700) == 0) {
        if (made) made->push_back({dir, Internal::fileIdentity(dir)});
        return true;
    }
    error = errno;
    return error == EEXIST && isDirectory(dir);
}

// The directories of p (a path with '/' only) up to its last '/', the missing ones made, parents
// first.
bool createDirectories(const String& p, Vector<Internal::MadeDirectory>* made) {
    size_t sep = p.rfind('/');
    if (sep == String::npos || sep == 0) return true;  // no directory part, or the root: nothing to create

    String dir = p.substr(0, sep);
    int error = 0;
    if (makeDir(dir, error, made)) return true;
    if (error != ENOENT) return false;

    // A parent is missing: create it (and its own parents) first.
    if (!createDirectories(dir, made)) return false;
    return makeDir(dir, error, made);
}

}  // namespace

bool Tool::dirExists(const String& path) {
    if (path.empty()) return false;
    return isDirectory(toSlashes(path));
}

bool Tool::fileExists(const String& path) {
    if (path.empty()) return false;
    struct stat st;
    return stat(toSlashes(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool Internal::makeDirectories(const String& path, Vector<MadeDirectory>& made) {
    if (path.empty()) return false;
    return createDirectories(toSlashes(path), &made);
}

void Internal::removeMadeDirectories(const Vector<MadeDirectory>& made) {
    // Innermost first; rmdir leaves a directory that holds anything.
    for (auto dir = made.rbegin(); dir != made.rend(); ++dir)
        if (sameFile(dir->path, dir->directory)) rmdir(dir->path.c_str());
}

bool Tool::dirCreate(const String& path) {
    if (path.empty()) return false;
    return createDirectories(toSlashes(path), nullptr);
}

bool Tool::fileRemove(const String& path) {
    if (path.empty()) return false;
    String p = toSlashes(path);
    if (p.find_first_of("*?") == String::npos) return SDL_RemovePath(p.c_str());

    size_t sep = p.rfind('/');
    String dir = sep == String::npos ? String(".") : (sep == 0 ? String("/") : p.substr(0, sep));
    String pattern = sep == String::npos ? p : p.substr(sep + 1);

    int count = 0;
    char** matches = SDL_GlobDirectory(dir.c_str(), pattern.c_str(), 0, &count);
    if (!matches) return true;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        String victim = dir;
        if (victim.back() != '/') victim += '/';
        victim += matches[i];
        if (!SDL_RemovePath(victim.c_str())) ok = false;
    }
    SDL_free(matches);
    return ok;
}

bool Tool::vStrToFile(const vString& lines, const String& path) {
    if (path.empty()) return false;
    // A failed write (a full disk) is reported and leaves any previous file whole.
    auto print = [](FILE* f, void* user) {
        for (const String& line : *static_cast<const vString*>(user)) {
            std::fwrite(line.data(), 1, line.size(), f);
            std::fputc('\n', f);
        }
        return std::ferror(f) == 0;
    };
    return Internal::writeFileSafely(toSlashes(path).c_str(), print, const_cast<vString*>(&lines));
}

bool Tool::fileTovStr(vString& lines, const String& path) {
    if (path.empty()) return false;
    FILE* f = std::fopen(toSlashes(path).c_str(), "r");
    if (!f) return false;

    String line;
    char buffer[16384];  // small enough for any thread's stack
    bool ok = true;
    for (;;) {
        size_t n = std::fread(buffer, 1, sizeof buffer, f);
        const char* p = buffer;
        const char* end = buffer + n;
        while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) {
            line.append(p, nl);
            lines.push_back(line);
            line.clear();
            p = nl + 1;
        }
        line.append(p, end);
        if (n < sizeof buffer) {
            ok = !std::ferror(f);  // a directory opens but cannot be read
            break;
        }
    }
    std::fclose(f);
    if (ok && !line.empty()) lines.push_back(line);
    return ok;
}

bool Tool::fileOpenDialog(const String&, const char*, String&) { return false; }

bool Tool::fileSaveDialog(const String&, const char*, String&) { return false; }

}  // namespace Orvalith

int64_t _filelength(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}
