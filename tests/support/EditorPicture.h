#pragma once
// The map editor's own picture of a map beside what the kit draws of it: art written as PNG files
// for a test map, the editor's rasterizer run on the map, and the two pictures compared pixel for
// pixel.

#include <Orvalith.h>

#include <SDL3/SDL.h>

#include <functional>
#include <string>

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

}  // namespace OrvalithTest
