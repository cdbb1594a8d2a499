#include "core/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvalith::Internal {

namespace {

// Flushes and closes the file; true when every write reached it.
bool finish(FILE* file, bool written) {
    written = written && std::fflush(file) == 0 && std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
}

mode_t defaultMode() {
    // umask can only be read by setting it; this runs on the application thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string directoryOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
}

void syncDirectory(const std::string& file) {
    const int fd = ::open(directoryOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::atomic<uint64_t (*)()> nameBitsForTests{nullptr};
std::atomic<bool> unnamedFilesRefused{false};

// Random bits for a file name; without the kernel's (a sandbox refusing the call) the clock, the
// process and a count still make names no other process is likely to pick at the same moment.
uint64_t nameBits() {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == ssize_t(sizeof bits)) return bits;
    static uint64_t count = 0;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    bits = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 30) ^ (uint64_t(::getpid()) << 40) ^ ++count;
    // splitmix64's finaliser spreads every input bit over the suffix.
    bits = (bits ^ (bits >> 30)) * 0xbf58476d1ce4e5b9ull;
    bits = (bits ^ (bits >> 27)) * 0x94d049bb133111ebull;
    return bits ^ (bits >> 31);
}

// Gives a file of the kit's the first fresh name beside path that take(name) can make exclusively
// (0, or an errno; EEXIST: taken): 0 with `name` set, or the errno that stopped it.
template <class Take>
int takeFreshName(const std::string& path, Take take, std::string& name) {
    constexpr int kTries = 100;  // a name taken 100 times running is not chance: someone is in the way
    for (int attempt = 0; attempt < kTries; ++attempt) {
        uint64_t (*const chosen)() = nameBitsForTests.load(std::memory_order_relaxed);
        std::string candidate = temporaryName(path, chosen ? chosen() : nameBits());
        const int e = take(candidate);
        if (e == 0) {
            name.swap(candidate);
            return 0;
        }
        if (e != EEXIST) return e;
    }
    return EEXIST;
}

// Gives the unnamed file of fd the name `name`, only where nothing is at it.
int linkUnnamed(int fd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// An unnamed file in dir: its descriptor, -1 with errno where none could be made. Naming one
// later goes through /proc; without it, such a file could never take a name.
int unnamedFile(const std::string& dir) {
    if (unnamedFilesRefused.load(std::memory_order_relaxed) || ::access("/proc/self/fd", X_OK) != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

}  // namespace

std::string temporaryName(const std::string& path, uint64_t bits) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = path + ".";
    for (int i = 0; i < 6; ++i, bits /= 62) name += kLetters[bits % 62];
    return name;
}

void setTemporaryNameBits(uint64_t (*next)()) { nameBitsForTests.store(next); }

void refuseUnnamedFiles(bool refuse) { unnamedFilesRefused.store(refuse); }

int followLinks(const std::string& path, std::string& target) {
    // As many links as the kernel follows in one path before it calls them a loop.
    constexpr int kMostLinks = 40;
    std::string at = path;
    for (int followed = 0; followed <= kMostLinks; ++followed) {
        struct stat st;
        // Nothing there (or nothing that can be looked at: the write tells): the chain ends.
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target.swap(at);
            return 0;
        }
        char link[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), link, sizeof link);
        if (n < 0) return errno;
        if (size_t(n) >= sizeof link) return ENAMETOOLONG;
        const std::string to(link, size_t(n));
        at = !to.empty() && to[0] == '/' ? to : directoryOf(at) + "/" + to;
    }
    return ELOOP;
}

int makeFileFor(const std::string& path, MadeFile& made) {
    made = MadeFile{};
    if (const int e = followLinks(path, made.target); e != 0) return e;
    made.fd = unnamedFile(directoryOf(made.target));
    if (made.fd >= 0) return 0;
    // The file system has no unnamed files (or the kernel does not know them): a named one.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    int fd = -1;
    const int e = takeFreshName(made.target, [&fd](const std::string& name) {
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return fd >= 0 ? 0 : errno;
    }, made.temporary);
    if (e != 0) return e;
    made.fd = fd;
    return 0;
}

int replaceTarget(MadeFile& made) {
    if (::fsync(made.fd) != 0) return errno;
    // No link can replace a name: a fresh one first, renamed over the target in one step.
    if (made.temporary.empty()) {
        const int fd = made.fd;
        const int e = takeFreshName(made.target, [fd](const std::string& name) { return linkUnnamed(fd, name); },
                                    made.temporary);
        if (e != 0) return e;
    }
    if (::rename(made.temporary.c_str(), made.target.c_str()) != 0) return errno;
    made.temporary.clear();
    syncDirectory(made.target);
    return 0;
}

int placeAtTarget(MadeFile& made) {
    if (::fsync(made.fd) != 0) return errno;
    if (made.temporary.empty()) {
        if (const int e = linkUnnamed(made.fd, made.target); e != 0) return e;
    } else if (::renameat2(AT_FDCWD, made.temporary.c_str(), AT_FDCWD, made.target.c_str(), RENAME_NOREPLACE) == 0) {
        made.temporary.clear();
    } else {
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
        // A file system without the exclusive rename: a second name, made only where none is,
        // then the first one dropped.
        if (::link(made.temporary.c_str(), made.target.c_str()) != 0) return errno;
        ::unlink(made.temporary.c_str());
        made.temporary.clear();
    }
    syncDirectory(made.target);
    return 0;
}

void dropName(MadeFile& made) {
    if (made.temporary.empty()) return;
    struct stat named, open;
    if (::lstat(made.temporary.c_str(), &named) == 0 && ::fstat(made.fd, &open) == 0 && named.st_dev == open.st_dev &&
        named.st_ino == open.st_ino)
        ::unlink(made.temporary.c_str());
    made.temporary.clear();
}

void takeOwnerAndMode(int fd, const struct stat& like) {
    // The owner first: a change of owner may clear set-user and set-group bits the mode then puts back.
    // Not allowed (EPERM), a user who may not give the file away may still give it a group they
    // are in; failing that too, the file stays theirs with their group.
    if (::fchown(fd, like.st_uid, like.st_gid) != 0) (void)::fchown(fd, uid_t(-1), like.st_gid);
    (void)::fchmod(fd, like.st_mode & 07777);
}

bool writeFileSafely(const char* path, bool (*write)(FILE* file, void* user), void* user) {
    if (!path || !*path || !write) return false;
    std::string target;
    if (followLinks(path, target) != 0) return false;
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) return false;
        FILE* file = std::fopen(target.c_str(), "w");
        if (!file) return false;
        return finish(file, write(file, user));
    }
    // Replacing a file needs only its directory's permission; a file this process may not write
    // (its mode, another owner's, a read-only mount) stays as it is, as a write in place would.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;

    MadeFile made;
    if (makeFileFor(target, made) != 0) return false;
    if (exists)
        takeOwnerAndMode(made.fd, st);
    else
        ::fchmod(made.fd, defaultMode());
    FILE* file = ::fdopen(made.fd, "w");
    if (!file) {
        dropName(made);
        ::close(made.fd);
        return false;
    }
    bool written = write(file, user) && std::fflush(file) == 0 && std::ferror(file) == 0;
    written = written && replaceTarget(made) == 0;
    if (!written) dropName(made);
    // Flushed and on disk already when written: closing has nothing left to report.
    std::fclose(file);
    return written;
}

}  // namespace Orvalith::Internal
