#pragma once
// Private parts of Archive and ArchiveMgr.

#include <Orvalith/Archive.h>

#include "core/ObjectModel.h"
#include "storage/ArchiveCDC.h"

namespace Orvalith {

class Archive::PIMPL : public PIMPL_O {
public:
    ~PIMPL() override { delete format; }  // closes the file

    ArchiveCDC* format = nullptr;  // attached by the manager once the file is open
    int refCount = 0;              // opens of the same path beyond the first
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
