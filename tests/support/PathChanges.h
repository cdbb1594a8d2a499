#pragma once
// The ways a path can stop naming the archive file it named while an archive is open under it, as
// one table every test of a path-taking archive operation walks (opening, defragmenting, each kind
// of save): the file replaced, deleted and made again, moved, the working directory moved, a
// symbolic link retargeted, the file deleted or moved away; and controls, where the path (or
// another spelling of it) still names the open file.
//
// Each row starts the same way: "p.cdc" in the working directory holds one live block "first" (and
// bytes of a deleted one), a second name "witness.cdc" lets the test open that file afresh whatever
// happens to "p.cdc", and the file is open under "p.cdc". A row's change then makes what the path
// names; every file it makes holds one live block "made" (and bytes of a deleted one).

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace OrvalithTest {

// What the path names after the change.
enum class PathNames { TheOpenFile, AnotherFile, Nothing };

// What a change left: the path to use from now on, and a working directory it moved to (put back
// when the row's test ends).
struct PathChanged {
    std::string path = "p.cdc";
    std::unique_ptr<WorkingDirectory> cwd;
};

struct PathChangeRow {
    const char* name;
    PathNames after;
    // Run in dir, its working directory, with "p.cdc" open: changes what a path names. A step that
    // fails is reported with ADD_FAILURE, so a broken setup shows as such.
    std::function<PathChanged(const std::string& dir)> change;
    // Run before "p.cdc" is opened (after the archive file is made there), when the row needs it.
    std::function<void()> before = nullptr;
};

inline void PrintTo(const PathChangeRow& row, std::ostream* os) { *os << row.name; }

const std::vector<PathChangeRow>& pathChangeRows();

// How a row starts, in dir (the working directory): the archive file made at "p.cdc", the row's
// before run, its witness name linked and the file opened. The ID opened, or a negative value
// after a failure was reported.
struct PathChangeStart {
    int open = -1;
    std::string witness;  // absolute
};
PathChangeStart startPathChange(const PathChangeRow& row, const std::string& dir);

// A closed archive file at path holding one live block of that name and a deleted one; false when
// it could not be made.
bool makeArchiveWith(const std::string& path, const std::string& block);
// Adds a small block of that name to the open archive id: blockAdd's code, -1791 for no archive.
int addNamedBlock(int id, const std::string& name);
// The names of the live blocks of the archive at path opened afresh, sorted and joined by ','
// ("first,viaOld"), or "does not open: <code>".
std::string liveBlocksIn(const std::string& path);

}  // namespace OrvalithTest
