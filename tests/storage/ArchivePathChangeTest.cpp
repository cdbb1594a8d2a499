// The ways a path can stop naming the file it named while an archive is open under it: the manager
// opens the file the path names now, an open archive being reused only when it is that very file;
// the old ID keeps its own file. Each row is one way (or a control that still names the same file):
// a block is added through the old ID and one through the ID the path gives now, and fresh opens
// afterwards show which file got which.

#include <Orvalith/Archive.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestSupport.h"

using namespace Orvalith;
using OrvalithTest::KitTest;
using OrvalithTest::TempDir;
using OrvalithTest::WorkingDirectory;

namespace {

Main* ov() { return Main::Instance(); }
ArchiveMgr* mgr() { return ov()->IArchiveMgr(); }

int addBlock(int id, const std::string& name) {
    Archive* archive = mgr()->get(id);
    if (!archive) return -1791;
    Archive::Block b;
    std::snprintf(b.name, sizeof b.name, "%s", name.c_str());
    std::snprintf(b.type, sizeof b.type, "OV8_TEST");
    b.store = ABS_RAW;
    b.data = const_cast<char*>(name.data());
    b.size = unsigned(name.size());
    return archive->blockAdd(b);
}

// A closed archive file at path holding one block of that name; false when it could not be made.
bool makeArchive(const std::string& path, const std::string& block) {
    const int id = mgr()->create(path.c_str(), 0);
    const bool made = id > 0 && addBlock(id, block) == 0;
    if (id > 0) mgr()->close(id);
    return made;
}

// The live blocks of the file at path, opened afresh, by name in order ("first,viaOld"), or the
// code the open failed with.
std::string blocksIn(const std::string& path) {
    const int id = mgr()->load(path.c_str(), nullptr, 0);
    if (id < 0) return "does not open: " + std::to_string(id);
    Archive* archive = mgr()->get(id);
    std::vector<std::string> names;
    for (int i = 0; i < archive->getBlockCount(); ++i) {
        Archive::Block b;
        if (archive->blockAt(unsigned(i), b) == 0 && std::string(b.type, 4) != "?SD_") names.push_back(b.name);
    }
    mgr()->close(id);
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ",") + name;
    return out;
}

// What a change left: the path to open again, and a working directory it moved to (put back
// when the row ends).
struct Changed {
    std::string path = "p.cdc";
    std::unique_ptr<WorkingDirectory> cwd;
};

// What the path names after the change.
enum class Names { TheOpenFile, AnotherFile, Nothing };

struct PathChangeRow {
    const char* name;
    Names after;
    // Run in the test's directory with "p.cdc" open: changes what a path names. Each step is
    // checked with ADD_FAILURE on error, so a broken setup shows as such.
    std::function<Changed(const TempDir&)> change;
    // Run before "p.cdc" is opened (after the archive file is made there), when the row needs it.
    std::function<void()> before = nullptr;
};

void PrintTo(const PathChangeRow& row, std::ostream* os) { *os << row.name; }

void expectZero(int rc, const char* what) {
    if (rc != 0) ADD_FAILURE() << what << " failed: " << std::strerror(errno);
}

Changed at(const std::string& path) {
    Changed c;
    c.path = path;
    return c;
}

const PathChangeRow kRows[] = {
    // The path names another file now.
    {"ANewFileRenamedOverIt", Names::AnotherFile, [](const TempDir&) {
         EXPECT_TRUE(makeArchive("n.cdc", "made"));
         expectZero(::rename("n.cdc", "p.cdc"), "rename");
         return Changed();
     }},
    {"DeletedAndMadeAgain", Names::AnotherFile, [](const TempDir&) {
         expectZero(::unlink("p.cdc"), "unlink");
         EXPECT_TRUE(makeArchive("p.cdc", "made"));
         return Changed();
     }},
    {"MovedAwayAndANewOneMade", Names::AnotherFile, [](const TempDir&) {
         expectZero(::rename("p.cdc", "moved.cdc"), "rename");
         EXPECT_TRUE(makeArchive("p.cdc", "made"));
         return Changed();
     }},
    {"WorkingDirectoryMovedToOneHoldingItsOwn", Names::AnotherFile, [](const TempDir& dir) {
         expectZero(::mkdir("sub", 0700), "mkdir");
         EXPECT_TRUE(makeArchive("sub/p.cdc", "made"));
         Changed c;
         c.cwd = std::make_unique<WorkingDirectory>(dir.file("sub"));
         return c;
     }},
    {"SymbolicLinkRetargeted", Names::AnotherFile,
     [](const TempDir&) {
         EXPECT_TRUE(makeArchive("b.cdc", "made"));
         expectZero(::symlink("b.cdc", "p2.cdc"), "symlink");
         expectZero(::rename("p2.cdc", "p.cdc"), "rename");
         return Changed();
     },
     [] {
         expectZero(::rename("p.cdc", "a.cdc"), "rename");
         expectZero(::symlink("a.cdc", "p.cdc"), "symlink");
     }},
    // The path names nothing now.
    {"Deleted", Names::Nothing, [](const TempDir&) {
         expectZero(::unlink("p.cdc"), "unlink");
         return Changed();
     }},
    {"MovedAway", Names::Nothing, [](const TempDir&) {
         expectZero(::rename("p.cdc", "moved.cdc"), "rename");
         return Changed();
     }},
    // Controls: the path (or another) still names the open file, which keeps its one ID.
    {"AnotherSpelling", Names::TheOpenFile, [](const TempDir&) { return at("./p.cdc"); }},
    {"ThroughDotDot", Names::TheOpenFile, [](const TempDir&) {
         expectZero(::mkdir("d", 0700), "mkdir");
         return at("d/../p.cdc");
     }},
    {"HardLink", Names::TheOpenFile, [](const TempDir&) {
         expectZero(::link("p.cdc", "hard.cdc"), "link");
         return at("hard.cdc");
     }},
    {"SymbolicLinkToIt", Names::TheOpenFile, [](const TempDir&) {
         expectZero(::symlink("p.cdc", "soft.cdc"), "symlink");
         return at("soft.cdc");
     }},
    {"AbsolutePath", Names::TheOpenFile, [](const TempDir& dir) { return at(dir.file("p.cdc")); }},
    {"MovedAwayAndOpenedAtItsNewName", Names::TheOpenFile, [](const TempDir&) {
         expectZero(::rename("p.cdc", "moved.cdc"), "rename");
         return at("moved.cdc");
     }},
    {"WorkingDirectoryMovedAndThePathFollowed", Names::TheOpenFile, [](const TempDir& dir) {
         expectZero(::mkdir("sub", 0700), "mkdir");
         Changed c;
         c.cwd = std::make_unique<WorkingDirectory>(dir.file("sub"));
         c.path = "../p.cdc";
         return c;
     }},
};

class PathChange : public KitTest, public ::testing::WithParamInterface<PathChangeRow> {};

TEST_P(PathChange, LoadTakesTheFileThePathNamesNow) {
    const PathChangeRow& row = GetParam();
    WorkingDirectory cwd(temp.path());
    ASSERT_TRUE(makeArchive("p.cdc", "first"));
    if (row.before) row.before();
    // A second name of the file first opened, to open it afresh whatever happens to "p.cdc".
    const std::string witness = temp.file("witness.cdc");
    ASSERT_EQ(::linkat(AT_FDCWD, "p.cdc", AT_FDCWD, witness.c_str(), AT_SYMLINK_FOLLOW), 0);
    const int old = mgr()->load("p.cdc", nullptr, 0);
    ASSERT_GT(old, 0);

    Changed changed = row.change(temp);
    const std::string& path = changed.path;
    SCOPED_TRACE("loading '" + path + "' after the change");
    const int now = mgr()->load(path.c_str(), nullptr, 0);
    switch (row.after) {
        case Names::TheOpenFile:
            EXPECT_EQ(now, old);
            EXPECT_EQ(mgr()->getCount(), 1);
            break;
        case Names::AnotherFile: {
            EXPECT_GT(now, 0);
            EXPECT_NE(now, old) << "the path gave the archive of the file it named before";
            EXPECT_EQ(mgr()->getCount(), 2);
            // Another spelling of the path finds the same (new) file, not a third archive.
            EXPECT_EQ(mgr()->load(("./" + path).c_str(), nullptr, 0), now);
            mgr()->close(now);
            break;
        }
        case Names::Nothing:
            EXPECT_EQ(now, -668) << "a path naming nothing gave an archive";
            break;
    }

    // Through the old ID, blocks go into the file it was opened on, whatever the path names now.
    EXPECT_EQ(addBlock(old, "viaOld"), 0);
    if (now > 0) {
        EXPECT_EQ(addBlock(now, "viaPath"), 0);
    }

    if (row.after == Names::AnotherFile) {
        // Closed and opened again while the old ID stays open, the path still gives a new archive.
        ASSERT_TRUE(mgr()->close(now));
        ASSERT_EQ(mgr()->get(now), nullptr);
        const int again = mgr()->load(path.c_str(), nullptr, 0);
        EXPECT_GT(again, 0);
        EXPECT_NE(again, old);
        if (again > 0) mgr()->close(again);
    }
    EXPECT_TRUE(mgr()->close(0));

    switch (row.after) {
        case Names::TheOpenFile:
            EXPECT_EQ(blocksIn(witness), "first,viaOld,viaPath");
            EXPECT_EQ(blocksIn(path), "first,viaOld,viaPath");
            break;
        case Names::AnotherFile:
            EXPECT_EQ(blocksIn(witness), "first,viaOld") << "the file opened first";
            EXPECT_EQ(blocksIn(path), "made,viaPath") << "the file the path names now";
            break;
        case Names::Nothing:
            EXPECT_EQ(blocksIn(witness), "first,viaOld");
            EXPECT_EQ(blocksIn(path), "does not open: -668");
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, PathChange, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<PathChangeRow>& info) { return std::string(info.param.name); });

}  // namespace
