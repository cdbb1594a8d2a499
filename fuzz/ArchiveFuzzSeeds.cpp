// Writes a few small archives into a directory, the starting corpus of ArchiveFuzz: every store
// mode, a deleted and a moved block, an empty archive, one with a larger table and a secured one.

#include <Orvalith/Archive.h>
#include <Orvalith/Main.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace Orvalith;

namespace {

// Name and type are cut to their fields by snprintf. The block only borrows the string's bytes, so
// data must live until blockAdd returns; its result is passed on, and the callers count anything
// but 0 as a failure.
int add(Archive* a, const char* name, const char* type, eArchiveBlockStore store, const std::string& data) {
    Archive::Block b;
    std::snprintf(b.name, sizeof b.name, "%s", name);
    std::snprintf(b.type, sizeof b.type, "%s", type);
    b.store = store;
    b.data = const_cast<char*>(data.data());
    b.size = unsigned(data.size());
    return a->blockAdd(b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    // Each check below adds 1 when its comparison is true, so one failed step does not stop the
    // later archives from being tried.
    int failures = 0;

    int id = archives->create((dir + "/empty.cdc").c_str(), 128);
    failures += id < 0;

    id = archives->create((dir + "/stores.cdc").c_str(), 128);
    if (Archive* a = archives->get(id)) {
        failures += add(a, "raw", "OV8_FILE", ABS_RAW, "plain bytes, stored as they are") != 0;
        failures += add(a, "zlib", "OV8_XML", ABS_ZLIB, std::string(300, 'x') + "<root/>") != 0;
        // 17 bytes, one more than AES's 16-byte cipher block, so the data does not end on a block
        // boundary.
        failures += add(a, "aes", "OV8_IMAGE", ABS_AES, "seventeen bytes!!") != 0;
        failures += add(a, "one", "T", ABS_RAW, "1") != 0;
    } else {
        ++failures;
    }

    id = archives->create((dir + "/fragmented.cdc").c_str(), 130);
    if (Archive* a = archives->get(id)) {
        failures += add(a, "moved", "OV8_TILE", ABS_ZLIB, std::string(200, 'a')) != 0;
        // Same name and type as the block before. Its 200 equal letters deflate to far fewer than
        // 100 bytes, so these 100 raw bytes cannot fit in the old place.
        failures += add(a, "moved", "OV8_TILE", ABS_RAW, std::string(100, 'b')) != 0;  // moves, leaves "?SD_"
        failures += add(a, "gone", "OV8_FONT", ABS_AES, std::string(40, 'c')) != 0;
        Archive::Block d;
        std::snprintf(d.name, sizeof d.name, "gone");
        std::snprintf(d.type, sizeof d.type, "OV8_FONT");
        failures += a->blockDelete(d) != 0;
    } else {
        ++failures;
    }

    // Secured under the key the fuzz target tries.
    id = archives->create((dir + "/secured.cdc").c_str(), 128);
    if (Archive* a = archives->get(id)) {
        failures += add(a, "hidden", "OV8_XML", ABS_ZLIB, "<config secured=\"1\"/>") != 0;
        // 11 counts the key's characters without the closing null; text and length must both match
        // those in ArchiveFuzz.cpp.
        failures += a->secure(reinterpret_cast<const unsigned char*>("fuzzing-key"), 11) != 0;
    } else {
        ++failures;
    }

    archives->close(0);
    Main::Terminate();
    if (failures) std::fprintf(stderr, "%d seed archives could not be written\n", failures);
    // Status 1 means a failed step, 2 a wrong command line.
    return failures ? 1 : 0;
}
