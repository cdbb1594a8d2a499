#pragma once
// Any kind of save swept across a disk that fills up (through support/RoomSweep.h): version A is
// stored first; for every few bytes of room, the directory is put back as A left it and B is saved
// over it while the file may grow by only that room. A save that returned 0 holds B exactly; a
// failed one returns a negative code and holds A exactly, every other file and block included;
// every archive reopens and defragments to the same contents; the next save with room succeeds.
// A kind of save is one SaveKind.

#include <Orvalith.h>

#include <cstdint>
#include <map>
#include <string>

#include "support/RoomSweep.h"

namespace OrvalithTest {

class SaveKind {
public:
    virtual ~SaveKind() = default;
    // Builds A and B (in memory, or as files beside) and anything else the directory should hold,
    // and stores A; leaves nothing of dir open. 0 when it could.
    virtual int prepare(const std::string& dir) = 0;
    // The file the save writes, relative to dir, and whether it grows in place (an archive: the
    // limit is its length plus k) or is written anew beside itself (the limit is k).
    virtual std::string target() const = 0;
    virtual bool inPlace() const { return true; }
    // Opens what the save writes through (an archive) before it, closes it after.
    virtual void open(const std::string& /*dir*/) {}
    virtual void close() {}
    // Saves B over A; the save's code.
    virtual int saveB(const std::string& dir) = 0;
    // What loads, beyond the bytes of every file and block: objects loaded back and described
    // (records, pixels), or a failure code. Empty when the bytes say everything.
    virtual std::string loads(const std::string& /*dir*/) { return ""; }
    // The bytes of a file or block as compared, with what differs from save to save of the same
    // version (a time stamp) masked.
    virtual std::string comparable(const std::string& bytes) const { return bytes; }
};

// Every file under dir by relative path with its bytes; an archive (".cdc") by its live blocks
// instead, "path:name|type" with store mode and bytes, or one entry with the code it failed to
// open with. The bytes as kind.comparable gives them.
std::map<std::string, std::string> describeFiles(Orvalith::Main* kit, const SaveKind& kind, const std::string& dir);

// Sweeps the save of kind through dir (an empty directory) in steps of `step` bytes of room
// (0: about 100 steps across the save), adding a test failure for each point that breaks a rule
// above; the counts, also printed on one line (RoomSweep's describe) for the record.
SweepCount sweepSave(Orvalith::Main* kit, const char* label, SaveKind& kind, const std::string& dir,
                     uint64_t step = 0);

// The same save with each write call the archive code makes failing in turn (EIO, nothing written;
// the first call, the second, ... until the save makes no more), from A stored as prepare left it:
// each failed save returns a negative code and leaves A exactly, the archive reopening and packing
// to it, and the next save, with no write failing, stores B. That holds for a failing write of the
// table itself too, because the earlier table is written back after it, which goes through here as
// only one write fails; were the disk to take no write at all any more, a table cut short part-way
// would leave the archive refused (-72) until it could be written again. With fullTable, every
// entry of the archive's table that A left free is filled first (fillTable): B then replaces A
// with no free entry left. Returns the number of failed saves, also printed on one line for the
// record.
int sweepWriteFailures(Orvalith::Main* kit, const char* label, SaveKind& kind, const std::string& dir,
                       bool fullTable = false);

// Fills every free entry of the table of the archive kind.target() under dir with a block of one
// byte ("filler <n>" of type "FILLER"); 0, or the code that stopped it.
int fillTable(Orvalith::Main* kit, const SaveKind& kind, const std::string& dir);

}  // namespace OrvalithTest
