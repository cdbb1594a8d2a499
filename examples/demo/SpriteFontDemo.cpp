/*
 * Paints a sprite sheet, a 3 x 5 pixel font strip and an arrow cursor in code, keeps them in an
 * archive and shows them from there. build() calls store() only when the archive lacks one of
 * them, then loads all three back, so first and later runs end the same way. step() moves the
 * sprite once per logic step, render() draws it with the caption, and close() gives everything
 * back. Before build() and after close() the pointers are null, and step() and render() do
 * nothing.
 */
#include "SpriteFontDemo.h"

#include <SDL3/SDL.h>

#include <cstdint>

using namespace Orvalith;

namespace {

constexpr int kFrame = 32;
// The ring fills all 8 cells of its row; the disc uses the first 5 of its own, and the rest stay
// transparent.
constexpr int kSpinFrames = 8;
constexpr int kPulseFrames = 5;
constexpr float kWalk = 3.0f;
constexpr float kTextScale = 3.0f;

// The sheet: row 0 a ring with a dot going round (a loop), row 1 a disc growing and shrinking
// (played ping-pong).
SDL_Surface* paintSheet() {
    SDL_Surface* s = SDL_CreateSurface(kFrame * kSpinFrames, kFrame * 2, SDL_PIXELFORMAT_RGBA32);
    if (!s) return nullptr;
    SDL_ClearSurface(s, 0, 0, 0, 0);
    const float c = (kFrame - 1) * 0.5f;
    for (int f = 0; f < kSpinFrames; ++f) {
        const float angle = 6.2831853f * static_cast<float>(f) / kSpinFrames;
        const float dotX = c + 10.0f * SDL_cosf(angle), dotY = c + 10.0f * SDL_sinf(angle);
        for (int y = 0; y < kFrame; ++y)
            for (int x = 0; x < kFrame; ++x) {
                const float dx = static_cast<float>(x) - c, dy = static_cast<float>(y) - c;
                const float r = SDL_sqrtf(dx * dx + dy * dy);
                const float ddx = static_cast<float>(x) - dotX, ddy = static_cast<float>(y) - dotY;
                // The dot goes before the ring: its centre runs 10 pixels out and its radius is
                // about 3.5, so it overlaps the ring's inner edge at 12.5 and must win there.
                if (ddx * ddx + ddy * ddy < 12.0f)
                    SDL_WriteSurfacePixel(s, f * kFrame + x, y, 255, 230, 60, 255);
                else if (r > 12.5f && r < 15.0f)
                    SDL_WriteSurfacePixel(s, f * kFrame + x, y, 40, 120, 255, 255);
                // The radii are 4, 6.5, 9, 11.5 and 14, inside the 16 pixels from centre to cell
                // edge. A sixth frame would need 16.5, and its green of 260 would no longer fit a
                // byte.
                if (f < kPulseFrames && r < 4.0f + 2.5f * static_cast<float>(f))
                    SDL_WriteSurfacePixel(s, f * kFrame + x, kFrame + y, Uint8(255 - 30 * f), Uint8(60 + 40 * f), 90,
                                          255);
            }
    }
    return s;
}

// The demo's own 3 x 5 pixel glyphs, one row of three bits per line, top line first ('#' lit).
struct Glyph {
    char c;
    const char* rows;  // 15 characters
};
// Glyphs are found by search, so their order is free, but paintStrip() reads 15 characters of
// each. 'L' is four rows of "#.." and then "###".
const Glyph kGlyphs[] = {
    {'A', ".#.#.#####.##.#"}, {'B', "##.#.###.#.###."}, {'C', ".###..#..#...##"}, {'D', "##.#.##.##.###."},
    {'E', "####..##.#..###"}, {'F', "####..##.#..#.."}, {'G', ".###..#.##.#.##"}, {'H', "#.##.#####.##.#"},
    {'I', "###.#..#..#.###"}, {'J', "..#..#..##.#.#."}, {'K', "#.##.###.#.##.#"}, {'L', "#..#..#..#..###"},
    {'M', "#.########.##.#"}, {'N', "##.#.##.##.##.#"}, {'O', ".#.#.##.##.#.#."}, {'P', "##.#.###.#..#.."},
    {'Q', ".#.#.##.###..##"}, {'R', "##.#.###.#.##.#"}, {'S', ".###...#...###."}, {'T', "###.#..#..#..#."},
    {'U', "#.##.##.##.####"}, {'V', "#.##.##.##.#.#."}, {'W', "#.##.########.#"}, {'X', "#.##.#.#.#.##.#"},
    {'Y', "#.##.#.#..#..#."}, {'Z', "###..#.#.#..###"}, {'0', "####.##.##.####"}, {'1', ".#.##..#..#.###"},
    {'2', "##...#.#.#..###"}, {'3', "##...#.#...###."}, {'4', "#.##.####..#..#"}, {'5', "####..##...###."},
    {'6', ".###..####.####"}, {'7', "###..#.#..#..#."}, {'8', "####.#####.####"}, {'9', "####.####..###."},
    {'!', ".#..#..#.....#."}, {'.', ".............#."}, {',', "..........#.#.."}, {':', "....#.....#...."},
    {'-', "......###......"}, {'?', "##...#.#.....#."}, {'_', "............###"}, {'(', ".#.#..#..#...#."},
    {')', ".#...#..#..#.#."}, {'/', "..#..#.#.#..#.."}, {'+', "....#.###.#...."}, {'=', "...###...###..."},
};

// Small letters take the capitals' shapes: 'g' becomes 'G' before the search. The result is never
// null, so paintStrip() can index it for each of its 94 characters.
const char* glyphRows(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return g.rows;
    return ".#.#.#.#.#.#.#.";  // a checker for the characters the demo never writes
}

// The strip: the 94 glyphs '!' to '~' in one row, one transparent column between two glyphs.
SDL_Surface* paintStrip() {
    constexpr int kStep = 4;
    // One leading column, then three per glyph and a separator, 377 in all. Glyph i starts at 1 +
    // 4i: 'A' is character 65, so i = 32 and it fills columns 129 to 131.
    SDL_Surface* s = SDL_CreateSurface(1 + 94 * kStep, 5, SDL_PIXELFORMAT_RGBA32);
    if (!s) return nullptr;
    SDL_ClearSurface(s, 0, 0, 0, 0);
    for (int i = 0; i < 94; ++i) {
        const char* rows = glyphRows(static_cast<char>(33 + i));
        bool lit[15];
        for (int p = 0; p < 15; ++p) lit[p] = rows[p] == '#';
        // A glyph must stay one run of columns: an empty middle between lit sides gets a pixel.
        const auto column = [&](int x) { return lit[x] || lit[3 + x] || lit[6 + x] || lit[9 + x] || lit[12 + x]; };
        // Entry 13 is the middle of the bottom row (13 / 3 = 4, 13 % 3 = 1). Without it the glyph
        // would be split by a transparent column that looks like the gap between two glyphs.
        if (column(0) && column(2) && !column(1)) lit[13] = true;
        for (int p = 0; p < 15; ++p)
            if (lit[p]) SDL_WriteSurfacePixel(s, 1 + i * kStep + p % 3, p / 3, 255, 250, 220, 255);
    }
    return s;
}

// The mouse cursor: an arrow, white with a dark rim, its tip the hot spot.
SDL_Surface* paintArrow() {
    constexpr int kSize = 16;
    SDL_Surface* s = SDL_CreateSurface(kSize, kSize, SDL_PIXELFORMAT_RGBA32);
    if (!s) return nullptr;
    SDL_ClearSurface(s, 0, 0, 0, 0);
    // Row y is y * 2 / 3 + 1 pixels wide in whole numbers: one at the tip, 11 in the last row. The
    // tip at 0, 0 is where store() puts the hot spot.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x <= y * 2 / 3; ++x) {
            const bool rim = x == 0 || x == y * 2 / 3 || y == kSize - 1;
            SDL_WriteSurfacePixel(s, x, y, rim ? 20 : 250, rim ? 30 : 250, rim ? 60 : 240, 255);
        }
    return s;
}

bool failed(Log* log, const char* what, int code) {
    log->msg(LL_ERROR, "\n[Demo] Error: %s (%d).\n", what, code);
    return false;
}

// Makes the sprite and the font and stores them in the archive.
bool store(Main* kit, const char* archivePath) {
    Log* log = kit->ILogMgr()->get(0);
    ImageMgr* images = kit->IImageMgr();
    SDL_Surface* sheet = paintSheet();
    SDL_Surface* strip = paintStrip();
    const int sheetImage = sheet ? images->loadFromSurface(sheet, "demo-sheet") : -1;
    const int stripImage = strip ? images->loadFromSurface(strip, "demo-strip") : -1;
    // Freed whether or not loading worked; SDL ignores a null surface. From here on only the image
    // ids are used.
    SDL_DestroySurface(sheet);
    SDL_DestroySurface(strip);
    if (sheetImage <= 0 || stripImage <= 0) return failed(log, "the sheet or the strip could not be made", -1);

    SpriteMgr* sprites = kit->ISpriteMgr();
    const int spriteId = sprites->create("spinner");
    Sprite* sprite = sprites->get(spriteId);
    // Holds create()'s result when there is no sprite, else assignImage()'s. A logged 0 therefore
    // means that setOffset() refused the cells.
    int code = sprite ? sprite->assignImage(sheetImage, true) : spriteId;
    if (code != 0 || !sprite->setOffset(kFrame, kFrame)) return failed(log, "the sheet could not be cut", code);
    sprite->setFrameTime(0, -1, 90);
    sprite->setAnimType(1, ST_PINGPONG);
    sprite->setFrameTime(1, -1, 120);
    sprite->setAnimHotSpot(0, PH_CENTER, PH_CENTER);
    sprite->setAnimHotSpot(1, PH_CENTER, PH_CENTER);
    code = sprite->save(archivePath, "spinner");
    // Closed before the code is tested, so a failed save does not leave it open. build() loads its
    // own sprite from the archive; the font and the cursor are handled the same way.
    sprites->close(spriteId);
    if (code != 0) return failed(log, "the sprite could not be stored", code);

    FontMgr* fonts = kit->IFontMgr();
    const int fontId = fonts->create("pixel");
    Font* font = fonts->get(fontId);
    code = font ? font->assignImage(stripImage, true) : fontId;
    if (code != 0) return failed(log, "the font strip was refused", code);
    font->setKerning(1);
    code = font->save(archivePath, "pixel");
    fonts->close(fontId);
    if (code != 0) return failed(log, "the font could not be stored", code);

    CursorMgr* cursors = kit->ICursorMgr();
    SDL_Surface* arrow = paintArrow();
    const int arrowImage = arrow ? images->loadFromSurface(arrow, "demo-arrow") : -1;
    SDL_DestroySurface(arrow);
    const int cursorId = cursors->create("arrow");
    Cursor* cursor = cursors->get(cursorId);
    code = arrowImage <= 0 ? -1 : cursor ? cursor->assignImage(arrowImage, true) : cursorId;
    if (code != 0) return failed(log, "the cursor image was refused", code);
    cursor->setHotSpot({0.0f, PH_NONE}, {0.0f, PH_NONE});
    code = cursor->save(archivePath, "arrow");
    cursors->close(cursorId);
    if (code != 0) return failed(log, "the cursor could not be stored", code);
    return true;
}

}  // namespace

bool SpriteFontDemo::build(Main* main, const char* archivePath) {
    kit = main;
    Log* log = kit->ILogMgr()->get(0);
    SpriteMgr* sprites = kit->ISpriteMgr();
    FontMgr* fonts = kit->IFontMgr();
    CursorMgr* cursors = kit->ICursorMgr();
    // One missing block is enough to make all three again. When all are there nothing is painted,
    // so a change to the painting code does not show with an archive that is already filled.
    if (!sprites->exist(archivePath, "spinner") || !fonts->exist(archivePath, "pixel") ||
        !cursors->exist(archivePath, "arrow"))
        if (!store(kit, archivePath)) return false;
    sprite = sprites->get(sprites->load(archivePath, "spinner"));
    font = fonts->get(fonts->load(archivePath, "pixel"));
    if (!sprite || !font) return failed(log, "the sprite or the font could not be loaded from the archive", -1);
    cursor = cursors->get(cursors->load(archivePath, "arrow"));
    if (!cursor) return failed(log, "the cursor could not be loaded from the archive", -1);
    const int selected = cursors->select(cursor->getID());
    if (selected != 0) return failed(log, "the cursor could not be selected", selected);
    log->msg(LL_INFO,
             "[Demo] Info: sprite 'spinner' (%d animations), font 'pixel' and cursor 'arrow' loaded from %s.\n",
             sprite->getAnimCount(), archivePath);
    sprite->setPosition(0.0f, 300.0f, 0);
    return true;
}

void SpriteFontDemo::step(int width) {
    if (!sprite) return;
    x += kWalk;
    // The margin of 32 is half the 64 pixels a frame covers at render()'s scale of 2, and the hot
    // spot is the centre, so the sprite is out of sight before it jumps. At a width of 800 the
    // first crossing ends at x = 834 and the next starts at -32. A larger scale needs a larger
    // margin.
    if (x > static_cast<float>(width + kFrame)) {
        // Back to the left edge at once; the other animation for the next crossing.
        x = -static_cast<float>(kFrame);
        // Passes 0 where walking passes 1: the interpolated drawing would otherwise sweep the
        // sprite back across the screen.
        sprite->setPosition(x, sprite->getY(), 0);
        sprite->selectAnim(sprite->getAnimCurrent() == 0 ? 1 : 0);
        return;
    }
    sprite->setPosition(x, sprite->getY(), 1);
}

void SpriteFontDemo::render() {
    if (sprite) sprite->renderEx(2.0f, 2.0f, 0.0, nullptr, SDL_FLIP_NONE, 0);
    if (font) {
        // Centred near the bottom of the screen.
        font->setPosition({0.0f, PH_CENTER}, {-24.0f, PH_BOTTOM});
        font->renderEx("Orvalith: sprites and bitmap fonts!", 1, 35, kTextScale, kTextScale, 0.0, nullptr,
                       SDL_FLIP_NONE, 0);
    }
}

// Each pointer is tested on its own, so this also cleans up after a build() that stopped halfway,
// and a second call does nothing.
void SpriteFontDemo::close() {
    if (sprite) kit->ISpriteMgr()->close(sprite->getID());
    if (font) kit->IFontMgr()->close(font->getID());
    if (cursor) {
        // Back to the system arrow before the image cursor goes.
        kit->ICursorMgr()->select(static_cast<int>(SDL_SYSTEM_CURSOR_DEFAULT));
        kit->ICursorMgr()->close(cursor->getID());
    }
    cursor = nullptr;
    sprite = nullptr;
    font = nullptr;
}
