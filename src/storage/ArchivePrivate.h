#pragma once
// Private parts of Archive and ArchiveMgr.

#include <Orvalith/Archive.h>

#include <sys/types.h>

#include "core/ObjectModel.h"
#include "core/ToolPath.h"
#include "storage/ArchiveCDC.h"

namespace Orvalith {

class Archive::PIMPL : public PIMPL_O {
public:
    // Closes the file; an archive a save made and left without a block goes with it.
    ~PIMPL() override;

    ArchiveCDC* format = nullptr;  // attached by the manager once the file is open
    int refCount = 0;              // opens of the same file beyond the first
    // The file it is open on: whatever path names that file finds this archive (0: unknown).
    dev_t device = 0;
    ino_t inode = 0;
    // Set when a save made the file (and these directories, outermost first) for itself.
    bool madeForSave = false;
    Vector<String> madeDirectories;
};

// Whether the archive was opened read-only (every write to it gives -24).
bool archiveIsReadOnly(const Archive* archive);
// The format object behind an archive (null for one built outside the manager).
ArchiveCDC* archiveFormat(Archive* archive);
// Creates the archive file at path (with the directories it needs) for a save to write into: its
// ID, or ArchiveMgr::create's code, the directories made for it then removed again. When it is
// closed for the last time holding no block (the save failed, its change taken back), the file
// and those directories go again, so a failed save leaves nothing it made.
int createArchiveForSave(const String& path);

// Every path the manager and its archives take is used with '\' turned into '/'.
inline String normalisePath(const String& path) {
    String p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

}  // namespace Orvalith
