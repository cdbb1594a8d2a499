/*
 * Stores version A, saves B over it under one kind of trouble after another, and compares what the
 * directory then holds with descriptions taken beforehand. Raw bytes from filesUnder serve to put
 * A back; descriptions, which list archives block by block and mask what may vary, serve to
 * compare. sweepSave limits how far files may grow and leaves the loop to sweepFileSizeLimit,
 * while sweepWriteFailures runs its own loop and makes one archive write fail per round. Both
 * first save B undisturbed to learn what a good result looks like, and both check that archives
 * still pack to the same blocks.
 */
#include "support/SaveSweep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "storage/ArchiveWriteFault.h"
#include "support/TestSupport.h"

namespace OrvalithTest {

namespace fs = std::filesystem;
using Contents = std::map<std::string, std::string>;

namespace {

// The path must be longer than the suffix, so a file named just ".cdc" at the top of the directory
// is compared as plain bytes.
bool isArchive(const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".cdc") == 0; }

void describeArchive(Orvalith::Main* kit, const SaveKind& kind, const std::string& dir, const std::string& file,
                     Contents& out) {
    Orvalith::ArchiveMgr* archives = kit->IArchiveMgr();
    const int id = archives->load((dir + "/" + file).c_str(), nullptr, 0);
    if (id < 0) {
        // An archive that does not open becomes an entry of its own, so the comparison reports it
        // as a difference and the sweep goes on.
        out[file] = "does not open: " + std::to_string(id);
        return;
    }
    Orvalith::Archive* archive = archives->get(id);
    for (int i = 0; i < archive->getBlockLimit(); ++i) {
        Orvalith::Archive::Block b;
        // Slots that give no block and blocks whose type starts with "?SD_" are left out of the
        // description.
        if (archive->blockAt(unsigned(i), b) != 0 || std::string(b.type, 4) == "?SD_") continue;
        const std::string key = file + ":" + b.name + "|" + b.type;
        if (archive->blockLoad(b) != 0) {
            out[key] = "does not load";
            continue;
        }
        // The store mode goes in front of the bytes, so a block kept with the same bytes but
        // another mode counts as changed. The bytes are copied into the string before the block's
        // data is released.
        out[key] = std::to_string(b.store) + ":" + kind.comparable(std::string(static_cast<char*>(b.data), b.size));
        archive->blockLoadReleaseData(b);
    }
    archives->close(id);
}

// Names the first entry where two descriptions differ.
std::string firstDifference(const Contents& got, const Contents& want) {
    for (const auto& [key, value] : want) {
        auto it = got.find(key);
        if (it == got.end()) return "missing " + key;
        if (it->second != value) {
            // The loaded description is text, so it is shown whole instead of as a byte position.
            if (key == "<loads>") return "changed " + key + " (" + it->second + ")";
            // Finds the first differing byte, or the end of the shorter value: "abcd" wanted and
            // "abX" found gives "from byte 2 of 4 (now 3)". For a block the position also counts
            // the store mode and colon in front of its bytes.
            size_t at = 0;
            while (at < value.size() && at < it->second.size() && value[at] == it->second[at]) ++at;
            return "changed " + key + " from byte " + std::to_string(at) + " of " + std::to_string(value.size()) +
                   " (now " + std::to_string(it->second.size()) + ")";
        }
    }
    for (const auto& [key, value] : got)
        if (!want.count(key)) return "extra " + key + " (" + value.substr(0, 40) + ")";
    return "";
}

// Puts dir back as the files say: nothing more, nothing less.
void restore(const std::string& dir, const Contents& files) {
    std::error_code ec;
    // filesUnder has finished its walk before the first removal, so nothing is deleted under a
    // running directory iterator. It lists regular files only, so directories a save made stay.
    for (const auto& [path, bytes] : filesUnder(dir))
        if (!files.count(path)) fs::remove(dir + "/" + path, ec);
    for (const auto& [path, bytes] : files) writeFile(dir + "/" + path, bytes);
}

// Every archive under dir reopens and a packed copy of it holds the blocks `held` names.
void packsTo(Orvalith::Main* kit, const SaveKind& kind, const std::string& dir, const Contents& held) {
    // The copies go beside dir, not into it, so they never turn up in a description of dir, and
    // packing leaves the archives under test untouched.
    const std::string copies = dir + ".packed";
    for (const auto& [path, bytes] : filesUnder(dir)) {
        if (!isArchive(path)) continue;
        const std::string copy = copies + "/" + path;
        fs::remove_all(copies);
        fs::create_directories(fs::path(copy).parent_path());
        writeFile(copy, bytes);
        const int packed = kit->IArchiveMgr()->defrag(copy.c_str(), 0);
        EXPECT_TRUE(packed == 0 || packed == -1) << path << " packs with " << packed;
        Contents blocks;
        // Passing the same relative path with another directory gives the same keys as in held, so
        // the blocks can be looked up directly.
        describeArchive(kit, kind, copies, path, blocks);
        // A block that held does not name is compared with an empty string; a described value is
        // never empty, so such a block always fails.
        for (const auto& [key, value] : blocks) EXPECT_EQ(held.count(key) ? held.at(key) : "", value) << key << " packed";
    }
    fs::remove_all(copies);
}

// What dir holds and what loads from it.
Contents describeAll(Orvalith::Main* kit, SaveKind& kind, const std::string& dir) {
    Contents c = describeFiles(kit, kind, dir);
    const std::string loads = kind.loads(dir);
    // The entry is added only when there is something to say, so a kind without loads has no such
    // key on either side.
    if (!loads.empty()) c["<loads>"] = loads;
    return c;
}

// Closes before returning, so the description that follows opens the archive afresh and sees what
// reached the disk.
int saveWith(SaveKind& kind, const std::string& dir) {
    kind.open(dir);
    const int rc = kind.saveB(dir);
    kind.close();
    return rc;
}

}  // namespace

Contents describeFiles(Orvalith::Main* kit, const SaveKind& kind, const std::string& dir) {
    Contents out;
    for (const auto& [path, bytes] : filesUnder(dir)) {
        if (isArchive(path))
            describeArchive(kit, kind, dir, path, out);
        else
            out[path] = kind.comparable(bytes);
    }
    return out;
}

SweepCount sweepSave(Orvalith::Main* kit, const char* label, SaveKind& kind, const std::string& dir, uint64_t step) {
    SCOPED_TRACE(label);
    auto describe = [&] {
        Contents c = describeFiles(kit, kind, dir);
        const std::string loads = kind.loads(dir);
        if (!loads.empty()) c["<loads>"] = loads;
        return c;
    };
    auto save = [&] {
        kind.open(dir);
        const int rc = kind.saveB(dir);
        kind.close();
        return rc;
    };
    auto packs = [&](const Contents& held) { packsTo(kit, kind, dir, held); };

    if (kind.prepare(dir) != 0) {
        ADD_FAILURE() << "version A could not be stored";
        return {};
    }
    // Both are taken before B is first saved: the bytes to restore A from, the description to
    // judge it by.
    const Contents filesA = filesUnder(dir);
    const Contents a = describe();
    std::error_code ec;
    const std::string target = dir + "/" + kind.target();
    // An archive already has A's length, so only growth beyond it counts as room; a file written
    // anew starts from 0.
    const uint64_t base = kind.inPlace() ? fs::file_size(target, ec) : 0;
    if (const int rc = save(); rc != 0) {
        ADD_FAILURE() << "version B could not be saved with room (" << rc << ")";
        return {};
    }
    const Contents b = describe();
    const uint64_t sizeB = fs::file_size(target, ec);
    // If both versions looked alike, no later check could tell a kept A from a stored B.
    EXPECT_NE(firstDifference(b, a), "") << "B saves as A";
    // The room B needed, and a little more: a save may write more than it keeps.
    const uint64_t last = (sizeB > base ? sizeB - base : 0) + 4096;
    // With base 10000 and B at 16000 bytes, last is 10096 and the step 101, which gives 100 saves
    // from room 0 to 9999.
    if (step == 0) step = last / 100 + 1;

    RoomSweep sweep;
    sweep.putEarlier = [&] { restore(dir, filesA); };
    sweep.saveLater = save;
    sweep.earlierKept = [&] {
        const std::string diff = firstDifference(describe(), a);
        EXPECT_EQ(diff, "") << "a failed save lost A";
        // Runs only after the description is taken, and works on copies, so the next save still
        // meets exactly what the failed one left.
        packs(a);
        return diff.empty();
    };
    sweep.laterStored = [&] {
        EXPECT_EQ(firstDifference(describe(), b), "") << "a save that returned 0 does not hold B";
        packs(b);
    };
    const SweepCount count = sweepFileSizeLimit(sweep, base, last, step);
    // Qualified because the local lambda describe hides the function of that name.
    std::printf("[sweep] %s\n", OrvalithTest::describe(label, count).c_str());
    return count;
}

int fillTable(Orvalith::Main* kit, const SaveKind& kind, const std::string& dir) {
    Orvalith::ArchiveMgr* archives = kit->IArchiveMgr();
    const int id = archives->load((dir + "/" + kind.target()).c_str(), nullptr, 0);
    if (id < 0) return id;
    Orvalith::Archive* archive = archives->get(id);
    int rc = 0;
    // The number in the name keeps the fillers apart, while their one byte wraps: filler 256 holds
    // 0 again. A code other than 0 ends the loop, and the archive is still closed before that code
    // is returned.
    for (int n = 0; rc == 0 && archive->getBlockCount() < archive->getBlockLimit(); ++n) {
        Orvalith::Archive::Block b;
        std::snprintf(b.name, sizeof b.name, "filler %d", n);
        std::snprintf(b.type, sizeof b.type, "FILLER");
        unsigned char byte = static_cast<unsigned char>(n);
        b.store = Orvalith::ABS_RAW;
        b.data = &byte;
        b.size = 1;
        rc = archive->blockAdd(b);
    }
    archives->close(id);
    return rc;
}

int sweepWriteFailures(Orvalith::Main* kit, const char* label, SaveKind& kind, const std::string& dir, bool fullTable) {
    SCOPED_TRACE(label);
    if (kind.prepare(dir) != 0) {
        ADD_FAILURE() << "version A could not be stored";
        return 0;
    }
    if (fullTable) {
        // Filled before filesA is read, so each restore brings the full table back as well.
        if (const int rc = fillTable(kit, kind, dir); rc != 0) {
            ADD_FAILURE() << "the table could not be filled (" << rc << ")";
            return 0;
        }
    }
    const Contents filesA = filesUnder(dir);
    const Contents a = describeAll(kit, kind, dir);
    if (const int rc = saveWith(kind, dir); rc != 0) {
        ADD_FAILURE() << "version B could not be saved (" << rc << ")";
        return 0;
    }
    const Contents b = describeAll(kit, kind, dir);
    EXPECT_NE(firstDifference(b, a), "") << "B saves as A";

    int failed = 0, lost = 0;
    constexpr unsigned kMostWrites = 500;
    for (unsigned nth = 1; nth <= kMostWrites; ++nth) {
        SCOPED_TRACE("write " + std::to_string(nth) + " fails");
        restore(dir, filesA);
        // Armed after restore and switched off right after the save, so the checks and the next
        // save, which also go through archive code, meet no failure.
        Orvalith::Internal::failArchiveWrite(nth);
        const int rc = saveWith(kind, dir);
        const unsigned calls = Orvalith::Internal::archiveWriteCalls();
        Orvalith::Internal::failArchiveWrite(0);
        // A save with 7 write calls fails for nth 1 to 7; at nth 8 only 7 calls are counted, so
        // nothing failed, the loop ends and 7 is returned.
        if (calls < nth) {
            // No write failed: the save went through whole.
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(firstDifference(describeAll(kit, kind, dir), b), "") << "a save that returned 0 does not hold B";
            break;
        }
        ++failed;
        EXPECT_LT(rc, 0);
        const std::string diff = firstDifference(describeAll(kit, kind, dir), a);
        EXPECT_EQ(diff, "") << "a failed save lost A";
        lost += !diff.empty();
        packsTo(kit, kind, dir, a);
        EXPECT_EQ(saveWith(kind, dir), 0) << "the next save";
        EXPECT_EQ(firstDifference(describeAll(kit, kind, dir), b), "") << "the next save does not hold B";
        // Fails only at nth 500, when even the last round still had a write to fail.
        EXPECT_LT(nth, kMostWrites) << "the save never ran out of writes";
    }
    std::printf("[write failures] %s: %d failed saves, %d lost the earlier version\n", label, failed, lost);
    return failed;
}

}  // namespace OrvalithTest
