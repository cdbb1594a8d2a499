#pragma once
// The demo's scrolling scene, loaded from the level in level/ (made by level/make.py, opened by
// the map editor): a looping sky behind a 128 x 128 tile world with a path over it, and an actor
// layer whose marker, player and zone come from the demo's own object factory. A camera with a
// dead zone follows the wandering marker; the player box bounces off rocks, trees and water.

#include <Orvalith.h>

class SceneDemo {
public:
    // Loads the level from levelPath (a map file) when it is not empty, else from the archive at
    // archivePath, storing the level there first when it lacks it; then sets the scene up for a
    // view of width x height. False (logged) when something failed.
    bool build(Orvalith::Main* kit, int width, int height, const char* archivePath, const char* levelPath);
    // Saves the level as it was loaded into the directory dir (level.tmx with everything it needs
    // beside it) and into dir/level.cdc, then opens both saves again and closes them. False
    // (logged) when a save or a reopening failed.
    bool saveLevel(const char* dir);
    // One logic step: the scene's update moves the marker and the player (their update hooks).
    void step();
    // Draws the scene on the default screen.
    void render();
    // Closes the scene (with its layers, objects, tilesets and tiles).
    void close();
    // The camera (the world layer's position) and the marker's centre.
    void positions(float& cameraX, float& cameraY, float& markerX, float& markerY) const;

private:
    Orvalith::Main* kit = nullptr;
    Orvalith::Scene* scene = nullptr;
    Orvalith::SceneObject* marker = nullptr;
};
