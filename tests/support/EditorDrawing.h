#pragma once
// The map editor's reading and drawing of a level, for the tests that hold the kit's against them:
// its export with every template detached (which the kit can read, and whose tile objects its
// rasterizer draws) and its rasterizer's picture, compared pixel by pixel with the kit's drawing.

#include <Orvalith.h>

#include <SDL3/SDL.h>

#include <string>
#include <vector>

namespace OrvalithTest {

// The editor's export of tmx with its templates detached, written beside it as
// "<name>-editor.tmx" (its log into workDir/editor.log); the export's path. A failed export adds a
// test failure.
std::string editorExport(const std::string& tmx, const std::string& workDir);

// What one comparison draws: the kit's layers of the scene, in that order, over black on a
// software screen of width x height; the editor's picture of a map with the named layers hidden
// (shapes, which it draws in its own style).
struct EditorPicture {
    int width = 0, height = 0;
    std::vector<int> layers;
    std::vector<std::string> hiddenLayers;
};

// The pixels in which the kit's drawing of scene differs from the editor's rasterizer picture of
// tmx (undrawn pixels count as black), the first few reported as failures; -1 when either
// picture cannot be made. renderer is the software screen's (showSoftwareScreen).
int drawnDifferences(Orvalith::Main* kit, SDL_Renderer* renderer, Orvalith::Scene* scene, const std::string& tmx,
                     const std::string& workDir, const EditorPicture& picture);

}  // namespace OrvalithTest
