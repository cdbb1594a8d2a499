#include "support/EditorPicture.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace OrvalithTest {

namespace {

std::string describe(SDL_Color c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

SDL_Color pixelOf(SDL_Surface* s, int x, int y) {
    SDL_Color c{};
    SDL_ReadSurfacePixel(s, x, y, &c.r, &c.g, &c.b, &c.a);
    return c;
}

}  // namespace

bool writePicture(Orvalith::Main* kit, const std::string& path, int w, int h,
                  const std::function<SDL_Color(int x, int y)>& pixel) {
    SDL_Surface* art = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
    if (!art) return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const SDL_Color c = pixel(x, y);
            SDL_WriteSurfacePixel(art, x, y, c.r, c.g, c.b, c.a);
        }
    Orvalith::ImageMgr* images = kit->IImageMgr();
    const int id = images->loadFromSurface(art, "test-picture");
    SDL_DestroySurface(art);
    if (id <= 0) return false;
    const bool saved = images->get(id)->saveToPNG(Orvalith::String(path.c_str()));
    images->close(id);
    return saved;
}

int editorPicture(Orvalith::Main* kit, const std::string& tmx, const std::string& png, const std::string& workDir,
                  const std::string& options) {
    if (runMapEditor("tmxrasterizer --no-smoothing " + options + " '" + tmx + "' '" + png + "'", workDir) != 0)
        return 0;
    const int id = kit->IImageMgr()->loadFromFile(Orvalith::String(png.c_str()), "");
    return id > 0 && kit->IImageMgr()->get(id)->getSurface() ? id : 0;
}

int pictureDifferences(SDL_Surface* editor, SDL_Surface* drawn, const SDL_Rect& area, SDL_Color empty,
                       const std::string& what, const std::function<std::string(int x, int y)>& where) {
    if (!editor || !drawn || area.x < 0 || area.y < 0 || area.x + area.w > editor->w || area.y + area.h > editor->h ||
        area.x + area.w > drawn->w || area.y + area.h > drawn->h) {
        ADD_FAILURE() << what << ": the area " << area.x << "," << area.y << " " << area.w << "x" << area.h
                      << " lies outside a picture";
        return -1;
    }
    int bad = 0;
    for (int y = area.y; y < area.y + area.h; ++y)
        for (int x = area.x; x < area.x + area.w; ++x) {
            SDL_Color want = pixelOf(editor, x, y);
            if (want.a == 0) want = empty;
            const SDL_Color got = pixelOf(drawn, x, y);
            if ((got.r != want.r || got.g != want.g || got.b != want.b || got.a != want.a) && bad++ < 4)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ")" << (where ? " " + where(x, y) : "")
                              << " is " << describe(got) << ", the editor's " << describe(want);
        }
    return bad;
}

}  // namespace OrvalithTest
