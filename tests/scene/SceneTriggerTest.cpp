// Triggers: the trigger list of an object and the trigger pass of the object layer (event order,
// priorities, stay time, cooldowns, filters, and callbacks that change triggers while they run).
#include "support/TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "scene/SceneLayerObjectPrivate.h"
#include "scene/SceneObjectPrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

struct Record {
    std::string receiver;  // "object", "layer" or "scene"
    int type;
    int layerID, otherLayerID;
    SceneObject *self, *other;
    std::string trigger;
    uint32_t dwellMs;
    int pass;
};

class Triggers : public KitTest {
public:
    void SetUp() override {
        KitTest::SetUp();
        sceneID = kit->ISceneMgr()->create("triggers", 0);
        ASSERT_GT(sceneID, 0);
        scene = kit->ISceneMgr()->get(sceneID);
        layerID = scene->createLayer("objects", SLT_OBJECT, -1, 64, 0);
        ASSERT_EQ(layerID, 1);
        layer = scene->accessLayerObject(layerID);
        layer->setOnTriggerEvent(&Triggers::onLayer, this);
    }
    SceneObject* add(const char* name, float x, float y, float w, float h, const char* type = "", int id = 0,
                     SceneLayerObject* into = nullptr) {
        auto* o = new (std::nothrow) SceneObject();
        o->impl()->name = name;
        o->impl()->type = type;
        o->impl()->id = id;
        o->setSize(w, h);
        o->setPosition(x, y);
        // An explicit negative ID comes back as the result; only -1 is a refusal.
        if ((into ? into : layer)->addObject(o) == -1) {
            delete o;
            return nullptr;
        }
        (into ? into : layer)->getObjectCount();  // a sync point: the object is live now
        return o;
    }
    static SceneObjectTrigger box(const char* name, float x0, float y0, float x1, float y1) {
        SceneObjectTrigger t;
        t.name = name;
        t.shape.aabb = {x0, y0, x1, y1};
        return t;
    }
    // One update pass of the layer with a step of ms milliseconds.
    void pass(float ms = 16.0f) {
        ++passes;
        SceneLayerContext ctx{};
        ctx.layerID = layerID;
        ctx.layerType = SLT_OBJECT;
        ctx.deltaTime = ms / 1000.0f;
        layer->update(scene, ctx);
    }
    // One scene update of every layer.
    void update() {
        ++passes;
        scene->update(0);
    }
    static void onLayer(const SceneTriggerEvent& e, void* user) {
        auto* self = static_cast<Triggers*>(user);
        // A pass that never ends must not fill the memory before its time is up.
        if (self->events.size() >= 1000) return;
        self->events.push_back({"layer", e.type, e.layerID, e.otherLayerID, e.self, e.other, e.triggerName, e.dwellMs,
                                self->passes});
    }
    // The layer's records only, as "type:trigger:other" words.
    std::vector<std::string> seen() const {
        std::vector<std::string> out;
        for (const Record& r : events)
            if (r.receiver == "layer")
                out.push_back(std::to_string(r.type) + ":" + r.trigger + ":" + (r.other ? r.other->getName().c_str() : "-"));
        return out;
    }
    // The layer's records as "pass type:trigger:other" words.
    std::vector<std::string> seenByPass() const {
        std::vector<std::string> out;
        for (const Record& r : events)
            if (r.receiver == "layer")
                out.push_back(std::to_string(r.pass) + " " + std::to_string(r.type) + ":" + r.trigger + ":" +
                              (r.other ? r.other->getName().c_str() : "-"));
        return out;
    }
    int sceneID = 0;
    Scene* scene = nullptr;
    int layerID = 0;
    SceneLayerObject* layer = nullptr;
    std::vector<Record> events;
    // The layer's events as "pass type:trigger:other" words, for tests that install a recorder.
    std::vector<std::string> seenAsItCame;
    int passes = 0;
};

using Strings = std::vector<std::string>;

// What a body run in a child process gave back, or why it gave nothing.
struct Bounded {
    bool finished = false;  // the body returned and the child ended normally
    std::string failure;    // else what happened to it
    Strings lines;          // the lines the body returned
};

// Runs body in a child process that SIGALRM ends after `seconds` (and the parent kills a little
// later, should the alarm be caught): a body that never returns fails the test instead of stalling
// it. The body's lines come back through a pipe.
Bounded runBounded(unsigned int seconds, const std::function<Strings()>& body) {
    Bounded result;
    int fds[2];
    if (pipe(fds) != 0) {
        result.failure = "no pipe";
        return result;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        result.failure = "no child process";
        return result;
    }
    if (child == 0) {
        close(fds[0]);
        alarm(seconds);
        std::string out;
        for (const std::string& line : body()) out += line + "\n";
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0 && errno != EINTR) _exit(3);
            if (n > 0) done += size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 10);
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        SDL_Delay(5);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        result.failure = "still running after " + std::to_string(seconds + 10) + " s: killed";
    } else if (WIFSIGNALED(status)) {
        result.failure = WTERMSIG(status) == SIGALRM
                             ? "did not return within " + std::to_string(seconds) + " s (ended by its alarm)"
                             : "ended by signal " + std::to_string(WTERMSIG(status));
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.failure = "exited with " + std::to_string(WEXITSTATUS(status));
    } else {
        result.finished = true;
    }
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buffer, size_t(n));
    close(fds[0]);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.lines.push_back(text.substr(start, end - start));
    return result;
}

}  // namespace

TEST_F(Triggers, TriggerListKeepsUniqueNamesInPriorityOrder) {
    SceneObject* owner = add("owner", 0, 0, 10, 10);
    ASSERT_NE(owner, nullptr);
    struct Add {
        const char* name;
        int priority;
        bool accepted;
    } adds[] = {{"p2", 2, true}, {"p0a", 0, true}, {"p0b", 0, true}, {"m1", -1, true}, {"", 0, false}, {"p0a", 9, false}};
    for (const auto& a : adds) {
        SceneObjectTrigger t = box(a.name, 0, 0, 10, 10);
        t.priority = a.priority;
        EXPECT_EQ(owner->addTrigger(t), a.accepted) << a.name;
    }
    EXPECT_EQ(owner->getTriggerCount(), 4);

    // One other object inside every trigger: the enter events come in priority order.
    add("visitor", 2, 2, 4, 4);
    pass();
    EXPECT_EQ(seen(), (Strings{"0:m1:visitor", "0:p0a:visitor", "0:p0b:visitor", "0:p2:visitor"}));

    SceneObjectTrigger copy;
    EXPECT_FALSE(owner->getTrigger("p0a", nullptr));
    EXPECT_FALSE(owner->getTrigger("none", &copy));
    ASSERT_TRUE(owner->getTrigger("p2", &copy));
    EXPECT_EQ(copy.priority, 2);
    copy.priority = -5;
    EXPECT_TRUE(owner->updateTrigger(copy));  // moves first, forgets its pair silently
    EXPECT_FALSE(owner->updateTrigger(box("none", 0, 0, 1, 1)));
    EXPECT_TRUE(owner->removeTrigger("p0a"));
    EXPECT_FALSE(owner->removeTrigger("p0a"));
    EXPECT_TRUE(owner->setTriggerEnabled("m1", false));
    EXPECT_FALSE(owner->setTriggerEnabled("none", true));
    events.clear();
    pass();
    // p2 sees the visitor anew; the disabled m1 is silent, p0b keeps its pair (stay time 0: stay).
    EXPECT_EQ(seen(), (Strings{"0:p2:visitor", "1:p0b:visitor"}));
    events.clear();
    EXPECT_TRUE(owner->setTriggerEnabled("m1", true));
    pass();
    EXPECT_EQ(seen(), (Strings{"1:p2:visitor", "0:m1:visitor"}));
    owner->clearTriggers();
    EXPECT_EQ(owner->getTriggerCount(), 0);
    events.clear();
    pass();
    EXPECT_TRUE(seen().empty());  // no exit events for cleared triggers
}

TEST_F(Triggers, EventsReachObjectLayerAndSceneInOrder) {
    SceneObject* owner = add("owner", 0, 0, 10, 10);
    SceneObject* visitor = add("visitor", 50, 0, 4, 4);
    ASSERT_TRUE(owner && visitor);
    owner->addTrigger(box("zone", 0, 0, 20, 20));
    owner->setOnTriggerEvent(
        [](const SceneTriggerEvent& e, void* u) {
            auto* t = static_cast<Triggers*>(u);
            t->events.push_back({"object", e.type, e.layerID, e.otherLayerID, e.self, e.other, e.triggerName, e.dwellMs,
                                 t->passes});
        },
        this);
    scene->setOnTriggerEvent(
        [](const SceneTriggerEvent& e, void* u) {
            auto* t = static_cast<Triggers*>(u);
            t->events.push_back({"scene", e.type, e.layerID, e.otherLayerID, e.self, e.other, e.triggerName, e.dwellMs,
                                 t->passes});
        },
        this);
    pass();
    EXPECT_TRUE(events.empty());
    visitor->setPosition(15, 15);  // inside the trigger box {0,0,20,20}, outside the owner's box
    pass();
    pass();
    visitor->setPosition(50, 0);
    pass();
    ASSERT_EQ(events.size(), 9u);
    const int types[] = {0, 1, 2};
    const uint32_t dwell[] = {0, 16, 16};
    const int atPass[] = {2, 3, 4};
    const char* receivers[] = {"object", "layer", "scene"};
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 3; ++r) {
            const Record& e = events[size_t(k * 3 + r)];
            EXPECT_EQ(e.receiver, receivers[r]);
            EXPECT_EQ(e.type, types[k]);
            EXPECT_EQ(e.dwellMs, dwell[k]);
            EXPECT_EQ(e.pass, atPass[k]);
            EXPECT_EQ(e.layerID, layerID);
            EXPECT_EQ(e.otherLayerID, layerID);
            EXPECT_EQ(e.self, owner);
            EXPECT_EQ(e.other, visitor);
            EXPECT_EQ(e.trigger, "zone");
        }
}

TEST_F(Triggers, StayTimeAndCooldownFollowTheSteps) {
    SceneObject* owner = add("owner", 0, 0, 10, 10);
    SceneObject* visitor = add("visitor", 2, 2, 4, 4);
    SceneObjectTrigger stay0 = box("stay0", 0, 0, 10, 10);
    SceneObjectTrigger stay100 = box("stay100", 0, 0, 10, 10);
    stay100.stayTimeMs = 100;
    owner->addTrigger(stay0);
    owner->addTrigger(stay100);
    for (int i = 0; i < 9; ++i) pass();
    struct Expect {
        const char* trigger;
        int type;
        int atPass;
        uint32_t dwellMs;
    } expect[] = {{"stay0", 0, 1, 0}, {"stay100", 0, 1, 0}, {"stay0", 1, 2, 16}, {"stay100", 1, 8, 112}};
    ASSERT_EQ(events.size(), std::size(expect));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].trigger, expect[i].trigger) << i;
        EXPECT_EQ(events[i].type, expect[i].type) << i;
        EXPECT_EQ(events[i].pass, expect[i].atPass) << i;
        EXPECT_EQ(events[i].dwellMs, expect[i].dwellMs) << i;
    }

    // Cooldown 500 with 16-ms steps: back inside right after the exit, the pair enters again on
    // the 32nd pass after the exit, not before; zero steps do not age it.
    owner->clearTriggers();
    SceneObjectTrigger cool = box("cool", 0, 0, 10, 10);
    cool.cooldownMs = 500;
    owner->addTrigger(cool);
    pass();
    visitor->setPosition(40, 40);
    events.clear();
    pass();
    const int exitPass = passes;
    visitor->setPosition(2, 2);
    for (int i = 0; i < 5; ++i) pass(0.0f);
    for (int i = 0; i < 40 && events.size() < 2; ++i) pass();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, 2);
    EXPECT_EQ(events[0].pass, exitPass);
    EXPECT_EQ(events[1].type, 0);
    EXPECT_EQ(events[1].pass, exitPass + 5 + 32);

    // A negative cooldown holds the pair off for 4294967295 ms of update time.
    SceneObjectTrigger forever = box("cool", 0, 0, 10, 10);
    forever.cooldownMs = -1;
    owner->updateTrigger(forever);
    pass();
    visitor->setPosition(40, 40);
    pass();
    visitor->setPosition(2, 2);
    events.clear();
    for (int i = 0; i < 20; ++i) pass(1000000.0f);  // 20 000 s of steps
    EXPECT_TRUE(events.empty());
    SceneObject::PIMPL::TriggerState& state = owner->impl()->triggers[0];
    ASSERT_EQ(state.runtime.cooldowns.size(), 1u);
    EXPECT_EQ(state.runtime.cooldowns.begin()->second, 4294967295u - 20u * 1000000u);
}

TEST_F(Triggers, CandidatesAreFilteredByTypeIDSelfAndLayer) {
    const int second = scene->createLayer("second", SLT_OBJECT, -1, 64, 0);
    ASSERT_EQ(second, 2);
    SceneLayerObject* other = scene->accessLayerObject(second);
    other->setOnTriggerEvent(&Triggers::onLayer, this);
    SceneObject* owner = add("owner", 0, 0, 10, 10, "hero");
    add("orc", 1, 1, 2, 2, "orc");
    add("untyped", 3, 3, 2, 2);
    add("zeroID", 5, 5, 2, 2, "orc", -3);
    add("farOrc", 1, 1, 2, 2, "orc", 0, other);
    ASSERT_NE(owner, nullptr);

    struct Case {
        const char* what;
        std::vector<const char*> include, exclude;
        int targetLayer;
        bool ignoreSelf;
        Strings expect;
    } cases[] = {
        {"every type", {}, {}, -1, true, {"0:t:orc", "0:t:untyped"}},
        {"orcs only", {"orc"}, {}, -1, true, {"0:t:orc"}},
        {"no orcs", {}, {"orc"}, -1, true, {"0:t:untyped"}},
        {"in both lists", {"orc"}, {"orc"}, -1, true, {}},
        {"self included", {"hero"}, {}, -1, false, {"0:t:owner"}},
        {"all object layers", {"orc"}, {}, 0, true, {"0:t:orc", "0:t:farOrc"}},
        {"the second layer", {}, {}, 2, true, {"0:t:farOrc"}},
        {"a layer that is none", {}, {}, 7, true, {}},
    };
    for (const auto& c : cases) {
        SceneObjectTrigger t = box("t", 0, 0, 10, 10);
        for (const char* n : c.include) t.addIncludeType(n);
        for (const char* n : c.exclude) t.addExcludeType(n);
        t.addIncludeType("");  // ignored
        t.targetLayer = c.targetLayer;
        t.ignoreSelf = c.ignoreSelf;
        owner->clearTriggers();
        ASSERT_TRUE(owner->addTrigger(t));
        events.clear();
        pass();
        EXPECT_EQ(seen(), c.expect) << c.what;
    }
    SceneObjectTrigger dup;
    dup.addIncludeType("orc");
    dup.addIncludeType("orc");
    EXPECT_EQ(dup.includeTypes.size(), 1u);
}

TEST_F(Triggers, ExitOfAClosedObjectHasNoOther) {
    SceneObject* owner = add("owner", 0, 0, 10, 10);
    SceneObject* visitor = add("visitor", 2, 2, 4, 4);
    owner->addTrigger(box("zone", 0, 0, 10, 10));
    pass();
    pass();
    ASSERT_EQ(layer->closeObject(visitor->getID()), 1);
    scene->update(0);  // removes and deletes it
    events.clear();
    pass();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 2);
    EXPECT_EQ(events[0].other, nullptr);
    EXPECT_EQ(events[0].otherLayerID, layerID);
    EXPECT_EQ(events[0].dwellMs, 16u);
}

TEST_F(Triggers, ShapeModeTestsTheExactShape) {
    SceneObject* owner = add("owner", 0, 0, 10, 10);
    add("corner", 17, 17, 4, 4);  // in the box of the circle, outside the circle
    SceneObjectTrigger round = box("round", 0, 0, 20, 20);
    round.shape.kind = 1;
    round.collisionMode = PCM_SHAPE;
    owner->addTrigger(round);
    SceneObjectTrigger square = box("square", 0, 0, 20, 20);
    owner->addTrigger(square);
    pass();
    EXPECT_EQ(seen(), (Strings{"0:square:corner"}));
}

// Callbacks that remove the reporting trigger, other triggers, add triggers and close objects
// while the pass runs; run under the address sanitizer this shows no stale access.
TEST_F(Triggers, CallbacksMayEditTriggerListsDuringThePass) {
    SceneObject* owner = add("owner", 0, 0, 10, 10);
    SceneObject* a = add("a", 1, 1, 2, 2);
    add("b", 3, 3, 2, 2);
    add("c", 5, 5, 2, 2);
    for (int i = 0; i < 6; ++i) {
        SceneObjectTrigger t = box(("t" + std::to_string(i)).c_str(), 0, 0, 10, 10);
        t.priority = i;
        owner->addTrigger(t);
    }
    struct Ctx {
        Triggers* test;
        SceneObject* owner;
        int calls = 0;
    } ctx{this, owner};
    owner->setOnTriggerEvent(
        [](const SceneTriggerEvent& e, void* u) {
            auto* c = static_cast<Ctx*>(u);
            ++c->calls;
            const std::string name = e.triggerName;
            if (name == "t0") c->owner->removeTrigger("t0");  // its own trigger, on its first event
            if (name == "t2" && e.type == 0) {
                c->owner->removeTrigger("t3");                    // a later one
                c->owner->addTrigger(box("t9", 0, 0, 10, 10));   // and a new last one
                for (int k = 0; k < 16; ++k)                      // grow the list so it moves
                    c->owner->addTrigger(box(("x" + std::to_string(k)).c_str(), 100, 100, 101, 101));
            }
            if (name == "t4") c->owner->clearTriggers();
        },
        &ctx);
    pass();
    // t0 stops after its first event; t1 and t2 report all three; t3 is gone before its turn;
    // t4 clears everything on its first event.
    EXPECT_EQ(seen(), (Strings{"0:t0:a", "0:t1:a", "0:t1:b", "0:t1:c", "0:t2:a", "0:t2:b", "0:t2:c", "0:t4:a"}));
    EXPECT_EQ(owner->getTriggerCount(), 0);

    // Exits with a callback that removes the trigger sending them: the first one is the last.
    SceneObjectTrigger zone = box("zone", 0, 0, 10, 10);
    owner->addTrigger(zone);
    owner->setOnTriggerEvent(
        [](const SceneTriggerEvent& e, void* u) {
            if (e.type == 2) static_cast<Ctx*>(u)->owner->removeTrigger("zone");
        },
        &ctx);
    pass();
    events.clear();
    layer->closeObject(a->getID());
    for (SceneObject* o : {layer->findFirstByName("b"), layer->findFirstByName("c")}) o->setPosition(60, 60);
    pass();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 2);
    EXPECT_EQ(owner->getTriggerCount(), 0);
}

// A callback that replaces the trigger reporting to it: the new trigger takes part from the next
// update, so every update ends; each new trigger reports the visitor once, on the update after it
// was made. Each case runs in a child process with a time limit, since an update that keeps
// running the triggers made during it never returns.
TEST_F(Triggers, TriggersMadeDuringAnUpdateTakePartFromTheNextOne) {
    enum Edit { Replace, ClearAndAdd, ReplaceOnce, Reprioritise };
    struct Ctx {
        SceneObject* owner;
        Edit edit;
        int made = 0;
    };
    const struct Case {
        const char* what;
        Edit edit;
        Strings expect;
    } cases[] = {
        {"removed and added under a new name", Replace,
         {"1 0:zone:visitor", "2 0:zone1:visitor", "3 0:zone2:visitor", "4 0:zone3:visitor"}},
        {"cleared and added", ClearAndAdd,
         {"1 0:zone:visitor", "2 0:zone1:visitor", "3 0:zone2:visitor", "4 0:zone3:visitor"}},
        // The new trigger enters once, then stays (stay time 0), and is quiet afterwards.
        {"replaced once", ReplaceOnce, {"1 0:zone:visitor", "2 0:zone1:visitor", "3 1:zone1:visitor"}},
        // Each event moves its trigger before the other one and makes it forget the visitor: each
        // trigger still runs once per update, in the order the update found them in.
        {"given a lower priority", Reprioritise,
         {"1 0:zone:visitor", "1 0:zoneB:visitor", "2 0:zoneB:visitor", "2 0:zone:visitor", "3 0:zone:visitor",
          "3 0:zoneB:visitor", "4 0:zoneB:visitor", "4 0:zone:visitor"}},
    };
    scene->setLayerFeatures(layerID, SLF_UPDATE, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bounded run = runBounded(10, [&] {
            SceneObject* owner = add("owner", 0, 0, 10, 10);
            add("visitor", 2, 2, 4, 4);
            owner->addTrigger(box("zone", 0, 0, 10, 10));
            if (c.edit == Reprioritise) owner->addTrigger(box("zoneB", 0, 0, 10, 10));
            Ctx ctx{owner, c.edit};
            owner->setOnTriggerEvent(
                [](const SceneTriggerEvent& e, void* u) {
                    auto* x = static_cast<Ctx*>(u);
                    const std::string name = e.triggerName;
                    if (x->edit == Reprioritise) {
                        SceneObjectTrigger t;
                        if (x->owner->getTrigger(name.c_str(), &t)) {
                            t.priority = -(++x->made);
                            x->owner->updateTrigger(t);
                        }
                        return;
                    }
                    if (x->edit == ReplaceOnce && x->made > 0) return;
                    if (x->edit == ClearAndAdd)
                        x->owner->clearTriggers();
                    else
                        x->owner->removeTrigger(name.c_str());
                    x->owner->addTrigger(box(("zone" + std::to_string(++x->made)).c_str(), 0, 0, 10, 10));
                },
                &ctx);
            for (int i = 0; i < 4; ++i) update();
            return seenByPass();
        });
        EXPECT_TRUE(run.finished) << "Scene::update " << run.failure;
        EXPECT_EQ(run.lines, c.expect);
    }
}

// One object's callback edits another object's triggers before the walk reaches them: the removed
// trigger reports nothing, the changed one starts afresh and the added one joins, both from the
// next update.
TEST_F(Triggers, TriggersEditedByAnotherObjectWaitForTheNextUpdate) {
    scene->setLayerFeatures(layerID, SLF_UPDATE, true);
    SceneObject* first = add("first", 0, 0, 10, 10);
    SceneObject* second = add("second", 0, 0, 10, 10);
    add("visitor", 2, 2, 4, 4, "visitor");
    ASSERT_TRUE(first && second);
    // Triggers for the visitor alone (the two owners overlap each other's triggers).
    static const auto visitorZone = [](const char* name, float size) {
        SceneObjectTrigger t = box(name, 0, 0, size, size);
        t.addIncludeType("visitor");
        return t;
    };
    first->addTrigger(visitorZone("a", 10));
    second->addTrigger(visitorZone("b", 10));
    second->addTrigger(visitorZone("c", 1));  // misses the visitor until it is changed
    first->setOnTriggerEvent(
        [](const SceneTriggerEvent& e, void* u) {
            if (e.type != 0) return;
            auto* other = static_cast<SceneObject*>(u);
            EXPECT_TRUE(other->removeTrigger("b"));
            EXPECT_TRUE(other->updateTrigger(visitorZone("c", 10)));
            EXPECT_TRUE(other->addTrigger(visitorZone("b2", 10)));
        },
        second);
    for (int i = 0; i < 3; ++i) update();
    EXPECT_EQ(seenByPass(), (Strings{"1 0:a:visitor", "2 1:a:visitor", "2 0:c:visitor", "2 0:b2:visitor",
                                     "3 1:c:visitor", "3 1:b2:visitor"}));
}

// A trigger changed by its own callback (same name) stops reporting in that pass; having forgotten
// its pairs, it reports every object inside it anew on the next update, with its new settings.
TEST_F(Triggers, ATriggerChangedByItsCallbackStartsAfreshOnTheNextUpdate) {
    scene->setLayerFeatures(layerID, SLF_UPDATE, true);
    SceneObject* owner = add("owner", 0, 0, 10, 10);
    add("near", 2, 2, 2, 2);
    add("mid", 5, 5, 2, 2);
    add("far", 30, 2, 4, 4);
    ASSERT_NE(owner, nullptr);
    owner->addTrigger(box("zone", 0, 0, 10, 10));
    int changes = 0;
    owner->setOnTriggerEvent(
        [](const SceneTriggerEvent& e, void* u) {
            int& n = *static_cast<int*>(u);
            if (n++ > 0) return;
            SceneObjectTrigger wide;
            ASSERT_TRUE(e.self->getTrigger(e.triggerName, &wide));
            wide.shape.aabb = {0, 0, 40, 10};
            EXPECT_TRUE(e.self->updateTrigger(wide));
        },
        &changes);
    for (int i = 0; i < 3; ++i) update();
    EXPECT_EQ(seenByPass(), (Strings{"1 0:zone:near", "2 0:zone:near", "2 0:zone:mid", "2 0:zone:far",
                                     "3 1:zone:near", "3 1:zone:mid", "3 1:zone:far"}));
}

// A trigger disabled during a pass reports nothing more in it, also when it is enabled again at
// once, whether by its own callback or by the callback of another trigger of its object before
// its turn; it takes part from the next update, with its pairs forgotten. One enabled during a
// pass waits for the next update too. Three visitors stand inside every trigger; stay time 0.
TEST_F(Triggers, ATriggerToggledDuringAnUpdateWaitsForTheNextOne) {
    enum Edit { ToggleOwn, ToggleLater, EnableLater };
    struct Ctx {
        Edit edit;
        int calls = 0;
    };
    const struct Case {
        const char* what;
        Edit edit;
        Strings expect;
    } cases[] = {
        {"its own callback disables and enables it", ToggleOwn,
         {"1 0:first:a", "2 0:first:a", "2 0:first:b", "2 0:first:c", "3 1:first:a", "3 1:first:b", "3 1:first:c"}},
        {"an earlier trigger disables and enables it", ToggleLater,
         {"1 0:first:a", "1 0:first:b", "1 0:first:c", "2 1:first:a", "2 1:first:b", "2 1:first:c",
          "2 0:second:a", "2 0:second:b", "2 0:second:c", "3 1:second:a", "3 1:second:b", "3 1:second:c"}},
        {"an earlier trigger enables it", EnableLater,
         {"1 0:first:a", "1 0:first:b", "1 0:first:c", "2 1:first:a", "2 1:first:b", "2 1:first:c",
          "2 0:second:a", "2 0:second:b", "2 0:second:c", "3 1:second:a", "3 1:second:b", "3 1:second:c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh layer for each case.
        ASSERT_TRUE(scene->closeLayer(layerID));
        layerID = scene->createLayer("objects", SLT_OBJECT, -1, 64, 0);
        layer = scene->accessLayerObject(layerID);
        ASSERT_NE(layer, nullptr);
        layer->setOnTriggerEvent(&Triggers::onLayer, this);
        scene->setLayerFeatures(layerID, SLF_UPDATE, true);
        events.clear();
        passes = 0;
        SceneObject* owner = add("owner", 0, 0, 10, 10);
        for (const char* name : {"a", "b", "c"}) ASSERT_NE(add(name, 2, 2, 4, 4), nullptr) << name;
        ASSERT_NE(owner, nullptr);
        SceneObjectTrigger first = box("first", 0, 0, 20, 20);
        first.priority = 0;
        ASSERT_TRUE(owner->addTrigger(first));
        if (c.edit != ToggleOwn) {
            SceneObjectTrigger second = first;
            second.name = "second";
            second.priority = 1;
            second.enabled = c.edit != EnableLater;
            ASSERT_TRUE(owner->addTrigger(second));
        }
        Ctx ctx{c.edit};
        owner->setOnTriggerEvent(
            [](const SceneTriggerEvent& e, void* u) {
                auto* x = static_cast<Ctx*>(u);
                if (x->calls++ > 0) return;
                if (x->edit == ToggleOwn) {
                    EXPECT_TRUE(e.self->setTriggerEnabled(e.triggerName, false));
                    EXPECT_TRUE(e.self->setTriggerEnabled(e.triggerName, true));
                } else {
                    if (x->edit == ToggleLater) {
                        EXPECT_TRUE(e.self->setTriggerEnabled("second", false));
                    }
                    EXPECT_TRUE(e.self->setTriggerEnabled("second", true));
                }
            },
            &ctx);
        for (int i = 0; i < 4; ++i) update();
        EXPECT_EQ(seenByPass(), c.expect);
    }
}

// A zone of every object layer holds a visitor of layer 2 that goes while it is inside, and
// another object takes its layer and ID: the visitor's exit comes once, with no other object,
// never naming the newcomer; a newcomer inside the zone enters as itself.
TEST_F(Triggers, TheExitOfAnObjectThatWentNeverNamesTheOneTakingItsID) {
    enum Edit { NewLayer, SameLayerOutside, SameLayerInside };
    struct Ctx {
        Triggers* test;
        Edit edit;
        int visitorID = 0;
        int calls = 0;
    };
    const struct Case {
        const char* what;
        Edit edit;
        Strings expect;
    } cases[] = {
        // The callback closes layer 2, makes a new object layer there and gives it an object
        // (the first automatic ID again) far from the zone.
        {"layer closed, a new layer in its slot", NewLayer, {"1 0:zone:visitor", "2 1:zone:visitor", "3 2:zone:-"}},
        // The callback closes the visitor; after that update the application adds an object
        // under its ID, outside the zone or where the visitor stood.
        {"object closed, its ID taken outside", SameLayerOutside,
         {"1 0:zone:visitor", "2 1:zone:visitor", "3 2:zone:-"}},
        {"object closed, its ID taken inside", SameLayerInside,
         {"1 0:zone:visitor", "2 1:zone:visitor", "3 0:zone:newcomer", "3 2:zone:-", "4 1:zone:newcomer"}},
    };
    scene->setLayerFeatures(layerID, SLF_UPDATE, true);
    SceneObject* owner = add("owner", 0, 0, 10, 10);
    ASSERT_NE(owner, nullptr);
    SceneObjectTrigger zone = box("zone", 0, 0, 20, 20);
    zone.targetLayer = 0;
    ASSERT_TRUE(owner->addTrigger(zone));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene->closeLayer(2);
        ASSERT_EQ(scene->createLayer("second", SLT_OBJECT, 2, 64, 0), 2);
        SceneLayerObject* second = scene->accessLayerObject(2);
        SceneObject* visitor = add("visitor", 2, 2, 4, 4, "", 0, second);
        ASSERT_NE(visitor, nullptr);
        // A clean start for the zone: no pair left from the case before.
        ASSERT_TRUE(owner->updateTrigger(zone));
        events.clear();
        passes = 0;
        Ctx ctx{this, c.edit, visitor->getID()};
        // The visitor is deleted before the check: the names are taken as each event comes.
        seenAsItCame.clear();
        layer->setOnTriggerEvent(
            [](const SceneTriggerEvent& e, void* u) {
                auto* test = static_cast<Triggers*>(u);
                onLayer(e, u);
                test->seenAsItCame.push_back(std::to_string(test->passes) + " " + std::to_string(e.type) + ":" +
                                             e.triggerName + ":" + (e.other ? e.other->getName().c_str() : "-"));
            },
            this);
        owner->setOnTriggerEvent(
            [](const SceneTriggerEvent& e, void* u) {
                auto* x = static_cast<Ctx*>(u);
                if (e.type != 1 || x->calls++ > 0) return;
                Scene* s = x->test->scene;
                if (x->edit == NewLayer) {
                    EXPECT_TRUE(s->closeLayer(2));
                    EXPECT_EQ(s->createLayer("second", SLT_OBJECT, 2, 64, 0), 2);
                    EXPECT_NE(x->test->add("newcomer", 400, 400, 4, 4, "", 0, s->accessLayerObject(2)), nullptr);
                } else {
                    EXPECT_EQ(s->accessLayerObject(2)->closeObject(x->visitorID), 1);
                }
            },
            &ctx);
        update();
        update();
        if (c.edit != NewLayer) {
            const float at = c.edit == SameLayerInside ? 2.0f : 400.0f;
            scene->accessLayerObject(2)->getObjectCount();  // a sync point: the visitor has left
            ASSERT_NE(add("newcomer", at, at, 4, 4, "", ctx.visitorID, scene->accessLayerObject(2)), nullptr);
        } else {
            ASSERT_NE(scene->accessLayerObject(2), nullptr);
            SceneObject* newcomer = scene->accessLayerObject(2)->findFirstByName("newcomer");
            ASSERT_NE(newcomer, nullptr);
            EXPECT_EQ(newcomer->getID(), ctx.visitorID);  // the case needs the ID taken
        }
        update();
        update();
        EXPECT_EQ(seenAsItCame, c.expect);
        for (const Record& r : events)
            if (r.type == 2) {
                EXPECT_EQ(r.other, nullptr);
                EXPECT_EQ(r.otherLayerID, 2);
                EXPECT_EQ(r.self, owner);
            }
    }
}
