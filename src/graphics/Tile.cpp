/*
 * Treats an image as one picture or as a grid of equal cells and draws a cell at the tile's
 * position. The grid comes from setOffset, or from a record that readRecord reads and afterLoad
 * completes with the image's size. Drawing goes through cell, which turns a number into source and
 * destination rectangles for the image to render. Saving, dumping and image assignment go through
 * the tile manager, reached from Main at each call.
 */
#include "graphics/TilePrivate.h"

#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>

#include <cmath>
#include <cstdio>

namespace Orvalith {

namespace {

constexpr size_t kRecordSize = 128;
constexpr size_t kImageNameOffset = 40;

}  // namespace

// The entries are matched by position, so their order must follow the fields of ResourceKind.
const ResourceKind kTileKind = {
    {
        "TileMgr",
        "\n[Tile Manager] Info:\n",
        "- There is not any tile opened.\n",
        "\n[TileMgr] Warning: couldn't create new tile '%s' as its name is already in use.\n",
        "\n[TileMgr] Warning: couldn't modify the tile name to '%s' as it is already in use.\n",
        -511,
        -255,
        -254,
        -1791,
        "Total elements opened: %d\n",
        "Maximum elements opened : %d\n",
        "Current elements opened : %d\n",
    },
    0x13000000,
    "OV8_TILE",
    "#T_",
    "tmp_tile_image_%06u",
    "TileForkTmp",
    "- Tile id %#6x '%s':\n",
    "\n[TileMgr] Warning: requested tile version '%d' has not a valid loader.\n",
    "\n[TileMgr] Warning: couldn't load '%s|%s' tile.\n",
    "\n[TileMgr] Warning: '%s|%s' tile record is corrupt.\n",
    kRecordSize,
    kImageNameOffset,
    -240,  // bad version or corrupt record
    -255,  // busy: child or parent; image not loaded; no image to save
    -254,  // child of a tile without image
    -253,  // child not created
    -254,  // rename to a name in use
    -254,  // root gone
    -502,  // loadFromBuffer name
    -254,  // image without pixels
    -253,  // image owned by another resource
    false,
};

// False means there is no image and nothing changed. True does not promise a grid: a cell larger
// than the image falls back to whole-image mode, which the tileset flag tells. A 100 by 70 image
// cut into 32 by 32 gives 3 columns, 2 rows and 6 cells; the strips left over at the right and
// bottom belong to no cell.
bool Tile::PIMPL::setOffset(bool enable, int width, int height) {
    Image* img = image();
    if (!img) return false;
    const int w = img->getWidth(), h = img->getHeight();
    if (enable) {
        width = width < 1 ? 1 : width;
        height = height < 1 ? 1 : height;
        const int cols = w / width, rowsFit = h / height;
        if (cols >= 1 && rowsFit >= 1) {
            tileset = true;
            tileWidth = width;
            tileHeight = height;
            columns = cols;
            rows = rowsFit;
            count = cols * rowsFit;
            return true;
        }
    }
    tileset = false;
    tileWidth = w;
    tileHeight = h;
    columns = rows = count = 1;
    return true;
}

// n counts from 1, row by row: with 3 columns of 32 by 32 cells, n 5 is column 1, row 1 counted
// from 0, so the source starts at (32,32). Without a grid n is ignored. On a negative code the
// rectangles are not filled.
int Tile::PIMPL::cell(int n, SDL_FRect& src, SDL_FRect& dst, Image*& img) const {
    if (imageId < 1) return -254;
    img = image();
    if (!img) return -1791;
    // A size means pixels; asking for the surface would push the render settings into it.
    if (img->getWidth() < 1 && !img->getSurface()) return -253;
    if (tileset) {
        // This also guards the divisions below: with no columns count is 0, and every n is
        // refused.
        if (n < 1 || n > count) return -511;
        src = SDL_FRect{float(tileWidth * ((n - 1) % columns)), float(tileHeight * ((n - 1) / columns)),
                        float(tileWidth), float(tileHeight)};
        dst = SDL_FRect{x, y, float(tileWidth), float(tileHeight)};
    } else {
        src = SDL_FRect{0.0f, 0.0f, float(img->getWidth()), float(img->getHeight())};
        dst = SDL_FRect{x, y, src.w, src.h};
    }
    return 0;
}

// These are copies, so a later setOffset or setPosition on one tile leaves the other as it is.
void Tile::PIMPL::copyShared(const ResourceObject& root) {
    const auto& r = static_cast<const Tile::PIMPL&>(root);
    tileset = r.tileset;
    tileWidth = r.tileWidth;
    tileHeight = r.tileHeight;
    count = r.count;
    columns = r.columns;
    rows = r.rows;
    x = r.x;
    y = r.y;
}

// Reads the fields in writeRecord's order into locals first, so a failed read leaves the tile
// untouched. The grid counts are not in the record; afterLoad works them out from the image.
bool Tile::PIMPL::readRecord(Internal::RecordReader& in) {
    int32_t recordVersion = 0, mode = 0, w = 0, h = 0, px = 0, py = 0;
    in.i32(recordVersion);
    in.i32(mode);
    in.i32(w);
    in.i32(h);
    in.skip(16);
    in.i32(px);
    in.i32(py);
    if (!in.ok()) return false;
    tileset = mode == 1;
    // At least 1, since afterLoad divides by both sides.
    tileWidth = w < 1 ? 1 : w;
    tileHeight = h < 1 ? 1 : h;
    x = static_cast<float>(px);
    y = static_cast<float>(py);
    return true;
}

void Tile::PIMPL::writeRecord(Internal::RecordWriter& out, const char* imageBlock) const {
    out.i32(version);
    out.i32(tileset ? 1 : 0);
    out.i32(tileWidth);
    out.i32(tileHeight);
    out.zeros(16);
    out.i32(recordPosition(x));
    out.i32(recordPosition(y));
    out.text(imageBlock, 64);
    // 128 - 40 - 64 leaves 24 bytes to fill. The 40 before the name are six 4-byte fields and the
    // 16 zeros.
    out.zeros(kRecordSize - kImageNameOffset - 64);
}

int Tile::PIMPL::afterLoad() {
    Image* img = image();
    if (!img || !img->getSurface()) return -254;
    columns = img->getWidth() / tileWidth;
    rows = img->getHeight() / tileHeight;
    count = columns * rows;
    return 0;
}

void Tile::PIMPL::beforeImageChange() {
    // 0 stands for whole-image mode. setOffset and readRecord keep a grid's sides at 1 or more, so
    // the two cannot be confused.
    keptWidth = tileset ? tileWidth : 0;
    keptHeight = tileset ? tileHeight : 0;
}

// Lays the old cell size over the new image. If it no longer fits, setOffset goes to whole-image
// mode and the result is still 0; -1 means there is no image.
int Tile::PIMPL::afterImageChange() {
    const bool grid = keptWidth > 0;
    return setOffset(grid, keptWidth, keptHeight) ? 0 : -1;
}

void Tile::PIMPL::dumpLines(Log* log) const {
    char text[32];
    log->msg(LL_INFO, "Position (%.1f,%.1f) - %s\n", x, y, imageText(text, sizeof text));
    if (tileset)
        log->msg(LL_INFO, "Tileset mode enabled - Offsets (%d,%d) - Number of tiles (%dx%d)\n", tileWidth, tileHeight,
                 columns, rows);
    else
        log->msg(LL_INFO, "Tileset mode disabled\n");
}

Tile::Tile(uint32_t id, const String& name) : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for Tile allocation.");
    pImpl->id = id;
    pImpl->name = name;
}

Tile::~Tile() { delete pImpl; }

namespace {

TileMgr::PIMPL* tiles() { return Main::Instance()->ITileMgr()->impl(); }

}  // namespace

int Tile::assignImage(int imageId, bool take) { return tiles()->assignImage(*pImpl, imageId, take); }

bool Tile::setOffset(bool enable, int tileWidth, int tileHeight) { return pImpl->setOffset(enable, tileWidth, tileHeight); }

// Either pointer may be null. The sizes are written without a grid too, so read the result along
// with them.
bool Tile::getOffset(int* width, int* height) const {
    if (width) *width = pImpl->tileWidth;
    if (height) *height = pImpl->tileHeight;
    return pImpl->tileset;
}

int Tile::getTileCount(int* columns, int* rows) const {
    if (columns) *columns = pImpl->columns;
    if (rows) *rows = pImpl->rows;
    return pImpl->count;
}

int Tile::getImage() const { return pImpl->imageId; }

bool Tile::setPosition(float x, float y) {
    pImpl->x = x;
    pImpl->y = y;
    return true;
}

float Tile::getX() const { return pImpl->x; }
float Tile::getY() const { return pImpl->y; }

int Tile::render(int n, int target) {
    SDL_FRect src, dst;
    Image* img = nullptr;
    const int rc = pImpl->cell(n, src, dst, img);
    if (rc != 0) return rc;
    img->render(target, &src, &dst);
    return 0;
}

int Tile::PIMPL::draw(int n, float scaleX, float scaleY, double angle, const SDL_FPoint* centre, SDL_FlipMode flip,
                      int target, bool turnIntoImages) const {
    SDL_FRect src, dst;
    Image* img = nullptr;
    const int rc = cell(n, src, dst, img);
    if (rc != 0) return rc;
    // A factor of 0 or less, or NaN, becomes 0.001. Only the size is scaled, so the rectangle
    // keeps its top left corner: a cell 32 wide at 1.5 becomes 48 wide.
    dst.w *= scaleX > 0.0f ? scaleX : 0.001f;
    dst.h *= scaleY > 0.0f ? scaleY : 0.001f;
    if (turnIntoImages) Internal::renderTurned(*img, angle, centre, flip, target, &src, &dst);
    else img->renderEx(angle, centre, flip, target, &src, &dst);
    return 0;
}

int Tile::renderEx(int n, float scaleX, float scaleY, double angle, const SDL_FPoint* centre, SDL_FlipMode flip,
                   int target) {
    return pImpl->draw(n, scaleX, scaleY, angle, centre, flip, target, false);
}

int Tile::save(int archiveId, const String& name) { return tiles()->save(*pImpl, archiveId, name); }

int Tile::save(const String& path, const String& name) { return tiles()->save(*pImpl, path, name); }

int Tile::info(int) { return tiles()->dumpObject(*pImpl); }

const String& Tile::getName() const { return pImpl->name; }

int Tile::getID() const { return static_cast<int>(pImpl->id); }

}  // namespace Orvalith
