/*
 * Writes test art as PNG, has the map editor rasterize or export a level, and counts the pixels in
 * which two pictures differ. drawnDifferences joins these steps: editorPicture loads the editor's
 * raster as a kit image, the scene's layers are rendered over a cleared screen, and
 * pictureDifferences compares the two. The last two functions handle text, reading a property out
 * of the editor's JSON and escaping a value as the editor does.
 */
#include "support/EditorPicture.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace OrvalithTest {

namespace {

// std::to_string turns the byte-sized channels into numbers; streamed directly they would come out
// as characters.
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
    // The surface is released before the id is checked, so a failed load does not leak it.
    SDL_DestroySurface(art);
    if (id <= 0) return false;
    const bool saved = images->get(id)->saveToPNG(Orvalith::String(path.c_str()));
    images->close(id);
    return saved;
}

// An id above 0 stays open, and the caller has to close it.
int editorPicture(Orvalith::Main* kit, const std::string& tmx, const std::string& png, const std::string& workDir,
                  const std::string& options) {
    // Stopping on a failed run keeps a PNG left by an earlier run from being loaded as the new
    // picture.
    if (runMapEditor("tmxrasterizer --no-smoothing " + options + " '" + tmx + "' '" + png + "'", workDir) != 0)
        return 0;
    const int id = kit->IImageMgr()->loadFromFile(Orvalith::String(png.c_str()), "");
    return id > 0 && kit->IImageMgr()->get(id)->getSurface() ? id : 0;
}

int pictureDifferences(SDL_Surface* editor, SDL_Surface* drawn, const SDL_Rect& area, SDL_Color empty,
                       const std::string& what, const std::function<std::string(int x, int y)>& where) {
    // The same coordinates index both pictures, so the area has to fit in each of them; this is
    // checked once here and not per pixel.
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
            // Alpha counts as well as colour. Each mismatch is counted but only the first four are
            // reported, and where is called for those alone.
            if ((got.r != want.r || got.g != want.g || got.b != want.b || got.a != want.a) && bad++ < 4)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ")" << (where ? " " + where(x, y) : "")
                              << " is " << describe(got) << ", the editor's " << describe(want);
        }
    return bad;
}

std::string editorExport(const std::string& tmx, const std::string& workDir) {
    const std::string exported = tmx.substr(0, tmx.size() - 4) + "-editor.tmx";
    EXPECT_EQ(runMapEditor("tiled --export-map tmx --detach-templates '" + tmx + "' '" + exported + "'", workDir), 0)
        << readFile(workDir + "/editor.log");
    return exported;
}

int drawnDifferences(Orvalith::Main* kit, SDL_Renderer* renderer, Orvalith::Scene* scene, const std::string& tmx,
                     const std::string& workDir, const LevelPicture& picture) {
    std::string hide;
    // The space at the end of each option separates it from the next one and from the paths that
    // follow.
    for (const std::string& layer : picture.hiddenLayers) hide += "--hide-layer '" + layer + "' ";
    const int editorImage = editorPicture(kit, tmx, tmx.substr(0, tmx.size() - 4) + "-editor.png", workDir, hide);
    SDL_Surface* editor = editorImage > 0 ? kit->IImageMgr()->get(editorImage)->getSurface() : nullptr;
    // The size must match exactly, because the whole picture is compared below and a larger one
    // would otherwise pass unnoticed.
    if (!editor || editor->w != picture.width || editor->h != picture.height || !renderer || !scene) {
        ADD_FAILURE() << "no " << picture.width << "x" << picture.height << " picture of " << tmx
                      << " from the editor, or nothing to draw the kit's on: " << readFile(workDir + "/editor.log");
        if (editorImage > 0) kit->IImageMgr()->close(editorImage);
        return -1;
    }
    EXPECT_TRUE(kit->IConfigMgr()->get(0)->clear(0, 0, 0, 255));
    for (int layer : picture.layers) EXPECT_EQ(scene->render(layer, 0), 0) << "layer " << layer;
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    // The substitute for undrawn pixels is the colour the screen was cleared with, alpha included,
    // so places that neither side draws on count as equal.
    const int bad = shot ? pictureDifferences(editor, shot, {0, 0, picture.width, picture.height}, {0, 0, 0, 255}, tmx)
                         : -1;
    SDL_DestroySurface(shot);
    kit->IImageMgr()->close(editorImage);
    return bad;
}

// Searches the text and does not parse JSON: it needs no spaces around the colons, the name ahead
// of its value, and a string as the value.
std::string editorJsonProperty(const std::string& json, const std::string& name) {
    const size_t named = json.find("\"name\":\"" + name + "\"");
    const size_t at = named == std::string::npos ? named : json.find("\"value\":\"", named);
    if (at == std::string::npos) return "(missing)";
    std::string value;
    // 9 is the length of the searched mark, from the quote before value to the quote that opens
    // the string.
    for (size_t i = at + 9; i < json.size() && json[i] != '"'; ++i) {
        if (json[i] != '\\' || i + 1 >= json.size()) {
            value += json[i];
            continue;
        }
        // Stepping past the backslash here keeps an escaped quote from ending the loop.
        const char escaped = json[++i];
        if (escaped == 'u' && i + 4 < json.size()) {
            // The editor escapes every character beyond ASCII: back to UTF-8 (one UTF-16 unit).
            const unsigned code = static_cast<unsigned>(std::stoul(json.substr(i + 1, 4), nullptr, 16));
            if (code < 0x80) {
                value += static_cast<char>(code);
            } else if (code < 0x800) {
                // For example 00e9 gives the bytes C3 A9.
                value += static_cast<char>(0xC0 | (code >> 6));
                value += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                // For example 20ac gives the bytes E2 82 AC.
                value += static_cast<char>(0xE0 | (code >> 12));
                value += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                value += static_cast<char>(0x80 | (code & 0x3F));
            }
            // Moves from the u to the last hex digit; the loop's own step then goes past it.
            i += 4;
        } else {
            // A quote, backslash or slash stands for itself.
            value += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped;
        }
    }
    return value;
}

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again. Raw tabs and line breaks in an attribute would be read back as spaces, hence the
// character references.
std::string editorAttribute(const std::string& value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace OrvalithTest
