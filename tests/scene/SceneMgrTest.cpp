// The scene manager: IDs and names, closing, renaming, the dump and the report at shut-down.
#include "support/TestSupport.h"

#include "scene/ScenePrivate.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;

namespace {

class SceneManager : public KitTest {
protected:
    SceneMgr* mgr() { return kit->ISceneMgr(); }
};

TEST_F(SceneManager, CreateFollowsTheNameRulesAndAppendsEmptySlots) {
    const std::string long64(64, 'n');
    const struct {
        const char* label;
        std::string name;
        unsigned int slots;
        int expected;
    } cases[] = {
        {"first", "level", 3, 0x60000000},
        {"empty", "", 0, -511},
        {"reserved #", "#x", 0, -511},
        {"reserved @", "@ov8/x", 0, -511},
        {"in use", "level", 0, -255},
        {"no slots", "second", 0, 0x60000001},
        {"cut to 63", long64, 5, 0x60000002},
        {"cut collides", long64 + "x", 0, -255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(mgr()->create(c.name.c_str(), c.slots), c.expected);
    }
    Scene* level = mgr()->get(0x60000000);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(mgr()->get(0), level);
    EXPECT_EQ(level->getLayerCount(SLT_NONE), 3);
    EXPECT_EQ(level->impl()->version, 30);
    EXPECT_EQ(mgr()->get(0x60000001)->getLayerCount(SLT_NONE), 0);
    EXPECT_EQ(mgr()->get(0x60000002)->getName(), String(63, 'n'));
    EXPECT_EQ(mgr()->getCount(), 3);
    EXPECT_EQ(countOf(logText(), "\n[SceneMgr] Warning: couldn't create new Scene 'level' as its name is already in use.\n"),
              1u);
}

// Slots the process cannot hold are refused with the out-of-memory code and a log line; the
// manager keeps its scenes and its counters, so the next scene gets the ID it would have had.
TEST_F(SceneManager, CreateRefusesSlotsThatCannotBeAllocated) {
    ASSERT_EQ(mgr()->create("kept", 1), 0x60000000);
    for (const unsigned int slots : {0xFFFFFFFFu, 0x80000000u}) {
        SCOPED_TRACE(slots);
        EXPECT_EQ(mgr()->create("huge", slots), -1535);
        EXPECT_EQ(mgr()->getCount(), 1);
    }
    EXPECT_EQ(countOf(logText(), "\n[SceneMgr] Error: couldn't create new Scene 'huge' as its 4294967295 layer "
                                 "slots cannot be allocated.\n"),
              1u);
    EXPECT_EQ(mgr()->create("huge", 2), 0x60000001);
    EXPECT_EQ(mgr()->get(0x60000001)->getLayerCount(SLT_NONE), 2);
}

// Holds the process's address space to a little above its present size: a stand-in for a machine
// without the memory asked for. False when the limit could not be set.
bool limitAddressSpaceToPresentSizePlus(rlim_t room) {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    if (pages <= 0) return false;
    const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
    const rlimit limit = {size, size};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// A count within the layer ID range is refused when its memory cannot be had; a child process
// carries the limit, so the test runner keeps its own.
TEST_F(SceneManager, CreateRefusesSlotsBeyondTheAvailableMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators cannot run under an address-space limit";
#endif
    const auto createUnderLimit = [this] {
        if (!limitAddressSpaceToPresentSizePlus(rlim_t{512} << 20)) std::_Exit(10);
        const int code = mgr()->create("huge", 1u << 28);  // 2 GiB of slots
        std::_Exit(code == -1535 && mgr()->getCount() == 0 ? 0 : 11);
    };
    EXPECT_EXIT(createUnderLimit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SceneManager, CloseOneOrAllAndNeverReuseIds) {
    ASSERT_EQ(mgr()->create("a", 0), 0x60000000);
    ASSERT_EQ(mgr()->create("b", 0), 0x60000001);
    EXPECT_TRUE(mgr()->close(0x60000000));
    EXPECT_FALSE(mgr()->close(0x60000000));
    EXPECT_EQ(mgr()->get(0), nullptr);
    EXPECT_EQ(mgr()->create("a", 0), 0x60000002);
    EXPECT_EQ(mgr()->getCount(), 2);
    EXPECT_TRUE(mgr()->close(0));
    EXPECT_FALSE(mgr()->close(0));
    EXPECT_EQ(mgr()->getCount(), 0);
}

TEST_F(SceneManager, SetNameCodes) {
    const int a = mgr()->create("a", 0);
    ASSERT_GT(mgr()->create("b", 0), 0);
    const struct {
        const char* label;
        int id;
        const char* name;
        int expected;
    } cases[] = {
        {"own name", a, "a", 0},
        {"another's name", a, "b", -246},
        {"empty", a, "", -502},
        {"reserved", a, "@x", -502},
        {"unknown id", 0x60000077, "c", -1782},
        {"new name", a, "c", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(mgr()->setName(c.id, c.name), c.expected);
    }
    EXPECT_EQ(mgr()->get(a)->getName(), "c");
    EXPECT_EQ(mgr()->create("c", 0), -255);
    EXPECT_GT(mgr()->create("a", 0), 0);  // the old name is free again
    EXPECT_EQ(countOf(logText(), "\n[SceneMgr] Warning: couldn't modify the Scene name to 'b' as it is already in use.\n"),
              1u);
}

TEST_F(SceneManager, DumpAndLeftoverReport) {
    mgr()->info(0);
    ASSERT_GT(mgr()->create("kept", 2), 0);
    mgr()->info(-1);
    const std::string text = logText();
    EXPECT_NE(text.find("\n[Scene Manager] Info:\n"
                        "|  Total unique elements opened: 0\n"
                        "|  Maximum unique elements opened : 0\n"
                        "|  Current unique elements opened : 0\n"
                        "|  \n"
                        "|  - There is not any Scene opened.\n"
                        "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("|  Total unique elements opened: 1\n"), std::string::npos) << text;
    Main::Terminate();
    EXPECT_EQ(countOf(logText(), "\n[SceneMgr] Warning: your application has left 1 elements opened.\n"), 1u);
    // At LL_TRACE the leftovers are dumped too.
    EXPECT_NE(logText().find("- Scene id 0x60000000 - Level name 'kept':"), std::string::npos);
}


// An object whose destructor closes scenes through the facade, as a game's "level over" object
// might: whether it was handed the manager and what the close said.
struct DestructorClose {
    int sceneID = 0;  // what it closes: 0 every scene
    int calls = 0;
    bool handed = false;
    bool result = false;
};

class ClosesScenes : public SceneObject {
public:
    explicit ClosesScenes(DestructorClose* state) : state(state) { setSize(4, 4); }
    ~ClosesScenes() override {
        ++state->calls;
        SceneMgr* scenes = Main::Instance()->ISceneMgr();
        state->handed = scenes != nullptr;
        if (scenes) state->result = scenes->close(state->sceneID);
    }
    DestructorClose* state;
};

// A scene holding one such object, live in its object layer.
int sceneWithCloser(SceneMgr* scenes, const char* name, DestructorClose* state) {
    const int id = scenes->create(name, 0);
    Scene* scene = scenes->get(id);
    SceneLayerObject* layer = scene->accessLayerObject(scene->createLayer("objects", SLT_OBJECT, -1, 64, 0));
    if (!layer) return -1;
    EXPECT_GT(layer->addObject(new (std::nothrow) ClosesScenes(state)), 0);
    EXPECT_EQ(layer->getObjectCount(), 1);
    return id;
}

TEST_F(SceneManager, ADestructorClosingTheSceneBeingDeletedIsRefused) {
    const struct {
        const char* what;
        bool closesAll;
    } cases[] = {{"its own scene", false}, {"every scene", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DestructorClose state;
        const int id = sceneWithCloser(mgr(), "doomed", &state);
        ASSERT_GT(id, 0);
        const int other = mgr()->create("other", 0);
        state.sceneID = c.closesAll ? 0 : id;
        const char* refusal = "as it is being deleted.\n";
        const size_t refusals = countOf(logText(), refusal);
        EXPECT_TRUE(mgr()->close(id));
        EXPECT_EQ(state.calls, 1);
        EXPECT_TRUE(state.handed);
        // Its own scene is refused; closing every scene closes the others.
        EXPECT_EQ(state.result, c.closesAll);
        EXPECT_EQ(mgr()->get(other) == nullptr, c.closesAll);
        EXPECT_EQ(countOf(logText(), refusal), refusals + 1) << logText();
        mgr()->close(0);
        EXPECT_EQ(mgr()->getCount(), 0);
    }
}

TEST_F(SceneManager, DestructorsRunByTerminateAreNotHandedTheManager) {
    DestructorClose state;
    state.sceneID = sceneWithCloser(mgr(), "left open", &state);
    ASSERT_GT(state.sceneID, 0);
    Main::Terminate();
    EXPECT_FALSE(Main::isInit());
    EXPECT_EQ(state.calls, 1);
    EXPECT_FALSE(state.handed);
}

}  // namespace
