#include "core/SafeFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvalith::Internal {

namespace {

// Flushes and closes the file; true when every write reached it (and the disk, with sync).
bool finish(FILE* file, bool written, bool sync) {
    written = written && std::fflush(file) == 0 && std::ferror(file) == 0;
    if (sync) written = written && ::fsync(fileno(file)) == 0;
    return std::fclose(file) == 0 && written;
}

mode_t defaultMode() {
    // umask can only be read by setting it; this runs on the application thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void syncDirectory(const std::string& file) {
    const size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool writeFileSafely(const char* path, bool (*write)(FILE* file, void* user), void* user) {
    if (!path || !*path || !write) return false;
    struct stat st;
    const bool exists = ::stat(path, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) return false;
        FILE* file = std::fopen(path, "w");
        if (!file) return false;
        return finish(file, write(file, user), false);
    }

    char resolved[PATH_MAX];
    const std::string target = exists && ::realpath(path, resolved) ? std::string(resolved) : std::string(path);
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    ::fchmod(fd, exists ? (st.st_mode & 07777) : defaultMode());
    FILE* file = ::fdopen(fd, "w");
    if (!file) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    const bool written = finish(file, write(file, user), true);
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncDirectory(target);
    return true;
}

}  // namespace Orvalith::Internal
