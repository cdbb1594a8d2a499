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

std::atomic<uint64_t (*)()> nameBitsForTests{nullptr};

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

}  // namespace

std::string temporaryName(const std::string& path, uint64_t bits) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = path + ".";
    for (int i = 0; i < 6; ++i, bits /= 62) name += kLetters[bits % 62];
    return name;
}

void setTemporaryNameBits(uint64_t (*next)()) { nameBitsForTests.store(next); }

int createFileBeside(const std::string& path, std::string& name) {
    constexpr int kTries = 100;  // a name taken 100 times running is not chance: someone is in the way
    for (int attempt = 0; attempt < kTries; ++attempt) {
        uint64_t (*const chosen)() = nameBitsForTests.load(std::memory_order_relaxed);
        std::string candidate = temporaryName(path, chosen ? chosen() : nameBits());
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name.swap(candidate);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

void takeOwnerAndMode(int fd, const struct stat& like) {
    // The owner first: a change of owner may clear set-user and set-group bits the mode then puts back.
    // Not allowed (EPERM), a user who may not give the file away may still give it a group they
    // are in; failing that too, the file stays theirs with their group.
    if (::fchown(fd, like.st_uid, like.st_gid) != 0) (void)::fchown(fd, uid_t(-1), like.st_gid);
    (void)::fchmod(fd, like.st_mode & 07777);
}

int placeWithoutReplacing(const std::string& made, const std::string& path) {
    if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    // A file system without the exclusive rename: a second name, made only where none is, then
    // the first one dropped.
    if (::link(made.c_str(), path.c_str()) != 0) return errno;
    ::unlink(made.c_str());
    return 0;
}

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
    std::string temporary;
    const int fd = createFileBeside(target, temporary);
    if (fd < 0) return false;
    if (exists)
        takeOwnerAndMode(fd, st);
    else
        ::fchmod(fd, defaultMode());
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
