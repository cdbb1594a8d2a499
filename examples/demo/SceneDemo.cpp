#include "SceneDemo.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <string>

using namespace Orvalith;

namespace {

// The level's layers (ids as the map numbers them) and its map file, also the archive block name.
constexpr int kSkyLayer = 1, kWorldLayer = 2, kPathLayer = 3, kActorLayer = 4;
constexpr const char* kMap = "world.tmx";
// Everything the map needs, stored in the archive under the same names so its references resolve
// there as they do beside the map on disk; the map goes last, so an archive holding it holds all.
constexpr const char* kPictures[] = {"terrain.png", "tree.png", "bush.png", "sky.png"};
constexpr const char* kDocuments[] = {"terrain.tsx", "props.tsx", "bush.tx", kMap};
// World cells that stop the player: rocks (GIDs 9, 10) and trees (17, the first of the collection).
constexpr unsigned int kRock = 9, kTree = 17;

// The marker's wandering path over the world, in world pixels (t in logic steps).
void markerAt(int t, float& x, float& y) {
    const float s = float(t) / 30.0f;
    x = 2048.0f + 1700.0f * std::sin(s * 0.31f) + 120.0f * std::sin(s * 1.7f);
    y = 2048.0f + 1600.0f * std::sin(s * 0.23f + 1.0f) + 90.0f * std::cos(s * 1.3f);
}

// Rocks, trees, water (empty cells) and everything outside the world block the player.
bool blocksPlayer(const SceneLayerTile*, int, int, uint32_t gid, void*) {
    return gid == 0 || gid == kRock || gid == kRock + 1 || gid == kTree;
}

// The marker the camera follows: a box wandering along its path, one step per logic step, drawn
// filled with its name below it, where nothing covers the name.
class Marker : public SceneObject {
public:
    void update(Scene*, SceneLayerContext&) override {
        float x, y;
        markerAt(++steps, x, y);
        setPosition(x - getWidth() / 2, y - getHeight() / 2);
    }
    // Drawn at the place the actor layer's pass gives it this frame (between two logic steps).
    int render(Scene*, SceneLayerContext& c) override {
        Main* kit = Main::Instance();
        const float x = c.object.objectScreenX, y = c.object.objectScreenY;
        const float w = c.object.objectWidth, h = c.object.objectHeight;
        kit->IGFX()->rect(x, y, x + w, y + h, 0xFFFFFFFF, c.targetID);
        kit->IGFX()->rectFilled(x + 3, y + 3, x + w - 3, y + h - 3, 0xFF3020FF, c.targetID);
        if (Font* font = kit->IFontMgr()->get(kit->IGUIMgr()->getFontWhiteAA())) {
            font->setPosition(Position{x, PH_NONE}, Position{y + h + 2, PH_NONE});
            font->render(getName(), 0, -1, c.targetID);
        }
        return 1;
    }

private:
    int steps = 0;
};

// A box walking in a straight line and bouncing off whatever blocks it on the world layer; its
// speed comes from the level's properties.
class Player : public SceneObject {
public:
    void initialize() override {
        speedX = getPropertyFloat("speed_x", 3.0f);
        speedY = getPropertyFloat("speed_y", 2.0f);
    }
    void update(Scene* scene, SceneLayerContext&) override {
        const SDL_FRect box{getX(), getY(), getWidth(), getHeight()};
        SDL_FRect moved;
        bool hitX = false, hitY = false;
        if (!Main::Instance()->IPhysics()->sweepAABBOnLayerTile(box, speedX, speedY, scene->accessLayerTile(kWorldLayer),
                                                                &moved, &hitX, &hitY, nullptr, blocksPlayer, nullptr))
            return;
        setPosition(moved.x, moved.y);
        if (hitX) speedX = -speedX;
        if (hitY) speedY = -speedY;
    }

private:
    float speedX = 0.0f, speedY = 0.0f;
};

// An area that reports the player entering and leaving it (the wandering marker is ignored).
class Zone : public SceneObject {
public:
    void initialize() override {
        SceneObjectTrigger watch;
        watch.name = getName();
        watch.shape.aabb = {0, 0, getWidth(), getHeight()};
        addTrigger(watch);
        setOnTriggerEvent(report, nullptr);
    }

private:
    static void report(const SceneTriggerEvent& e, void*) {
        if (e.type == 1 || !e.other || e.other->getType() != "Player") return;
        Main::Instance()->ILogMgr()->get(0)->msg(LL_INFO, "[Demo] Info: the player %s zone '%s' (%u ms inside).\n",
                                                 e.type == 0 ? "entered" : "left", e.triggerName, e.dwellMs);
    }
};

// The demo's objects by the type the level gives them; any other type (the bushes) is left to
// the kit, which makes a plain object of it.
class DemoObjects : public ISceneObjectFactory {
public:
    SceneObject* createObject(const String& type) override {
        if (type == "Marker") return new (std::nothrow) Marker();
        if (type == "Player") return new (std::nothrow) Player();
        if (type == "Zone") return new (std::nothrow) Zone();
        return nullptr;
    }
};
DemoObjects factory;

bool failed(Log* log, const char* what, int code) {
    log->msg(LL_ERROR, "\n[Demo] Error: %s (%d).\n", what, code);
    return false;
}

// Where the level files are: level/ beside the demo's executable (the build copies it there).
std::string levelDirectory() {
    const char* base = SDL_GetBasePath();
    return std::string(base ? base : "") + "level/";
}

// Stores the level's pictures and documents in the archive, the map last; false (the map not
// stored) as soon as one could not be stored.
bool storeLevel(Main* kit, const char* archivePath) {
    const std::string dir = levelDirectory();
    for (const char* name : kPictures) {
        const int image = kit->IImageMgr()->loadFromFile((dir + name).c_str(), "");
        const bool stored = image > 0 && kit->IImageMgr()->get(image)->save(archivePath, name) >= 0;
        if (image > 0) kit->IImageMgr()->close(image);
        if (!stored) return false;
    }
    for (const char* name : kDocuments) {
        const int doc = kit->IXMLMgr()->loadFromFile((dir + name).c_str(), "");
        const bool stored = doc > 0 && kit->IXMLMgr()->get(doc)->save(archivePath, name) == 0;
        if (doc > 0) kit->IXMLMgr()->close(doc);
        if (!stored) return false;
    }
    return true;
}

}  // namespace

bool SceneDemo::build(Main* main, int width, int height, const char* archivePath, const char* levelPath) {
    kit = main;
    Log* log = kit->ILogMgr()->get(0);
    SceneMgr* scenes = kit->ISceneMgr();
    int id;
    if (levelPath && *levelPath) {
        id = scenes->loadFromFile(levelPath, &factory);
    } else {
        if (!kit->IXMLMgr()->exist(archivePath, kMap)) {
            if (!storeLevel(kit, archivePath)) return failed(log, "the level could not be stored in the archive", -1);
            log->msg(LL_INFO, "[Demo] Info: level stored in %s from %s.\n", archivePath, levelDirectory().c_str());
        }
        id = scenes->load(archivePath, kMap, &factory);
    }
    if (id <= 0) return failed(log, "the level could not be loaded", id);
    scene = scenes->get(id);
    log->msg(LL_INFO, "[Demo] Info: level '%s' loaded from %s.\n", scene->getName().c_str(),
             levelPath && *levelPath ? levelPath : archivePath);

    SceneLayerObject* actors = scene->accessLayerObject(kActorLayer);
    marker = actors ? actors->findFirstByType("Marker") : nullptr;
    if (!marker || !actors->findFirstByType("Player") || !scene->accessLayerTile(kWorldLayer))
        return failed(log, "the level lacks the world layer, the marker or the player", -1);
    for (int layer : {kSkyLayer, kWorldLayer, kPathLayer, kActorLayer})
        scene->setLayerFeatures(layer, SLF_SMOOTHSCROLL, true);

    SDL_Rect view = {0, 0, width, height};
    scene->setViewport(&view);
    // Whole-pixel positions: the renderer filters textures, which would show seams between tiles
    // drawn at fractional places.
    scene->setSnapMode(1);
    SceneCameraParams camera{};
    scene->getCameraParams(kWorldLayer, &camera);
    camera.deadzoneW = 220;
    camera.deadzoneH = 160;
    camera.damping = 8;
    scene->setCameraParams(kWorldLayer, camera);
    if (!scene->setCameraTarget(kWorldLayer, kActorLayer, marker->getID())) return failed(log, "the camera has no target", -1);
    // Start with the marker in view, without a long first glide.
    scene->setCameraPosition(kWorldLayer, marker->getX() - float(width) / 2, marker->getY() - float(height) / 2, true);
    scene->setCameraMode(kWorldLayer, SCM_DEADZONE);
    scene->setDebugOverlay(SDO_CAMERA_DEADZONE, true);
    scene->info(0);
    return true;
}

bool SceneDemo::saveLevel(const char* dir) {
    Log* log = kit->ILogMgr()->get(0);
    if (!scene) return failed(log, "there is no level to save", -1);
    SceneMgr* scenes = kit->ISceneMgr();
    // Written whole, tilesets and pictures beside the map, so that the saved level needs nothing
    // from where the demo's level came from. The map is named apart from the running scene.
    const std::string base = std::string(dir) + "/level";
    const std::string archive = base + ".cdc";
    int rc = scene->save(base.c_str(), "", "", true);
    if (rc != 0) return failed(log, "the level could not be saved to disk", rc);
    rc = scene->save("level", "", archive.c_str(), true);
    if (rc != 0) return failed(log, "the level could not be saved into an archive", rc);
    for (const bool fromArchive : {false, true}) {
        const int id = fromArchive ? scenes->load(archive.c_str(), "level.tmx", &factory)
                                   : scenes->loadFromFile((base + ".tmx").c_str(), &factory);
        if (id <= 0) return failed(log, "the saved level could not be opened again", id);
        Scene* saved = scenes->get(id);
        SceneLayerObject* actors = saved->accessLayerObject(kActorLayer);
        const bool whole = actors && actors->findFirstByType("Marker") && actors->findFirstByType("Player") &&
                           saved->accessLayerTile(kWorldLayer);
        scenes->close(id);
        if (!whole) return failed(log, "the saved level lacks the world layer, the marker or the player", -1);
    }
    log->msg(LL_INFO, "[Demo] Info: level saved to %s.tmx and %s and opened again.\n", base.c_str(), archive.c_str());
    return true;
}

void SceneDemo::close() {
    if (scene) kit->ISceneMgr()->close(scene->getID());
    scene = nullptr;
    marker = nullptr;
}

void SceneDemo::step() {
    if (scene) scene->update(0);
}

void SceneDemo::render() {
    if (scene) scene->render(0, 0);
}

void SceneDemo::positions(float& cameraX, float& cameraY, float& markerX, float& markerY) const {
    cameraX = cameraY = markerX = markerY = 0.0f;
    if (!scene) return;
    scene->getLayerPosition(kWorldLayer, &cameraX, &cameraY);
    markerX = marker->getX() + marker->getWidth() / 2;
    markerY = marker->getY() + marker->getHeight() / 2;
}
