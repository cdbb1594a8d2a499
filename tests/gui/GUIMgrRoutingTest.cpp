// How the GUI manager routes events: the filter, debug windows, consoles, then panels front to back
// with modal and mouse-over shields, a pressed panel brought forward, expired panels closed, passes
// in which callbacks close and show things, and the drawing order read back from pixels.
#include "support/GUIInput.h"

#include <Orvalith/GUI.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/GUIMgrPrivate.h"
#include "gui/PanelPrivate.h"
#include "gui/WidgetPrivate.h"

using namespace Orvalith;
using OrvalithTest::GUIInputTest;

namespace {

class GUIRouting : public GUIInputTest {
protected:
    GUIMgr* gui() { return kit->IGUIMgr(); }

    // A shown panel at x, y of w x h with an opaque background of its own colour and no border.
    Panel* makePanel(const char* name, int x, int y, int w, int h, SDL_Color colour, int type = PT_MODELESS) {
        const int id = gui()->create(name, 0x42000000);
        EXPECT_GT(id, 0);
        Panel* panel = gui()->getPanel(id);
        if (!panel) return nullptr;
        panel->type(type, 0);
        Widget* base = panel->baseWidget();
        base->setSize(w, h);
        base->setPosition({static_cast<float>(x), PH_NONE}, {static_cast<float>(y), PH_NONE});
        base->setBgColor(colour.r, colour.g, colour.b, -1);
        base->setBorderColor(0, 0, 0, 0, -1);
        base->show();
        return panel;
    }
    // A button child at x, y inside the panel, w x h, counting the update passes it spends hovered.
    Widget* makeButton(Panel* panel, const char* name, int id, int x, int y, int w, int h, int* hovered) {
        EXPECT_EQ(panel->createWidget(name, WT_BUTTON, id), 0);
        Widget* button = panel->getWidget(id);
        if (!button) return nullptr;
        button->setSize(w, h);
        button->setPosition({static_cast<float>(x), PH_NONE}, {static_cast<float>(y), PH_NONE});
        if (hovered) button->setFunction(countPass, hovered, nullptr, WS_HOVERED);
        return button;
    }
    static int countPass(void* counter, void*) {
        ++*static_cast<int*>(counter);
        return 0;
    }
    static int stateOf(Widget* w) { return w->impl()->state; }
    int route(SDL_Event e) { return gui()->update(&e); }
    std::vector<uint32_t> order() {
        const auto& o = gui()->impl()->panelOrder;
        return std::vector<uint32_t>(o.begin(), o.end());
    }

    static constexpr SDL_Color kRed{200, 0, 0, 255}, kGreen{0, 200, 0, 255}, kBlue{0, 0, 200, 255};
};

// Only key, text, mouse events and the logic tick reach the objects; everything else returns 0
// without a single object being updated.
TEST_F(GUIRouting, TheFilter) {
    Panel* panel = makePanel("p", 20, 20, 120, 80, kRed);
    int hovered = 0;
    Widget* button = makeButton(panel, "b", 1, 10, 10, 40, 20, &hovered);
    moveCursor(40, 40);
    ASSERT_EQ(stateOf(button), WS_HOVERED);

    const struct {
        const char* label;
        Uint32 type;
        int code;
        bool routed;
    } cases[] = {
        {"window shown", SDL_EVENT_WINDOW_SHOWN, 0, false},
        {"quit", SDL_EVENT_QUIT, 0, false},
        {"text editing", SDL_EVENT_TEXT_EDITING, 0, false},
        {"kit idle", OV8_EVENT_TYPE, EC_IDLE, false},
        {"kit rendered", OV8_EVENT_TYPE, EC_RENDERED, false},
        {"kit click", OV8_EVENT_TYPE, EC_WIDGET_CLICK, false},
        {"kit mouse-over", OV8_EVENT_TYPE, EC_WIDGET_MOUSEOVER, false},
        {"kit lost focus", OV8_EVENT_TYPE, EC_WIDGET_LOSTFOCUS, false},
        {"logic tick", OV8_EVENT_TYPE, EC_LOGIC, true},
        {"key down", SDL_EVENT_KEY_DOWN, 0, true},
        {"key up", SDL_EVENT_KEY_UP, 0, true},
        {"text input", SDL_EVENT_TEXT_INPUT, 0, true},
        {"motion", SDL_EVENT_MOUSE_MOTION, 0, true},
        {"wheel", SDL_EVENT_MOUSE_WHEEL, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SDL_Event e;
        SDL_zero(e);
        e.type = c.type;
        e.user.code = c.code;
        if (c.type == SDL_EVENT_TEXT_INPUT) e.text.text = "x";
        hovered = 0;
        EXPECT_EQ(route(e), 0);
        EXPECT_EQ(hovered, c.routed ? 1 : 0);
        EXPECT_EQ(stateOf(button), WS_HOVERED);
    }
}

// One table over the shields: which of two buttons, in a front and a back panel, is hovered after
// a logic tick with the cursor at a place, and what a press there does to the z-order.
TEST_F(GUIRouting, ShieldsAndPressesFrontToBack) {
    struct Case {
        const char* label;
        int frontType;
        bool hideFront;
        float x, y;  // the cursor
        bool frontHovered, backHovered;
        bool backComesForward;  // after a press at the cursor
    };
    const Case cases[] = {
        // The front panel spans 20..140 x 20..100, the back one 100..260 x 60..160; the back
        // button lies at 200..240 x 120..140, the front one at 30..70 x 30..50.
        {"modeless, cursor over the back button only", PT_MODELESS, false, 210, 130, false, true, true},
        {"modal in front shields the back panel", PT_MODAL, false, 210, 130, false, false, false},
        {"a hidden modal panel shields nothing", PT_MODAL, true, 210, 130, false, true, true},
        {"modeless, cursor over the front button", PT_MODELESS, false, 40, 40, true, false, false},
        {"mouse over the front panel shields the back one", PT_MODELESS, false, 120, 70, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Panel* front = makePanel("front", 20, 20, 120, 80, kRed, c.frontType);
        Panel* back = makePanel("back", 100, 60, 160, 100, kGreen);
        int frontHover = 0, backHover = 0;
        Widget* fb = makeButton(front, "fb", 1, 10, 10, 40, 20, &frontHover);
        Widget* bb = makeButton(back, "bb", 1, 100, 60, 40, 20, &backHover);
        // A back button under the front panel, hovered only if shields failed.
        int underHover = 0;
        makeButton(back, "under", 2, 5, 5, 30, 15, &underHover);
        ASSERT_EQ(gui()->setPanelFocus(front->getID()), 0);
        if (c.hideFront) front->baseWidget()->hide();
        moveCursor(c.x, c.y);
        frontHover = backHover = underHover = 0;
        EXPECT_EQ(route(logicTick()), 0);
        EXPECT_EQ(stateOf(fb) == WS_HOVERED, c.frontHovered);
        EXPECT_EQ(stateOf(bb) == WS_HOVERED, c.backHovered);
        EXPECT_EQ(underHover, 0);

        const std::vector<uint32_t> before = order();
        // A press on a plain panel spot (or a button) takes nothing: the result stays 0.
        EXPECT_EQ(route(press(c.x, c.y)), 0);
        const std::vector<uint32_t> after = order();
        if (c.backComesForward) {
            EXPECT_EQ(after, (std::vector<uint32_t>{uint32_t(back->getID()), uint32_t(front->getID())}));
        } else {
            EXPECT_EQ(after, before);
        }
        route(release(c.x, c.y));
        EXPECT_TRUE(gui()->close(0));
    }
}

// A pressed panel comes to the front and the others keep their order; setPanelFocus does the same
// for shown panels only; showing a modal or ephemeral panel brings it forward by itself.
TEST_F(GUIRouting, FocusOrder) {
    Panel* a = makePanel("a", 10, 10, 40, 40, kRed);
    Panel* b = makePanel("b", 60, 10, 40, 40, kGreen);
    Panel* c = makePanel("c", 110, 10, 40, 40, kBlue);
    const uint32_t A = a->getID(), B = b->getID(), C = c->getID();
    EXPECT_EQ(order(), (std::vector<uint32_t>{A, B, C})) << "created panels enter at the back";
    EXPECT_EQ(gui()->getPanelFocus(), int(A));

    moveCursor(120, 20);
    EXPECT_EQ(route(press(120, 20)), 0);
    route(release(120, 20));
    EXPECT_EQ(order(), (std::vector<uint32_t>{C, A, B}));

    b->baseWidget()->hide();
    EXPECT_EQ(gui()->setPanelFocus(B), -1) << "hidden";
    EXPECT_EQ(gui()->setPanelFocus(0x44000000), -1) << "a console";
    EXPECT_EQ(gui()->setPanelFocus(0x42000099), -1) << "unknown";
    EXPECT_EQ(order(), (std::vector<uint32_t>{C, A, B}));
    EXPECT_EQ(gui()->setPanelFocus(A), 0);
    EXPECT_EQ(order(), (std::vector<uint32_t>{A, C, B}));

    b->type(PT_MODAL, 0);
    b->baseWidget()->show();
    EXPECT_EQ(order(), (std::vector<uint32_t>{B, A, C})) << "a modal panel comes forward when shown";
    EXPECT_EQ(gui()->getPanelFocus(), int(B));
    b->baseWidget()->hide();
    EXPECT_EQ(gui()->getPanelFocus(), int(A)) << "the front-most shown panel";
    a->baseWidget()->hide();
    c->baseWidget()->hide();
    EXPECT_EQ(gui()->getPanelFocus(), -1);
}

// An expired ephemeral panel is closed in the very call in which it asks to be, and the call's
// result still tells whether another panel took the event.
TEST_F(GUIRouting, AnExpiredEphemeralPanelIsClosedInTheCallThatReportsIt) {
    Panel* keeper = makePanel("keeper", 150, 100, 120, 80, kGreen);
    ASSERT_EQ(keeper->createWidget("list", WT_LISTBOX, 5), 0);
    Widget* list = keeper->getWidget(5);
    list->setSize(100, 60);
    list->setPosition({10, PH_NONE}, {10, PH_NONE});
    list->addItem("one");
    list->addItem("two");
    Panel* toast = makePanel("toast", 10, 10, 80, 40, kRed, PT_EPHEMERAL);
    const int toastId = toast->getID();
    moveCursor(200, 140);  // over the list box, which takes keys while hovered
    // The least time to live the panel accepts is a second; a test waits less. The ticks of the
    // cursor's move may have started it: start afresh.
    toast->impl()->ttl = 1;
    toast->impl()->ttlStart = 0;
    toast->impl()->expired = false;
    bool closingCall = false;

    int calls = 0;
    while (gui()->getPanel(toastId) && calls < 200) {
        ++calls;
        SDL_Delay(2);
        const bool expiredBefore = toast->impl()->expired && toast->baseWidget()->status() == 5;
        const int result = route(keyDown(SDLK_DOWN));
        if (expiredBefore) {
            closingCall = true;
            EXPECT_EQ(gui()->getPanel(toastId), nullptr) << "closed in the call in which it returned 2";
            EXPECT_EQ(result, 1) << "the list box took the key";
        }
    }
    EXPECT_EQ(gui()->getPanel(toastId), nullptr);
    EXPECT_TRUE(closingCall) << "started, expired and hidden, then closed";
    EXPECT_GE(calls, 3);
    EXPECT_EQ(order(), std::vector<uint32_t>{uint32_t(keeper->getID())});
}

// Callbacks run inside a pass may close their own widget, their own panel and another panel, and
// show a modal panel: the pass goes on over what is left, and the closed objects are gone once it
// ends (the sanitizer build checks that nothing freed is touched).
struct PassActions {
    GUIMgr* gui;
    int ownPanel, otherPanel, modalPanel;
    int closedWidgets = 0;
};

int closeOwnWidget(void* data, void*) {
    auto* a = static_cast<PassActions*>(data);
    Panel* p = a->gui->getPanel(a->ownPanel);
    if (p && p->closeWidget(1) == 0) ++a->closedWidgets;
    return 0;
}

int closePanelsAndShowModal(void* data, void*) {
    auto* a = static_cast<PassActions*>(data);
    a->gui->close(a->ownPanel);
    a->gui->close(a->otherPanel);
    if (Panel* modal = a->gui->getPanel(a->modalPanel)) modal->baseWidget()->show();
    return 0;
}

TEST_F(GUIRouting, CallbacksCloseAndFocusDuringAPass) {
    Panel* own = makePanel("own", 10, 10, 200, 100, kRed);
    Panel* other = makePanel("other", 10, 120, 100, 60, kGreen);
    Panel* modal = makePanel("modal", 220, 10, 80, 60, kBlue, PT_MODAL);
    modal->baseWidget()->hide();
    ASSERT_EQ(gui()->setPanelFocus(own->getID()), 0);
    PassActions actions{gui(), own->getID(), other->getID(), modal->getID()};
    // Two buttons under the cursor: the first closes itself, the second closes both panels and
    // shows the modal one; a third, later in the walk, must not be reached once its panel closed.
    Widget* first = makeButton(own, "first", 1, 10, 10, 60, 30, nullptr);
    Widget* second = makeButton(own, "second", 2, 10, 10, 60, 30, nullptr);
    int thirdHover = 0;
    makeButton(own, "third", 3, 10, 10, 60, 30, &thirdHover);
    first->setFunction(closeOwnWidget, &actions, nullptr, WS_HOVERED);
    second->setFunction(closePanelsAndShowModal, &actions, nullptr, WS_HOVERED);
    int otherHover = 0;
    makeButton(other, "ob", 1, 5, 5, 50, 30, &otherHover);
    const int before = gui()->getCount();

    moveCursor(40, 30);  // the ticks of this move run the pass
    EXPECT_EQ(actions.closedWidgets, 1);
    EXPECT_EQ(gui()->getPanel(actions.ownPanel), nullptr);
    EXPECT_EQ(gui()->getPanel(actions.otherPanel), nullptr);
    EXPECT_EQ(gui()->getCount(), before - 2);
    EXPECT_EQ(gui()->getPanelFocus(), actions.modalPanel);
    EXPECT_EQ(order(), std::vector<uint32_t>{uint32_t(actions.modalPanel)});
    EXPECT_TRUE(gui()->impl()->doomedObjects.empty());
    EXPECT_TRUE(gui()->impl()->doomedWidgets.empty());
    EXPECT_EQ(otherHover, 0);
    EXPECT_EQ(thirdHover, 0) << "the rest of a closed panel's walk is left out";
    // The rest of the session runs on: drawing and routing over what is left.
    EXPECT_EQ(gui()->render(), 0);
    EXPECT_EQ(route(logicTick()), 0);
}

// Panels are drawn back to front, consoles above every panel, debug windows above the consoles.
TEST_F(GUIRouting, DrawingOrderFromPixels) {
    Panel* a = makePanel("a", 20, 20, 100, 80, kRed);
    Panel* b = makePanel("b", 60, 40, 100, 80, kGreen);
    ASSERT_EQ(gui()->setPanelFocus(a->getID()), 0);
    clearScreen();
    gui()->render();
    SDL_Color overlap = pixel(80, 60);
    EXPECT_EQ(overlap.r, 200);
    EXPECT_EQ(overlap.g, 0);

    ASSERT_EQ(gui()->setPanelFocus(b->getID()), 0);
    clearScreen();
    gui()->render();
    overlap = pixel(80, 60);
    EXPECT_EQ(overlap.r, 0);
    EXPECT_EQ(overlap.g, 200);

    // The console, translucent blue (alpha 128), over the green panel however the panels lie.
    Widget* console = gui()->getConsole(0x44000000)->baseWidget();
    console->setFeatures(WF_FADING, false);
    console->show();
    console->setSize(300, 100);
    console->setPosition({0, PH_NONE}, {0, PH_NONE});
    clearScreen();
    gui()->render();
    overlap = pixel(80, 60);
    EXPECT_NEAR(overlap.g, 100, 2);
    EXPECT_NEAR(overlap.b, 100, 2);

    // A debug window above both.
    const int dw = gui()->create("watch", 0x48000000);
    Widget* frame = gui()->getDebugWindow(dw)->baseWidget();
    frame->setAlphaMod(255);
    frame->setBgColor(250, 250, 0, -1);
    frame->show();
    frame->setPosition({70, PH_NONE}, {50, PH_NONE});
    clearScreen();
    gui()->render();
    overlap = pixel(80, 100);
    EXPECT_EQ(overlap.r, 250);
    EXPECT_EQ(overlap.g, 250);
    EXPECT_EQ(overlap.b, 0);
}

// Objects on two screens: the cursor hovers only widgets of the window that has the mouse focus,
// and an event of one window reaches the other's panels as the neutral event, either way.
TEST_F(GUIRouting, TwoScreens) {
    const int secondId = kit->IConfigMgr()->create("second");
    ASSERT_GT(secondId, 0);
    Screen* second = kit->IConfigMgr()->get(secondId);
    ASSERT_TRUE(second->setDriver(CRD_SOFTWARE));
    ASSERT_TRUE(second->setSize(300, 180));
    ASSERT_TRUE(second->show());

    Panel* here = makePanel("here", 20, 20, 120, 80, kRed);
    Panel* there = makePanel("there", 20, 20, 120, 80, kGreen);
    ASSERT_EQ(there->attachTo(secondId), 0);
    Widget* hb = makeButton(here, "hb", 1, 10, 10, 40, 20, nullptr);
    Widget* tb = makeButton(there, "tb", 1, 10, 10, 40, 20, nullptr);

    // A base widget framing a panel of the second screen is placed and clamped there.
    there->baseWidget()->setSize(1000, 1000);
    EXPECT_EQ(there->baseWidget()->getWidth(), 300);
    EXPECT_EQ(there->baseWidget()->getHeight(), 180);
    there->baseWidget()->setSize(120, 80);

    // Warps the cursor into a window and waits a bounded time for the mouse focus to be there.
    auto cursorInto = [this](int id) {
        kit->ICursorMgr()->setPosition(40, 40, id);
        for (int i = 0; i < 100 && kit->ICursorMgr()->getFocus() != id; ++i) {
            SDL_PumpEvents();
            SDL_Delay(2);
        }
        return kit->ICursorMgr()->getFocus() == id;
    };

    // The cursor at the same spot of both windows' panels, the second window having the focus.
    if (!cursorInto(secondId)) GTEST_SKIP() << "the video driver moves no mouse focus";
    kit->ICursorMgr()->update();
    ASSERT_EQ(kit->ICursorMgr()->getX(), 40.0f);
    route(logicTick());
    EXPECT_EQ(stateOf(tb), WS_HOVERED);
    EXPECT_EQ(stateOf(hb), WS_NORMAL) << "the same spot in a window without the focus";

    // A motion of the default window: the second window's button gets the neutral event.
    SDL_Event m = motion(40, 40);
    m.motion.windowID = SDL_GetWindowID(screen->getWindow());
    route(m);
    EXPECT_EQ(stateOf(tb), WS_NORMAL);

    // The other way round: the focus back on the default window, whose panels the second window's
    // events reach as the neutral event, while its own events act on them. A warp alone moves no
    // focus on every driver (the offscreen one gives it to the window shown last): the default
    // window is shown again, as a user bringing it up would.
    ASSERT_TRUE(screen->hide());
    ASSERT_TRUE(screen->show());
    if (!cursorInto(screenId)) GTEST_SKIP() << "the video driver gives the focus back to no window";
    kit->ICursorMgr()->update();
    route(logicTick());
    EXPECT_EQ(stateOf(hb), WS_HOVERED);
    EXPECT_EQ(stateOf(tb), WS_NORMAL) << "the same spot in a window without the focus";
    const SDL_WindowID secondWindow = SDL_GetWindowID(second->getWindow());
    const SDL_WindowID defaultWindow = SDL_GetWindowID(screen->getWindow());
    ASSERT_NE(secondWindow, defaultWindow);
    SDL_Event p = press(40, 40);
    p.button.windowID = secondWindow;
    route(p);
    EXPECT_EQ(stateOf(hb), WS_NORMAL) << "a press of the second window does not press it";
    EXPECT_EQ(stateOf(tb), WS_NORMAL) << "nor the button under no cursor";
    route(logicTick());
    ASSERT_EQ(stateOf(hb), WS_HOVERED);
    p.button.windowID = defaultWindow;
    route(p);
    EXPECT_EQ(stateOf(hb), WS_PRESSED);
    EXPECT_EQ(stateOf(tb), WS_NORMAL);
    m.motion.windowID = secondWindow;
    route(m);
    EXPECT_EQ(stateOf(hb), WS_NORMAL) << "a motion of the second window reaches it neutral";
}

}  // namespace
