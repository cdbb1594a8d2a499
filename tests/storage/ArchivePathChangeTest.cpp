// The ways a path can stop naming the file it named while an archive is open under it (the table
// in support/PathChanges.h), walked against the archive manager: opening takes the file the path
// names now, an open archive being reused only when it is that very file, and the old ID keeps its
// own file; defragmenting packs the file the path names now and refuses an open one. A path that
// comes to name another file while a defragmentation runs keeps that file.

#include <Orvalith/Archive.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "storage/ArchiveWriteFault.h"
#include "support/PathChanges.h"
#include "support/TestSupport.h"

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

Main* ov() { return Main::Instance(); }
ArchiveMgr* mgr() { return ov()->IArchiveMgr(); }

class PathChange : public KitTest, public ::testing::WithParamInterface<PathChangeRow> {};

TEST_P(PathChange, LoadTakesTheFileThePathNamesNow) {
    const PathChangeRow& row = GetParam();
    WorkingDirectory cwd(temp.path());
    const PathChangeStart start = startPathChange(row, temp.path());
    const int old = start.open;
    ASSERT_GT(old, 0);

    PathChanged changed = row.change(temp.path());
    const std::string& path = changed.path;
    SCOPED_TRACE("loading '" + path + "' after the change");
    const int now = mgr()->load(path.c_str(), nullptr, 0);
    switch (row.after) {
        case PathNames::TheOpenFile:
            EXPECT_EQ(now, old);
            EXPECT_EQ(mgr()->getCount(), 1);
            break;
        case PathNames::AnotherFile: {
            EXPECT_GT(now, 0);
            EXPECT_NE(now, old) << "the path gave the archive of the file it named before";
            EXPECT_EQ(mgr()->getCount(), 2);
            // Another spelling of the path finds the same (new) file, not a third archive.
            EXPECT_EQ(mgr()->load(("./" + path).c_str(), nullptr, 0), now);
            mgr()->close(now);
            break;
        }
        case PathNames::Nothing:
            EXPECT_EQ(now, -668) << "a path naming nothing gave an archive";
            break;
    }

    // Through the old ID, blocks go into the file it was opened on, whatever the path names now.
    EXPECT_EQ(addNamedBlock(old, "viaOld"), 0);
    if (now > 0) {
        EXPECT_EQ(addNamedBlock(now, "viaPath"), 0);
    }

    if (row.after == PathNames::AnotherFile) {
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
        case PathNames::TheOpenFile:
            EXPECT_EQ(liveBlocksIn(start.witness), "first,viaOld,viaPath");
            EXPECT_EQ(liveBlocksIn(path), "first,viaOld,viaPath");
            break;
        case PathNames::AnotherFile:
            EXPECT_EQ(liveBlocksIn(start.witness), "first,viaOld") << "the file opened first";
            EXPECT_EQ(liveBlocksIn(path), "made,viaPath") << "the file the path names now";
            break;
        case PathNames::Nothing:
            EXPECT_EQ(liveBlocksIn(start.witness), "first,viaOld");
            EXPECT_EQ(liveBlocksIn(path), "does not open: -668");
            break;
    }
}

// The fragmentation of the archive at path opened afresh, or -1 when it does not open.
float fragmentationOf(const std::string& path) {
    const int id = mgr()->load(path.c_str(), nullptr, 0);
    if (id < 0) return -1;
    const float f = mgr()->get(id)->getFragmentation();
    mgr()->close(id);
    return f;
}

// Whether path itself (not what a link names) is a symbolic link.
bool isLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A defragmentation by path packs the file the path names now: refused while that file is open
// under any name, done on another file while the old one stays open and whole, and -668 when the
// path names nothing, which it then still does.
TEST_P(PathChange, DefragPacksTheFileThePathNamesNow) {
    namespace fs = std::filesystem;
    const PathChangeRow& row = GetParam();
    WorkingDirectory cwd(temp.path());
    const PathChangeStart start = startPathChange(row, temp.path());
    const int old = start.open;
    ASSERT_GT(old, 0);
    const auto openSize = fs::file_size(start.witness);

    PathChanged changed = row.change(temp.path());
    const std::string& path = changed.path;
    SCOPED_TRACE("defragmenting '" + path + "' after the change");
    const bool wasLink = isLink(path);
    const int rc = mgr()->defrag(path.c_str(), 0);
    EXPECT_EQ(fs::file_size(start.witness), openSize) << "the open file was rewritten";
    EXPECT_EQ(isLink(path), wasLink) << "what lies at the path changed kind";
    switch (row.after) {
        case PathNames::TheOpenFile:
            EXPECT_EQ(rc, -156) << "an open archive was defragmented under another name";
            break;
        case PathNames::AnotherFile:
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(fragmentationOf(path), 0.0f) << "the file the path names was not packed";
            EXPECT_EQ(liveBlocksIn(path), "made");
            break;
        case PathNames::Nothing:
            EXPECT_EQ(rc, -668);
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "a file was made at a path that named none";
            break;
    }
    // The open archive goes on where it was, its bytes of a deleted block still there.
    EXPECT_EQ(addNamedBlock(old, "viaOld"), 0);
    EXPECT_TRUE(mgr()->close(0));
    EXPECT_EQ(liveBlocksIn(start.witness), "first,viaOld");
    EXPECT_GT(fragmentationOf(start.witness), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, PathChange, ::testing::ValuesIn(pathChangeRows()),
                         [](const ::testing::TestParamInfo<PathChangeRow>& info) { return std::string(info.param.name); });

// ---- The path changing while a defragmentation runs ---------------------------------------------

struct MidwayRow {
    const char* name;
    // Run at the defragmentation's first write of its packed copy, in the test's directory.
    void (*change)();
    // The live blocks the path's file holds afterwards, or what liveBlocksIn says of none.
    const char* left;
};

void renameOver() {
    if (!makeArchiveWith("n.cdc", "made") || ::rename("n.cdc", "p.cdc") != 0) ADD_FAILURE() << "the change failed";
}
void unlinkIt() {
    if (::unlink("p.cdc") != 0) ADD_FAILURE() << "unlink failed: " << std::strerror(errno);
}
void moveAway() {
    if (::rename("p.cdc", "moved.cdc") != 0) ADD_FAILURE() << "rename failed: " << std::strerror(errno);
}

void PrintTo(const MidwayRow& row, std::ostream* os) { *os << row.name; }

const MidwayRow kMidwayRows[] = {
    {"ANewFileRenamedOverIt", renameOver, "made"},
    {"Deleted", unlinkIt, "does not open: -668"},
    {"MovedAway", moveAway, "does not open: -668"},
};

class DefragMidway : public KitTest, public ::testing::WithParamInterface<MidwayRow> {};

// What the path names once the packed copy is written is what the defragmentation replaces: when
// that is no longer the file it packed, the copy is dropped, the defragmentation fails, and what
// the path names now (a newer file, or nothing) stays as it is. A file moved away keeps its bytes.
TEST_P(DefragMidway, APathThatStoppedNamingThePackedFileKeepsWhatItNamesNow) {
    namespace fs = std::filesystem;
    WorkingDirectory cwd(temp.path());
    ASSERT_TRUE(makeArchiveWith("p.cdc", "first"));
    const auto before = fs::file_size("p.cdc");
    Internal::atArchiveWrite(1, [](void* row) { static_cast<const MidwayRow*>(row)->change(); },
                             const_cast<MidwayRow*>(&GetParam()));
    const int rc = mgr()->defrag("p.cdc", 0);
    const unsigned writes = Internal::archiveWriteCalls();
    Internal::atArchiveWrite(0, nullptr, nullptr);
    ASSERT_GT(writes, 0u) << "the defragmentation wrote nothing, so the change never ran";
    EXPECT_EQ(rc, -24);
    EXPECT_EQ(liveBlocksIn("p.cdc"), std::string(GetParam().left));
    if (fs::exists("moved.cdc")) {
        EXPECT_EQ(fs::file_size("moved.cdc"), before);
        EXPECT_EQ(liveBlocksIn("moved.cdc"), "first");
    }
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path())) names.insert(entry.path().filename().string());
    for (const std::string& name : names)
        EXPECT_TRUE(name == "p.cdc" || name == "moved.cdc" || name.find(".log") != std::string::npos)
            << "left in the directory: " << name;
    EXPECT_EQ(mgr()->getCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, DefragMidway, ::testing::ValuesIn(kMidwayRows),
                         [](const ::testing::TestParamInfo<MidwayRow>& info) { return std::string(info.param.name); });

}  // namespace
