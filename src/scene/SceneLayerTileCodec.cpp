// The <data> element of level files: CSV, base64 and zlib-compressed base64 tile grids.
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>
#include <Orvalith/XML.h>

#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene/SceneLayerTilePrivate.h"
#include "storage/XMLPrivate.h"

namespace Orvalith {

bool SceneLayerTile::PIMPL_Tile::A2DtoCSV(unsigned int** cells, int width, int height, char*& out) {
    if (!cells || !sizeAccepted(height, width)) return false;
    // Ten digits and a separator per cell, and a line break per row.
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 11u + static_cast<size_t>(height) + 1u;
    char* text = static_cast<char*>(CMem::alloc(size, MM_OV8));
    if (!text) return false;
    size_t used = 0;
    for (int r = 0; r < height; ++r) {
        const bool lastRow = r == height - 1;
        for (int c = 0; c < width; ++c) {
            const int n = snprintf(text + used, size - used, "%u", cells[r][c]);
            if (n < 0 || static_cast<size_t>(n) >= size - used) {
                CMem::free(text);
                return false;
            }
            used += static_cast<size_t>(n);
            const bool lastCell = c == width - 1;
            if (lastRow && lastCell) break;
            if (used + (lastCell ? 2u : 1u) >= size) {
                CMem::free(text);
                return false;
            }
            text[used++] = ',';
            if (lastCell) text[used++] = '\n';
        }
    }
    text[used] = '\0';
    out = text;
    return true;
}

bool SceneLayerTile::PIMPL_Tile::CSVtoA2D(unsigned int** cells, int width, int height, const char* text) {
    if (!text || !*text || height <= 0) return height == 0;
    // A grid that was freed keeps its height; there is nothing to write into.
    if (!cells || width <= 0) return false;
    int row = 0, column = 0;
    const char* s = text;
    const char* end = s + std::strlen(text);
    // ',' and the white space of the "C" locale, tested inline: a map holds a million cells.
    auto separator = [](char ch) { return ch == ',' || ch == ' ' || (ch >= '\t' && ch <= '\r'); };
    while (s < end && row < height) {
        while (s < end && separator(*s)) ++s;
        if (s >= end) break;
        const char* token = s;
        unsigned int whole = 0;
        bool plain = *s >= '1' && *s <= '9';  // decimal: octal and hexadecimal begin with '0'
        while (s < end && !separator(*s)) {
            plain = plain && *s >= '0' && *s <= '9';
            whole = whole * 10u + static_cast<unsigned int>(*s - '0');
            ++s;
        }
        // Up to 9 decimal digits (no wrap) are the common case, read above; the rest as strtoul
        // reads them. A number never runs into a separator, so strtoul stops inside the token.
        if (!plain || s - token > 9) {
            if (*token == '0' && s - token == 1) whole = 0;
            else whole = static_cast<unsigned int>(strtoul(token, nullptr, 0));
        }
        cells[row][column] = whole;
        if (++column == width) {
            column = 0;
            ++row;
        }
    }
    return row == height;
}

bool SceneLayerTile::PIMPL_Tile::stringtoA2D(unsigned int** cells, int width, int height, const char* data) {
    if (!cells || width <= 0 || height <= 0) return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c, bytes += 4)
            cells[r][c] = static_cast<unsigned int>(bytes[0]) | (static_cast<unsigned int>(bytes[1]) << 8) |
                          (static_cast<unsigned int>(bytes[2]) << 16) | (static_cast<unsigned int>(bytes[3]) << 24);
    return true;
}

int SceneLayerTile::PIMPL_Tile::loadFromXMLNode(SceneLayerTile* layer, int xmlID) {
    Main* kit = Main::Instance();
    XML* doc = kit->IXMLMgr()->get(xmlID);
    if (!doc) return -1791;
    const String encoding = doc->getAttributeString("encoding", "");
    if (encoding.empty()) return -255;
    // Csv text is read where the document keeps it: a large map's is megabytes.
    const tinyxml2::XMLElement* element = doc->impl()->element();
    const char* raw = element ? element->GetText() : nullptr;
    if (!raw || !*raw) return -254;
    PIMPL_Tile& t = *layer->pImplTile;
    if (!layer->cells || !sizeAccepted(t.height, t.width)) return -253;
    if (encoding == "csv") return CSVtoA2D(layer->cells, t.width, t.height, raw) ? 0 : -253;
    if (encoding != "base64") return -249;
    String bytes;
    if (!kit->ITool()->decodeBase64(String(raw), bytes, 1)) return -252;
    const int64_t needed = int64_t(4) * t.width * t.height;  // at most 2^30 for an accepted grid
    const String compression = doc->getAttributeString("compression", "");
    if (compression.empty()) {
        if (static_cast<int64_t>(bytes.size()) < needed) {
            sceneLog(LL_ERROR, "[Scene TileLayer] Error: base64 data size mismatch (expected %d, got %d).\n",
                     static_cast<int>(needed), static_cast<int>(bytes.size() > 0x7FFFFFFF ? 0x7FFFFFFF : bytes.size()));
            return -251;
        }
        stringtoA2D(layer->cells, t.width, t.height, bytes.data());
        return 0;
    }
    if (compression != "zlib") return -249;
    // Inflated into a block of its own that then becomes the grid: a stream that fails leaves the
    // cells as they were, and a good one is not copied once more.
    auto* block = static_cast<unsigned int*>(CMem::alloc(static_cast<size_t>(needed), MM_OV8));
    if (!block) return -1535;
    // The stream must inflate to exactly the grid: a short one would leave cells undefined.
    const bool inflated = bytes.size() <= 0x7FFFFFFF &&
                          kit->ITool()->decompressZlib(bytes.data(), static_cast<int>(bytes.size()), block,
                                                       static_cast<int>(needed));
    if (!inflated) {
        sceneLog(LL_ERROR, "[Scene TileLayer] Error: zlib decompression failed.\n");
        CMem::free(block);
        return -5;
    }
    adoptCells(layer, block);
    // The stream holds little-endian values; a host of another order turns each one in place.
    if constexpr (std::endian::native != std::endian::little)
        stringtoA2D(layer->cells, t.width, t.height, reinterpret_cast<const char*>(block));
    return 0;
}

int SceneLayerTile::PIMPL_Tile::saveToXMLNode(SceneLayerTile* layer, int xmlID) {
    XML* doc = Main::Instance()->IXMLMgr()->get(xmlID);
    if (!doc) return -1791;
    doc->nodeCreate("data");
    doc->setAttributeString("encoding", "csv");
    char* text = nullptr;
    if (!A2DtoCSV(layer->cells, layer->pImplTile->width, layer->pImplTile->height, text)) {
        doc->nodeParent();
        return -255;
    }
    doc->setText(text);
    CMem::free(text);
    doc->nodeParent();
    return 0;
}

}  // namespace Orvalith
