// Drawing one cell's tile and the cell-grid overlay.
#include <Orvalith/GFX.h>
#include <Orvalith/Main.h>

#include <cmath>

#include "scene/SceneLayerTilePrivate.h"

namespace Orvalith {

int SceneLayerTile::cellRender(int, int, float, float, int, int, unsigned int, int) { return -1791; }

void SceneLayerTile::PIMPL_Tile::drawGrid(Scene* scene, const SceneLayerContext& context) {
    GFX* gfx = Main::Instance()->IGFX();
    const uint32_t colour = scene->getDebugOverlayColor(SDO_TILE_GRID);
    const float cw = static_cast<float>(context.tile.cellWidth), ch = static_cast<float>(context.tile.cellHeight);
    const SDL_Rect& v = context.viewport;
    const float left = static_cast<float>(v.x), top = static_cast<float>(v.y);
    const float right = left + static_cast<float>(v.w), bottom = top + static_cast<float>(v.h);
    // Offsets that are not numbers (a cell size of 0, a position that is not finite) draw nothing.
    float oy = fmodf(context.positionY, ch);
    if (oy < 0.0f) oy += ch;
    // Counted steps: adding a cell to a large float could leave it unchanged.
    if (!std::isnan(oy))
        for (int64_t i = 0; top - oy + static_cast<float>(i) * ch < bottom; ++i)
            gfx->lineH(left, right, top - oy + static_cast<float>(i) * ch, colour, context.targetID);
    float ox = fmodf(context.positionX, cw);
    if (ox < 0.0f) ox += cw;
    if (!std::isnan(ox))
        for (int64_t i = 0; left - ox + static_cast<float>(i) * cw < right; ++i)
            gfx->lineV(left - ox + static_cast<float>(i) * cw, top, bottom, colour, context.targetID);
}

}  // namespace Orvalith
