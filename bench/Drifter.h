#pragma once
// A scene object of a game's own that moves in its update hook: three pixels one way and back each
// update, now and then into the next grid cells. Public API alone, so a benchmark built against the
// shared library uses it too.

#include <Orvalith/SceneObject.h>

class Drifter : public Orvalith::SceneObject {
public:
    void update(Orvalith::Scene*, Orvalith::SceneLayerContext&) override {
        step = -step;
        setPosition(getX() + step, getY() + step);
    }
    float step = 3.0f;
};
