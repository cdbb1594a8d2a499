#pragma once
// A worker's churn of an object layer from another thread: each step adds an object, closes one of
// those it added at random once it holds more than it keeps, and looks one of them up (which applies
// the layer's queues on that thread). Only IDs cross threads: once added, an object may be closed
// and deleted at the application thread's next scene update.

#include <Orvalith/Scene.h>
#include <Orvalith/SceneObject.h>

#include <cstddef>
#include <random>
#include <vector>

namespace OrvalithTest {

class ObjectChurn {
public:
    ObjectChurn(Orvalith::SceneLayerObject* layer, size_t keep, unsigned seed) : layer(layer), keep(keep), rng(seed) {}

    // Hands made to the layer (deleting it when refused), then closes and looks up.
    void step(Orvalith::SceneObject* made) {
        const int id = layer->addObject(made);
        if (id > 0)
            ids.push_back(id);
        else
            delete made;
        if (ids.size() > keep) {
            const size_t victim = rng() % ids.size();
            layer->closeObject(ids[victim]);
            ids.erase(ids.begin() + long(victim));
        }
        (void)layer->getObjectByID(ids.empty() ? 1 : ids[rng() % ids.size()]);
    }
    // A coordinate in [0, range).
    float place(unsigned range) { return float(rng() % range); }

private:
    Orvalith::SceneLayerObject* layer;
    size_t keep;
    std::mt19937 rng;
    std::vector<int> ids;
};

}  // namespace OrvalithTest
