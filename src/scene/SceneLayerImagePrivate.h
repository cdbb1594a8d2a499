#pragma once
// The private part of the image layer.

#include "scene/ScenePrivate.h"

namespace Orvalith {

class SceneLayerImage::PIMPL_Image : public CMemAllocator {
public:
    int imageID = 0;
};

}  // namespace Orvalith
