// Conversion between layers and images: export of tile and image layers into one image or PNG
// file, and import of an image as an image layer or, with a tile size, as a tile layer whose
// tiles are the image's distinct blocks, gathered into a generated tileset.

#include <Orvalith/GFX.h>
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tile.h>
#include <Orvalith/Timer.h>
#include <Orvalith/Tool.h>

#include <cmath>
#include <cstdlib>
#include <new>

#include "graphics/PixelAccess.h"
#include "scene/SceneLayerImagePrivate.h"
#include "scene/SceneLayerTilePrivate.h"

namespace Orvalith {

namespace {

// Exceeding this size in pixels only logs a warning; the import goes on.
constexpr int kTilesetWarnSize = 4096;
// Largest difference between two block averages at which the blocks are still compared pixel by
// pixel.
constexpr uint32_t kMaxAverageGap = 5;

int elapsedMs(uint64_t start) { return static_cast<int>(Main::Instance()->ITimer()->getTicksNow() - start); }

// The default log's "|" prefix and indent of the import, undone on every way out.
class ImportIndent {
public:
    // The log may be missing, in which case the whole object does nothing.
    ImportIndent() : log(Main::Instance()->ILogMgr()->get(0)) {
        if (log) {
            log->setPrefix("|");
            log->pushIndent(2);
        }
    }
    ~ImportIndent() { undo(); }
    // The active flag makes a second call harmless, so an early undo does not pop the indent again
    // when the destructor runs.
    void undo() {
        if (log && active) {
            log->popIndent();
            log->clearPrefix();
        }
        active = false;
    }

private:
    Log* log;
    bool active = true;
};

using Internal::PixelReader;

// One block of the image: its top-left pixel, its tile number and a cheap signature that spares
// most full comparisons.
struct Cell {
    int tile = -1;  // -1 not matched yet, 0 empty, k the k-th unique tile
    int x = 0, y = 0;
    uint32_t average = 0;
    uint32_t cornerSum = 0;
    bool opaque = false;
};

// The cells of the image in tile-sized blocks and the matching of equal blocks.
struct TileMatcher {
    const PixelReader& px;
    int tw, th;
    int colorKey;
    int maxDeviation;

    // Fills the signature used to rule out unequal blocks quickly. Identical blocks always get
    // identical signatures, since all values come from the same pixel places and unsigned sums
    // wrap the same way.
    void sign(Cell& c) const {
        // Steps a quarter of the side, so a 16x16 block is sampled at 16 pixels; sides below 4 use
        // a step of 1, because a step of 0 would never end the loop.
        const int sx = tw >= 4 ? tw >> 2 : 1;
        const int sy = th >= 4 ? th >> 2 : 1;
        uint32_t sum = 0, samples = 0;
        for (int y = 0; y < th; y += sy)
            for (int x = 0; x < tw; x += sx) {
                sum += px.at(c.x + x, c.y + y);
                ++samples;
            }
        c.average = samples ? sum / samples : 0;
        if (px.bpp == 4) {
            c.cornerSum = px.at(c.x, c.y) + px.at(c.x + tw - 1, c.y) + px.at(c.x, c.y + th - 1) +
                          px.at(c.x + tw - 1, c.y + th - 1);
            uint8_t r, g, b, a;
            SDL_GetRGBA(px.at(c.x, c.y), SDL_GetPixelFormatDetails(px.surface->format),
                        SDL_GetSurfacePalette(px.surface), &r, &g, &b, &a);
            // Judged by the top-left pixel alone, so it serves as a further signature value and
            // says nothing about the rest of the block.
            c.opaque = a != 0;
        }
    }
    // Transparent (a 32-bit format with alpha: every pixel's alpha 0) or keyed (every pixel equal
    // to the colour key). A 32-bit format without alpha mask is opaque: only the key empties it.
    bool empty(const Cell& c) const {
        // Both assumptions start out as true where they can apply and are struck out by the first
        // pixel against them; the loops end once neither is left.
        bool transparent = px.bpp == 4 && px.alphaMask != 0;
        bool keyed = colorKey != -1;
        for (int y = 0; y < th && (transparent || keyed); ++y)
            for (int x = 0; x < tw && (transparent || keyed); ++x) {
                const uint32_t v = px.at(c.x + x, c.y + y);
                if (v & px.alphaMask) transparent = false;
                if (v != uint32_t(colorKey)) keyed = false;
            }
        return transparent || keyed;
    }
    // Fewer than maxDeviation differing pixels.
    bool same(const Cell& a, const Cell& b) const {
        // Counting stops as soon as the limit is reached. A limit of 0 or 1 both demand identical
        // blocks, because the first differing pixel already counts as 1.
        int differing = 0;
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x)
                if (px.at(a.x + x, a.y + y) != px.at(b.x + x, b.y + y) && ++differing >= maxDeviation) return false;
        return true;
    }
};

}  // namespace

int Scene::exportLayerToImage(int layerID, int imageID) {
    Main* kit = Main::Instance();
    const uint64_t start = kit->ITimer()->getTicksNow();
    PIMPL& p = *pImpl;
    if (layerID < 0 || layerID > p.slotCount()) return -1791;
    Image* target = kit->IImageMgr()->get(imageID);
    // The target has to be an existing image that has no surface yet, so an export never replaces
    // pixels.
    if (!target || target->getSurface()) return -255;
    // Layer 0 draws every layer in the scene's draw order.
    int width = 0, height = 0;
    // First pass: finds the largest width and height among the layers, as the surface must exist
    // before anything is drawn. Layer positions play no part, since everything is drawn from the
    // top-left corner.
    p.walkDrawOrder(layerID, false, [&](int id, SceneLayer*) {
        int w = 0, h = 0;
        if (SceneLayerImage* image = accessLayerImage(id)) {
            if (!PIMPL::imageLayerSize(image, w, h)) return;
        } else if (SceneLayerTile* tile = accessLayerTile(id)) {
            if (!tile->impl()->has(SLF_RENDER) || !tile->impl()->tileSetsReady) return;
            w = tile->getCellWidth() * tile->getWidth();
            h = tile->getCellHeight() * tile->getHeight();
        }
        width = std::max(width, w);
        height = std::max(height, h);
    });
    // No layer contributed a size, so there is nothing to export and the target stays without a
    // surface.
    if (width == 0 || height == 0) return -254;
    SDL_Surface* surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return -253;
    // Until the image has accepted the surface it still belongs to this method, which is why the
    // failure path destroys it.
    if (!target->assignSurface(surface, 1)) {
        SDL_DestroySurface(surface);
        return -253;
    }
    if (p.backgroundColor != 0)
        kit->IGFX()->rectFilled(0, 0, float(width), float(height), p.backgroundColor, imageID);

    int exported = 0;
    // Second pass, in the same draw order, so later layers cover earlier ones. Hidden and fully
    // transparent layers are skipped here, though the size pass does not look at alpha.
    p.walkDrawOrder(layerID, false, [&](int id, SceneLayer* layer) {
        if (!layer->impl()->has(SLF_RENDER) || layer->impl()->alpha <= 0) return;
        if (SceneLayerImage* imageLayer = accessLayerImage(id)) {
            Image* image = kit->IImageMgr()->get(imageLayer->getImageID());
            if (!image || !image->getSurface()) return;
            SDL_BlitSurface(image->getSurface(), nullptr, target->getSurface(), nullptr);
            ++exported;
        } else if (SceneLayerTile* tile = accessLayerTile(id)) {
            if (!tile->impl()->tileSetsReady || !tile->cells) return;
            const int cw = tile->getCellWidth(), ch = tile->getCellHeight();
            for (int row = 0; row < tile->getHeight(); ++row)
                for (int col = 0; col < tile->getWidth(); ++col) {
                    const unsigned int gid = tile->cells[row][col];
                    // A cell value of 0 stands for no tile; cells whose number cannot be resolved
                    // to a tileset are skipped as well instead of failing the export.
                    if (gid == 0) continue;
                    int tileID = -1;
                    unsigned int tileIndex = 0;
                    if (p.getTileResource(gid, tileID, tileIndex) != 0) continue;
                    tile->cellRender(col, row, float(col * cw), float(row * ch), layer->impl()->alpha, tileID, tileIndex,
                                     imageID);
                }
            ++exported;
        }
    });
    sceneLog(LL_INFO, "[Scene] Info: %d layers successfully exported (%dms).\n", exported, elapsedMs(start));
    return 0;
}

int Scene::exportLayerToFile(int layerID, const String& file) {
    Main* kit = Main::Instance();
    String path = file;
    if (!kit->ITool()->fileCheckExtension(path, "png")) path += ".png";
    ImageMgr* images = kit->IImageMgr();
    // The image is only a temporary carrier between drawing and saving; from here on every path
    // has to reach the close below.
    const int imageID = images->create("Scene-ExportedLayer-Image", 10);
    if (imageID < 0) return imageID;
    int result = exportLayerToImage(layerID, imageID);
    // A file that could not be written is a failure, not an export.
    if (result == 0 && !images->get(imageID)->saveToPNG(path)) result = -252;
    images->close(imageID);
    return result;
}

int Scene::importLayerFromFile(int layerID, const String& file, const String& name, int tileWidth, int tileHeight,
                               float accuracy, int colorKey) {
    ImageMgr* images = Main::Instance()->IImageMgr();
    const int imageID = images->loadFromFile(file, "");
    if (imageID < 0) return imageID;
    const int result = importLayerFromImage(layerID, imageID, name, tileWidth, tileHeight, accuracy, colorKey);
    // The source can be closed whatever the result, because the import works on a duplicate or on
    // a newly built tileset and keeps no use of this image.
    images->close(imageID);
    return result;
}

int Scene::importLayerFromImage(int layerID, int imageID, const String& name, int tileWidth, int tileHeight,
                                float accuracy, int colorKey) {
    Main* kit = Main::Instance();
    const uint64_t start = kit->ITimer()->getTicksNow();
    PIMPL& p = *pImpl;
    const int slot = layerID - 1;
    if (slot < 0 || slot >= p.slotCount()) return -1791;
    // An occupied slot is refused before anything is created, so an import never replaces a layer.
    if (p.isLayerSlotOccupied(slot)) return -255;
    ImageMgr* images = kit->IImageMgr();
    Image* source = images->get(imageID);
    if (!source || !source->getSurface()) return -1790;
    if (!(accuracy >= 1.0f)) accuracy = 1.0f;  // NaN too
    if (accuracy > 100.0f) accuracy = 100.0f;
    const String& sceneName = getName();
    // A key of -1 means none; otherwise the value is split as 0xRRGGBB, so 0xFF00FF gives 255, 0,
    // 255.
    auto setKey = [colorKey](Image* image) {
        if (colorKey != -1)
            image->setColorKey(short((colorKey >> 16) & 0xFF), short((colorKey >> 8) & 0xFF), short(colorKey & 0xFF));
    };

    // Without a usable tile size in both directions, the image becomes an image layer as a whole.
    if (tileWidth < 1 || tileHeight < 1) {
        sceneLog(LL_INFO, "[Scene] Info: importing an image (%dx%d) into layer ID '%d'.\n", source->getWidth(),
                 source->getHeight(), layerID);
        ImportIndent indent;
        // The layer gets a copy of its own, so the caller may close or change the source
        // afterwards and the colour key does not touch it.
        const int copyID = images->duplicate(imageID, sceneName + "-" + source->getName());
        Image* copy = images->get(copyID);
        if (!copy) {
            if (copyID >= 0) images->close(copyID);
            return -1789;
        }
        setKey(copy);
        SceneLayerImage* layer = new (std::nothrow) SceneLayerImage(name);
        if (!layer) Internal::fatalError("Out of memory for SceneLayerImage allocation.");
        if (!layer->setImage(copyID)) {
            sceneLog(LL_ERROR, "Error: could not assign duplicated image ID '%d' to image layer.\n", copyID);
            // Nothing has taken over the layer or the copy yet, so both are released here.
            delete layer;
            images->close(copyID);
            return -251;
        }
        layer->setSource("", "", "", SSM_INTERNAL);
        p.placeLayer(slot, layer);
    } else {
        const int w = source->getWidth(), h = source->getHeight();
        // Partial blocks at the right or bottom edge are not supported; a 100 pixel wide image
        // with tiles of 32 is refused.
        if (w % tileWidth != 0 || h % tileHeight != 0) {
            sceneLog(LL_WARNING, "[Scene] Warning: image (%dx%d) is not divisible by the tile size (%dx%d).\n", w, h,
                     tileWidth, tileHeight);
            return -511;
        }
        sceneLog(LL_INFO, "[Scene] Info: importing an image (%dx%d) using tiles (%dx%d) into layer ID '%d'.\n", w, h,
                 tileWidth, tileHeight, layerID);
        ImportIndent indent;
        const int columns = w / tileWidth, rows = h / tileHeight;
        // Turns the accuracy into a number of pixels: 16x16 tiles at 95 percent give 12, so up to
        // 11 pixels may differ. At 100 percent it is 0 and blocks must be identical.
        const int maxDeviation = static_cast<int>(float(tileWidth * tileHeight) * (1.0f - accuracy / 100.0f));
        SceneLayerTile* layer = new (std::nothrow) SceneLayerTile(name, rows, columns);
        if (!layer) Internal::fatalError("Out of memory for SceneLayerTile allocation.");
        layer->setCellWidth(tileWidth);
        layer->setCellHeight(tileHeight);
        const size_t count = size_t(rows) * size_t(columns);
        Vector<Cell> cells;
        cells.resize(count);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                // Cells are stored row by row; the numbering of the tiles and the filling of the
                // layer below both depend on this order.
                Cell& cell = cells[size_t(r) * size_t(columns) + size_t(c)];
                cell.x = c * tileWidth;
                cell.y = r * tileHeight;
            }
        sceneLog(LL_INFO, "Using an accuracy of %%%3.2f on tile matching (max deviation of %d pixels).\n",
                 double(accuracy), maxDeviation);

        int unique = 0;
        {
            const PixelReader px(source->getSurface());
            const TileMatcher matcher{px, tileWidth, tileHeight, colorKey, maxDeviation};
            // All signatures have to be ready before matching starts, because each cell is
            // compared with cells that come after it.
            for (Cell& cell : cells) matcher.sign(cell);
            for (size_t i = 0; i < count; ++i) {
                Cell& cell = cells[i];
                // Already matched to an earlier block, so it neither founds a new tile nor needs
                // another look.
                if (cell.tile != -1) continue;
                if (matcher.empty(cell)) {
                    cell.tile = 0;
                    continue;
                }
                // The first unmatched block becomes the pattern for its number, and later blocks
                // are compared with it alone, not with each other. Numbers therefore rise in the
                // order in which the patterns appear.
                cell.tile = ++unique;
                for (size_t j = i + 1; j < count; ++j) {
                    Cell& other = cells[j];
                    if (other.tile != -1) continue;
                    const uint32_t gap = other.average > cell.average ? other.average - cell.average
                                                                      : cell.average - other.average;
                    // Cheap tests first; the pixel comparison runs only for blocks whose
                    // signatures agree. They also apply below 100 percent accuracy, so a block
                    // within the pixel limit can still become a tile of its own.
                    if (gap > kMaxAverageGap || other.cornerSum != cell.cornerSum || other.opaque != cell.opaque) continue;
                    if (!matcher.same(cell, other)) continue;
                    // With some tolerance an empty block can resemble a nearly empty one; it stays
                    // empty rather than receiving that tile.
                    other.tile = matcher.empty(other) ? 0 : cell.tile;
                }
            }
        }
        // Every block was empty, so there would be no tile to put into a tileset.
        if (unique == 0) {
            sceneLog(LL_ERROR, "Error: failed to convert the image to a tileset.\n");
            delete layer;
            return -253;
        }
        // For example, 10 unique tiles out of 40 are reported as 75 percent compression.
        sceneLog(LL_INFO, "Found %d unique tiles from a total of %d (%%%d compression).\n", unique, columns * rows,
                 100 - unique * 100 / (columns * rows));

        // Makes the sheet roughly square: 10 tiles give 4 per row, and the rounded-up division
        // below gives 3 rows.
        const int perRow = static_cast<int>(std::ceil(std::sqrt(float(unique))));
        const int setW = tileWidth * perRow;
        const int setH = (unique + perRow - 1) / perRow * tileHeight;
        if (setW > kTilesetWarnSize || setH > kTilesetWarnSize)
            sceneLog(LL_WARNING, "Warning: tileset size exceeds %d pixels (%dx%d), some render drivers could not load it.\n",
                     kTilesetWarnSize, setW, setH);
        SDL_Surface* sheet = SDL_CreateSurface(setW, setH, source->getSurface()->format);
        if (!sheet) {
            delete layer;
            return -1535;
        }
        SDL_Surface* src = source->getSurface();
        SDL_BlendMode blend = SDL_BLENDMODE_NONE;
        SDL_GetSurfaceBlendMode(src, &blend);
        // Blending is switched off so that pixels are copied with their alpha instead of being
        // mixed with the empty sheet. The mode belongs to the caller's image and is put back after
        // the copying.
        SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
        // With an indexed format the pixels are only palette positions, so the sheet needs the
        // same palette to show the same colours.
        if (SDL_Palette* palette = SDL_GetSurfacePalette(src)) SDL_SetSurfacePalette(sheet, palette);
        int next = 1;
        for (const Cell& cell : cells) {
            // Works in one sweep because numbers rise in cell order: for 1, 1, 0, 2, 1, 3 the
            // first, fourth and sixth cells are copied, each being the pattern of its number.
            if (cell.tile != next) continue;
            const SDL_Rect from{cell.x, cell.y, tileWidth, tileHeight};
            // Tile 6 with 4 per row goes to column 1, row 1, counted from 0.
            SDL_Rect to{(next - 1) % perRow * tileWidth, (next - 1) / perRow * tileHeight, tileWidth, tileHeight};
            SDL_BlitSurface(src, &from, sheet, &to);
            ++next;
        }
        SDL_SetSurfaceBlendMode(src, blend);

        // Names carry the layer ID, so that every import into the scene gets a tileset of its own.
        const String setName = sceneName + "-ImportedTileSet-" + std::to_string(layerID).c_str();
        const int sheetID = images->create(setName, 10);
        if (sheetID < 0) {
            SDL_DestroySurface(sheet);
            delete layer;
            return -1534;
        }
        Image* sheetImage = images->get(sheetID);
        if (!sheetImage) {
            SDL_DestroySurface(sheet);
            images->close(sheetID);
            delete layer;
            return -252;
        }
        // On success the sheet belongs to the image, so the later failure paths close the image
        // and no longer destroy the surface.
        if (!sheetImage->assignSurface(sheet, 1)) {
            SDL_DestroySurface(sheet);
            images->close(sheetID);
            delete layer;
            return -1534;
        }
        setKey(sheetImage);
        TileMgr* tiles = kit->ITileMgr();
        const int tileID = tiles->create(setName, 10);
        if (tileID < 0) {
            images->close(sheetID);
            delete layer;
            return -1533;
        }
        Tile* tile = tiles->get(tileID);
        if (!tile || tile->assignImage(sheetID, true) != 0) {
            tiles->close(tileID);
            images->close(sheetID);
            delete layer;
            return -1533;
        }
        tile->setOffset(true, tileWidth, tileHeight);
        const int firstGID = createTileSet(tileID, -1);
        if (firstGID < 0) {
            tiles->close(tileID);
            delete layer;
            return -251;
        }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const int k = cells[size_t(r) * size_t(columns) + size_t(c)].tile;
                // Tile numbers start at 1, hence the minus 1: with a first number of 101, tile 3
                // is stored as 103. Empty blocks become 0, which exportLayerToImage skips.
                layer->cells[r][c] = k > 0 ? unsigned(firstGID + k - 1) : 0u;
            }
        p.placeLayer(slot, layer);
        // Looks the layer up by its ID, so it can only run once the layer sits in its slot.
        p.validateTileLayer(layerID);
        layer->impl()->features |= SLF_UPDATE | SLF_RENDER;
    }

    // Both kinds of import meet here with the layer already placed, as the name and the alpha are
    // set through the layer ID.
    setLayerName(layerID, name.empty() ? "ImportedLayer-" + sceneName : name);
    p.layerAt(layerID)->impl()->alpha = 255;
    sceneLog(LL_INFO, "Image successfully imported (%d ms).\n\n", elapsedMs(start));
    return 0;
}

}  // namespace Orvalith
