/*
 * Runs the map editor on a level, to export it with templates detached or to rasterize it, and
 * compares that raster with the kit's rendering of the scene. The editor's files are named after
 * the level and put beside it. The comparison starts only when the editor's image has the expected
 * size and there is a renderer and a scene; each way out after a successful load closes the image.
 */
#include "support/EditorDrawing.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace OrvalithTest {

std::string editorExport(const std::string& tmx, const std::string& workDir) {
    // Cuts the last four characters, so the path must end in an extension of that length:
    // a/level.tmx gives a/level-editor.tmx.
    const std::string exported = tmx.substr(0, tmx.size() - 4) + "-editor.tmx";
    EXPECT_EQ(runMapEditor("tiled --export-map tmx --detach-templates '" + tmx + "' '" + exported + "'", workDir), 0)
        << readFile(workDir + "/editor.log");
    return exported;
}

int drawnDifferences(Orvalith::Main* kit, SDL_Renderer* renderer, Orvalith::Scene* scene, const std::string& tmx,
                     const std::string& workDir, const EditorPicture& picture) {
    const std::string png = tmx.substr(0, tmx.size() - 4) + "-editor.png";
    std::string hide;
    for (const std::string& layer : picture.hiddenLayers) hide += " --hide-layer '" + layer + "'";
    EXPECT_EQ(runMapEditor("tmxrasterizer --no-smoothing" + hide + " '" + tmx + "' '" + png + "'", workDir), 0)
        << readFile(workDir + "/editor.log");
    const int editorImage = kit->IImageMgr()->loadFromFile(png.c_str(), "");
    Orvalith::Image* image = kit->IImageMgr()->get(editorImage);
    SDL_Surface* editor = image ? image->getSurface() : nullptr;
    if (!editor || editor->w != picture.width || editor->h != picture.height) {
        ADD_FAILURE() << "the editor drew no " << picture.width << "x" << picture.height << " picture of " << tmx;
        if (editorImage > 0) kit->IImageMgr()->close(editorImage);
        return -1;
    }
    if (!renderer || !scene) {
        ADD_FAILURE() << "no software screen or no scene";
        kit->IImageMgr()->close(editorImage);
        return -1;
    }
    // Opaque black here has to agree with the colour put in for undrawn editor pixels below.
    EXPECT_TRUE(kit->IConfigMgr()->get(0)->clear(0, 0, 0, 255));
    for (int layer : picture.layers) EXPECT_EQ(scene->render(layer, 0), 0) << "layer " << layer;
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    int bad = 0;
    for (int y = 0; shot && y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            SDL_Color want{}, got{};
            SDL_ReadSurfacePixel(editor, x, y, &want.r, &want.g, &want.b, &want.a);
            // A fully transparent pixel was not drawn, whatever its colour channels hold.
            if (want.a == 0) want = {0, 0, 0, 255};
            SDL_ReadSurfacePixel(shot, x, y, &got.r, &got.g, &got.b, &got.a);
            // The increment sits behind the colour test, so every differing pixel is counted but
            // only the first four are reported.
            if ((want.r != got.r || want.g != got.g || want.b != got.b) && bad++ < 4)
                ADD_FAILURE() << tmx << ": pixel (" << x << ", " << y << ") is " << int(got.r) << "," << int(got.g)
                              << "," << int(got.b) << ", the editor's " << int(want.r) << "," << int(want.g) << ","
                              << int(want.b);
        }
    if (!shot) bad = -1;
    SDL_DestroySurface(shot);
    kit->IImageMgr()->close(editorImage);
    return bad;
}

}  // namespace OrvalithTest
