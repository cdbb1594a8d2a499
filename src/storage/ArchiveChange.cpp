/*
 * Brackets a group of block writes with the format's changeBegin and changeEnd, looking the
 * archive up by ID at both ends instead of holding a pointer that closing the archive would leave
 * dangling.
 */
#include "storage/ArchiveChange.h"

#include "storage/ArchivePrivate.h"

#include <Orvalith/Main.h>

namespace Orvalith {

namespace {

ArchiveCDC* formatOf(int archiveId) {
    if (!Main::isInit()) return nullptr;
    return archiveFormat(Main::Instance()->IArchiveMgr()->get(archiveId));
}

}  // namespace

ArchiveChange::ArchiveChange(int id) : archiveId(id), begun(0) {
    if (ArchiveCDC* format = formatOf(id)) {
        const int rc = format->changeBegin();
        begun = rc == 0 ? 1 : rc;
    }
}

ArchiveChange::~ArchiveChange() {
    if (begun == 1) finish(-1);
}

int ArchiveChange::finish(int rc) {
    if (begun != 1) return rc == 0 && begun < 0 ? begun : rc;
    // Cleared before ending, so neither the destructor nor a second finish ends the change again.
    begun = 0;
    ArchiveCDC* format = formatOf(archiveId);
    // Closed meanwhile: its format took the change back as it went.
    if (!format) return rc != 0 ? rc : -24;
    const int ended = format->changeEnd(rc == 0);
    return rc != 0 ? rc : ended;
}

}  // namespace Orvalith
