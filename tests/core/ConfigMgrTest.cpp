// The configuration manager: the screen registry, the per-frame screen work of the main loop and
// the audio output on SDL's dummy audio driver.
#include "support/TestSupport.h"

#include <SDL3/SDL.h>
#include <SDL3_mixer/SDL_mixer.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <limits>
#include <vector>

#include "core/ScreenPrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;

namespace {

class ConfigMgrTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        config = kit->IConfigMgr();
        // Windows present without OpenGL: Mesa, once unloaded, leaves allocations behind that the
        // leak checker would blame on the test.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    // A shown screen on the software renderer, so pixels read back exactly.
    Screen* shownScreen(int id, int w, int h) {
        Screen* s = config->get(id);
        EXPECT_NE(s, nullptr);
        if (!s) return nullptr;
        EXPECT_TRUE(s->setDriver(CRD_SOFTWARE));
        EXPECT_TRUE(s->setSize(w, h));
        EXPECT_TRUE(s->show());
        return s;
    }
    ConfigMgr* config = nullptr;
};

// ---- the screen registry

TEST_F(ConfigMgrTest, CreateFollowsTheNameRules) {
    EXPECT_EQ(config->getCount(), 1);
    ASSERT_NE(config->get(0), nullptr);
    EXPECT_EQ(config->get(0), config->get(0x04000000));
    EXPECT_EQ(config->get(0)->getName(), "default");
    const std::string long63(63, 's');
    struct Case {
        const char* label;
        std::string name;
        int expected;
    } cases[] = {
        {"empty", "", -511},
        {"reserved", "@ov8/screen", -511},
        {"second", "second", 0x04000001},
        {"in use", "second", -255},
        {"default in use", "default", -255},
        {"63 characters", long63, 0x04000002},
        {"cut to 63 collides", long63 + "x", -255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(config->create(c.name.c_str()), c.expected);
    }
    EXPECT_EQ(config->getCount(), 3);
    EXPECT_EQ(countOf(logText(), "\n[ConfigMgr] Warning: couldn't create new screen 'second' as its name is already in use.\n"),
              1u);
    EXPECT_EQ(config->get(0x04000099), nullptr);
    EXPECT_EQ(config->get(static_cast<SDL_Window*>(nullptr)), nullptr);
}

TEST_F(ConfigMgrTest, RenameRules) {
    const int id = config->create("menu");
    EXPECT_EQ(config->setName(id, ""), -511);
    EXPECT_EQ(config->setName(id, "#x"), -511);
    EXPECT_EQ(config->setName(id, "default"), -255);
    EXPECT_EQ(config->setName(id, "menu"), -255);
    EXPECT_EQ(config->setName(0x04000077, "other"), -1791);
    EXPECT_EQ(config->setName(id, "hud"), 0);
    EXPECT_EQ(config->get(id)->getName(), "hud");
    EXPECT_EQ(countOf(logText(), "\n[ConfigMgr] Warning: couldn't modify the screen name to 'default' as it is already in use.\n"),
              1u);
}

TEST_F(ConfigMgrTest, CloseOneOrAllScreens) {
    const int second = config->create("second");
    Screen* shown = shownScreen(second, 64, 48);
    ASSERT_NE(shown, nullptr);
    SDL_Window* window = shown->getWindow();
    EXPECT_EQ(config->get(window), shown);
    EXPECT_TRUE(config->close(second));
    EXPECT_FALSE(config->close(second));
    EXPECT_EQ(config->get(second), nullptr);
    EXPECT_EQ(SDL_GetWindowID(window), 0u);  // the window went with its screen

    config->create("third");
    // Every screen goes, the default one too, and a new "default" takes the next ID.
    EXPECT_TRUE(config->close(0));
    EXPECT_EQ(config->getCount(), 1);
    EXPECT_EQ(config->get(0), nullptr);
    Screen* fresh = config->get(0x04000003);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getName(), "default");
    EXPECT_EQ(fresh->status(), 0);
}

TEST_F(ConfigMgrTest, ResetZeroForgetsEverythingResetOneOnlyTheScreens) {
    config->mtfriendly = 5;
    ASSERT_TRUE(config->audioSetMasterGain(0.5f));
    ASSERT_TRUE(config->audioSetTagGain(ATT_SFX, 0.25f));
    ASSERT_TRUE(config->audioSetDriver(CAD_DISABLED));
    config->create("extra");
    ASSERT_NE(shownScreen(0, 64, 48), nullptr);

    EXPECT_EQ(config->reset(1), 0x04000002);
    EXPECT_EQ(config->getCount(), 1);
    EXPECT_EQ(config->get(0x04000002)->getName(), "default");
    EXPECT_EQ(config->mtfriendly, 5);
    EXPECT_FLOAT_EQ(config->audioGetMasterGain(), 0.5f);
    EXPECT_EQ(config->audioGetDriver(), CAD_DISABLED);

    // The new default screen is screen 0 again.
    EXPECT_EQ(config->reset(0), 0x04000000);
    EXPECT_EQ(config->getCount(), 1);
    ASSERT_NE(config->get(0), nullptr);
    EXPECT_EQ(config->get(0), config->get(0x04000000));
    EXPECT_EQ(config->get(0)->getName(), "default");
    EXPECT_EQ(config->mtfriendly, 0);
    EXPECT_FLOAT_EQ(config->audioGetMasterGain(), 1.0f);
    EXPECT_FLOAT_EQ(config->audioGetTagGain(ATT_SFX), 1.0f);
    EXPECT_EQ(config->audioGetDriver(), CAD_DEFAULT);
}

TEST_F(ConfigMgrTest, AScreenIDIsNeverHandedOutAgain) {
    // An ID the application still holds must not come to name a later screen, whichever way the
    // screens were replaced; only reset(0) gives its new default screen the first ID back, so that
    // screen 0 is the default screen again. Each step gives the ID of the new default screen.
    std::vector<int> held = {config->create("extra")};
    struct Step {
        const char* what;
        bool firstIdBack;
        std::function<int()> run;
    };
    const Step steps[] = {
        {"reset(0)", true, [&] { return config->reset(0); }},
        {"reset(1)", false, [&] { return config->reset(1); }},
        {"close(0)", false,
         [&] {
             if (!config->close(0)) return -1;
             const int probe = config->create("probe");
             held.push_back(probe);
             return probe - 1;
         }},
        {"reset(0) again", true, [&] { return config->reset(0); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int fresh = step.run();
        ASSERT_GT(fresh, 0);
        ASSERT_NE(config->get(fresh), nullptr);
        EXPECT_EQ(config->get(fresh)->getName(), "default");
        EXPECT_EQ(fresh == 0x04000000, step.firstIdBack);
        EXPECT_EQ(config->get(0) == config->get(fresh), step.firstIdBack);
        // A screen made after the step takes no ID of before either.
        const int later = config->create("later");
        ASSERT_GT(later, 0);
        for (int old : held) {
            if (old == fresh + 1) continue;  // the probe made after close(0)
            EXPECT_NE(fresh, old) << std::hex << "ID 0x" << old << " handed out again";
            EXPECT_NE(later, old) << std::hex << "ID 0x" << old << " handed out again";
            EXPECT_EQ(config->get(old), nullptr) << std::hex << "0x" << old;
        }
        if (!step.firstIdBack) held.push_back(fresh);
        held.push_back(later);
    }
}

// An opaque image of one colour, w x h.
int solidImage(const char* name, int w, int h, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return -1;
    SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGBA(s, r, g, b, 255));
    const int id = Main::Instance()->IImageMgr()->loadFromSurface(s, name);
    SDL_DestroySurface(s);
    return id;
}

TEST_F(ConfigMgrTest, AfterResetZeroTargetZeroDrawsOnTheNewDefaultScreen) {
    // A scene with an image layer and a second image, both drawn on the start-up screen first, so
    // the textures they made for it go with that screen.
    const int extra = config->create("extra");
    Scene* scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create("level", 0));
    ASSERT_NE(scene, nullptr);
    const int layer = scene->createLayer("back", SLT_IMAGE, -1, 0, 0);
    ASSERT_GT(layer, 0);
    ASSERT_TRUE(scene->accessLayerImage(layer)->setImage(solidImage("red", 320, 200, 255, 0, 0)));
    ASSERT_TRUE(scene->setLayerFeatures(layer, SLF_RENDER, true));
    Image* blue = kit->IImageMgr()->get(solidImage("blue", 8, 8, 0, 0, 255));
    ASSERT_NE(blue, nullptr);
    SDL_FRect corner{0, 0, 8, 8};
    ASSERT_NE(shownScreen(0, 320, 200), nullptr);
    ASSERT_EQ(scene->render(0, 0), 0);
    ASSERT_EQ(blue->render(0, nullptr, &corner), 0);

    const int freshId = config->reset(0);
    EXPECT_EQ(freshId, 0x04000000);
    Screen* fresh = config->get(freshId);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getName(), "default");
    EXPECT_EQ(fresh->status(), 0);  // a new screen, not shown yet
    EXPECT_EQ(config->get(0), fresh);
    ASSERT_EQ(shownScreen(freshId, 320, 200), fresh);
    fresh->clear(0, 0, 0, 255);
    EXPECT_EQ(scene->render(0, 0), 0);
    EXPECT_EQ(blue->render(0, nullptr, &corner), 0);
    SDL_Renderer* renderer = fresh->getRenderer();
    ASSERT_NE(renderer, nullptr);
    const SDL_Color back = OrvalithTest::readPixel(renderer, 100, 100);
    const SDL_Color front = OrvalithTest::readPixel(renderer, 3, 3);
    EXPECT_EQ(std::vector<int>({back.r, back.g, back.b}), std::vector<int>({255, 0, 0}));
    EXPECT_EQ(std::vector<int>({front.r, front.g, front.b}), std::vector<int>({0, 0, 255}));

    // The screen made before the reset went with it, and its ID stays its own.
    EXPECT_EQ(config->get(extra), nullptr);
    for (const char* name : {"a", "b", "c"}) {
        const int id = config->create(name);
        EXPECT_GT(id, extra) << name;
    }
    EXPECT_EQ(config->get(extra), nullptr);
}

TEST_F(ConfigMgrTest, ResetZeroReleasesAnOpenMixer) {
    ASSERT_TRUE(config->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    ASSERT_NE(config->audioGetMixer(), nullptr);
    kit->IAudioTrackMgr()->create("music");
    config->reset(0);
    EXPECT_EQ(config->audioGetMixer(), nullptr);
    EXPECT_FALSE(config->audioStatus(nullptr, nullptr, nullptr));
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_EQ(kit->IAudioTrackMgr()->getCount(), 0);
    // And it opens again.
    EXPECT_TRUE(config->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
}

// ---- the per-frame work of the main loop

struct Calls {
    int count = 0;
    int lastArg = -1;
    int result = 0;
};

int record(int endsLogicRun, void* data) {
    auto* calls = static_cast<Calls*>(data);
    ++calls->count;
    calls->lastArg = endsLogicRun;
    return calls->result;
}

TEST_F(ConfigMgrTest, CallbacksOfHiddenScreensRunButOnlyShownScreensPresent) {
    EXPECT_EQ(config->renderCallback(1), -1);  // no callback anywhere

    Calls shownCalls, hiddenCalls, idleCalls;
    shownCalls.result = 11;
    hiddenCalls.result = 22;
    idleCalls.result = 33;
    Screen* shown = shownScreen(0, 64, 48);
    Screen* hidden = shownScreen(config->create("hidden"), 64, 48);
    Screen* idle = config->get(config->create("idle"));  // never shown
    ASSERT_TRUE(hidden->hide());
    shown->setRenderCallback(record, &shownCalls);
    hidden->setRenderCallback(record, &hiddenCalls);
    idle->setRenderCallback(record, &idleCalls);

    const int result = config->renderCallback(1);
    EXPECT_TRUE(result == 11 || result == 22 || result == 33);  // the last one called, in map order
    for (const Calls* c : {&shownCalls, &hiddenCalls, &idleCalls}) {
        EXPECT_EQ(c->count, 1);
        EXPECT_EQ(c->lastArg, 1);
    }
    EXPECT_EQ(config->render(), 0);
    EXPECT_EQ(config->render(), 0);
    EXPECT_EQ(shown->impl()->renderedFrames, 2u);
    EXPECT_EQ(hidden->impl()->renderedFrames, 0u);
    EXPECT_EQ(idle->impl()->renderedFrames, 0u);

    // Removing the callback removes the call.
    idle->setRenderCallback(nullptr, nullptr);
    config->renderCallback(0);
    EXPECT_EQ(idleCalls.count, 1);
    EXPECT_EQ(shownCalls.lastArg, 0);
}

struct Closer {
    int victim = 0;
    int calls = 0;
};

int closeAScreen(int, void* data) {
    auto* closer = static_cast<Closer*>(data);
    ++closer->calls;
    Main::Instance()->IConfigMgr()->close(closer->victim);
    return 0;
}

TEST_F(ConfigMgrTest, ACallbackMayCloseScreensWhileTheyAreCalled) {
    // Each callback closes another screen, possibly one still waiting for its call, or itself.
    Closer a, b, c;
    const int idA = config->create("a"), idB = config->create("b"), idC = config->create("c");
    a.victim = idB;
    b.victim = idA;
    c.victim = idC;
    config->get(idA)->setRenderCallback(closeAScreen, &a);
    config->get(idB)->setRenderCallback(closeAScreen, &b);
    config->get(idC)->setRenderCallback(closeAScreen, &c);
    config->renderCallback(0);
    EXPECT_EQ(a.calls + b.calls, 1);  // whichever ran first closed the other
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(config->get(idC), nullptr);
    EXPECT_EQ(config->getCount(), 2);

    // Closing everything (which makes a new default screen) from inside a callback.
    Closer all;
    all.victim = 0;
    config->get(0)->setRenderCallback(closeAScreen, &all);
    config->renderCallback(0);
    EXPECT_EQ(all.calls, 1);
    EXPECT_EQ(config->getCount(), 1);
}

// The ID reset(0) gave the new default screen: 0x04000000 again, screen 0.
int newDefaultScreen = 0;

int resetTheManager(int, void* data) {
    ++*static_cast<int*>(data);
    newDefaultScreen = Main::Instance()->IConfigMgr()->reset(0);
    return newDefaultScreen > 0 ? 0 : -1;
}

TEST_F(ConfigMgrTest, ACallbackMayResetTheManagerWhileTheFrameLoopRuns) {
    // Two screens with callbacks: the loop has more to call after the reset, through the main
    // loop's step as well as directly.
    for (const bool throughMainLoop : {false, true}) {
        SCOPED_TRACE(throughMainLoop ? "Main::update" : "renderCallback");
        int calls = 0, laterCalls = 0;
        newDefaultScreen = 0;
        ASSERT_NE(config->get(0), nullptr);  // after the first round: the screen the reset made
        config->get(0)->setRenderCallback(resetTheManager, &calls);
        config->get(config->create("later"))->setRenderCallback(resetTheManager, &laterCalls);
        if (throughMainLoop)
            EXPECT_EQ(kit->update(nullptr), 0);  // no rates: a tick and a render
        else
            config->renderCallback(0);
        EXPECT_EQ(calls + laterCalls, 1);  // the other screen went with the reset
        EXPECT_EQ(config->getCount(), 1);
        EXPECT_EQ(newDefaultScreen, 0x04000000);
        ASSERT_NE(config->get(0), nullptr);
        EXPECT_EQ(config->get(0)->getName(), "default");
        EXPECT_EQ(config->renderCallback(0), -1);  // the new default screen has no callback
    }
}

TEST_F(ConfigMgrTest, TextInputFollowsOnlyShownScreens) {
    Screen* shown = shownScreen(0, 64, 48);
    Screen* hidden = shownScreen(config->create("hidden"), 64, 48);
    ASSERT_TRUE(hidden->hide());
    EXPECT_EQ(config->screenTextInput(true), 0);
    EXPECT_TRUE(SDL_TextInputActive(shown->getWindow()));
    EXPECT_FALSE(SDL_TextInputActive(hidden->getWindow()));
    EXPECT_EQ(config->screenTextInput(false), 0);
    EXPECT_FALSE(SDL_TextInputActive(shown->getWindow()));
}

struct Painter {
    Uint8 r, g, b;
    int screenId;
    int calls = 0;
    int endsRun = 0;
};

int paint(int endsLogicRun, void* data) {
    auto* p = static_cast<Painter*>(data);
    ++p->calls;
    if (endsLogicRun) ++p->endsRun;
    Main::Instance()->IConfigMgr()->get(p->screenId)->clear(p->r, p->g, p->b, 255);
    return 0;
}

// The colour at the centre of the screen.
void expectScreenColour(Screen* s, const Painter& p) {
    SDL_Surface* shot = s->getSnapshot();
    ASSERT_NE(shot, nullptr) << SDL_GetError();
    Uint8 r = 0, g = 0, b = 0, a = 0;
    ASSERT_TRUE(SDL_ReadSurfacePixel(shot, shot->w / 2, shot->h / 2, &r, &g, &b, &a));
    EXPECT_EQ(r, p.r);
    EXPECT_EQ(g, p.g);
    EXPECT_EQ(b, p.b);
    SDL_DestroySurface(shot);
}

// Calls the main-loop step until it renders a frame (at most 500 calls), passing SDL's own events
// (the new windows report themselves) by; counts the fixed-rate logic steps handed out meanwhile.
bool stepToFrame(Main* kit, int* logicSteps) {
    SDL_Event event;
    for (int i = 0; i < 500; ++i) {
        const int r = kit->update(&event);
        if (event.type == OV8_EVENT_TYPE && event.user.code == EC_RENDERED) return true;
        if (r == 0) ++*logicSteps;
    }
    return false;
}

TEST_F(ConfigMgrTest, TheMainLoopRendersTwoScreensWithTheEndOfRunFlag) {
    const int secondId = config->create("second");
    Screen* first = shownScreen(0, 64, 48);
    Screen* second = shownScreen(secondId, 80, 60);
    Painter red{200, 10, 10, 0x04000000}, blue{10, 10, 200, secondId};
    first->setRenderCallback(paint, &red);
    second->setRenderCallback(paint, &blue);

    // Without rates every step ticks and renders: no frame ends a run of ticks.
    int logicSteps = 0;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(stepToFrame(kit, &logicSteps));
    EXPECT_EQ(red.calls, 3);
    EXPECT_EQ(blue.calls, 3);
    EXPECT_EQ(red.endsRun + blue.endsRun, 0);
    EXPECT_EQ(first->impl()->renderedFrames, 3u);
    EXPECT_EQ(second->impl()->renderedFrames, 3u);
    expectScreenColour(first, red);
    expectScreenColour(second, blue);

    // With a logic rate, the frame after a run of due ticks carries the flag on both screens.
    ASSERT_TRUE(kit->ITimer()->init(TS_RESET));
    ASSERT_TRUE(kit->ITimer()->setRate(0, 100));
    SDL_Delay(50);
    logicSteps = 0;
    ASSERT_TRUE(stepToFrame(kit, &logicSteps));
    EXPECT_GE(logicSteps, 1);
    EXPECT_EQ(red.calls, 4);
    EXPECT_EQ(red.endsRun, 1);
    EXPECT_EQ(blue.endsRun, 1);
    EXPECT_EQ(first->impl()->renderedFrames, 4u);
    EXPECT_EQ(second->impl()->renderedFrames, 4u);

    // A hidden screen is called back but not presented.
    ASSERT_TRUE(second->hide());
    ASSERT_TRUE(stepToFrame(kit, &logicSteps));
    EXPECT_EQ(blue.calls, 5);
    EXPECT_EQ(first->impl()->renderedFrames, 5u);
    EXPECT_EQ(second->impl()->renderedFrames, 4u);
}

// ---- the audio output

TEST_F(ConfigMgrTest, AudioOpensWithTheDefaultsAndClosesAgain) {
    ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_FALSE(config->audioStatus(nullptr, nullptr, nullptr));
    EXPECT_EQ(config->audioGetDriverInUse(), nullptr);

    ASSERT_TRUE(config->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    ASSERT_NE(config->audioGetMixer(), nullptr);
    eConfigAudioFreq freq = CAF_DEFAULT;
    eConfigAudioSample sample = CAS_DEFAULT;
    eConfigAudioMode mode = CAM_DEFAULT;
    ASSERT_TRUE(config->audioStatus(&freq, &sample, &mode));
    EXPECT_EQ(freq, CAF_44100);
    EXPECT_EQ(sample, CAS_S16);
    EXPECT_EQ(mode, CAM_STEREO);
    EXPECT_TRUE(config->audioStatus(nullptr, nullptr, nullptr));
    ASSERT_NE(config->audioGetDriverInUse(), nullptr);
    EXPECT_STREQ(config->audioGetDriverInUse(), "dummy");

    config->info(-1);
    const std::string text = logText();
    EXPECT_NE(text.find("Driver 'dummy' - 44100Hz - 16bits - Stereo\n"), std::string::npos);
    EXPECT_NE(text.find("Master gain 1.00 - Music gain 1.00 - SFX gain 1.00 - Voice gain 1.00 - Custom gain 1.00\n"),
              std::string::npos);

    EXPECT_TRUE(config->audioClose());
    EXPECT_EQ(config->audioGetMixer(), nullptr);
    EXPECT_FALSE(config->audioStatus(&freq, nullptr, nullptr));
    EXPECT_EQ(config->audioGetDriverInUse(), nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_TRUE(config->audioClose());  // closing a closed output is fine
}

TEST_F(ConfigMgrTest, ADisabledDriverNeverTouchesSDL) {
    ASSERT_TRUE(config->audioSetDriver(CAD_DISABLED));
    EXPECT_FALSE(config->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_EQ(config->audioGetMixer(), nullptr);
}

TEST_F(ConfigMgrTest, AMissingAudioDriverFailsCleanlyAndTheDefaultRecovers) {
    EXPECT_FALSE(config->audioSetDriver(static_cast<eConfigAudioDriver>(3)));
    EXPECT_FALSE(config->audioSetDriver(static_cast<eConfigAudioDriver>(-2)));
    EXPECT_EQ(config->audioGetDriver(), CAD_DEFAULT);

    ASSERT_TRUE(config->audioSetDriver(CAD_WASAPI));  // not a driver of this system
    EXPECT_FALSE(config->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    EXPECT_EQ(countOf(logText(), "\n[ConfigMgr] Error: couldn't initialize SDL audio subsystem ("), 1u);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_EQ(config->audioGetMixer(), nullptr);

    // Back on the default driver SDL chooses again.
    ASSERT_TRUE(config->audioSetDriver(CAD_DEFAULT));
    EXPECT_TRUE(config->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    EXPECT_STREQ(config->audioGetDriverInUse(), "dummy");
}

TEST_F(ConfigMgrTest, ABadFormatLeavesTheOutputClosed) {
    EXPECT_FALSE(config->audioInit(CAF_DEFAULT, static_cast<eConfigAudioSample>(0x1234), CAM_DEFAULT));
    EXPECT_EQ(countOf(logText(), "\n[ConfigMgr] Error: couldn't create mixer device ("), 1u);
    EXPECT_EQ(config->audioGetMixer(), nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_TRUE(config->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
}

TEST_F(ConfigMgrTest, TheDriverChangesOnlyWhileClosed) {
    ASSERT_TRUE(config->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    EXPECT_TRUE(config->audioSetDriver(CAD_DISABLED));
    EXPECT_EQ(config->audioGetDriver(), CAD_DEFAULT);
    config->audioClose();
    EXPECT_TRUE(config->audioSetDriver(CAD_DISABLED));
    EXPECT_EQ(config->audioGetDriver(), CAD_DISABLED);
}

TEST_F(ConfigMgrTest, GainsAreClampedAndReachTheMixer) {
    struct Case {
        float set;
        float stored;
    } cases[] = {{3.5f, 2.0f}, {-1.0f, 0.0f}, {0.75f, 0.75f}, {2.0f, 2.0f}, {std::numeric_limits<float>::infinity(), 2.0f}};
    // Before opening the values are only stored; opening applies the master gain.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_TRUE(config->audioSetMasterGain(c.set));
        EXPECT_FLOAT_EQ(config->audioGetMasterGain(), c.stored);
    }
    ASSERT_TRUE(config->audioSetMasterGain(0.5f));
    ASSERT_TRUE(config->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    EXPECT_FLOAT_EQ(MIX_GetMixerGain(config->audioGetMixer()), 0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_TRUE(config->audioSetMasterGain(c.set));
        EXPECT_FLOAT_EQ(config->audioGetMasterGain(), c.stored);
        EXPECT_FLOAT_EQ(MIX_GetMixerGain(config->audioGetMixer()), c.stored);
    }
    EXPECT_FALSE(config->audioSetMasterGain(std::nanf("")));
    EXPECT_FLOAT_EQ(config->audioGetMasterGain(), 2.0f);

    struct TagCase {
        int tag;
        float set;
        int readTag;
        float read;
    } tags[] = {
        {ATT_MUSIC, 0.1f, ATT_MUSIC, 0.1f}, {ATT_SFX, 2.5f, ATT_SFX, 2.0f},    {ATT_VOICE, -3.0f, ATT_VOICE, 0.0f},
        {ATT_CUSTOM, 0.4f, ATT_CUSTOM, 0.4f}, {16, 0.5f, ATT_CUSTOM, 0.5f},     {16, 0.5f, 16, 1.0f},
    };
    for (const TagCase& t : tags) {
        SCOPED_TRACE(t.tag);
        EXPECT_TRUE(config->audioSetTagGain(static_cast<eAudioTrackTag>(t.tag), t.set));
        EXPECT_FLOAT_EQ(config->audioGetTagGain(static_cast<eAudioTrackTag>(t.readTag)), t.read);
    }
    EXPECT_FLOAT_EQ(config->audioGetTagGain(ATT_MUSIC), 0.1f);  // other tags untouched
    EXPECT_FALSE(config->audioSetTagGain(ATT_MUSIC, std::nanf("")));
    EXPECT_FLOAT_EQ(config->audioGetTagGain(ATT_MUSIC), 0.1f);

    config->info(-1);
    EXPECT_NE(logText().find("Master gain 2.00 - Music gain 0.10 - SFX gain 2.00 - Voice gain 0.00 - Custom gain 0.50\n"),
              std::string::npos);
}

TEST_F(ConfigMgrTest, ReopeningClosesEveryTrackFirst) {
    ASSERT_TRUE(config->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    AudioTrackMgr* tracks = kit->IAudioTrackMgr();
    ASSERT_GT(tracks->create("music"), 0);
    ASSERT_GT(tracks->create("jump"), 0);
    ASSERT_TRUE(config->audioInit(CAF_48000, CAS_DEFAULT, CAM_DEFAULT));
    EXPECT_EQ(tracks->getCount(), 0);
    EXPECT_TRUE(config->audioStatus(nullptr, nullptr, nullptr));

    ASSERT_GT(tracks->create("voice"), 0);
    config->audioClose();
    EXPECT_EQ(tracks->getCount(), 0);
}

TEST_F(ConfigMgrTest, TheApplicationsOwnAudioSurvivesAudioClose) {
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    ASSERT_TRUE(config->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    ASSERT_TRUE(config->audioClose());
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    // Still usable: the application can open a device of its own.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr);
    EXPECT_NE(device, 0u) << SDL_GetError();
    if (device) SDL_CloseAudioDevice(device);

    // Failing to open keeps it too.
    EXPECT_FALSE(config->audioInit(CAF_DEFAULT, CAS_DEFAULT, static_cast<eConfigAudioMode>(200)));
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);

    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

// ---- state dump and shut-down

TEST_F(ConfigMgrTest, InfoDescribesSystemScreensAndAudio) {
    config->mtfriendly = 3;
    config->create("second");
    ASSERT_EQ(config->info(-1), 1);
    std::string text = logText();
    EXPECT_NE(text.find("\n[Configuration Manager] Info:\n"), std::string::npos);
    EXPECT_NE(text.find("- Multithread friendly: enabled (3)\n"), std::string::npos);
    EXPECT_NE(text.find("- Available renderer drivers:\n"), std::string::npos);
    EXPECT_NE(text.find("'software'\n"), std::string::npos);
    EXPECT_NE(text.find("- Available audio drivers:\n"), std::string::npos);
    EXPECT_NE(text.find("Audio output is not initialized.\n"), std::string::npos);
    EXPECT_EQ(text.find("- Screen id"), std::string::npos);

    ASSERT_EQ(config->info(0x04000001), 1);
    text = logText();
    EXPECT_NE(text.find("- Screen id 0x4000001 'second': \n"), std::string::npos);
    EXPECT_EQ(text.find("- Screen id 0x4000000"), std::string::npos);
    ASSERT_EQ(config->info(0), 1);
    EXPECT_NE(logText().find("- Screen id 0x4000000 'default': \n"), std::string::npos);
}

TEST_F(ConfigMgrTest, ShutDownReportsLeftoversAndClosesTheAudio) {
    config->create("left1");
    config->create("left2");
    ASSERT_NE(shownScreen(0, 32, 24), nullptr);
    ASSERT_TRUE(config->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    Main::Terminate();
    const std::string text = logText();
    EXPECT_EQ(countOf(text, "\n[ConfigMgr] Warning: your application has left 2 elements opened.\n"), 1u);
    EXPECT_EQ(countOf(text, "\n[ConfigMgr] Warning: audio subsystem is still opened, closing it now.\n"), 1u);
    // The log runs at LL_TRACE, so the leftovers are dumped too.
    EXPECT_NE(text.find("- Screen id 0x4000002 'left2': \n"), std::string::npos);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

}  // namespace
