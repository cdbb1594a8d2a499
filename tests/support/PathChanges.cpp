/*
 * Supplies the ways in which the path of an open archive can come to name another file, nothing,
 * or still the same file, with helpers to set them up and look at the result. startPathChange
 * makes p.cdc, runs the row's before step, adds a second link to the file and opens it; the row's
 * change belongs after that. The original archive holds the block "first" and a replacement holds
 * "made", so liveBlocksIn can tell which file a path leads to. The rows use relative paths, so dir
 * must be the working directory when they run.
 */
#include "support/PathChanges.h"

#include <Orvalith/Archive.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OrvalithTest {

using namespace Orvalith;

namespace {

ArchiveMgr* archives() { return Main::Instance()->IArchiveMgr(); }

// Takes the result of a system call made in the argument list, so errno still belongs to that
// call. A failure is recorded and the row carries on.
void expectZero(int rc, const char* what) {
    if (rc != 0) ADD_FAILURE() << what << " failed: " << std::strerror(errno);
}

PathChanged at(const std::string& path) {
    PathChanged c;
    c.path = path;
    return c;
}

// dir/sub must already exist. The WorkingDirectory is owned by the returned PathChanged and lives
// as long as the caller keeps that.
PathChanged inSub(const std::string& dir, const std::string& path) {
    PathChanged c;
    c.cwd = std::make_unique<WorkingDirectory>(dir + "/sub");
    c.path = path;
    return c;
}

}  // namespace

int addNamedBlock(int id, const std::string& name) {
    Archive* archive = archives()->get(id);
    if (!archive) return -1791;
    Archive::Block b;
    std::snprintf(b.name, sizeof b.name, "%s", name.c_str());
    std::snprintf(b.type, sizeof b.type, "OV8_TEST");
    b.store = ABS_RAW;
    // The name serves as the contents too. The pointer leads into the caller's string, and the
    // size leaves out the terminating zero.
    b.data = const_cast<char*>(name.data());
    b.size = unsigned(name.size());
    return archive->blockAdd(b);
}

bool makeArchiveWith(const std::string& path, const std::string& block) {
    const int id = archives()->create(path.c_str(), 0);
    // Each step runs only if the one before it succeeded. The second block is there to be deleted
    // below, so the archive has been through a deletion and not just an addition.
    bool made = id > 0 && addNamedBlock(id, block) == 0 && addNamedBlock(id, "scrap") == 0;
    if (made) {
        Archive::Block scrap;
        std::snprintf(scrap.name, sizeof scrap.name, "scrap");
        std::snprintf(scrap.type, sizeof scrap.type, "OV8_TEST");
        made = archives()->get(id)->blockDelete(scrap) == 0;
    }
    // Closed after a failed step as well, so that no archive stays open; when create failed there
    // is nothing to close.
    if (id > 0) archives()->close(id);
    return made;
}

// A failure to open comes back as text in place of the names, so a test comparing the result with
// the expected list shows the error code.
std::string liveBlocksIn(const std::string& path) {
    const int id = archives()->load(path.c_str(), nullptr, 0);
    if (id < 0) return "does not open: " + std::to_string(id);
    Archive* archive = archives()->get(id);
    std::vector<std::string> names;
    for (int i = 0; i < archive->getBlockCount(); ++i) {
        Archive::Block b;
        if (archive->blockAt(unsigned(i), b) == 0 && std::string(b.type, 4) != "?SD_") names.push_back(b.name);
    }
    archives()->close(id);
    // Sorting makes the result independent of the order in the file: blocks "made" and "first"
    // give "first,made".
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ",") + name;
    return out;
}

PathChangeStart startPathChange(const PathChangeRow& row, const std::string& dir) {
    PathChangeStart start;
    if (!makeArchiveWith("p.cdc", "first")) {
        ADD_FAILURE() << "p.cdc could not be made";
        return start;
    }
    // Runs before the link and the load, so a row can turn p.cdc into a symbolic link and have the
    // archive opened through it.
    if (row.before) row.before();
    start.witness = dir + "/witness.cdc";
    // The witness is a second name for the file itself, by which it can be reached after p.cdc is
    // gone. AT_SYMLINK_FOLLOW matters when p.cdc is a symbolic link: without it the link, not the
    // archive behind it, could get the second name.
    if (::linkat(AT_FDCWD, "p.cdc", AT_FDCWD, start.witness.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        ADD_FAILURE() << "the witness link could not be made: " << std::strerror(errno);
        return start;
    }
    start.open = archives()->load("p.cdc", nullptr, 0);
    if (start.open <= 0) ADD_FAILURE() << "p.cdc did not open: " << start.open;
    return start;
}

const std::vector<PathChangeRow>& pathChangeRows() {
    static const std::vector<PathChangeRow> rows = {
        // The path names another file now.
        {"ANewFileRenamedOverIt", PathNames::AnotherFile, [](const std::string&) {
             EXPECT_TRUE(makeArchiveWith("n.cdc", "made"));
             expectZero(::rename("n.cdc", "p.cdc"), "rename");
             return PathChanged();
         }},
        {"DeletedAndMadeAgain", PathNames::AnotherFile, [](const std::string&) {
             // unlink removes only the name. The witness link keeps the old file in existence, so
             // the new p.cdc cannot be given its inode number.
             expectZero(::unlink("p.cdc"), "unlink");
             EXPECT_TRUE(makeArchiveWith("p.cdc", "made"));
             return PathChanged();
         }},
        {"MovedAwayAndANewOneMade", PathNames::AnotherFile, [](const std::string&) {
             expectZero(::rename("p.cdc", "moved.cdc"), "rename");
             EXPECT_TRUE(makeArchiveWith("p.cdc", "made"));
             return PathChanged();
         }},
        {"WorkingDirectoryMovedToOneHoldingItsOwn", PathNames::AnotherFile, [](const std::string& dir) {
             // p.cdc in dir is left untouched; the same relative path leads to the other archive
             // only because the working directory moves to sub.
             expectZero(::mkdir("sub", 0700), "mkdir");
             EXPECT_TRUE(makeArchiveWith("sub/p.cdc", "made"));
             return inSub(dir, "p.cdc");
         }},
        {"SymbolicLinkRetargeted", PathNames::AnotherFile,
         [](const std::string&) {
             EXPECT_TRUE(makeArchiveWith("b.cdc", "made"));
             // symlink fails on a name already taken, so the new link is made as p2.cdc and
             // renamed over p.cdc. rename replaces the link itself and leaves a.cdc alone.
             expectZero(::symlink("b.cdc", "p2.cdc"), "symlink");
             expectZero(::rename("p2.cdc", "p.cdc"), "rename");
             return PathChanged();
         },
         [] {
             // The archive moves to a.cdc and p.cdc becomes a link to it, which gives the change
             // above a link to retarget.
             expectZero(::rename("p.cdc", "a.cdc"), "rename");
             expectZero(::symlink("a.cdc", "p.cdc"), "symlink");
         }},
        // The path names nothing now.
        {"Deleted", PathNames::Nothing, [](const std::string&) {
             expectZero(::unlink("p.cdc"), "unlink");
             return PathChanged();
         }},
        {"MovedAway", PathNames::Nothing, [](const std::string&) {
             expectZero(::rename("p.cdc", "moved.cdc"), "rename");
             return PathChanged();
         }},
        {"WorkingDirectoryMovedToOneWithout", PathNames::Nothing, [](const std::string& dir) {
             // sub stays empty, so p.cdc names nothing from there although the file is still in
             // dir.
             expectZero(::mkdir("sub", 0700), "mkdir");
             return inSub(dir, "p.cdc");
         }},
        // Controls: the path (or another) still names the open file.
        {"AnotherSpelling", PathNames::TheOpenFile, [](const std::string&) { return at("./p.cdc"); }},
        {"ThroughDotDot", PathNames::TheOpenFile, [](const std::string&) {
             expectZero(::mkdir("d", 0700), "mkdir");
             return at("d/../p.cdc");
         }},
        {"HardLink", PathNames::TheOpenFile, [](const std::string&) {
             expectZero(::link("p.cdc", "hard.cdc"), "link");
             return at("hard.cdc");
         }},
        {"SymbolicLinkToIt", PathNames::TheOpenFile, [](const std::string&) {
             expectZero(::symlink("p.cdc", "soft.cdc"), "symlink");
             return at("soft.cdc");
         }},
        {"AbsolutePath", PathNames::TheOpenFile, [](const std::string& dir) { return at(dir + "/p.cdc"); }},
        {"MovedAwayAndOpenedAtItsNewName", PathNames::TheOpenFile, [](const std::string&) {
             expectZero(::rename("p.cdc", "moved.cdc"), "rename");
             return at("moved.cdc");
         }},
        {"WorkingDirectoryMovedAndThePathFollowed", PathNames::TheOpenFile, [](const std::string& dir) {
             // From sub, ../p.cdc leads back to the file in dir, so the path differs but the file
             // is the open one.
             expectZero(::mkdir("sub", 0700), "mkdir");
             return inSub(dir, "../p.cdc");
         }},
    };
    return rows;
}

}  // namespace OrvalithTest
