// Writes the starting corpus of GUIRecordFuzz: the seed panel's record and every widget record as
// the kit saves them, each after the byte that says which it is.

#include "GUIRecordFuzzCommon.h"

#include <Orvalith/Archive.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Orvalith;
using namespace GUIRecordFuzz;

// Saves the seed panel into a temporary archive, loads its blocks back and writes one corpus file
// for each. Returns 2 for a wrong argument count and 1 for any other failure.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus>\n", argv[0]);
        return 2;
    }
    const std::string corpus = argv[1];
    Main* m = Main::Instance();
    if (!startDevices(false)) {
        std::fprintf(stderr, "video did not start: %s\n", SDL_GetError());
        return 1;
    }
    char dir[] = "/tmp/guirecordseeds-XXXXXX";
    // mkdtemp writes the unique suffix over the X's, so dir has to be a writable array.
    if (!mkdtemp(dir)) return 1;
    const std::string path = std::string(dir) + "/gui.cdc";
    const int archive = m->IArchiveMgr()->create(path.c_str(), 0);
    // A failure here makes the loop stop at its first pass, yet the cleanup below still runs.
    int failures = archive > 0 && writeSeedPanel(archive) ? 0 : 1;
    // The seed panel's name stands twice: the two blocks differ only in their type.
    const char* blocks[][2] = {{kSeedPanel, "OV8_GUIPANEL"}, {kSeedPanel, "OV8_GUIWIDGET"}, {"w1", "OV8_GUIWIDGET"},
                               {"w2", "OV8_GUIWIDGET"},      {"w3", "OV8_GUIWIDGET"},      {"w4", "OV8_GUIWIDGET"},
                               {"w5", "OV8_GUIWIDGET"},      {"w6", "OV8_GUIWIDGET"},      {"w7", "OV8_GUIWIDGET"},
                               {"w8", "OV8_GUIWIDGET"},      {"w9", "OV8_GUIWIDGET"}};
    int n = 0;
    for (const auto& block : blocks) {
        // The first failed block or file ends the run, since this test sees the raised count on
        // the next pass.
        if (failures || archive <= 0) break;
        Archive::Block b;
        std::snprintf(b.name, sizeof b.name, "%s", block[0]);
        std::snprintf(b.type, sizeof b.type, "%s", block[1]);
        if (m->IArchiveMgr()->get(archive)->blockLoad(b) != 0) {
            ++failures;
            continue;
        }
        const bool panel = std::string(block[1]) == "OV8_GUIPANEL";
        std::vector<unsigned char> bytes(1, panel ? 0 : 1);
        // Copied before the release below, after which b.data must not be read.
        bytes.insert(bytes.end(), static_cast<unsigned char*>(b.data), static_cast<unsigned char*>(b.data) + b.size);
        m->IArchiveMgr()->get(archive)->blockLoadReleaseData(b);
        const std::string file = corpus + "/" + std::to_string(n++) + (panel ? "-panel.bin" : "-widget.bin");
        FILE* f = std::fopen(file.c_str(), "wb");
        const bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose runs even after a short write, and its result counts because buffered bytes may
        // reach the disk only then.
        failures += !(f && std::fclose(f) == 0 && written);
    }
    m->IArchiveMgr()->close(archive);
    // The archive goes first, as rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
    Main::Terminate();
    if (failures) std::fprintf(stderr, "%d GUI record seeds could not be written\n", failures);
    return failures ? 1 : 0;
}
