// Writes the starting corpus of RecordFuzz: the record of every kind as the kit saves it, each
// after the byte that picks its kind.

#include "RecordFuzzCommon.h"

#include <Orvalith/Archive.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Orvalith;
using namespace RecordFuzz;

// Lets the kit save one resource of each kind into a temporary archive, then copies each record's
// block out into its own corpus file. A kind that fails is counted and the rest still get written;
// the exit code is 2 for wrong usage and 1 for any failure.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus>\n", argv[0]);
        return 2;
    }
    const std::string corpus = argv[1];
    Main* m = Main::Instance();
    if (!startDevices()) {
        std::fprintf(stderr, "video or audio did not start: %s\n", SDL_GetError());
        return 1;
    }
    char dir[] = "/tmp/recordseeds-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string path = std::string(dir) + "/resources.cdc";
    const int archive = m->IArchiveMgr()->create(path.c_str(), 0);
    // Without an archive all kinds count as failed and the loop is skipped, yet the cleanup below
    // still runs.
    int failures = archive > 0 ? writeResources(archive) : int(kKinds);
    for (int kind = 0; archive > 0 && kind < kKinds; ++kind) {
        Archive::Block b;
        std::snprintf(b.name, sizeof b.name, "%s", kKindNames[kind]);
        std::snprintf(b.type, sizeof b.type, "%s", kKindBlocks[kind]);
        if (m->IArchiveMgr()->get(archive)->blockLoad(b) != 0) {
            ++failures;
            continue;
        }
        // The target takes this byte modulo kKinds, so the enum value selects its own kind: a font
        // record starts with 2.
        std::vector<unsigned char> bytes(1, static_cast<unsigned char>(kind));
        bytes.insert(bytes.end(), static_cast<unsigned char*>(b.data), static_cast<unsigned char*>(b.data) + b.size);
        m->IArchiveMgr()->get(archive)->blockLoadReleaseData(b);
        const std::string file = corpus + "/" + kKindNames[kind] + ".bin";
        FILE* f = std::fopen(file.c_str(), "wb");
        const bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose comes before the test of written, so a short write still closes the file, and a
        // failed close counts as a failure too.
        failures += !(f && std::fclose(f) == 0 && written);
    }
    m->IArchiveMgr()->close(archive);
    std::remove(path.c_str());
    // rmdir removes only an empty directory, so the archive file has to go first.
    rmdir(dir);
    Main::Terminate();
    if (failures) std::fprintf(stderr, "%d record seeds could not be written\n", failures);
    return failures ? 1 : 0;
}
