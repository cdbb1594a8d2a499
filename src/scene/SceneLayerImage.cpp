// The image layer: one image drawn at the layer position, repeated on the axes that loop.

#include <Orvalith/Image.h>
#include <Orvalith/Main.h>

#include <cmath>

#include "core/FacadeState.h"
#include "scene/SceneLayerImagePrivate.h"

namespace Orvalith {

namespace {

// Copies drawn per axis at most, whatever the image and viewport sizes.
constexpr int kMaxCopies = 8192;

float snapped(float v, bool snap) { return snap ? std::floor(v) : v; }

// One axis of the drawing: the copies, the source offset into the first copy and where the first
// copy starts. False when nothing is to be drawn (a single copy scrolled past its end).
struct Axis {
    int copies;
    float offset;
    float start;

    bool plan(bool loops, float size, float viewSize, float position) {
        copies = 1;
        if (loops) copies = size < viewSize ? static_cast<int>(std::ceil(viewSize / size)) + 1 : 2;
        if (copies > kMaxCopies) copies = kMaxCopies;
        offset = std::fmod(position, size);
        start = 0.0f;
        if (position < 0.0f) {
            if (copies == 1) {
                offset = 0.0f;
                start = -position;
            } else {
                offset += size;
            }
        } else if (copies == 1 && position >= size) {
            return false;
        }
        return true;
    }
    // Adds copies while the copies laid out from origin (each position floored in snap mode) cover
    // less than viewSize.
    void cover(float origin, float size, float viewSize, bool snap) {
        if (copies < 2) return;
        float end = snapped(origin + (size - offset), snap);
        for (int k = 1; k < copies; ++k) end = snapped(end + size, snap);
        while (end - origin < viewSize && copies < kMaxCopies) {
            end = snapped(end + size, snap);
            ++copies;
        }
    }
};

}  // namespace

SceneLayerImage::SceneLayerImage(const String& name)
    : SceneLayer(name), pImplImage(new (std::nothrow) PIMPL_Image()) {
    if (!pImplImage) Internal::fatalError("Out of memory for SceneLayerImage allocation.");
    impl()->kind = SLT_IMAGE;
}

SceneLayerImage::~SceneLayerImage() {
    // The layer owns the image it shows.
    if (pImplImage->imageID > 0) Main::Instance()->IImageMgr()->close(pImplImage->imageID);
    delete pImplImage;
}

float SceneLayerImage::getTotalWidth() const {
    return pImplImage->imageID ? static_cast<float>(pImplImage->width) : 0.0f;
}

float SceneLayerImage::getTotalHeight() const {
    return pImplImage->imageID ? static_cast<float>(pImplImage->height) : 0.0f;
}

eSceneLayerType SceneLayerImage::getType() const { return SLT_IMAGE; }

int SceneLayerImage::update(Scene*, SceneLayerContext& context) {
    // Also when the application runs the layer itself: a pass of its scene.
    ScenePass pass(this);
    if (onUpdateEnd) Internal::callApplication([&] { onUpdateEnd(context); });
    return 0;
}

int SceneLayerImage::render(Scene*, SceneLayerContext& ctx) {
    // Also when the application runs the layer itself: a pass of its scene.
    ScenePass pass(this);
    if (!pImplImage || pImplImage->imageID == 0) return -1;
    Image* image = Main::Instance()->IImageMgr()->get(pImplImage->imageID);
    if (!image || !image->getSurface()) return -1;
    const float w = static_cast<float>(image->getWidth());
    const float h = static_cast<float>(image->getHeight());
    if (!(w > 0.0f && h > 0.0f)) return -1;
    const float vw = static_cast<float>(ctx.viewport.w);
    const float vh = static_cast<float>(ctx.viewport.h);
    const SceneLayer::PIMPL& layer = *impl();

    Axis ax, ay;
    const bool drawX = ax.plan(layer.has(SLF_LOOPX), w, vw, ctx.positionX);
    const bool drawY = ay.plan(layer.has(SLF_LOOPY), h, vh, ctx.positionY);
    if (ctx.alpha != image->getAlphaMod()) image->setAlphaMod(ctx.alpha);
    if (!drawX || !drawY) return 0;

    const bool snap = ctx.snapMode == 1;
    const float x0 = snapped(static_cast<float>(ctx.viewport.x) + ax.start + static_cast<float>(layer.maxOffsetX), snap);
    const float y0 = snapped(static_cast<float>(ctx.viewport.y) + ay.start + static_cast<float>(layer.maxOffsetY), snap);
    ax.cover(x0, w, vw, snap);
    ay.cover(y0, h, vh, snap);

    float y = y0;
    for (int row = 0; row < ay.copies; ++row) {
        const float srcY = row == 0 ? ay.offset : 0.0f;
        const float rowH = h - srcY;
        y = snapped(y, snap);
        float x = x0;
        for (int col = 0; col < ax.copies; ++col) {
            const float srcX = col == 0 ? ax.offset : 0.0f;
            const float colW = w - srcX;
            x = snapped(x, snap);
            SDL_FRect src{srcX, srcY, colW, rowH};
            SDL_FRect dst{x, y, colW, rowH};
            image->render(ctx.targetID, &src, &dst);
            x += colW;
        }
        y += rowH;
    }
    if (onRenderEnd) Internal::callApplication([&] { onRenderEnd(ctx); });
    return 0;
}

int SceneLayerImage::getImageID() const { return pImplImage->imageID; }

bool SceneLayerImage::setImage(int imageID) {
    Image* image = Main::Instance()->IImageMgr()->get(imageID);
    if (!image || !image->getSurface()) return false;
    pImplImage->imageID = imageID;
    pImplImage->width = image->getWidth();
    pImplImage->height = image->getHeight();
    return true;
}

eSceneStorageMode SceneLayerImage::getSource(String& name, String& archive, String& directory,
                                             eSceneStorageMode& mode) const {
    name = pImplImage->sourceName;
    archive = pImplImage->sourceArchive;
    directory = pImplImage->sourceDirectory;
    mode = pImplImage->storageMode;
    return mode;
}

void SceneLayerImage::setSource(const String& name, const String& archive, const String& directory,
                                eSceneStorageMode mode) {
    pImplImage->sourceName = name;
    pImplImage->sourceArchive = archive;
    pImplImage->sourceDirectory = directory;
    pImplImage->storageMode = mode;
    pImplImage->sourceNamedAbsolute = false;
}

}  // namespace Orvalith
