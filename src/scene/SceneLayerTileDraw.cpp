// Drawing one cell's tile and the cell-grid overlay.
#include <cmath>

#include "scene/SceneLayerTilePrivate.h"

namespace Orvalith {

int SceneLayerTile::cellRender(int, int, float, float, int, int, unsigned int, int) { return -1791; }

void SceneLayerTile::PIMPL_Tile::drawGrid(Scene*, const SceneLayerContext&) {}

}  // namespace Orvalith
