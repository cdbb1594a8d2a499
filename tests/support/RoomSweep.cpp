/*
 * Runs one save again and again with a little more room each time, from 0 up to a last value, and
 * counts how the saves end. The loop in run is shared; the two public sweeps hand it a function
 * that limits the room, saves and lifts the limit again, one by the process's file size limit, the
 * other by a filler file on a tmpfs. The limit has to be gone before that function returns,
 * because the checks and the second save need room.
 */
#include "support/RoomSweep.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace OrvalithTest {

namespace {

// A sweep longer than this many saves, or than this many milliseconds, is cut short (a failure).
constexpr unsigned long long kMostSaves = 4096;
constexpr Uint64 kMostMilliseconds = 240000;

std::string fillerOf(const std::string& dir) { return dir + "/.filler"; }

// Runs the sweep: limited(room, code) runs the save with the room limited, its result in code,
// and gives the room back; false when the room could not be limited.
template <class Limited>
SweepCount run(const RoomSweep& sweep, unsigned long long last, unsigned long long step, Limited limited) {
    SweepCount count;
    // Room 0 is swept too, so last / step + 1 saves run: last 4095 with step 1 is 4096 saves and
    // passes, last 4096 is refused. A step of 0 would never advance, and is tested first to keep
    // it out of the division.
    if (step == 0 || last / step >= kMostSaves) {
        ADD_FAILURE() << "a sweep of more than " << kMostSaves << " saves";
        return count;
    }
    const Uint64 end = SDL_GetTicks() + kMostMilliseconds;
    for (unsigned long long room = 0; room <= last; room += step) {
        if (SDL_GetTicks() > end) {
            ADD_FAILURE() << "the sweep ran out of time at room " << room;
            break;
        }
        SCOPED_TRACE("room " + std::to_string(room));
        sweep.putEarlier();
        int code = 0;
        if (!limited(room, code)) {
            ADD_FAILURE() << "the room could not be limited";
            break;
        }
        ++count.saves;
        if (code == 0) {
            sweep.laterStored();
            continue;
        }
        ++count.failed;
        EXPECT_LT(code, 0) << "a save that did not store the later version";
        if (!sweep.earlierKept()) ++count.lostEarlier;
        // This save starts from what the failed one left, without putEarlier in between.
        EXPECT_EQ(sweep.saveLater(), 0) << "the next save with room";
        sweep.laterStored();
    }
    return count;
}

}  // namespace

Tmpfs::Tmpfs(const std::string& where, unsigned long long bytes) : dir(where) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

Tmpfs::~Tmpfs() {
    // MNT_DETACH takes the mount out of the tree even while a file on it is still open.
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
}

unsigned long long Tmpfs::freeBytes() const {
    struct statvfs st;
    if (::statvfs(dir.c_str(), &st) != 0) return 0;
    return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
}

bool Tmpfs::leaveRoom(unsigned long long room) {
    giveBack();
    const unsigned long long page = static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
    // Measured after giveBack, so an earlier filler does not count. With 4096-byte pages, 1048576
    // free and room 5000, the filler is 254 pages (1040384 bytes) and 8192 bytes stay free.
    const unsigned long long free = freeBytes();
    if (free < room) return false;
    // Whole pages, which is what the disk counts: at least room is left, less than a page more.
    const unsigned long long filler = (free - room) / page * page;
    if (filler == 0) return true;
    const int fd = ::open(fillerOf(dir).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0) return false;
    // posix_fallocate reserves real pages, where a file merely set to that length would take none;
    // it returns its error instead of setting errno.
    const bool filled = ::posix_fallocate(fd, 0, static_cast<off_t>(filler)) == 0;
    ::close(fd);
    return filled && freeBytes() >= room && freeBytes() < room + page;
}

void Tmpfs::giveBack() { ::unlink(fillerOf(dir).c_str()); }

SweepCount sweepFileSizeLimit(const RoomSweep& sweep, unsigned long long base, unsigned long long last,
                              unsigned long long step) {
    return run(sweep, last, step, [&](unsigned long long room, int& code) {
        // Lives until the lambda returns, so the checks in run already write without the limit.
        FileSizeLimit limit(base + room);
        if (!limit.ok()) return false;
        code = sweep.saveLater();
        return true;
    });
}

SweepCount sweepTmpfs(const RoomSweep& sweep, Tmpfs& disk, unsigned long long last, unsigned long long step) {
    return run(sweep, last, step, [&](unsigned long long room, int& code) {
        if (!disk.leaveRoom(room)) return false;
        code = sweep.saveLater();
        disk.giveBack();
        return true;
    });
}

std::string describe(const std::string& label, const SweepCount& count) {
    return label + ": " + std::to_string(count.failed) + " failed saves of " + std::to_string(count.saves) + ", " +
           std::to_string(count.lostEarlier) + " lost the earlier version";
}

}  // namespace OrvalithTest
