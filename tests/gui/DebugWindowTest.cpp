// Debug windows: watches and their lines, refresh intervals, dragging, drawing clipped to the
// frame, and the console's window, which shares the frame handling.
#include "support/GUIInput.h"

#include <Orvalith/Font.h>
#include <Orvalith/GUI.h>
#include <Orvalith/Timer.h>

#include <string>
#include <vector>

#include "gui/ConsolePrivate.h"
#include "gui/DebugWindowPrivate.h"
#include "gui/WidgetPrivate.h"

using namespace Orvalith;
using OrvalithTest::GUIInputTest;

namespace {

// Builds one debug window per test, feeds it events and ticks, and checks its return codes, its
// stored lines and the pixels it draws. Events go either to the window's own update() or through
// the GUI manager, which shows what the manager passes on. A refreshing update() rebuilds the
// lines from the watched variables, and render() draws what the last refresh left, so drawing
// tests update first. Windows must be shown before either call does its work. The console test at
// the end builds its own window on the same base fixture.
class DebugWindowTest : public GUIInputTest {
protected:
    void SetUp() override {
        GUIInputTest::SetUp();
        id = kit->IGUIMgr()->create("dbg", 0x48000000);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null window.
        ASSERT_GT(id, 0);
        window = kit->IGUIMgr()->getDebugWindow(id);
    }
    // Copies the private lines as they stand after the last refresh. Callers that index the result
    // need an earlier refresh with at least one watch.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const String& l : window->impl()->lines) out.emplace_back(l.c_str());
        return out;
    }
    int id = 0;
    DebugWindow* window = nullptr;
};

TEST_F(DebugWindowTest, ItsFrame) {
    Widget* base = window->baseWidget();
    EXPECT_EQ(base->status(), 5);
    EXPECT_EQ(base->getWidth(), 132);
    EXPECT_EQ(base->getHeight(), 160);
    EXPECT_EQ(base->getAlphaMod(), 128);
    EXPECT_EQ(base->getFeatures(), unsigned(WF_DRAGDROP | WF_BGFIT));
    String title;
    base->getText(title, 0);
    EXPECT_EQ(title, "dbg");
    for (int s = 0; s < 5; ++s) {
        Uint8 r, g, b, a;
        base->getBgColor(&r, &g, &b, s);
        // Widening to int compares the three channels in one check and prints them as numbers,
        // where Uint8 values would print as characters.
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 200, 0}));
        base->getBorderColor(&r, &g, &b, &a, s);
        EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{0, 255, 0, 255}));
    }
    EXPECT_EQ(window->getRefreshInterval(), 500);
    EXPECT_EQ(window->attachTo(5), -1);
    // Accepted although nothing here makes such a screen; whether the screen exists only matters
    // later, in update() and render().
    EXPECT_EQ(window->attachTo(0x04000003), 0);
}

TEST_F(DebugWindowTest, WatchCodes) {
    int i = 1;
    float f = 2.0f;
    window->baseWidget()->disable();
    EXPECT_EQ(window->addWatch("i", &i, nullptr), 0);
    EXPECT_TRUE(window->impl()->watches.empty()) << "a disabled window adds nothing";
    // While disabled, even an unknown name gives 0; once hide() has replaced that state, the same
    // call in the table gives -1.
    EXPECT_EQ(window->removeWatch("nope"), 0);
    window->baseWidget()->hide();

    // The rows share one window and run in order: the second fails because the first has taken
    // "i", and "remove f" needs the earlier "float" row. The lambdas capture nothing, so they
    // convert to plain function pointers.
    const struct {
        const char* label;
        int (*call)(DebugWindow&, int*, float*);
        int expected;
    } cases[] = {
        {"int", [](DebugWindow& w, int* i, float*) { return w.addWatch("i", i, nullptr); }, 0},
        {"the name again, a float", [](DebugWindow& w, int*, float* f) { return w.addWatch("i", nullptr, f); }, -255},
        {"both pointers null", [](DebugWindow& w, int*, float*) { return w.addWatch("n", nullptr, nullptr); }, -510},
        {"empty name", [](DebugWindow& w, int* i, float*) { return w.addWatch("", i, nullptr); }, -511},
        {"float", [](DebugWindow& w, int*, float* f) { return w.addWatch("f", nullptr, f); }, 0},
        {"both", [](DebugWindow& w, int* i, float* f) { return w.addWatch("both", i, f); }, 0},
        {"remove unknown", [](DebugWindow& w, int*, float*) { return w.removeWatch("nope"); }, -1},
        {"remove empty", [](DebugWindow& w, int*, float*) { return w.removeWatch(""); }, -511},
        {"remove f", [](DebugWindow& w, int*, float*) { return w.removeWatch("f"); }, 0},
        {"interval -5", [](DebugWindow& w, int*, float*) { return w.setRefreshInterval(-5); }, -511},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.call(*window, &i, &f), c.expected);
    }
    // Three adds succeed (i, f, both) and f is removed, which leaves two in the order they were
    // added. Refused calls leave no trace, so the interval is still 500.
    ASSERT_EQ(window->impl()->watches.size(), 2u);
    EXPECT_EQ(window->impl()->watches[0].name, "i");
    EXPECT_EQ(window->impl()->watches[1].name, "both");
    EXPECT_EQ(window->getRefreshInterval(), 500);
}

// Lines come from the watches at each refresh: "speed 42 1.50"; 0 refreshes at every update, 500
// once half a second has passed since the update that started the interval.
TEST_F(DebugWindowTest, LinesAndRefreshIntervals) {
    int speed = 42, count = 7;
    float ratio = 1.5f, angle = 2.25f;
    // The window keeps the addresses, not the values, so changing speed later is enough to change
    // the line. Watched variables must outlive the window's refreshes.
    ASSERT_EQ(window->addWatch("speed", &speed, &ratio), 0);
    ASSERT_EQ(window->addWatch("count", &count, nullptr), 0);
    ASSERT_EQ(window->addWatch("angle", nullptr, &angle), 0);
    window->baseWidget()->show();
    while (kit->ITimer()->getTicksNow() < 5) SDL_Delay(1);
    SDL_Event tick = logicTick();

    ASSERT_EQ(window->setRefreshInterval(0), 0);
    // The two masked bits depend on where the cursor happens to be; what remains must be 0, so the
    // event is not reported as consumed.
    EXPECT_EQ(window->update(&tick, 1) & ~(WU_INSIDE | WU_PRESSED), 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"speed 42 1.50", "count 7", "angle 2.25"}));
    speed = -3;
    window->update(&tick, 1);
    EXPECT_EQ(lines()[0], "speed -3 1.50");

    ASSERT_EQ(window->setRefreshInterval(500), 0);
    window->update(&tick, 1);  // starts the interval
    const uint64_t start = kit->ITimer()->getTicksNow();
    speed = 99;
    // Stops at 300 ms to leave 200 ms of slack, so a slow machine does not reach the refresh
    // before the "not yet" check.
    while (kit->ITimer()->getTicksNow() < start + 300) {
        window->update(&tick, 1);
        SDL_Delay(5);
    }
    EXPECT_EQ(lines()[0], "speed -3 1.50") << "not yet";
    // Bounded to 1000 rounds of at least 2 ms, so a window that never refreshes fails the test
    // instead of hanging it.
    for (int i = 0; i < 1000 && lines()[0] != "speed 99 1.50"; ++i) {
        SDL_Delay(2);
        window->update(&tick, 1);
    }
    EXPECT_EQ(lines()[0], "speed 99 1.50");
    EXPECT_GE(kit->ITimer()->getTicksNow() - start, 500u);

    // A long name is cut to the line's 127 characters.
    const std::string longName(200, 'x');
    // The 200-character name fills the whole line by itself, leaving no room for the value 7.
    ASSERT_EQ(window->addWatch(longName.c_str(), &count, nullptr), 0);
    window->setRefreshInterval(0);
    window->update(&tick, 1);
    EXPECT_EQ(lines().back(), longName.substr(0, 127));

    // On a screen that is not shown: 0, and no refresh.
    speed = 5;
    ASSERT_EQ(window->attachTo(0x04000009), 0);
    // The interval is still 0, so this update would have shown 5 if it had refreshed. The 0
    // returned here differs from the -1 of a hidden window below.
    EXPECT_EQ(window->update(&tick, 1), 0);
    EXPECT_EQ(lines()[0], "speed 99 1.50");
    window->baseWidget()->hide();
    EXPECT_EQ(window->update(&tick, 1), -1);
    EXPECT_EQ(window->render(), -1);
}

TEST_F(DebugWindowTest, DraggedByTheMouse) {
    Widget* base = window->baseWidget();
    base->setPosition({10, PH_NONE}, {10, PH_NONE});
    base->show();
    moveCursor(50, 100);
    SDL_Event e = press(50, 100);
    EXPECT_EQ(kit->IGUIMgr()->update(&e), 0) << "a debug window never takes an event";
    EXPECT_EQ(window->update(&e, 1) & ~(WU_INSIDE | WU_PRESSED), 0);
    e = motion(70, 90);
    kit->IGUIMgr()->update(&e);
    e = release(70, 90);
    kit->IGUIMgr()->update(&e);
    // The pointer moves by +20 and -10 from the press, so the frame goes from (10, 10) to (30, 0).
    EXPECT_EQ(base->impl()->x, 30);
    EXPECT_EQ(base->impl()->y, 0) << "dragged up, kept inside the screen";
}

// The lines are drawn inside the frame's inner area: nothing below the bottom margin, nothing
// past the right margin, and nothing at all outside the frame.
TEST_F(DebugWindowTest, LinesStayInsideTheFrame) {
    // Sized in full before the watches are added: growing it later could move the elements and
    // leave the stored pointers dangling.
    std::vector<int> values(30, 123456789);
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back("a_rather_long_watch_name_" + std::to_string(i));
    for (int i = 0; i < 30; ++i) ASSERT_EQ(window->addWatch(names[i].c_str(), &values[i], nullptr), 0);
    Widget* base = window->baseWidget();
    base->setAlphaMod(255);
    // With an opaque black background and a black border, a pixel inside the frame with any red in
    // it can only be text.
    base->setBgColor(0, 0, 0, -1);
    base->setBorderColor(0, 0, 0, 0, -1);
    // The order is top, right, bottom, left, as the limits checked below show.
    base->setMargin(3, 10, 12, 4);
    base->setPosition({20, PH_NONE}, {20, PH_NONE});
    // Thirty lines at 15 pixels each need 450, far more than the 120 here, and each text is at
    // least 36 characters long, so both the bottom and the right limit are put to use.
    base->setSize(132, 120);
    base->show();
    window->setRefreshInterval(0);
    SDL_Event tick = logicTick();
    window->update(&tick, 1);
    // All thirty lines are kept, so the cutting checked below happens when drawing, not when
    // refreshing.
    ASSERT_EQ(lines().size(), 30u);

    clearScreen(0, 0, 90);
    ASSERT_EQ(window->render(), 0);
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    ASSERT_NE(shot, nullptr);
    int inked = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            SDL_Color c{0, 0, 0, 0};
            SDL_ReadSurfacePixel(shot, x, y, &c.r, &c.g, &c.b, &c.a);
            // The frame covers 20 to 151 across (20 + 132) and 20 to 139 down (20 + 120).
            const bool insideFrame = x >= 20 && x < 152 && y >= 20 && y < 140;
            if (!insideFrame) {
                EXPECT_EQ((std::vector<int>{c.r, c.g, c.b}), (std::vector<int>{0, 0, 90})) << x << "," << y;
                continue;
            }
            if (c.r == 0) continue;
            const int fontHeight = 15;
            // Rows above 38 (20 + 3 + 15) hold the title, which is not one of the lines and is
            // left out of the count.
            const bool titleRow = y < 20 + 3 + fontHeight;
            if (!titleRow) {
                ++inked;
                // Text must stay above row 128, left of column 142 and at or right of column 24.
                EXPECT_LT(y, 140 - 12) << "below the bottom margin at " << x;
                EXPECT_LT(x, 152 - 10) << "past the right margin at " << y;
                EXPECT_GE(x, 20 + 4);
            }
        }
    SDL_DestroySurface(shot);
    // Without this, a render that drew no lines would pass every limit above.
    EXPECT_GT(inked, 100) << "lines were drawn";
}

TEST_F(DebugWindowTest, Info) {
    int v = 0;
    ASSERT_EQ(window->addWatch("v", &v, nullptr), 0);
    // Only what info() adds to the log is searched, not text logged earlier.
    const size_t before = logText().size();
    EXPECT_EQ(window->info(0), 1);
    const std::string text = logText().substr(before);
    EXPECT_NE(text.find("- DebugWindow id 0x48000001 'dbg': \n"), std::string::npos) << text;
    EXPECT_NE(text.find("Number of watches: 1 - Refresh interval: 500ms\n"), std::string::npos) << text;
}

// The console's window: a translucent blue fading frame that reports the cursor over it and a
// press on it, takes input while under the cursor, and draws on its own screen.
class ConsoleWindow : public GUIInputTest {};

TEST_F(ConsoleWindow, FrameUpdateAndRender) {
    const int id = kit->IGUIMgr()->create("con2", 0x44000000);
    Console* console = kit->IGUIMgr()->getConsole(id);
    ASSERT_NE(console, nullptr);
    Widget* base = console->baseWidget();
    EXPECT_EQ(base->getFeatures(), unsigned(WF_FADING | WF_BGFIT | WF_EVENTS));
    EXPECT_EQ(base->getAlphaMod(), 128);
    for (int s = 0; s < 5; ++s) {
        Uint8 r, g, b, a;
        base->getBgColor(&r, &g, &b, s);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 0, 200}));
        base->getBorderColor(&r, &g, &b, &a, s);
        EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{0, 0, 255, 255}));
    }
    EXPECT_EQ(console->attachTo(5), -1);
    EXPECT_EQ(console->attachTo(0x04000001), 0);
    EXPECT_EQ(console->attachTo(0), 0);

    SDL_Event tick;
    SDL_zero(tick);
    tick.type = OV8_EVENT_TYPE;
    tick.user.code = EC_LOGIC;
    EXPECT_EQ(console->update(&tick, 1), -1) << "hidden";
    EXPECT_EQ(console->render(), -1);
    // Fading would make the alpha depend on elapsed time, and the blue value checked below needs
    // it fixed at 128.
    base->setFeatures(WF_FADING, false);
    base->setSize(100, 60);
    base->setPosition({10, PH_NONE}, {10, PH_NONE});
    base->show();
    moveCursor(30, 30);
    EXPECT_EQ(console->update(&tick, 1), WU_INSIDE | WU_CONSUMED);
    SDL_Event p = press(30, 30);
    EXPECT_EQ(console->update(&p, 1), WU_INSIDE | WU_PRESSED | WU_CONSUMED) << "taken while under the cursor";
    // The manager gives 1 for a press the console takes, where it gives 0 for one on a debug
    // window.
    EXPECT_EQ(kit->IGUIMgr()->update(&p), 1);
    SDL_Event k = keyDown(SDLK_A);
    // The key carries no position; it is taken because the cursor still rests at (30, 30), inside
    // the frame.
    EXPECT_EQ(console->update(&k, 1) & WU_CONSUMED, WU_CONSUMED);
    SDL_Event other = motion(30, 30);
    // An offset ID stands for a different window. The position is still over the frame, so the 0
    // comes from the window ID alone.
    other.motion.windowID = SDL_GetWindowID(screen->getWindow()) + 1000;
    EXPECT_EQ(console->update(&other, 1), 0) << "another window's event is the neutral event";

    clearScreen();
    EXPECT_EQ(console->render(), 0);
    const SDL_Color c = pixel(50, 40);
    EXPECT_EQ(c.r, 0);
    // Blue 200 at alpha 128 over a cleared screen gives 200 * 128 / 255, about 100; the tolerance
    // of 2 absorbs rounding in the blend.
    EXPECT_NEAR(c.b, 100, 2);
    EXPECT_EQ(pixel(5, 5).b, 0);

    ASSERT_EQ(console->attachTo(0x04000009), 0);
    EXPECT_EQ(console->update(&tick, 1), 0) << "no such screen";
    // A shown console without its screen has its own render code, distinct from the -1 given while
    // hidden.
    EXPECT_EQ(console->render(), -1790);
}

}  // namespace
