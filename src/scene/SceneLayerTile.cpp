/*
 * Owns the cell grid of a tile layer and works out which cells a view needs. The grid is one
 * contiguous block behind an array of row pointers, built by newGrid and released by deleteGrid,
 * while adoptCells swaps only the block under the existing pointers. A successful allocation sets
 * width and height, but the cell size is set separately, so a layer is usable only once it has
 * both, which isValid reports.
 */
#include <Orvalith/Log.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/FacadeState.h"
#include "scene/SceneLayerTilePrivate.h"

namespace Orvalith {

namespace {

// One block of rows x columns cells behind an array of row pointers; null when refused or when
// memory runs out.
unsigned int** newGrid(int rows, int columns, unsigned int value) {
    // Checked before any size is computed: at most 2^28 cells are accepted, so the block stays
    // within 2^30 bytes, and there is at least one row, which deleteGrid needs to find the block.
    if (!SceneLayerTile::PIMPL_Tile::sizeAccepted(rows, columns)) return nullptr;
    const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    auto** rowArray = static_cast<unsigned int**>(CMem::alloc(sizeof(unsigned int*) * static_cast<size_t>(rows), MM_OV8));
    if (!rowArray) return nullptr;
    auto* block = static_cast<unsigned int*>(CMem::alloc(sizeof(unsigned int) * count, MM_OV8));
    if (!block) {
        CMem::free(rowArray);
        return nullptr;
    }
    // A fill the compiler may vector: a level's layers are 2^16 cells and more each.
    if (value == 0) std::memset(block, 0, sizeof(unsigned int) * count);
    else std::fill_n(block, count, value);
    for (int r = 0; r < rows; ++r) rowArray[r] = block + static_cast<size_t>(r) * static_cast<size_t>(columns);
    return rowArray;
}

void deleteGrid(unsigned int** cells) {
    if (!cells) return;
    // Row 0 points at the start of the block, so it must be read and freed before the pointer
    // array goes.
    CMem::free(cells[0]);
    CMem::free(cells);
}

// ceil(m / c) for the overhang of wide or tall tiles (both positive in practice).
int ceilDiv(int m, int c) { return m > 0 ? (m + c - 1) / c : -((-m) / c); }

// floor and ceil of a float below 2^23 in magnitude; larger floats are whole already.
float floorSmall(float v) { return std::fabs(v) < 8388608.0f ? std::floor(v) : v; }
float ceilSmall(float v) { return std::fabs(v) < 8388608.0f ? std::ceil(v) : v; }

}  // namespace

SceneLayerTile::SceneLayerTile(const String& name, int rows, int columns)
    : SceneLayer(name), pImplTile(new (std::nothrow) PIMPL_Tile()) {
    if (!pImplTile) Internal::fatalError("Out of memory for SceneLayerTile allocation.");
    impl()->kind = SLT_TILE;
    // A refused size leaves the layer at 0 x 0, and allocateCells can give it a grid later. For an
    // accepted size newGrid fails only for lack of memory, hence the fatal error.
    if (rows > 0 && columns > 0 && PIMPL_Tile::sizeAccepted(rows, columns)) {
        cells = newGrid(rows, columns, 0);
        if (!cells) Internal::fatalError("Out of memory for SceneLayerTile cell map allocation.");
        pImplTile->width = columns;
        pImplTile->height = rows;
    }
}

SceneLayerTile::~SceneLayerTile() {
    deleteGrid(cells);
    cells = nullptr;
    delete pImplTile;
}

float SceneLayerTile::getTotalWidth() const {
    // Both factors become floats before the product, which therefore cannot overflow an int.
    return static_cast<float>(pImplTile->width) * static_cast<float>(pImplTile->cellWidth);
}
float SceneLayerTile::getTotalHeight() const {
    return static_cast<float>(pImplTile->height) * static_cast<float>(pImplTile->cellHeight);
}

eSceneLayerType SceneLayerTile::getType() const { return SLT_TILE; }

int SceneLayerTile::update(Scene*, SceneLayerContext& context) {
    // Also when the application runs the layer itself: a pass of its scene.
    ScenePass pass(this);
    // The pass object lives until the return, so the callback runs inside the pass.
    if (onUpdateEnd) Internal::callApplication([&] { onUpdateEnd(context); });
    return 0;
}

int SceneLayerTile::getCellWidth() const { return pImplTile->cellWidth; }
int SceneLayerTile::getCellHeight() const { return pImplTile->cellHeight; }
int SceneLayerTile::getWidth() const { return pImplTile->width; }
int SceneLayerTile::getHeight() const { return pImplTile->height; }

bool SceneLayerTile::setCellWidth(int width) {
    if (width <= 0) return false;
    pImplTile->cellWidth = width;
    return true;
}

bool SceneLayerTile::setCellHeight(int height) {
    if (height <= 0) return false;
    pImplTile->cellHeight = height;
    return true;
}

bool SceneLayerTile::allocateCells(int rows, int columns, unsigned int value) {
    // An existing grid is never replaced: freeCells has to come first. A failed allocation leaves
    // the stored size as it was.
    if (cells) return false;
    cells = newGrid(rows, columns, value);
    if (!cells) return false;
    pImplTile->width = columns;
    pImplTile->height = rows;
    return true;
}

void SceneLayerTile::PIMPL_Tile::adoptCells(SceneLayerTile* layer, unsigned int* block) {
    unsigned int** rows = layer->cells;
    const PIMPL_Tile& t = *layer->pImplTile;
    // Must come before the loop, which overwrites the only pointer to the old block. The size
    // stays, so the new block needs height x width cells.
    CMem::free(rows[0]);
    for (int r = 0; r < t.height; ++r) rows[r] = block + static_cast<size_t>(r) * static_cast<size_t>(t.width);
}

bool SceneLayerTile::freeCells() {
    if (!cells) return false;
    deleteGrid(cells);
    cells = nullptr;
    // The height keeps its value, so test cells or the width to learn whether a grid exists.
    pImplTile->width = 0;
    return true;
}

bool SceneLayerTile::setCellValue(int row, int column, unsigned int value) {
    const int w = pImplTile->width, h = pImplTile->height;
    if (!cells || w == 0 || h == 0) return false;
    if (row < -1 || row >= h || column < -1 || column >= w) return false;
    // An index of -1 selects the whole axis: on a map of 10 rows and 20 columns, row 3 with column
    // -1 gives rows 3 to 4 and columns 0 to 20, ends excluded, and fills row 3.
    const int r0 = row < 0 ? 0 : row, r1 = row < 0 ? h : row + 1;
    const int c0 = column < 0 ? 0 : column, c1 = column < 0 ? w : column + 1;
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) cells[r][c] = value;
    return true;
}

bool SceneLayerTile::clone(SceneLayerTile* dest) {
    if (!dest || !cells) return false;
    const int w = pImplTile->width, h = pImplTile->height;
    if (!dest->cells && !dest->allocateCells(h, w, 0)) return false;
    // A destination that already had a grid must match in size; it is refused here before anything
    // is written to it.
    if (dest->pImplTile->width != w || dest->pImplTile->height != h) return false;
    for (int r = 0; r < h; ++r) std::memcpy(dest->cells[r], cells[r], sizeof(unsigned int) * static_cast<size_t>(w));
    dest->pImplTile->cellWidth = pImplTile->cellWidth;
    dest->pImplTile->cellHeight = pImplTile->cellHeight;
    return true;
}

bool SceneLayerTile::isValid() const {
    // Cell sizes start at 0, so a layer with a fresh grid is not valid until both setters have
    // succeeded.
    return cells && pImplTile->width != 0 && pImplTile->height != 0 && pImplTile->cellWidth > 0 &&
           pImplTile->cellHeight > 0;
}

SceneLayerTile::Range SceneLayerTile::calculateVisibleRange(const SDL_Rect& viewport, float x, float y) const {
    Range r{};
    const int cw = pImplTile->cellWidth, ch = pImplTile->cellHeight;
    r.cellWidth = cw;
    r.cellHeight = ch;
    // Positions that are not finite or do not fit an int draw nothing rather than convert.
    if (cw <= 0 || ch <= 0 || !std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1.0e9f ||
        std::fabs(y) > 1.0e9f)
        return r;
    const int fx = static_cast<int>(floorSmall(x)), fy = static_cast<int>(floorSmall(y));
    // Rounds down to a cell edge, also left of zero: x = -5.5 with 32-pixel cells gives fx = -6,
    // posmod 26 and startX = -32. Being a multiple of the cell size, it divides exactly below.
    r.startX = fx - posmod(fx, cw);
    r.startY = fy - posmod(fy, ch);
    r.endX = static_cast<int>(ceilSmall(x + static_cast<float>(viewport.w)));
    r.endY = static_cast<int>(ceilSmall(y + static_cast<float>(viewport.h)));
    // Wide tiles reach right and tall ones upwards, so extra columns are taken on the left and
    // extra rows at the bottom. Ends are exclusive, and nothing is clamped to the map: with x =
    // -5.5, a 100-pixel view and no overhang, columns run from -1 up to 3.
    r.firstColumn = r.startX / cw - ceilDiv(impl()->maxOffsetX, cw);
    r.endColumn = ceilDiv(r.endX, cw);
    r.firstRow = r.startY / ch;
    r.endRow = ceilDiv(r.endY, ch) + ceilDiv(impl()->maxOffsetY, ch);
    return r;
}

int SceneLayerTile::info(signed char ready, eLogLevel level) {
    if (!cells) return -254;
    // A negative ready leaves the tile set out of the message.
    const char* suffix = ready < 0 ? "" : (ready > 0 ? " - TileSet ready: yes" : " - TileSet ready: no");
    if (Log* log = defaultLog())
        log->msg(level, "Map size %dx%d - Cell size %dx%d%s\n", pImplTile->width, pImplTile->height,
                 pImplTile->cellWidth, pImplTile->cellHeight, suffix);
    return 0;
}

}  // namespace Orvalith
