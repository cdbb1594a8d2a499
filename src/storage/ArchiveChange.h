#pragma once
// Several blocks written into one archive as a single change: the archive ends up holding all of
// them or, when any write fails, exactly what it held before.
//
//     ArchiveChange change(archiveId);
//     int rc = image->save(archiveId, imageBlock);   // any number of blockAdd / blockDelete,
//     if (rc == 0) rc = archive->blockAdd(record);   // directly or through other savers
//     return change.finish(rc);
//
// While the change is open no block goes over bytes the table on disk holds (a block goes into the
// room of a version deleted before the change began, or at the end of the file), and the table is
// not saved; finish(0) saves it once. finish with a failure code,
// a failed table save, or a change that goes out of scope unfinished cut the file back to the
// length it had and put the table back as it was. Blocks replaced by a change leave their earlier
// bytes in the file until a defrag.
//
// Changes nest (a saver that uses one may be called inside another's): an inner change that
// fails takes back only its own writes, and the table is saved by the outermost finish alone.
// Finish a change before the archive it writes to is closed.

namespace Orvalith {

class ArchiveChange {
public:
    // Begins a change on the archive of that ID (an ID that names no archive begins nothing: the
    // savers it wraps report the missing archive themselves).
    explicit ArchiveChange(int archiveId);
    // Takes the change back unless it was finished.
    ~ArchiveChange();
    ArchiveChange(const ArchiveChange&) = delete;
    ArchiveChange& operator=(const ArchiveChange&) = delete;

    // rc 0: keeps the change; 0, or the table save's code (the change taken back). rc negative:
    // takes the change back and returns rc. A change that could not begin gives its code for 0,
    // one whose archive was closed before it finished -24.
    int finish(int rc);

private:
    int archiveId;
    int begun;  // 1 open, 0 nothing to end, negative the code the begin failed with
};

}  // namespace Orvalith
