// Feeds arbitrary <data> elements of level files to the tile-data decoder: CSV, base64 and
// zlib-compressed base64, for grids of the sizes the input asks for (hostile ones included).
// Whatever decodes is written back as CSV and read again, which must give the same grid.
//
// Input: byte 0 the mode, bytes 1-4 rows and columns (16 bits each, little-endian), then the
// payload. Modes 0-2 use the payload as the element's text (csv, base64, base64 + zlib); modes
// 3-4 base64-encode the payload first, so that the fuzzer edits the bytes and the zlib stream
// themselves; mode 5 takes the encoding and compression names from the payload.

#include <Orvalith/Main.h>
#include <Orvalith/XML.h>

#include "../tests/support/Base64.h"
#include "scene/SceneLayerTilePrivate.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace Orvalith;
using Codec = SceneLayerTile::PIMPL_Tile;

namespace {

String base64(const uint8_t* p, size_t n) {
    const std::string text = OrvalithTest::base64(p, n);
    return String(text.data(), text.size());
}

void same(const SceneLayerTile& a, const SceneLayerTile& b) {
    for (int r = 0; r < a.getHeight(); ++r)
        if (std::memcmp(a.cells[r], b.cells[r], sizeof(unsigned int) * size_t(a.getWidth())) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Main::Instance();  // the log stays silent: it was never started
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (1u << 20)) return 0;
    const int mode = data[0] % 6;
    const int rows = data[1] | data[2] << 8;
    const int columns = data[3] | data[4] << 8;
    const uint8_t* payload = data + 5;
    const size_t length = size - 5;

    // Hostile sizes must be refused by the grid itself; decode only into grids it accepted, and
    // keep the accepted ones small enough for the fuzzer's speed.
    SceneLayerTile layer("fuzz", 0, 0);
    if (!Codec::sizeAccepted(rows, columns)) {
        if (layer.allocateCells(rows, columns, 0)) __builtin_trap();
        return 0;
    }
    if (int64_t(rows) * columns > 65536 || !layer.allocateCells(rows, columns, 0)) return 0;

    XMLMgr* xml = Main::Instance()->IXMLMgr();
    const int doc = xml->create("fuzz", 0);
    if (doc <= 0) return 0;
    XML* x = xml->get(doc);
    x->nodeCreate("data");
    String text(reinterpret_cast<const char*>(payload), length);
    static const char* const encodings[] = {"csv", "base64", "base64", "base64", "base64"};
    if (mode < 5) {
        x->setAttributeString("encoding", encodings[mode]);
        if (mode == 2 || mode == 4) x->setAttributeString("compression", "zlib");
        if (mode >= 3) text = base64(payload, length);
    } else {
        // "encoding|compression|text"
        const size_t a = text.find('|'), b = a == String::npos ? a : text.find('|', a + 1);
        if (b == String::npos) {
            xml->close(doc);
            return 0;
        }
        x->setAttributeString("encoding", text.substr(0, a));
        x->setAttributeString("compression", text.substr(a + 1, b - a - 1));
        text = text.substr(b + 1);
    }
    x->setText(text);
    const int result = Codec::loadFromXMLNode(&layer, doc);
    if (result == 0) {
        // Whatever was read is written and read back unchanged.
        x->nodeParent();
        if (Codec::saveToXMLNode(&layer, doc) != 0) __builtin_trap();
        x->nodeChild();
        while (x->nodeNext()) {
        }
        SceneLayerTile again("again", rows, columns);
        if (Codec::loadFromXMLNode(&again, doc) != 0) __builtin_trap();
        same(layer, again);
    }
    xml->close(doc);
    return 0;
}
