// A widget's reaction to input and its drawing: the state machine with the events it pushes, drag
// and drop, shortcut keys, fades, and the pixels of the base look.
#include "support/GUIInput.h"

#include <Orvalith/GUI.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "gui/WidgetPrivate.h"

using namespace Orvalith;
using OrvalithTest::GUIInputTest;
using OrvalithTest::SeenEvent;

namespace {

// A shown widget of 40 x 20 at (20, 20) reacting to input.
class WidgetInput : public GUIInputTest {
protected:
    void SetUp() override {
        GUIInputTest::SetUp();
        widget.reset(new (std::nothrow) Widget(0x31u, "w", nullptr));
        place(*widget);
    }
    // The widget goes before the base fixture is taken down; as a member it would otherwise live
    // until the fixture object is deleted, after TearDown. A test that has already reset it does
    // no harm, since resetting an empty pointer does nothing.
    void TearDown() override {
        widget.reset();
        GUIInputTest::TearDown();
    }
    // The widget covers x 20 to 59 and y 20 to 39, so the tests use (30, 25) as a point inside and
    // (100, 100) or (200, 150) as one outside. Being static, it can put further widgets on the
    // same spot.
    static void place(Widget& w) {
        w.setSize(40, 20);
        w.setPosition({20, PH_NONE}, {20, PH_NONE});
        w.setFeatures(WF_EVENTS, true);
        w.show();
    }
    int state() const { return widget->impl()->state; }
    std::unique_ptr<Widget> widget;
};

TEST_F(WidgetInput, AClickPushesActivationThenACleanMotion) {
    moveCursor(30, 25);
    ASSERT_TRUE(send(press(30, 25), {widget.get()}));
    EXPECT_EQ(lastResults[0], WU_INSIDE | WU_PRESSED);
    EXPECT_EQ(state(), WS_PRESSED);
    // Changed between press and release, so the 12 in the event shows that the value is read when
    // the click completes and not when it begins.
    widget->impl()->value = 12;
    ASSERT_TRUE(send(release(31, 26), {widget.get()}));
    EXPECT_EQ(lastResults[0], WU_INSIDE);
    EXPECT_EQ(state(), WS_ACTIVE);
    const std::vector<SeenEvent> seen = takeEvents();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(seen[0].isWidget(EC_WIDGET_CLICK));
    EXPECT_EQ(seen[0].id, 0x31u);
    EXPECT_EQ(seen[0].value, 12);
    EXPECT_EQ(seen[1].type, static_cast<Uint32>(SDL_EVENT_MOUSE_MOTION));
    EXPECT_EQ(seen[1].x, 31.0f);
    EXPECT_EQ(seen[1].y, 26.0f);
    EXPECT_EQ(seen[1].buttons, SDL_GetMouseState(nullptr, nullptr));  // no button reads as held

    // The active state lasts one pass.
    tick({widget.get()});
    EXPECT_EQ(state(), WS_HOVERED);
    EXPECT_TRUE(takeWidgetEvents().empty());
}

// Each step moves the cursor, sends one event and compares both the result mask of that pass and
// the state it leaves behind. The pushed widget events stay queued and are compared once per case,
// so their order over all steps counts.
TEST_F(WidgetInput, StateMachineTable) {
    struct Step {
        float cursorX, cursorY;  // where the cursor is when the event arrives
        SDL_Event event;
        int result;
        int state;
    };
    struct Case {
        const char* what;
        unsigned features;
        std::vector<Step> steps;
        std::vector<int> codes;  // widget events pushed, in order
    };
    // In "mouse over in every pass" the first three steps find the cursor inside and push code 8
    // each, the press included; the fourth finds it outside and pushes none. In "lost focus once"
    // only the second step goes from inside to outside, so 16 comes once and the third step,
    // already outside, adds nothing. In the first case leaving the widget drops the pressed state,
    // so the later release finds it merely hovered and no click results.
    const Case cases[] = {
        {"press, out, in, release: nothing",
         WF_EVENTS,
         {{30, 25, press(30, 25), WU_INSIDE | WU_PRESSED, WS_PRESSED},
          {100, 100, motion(100, 100), 0, WS_NORMAL},
          {30, 25, motion(30, 25), WU_INSIDE, WS_HOVERED},
          {30, 25, release(30, 25), WU_INSIDE, WS_HOVERED}},
         {}},
        {"right button does not press",
         WF_EVENTS,
         {{30, 25, press(30, 25, SDL_BUTTON_RIGHT), WU_INSIDE, WS_HOVERED},
          {30, 25, release(30, 25, SDL_BUTTON_RIGHT), WU_INSIDE, WS_HOVERED}},
         {}},
        {"press outside, release inside",
         WF_EVENTS,
         {{100, 100, press(100, 100), 0, WS_NORMAL}, {30, 25, release(30, 25), WU_INSIDE, WS_HOVERED}},
         {}},
        {"no WF_EVENTS: 0x10, never an event",
         WF_MOUSEOVER_EVENT | WF_LOSTFOCUS_EVENT,
         {{30, 25, press(30, 25), WU_INSIDE | WU_PRESSED | WU_NOEVENTS, WS_NORMAL},
          {30, 25, release(30, 25), WU_INSIDE | WU_NOEVENTS, WS_NORMAL},
          {100, 100, motion(100, 100), WU_NOEVENTS, WS_NORMAL}},
         {}},
        {"mouse over in every pass",
         WF_EVENTS | WF_MOUSEOVER_EVENT,
         {{30, 25, motion(30, 25), WU_INSIDE, WS_HOVERED},
          {30, 25, motion(31, 25), WU_INSIDE, WS_HOVERED},
          {30, 25, press(31, 25), WU_INSIDE | WU_PRESSED, WS_PRESSED},
          {100, 100, motion(100, 100), 0, WS_NORMAL}},
         {8, 8, 8}},
        {"lost focus once",
         WF_EVENTS | WF_LOSTFOCUS_EVENT,
         {{30, 25, motion(30, 25), WU_INSIDE, WS_HOVERED},
          {100, 100, motion(100, 100), 0, WS_NORMAL},
          {100, 100, motion(101, 100), 0, WS_NORMAL}},
         {16}},
        {"neutral event",
         WF_EVENTS,
         {{30, 25, motion(30, 25), WU_INSIDE, WS_HOVERED}, {30, 25, neutral(), 0, WS_NORMAL}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Widget w(0x40u, "sm", nullptr);
        place(w);
        // place has switched WF_EVENTS on, so it is cleared before the case's own flags are set;
        // otherwise the case without it would never be tested. The widget is new in each case, so
        // no state carries over.
        w.setFeatures(WF_EVENTS, false);
        w.setFeatures(c.features, true);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& s = c.steps[i];
            moveCursor(s.cursorX, s.cursorY);
            ASSERT_TRUE(send(s.event, {&w}));
            EXPECT_EQ(lastResults[0], s.result);
            EXPECT_EQ(w.impl()->state, s.state);
        }
        std::vector<int> codes;
        for (const SeenEvent& e : takeWidgetEvents()) {
            EXPECT_EQ(e.id, 0x40u);
            codes.push_back(e.code);
        }
        EXPECT_EQ(codes, c.codes);
    }
}

TEST_F(WidgetInput, DeactivatedStaysSoButCanBeDragged) {
    widget->setFeatures(WF_DRAGDROP, true);
    ASSERT_EQ(widget->setState(WS_DEACTIVATED), 0);
    moveCursor(30, 25);
    ASSERT_TRUE(send(press(30, 25), {widget.get()}));
    // Neither WU_INSIDE nor WU_PRESSED is set: the deactivated widget reports the drag alone.
    EXPECT_EQ(lastResults[0], WU_DRAGGED);
    EXPECT_EQ(state(), WS_DEACTIVATED);
    // The motion runs from x 30 to 35, so the widget moves from 20 to 25.
    ASSERT_TRUE(send(motion(35, 27), {widget.get()}));
    EXPECT_EQ(widget->impl()->x, 25);
    ASSERT_TRUE(send(release(35, 27), {widget.get()}));
    EXPECT_EQ(state(), WS_DEACTIVATED);
    EXPECT_TRUE(takeWidgetEvents().empty());
}

// A drag moves by the deltas of the motions, clamped to the screen, until a release.
TEST_F(WidgetInput, DragByDeltas) {
    widget->setFeatures(WF_DRAGDROP, true);
    moveCursor(30, 25);
    ASSERT_TRUE(send(press(30, 25), {widget.get()}));
    EXPECT_EQ(lastResults[0], WU_INSIDE | WU_PRESSED | WU_DRAGGED);
    // The motion is 10 to the right and 7 down from the press, which takes the widget from (20,
    // 20) to (30, 27). The position on the screen has to follow in the same pass.
    ASSERT_TRUE(send(motion(40, 32), {widget.get()}));
    EXPECT_TRUE(lastResults[0] & WU_DRAGGED);
    EXPECT_EQ(widget->impl()->x, 30);
    EXPECT_EQ(widget->impl()->y, 27);
    EXPECT_EQ(widget->impl()->screenX, 30);
    // From 40 to -500 is a step of -540, which would put x at 30 - 540 = -510; the clamp holds it
    // at 4 - 40 = -36.
    ASSERT_TRUE(send(motion(-500, 32), {widget.get()}));
    EXPECT_EQ(widget->impl()->x, 4 - 40);  // four pixels stay inside the screen
    ASSERT_TRUE(send(release(-500, 32), {widget.get()}));
    // With the drag ended by the release, a jump of 500 pixels leaves x where it was.
    ASSERT_TRUE(send(motion(0, 0), {widget.get()}));
    EXPECT_EQ(widget->impl()->x, -36);
    EXPECT_EQ(widget->impl()->dragging, 0);

    // No drag when the panel already gave the cursor to another widget.
    moveCursor(0, 30);
    SDL_Event e = press(0, 30);
    ASSERT_TRUE(send(e, {}));
    // update is called directly so that its second argument can be 0. The widget still covers x up
    // to 3 here, so (0, 30) lies on it and only that argument withholds the drag.
    EXPECT_EQ(widget->update(&e, 0) & WU_DRAGGED, 0);
}

// Event positions are read in the logical coordinates the cursor reports.
TEST_F(WidgetInput, DragFollowsLogicalCoordinates) {
    // Half the size stretched over the whole output makes one logical unit two output pixels in
    // each direction.
    ASSERT_TRUE(screen->setLogicalPresentation(kWidth / 2, kHeight / 2, SDL_LOGICAL_PRESENTATION_STRETCH));
    widget->setFeatures(WF_DRAGDROP, true);
    moveCursor(60, 50);  // logical (30, 25): inside
    ASSERT_EQ(kit->ICursorMgr()->getX(), 30.0f);
    ASSERT_TRUE(send(press(60, 50), {widget.get()}));
    ASSERT_TRUE(lastResults[0] & WU_DRAGGED);
    // The event moves by 20 output pixels, which are 10 logical units, so x and y go from 20 to
    // 30. Without the conversion they would end at 40.
    ASSERT_TRUE(send(motion(80, 70), {widget.get()}));
    EXPECT_EQ(widget->impl()->x, 30);
    EXPECT_EQ(widget->impl()->y, 30);
}

TEST_F(WidgetInput, ShortcutActivatesOnePassAfterItsRelease) {
    WidgetButton button(0x52u, "b", nullptr);
    place(button);
    ASSERT_EQ(button.setKey(SDLK_K), 0);
    // The cursor stays away from the button, so hovering plays no part in the states below.
    moveCursor(200, 150);
    ASSERT_TRUE(send(keyDown(SDLK_K), {&button}));
    EXPECT_EQ(button.impl()->state, WS_PRESSED);
    ASSERT_TRUE(send(keyUp(SDLK_K), {&button}));
    EXPECT_EQ(button.impl()->state, WS_ACTIVE);
    EXPECT_TRUE(takeWidgetEvents().empty());
    // Unlike a mouse release, which pushes the click in its own pass, a key release only sets the
    // active state; the event comes with the next pass.
    tick({&button});
    const std::vector<SeenEvent> seen = takeEvents();
    ASSERT_EQ(seen.size(), 1u);  // no motion copy for a key
    EXPECT_TRUE(seen[0].isWidget(EC_WIDGET_CLICK));
    EXPECT_EQ(seen[0].id, 0x52u);

    // Typing into a text field does not trigger it.
    textInputOn = true;
    // Both the press and the release are sent, followed by a pass, because the activation of a
    // shortcut would show only after all three.
    ASSERT_TRUE(send(keyDown(SDLK_K), {&button}));
    EXPECT_EQ(button.impl()->state, WS_NORMAL);
    ASSERT_TRUE(send(keyUp(SDLK_K), {&button}));
    tick({&button});
    EXPECT_EQ(button.impl()->state, WS_NORMAL);
    EXPECT_TRUE(takeWidgetEvents().empty());
}

TEST_F(WidgetInput, StateCallbacksRunOncePerPass) {
    WidgetButton button(0x53u, "b", nullptr);
    place(button);
    int hovered = 0, normal = 0;
    // A lambda without captures converts to a plain function pointer. The counter reaches it as
    // the first argument, which is the first pointer given to setFunction.
    auto count = [](void* counter, void*) -> int { return ++*static_cast<int*>(counter); };
    ASSERT_EQ(button.setFunction(count, &hovered, nullptr, WS_HOVERED), 0);
    ASSERT_EQ(button.setFunction(count, &normal, nullptr, WS_NORMAL), 0);
    moveCursor(30, 25);
    // The second pass brings no change of state and still calls the hover function, so the count
    // reaches 2. The single pass outside then calls the function for the normal state once.
    tick({&button});
    tick({&button});
    moveCursor(200, 150);
    tick({&button});
    EXPECT_EQ(hovered, 2);
    EXPECT_EQ(normal, 1);
    // A plain widget calls none.
    ASSERT_EQ(widget->setFunction(count, &hovered, nullptr, WS_HOVERED), 0);
    moveCursor(30, 25);
    tick({widget.get()});
    EXPECT_EQ(hovered, 2);
}

// A closed widget's events never reach the application.
TEST_F(WidgetInput, DestroyingAWidgetDropsItsQueuedEvents) {
    // Both widgets lie on the same spot and both take the click, but only this one reports mouse
    // over.
    Widget other(0x77u, "other", nullptr);
    place(other);
    other.setFeatures(WF_MOUSEOVER_EVENT, true);
    moveCursor(30, 25);
    ASSERT_TRUE(click(30, 25, {widget.get(), &other}));
    // At this point the queue holds a click and a motion copy from each widget. Destroying one
    // must remove its click and leave the other's events in place.
    widget.reset();
    const std::vector<SeenEvent> seen = takeEvents();
    int clicks = 0, overs = 0, motions = 0;
    for (const SeenEvent& e : seen) {
        if (e.isWidget(EC_WIDGET_CLICK)) ++clicks;
        if (e.isWidget(EC_WIDGET_MOUSEOVER)) ++overs;
        if (e.type == SDL_EVENT_MOUSE_MOTION) ++motions;
    }
    EXPECT_EQ(clicks, 1);  // the other widget's
    // One from the pass of the press and one from that of the release.
    EXPECT_EQ(overs, 2);
    EXPECT_EQ(motions, 2);  // the motion copies stay: they carry no pointer
}

// A fade is linear over 500 ms from the tick that started it, measured at the tick the widget read
// last: a machine that stalls the test between its wait and its pass moves the value, not the rule.
void expectFadedAt(Widget& w, uint64_t start, uint64_t waited, int alpha, bool in) {
    const Widget::PIMPL& p = *w.impl();
    // The pass came after the wait, so the time the widget read cannot be earlier; a smaller value
    // would mean that it did not read the timer in that pass.
    ASSERT_GE(p.fadeNow, start + waited);
    const uint64_t d = p.fadeNow - start;
    // At exactly 500 the fade still counts as running. Past it the status is 9 for shown or 5 for
    // hidden, and in both directions fadeAlpha is the widget's own alpha.
    if (d > 500) {
        EXPECT_EQ(p.status, in ? 9 : 5) << d;
        EXPECT_EQ(p.fadeAlpha, alpha) << d;
        return;
    }
    // Multiplying before dividing keeps the fraction from being lost. With alpha 200, 250 ms into
    // a fade in give 200 * 250 / 500 = 100, and 100 ms into a fade out give 200 - 40 = 160.
    const int part = static_cast<int>(alpha * d / 500);
    EXPECT_EQ(p.fadeAlpha, in ? part : alpha - part) << d;
    EXPECT_EQ(p.status, in ? 2048 : 1024) << d;
    EXPECT_EQ(p.fadeStart, start) << d;
}

TEST_F(WidgetInput, FadesFollowTheTimer) {
    while (kit->ITimer()->getTicksNow() < 5) SDL_Delay(1);  // a start tick of 0 reads as not started
    ASSERT_EQ(widget->hide(), 0);  // at once: no fading yet
    ASSERT_EQ(widget->impl()->status, 5);
    widget->setFeatures(WF_FADING, true);
    ASSERT_EQ(widget->setAlphaMod(200), 0);
    ASSERT_EQ(widget->show(), 0);
    EXPECT_EQ(widget->impl()->fadeAlpha, 0);
    tick({widget.get()});
    // Read back from the widget after a pass instead of being taken from the clock here, so the
    // waits below count from the same tick as the fade.
    const uint64_t start = widget->impl()->fadeStart;
    ASSERT_GT(start, 0u);
    while (kit->ITimer()->getTicksNow() < start + 250) SDL_Delay(1);
    tick({widget.get()});
    expectFadedAt(*widget, start, 250, 200, true);
    while (kit->ITimer()->getTicksNow() <= start + 500) SDL_Delay(2);
    // The wait goes beyond 500 and not just up to it, because the pass at 500 would still find the
    // fade running. This pass ends it and sets fadeStart back to 0, which reads as not started.
    tick({widget.get()});
    EXPECT_EQ(widget->impl()->status, 9);
    EXPECT_EQ(widget->impl()->fadeAlpha, 200);
    EXPECT_EQ(widget->impl()->fadeStart, 0u);

    // Fading out ends hidden, at the widget's own alpha again.
    ASSERT_EQ(widget->hide(), 0);
    tick({widget.get()});
    const uint64_t out = widget->impl()->fadeStart;
    while (kit->ITimer()->getTicksNow() < out + 100) SDL_Delay(1);
    tick({widget.get()});
    expectFadedAt(*widget, out, 100, 200, false);
    while (kit->ITimer()->getTicksNow() <= out + 500) SDL_Delay(2);
    tick({widget.get()});
    EXPECT_EQ(widget->status(), 5);
    EXPECT_EQ(widget->impl()->fadeAlpha, 200);
    EXPECT_GE(lastResults[0], 0);  // the pass that ends the fade still runs
}

// Without a running timer a fade never ends.
class WidgetNoTimer : public OrvalithTest::KitTest {};

TEST_F(WidgetNoTimer, AFadeNeverEnds) {
    Widget w(1u, "w", nullptr);
    w.setFeatures(WF_FADING, true);
    w.setAlphaMod(200);
    ASSERT_EQ(w.show(), 0);
    // The pass is built by hand: an event of type OV8_EVENT_TYPE with the code EC_LOGIC, given
    // straight to update. SDL_zero clears the fields that are not set here.
    SDL_Event e;
    SDL_zero(e);
    e.type = OV8_EVENT_TYPE;
    e.user.code = EC_LOGIC;
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(w.update(&e, 1), 0);
        SDL_Delay(200);
    }
    // 2048 is the status of a fade in that is still running. Its start stays at 0, so no time is
    // ever counted and the alpha does not leave 0.
    EXPECT_EQ(w.impl()->status, 2048);
    EXPECT_EQ(w.impl()->fadeStart, 0u);
    EXPECT_EQ(w.impl()->fadeAlpha, 0);
}

// The colour expected when c is drawn at alpha a over black, where the background adds nothing.
// The division cuts off: 200 at alpha 44 gives 8800 / 255 = 34.
SDL_Color blend(SDL_Color c, int a) {
    return {static_cast<Uint8>(c.r * a / 255), static_cast<Uint8>(c.g * a / 255), static_cast<Uint8>(c.b * a / 255), 255};
}

// The default tolerance of 1 allows for a renderer that rounds where blend cuts off; opaque
// colours are compared with 0. Alpha is not compared.
void expectColour(SDL_Color got, SDL_Color want, int tolerance = 1) {
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
}

TEST_F(WidgetInput, RenderBackgroundBorderAndAlphaCap) {
    Widget& w = *widget;
    w.setBgColor(200, 100, 50, -1);
    w.setBorderColor(10, 220, 30, 1, -1);  // borderA 1 only switches the border on
    clearScreen();
    EXPECT_EQ(w.render(screenId, -1), 0);
    expectColour(pixel(30, 30), {200, 100, 50, 255}, 0);
    expectColour(pixel(20, 20), {10, 220, 30, 255}, 0);
    expectColour(pixel(59, 39), {10, 220, 30, 255}, 0);
    expectColour(pixel(60, 30), {0, 0, 0, 255}, 0);
    expectColour(pixel(19, 30), {0, 0, 0, 255}, 0);

    // The border grows inwards: with a width of 3 it takes x 20 to 22, and the background starts
    // at 23.
    ASSERT_EQ(w.setBorderWidth(3, -1), 0);
    clearScreen();
    EXPECT_EQ(w.render(screenId, -1), 0);
    expectColour(pixel(22, 30), {10, 220, 30, 255}, 0);
    expectColour(pixel(23, 30), {200, 100, 50, 255}, 0);

    // Fully transparent draws nothing; 300 caps at its low byte, 44.
    clearScreen();
    EXPECT_EQ(w.render(screenId, 0), -1);
    expectColour(pixel(30, 30), {0, 0, 0, 255}, 0);
    EXPECT_EQ(w.render(screenId, 300), 0);
    expectColour(pixel(30, 30), blend({200, 100, 50, 255}, 44));
    clearScreen();
    // The lower of the two alphas wins, so 30 is used although the argument allows 44. The screen
    // was cleared first, since a second blended drawing would add to the one already there.
    w.setAlphaMod(30);
    EXPECT_EQ(w.render(screenId, 300), 0);
    expectColour(pixel(30, 30), blend({200, 100, 50, 255}, 30));

    // No background with WF_BGDISABLE; no border with borderA 0; hidden draws nothing.
    w.setAlphaMod(255);
    w.setFeatures(WF_BGDISABLE, true);
    w.setBorderColor(0, 0, 0, 0, -1);
    // A colour other than black, because the border is set to black with alpha 0 and would go
    // unnoticed on a black screen.
    clearScreen(1, 2, 3);
    EXPECT_EQ(w.render(screenId, -1), 0);
    expectColour(pixel(30, 30), {1, 2, 3, 255}, 0);
    expectColour(pixel(20, 20), {1, 2, 3, 255}, 0);
    w.hide();
    EXPECT_EQ(w.render(screenId, -1), -1);
}

// The text is drawn with the state's font, whose alpha modulation is put back afterwards.
TEST_F(WidgetInput, RenderTextKeepsTheFontAlpha) {
    const int fontId = kit->IGUIMgr()->getFontWhiteAA();
    Image* fontImage = kit->IImageMgr()->get(kit->IFontMgr()->get(fontId)->getImage());
    ASSERT_NE(fontImage, nullptr);
    // 77 differs from both full alpha and the widget's 128, so restoring a fixed default or
    // leaving the widget's value behind would be noticed.
    ASSERT_TRUE(fontImage->setAlphaMod(77));
    widget->setSize(120, 30);
    // A black background and no border leave the text as the only source of red.
    widget->setBgColor(0, 0, 0, -1);
    widget->setBorderColor(0, 0, 0, 0, -1);
    ASSERT_EQ(widget->setText("MMMM", {0, PH_CENTER}, {0, PH_CENTER}), 0);
    clearScreen();
    widget->setAlphaMod(128);
    EXPECT_EQ(widget->render(screenId, -1), 0);
    EXPECT_EQ(fontImage->getAlphaMod(), 77);
    // Some of the white text shows, at about half strength.
    const Widget::PIMPL& p = *widget->impl();
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    ASSERT_NE(shot, nullptr);
    int brightest = 0;
    for (int x = p.textScreenX; x < p.textScreenX + p.textWidth; ++x)
        for (int y = p.textScreenY; y < p.textScreenY + p.textHeight; ++y) {
            Uint8 r = 0, g = 0, b = 0, a = 0;
            SDL_ReadSurfacePixel(shot, x, y, &r, &g, &b, &a);
            // The type is given explicitly because brightest is an int and r a Uint8, from which
            // std::max cannot deduce one type.
            brightest = std::max<int>(brightest, r);
        }
    SDL_DestroySurface(shot);
    // White at alpha 128 over black reaches 128. The lower bound rules out text drawn at the
    // image's 77, and the upper one text drawn at full strength.
    EXPECT_GT(brightest, 90);
    EXPECT_LT(brightest, 140);
}

}  // namespace
