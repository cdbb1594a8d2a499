// The cursor manager: the system cursors it starts with, selecting, showing and hiding, the mouse
// state read by every logic tick, and the console command "cur". What needs a real window system
// (system cursors, the mouse focus, warping) is in the CursorMgrXvfb group.
#include "support/TestSupport.h"
#include "graphics/GraphicsTestSupport.h"

#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include "graphics/CursorPrivate.h"
#include "gui/ConsolePrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;

namespace {

constexpr int kPrefix = 0x12000000;

const char* const kNames[] = {
    "System-Arrow",          "System-Ibeam",          "System-Wait",           "System-Crosshair",
    "System-Smallwait",      "System-Arrow-NW-SE",    "System-Arrow-NE-SW",    "System-Arrow-W-E",
    "System-Arrow-N-S",      "System-Arrow-ALL",      "System-No",             "System-Hand",
    "System-Window-TopLeft", "System-Window-Top",     "System-Window-TopRight", "System-Window-Right",
    "System-Window-BottomRight", "System-Window-Bottom", "System-Window-BottomLeft", "System-Window-Left",
};

class CursorMgrTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        cursors = kit->ICursorMgr();
    }
    // SDL makes cursors only once its video runs, which showing a screen starts.
    void showScreen() { ASSERT_NE(OrvalithTest::showSoftwareScreen(kit, 64, 64), nullptr); }
    int imageCursor(const char* name, int w = 16, int h = 16) {
        const std::vector<unsigned char> bmp = OrvalithTest::gradientBmp(w, h);
        return cursors->loadFromBuffer(bmp.data(), int(bmp.size()), name);
    }
    // A console that prints (a new one starts disabled) and the lines a command line adds to it.
    Console* console() {
        if (!shell) {
            const int id = kit->IGUIMgr()->create("shell", 0x44000000);
            shell = kit->IGUIMgr()->getConsole(id);
            if (shell) shell->baseWidget()->show();
        }
        return shell;
    }
    std::vector<std::string> run(const char* line, int& rc) {
        Console* c = console();
        // A new console's scroll-back ends in an open empty line, which the first output continues.
        const size_t before = c->impl()->lineCount();
        const size_t first = c->impl()->lineOpen == 0 && c->impl()->line(before - 1).empty() ? before - 1 : before;
        rc = c->executeCmd(line);
        std::vector<std::string> added;
        for (size_t i = first; i < c->impl()->lineCount(); ++i) added.push_back(c->impl()->line(i).c_str());
        return added;
    }
    // Runs Main::update until it has run a logic tick (no rates are set, so every call without a
    // pending event does); false when events keep coming.
    bool tick() {
        SDL_Event e;
        for (int i = 0; i < 1000; ++i)
            if (kit->update(&e) == 0) return true;
        return false;
    }
    // Moves the mouse to (x, y) in the screen's window; false when SDL does not get there.
    virtual bool warp(Screen* s, float x, float y) {
        cursors->setPosition(x, y, s->getID());
        float mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        return SDL_GetMouseFocus() == s->getWindow() && mx == x && my == y;
    }
    // The position a logic tick reads, plain, scaled, letter-boxed and stretched, in a shown
    // 800 x 600 screen.
    void readsLogicalCoordinates(Screen* s) {
        ASSERT_TRUE(warp(s, 400, 300));
        EXPECT_EQ(cursors->update(), 0);
        EXPECT_EQ(cursors->getX(), 400.0f);
        EXPECT_EQ(cursors->getFocus(), s->getID());

        // Twice the logical size in both directions: halved.
        ASSERT_TRUE(s->setLogicalPresentation(400, 300, SDL_LOGICAL_PRESENTATION_LETTERBOX));
        ASSERT_TRUE(tick());  // the logic tick reads the mouse
        EXPECT_EQ(cursors->getX(), 200.0f);
        EXPECT_EQ(cursors->getY(), 150.0f);

        // Letter-boxed: an 800 x 450 window shows 400 x 300 at 1.5 times, 100 pixels in from each side.
        ASSERT_TRUE(s->setSize(800, 450));
        ASSERT_EQ(s->getHeight(), 450);
        ASSERT_TRUE(s->setLogicalPresentation(400, 300, SDL_LOGICAL_PRESENTATION_LETTERBOX));
        struct Case {
            float x, y, logicalX, logicalY;
        };
        const Case cases[] = {{100, 0, 0, 0}, {400, 225, 200, 150}, {250, 90, 100, 60}, {699, 449, 399.333f, 299.333f}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.x);
            ASSERT_TRUE(warp(s, c.x, c.y));
            EXPECT_EQ(cursors->update(), 0);
            EXPECT_NEAR(cursors->getX(), c.logicalX, 0.01);
            EXPECT_NEAR(cursors->getY(), c.logicalY, 0.01);
        }
        // Stretched: each side on its own.
        ASSERT_TRUE(s->setLogicalPresentation(400, 300, SDL_LOGICAL_PRESENTATION_STRETCH));
        EXPECT_EQ(cursors->update(), 0);
        EXPECT_NEAR(cursors->getX(), 699 * 400.0f / 800, 0.01);
        EXPECT_NEAR(cursors->getY(), 449 * 300.0f / 450, 0.01);
    }
    CursorMgr* cursors = nullptr;
    Console* shell = nullptr;
};

TEST_F(CursorMgrTest, StartsWithTheTwentySystemCursorsAndArrowSelected) {
    EXPECT_EQ(cursors->getCount(), 20);
    EXPECT_EQ(cursors->getSelect(), kPrefix);
    for (int n = 0; n < 20; ++n) {
        Cursor* c = cursors->get(kPrefix + n);
        ASSERT_NE(c, nullptr) << n;
        EXPECT_EQ(c->getName(), kNames[n]);
        EXPECT_EQ(c->getID(), kPrefix + n);
        EXPECT_EQ(c->impl()->cursor, nullptr) << "none is built before it is selected";
    }
    EXPECT_EQ(cursors->get(kPrefix + 20), nullptr);
    EXPECT_EQ(imageCursor("first"), kPrefix + 20);

    cursors->info(-1);
    const std::string text = logText();
    EXPECT_NE(text.find("\n[Cursor Manager] Info:\n"), std::string::npos);
    EXPECT_NE(text.find("|  Total elements opened: 21\n|  Maximum elements opened: 21\n|  Current elements opened: 21\n"
                        "|  Shared elements: opened 0 and closed 0\n"
                        "|  Mouse cursor position (-1.0,-1.0) at Screen id 0xffffffff.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(countOf(text, "- Selected Cursor id 0x12000000 - Buttons bitmask 0x0\n"), 1u);
}

TEST_F(CursorMgrTest, OnlySystemCursorsLeftAreNoLeftovers) {
    const int id = imageCursor("left");
    ASSERT_GT(id, 0);
    ASSERT_TRUE(cursors->close(kPrefix + 4)) << "a system cursor closes like any other";
    ASSERT_TRUE(cursors->close(id));
    Main::Terminate();
    EXPECT_EQ(logText().find("[CursorMgr] Warning: your application has left"), std::string::npos) << logText();
}

TEST_F(CursorMgrTest, CloseAllRemovesTheSystemCursorsToo) {
    showScreen();
    ASSERT_GT(imageCursor("image"), 0);
    EXPECT_TRUE(cursors->close(0));
    EXPECT_EQ(cursors->getCount(), 0);
    EXPECT_EQ(cursors->select(0), -1791);
    EXPECT_EQ(cursors->select(kPrefix + 20), -1791);
    EXPECT_EQ(kit->IImageMgr()->getCount(), 0);
    cursors->info(0);
    EXPECT_NE(logText().find("- There is not any cursor opened.\n"), std::string::npos);
}

TEST_F(CursorMgrTest, SelectBuildsTheCursorAndLeavesItsVisibility) {
    showScreen();
    const int id = imageCursor("pointer");
    ASSERT_GT(id, 0);
    EXPECT_EQ(cursors->select(0x7F), -1791);
    EXPECT_EQ(cursors->select(-3), -1791);
    const int bare = cursors->create("bare", 10);
    EXPECT_EQ(cursors->select(bare), -1791) << "build's code: no image";
    EXPECT_EQ(cursors->getSelect(), kPrefix);

    ASSERT_TRUE(cursors->hide());
    EXPECT_EQ(cursors->status(), 5);
    ASSERT_EQ(cursors->select(id), 0);
    EXPECT_EQ(cursors->getSelect(), id);
    SDL_Cursor* built = cursors->get(id)->impl()->cursor;
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(SDL_GetCursor(), built);
    EXPECT_EQ(cursors->status(), 5) << "selecting does not show a hidden cursor";
    ASSERT_TRUE(cursors->show());
    EXPECT_EQ(cursors->status(), 9);

    // A new image for the selected cursor: made again and shown in its place at once.
    const std::vector<unsigned char> bmp = OrvalithTest::gradientBmp(24, 24);
    const int image = kit->IImageMgr()->loadFromBuffer(bmp.data(), int(bmp.size()), "bigger");
    ASSERT_EQ(cursors->get(id)->assignImage(image, true), 0);
    SDL_Cursor* rebuilt = cursors->get(id)->impl()->cursor;
    EXPECT_NE(rebuilt, built);
    EXPECT_EQ(SDL_GetCursor(), rebuilt);
    // One that was never built stays unbuilt.
    const int other = imageCursor("other");
    ASSERT_EQ(cursors->get(other)->assignImage(image, false), 0);
    EXPECT_EQ(cursors->get(other)->impl()->cursor, nullptr);
}

TEST_F(CursorMgrTest, EveryLogicTickReadsTheMouse) {
    CursorMgr::PIMPL& p = *cursors->impl();
    p.mouseX = 5.0f;
    p.mouseY = 6.0f;
    p.buttons = 0x5;
    ASSERT_TRUE(tick());
    // No window has the mouse here: the position is unknown, the buttons move on.
    EXPECT_EQ(cursors->getX(), -1.0f);
    EXPECT_EQ(cursors->getY(), -1.0f);
    EXPECT_EQ(cursors->getButtonsPrev(), 0x5u);
    EXPECT_EQ(cursors->getButtons(), 0u);
    EXPECT_EQ(cursors->getFocus(), -1);
    EXPECT_EQ(cursors->update(), -1);
    EXPECT_EQ(cursors->getButtonsPrev(), 0u);
}

TEST_F(CursorMgrTest, TheMouseIsReadInLogicalCoordinates) {
    ASSERT_NE(OrvalithTest::showSoftwareScreen(kit, 800, 600), nullptr);
    readsLogicalCoordinates(kit->IConfigMgr()->get(0));
}

TEST_F(CursorMgrTest, ConsoleCommand) {
    showScreen();
    const int arrow = imageCursor("arrow");
    ASSERT_EQ(arrow, kPrefix + 20);
    const std::vector<std::string> help = {
        " usage: cur [list|status|select|show|hide|pos|mouse|hotspot|focus]",
        "  list     - List all cursors",
        "  status   - Show quick status summary",
        "  select   - Select a cursor by ID",
        "  show     - Show cursor",
        "  hide     - Hide cursor",
        "  pos      - Show or set cursor position",
        "  mouse    - Show detailed mouse state",
        "  hotspot  - Set cursor hotspot",
        "  focus    - Show screen with mouse focus",
    };
    const std::vector<std::string> hotspotUsage = {" usage: cur hotspot <id> <x> <y>",
                                                   "  Special values: -1 for PH_CENTER, -2 for PH_SIZE"};
    struct Case {
        const char* line;
        int rc;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {"cur", 0, help},
        {"  cur  \t ", 0, help},
        {"cur bogus", -1, {}},
        {"cure", -1, {}},
        {"", 0, {}},  // white space runs nothing
        {"cur select", 0, {" usage: cur select <id>"}},
        {"cur select 2x", 0, {" usage: cur select <id>"}},
        {"cur select 77", 0, {" Error: Could not select cursor id 77"}},
        {"cur select 20", 0, {" Cursor 'arrow' selected"}},
        {"cur status", 0, {" Cursor: Shown - Selected: arrow (id 20)", " Position: (-1.0, -1.0) - Buttons: 0x0"}},
        {"cur hide", 0, {" Cursor hidden"}},
        {"cur status", 0, {" Cursor: Hidden - Selected: arrow (id 20)", " Position: (-1.0, -1.0) - Buttons: 0x0"}},
        {"cur show", 0, {" Cursor shown"}},
        {"cur pos", 0, {" Current position: (-1.0, -1.0)"}},
        {"cur pos 5", 0, {" usage: cur pos [x y [screen]]"}},
        {"cur pos 5 y", 0, {" usage: cur pos [x y [screen]]"}},
        // Offscreen SDL gives a shown window the mouse focus at once.
        {"cur pos 10 20.5", 0, {" Cursor warped to (10.0, 20.5)"}},
        {"cur mouse", 0,
         {" Position: (-1.0, -1.0)", " Buttons: 0x0", " Buttons(prev): 0x0", " Focus: Screen id 0x4000000"}},
        {"cur focus", 0, {" Mouse focus: Screen id 0x4000000 (0)"}},
        {"cur hotspot 20", 0, hotspotUsage},
        {"cur hotspot 5 1 1", 0, {" Error: Cannot modify system cursor hotspot"}},
        {"cur hotspot 25 1 1", -1, {" Error: Cursor id 25 not found"}},
        // Above 999 a typed ID is a full ID, so this one names no cursor either.
        {"cur hotspot 1000 1 1", -1, {" Error: Cursor id " + std::to_string(1000 - kPrefix) + " not found"}},
        {"cur hotspot 0x12000014 -1 -2", 0, {" Hotspot set for cursor 'arrow'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int rc = 99;
        EXPECT_EQ(run(c.line, rc), c.printed);
        EXPECT_EQ(rc, c.rc);
    }
    // The warp shows at the next logic tick.
    ASSERT_TRUE(tick());
    int rc = 99;
    EXPECT_EQ(run("cur pos", rc), std::vector<std::string>{" Current position: (10.0, 20.5)"});
    EXPECT_EQ(run("cur status", rc).back(), " Position: (10.0, 20.5) - Buttons: 0x0");

    int x = 0, y = 0;
    cursors->get(arrow)->getHotSpot(&x, &y);
    EXPECT_EQ(x, 8) << "PH_CENTER, resolved at once as the selected cursor is built";
    EXPECT_EQ(y, 15) << "PH_SIZE";

    // The list is in ID order, the selected cursor starred.
    ASSERT_GT(cursors->child(arrow), 0);
    const int bare = cursors->create("bare", 10);
    ASSERT_GT(bare, 0);
    const std::vector<std::string> list = run("cur list", rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(list.size(), 23u);
    for (int n = 0; n < 20; ++n) EXPECT_EQ(list[size_t(n)], " id " + std::to_string(n) + " - System - '" + kNames[n] + "'");
    EXPECT_EQ(list[20], " id 20 - Parent - 'arrow' *");
    EXPECT_EQ(list[21], " id 21 - Child - 'arrow'");
    EXPECT_EQ(list[22], " id 22 - Uninit - 'bare'");
}

TEST_F(CursorMgrTest, CommandArgumentsAreChecked) {
    Console* c = console();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(cursors->cmdCur(nullptr, c), -1);
    const vString words = {"cur", "show"};
    EXPECT_EQ(cursors->cmdCur(&words, nullptr), -1);
    const vString none;
    EXPECT_EQ(cursors->cmdCur(&none, c), -1);
    EXPECT_EQ(c->impl()->lineCount(), 2u) << "nothing printed after the name and the empty line";
    EXPECT_EQ(c->impl()->line(1), "");
}

// Needs a real X server: run under xvfb-run with SDL_VIDEODRIVER=x11 (tools/test.sh does).
class CursorMgrXvfb : public CursorMgrTest {
protected:
    void SetUp() override {
        if (!OrvalithTest::onXServer())
            GTEST_SKIP() << "needs an X server: run with SDL_VIDEODRIVER=x11 under xvfb-run";
        CursorMgrTest::SetUp();
    }
    // A shown screen of that size at the top-left corner of the display.
    Screen* window(int id, int x, int y, int w, int h) {
        Screen* s = kit->IConfigMgr()->get(id);
        if (!s) return nullptr;
        s->setPosition(x, y);
        s->setSize(w, h);
        s->setBorder(false);
        return s->show() ? s : nullptr;
    }
    // Pumps events until SDL sees the mouse in that window (bounded).
    bool focusReaches(SDL_Window* w) {
        for (int i = 0; i < 200; ++i) {
            SDL_PumpEvents();
            if (SDL_GetMouseFocus() == w) return true;
            SDL_Delay(10);
        }
        return false;
    }
    // Warps into the screen and waits for the focus and the motion to arrive.
    bool warp(Screen* s, float x, float y) override {
        cursors->setPosition(x, y, s->getID());
        if (!focusReaches(s->getWindow())) return false;
        // The motion may arrive after the focus.
        for (int i = 0; i < 100; ++i) {
            float mx = 0, my = 0;
            SDL_PumpEvents();
            SDL_GetMouseState(&mx, &my);
            if (mx == x && my == y) return true;
            SDL_Delay(10);
        }
        return false;
    }
};

TEST_F(CursorMgrXvfb, SystemCursorsAreBuiltWhenSelected) {
    ASSERT_NE(window(0, 0, 0, 200, 200), nullptr);
    ASSERT_EQ(cursors->select(11), 0) << SDL_GetError();
    EXPECT_EQ(cursors->getSelect(), kPrefix + 11);
    Cursor::PIMPL* hand = cursors->get(kPrefix + 11)->impl();
    ASSERT_NE(hand->cursor, nullptr);
    EXPECT_EQ(SDL_GetCursor(), hand->cursor);
    EXPECT_EQ(hand->share, 1);
    // Selected again: the same SDL cursor.
    ASSERT_EQ(cursors->select(kPrefix + 11), 0);
    EXPECT_EQ(hand->cursor, cursors->get(kPrefix + 11)->impl()->cursor);

    int rc = 99;
    EXPECT_EQ(run("cur select 3", rc), std::vector<std::string>{" Cursor 'System-Crosshair' selected"});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(SDL_GetCursor(), cursors->get(kPrefix + 3)->impl()->cursor);
    EXPECT_EQ(run("cur list", rc).at(3), " id 3 - System - 'System-Crosshair' *");
}

TEST_F(CursorMgrXvfb, TheMouseIsReadInLogicalCoordinates) {
    Screen* s = window(0, 0, 0, 800, 600);
    ASSERT_NE(s, nullptr);
    readsLogicalCoordinates(s);
}

TEST_F(CursorMgrXvfb, FocusAndWarpingBetweenScreens) {
    EXPECT_EQ(cursors->update(), -1) << "no window yet";
    EXPECT_EQ(cursors->getX(), -1.0f);
    EXPECT_EQ(cursors->getFocus(), -1);

    Screen* first = window(0, 0, 0, 300, 300);
    ASSERT_NE(first, nullptr);
    const int secondId = kit->IConfigMgr()->create("second");
    ASSERT_EQ(secondId, 0x04000001);
    Screen* second = window(secondId, 500, 0, 200, 200);
    ASSERT_NE(second, nullptr);

    int rc = 99;
    EXPECT_EQ(run("cur pos 10 20 1", rc), std::vector<std::string>{" Cursor warped to (10.0, 20.0)"});
    ASSERT_TRUE(focusReaches(second->getWindow()));
    EXPECT_EQ(cursors->getFocus(), secondId);
    EXPECT_EQ(run("cur focus", rc), std::vector<std::string>{" Mouse focus: Screen id 0x4000001 (1)"});
    ASSERT_TRUE(tick());
    EXPECT_EQ(cursors->getX(), 10.0f);
    EXPECT_EQ(cursors->getY(), 20.0f);
    EXPECT_EQ(run("cur mouse", rc).back(), " Focus: Screen id 0x4000001");

    // Screen 0 means the window that has the focus.
    cursors->setPosition(30, 40, 0);
    for (int i = 0; i < 100 && cursors->getX() != 30.0f; ++i) {
        SDL_Delay(10);
        SDL_PumpEvents();
        cursors->update();
    }
    EXPECT_EQ(cursors->getFocus(), secondId);
    EXPECT_EQ(cursors->getX(), 30.0f);
    EXPECT_EQ(cursors->getY(), 40.0f);

    ASSERT_TRUE(warp(first, 5, 6));
    EXPECT_EQ(cursors->update(), 0);
    EXPECT_EQ(cursors->getFocus(), 0x04000000);

    // A window that is no screen of the kit: SDL's coordinates, and -2.
    SDL_Window* foreign = SDL_CreateWindow("foreign", 100, 100, 0);
    ASSERT_NE(foreign, nullptr);
    SDL_SetWindowPosition(foreign, 800, 400);
    SDL_WarpMouseInWindow(foreign, 7, 9);
    ASSERT_TRUE(focusReaches(foreign));
    EXPECT_EQ(cursors->getFocus(), -1791);
    EXPECT_EQ(cursors->update(), -2);
    EXPECT_EQ(run("cur focus", rc), std::vector<std::string>{" Mouse focus: None"});
    SDL_DestroyWindow(foreign);
}

}  // namespace
