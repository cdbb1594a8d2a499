#pragma once
// The private part of the tile layer and the codec of a level file's <data> element.

#include "scene/ScenePrivate.h"

namespace Orvalith {

class Tile;

class SceneLayerTile::PIMPL_Tile : public CMemAllocator {
public:
    int cellWidth = 0;
    int cellHeight = 0;
    int width = 0;   // columns
    int height = 0;  // rows

    // The largest grid a layer holds; sizes from level files above it are refused.
    static constexpr int64_t kMaxCells = int64_t(1) << 28;
    static bool sizeAccepted(int64_t rows, int64_t columns) {
        return rows > 0 && columns > 0 && rows * columns <= kMaxCells;
    }

    // The grid as CSV text (rows joined by ",\n", values by ','), in a buffer the caller frees with
    // CMem::free. False, out untouched, for no grid or a size outside the accepted range.
    static bool A2DtoCSV(unsigned int** cells, int width, int height, char*& out);
    // Fills the grid from CSV text (',' and white space separate, strtoul base 0). True only when
    // every row was filled; the cells read stay written either way. False without a grid.
    static bool CSVtoA2D(unsigned int** cells, int width, int height, const char* text);
    // Copies width x height little-endian 32-bit values, row-major. True.
    static bool stringtoA2D(unsigned int** cells, int width, int height, const char* data);
    // Makes block (height x width cells from CMem::alloc, module MM_OV8) the layer's grid in place
    // of the one it holds, which is freed. The layer must hold a grid.
    static void adoptCells(SceneLayerTile* layer, unsigned int* block);
    // Draws one cell's tile (cellRender with the tile already looked up).
    int drawCell(Tile* tile, float x, float y, int alpha, unsigned int tileIndex, int targetID) const;
    // The cell-grid overlay over the whole viewport, in the scene's colour for the tile grid.
    static void drawGrid(Scene* scene, const SceneLayerContext& context);

    // Reads the <data> element at the cursor of the XML document into the layer's grid:
    // 0; -1791 no document; -255 no encoding; -254 no text; -253 CSV short of rows or a layer
    // without a grid; -252 bad base64; -251 base64 too short; -249 unknown encoding or
    // compression; -5 zlib stream not inflating to exactly the grid; -1535 out of memory.
    static int loadFromXMLNode(SceneLayerTile* layer, int xmlID);
    // Writes the grid as a <data encoding="csv"> child of the cursor element: 0; -1791 no
    // document; -255 no text could be made (the element stays, empty).
    static int saveToXMLNode(SceneLayerTile* layer, int xmlID);
};

}  // namespace Orvalith
