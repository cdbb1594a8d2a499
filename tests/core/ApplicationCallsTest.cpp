// Every place the kit runs application code, against what that code may do there: Main::Terminate,
// which must do nothing but log an error (the kit alive and usable afterwards), and a close of each
// object, layer or scene above that place, which takes effect once the kit call running it has
// returned. Each place is reached from the kit's own passes and from the calls the application
// makes directly. On the application thread the code may also throw after its close: the exception
// reaches the application around the kit call, and the kit is left as after a call that ended.
// Inside an object layer's update pass, the code's lookups see the object set as it was when the
// pass began.

#include "support/GUIInput.h"
#include "support/TestSupport.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/FacadeState.h"
#include "net/NetTestSupport.h"
#include "scene/SceneObjectPrivate.h"
#include "scene/ScenePrivate.h"

using namespace Orvalith;

namespace {

// What the application code does when it runs. LookUp closes, looks up and adds objects once.
enum class Act { Terminate, CloseObject, CloseLayer, CloseScene, LookUp, Nothing };
// Where the code that acts runs; every other place of the application does nothing.
enum class Hook {
    // The resting value: the application code never passes it to actAt, so while the plan holds it
    // no hook matches.
    None,
    ObjectUpdate,
    ObjectRender,
    ObjectInitialize,
    ObjectDestructor,
    Factory,
    ObjectTrigger,
    LayerTrigger,
    SceneTrigger,
    UpdateEnd,
    RenderEnd,
    CameraOffset,
    LayerSize,
    LayerType,
    LayerUpdate,
    LayerRender,
    LayerDestructor,
    TileRule,
    Callback,  // a callback of the core, GUI or net (Terminate only)
};

// One plan serves the test body and the hooks. The test resets it field by field, because the
// atomic member leaves the struct without an assignment operator; Seen and Looked are reset whole.
struct Plan {
    Act act = Act::Terminate;
    Hook hook = Hook::None;
    // Off while a scene is built and while results are checked, since kit calls made there run the
    // same hooks.
    bool armed = false;
    bool throws = false;  // after acting the first time, the code throws ApplicationError
    int scene = 0, layer = 0, object = 0;  // the owners a close names
    // Atomic because the net callback raises it on the server's thread while the test reads it on
    // its own.
    std::atomic<int> calls{0};              // times the code acted
} plan;

// The ID the first scene of a fresh kit must get. standardScene checks it, and loadLevel relies on
// it to name a scene before the load has returned its ID.
constexpr int kFirstScene = 0x60000000;
// The layers of the standard scene.
constexpr int kObjects = 1, kTiles = 2, kImage = 3, kOwn = 4;
// The objects the code adds while it looks up, and the application adds after a throw.
constexpr int kAddedID = 60, kLaterID = 70;

// What the application's objects and layers went through.
struct Seen {
    // In the checks on an interrupted level load this must equal the number of entries in
    // objectsDeleted, so an object left behind or deleted twice shows as a difference.
    int objectsMade = 0, objectUpdates = 0, objectRenders = 0;
    std::vector<int> objectsDeleted;  // IDs
    int layersMade = 0, layerUpdates = 0, layerRenders = 0, layersDeleted = 0;
} seen;

bool deleted(int objectID) {
    for (int id : seen.objectsDeleted)
        if (id == objectID) return true;
    return false;
}

// What the code saw while it looked up.
struct Looked {
    // The starting values are the failing ones: if lookUp never ran, -1, a false closedStillThere
    // and a true addedSeen would break the expectations that follow.
    int firstClose = -1, secondClose = -1, added = -1;
    bool closedStillThere = false, addedSeen = true;
} looked;

// A type used nowhere else, so the handler around the kit call takes this exception and lets any
// other fail the test.
struct ApplicationError {};

class AppObject;
// Declared ahead of its class because lookUp needs an object while AppObject itself needs actAt,
// which comes later.
SceneObject* appObject(int id);

// The order matters: the pointer is fetched before the first close, so the lookup after it can be
// compared with the same object. The second close then names an object already closed, and the add
// comes last.
void lookUp(SceneLayerObject* objects) {
    SceneObject* object = objects->getObjectByID(plan.object);
    looked.firstClose = objects->closeObject(plan.object);
    // The null test comes first, since a failed first lookup and a failed second one would
    // otherwise compare equal and count as a success.
    looked.closedStillThere = object && objects->getObjectByID(plan.object) == object;
    looked.secondClose = objects->closeObject(plan.object);
    SceneObject* added = appObject(kAddedID);
    looked.added = objects->addObject(added);
    // A negative answer means the layer did not take the object, so it still belongs to this code
    // and has to be deleted here.
    if (looked.added < 0) delete added;
    looked.addedSeen = objects->getObjectByID(kAddedID) != nullptr;
}

// Runs the planned act and, if asked, throws after it. The scene and layer are looked up by ID on
// each run and tested for null, because a hook can fire again after an earlier run has closed
// them.
void act() {
    if (!plan.armed) return;
    // Counted before acting, so the comparisons with 1 below mean the first run.
    ++plan.calls;
    if (plan.act == Act::Terminate) {
        Main::Terminate();
        // Terminate leaves here, before the scene lookup and the throw, so plan.throws has no
        // effect on it.
        return;
    }
    SceneMgr* scenes = Main::Instance()->ISceneMgr();
    Scene* scene = scenes ? scenes->get(plan.scene) : nullptr;
    // Null when the planned layer is not an object layer. Closing a layer or a scene does not need
    // it, so those acts still go ahead.
    SceneLayerObject* objects = scene ? scene->accessLayerObject(plan.layer) : nullptr;
    switch (plan.act) {
        case Act::CloseObject:
            if (objects) objects->closeObject(plan.object);
            break;
        case Act::CloseLayer:
            if (scene) scene->closeLayer(plan.layer);
            break;
        case Act::CloseScene:
            if (scene) scenes->close(plan.scene);
            break;
        case Act::LookUp:
            // A second lookup would find the object already closed and kAddedID already used, and
            // would overwrite the answers recorded by the first.
            if (objects && plan.calls == 1) lookUp(objects);
            break;
        default: break;
    }
    // Once: the exception ends the kit call that ran the code.
    if (plan.throws && plan.calls == 1) throw ApplicationError();
}

void actAt(Hook hook) {
    if (plan.hook == hook) act();
}

// Sets the owners and switches the code on. Places call it after their setup and just before the
// kit call under test. The scene is not set here: standardScene or loadLevel does that.
void arm(Hook hook, int layer, int object = 0) {
    plan.hook = hook;
    plan.layer = layer;
    plan.object = object;
    plan.armed = true;
}

// ---- The application's code ------------------------------------------------------------------------

class AppObject : public SceneObject {
public:
    AppObject() { ++seen.objectsMade; }
    ~AppObject() override {
        // The ID is recorded before the code acts, so the deletion is on the list whatever the act
        // does. The base class is still whole at this point, so getID can be called.
        seen.objectsDeleted.push_back(getID());
        actAt(Hook::ObjectDestructor);
    }
    void initialize() override { actAt(Hook::ObjectInitialize); }
    void update(Scene*, SceneLayerContext&) override {
        ++seen.objectUpdates;
        actAt(Hook::ObjectUpdate);
    }
    int render(Scene*, SceneLayerContext&) override {
        ++seen.objectRenders;
        actAt(Hook::ObjectRender);
        return 1;
    }
};

// Writes the ID straight into the object's private state, so that addObject is expected to answer
// with that ID: kLaterID goes in as 70 and has to come back as 70.
SceneObject* appObject(int id) {
    auto* object = new (std::nothrow) AppObject();
    object->impl()->id = id;
    object->setSize(4, 4);
    return object;
}

// The size and type getters run application code too, so a call that merely asks this layer about
// itself can close the layer or its scene, or throw.
class AppLayer : public SceneLayer {
public:
    AppLayer() : SceneLayer("own") { ++seen.layersMade; }
    ~AppLayer() override {
        ++seen.layersDeleted;
        actAt(Hook::LayerDestructor);
    }
    float getTotalWidth() const override {
        actAt(Hook::LayerSize);
        return 100.0f;
    }
    float getTotalHeight() const override {
        actAt(Hook::LayerSize);
        return 80.0f;
    }
    eSceneLayerType getType() const override {
        actAt(Hook::LayerType);
        return SLT_NONE;
    }
    int update(Scene*, SceneLayerContext&) override {
        ++seen.layerUpdates;
        actAt(Hook::LayerUpdate);
        return 0;
    }
    int render(Scene*, SceneLayerContext&) override {
        ++seen.layerRenders;
        actAt(Hook::LayerRender);
        return 0;
    }
};

struct AppFactory : ISceneObjectFactory {
    SceneObject* createObject(const String&) override {
        // Acts before the object is made, so a throw on the first request leaves nothing created
        // by it.
        actAt(Hook::Factory);
        return new (std::nothrow) AppObject();
    }
};

void objectTrigger(const SceneTriggerEvent&, void*) { actAt(Hook::ObjectTrigger); }
void layerTrigger(const SceneTriggerEvent&, void*) { actAt(Hook::LayerTrigger); }
void sceneTrigger(const SceneTriggerEvent&, void*) { actAt(Hook::SceneTrigger); }
void updateEnd(const SceneLayerContext&) { actAt(Hook::UpdateEnd); }
void renderEnd(const SceneLayerContext&) { actAt(Hook::RenderEnd); }
bool cameraOffset(Scene*, int, SDL_FPoint* offset, void*) {
    // Acts before the offset is written: a throw leaves the kit's value untouched, while a close
    // still lets the callback finish and answer true.
    actAt(Hook::CameraOffset);
    *offset = {1.0f, 1.0f};
    return true;
}
bool tileRule(const SceneLayerTile*, int, int, uint32_t, void*) {
    actAt(Hook::TileRule);
    // Refuses the tile, so the sweep must pass through the layer without a hit; the sweep place
    // checks that.
    return false;
}
int callbackRender(int, void*) {
    actAt(Hook::Callback);
    return 0;
}
int callbackWidget(void*, void*) {
    actAt(Hook::Callback);
    return 0;
}
int callbackCommand(vString*, Console*) {
    actAt(Hook::Callback);
    return 0;
}
void callbackMemoryLine(const char*) { actAt(Hook::Callback); }
int callbackServer(void*, int, void*) {
    actAt(Hook::Callback);
    return 0;
}

// ---- The standard scene ------------------------------------------------------------------------------
// Layer 1: an object layer holding object 1 (with a trigger over object 2) and object 2, with
// update-end, render-end, trigger and camera offset callbacks; layer 2: a tile layer; layer 3: an
// image layer; layer 4: an application's own layer. Every layer updated and drawn.

Scene* standardScene(Main* kit) {
    // Built with the plan disarmed: the hooks that fire during the setup only raise the counters
    // in seen.
    SceneMgr* scenes = kit->ISceneMgr();
    const int id = scenes->create("level", 0);
    EXPECT_EQ(id, kFirstScene);
    plan.scene = id;
    Scene* scene = scenes->get(id);
    // Render turns Update on with it.
    const eSceneLayerFeature all = SLF_RENDER;

    EXPECT_EQ(scene->createLayer("objects", SLT_OBJECT, -1, 64, 0), kObjects);
    EXPECT_TRUE(scene->setLayerFeatures(kObjects, all, true));
    SceneLayerObject* objects = scene->accessLayerObject(kObjects);
    auto* owner = new (std::nothrow) AppObject();
    owner->impl()->id = 1;
    owner->setSize(10, 10);
    SceneObjectTrigger zone;
    zone.name = "zone";
    // Object 2 is put at 2, 2 with a size of 4, so it spans 2 to 6 on both axes. That lies inside
    // this box of 0 to 20, which lets one update raise the trigger.
    zone.shape.aabb = {0, 0, 20, 20};
    owner->addTrigger(zone);
    owner->setOnTriggerEvent(objectTrigger, nullptr);
    auto* other = new (std::nothrow) AppObject();
    other->impl()->id = 2;
    other->setSize(4, 4);
    other->setPosition(2, 2);
    // From here the layer owns both objects. The test code does not delete them; their destructors
    // run when the kit lets them go.
    EXPECT_EQ(objects->addObject(owner), 1);
    EXPECT_EQ(objects->addObject(other), 2);
    objects->setOnTriggerEvent(layerTrigger, nullptr);
    scene->setOnTriggerEvent(sceneTrigger, nullptr);
    EXPECT_TRUE(scene->setLayerOnUpdateEnd(kObjects, updateEnd));
    EXPECT_TRUE(scene->setLayerOnRenderEnd(kObjects, renderEnd));
    // The camera of layer 1 follows object 1 of the same layer. Together with the offset mode this
    // gives the offset callback a reason to run in a scene update.
    EXPECT_TRUE(scene->setCameraTarget(kObjects, kObjects, 1));
    EXPECT_TRUE(scene->setCameraMode(kObjects, SCM_OFFSET));
    EXPECT_TRUE(scene->setCameraOffsetCallback(kObjects, cameraOffset, nullptr));

    EXPECT_EQ(scene->createLayer("tiles", SLT_TILE, -1, 4, 4), kTiles);
    SceneLayerTile* tiles = scene->accessLayerTile(kTiles);
    // Four cells of 16 make the layer 64 by 64, room enough for the boxes the physics places move
    // over it.
    tiles->setCellWidth(16);
    tiles->setCellHeight(16);
    EXPECT_TRUE(scene->setLayerFeatures(kTiles, all, true));
    EXPECT_TRUE(scene->setLayerOnUpdateEnd(kTiles, updateEnd));
    EXPECT_TRUE(scene->setLayerOnRenderEnd(kTiles, renderEnd));

    EXPECT_EQ(scene->createLayer("image", SLT_IMAGE, -1, 0, 0), kImage);
    EXPECT_TRUE(scene->setLayerFeatures(kImage, all, true));
    EXPECT_TRUE(scene->setLayerOnUpdateEnd(kImage, updateEnd));

    // Added last so that it gets ID 4. The scene owns the layer from here and runs its destructor
    // on a close.
    EXPECT_EQ(scene->addLayer(new (std::nothrow) AppLayer(), -1), kOwn);
    EXPECT_TRUE(scene->setLayerFeatures(kOwn, all, true));
    return scene;
}

// A layer's own pass, as the application runs it.
SceneLayerContext contextOf(int layerID) {
    // The braces zero the fields that are not set below.
    SceneLayerContext ctx{};
    ctx.layerID = layerID;
    ctx.viewport = {0, 0, 320, 200};
    ctx.interpolation = 1.0f;
    return ctx;
}
void updateLayer(Scene* scene, int layerID) {
    // The context is a local of this function, not part of the scene, so it outlives a scene that
    // its own pass closes.
    SceneLayerContext ctx = contextOf(layerID);
    // The scene may be gone once the layer's pass returns.
    if (SceneLayerObject* objects = scene->accessLayerObject(layerID))
        objects->update(scene, ctx);
    else if (SceneLayerTile* tiles = scene->accessLayerTile(layerID))
        tiles->update(scene, ctx);
    else if (SceneLayerImage* image = scene->accessLayerImage(layerID))
        image->update(scene, ctx);
}
// An image layer has no branch here: no place draws one by itself, and such an ID would do
// nothing.
void renderLayer(Scene* scene, int layerID) {
    SceneLayerContext ctx = contextOf(layerID);
    if (SceneLayerObject* objects = scene->accessLayerObject(layerID))
        objects->render(scene, ctx);
    else if (SceneLayerTile* tiles = scene->accessLayerTile(layerID))
        tiles->render(scene, ctx);
}

// A scene render inside the default screen's render callback, which Main::update runs.
int renderScene(int, void*) {
    // Fetched by ID in each frame, because the code may have closed the scene in an earlier one;
    // the callback then draws nothing.
    if (Scene* scene = Main::Instance()->ISceneMgr()->get(kFirstScene)) scene->render(0, 0);
    return 0;
}
// Main::update steps until the armed code ran (an event may come first) or the steps run out.
void updateUntilCalled(Main* kit) {
    // Stops after the first step in which the code ran. If 50 steps go by without it, the loop
    // ends quietly and the test's check on plan.calls reports the failure.
    for (int i = 0; i < 50 && plan.calls == 0; ++i) kit->update(nullptr);
}
void mainUpdateRendersScene(Main* kit) {
    kit->IConfigMgr()->get(0)->setRenderCallback(renderScene, nullptr);
    updateUntilCalled(kit);
}

// A level with a tileset file and an image layer read before its object layer (ID 1), which
// holds two objects the factory makes; the load's result.
int loadLevel(Main* kit, const std::string& objects) {
    OrvalithTest::TempDir temp;
    const std::string path = temp.file("level.tmx");
    const std::string here = __FILE__;
    // The fixtures are found from the path of this source file:
    // /src/tests/core/ApplicationCallsTest.cpp gives /src/tests/core/../level/fixtures.
    const std::string fixtures = here.substr(0, here.rfind('/')) + "/../level/fixtures";
    // With the tileset and the image read first, the load already holds documents, tiles and
    // images when the object code runs. A throw there shows whether the load gives them back.
    OrvalithTest::writeFile(path, "<?xml version=\"1.0\"?>\n<map version=\"1.8\" orientation=\"orthogonal\" "
                                  "width=\"4\" height=\"4\" tilewidth=\"8\" tileheight=\"8\">\n"
                                  "<tileset firstgid=\"1\" source=\"" + fixtures + "/terrain.tsx\"/>\n"
                                  "<imagelayer id=\"2\" name=\"sky\"><image source=\"" + fixtures +
                                  "/img/back.png\" width=\"16\" height=\"8\"/></imagelayer>\n"
                                  "<objectgroup id=\"1\" name=\"things\">" + objects + "</objectgroup>\n</map>\n");
    AppFactory factory;
    // Has to be set before the load: the hooks run inside loadFromFile and name the scene while
    // the caller does not have its ID yet.
    plan.scene = kFirstScene;
    const int id = kit->ISceneMgr()->loadFromFile(path.c_str(), &factory);
    // The factory is a local, so the scene must not keep a pointer to it after the return. A load
    // that failed gives no scene and skips this.
    if (Scene* scene = kit->ISceneMgr()->get(id)) scene->setObjectFactory(nullptr);
    return id;
}
constexpr const char* kTwoObjects = "<object id=\"1\" name=\"a\" type=\"Thing\" width=\"8\" height=\"8\"/>"
                                    "<object id=\"2\" name=\"b\" type=\"Thing\" x=\"8\" width=\"8\" height=\"8\"/>";
// The second object's ID is taken: the reader deletes it.
constexpr const char* kTakenID = "<object id=\"1\" name=\"a\" type=\"Thing\"/><object id=\"1\" name=\"b\" type=\"Thing\"/>";

// What a level load gave, for the checks.
int loadResult = 0;

// ---- The places -------------------------------------------------------------------------------------

// The owners above the place whose close it is run against; T: code there may throw to the
// application (on its thread, not a destructor); U: it runs inside an object layer's update pass.
enum Owners : unsigned { O = 1, L = 2, S = 4, T = 8, U = 16 };

struct Place {
    // More than a label: caseName builds the test name from it, and the checks recognise a load by
    // the words "level load" in it. Rewording an entry can change what is checked.
    const char* what;
    unsigned owners;
    // A plain function pointer, so the lambdas in the table may not capture; what they share goes
    // through the globals.
    void (*run)(Main* kit);
};

// An entry builds its state, arms the hook and then makes the kit call under test. Arming earlier
// would let the setup trigger the act. Destructors carry no T, since C++ ends the program when an
// exception leaves one of them.
const Place kPlaces[] = {
    // Object hooks.
    {"object update hook in Scene update", O | L | S | T | U,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         // Both objects share this hook, so one pass can act more than once. A later run then
         // names object 1 although it is already closed.
         arm(Hook::ObjectUpdate, kObjects, 1);
         scene->update(0);
     }},
    {"object update hook in SceneLayerObject update", O | L | S | T | U,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::ObjectUpdate, kObjects, 1);
         updateLayer(scene, kObjects);
     }},
    {"object render hook in Scene render", O | L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         // New objects are taken in by an update, so one runs before the drawing that is under
         // test.
         scene->update(0);
         arm(Hook::ObjectRender, kObjects, 1);
         scene->render(0, 0);
     }},
    {"object render hook in Main update", O | L | S | T,
     [](Main* kit) {
         standardScene(kit)->update(0);
         arm(Hook::ObjectRender, kObjects, 1);
         mainUpdateRendersScene(kit);
     }},
    {"object render hook in SceneLayerObject render", O | L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         scene->update(0);
         arm(Hook::ObjectRender, kObjects, 1);
         renderLayer(scene, kObjects);
     }},
    {"object destructor in Scene update", L | S,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         // Object 2 is closed while the code is disarmed, and its destructor must wait for the
         // update below. Were it to run at once, the code would never act and the test would fail.
         scene->accessLayerObject(kObjects)->closeObject(2);
         arm(Hook::ObjectDestructor, kObjects, 1);
         scene->update(0);
     }},
    {"object destructor in Scene closeLayer", L | S,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::ObjectDestructor, kObjects, 1);
         // The code runs in the destructors of the layer's objects, so the CloseLayer case closes
         // a layer that is already being closed.
         scene->closeLayer(kObjects);
     }},
    {"object destructor in Scene clear", L | S,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::ObjectDestructor, kObjects, 1);
         scene->clear();
     }},
    {"object destructor in SceneMgr close", L | S,
     [](Main* kit) {
         standardScene(kit);
         arm(Hook::ObjectDestructor, kObjects, 1);
         // The same overlap one level up: the code names a scene whose own close is under way.
         kit->ISceneMgr()->close(kFirstScene);
     }},
    // Triggers.
    {"object trigger callback in Scene update", O | L | S | T | U,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::ObjectTrigger, kObjects, 1);
         scene->update(0);
     }},
    {"object trigger callback in SceneLayerObject update", O | L | S | T | U,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::ObjectTrigger, kObjects, 1);
         updateLayer(scene, kObjects);
     }},
    {"layer trigger callback in Scene update", O | L | S | T | U,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         // Names object 2, which stands in the zone, where the object trigger places name object
         // 1, which owns it. Closing either side during the event is thus covered.
         arm(Hook::LayerTrigger, kObjects, 2);
         scene->update(0);
     }},
    {"layer trigger callback in SceneLayerObject update", O | L | S | T | U,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::LayerTrigger, kObjects, 2);
         updateLayer(scene, kObjects);
     }},
    {"scene trigger callback in Scene update", O | L | S | T | U,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::SceneTrigger, kObjects, 1);
         scene->update(0);
     }},
    {"scene trigger callback in SceneLayerObject update", O | L | S | T | U,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::SceneTrigger, kObjects, 1);
         updateLayer(scene, kObjects);
     }},
    // Layer callbacks.
    {"object layer update end in Scene update", O | L | S | T | U,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::UpdateEnd, kObjects, 2);
         // The layer's ID is given in place of 0 because the object, tile and image layers share
         // one update-end callback. A pass over the whole scene would run it for the others as
         // well.
         scene->update(kObjects);
     }},
    {"object layer update end in SceneLayerObject update", O | L | S | T | U,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::UpdateEnd, kObjects, 2);
         updateLayer(scene, kObjects);
     }},
    {"object layer render end in Scene render", O | L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         scene->update(0);
         arm(Hook::RenderEnd, kObjects, 2);
         scene->render(kObjects, 0);
     }},
    {"object layer render end in SceneLayerObject render", O | L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         scene->update(0);
         arm(Hook::RenderEnd, kObjects, 2);
         renderLayer(scene, kObjects);
     }},
    {"tile layer update end in Scene update", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::UpdateEnd, kTiles);
         scene->update(kTiles);
     }},
    {"tile layer update end in SceneLayerTile update", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::UpdateEnd, kTiles);
         updateLayer(scene, kTiles);
     }},
    {"tile layer render end in Scene render", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::RenderEnd, kTiles);
         scene->render(kTiles, 0);
     }},
    {"tile layer render end in SceneLayerTile render", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::RenderEnd, kTiles);
         renderLayer(scene, kTiles);
     }},
    {"image layer update end in Scene update", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::UpdateEnd, kImage);
         scene->update(kImage);
     }},
    {"image layer update end in SceneLayerImage update", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::UpdateEnd, kImage);
         updateLayer(scene, kImage);
     }},
    {"camera offset callback in Scene update", O | L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         // Object 1 is the camera's target, so the CloseObject case closes what the camera is
         // following while its offset is being asked for. The place has no U, as this happens
         // outside the layer's update pass.
         arm(Hook::CameraOffset, kObjects, 1);
         scene->update(0);
     }},
    // An application's own layer.
    {"own layer update in Scene update", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::LayerUpdate, kOwn);
         scene->update(0);
     }},
    {"own layer render in Scene render", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::LayerRender, kOwn);
         scene->render(0, 0);
     }},
    {"own layer type in Scene update", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::LayerType, kOwn);
         scene->update(0);
     }},
    {"own layer type in Scene addLayer", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         // Names layer 5, the one about to be added. The code can therefore close the layer while
         // addLayer is still running, and the call is still expected to answer 5.
         arm(Hook::LayerType, kOwn + 1);
         EXPECT_EQ(scene->addLayer(new (std::nothrow) AppLayer(), -1), kOwn + 1);
     }},
    {"own layer type in Scene getLayerType", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::LayerType, kOwn);
         scene->getLayerType(kOwn);
     }},
    {"own layer type in Scene getLayerCount", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::LayerType, kOwn);
         // The count itself does not matter. Counting by type makes the scene ask the own layer
         // for its type, and that runs the code.
         scene->getLayerCount(SLT_TILE);
     }},
    {"own layer size in Scene setLayerFeatures", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::LayerSize, kOwn);
         scene->setLayerFeatures(kOwn, SLF_LOOPX, true);
     }},
    {"own layer size in Scene setViewport", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::LayerSize, kOwn);
         SDL_Rect view = {0, 0, 200, 150};
         scene->setViewport(&view);
     }},
    {"own layer size in Scene closeLayer of another layer", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         // The layer in the plan is not the one being closed: the code closes layer 4 while layer
         // 1 is on its way out.
         arm(Hook::LayerSize, kOwn);
         scene->closeLayer(kObjects);
     }},
    {"own layer size in Scene update", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         SceneCameraParams params{};
         // A failed assertion leaves only this lambda. The code has not run by then, so the test
         // stops at its own check on plan.calls.
         ASSERT_TRUE(scene->getCameraParams(kOwn, &params));
         params.speedX = 100.0f;
         ASSERT_TRUE(scene->setCameraParams(kOwn, params));
         // A scrolling camera with a speed makes the update ask the layer for its size. The hook
         // is armed only after these setters.
         ASSERT_TRUE(scene->setCameraMode(kOwn, SCM_AUTOSCROLL));
         arm(Hook::LayerSize, kOwn);
         scene->update(0);
     }},
    {"own layer destructor in Scene closeLayer", L | S,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::LayerDestructor, kOwn);
         scene->closeLayer(kOwn);
     }},
    {"own layer destructor in Scene clear", L | S,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::LayerDestructor, kOwn);
         scene->clear();
     }},
    {"own layer destructor in SceneMgr close", L | S,
     [](Main* kit) {
         standardScene(kit);
         arm(Hook::LayerDestructor, kOwn);
         kit->ISceneMgr()->close(kFirstScene);
     }},
    // Level loads.
    {"factory in a level load", L | S | T,
     [](Main* kit) {
         // Armed before any scene exists, since the load itself builds the scene and runs the
         // code. Layer 1 is the ID given to the object group in the level text.
         arm(Hook::Factory, 1);
         loadResult = loadLevel(kit, kTwoObjects);
     }},
    {"object initialize in a level load", L | S | T,
     [](Main* kit) {
         arm(Hook::ObjectInitialize, 1);
         loadResult = loadLevel(kit, kTwoObjects);
     }},
    {"destructor of an object a level load skips", L | S,
     [](Main* kit) {
         arm(Hook::ObjectDestructor, 1);
         loadResult = loadLevel(kit, kTakenID);
     }},
    // Physics.
    {"tile rule in Physics sweepAABBOnLayerTile", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::TileRule, kTiles);
         SDL_FRect out{};
         bool hitX = false, hitY = false, grounded = false;
         // The box is 8 wide and high, so a move of 40 and 20 brings its far edges to 48 and 28,
         // still inside the 64 by 64 layer.
         EXPECT_TRUE(kit->IPhysics()->sweepAABBOnLayerTile({0, 0, 8, 8}, 40, 20, scene->accessLayerTile(kTiles), &out,
                                                           &hitX, &hitY, &grounded, tileRule, nullptr));
         EXPECT_FALSE(hitX || hitY);
     }},
    {"tile rule in Physics isGroundedOnLayerTile", L | S | T,
     [](Main* kit) {
         Scene* scene = standardScene(kit);
         arm(Hook::TileRule, kTiles);
         EXPECT_FALSE(kit->IPhysics()->isGroundedOnLayerTile({0, 0, 8, 8}, scene->accessLayerTile(kTiles), 1,
                                                             tileRule, nullptr));
     }},
    // The core, the GUI and the net.
    {"screen render callback in Main update", T,
     [](Main* kit) {
         kit->IConfigMgr()->get(0)->setRenderCallback(callbackRender, nullptr);
         // There is no owner to close here, so the layer is 0 and plan.scene stays 0. The place
         // gets a Terminate case and one that acts by throwing alone.
         arm(Hook::Callback, 0);
         updateUntilCalled(kit);
     }},
    {"widget callback in Main update", T,
     [](Main* kit) {
         ASSERT_NE(OrvalithTest::hoveredButton(kit, callbackWidget), nullptr);
         arm(Hook::Callback, 0);
         // The lambda captures nothing: the plan is global, so it can still read the count.
         OrvalithTest::updateWhile(kit, [] { return plan.calls == 0; });
     }},
    {"console command in Console executeCmd", T,
     [](Main* kit) {
         Console* console = kit->IGUIMgr()->getConsole(kit->IGUIMgr()->create("commands", 0x44000000));
         ASSERT_NE(console, nullptr);
         ASSERT_EQ(console->addCmdHandler("quit", "Leaves the game", callbackCommand), 0);
         arm(Hook::Callback, 0);
         // The handler runs inside this call, on the application's thread, so a throw from it can
         // reach the test.
         console->executeCmd("quit");
     }},
    {"memory manager log callback in CMem msg", T,
     [](Main* kit) {
         CMem::setLogCallback(callbackMemoryLine, -1, nullptr);
         // The log's own routing comes back however the line ends.
         struct Restore {
             // A destructor does the restoring, so it also happens while an exception from the
             // callback passes through.
             Main* kit;
             ~Restore() {
                 // Disarmed first: a line logged during the restoring could otherwise run the code
                 // again and throw out of this destructor.
                 plan.armed = false;
                 EXPECT_EQ(kit->ILogMgr()->get(0)->setLogMode(LM_FILE, ""), 0);
             }
         } restore{kit};
         arm(Hook::Callback, 0);
         CMem::msg("a memory line\n");
     }},
    {"core callback on the NetTCP server thread", 0,
     [](Main* kit) {
         NetTCP* server = kit->INetTCP();
         ASSERT_EQ(server->init(LM_NULL), 0);
         ASSERT_EQ(server->setCoreServerCallback(callbackServer, nullptr), 0);
         uint16_t port = 0;
         ASSERT_EQ(OrvalithTest::startLocalServer(*server, "pw", port), 0);
         NetTCP client;
         ASSERT_EQ(client.init(LM_NULL), 0);
         ASSERT_EQ(client.connectTo("127.0.0.1", port, "alpha", "pw"), 0);
         arm(Hook::Callback, 0);
         char text[] = "quit";
         // Sends the four letters without the closing zero.
         ASSERT_EQ(client.sendData(text, 4, 1), 0);
         // The client waits for the server's answer before either end is closed, so the data is
         // known to have arrived.
         EXPECT_EQ(OrvalithTest::nextReal(client, 5000).msg, NM_DATA_ACCEPTED);
         EXPECT_EQ(client.close(), 0);
         EXPECT_EQ(server->close(), 0);
     }},
};

struct Case {
    // Points into kPlaces, which is never changed or moved, so the pointer holds for the whole
    // run.
    const Place* place;
    Act act;
    bool throws;
};

// A place with O, L, S, T and U gives 8 cases: Terminate, three closes, the same three with a
// throw, and LookUp. One with only L and S gives 3, one with only T gives 2, and one with no bits
// gives 1.
std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const Place& place : kPlaces) {
        cases.push_back({&place, Act::Terminate, false});
        for (bool throws : {false, true}) {
            if (throws && !(place.owners & T)) continue;
            if (place.owners & O) cases.push_back({&place, Act::CloseObject, throws});
            if (place.owners & L) cases.push_back({&place, Act::CloseLayer, throws});
            if (place.owners & S) cases.push_back({&place, Act::CloseScene, throws});
        }
        // With nothing to close there is no close to throw after, so the throw is tried by itself.
        if ((place.owners & T) && !(place.owners & (O | L | S))) cases.push_back({&place, Act::Nothing, true});
        if (place.owners & U) cases.push_back({&place, Act::LookUp, false});
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    // Indexed by the value of Act, so the order has to follow the enum; a new act needs its word
    // at the same position.
    static const char* const acts[] = {"Terminate", "ClosesObject", "ClosesLayer", "ClosesScene", "LooksUp", "Acts"};
    std::string name;
    // Spaces are dropped and the letter after each is raised, since test names may hold no spaces.
    // "object update hook in Scene update" with a close and a throw becomes
    // ObjectUpdateHookInSceneUpdate_ClosesObjectThenThrows. The character before is read only past
    // the first one.
    for (const char* c = info.param.place->what; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += c == info.param.place->what || c[-1] == ' ' ? char(std::toupper(*c)) : *c;
    return name + "_" + acts[static_cast<int>(info.param.act)] + (info.param.throws ? "ThenThrows" : "");
}

// A scene that works as a new one does: the kit goes on after what the application did.
void expectUsable(Main* kit) {
    SceneMgr* scenes = kit->ISceneMgr();
    const int id = scenes->create("afterwards", 0);
    ASSERT_GT(id, 0);
    Scene* scene = scenes->get(id);
    const int layer = scene->createLayer("objects", SLT_OBJECT, -1, 64, 0);
    ASSERT_GT(layer, 0);
    EXPECT_TRUE(scene->setLayerFeatures(layer, SLF_RENDER, true));
    // A plain SceneObject rather than an AppObject, so this check neither runs the hooks nor
    // changes the counters.
    auto* object = new (std::nothrow) SceneObject();
    object->setSize(4, 4);
    EXPECT_GT(scene->accessLayerObject(layer)->addObject(object), 0);
    EXPECT_EQ(scene->update(0), 0);
    EXPECT_EQ(scene->render(0, 0), 0);
    EXPECT_EQ(scene->accessLayerObject(layer)->getObjectCount(), 1);
    EXPECT_TRUE(scenes->close(id));
}

// What the kit holds open that a level load makes.
struct Held {
    // held fills these by position, so the two orders have to stay the same.
    int scenes, documents, tiles, images;
    bool operator==(const Held&) const = default;
};
Held held(Main* kit) {
    return {kit->ISceneMgr()->getCount(), kit->IXMLMgr()->getCount(), kit->ITileMgr()->getCount(),
            kit->IImageMgr()->getCount()};
}
// GoogleTest finds this function by its name and argument type, and uses it to print both sides
// when a comparison fails.
void PrintTo(const Held& h, std::ostream* out) {
    *out << h.scenes << " scenes, " << h.documents << " documents, " << h.tiles << " tiles, " << h.images << " images";
}

// After the code threw out of the kit call: the call's passes are over and what the code closed
// before it threw is gone, as after a call that ended; the scene runs its hooks again and takes
// new objects at its next update.
void expectEndedAsACall(Main* kit, const Case& c, const Held& before) {
    // A pass still counted as running would make the kit refuse the Main::Terminate at the end of
    // the test.
    EXPECT_FALSE(Internal::inKitPass());
    SceneMgr* scenes = kit->ISceneMgr();
    Scene* scene = scenes->get(plan.scene);
    if (std::string(c.place->what).find("level load") != std::string::npos) {
        // The load returned no ID, so the scene and all it opened must be given back: the counts
        // are those from before the place ran. No scene is left to try, hence the early return.
        EXPECT_EQ(held(kit), before);
        EXPECT_EQ(seen.objectsDeleted.size(), static_cast<size_t>(seen.objectsMade));
        return;
    }
    // The destructors of what the code closed have run.
    const bool standard = plan.scene == kFirstScene;
    // Covers layer 4 and also layer 5 of the addLayer place. There two own layers were made and
    // just the closed one may be deleted.
    if (c.act == Act::CloseLayer && plan.layer >= kOwn) {
        EXPECT_EQ(seen.layersDeleted, 1);
    }
    if ((c.act == Act::CloseLayer && plan.layer == kObjects) || (c.act == Act::CloseScene && standard)) {
        EXPECT_TRUE(deleted(1) && deleted(2));
    }
    if (c.act == Act::CloseScene && standard) {
        // Closing the scene takes every own layer with it: one made and one deleted, or two and
        // two in the addLayer place.
        EXPECT_EQ(seen.layersDeleted, seen.layersMade);
    }
    // Either the code closed the scene or the place never had one; the checks below need a live
    // scene.
    if (!scene) return;
    // The throw has to unwind the depth to 0 and the retired list has to be emptied, or closed
    // things would stay waiting for a pass that is already over.
    EXPECT_EQ(scene->impl()->passDepth, 0);
    EXPECT_TRUE(scene->impl()->retired.empty());
    // Null if the code closed layer 1. The scene is then still updated and drawn, without the
    // object checks.
    SceneLayerObject* objects = scene->accessLayerObject(kObjects);
    if (objects) {
        EXPECT_EQ(objects->addObject(appObject(kLaterID)), kLaterID);
    }
    // A copy taken before the new passes. The counters must grow beyond it, which shows that the
    // hooks run again and not merely that they ran before.
    const Seen earlier = seen;
    EXPECT_EQ(scene->update(0), 0);
    scene->render(0, 0);
    if (objects) {
        EXPECT_NE(objects->getObjectByID(kLaterID), nullptr);
        EXPECT_GT(seen.objectUpdates, earlier.objectUpdates);
        EXPECT_GT(seen.objectRenders, earlier.objectRenders);
    }
    // Checked after the update, because the destructor of a closed object may run only then.
    if (c.act == Act::CloseObject) {
        EXPECT_TRUE(deleted(plan.object));
    }
    String own;
    // Serves as a test of existence: the name lookup fails when the code has closed the own layer,
    // and there is nothing to count then.
    if (standard && scene->getLayerName(kOwn, own)) {
        EXPECT_GT(seen.layerUpdates, earlier.layerUpdates);
        EXPECT_GT(seen.layerRenders, earlier.layerRenders);
    }
}

// Inside the update pass the code saw the object it closed, a second close of it answered 1,
// and the object it added was not there yet; after the pass the one is gone, the other there.
void expectLookedUpInThePass(Main* kit) {
    EXPECT_EQ(looked.firstClose, 1);
    EXPECT_TRUE(looked.closedStillThere);
    EXPECT_EQ(looked.secondClose, 1);
    EXPECT_EQ(looked.added, kAddedID);
    EXPECT_FALSE(looked.addedSeen);
    Scene* scene = kit->ISceneMgr()->get(plan.scene);
    ASSERT_NE(scene, nullptr);
    SceneLayerObject* objects = scene->accessLayerObject(plan.layer);
    ASSERT_NE(objects, nullptr);
    // Looked up again outside the pass, where the close and the add must both have taken effect.
    EXPECT_EQ(objects->getObjectByID(plan.object), nullptr);
    EXPECT_NE(objects->getObjectByID(kAddedID), nullptr);
}

class ApplicationCode : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override {
        // A failed assertion can leave the test early with the code still armed. It is switched
        // off before the kit is torn down, since the destructors run there would act.
        plan.armed = false;
        // A test that ran to its end has already ended the kit. After an early exit this keeps the
        // next case from inheriting it.
        if (Main::isInit()) Main::Terminate();
    }
};

TEST_P(ApplicationCode, RunsCountedAndItsClosesWaitForTheKitCall) {
    const Case& c = GetParam();
    OrvalithTest::TempDir temp;
    // Compared as a whole line with the text in the log, so a change to the kit's message has to
    // be made here as well.
    const std::string refused =
        "\n[Orvalith] Error: Main::Terminate was called inside a callback or pass of the kit and did nothing; call "
        "it after Main::update returns.\n";
    plan.act = c.act;
    plan.hook = Hook::None;
    plan.armed = false;
    plan.throws = c.throws;
    plan.calls = 0;
    plan.scene = plan.layer = plan.object = 0;
    loadResult = 0;
    seen = Seen{};
    looked = Looked{};
    Main* kit = Main::Instance();
    const std::string logPath = temp.file("kit.log");
    // The log goes to a file of its own, so the refusals of this case can be counted without lines
    // from others.
    ASSERT_TRUE(kit->ILogMgr()->get(0)->init("Calls", LL_TRACE, LM_FILE, logPath.c_str()));
    // Taken after the kit is up and before the place runs, so the later comparison shows only what
    // the place left behind.
    const Held before = held(kit);

    // The application catches what its code threw around the kit call.
    int caught = 0;
    try {
        c.place->run(kit);
    } catch (const ApplicationError&) {
        ++caught;
    }
    // Switched off before the checks, because they ask layers and close scenes, which would run
    // the hooks and could act again.
    plan.armed = false;

    // Without this a place that never reached its hook would pass most of the checks below for
    // nothing.
    ASSERT_GE(plan.calls, 1) << "the application code never ran";
    ASSERT_EQ(caught, c.throws ? 1 : 0);
    ASSERT_TRUE(Main::isInit());
    ASSERT_EQ(Main::Instance(), kit);
    SceneMgr* scenes = kit->ISceneMgr();
    Scene* scene = scenes->get(plan.scene);
    const bool loads = std::string(c.place->what).find("level load") != std::string::npos;
    switch (c.act) {
        case Act::Terminate:
            // One refusal line for each run of the code: a hook that fired twice has to leave two.
            EXPECT_EQ(OrvalithTest::countOf(OrvalithTest::readFile(logPath), refused),
                      static_cast<size_t>(plan.calls.load()));
            if (loads) {
                // The refused call must not disturb the load going on around it, which still gives
                // its scene.
                EXPECT_EQ(loadResult, kFirstScene);
            }
            break;
        case Act::CloseObject:
            ASSERT_NE(scene, nullptr);
            ASSERT_NE(scene->accessLayerObject(plan.layer), nullptr);
            EXPECT_EQ(scene->accessLayerObject(plan.layer)->getObjectByID(plan.object), nullptr);
            break;
        case Act::CloseLayer: {
            String name;
            if (scene) {
                EXPECT_FALSE(scene->getLayerName(plan.layer, name));
            }
            // After a throw the assignment to loadResult never took place and it is still 0, so
            // the answer is checked only when the load returned.
            if (loads && !c.throws) {
                EXPECT_EQ(loadResult, kFirstScene);
            }
            break;
        }
        case Act::CloseScene:
            EXPECT_EQ(scene, nullptr);
            if (loads && !c.throws) {
                // A load whose scene was closed from inside has nothing to hand over: it must
                // answer with an error and leave no scene behind.
                EXPECT_LT(loadResult, 0);
                EXPECT_EQ(scenes->getCount(), 0);
            }
            break;
        case Act::LookUp: expectLookedUpInThePass(kit); break;
        case Act::Nothing: break;
    }
    // Comes before expectUsable, since it looks at the state exactly as the throw left it, before
    // another scene is made.
    if (c.throws) expectEndedAsACall(kit, c, before);
    expectUsable(kit);
    // The same call that was refused inside a pass has to work here, now that every kit call has
    // returned.
    Main::Terminate();
    EXPECT_FALSE(Main::isInit());
}

INSTANTIATE_TEST_SUITE_P(Places, ApplicationCode, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
