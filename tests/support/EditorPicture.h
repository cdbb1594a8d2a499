#pragma once
// The map editor's own picture of a map beside what the kit draws of it: art written as PNG files
// for a test map, the editor's rasterizer run on the map (or on its export with the templates
// detached), and the two pictures compared pixel for pixel.

#include <Orvalith.h>

#include <SDL3/SDL.h>

#include <functional>
#include <string>
#include <vector>

namespace OrvalithTest {

// Writes a w x h PNG whose pixel (x, y) is pixel(x, y); false when it could not be written.
bool writePicture(Orvalith::Main* kit, const std::string& path, int w, int h,
                  const std::function<SDL_Color(int x, int y)>& pixel);

// The editor's picture of the map at tmx written to png (tmxrasterizer without smoothing, more
// options before the paths), loaded as an image of the kit; its ID, or 0 when the editor or the
// load failed (the editor's output is in workDir/editor.log).
int editorPicture(Orvalith::Main* kit, const std::string& tmx, const std::string& png, const std::string& workDir,
                  const std::string& options = "");

// Counts the pixels of area in which drawn differs from the editor's picture; where the editor
// drew nothing, drawn must show `empty`. The first few are reported as failures, each named by
// `what` and by where(x, y) when it is given.
int pictureDifferences(SDL_Surface* editor, SDL_Surface* drawn, const SDL_Rect& area, SDL_Color empty,
                       const std::string& what, const std::function<std::string(int x, int y)>& where = nullptr);

// The editor's export of the level at tmx with its templates detached (which the kit reads, and
// whose tile objects the rasterizer draws), written beside it as "<name>-editor.tmx"; its path. A
// failed export adds a test failure (the editor's output is in workDir/editor.log).
std::string editorExport(const std::string& tmx, const std::string& workDir);

// The value of the property called name (the first one) in the map editor's JSON export of a
// level, its escapes undone; "(missing)" when there is none.
std::string editorJsonProperty(const std::string& json, const std::string& name);

// A property value as the map editor writes it in a `value` attribute: tab, line feed and
// carriage return as character references, markup characters as entities.
std::string editorAttribute(const std::string& value);

// What the kit draws of a level for a comparison: its layers, in that order, over black on a
// software screen of width x height; and the layers the editor's picture hides (shapes, which it
// draws in its own style).
struct LevelPicture {
    int width = 0, height = 0;
    std::vector<int> layers;
    std::vector<std::string> hiddenLayers;
};

// The pixels in which the kit's drawing of scene on renderer (showSoftwareScreen) differs from
// the editor's picture of tmx, where it drew nothing black; -1 (and a failure) when either picture
// cannot be made.
int drawnDifferences(Orvalith::Main* kit, SDL_Renderer* renderer, Orvalith::Scene* scene, const std::string& tmx,
                     const std::string& workDir, const LevelPicture& picture);

}  // namespace OrvalithTest
