#include "SceneDemo.h"

#include <SDL3/SDL.h>

#include <cmath>

using namespace Orvalith;

namespace {

constexpr int kCell = 32;
constexpr int kSheetColumns = 8, kSheetRows = 4;
constexpr int kWorld = 128;  // cells per side of the world layer
constexpr int kSky = 16;     // cells per side of the sky layer
constexpr int kSkyLayer = 1, kWorldLayer = 2, kActorLayer = 3;

// Sheet tiles (1-based GIDs with the sheet at GID 1).
enum : unsigned int {
    kGrass = 1,    // 1..4 grass variants
    kFlowers = 5,  // 5..6
    kSand = 7,     // 7..8
    kRock = 9,     // 9..10
    kPath = 11,
    kShore = 12,   // 12..15 edges of lakes: grass fading into sand
    kSkyBlue = 17, // 17..20 open sky
    kCloud = 21,   // 21..24 cloud pieces
    kTree = 33     // the tree picture, a collection of one after the sheet's 32 tiles
};
// The tree is taller than a cell: it overhangs the cell above it.
constexpr int kTreeWidth = 32, kTreeHeight = 48;
constexpr const char* kTreeFile = "demo-tree.png";

uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// A colour with a little per-pixel grain.
void grain(SDL_Surface* s, int x, int y, int r, int g, int b, uint32_t seed, int amount) {
    const int n = static_cast<int>(hash(seed ^ (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u)) % uint32_t(2 * amount + 1)) - amount;
    auto c = [](int v) { return static_cast<Uint8>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    SDL_WriteSurfacePixel(s, x, y, c(r + n), c(g + n), c(b + n), 255);
}

// Draws sheet tile t (0-based) at its place in the sheet.
void drawTile(SDL_Surface* s, int t) {
    const int ox = (t % kSheetColumns) * kCell, oy = (t / kSheetColumns) * kCell;
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            const int px = ox + x, py = oy + y;
            const unsigned int gid = static_cast<unsigned int>(t) + 1;
            const uint32_t seed = gid * 2654435761u;
            if (gid >= kGrass && gid < kFlowers) {
                grain(s, px, py, 60 + 8 * t, 140 + 6 * t, 60, seed, 18);
            } else if (gid < kSand) {
                const bool petal = (hash(seed + uint32_t(x / 4 + 8 * (y / 4))) & 7) == 0 && (x % 4) && (y % 4);
                if (petal)
                    grain(s, px, py, gid == kFlowers ? 230 : 240, gid == kFlowers ? 80 : 220, gid == kFlowers ? 120 : 70, seed, 10);
                else
                    grain(s, px, py, 70, 150, 65, seed, 16);
            } else if (gid < kRock) {
                grain(s, px, py, 215, 195, 140, seed, 12);
            } else if (gid < kPath) {
                const int shade = ((x / 8 + y / 8 + t) & 1) ? 20 : 0;
                grain(s, px, py, 120 + shade, 118 + shade, 125 + shade, seed, 22);
            } else if (gid == kPath) {
                grain(s, px, py, 165, 130, 90, seed, 14);
            } else if (gid < kShore + 4) {
                // Grass on one side, sand on the other: left, right, top, bottom.
                const int side = static_cast<int>(gid - kShore);
                const int d = side == 0 ? x : side == 1 ? kCell - 1 - x : side == 2 ? y : kCell - 1 - y;
                if (d < 20)
                    grain(s, px, py, 70, 148, 62, seed, 16);
                else
                    grain(s, px, py, 215, 195, 140, seed, 12);
            } else if (gid >= kSkyBlue && gid < kCloud) {
                grain(s, px, py, 90 + 3 * y / 2, 150 + y, 230, seed, 4);
            } else if (gid >= kCloud && gid < kCloud + 4) {
                const float cx = (gid - kCloud) % 2 ? 0.0f : 32.0f, cy = (gid - kCloud) / 2 ? 0.0f : 32.0f;
                const float d = std::hypot(float(x) - cx, float(y) - cy);
                if (d < 26.0f)
                    grain(s, px, py, 245, 245, 250, seed, 4);
                else
                    grain(s, px, py, 90 + 3 * y / 2, 150 + y, 230, seed, 4);
            } else {
                SDL_WriteSurfacePixel(s, px, py, 0, 0, 0, 0);
            }
        }
}

// A tree standing on grass: a trunk and a round crown with a little light on its top left. The
// picture's lower cell is the ground; above it, the crown reaches into the cell above (clear
// where there is no crown).
void drawTree(SDL_Surface* s) {
    for (int y = 0; y < kTreeHeight; ++y)
        for (int x = 0; x < kTreeWidth; ++x) {
            const uint32_t seed = 0x7EE5u;
            const float cx = float(x) - 15.5f, cy = float(y) - 17.0f;
            const float crown = std::hypot(cx, cy * 1.1f);
            if (crown < 15.0f) {
                const int light = (cx + cy < -8.0f) ? 30 : (cx + cy > 10.0f ? -20 : 0);
                grain(s, x, y, 40 + light, 110 + light, 45 + light / 2, seed, 14);
            } else if (y >= 30 && x >= 13 && x <= 18) {
                grain(s, x, y, 110, 75, 40, seed, 10);
            } else if (y >= kTreeHeight - kCell) {
                grain(s, x, y, 70, 150, 65, seed ^ uint32_t(x * 31 + y), 16);
            } else {
                SDL_WriteSurfacePixel(s, x, y, 0, 0, 0, 0);
            }
        }
}

// Smooth value noise in 0..1 over the world's cells.
float noise(float x, float y, uint32_t seed) {
    const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    const float fx = x - float(xi), fy = y - float(yi);
    auto v = [&](int a, int b) { return float(hash(seed ^ hash(uint32_t(a) * 0x9E3779B1u ^ uint32_t(b))) & 0xFFFF) / 65535.0f; };
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float top = v(xi, yi) + (v(xi + 1, yi) - v(xi, yi)) * sx;
    const float bottom = v(xi, yi + 1) + (v(xi + 1, yi + 1) - v(xi, yi + 1)) * sx;
    return top + (bottom - top) * sy;
}

// The world's cells: lakes are empty cells (the sky shows through them), shores around them,
// then sand, grass, flowers, rocks and a path.
void fillWorld(SceneLayerTile* world) {
    auto height = [](int r, int c) {
        return noise(float(c) / 9.0f, float(r) / 9.0f, 7u) * 0.7f + noise(float(c) / 3.0f, float(r) / 3.0f, 11u) * 0.3f;
    };
    for (int r = 0; r < kWorld; ++r)
        for (int c = 0; c < kWorld; ++c) {
            const float h = height(r, c);
            const uint32_t n = hash(uint32_t(r * kWorld + c));
            unsigned int gid;
            if (h < 0.30f)
                gid = 0;
            else if (h < 0.36f)
                gid = kSand + (n & 1);
            else if (h > 0.78f)
                gid = kRock + (n & 1);
            else if ((n & 15) == 0)
                gid = kFlowers + ((n >> 4) & 1);
            else if ((n & 31) == 9 && h > 0.45f)
                gid = kTree;
            else
                gid = kGrass + ((n >> 5) & 3);
            // Shores: sand cells next to a lake get the sand side turned towards it.
            if (gid != 0 && h < 0.36f) {
                if (c > 0 && height(r, c - 1) < 0.30f) gid = kShore + 1;
                else if (c + 1 < kWorld && height(r, c + 1) < 0.30f) gid = kShore;
                else if (r > 0 && height(r - 1, c) < 0.30f) gid = kShore + 3;
                else if (r + 1 < kWorld && height(r + 1, c) < 0.30f) gid = kShore + 2;
            }
            world->cells[r][c] = gid;
        }
    // A winding path across the world, drawn over everything but lakes.
    for (int c = 0; c < kWorld; ++c) {
        const int r = 64 + static_cast<int>(24.0f * std::sin(float(c) / 11.0f));
        for (int w = 0; w < 2; ++w)
            if (world->cells[r + w][c] != 0) world->cells[r + w][c] = kPath;
    }
}

// The marker's wandering path over the world, in world pixels (t in logic steps).
void markerAt(int t, float& x, float& y) {
    const float s = float(t) / 30.0f;
    x = 2048.0f + 1700.0f * std::sin(s * 0.31f) + 120.0f * std::sin(s * 1.7f);
    y = 2048.0f + 1600.0f * std::sin(s * 0.23f + 1.0f) + 90.0f * std::cos(s * 1.3f);
}

// Draws the marker filled, at the same interpolated place the actor layer used this frame.
const SceneObject* drawnMarker = nullptr;
void drawMarker(const SceneLayerContext& c) {
    if (!drawnMarker) return;
    const float x = drawnMarker->getX() - c.originX + float(c.viewport.x);
    const float y = drawnMarker->getY() - c.originY + float(c.viewport.y);
    Main::Instance()->IGFX()->rectFilled(x + 3, y + 3, x + drawnMarker->getWidth() - 3, y + drawnMarker->getHeight() - 3,
                                         0xFF3020FF, c.targetID);
}

// Rocks, water (empty cells) and everything outside the world block the player.
bool blocksPlayer(const SceneLayerTile*, int, int, uint32_t gid, void*) {
    return gid == 0 || gid == kRock || gid == kRock + 1 || gid == kTree;
}

// Reports the player (the user data) entering and leaving; the wandering marker is ignored.
void logZone(const SceneTriggerEvent& e, void* player) {
    if (e.type == 1 || (e.other && e.other != player)) return;
    Main::Instance()->ILogMgr()->get(0)->msg(LL_INFO, "[Demo] Info: the player %s zone '%s' (%u ms inside).\n",
                                             e.type == 0 ? "entered" : "left", e.triggerName, e.dwellMs);
}

bool failed(Log* log, const char* what, int code) {
    log->msg(LL_ERROR, "\n[Demo] Error: %s (%d).\n", what, code);
    return false;
}

}  // namespace

bool SceneDemo::build(Main* main, int width, int height, const char* archivePath) {
    kit = main;
    Log* log = kit->ILogMgr()->get(0);

    // The tile sheet comes from the demo's archive; the first run draws it and stores it there.
    TileMgr* tiles = kit->ITileMgr();
    if (!tiles->exist(archivePath, "terrain")) {
        SDL_Surface* sheet = SDL_CreateSurface(kSheetColumns * kCell, kSheetRows * kCell, SDL_PIXELFORMAT_RGBA32);
        if (!sheet) return failed(log, "no surface for the tile sheet", -1);
        for (int t = 0; t < kSheetColumns * kSheetRows; ++t) drawTile(sheet, t);
        const int image = kit->IImageMgr()->loadFromSurface(sheet, "demo-terrain");
        SDL_DestroySurface(sheet);
        if (image <= 0) return failed(log, "the tile sheet image could not be made", image);
        const int made = tiles->create("terrain", 10);
        if (made <= 0) return failed(log, "the tile could not be made", made);
        Tile* tile = tiles->get(made);
        int code = tile->assignImage(image, true);
        if (code != 0 || !tile->setOffset(true, kCell, kCell))
            return failed(log, "the sheet could not be cut into tiles", code);
        code = tile->save(archivePath, "terrain");
        tiles->close(made);
        if (code != 0) return failed(log, "the tile sheet could not be stored in the archive", code);
    }
    // The tree is a picture file of its own, drawn on the first run too.
    if (!kit->ITool()->fileExists(kTreeFile)) {
        SDL_Surface* picture = SDL_CreateSurface(kTreeWidth, kTreeHeight, SDL_PIXELFORMAT_RGBA32);
        if (!picture) return failed(log, "no surface for the tree", -1);
        drawTree(picture);
        const int image = kit->IImageMgr()->loadFromSurface(picture, "demo-tree-drawn");
        SDL_DestroySurface(picture);
        if (image <= 0) return failed(log, "the tree image could not be made", image);
        const bool saved = kit->IImageMgr()->get(image)->saveToPNG(kTreeFile);
        kit->IImageMgr()->close(image);
        if (!saved) return failed(log, "the tree could not be written", -1);
    }

    SceneMgr* scenes = kit->ISceneMgr();
    scene = scenes->get(scenes->create("demo", 3));
    int code = scene->createTileSet(archivePath, "terrain", 1);
    if (code != 1) return failed(log, "the tileset could not be made from the archive", code);
    log->msg(LL_INFO, "[Demo] Info: tile sheet 'terrain' loaded from %s.\n", archivePath);
    code = scene->createTileSetFromFile(kTreeFile, kTree, -1, -1);
    if (code != static_cast<int>(kTree)) return failed(log, "the tree could not be made a tileset", code);

    // The sky: a small looping layer linked to the world at half its speed.
    if (scene->createLayer("sky", SLT_TILE, kSkyLayer, kSky, kSky) != kSkyLayer) return failed(log, "no sky layer", -1);
    SceneLayerTile* sky = scene->accessLayerTile(kSkyLayer);
    sky->setCellWidth(kCell);
    sky->setCellHeight(kCell);
    for (int r = 0; r < kSky; ++r)
        for (int c = 0; c < kSky; ++c) {
            const uint32_t n = hash(uint32_t(r * 131 + c));
            // Clouds of 2 x 2 cells here and there.
            const bool cloud = (r % 6 == 1 || r % 6 == 2) && ((c + r / 6 * 5) % 7 == 2 || (c + r / 6 * 5) % 7 == 3);
            sky->cells[r][c] = cloud ? kCloud + static_cast<unsigned int>(((r % 6) - 1) * 2 + ((c + r / 6 * 5) % 7 - 2))
                                     : kSkyBlue + (n & 3);
        }
    scene->setLayerFeatures(kSkyLayer, static_cast<eSceneLayerFeature>(SLF_LOOPX | SLF_LOOPY), true);
    scene->setLayerFeatures(kSkyLayer, static_cast<eSceneLayerFeature>(SLF_RENDER | SLF_SMOOTHSCROLL), true);
    scene->setLayerParallaxRatio(kSkyLayer, 0.5f, 0.5f);

    // The world.
    if (scene->createLayer("world", SLT_TILE, kWorldLayer, kWorld, kWorld) != kWorldLayer)
        return failed(log, "no world layer", -1);
    SceneLayerTile* world = scene->accessLayerTile(kWorldLayer);
    world->setCellWidth(kCell);
    world->setCellHeight(kCell);
    fillWorld(world);
    scene->setLayerFeatures(kWorldLayer, static_cast<eSceneLayerFeature>(SLF_RENDER | SLF_SMOOTHSCROLL), true);
    if (!(scene->getLayerFeatures(kWorldLayer) & SLF_RENDER)) return failed(log, "the world's tiles are not in the tileset", -3);

    // The marker the camera follows, on an object layer moving with the world.
    if (scene->createLayer("actors", SLT_OBJECT, kActorLayer, 128, 0) != kActorLayer) return failed(log, "no actor layer", -1);
    SceneLayerObject* actors = scene->accessLayerObject(kActorLayer);
    actors->setSize(float(kWorld * kCell), float(kWorld * kCell));
    scene->setLayerFeatures(kActorLayer, static_cast<eSceneLayerFeature>(SLF_RENDER | SLF_SMOOTHSCROLL), true);
    marker = new (std::nothrow) SceneObject();
    float x, y;
    markerAt(0, x, y);
    marker->setPosition(x, y);
    marker->setSize(24, 24);
    const int markerID = actors->addObject(marker);
    drawnMarker = marker;
    scene->setLayerOnRenderEnd(kActorLayer, drawMarker);
    if (markerID <= 0) return failed(log, "the marker could not be added", markerID);

    // The player starts on the first open 2 x 2 cells from the centre; a zone of 8 x 8 cells
    // around it reports the player entering and leaving.
    int startRow = kWorld / 2, startColumn = kWorld / 2;
    for (int i = 0; i < kWorld * kWorld; ++i) {
        const int r = (kWorld / 2 + i / kWorld) % (kWorld - 1), c = (kWorld / 2 + i) % (kWorld - 1);
        bool open = true;
        for (int k = 0; k < 4; ++k)
            open = open && !blocksPlayer(world, 0, 0, world->cells[r + k / 2][c + k % 2], nullptr);
        if (open) {
            startRow = r;
            startColumn = c;
            break;
        }
    }
    player = new (std::nothrow) SceneObject();
    player->setSize(20, 20);
    player->setPosition(float(startColumn * kCell + 6), float(startRow * kCell + 6));
    SceneObject* zone = new (std::nothrow) SceneObject();
    zone->setSize(8 * kCell, 8 * kCell);
    zone->setPosition(float((startColumn - 3) * kCell), float((startRow - 3) * kCell));
    SceneObjectTrigger watch;
    watch.name = "watch";
    watch.shape.aabb = {0, 0, 8.0f * kCell, 8.0f * kCell};
    zone->addTrigger(watch);
    zone->setOnTriggerEvent(logZone, player);
    if (actors->addObject(player) <= 0 || actors->addObject(zone) <= 0) return failed(log, "no player or zone", -1);
    scene->setLayerFeatures(kActorLayer, SLF_UPDATE, true);

    SDL_Rect view = {0, 0, width, height};
    scene->setViewport(&view);
    scene->setBackgroundColor(0x203048FF);
    // Whole-pixel positions: the renderer filters textures, which would show seams between tiles
    // drawn at fractional places.
    scene->setSnapMode(1);
    SceneCameraParams camera{};
    scene->getCameraParams(kWorldLayer, &camera);
    camera.deadzoneW = 220;
    camera.deadzoneH = 160;
    camera.damping = 8;
    scene->setCameraParams(kWorldLayer, camera);
    scene->setCameraMode(kWorldLayer, SCM_DEADZONE);
    scene->update(0);  // lets the object layer take the marker in
    if (!scene->setCameraTarget(kWorldLayer, kActorLayer, markerID)) return failed(log, "the camera has no target", -1);
    // Start with the marker in view, without a long first glide.
    scene->setCameraPosition(kWorldLayer, x - float(width) / 2, y - float(height) / 2, true);
    scene->setCameraMode(kWorldLayer, SCM_DEADZONE);
    scene->setDebugOverlay(SDO_CAMERA_DEADZONE, true);
    scene->info(0);
    return true;
}

void SceneDemo::close() {
    if (scene) kit->ISceneMgr()->close(scene->getID());
    scene = nullptr;
    marker = nullptr;
    player = nullptr;
}

void SceneDemo::step() {
    if (!scene) return;
    float x, y;
    markerAt(++steps, x, y);
    marker->setPosition(x, y);
    SDL_FRect box{player->getX(), player->getY(), player->getWidth(), player->getHeight()}, moved;
    bool hitX = false, hitY = false;
    if (kit->IPhysics()->sweepAABBOnLayerTile(box, playerVX, playerVY, scene->accessLayerTile(kWorldLayer), &moved, &hitX,
                                              &hitY, nullptr, blocksPlayer, nullptr)) {
        player->setPosition(moved.x, moved.y);
        if (hitX) playerVX = -playerVX;
        if (hitY) playerVY = -playerVY;
    }
    scene->update(0);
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
