#include "scene/SceneLayerImagePrivate.h"

namespace Orvalith {

SceneLayerImage::SceneLayerImage(const String& name)
    : SceneLayer(name), pImplImage(new (std::nothrow) PIMPL_Image()) {
    if (!pImplImage) Internal::fatalError("Out of memory for SceneLayerImage allocation.");
    impl()->kind = SLT_IMAGE;
}

SceneLayerImage::~SceneLayerImage() { delete pImplImage; }

eSceneLayerType SceneLayerImage::getType() const { return SLT_IMAGE; }

int SceneLayerImage::update(Scene*, SceneLayerContext& context) {
    if (onUpdateEnd) onUpdateEnd(context);
    return 0;
}

// The layer has no image yet, so there is nothing to draw.
int SceneLayerImage::render(Scene*, SceneLayerContext&) { return -1; }

int SceneLayerImage::getImageID() const { return pImplImage->imageID; }

}  // namespace Orvalith
