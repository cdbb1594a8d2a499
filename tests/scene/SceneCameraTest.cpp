// Layer positions, linked layers, the camera step of the update, the effective viewport and the
// coordinate conversions.
#include "support/EditorPicture.h"
#include "support/TestSupport.h"

#include <cmath>
#include <string>
#include <vector>

#include "graphics/CursorPrivate.h"
#include "scene/SceneLayerTilePrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;

namespace {

Position at(float v) { return {v, PH_NONE}; }

class SceneCamera : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_TRUE(kit->ITimer()->init(TS_RESET));
        ASSERT_TRUE(kit->ITimer()->setRate(60, 60));
        scene = newScene("level");
    }
    Scene* newScene(const char* name) {
        Scene* s = kit->ISceneMgr()->get(kit->ISceneMgr()->create(name, 0));
        SDL_Rect view = {0, 0, 320, 200};
        s->setViewport(&view);
        return s;
    }
    // A tile layer of columns x rows cells of 10 pixels, all empty (so its tiles validate), with
    // Update and Render.
    static int tileLayer(Scene* s, const char* name, int columns, int rows) {
        const int id = s->createLayer(name, SLT_TILE, -1, columns, rows);
        SceneLayerTile* tiles = s->accessLayerTile(id);
        tiles->setCellWidth(10);
        tiles->setCellHeight(10);
        s->setLayerFeatures(id, SLF_RENDER, true);
        return id;
    }
    static float posX(Scene* s, int id) {
        float x = NAN;
        s->getLayerPosition(id, &x, nullptr);
        return x;
    }
    static float posY(Scene* s, int id) {
        float y = NAN;
        s->getLayerPosition(id, nullptr, &y);
        return y;
    }
    Scene* scene = nullptr;
};

TEST_F(SceneCamera, PositionRequestCodesAndHelpers) {
    const int tiles = tileLayer(scene, "world", 100, 48);   // 1000 x 480
    const int notReady = scene->createLayer("unready", SLT_TILE, -1, 4, 4);
    scene->accessLayerTile(notReady)->setCellValue(0, 0, 9);
    const int image = scene->createLayer("image", SLT_IMAGE, -1, 0, 0);
    const int objects = scene->createLayer("objects", SLT_OBJECT, 6, 0, 0);
    scene->accessLayerObject(objects)->setSize(400, 300);
    const struct {
        const char* label;
        int layerID;
        Position x, y;
        int expected;
        float x1, y1;  // position of the tile layer afterwards
    } cases[] = {
        {"ID 0", 0, at(5), at(5), -1791, 0, 0},
        {"past the end", 7, at(5), at(5), -1791, 0, 0},
        {"empty slot", 5, at(5), at(5), -1790, 0, 0},
        {"tiles not validated", notReady, at(5), at(5), -254, 0, 0},
        {"image without size", image, at(5), at(5), -255, 0, 0},
        {"absolute", tiles, at(100), at(20), 1, 100, 20},
        {"same place", tiles, at(100), at(20), 0, 100, 20},
        {"keep X", tiles, {7, PH_KEEP}, at(30), 1, 100, 30},
        {"clamped low", tiles, at(-50), {0, PH_KEEP}, 1, 0, 30},
        {"clamped high", tiles, at(5000), at(5000), 1, 680, 280},
        {"centre", tiles, {0, PH_CENTER}, {0, PH_CENTER}, 1, 340, 140},
        {"left and top", tiles, {5, PH_LEFT}, {6, PH_TOP}, 1, 5, 6},
        {"right and bottom", tiles, {-10, PH_RIGHT}, {-20, PH_BOTTOM}, 1, 670, 260},
        {"top on X acts as left", tiles, {3, PH_TOP}, {0, PH_KEEP}, 1, 3, 260},
        {"not a number", tiles, at(NAN), at(INFINITY), 0, 3, 260},
        // The object layer is not clamped; the tile layer follows it as a linked layer.
        {"object layer unclamped", objects, at(-70), at(9000), 1, 0, 280},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(scene->setLayerPosition(c.layerID, c.x, c.y), c.expected);
        EXPECT_EQ(posX(scene, tiles), c.x1);
        EXPECT_EQ(posY(scene, tiles), c.y1);
    }
    EXPECT_EQ(posX(scene, objects), -70.0f);
    EXPECT_EQ(posY(scene, objects), 9000.0f);
    float x = 1, y = 1;
    EXPECT_EQ(scene->getLayerPosition(0, &x, &y), -1791);
    EXPECT_EQ(scene->getLayerPosition(5, &x, &y), -1790);
    EXPECT_EQ(countOf(logText(), "[Scene] Trace: layer 'world' with ID '1' changed X position to '100.00' value(Request)\n"),
              1u);
    // A paused layer does not move.
    scene->setLayerFeatures(tiles, SLF_PAUSE, true);
    EXPECT_EQ(scene->setLayerPosition(tiles, at(50), at(50)), 0);
    EXPECT_EQ(posX(scene, tiles), 0.0f);
}

TEST_F(SceneCamera, RequestsTakeTheLayerOutOfCameraControlOnlyWhenItMoves) {
    const int tiles = tileLayer(scene, "world", 100, 48);
    scene->setCameraMode(tiles, SCM_SMOOTH);
    EXPECT_EQ(scene->setLayerPosition(tiles, at(0), at(0)), 0);
    EXPECT_EQ(scene->getCameraMode(tiles), SCM_SMOOTH);
    EXPECT_EQ(scene->setLayerPosition(tiles, at(10), at(0)), 1);
    EXPECT_EQ(scene->getCameraMode(tiles), SCM_MANUAL);
    scene->setCameraMode(tiles, SCM_DEADZONE);
    EXPECT_TRUE(scene->setCameraPosition(tiles, 10, 0, false));  // no move, still manual now
    EXPECT_EQ(scene->getCameraMode(tiles), SCM_MANUAL);
    EXPECT_FALSE(scene->setCameraPosition(9, 10, 0, false));
}

TEST_F(SceneCamera, LinkedLayersFollowAtTheRatioOfTheirParallax) {
    const int driver = tileLayer(scene, "driver", 200, 40);         // 2000 x 400
    const int half = scene->createLayer("half", SLT_OBJECT, -1, 0, 0);  // unclamped
    scene->setLayerParallaxRatio(half, 0.5f, 0.25f);
    const int none = scene->createLayer("none", SLT_OBJECT, -1, 0, 0);
    scene->setLayerParallaxRatio(none, 0.0f, 0.0f);
    const int cam = scene->createLayer("camera", SLT_OBJECT, -1, 0, 0);
    scene->setCameraMode(cam, SCM_SMOOTH);
    const int small = tileLayer(scene, "small", 36, 20);            // 360 x 200: max X 40
    scene->setLayerParallaxRatio(small, 0.5f, 1.0f);

    EXPECT_EQ(scene->setLayerPosition(driver, at(100), at(40)), 1);
    EXPECT_EQ(posX(scene, half), 50.0f);
    EXPECT_EQ(posY(scene, half), 10.0f);
    EXPECT_EQ(posX(scene, none), 0.0f);
    EXPECT_EQ(posX(scene, cam), 0.0f);
    EXPECT_EQ(posX(scene, small), 40.0f);  // wanted 50, clamped
    const std::string warning =
        "[Scene] Warning: linked layer clamp on axis X. Driver 'driver'(ID 1) requested follower 'small'(ID 5)=50.00 "
        "but was clamped to 40.00. Check layer sizes/repeat flags/camera authority.\n";
    EXPECT_EQ(countOf(logText(), warning), 1u);
    EXPECT_EQ(countOf(logText(), "[Scene] Trace: layer 'half' with ID '2' changed X position to '50.00' value(Cascade)\n"),
              1u);
    // Once per driver, follower and axis.
    EXPECT_EQ(scene->setLayerPosition(driver, at(120), at(40)), 1);
    EXPECT_EQ(posX(scene, half), 60.0f);
    EXPECT_EQ(countOf(logText(), "[Scene] Warning: linked layer clamp"), 1u);
    // A driver with ratio 0 on an axis drags nobody on it.
    scene->setLayerParallaxRatio(driver, 0.0f, 1.0f);
    EXPECT_EQ(scene->setLayerPosition(driver, at(300), at(0)), 1);
    EXPECT_EQ(posX(scene, half), 60.0f);
    EXPECT_EQ(posY(scene, half), 0.0f);
    EXPECT_EQ(scene->impl()->clampWarnings.size(), 1u);
}

// One camera run: the layer's X and Y after each of n updates.
std::vector<std::pair<float, float>> run(Scene* s, int layerID, int n) {
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(s->update(0), 0);
        float x, y;
        s->getLayerPosition(layerID, &x, &y);
        out.emplace_back(x, y);
    }
    return out;
}

TEST_F(SceneCamera, AutoscrollSmoothsSnapsAndClampsDeterministically) {
    const struct {
        const char* label;
        float speedX, speedY, damping;
        bool clamp, loopX;
        SDL_FRect* bounds;
        int steps;
        float x, y;  // after the steps
    } cases[] = {
        // 120 px/s at 60 steps per second: 2 px per step, no smoothing.
        {"plain", 120, 0, 0, true, false, nullptr, 10, 20.0f, 0.0f},
        // 600 px/s with damping 5: k = 1 - e^(-5/60); one step moves 10 k.
        {"smoothed one step", 600, 0, 5, true, false, nullptr, 1, 0.7995560f, 0.0f},
        // Smoothed by 2 k = 0.16 px, but within 3 px of the goal: lands on it.
        {"snapped", 120, 60, 5, true, false, nullptr, 1, 2.0f, 1.0f},
        // The 1000 x 480 world in a 320 x 200 view: X at most 680, Y at most 280.
        {"clamped", 6000, 6000, 0, true, false, nullptr, 10, 680.0f, 280.0f},
        {"no clamp on a looping axis", 6000, 6000, 0, true, true, nullptr, 10, 1000.0f, 280.0f},
        {"clamp off", -60, 0, 0, false, false, nullptr, 3, 0.0f, 0.0f},
        {"negative speed clamped at 0", -60, -60, 0, true, false, nullptr, 3, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::pair<float, float>> runs[2];
        for (int r = 0; r < 2; ++r) {
            Scene* s = newScene(("autoscroll" + std::to_string(r)).c_str());
            const int id = tileLayer(s, "world", 100, 48);
            if (c.loopX) s->setLayerFeatures(id, SLF_LOOPX, true);
            SDL_Rect view = {0, 0, 320, 200};
            s->setViewport(&view);
            SceneCameraParams p{};
            s->getCameraParams(id, &p);
            p.speedX = c.speedX;
            p.speedY = c.speedY;
            p.damping = c.damping;
            p.clamp = c.clamp;
            ASSERT_TRUE(s->setCameraParams(id, p));
            ASSERT_TRUE(s->setCameraMode(id, SCM_AUTOSCROLL));
            runs[r] = run(s, id, c.steps);
            kit->ISceneMgr()->close(s->getID());
        }
        EXPECT_NEAR(runs[0].back().first, c.x, 1e-4f * (1.0f + std::fabs(c.x)));
        EXPECT_NEAR(runs[0].back().second, c.y, 1e-4f * (1.0f + std::fabs(c.y)));
        // Bit for bit the same on a second run.
        EXPECT_EQ(runs[0], runs[1]);
    }
}

TEST_F(SceneCamera, ExplicitBoundsLimitTheCamera) {
    const int id = tileLayer(scene, "world", 100, 48);
    SDL_FRect bounds = {50, 10, 400, -5};
    ASSERT_TRUE(scene->setCameraBounds(id, &bounds));
    SDL_FRect back;
    ASSERT_TRUE(scene->getCameraBounds(id, &back));
    EXPECT_EQ(back.h, 0.0f);
    SceneCameraParams p{};
    scene->getCameraParams(id, &p);
    p.speedX = -600;
    p.speedY = 600;
    scene->setCameraParams(id, p);
    scene->setCameraMode(id, SCM_AUTOSCROLL);
    scene->update(0);
    // min (50, 10); max (max(50, 50 + 400 - 320), max(10, 10 + 0 - 200)) = (130, 10).
    EXPECT_EQ(posX(scene, id), 50.0f);
    EXPECT_EQ(posY(scene, id), 10.0f);
    p.speedX = 6000;
    scene->setCameraParams(id, p);
    scene->update(0);
    EXPECT_EQ(posX(scene, id), 130.0f);
    EXPECT_TRUE(scene->setCameraBounds(id, nullptr));
    EXPECT_FALSE(scene->getCameraBounds(id, &back));
    EXPECT_FALSE(scene->getCameraBounds(id, nullptr));
}

// What Scene.h promises of a new layer's camera, and where it then puts a followed target: its
// centre at the viewport's centre, the camera kept inside the layer.
TEST_F(SceneCamera, ANewLayerHasTheDocumentedDefaults) {
    const int id = tileLayer(scene, "world", 100, 48);  // 1000 x 480 under a 320 x 200 viewport
    EXPECT_EQ(scene->getCameraMode(id), SCM_MANUAL);
    SceneCameraParams p{};
    ASSERT_TRUE(scene->getCameraParams(id, &p));
    const float want[] = {0, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f};
    const float got[] = {p.deadzoneX, p.deadzoneY, p.deadzoneW, p.deadzoneH, p.speedX, p.speedY, p.damping,
                         p.targetAnchorX, p.targetAnchorY, p.screenAnchorX, p.screenAnchorY};
    for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
    EXPECT_TRUE(p.clamp);
    SDL_FRect bounds;
    EXPECT_FALSE(scene->getCameraBounds(id, &bounds)) << "a new layer has explicit bounds";

    const int actors = scene->createLayer("actors", SLT_OBJECT, -1, 1000, 0);
    scene->accessLayerObject(actors)->setSize(1000, 480);
    SceneObject* target = new (std::nothrow) SceneObject;
    target->setSize(20, 10);
    target->setPosition(500, 440);  // near the layer's foot
    ASSERT_TRUE(scene->setCameraTarget(id, actors, scene->accessLayerObject(actors)->addObject(target)));
    ASSERT_TRUE(scene->setCameraMode(id, SCM_SNAP));
    scene->update(0);
    EXPECT_EQ(posX(scene, id), 500 + 10 - 160.0f);
    EXPECT_EQ(posY(scene, id), 480 - 200.0f) << "clamped: 440 + 5 - 100 would show below the layer";
}

TEST_F(SceneCamera, ParamsAreLimitedAndModesStoredAsGiven) {
    const int id = tileLayer(scene, "world", 10, 10);
    SceneCameraParams p = {1, 2, -3, 4, 5, 6, -7, false, -0.5f, 1.5f, 0.25f, 2.0f};
    ASSERT_TRUE(scene->setCameraParams(id, p));
    SceneCameraParams q{};
    ASSERT_TRUE(scene->getCameraParams(id, &q));
    EXPECT_EQ(q.deadzoneX, 1.0f);
    EXPECT_EQ(q.deadzoneW, 0.0f);
    EXPECT_EQ(q.deadzoneH, 4.0f);
    EXPECT_EQ(q.speedY, 6.0f);
    EXPECT_EQ(q.damping, 0.0f);
    EXPECT_FALSE(q.clamp);
    EXPECT_EQ(q.targetAnchorX, 0.0f);
    EXPECT_EQ(q.targetAnchorY, 1.0f);
    EXPECT_EQ(q.screenAnchorX, 0.25f);
    EXPECT_EQ(q.screenAnchorY, 1.0f);
    EXPECT_FALSE(scene->getCameraParams(id, nullptr));
    EXPECT_FALSE(scene->setCameraParams(0, p));
    // Any mode is stored; one outside 0..5 prints as manual and does not move the camera.
    EXPECT_TRUE(scene->setCameraMode(id, static_cast<eSceneCameraMode>(-3)));
    EXPECT_EQ(scene->getCameraMode(id), static_cast<eSceneCameraMode>(-3));
    EXPECT_EQ(scene->update(0), 0);
    EXPECT_EQ(posX(scene, id), 0.0f);
    EXPECT_EQ(scene->getCameraMode(0), SCM_MANUAL);
    // Without a target a following camera does nothing.
    scene->setCameraMode(id, SCM_SNAP);
    EXPECT_EQ(scene->update(0), 0);
    EXPECT_EQ(posX(scene, id), 0.0f);
    EXPECT_FALSE(scene->setCameraTarget(id, 2, 16384));
    EXPECT_TRUE(scene->setCameraTarget(id, nullptr));
    EXPECT_FALSE(scene->setCameraTarget(9, nullptr));
}

TEST_F(SceneCamera, CoordinateConversions) {
    SDL_Rect view = {10, 20, 320, 200};
    const int id = tileLayer(scene, "world", 100, 48);
    scene->setViewport(&view);
    scene->setLayerPosition(id, at(100), at(50));
    const int hidden = scene->createLayer("hidden", SLT_OBJECT, -1, 0, 0);
    float wx = 0, wy = 0;
    int cx = 0, cy = 0;
    const struct {
        const char* label;
        int sx, sy, layerID;
        bool ok;
        float wx, wy;
    } cases[] = {
        {"inside", 15, 25, id, true, 105, 55},
        {"top-left corner", 10, 20, id, true, 100, 50},
        {"right edge is outside", 330, 25, id, false, 0, 0},
        {"bottom edge is outside", 15, 220, id, false, 0, 0},
        {"left of the view", 9, 25, id, false, 0, 0},
        {"first rendered layer", 15, 25, 0, true, 105, 55},
        {"layer without Render", 15, 25, hidden, false, 0, 0},
        {"no such layer", 15, 25, 7, false, 0, 0},
        {"negative ID", 15, 25, -1, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(scene->screenToWorld(c.sx, c.sy, &wx, &wy, c.layerID), c.ok);
        if (c.ok) {
            EXPECT_EQ(wx, c.wx);
            EXPECT_EQ(wy, c.wy);
        }
    }
    float sx = 0, sy = 0;
    EXPECT_TRUE(scene->worldToScreen(105, 55, &sx, &sy, id));
    EXPECT_EQ(sx, 15.0f);
    EXPECT_EQ(sy, 25.0f);
    EXPECT_TRUE(scene->worldToScreen(-1000, 0, &sx, &sy, hidden));  // no Render or range check
    EXPECT_EQ(sx, -990.0f);
    EXPECT_FALSE(scene->worldToScreen(0, 0, &sx, &sy, 9));
    EXPECT_TRUE(scene->screenToCell(15, 25, &cx, &cy, id));
    EXPECT_EQ(cx, 10);
    EXPECT_EQ(cy, 5);
    // The mouse: the cursor manager's position of the last tick, truncated toward zero.
    kit->ICursorMgr()->impl()->mouseX = 15.9f;
    kit->ICursorMgr()->impl()->mouseY = 25.2f;
    EXPECT_TRUE(scene->mouseToWorld(&wx, &wy, id));
    EXPECT_EQ(wx, 105.0f);
    EXPECT_EQ(wy, 55.0f);
    cx = cy = 0;
    EXPECT_TRUE(scene->mouseToCell(&cx, &cy, id));
    EXPECT_EQ(cx, 10);
    EXPECT_EQ(cy, 5);
    kit->ICursorMgr()->impl()->mouseX = -1.0f;  // no window has the mouse
    EXPECT_FALSE(scene->mouseToWorld(&wx, &wy, id));
    EXPECT_FALSE(scene->screenToCell(15, 25, &cx, &cy, hidden));
    // Cells are floored, not limited to the map: a layer moved left of 0 (looping) gives -1.
    scene->setLayerFeatures(id, SLF_LOOPX, true);
    scene->setLayerPosition(id, at(-25), at(50));
    EXPECT_TRUE(scene->screenToCell(10, 20, &cx, &cy, id));
    EXPECT_EQ(cx, -3);
    EXPECT_EQ(cy, 5);
    // A layer with a camera is preferred for ID 0.
    const int cam = tileLayer(scene, "cam", 100, 48);
    scene->setCameraMode(cam, SCM_SMOOTH);
    EXPECT_TRUE(scene->screenToWorld(10, 20, &wx, &wy, 0));
    EXPECT_EQ(wx, 0.0f);
}

// A 160 x 128 level of 16-pixel cells over which a 16 x 16 image layer lies, hidden as the map
// editor keeps it; its two pictures are the editor's, without and with the hidden layer.
class HiddenLayer : public KitTest {
protected:
    static constexpr int kW = 160, kH = 128, kSpot = 16;
    void SetUp() override {
        KitTest::SetUp();
        if (!OrvalithTest::mapEditorInstalled()) GTEST_SKIP() << OrvalithTest::kNoMapEditor;
        ASSERT_TRUE(OrvalithTest::writePicture(kit, temp.file("ground.png"), 32, 16, [](int x, int y) {
            return SDL_Color{static_cast<Uint8>(x < 16 ? 60 : 200), static_cast<Uint8>(40 + 10 * (y % 16)),
                             static_cast<Uint8>(40 + 10 * (x % 16)), 255};
        }));
        ASSERT_TRUE(OrvalithTest::writePicture(kit, temp.file("spot.png"), kSpot, kSpot, [](int x, int y) {
            return SDL_Color{250, static_cast<Uint8>(15 * x), static_cast<Uint8>(15 * y), 255};
        }));
        std::string cells;
        for (int i = 0; i < (kW / 16) * (kH / 16); ++i) cells += std::string(i ? "," : "") + (i % 3 ? "1" : "2");
        OrvalithTest::writeFile(temp.file("hidden.tmx"), R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" width="10" height="8" tilewidth="16" tileheight="16" infinite="0" nextlayerid="3" nextobjectid="1">
 <tileset firstgid="1" name="ground" tilewidth="16" tileheight="16" tilecount="2" columns="2">
  <image source="ground.png" width="32" height="16"/>
 </tileset>
 <layer id="1" name="ground" width="10" height="8">
  <data encoding="csv">)" + cells + R"(</data>
 </layer>
 <imagelayer id="2" name="spot" visible="0">
  <image source="spot.png" width="16" height="16"/>
 </imagelayer>
</map>
)");
        const std::string tmx = temp.file("hidden.tmx");
        editorImage = OrvalithTest::editorPicture(kit, tmx, temp.file("editor.png"), temp.path());
        ASSERT_GT(editorImage, 0) << OrvalithTest::readFile(temp.file("editor.log"));
        shownImage = OrvalithTest::editorPicture(kit, tmx, temp.file("shown.png"), temp.path(), "--ignore-visibility");
        ASSERT_GT(shownImage, 0) << OrvalithTest::readFile(temp.file("editor.log"));
        renderer = OrvalithTest::showSoftwareScreen(kit, kW, kH);
        ASSERT_NE(renderer, nullptr);
        scene = kit->ISceneMgr()->get(kit->ISceneMgr()->loadFromFile(String(tmx.c_str()), nullptr));
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->getLayerFeatures(2) & SLF_RENDER, 0u);
        SDL_Rect view{0, 0, kW, kH};
        ASSERT_TRUE(scene->setViewport(&view));
    }
    SDL_Surface* editor(int id) { return kit->IImageMgr()->get(id)->getSurface(); }
    // The scene drawn on the screen cleared to black.
    SDL_Surface* drawn() {
        EXPECT_TRUE(kit->IConfigMgr()->get(0)->clear(0, 0, 0, 255));
        EXPECT_EQ(scene->render(0, 0), 0);
        return SDL_RenderReadPixels(renderer, nullptr);
    }
    SDL_Rect effective() {
        SDL_Rect e{};
        EXPECT_TRUE(scene->getViewport(&e));
        return e;
    }
    int editorImage = 0, shownImage = 0;
    SDL_Renderer* renderer = nullptr;
    Scene* scene = nullptr;
};

TEST_F(HiddenLayer, DoesNotCropTheLevelAndCropsItOnceShown) {
    // Hidden, the small layer leaves the view whole: the level draws as the editor draws it.
    SDL_Rect e = effective();
    EXPECT_EQ(e.w, kW);
    EXPECT_EQ(e.h, kH);
    SDL_Surface* shot = drawn();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(OrvalithTest::pictureDifferences(editor(editorImage), shot, {0, 0, kW, kH}, {0, 0, 0, 255}, "hidden"), 0);
    SDL_DestroySurface(shot);

    // Shown, it is a drawn layer that does not repeat: the view is cut to it, and what is drawn
    // there is the editor's picture with the layer shown.
    ASSERT_TRUE(scene->setLayerFeatures(2, SLF_RENDER, true));
    e = effective();
    EXPECT_EQ(e.w, kSpot);
    EXPECT_EQ(e.h, kSpot);
    shot = drawn();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(OrvalithTest::pictureDifferences(editor(shownImage), shot, {0, 0, kSpot, kSpot}, {0, 0, 0, 255}, "shown"),
              0);
    int outside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            SDL_Color c{};
            SDL_ReadSurfacePixel(shot, x, y, &c.r, &c.g, &c.b, &c.a);
            if ((x >= kSpot || y >= kSpot) && (c.r || c.g || c.b)) ++outside;
        }
    EXPECT_EQ(outside, 0) << "pixels drawn outside the cut view";
    SDL_DestroySurface(shot);
    // The same when the application sets the view again.
    SDL_Rect view{0, 0, kW, kH};
    ASSERT_TRUE(scene->setViewport(&view));
    EXPECT_EQ(effective().w, kSpot);

    // Hidden again, the layer gives the view back whole.
    ASSERT_TRUE(scene->setLayerFeatures(2, SLF_RENDER, false));
    e = effective();
    EXPECT_EQ(e.w, kW);
    EXPECT_EQ(e.h, kH);
    shot = drawn();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(OrvalithTest::pictureDifferences(editor(editorImage), shot, {0, 0, kW, kH}, {0, 0, 0, 255}, "hidden again"),
              0);
    SDL_DestroySurface(shot);
}

}  // namespace
