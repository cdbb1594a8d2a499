#pragma once
// CDC archives: files holding named, typed blocks of data, each stored raw, zlib-compressed or
// AES-encrypted and checked by an XXH32 hash; an archive may also be secured, which encrypts its
// block table on disk under a key of the application's choosing. ArchiveMgr opens, creates,
// defragments and closes archive files; every open file is one Archive, addressed by an ID with the
// prefix 0x02000000, through which the blocks are read and written.
//
// Files are untrusted input: a damaged or hostile archive gives a negative code (and a log line),
// never a crash, and a failed write never destroys what the file already held.
//
// Thread-safety: none. The manager and its archives are used from the application thread only.
// Processes: one archive file is written by one process at a time; the kit takes no lock on it,
// and two processes adding blocks to one file lose blocks of one another.

#include <Orvalith/Object.h>

namespace Orvalith {

// How a block's bytes are kept in the file.
enum eArchiveBlockStore : int {
    ABS_RAW = 1,   // the plain data
    ABS_ZLIB = 2,  // zlib stream at level 2 (the default)
    ABS_AES = 3    // zero-padded to a multiple of 16 and AES-256-ECB encrypted with the built-in key
};

// One open archive file. Block operations return 0 (or an index) on success, a negative code on
// failure; the codes common to every operation are:
//   -24  archive opened read-only (every write), or a missing argument as listed
//   -1049 the block would end past 4 GiB - 1 in the file (offsets are 32-bit)
//   -1020 every write (blockAdd, blockAddFile, blockDelete, blockUndelete, secure, unSecure and
//        the saves that call them) once a table save and the write-back of the earlier table
//        after it both failed: the file may then be unreadable (each refusal logs an error line
//        saying so). Reads go on from the table in memory; closing the archive writes that table
//        back once more, and opened again (when the file opens) it takes writes again.
class ORV_API Archive : public ObjectBase {
public:
    // One block in memory, filled by the caller for blockAdd and by the archive otherwise. Names
    // hold at most 63 characters and types at most 15; longer texts are cut.
    struct Block {
        eArchiveBlockStore store = ABS_ZLIB;
        void* data = nullptr;  // blockLoad: a buffer of the kit's allocator, released by blockLoadReleaseData
        unsigned int size = 0;
        char name[64] = {};
        char type[16] = {};
        unsigned int storedSize = 0;  // bytes the block takes in the file
        unsigned int hash = 0;        // XXH32 of the plain data
    };

    class PIMPL;

    // Archives are made by ArchiveMgr; the name is the file's path as opened.
    Archive(int id, const String& path);
    ~Archive() override;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Logs the archive's ID, path, block counts, fragmentation, reference count and format line.
    // Returns 1.
    int info(int arg) override;
    const String& getName() const override;
    int getID() const override;

    // Stores b.size bytes of b.data as the block b.name of type b.type with mode b.store, replacing
    // a block of the same name and type; fills b.storedSize and b.hash. Adding the same data with
    // the same store again writes nothing and returns 0, as long as the stored bytes still hold it.
    // Nothing is written over the bytes of the version it replaces: the new one goes into the room
    // of an earlier, deleted version of the same name and type when it fits there, else at the end
    // of the file under a free table entry or, with none left, under its own entry (a block stored
    // again needs no free entry; the bytes of its old version are then named by no entry), and a
    // new block under the deleted entry whose bytes lie lowest in the file (a deleted entry taken
    // so can no longer be undeleted). The deleted mark covers the first four characters of a type:
    // a deleted block counts as an earlier version only when its type has more than four
    // characters, so types of four characters or fewer have none, and types that differ only in
    // their first four characters ("OV8_XML", "ABC_XML") cannot be told apart once deleted. The
    // table is saved once, after the bytes, naming the new version and marking the old one
    // deleted. A write that fails (a full disk, an I/O error) or a process killed while it runs
    // leaves the old block live, and bytes written at the end are cut back. The table is rewritten
    // in place: a failed write of it is followed by writing the earlier one back, but a crash or
    // power cut part-way through that write can leave the archive refusing to open (-72).
    //   -24 read-only, null data or raw write failed; -48 size 0 or zlib write failed; -72 type
    //   starting "?SD_", a new block with no free or deleted table entry left, or AES write
    //   failed; -96 empty name, unknown store or compression failed; -120 empty type or
    //   encryption failed; -1048 no memory; -1049 past 4 GiB; otherwise the code of rewriting the
    //   table.
    int blockAdd(Block& b);
    // Marks the block deleted (its type then starts with "?SD_"); the bytes stay until defrag.
    //   -24 read-only or empty name; -48 empty type; -1791 no such block.
    int blockDelete(Block& b);
    // Gives the deleted entry at index the name and type of b, making it live again exactly as it
    // was; fills b's store, size, storedSize and hash. An entry whose room a later block took (its
    // bytes no longer hold its data) is refused.
    //   -24 index out of range or that name and type are already live; -1791 entry free or not
    //   deleted (an entry a later block took is live); -48 empty name; -72 empty type or a type
    //   starting "?SD_"; blockLoad's code when its bytes no longer hold its data (-120 hash
    //   mismatch, -48 corrupt zlib stream, -1048 past the end of the file).
    int blockUndelete(unsigned int index, Block& b);
    // The table index of the block b.name/b.type, with b's store, size, storedSize and hash filled;
    // -1 when there is none; -24 empty name; -48 empty type. Reads no data.
    int blockSearch(Block& b);
    // Fills b (store, name, type, storedSize, size, hash) from the entry at index, deleted entries
    // included. -24 index out of range; -1791 free entry.
    int blockAt(unsigned int index, Block& b);
    // Reads, decompresses or decrypts and verifies the block b.name/b.type into a new buffer in
    // b.data (the caller releases it with blockLoadReleaseData) and fills b.
    //   -412 b.data is not null; -24 empty name, deleted block or seek failed; -48 empty type or
    //   corrupt zlib stream; -72 decryption failed; -96 unknown store; -120 hash mismatch or stored
    //   sizes that do not fit the store; -1048 short read or no memory; -1049 past 4 GiB;
    //   -1791 no such block.
    int blockLoad(Block& b);
    // Releases b.data and sets it to null. Returns 0.
    int blockLoadReleaseData(Block& b);
    // Stores the whole file at path as an "OV8_FILE" block named after path as given (cut to 63
    // characters). -668 cannot open; -667 empty file or 4 GiB or more; -1436 no memory;
    // -1180 read failed; otherwise blockAdd's code.
    int blockAddFile(const String& path, eArchiveBlockStore store);

    // Table entries in use (deleted ones included) and the table's capacity.
    int getBlockCount() const;
    int getBlockLimit() const;
    // Percentage (0 to 100) of the bytes after the table that no live block's entry names: deleted
    // blocks, versions replaced, the rest of a room a shorter version took. ArchiveMgr::defrag
    // packs them away whenever there is one.
    float getFragmentation() const;

    // Secures the archive: its table is kept encrypted on disk under key (4 to 32 bytes), which is
    // never written to the file. 0; -24 null key or read-only; -48 bad length or already secured;
    // otherwise the code of rewriting the table (the archive then stays as it was).
    int secure(const unsigned char* key, unsigned int keyLen);
    // Turns a secured archive back into an open one. 0; -24 read-only; -48 not secured; otherwise
    // the code of rewriting the table.
    int unSecure();

private:
    friend class ArchiveMgr;
    PIMPL* pImpl;
};

// The manager of open archive files (the facade owns it: Main::Instance()->IArchiveMgr()).
class ORV_API ArchiveMgr : public ManagerBase {
public:
    ArchiveMgr();
    ~ArchiveMgr() override;
    ArchiveMgr(const ArchiveMgr&) = delete;
    ArchiveMgr& operator=(const ArchiveMgr&) = delete;

    // Logs the counters and, unless id is -1, every archive (0) or the one with that ID. 1, or 0
    // without a default log.
    int info(int id) override;
    // Creates a new empty archive file with limit table entries (clamped to 128..4096); ".cdc" is
    // appended unless the path ends in it. The file is written with no name yet (where the file
    // system has no unnamed files, under a name of its own beside the path) and appears at the
    // path whole, never over something put there meanwhile; at a symbolic link's name that leads
    // nowhere yet, where the link leads, the link staying. The ID, or:
    // -412 empty path; -156 directories could not be made; -56 file exists; -668 / -568 / -724
    // creation failed (access denied / exists / other); -924 the new file could not be written
    // (it is removed); -212 ID in use or none left.
    int create(const String& path, unsigned int limit) override;
    // Opens an archive file and returns its ID. The same path means the same file: a path naming a
    // file that is open already, however it is spelt (another spelling, "./" or "..", a symbolic or
    // hard link, absolute or relative; compared by device and inode), gives that archive's ID and
    // one more reference, and the archive keeps the name it was first opened with. The file counts,
    // not the name: once another file is at the path (the file replaced, deleted or moved away and
    // made again, or the path read from another working directory), the path opens that file as an
    // archive of its own, and the archive open before keeps writing to its own file. key and keyLen
    // (4 to 32 bytes) serve secured archives only; pass null and 0 otherwise. A file that may only
    // be read opens read-only with a warning.
    //   -412 empty path; -668 cannot be opened; -1180 shorter than 8 bytes; -192 not a "CDCv1.1"
    //   file; -56 ID in use or none left; otherwise the format's code: -767 seek failed, -1279 header short,
    //   -36 more than 4096 entries, -1278 table short, -24 secured and no key of 4 to 32 bytes,
    //   -48 table decryption failed, -72 damaged file or wrong key.
    int load(const String& path, const unsigned char* key, unsigned int keyLen);
    // Rewrites the closed archive at path packed, with limit table entries (0 keeps the size; else
    // clamped to 128..4096, and never fewer than the entries in use, deleted ones included) via a
    // file made with no name until it is whole on disk, then given a fresh name of its own beside
    // it (nothing already at a name is written through or removed) and renamed over it (over the
    // file a symbolic link points to); the packed
    // file keeps the permissions of the one it replaces, and its owner and group where the process
    // may set them. Other hard links of the file keep naming the old, unpacked one. 0 done; -1
    // nothing to do (no byte after the table that no live block names, and the table size kept);
    // -412 empty path; -156 archive is open (under any path); load's codes; -24 the file may only
    // be read (nothing is written); -668 temporary file not made; -24 / -1048 / -1049 / -1336 copy failed;
    // -24 the path came to name another file (or none) while the copy was made, which is left as it
    // is. On failure the archive file is left as it was.
    int defrag(const String& path, unsigned int limit);
    // Drops one reference of the archive; the last closes the file. id 0 closes every archive.
    // False when nothing was closed.
    bool close(int id) override;
    // The archive of that ID (0 means 0x02000000), or null.
    Archive* get(int id);
    // Open archive files (distinct files).
    int getCount() const override;
    // Archives cannot be renamed: returns 0 and changes nothing.
    int setName(int id, const String& name) override;

    class PIMPL;

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
