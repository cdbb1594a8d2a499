#pragma once
// The format object behind every open Archive: reads and writes one CDC file (layout in
// ArchiveLayout.h). ArchiveCDC is the interface; ArchiveCDCv1 reads and writes version "CDCv1.1".
// Everything read from the file is validated before it is used: a failed load leaves the object as
// it was, text fields are bounded, stored sizes must fit their store, and nothing may end past
// 4 GiB - 1. Used from one thread at a time; no locks, no background I/O.

#include <Orvalith/Archive.h>

#include "storage/ArchiveLayout.h"

namespace Orvalith {

class ArchiveCDC : public CMemAllocator {
public:
    // An fd of -1 stands for the archive's own file descriptor.
    virtual int save(int fd) = 0;
    virtual int load(int fd, const unsigned char* key, unsigned int keyLen) = 0;
    virtual int blockAdd(Archive::Block& b) = 0;
    virtual int blockDelete(Archive::Block& b) = 0;
    virtual int blockUndelete(unsigned int index, Archive::Block& b) = 0;
    virtual int blockSearch(Archive::Block& b) = 0;
    virtual int blockAt(unsigned int index, Archive::Block& b) = 0;
    virtual int blockLoad(Archive::Block& b) = 0;
    virtual int getBlockCount() = 0;
    virtual int getBlockLimit() = 0;
    virtual float getFragmentation() = 0;
    virtual int defrag(int fd, unsigned int limit) = 0;
    virtual int secure(const unsigned char* key, unsigned int keyLen) = 0;
    virtual int unSecure() = 0;
    virtual int info(int arg) = 0;
    // Several writes as one change (see storage/ArchiveChange.h): between changeBegin and
    // changeEnd no block goes over bytes the table on disk holds, and the table is saved only by
    // the outermost changeEnd that keeps it. Changes nest; an inner one that is not kept takes back
    // only what was written since it began.
    virtual int changeBegin() = 0;
    virtual int changeEnd(bool keep) = 0;
    virtual ~ArchiveCDC() {}
};

class ArchiveCDCv1 final : public ArchiveCDC {
public:
    using Header = CDC::Header;
    using Block = CDC::Entry;

    // The key of ABS_AES blocks, the same in every archive (never used for a secured table).
    static const unsigned char cKeyAES[32];

    // limit 0: no table (load fills it); otherwise max(limit, 128) free entries. Callers clamp the
    // upper end to 4096.
    explicit ArchiveCDCv1(unsigned int limit);
    // Closes the file descriptor it owns; a change still open is taken back first.
    ~ArchiveCDCv1() override;
    ArchiveCDCv1(const ArchiveCDCv1&) = delete;
    ArchiveCDCv1& operator=(const ArchiveCDCv1&) = delete;

    // Rewrites version, header and table at the start of fd and adopts fd. -24 read-only;
    // -48 table encryption failed; -767 seek failed; -1023 / -1022 / -1021 short write of version,
    // header, table.
    int save(int fd) override;
    // Reads and verifies header and table from fd (whose version bytes the caller checked) and
    // adopts fd; on failure nothing of the object changes. -767 seek; -1279 header short;
    // -36 more than 4096 entries; -1278 table short; -1048 no memory; -24 secured and no key of
    // 4 to 32 bytes; -48 decryption failed; -72 hash mismatch (damage or wrong key).
    int load(int fd, const unsigned char* key, unsigned int keyLen) override;
    int blockAdd(Archive::Block& b) override;
    int blockDelete(Archive::Block& b) override;
    int blockUndelete(unsigned int index, Archive::Block& b) override;
    int blockSearch(Archive::Block& b) override;
    int blockAt(unsigned int index, Archive::Block& b) override;
    int blockLoad(Archive::Block& b) override;
    int getBlockCount() override;
    int getBlockLimit() override;
    float getFragmentation() override;
    // Writes a packed copy with a table of limit entries (0 keeps the size) to fd, which stays the
    // caller's to flush and close whatever the result. -1 nothing to do; -1336 no copy buffer;
    // -24 seek or write failed; -1048 short read; -1049 past 4 GiB; or the copy's save code.
    int defrag(int fd, unsigned int limit) override;
    int secure(const unsigned char* key, unsigned int keyLen) override;
    int unSecure() override;
    // One line about the format object on the default log. Returns 1.
    int info(int arg) override;
    // Notes the file's length, header and table. -24 the length cannot be read.
    int changeBegin() override;
    // Kept by the outermost end: the table is saved (its code on failure, after everything of the
    // change was taken back). Not kept: header and table as at the matching begin, the file cut
    // back to its length then; returns 0. -1 without a change open.
    int changeEnd(bool keep) override;
    bool inChange() const { return !changes.empty(); }

    void setReadOnly(bool on) { readOnly = on ? 1 : 0; }
    bool isReadOnly() const { return readOnly != 0; }
    int getFd() const { return fd; }
    const Header& getHeader() const { return header; }

private:
    int findEntry(const char* name, const char* type) const;
    // The entry a caller's block names: its index; -24 no name, -48 no type, `missing` when absent.
    int locate(const Archive::Block& b, int missing) const;
    int markDeleted(unsigned int index);
    // After a table save that failed, with memory back as it was: writes the earlier table again
    // over what part of the new one reached the file, logs and returns rc.
    int tableNotSaved(int rc);
    // Writes the table memory holds over the one on disk after a failed save: true when it went
    // through; otherwise the table on disk is lost and every later write is refused.
    bool writeBack();
    // 0, or -1020 (logged) once a table save and its write-back failed.
    int writesRefused() const;
    // Bytes after the table that no live entry names: replaced and deleted versions, tails of rooms
    // a shorter version took, anything else a file of fileLength bytes holds there.
    uint64_t unnamedBytes(uint64_t fileLength) const;
    // Whether the entry is deleted in the table on disk just as in memory: an entry the change in
    // progress deleted or took is not.
    bool deletedOnDisk(size_t index) const;
    // How many bytes the entry's room offers: from its offset up to the first bytes another entry
    // (in memory, or on disk during a change) holds, or the end of the file; 0 when its room
    // overlaps another entry's bytes or lies outside the data area.
    uint64_t roomOf(size_t index, uint64_t fileLength) const;
    // The entry a new version of name/type of len stored bytes is written under (found: the index
    // of its live version, or -1) and its file position; -1 when the table has no entry to give.
    int place(int found, const char* name, const char (&type)[16], uint64_t len, uint64_t fileLength, uint64_t& pos) const;
    // Cuts the file back to length after a failed write at its end.
    void cutBack(uint64_t length);
    // What a change in the table is written with: save(-1), deferred to the end of a change.
    int saveTable() { return inChange() ? 0 : save(-1); }
    // Header and table as at a change's begin, and the file's length then.
    struct Snapshot {
        uint64_t length;
        Header header;
        Vector<Block> table;
    };
    void restore(const Snapshot& s);
    void adoptFd(int newFd);

    char version[8];
    int fd = -1;
    int readOnly = 0;
    Header header;
    Vector<Block> table;  // blockLimit entries, plain, at all times between operations
    Vector<Snapshot> changes;  // one per change open, outermost first
    // Set when a table save and the write-back of the earlier table both failed: what the file's
    // table holds is unknown until the archive is opened again.
    bool tableLost = false;
};

}  // namespace Orvalith
