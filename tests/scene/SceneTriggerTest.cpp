// Triggers: the trigger list of an object and the trigger pass of the object layer (event order,
// priorities, stay time, cooldowns, filters, and callbacks that change triggers while they run).
#include "support/TestSupport.h"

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
    static void onLayer(const SceneTriggerEvent& e, void* user) {
        auto* self = static_cast<Triggers*>(user);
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
    int sceneID = 0;
    Scene* scene = nullptr;
    int layerID = 0;
    SceneLayerObject* layer = nullptr;
    std::vector<Record> events;
    int passes = 0;
};

using Strings = std::vector<std::string>;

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

    // Exits with a callback that removes the trigger sending them: every exit is still sent.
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
    EXPECT_EQ(events.size(), 3u);
    for (const Record& r : events) EXPECT_EQ(r.type, 2);
    EXPECT_EQ(owner->getTriggerCount(), 0);
}
