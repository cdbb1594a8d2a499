// Drawing one cell's tile and the cell-grid overlay.
#include <Orvalith/GFX.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tile.h>

#include <cmath>

#include "graphics/TilePrivate.h"
#include "scene/SceneLayerTilePrivate.h"

namespace Orvalith {

int SceneLayerTile::PIMPL_Tile::drawCell(Tile* tile, float x, float y, int alpha, unsigned int tileIndex, int targetID) const {
    int tileWidth = 0, tileHeight = 0;
    tile->getOffset(&tileWidth, &tileHeight);
    Image* image = nullptr;
    int savedAlpha = 255;
    if (alpha != 255 && (image = Main::Instance()->IImageMgr()->get(tile->getImage())) != nullptr) {
        savedAlpha = image->getAlphaMod();
        image->setAlphaMod(alpha);
    }
    // The tile's bottom-left corner lies on the cell's: taller tiles reach upwards, wider ones to
    // the right.
    const float top = y + static_cast<float>(cellHeight - tileHeight);
    const unsigned int n = tileIndex + 1;
    if (n & SCENE_GID_FLAGS) {
        const GidTurn turn = gidTurn(n);
        const float shift = turn.shift(static_cast<float>(tileWidth), static_cast<float>(tileHeight));
        tile->setPosition(x + shift, top + shift);
        tile->impl()->draw(static_cast<int>(n & SCENE_GID_MASK), 1.0f, 1.0f, turn.angle, nullptr, turn.flip, targetID, true);
    } else {
        tile->setPosition(x, top);
        tile->render(static_cast<int>(n), targetID);
    }
    if (image) image->setAlphaMod(savedAlpha);
    return 0;
}

int SceneLayerTile::cellRender(int, int, float x, float y, int alpha, int tileID, unsigned int tileIndex,
                               int targetID) {
    Tile* tile = Main::Instance()->ITileMgr()->get(tileID);
    if (!tile) return -1791;
    return pImplTile->drawCell(tile, x, y, alpha, tileIndex, targetID);
}

void SceneLayerTile::PIMPL_Tile::drawGrid(Scene* scene, const SceneLayerContext& context) {
    GFX* gfx = Main::Instance()->IGFX();
    const uint32_t colour = scene->getDebugOverlayColor(SDO_TILE_GRID);
    const float cw = static_cast<float>(context.tile.cellWidth), ch = static_cast<float>(context.tile.cellHeight);
    const SDL_Rect& v = context.viewport;
    const float left = static_cast<float>(v.x), top = static_cast<float>(v.y);
    const float right = left + static_cast<float>(v.w), bottom = top + static_cast<float>(v.h);
    // Offsets that are not numbers (a cell size of 0, a position that is not finite) draw nothing.
    // Counted steps: adding a cell to a large float could leave it unchanged.
    float oy = fmodf(context.positionY, ch);
    if (oy < 0.0f) oy += ch;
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
