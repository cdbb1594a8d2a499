// The scene's update and render passes: codes, contexts, interpolation, shake, the drawn
// background, animated tiles, layers or scenes closed from inside a pass, and the order the
// layers are updated and drawn in.
#include "support/TestSupport.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <functional>
#include <vector>

#include "scene/SceneLayerTilePrivate.h"
#include "scene/SceneObjectPrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

Position at(float v) { return {v, PH_NONE}; }

// An application's object layer that records what each pass handed it.
class Recorder : public SceneLayerObject {
public:
    explicit Recorder(const char* name) : SceneLayerObject(name, 0) { setSize(4000, 4000); }
    int update(Scene*, SceneLayerContext& c) override {
        updates.push_back(c);
        return updateResult;
    }
    int render(Scene*, SceneLayerContext& c) override {
        renders.push_back(c);
        fractions.push_back(Main::Instance()->getLogicTime());
        return renderResult;
    }
    std::vector<SceneLayerContext> updates, renders;
    std::vector<float> fractions;
    int updateResult = 0, renderResult = 0;
};

enum Mover { IN_HOOK, BEFORE_UPDATE, AFTER_UPDATE };

// Moves 10 pixels right per logic step where it is told to, and records where frames draw it.
class Walker : public SceneObject {
public:
    explicit Walker(Mover mover) : mover(mover) {}
    void update(Scene*, SceneLayerContext&) override {
        if (mover == IN_HOOK) setPosition(getX() + 10.0f, getY());
    }
    int render(Scene*, SceneLayerContext& c) override {
        drawnX.push_back(c.object.objectX);
        return 0;
    }
    const Mover mover;
    std::vector<float> drawnX;
};

class ScenePasses : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_TRUE(kit->ITimer()->init(TS_RESET));
        ASSERT_TRUE(kit->ITimer()->setRate(0, 60));
        scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create("level", 0));
    }
    // Shows the default screen (software renderer) cleared to black.
    Screen* showScreen() {
        Screen* screen = kit->IConfigMgr()->get(0);
        EXPECT_TRUE(screen->setDriver(CRD_SOFTWARE));
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        EXPECT_TRUE(screen->setSize(200, 120));
        EXPECT_TRUE(screen->show());
        screen->clear(0, 0, 0, 255);
        return screen;
    }
    // Runs the main loop until it leaves part of a logic period in its accumulator (the fraction
    // renders interpolate with), for at most about two seconds; that fraction.
    float leaveAFractionOfALogicPeriod() {
        SDL_Event e;
        for (int i = 0; i < 2000; ++i) {
            kit->update(&e);
            const float a = kit->getLogicTime();
            if (a > 0.2f && a < 0.8f) return a;
            SDL_Delay(1);
        }
        return kit->getLogicTime();
    }
    int addRecorder(Recorder*& out, const char* name, unsigned int features) {
        out = new (std::nothrow) Recorder(name);
        const int id = scene->addLayer(out, -1);
        scene->setLayerFeatures(id, static_cast<eSceneLayerFeature>(features), true);
        return id;
    }
    Scene* scene = nullptr;
};

TEST_F(ScenePasses, UpdateCodesContextAndAnimatedTiles) {
    auto* set = new (std::nothrow) Scene::PIMPL::TileSet();
    Scene::PIMPL::AnimatedTiles anim;
    anim.frameTileIDs = {0, 1, 2};
    anim.frameDurations = {2, 2, 2};
    set->animations[0] = anim;
    scene->impl()->tileSets.push_back(set);
    SDL_Delay(5);
    kit->ITimer()->update();
    // No slots at all: 0, and the animations still advance, one frame per call at most.
    EXPECT_EQ(scene->update(0), 0);
    EXPECT_EQ(set->animations[0].currentFrame, 1);
    EXPECT_EQ(scene->update(0), 0);
    EXPECT_EQ(set->animations[0].currentFrame, 1);  // the timer has not moved on
    scene->createLayer("a", SLT_OBJECT, 3, 0, 0);
    EXPECT_EQ(scene->update(5), -1791);
    EXPECT_EQ(scene->update(4), -1791);
    SDL_Delay(5);
    kit->ITimer()->update();
    EXPECT_EQ(scene->update(-7), 0);
    EXPECT_EQ(set->animations[0].currentFrame, 2);

    Recorder* r = nullptr;
    const int id = addRecorder(r, "rec", SLF_UPDATE);
    Recorder* paused = nullptr;
    addRecorder(paused, "paused", SLF_UPDATE | SLF_PAUSE);
    Recorder* off = nullptr;
    addRecorder(off, "off", 0);
    scene->setLayerAlphaMod(id, 77);
    scene->setLayerPosition(id, at(12), at(34));
    r->updateResult = -42;
    EXPECT_EQ(scene->update(0), -42);
    EXPECT_EQ(scene->update(id), -42);
    EXPECT_EQ(scene->update(3), 0);  // only the plain object layer "a"
    ASSERT_EQ(r->updates.size(), 2u);
    EXPECT_TRUE(paused->updates.empty());
    EXPECT_TRUE(off->updates.empty());
    const SceneLayerContext& c = r->updates[0];
    EXPECT_EQ(c.layerID, id);
    EXPECT_EQ(c.layerType, SLT_OBJECT);
    EXPECT_EQ(c.viewport.w, 320);
    EXPECT_EQ(c.positionX, 12.0f);
    EXPECT_EQ(c.originY, 34.0f);
    EXPECT_EQ(c.interpolation, 1.0f);
    EXPECT_FLOAT_EQ(c.deltaTime, 1.0f / 60.0f);
    EXPECT_EQ(c.targetID, 0);
    EXPECT_EQ(c.alpha, 77);
    EXPECT_EQ(c.snapMode, 0);
    scene->setSnapMode(1);
    EXPECT_EQ(scene->getSnapMode(), 1);
    scene->update(id);
    EXPECT_EQ(r->updates.back().snapMode, 1);
}

TEST_F(ScenePasses, UpdateShiftsPositionsAndJumpsAreNotInterpolated) {
    Recorder* r = nullptr;
    const int id = addRecorder(r, "rec", SLF_UPDATE);
    const SceneLayer::PIMPL& l = *scene->impl()->layerAt(id)->impl();
    scene->setLayerPosition(id, at(100), at(0));
    scene->update(0);
    EXPECT_EQ(l.prevX, 0.0f);
    EXPECT_EQ(l.logicX, 100.0f);
    scene->setLayerPosition(id, at(110), at(0));
    scene->update(0);
    EXPECT_EQ(l.prevX, 100.0f);
    EXPECT_EQ(l.logicX, 110.0f);
    // A snapped camera move copies the live position into both.
    EXPECT_TRUE(scene->setCameraPosition(id, 500, 7, true));
    EXPECT_TRUE(l.resetInterpolation);
    scene->update(0);
    EXPECT_EQ(l.prevX, 500.0f);
    EXPECT_EQ(l.logicX, 500.0f);
    EXPECT_EQ(l.prevY, 7.0f);
    EXPECT_FALSE(l.resetInterpolation);
    // A paused layer keeps all four equal.
    scene->setLayerFeatures(id, SLF_PAUSE, true);
    scene->impl()->layerAt(id)->impl()->posX = 900;
    scene->update(0);
    EXPECT_EQ(l.prevX, 900.0f);
    EXPECT_EQ(l.renderX, 900.0f);
}

TEST_F(ScenePasses, RenderRefusesBadScreensWithoutTouchingTheClip) {
    Screen* screen = showScreen();
    SDL_Rect clip = {1, 2, 30, 40};
    screen->setClipRect(&clip);
    EXPECT_EQ(scene->render(0, 0x05000000), -511);
    EXPECT_EQ(scene->render(0, 0x04000077), -1790);
    scene->createLayer("a", SLT_OBJECT, 2, 0, 0);
    EXPECT_EQ(scene->render(3, 0), -1791);
    SDL_Rect now = {};
    EXPECT_TRUE(screen->getClipRect(&now));
    EXPECT_EQ(now.x, 1);
    EXPECT_EQ(now.w, 30);
    // A pass restores the clip it found, or none.
    EXPECT_EQ(scene->render(0, 0), 0);
    EXPECT_TRUE(screen->getClipRect(&now));
    EXPECT_EQ(now.h, 40);
    screen->setClipRect(nullptr);
    EXPECT_EQ(scene->render(0, screen->getID()), 0);
    EXPECT_FALSE(screen->isClipRectEnabled());
}

TEST_F(ScenePasses, RenderDrawsBetweenTheLastTwoLogicPositions) {
    showScreen();
    Recorder* smooth = nullptr;
    const int s = addRecorder(smooth, "smooth", SLF_RENDER | SLF_SMOOTHSCROLL);
    Recorder* plain = nullptr;
    const int p = addRecorder(plain, "plain", SLF_RENDER);
    Recorder* still = nullptr;
    const int q = addRecorder(still, "still", SLF_RENDER | SLF_SMOOTHSCROLL);
    Recorder* hidden = nullptr;
    const int h = addRecorder(hidden, "hidden", SLF_RENDER);
    scene->setLayerAlphaMod(h, 0);
    for (int id : {s, p, q, h}) scene->setLayerParallaxRatio(id, 0.0f, 0.0f);
    for (float x : {100.0f, 110.0f}) {
        scene->setLayerPosition(s, at(x), at(2 * x));
        scene->setLayerPosition(p, at(x), at(0));
        scene->setLayerPosition(h, at(x), at(0));
        scene->setLayerPosition(q, at(40.0f + x / 10000.0f), at(0));  // moves by less than 0.01
        scene->update(0);
    }
    // A request after the last update is drawn only after the next one.
    scene->setLayerPosition(s, at(900), at(0));
    leaveAFractionOfALogicPeriod();
    ASSERT_EQ(scene->render(0, 0), 0);
    ASSERT_EQ(smooth->renders.size(), 1u);
    const float a = smooth->fractions[0];
    EXPECT_GT(a, 0.0f);
    const SceneLayerContext& c = smooth->renders[0];
    EXPECT_FLOAT_EQ(c.positionX, 100.0f + 10.0f * a);
    EXPECT_FLOAT_EQ(c.positionY, 200.0f + 20.0f * a);
    EXPECT_EQ(c.originX, c.positionX);
    EXPECT_FLOAT_EQ(c.interpolation, a);
    EXPECT_EQ(c.deltaTime, 0.0f);
    EXPECT_EQ(scene->impl()->layerAt(s)->impl()->renderX, c.positionX);
    EXPECT_EQ(plain->renders[0].positionX, 110.0f);
    EXPECT_EQ(plain->renders[0].interpolation, 1.0f);
    EXPECT_EQ(still->renders[0].positionX, 40.011f);
    EXPECT_TRUE(hidden->renders.empty());
    EXPECT_EQ(scene->impl()->layerAt(h)->impl()->renderX, 0.0f);
    // Layer results: the first negative one.
    plain->renderResult = -9;
    EXPECT_EQ(scene->render(0, 0), -9);
    EXPECT_EQ(scene->render(s, 0), 0);
}

// A snapped camera jump is in no frame drawn before the next update; from that update on it is
// drawn at its new place, with no frame in between, while a move without snap glides there.
TEST_F(ScenePasses, ASnappedCameraJumpIsDrawnFromTheNextUpdateWithoutInterpolation) {
    showScreen();
    Recorder* r = nullptr;
    const int id = addRecorder(r, "camera", SLF_UPDATE | SLF_RENDER | SLF_SMOOTHSCROLL);
    for (float x : {100.0f, 110.0f}) {
        scene->setLayerPosition(id, at(x), at(0));
        scene->update(0);
    }
    leaveAFractionOfALogicPeriod();
    EXPECT_TRUE(scene->setCameraPosition(id, 500, 7, true));
    ASSERT_EQ(scene->render(0, 0), 0);  // before the update: still between 100 and 110
    scene->update(0);
    ASSERT_EQ(scene->render(0, 0), 0);  // after it: the new place, not a point on the way
    EXPECT_TRUE(scene->setCameraPosition(id, 900, 7, false));
    scene->update(0);
    ASSERT_EQ(scene->render(0, 0), 0);
    ASSERT_EQ(r->renders.size(), 3u);
    const float a = r->fractions[0];
    ASSERT_GT(a, 0.0f);
    ASSERT_LT(a, 1.0f);
    EXPECT_FLOAT_EQ(r->renders[0].positionX, 100.0f + 10.0f * a);
    EXPECT_EQ(r->renders[0].positionY, 0.0f);
    EXPECT_EQ(r->fractions[1], a);
    EXPECT_EQ(r->renders[1].positionX, 500.0f);
    EXPECT_EQ(r->renders[1].positionY, 7.0f);
    EXPECT_FLOAT_EQ(r->renders[2].positionX, 500.0f + 400.0f * a);
}

TEST_F(ScenePasses, BackgroundIsFilledInsideTheEffectiveViewportOnly) {
    Screen* screen = showScreen();
    SDL_Rect view = {10, 20, 100, 50};
    scene->setViewport(&view);
    scene->setBackgroundColor(0xFF0000FF);
    ASSERT_EQ(scene->render(0, 0), 0);
    SDL_Surface* shot = screen->getSnapshot();
    ASSERT_NE(shot, nullptr);
    auto pixel = [&](int x, int y) {
        Uint8 r, g, b, a;
        SDL_ReadSurfacePixel(shot, x, y, &r, &g, &b, &a);
        return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
    };
    EXPECT_EQ(pixel(10, 20), 0xFF0000u);
    EXPECT_EQ(pixel(109, 69), 0xFF0000u);
    EXPECT_EQ(pixel(110, 20), 0u);
    EXPECT_EQ(pixel(9, 25), 0u);
    EXPECT_EQ(pixel(50, 70), 0u);
    SDL_DestroySurface(shot);
}

TEST_F(ScenePasses, CameraShakeDecaysAndEnds) {
    showScreen();
    Recorder* r = nullptr;
    const int id = addRecorder(r, "rec", SLF_RENDER);
    const SceneLayer::PIMPL& l = *scene->impl()->layerAt(id)->impl();
    EXPECT_TRUE(scene->setCameraShake(id, 10, 0, 5));
    EXPECT_FALSE(l.shakeActive);
    EXPECT_FALSE(scene->setCameraShake(9, 10, 500, 5));
    ASSERT_TRUE(scene->setCameraShake(id, 10, 500, 5));
    EXPECT_TRUE(l.shakeActive);
    const uint64_t start = l.shakeStart;
    bool moved = false;
    for (int i = 0; i < 40 && l.shakeActive; ++i) {
        // The render reads the clock after this, so its shake is at most the amplitude here, however
        // long the thread waits in between.
        const uint64_t before = kit->ITimer()->getTicksNow();
        scene->render(0, 0);
        const SceneLayerContext& c = r->renders.back();
        const float elapsed = static_cast<float>(before - start);
        const float bound = 10.0f * std::exp(-5.0f * elapsed / 500.0f) + 1e-4f;
        EXPECT_LE(std::fabs(c.positionX), bound);
        EXPECT_LE(std::fabs(c.positionY), bound);
        moved = moved || c.positionX != 0.0f || c.positionY != 0.0f;
        EXPECT_EQ(l.renderX, 0.0f);  // the shake is not stored
        SDL_Delay(25);
    }
    EXPECT_TRUE(moved);
    EXPECT_FALSE(l.shakeActive);
    EXPECT_GE(kit->ITimer()->getTicksNow() - start, 500u);
    scene->render(0, 0);
    EXPECT_EQ(r->renders.back().positionX, 0.0f);
    EXPECT_TRUE(scene->setCameraShake(id, 3, 100, -1));
    EXPECT_EQ(l.shakeDecay, 0.0f);
    EXPECT_TRUE(scene->clearCameraShake(id));
    EXPECT_EQ(l.shakeDecay, 5.0f);
    EXPECT_EQ(l.shakeSeed, 0u);
}

// ---- Layers and scenes closed from inside a pass ---------------------------------------------------

Scene* hookScene = nullptr;
int hookTarget = 0;
int hookCalls = 0;

void closeOwnLayer(const SceneLayerContext& c) {
    ++hookCalls;
    EXPECT_TRUE(hookScene->closeLayer(c.layerID));
    // The slot is empty at once; the layer itself lives until the pass ends.
    EXPECT_EQ(hookScene->accessLayerTile(c.layerID), nullptr);
}

void closeAnotherLayer(const SceneLayerContext&) {
    ++hookCalls;
    hookScene->closeLayer(hookTarget);
}

void clearScene(const SceneLayerContext&) {
    ++hookCalls;
    hookScene->clear();
}

void closeOwnScene(const SceneLayerContext& c) {
    ++hookCalls;
    hookScene->closeLayer(c.layerID);
    const int before = Main::Instance()->ISceneMgr()->getCount();
    EXPECT_TRUE(Main::Instance()->ISceneMgr()->close(hookScene->getID()));
    // It leaves the manager at once.
    EXPECT_EQ(Main::Instance()->ISceneMgr()->getCount(), before - 1);
    EXPECT_EQ(Main::Instance()->ISceneMgr()->get(hookScene->getID()), nullptr);
    // Its name goes with it.
    const int namesake = Main::Instance()->ISceneMgr()->create(hookScene->getName(), 0);
    EXPECT_GT(namesake, 0);
    Main::Instance()->ISceneMgr()->close(namesake);
}

// A tile layer of empty cells with Update and Render.
int emptyTiles(Scene* s, const char* name) {
    const int id = s->createLayer(name, SLT_TILE, -1, 4, 4);
    s->accessLayerTile(id)->setCellWidth(8);
    s->accessLayerTile(id)->setCellHeight(8);
    s->setLayerFeatures(id, SLF_RENDER, true);
    return id;
}

TEST_F(ScenePasses, AHookClosesItsOwnLayerDuringUpdateAndRender) {
    showScreen();
    hookScene = scene;
    hookCalls = 0;
    const int a = emptyTiles(scene, "a");
    const int b = emptyTiles(scene, "b");
    Recorder* after = nullptr;
    const int c = addRecorder(after, "after", SLF_UPDATE | SLF_RENDER);
    scene->setLayerOnUpdateEnd(a, closeOwnLayer);
    scene->setLayerOnRenderEnd(b, closeOwnLayer);
    EXPECT_EQ(scene->update(0), 0);
    EXPECT_EQ(scene->accessLayerTile(a), nullptr);
    EXPECT_EQ(after->updates.size(), 1u);
    EXPECT_EQ(scene->render(0, 0), 0);
    EXPECT_EQ(scene->accessLayerTile(b), nullptr);
    EXPECT_EQ(after->renders.size(), 1u);
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(scene->getLayerCount(SLT_NONE), 3);
    EXPECT_EQ(scene->getLayerType(c), SLT_OBJECT);
}

TEST_F(ScenePasses, AHookClosesALaterLayerOrClearsTheScene) {
    hookScene = scene;
    hookCalls = 0;
    const int a = emptyTiles(scene, "a");
    Recorder* later = nullptr;
    hookTarget = addRecorder(later, "later", SLF_UPDATE);
    scene->setLayerOnUpdateEnd(a, closeAnotherLayer);
    EXPECT_EQ(scene->update(0), 0);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(scene->getLayerType(hookTarget), SLT_NONE);  // closed before its turn: not updated
    Recorder* more = nullptr;
    addRecorder(more, "more", SLF_UPDATE);
    scene->setLayerOnUpdateEnd(a, clearScene);
    EXPECT_EQ(scene->update(0), 0);
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(scene->getLayerCount(SLT_TILE), 0);
    EXPECT_EQ(scene->getLayerCount(SLT_OBJECT), 0);
}

TEST_F(ScenePasses, AHookClosesItsOwnSceneDuringUpdateAndRender) {
    showScreen();
    hookCalls = 0;
    for (const bool inRender : {false, true}) {
        SCOPED_TRACE(inRender ? "render" : "update");
        hookScene = kit->ISceneMgr()->get(kit->ISceneMgr()->create(inRender ? "r" : "u", 0));
        const int a = emptyTiles(hookScene, "a");
        emptyTiles(hookScene, "b");
        if (inRender)
            hookScene->setLayerOnRenderEnd(a, closeOwnScene);
        else
            hookScene->setLayerOnUpdateEnd(a, closeOwnScene);
        EXPECT_EQ(inRender ? hookScene->render(0, 0) : hookScene->update(0), 0);
    }
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(kit->ISceneMgr()->getCount(), 1);  // the fixture's scene
}

// ---- Draw order -------------------------------------------------------------------------------------

// The IDs of the Noted layers in the order the passes reached them.
std::vector<int> updated, drawn;

// An application's layer that notes every pass reaching it and may run a hook once, in its next
// update.
class Noted : public Recorder {
public:
    Noted() : Recorder("noted") {}
    int update(Scene* s, SceneLayerContext& c) override {
        updated.push_back(c.layerID);
        if (hook) {
            const std::function<void()> run = std::move(hook);
            hook = nullptr;
            run();
        }
        return Recorder::update(s, c);
    }
    int render(Scene* s, SceneLayerContext& c) override {
        drawn.push_back(c.layerID);
        return Recorder::render(s, c);
    }
    std::function<void()> hook;
};

void noteUpdate(const SceneLayerContext& c) { updated.push_back(c.layerID); }
void noteDraw(const SceneLayerContext& c) { drawn.push_back(c.layerID); }

class DrawOrder : public ScenePasses {
protected:
    void SetUp() override {
        ScenePasses::SetUp();
        updated.clear();
        drawn.clear();
    }
    Noted* addNoted(int layerID) {
        auto* layer = new (std::nothrow) Noted();
        const int id = scene->addLayer(layer, layerID);
        EXPECT_GT(id, 0);
        scene->setLayerFeatures(id, SLF_RENDER, true);
        return layer;
    }
    std::vector<int> frame() {
        updated.clear();
        drawn.clear();
        EXPECT_EQ(scene->update(0), 0);
        EXPECT_EQ(scene->render(0, 0), 0);
        EXPECT_EQ(updated, drawn);
        return updated;
    }
};

TEST_F(DrawOrder, LayersMadeInCodeAreUpdatedAndDrawnLowerIDsFirst) {
    showScreen();
    // Made in the order 3, 1, 5, the lowest free slot (2), 4.
    for (const int id : {3, 1, 5, -1, 4}) addNoted(id);
    EXPECT_EQ(frame(), (std::vector<int>{1, 2, 3, 4, 5}));
    // Closed and made again, or filled by an imported image, a slot draws where its ID says.
    EXPECT_TRUE(scene->closeLayer(3));
    EXPECT_EQ(frame(), (std::vector<int>{1, 2, 4, 5}));
    addNoted(3);
    EXPECT_TRUE(scene->closeLayer(2));
    SDL_Surface* pixels = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_RGBA32);
    SDL_FillSurfaceRect(pixels, nullptr, SDL_MapSurfaceRGBA(pixels, 10, 20, 30, 255));
    const int image = kit->IImageMgr()->loadFromSurface(pixels, "picture");
    SDL_DestroySurface(pixels);
    ASSERT_EQ(scene->importLayerFromImage(2, image, "picture", 0, 0, 100.0f, -1), 0);
    scene->setLayerFeatures(2, SLF_RENDER, true);
    scene->setLayerOnUpdateEnd(2, noteUpdate);
    scene->setLayerOnRenderEnd(2, noteDraw);
    EXPECT_EQ(frame(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(DrawOrder, LayersAHookCreatesTakePartFromTheNextPass) {
    showScreen();
    Noted* two = addNoted(2);
    addNoted(4);
    // One lands below the layer whose hook makes it, one above it.
    two->hook = [this] {
        addNoted(1);
        addNoted(3);
    };
    EXPECT_EQ(scene->update(0), 0);
    EXPECT_EQ(updated, (std::vector<int>{2, 4}));
    EXPECT_EQ(frame(), (std::vector<int>{1, 2, 3, 4}));
    // A layer that replaces itself, and one that replaces a layer not reached yet: each new one
    // waits for the next pass, the closed ones are not reached any more.
    Noted* three = static_cast<Noted*>(scene->impl()->layerAt(3));
    three->hook = [this] {
        EXPECT_TRUE(scene->closeLayer(3));
        addNoted(3);
        EXPECT_TRUE(scene->closeLayer(4));
        addNoted(4);
    };
    updated.clear();
    EXPECT_EQ(scene->update(0), 0);
    EXPECT_EQ(updated, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(frame(), (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace

namespace {

// Before its screen is shown a scene renders as usual, into nothing: the passes run and say 0,
// so a game loop started before show() sees no failure, and no window comes up by itself.
TEST_F(ScenePasses, ARenderOnAScreenNotShownYetRunsItsPassesAndDrawsNothing) {
    Recorder* layer = nullptr;
    addRecorder(layer, "early", SLF_RENDER | SLF_UPDATE);
    Screen* screen = kit->IConfigMgr()->get(0);
    ASSERT_NE(screen->status(), 9);
    EXPECT_EQ(scene->update(0), 0);
    EXPECT_EQ(scene->render(0, 0), 0);
    ASSERT_EQ(layer->renders.size(), 1u);
    EXPECT_EQ(layer->renders[0].targetID, 0);
    EXPECT_EQ(screen->getRenderer(), nullptr);
    EXPECT_NE(screen->status(), 9);
}

}  // namespace

// ---- A pass run inside a pass of the same scene ------------------------------------------------

namespace {

// An object whose render hook runs the code it is given, once, and counts its drawings.
class Hooked : public SceneObject {
public:
    Hooked(const char* name, float x) {
        impl()->name = name;
        setSize(10, 10);
        setPosition(x, 10);
    }
    int render(Scene*, SceneLayerContext&) override {
        ++renders;
        if (onRender) {
            const std::function<void()> run = std::move(onRender);
            onRender = nullptr;
            run();
        }
        return 1;
    }
    std::function<void()> onRender;
    int renders = 0;
};

class NestedPasses : public ScenePasses {
protected:
    void SetUp() override {
        ScenePasses::SetUp();
        layerID = scene->createLayer("objects", SLT_OBJECT, -1, 64, 0);
        layer = scene->accessLayerObject(layerID);
        ASSERT_NE(layer, nullptr);
        scene->setLayerFeatures(layerID, static_cast<eSceneLayerFeature>(SLF_UPDATE | SLF_RENDER), true);
    }
    Hooked* add(const char* name, float x) {
        auto* object = new (std::nothrow) Hooked(name, x);
        EXPECT_GT(layer->addObject(object), 0);
        layer->getObjectCount();  // a sync: live from the next pass on
        return object;
    }
    int layerID = 0;
    SceneLayerObject* layer = nullptr;
};

// The trigger callback closes the object whose trigger reports and steps the scene, as a message
// box opened from a trigger does behind itself: the trigger pass goes on with that object.
struct TriggerStep {
    Scene* scene;
    SceneLayerObject* layer;
    int calls = 0;
    int nested = 0;
};

void closeSelfAndStep(const SceneTriggerEvent& e, void* user) {
    auto* step = static_cast<TriggerStep*>(user);
    ++step->calls;
    step->layer->closeObject(e.self->getID());
    for (int i = 0; i < 3; ++i) step->nested += step->scene->update(0) == 0;
}

TEST_F(NestedPasses, ATriggerCallbackStepsTheSceneAfterClosingItsObject) {
    Hooked* owner = add("owner", 0);
    add("visitor", 5);
    SceneObjectTrigger zone;
    zone.name = "zone";
    zone.shape.aabb = {0, 0, 20, 20};
    // Two triggers: the pass comes back to the owner for the second after the callback.
    ASSERT_TRUE(owner->addTrigger(zone));
    zone.name = "zone2";
    ASSERT_TRUE(owner->addTrigger(zone));
    TriggerStep step{scene, layer};
    owner->setOnTriggerEvent(closeSelfAndStep, &step);
    const int ownerID = owner->getID();
    EXPECT_EQ(scene->update(0), 0);
    // The outer pass goes on with the closed owner: its second trigger reports as well.
    EXPECT_EQ(step.calls, 2);
    EXPECT_EQ(step.nested, 6);  // the nested updates ran
    // Gone once the outer update ended.
    EXPECT_EQ(layer->getObjectByID(ownerID), nullptr);
    EXPECT_EQ(layer->getObjectCount(), 1);
    EXPECT_EQ(scene->update(0), 0);
    EXPECT_EQ(step.calls, 2);
}

TEST_F(NestedPasses, ARenderHookStepsTheSceneAfterClosingAnObjectDrawnLater) {
    Hooked* first = add("first", 10);
    Hooked* later = add("later", 40);
    const int laterID = later->getID();
    int nested = 0;
    first->onRender = [&] {
        EXPECT_EQ(layer->closeObject(laterID), 1);
        for (int i = 0; i < 3; ++i) nested += scene->update(0) == 0;
    };
    EXPECT_EQ(scene->render(0, 0), 0);
    EXPECT_EQ(nested, 3);
    EXPECT_EQ(first->renders, 1);
    EXPECT_EQ(layer->getObjectByID(laterID), nullptr);
    // The next update deletes it; later frames draw only the first object.
    EXPECT_EQ(scene->update(0), 0);
    EXPECT_EQ(scene->render(0, 0), 0);
    EXPECT_EQ(first->renders, 2);
    EXPECT_EQ(layer->getObjectCount(), 1);
}

// Where a frame draws a scene object between logic steps: only a layer with SLF_SMOOTHSCROLL
// interpolates, from the place the layer's update found the object at to its place now. An object
// moved in its own update hook (or after the scene's update) is drawn between its last two
// positions; one moved before the scene's update, as a main loop moving it first does, is drawn
// at its logic positions.
TEST_F(ScenePasses, OnlyASmoothLayerDrawsBetweenWhereItsUpdateFoundAnObjectAndWhereItIs) {
    showScreen();
    struct Case {
        bool smooth;
        Mover mover;
        bool between;  // drawn at 110 + 10 * fraction; else at 120, its last logic position
    };
    const Case cases[] = {
        {true, IN_HOOK, true},         {true, BEFORE_UPDATE, false},  {true, AFTER_UPDATE, true},
        {false, IN_HOOK, false},       {false, BEFORE_UPDATE, false}, {false, AFTER_UPDATE, false},
    };
    const int smooth = scene->createLayer("smooth", SLT_OBJECT, -1, 64, 0);
    const int plain = scene->createLayer("plain", SLT_OBJECT, -1, 64, 0);
    for (int id : {smooth, plain}) {
        scene->accessLayerObject(id)->setSize(1000, 1000);
        ASSERT_TRUE(scene->setLayerFeatures(id, SLF_RENDER, true));
    }
    ASSERT_TRUE(scene->setLayerFeatures(smooth, SLF_SMOOTHSCROLL, true));
    std::vector<Walker*> walkers;
    for (const Case& c : cases) {
        Walker* w = new (std::nothrow) Walker(c.mover);
        w->setSize(8, 8);
        w->setPosition(100, 20.0f * float(walkers.size()));
        ASSERT_GT(scene->accessLayerObject(c.smooth ? smooth : plain)->addObject(w), 0);
        walkers.push_back(w);
    }
    // A lookup outside the update pass takes the queued objects in: both steps see them.
    for (int id : {smooth, plain}) ASSERT_EQ(scene->accessLayerObject(id)->getObjectCount(), 3);
    for (int step = 0; step < 2; ++step) {
        for (Walker* w : walkers)
            if (w->mover == BEFORE_UPDATE) w->setPosition(w->getX() + 10.0f, w->getY());
        ASSERT_EQ(scene->update(0), 0);
        for (Walker* w : walkers)
            if (w->mover == AFTER_UPDATE) w->setPosition(w->getX() + 10.0f, w->getY());
    }
    const float a = leaveAFractionOfALogicPeriod();
    ASSERT_GT(a, 0.0f);
    ASSERT_LT(a, 1.0f);
    ASSERT_EQ(scene->render(0, 0), 0);
    for (size_t i = 0; i < walkers.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        Walker* w = walkers[i];
        EXPECT_EQ(w->getX(), 120.0f);
        ASSERT_EQ(w->drawnX.size(), 1u);
        if (cases[i].between) {
            EXPECT_FLOAT_EQ(w->drawnX[0], 110.0f + 10.0f * a);
            EXPECT_GT(w->drawnX[0], 110.0f);
            EXPECT_LT(w->drawnX[0], 120.0f);
        } else {
            EXPECT_EQ(w->drawnX[0], 120.0f);
        }
    }
    EXPECT_TRUE(kit->ISceneMgr()->close(scene->getID()));
}

}  // namespace
