/*
 * Answers whether two names or descriptors lead to one file, by asking the system for device and
 * inode and comparing those.
 */
#include "core/FileIdentity.h"

#include <sys/stat.h>

#include "core/ToolPath.h"

namespace Orvalith {
namespace Internal {

namespace {

FileIdentity of(const struct stat& st) {
    FileIdentity file;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    return file;
}

}  // namespace

FileIdentity fileIdentity(const String& path) {
    struct stat st;
    // A failed stat gives the default identity, whose inode 0 means unknown.
    if (path.empty() || ::stat(toSlashes(path).c_str(), &st) != 0) return FileIdentity();
    return of(st);
}

FileIdentity fileIdentity(int fd) {
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 ? of(st) : FileIdentity();
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    // Without the known() tests, two missing files would both be 0/0 and count as the same.
    return a.known() && b.known() && a.inode == b.inode && a.device == b.device;
}

bool sameFile(const String& path, const FileIdentity& file) { return file.known() && sameFile(fileIdentity(path), file); }

bool sameFile(const String& a, const String& b) { return sameFile(fileIdentity(a), fileIdentity(b)); }

}  // namespace Internal
}  // namespace Orvalith
