#pragma once
// Private parts of Archive and ArchiveMgr.

#include <Orvalith/Archive.h>

#include <sys/types.h>

#include "core/ObjectModel.h"
#include "storage/ArchiveCDC.h"

namespace Orvalith {

class Archive::PIMPL : public PIMPL_O {
public:
    ~PIMPL() override { delete format; }  // closes the file

    ArchiveCDC* format = nullptr;  // attached by the manager once the file is open
    int refCount = 0;              // opens of the same file beyond the first
    // The file it is open on: whatever path names that file finds this archive (0: unknown).
    dev_t device = 0;
    ino_t inode = 0;
};

// Whether the archive was opened read-only (every write to it gives -24).
bool archiveIsReadOnly(const Archive* archive);
// The format object behind an archive (null for one built outside the manager).
ArchiveCDC* archiveFormat(Archive* archive);

// Every path the manager and its archives take is used with '\' turned into '/'.
inline String normalisePath(const String& path) {
    String p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

}  // namespace Orvalith
