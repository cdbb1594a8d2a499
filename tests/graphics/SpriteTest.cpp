// What sprites add to the resource pattern: frames found in the sheet, the animation table and
// its setters, stepping one frame per logic tick, drawing interpolated between logic positions,
// and the "OV8_SPRITE" record's bytes.
#include "support/TestSupport.h"
#include "graphics/GraphicsTestSupport.h"

#include <Orvalith/Physics.h>
#include <SDL3/SDL.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "core/MainPrivate.h"
#include "core/TimerPrivate.h"
#include "graphics/SpritePrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;

namespace {

constexpr int kCell = 4;

class SpriteTest : public KitTest {
protected:
    SpriteMgr* sprites() { return kit->ISpriteMgr(); }
    ImageMgr* images() { return kit->IImageMgr(); }
    // A sheet of 4x4 cells, one string per row: 'X' a cell with one opaque pixel (its colour
    // names the cell: red = column, green = row), '.' a cell of transparent pixels, 'k' a cell
    // of opaque pixels in the colour key (magenta).
    SDL_Surface* sheet(const std::vector<std::string>& rows) {
        const int w = int(rows[0].size()) * kCell, h = int(rows.size()) * kCell;
        SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
        SDL_ClearSurface(s, 0, 0, 0, 0);
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const int x = int(c) * kCell, y = int(r) * kCell;
                if (rows[r][c] == 'X') {
                    const SDL_Rect cell{x, y, kCell, kCell};
                    SDL_FillSurfaceRect(s, &cell, SDL_MapSurfaceRGBA(s, Uint8(c), Uint8(r), 50, 255));
                } else if (rows[r][c] == 'k') {
                    const SDL_Rect cell{x, y, kCell, kCell};
                    SDL_FillSurfaceRect(s, &cell, SDL_MapSurfaceRGBA(s, 255, 0, 255, 255));
                }
            }
        return s;
    }
    // A sprite on that sheet, cut into 4x4 frames.
    Sprite* make(const char* name, const std::vector<std::string>& rows, bool keyed = false) {
        SDL_Surface* s = sheet(rows);
        const int image = images()->loadFromSurface(s, "sheet");
        SDL_DestroySurface(s);
        if (keyed) images()->get(image)->setColorKey(255, 0, 255);
        const int id = sprites()->create(name);
        Sprite* sprite = sprites()->get(id);
        EXPECT_EQ(sprite->assignImage(image, true), 0);
        EXPECT_TRUE(sprite->setOffset(kCell, kCell));
        return sprite;
    }
    // Drives the timer by hand: running, with its clock at ms.
    void clockAt(uint64_t ms) {
        Timer::PIMPL* t = kit->ITimer()->impl();
        t->running = 1;
        t->startTicks = 0;
        t->updateTicks = ms;
    }
    int canvas(int w, int h) {
        SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
        SDL_ClearSurface(s, 0, 0, 0, 0);
        const int id = images()->loadFromSurface(s, "canvas");
        SDL_DestroySurface(s);
        return id;
    }
    // First column of row y holding an opaque pixel, -1 when none.
    int firstDrawn(int imageId, int y) {
        SDL_Surface* s = images()->get(imageId)->getSurface();
        for (int x = 0; x < s->w; ++x) {
            Uint8 r, g, b, a;
            SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
            if (a == 255) return x;
        }
        return -1;
    }
};

TEST_F(SpriteTest, FramesAreFoundInTheSheet) {
    struct Case {
        const char* row;
        int count, first, last;
        bool keyed;
    };
    const Case cases[] = {
        {"XXX.", 3, 0, 2, false},
        {"....", 4, 0, 3, false},  // nothing drawn: every scanned column
        {"..XX", 4, 2, 3, false},
        {"X.XX", 1, 0, 0, false},  // the first empty cell after content ends the row
        {".X.X", 2, 1, 1, false},
        {"XkX.", 1, 0, 0, true},   // colour-key pixels are empty
        {"XkX.", 3, 0, 2, false},  // the same magenta without a key is content
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + (c.keyed ? " keyed" : ""));
        Sprite* s = make("s", {c.row, "XXXX"}, c.keyed);
        ASSERT_EQ(s->getAnimCount(), 2);
        int first = -1, last = -1;
        EXPECT_EQ(s->getFrameCount(0), c.count);
        EXPECT_TRUE(s->getAnimRange(0, &first, &last));
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(s->getFrameCount(1), 4);
        EXPECT_EQ(s->getAnimCurrent(), 0);
        EXPECT_EQ(s->getFrameCurrent(), c.first);
        sprites()->close(0);
    }

    // Defaults of a fresh table: states 0x8000 + row, Loop, 500 ms a frame.
    Sprite* s = make("d", {"XX", "XX"});
    int state = 0;
    eSpriteType type{};
    uint16_t ms = 0;
    EXPECT_TRUE(s->getAnimState(1, &state));
    EXPECT_EQ(state, 0x8001);
    EXPECT_TRUE(s->getAnimType(0, &type));
    EXPECT_EQ(type, ST_LOOP);
    EXPECT_TRUE(s->getFrameTime(0, 1, &ms));
    EXPECT_EQ(ms, 500);

    // A sheet 200 frames wide keeps at most 123 frames per animation.
    Sprite* wide = make("wide", {std::string(200, 'X')});
    EXPECT_EQ(wide->getFrameCount(0), 123);
    EXPECT_FALSE(wide->setOffset(1000, 4)) << "not one frame fits";
}

// Frames are found the same way whatever the sheet's format: a cell counts when any one of its
// pixels shows (here only its last one), a format without alpha shows every cell, and an indexed
// sheet takes each pixel's alpha and the key from its palette.
TEST_F(SpriteTest, FramesAreFoundInEverySheetFormat) {
    // Three cells: the last pixel of cell 0 shows, cell 1 is clear, cell 2 shows whole.
    const auto shows = [](int x, int y) { return (x == kCell - 1 && y == kCell - 1) || x >= 2 * kCell; };
    const struct Case {
        const char* label;
        SDL_PixelFormat format;
        bool keyed;
        int count;
    } cases[] = {
        {"ARGB8888", SDL_PIXELFORMAT_ARGB8888, false, 1}, {"ABGR8888", SDL_PIXELFORMAT_ABGR8888, false, 1},
        {"RGBA5551", SDL_PIXELFORMAT_RGBA5551, false, 1}, {"RGB24", SDL_PIXELFORMAT_RGB24, false, 3},
        {"XRGB8888", SDL_PIXELFORMAT_XRGB8888, false, 3}, {"RGB24 keyed", SDL_PIXELFORMAT_RGB24, true, 1},
        {"INDEX8", SDL_PIXELFORMAT_INDEX8, false, 1},     {"INDEX8 keyed", SDL_PIXELFORMAT_INDEX8, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int w = 3 * kCell, h = kCell;
        SDL_Surface* s = nullptr;
        if (c.format == SDL_PIXELFORMAT_INDEX8) {
            // Index 0 clear (alpha 0, or opaque magenta under the key), index 1 opaque.
            const std::vector<SDL_Color> palette = {{255, 0, 255, Uint8(c.keyed ? 255 : 0)}, {10, 20, 30, 255}};
            std::vector<Uint8> indices;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) indices.push_back(shows(x, y) ? 1 : 0);
            s = OrvalithTest::indexedSurface(w, h, palette, indices);
        } else {
            s = SDL_CreateSurface(w, h, c.format);
            for (int y = 0; s && y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool on = shows(x, y);
                    // Clear pixels are magenta: the key's colour, and with alpha also transparent.
                    SDL_WriteSurfacePixel(s, x, y, on ? 10 : 255, on ? 20 : 0, on ? 30 : 255, on ? 255 : 0);
                }
        }
        ASSERT_NE(s, nullptr) << SDL_GetError();
        const int image = images()->loadFromSurface(s, "sheet");
        SDL_DestroySurface(s);
        if (c.keyed) {
            ASSERT_EQ(images()->get(image)->setColorKey(255, 0, 255), 0);
        }
        Sprite* sprite = sprites()->get(sprites()->create("formats"));
        ASSERT_EQ(sprite->assignImage(image, true), 0);
        ASSERT_TRUE(sprite->setOffset(kCell, kCell));
        int first = -1, last = -1;
        EXPECT_EQ(sprite->getFrameCount(0), c.count);
        EXPECT_TRUE(sprite->getAnimRange(0, &first, &last));
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, c.count - 1);
        sprites()->close(0);
    }
}

TEST_F(SpriteTest, RebuildCountsAfreshAndKeepsTheRecords) {
    Sprite* s = make("r", {"XXXX", ".XXX"});
    ASSERT_TRUE(s->setAnimRange(0, 1, 3));
    ASSERT_TRUE(s->setAnimType(0, ST_PINGPONG));
    ASSERT_TRUE(s->setFrameTime(0, 2, 77));
    // Frames twice as wide: two per row, the range found again within them.
    ASSERT_TRUE(s->setOffset(2 * kCell, kCell));
    int first = -1, last = -1;
    EXPECT_EQ(s->getFrameCount(0), 2);
    EXPECT_TRUE(s->getAnimRange(0, &first, &last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 1);
    uint16_t ms = 0;
    EXPECT_TRUE(s->getFrameTime(0, 1, &ms));
    EXPECT_EQ(ms, 500);
    eSpriteType type{};
    EXPECT_TRUE(s->getAnimType(0, &type));
    EXPECT_EQ(type, ST_PINGPONG);
    // Back to 4 frames: counted again from zero, not added to the old count.
    ASSERT_TRUE(s->setOffset(kCell, kCell));
    EXPECT_EQ(s->getFrameCount(0), 4);
    EXPECT_EQ(s->getFrameCount(1), 4);
    EXPECT_TRUE(s->getAnimRange(1, &first, &last));
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(s->getFrameTime(0, 2, &ms));
    EXPECT_EQ(ms, 77) << "frame times survive";

    // A new sheet keeps the frame size and the rows' records.
    SDL_Surface* other = sheet({"XX..", "XXXX", "XXXX"});
    const int image = images()->loadFromSurface(other, "other");
    SDL_DestroySurface(other);
    ASSERT_EQ(s->assignImage(image, false), 0);
    EXPECT_EQ(s->getAnimCount(), 3);
    EXPECT_EQ(s->getFrameCount(0), 2);
    EXPECT_TRUE(s->getAnimRange(0, &first, &last));
    EXPECT_EQ(last, 1);
    int w = 0, h = 0;
    s->getOffset(&w, &h);
    EXPECT_EQ(w, kCell);
}

// The frame after each of ticks logic steps, the clock 101 ms further at every step, every frame
// lasting 100 ms: each step after the first advances once.
struct StepCase {
    const char* name;
    eSpriteType type;
    int first, last;
    float speed;
    std::vector<int> frames;
};

TEST_F(SpriteTest, AnimationStepsOncePerLogicTick) {
    const StepCase cases[] = {
        {"loop", ST_LOOP, 0, 3, 1.0f, {0, 1, 2, 3, 0, 1}},
        {"loop in a range", ST_LOOP, 1, 2, 1.0f, {1, 2, 1, 2}},
        {"ping-pong", ST_PINGPONG, 0, 3, 1.0f, {0, 1, 2, 3, 2, 1, 0, 1, 2}},
        {"ping-pong of one frame stays", ST_PINGPONG, 2, 2, 1.0f, {2, 2, 2, 2}},
        {"ping-pong of two", ST_PINGPONG, 1, 2, 1.0f, {1, 2, 1, 2, 1}},
        {"one shot", ST_ONESHOT, 0, 3, 1.0f, {0, 1, 2, 3, 3, 3}},
        {"one shot reverse", ST_ONESHOTREVERSE, 0, 3, 1.0f, {3, 2, 1, 0, 0}},
        // Half speed: a 100 ms frame lasts 200 ms, so every other step advances.
        {"half speed", ST_LOOP, 0, 3, 0.5f, {0, 0, 1, 1, 2, 2}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sprite* s = make("step", {"XXXX", "XXXX"});
        ASSERT_TRUE(s->setAnimType(1, c.type));
        ASSERT_TRUE(s->setAnimRange(1, c.first, c.last));
        ASSERT_TRUE(s->setFrameTime(1, -1, 100));
        ASSERT_TRUE(s->setSpeed(c.speed));
        ASSERT_TRUE(s->selectAnim(1));
        std::vector<int> seen;
        for (size_t tick = 0; tick < c.frames.size(); ++tick) {
            clockAt(1000 + 101 * tick);
            sprites()->update();
            seen.push_back(s->getFrameCurrent());
        }
        EXPECT_EQ(seen, c.frames);
        if (c.type & (ST_ONESHOT | ST_ONESHOTREVERSE)) {
            EXPECT_EQ(s->status(), 16);
            ASSERT_TRUE(s->selectAnim(1));
            EXPECT_EQ(s->getFrameCurrent(), c.type == ST_ONESHOT ? c.first : c.last) << "restarted";
            EXPECT_EQ(s->status(), 1);
        }
        sprites()->close(0);
    }
}

TEST_F(SpriteTest, StepTimingSpeedPauseAndRandom) {
    Sprite* s = make("t", {"XXXX"});
    // Speed 2: a 500 ms frame advances at the first step after more than 250 ms.
    ASSERT_TRUE(s->setSpeed(2.0f));
    const uint64_t clock[] = {1000, 1250, 1251};
    const int expected[] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        clockAt(clock[i]);
        sprites()->update();
        EXPECT_EQ(s->getFrameCurrent(), expected[i]) << clock[i];
    }
    // Paused: the last advance is kept, so it moves on at the first step after resume.
    s->pause();
    EXPECT_EQ(s->status(), 2);
    clockAt(2000);
    sprites()->update();
    EXPECT_EQ(s->getFrameCurrent(), 1);
    s->resume();
    sprites()->update();
    EXPECT_EQ(s->getFrameCurrent(), 2);

    // Speeds that are not finite positive numbers are refused.
    for (float bad : {0.0f, -1.0f, NAN, INFINITY}) EXPECT_FALSE(s->setSpeed(bad)) << bad;
    // The smallest positive speed makes a frame last very long, never an overflowed duration.
    ASSERT_TRUE(s->setSpeed(1e-45f));
    clockAt(100000000);
    sprites()->update();
    EXPECT_EQ(s->getFrameCurrent(), 2);

    // With the timer stopped the clock reads 0 and nothing advances.
    sprites()->close(0);
    kit->ITimer()->impl()->running = 0;
    Sprite* idle = make("idle", {"XXXX"});
    idle->setFrameTime(0, -1, 0);
    for (int i = 0; i < 5; ++i) sprites()->update();
    EXPECT_EQ(idle->getFrameCurrent(), 0);

    // Random stays in its range and reaches both ends.
    Sprite* r = make("rand", {"XXXX"});
    ASSERT_TRUE(r->setAnimType(0, ST_RANDOM));
    ASSERT_TRUE(r->setAnimRange(0, 1, 2));
    r->setFrameTime(0, -1, 1);
    bool seen[4] = {};
    for (int tick = 0; tick < 60; ++tick) {
        clockAt(5000 + 10 * tick);
        sprites()->update();
        const int f = r->getFrameCurrent();
        ASSERT_GE(f, 0);
        ASSERT_LE(f, 3);
        seen[f] = true;
    }
    EXPECT_TRUE(seen[1] && seen[2]);
    EXPECT_FALSE(seen[3]);
}

TEST_F(SpriteTest, SpritesOpenedOrClosedBetweenTicksAreSteppedWhileOpen) {
    // A new frame at every tick once started; each sprite must be stepped once per tick.
    const auto fast = [&](const char* name) {
        Sprite* s = make(name, {"XXXX"});
        EXPECT_TRUE(s->setFrameTime(0, -1, 0));
        return s;
    };
    uint64_t now = 1;
    const auto tick = [&] {
        clockAt(++now);
        sprites()->update();
    };
    Sprite* a = fast("a");
    tick();
    tick();
    EXPECT_EQ(a->getFrameCurrent(), 1);
    ASSERT_TRUE(sprites()->close(a->getID()));
    Sprite* b = fast("b");
    Sprite* c = fast("c");
    tick();  // starts both
    tick();
    EXPECT_EQ(b->getFrameCurrent(), 1);
    EXPECT_EQ(c->getFrameCurrent(), 1);
    ASSERT_TRUE(sprites()->close(b->getID()));
    tick();
    EXPECT_EQ(c->getFrameCurrent(), 2);
    // A child opened and one closed between two ticks leaves the count as it was.
    Sprite* d = sprites()->get(sprites()->child(c->getID()));
    ASSERT_NE(d, nullptr);
    Sprite* e = fast("e");
    ASSERT_TRUE(sprites()->close(e->getID()));
    tick();  // starts the child
    const int cAt = c->getFrameCurrent(), dAt = d->getFrameCurrent();
    tick();
    EXPECT_EQ(c->getFrameCurrent(), (cAt + 1) % 4);
    EXPECT_EQ(d->getFrameCurrent(), (dAt + 1) % 4);
}

TEST_F(SpriteTest, MainUpdateStepsSpritesEveryLogicTick) {
    Sprite* s = make("m", {"XXXX"});
    s->setFrameTime(0, -1, 0);
    kit->ITimer()->init(TS_RESET);  // no rates: every update without an event runs a tick
    const unsigned before = kit->ITimer()->getLogicFrames();
    SDL_Event event;
    for (int i = 0; i < 6; ++i) {
        SDL_Delay(3);
        while (kit->update(&event) != 0) {
        }
    }
    const unsigned ticks = kit->ITimer()->getLogicFrames() - before;
    ASSERT_EQ(ticks, 6u);
    // The first tick starts the clock of the animation; each later one advances one frame.
    EXPECT_EQ(s->getFrameCurrent(), int(ticks - 1) % 4);
}

TEST_F(SpriteTest, AnimationTableSetters) {
    Sprite* s = make("a", {"XXXX", "XXXX", "XXXX"});
    EXPECT_TRUE(s->setAnimState(1, 0x4003));
    EXPECT_TRUE(s->selectAnim(0x4003));
    EXPECT_EQ(s->getAnimCurrent(), 1);
    EXPECT_FALSE(s->selectAnim(-1));
    EXPECT_FALSE(s->selectAnim(3));
    EXPECT_FALSE(s->selectAnim(0x4004));
    EXPECT_FALSE(s->setAnimState(0, 0x3000));
    EXPECT_TRUE(s->setAnimState(0, 0xC005));
    int state = 0;
    s->getAnimState(0, &state);
    EXPECT_EQ(state, 0xC005);

    // Renumbering: Normal/7, Up/3, Normal/9 -> Normal/0, Up/0, Normal/1.
    s->setAnimState(0, 0x8007);
    s->setAnimState(1, 0x4003);
    s->setAnimState(2, 0x8009);
    EXPECT_TRUE(s->orderAnimState(-1));
    const int renumbered[] = {0x8000, 0x4000, 0x8001};
    for (int i = 0; i < 3; ++i) {
        s->getAnimState(i, &state);
        EXPECT_EQ(state, renumbered[i]) << i;
    }
    s->setAnimState(1, 0x4007);
    s->setAnimState(2, 0x8005);
    EXPECT_TRUE(s->orderAnimState(0x4000));  // only the Up class
    s->getAnimState(1, &state);
    EXPECT_EQ(state, 0x4000);
    s->getAnimState(2, &state);
    EXPECT_EQ(state, 0x8005);

    int x = 0, y = 0;
    ASSERT_TRUE(s->setOffset(2, 3));
    EXPECT_TRUE(s->setAnimHotSpot(0, PH_CENTER, PH_SIZE));
    EXPECT_TRUE(s->getAnimHotSpot(0, &x, &y));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 3);
    EXPECT_FALSE(s->setAnimHotSpot(0, PH_TOP, 0));
    EXPECT_TRUE(s->setAnimHotSpot(0, -2, 5));
    EXPECT_TRUE(s->getAnimHotSpot(-1, &x, &y)) << "-1 is the current animation";
    EXPECT_EQ(x, -2);

    // Ranges: bounds inside the frame count; first is stored before last is checked.
    ASSERT_TRUE(s->setOffset(kCell, kCell));
    int first = 0, last = 0;
    EXPECT_TRUE(s->setAnimRange(0, 3, 1));
    EXPECT_FALSE(s->setAnimRange(0, 2, 4));
    s->getAnimRange(0, &first, &last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 1);
    EXPECT_FALSE(s->setAnimRange(0, -2, -1));
    EXPECT_FALSE(s->setFrameTime(0, 3, 10)) << "outside the play range";
    EXPECT_TRUE(s->setFrameTime(0, -1, 10)) << "an empty range";
    EXPECT_TRUE(s->selectFrame(2, 3));
    EXPECT_EQ(s->getAnimCurrent(), 2);
    EXPECT_FALSE(s->selectFrame(2, 4));
    EXPECT_EQ(s->getFrameCount(9), -1791);

    // A child shares the table: it refuses every edit but plays on its own.
    const int child = sprites()->child(s->getID());
    ASSERT_GT(child, 0);
    Sprite* c = sprites()->get(child);
    EXPECT_FALSE(c->setAnimType(0, ST_LOOP));
    EXPECT_FALSE(c->setAnimState(0, 0x8000));
    EXPECT_FALSE(c->setAnimHotSpot(0, 0, 0));
    EXPECT_FALSE(c->setAnimRange(0, 0, 0));
    EXPECT_FALSE(c->setFrameTime(0, -1, 1));
    EXPECT_FALSE(c->setOffset(2, 2));
    EXPECT_FALSE(s->setOffset(2, 2)) << "a parent keeps the table its children use";
    EXPECT_TRUE(c->selectAnim(1));
    EXPECT_TRUE(c->selectFrame(1, 2));
    EXPECT_EQ(s->getAnimCurrent(), 2);
    EXPECT_EQ(c->getFrameCount(-1), 4);
}

TEST_F(SpriteTest, InterpolatedPositions) {
    Sprite* s = make("i", {"X"});
    const int target = canvas(32, 8);
    struct Case {
        const char* name;
        float fromX, toX;
        bool interpolate;
        float t;
        int hotX;
        float drawnX;
        int left;  // first drawn column
    };
    const Case cases[] = {
        {"a quarter", 0, 8, true, 0.25f, 0, 2.0f, 2},
        {"start", 0, 8, true, 0.0f, 0, 0.0f, 0},
        {"half", 4, 8, true, 0.5f, 0, 6.0f, 6},
        {"floored on drawing only", 0, 3, true, 0.5f, 0, 1.5f, 1},
        {"hot spot after the floor", 0, 8, true, 0.25f, 1, 2.0f, 1},
        {"not interpolated", 0, 8, false, 0.25f, 0, 8.0f, 8},
        // Floored toward minus infinity, not toward zero: -1.5 draws from -2.
        {"floored below zero", -3, 0, true, 0.5f, -4, -1.5f, 2},
        {"whole negative", -6, -2, true, 0.5f, -6, -4.0f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_ClearSurface(images()->get(target)->getSurface(), 0, 0, 0, 0);
        s->setPosition(c.fromX, 0, 0);
        s->setPosition(c.toX, 0, c.interpolate ? 1 : 0);
        s->setAnimHotSpot(0, c.hotX, 0);
        ASSERT_EQ(s->impl()->draw(c.t, 1.0f, 1.0f, 0.0, nullptr, SDL_FLIP_NONE, target, false), 0);
        EXPECT_FLOAT_EQ(s->impl()->drawnX, c.drawnX);
        EXPECT_EQ(firstDrawn(target, 1), c.left);
        EXPECT_EQ(s->getX(), c.toX);
    }
    // Without a logic rate the logic time is 0: drawn at the previous position.
    SDL_ClearSurface(images()->get(target)->getSurface(), 0, 0, 0, 0);
    s->setAnimHotSpot(0, 0, 0);
    s->setPosition(5, 0, 0);
    s->setPosition(9, 0, 1);
    ASSERT_EQ(s->render(target), 0);
    EXPECT_EQ(firstDrawn(target, 1), 5);
    // With one: render and renderEx draw at the facade's logic time, here half a period.
    clockAt(1);
    ASSERT_TRUE(kit->ITimer()->setRate(0, 50));
    kit->impl()->logicAccumulator = 10000000;
    SDL_ClearSurface(images()->get(target)->getSurface(), 0, 0, 0, 0);
    ASSERT_EQ(s->render(target), 0);
    EXPECT_EQ(firstDrawn(target, 1), 7);
    SDL_ClearSurface(images()->get(target)->getSurface(), 0, 0, 0, 0);
    ASSERT_EQ(s->renderEx(1.0f, 1.0f, 0.0, nullptr, SDL_FLIP_NONE, target), 0);
    EXPECT_EQ(firstDrawn(target, 1), 7);

    const int bare = sprites()->create("bare");
    EXPECT_EQ(sprites()->get(bare)->render(target), -1);
}

TEST_F(SpriteTest, RecordBytesAndLoadBack) {
    Sprite* s = make("disk", {"XXX.", "XXXX"});
    s->setAnimState(1, 0x2005);
    s->setAnimHotSpot(1, 3, -2);
    s->setAnimType(1, ST_PINGPONG);
    s->setAnimRange(1, 1, 3);
    s->setFrameTime(1, 2, 1234);
    s->setSpeed(1.5f);
    s->setPosition(3.9f, -2.7f, 0);
    const int archive = kit->IArchiveMgr()->create(temp.file("sprites.cdc").c_str(), 0);
    ASSERT_GT(archive, 0);
    ASSERT_EQ(s->save(archive, "stored"), 0);
    Archive* arc = kit->IArchiveMgr()->get(archive);
    Archive::Block b;
    kit->ITool()->szCopy(b.name, "stored", sizeof b.name);
    kit->ITool()->szCopy(b.type, "OV8_SPRITE", sizeof b.type);
    ASSERT_EQ(arc->blockLoad(b), 0);
    std::vector<unsigned char> r(static_cast<unsigned char*>(b.data), static_cast<unsigned char*>(b.data) + b.size);
    arc->blockLoadReleaseData(b);
    ASSERT_EQ(r.size(), 128u + 2 * 256u);
    const auto i32 = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, &r[at], 4);
        return v;
    };
    const auto u16 = [&](size_t at) { return unsigned(r[at] | r[at + 1] << 8); };
    EXPECT_EQ(i32(0), 10);
    EXPECT_EQ(i32(4), kCell);
    EXPECT_EQ(i32(8), kCell);
    EXPECT_EQ(i32(32), 3);
    EXPECT_EQ(i32(36), -2);
    float speed = 0;
    std::memcpy(&speed, &r[40], 4);
    EXPECT_EQ(speed, 1.5f);
    EXPECT_EQ(i32(44), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[48])), "#S_stored");
    const size_t a0 = 128, a1 = 128 + 256;
    EXPECT_EQ(u16(a0), 0x8000u);
    EXPECT_EQ(r[a0 + 7], 3) << "frame count";
    EXPECT_EQ(r[a0 + 9], 2) << "last";
    EXPECT_EQ(u16(a1), 0x2005u);
    EXPECT_EQ(u16(a1 + 2), 3u);
    EXPECT_EQ(u16(a1 + 4), 0xFFFEu);
    EXPECT_EQ(r[a1 + 6], ST_PINGPONG);
    EXPECT_EQ(r[a1 + 8], 1);
    EXPECT_EQ(r[a1 + 9], 3);
    EXPECT_EQ(u16(a1 + 10 + 2 * 2), 1234u);
    EXPECT_EQ(u16(a1 + 10 + 2 * 122), 500u);

    const int back = sprites()->load(archive, "stored");
    ASSERT_GT(back, 0);
    Sprite* l = sprites()->get(back);
    EXPECT_EQ(l->getX(), 3.0f);
    EXPECT_EQ(l->getY(), -2.0f);
    EXPECT_EQ(l->getAnimCount(), 2);
    int state = 0, x = 0, y = 0, first = 0, last = 0;
    uint16_t ms = 0;
    l->getAnimState(1, &state);
    l->getAnimHotSpot(1, &x, &y);
    l->getAnimRange(1, &first, &last);
    l->getFrameTime(1, 2, &ms);
    EXPECT_EQ(state, 0x2005);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(ms, 1234);
    EXPECT_EQ(l->impl()->speed, 1.5f);
    EXPECT_EQ(l->getFrameCurrent(), 0);

    // Hand-made records: a speed of 0 or NaN loads as 1; counts and frame indices that do not
    // fit the block or the frame table are refused.
    struct Case {
        const char* name;
        size_t at;
        std::vector<unsigned char> bytes;
        bool loads;
        float speed;
    };
    const float nan = NAN;
    unsigned char nanBytes[4];
    std::memcpy(nanBytes, &nan, 4);
    const Case cases[] = {
        {"zerospeed", 40, {0, 0, 0, 0}, true, 1.0f},
        {"nanspeed", 40, {nanBytes[0], nanBytes[1], nanBytes[2], nanBytes[3]}, true, 1.0f},
        {"nocount", 44, {0, 0, 0, 0}, false, 0},
        {"bigcount", 44, {3, 0, 0, 0}, false, 0},
        {"negcount", 44, {0xFF, 0xFF, 0xFF, 0xFF}, false, 0},
        {"framecount", a1 + 7, {124}, false, 0},
        {"lastframe", a1 + 9, {123}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = r;
        std::memcpy(&bytes[c.at], c.bytes.data(), c.bytes.size());
        kit->ITool()->szCopy(b.name, c.name, sizeof b.name);
        b.data = bytes.data();
        b.size = unsigned(bytes.size());
        ASSERT_EQ(arc->blockAdd(b), 0);
        const int id = sprites()->load(archive, c.name);
        if (c.loads) {
            ASSERT_GT(id, 0);
            EXPECT_EQ(sprites()->get(id)->impl()->speed, c.speed);
        } else {
            EXPECT_EQ(id, -240);
        }
    }
}

TEST_F(SpriteTest, ARecordOfHugeFramesDrawsNothing) {
    // A damaged record may cut its sheet into frames of a billion pixels: a later frame's source
    // then lies beyond int, and the sheet's pixels are nowhere near it.
    Sprite* s = make("huge", {"XXX.", "XXXX"});
    const int archive = kit->IArchiveMgr()->create(temp.file("sprites.cdc").c_str(), 0);
    ASSERT_GT(archive, 0);
    ASSERT_EQ(s->save(archive, "stored"), 0);
    Archive* arc = kit->IArchiveMgr()->get(archive);
    std::vector<unsigned char> r = OrvalithTest::blockBytes(arc, "stored", "OV8_SPRITE");
    ASSERT_GE(r.size(), 128u);
    const int32_t side = 1224736776;
    std::memcpy(&r[4], &side, 4);
    std::memcpy(&r[8], &side, 4);
    ASSERT_EQ(OrvalithTest::putBlock(arc, "damaged", "OV8_SPRITE", r), 0);
    const int id = sprites()->load(archive, "damaged");
    ASSERT_GT(id, 0);
    Sprite* huge = sprites()->get(id);
    const int target = canvas(16, 16);
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(huge->selectFrame(1, frame));
        EXPECT_EQ(huge->render(target), 0);
        EXPECT_EQ(huge->renderEx(1.0f, 1.0f, 0.0, nullptr, SDL_FLIP_HORIZONTAL, target), 0);
        // Collisions read the same frame: its box holds the point, but none of its pixels is on the sheet.
        EXPECT_TRUE(kit->IPhysics()->overlapsSprite(huge, 0, 0, 5.0f, 5.0f, PCM_AABB));
        EXPECT_FALSE(kit->IPhysics()->overlapsSprite(huge, 0, 0, 5.0f, 5.0f, PCM_PIXEL));
    }
    for (int y = 0; y < 16; ++y) EXPECT_EQ(firstDrawn(target, y), -1) << y;
}

TEST_F(SpriteTest, CloseAllInPasses) {
    EXPECT_FALSE(sprites()->close(0)) << "nothing open";
    Sprite* s = make("root", {"XX"});
    const int c1 = sprites()->child(s->getID());
    const int c2 = sprites()->child(c1);
    ASSERT_GT(c2, 0);
    EXPECT_EQ(sprites()->get(c2)->impl()->parentId, s->getID()) << "children hang from the root";
    EXPECT_FALSE(sprites()->close(s->getID()));
    EXPECT_TRUE(sprites()->close(0));
    EXPECT_EQ(sprites()->getCount(), 0);
    EXPECT_EQ(images()->getCount(), 0);
    EXPECT_EQ(countOf(logText(), "Force closing"), 0u);
}

// A sprite draws from the image it has at the time of the draw, on a screen as into an image:
// neither a replaced image nor one destroyed behind its back is drawn from (the sanitizer runs
// catch a draw through a freed image).
TEST_F(SpriteTest, DrawsFromTheImageItHasNow) {
    SDL_Renderer* renderer = OrvalithTest::showSoftwareScreen(kit, 16, 8);
    ASSERT_NE(renderer, nullptr);
    Screen* screen = kit->IConfigMgr()->get(0);
    // The colour drawn at (3, 3) by one render on a cleared screen, or the render's code.
    Sprite* s = make("swapped", {"X"});
    const auto drawn = [&](bool turned) {
        EXPECT_TRUE(screen->clear(0, 0, 0, 255));
        const int rc = turned ? s->renderEx(1.0f, 1.0f, 0.0, nullptr, SDL_FLIP_HORIZONTAL, 0) : s->render(0);
        const SDL_Color c = OrvalithTest::readPixel(renderer, 3, 3);
        return rc != 0 ? "code " + std::to_string(rc)
                       : std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    };
    const auto solid = [&](const char* name) {
        SDL_Surface* surface = OrvalithTest::filledSurface(kCell, kCell, SDL_PIXELFORMAT_ARGB8888, {200, 100, 0, 255});
        const int id = images()->loadFromSurface(surface, name);
        SDL_DestroySurface(surface);
        return id;
    };
    s->setPosition(2, 2, 0);
    EXPECT_EQ(drawn(false), "0,0,50");
    EXPECT_EQ(drawn(false), "0,0,50") << "again, through what the first draw kept";

    // Another image destroyed in between: still drawn from its own.
    ASSERT_TRUE(images()->close(solid("other")));
    EXPECT_EQ(drawn(false), "0,0,50");

    // Its image replaced (the old one is destroyed): drawn from the new one at once.
    ASSERT_EQ(s->assignImage(solid("second"), true), 0);
    EXPECT_EQ(drawn(false), "200,100,0");
    EXPECT_EQ(drawn(false), "200,100,0");
    EXPECT_EQ(drawn(true), "200,100,0");
    const int target = canvas(8, 8);
    ASSERT_EQ(s->render(target), 0);
    EXPECT_EQ(firstDrawn(target, 3), 2) << "into an image too";

    // Its image destroyed behind its back: nothing drawn, plain or turned.
    ASSERT_TRUE(images()->closeEx(s->getImage(), 0x14000000));
    EXPECT_EQ(drawn(false), "code -1791");
    EXPECT_EQ(drawn(true), "code -1791");
    EXPECT_EQ(OrvalithTest::readPixel(renderer, 3, 3).b, 0);
}

// After a draw on the default screen a sprite keeps its image's texture for the next draws there;
// whatever that texture's use relied on may change between two draws, and the next draw shows it
// at once (the cases run in order, each from the state the one before left).
TEST_F(SpriteTest, KeptDrawFollowsItsImageAndItsTexture) {
    SDL_Renderer* renderer = OrvalithTest::showSoftwareScreen(kit, 16, 8);
    ASSERT_NE(renderer, nullptr);
    Screen* screen = kit->IConfigMgr()->get(0);
    SDL_Surface* surface = OrvalithTest::filledSurface(kCell, kCell, SDL_PIXELFORMAT_ARGB8888, {200, 100, 0, 255});
    const int solid = images()->loadFromSurface(surface, "solid");
    SDL_DestroySurface(surface);
    Sprite* s = sprites()->get(sprites()->create("kept"));
    ASSERT_EQ(s->assignImage(solid, true), 0);
    s->setPosition(2, 2, 0);
    Sprite* sibling = sprites()->get(sprites()->child(s->getID()));
    ASSERT_NE(sibling, nullptr);
    Image* image = images()->get(s->getImage());
    // The colour at (3, 3) after one render of the sprite on the screen cleared to (10, 20, 30).
    const auto drawn = [&](Sprite* sprite) {
        EXPECT_TRUE(screen->clear(10, 20, 30, 255));
        const int rc = sprite->render(0);
        const SDL_Color c = OrvalithTest::readPixel(renderer, 3, 3);
        return rc != 0 ? "code " + std::to_string(rc)
                       : std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* colour;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, "200,100,0"},
        {"colour modulation", [&] { image->setColorMod(255, 0, 255); }, "200,0,0"},
        {"colour modulation back", [&] { image->setColorMod(255, 255, 255); }, "200,100,0"},
        {"transparent", [&] { image->setAlphaMod(0); }, "10,20,30"},
        {"opaque again", [&] { image->setAlphaMod(255); }, "200,100,0"},
        {"additive blending", [&] { image->setBlendMode(SDL_BLENDMODE_ADD); }, "210,120,30"},
        {"no blending", [&] { image->setBlendMode(0); }, "200,100,0"},
        // The texture destroyed and made anew on the next draw.
        {"the screen's textures dropped", [&] { images()->close(screen->getID()); }, "200,100,0"},
        {"texture rebuilt for a colour key", [&] { image->setColorKey(1, 2, 3); }, "200,100,0"},
        // The child shares the texture and gives it its own settings when drawn.
        {"a child with its own modulation drawn in between",
         [&] {
             images()->get(sibling->getImage())->setColorMod(0, 255, 0);
             EXPECT_EQ(drawn(s), "200,100,0") << "kept after the child's change";
             EXPECT_EQ(drawn(sibling), "0,100,0");
         },
         "200,100,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drawn(s), "200,100,0") << "before the change";
        c.change();
        EXPECT_EQ(drawn(s), c.colour);
        EXPECT_EQ(drawn(s), c.colour) << "again, through what that draw kept";
        image->setColorMod(255, 255, 255);
        image->setAlphaMod(255);
        image->setBlendMode(0);
    }
    // The child's own image destroyed behind its back, the shared texture still alive: the child
    // draws nothing.
    EXPECT_EQ(drawn(sibling), "0,100,0");
    ASSERT_TRUE(images()->closeEx(sibling->getImage(), 0x14000000));
    EXPECT_EQ(drawn(sibling), "code -1791");
    EXPECT_EQ(drawn(s), "200,100,0");
}

TEST_F(SpriteTest, InfoDump) {
    Sprite* s = make("shown", {"XXX.", "XXXX"});
    s->setFrameTime(0, 1, 250);
    s->info(1);
    const std::string text = logText();
    EXPECT_NE(text.find("- Sprite id 0x14000000 'shown':"), std::string::npos) << text;
    EXPECT_NE(text.find("Logic (0.0,0.0) and graphic (0.0,0.0) positions - Interpolation 'No'\n"), std::string::npos);
    EXPECT_NE(text.find("Frame size 4x4 - Animation is 'enabled' - Speed '1.0'\n"), std::string::npos);
    EXPECT_NE(text.find("Number of animations 2 - Current animation 0 - Current frame 0\n"), std::string::npos);
    EXPECT_NE(text.find("Animation '0': Type 'Loop' - State 'Normal' with low-state 0 - HotSpot (0,0) - Frames 3 "
                        "(0 to 2)\n"),
              std::string::npos);
    EXPECT_NE(text.find("  F0 500ms, F1 250ms, F2 500ms, \n"), std::string::npos) << text;
}

}  // namespace

// A draw whose target cannot take it draws nothing and says 0, as the image's drawing does not
// report to the sprite: the default screen before it is shown, a screen or image ID that names
// nothing. The sprite's own codes come first.
TEST_F(SpriteTest, TargetsThatCannotBeDrawnOnGiveZero) {
    Sprite* s = make("nowhere", {"X"});
    const int bare = sprites()->create("bare");
    const struct {
        const char* label;
        Sprite* sprite;
        int target;
        int code;
    } rows[] = {{"default screen not shown", s, 0, 0},
                {"no screen of that ID", s, 0x04000077, 0},
                {"no image of that ID", s, 0x10FFFFFF, 0},
                {"no current frame", sprites()->get(bare), 0, -1},
                {"no current frame, no screen", sprites()->get(bare), 0x04000077, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.sprite->render(row.target), row.code);
        EXPECT_EQ(row.sprite->renderEx(2.0f, 2.0f, 90.0, nullptr, SDL_FLIP_NONE, row.target), row.code);
    }
    EXPECT_EQ(kit->IConfigMgr()->get(0)->status(), 0) << "a draw does not show the screen";
}
