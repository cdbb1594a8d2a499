// The tile layer's grid and the tile-data codec (CSV, base64, zlib-compressed base64), with
// hostile data.
#include "support/Base64.h"
#include "support/TestSupport.h"

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "scene/SceneLayerTilePrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;
using Codec = SceneLayerTile::PIMPL_Tile;

namespace {

using OrvalithTest::base64;

// Builds the raw byte form that the base64 and zlib cases decode: four bytes a value, lowest byte
// first, so 0x80000001 becomes 01 00 00 80. Shifting instead of copying memory gives the same
// bytes on a host of either byte order.
std::string littleEndian(const std::vector<uint32_t>& values) {
    std::string out;
    for (uint32_t v : values)
        for (int b = 0; b < 4; ++b) out += static_cast<char>((v >> (8 * b)) & 0xFF);
    return out;
}

// Packs bytes as a zlib stream. compressBound() gives the worst-case size for the buffer,
// compress() then overwrites size with the length really used, and the resize drops the unused
// tail so that it does not end up in the base64 text.
std::string deflate(const std::string& bytes) {
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    out.resize(size);
    return out;
}

// Flattens the grid row by row, so a whole grid compares with one list. A freed grid reports width
// 0, so the inner loop does not run and the null cells pointer is not read.
std::vector<uint32_t> cellsOf(const SceneLayerTile& layer) {
    std::vector<uint32_t> out;
    for (int r = 0; r < layer.getHeight(); ++r)
        for (int c = 0; c < layer.getWidth(); ++c) out.push_back(layer.cells[r][c]);
    return out;
}

class TileLayer : public KitTest {
protected:
    // A document whose cursor is on a <data> element with these attributes and text.
    int dataElement(const char* encoding, const char* compression, const std::string& text) {
        // The counter gives each document of a test a name of its own: "map1", "map2" and so on.
        const int id = kit->IXMLMgr()->create(("map" + std::to_string(++documents)).c_str(), 0);
        XML* doc = kit->IXMLMgr()->get(id);
        doc->nodeCreate("data");
        // A null pointer leaves the attribute out, while an empty string writes it with an empty
        // value; the cases below need both forms.
        if (encoding) doc->setAttributeString("encoding", encoding);
        if (compression) doc->setAttributeString("compression", compression);
        if (!text.empty()) doc->setText(text.c_str());
        return id;
    }
    // Counts the documents made so far. GoogleTest builds a new fixture for each test, so it
    // starts again at 0.
    int documents = 0;
};

// The steps share one layer and build on each other: fill the grid, clone it, free it, then
// allocate a new one. Moving a step changes what the later ones see.
TEST_F(TileLayer, GridOperations) {
    // The constructor takes rows before columns, so this grid is 3 wide and 2 high.
    SceneLayerTile layer("grid", 2, 3);
    EXPECT_EQ(layer.getWidth(), 3);
    EXPECT_EQ(layer.getHeight(), 2);
    // The grid exists already, but the layer counts as valid only once both cell sizes are set as
    // well.
    EXPECT_FALSE(layer.isValid());
    EXPECT_FALSE(layer.setCellWidth(0));
    EXPECT_TRUE(layer.setCellWidth(16));
    EXPECT_TRUE(layer.setCellHeight(8));
    EXPECT_TRUE(layer.isValid());
    // 3 columns of 16 pixels and 2 rows of 8.
    EXPECT_EQ(layer.getTotalWidth(), 48.0f);
    EXPECT_EQ(layer.getTotalHeight(), 16.0f);
    // The writes add up, so each row's expected cells start from those of the row before. An index
    // of -1 stands for the whole axis: {1, -1} fills row 1 and {-1, 0} fills column 0. Other
    // indexes outside the grid, -2 included, are refused and change nothing.
    const struct {
        int row, column;
        unsigned int value;
        bool ok;
        std::vector<uint32_t> after;
    } cases[] = {
        {-1, -1, 7, true, {7, 7, 7, 7, 7, 7}},
        {1, -1, 2, true, {7, 7, 7, 2, 2, 2}},
        {-1, 0, 1, true, {1, 7, 7, 1, 2, 2}},
        {0, 2, 9, true, {1, 7, 9, 1, 2, 2}},
        {0, 3, 5, false, {1, 7, 9, 1, 2, 2}},
        {2, 0, 5, false, {1, 7, 9, 1, 2, 2}},
        {-2, 0, 5, false, {1, 7, 9, 1, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        EXPECT_EQ(layer.setCellValue(c.row, c.column, c.value), c.ok);
        EXPECT_EQ(cellsOf(layer), c.after);
    }
    SceneLayerTile copy("copy", 0, 0);
    EXPECT_EQ(copy.cells, nullptr);
    // clone() copies from the object it is called on into its argument.
    EXPECT_FALSE(copy.clone(&layer));           // no grid to copy
    EXPECT_TRUE(layer.clone(&copy));            // dest gets a grid of this size
    EXPECT_EQ(cellsOf(copy), cellsOf(layer));
    EXPECT_EQ(copy.getCellWidth(), 16);
    SceneLayerTile other("other", 3, 3);
    // A destination that already has a grid of another size, here 3 x 3 against 2 x 3, is refused
    // rather than resized.
    EXPECT_FALSE(layer.clone(&other));
    EXPECT_FALSE(layer.clone(nullptr));
    // Allocation is refused while a grid exists, which is why the grid is freed before the sizes
    // below are tried.
    EXPECT_FALSE(layer.allocateCells(4, 4, 0));
    EXPECT_TRUE(layer.freeCells());
    EXPECT_FALSE(layer.freeCells());
    // Freeing resets the width but keeps the height, so a height above 0 does not prove that there
    // is a grid.
    EXPECT_EQ(layer.getWidth(), 0);
    EXPECT_EQ(layer.getHeight(), 2);
    EXPECT_FALSE(layer.setCellValue(-1, -1, 1));
    EXPECT_FALSE(layer.isValid());
    EXPECT_EQ(layer.info(1, LL_INFO), -254);
    // Sizes are refused when not above 0 or above 2^28 cells (computed without overflow).
    const struct {
        // 2^15 x 2^14 is 2^29 cells, just past the limit. In 32 bits 65536 x 65536 would wrap to 0
        // and the largest int squared to 1, so both would slip past a check made on the wrapped
        // product. The accepted size has to come last, since a grid in place would make later
        // calls fail for another reason.
        int rows, columns;
        bool ok;
    } sizes[] = {{0, 5, false}, {5, -1, false}, {1 << 15, 1 << 14, false}, {65536, 65536, false},
                 {0x7FFFFFFF, 0x7FFFFFFF, false}, {4, 5, true}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.rows << "x" << s.columns);
        EXPECT_EQ(layer.allocateCells(s.rows, s.columns, 3), s.ok);
    }
    EXPECT_EQ(layer.getWidth(), 5);
    EXPECT_EQ(layer.getHeight(), 4);
    EXPECT_EQ(layer.cells[3][4], 3u);
    EXPECT_EQ(layer.info(1, LL_INFO), 0);
    EXPECT_EQ(layer.info(-1, LL_INFO), 0);
    // The line break straight after "16x8" in the second text keeps it from matching inside the
    // first, so each count of 1 stands for its own line.
    EXPECT_EQ(countOf(logText(), "Map size 5x4 - Cell size 16x8 - TileSet ready: yes\n"), 1u);
    EXPECT_EQ(countOf(logText(), "Map size 5x4 - Cell size 16x8\n"), 1u);
    // A layer asked for an impossible grid has none.
    SceneLayerTile huge("huge", 0x7FFFFFFF, 0x7FFFFFFF);
    EXPECT_EQ(huge.cells, nullptr);
}

// The end column and row are one past the last visible ones: 100 pixels over cells of 32 touch
// columns 0 to 3, so the end is 4. The start values are the first cell's edge, the end values the
// view's far edge: at x = 40 they are 32 and 140.
TEST_F(TileLayer, VisibleRange) {
    SceneLayerTile layer("grid", 20, 30);
    layer.setCellWidth(32);
    layer.setCellHeight(16);
    // The view's own offset of 5, 6 must not enter the results: at the origin the range still
    // starts at 0.
    const SDL_Rect view = {5, 6, 100, 50};
    // Negative positions round down, so y = -1 starts in row -1. A fractional far edge rounds up,
    // 100.5 to 101. The overhang widens only the cell range: 40 pixels add two columns on the left
    // and 20 add two rows below, since large tiles reach right and up. A position that is not
    // finite gives an empty range.
    const struct {
        const char* label;
        float x, y;
        int maxX, maxY;
        SceneLayerTile::Range expected;
    } cases[] = {
        {"origin", 0, 0, 0, 0, {0, 4, 0, 4, 0, 100, 0, 50, 32, 16}},
        {"inside a cell", 40, 20, 0, 0, {1, 5, 1, 5, 32, 140, 16, 70, 32, 16}},
        {"left of 0", -96, -1, 0, 0, {-3, 1, -1, 4, -96, 4, -16, 49, 32, 16}},
        {"fraction", 0.5f, 0, 0, 0, {0, 4, 0, 4, 0, 101, 0, 50, 32, 16}},
        {"overhang", 0, 0, 40, 20, {-2, 4, 0, 6, 0, 100, 0, 50, 32, 16}},
        {"not finite", NAN, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 32, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The overhang is set by hand because this layer has no tileset from which it could be
        // measured.
        layer.impl()->maxOffsetX = c.maxX;
        layer.impl()->maxOffsetY = c.maxY;
        const SceneLayerTile::Range r = layer.calculateVisibleRange(view, c.x, c.y);
        const SceneLayerTile::Range& e = c.expected;
        EXPECT_EQ(r.firstColumn, e.firstColumn);
        EXPECT_EQ(r.endColumn, e.endColumn);
        EXPECT_EQ(r.firstRow, e.firstRow);
        EXPECT_EQ(r.endRow, e.endRow);
        EXPECT_EQ(r.startX, e.startX);
        EXPECT_EQ(r.endX, e.endX);
        EXPECT_EQ(r.startY, e.startY);
        EXPECT_EQ(r.endY, e.endY);
        EXPECT_EQ(r.cellWidth, e.cellWidth);
        EXPECT_EQ(r.cellHeight, e.cellHeight);
    }
}

TEST_F(TileLayer, CsvWriterFormatAndFlippedTiles) {
    SceneLayerTile layer("grid", 2, 3);
    for (int i = 0; i < 6; ++i) layer.cells[i / 3][i % 3] = static_cast<unsigned int>(i + 1);
    char* text = nullptr;
    // The sizes go in as width, then height, the reverse of the constructor. The writer allocates
    // the text and the caller releases it with CMem::free().
    ASSERT_TRUE(Codec::A2DtoCSV(layer.cells, 3, 2, text));
    EXPECT_STREQ(text, "1,2,3,\n4,5,6");
    CMem::free(text);
    // Reset so that the check below can tell that refused calls leave the pointer alone.
    text = nullptr;
    EXPECT_FALSE(Codec::A2DtoCSV(nullptr, 3, 2, text));
    EXPECT_FALSE(Codec::A2DtoCSV(layer.cells, 0, 2, text));
    EXPECT_EQ(text, nullptr);
    // Every cell ten digits long, over three rows: the line breaks need their own room.
    SceneLayerTile flipped("flipped", 3, 4);
    // With its top bit set the value must print as unsigned: 2147483649. The whole text takes 12 x
    // 10 digits, 11 commas and 2 line breaks, 133 characters before the terminator.
    flipped.setCellValue(-1, -1, 0x80000001u);
    flipped.cells[2][3] = 0xFFFFFFFFu;
    const int doc = kit->IXMLMgr()->create("map", 0);
    ASSERT_EQ(Codec::saveToXMLNode(&flipped, doc), 0);
    XML* xml = kit->IXMLMgr()->get(doc);
    // Steps from the parent down to the element just saved; the load further on reads from this
    // same cursor position.
    ASSERT_TRUE(xml->nodeChild());
    String saved;
    ASSERT_TRUE(xml->getText(saved));
    EXPECT_EQ(saved, "2147483649,2147483649,2147483649,2147483649,\n2147483649,2147483649,2147483649,2147483649,\n"
                     "2147483649,2147483649,2147483649,4294967295");
    EXPECT_EQ(xml->getAttributeString("encoding", ""), "csv");
    SceneLayerTile back("back", 3, 4);
    ASSERT_EQ(Codec::loadFromXMLNode(&back, doc), 0);
    EXPECT_EQ(cellsOf(back), cellsOf(flipped));
    EXPECT_EQ(Codec::saveToXMLNode(&flipped, 0x08000077), -1791);
    // No grid: the element stays, without text.
    SceneLayerTile empty("empty", 0, 0);
    // Back to the parent, where saving expects the cursor.
    xml->nodeParent();
    EXPECT_EQ(Codec::saveToXMLNode(&empty, doc), -255);
}

TEST_F(TileLayer, EachEncodingRoundTrips) {
    // A fixed seed repeats the same grid on every run. The unequal sizes make swapped rows and
    // columns show.
    std::mt19937 random(7);
    SceneLayerTile source("source", 37, 53);
    for (int r = 0; r < 37; ++r)
        for (int c = 0; c < 53; ++c) {
            // Random values for the top four bits; the number below them stays under 5000, so the
            // two parts cannot overlap.
            const uint32_t flags = (random() & 0xF) << 28;
            source.cells[r][c] = (random() % 5000) | flags;
        }
    const std::vector<uint32_t> expected = cellsOf(source);
    char* csv = nullptr;
    ASSERT_TRUE(Codec::A2DtoCSV(source.cells, 53, 37, csv));
    const std::string csvText = csv;
    CMem::free(csv);
    const std::string raw = littleEndian(expected);
    // Line breaks and padding inside base64 text are ignored.
    std::string wrapped = base64(raw);
    // The step is 77 because each inserted break takes up one position itself, leaving 76
    // characters of text to a line.
    for (size_t i = 76; i < wrapped.size(); i += 77) wrapped.insert(i, "\n");
    const struct {
        const char* label;
        const char* encoding;
        const char* compression;
        std::string text;
    } cases[] = {
        {"csv", "csv", nullptr, csvText},
        {"base64", "base64", nullptr, "\n   " + wrapped + "\n  "},
        {"base64 with empty compression", "base64", "", base64(raw)},
        {"base64 + zlib", "base64", "zlib", base64(deflate(raw))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SceneLayerTile target("target", 37, 53);
        EXPECT_EQ(Codec::loadFromXMLNode(&target, dataElement(c.encoding, c.compression, c.text)), 0);
        EXPECT_EQ(cellsOf(target), expected);
    }
}

TEST_F(TileLayer, CsvReaderForms) {
    // A run of separators counts as one, so "4,,5" holds no empty cell. A number ends at its first
    // unusable character: "12a" gives 12, and "09" gives 0 because the leading zero makes it
    // octal. 4294967297 is 2^32 + 1 and keeps only the 1. When values run out the result is -253,
    // yet those already read stay in the grid.
    const struct {
        const char* label;
        std::string text;
        int expected;
        std::vector<uint32_t> cells;
    } cases[] = {
        {"written form", "1,2,3,\n4,5,6", 0, {1, 2, 3, 4, 5, 6}},
        {"spaces", "1 2 3 4 5 6", 0, {1, 2, 3, 4, 5, 6}},
        {"trailing comma and blanks", "\n  1,2,3,\n\t4,,5,6,\r\n", 0, {1, 2, 3, 4, 5, 6}},
        {"hexadecimal and octal", "0x10,010,0,7,8,9", 0, {16, 8, 0, 7, 8, 9}},
        {"extra values ignored", "1,2,3,4,5,6,7,8", 0, {1, 2, 3, 4, 5, 6}},
        {"not a number reads 0", "a,2,3,4,5,x9", 0, {0, 2, 3, 4, 5, 0}},
        {"one row short", "1,2,3", -253, {1, 2, 3, 0, 0, 0}},
        {"wraps at 32 bits", "4294967297,2,3,4,5,6", 0, {1, 2, 3, 4, 5, 6}},
        {"signs, digits after a zero, a tail", "+5,-1,09,12a,123456789,4294967295", 0,
         {5, 4294967295u, 0, 12, 123456789, 4294967295u}},
        {"every separator", "1\v2\f3\r4\t5\n6", 0, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SceneLayerTile target("target", 2, 3);
        EXPECT_EQ(Codec::loadFromXMLNode(&target, dataElement("csv", nullptr, c.text)), c.expected);
        EXPECT_EQ(cellsOf(target), c.cells);
    }
    SceneLayerTile none("none", 2, 3);
    EXPECT_TRUE(Codec::CSVtoA2D(none.cells, 3, 0, "1"));    // height 0: nothing to fill
    EXPECT_FALSE(Codec::CSVtoA2D(none.cells, 3, 2, ""));
}

TEST_F(TileLayer, HostileDataIsRefusedAndNeverReadPastTheGrid) {
    const std::string six = littleEndian({1, 2, 3, 4, 5, 6});
    const std::string sixPlus = littleEndian({1, 2, 3, 4, 5, 6, 7});
    const std::string five = littleEndian({1, 2, 3, 4, 5});
    std::string corrupt = deflate(six);
    // Flips bits in the middle of the stream, leaving its length as it was.
    corrupt[corrupt.size() / 2] ^= 0x5A;
    // Six cells need 24 bytes. Plain base64 may be longer, the rest being ignored, but a zlib
    // stream must inflate to exactly that size, so seven values fail there while passing as plain
    // base64.
    const struct {
        const char* label;
        const char* encoding;
        const char* compression;
        std::string text;
        int expected;
        std::vector<uint32_t> cells;
        const char* logLine;
    } cases[] = {
        {"no encoding", nullptr, nullptr, "1,2,3,4,5,6", -255, {9, 9, 9, 9, 9, 9}, nullptr},
        {"no text", "csv", nullptr, "", -254, {9, 9, 9, 9, 9, 9}, nullptr},
        {"upper-case encoding", "CSV", nullptr, "1,2,3,4,5,6", -249, {9, 9, 9, 9, 9, 9}, nullptr},
        {"unknown encoding", "xml", nullptr, "1,2,3,4,5,6", -249, {9, 9, 9, 9, 9, 9}, nullptr},
        {"gzip", "base64", "gzip", base64(six), -249, {9, 9, 9, 9, 9, 9}, nullptr},
        {"base64 exact", "base64", nullptr, base64(six), 0, {1, 2, 3, 4, 5, 6}, nullptr},
        {"base64 longer", "base64", nullptr, base64(sixPlus), 0, {1, 2, 3, 4, 5, 6}, nullptr},
        {"base64 short", "base64", nullptr, base64(five), -251, {9, 9, 9, 9, 9, 9},
         "[Scene TileLayer] Error: base64 data size mismatch (expected 24, got 20).\n"},
        {"zlib inflating short", "base64", "zlib", base64(deflate(five)), -5, {9, 9, 9, 9, 9, 9},
         "[Scene TileLayer] Error: zlib decompression failed.\n"},
        {"zlib inflating long", "base64", "zlib", base64(deflate(sixPlus)), -5, {9, 9, 9, 9, 9, 9},
         "[Scene TileLayer] Error: zlib decompression failed.\n"},
        {"zlib corrupt", "base64", "zlib", base64(corrupt), -5, {9, 9, 9, 9, 9, 9},
         "[Scene TileLayer] Error: zlib decompression failed.\n"},
        {"zlib truncated", "base64", "zlib", base64(deflate(six).substr(0, 6)), -5, {9, 9, 9, 9, 9, 9},
         "[Scene TileLayer] Error: zlib decompression failed.\n"},
        {"zlib of nothing", "base64", "zlib", "====", -5, {9, 9, 9, 9, 9, 9},
         "[Scene TileLayer] Error: zlib decompression failed.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SceneLayerTile target("target", 2, 3);
        // The 9s mark cells that were not written: a refused load must leave them all in place.
        target.setCellValue(-1, -1, 9);
        // The log keeps growing through the loop and several cases expect the same line, so each
        // one checks for a single new occurrence.
        const size_t before = c.logLine ? countOf(logText(), c.logLine) : 0;
        EXPECT_EQ(Codec::loadFromXMLNode(&target, dataElement(c.encoding, c.compression, c.text)), c.expected);
        EXPECT_EQ(cellsOf(target), c.cells);
        if (c.logLine) {
            EXPECT_EQ(countOf(logText(), c.logLine), before + 1);
        }
    }
    // With both the layer and the document missing, the document's error is the one returned.
    EXPECT_EQ(Codec::loadFromXMLNode(nullptr, 0x08000077), -1791);
    // A freed grid keeps its height but has nothing to decode into, whatever the encoding.
    SceneLayerTile freed("freed", 2, 3);
    freed.freeCells();
    EXPECT_EQ(Codec::loadFromXMLNode(&freed, dataElement("csv", nullptr, "1,2,3,4,5,6")), -253);
    EXPECT_EQ(Codec::loadFromXMLNode(&freed, dataElement("base64", nullptr, base64(six))), -253);
    // Sizes written into the private part from a level file that do not match any real grid.
    SceneLayerTile lying("lying", 2, 3);
    // The real grid stays 2 x 3. The claimed 65536 x 65536 cells would count as 0 in 32 bits, so
    // the sizes have to be refused before any length is worked out from them.
    lying.tileImpl()->width = 65536;
    lying.tileImpl()->height = 65536;
    EXPECT_EQ(Codec::loadFromXMLNode(&lying, dataElement("base64", "zlib", base64(deflate(six)))), -253);
    lying.tileImpl()->width = -3;
    EXPECT_EQ(Codec::loadFromXMLNode(&lying, dataElement("csv", nullptr, "1")), -253);
    // Puts the true sizes back, so that they match the allocated grid again when the layer is
    // destroyed.
    lying.tileImpl()->width = 3;
    lying.tileImpl()->height = 2;
}

}  // namespace
