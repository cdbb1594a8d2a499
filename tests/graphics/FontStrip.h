#pragma once
// Font strips made in the tests: glyph runs of given widths between transparent separators, every
// glyph filled with a colour that names it (red = its index + 1), so a drawn pixel tells which
// glyph landed there.

#include <SDL3/SDL.h>
#include <png.h>

#include <string>
#include <vector>

#include "graphics/GraphicsTestSupport.h"

namespace OrvalithTest {

struct StripLayout {
    int glyphs = 94;
    int height = 5;
    int separator = 2;            // width of every separator run
    bool leadingSeparator = true;  // false: an opaque run of 2 columns before the first separator
    int (*glyphWidth)(int glyph) = [](int) { return 3; };

    // First column of glyph i (after the optional leading opaque run and the separator before it).
    int glyphStart(int i) const {
        int x = (leadingSeparator ? 0 : 2) + separator;
        for (int g = 0; g < i; ++g) x += glyphWidth(g) + separator;
        return x;
    }
    int width() const { return glyphStart(glyphs); }
};

inline SDL_Color glyphColour(int glyph) { return SDL_Color{Uint8(glyph + 1), 100, 200, 255}; }

inline SDL_Surface* fontStrip(const StripLayout& layout) {
    SDL_Surface* s = SDL_CreateSurface(layout.width(), layout.height, SDL_PIXELFORMAT_ARGB8888);
    SDL_ClearSurface(s, 0, 0, 0, 0);
    if (!layout.leadingSeparator) {
        const SDL_Rect lead{0, 0, 2, layout.height};
        SDL_FillSurfaceRect(s, &lead, SDL_MapSurfaceRGBA(s, 9, 9, 9, 255));
    }
    for (int g = 0; g < layout.glyphs; ++g) {
        const SDL_Color c = glyphColour(g);
        const SDL_Rect r{layout.glyphStart(g), 0, layout.glyphWidth(g), layout.height};
        SDL_FillSurfaceRect(s, &r, SDL_MapSurfaceRGBA(s, c.r, c.g, c.b, c.a));
    }
    return s;
}

// PNG bytes (RGBA) of a surface, encoded by libpng.
inline std::string pngOf(SDL_Surface* s) {
    PngSpec spec;
    spec.width = s->w;
    spec.height = s->h;
    spec.colorType = PNG_COLOR_TYPE_RGBA;
    for (int y = 0; y < s->h; ++y) {
        std::vector<Uint8> row;
        for (int x = 0; x < s->w; ++x) {
            Uint8 r, g, b, a;
            SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
            row.insert(row.end(), {r, g, b, a});
        }
        spec.rows.push_back(row);
    }
    return encodeWithLibpng(spec);
}

}  // namespace OrvalithTest
