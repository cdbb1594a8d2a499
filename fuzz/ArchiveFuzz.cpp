// Feeds arbitrary bytes to the archive manager as an archive file, then reads every block it
// lists and packs it into a second file. Each input is tried twice: as it is (mostly stopped by
// the header hash) and with the header hash made to match, so that damaged tables and block data
// reach the block readers.

#include <Orvalith/Archive.h>
#include <Orvalith/Main.h>

#include "FuzzArchive.h"
#include "storage/ArchiveCDC.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace Orvalith;

namespace {

int memFile(const char* name, const uint8_t* data, size_t size) {
    const int fd = memfd_create(name, 0);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < size) {
        const ssize_t w = write(fd, data + done, size - done);
        if (w <= 0) break;
        done += size_t(w);
    }
    return fd;
}

void exercise(const std::vector<uint8_t>& bytes) {
    const int fd = memFile("archive", bytes.data(), bytes.size());
    if (fd < 0) return;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    int id = archives->load(path, nullptr, 0);
    if (id == -24) {  // secured: try a key, as an application would
        static const unsigned char key[] = "fuzzing-key";
        id = archives->load(path, key, 11);
    }
    if (id > 0) {
        Archive* a = archives->get(id);
        const int limit = a->getBlockLimit();
        for (int i = 0; i < limit; ++i) {
            Archive::Block at;
            if (a->blockAt(unsigned(i), at) != 0) continue;
            Archive::Block b;
            std::memcpy(b.name, at.name, sizeof b.name);
            std::memcpy(b.type, at.type, sizeof b.type);
            if (a->blockSearch(b) < 0) continue;
            if (a->blockLoad(b) == 0) {
                // Touch every byte the archive claims to hand over.
                volatile uint8_t sum = 0;
                for (uint32_t k = 0; k < b.size; ++k) sum = uint8_t(sum + static_cast<uint8_t*>(b.data)[k]);
                (void)sum;
                a->blockLoadReleaseData(b);
            }
        }
        (void)a->getFragmentation();
        archives->close(id);

        // Packing reads every live block again, through the format object's copy path.
        ArchiveCDCv1* format = new (std::nothrow) ArchiveCDCv1(0);
        const int own = dup(fd);
        const int out = memfd_create("packed", 0);
        if (format && own >= 0 && out >= 0 && format->load(own, nullptr, 0) == 0) {
            (void)format->defrag(out, 0);
            (void)ftruncate(out, 0);
            (void)format->defrag(out, 256);
        } else if (own >= 0) {
            close(own);  // not adopted by the format object
        }
        delete format;
        if (out >= 0) close(out);
    }
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Main::Instance();  // the log stays silent: it was never started
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;  // hostile sizes are in the table, not in the input length
    std::vector<uint8_t> bytes(data, data + size);
    exercise(bytes);
    if (FuzzSupport::fixHeaderHash(bytes)) exercise(bytes);
    return 0;
}
