#include "support/GUIInput.h"
#include "support/TestSupport.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "core/FacadeState.h"
#include "core/MainPrivate.h"
#include "net/NetTestSupport.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

struct Renders {
    int calls = 0;
    int endsRun = 0;
    int lastArg = -1;
};

int countRender(int endsLogicRun, void* data) {
    auto* r = static_cast<Renders*>(data);
    ++r->calls;
    r->lastArg = endsLogicRun;
    if (endsLogicRun) ++r->endsRun;
    return 0;
}

class MainLoop : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        kit->IConfigMgr()->get(0)->setRenderCallback(countRender, &renders);
    }
    // One call of the loop step, with the kit's event code it left.
    int step(int* code) {
        SDL_Event e;
        int r = kit->update(&e);
        *code = e.type == OV8_EVENT_TYPE ? e.user.code : -1;
        return r;
    }
    Renders renders;
};

TEST_F(MainLoop, NoRatesEveryCallTicksAndRenders) {
    for (int i = 0; i < 5; ++i) {
        int code;
        EXPECT_EQ(step(&code), 0);
        EXPECT_EQ(code, EC_RENDERED);
    }
    EXPECT_EQ(renders.calls, 5);
    EXPECT_EQ(renders.lastArg, 0);
    EXPECT_FLOAT_EQ(kit->getLogicTime(), 0.0f);
    EXPECT_EQ(kit->getKeyState(SDLK_A), 0);
}

TEST_F(MainLoop, LogicOnlyAfterAStallRunsAClampedBatchThenRenders) {
    Timer* timer = kit->ITimer();
    ASSERT_TRUE(timer->init(TS_RESET));
    ASSERT_TRUE(timer->setRate(0, 60));
    int code;
    // Settle: drain whatever was due since the start.
    for (int i = 0; i < 100 && step(&code) == 0; ++i) {
    }
    renders = Renders();
    SDL_Delay(1000);
    int ticks = 0;
    while (step(&code) == 0 && ticks < 100) ++ticks;
    // 0.25 s of logic time at most: 15 periods, 16 with a carried remainder.
    EXPECT_GE(ticks, 15);
    EXPECT_LE(ticks, 16);
    EXPECT_EQ(code, EC_RENDERED);  // the call after the run renders
    EXPECT_EQ(renders.calls, 1);
    EXPECT_EQ(renders.lastArg, 1);
    EXPECT_FLOAT_EQ(kit->getDeltaTime(), 0.25f);
    float t = kit->getLogicTime();
    EXPECT_GE(t, 0.0f);
    EXPECT_LT(t, 1.0f);
    EXPECT_EQ(timer->getLogicFrames() >= 15u, true);
}

// A render callback that throws ends the step as one that returned: the run of logic ticks it
// closed is over (the next render does not claim to end one again) and the frame's time is taken.
TEST_F(MainLoop, ARenderCallbackThatThrowsEndsTheStepAsAReturnWould) {
    static bool armed = false;
    static Renders seen;
    seen = Renders();
    auto throwOnce = [](int endsLogicRun, void*) -> int {
        ++seen.calls;
        seen.lastArg = endsLogicRun;
        if (armed) {
            armed = false;
            throw std::runtime_error("render");
        }
        return 0;
    };
    kit->IConfigMgr()->get(0)->setRenderCallback(throwOnce, nullptr);
    Timer* timer = kit->ITimer();
    ASSERT_TRUE(timer->init(TS_RESET));
    ASSERT_TRUE(timer->setRate(0, 60));
    int code;
    for (int i = 0; i < 100 && step(&code) == 0; ++i) {
    }
    SDL_Delay(100);  // several logic periods due
    int ticks = 0;
    armed = true;
    bool threw = false;
    for (int i = 0; i < 100 && !threw; ++i) {
        try {
            if (step(&code) == 0) ++ticks;
        } catch (const std::runtime_error&) {
            threw = true;
        }
    }
    ASSERT_TRUE(threw);
    ASSERT_GT(ticks, 0);
    EXPECT_EQ(seen.lastArg, 1) << "the render that threw ended the run of ticks";
    Main::PIMPL& p = *kit->impl();
    EXPECT_EQ(p.runFlag, 0);
    EXPECT_EQ(p.frameTimeLast, p.frameTimeNow);
    EXPECT_FALSE(Internal::inKitPass());
    // At once again: no period has passed, so no tick runs and the render ends no run.
    const int before = seen.calls;
    EXPECT_EQ(step(&code), 1);
    EXPECT_EQ(code, EC_RENDERED);
    EXPECT_EQ(seen.calls, before + 1);
    EXPECT_EQ(seen.lastArg, 0);
}

// getLogicTime keeps its last answer between calls; a new accumulator or a new rate shows at once.
TEST_F(MainLoop, LogicTimeFollowsTheAccumulatorAndTheRate) {
    Timer* timer = kit->ITimer();
    ASSERT_TRUE(timer->init(TS_RESET));
    Main::PIMPL& p = *kit->impl();
    struct Case {
        unsigned short lfr;
        uint64_t accumulated;  // nanoseconds
        float t;
    };
    const Case cases[] = {
        {50, 5000000, 0.25f},   // a 20 ms period
        {50, 5000000, 0.25f},   // asked again
        {50, 10000000, 0.5f},   // the accumulator moved
        {100, 10000000, 1.0f},  // the rate changed
        {25, 10000000, 0.25f},
        {25, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lfr);
        ASSERT_TRUE(timer->setRate(0, c.lfr));
        p.logicAccumulator = c.accumulated;
        EXPECT_FLOAT_EQ(kit->getLogicTime(), c.t);
    }
    p.logicAccumulator = 10000000;
    ASSERT_TRUE(timer->setRate(0, 0));
    EXPECT_FLOAT_EQ(kit->getLogicTime(), 0.0f) << "no logic rate";
    ASSERT_TRUE(timer->setRate(0, 50));
    EXPECT_FLOAT_EQ(kit->getLogicTime(), 0.5f);
}

TEST_F(MainLoop, RenderAccumulatorKeepsAtMostTwoPeriods) {
    Timer* timer = kit->ITimer();
    ASSERT_TRUE(timer->init(TS_RESET));
    ASSERT_TRUE(timer->setRate(30, 60));
    int code;
    SDL_Delay(1000);
    // Drain the stall quickly: the renders that follow at once are the due one plus at most two.
    int rendered = 0, idle = 0, logic = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(20)) {
        int r = step(&code);
        if (r == 0)
            ++logic;
        else if (code == EC_RENDERED)
            ++rendered;
        else if (code == EC_IDLE)
            ++idle;
    }
    EXPECT_GE(rendered, 1);
    EXPECT_LE(rendered, 3);
    EXPECT_GT(idle, 0);  // calls between due frames report nothing due
    EXPECT_GE(logic, 15);
}

TEST_F(MainLoop, PacedRunRendersAtTheRenderRate) {
    Timer* timer = kit->ITimer();
    ASSERT_TRUE(timer->init(TS_RESET));
    ASSERT_TRUE(timer->setRate(20, 50));
    int code, logic = 0, rendered = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000)) {
        if (step(&code) == 0)
            ++logic;
        else if (code == EC_RENDERED)
            ++rendered;
        SDL_Delay(1);
    }
    EXPECT_NEAR(logic, 50, 8);
    EXPECT_NEAR(rendered, 20, 4);
}

TEST_F(MainLoop, VariableModeDeltaSurvivesATimerRestart) {
    Timer* timer = kit->ITimer();
    ASSERT_TRUE(timer->init(TS_RESET));
    int code;
    SDL_Delay(50);
    EXPECT_EQ(step(&code), 0);
    EXPECT_GE(kit->getDeltaTime(), 0.04f);
    ASSERT_TRUE(timer->init(TS_RESET));  // the clock starts again from 0
    EXPECT_EQ(step(&code), 0);
    EXPECT_LT(kit->getDeltaTime(), 1.0f);
    EXPECT_GE(kit->getDeltaTime(), 0.0f);
}

TEST_F(MainLoop, EventsComeFirstAndTheGraveKeyTogglesTheConsole) {
    Widget* console = kit->IGUIMgr()->getConsole(0x44000000)->baseWidget();
    SDL_Event key;
    SDL_zero(key);
    key.type = SDL_EVENT_KEY_UP;
    key.key.key = SDLK_GRAVE;
    // SDL hands a freshly pushed event to the poll after the one that ends the current pass, so
    // call the loop until it comes back (a few calls at most).
    auto deliver = [&](SDL_Event* out) {
        EXPECT_TRUE(SDL_PushEvent(&key));
        for (int i = 0; i < 5; ++i)
            if (kit->update(out) == 1 && out->type != OV8_EVENT_TYPE) return true;
        return false;
    };
    SDL_Event out;
    ASSERT_TRUE(deliver(&out));
    EXPECT_EQ(out.type, SDL_EVENT_KEY_UP);  // the GUI did not take it: handed back as it was
    EXPECT_EQ(out.key.key, SDLK_GRAVE);
    EXPECT_EQ(console->status(), 0);  // a disabled console stays disabled
    // The console fades in and out; without the fade each toggle shows at once what it did.
    console->setFeatures(WF_FADING, false);
    console->show();
    ASSERT_TRUE(deliver(&out));
    EXPECT_EQ(console->status(), 5);
    ASSERT_TRUE(deliver(&out));
    EXPECT_EQ(console->status(), 9);
}

}  // namespace

namespace {

class Facade : public KitTest {};

TEST_F(Facade, VersionTextsAndRequirement) {
    EXPECT_EQ(kit->getVersion(), "Orvalith VEZ v0.16.0 (build 2296) Linux");
    EXPECT_TRUE(kit->requireVersion(0, 16));
    EXPECT_TRUE(kit->requireVersion(0, 2));
    EXPECT_FALSE(kit->requireVersion(0, 17));
    EXPECT_FALSE(kit->requireVersion(1, 0));
    kit->info(0);
    kit->printVersion();
    const std::string text = logText();
    EXPECT_NE(text.find("\n[Orvalith] Error: found v0.16.0 and minimum v0.17 is required.\n\n"), std::string::npos);
    EXPECT_NE(text.find("\n[Orvalith] Error: found v0.16.0 and minimum v1.0 is required.\n\n"), std::string::npos);
    EXPECT_NE(text.find("\n[Main Interface] Info:\n|  - Orvalith VEZ v0.16.0 (build 2296) Linux\n\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n[Orvalith] Info: Orvalith VEZ v0.16.0 (build 2296) Linux - "), std::string::npos);
    EXPECT_EQ(kit->getKeyboardFocus(), -1);
}

TEST(FacadeLifecycle, StartStopAndStartAgain) {
    EXPECT_FALSE(Main::isInit());
    Main* first = Main::Instance();
    EXPECT_TRUE(Main::isInit());
    EXPECT_EQ(Main::Instance(), first);
    EXPECT_EQ(first->ILogMgr()->get(0)->getID(), 0x03000000);
    EXPECT_EQ(first->IConfigMgr()->get(0)->getID(), 0x04000000);
    EXPECT_EQ(first->IConfigMgr()->get(0)->getName(), "default");
    EXPECT_TRUE(SDL_WasInit(SDL_INIT_EVENTS));
    Main::Terminate();
    EXPECT_FALSE(Main::isInit());
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_EVENTS));
    Main::Terminate();  // harmless
    Main* second = Main::Instance();
    EXPECT_EQ(second->ILogMgr()->getCount(), 1);
    Main::Terminate();
}


// ---- Terminate called from inside the kit ----------------------------------------------------------

// Counted on the thread that calls it (NetTCP's server thread too).
std::atomic<int> terminateCalls{0};
// Cleared once a case has run, so that what the final Terminate deletes quits no more.
std::atomic<bool> quitArmed{true};

// What a "Quit" button or command does.
void terminateHere() {
    if (!quitArmed) return;
    ++terminateCalls;
    Main::Terminate();
}
int terminateFromRender(int, void*) {
    terminateHere();
    return 0;
}
int terminateFromWidget(void*, void*) {
    terminateHere();
    return 0;
}
int terminateFromCommand(vString*, Console*) {
    terminateHere();
    return 0;
}
void terminateFromTrigger(const SceneTriggerEvent&, void*) { terminateHere(); }
bool terminateFromTileRule(const SceneLayerTile*, int, int, uint32_t, void*) {
    terminateHere();
    return false;
}
int terminateFromCoreCallback(void*, int, void*) {
    terminateHere();
    return 0;
}
void terminateFromMemoryLine(const char*) { terminateHere(); }

// A level object that quits when it is set up or deleted.
class QuittingLevelObject : public SceneObject {
public:
    enum When { OnInitialize, OnDelete };
    explicit QuittingLevelObject(When when) : when(when) {}
    ~QuittingLevelObject() override {
        if (when == OnDelete) terminateHere();
    }
    void initialize() override {
        if (when == OnInitialize) terminateHere();
    }
    When when;
};

// The application's factory of a level's objects; it may quit itself.
struct QuittingFactory : ISceneObjectFactory {
    enum When { InCreate, InInitialize, InDelete };
    explicit QuittingFactory(When when) : when(when) {}
    SceneObject* createObject(const String&) override {
        if (when == InCreate) terminateHere();
        return new (std::nothrow)
            QuittingLevelObject(when == InDelete ? QuittingLevelObject::OnDelete : QuittingLevelObject::OnInitialize);
    }
    When when;
};

// Loads a map whose one object layer holds objects (TMX <object> elements) made by the factory.
void loadLevel(Main* kit, QuittingFactory::When when, const std::string& objects) {
    OrvalithTest::TempDir temp;
    const std::string path = temp.file("level.tmx");
    OrvalithTest::writeFile(path, "<?xml version=\"1.0\"?>\n<map version=\"1.8\" orientation=\"orthogonal\" "
                                  "width=\"4\" height=\"4\" tilewidth=\"8\" tileheight=\"8\">\n"
                                  "<objectgroup id=\"1\" name=\"things\">" + objects + "</objectgroup>\n</map>\n");
    QuittingFactory factory(when);
    const int id = kit->ISceneMgr()->loadFromFile(path.c_str(), &factory);
    ASSERT_GT(id, 0);
    // The objects stay with the scene, which no longer asks the factory.
    kit->ISceneMgr()->get(id)->setObjectFactory(nullptr);
}

constexpr const char* kTwoObjects = "<object id=\"1\" name=\"a\" type=\"Thing\" width=\"8\" height=\"8\"/>"
                                    "<object id=\"2\" name=\"b\" type=\"Thing\" x=\"8\" width=\"8\" height=\"8\"/>";

// A scene object whose update or render hook quits.
class QuittingObject : public SceneObject {
public:
    QuittingObject(bool inUpdate, float x) : inUpdate(inUpdate) {
        setSize(10, 10);
        setPosition(x, 10);
    }
    void update(Scene*, SceneLayerContext&) override {
        if (inUpdate) terminateHere();
    }
    int render(Scene*, SceneLayerContext&) override {
        if (!inUpdate) terminateHere();
        return 1;
    }
    bool inUpdate;
};

// An application's own layer that quits in its update.
class QuittingLayer : public SceneLayer {
public:
    QuittingLayer() : SceneLayer("quitting") {}
    eSceneLayerType getType() const override { return SLT_NONE; }
    int update(Scene*, SceneLayerContext&) override {
        terminateHere();
        return 0;
    }
    int render(Scene*, SceneLayerContext&) override { return 0; }
};

// A scene with an updated and drawn object layer holding the objects.
Scene* sceneWith(Main* kit, std::initializer_list<SceneObject*> objects) {
    Scene* scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create("level", 0));
    const int id = scene->createLayer("objects", SLT_OBJECT, -1, 64, 0);
    scene->setLayerFeatures(id, static_cast<eSceneLayerFeature>(SLF_UPDATE | SLF_RENDER), true);
    SceneLayerObject* layer = scene->accessLayerObject(id);
    for (SceneObject* object : objects) EXPECT_GT(layer->addObject(object), 0);
    EXPECT_EQ(layer->getObjectCount(), static_cast<int>(objects.size()));  // live from the first pass on
    return scene;
}

// Where the callback that calls Terminate runs: the set-up that ends in the pass running it.
struct Inside {
    const char* what;
    void (*run)(Main* kit);
};

const Inside kInside[] = {
    {"screen render callback",
     [](Main* kit) {
         kit->IConfigMgr()->get(0)->setRenderCallback(terminateFromRender, nullptr);
         kit->update(nullptr);
     }},
    {"widget callback",
     [](Main* kit) {
         // The cursor over the button: the logic ticks that sample it run the callback.
         ASSERT_NE(OrvalithTest::hoveredButton(kit, terminateFromWidget), nullptr);
         OrvalithTest::updateWhile(kit, [] { return terminateCalls == 0; });
     }},
    {"console command",
     [](Main* kit) {
         Console* console = kit->IGUIMgr()->getConsole(kit->IGUIMgr()->create("commands", 0x44000000));
         ASSERT_NE(console, nullptr);
         ASSERT_EQ(console->addCmdHandler("quit", "Leaves the game", terminateFromCommand), 0);
         console->executeCmd("quit");
     }},
    {"object update hook",
     [](Main* kit) {
         sceneWith(kit, {new (std::nothrow) QuittingObject(true, 0), new (std::nothrow) QuittingObject(true, 20)})
             ->update(0);
     }},
    {"object render hook",
     [](Main* kit) {
         Scene* scene = sceneWith(
             kit, {new (std::nothrow) QuittingObject(false, 0), new (std::nothrow) QuittingObject(false, 20)});
         scene->update(0);
         scene->render(0, 0);
     }},
    {"trigger callback",
     [](Main* kit) {
         auto* owner = new (std::nothrow) SceneObject();
         owner->setSize(10, 10);
         SceneObjectTrigger zone;
         zone.name = "exit";
         zone.shape.aabb = {0, 0, 20, 20};
         owner->addTrigger(zone);
         owner->setOnTriggerEvent(terminateFromTrigger, nullptr);
         auto* player = new (std::nothrow) SceneObject();
         player->setSize(4, 4);
         player->setPosition(2, 2);
         sceneWith(kit, {owner, player})->update(0);
     }},
    {"application layer",
     [](Main* kit) {
         Scene* scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create("level", 0));
         const int id = scene->addLayer(new (std::nothrow) QuittingLayer(), -1);
         scene->setLayerFeatures(id, SLF_UPDATE, true);
         scene->update(0);
     }},
    {"object factory of a level load", [](Main* kit) { loadLevel(kit, QuittingFactory::InCreate, kTwoObjects); }},
    {"object initialize of a level load", [](Main* kit) { loadLevel(kit, QuittingFactory::InInitialize, kTwoObjects); }},
    {"destructor of an object a level load skips",
     [](Main* kit) {
         // The second object's ID is taken: the reader deletes it.
         loadLevel(kit, QuittingFactory::InDelete,
                   "<object id=\"1\" name=\"a\" type=\"Thing\"/><object id=\"1\" name=\"b\" type=\"Thing\"/>");
     }},
    {"object destructor run by a scene close",
     [](Main* kit) {
         Scene* scene = sceneWith(kit, {new (std::nothrow) QuittingLevelObject(QuittingLevelObject::OnDelete),
                                        new (std::nothrow) QuittingLevelObject(QuittingLevelObject::OnDelete)});
         EXPECT_TRUE(kit->ISceneMgr()->close(scene->getID()));
     }},
    {"tile callback of the physics sweep",
     [](Main* kit) {
         Scene* scene = kit->ISceneMgr()->get(kit->ISceneMgr()->create("level", 0));
         SceneLayerTile* tiles = scene->accessLayerTile(scene->createLayer("tiles", SLT_TILE, -1, 8, 8));
         ASSERT_NE(tiles, nullptr);
         tiles->setCellWidth(16);
         tiles->setCellHeight(16);
         SDL_FRect out{};
         bool hitX = false, hitY = false, grounded = false;
         // The rule finds no cell solid, so the box moves the whole way.
         EXPECT_TRUE(kit->IPhysics()->sweepAABBOnLayerTile({0, 0, 8, 8}, 40, 20, tiles, &out, &hitX, &hitY, &grounded,
                                                           terminateFromTileRule, nullptr));
         EXPECT_FALSE(hitX || hitY);
         EXPECT_FALSE(kit->IPhysics()->isGroundedOnLayerTile({0, 0, 8, 8}, tiles, 1, terminateFromTileRule, nullptr));
     }},
    {"log callback of the memory manager",
     [](Main* kit) {
         CMem::setLogCallback(terminateFromMemoryLine, -1, nullptr);
         CMem::msg("a memory line\n");
         // The default log takes the memory manager's lines again.
         EXPECT_EQ(kit->ILogMgr()->get(0)->setLogMode(LM_FILE, ""), 0);
     }},
    {"core callback on the NetTCP threads",
     [](Main* kit) {
         NetTCP* server = kit->INetTCP();
         ASSERT_EQ(server->init(LM_NULL), 0);
         ASSERT_EQ(server->setCoreServerCallback(terminateFromCoreCallback, nullptr), 0);
         uint16_t port = 0;
         ASSERT_EQ(OrvalithTest::startLocalServer(*server, "pw", port), 0);
         NetTCP client;
         ASSERT_EQ(client.init(LM_NULL), 0);
         ASSERT_EQ(client.connectTo("127.0.0.1", port, "alpha", "pw"), 0);
         char text[] = "quit";
         ASSERT_EQ(client.sendData(text, 4, 1), 0);
         // The server thread goes on after the refused call: the message comes back accepted.
         EXPECT_EQ(OrvalithTest::nextReal(client, 5000).msg, NM_DATA_ACCEPTED);
         EXPECT_EQ(client.close(), 0);
         EXPECT_EQ(server->close(), 0);
     }},
};

class TerminateInside : public ::testing::TestWithParam<Inside> {};

TEST_P(TerminateInside, DoesNothingButLogAndTheKitEndsAfterwards) {
    OrvalithTest::TempDir temp;
    const std::string line =
        "\n[Orvalith] Error: Main::Terminate was called inside a callback or pass of the kit and did nothing; call "
        "it after Main::update returns.\n";
    terminateCalls = 0;
    quitArmed = true;
    Main* kit = Main::Instance();
    const std::string logPath = temp.file("kit.log");
    ASSERT_TRUE(kit->ILogMgr()->get(0)->init("Quit", LL_TRACE, LM_FILE, logPath.c_str()));
    GetParam().run(kit);
    quitArmed = false;
    EXPECT_GE(terminateCalls, 1);
    EXPECT_TRUE(Main::isInit());
    EXPECT_EQ(Main::Instance(), kit);
    EXPECT_EQ(OrvalithTest::countOf(OrvalithTest::readFile(logPath), line), static_cast<size_t>(terminateCalls));
    // Called after the pass returned, it ends the kit.
    Main::Terminate();
    EXPECT_FALSE(Main::isInit());
}

INSTANTIATE_TEST_SUITE_P(Callbacks, TerminateInside, ::testing::ValuesIn(kInside),
                         [](const ::testing::TestParamInfo<Inside>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 if (*c != ' ') name += c == info.param.what || c[-1] == ' ' ? char(std::toupper(*c)) : *c;
                             return name;
                         });

}  // namespace
