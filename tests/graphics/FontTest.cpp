// What fonts add to the resource pattern: the strip check, the glyph tables, measuring, drawing
// with alignment, kerning, scale and the text cursor, and the "OV8_FONT" record's bytes.
#include "support/TestSupport.h"
#include "graphics/FontStrip.h"
#include "graphics/GraphicsTestSupport.h"

#include <SDL3/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/FontPrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;
using OrvalithTest::StripLayout;

namespace {

class FontTest : public KitTest {
protected:
    FontMgr* fonts() { return kit->IFontMgr(); }
    ImageMgr* images() { return kit->IImageMgr(); }
    int imageOf(const StripLayout& layout, const char* name) {
        SDL_Surface* s = OrvalithTest::fontStrip(layout);
        const int id = images()->loadFromSurface(s, name);
        SDL_DestroySurface(s);
        return id;
    }
    // A font on the default strip: glyphs 3 wide, separators 2, height 5.
    Font* standardFont(const char* name = "std") {
        const int id = fonts()->create(name);
        Font* f = fonts()->get(id);
        EXPECT_EQ(f->assignImage(imageOf(StripLayout(), "strip"), true), 0);
        return f;
    }
    int canvas(int w, int h) {
        SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
        SDL_ClearSurface(s, 0, 0, 0, 1);
        const int id = images()->loadFromSurface(s, "canvas");
        SDL_DestroySurface(s);
        return id;
    }
    SDL_Color at(int imageId, int x, int y) {
        SDL_Color c{0, 0, 0, 0};
        SDL_ReadSurfacePixel(images()->get(imageId)->getSurface(), x, y, &c.r, &c.g, &c.b, &c.a);
        return c;
    }
    // Which glyph painted each column of row y ('.' background, else the character).
    std::string row(int imageId, int y, int width) {
        std::string out;
        for (int x = 0; x < width; ++x) {
            const SDL_Color c = at(imageId, x, y);
            out += c.a == 255 && c.g == 100 && c.b == 200 ? char(c.r - 1 + 33) : '.';
        }
        return out;
    }
};

TEST_F(FontTest, StripCheckAcceptsOnlyNinetyFourGlyphs) {
    // A bad strip must not leave a file in the working directory.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(temp.path().c_str()), 0);
    struct Case {
        const char* name;
        StripLayout layout;
        int code;
    };
    StripLayout fewer;
    fewer.glyphs = 93;
    StripLayout more;
    more.glyphs = 95;
    StripLayout leadingOpaque;
    leadingOpaque.leadingSeparator = false;
    const Case cases[] = {
        {"valid", StripLayout(), 0},
        {"93 glyphs", fewer, -187},
        {"95 glyphs", more, -191},
        {"leading opaque run", leadingOpaque, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int font = fonts()->create("f");
        const int image = imageOf(c.layout, "strip");
        EXPECT_EQ(fonts()->get(font)->assignImage(image, true), c.code);
        if (c.code == 0) {
            EXPECT_GT(fonts()->get(font)->getImage(), 0);
            EXPECT_EQ(fonts()->get(font)->getHeight(), 5);
        } else {
            EXPECT_EQ(fonts()->get(font)->getImage(), -1);
            EXPECT_EQ(images()->get(image)->getName(), "strip") << "the caller's image is left as it was";
            images()->close(image);
        }
        fonts()->close(font);
    }
    // A fully opaque image has no separator at all; a fully transparent one has one change.
    SDL_Surface* opaque = OrvalithTest::filledSurface(20, 4, SDL_PIXELFORMAT_ARGB8888, {1, 2, 3, 255});
    SDL_Surface* clear = OrvalithTest::filledSurface(20, 4, SDL_PIXELFORMAT_ARGB8888, {1, 2, 3, 0});
    const int font = fonts()->create("g");
    const int opaqueId = images()->loadFromSurface(opaque, "opaque");
    const int clearId = images()->loadFromSurface(clear, "clear");
    SDL_DestroySurface(opaque);
    SDL_DestroySurface(clear);
    EXPECT_EQ(fonts()->get(font)->assignImage(opaqueId, false), -999);
    EXPECT_EQ(fonts()->get(font)->assignImage(clearId, false), -1);
    EXPECT_EQ(countOf(logText(), "is not a font strip (187 column changes instead of 189)"), 1u);

    // A font that had a strip loses it when a later one is refused.
    Font* f = standardFont("keeps");
    EXPECT_EQ(f->assignImage(opaqueId, false), -999);
    EXPECT_EQ(f->getImage(), -1);
    EXPECT_EQ(f->getHeight(), 0);
    EXPECT_EQ(f->getWidth("A", -1), -255);

    EXPECT_FALSE(kit->ITool()->fileExists("FontWithErrors.bmp"));
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(FontTest, TablesFollowTheSeparators) {
    // Glyph widths 1..4 in turn, so every table entry differs from its neighbours.
    StripLayout layout;
    layout.glyphWidth = [](int g) { return 1 + g % 4; };
    const int font = fonts()->create("tables");
    ASSERT_EQ(fonts()->get(font)->assignImage(imageOf(layout, "strip"), true), 0);
    const FontTables& t = fonts()->get(font)->impl()->tables;
    for (int g = 0; g < 94; ++g) {
        SCOPED_TRACE(g);
        // Pixel width plus 1; the source starts in the middle of the separator before the glyph.
        EXPECT_EQ(t.widths[g], layout.glyphWidth(g) + 1);
        EXPECT_EQ(t.xs[g], layout.glyphStart(g) - layout.separator + layout.separator / 2);
    }
    // The last separator reaches the strip's end: its middle is taken up to the last column.
    const int lastStart = layout.glyphStart(94) - layout.separator;
    EXPECT_EQ(t.xs[94], (lastStart + layout.width() - 1) / 2);
    EXPECT_EQ(t.widths[95], layout.separator);
    EXPECT_EQ(t.widths[94], 0);
    EXPECT_EQ(t.space, t.widths['R' - 33]);
    EXPECT_EQ(t.height, 5);

    // The leading opaque run is not a glyph: '!' is still the first glyph after the separator.
    StripLayout lead;
    lead.leadingSeparator = false;
    const int led = fonts()->create("led");
    ASSERT_EQ(fonts()->get(led)->assignImage(imageOf(lead, "lead"), true), 0);
    EXPECT_EQ(fonts()->get(led)->impl()->tables.xs[0], lead.glyphStart(0) - 1);
    EXPECT_EQ(fonts()->get(led)->impl()->tables.widths[0], 4);
}

TEST_F(FontTest, MeasuresWithKerning) {
    Font* f = standardFont();
    ASSERT_TRUE(f->setKerning(2));
    // Every glyph is 4 wide (3 pixels + 1), the space as wide as 'R': 4.
    struct Case {
        const char* text;
        int n, width;
    };
    const Case widths[] = {
        {"AB", -1, 4 + 2 + 4}, {"A B", -1, 4 + 2 + 4 + 4}, {"AB", 1, 4},   {"AB", 0, 0},
        {"AB", 5, 10},         {"", -1, 0},                {"A\tB", -1, 4 + 2 + 4},
    };
    for (const Case& c : widths) {
        SCOPED_TRACE(std::string(c.text) + " n=" + std::to_string(c.n));
        EXPECT_EQ(f->getWidth(c.text, c.n), c.width);
    }
    // Running widths of "ABC": 6, 12, 16 (no kerning after the last).
    const int positions[][2] = {{0, 0}, {5, 0}, {6, 1}, {11, 1}, {12, 2}, {15, 2}, {16, -1}, {-1, -511}};
    for (const auto& p : positions) {
        SCOPED_TRACE(p[0]);
        EXPECT_EQ(f->getCursorPositionByPixel("ABC", p[0]), p[1]);
    }
    EXPECT_EQ(f->getCursorPositionByPixel("", 0), -1);

    EXPECT_FALSE(f->setCursor(0x82));
    EXPECT_FALSE(f->setCursor(0x20));
    EXPECT_TRUE(f->setCursor('|'));
    EXPECT_EQ(f->getCursor(), '|');
    EXPECT_TRUE(f->setPosition({5, PH_TOP}, {7, PH_RIGHT}));
    EXPECT_EQ(f->getPositionX().helper, PH_NONE);
    EXPECT_EQ(f->getPositionX().value, 5.0f);
    EXPECT_EQ(f->getPositionY().helper, PH_NONE);
    EXPECT_TRUE(f->setPosition({5, PH_CENTER}, {7, PH_BOTTOM}));
    EXPECT_EQ(f->getPositionX().helper, PH_CENTER);
    EXPECT_EQ(f->getPositionY().helper, PH_BOTTOM);

    const int bare = fonts()->create("bare");
    EXPECT_EQ(fonts()->get(bare)->getWidth("A", -1), -255);
    EXPECT_EQ(fonts()->get(bare)->getCursorPositionByPixel("A", 0), -255);
    EXPECT_EQ(fonts()->get(bare)->render("A", 0, 0, 0), -1791);
}

TEST_F(FontTest, MeasuresWithKerningsAtTheEndsOfInt) {
    Font* f = standardFont();
    const int kMax = INT32_MAX, kMin = INT32_MIN;
    const std::string many(300, 'A');
    // Glyphs and the space are 4 wide; a sum beyond int stops at its ends.
    struct Case {
        int kerning;
        const char* text;
        int n, width;
    };
    const Case widths[] = {
        {kMax, "AB", -1, kMax},          {kMax, "AB", 1, 4},          {kMax - 3, "A A", -1, kMax},
        {kMin, "AB", -1, kMin + 8},      {kMin, "ABC", -1, kMin},     {kMin, "A B", 2, 4 + kMin + 4},
        {kMax, many.c_str(), -1, kMax},
    };
    for (const Case& c : widths) {
        SCOPED_TRACE(std::string(c.text).substr(0, 8) + " kerning " + std::to_string(c.kerning));
        f->setKerning(c.kerning);
        EXPECT_EQ(f->getWidth(c.text, c.n), c.width);
    }
    const int positions[][3] = {{kMax, 0, 0}, {kMax, kMax, 0}, {kMin, 0, -1}, {kMin, kMax, -1}};
    for (const auto& p : positions) {
        SCOPED_TRACE(std::to_string(p[0]) + " at " + std::to_string(p[1]));
        f->setKerning(p[0]);
        EXPECT_EQ(f->getCursorPositionByPixel("ABC", p[1]), p[2]);
    }

    // Drawn, the pen leaves the target after the first glyph and nothing else lands in it, the
    // cursor after the text included; aligned, the text is far out of sight.
    const int target = canvas(48, 16);
    const struct {
        int kerning;
        Position x;
        int cursor;
        const char* columns;
    } draws[] = {
        {kMax, {0, PH_NONE}, 1, ".aaa............"},
        {kMin, {2, PH_NONE}, 1, "...aaa.........."},
        {kMax, {0, PH_RIGHT}, 0, "................"},
        {kMin, {0, PH_CENTER}, 0, "................"},
    };
    for (const auto& d : draws) {
        SCOPED_TRACE(d.kerning);
        SDL_ClearSurface(images()->get(target)->getSurface(), 0, 0, 0, 1);
        f->setKerning(d.kerning);
        f->setPosition(d.x, {0, PH_NONE});
        ASSERT_EQ(f->render("abc", d.cursor, 3, target), 0);
        EXPECT_EQ(row(target, 0, 16), d.columns);
        ASSERT_EQ(f->renderEx("abc", d.cursor, 3, 3.0f, 1.0f, 0.0, nullptr, SDL_FLIP_NONE, target), 0);
    }
}

TEST_F(FontTest, DrawsKnownGlyphBoxes) {
    Font* f = standardFont();
    f->setKerning(1);
    const int target = canvas(48, 16);
    // Glyph pixels start one column right of the pen (the half separator in the source).
    struct Case {
        const char* name;
        const char* text;
        Position x, y;
        int cursor, cursorIndex;
        int row;               // the row checked
        const char* columns;   // which glyph painted each of the first 32 columns
    };
    const Case cases[] = {
        {"kerning and space", "A B!", {3, PH_NONE}, {2, PH_NONE}, 0, 0, 2,
         "....AAA......BBB..!!!..........."},
        {"cursor after the text", "ab", {0, PH_NONE}, {0, PH_NONE}, 1, 9, 0,
         ".aaa..bbb..___.................."},
        {"cursor inside the text", "ab", {0, PH_NONE}, {0, PH_NONE}, 1, 1, 0,
         ".aaa..___......................."},
        {"cursor alone", "", {4, PH_NONE}, {0, PH_NONE}, 1, -1, 0,
         ".....___........................"},
        {"negative cursor x not drawn", "a", {-2, PH_NONE}, {0, PH_NONE}, 1, 0, 0,
         "aa.............................."},
        {"newline draws nothing", "a\nb", {0, PH_NONE}, {0, PH_NONE}, 0, 0, 0,
         ".aaa..bbb......................."},
        // Right-aligned in the 48-wide image: the text and one kerning (10) end at 48 - 16.
        {"right", "ab", {-16, PH_RIGHT}, {0, PH_BOTTOM}, 0, 0, 15,
         ".......................aaa..bbb."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_ClearSurface(images()->get(target)->getSurface(), 0, 0, 0, 1);
        f->setPosition(c.x, c.y);
        ASSERT_EQ(f->render(c.text, c.cursor, c.cursorIndex, target), 0);
        EXPECT_EQ(row(target, c.row, 32), std::string(c.columns).substr(0, 32));
    }
}

TEST_F(FontTest, ScaleWidensThePen) {
    Font* f = standardFont();
    f->setKerning(1);
    const int target = canvas(48, 16);
    f->setPosition({0, PH_NONE}, {0, PH_NONE});
    ASSERT_EQ(f->renderEx("ab", 0, 0, 2.0f, 2.0f, 0.0, nullptr, SDL_FLIP_NONE, target), 0);
    // Each glyph source (5 columns) drawn 10 wide; the pen moves (4 + 1) x 2 per glyph.
    EXPECT_EQ(row(target, 5, 20).substr(3, 4), "aaaa");
    EXPECT_EQ(row(target, 5, 20).substr(13, 4), "bbbb");
    EXPECT_EQ(row(target, 9, 20).substr(3, 4), "aaaa") << "twice as high";
    EXPECT_EQ(row(target, 10, 20), std::string(20, '.')) << "not more";
}

TEST_F(FontTest, AlignsInTheLogicalSizeOfAScreen) {
    // The window is twice the logical size, so aligning against the window would put the text
    // right of the logical screen (not drawn), while the logical size puts it at the edge.
    SDL_Renderer* renderer = OrvalithTest::showSoftwareScreen(kit, 128, 96);
    ASSERT_NE(renderer, nullptr);
    Screen* screen = kit->IConfigMgr()->get(0);
    Font* f = standardFont();
    f->setKerning(1);
    f->setPosition({-2, PH_RIGHT}, {-1, PH_BOTTOM});
    // The same alignment in a 64 x 48 image is what the logical screen must show, doubled.
    const int target = canvas(64, 48);
    ASSERT_EQ(f->render("ab", 0, 0, target), 0);

    ASSERT_TRUE(screen->setLogicalPresentation(64, 48, SDL_LOGICAL_PRESENTATION_STRETCH));
    ASSERT_TRUE(screen->clear(0, 0, 0, 255));
    ASSERT_EQ(f->render("ab", 0, 0, 0), 0);
    ASSERT_TRUE(screen->setLogicalPresentation(0, 0, SDL_LOGICAL_PRESENTATION_DISABLED));
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(shot->w, 128);
    int lit = 0;
    for (int y = 40; y < 48; ++y) {
        std::string onScreen;
        for (int x = 0; x < 64; ++x) {
            SDL_Color c{0, 0, 0, 0};
            SDL_ReadSurfacePixel(shot, 2 * x + 1, 2 * y + 1, &c.r, &c.g, &c.b, &c.a);
            // Scaling filters the glyph edges against their neighbours, so only where glyphs
            // cover is compared: lit when more than half covered.
            onScreen += c.g > 50 && c.b > 100 ? '#' : '.';
        }
        std::string inImage = row(target, y, 64);
        std::replace_if(inImage.begin(), inImage.end(), [](char c) { return c != '.'; }, '#');
        lit += static_cast<int>(64 - std::count(inImage.begin(), inImage.end(), '.'));
        EXPECT_EQ(onScreen, inImage) << "row " << y;
    }
    SDL_DestroySurface(shot);
    EXPECT_GT(lit, 0) << "the text must reach the bottom right corner";
}

// A font draws from the strip it has at the time of the draw: a replaced strip is drawn from at
// once, and one destroyed behind the font's back is not drawn from (the sanitizer runs catch a
// draw through a freed image).
TEST_F(FontTest, DrawsFromTheStripItHasNow) {
    SDL_Renderer* renderer = OrvalithTest::showSoftwareScreen(kit, 32, 8);
    ASSERT_NE(renderer, nullptr);
    Screen* screen = kit->IConfigMgr()->get(0);
    Font* f = standardFont();
    f->setKerning(1);
    // Which glyph painted each of the first 16 columns of row 1 by one render, or its code.
    const auto drawn = [&](const char* text) {
        EXPECT_TRUE(screen->clear(0, 0, 0, 255));
        const int rc = f->render(text, 0, 0, 0);
        std::string out;
        for (int x = 0; x < 16; ++x) {
            const SDL_Color c = OrvalithTest::readPixel(renderer, x, 1);
            out += c.g == 100 && c.b == 200 ? char(c.r - 1 + 33) : '.';
        }
        return rc != 0 ? "code " + std::to_string(rc) : out;
    };
    EXPECT_EQ(drawn("AB"), ".AAA..BBB.......");
    EXPECT_EQ(drawn("AB"), ".AAA..BBB.......") << "again, through what the first draw kept";

    StripLayout wide;
    wide.glyphWidth = [](int) { return 4; };
    ASSERT_EQ(f->assignImage(imageOf(wide, "wide"), true), 0);
    EXPECT_EQ(drawn("AB"), ".AAAA..BBBB.....");
    EXPECT_EQ(drawn("BA"), ".BBBB..AAAA.....");

    ASSERT_TRUE(images()->closeEx(f->getImage(), 0x18000000));
    EXPECT_EQ(drawn("AB"), "code -1791");
    EXPECT_EQ(OrvalithTest::readPixel(renderer, 2, 1).b, 0) << "nothing drawn";
}

TEST_F(FontTest, RecordBytesAndLoadBack) {
    Font* f = standardFont("disk");
    f->setKerning(-3);
    f->setCursor('|');
    const int archive = kit->IArchiveMgr()->create(temp.file("fonts.cdc").c_str(), 0);
    ASSERT_GT(archive, 0);
    ASSERT_EQ(f->save(archive, "stored"), 0);
    Archive* arc = kit->IArchiveMgr()->get(archive);
    Archive::Block b;
    kit->ITool()->szCopy(b.name, "stored", sizeof b.name);
    kit->ITool()->szCopy(b.type, "OV8_FONT", sizeof b.type);
    ASSERT_EQ(arc->blockLoad(b), 0);
    std::vector<unsigned char> r(static_cast<unsigned char*>(b.data), static_cast<unsigned char*>(b.data) + b.size);
    arc->blockLoadReleaseData(b);
    ASSERT_EQ(r.size(), 1536u);
    const auto i32 = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, &r[at], 4);
        return v;
    };
    EXPECT_EQ(i32(0), 10);
    EXPECT_EQ(i32(4), -3);
    EXPECT_EQ(r[8], '|');
    EXPECT_EQ(std::vector<unsigned char>(r.begin() + 9, r.begin() + 32), std::vector<unsigned char>(23, 0));
    EXPECT_EQ(i32(32), 4);
    EXPECT_EQ(i32(36), 4) << "width of '!'";
    EXPECT_EQ(i32(36 + 4 * 95), 2) << "the final separator run";
    EXPECT_EQ(i32(548 + 4), 6) << "x of '\"'";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[1060])), "#F_stored");
    EXPECT_EQ(std::vector<unsigned char>(r.begin() + 1124, r.end()), std::vector<unsigned char>(412, 0));

    // Loaded back: the record's tables, the image's height, the position at its start.
    f->setPosition({9, PH_NONE}, {9, PH_NONE});
    const int back = fonts()->load(archive, "stored");
    ASSERT_GT(back, 0);
    Font* g = fonts()->get(back);
    EXPECT_EQ(g->getKerning(), -3);
    EXPECT_EQ(g->getCursor(), '|');
    EXPECT_EQ(g->getHeight(), 5);
    EXPECT_EQ(std::memcmp(&g->impl()->tables, &f->impl()->tables, sizeof(FontTables)), 0);
    EXPECT_EQ(g->getPositionX().value, 0.0f);

    // The same name again: a child sharing the image and the tables.
    const int child = fonts()->load(archive, "stored");
    ASSERT_GT(child, 0);
    EXPECT_EQ(fonts()->get(child)->getWidth("AB", -1), g->getWidth("AB", -1));
    EXPECT_EQ(images()->get(fonts()->get(child)->getImage())->getSurface(),
              images()->get(g->getImage())->getSurface());

    // A cursor character without a glyph slot in a record is not trusted.
    r[8] = 0x05;
    b.data = r.data();
    kit->ITool()->szCopy(b.name, "badcursor", sizeof b.name);
    ASSERT_EQ(arc->blockAdd(b), 0);
    const int bad = fonts()->load(archive, "badcursor");
    ASSERT_GT(bad, 0);
    EXPECT_EQ(fonts()->get(bad)->getCursor(), '_');
}

TEST_F(FontTest, RefusesARecordWhoseTablesDoNotFitItsImage) {
    Font* f = standardFont("disk");
    const int archive = kit->IArchiveMgr()->create(temp.file("fonts.cdc").c_str(), 0);
    ASSERT_GT(archive, 0);
    ASSERT_EQ(f->save(archive, "good"), 0);
    Archive* arc = kit->IArchiveMgr()->get(archive);
    const std::vector<unsigned char> good = OrvalithTest::blockBytes(arc, "good", "OV8_FONT");
    ASSERT_EQ(good.size(), 1536u);
    const int stripWidth = StripLayout().width();

    // Offsets in the record: the space at 32, the widths from 36, the positions from 548.
    const auto width = [](int i) { return size_t(36 + 4 * i); };
    const auto position = [](int i) { return size_t(548 + 4 * i); };
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, int32_t>> changes;
        bool loads;
    };
    const Case cases[] = {
        {"as written", {}, true},
        {"positions near minus and plus 2^30", {{position(0), -(1 << 30) - 5}, {position(1), (1 << 30) + 5}}, false},
        {"a glyph of no columns", {{position(5), 26}, {position(6), 26}}, false},
        {"positions running backwards", {{position(7), 30}}, false},
        {"a position past the image", {{position(94), stripWidth + 1}}, false},
        {"a position before the image", {{position(0), -1}}, false},
        {"a glyph without width", {{width(3), 0}}, false},
        {"a glyph wider than the image", {{width(3), stripWidth + 1}}, false},
        {"a space wider than the image", {{32, INT32_MAX}}, false},
        {"a code past the glyphs far out", {{position(97), INT32_MIN}}, false},
        {"a code past the glyphs with a negative width", {{width(96), -7}}, false},
        // Entries no byte can reach are not read.
        {"an entry out of every reach", {{position(120), INT32_MIN}, {width(127), INT32_MAX}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> record = good;
        for (const auto& [at, value] : c.changes) std::memcpy(&record[at], &value, 4);
        ASSERT_EQ(OrvalithTest::putBlock(arc, "damaged", "OV8_FONT", record), 0);
        const int fontsBefore = fonts()->getCount(), imagesBefore = images()->getCount();
        const int id = fonts()->load(archive, "damaged");
        if (c.loads) {
            ASSERT_GT(id, 0);
            EXPECT_EQ(fonts()->get(id)->getWidth("AB", -1), 8);
            fonts()->close(id);
        } else {
            EXPECT_EQ(id, -240);
            EXPECT_EQ(fonts()->getCount(), fontsBefore);
            EXPECT_EQ(images()->getCount(), imagesBefore) << "its image is closed with it";
        }
    }
    EXPECT_EQ(countOf(logText(), "[FontMgr] Warning: the glyph table of font 'damaged' does not describe a strip of "
                                 "its image"),
              10u);
}

TEST_F(FontTest, InfoDump) {
    Font* f = standardFont("shown");
    f->setKerning(2);
    f->setPosition({-4, PH_RIGHT}, {3, PH_CENTER});
    f->info(0);
    const std::string text = logText();
    EXPECT_NE(text.find("- Font id 0x18000000 'shown':"), std::string::npos) << text;
    char line[96];
    std::snprintf(line, sizeof line, "Cursor '_' - Kerning 2 - Position (RIGHT-4, CENTER+3) - Image id  %#6x\n",
                  unsigned(f->getImage()));
    EXPECT_NE(text.find(line), std::string::npos) << text;
    fonts()->info(-1);
    EXPECT_NE(logText().find("Maximum elements opened: 1\n"), std::string::npos);
}

}  // namespace
