/*
 * Converts the header and the table entries between their structs and the bytes of the file, one
 * field at a time, and tests and sets the marks that tell secured archives and deleted entries.
 * Each reader takes the fields in the order its writer puts them out, so a change to one needs the
 * same change in the other.
 */
#include "storage/ArchiveLayout.h"

#include <cstring>

namespace Orvalith::CDC {

Entry freeEntry() {
    Entry e;
    std::memset(&e, 0, sizeof e);
    e.store = 2;
    return e;
}

bool isDeleted(const Entry& e) { return std::memcmp(e.type, kDeletedMark, sizeof kDeletedMark) == 0; }

// The overwritten letters are lost: 'Image' becomes '?SD_e', while offset and storedSize still
// describe the stored bytes.
void markDeleted(Entry& e) { std::memcpy(e.type, kDeletedMark, sizeof kDeletedMark); }

// Comparing the terminating zero too makes the match exact: 'SecureCDC X' does not count as
// secured.
bool isSecured(const Header& h) { return std::memcmp(h.magic, kMagicSecured, kMagicSecuredTest) == 0; }

// Text fields of the header are copied whole: the magic keeps the blank left at byte 9 after an
// archive was secured and opened again, and each field is hashed as it stands.
void writeHeader(Internal::RecordWriter& w, const Header& h) {
    w.bytes(h.magic, sizeof h.magic);
    w.bytes(h.copyright, sizeof h.copyright);
    w.bytes(h.created, sizeof h.created);
    w.bytes(h.modified, sizeof h.modified);
    w.u32(h.hash);
    w.u32(h.blockLimit);
    w.bytes(h.key, sizeof h.key);
    w.bytes(h.reserved, sizeof h.reserved);
}

void writeEntry(Internal::RecordWriter& w, const Entry& e) {
    w.text(e.type, sizeof e.type);
    w.text(e.name, sizeof e.name);
    w.u32(e.store);
    w.u32(e.size);
    w.u32(e.storedSize);
    w.u32(e.offset);
    w.u32(e.hash);
    w.bytes(e.reserved, sizeof e.reserved);
}

bool readHeader(Internal::RecordReader& r, Header& h) {
    Header t;
    r.bytes(t.magic, sizeof t.magic);
    r.bytes(t.copyright, sizeof t.copyright);
    r.bytes(t.created, sizeof t.created);
    r.bytes(t.modified, sizeof t.modified);
    r.u32(t.hash);
    r.u32(t.blockLimit);
    r.bytes(t.key, sizeof t.key);
    r.bytes(t.reserved, sizeof t.reserved);
    if (!r.ok()) return false;
    h = t;
    return true;
}

bool readEntry(Internal::RecordReader& r, Entry& e) {
    Entry t;
    r.text(t.type, sizeof t.type);
    r.text(t.name, sizeof t.name);
    r.u32(t.store);
    r.u32(t.size);
    r.u32(t.storedSize);
    r.u32(t.offset);
    r.u32(t.hash);
    r.bytes(t.reserved, sizeof t.reserved);
    if (!r.ok()) return false;
    // Reached only after a complete read, so a failed one leaves the caller's entry as it was.
    e = t;
    return true;
}

}  // namespace Orvalith::CDC
