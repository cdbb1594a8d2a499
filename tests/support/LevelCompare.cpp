/*
 * Walks two scenes side by side, from their settings through tilesets and layers down to single
 * objects, and reports each difference found as a test failure. Tiles and images are judged by the
 * pixels they yield, not by their IDs, which may differ between two loads. An ASSERT guards what
 * later steps index or dereference on both sides, and leaves only the function it stands in, so
 * the remaining layers or objects are still compared. Images and tiles are looked up through
 * Main::Instance(), so both scenes must be open in that one kit.
 */
#include "support/LevelCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scene/SceneLayerImagePrivate.h"
#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"
#include "scene/ScenePrivate.h"

using namespace Orvalith;

namespace OrvalithTest {

namespace {

std::string text(const String& s) { return std::string(s.c_str()); }

// The pixels of an image surface's rectangle as RGBA values (empty without a surface).
std::vector<uint32_t> pixels(int imageID, int x, int y, int w, int h) {
    std::vector<uint32_t> out;
    Image* image = Main::Instance()->IImageMgr()->get(imageID);
    SDL_Surface* s = image ? image->getSurface() : nullptr;
    if (!s) return out;
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column) {
            Uint8 r = 0, g = 0, b = 0, a = 0;
            // The surface's own format is converted to RGBA, so an indexed and a true-colour image
            // with the same colours compare equal. A pixel that cannot be read counts as 0,0,0,0,
            // which keeps the result at w * h entries.
            SDL_ReadSurfacePixel(s, column, row, &r, &g, &b, &a);
            // Red ends up in the highest byte: opaque red is 0xFF0000FF.
            out.push_back(uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | a);
        }
    return out;
}

// What a tileset draws for one GID (no animation, no flags): its pixels, colour key and alpha.
struct Drawn {
    std::vector<uint32_t> pixels;
    // The colour key as 0xRRGGBB, or -1 for none.
    int key = -1;
    int alpha = 255;
    int width = 0, height = 0;
};

// A missing tile or image gives a Drawn without pixels instead of a failure here; compareTileSets
// reports the empty pixels with the GID.
Drawn drawnFor(const Scene::PIMPL::TileSet& set, int gid) {
    Drawn d;
    TileMgr* tiles = Main::Instance()->ITileMgr();
    // A set of type STT_TILESET has one tile for its whole sheet, stored under 0; in other sets
    // each GID has a tile of its own, stored under the GID.
    const auto entry = set.tiles.find(set.type == STT_TILESET ? 0 : gid);
    Tile* tile = entry == set.tiles.end() ? nullptr : tiles->get(entry->second);
    if (!tile) return d;
    Image* image = Main::Instance()->IImageMgr()->get(tile->getImage());
    if (!image) return d;
    short r = -1, g = -1, b = -1;
    image->getColorKey(r, g, b);
    // r keeps its -1 when the image has no key. A black key gives 0 and so stays distinct from
    // none; 255,0,255 gives 16711935.
    d.key = r < 0 ? -1 : (r << 16 | g << 8 | b);
    d.alpha = image->getAlphaMod();
    if (set.type == STT_TILESET) {
        int columns = 0;
        tile->getOffset(&d.width, &d.height);
        tile->getTileCount(&columns, nullptr);
        const int local = gid - set.firstGID;
        // Without a column the divisions below would be by zero; the size is kept and the pixels
        // stay empty.
        if (columns < 1) return d;
        // GIDs run along the rows of the sheet. With first GID 1, 4 columns and 32x32 tiles, GID 7
        // has local 6, which is column 2 of row 1, so its pixels start at 64,32.
        d.pixels = pixels(tile->getImage(), (local % columns) * d.width, (local / columns) * d.height, d.width, d.height);
    } else {
        d.width = image->getWidth();
        d.height = image->getHeight();
        d.pixels = pixels(tile->getImage(), 0, 0, d.width, d.height);
    }
    return d;
}

void compareTileSets(const Scene::PIMPL& e, const Scene::PIMPL& a) {
    // The loop reads both lists with one index, so differing counts must end the comparison here.
    ASSERT_EQ(e.tileSets.size(), a.tileSets.size()) << "tileset count";
    for (size_t i = 0; i < e.tileSets.size(); ++i) {
        const Scene::PIMPL::TileSet& x = *e.tileSets[i];
        const Scene::PIMPL::TileSet& y = *a.tileSets[i];
        SCOPED_TRACE("tileset " + std::to_string(i) + " first GID " + std::to_string(x.firstGID));
        EXPECT_EQ(x.firstGID, y.firstGID);
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.tileCount, y.tileCount);
        EXPECT_EQ(x.end(), y.end());
        for (int64_t gid = x.firstGID; gid < x.end(); ++gid) {
            EXPECT_EQ(x.holds(static_cast<unsigned>(gid)), y.holds(static_cast<unsigned>(gid))) << "GID " << gid;
            // A gap in the GID range has nothing to draw. A GID held only by the actual set has
            // already been reported by the line before.
            if (!x.holds(static_cast<unsigned>(gid))) continue;
            const Drawn dx = drawnFor(x, static_cast<int>(gid)), dy = drawnFor(y, static_cast<int>(gid));
            // Two empty pixel lists are equal, so a GID that draws nothing on either side has to
            // be caught separately.
            EXPECT_FALSE(dx.pixels.empty()) << "GID " << gid << " draws nothing";
            EXPECT_EQ(dx.pixels, dy.pixels) << "pixels of GID " << gid;
            EXPECT_EQ(dx.width, dy.width) << "width of GID " << gid;
            EXPECT_EQ(dx.height, dy.height) << "height of GID " << gid;
            EXPECT_EQ(dx.key, dy.key) << "colour key of GID " << gid;
            EXPECT_EQ(dx.alpha, dy.alpha) << "alpha of GID " << gid;
        }
        // The loop below visits only the expected animations; this count is what reveals an extra
        // one in the actual set.
        EXPECT_EQ(x.animations.size(), y.animations.size()) << "animations";
        for (const auto& [local, animation] : x.animations) {
            const auto other = y.animations.find(local);
            if (other == y.animations.end()) {
                ADD_FAILURE() << "no animation for local id " << local;
                continue;
            }
            EXPECT_EQ(animation.frameTileIDs, other->second.frameTileIDs) << "frames of " << local;
            EXPECT_EQ(animation.frameDurations, other->second.frameDurations) << "durations of " << local;
        }
    }
}

void compareObjects(SceneLayerObject* e, SceneLayerObject* a, const LevelCompareOptions& options) {
    // Objects a load or the application added wait in a queue until the layer's next sync.
    e->objectImpl()->syncIfSafe(e);
    a->objectImpl()->syncIfSafe(a);
    const auto& x = e->objectImpl()->objects;
    const auto& y = a->objectImpl()->objects;
    ASSERT_EQ(x.size(), y.size()) << "object count";
    // Objects are paired by position, so the same objects in another order count as differences.
    for (size_t i = 0; i < x.size(); ++i) expectSameObject(x[i], y[i], options);
}

void compareLayer(Scene* es, Scene* as, int id, const LevelCompareOptions& options) {
    const SceneLayer* e = es->impl()->layerAt(id);
    const SceneLayer* a = as->impl()->layerAt(id);
    SCOPED_TRACE("layer " + std::to_string(id));
    // A slot that is empty in both scenes is a match. If just one of them has a layer, the ASSERT
    // stops before the null one is dereferenced.
    ASSERT_EQ(e == nullptr, a == nullptr);
    if (!e) return;
    const SceneLayer::PIMPL& x = *e->impl();
    const SceneLayer::PIMPL& y = *a->impl();
    // Both layers are cast below according to the expected kind, so the kinds must agree first.
    ASSERT_EQ(x.kind, y.kind);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.features, y.features);
    EXPECT_EQ(x.alpha, y.alpha);
    EXPECT_FLOAT_EQ(x.parallaxX, y.parallaxX);
    EXPECT_FLOAT_EQ(x.parallaxY, y.parallaxY);
    EXPECT_FLOAT_EQ(x.posX, y.posX);
    EXPECT_FLOAT_EQ(x.posY, y.posY);
    EXPECT_FLOAT_EQ(x.speedX, y.speedX);
    EXPECT_FLOAT_EQ(x.speedY, y.speedY);
    EXPECT_EQ(x.cameraMode, y.cameraMode);
    EXPECT_EQ(x.cellGridColor, y.cellGridColor);
    if (x.kind == SLT_TILE) {
        const auto* p = static_cast<const SceneLayerTile*>(e);
        const auto* q = static_cast<const SceneLayerTile*>(a);
        // The expected size bounds the loops over both cell arrays; with a smaller actual layer
        // they would read past its end.
        ASSERT_EQ(p->getWidth(), q->getWidth());
        ASSERT_EQ(p->getHeight(), q->getHeight());
        EXPECT_EQ(p->getCellWidth(), q->getCellWidth());
        EXPECT_EQ(p->getCellHeight(), q->getCellHeight());
        ASSERT_TRUE(p->cells && q->cells);
        for (int r = 0; r < p->getHeight(); ++r)
            for (int c = 0; c < p->getWidth(); ++c)
                EXPECT_EQ(p->cells[r][c], q->cells[r][c]) << "cell " << c << "," << r;
    } else if (x.kind == SLT_IMAGE) {
        const auto* p = static_cast<const SceneLayerImage*>(e);
        const auto* q = static_cast<const SceneLayerImage*>(a);
        Image* pi = Main::Instance()->IImageMgr()->get(p->getImageID());
        Image* qi = Main::Instance()->IImageMgr()->get(q->getImageID());
        ASSERT_TRUE(pi && qi);
        // The pixel lists do not carry the shape: a 2x8 and a 4x4 image both give 16 entries, so
        // the sizes are compared on their own.
        ASSERT_EQ(pi->getWidth(), qi->getWidth());
        ASSERT_EQ(pi->getHeight(), qi->getHeight());
        EXPECT_EQ(pixels(p->getImageID(), 0, 0, pi->getWidth(), pi->getHeight()),
                  pixels(q->getImageID(), 0, 0, qi->getWidth(), qi->getHeight()));
    } else if (x.kind == SLT_OBJECT) {
        // The const is cast away because compareObjects lets both layers take in their queued
        // objects, which changes them.
        auto* p = const_cast<SceneLayerObject*>(static_cast<const SceneLayerObject*>(e));
        auto* q = const_cast<SceneLayerObject*>(static_cast<const SceneLayerObject*>(a));
        EXPECT_EQ(p->objectImpl()->renderOrder, q->objectImpl()->renderOrder);
        EXPECT_EQ(p->objectImpl()->grid.cellSize, q->objectImpl()->grid.cellSize);
        if (options.objectLayerSize) {
            EXPECT_FLOAT_EQ(e->getTotalWidth(), a->getTotalWidth());
            EXPECT_FLOAT_EQ(e->getTotalHeight(), a->getTotalHeight());
        }
        compareObjects(p, q, options);
    }
}

}  // namespace

void expectSameObject(const SceneObject* expected, const SceneObject* actual, const LevelCompareOptions& options) {
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(actual, nullptr);
    const SceneObject::PIMPL& p = *expected->impl();
    const SceneObject::PIMPL& q = *actual->impl();
    // Set after the null checks because it reads the object; every failure below then names the
    // object's ID and name.
    SCOPED_TRACE("object " + std::to_string(p.id) + " '" + text(p.name) + "'");
    EXPECT_EQ(p.id, q.id);
    EXPECT_EQ(p.name, q.name);
    EXPECT_EQ(p.type, q.type);
    EXPECT_EQ(p.typeHash, q.typeHash);
    EXPECT_FLOAT_EQ(p.x, q.x);
    EXPECT_FLOAT_EQ(p.y, q.y);
    EXPECT_FLOAT_EQ(p.width, q.width);
    EXPECT_FLOAT_EQ(p.height, q.height);
    // A turn of at most 0.0001 degrees is not written.
    EXPECT_NEAR(p.rotation, q.rotation, 0.0001f);
    EXPECT_EQ(p.gid, q.gid);
    EXPECT_EQ(p.visible, q.visible);
    EXPECT_EQ(p.shape.kind, q.shape.kind);
    ASSERT_EQ(p.shape.points.size(), q.shape.points.size());
    for (size_t k = 0; k < p.shape.points.size(); ++k) {
        // Points are compared more loosely than position and size: 1.234 read back as 1.23 passes,
        // as 1.24 it does not.
        EXPECT_NEAR(p.shape.points[k].x, q.shape.points[k].x, 0.005f) << "point " << k;
        EXPECT_NEAR(p.shape.points[k].y, q.shape.points[k].y, 0.005f) << "point " << k;
    }
    EXPECT_EQ(p.shapeColor, q.shapeColor);
    // The shape colour travels in its own field; the property of that name is what was read.
    auto props = [](const SceneObject::PIMPL& o) {
        // Copied into a list and sorted by key, then value, so the order in which each object
        // stores its properties does not matter.
        std::vector<std::pair<std::string, std::string>> v;
        for (const auto& [k, val] : o.properties)
            if (k != "ov8te_shape_color") v.emplace_back(text(k), text(val));
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(props(p), props(q));
    // This compares only whether both objects name a template, the next line the names themselves.
    // Since equal names imply equal use, templateReferences must be off as well for templates to
    // be ignored entirely.
    if (options.templateUse) EXPECT_EQ(p.templateRef.empty(), q.templateRef.empty());
    if (options.templateReferences) EXPECT_EQ(p.templateRef, q.templateRef);
}

// The last value is split into two literals because a hex escape takes in every hex digit that
// follows: the e after \x9F would otherwise become part of the escape.
const std::vector<std::string> kPropertyValues = {
    "\t", " \t ", "\t\t", "\n", "\r\n", " \t\n ", "a\nb", "a\r\nb\rc", " lead", "trail ", "a\tb", "&<>\"'",
    "Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\x96\xE7\x95\x8C"};

std::vector<int> drawOrderIDs(Scene* scene) {
    std::vector<int> ids;
    const Scene::PIMPL& s = *scene->impl();
    // An entry counts only while its ID still leads to the very same layer; entries for a layer
    // since removed or replaced are passed over. The pointers are compared without being
    // dereferenced.
    for (const Scene::PIMPL::DrawEntry& entry : s.drawOrder)
        if (s.layerAt(entry.id) == entry.layer) ids.push_back(entry.id);
    return ids;
}

void expectSameLevel(Scene* expected, Scene* actual, const LevelCompareOptions& options) {
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(actual, nullptr);
    const Scene::PIMPL& e = *expected->impl();
    const Scene::PIMPL& a = *actual->impl();
    if (options.sceneName) EXPECT_EQ(expected->getName(), actual->getName());
    EXPECT_EQ(e.backgroundColor, a.backgroundColor);
    EXPECT_EQ(e.viewport.x, a.viewport.x);
    EXPECT_EQ(e.viewport.y, a.viewport.y);
    EXPECT_EQ(e.viewport.w, a.viewport.w);
    EXPECT_EQ(e.viewport.h, a.viewport.h);
    compareTileSets(e, a);
    // The larger slot count is used so that a layer only one scene has is visited too; layer IDs
    // start at 1.
    const int slots = std::max(e.slotCount(), a.slotCount());
    for (int id = 1; id <= slots; ++id) compareLayer(expected, actual, id, options);
    EXPECT_EQ(drawOrderIDs(expected), drawOrderIDs(actual)) << "draw order";
}

}  // namespace OrvalithTest
