#pragma once
// The private part of the object layer.

#include "scene/ScenePrivate.h"

namespace Orvalith {

class SceneLayerObject::PIMPL_Object : public CMemAllocator {
public:
    explicit PIMPL_Object(int size) : cellSize(size > 0 ? size : 64) {}

    int cellSize;
    int renderOrder = 1;

    // Waits until no operation is active on the layer; the scene calls it before deleting it.
    void prepareForDestroy(SceneLayerObject* layer);
    // Deletes the objects taken out of the layer during this step; called at the end of an update.
    void cleanupDestroyed();
};

}  // namespace Orvalith
