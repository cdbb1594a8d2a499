// The GUI manager's built-in fonts: loaded once from the data compiled into the kit, reloaded after
// the application closes them, refused when their name is taken, and valid monospaced strips.
#include "support/TestSupport.h"

#include <Orvalith/Font.h>
#include <Orvalith/GUI.h>
#include <Orvalith/Image.h>
#include <Orvalith/Timer.h>

#include <cstdlib>
#include <functional>
#include <vector>
#include <string>

#include "core/BuiltinResources.h"
#include "core/ObjectModel.h"
#include "gui/DebugWindowPrivate.h"
#include "gui/PanelPrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

struct BuiltinFont {
    const char* name;
    int (GUIMgr::*accessor)() const;
    const unsigned char* data;
    size_t size;
    int stripWidth, height, advance;
};

const BuiltinFont kFonts[] = {
    {"@ov8/font/CourierNew10WhiteAA", &GUIMgr::getFontWhiteAA, Resources::ov8_font_couriernew_10_white_AA,
     Resources::ov8_font_couriernew_10_white_AA_size, 1317, 15, 8},
    {"@ov8/font/Arial12Black", &GUIMgr::getFontBlack, Resources::ov8_font_arial_12_black,
     Resources::ov8_font_arial_12_black_size, 876, 13, 6},
};

class BuiltinFonts : public KitTest {
protected:
    int request(const BuiltinFont& f) { return (kit->IGUIMgr()->*f.accessor)(); }
};

TEST_F(BuiltinFonts, LoadedOnceAndReloadedAfterTheApplicationClosesThem) {
    FontMgr* fonts = kit->IFontMgr();
    for (const BuiltinFont& f : kFonts) {
        SCOPED_TRACE(f.name);
        const int before = fonts->getCount();
        const int id = request(f);
        ASSERT_GT(id, 0);
        EXPECT_EQ(request(f), id);
        EXPECT_EQ(fonts->getCount(), before + 1);
        Font* font = fonts->get(id);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->getName(), f.name);
        EXPECT_EQ(font->getCursor(), '_');

        ASSERT_TRUE(fonts->close(id));
        const int again = request(f);
        ASSERT_GT(again, 0);
        EXPECT_NE(again, id);
        EXPECT_EQ(request(f), again);
        EXPECT_EQ(fonts->getCount(), before + 1);
        EXPECT_EQ(fonts->get(again)->getCursor(), '_');
    }
    // Each accessor keeps its own font.
    EXPECT_NE(kit->IGUIMgr()->getFontWhiteAA(), kit->IGUIMgr()->getFontBlack());
}

// Another font under the built-in one's name makes the load fail: -1, and nothing is remembered,
// so the built-in font comes once the name is free again.
TEST_F(BuiltinFonts, ATakenNameGivesMinusOne) {
    FontMgr* fonts = kit->IFontMgr();
    for (const BuiltinFont& f : kFonts) {
        SCOPED_TRACE(f.name);
        const BuiltinFont& other = &f == &kFonts[0] ? kFonts[1] : kFonts[0];
        const int squatter = fonts->loadFromBuffer(other.data, static_cast<int>(other.size), f.name);
        ASSERT_GT(squatter, 0);
        EXPECT_EQ(request(f), -1);
        EXPECT_EQ(request(f), -1);
        EXPECT_EQ(fonts->get(squatter)->getHeight(), other.height);  // the application's font is untouched

        ASSERT_TRUE(fonts->close(squatter));
        const int id = request(f);
        ASSERT_GT(id, 0);
        EXPECT_EQ(fonts->get(id)->getHeight(), f.height);
    }
}

TEST_F(BuiltinFonts, StripsAreMonospacedAtTheirSizes) {
    for (const BuiltinFont& f : kFonts) {
        SCOPED_TRACE(f.name);
        Font* font = kit->IFontMgr()->get(request(f));
        ASSERT_NE(font, nullptr);
        Image* strip = kit->IImageMgr()->get(font->getImage());
        ASSERT_NE(strip, nullptr);
        EXPECT_EQ(strip->getWidth(), f.stripWidth);
        EXPECT_EQ(strip->getHeight(), f.height);
        EXPECT_EQ(font->getHeight(), f.height);
        // Every glyph, and the space, advances by the same width (no kerning).
        for (int c = '!'; c <= '~'; ++c) EXPECT_EQ(font->getWidth(String(1, char(c)), -1), f.advance) << char(c);
        EXPECT_EQ(font->getWidth(" ", -1), f.advance);
        EXPECT_EQ(font->getWidth("Hello, world!", -1), 13 * f.advance);
        EXPECT_EQ(font->getWidth("Hello, world!", 5), 5 * f.advance);
        EXPECT_EQ(font->getCursorPositionByPixel("Hello", 2 * f.advance), 2);
    }
}

// Drawn into an image: the white font's pixels are white with partial (anti-aliased) coverage, the
// black font's are black and opaque; each text stays inside its advance cells.
TEST_F(BuiltinFonts, GlyphsDrawInTheirColourInsideTheirCells) {
    const struct {
        int which;
        bool white;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        const BuiltinFont& f = kFonts[c.which];
        SCOPED_TRACE(f.name);
        SDL_Surface* blank = SDL_CreateSurface(64, 24, SDL_PIXELFORMAT_RGBA32);
        SDL_FillSurfaceRect(blank, nullptr, SDL_MapSurfaceRGBA(blank, 100, 100, 100, 255));
        const int target = kit->IImageMgr()->loadFromSurface(blank, String("target") + char('0' + c.which));
        SDL_DestroySurface(blank);
        ASSERT_GT(target, 0);
        Font* font = kit->IFontMgr()->get(request(f));
        ASSERT_NE(font, nullptr);
        font->setPosition(Position{4, PH_NONE}, Position{3, PH_NONE});
        ASSERT_EQ(font->render("M@W", 0, -1, target), 0);

        SDL_Surface* s = kit->IImageMgr()->get(target)->getSurface();
        int inked = 0, partial = 0, outside = 0;
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) {
                Uint8 r, g, b, a;
                SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
                // A glyph cell's bottom row carries an alpha of 1 (it keeps the cell's columns in
                // the strip's measure): invisible, so not counted.
                if (std::abs(r - 100) <= 2 && std::abs(g - 100) <= 2 && std::abs(b - 100) <= 2) continue;
                const bool inside = x >= 4 + 1 && x < 4 + 3 * f.advance && y >= 3 && y < 3 + f.height;
                if (!inside) ++outside;
                EXPECT_TRUE(r == g && g == b) << x << "," << y;
                if (c.white ? r > 100 : r < 100) ++inked;
                if (r > 0 && r < 255) ++partial;
            }
        EXPECT_EQ(outside, 0);
        EXPECT_GT(inked, 3 * 12);  // 'M', '@' and 'W' each light more than a dozen pixels
        if (c.white) {
            EXPECT_GT(partial, 0);
        } else {
            EXPECT_EQ(partial, 0);
        }
    }
}

// With the font manager's IDs used up the built-in font cannot be had for the rest of the run: the
// GUI asks once, the refusal is logged once, and the GUI goes on drawing without the font.
TEST_F(BuiltinFonts, IdsUsedUpAreRefusedOnce) {
    ASSERT_NE(OrvalithTest::showSoftwareScreen(kit, 320, 200), nullptr);
    ASSERT_TRUE(kit->ITimer()->init());
    GUIMgr* gui = kit->IGUIMgr();
    // The default console draws its lines in the built-in font every frame.
    Widget* console = gui->getConsole(0x44000000)->baseWidget();
    console->setFeatures(WF_FADING, false);
    console->show();
    ASSERT_TRUE(Internal::setIdCount(0x18000000, PIMPL_M::kIdsPerRun));

    const std::string before = logText();
    SDL_Event event;
    for (int i = 0; i < 60; ++i) {
        kit->update(&event);
        EXPECT_EQ(gui->render(), 0);
    }
    EXPECT_EQ(gui->getFontWhiteAA(), -1);
    const std::string during = logText().substr(before.size());
    EXPECT_EQ(OrvalithTest::countOf(during, "] Error:"), 1u) << during;
    EXPECT_EQ(OrvalithTest::countOf(during, "[FontMgr] Error: couldn't create '"), 1u) << during;
}

// The manager closes the fonts it loaded when it goes: they are not reported as left open.
TEST_F(BuiltinFonts, ClosedWithTheManager) {
    ASSERT_GT(kit->IGUIMgr()->getFontWhiteAA(), 0);
    ASSERT_GT(kit->IGUIMgr()->getFontBlack(), 0);
    const int spare = kit->IFontMgr()->loadFromBuffer(kFonts[1].data, static_cast<int>(kFonts[1].size), "spare");
    ASSERT_GT(spare, 0);
    Main::Terminate();
    kit = nullptr;
    const std::string text = logText();
    // Only the application's own font is left over.
    EXPECT_NE(text.find("[FontMgr] Warning: your application has left 1 elements opened."), std::string::npos) << text;
}

}  // namespace

namespace {

class GUIManager : public KitTest {
protected:
    GUIMgr* mgr() { return kit->IGUIMgr(); }
};

// Creating and renaming: the name is checked first, then the kind and its version; every refusal
// has its own code and leaves the manager as it was.
TEST_F(GUIManager, CreateAndRenameCodes) {
    const struct {
        const char* label;
        std::function<int(GUIMgr&)> call;
        int expected;
        const char* line;  // what the log must hold afterwards, or null
    } cases[] = {
        {"empty name", [](GUIMgr& g) { return g.create("", 0x44000000); }, -511, nullptr},
        {"reserved name", [](GUIMgr& g) { return g.create("#c", 0x44000000); }, -511, nullptr},
        {"name in use", [](GUIMgr& g) { return g.create("Orvalith VEZ Console", 0x44000000); }, -255,
         "\n[GUIMgr] Warning: couldn't create new GUI object 'Orvalith VEZ Console' as its name is already in use.\n"},
        {"console version 5", [](GUIMgr& g) { return g.create("c", 0x44000005); }, -252,
         "\n[GUIMgr] Error: requested console version '5' has not a valid loader.\n"},
        {"unknown kind", [](GUIMgr& g) { return g.create("c", 0x11000000); }, -248,
         "\n[GUIMgr] Warning: requested object type '285212672' has not a valid loader.\n"},
        {"unknown kind, bad version too", [](GUIMgr& g) { return g.create("c", 0x43000005); }, -248,
         "\n[GUIMgr] Warning: requested object type '1124073472' has not a valid loader.\n"},
        {"panel version 5", [](GUIMgr& g) { return g.create("p", 0x42000005); }, -254,
         "\n[GUIMgr] Warning: requested panel version '5' has not a valid loader.\n"},
        {"debug window version 11", [](GUIMgr& g) { return g.create("d", 0x4800000B); }, -250,
         "\n[GUIMgr] Warning: requested debugwindow version '11' has not a valid loader.\n"},
        {"panel named like the console", [](GUIMgr& g) { return g.create("Orvalith VEZ Console", 0x42000000); },
         -255, nullptr},
        {"debug window, reserved name", [](GUIMgr& g) { return g.create("@d", 0x48000000); }, -511, nullptr},
        {"name checked before kind", [](GUIMgr& g) { return g.create("", 0x11000000); }, -511, nullptr},
        {"rename: unknown ID", [](GUIMgr& g) { return g.setName(0x44000077, "z"); }, -3, nullptr},
        {"rename: empty", [](GUIMgr& g) { return g.setName(0x44000000, ""); }, -511, nullptr},
        {"rename: its own name", [](GUIMgr& g) { return g.setName(0x44000000, "Orvalith VEZ Console"); }, -255,
         "\n[GUIMgr] Warning: couldn't modify the GUI object name to 'Orvalith VEZ Console' as it is already in use.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t logBefore = logText().size();
        EXPECT_EQ(c.call(*mgr()), c.expected);
        EXPECT_EQ(mgr()->getCount(), 1);
        if (c.line) {
            EXPECT_NE(logText().find(c.line, logBefore), std::string::npos) << logText().substr(logBefore);
        }
    }
    EXPECT_EQ(mgr()->create("second", 0x44000000 | 10), 0x44000001);
    EXPECT_EQ(mgr()->create("third", 0x44000000), 0x44000002);
    EXPECT_EQ(mgr()->setName(0x44000001, "third"), -255);
    EXPECT_EQ(mgr()->setName(0x44000001, "renamed"), 0);
    EXPECT_EQ(mgr()->getConsole(0x44000001)->getName(), "renamed");
    EXPECT_TRUE(mgr()->close(0));
    EXPECT_EQ(mgr()->getCount(), 1) << "the default console stays";
}

// The three kinds draw their IDs from one running count that closes never lower; each getter
// knows only its own kind's range.
TEST_F(GUIManager, KindsShareOneGrowingCounter) {
    EXPECT_EQ(mgr()->getCount(), 1);
    ASSERT_NE(mgr()->getConsole(0x44000000), nullptr);
    EXPECT_EQ(mgr()->getConsole(0x44000000)->baseWidget()->status(), 0);

    EXPECT_EQ(mgr()->create("p1", 0x42000000), 0x42000001);
    EXPECT_EQ(mgr()->create("w", 0x48000000 | 10), 0x48000002);
    EXPECT_TRUE(mgr()->close(0x42000001));
    EXPECT_EQ(mgr()->create("p2", 0x42000000 | 10), 0x42000003);
    EXPECT_EQ(mgr()->create("c", 0x44000000), 0x44000004);
    EXPECT_EQ(mgr()->getCount(), 4);

    const struct {
        int id;
        bool panel, console, window;
    } lookups[] = {
        {0x42000003, true, false, false}, {0x48000002, false, false, true}, {0x44000004, false, true, false},
        {0x44000000, false, true, false}, {0x42000001, false, false, false},  // closed
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.id);
        EXPECT_EQ(mgr()->getPanel(l.id) != nullptr, l.panel);
        EXPECT_EQ(mgr()->getConsole(l.id) != nullptr, l.console);
        EXPECT_EQ(mgr()->getDebugWindow(l.id) != nullptr, l.window);
    }
    // Every object made by create carries version 10, whichever version was asked for.
    EXPECT_EQ(mgr()->getPanel(0x42000003)->impl()->version, 10);
    EXPECT_EQ(mgr()->getDebugWindow(0x48000002)->impl()->version, 10);
    EXPECT_EQ(mgr()->getPanel(0x42000003)->getName(), "p2");
    EXPECT_EQ(mgr()->setName(0x48000002, "watcher"), 0);
    EXPECT_EQ(mgr()->getDebugWindow(0x48000002)->getName(), "watcher");
    EXPECT_EQ(mgr()->create("watcher", 0x42000000), -255);
}

TEST_F(GUIManager, CloseRules) {
    EXPECT_FALSE(mgr()->close(0)) << "only the default console is open";
    EXPECT_FALSE(mgr()->close(0x44000000));
    EXPECT_FALSE(mgr()->close(0x42000009));
    const int panel = mgr()->create("p", 0x42000000);
    const int window = mgr()->create("d", 0x48000000);
    ASSERT_GT(panel, 0);
    ASSERT_GT(window, 0);
    mgr()->getPanel(panel)->baseWidget()->show();
    EXPECT_EQ(mgr()->getPanelFocus(), panel);

    // A panel loaded by name twice more needs three closes.
    mgr()->getPanel(panel)->impl()->loadCount = 2;
    EXPECT_TRUE(mgr()->close(panel));
    EXPECT_TRUE(mgr()->close(panel));
    EXPECT_NE(mgr()->getPanel(panel), nullptr);
    EXPECT_TRUE(mgr()->close(panel));
    EXPECT_EQ(mgr()->getPanel(panel), nullptr);
    EXPECT_EQ(mgr()->getPanelFocus(), -1) << "a closed panel leaves the z-order";

    EXPECT_TRUE(mgr()->close(0));
    EXPECT_EQ(mgr()->getDebugWindow(window), nullptr);
    EXPECT_EQ(mgr()->getCount(), 1);
    EXPECT_NE(mgr()->getConsole(0x44000000), nullptr);
}

// The dump's wording, the spacing of its third counter included, and the objects it lists.
TEST_F(GUIManager, InfoTexts) {
    const int panel = mgr()->create("frame", 0x42000000);
    ASSERT_GT(panel, 0);
    mgr()->getPanel(panel)->type(PT_EPHEMERAL, 200);
    ASSERT_EQ(mgr()->getPanel(panel)->attachTo(0x04000007), 0);
    const size_t before = logText().size();
    EXPECT_EQ(mgr()->info(-1), 1);
    std::string text = logText().substr(before);
    EXPECT_NE(text.find("[GUI Manager] Info:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Total elements opened: 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Current elements opened :  2\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("- Panel id"), std::string::npos) << "-1 lists no object";

    const size_t second = logText().size();
    EXPECT_EQ(mgr()->info(panel), 1);
    text = logText().substr(second);
    EXPECT_NE(text.find("- Panel id 0x42000001 'frame': \n"), std::string::npos) << text;
    EXPECT_NE(text.find("RefCount: 1 - Ephemeral (TTL 1000ms) - Attached to screen 0x4000007 'no screen'\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("- Console id"), std::string::npos) << "one ID lists that object only";
}

TEST_F(GUIManager, ReportsWhatTheApplicationLeftOpen) {
    ASSERT_GT(mgr()->create("p", 0x42000000), 0);
    ASSERT_GT(mgr()->create("d", 0x48000000), 0);
    Main::Terminate();
    kit = nullptr;
    const std::string text = logText();
    EXPECT_NE(text.find("\n[GUIMgr] Warning: your application has left 2 elements opened.\n"), std::string::npos)
        << text;
}

struct BuiltinIcon {
    const char* name;
    int (GUIMgr::*accessor)() const;
};

const BuiltinIcon kIcons[] = {
    {"@ov8/image/IconInfo", &GUIMgr::getIconInfo},
    {"@ov8/image/IconWarning", &GUIMgr::getIconWarning},
    {"@ov8/image/IconQuestion", &GUIMgr::getIconQuestion},
    {"@ov8/image/IconError", &GUIMgr::getIconError},
};

// Each icon is a 40 x 40 image with see-through corners and an opaque middle, loaded once, again
// under a new ID after the application closed it, and closed with the manager.
TEST_F(GUIManager, IconsAreLoadedLazilyAndReloadedAfterAClose) {
    ImageMgr* images = kit->IImageMgr();
    std::vector<int> ids;
    for (const BuiltinIcon& icon : kIcons) {
        SCOPED_TRACE(icon.name);
        const int id = (mgr()->*icon.accessor)();
        ASSERT_GT(id, 0);
        EXPECT_EQ((mgr()->*icon.accessor)(), id);
        Image* image = images->get(id);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getName(), icon.name);
        EXPECT_EQ(image->getWidth(), 40);
        EXPECT_EQ(image->getHeight(), 40);
        SDL_Surface* s = image->getSurface();
        ASSERT_NE(s, nullptr);
        Uint8 r, g, b, a;
        ASSERT_TRUE(SDL_ReadSurfacePixel(s, 0, 0, &r, &g, &b, &a));
        EXPECT_EQ(a, 0);
        ASSERT_TRUE(SDL_ReadSurfacePixel(s, 20, 36, &r, &g, &b, &a));
        EXPECT_EQ(a, 255);
        for (int other : ids) EXPECT_NE(other, id);
        ids.push_back(id);

        ASSERT_TRUE(images->close(id));
        const int again = (mgr()->*icon.accessor)();
        ASSERT_GT(again, 0);
        EXPECT_NE(again, id);
        EXPECT_EQ((mgr()->*icon.accessor)(), again);
    }
    Main::Terminate();
    kit = nullptr;
    EXPECT_EQ(logText().find("[ImageMgr] Warning: your application has left"), std::string::npos) << logText();
}

}  // namespace
