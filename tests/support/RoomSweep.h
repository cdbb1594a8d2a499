#pragma once
// A disk that fills up at every point of a save: the room left is swept across the whole save,
// either through the file size limit (every file may grow by the room) or on a small tmpfs filled
// up to the room. Before each save the earlier version is put back; after it, with the room given
// back, a failed save must have kept the earlier version and the next save with room must succeed.

#include <functional>
#include <string>

namespace OrvalithTest {

// A tmpfs of a few bytes mounted at a directory (made when missing) while it lives: a disk that
// really fills up. Mounting needs root; ok() tells.
class Tmpfs {
public:
    Tmpfs(const std::string& dir, unsigned long long bytes);
    ~Tmpfs();
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    bool ok() const { return mounted; }
    const std::string& path() const { return dir; }
    unsigned long long freeBytes() const;
    // Fills the disk with a filler file until at most room bytes (and less than a page more) are
    // left; false when that cannot be done.
    bool leaveRoom(unsigned long long room);
    // Removes the filler.
    void giveBack();

private:
    std::string dir;
    bool mounted = false;
};

// What one sweep saw.
struct SweepCount {
    int saves = 0;        // saves run with the room limited
    int failed = 0;       // of them, the saves that returned anything but 0
    int lostEarlier = 0;  // of the failed ones, those after which the earlier version was not whole
};

struct RoomSweep {
    // Puts the earlier version in place (run with the room unlimited).
    std::function<void()> putEarlier;
    // The save swept: its result, 0 when it stored the later version.
    std::function<int()> saveLater;
    // After a failed save, with the room given back: whether the earlier version is whole, exact
    // and loading as it was, with nothing left beside it (it adds a failure for what differs).
    std::function<bool()> earlierKept;
    // After a save that returned 0: adds a failure unless the later version is stored and loads.
    std::function<void()> laterStored;
};

// The sweep with room = 0, step, 2 x step, ... up to last: every file of the process may grow to
// base + room bytes while the save runs. A failed save must return a negative code and keep the
// earlier version; the next save with room must return 0.
SweepCount sweepFileSizeLimit(const RoomSweep& sweep, unsigned long long base, unsigned long long last,
                              unsigned long long step);
// The same with room = the bytes left free on the tmpfs that holds what the save writes.
SweepCount sweepTmpfs(const RoomSweep& sweep, Tmpfs& disk, unsigned long long last, unsigned long long step);

// One line for the test's output: "<label>: <failed> failed saves of <saves>, <lost> lost the
// earlier version".
std::string describe(const std::string& label, const SweepCount& count);

}  // namespace OrvalithTest
