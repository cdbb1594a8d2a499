#pragma once
// Private parts of Archive and ArchiveMgr.

#include <Orvalith/Archive.h>

#include "core/FileIdentity.h"
#include "core/ObjectModel.h"
#include "core/SafeFile.h"
#include "core/ToolPath.h"
#include "storage/ArchiveCDC.h"

namespace Orvalith {

class Archive::PIMPL : public PIMPL_O {
public:
    // Closes the file; an archive a save made and left without a block goes with it.
    ~PIMPL() override;

    ArchiveCDC* format = nullptr;  // attached by the manager once the file is open
    int refCount = 0;              // opens of the same file beyond the first
    // The file it is open on: a path finds this archive exactly when it names that file now.
    Internal::FileIdentity file;
    // Set when a save made the file (and these directories, outermost first) for itself.
    bool madeForSave = false;
    Vector<Internal::MadeDirectory> madeDirectories;
    // A new file until it is put at the archive's path (made.fd is -1 once it is there, and for
    // a file loaded): a new archive appears at its path only whole, and one never put there goes
    // with its close. made.target is where it goes, the path's links followed.
    Internal::MadeFile made;
};

// Whether the archive was opened read-only (every write to it gives -24).
bool archiveIsReadOnly(const Archive* archive);
// The format object behind an archive (null for one built outside the manager).
ArchiveCDC* archiveFormat(Archive* archive);
// Creates a new archive file for path (with the directories it needs) for a save to write into:
// its ID, or ArchiveMgr::create's code, the directories made for it then removed again. The file
// has no name (or one of the kit's own beside path) and appears at path only once the save put it
// there with placeArchiveMadeForSave, so a process killed during the save leaves no archive at
// path. Closed for the last time without being put there, or holding no block (the save failed,
// its change taken back), the file and those directories go again: a failed save leaves nothing
// it made.
int createArchiveForSave(const String& path);
// Puts the archive createArchiveForSave made at its path once the save has written everything
// into it, where nothing is at that path: 0 (also for an archive that is there already, or one
// holding no block, which its close removes). -568 something was made at the path meanwhile
// (left as it is); -724 the file could not be put there. Either way with an error line, and the
// archive goes at its close.
int placeArchiveMadeForSave(int archiveId);
// Ends a save into the archive PIMPL_M::openArchiveForSave gave, whose code is rc: an archive the
// save created is put at its path when rc is 0 or more, then the archive is closed. rc, or the
// negative code of putting the archive at its path.
int closeArchiveAfterSave(int archiveId, int rc);

// Every path the manager and its archives take is used with '\' turned into '/'.
inline String normalisePath(const String& path) {
    String p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

}  // namespace Orvalith
