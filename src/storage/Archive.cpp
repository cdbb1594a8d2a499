#include "storage/ArchivePrivate.h"

#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvalith {

namespace {

constexpr uint64_t kMaxBlockSize = 0xFFFFFFFFull;  // block sizes are 32-bit

// Reads exactly n bytes; a file cut short or a read error gives false.
bool readWhole(int fd, unsigned char* buf, uint64_t n) {
    uint64_t done = 0;
    while (done < n) {
        const size_t want = n - done < (1u << 30) ? size_t(n - done) : size_t(1u << 30);
        const ssize_t r = ::read(fd, buf + done, want);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += uint64_t(r);
    }
    return true;
}

}  // namespace

Archive::PIMPL::~PIMPL() {
    if (made.fd >= 0) {
        // Never put at its path: the file goes with its descriptor, and with the name it was made
        // under, if it has one and that still names it.
        Internal::dropName(made);
        delete format;
        Internal::removeMadeDirectories(madeDirectories);
        return;
    }
    bool unused = false;
    if (madeForSave && format) {
        // Changes left open are taken back first (innermost first; changeEnd gives -1 once none
        // is left): the table is then the one on disk.
        for (int open = 0; open < 64 && format->changeEnd(false) == 0; ++open) {
        }
        unused = format->getBlockCount() == 0;
    }
    delete format;  // closes the file
    if (!unused) return;
    // Only the file this archive was made as, where it was put (a link at the path stays):
    // another put there meanwhile stays too.
    const String at = made.target.empty() ? name : String(made.target.c_str());
    if (Internal::sameFile(at, file)) ::unlink(at.c_str());
    Internal::removeMadeDirectories(madeDirectories);
}

Archive::Archive(int id, const String& path) : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for Archive allocation.");
    pImpl->id = uint32_t(id);
    pImpl->name = path;
}

Archive::~Archive() { delete pImpl; }

const String& Archive::getName() const { return pImpl->name; }

int Archive::getID() const { return int(pImpl->id); }

int Archive::info(int arg) {
    Log* log = defaultLog();
    if (!log) return 1;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- CDC id %#6x '%s':\n", pImpl->id, pImpl->name.c_str());
    log->pushIndent(2);
    log->msg(LL_INFO, "Used/Max blocks: %d/%d - Defragmentation: %4.2f%% \n", getBlockCount(), getBlockLimit(),
             double(getFragmentation()));
    log->msg(LL_INFO, "RefCount: %d\n", pImpl->refCount + 1);
    if (pImpl->format) pImpl->format->info(arg);
    log->popIndent();
    return 1;
}

// An archive built outside the manager has no file behind it: every block operation refuses with
// -24 (as on a read-only archive) rather than reaching for a missing format object.
int Archive::blockAdd(Block& b) { return pImpl->format ? pImpl->format->blockAdd(b) : -24; }
int Archive::blockDelete(Block& b) { return pImpl->format ? pImpl->format->blockDelete(b) : -24; }
int Archive::blockUndelete(unsigned int index, Block& b) {
    return pImpl->format ? pImpl->format->blockUndelete(index, b) : -24;
}
int Archive::blockSearch(Block& b) { return pImpl->format ? pImpl->format->blockSearch(b) : -24; }
int Archive::blockAt(unsigned int index, Block& b) { return pImpl->format ? pImpl->format->blockAt(index, b) : -24; }

int Archive::blockLoad(Block& b) {
    if (b.data) return -412;  // the data of an earlier load was not released
    return pImpl->format ? pImpl->format->blockLoad(b) : -24;
}

int Archive::blockLoadReleaseData(Block& b) {
    CMem::free(b.data);
    b.data = nullptr;
    return 0;
}

int Archive::blockAddFile(const String& path, eArchiveBlockStore store) {
    const String file = normalisePath(path);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -668;
    struct stat st;
    const int64_t size = ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
    if (size <= 0 || uint64_t(size) > kMaxBlockSize) {
        ::close(fd);
        return -667;
    }
    unsigned char* data = static_cast<unsigned char*>(CMem::alloc(size_t(size), MM_OV8));
    if (!data) {
        ::close(fd);
        return -1436;
    }
    if (!readWhole(fd, data, uint64_t(size))) {
        CMem::free(data);
        ::close(fd);
        return -1180;
    }
    Block b;
    Main::Instance()->ITool()->szCopy(b.name, path.c_str(), sizeof b.name);
    std::memcpy(b.type, "OV8_FILE", sizeof "OV8_FILE");
    b.store = store;
    b.data = data;
    b.size = uint32_t(size);
    const int rc = blockAdd(b);
    CMem::free(data);
    ::close(fd);
    return rc;
}

int Archive::getBlockCount() const { return pImpl->format ? pImpl->format->getBlockCount() : 0; }
int Archive::getBlockLimit() const { return pImpl->format ? pImpl->format->getBlockLimit() : 0; }
float Archive::getFragmentation() const { return pImpl->format ? pImpl->format->getFragmentation() : 0.0f; }

int Archive::secure(const unsigned char* key, unsigned int keyLen) {
    return pImpl->format ? pImpl->format->secure(key, keyLen) : -24;
}
int Archive::unSecure() { return pImpl->format ? pImpl->format->unSecure() : -24; }

}  // namespace Orvalith
