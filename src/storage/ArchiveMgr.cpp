#include "storage/ArchivePrivate.h"

#include "core/SafeFile.h"

#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvalith {

namespace {

constexpr uint32_t kArchivePrefix = 0x02000000;

const ManagerTraits kArchiveTraits = {
    "ArchiveMgr",
    "\n[Archive Manager] Info:\n",
    "- There is not any CDC opened.\n",
    nullptr,  // archives are named by their paths: no create or rename warnings
    nullptr,
    -412,
    -56,
    -56,
    -1791,
    "Total unique elements opened: %d\n",
    "Maximum unique elements opened: %d\n",
    "Current unique elements opened: %d\n",
};


// A file that may only be read: permission, a read-only file system, or an immutable file.
bool readOnlyError(int e) { return e == EACCES || e == EROFS || e == EPERM; }

void sharedLine(const PIMPL_M& m, Log* log) {
    log->msg(LL_INFO, "Shared elements: opened %d and closed %d\n", int(m.sharedOpened), int(m.sharedClosed));
}

// Notes which file the archive is open on, so that every path naming that file finds it.
void identify(Archive::PIMPL& archive, int fd) { archive.file = Internal::fileIdentity(fd); }

}  // namespace

class ArchiveMgr::PIMPL : public PIMPL_M {
public:
    PIMPL() : PIMPL_M(kArchivePrefix, kArchiveTraits) {}

    static bool readOnly(const Archive* archive) {
        const auto* format = archive ? dynamic_cast<const ArchiveCDCv1*>(archive->pImpl->format) : nullptr;
        return format && format->isReadOnly();
    }

    static ArchiveCDC* format(Archive* archive) { return archive ? archive->pImpl->format : nullptr; }

    // The archive open on the file path names now, whatever path it was opened by (another
    // spelling, '.' and '..', a symbolic or hard link). Not its name: the file an archive was
    // opened on may have been replaced, moved or deleted since, or the name may lead elsewhere
    // from another working directory; that archive keeps its file, and the path gets its own.
    Archive* byPath(const String& path) const {
        const Internal::FileIdentity wanted = Internal::fileIdentity(path);
        if (!wanted.known()) return nullptr;
        for (const auto& entry : objects) {
            auto* archive = static_cast<Archive*>(entry.second);
            if (Internal::sameFile(archive->pImpl->file, wanted)) return archive;
        }
        return nullptr;
    }

    static void markMadeForSave(Archive* archive, Vector<Internal::MadeDirectory>& directories) {
        archive->pImpl->madeForSave = true;
        archive->pImpl->madeDirectories.swap(directories);
    }

    // A new archive for create's path, written whole (header and empty table) as a file with no
    // name yet (or a name of the kit's own beside the path); nothing is at the path itself yet.
    // Its ID, with `made` the archive (not yet in the manager), or create's code.
    int make(const String& requested, unsigned int limit, Archive*& made) {
        if (requested.empty()) return -412;
        String path = normalisePath(requested);
        // Asked before anything is made on disk.
        const uint32_t id = nextId(path);
        if (id == 0 || find(int(id))) return -212;
        Tool* tool = Main::Instance()->ITool();
        if (!tool->dirCreate(path)) return -156;
        if (!tool->fileCheckExtension(path, "cdc")) path += ".cdc";
        if (tool->fileExists(path)) return -56;

        // At the end of a link's chain when the path is a link that leads nowhere yet.
        Internal::MadeFile file;
        if (const int e = Internal::makeFileFor(path.c_str(), file); e != 0)
            return e == EACCES ? -668 : e == EEXIST ? -568 : -724;

        const unsigned entries = limit < CDC::kMinLimit ? CDC::kMinLimit : limit > CDC::kMaxLimit ? CDC::kMaxLimit : limit;
        Archive* archive = new (std::nothrow) Archive(int(id), path);
        ArchiveCDCv1* format = archive ? new (std::nothrow) ArchiveCDCv1(entries) : nullptr;
        if (!format) Internal::fatalError("Out of memory for Archive allocation.");
        archive->pImpl->format = format;
        archive->pImpl->made = file;
        identify(*archive->pImpl, file.fd);
        if (format->save(file.fd) != 0) {
            delete archive;      // removes the name the file was made under, if any
            ::close(file.fd);  // the format did not take it
            return -924;
        }
        made = archive;
        return int(id);
    }

    // Gives a made archive's file the archive's path (the end of its links), where nothing is
    // there: 0, or the errno (EEXIST: something is there, and the archive's file stays unplaced).
    static int place(Archive* archive) {
        Archive::PIMPL& a = *archive->pImpl;
        if (a.made.fd < 0) return 0;
        const int e = Internal::placeAtTarget(a.made);
        if (e == 0) a.made.fd = -1;  // the format keeps the descriptor
        return e;
    }

    static PIMPL& of(ArchiveMgr* manager) { return *manager->pImpl; }
};

bool archiveIsReadOnly(const Archive* archive) { return ArchiveMgr::PIMPL::readOnly(archive); }

int createArchiveForSave(const String& path) {
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    // Made here, with a note of what was made; directories that cannot be made show as create's code.
    Vector<Internal::MadeDirectory> made;
    Internal::makeDirectories(normalisePath(path), made);
    Archive* archive = nullptr;
    ArchiveMgr::PIMPL& manager = ArchiveMgr::PIMPL::of(archives);
    const int id = manager.make(path, 0, archive);
    if (id < 0) {
        Internal::removeMadeDirectories(made);
        return id;
    }
    ArchiveMgr::PIMPL::markMadeForSave(archive, made);
    return manager.insertObject(uint32_t(id), archive);
}

int placeArchiveMadeForSave(int archiveId) {
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    // Saved nothing: it goes when closed, as a failed save's would.
    if (!archive || archive->getBlockCount() == 0) return 0;
    const int e = ArchiveMgr::PIMPL::place(archive);
    if (e == 0) return 0;
    if (e == EEXIST)
        return fail(-568, LL_ERROR,
                    "\n[ArchiveMgr] Error: '%s' was made by someone else while a save wrote it; the save is not kept.\n",
                    archive->getName().c_str());
    return fail(-724, LL_ERROR, "\n[ArchiveMgr] Error: the archive saved as '%s' could not be put there (%d).\n",
                archive->getName().c_str(), e);
}

ArchiveCDC* archiveFormat(Archive* archive) { return ArchiveMgr::PIMPL::format(archive); }

ArchiveMgr::ArchiveMgr() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for ArchiveMgr allocation.");
}

ArchiveMgr::~ArchiveMgr() {
    pImpl->reportLeftovers(0, this);
    delete pImpl;  // deletes the archives left open, closing their files
}

int ArchiveMgr::info(int id) { return pImpl->dump(id, sharedLine); }

int ArchiveMgr::load(const String& requested, const unsigned char* key, unsigned int keyLen) {
    if (requested.empty()) return -412;
    const String path = normalisePath(requested);
    if (Archive* open = pImpl->byPath(path)) {
        ++open->pImpl->refCount;
        ++pImpl->sharedOpened;
        return open->getID();
    }
    const uint32_t id = pImpl->nextId(path);
    if (id == 0) return -56;

    bool readOnly = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && readOnlyError(errno)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            readOnly = true;
            fail(0, LL_WARNING, "\n[ArchiveMgr] Warning: '%s' is opened on read-only mode\n", path.c_str());
        }
    }
    if (fd < 0) return fail(-668, LL_ERROR, "\n[ArchiveMgr] Error: '%s' could not be opened\n", path.c_str());

    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -668;
    }
    char version[CDC::kVersionSize];
    size_t got = 0;
    while (got < sizeof version) {
        const ssize_t r = ::read(fd, version + got, sizeof version - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    if (got != sizeof version) {
        ::close(fd);
        return -1180;
    }
    if (std::memcmp(version, CDC::kVersion, sizeof version) != 0) {
        ::close(fd);
        return fail(-192, LL_ERROR, "\n[ArchiveMgr] Error: requested CDC version '%.8s' has not a valid loader\n",
                      version);
    }

    Archive* archive = new (std::nothrow) Archive(int(id), path);
    ArchiveCDCv1* format = archive ? new (std::nothrow) ArchiveCDCv1(0) : nullptr;
    if (!format) Internal::fatalError("Out of memory for Archive allocation.");
    archive->pImpl->format = format;
    identify(*archive->pImpl, fd);
    const int rc = format->load(fd, key, keyLen);
    if (rc != 0) {
        delete archive;  // the format did not take the descriptor
        ::close(fd);
        return fail(rc, LL_ERROR, "\n[ArchiveMgr] Error: '%s' could not be loaded\n", path.c_str());
    }
    format->setReadOnly(readOnly);
    if (pImpl->find(int(id))) {
        delete archive;  // closes the file
        return -56;
    }
    return pImpl->insertObject(id, archive);
}

int ArchiveMgr::create(const String& requested, unsigned int limit) {
    Archive* archive = nullptr;
    const int id = pImpl->make(requested, limit, archive);
    if (id < 0) return id;
    // In place at once: the application adds its blocks to a file at the path it gave.
    if (const int e = PIMPL::place(archive); e != 0) {
        delete archive;  // removes the file it made
        return e == EEXIST ? -568 : e == EACCES ? -668 : -724;
    }
    return pImpl->insertObject(uint32_t(id), archive);
}

int ArchiveMgr::defrag(const String& requested, unsigned int limit) {
    if (requested.empty()) return -412;
    const String path = normalisePath(requested);
    if (pImpl->byPath(path))
        return fail(-156, LL_WARNING,
                      "\n[ArchiveMgr] Warning: '%s' CDC is opened. Close it and try this operation again.\n",
                      path.c_str());
    const int id = load(path, nullptr, 0);
    if (id < 0) return id;
    Archive* archive = get(id);
    // Replacing the file needs only the directory's permission: a file this process may not
    // write is left alone.
    if (PIMPL::readOnly(archive)) {
        close(id);
        return fail(-24, LL_ERROR, "\n[ArchiveMgr] Error: '%s' is opened on read-only mode and cannot be defragmented.\n",
                    path.c_str());
    }
    // The packed copy goes where a write through the path goes: over the file a link leads to.
    Internal::MadeFile copy;
    if (const int e = Internal::makeFileFor(path.c_str(), copy); e != 0) {
        close(id);
        return fail(-668, LL_ERROR,
                      "\n[ArchiveMgr] Error: temporal file for defragmenting '%s' file could not be created(%d).\n",
                      path.c_str(), e);
    }
    // The packed file is the owner's as the one it replaces was, read by whoever could read that.
    struct stat st;
    if (::stat(copy.target.c_str(), &st) == 0) Internal::takeOwnerAndMode(copy.fd, st);
    int rc = archive->pImpl->format->defrag(copy.fd, limit);
    const Internal::FileIdentity packed = archive->pImpl->file;
    close(id);

    // The packed copy replaces the original only once it is complete and on disk; until then the
    // original stays untouched, and the rename swaps the two in one step.
    if (rc == 0 && ::fsync(copy.fd) != 0)
        rc = fail(-24, LL_ERROR, "\n[ArchiveMgr] Error: defragmented copy of '%s' could not be written (%d).\n",
                    path.c_str(), errno);
    // The copy replaces only the file it was packed from: a path that came to name another file
    // (or none) meanwhile keeps what it names now.
    if (rc == 0 && !Internal::sameFile(String(copy.target.c_str()), packed))
        rc = fail(-24, LL_ERROR,
                  "\n[ArchiveMgr] Error: '%s' no longer names the file being defragmented; what it names now is left as it is.\n",
                  path.c_str());
    if (rc == 0) {
        if (const int e = Internal::replaceTarget(copy); e != 0)
            rc = fail(-24, LL_ERROR, "\n[ArchiveMgr] Error: defragmented copy of '%s' could not replace it (%d).\n",
                        path.c_str(), e);
    }
    if (rc != 0) Internal::dropName(copy);
    // On disk already when it took the name: closing has nothing left to report.
    ::close(copy.fd);
    return rc;
}

bool ArchiveMgr::close(int id) {
    if (id == 0) {
        if (pImpl->objects.empty()) return false;
        pImpl->sharedClosed = pImpl->sharedOpened;
        return pImpl->closeObjects(0);
    }
    Archive* archive = static_cast<Archive*>(pImpl->find(id));
    if (!archive) return false;
    if (archive->pImpl->refCount > 0) {
        --archive->pImpl->refCount;
        ++pImpl->sharedClosed;
        return true;
    }
    return pImpl->closeObjects(id);
}

Archive* ArchiveMgr::get(int id) {
    if (id == 0) id = int(pImpl->prefix);
    return static_cast<Archive*>(pImpl->find(id));
}

int ArchiveMgr::getCount() const { return int(pImpl->objects.size()); }

int ArchiveMgr::setName(int, const String&) { return 0; }

}  // namespace Orvalith
