#pragma once
// One comparison of two scenes field by field, for the tests that read a level, write it and read
// it back: the scene's settings, every layer with its cells or image pixels, the order the layers
// draw in, every tileset with the pixels each GID draws, its colour key, alpha and animations,
// and every object.

#include <Orvalith.h>

#include <string>
#include <vector>

namespace OrvalithTest {

struct LevelCompareOptions {
    // Template references may be rewritten by a save (a plain save names the template file
    // relative to the saved map, other saves a template of their own beside it); off, they are not
    // compared.
    bool templateReferences = true;
    // Whether an object names a template at all (the map editor's export with its templates
    // detached names none); off, only the objects' own fields are compared.
    bool templateUse = true;
    // The scene's name (a level read while a scene of its name is open takes its file's name).
    bool sceneName = false;
    // An object layer's size (a level holds only the map's size, which its layers decide).
    bool objectLayerSize = true;
};

// Property values an XML reader would lose or change when written plainly: whitespace alone
// (dropped as element text, turned into spaces in an attribute), carriage returns (turned into
// line feeds), leading and trailing blanks, markup characters and non-ASCII text. Every one must
// come back from a save.
extern const std::vector<std::string> kPropertyValues;

// The IDs of the scene's layers in the order they are drawn, bottom first.
std::vector<int> drawOrderIDs(Orvalith::Scene* scene);

// Adds a test failure, naming the field, for every difference between the two scenes (the draw
// order too).
void expectSameLevel(Orvalith::Scene* expected, Orvalith::Scene* actual, const LevelCompareOptions& options = {});
// The same for two objects: every field a level holds of an object.
void expectSameObject(const Orvalith::SceneObject* expected, const Orvalith::SceneObject* actual,
                      const LevelCompareOptions& options = {});

}  // namespace OrvalithTest
