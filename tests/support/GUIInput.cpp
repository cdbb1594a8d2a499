/*
 * Drives the kit from a test: made-up events go into SDL's queue, come back out of Main::update
 * and are then passed directly to the widgets under test. Whatever else is worth keeping on the
 * way is copied into seen, which takeEvents drains and empties. lastResults holds the widgets'
 * return values from the latest tick, or the latest send whose event came back, in the order the
 * widgets were listed. SetUp has to run first, since the other helpers use the renderer, screen
 * and screenId it fills. hoveredButton and updateWhile stand apart from the fixture and work on
 * the kit they are given.
 */
#include "support/GUIInput.h"

namespace OrvalithTest {

using namespace Orvalith;

namespace {
constexpr int kMaxPolls = 1000;  // bounds every loop reading Main::update
}

void GUIInputTest::SetUp() {
    KitTest::SetUp();
    renderer = showSoftwareScreen(kit, kWidth, kHeight);
    ASSERT_NE(renderer, nullptr);
    screen = kit->IConfigMgr()->get(0);
    screenId = screen->getID();
    ASSERT_TRUE(kit->ITimer()->init());
    // Whatever the window's appearance queued is read and dropped.
    takeEvents();
    seen.clear();
}

void GUIInputTest::TearDown() {
    // The modifier state belongs to SDL as a whole, so keys held through holdMods would otherwise
    // reach into the next test.
    SDL_SetModState(SDL_KMOD_NONE);
    KitTest::TearDown();
}

void GUIInputTest::record(const SDL_Event& e) {
    SeenEvent s;
    s.type = e.type;
    if (e.type == OV8_EVENT_TYPE) {
        s.code = e.user.code;
        // A null data1 or data2 leaves the field at 0, so an id of 0 can also mean that the event
        // carried none.
        if (e.user.data1) s.id = *static_cast<const Uint32*>(e.user.data1);
        if (e.user.data2) s.value = *static_cast<const int*>(e.user.data2);
    } else if (e.type == SDL_EVENT_MOUSE_MOTION) {
        s.x = e.motion.x;
        s.y = e.motion.y;
        s.buttons = e.motion.state;
    }
    seen.push_back(s);
}

// SDL's poll stops once at the end of what was queued when it began: only two empty polls in a
// row mean the queue is empty. Each empty poll is one logic tick of the kit.
void GUIInputTest::moveCursor(float x, float y) {
    kit->ICursorMgr()->setPosition(x, y, screenId);
    SDL_Event e;
    int empty = 0;
    for (int i = 0; i < kMaxPolls && empty < 2; ++i) {
        if (kit->update(&e) == 0) {
            ++empty;
            continue;
        }
        // Only empty polls in a row count: the results 0, 1, 0, 0 end the loop after the fourth
        // poll, not the third.
        empty = 0;
        // The warp's own motion is not for the widgets; widget events are kept.
        if (e.type == OV8_EVENT_TYPE) record(e);
    }
    if (empty < 2) ADD_FAILURE() << "the queue never emptied";
}

bool GUIInputTest::send(SDL_Event event, std::initializer_list<Widget*> widgets) {
    // A timestamp of its own tells the event apart from those the widgets push.
    event.common.timestamp = ++sentCount;
    if (!SDL_PushEvent(&event)) return false;
    SDL_Event out;
    int empty = 0;
    // Empty polls are counted in total here, so the third one ends the wait even if other events
    // came out in between.
    for (int i = 0; i < kMaxPolls && empty < 3; ++i) {
        if (kit->update(&out) == 0) {
            ++empty;
            continue;
        }
        if (out.type != event.type || out.common.timestamp != event.common.timestamp) {
            if (out.type == OV8_EVENT_TYPE) record(out);
            continue;
        }
        if (textInputOn) SDL_StartTextInput(screen->getWindow());
        // Cleared only once the event is back: after a false return the results of the call before
        // are still there.
        lastResults.clear();
        // Every listed widget gets the event, whatever the ones before it returned.
        for (Widget* w : widgets) lastResults.push_back(w->update(&out, 1));
        return true;
    }
    return false;
}

SDL_Event GUIInputTest::logicTick() {
    SDL_Event e;
    SDL_zero(e);
    e.type = OV8_EVENT_TYPE;
    e.user.code = EC_LOGIC;
    return e;
}

// Goes round SDL's queue and Main::update, so nothing is recorded here; events the widgets push
// wait for the next read.
void GUIInputTest::tick(std::initializer_list<Widget*> widgets) {
    SDL_Event e = logicTick();
    lastResults.clear();
    for (Widget* w : widgets) lastResults.push_back(w->update(&e, 1));
}

std::vector<SeenEvent> GUIInputTest::takeEvents() {
    SDL_Event e;
    int empty = 0;
    for (int i = 0; i < kMaxPolls && empty < 2; ++i) {
        if (kit->update(&e) == 0) {
            ++empty;
            continue;
        }
        empty = 0;
        record(e);
    }
    std::vector<SeenEvent> out;
    out.swap(seen);
    return out;
}

// Drains everything takeEvents would return, so events of other kinds are lost to a later call.
std::vector<SeenEvent> GUIInputTest::takeWidgetEvents() {
    std::vector<SeenEvent> out;
    for (const SeenEvent& s : takeEvents())
        if (s.type == OV8_EVENT_TYPE && (s.code == EC_WIDGET_CLICK || s.code == EC_WIDGET_MOUSEOVER ||
                                         s.code == EC_WIDGET_LOSTFOCUS))
            out.push_back(s);
    return out;
}

SDL_Event GUIInputTest::press(float x, float y, Uint8 button) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.button = button;
    e.button.down = true;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event GUIInputTest::release(float x, float y, Uint8 button) {
    SDL_Event e = press(x, y, button);
    e.type = SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.down = false;
    return e;
}

SDL_Event GUIInputTest::motion(float x, float y) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event GUIInputTest::keyDown(SDL_Keycode key) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = key;
    e.key.down = true;
    return e;
}

SDL_Event GUIInputTest::keyUp(SDL_Keycode key) {
    SDL_Event e = keyDown(key);
    e.type = SDL_EVENT_KEY_UP;
    e.key.down = false;
    return e;
}

SDL_Event GUIInputTest::wheel(float y) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.y = y;
    return e;
}

SDL_Event GUIInputTest::neutral() {
    SDL_Event e;
    SDL_zero(e);
    e.type = GUI_NEUTRAL_EVENT_TYPE;
    return e;
}

SDL_Event GUIInputTest::textInput(const std::string& text) {
    // The event keeps only a pointer to the text. A deque leaves its elements in place on
    // push_back, so the pointers in earlier events stay valid, which a growing vector would not
    // ensure.
    texts.push_back(text);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = texts.back().c_str();
    return e;
}

bool GUIInputTest::click(float x, float y, std::initializer_list<Widget*> widgets) {
    // The release is not sent when the press did not come back; after a full click lastResults
    // holds the results of the release.
    return send(press(x, y), widgets) && send(release(x, y), widgets);
}

void GUIInputTest::clearScreen(Uint8 r, Uint8 g, Uint8 b) {
    SDL_SetRenderClipRect(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, r, g, b, 255);
    SDL_RenderClear(renderer);
}

Orvalith::Widget* hoveredButton(Orvalith::Main* kit, Orvalith::WidgetCallback callback) {
    using namespace Orvalith;
    if (!showSoftwareScreen(kit, 320, 200)) {
        ADD_FAILURE() << "no software screen";
        return nullptr;
    }
    Panel* panel = kit->IGUIMgr()->getPanel(kit->IGUIMgr()->create("quit", 0x42000000));
    if (!panel || panel->createWidget("quit", WT_BUTTON, 1) != 0) {
        ADD_FAILURE() << "the panel or its button was not made";
        return nullptr;
    }
    panel->baseWidget()->setSize(200, 100);
    panel->baseWidget()->setPosition({20, PH_NONE}, {20, PH_NONE});
    panel->baseWidget()->show();
    Widget* button = panel->getWidget(1);
    button->setSize(60, 20);
    button->setPosition({10, PH_NONE}, {10, PH_NONE});
    button->setFunction(callback, nullptr, nullptr, WS_HOVERED);
    // The panel's base starts at 20,20 and the button 10,10 inside it, so the button spans x 30 to
    // 90 and y 30 to 50, and 40,35 lies over it.
    kit->ICursorMgr()->setPosition(40, 35, 0);
    return button;
}

void updateWhile(Orvalith::Main* kit, bool (*waiting)()) {
    // waiting() is asked before each update, so nothing runs if it is false at the start; an
    // update that returns anything but 0 sets idle back to 0.
    for (int i = 0, idle = 0; i < 50 && idle < 2 && waiting(); ++i) idle = kit->update(nullptr) == 0 ? idle + 1 : 0;
}

}  // namespace OrvalithTest
