// Drawing a tile layer: the visible cells, wrapping on looping axes, and the cell-grid overlay.
#include <Orvalith/Main.h>
#include <Orvalith/Tile.h>

#include <cmath>

#include "core/FacadeState.h"
#include "scene/SceneLayerTilePrivate.h"

namespace Orvalith {

namespace {
// Slots of the table of GIDs one drawing pass has resolved.
constexpr unsigned int kResolvedSlots = 256;
}  // namespace

int SceneLayerTile::render(Scene* scene, SceneLayerContext& context) {
    // Also when the application runs the layer itself: a pass of its scene.
    ScenePass pass(this);
    const PIMPL_Tile& t = *pImplTile;
    if (!cells || t.width == 0 || t.height == 0) return -1;
    const Range r = calculateVisibleRange(context.viewport, context.positionX, context.positionY);
    context.tile.firstColumn = r.firstColumn;
    context.tile.firstRow = r.firstRow;
    context.tile.cellWidth = r.cellWidth;
    context.tile.cellHeight = r.cellHeight;
    context.tile.visibleColumns = r.endColumn - r.firstColumn;
    context.tile.visibleRows = r.endRow - r.firstRow;
    const SceneLayer::PIMPL& l = *impl();
    const bool loopX = l.has(SLF_LOOPX), loopY = l.has(SLF_LOOPY);
    int firstRow = r.firstRow, endRow = r.endRow, firstColumn = r.firstColumn, endColumn = r.endColumn;
    if (!loopY) {
        if (firstRow < 0) firstRow = 0;
        if (endRow > t.height) endRow = t.height;
    }
    if (!loopX) {
        if (firstColumn < 0) firstColumn = 0;
        if (endColumn > t.width) endColumn = t.width;
    }
    const bool drawable = r.cellWidth > 0 && r.cellHeight > 0 && std::isfinite(context.originX) &&
                          std::isfinite(context.originY);
    if (drawable) {
        const Scene::PIMPL& s = *scene->impl();
        // The GIDs resolved in this pass (tilesets and animations stay as they are until it
        // ends), so that each distinct GID in view is looked up in the tilesets once.
        struct Resolved {
            unsigned int gid;
            Tile* tile;  // null: nothing to draw for it
            unsigned int index;
        };
        Resolved resolved[kResolvedSlots] = {};
        TileMgr* tileMgr = Main::Instance()->ITileMgr();
        const float cw = static_cast<float>(t.cellWidth), ch = static_cast<float>(t.cellHeight);
        for (int i = firstRow; i < endRow; ++i) {
            const int row = loopY ? posmod(i, t.height) : i;
            if (row < 0 || row >= t.height) continue;
            float y = static_cast<float>(i) * ch - context.originY + static_cast<float>(context.viewport.y);
            if (context.snapMode == 1) y = std::floor(y);
            const unsigned int* cellRow = cells[row];
            for (int j = firstColumn; j < endColumn; ++j) {
                const int column = loopX ? posmod(j, t.width) : j;
                if (column < 0 || column >= t.width) continue;
                const unsigned int gid = cellRow[column];
                if (gid == 0) continue;
                Resolved& r = resolved[gid % kResolvedSlots];
                if (r.gid != gid) {
                    int tileID = 0;
                    unsigned int tileIndex = 0;
                    const bool found = s.getTileResource(gid, tileID, tileIndex) == 0;
                    r = {gid, found ? tileMgr->get(tileID) : nullptr, tileIndex};
                }
                if (!r.tile) continue;
                float x = static_cast<float>(j) * cw - context.originX + static_cast<float>(context.viewport.x);
                if (context.snapMode == 1) x = std::floor(x);
                t.drawCell(r.tile, x, y, context.alpha, r.index, context.targetID);
            }
        }
        if (scene->isDebugOverlayEnabled(SDO_TILE_GRID)) PIMPL_Tile::drawGrid(scene, context);
    }
    if (onRenderEnd) Internal::callApplication([&] { onRenderEnd(context); });
    return 0;
}

}  // namespace Orvalith
