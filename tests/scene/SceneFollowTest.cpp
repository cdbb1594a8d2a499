// Cameras that follow a scene object: snap, smooth, dead zone and offset modes, clamping, the
// 3-pixel snap and linked layers, with exact values after a number of updates, run twice.
#include "support/TestSupport.h"

#include <Orvalith/SceneObject.h>

#include <cmath>
#include <vector>

#include "scene/SceneLayerTilePrivate.h"
#include "scene/SceneObjectPrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

class SceneFollow : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_TRUE(kit->ITimer()->init(TS_RESET));
        ASSERT_TRUE(kit->ITimer()->setRate(60, 60));
    }
    // A scene with a 1000 x 480 tile layer (ID 1, Update and Render), a half-speed linked
    // background (ID 2, object layer, parallax 0.5) and an object layer (ID 3) holding one
    // target object of the given box; the camera of layer 1 follows it.
    struct World {
        Scene* scene = nullptr;
        SceneObject* target = nullptr;
        int targetID = 0;
    };
    World build(const char* name, int mode, const SceneCameraParams& params, float x, float y, float w, float h) {
        World world;
        world.scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create(name, 0));
        Scene* s = world.scene;
        SDL_Rect view = {0, 0, 320, 200};
        s->setViewport(&view);
        const int tiles = s->createLayer("ground", SLT_TILE, -1, 100, 48);
        s->accessLayerTile(tiles)->setCellWidth(10);
        s->accessLayerTile(tiles)->setCellHeight(10);
        s->setLayerFeatures(tiles, SLF_RENDER, true);
        const int back = s->createLayer("back", SLT_OBJECT, -1, 0, 0);
        s->setLayerParallaxRatio(back, 0.5f, 0.5f);
        const int things = s->createLayer("things", SLT_OBJECT, -1, 0, 0);
        s->setLayerParallaxRatio(things, 0.0f, 0.0f);
        s->setLayerFeatures(things, SLF_UPDATE, true);
        world.target = new (std::nothrow) SceneObject();
        world.target->setPosition(x, y);
        world.target->setSize(w, h);
        world.targetID = s->accessLayerObject(things)->addObject(world.target);
        EXPECT_GT(world.targetID, 0);
        EXPECT_NE(s->accessLayerObject(things)->getObjectByID(world.targetID), nullptr);
        EXPECT_TRUE(s->setCameraParams(tiles, params));
        EXPECT_TRUE(s->setCameraMode(tiles, static_cast<eSceneCameraMode>(mode)));
        EXPECT_TRUE(s->setCameraTarget(tiles, things, world.targetID));
        return world;
    }
    static SceneCameraParams params(float damping, float deadW, float deadH) {
        SceneCameraParams p = {0, 0, deadW, deadH, 0, 0, damping, true, 0.5f, 0.5f, 0.5f, 0.5f};
        return p;
    }
};

struct Step {
    float x, y;
};

std::vector<Step> positions(Scene* s, int steps) {
    std::vector<Step> out;
    for (int i = 0; i < steps; ++i) {
        EXPECT_EQ(s->update(0), 0);
        float x, y;
        s->getLayerPosition(1, &x, &y);
        out.push_back({x, y});
    }
    return out;
}

TEST_F(SceneFollow, ModesTable) {
    const float k = 1.0f - std::exp(-5.0f / 60.0f);  // one smooth step at damping 5 and 60 steps/s
    const struct {
        const char* label;
        int mode;
        SceneCameraParams p;
        float tx, ty, tw, th;  // the target's box
        int steps;
        float x, y, backX;  // camera and linked layer after the steps
    } cases[] = {
        // Target centre (260, 100), screen anchor (160, 100): goal (100, 0).
        {"snap", SCM_SNAP, params(5, 0, 0), 250, 90, 20, 20, 1, 100, 0, 50},
        {"smooth one step", SCM_SMOOTH, params(5, 0, 0), 250, 90, 20, 20, 1, 100 * k, 0, 50 * k},
        {"smooth without damping", SCM_SMOOTH, params(0, 0, 0), 250, 90, 20, 20, 1, 100, 0, 50},
        {"smooth lands within 3 px", SCM_SMOOTH, params(5, 0, 0), 160, 100, 2.0f, 0, 1, 1, 0, 0.5f},
        // A zero-size target at (300, 100): dead zone 64 x 40 around (160, 100): right edge 192,
        // so X goes to 300 - 192 = 108; Y inside the zone stays.
        {"dead zone", SCM_DEADZONE, params(0, 64, 40), 300, 100, 0, 0, 1, 108, 0, 54},
        {"dead zone, inside", SCM_DEADZONE, params(0, 64, 40), 170, 110, 0, 0, 3, 0, 0, 0},
        {"dead zone without size acts smooth", SCM_DEADZONE, params(0, 0, 40), 300, 100, 0, 0, 1, 140, 0, 70},
        // Clamped: the world is 1000 x 480 in a 320 x 200 view.
        {"clamped", SCM_SNAP, params(0, 0, 0), 5000, 5000, 0, 0, 1, 680, 280, 340},
        {"clamped low", SCM_SNAP, params(0, 0, 0), -500, -500, 0, 0, 1, 0, 0, 0},
        // Offset mode without a callback: as snap with smoothing.
        {"offset without callback", SCM_OFFSET, params(0, 0, 0), 250, 90, 20, 20, 1, 100, 0, 50},
        // Modes outside 0..5 are manual.
        {"mode 6", 6, params(0, 0, 0), 250, 90, 20, 20, 2, 0, 0, 0},
        {"mode -1", -1, params(0, 0, 0), 250, 90, 20, 20, 2, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Step> runs[2];
        float backX[2] = {0, 0};
        for (int r = 0; r < 2; ++r) {
            World w = build(("follow" + std::to_string(r)).c_str(), c.mode, c.p, c.tx, c.ty, c.tw, c.th);
            runs[r] = positions(w.scene, c.steps);
            w.scene->getLayerPosition(2, &backX[r], nullptr);
            kit->ISceneMgr()->close(w.scene->getID());
        }
        EXPECT_NEAR(runs[0].back().x, c.x, 1e-4f);
        EXPECT_NEAR(runs[0].back().y, c.y, 1e-4f);
        EXPECT_NEAR(backX[0], c.backX, 1e-4f);
        ASSERT_EQ(runs[0].size(), runs[1].size());
        for (size_t i = 0; i < runs[0].size(); ++i) {
            EXPECT_EQ(runs[0][i].x, runs[1][i].x);
            EXPECT_EQ(runs[0][i].y, runs[1][i].y);
        }
    }
}

TEST_F(SceneFollow, SmoothCameraClosesInAndLandsOnAMovingTarget) {
    std::vector<Step> runs[2];
    for (int r = 0; r < 2; ++r) {
        World w = build(("chase" + std::to_string(r)).c_str(), SCM_DEADZONE, params(4, 80, 60), 160, 100, 16, 16);
        Scene* s = w.scene;
        for (int i = 0; i < 240; ++i) {
            // The target walks right and down at 3 and 1 px per step, then stops.
            if (i < 120) w.target->setPosition(160.0f + 3.0f * float(i), 100.0f + float(i));
            s->update(0);
            float x, y;
            s->getLayerPosition(1, &x, &y);
            runs[r].push_back({x, y});
        }
        kit->ISceneMgr()->close(s->getID());
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i) {
        EXPECT_EQ(runs[0][i].x, runs[1][i].x) << i;
        EXPECT_EQ(runs[0][i].y, runs[1][i].y) << i;
    }
    // Stopped at (517+8, 219+8) = (525, 227); the camera settles with the target on the dead
    // zone's edge: X 525 - (160 + 40) = 325, Y 227 - (100 + 30) = 97.
    EXPECT_EQ(runs[0].back().x, 325.0f);
    EXPECT_EQ(runs[0].back().y, 97.0f);
    // It never moved backwards while the target went right and down.
    for (size_t i = 1; i < runs[0].size(); ++i) {
        EXPECT_GE(runs[0][i].x, runs[0][i - 1].x);
        EXPECT_GE(runs[0][i].y, runs[0][i - 1].y);
    }
}

bool offsetBy(Scene*, int, SDL_FPoint* o, void* data) {
    *o = *static_cast<SDL_FPoint*>(data);
    return true;
}
bool refuseOffset(Scene*, int, SDL_FPoint* o, void*) {
    *o = {500, 500};
    return false;
}

TEST_F(SceneFollow, OffsetCallbackAndTargets) {
    World w = build("offset", SCM_OFFSET, params(0, 0, 0), 250, 90, 20, 20);
    SDL_FPoint offset = {-30, 10};
    ASSERT_TRUE(w.scene->setCameraOffsetCallback(1, offsetBy, &offset));
    w.scene->update(0);
    float x, y;
    w.scene->getLayerPosition(1, &x, &y);
    // Goal = target centre - (screen anchor + offset) = (260 - 130, 100 - 110) = (130, -10 -> 0).
    EXPECT_EQ(x, 130.0f);
    EXPECT_EQ(y, 0.0f);
    w.scene->setCameraOffsetCallback(1, refuseOffset, nullptr);
    w.scene->update(0);
    w.scene->getLayerPosition(1, &x, nullptr);
    EXPECT_EQ(x, 100.0f);

    // Targets by pointer: found through its owner layer and remembered.
    EXPECT_TRUE(w.scene->clearCameraTarget(1));
    EXPECT_TRUE(w.scene->setCameraTarget(1, w.target));
    EXPECT_EQ(w.target->impl()->ownerLayerID, 3);
    SceneObject loose;
    EXPECT_FALSE(w.scene->setCameraTarget(1, &loose));  // owned by no layer
    EXPECT_FALSE(w.scene->setCameraTarget(1, 2, w.targetID));  // wrong layer
    EXPECT_FALSE(w.scene->setCameraTarget(1, 3, 99999));
    // A target closed by its layer is no target: the camera stops following.
    w.scene->accessLayerObject(3)->closeObject(w.targetID);
    EXPECT_FALSE(w.scene->setCameraTarget(1, 3, w.targetID));
    const float before = x;
    w.target->setPosition(900, 0);
    w.scene->update(0);
    w.scene->getLayerPosition(1, &x, nullptr);
    EXPECT_EQ(x, before);
}

bool closeLayerAndScene(Scene* scene, int layerID, SDL_FPoint* o, void*) {
    *o = {0, 0};
    EXPECT_TRUE(scene->closeLayer(layerID));
    EXPECT_TRUE(scene->closeLayer(3));  // the target's own layer, with its objects
    EXPECT_TRUE(Main::Instance()->ISceneMgr()->close(scene->getID()));
    return true;
}

TEST_F(SceneFollow, AnOffsetCallbackClosesTheCamerasLayerAndTheScene) {
    World w = build("doomed", SCM_OFFSET, params(0, 0, 0), 250, 90, 20, 20);
    ASSERT_TRUE(w.scene->setCameraOffsetCallback(1, closeLayerAndScene, nullptr));
    const int scenes = kit->ISceneMgr()->getCount();
    EXPECT_EQ(w.scene->update(0), 0);  // the scene is gone once this returns
    EXPECT_EQ(kit->ISceneMgr()->getCount(), scenes - 1);
}

TEST_F(SceneFollow, TargetsThatAreNotNumbersNeverMoveTheCamera) {
    World w = build("nan", SCM_SNAP, params(0, 0, 0), 250, 90, 20, 20);
    w.scene->update(0);
    w.target->setPosition(NAN, INFINITY);
    w.scene->update(0);
    float x, y;
    w.scene->getLayerPosition(1, &x, &y);
    EXPECT_EQ(x, 100.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_TRUE(std::isfinite(x));
}

}  // namespace
