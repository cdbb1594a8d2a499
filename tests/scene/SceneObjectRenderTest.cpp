// Object rendering: the render pass (visible region, interpolation, draw orders) and the default
// drawing of shapes, read back from an offscreen screen.
#include "support/TestSupport.h"

#include <Orvalith/Font.h>
#include <Orvalith/GUI.h>
#include <Orvalith/Image.h>
#include <Orvalith/Tile.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/BuiltinResources.h"
#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

// What one render hook call saw.
struct Drawn {
    std::string name;
    float x, y, width, height, rotation, screenX, screenY;
    int valid;
};

class Recorder : public SceneObject {
public:
    Recorder(std::vector<Drawn>* log, const char* name, float x, float y, float w, float h) : drawn(log) {
        impl()->name = name;
        setSize(w, h);
        setPosition(x, y);
    }
    int render(Scene*, SceneLayerContext& ctx) override {
        const auto& o = ctx.object;
        EXPECT_EQ(o.currentObject, this);
        drawn->push_back({getName().c_str(), o.objectX, o.objectY, o.objectWidth, o.objectHeight, o.objectRotation,
                          o.objectScreenX, o.objectScreenY, o.objectDataValid});
        return 1;
    }
    void update(Scene*, SceneLayerContext&) override {
        if (onUpdate) onUpdate(this);
    }
    void (*onUpdate)(Recorder*) = nullptr;
    std::vector<Drawn>* drawn;
};

class ObjectRender : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        const int id = kit->ISceneMgr()->create("level", 0);
        ASSERT_GT(id, 0);
        scene = kit->ISceneMgr()->get(id);
        layerID = scene->createLayer("objects", SLT_OBJECT, -1, 64, 0);
        layer = scene->accessLayerObject(layerID);
        ASSERT_NE(layer, nullptr);
        scene->setLayerFeatures(layerID, static_cast<eSceneLayerFeature>(SLF_UPDATE | SLF_RENDER), true);
    }
    Recorder* add(const char* name, float x, float y, float w = 10, float h = 10) {
        auto* r = new (std::nothrow) Recorder(&drawn, name, x, y, w, h);
        EXPECT_GT(layer->addObject(r), 0);
        return r;
    }
    SceneLayerContext context(float interpolation = 1.0f) const {
        SceneLayerContext ctx{};
        ctx.layerID = layerID;
        ctx.layerType = SLT_OBJECT;
        ctx.viewport = {0, 0, 1000, 1000};
        ctx.positionX = ctx.originX = -100;
        ctx.positionY = ctx.originY = -100;
        ctx.interpolation = interpolation;
        ctx.alpha = 255;
        return ctx;
    }
    std::vector<std::string> order() const {
        std::vector<std::string> out;
        for (const Drawn& d : drawn) out.push_back(d.name);
        return out;
    }
    Scene* scene = nullptr;
    int layerID = 0;
    SceneLayerObject* layer = nullptr;
    std::vector<Drawn> drawn;
};

void setProperty(SceneObject* o, const char* key, const char* value) { o->impl()->properties[String(key)] = value; }

}  // namespace

TEST_F(ObjectRender, EachDrawOrderSortsByItsKeys) {
    struct Made {
        const char* name;
        float x, y, h;
        const char* ov8teZ;  // null: absent
        const char* z;
    } made[] = {
        {"A", 50, 30, 10, "1", nullptr},  // feet 40, z 1
        {"B", 10, 20, 40, nullptr, "0"},  // feet 60, z 0
        {"C", 3.9f, 25, 5, "5", "9"},     // feet 30, z 5 (ov8te_z wins)
        {"D", 3.2f, 25, 5, nullptr, "9"}, // feet 30, z 9; same floor(x) as C
        {"E", 0, 25, 20, nullptr, nullptr},  // feet 45, z 0
        {"F", -0.5f, 30, 0, nullptr, "1"},   // feet 30, floor(x) -1, z 1
    };
    for (const auto& m : made) {
        Recorder* r = add(m.name, m.x, m.y, 10, m.h);
        if (m.ov8teZ) setProperty(r, "ov8te_z", m.ov8teZ);
        if (m.z) setProperty(r, "z", m.z);
    }
    add("hidden", 0, 0)->setVisible(false);
    const int closed = layer->addObject(new (std::nothrow) Recorder(&drawn, "closed", 0, 0, 10, 10));
    layer->closeObject(closed);

    EXPECT_EQ(layer->getRenderOrderMode(), SOR_TOPDOWN);  // a new layer's order
    const struct {
        int mode;
        std::vector<std::string> expected;
    } cases[] = {
        {SOR_INDEX, {"A", "B", "C", "D", "E", "F"}},
        {SOR_TOPDOWN, {"B", "E", "C", "D", "F", "A"}},
        {SOR_FEET, {"F", "C", "D", "A", "E", "B"}},
        {SOR_Z, {"B", "E", "A", "F", "C", "D"}},
        {SOR_Z_FEET, {"E", "B", "F", "A", "C", "D"}},
        {7, {"A", "B", "C", "D", "E", "F"}},
        {-1, {"A", "B", "C", "D", "E", "F"}},
    };
    for (const auto& c : cases) {
        layer->setRenderOrderMode(static_cast<eSceneObjectRenderOrder>(c.mode));
        EXPECT_EQ(layer->getRenderOrderMode(), c.mode);
        drawn.clear();
        SceneLayerContext ctx = context();
        EXPECT_EQ(layer->render(scene, ctx), 0);
        EXPECT_EQ(order(), c.expected) << "mode " << c.mode;
        EXPECT_EQ(ctx.object.objectCount, 6);  // neither the hidden nor the closed object
        EXPECT_EQ(ctx.object.currentObject, nullptr);
        EXPECT_EQ(ctx.object.objectDataValid, 0);
    }
}

TEST_F(ObjectRender, OnlyTheVisibleRegionIsDrawn) {
    add("in", 10, 10);
    add("edge", -20, 5);   // {-20, 5, -10, 15}: touches the view's left edge only
    add("far", 5000, 10);
    add("straddles", 385, 295);
    SceneLayerContext ctx = context();
    ctx.positionX = ctx.originX = -10;
    ctx.positionY = ctx.originY = 0;
    ctx.viewport = {0, 0, 400, 300};
    layer->setRenderOrderMode(SOR_INDEX);
    layer->render(scene, ctx);
    EXPECT_EQ(order(), (std::vector<std::string>{"in", "straddles"}));
    // The view is remembered for tile objects drawn outside the pass.
    EXPECT_EQ(layer->objectImpl()->savedPositionX, -10.0f);
    EXPECT_EQ(layer->objectImpl()->savedViewport.w, 400);
}

TEST_F(ObjectRender, ObjectsAreDrawnBetweenFrameStartAndNow) {
    Recorder* r = add("mover", 0, 0, 10, 10);
    r->onUpdate = [](Recorder* self) {
        self->setPosition(10, 20);
        self->setSize(20, 30);
        self->impl()->rotation = 90;
        self->recalculateBounds();
    };
    ASSERT_EQ(layer->getObjectCount(), 1);  // live, so the update pass runs its hook
    scene->update(0);
    const struct {
        float interpolation;
        float x, y, w, h, rotation;
    } cases[] = {
        {0.5f, 5, 10, 15, 20, 45},
        {0.25f, 2.5f, 5, 12.5f, 15, 22.5f},
        {-1.0f, 0, 0, 10, 10, 0},
        {2.0f, 10, 20, 20, 30, 90},
        {1.0f, 10, 20, 20, 30, 90},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0, 10, 10, 0},
    };
    for (const auto& c : cases) {
        drawn.clear();
        SceneLayerContext ctx = context(c.interpolation);
        ctx.viewport = {7, 3, 1000, 1000};
        layer->render(scene, ctx);
        ASSERT_EQ(drawn.size(), 1u) << c.interpolation;
        const Drawn& d = drawn[0];
        EXPECT_FLOAT_EQ(d.x, c.x) << c.interpolation;
        EXPECT_FLOAT_EQ(d.y, c.y) << c.interpolation;
        EXPECT_FLOAT_EQ(d.width, c.w) << c.interpolation;
        EXPECT_FLOAT_EQ(d.height, c.h) << c.interpolation;
        EXPECT_FLOAT_EQ(d.rotation, c.rotation) << c.interpolation;
        EXPECT_FLOAT_EQ(d.screenX, c.x + 100 + 7) << c.interpolation;
        EXPECT_FLOAT_EQ(d.screenY, c.y + 100 + 3) << c.interpolation;
        EXPECT_EQ(d.valid, 1);
    }
}

// The pass keeps its region, entries and order from frame to frame while nothing changed; every
// kind of change in between must show in the next frame.
TEST_F(ObjectRender, ChangesBetweenFramesShowInTheNextFrame) {
    Recorder* a = add("A", 10, 10);
    Recorder* b = add("B", 50, 20);
    Recorder* c = add("C", 30, 30);
    Recorder* d = add("D", 70, 40);
    Recorder* e = nullptr;
    const struct Step {
        const char* what;
        std::function<void()> change;
        float viewX;  // world x at the view's left edge
        std::vector<std::string> expected;
    } steps[] = {
        {"first frame", [] {}, -100, {"A", "B", "C", "D"}},
        {"nothing changed", [] {}, -100, {"A", "B", "C", "D"}},
        {"moved past the others", [&] { c->setPosition(30, 5); }, -100, {"C", "A", "B", "D"}},
        {"hidden", [&] { b->setVisible(false); }, -100, {"C", "A", "D"}},
        {"shown again", [&] { b->setVisible(true); }, -100, {"C", "A", "B", "D"}},
        {"closed", [&] { layer->closeObject(a->getID()); }, -100, {"C", "B", "D"}},
        {"moved out of the view", [&] { d->setPosition(5000, 40); }, -100, {"C", "B"}},
        {"added", [&] { e = add("E", 0, 0); }, -100, {"E", "C", "B"}},
        {"moved back into the view", [&] { d->setPosition(70, 25); }, -100, {"E", "C", "B", "D"}},
        {"draw order changed", [&] { layer->setRenderOrderMode(SOR_Z); }, -100, {"B", "C", "D", "E"}},
        {"property changed, then bounds asked for",
         [&] {
             setProperty(e, "z", "-1");
             e->recalculateBounds();
         },
         -100, {"E", "B", "C", "D"}},
        {"view moved", [] {}, 45, {"B", "D"}},
        {"grid rebuilt", [&] { layer->setSpatialGridCellSize(16); }, 45, {"B", "D"}},
        {"view back", [] {}, -100, {"E", "B", "C", "D"}},
    };
    for (const Step& step : steps) {
        step.change();
        drawn.clear();
        SceneLayerContext ctx = context();
        ctx.positionX = ctx.originX = step.viewX;
        layer->render(scene, ctx);
        EXPECT_EQ(order(), step.expected) << step.what;
        EXPECT_EQ(ctx.object.objectCount, int(step.expected.size())) << step.what;
        // Each object at its current place, on the screen of this frame's view.
        for (const Drawn& got : drawn) {
            SceneObject* o = layer->findFirstByName(String(got.name.c_str()));
            ASSERT_NE(o, nullptr) << step.what << " " << got.name;
            EXPECT_EQ(got.x, o->getX()) << step.what << " " << got.name;
            EXPECT_EQ(got.y, o->getY()) << step.what << " " << got.name;
            EXPECT_EQ(got.screenX, o->getX() - step.viewX) << step.what << " " << got.name;
        }
    }
}

// An update pass that moves nothing still takes new frame-start snapshots, which move what an
// interpolated frame shows.
TEST_F(ObjectRender, AnUpdatePassWithoutMovesStillShowsInTheNextFrame) {
    Recorder* r = add("mover", 0, 0, 10, 10);
    static bool moveNow;
    moveNow = true;
    r->onUpdate = [](Recorder* self) {
        if (moveNow) self->setPosition(10, 0);
        moveNow = false;
    };
    ASSERT_EQ(layer->getObjectCount(), 1);
    const float expected[] = {5, 10, 10};  // moved from 0 to 10; then resting at 10
    for (float x : expected) {
        scene->update(0);
        drawn.clear();
        SceneLayerContext ctx = context(0.5f);
        layer->render(scene, ctx);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].x, x);
    }
}

// Random changes between frames against the draw-order rules applied from scratch: the objects
// not closed, visible and strictly overlapping the view, by the mode's keys, ties by insertion.
TEST_F(ObjectRender, ManyFramesOfRandomChangesMatchAFreshSort) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> pos(0, 600);
    std::uniform_int_distribution<int> pick(0, 1 << 30);
    struct Made {
        Recorder* object;
        uint64_t added;  // insertion order
        bool closed;
    };
    std::vector<Made> made;
    uint64_t added = 0;
    auto addOne = [&] {
        char name[16];
        std::snprintf(name, sizeof name, "o%llu", static_cast<unsigned long long>(added));
        made.push_back({add(name, pos(rng), pos(rng), 10 + float(pick(rng) % 20), 10 + float(pick(rng) % 20)), added++,
                        false});
    };
    for (int i = 0; i < 300; ++i) addOne();
    const int modes[] = {SOR_TOPDOWN, SOR_FEET, SOR_INDEX};
    int mode = SOR_TOPDOWN;
    float viewX = 100, viewY = 100;
    for (int frame = 0; frame < 60; ++frame) {
        // Most frames change a little; some change nothing, some move everything.
        const int kind = frame % 6;
        if (kind == 1) {
            for (int k = 0; k < 5; ++k) {
                Made& m = made[size_t(pick(rng)) % made.size()];
                const float dx = float(pick(rng) % 41 - 20), dy = float(pick(rng) % 41 - 20);
                if (!m.closed) m.object->setPosition(m.object->getX() + dx, m.object->getY() + dy);
            }
        } else if (kind == 2) {
            Made& m = made[size_t(pick(rng)) % made.size()];
            if (!m.closed) m.object->setVisible(!m.object->isVisible());
            Made& gone = made[size_t(pick(rng)) % made.size()];
            if (!gone.closed) {
                layer->closeObject(gone.object->getID());
                gone.closed = true;
            }
            addOne();
        } else if (kind == 3) {
            viewX += float(pick(rng) % 61 - 30);
            viewY += float(pick(rng) % 61 - 30);
        } else if (kind == 4) {
            for (Made& m : made)
                if (!m.closed) m.object->setPosition(pos(rng), pos(rng));
        } else if (kind == 5 && frame % 12 == 5) {
            mode = modes[size_t(pick(rng)) % 3];
            layer->setRenderOrderMode(static_cast<eSceneObjectRenderOrder>(mode));
        }

        const Physics::AABB view{viewX, viewY, viewX + 300, viewY + 200};
        std::vector<const Made*> expected;
        for (const Made& m : made)
            if (!m.closed && m.object->isVisible() && Physics::overlapsAABB(m.object->getShape().aabb, view, nullptr))
                expected.push_back(&m);
        std::stable_sort(expected.begin(), expected.end(), [&](const Made* p, const Made* q) {
            auto keys = [&](const Made* m) {
                const SceneObject* o = m->object;
                const float y = mode == SOR_FEET ? o->getY() + o->getHeight() : o->getY();
                const int x = int(std::floor(o->getX()));
                return mode == SOR_INDEX ? std::make_tuple(0.0f, 0, m->added) : std::make_tuple(y, x, m->added);
            };
            return keys(p) < keys(q);
        });
        std::vector<std::string> names;
        for (const Made* m : expected) names.push_back(m->object->getName().c_str());

        drawn.clear();
        SceneLayerContext ctx = context();
        ctx.positionX = ctx.originX = viewX;
        ctx.positionY = ctx.originY = viewY;
        ctx.viewport = {0, 0, 300, 200};
        layer->render(scene, ctx);
        ASSERT_EQ(order(), names) << "frame " << frame << " mode " << mode;
        // Closed objects are deleted at the end of a scene update: a later frame must not reach them.
        if (frame % 10 == 9) scene->update(0);
    }
}

// Shapes drawn on an offscreen screen and read back.
class ObjectRenderScreen : public ObjectRender {
protected:
    void SetUp() override {
        ObjectRender::SetUp();
        renderer = OrvalithTest::showSoftwareScreen(kit, 64, 48);
        ASSERT_NE(renderer, nullptr);
        ASSERT_TRUE(kit->IConfigMgr()->get(0)->clear(0, 0, 0, 255));
    }
    SceneObject* shape(int kind, float x, float y, float w, float h, uint32_t colour,
                       std::initializer_list<SDL_FPoint> points = {}) {
        SceneObject* o = new (std::nothrow) SceneObject();
        o->impl()->shape.kind = kind;
        o->impl()->shape.points.assign(points.begin(), points.end());
        o->impl()->shapeColor = colour;
        o->setSize(w, h);
        o->impl()->shape.kind = kind;  // setSize turns a point into a rectangle
        o->setPosition(x, y);
        EXPECT_GT(layer->addObject(o), 0);
        return o;
    }
    SceneLayerContext screenContext(int alpha = 255) const {
        SceneLayerContext ctx{};
        ctx.layerID = layerID;
        ctx.viewport = {0, 0, 64, 48};
        ctx.interpolation = 1.0f;
        ctx.alpha = alpha;
        ctx.targetID = 0;
        return ctx;
    }
    SDL_Color at(int x, int y) { return OrvalithTest::readPixel(renderer, x, y); }
    SDL_Renderer* renderer = nullptr;
};

TEST_F(ObjectRenderScreen, OutlinesPerKind) {
    shape(0, 2, 2, 20, 10, 0xFF0000FFu);                                      // red rectangle
    shape(0, 40, 2, 20, 10, 0x0000FFFFu)->impl()->rotation = 90;              // blue, turned about (40, 2)
    shape(2, 50, 40, 0, 0, 0xFFFFFFFFu);                                      // white cross
    shape(4, 2, 30, 0, 0, 0x00FF00FFu, {{0, 0}, {20, 0}, {20, 10}});          // green polyline
    SceneLayerContext ctx = screenContext();
    layer->render(scene, ctx);
    EXPECT_EQ(ctx.object.objectCount, 4);

    const struct {
        int x, y;
        uint8_t r, g, b;
    } pixels[] = {
        {10, 2, 255, 0, 0}, {2, 7, 255, 0, 0}, {22, 7, 255, 0, 0}, {10, 12, 255, 0, 0},  // rectangle edges
        {10, 7, 0, 0, 0},                                                                   // its inside
        {40, 15, 0, 0, 255}, {30, 15, 0, 0, 255},  // turned: x 30..40, y 2..22
        {50, 2, 0, 0, 0},                          // the top edge it would have unturned
        {47, 40, 255, 255, 255}, {53, 40, 255, 255, 255}, {50, 37, 255, 255, 255}, {50, 43, 255, 255, 255},
        {51, 41, 0, 0, 0},
        {10, 30, 0, 255, 0}, {22, 35, 0, 255, 0},  // polyline segments
        {12, 35, 0, 0, 0},                         // open: no closing segment back to the start
    };
    for (const auto& p : pixels) {
        const SDL_Color c = at(p.x, p.y);
        EXPECT_EQ(c.r, p.r) << p.x << "," << p.y;
        EXPECT_EQ(c.g, p.g) << p.x << "," << p.y;
        EXPECT_EQ(c.b, p.b) << p.x << "," << p.y;
    }
}

TEST_F(ObjectRenderScreen, LayerAlphaScalesTheColoursAlpha) {
    const struct {
        int layerAlpha;
        int expectedRed;  // half-transparent red over black
    } cases[] = {{255, 128}, {128, 64}, {0, 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(kit->IConfigMgr()->get(0)->clear(0, 0, 0, 255));
        SceneObject* o = shape(0, 4, 4, 30, 20, 0xFF000080u);
        SceneLayerContext ctx = screenContext(c.layerAlpha);
        layer->render(scene, ctx);
        EXPECT_NEAR(at(15, 4).r, c.expectedRed, 2) << c.layerAlpha;
        layer->closeObject(o->getID());
        scene->update(0);
    }
}

TEST_F(ObjectRenderScreen, DefaultDrawingResultsAndTheBoxOverlay) {
    SceneObject* flat = shape(1, 5, 5, 0, 20, 0xFF0000FFu);   // ellipse of width 0
    SceneObject* dot = shape(0, 30, 30, 0, 0, 0xFF0000FFu);   // rectangle of size 0
    SceneObject* lone = shape(3, 30, 30, 0, 0, 0xFF0000FFu, {{0, 0}});
    SceneObject* tileShape = shape(5, 30, 30, 8, 8, 0xFF0000FFu);
    SceneObject* round = shape(1, 5, 25, 20, 20, 0xFF0000FFu);
    SceneObject queued;  // not in a layer: no owner, nothing drawn
    layer->getObjectCount();
    SceneLayerContext ctx = screenContext();
    EXPECT_EQ(flat->render(scene, ctx), 0);
    EXPECT_EQ(dot->render(scene, ctx), 1);
    EXPECT_EQ(lone->render(scene, ctx), 0);
    EXPECT_EQ(tileShape->render(scene, ctx), 0);
    EXPECT_EQ(round->render(scene, ctx), 1);
    EXPECT_EQ(queued.render(scene, ctx), 0);
    EXPECT_EQ(at(6, 25).g, 0);  // the ellipse's box corner is not on its outline

    ASSERT_TRUE(scene->setDebugOverlay(SDO_OBJECT_AABB, true));
    layer->render(scene, ctx);
    const SDL_Color corner = at(6, 25);
    EXPECT_EQ(corner.r, 0);
    EXPECT_EQ(corner.g, 255);
    EXPECT_EQ(corner.b, 0);
}

// Trigger boxes are outlined where the trigger pass tests them: the world box of each enabled
// trigger (turned with its object), in the scene's overlay colour, through the view.
TEST_F(ObjectRenderScreen, TriggerBoxOverlay) {
    SceneObject* plain = shape(0, 20, 14, 8, 8, 0x400000FFu);
    SceneObjectTrigger zone;
    zone.name = "zone";
    zone.shape.aabb = {-10, -6, 18, 14};  // world 10..38 x 8..28
    ASSERT_TRUE(plain->addTrigger(zone));
    SceneObjectTrigger off = zone;
    off.name = "off";
    off.enabled = false;
    off.shape.aabb = {0, 20, 8, 28};  // world 20..28 x 34..42
    ASSERT_TRUE(plain->addTrigger(off));
    SceneObject* turned = shape(0, 54, 10, 4, 4, 0x400000FFu);
    turned->impl()->rotation = 90;
    SceneObjectTrigger bar;
    bar.name = "bar";
    bar.shape.aabb = {0, 0, 10, 4};  // turned: world 50..54 x 10..20; unturned it would be 54..64 x 10..14
    ASSERT_TRUE(turned->addTrigger(bar));

    const struct {
        bool overlay;
        unsigned int colour;  // 0: the default
        int originX, originY;
        uint8_t r, g, b;
    } cases[] = {
        {false, 0, 0, 0, 0, 0, 0},
        {true, 0, 0, 0, 0, 255, 255},
        {true, 0xFF00FFFFu, 4, 2, 255, 0, 255},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(kit->IConfigMgr()->get(0)->clear(0, 0, 0, 255));
        ASSERT_TRUE(scene->setDebugOverlay(SDO_TRIGGER_AABB, c.overlay));
        if (c.colour != 0) {
            ASSERT_TRUE(scene->setDebugOverlayColor(SDO_TRIGGER_AABB, c.colour));
        }
        SceneLayerContext ctx = screenContext();
        ctx.positionX = ctx.originX = float(c.originX);
        ctx.positionY = ctx.originY = float(c.originY);
        layer->render(scene, ctx);
        EXPECT_EQ(ctx.object.objectCount, 2);
        const struct {
            int x, y;
            bool lit;
        } pixels[] = {
            // A screen outline's far edges are one pixel inside the far corner.
            {24, 8, true}, {10, 18, true}, {37, 18, true}, {24, 27, true},  // the enabled box's edges
            {14, 12, false},                                                // its inside
            {24, 34, false}, {20, 38, false},                               // the disabled trigger
            {53, 17, true}, {50, 15, true}, {52, 19, true},                 // the turned trigger
            {60, 14, false},                                                // where it would be unturned
        };
        for (const auto& p : pixels) {
            const SDL_Color got = at(p.x - c.originX, p.y - c.originY);
            const bool lit = p.lit && c.overlay;
            EXPECT_EQ(got.r, lit ? c.r : 0) << c.overlay << " " << p.x << "," << p.y;
            EXPECT_EQ(got.g, lit ? c.g : 0) << c.overlay << " " << p.x << "," << p.y;
            EXPECT_EQ(got.b, lit ? c.b : 0) << c.overlay << " " << p.x << "," << p.y;
        }
    }
}

namespace {

constexpr int kTileSize = 16;

// Tile 1 of the sheet: every pixel differs, so offsets and flips show; tile 2: one colour.
uint32_t gradientPixel(int x, int y) { return (uint32_t(30 + 12 * x) << 24) | (uint32_t(20 + 13 * y) << 16) | 0x40FFu; }
constexpr uint32_t kSolid = 0x20C0E0FFu;

uint32_t surfacePixel(SDL_Surface* s, int x, int y) {
    Uint8 r, g, b, a;
    SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
    return (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | a;
}

}  // namespace

// Tile objects drawn into an image and read back from its surface.
class TileObjects : public ObjectRender {
protected:
    void SetUp() override {
        ObjectRender::SetUp();
        SDL_Surface* sheet = SDL_CreateSurface(2 * kTileSize, kTileSize, SDL_PIXELFORMAT_RGBA32);
        for (int y = 0; y < kTileSize; ++y)
            for (int x = 0; x < kTileSize; ++x) {
                const uint32_t g = gradientPixel(x, y);
                SDL_WriteSurfacePixel(sheet, x, y, Uint8(g >> 24), Uint8(g >> 16), Uint8(g >> 8), Uint8(g));
                SDL_WriteSurfacePixel(sheet, kTileSize + x, y, Uint8(kSolid >> 24), Uint8(kSolid >> 16),
                                      Uint8(kSolid >> 8), Uint8(kSolid));
            }
        image = kit->IImageMgr()->loadFromSurface(sheet, "sheet");
        SDL_DestroySurface(sheet);
        ASSERT_GT(image, 0);
        tileID = kit->ITileMgr()->create("tiles", 10);
        Tile* tile = kit->ITileMgr()->get(tileID);
        ASSERT_NE(tile, nullptr);
        ASSERT_EQ(tile->assignImage(image, true), 0);
        ASSERT_TRUE(tile->setOffset(true, kTileSize, kTileSize));
        ASSERT_EQ(scene->createTileSet(tileID, 1), 1);  // GIDs 1 and 2
        SDL_Surface* blank = SDL_CreateSurface(96, 64, SDL_PIXELFORMAT_RGBA32);
        target = kit->IImageMgr()->loadFromSurface(blank, "target");
        SDL_DestroySurface(blank);
        ASSERT_GT(target, 0);
    }
    SceneObject* tileObject(uint32_t gid, float x, float y, float w, float h) {
        SceneObject* o = new (std::nothrow) SceneObject();
        o->impl()->gid = gid;
        o->setSize(w, h);
        o->setPosition(x, y);
        EXPECT_GT(layer->addObject(o), 0);
        return o;
    }
    SceneLayerContext imageContext(float originX = 0, float originY = 0, int alpha = 255) const {
        SceneLayerContext ctx{};
        ctx.layerID = layerID;
        ctx.viewport = {0, 0, 96, 64};
        ctx.positionX = ctx.originX = originX;
        ctx.positionY = ctx.originY = originY;
        ctx.interpolation = 1.0f;
        ctx.alpha = alpha;
        ctx.targetID = target;
        return ctx;
    }
    SDL_Surface* surface() { return kit->IImageMgr()->get(target)->getSurface(); }
    int image = 0;
    int tileID = 0;
    int target = 0;
};

TEST_F(TileObjects, PlacedScaledAndFlipped) {
    tileObject(1, 4, 2, 16, 16);                       // as is
    tileObject(1 | 0x20000000u | 0x80000000u, 24, 2, 16, 16);  // diagonal + horizontal: a quarter turn clockwise
    tileObject(1 | 0x40000000u, 44, 2, 0, 0);          // vertical flip; size 0 draws at the tile's size
    tileObject(2, 64, 4, 32, 48);                      // scaled 2 x 3
    SceneLayerContext ctx = imageContext();
    layer->render(scene, ctx);
    EXPECT_EQ(ctx.object.objectCount, 4);

    SDL_Surface* s = surface();
    for (int y = 0; y < kTileSize; y += 5)
        for (int x = 0; x < kTileSize; x += 3) {
            EXPECT_EQ(surfacePixel(s, 4 + x, 2 + y), gradientPixel(x, y)) << x << "," << y;
            EXPECT_EQ(surfacePixel(s, 24 + x, 2 + y), gradientPixel(y, 15 - x)) << x << "," << y;
            EXPECT_EQ(surfacePixel(s, 44 + x, 2 + y), gradientPixel(x, 15 - y)) << x << "," << y;
        }
    EXPECT_EQ(surfacePixel(s, 44 + 15, 2 + 15), gradientPixel(15, 0));
    EXPECT_EQ(surfacePixel(s, 44 + 16, 2), 0u);  // nothing beyond 16 x 16
    // The scaled tile covers 32 x 48 pixels exactly.
    const struct {
        int x, y;
        uint32_t expected;
    } scaled[] = {{64, 4, kSolid}, {95, 4, kSolid}, {64, 51, kSolid}, {80, 30, kSolid}, {64, 52, 0u}, {63, 10, 0u}};
    for (const auto& p : scaled) EXPECT_EQ(surfacePixel(s, p.x, p.y), p.expected) << p.x << "," << p.y;
}

TEST_F(TileObjects, DefaultHookResultsAndTheLastView) {
    SceneObject* known = tileObject(1, 10, 5, 16, 16);
    SceneObject* unknown = tileObject(99, 40, 5, 16, 16);  // no tileset holds GID 99
    SceneLayerContext pass = imageContext(-10, -10);
    layer->render(scene, pass);
    SDL_FillSurfaceRect(surface(), nullptr, 0);

    // Called outside the pass, an object is placed in the view of the layer's last pass.
    SceneLayerContext outside = imageContext(500, 500);
    EXPECT_EQ(known->render(scene, outside), 1);
    EXPECT_EQ(unknown->render(scene, outside), 0);
    EXPECT_EQ(known->render(nullptr, outside), 0);
    EXPECT_EQ(surfacePixel(surface(), 20, 15), gradientPixel(0, 0));
    EXPECT_EQ(surfacePixel(surface(), 19, 15), 0u);

    // Layer alpha modulates the tile's image for the draw only.
    Image* sheet = kit->IImageMgr()->get(kit->ITileMgr()->get(tileID)->getImage());
    ASSERT_NE(sheet, nullptr);
    const int before = sheet->getAlphaMod();
    SceneLayerContext faded = imageContext(0, 0, 128);
    layer->render(scene, faded);
    EXPECT_EQ(sheet->getAlphaMod(), before);
}

// A frame drawn again unchanged reuses the last frame's draw list; the tile and its image are
// still looked up for each draw, so a new image shows at once and a tile closed with its tileset
// between two frames leaves nothing drawn (and nothing read from freed memory, which the sanitizer build
// checks).
TEST_F(TileObjects, ChangingOrClosingTheTileBetweenFrames) {
    tileObject(1, 4, 2, 16, 16);
    SDL_Surface* plain = SDL_CreateSurface(2 * kTileSize, kTileSize, SDL_PIXELFORMAT_RGBA32);
    SDL_FillSurfaceRect(plain, nullptr, SDL_MapSurfaceRGBA(plain, 0x20, 0xC0, 0xE0, 0xFF));
    const int other = kit->IImageMgr()->loadFromSurface(plain, "other");
    SDL_DestroySurface(plain);
    ASSERT_GT(other, 0);
    const struct {
        const char* what;
        std::function<bool()> change;  // null: nothing
        bool drawn;
        uint32_t at00, at88;  // expected pixels of the tile's first and middle texel when drawn
    } steps[] = {
        {"first frame", nullptr, true, gradientPixel(0, 0), gradientPixel(8, 8)},
        {"another image", [&] { return kit->ITileMgr()->get(tileID)->assignImage(other, true) == 0; }, true, kSolid,
         kSolid},
        {"tile kept by its tileset", [&] { return !kit->ITileMgr()->close(tileID); }, true, kSolid, kSolid},
        {"tileset and its tile closed", [&] { return scene->closeTileSet(1) == 1 && !kit->ITileMgr()->get(tileID); },
         false, 0, 0},
    };
    for (const auto& step : steps) {
        if (step.change) {
            ASSERT_TRUE(step.change()) << step.what;
        }
        SDL_FillSurfaceRect(surface(), nullptr, 0);
        SceneLayerContext ctx = imageContext();
        layer->render(scene, ctx);
        EXPECT_EQ(ctx.object.objectCount, 1) << step.what;  // the hook runs either way
        EXPECT_EQ(surfacePixel(surface(), 4, 2), step.drawn ? step.at00 : 0u) << step.what;
        EXPECT_EQ(surfacePixel(surface(), 12, 10), step.drawn ? step.at88 : 0u) << step.what;
    }
}

// ---- Name labels ----------------------------------------------------------------------------------

namespace {

constexpr Uint8 kGrey = 60;
const char* const kLabelFontName = "@ov8/font/CourierNew10WhiteAA";

}  // namespace

// Named shapes drawn into an image and read back: the label is the name in the GUI's white font at
// the object's screen place + (2, 2), faded with the layer.
class ObjectLabels : public ObjectRender {
protected:
    void SetUp() override {
        ObjectRender::SetUp();
        drawnID = image("drawn");
        expectedID = image("expected");
    }
    int image(const char* name) {
        SDL_Surface* blank = SDL_CreateSurface(96, 48, SDL_PIXELFORMAT_RGBA32);
        const int id = kit->IImageMgr()->loadFromSurface(blank, name);
        SDL_DestroySurface(blank);
        EXPECT_GT(id, 0);
        return id;
    }
    SDL_Surface* surface(int id) { return kit->IImageMgr()->get(id)->getSurface(); }
    void clear(int id) {
        SDL_Surface* s = surface(id);
        SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGBA(s, kGrey, kGrey, kGrey, 255));
    }
    // The world's (-6, -2) at the viewport's corner (4, 3): the world's (20, 10) shows at (30, 15).
    SceneLayerContext labelContext(int target, int alpha) const {
        SceneLayerContext ctx{};
        ctx.layerID = layerID;
        ctx.viewport = {4, 3, 92, 45};
        ctx.positionX = ctx.originX = -6;
        ctx.positionY = ctx.originY = -2;
        ctx.interpolation = 1.0f;
        ctx.alpha = alpha;
        ctx.targetID = target;
        return ctx;
    }
    Image* fontImage(int fontID) {
        Font* font = kit->IFontMgr()->get(fontID);
        return font ? kit->IImageMgr()->get(font->getImage()) : nullptr;
    }
    int drawnID = 0, expectedID = 0;
};

TEST_F(ObjectLabels, AnUnnamedShapeNeedsNoFont) {
    SceneObject* o = new (std::nothrow) SceneObject();
    o->impl()->shapeColor = 0xFF0000FFu;
    o->setSize(10, 10);
    o->setPosition(20, 10);
    ASSERT_GT(layer->addObject(o), 0);
    const int fonts = kit->IFontMgr()->getCount();
    clear(drawnID);
    SceneLayerContext ctx = labelContext(drawnID, 255);
    layer->render(scene, ctx);
    EXPECT_EQ(ctx.object.objectCount, 1);
    EXPECT_EQ(kit->IFontMgr()->getCount(), fonts);
    Uint8 r, g, b, a;
    SDL_ReadSurfacePixel(surface(drawnID), 35, 15, &r, &g, &b, &a);  // the outline's top edge
    EXPECT_EQ(r, 255);
}

TEST_F(ObjectLabels, TheNameIsDrawnBesideTheShape) {
    enum FontState { kLoaded, kClosedByTheApplication, kNameTaken };
    const struct {
        const char* what;
        int kind;
        float w, h;
        int layerAlpha;
        int fontAlpha;  // the font image's own modulation before the draw
        FontState font;
        bool label;
    } cases[] = {
        {"point", SSK_POINT, 0, 0, 255, 255, kLoaded, true},
        {"rectangle of size 0", SSK_RECTANGLE, 0, 0, 255, 255, kLoaded, true},
        {"faded layer", SSK_POINT, 0, 0, 128, 255, kLoaded, true},
        {"faded layer, font already faded", SSK_POINT, 0, 0, 128, 200, kLoaded, true},
        {"font closed by the application", SSK_POINT, 0, 0, 255, 255, kClosedByTheApplication, true},
        {"ellipse of width 0", SSK_ELLIPSE, 0, 20, 255, 255, kLoaded, false},
        {"font name taken", SSK_POINT, 0, 0, 255, 255, kNameTaken, false},
    };
    GUIMgr* gui = kit->IGUIMgr();
    FontMgr* fonts = kit->IFontMgr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int fontBefore = gui->getFontWhiteAA();
        ASSERT_GT(fontBefore, 0);
        int squatter = 0;
        if (c.font != kLoaded) {
            ASSERT_TRUE(fonts->close(fontBefore));
        }
        if (c.font == kNameTaken) {
            squatter = fonts->loadFromBuffer(Resources::ov8_font_arial_12_black,
                                             static_cast<int>(Resources::ov8_font_arial_12_black_size), kLabelFontName);
            ASSERT_GT(squatter, 0);
        }
        if (c.font == kLoaded) {
            ASSERT_TRUE(fontImage(fontBefore)->setAlphaMod(c.fontAlpha));
        }

        SceneObject* o = new (std::nothrow) SceneObject();
        o->impl()->shapeColor = 0xFF0000FFu;
        o->setSize(c.w, c.h);
        o->impl()->shape.kind = c.kind;
        o->setPosition(20, 10);
        o->impl()->name = "Ab";
        const int objectID = layer->addObject(o);
        ASSERT_GT(objectID, 0);
        clear(drawnID);
        SceneLayerContext ctx = labelContext(drawnID, c.layerAlpha);
        layer->render(scene, ctx);
        ASSERT_EQ(ctx.object.objectCount, 1);

        const int font = gui->getFontWhiteAA();
        if (c.font == kNameTaken) {
            EXPECT_EQ(font, -1);
        }
        if (c.font == kClosedByTheApplication) {
            EXPECT_NE(font, fontBefore);
        }
        if (font > 0) {
            EXPECT_EQ(fontImage(font)->getAlphaMod(), c.fontAlpha);
        }

        // What it should be: the shape drawn unnamed, plus (when expected) the font's own drawing
        // of the name at (30 + 2, 15 + 2) with the layer's alpha.
        clear(expectedID);
        o->impl()->name = "";
        SceneLayerContext plain = labelContext(expectedID, c.layerAlpha);
        layer->render(scene, plain);
        if (c.label) {
            ASSERT_GT(font, 0);
            Image* strip = fontImage(font);
            strip->setAlphaMod(c.layerAlpha);
            fonts->get(font)->setPosition(Position{32, PH_NONE}, Position{17, PH_NONE});
            fonts->get(font)->render("Ab", 0, -1, expectedID);
            strip->setAlphaMod(c.fontAlpha);
        }
        SDL_Surface* drawn = surface(drawnID);
        SDL_Surface* expected = surface(expectedID);
        int differing = 0, inLabel = 0, outsideLabel = 0, brightest = 0;
        for (int y = 0; y < drawn->h; ++y)
            for (int x = 0; x < drawn->w; ++x) {
                Uint8 r, g, b, a, er, eg, eb, ea;
                SDL_ReadSurfacePixel(drawn, x, y, &r, &g, &b, &a);
                SDL_ReadSurfacePixel(expected, x, y, &er, &eg, &eb, &ea);
                if (r != er || g != eg || b != eb || a != ea) ++differing;
                // The label's ink: grey levels above the background (the outline is red). Two
                // cells of 8 from the label's place + 1, 15 rows down.
                if (!(r == g && g == b && r > kGrey + 2)) continue;
                brightest = std::max<int>(brightest, r);
                if (x >= 33 && x < 33 + 16 && y >= 17 && y < 17 + 15) ++inLabel;
                else ++outsideLabel;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(outsideLabel, 0);
        if (!c.label) {
            EXPECT_EQ(inLabel, 0);
        } else {
            EXPECT_GT(inLabel, 20);  // 'A' and 'b' each light well over ten pixels
            // Fully covered pixels are white; faded, they stay at most half-way to white.
            if (c.layerAlpha == 255) {
                EXPECT_EQ(brightest, 255);
            } else {
                EXPECT_LE(brightest, kGrey + (255 - kGrey) * c.layerAlpha / 255 + 2);
            }
        }

        layer->closeObject(objectID);
        scene->update(0);
        if (squatter > 0) {
            EXPECT_NE(fonts->get(squatter), nullptr);  // the application's font is left alone
            ASSERT_TRUE(fonts->close(squatter));
        }
        if (font > 0) fontImage(font)->setAlphaMod(255);
    }
}
