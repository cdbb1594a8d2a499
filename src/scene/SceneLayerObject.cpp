#include "scene/SceneLayerObjectPrivate.h"

namespace Orvalith {

SceneLayerObject::SceneLayerObject(const String& name, int cellSize)
    : SceneLayer(name), pImplObject(new (std::nothrow) PIMPL_Object(cellSize)) {
    if (!pImplObject) Internal::fatalError("Out of memory for SceneLayerObject allocation.");
    impl()->kind = SLT_OBJECT;
}

SceneLayerObject::~SceneLayerObject() { delete pImplObject; }

eSceneLayerType SceneLayerObject::getType() const { return SLT_OBJECT; }

int SceneLayerObject::update(Scene*, SceneLayerContext& context) {
    if (onUpdateEnd) onUpdateEnd(context);
    return 0;
}

int SceneLayerObject::render(Scene*, SceneLayerContext& context) {
    if (onRenderEnd) onRenderEnd(context);
    return 0;
}

int SceneLayerObject::setSize(float width, float height) {
    impl()->totalWidth = width;
    impl()->totalHeight = height;
    return 1;
}

SceneObject* SceneLayerObject::getObjectByID(int) { return nullptr; }

int SceneLayerObject::getObjectCount() { return 0; }

void SceneLayerObject::PIMPL_Object::prepareForDestroy(SceneLayerObject*) {}

void SceneLayerObject::PIMPL_Object::cleanupDestroyed() {}

}  // namespace Orvalith
