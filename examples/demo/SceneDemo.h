#pragma once
// The demo's scrolling scene: a 128 x 128 tile world from a tile sheet the demo draws itself and
// keeps in its own archive, with trees from a picture file it also draws itself, a looping sky
// behind it linked as a parallax layer, and a camera that follows a wandering marker object with
// a dead zone.

#include <Orvalith.h>

class SceneDemo {
public:
    // Draws the sheet into the archive at archivePath and the tree into its picture file when
    // they are missing, makes the scene's tilesets from them and builds the scene for a view of
    // width x height. False (logged) when something failed.
    bool build(Orvalith::Main* kit, int width, int height, const char* archivePath);
    // One logic step: moves the marker, then updates the scene.
    void step();
    // Draws the scene on the default screen.
    void render();
    // Closes the scene (with its layers, tilesets and tiles).
    void close();
    // The camera (the world layer's position) and the marker's centre.
    void positions(float& cameraX, float& cameraY, float& markerX, float& markerY) const;

private:
    Orvalith::Main* kit = nullptr;
    Orvalith::Scene* scene = nullptr;
    Orvalith::SceneObject* marker = nullptr;
    // A player box bouncing off rocks and water, and a zone that logs its comings and goings.
    Orvalith::SceneObject* player = nullptr;
    float playerVX = 3.0f, playerVY = 2.0f;
    int steps = 0;
};
