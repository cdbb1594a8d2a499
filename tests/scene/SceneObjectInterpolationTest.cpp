// Where a frame draws a scene object between logic steps: only a layer with SLF_SMOOTHSCROLL
// interpolates, from the place the layer's update found the object at to its place now. An object
// moved in its own update hook (or after the scene's update) is drawn between its last two
// positions; one moved before the scene's update, as a main loop moving it first does, is drawn
// at its logic positions.
#include "support/TestSupport.h"

#include <SDL3/SDL.h>

#include <vector>

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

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

class SceneObjectInterpolation : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_TRUE(kit->ITimer()->init(TS_RESET));
        ASSERT_TRUE(kit->ITimer()->setRate(0, 60));
        Screen* screen = kit->IConfigMgr()->get(0);
        ASSERT_TRUE(screen->setDriver(CRD_SOFTWARE));
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        ASSERT_TRUE(screen->setSize(200, 120));
        ASSERT_TRUE(screen->show());
        scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create("walk", 0));
        ASSERT_NE(scene, nullptr);
    }
    // Runs the main loop until it leaves part of a logic period in its accumulator (the fraction
    // frames interpolate with), for at most about two seconds; that fraction.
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
    Scene* scene = nullptr;
};

TEST_F(SceneObjectInterpolation, OnlyASmoothLayerDrawsBetweenWhereItsUpdateFoundAnObjectAndWhereItIs) {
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
