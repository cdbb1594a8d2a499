#pragma once
// Headless input for GUI tests: a shown software screen, the timer running, the cursor placed with
// CursorMgr::setPosition and sampled by one logic tick, events pushed into SDL's queue and taken
// back through Main::update, and the kit's widget events read as they come out of it.

#include "support/TestSupport.h"

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace OrvalithTest {

// One event that came out of Main::update. For the kit's widget events, id and value are read
// through data1 and data2 when the event comes out, as an application would read them.
struct SeenEvent {
    Uint32 type = 0;
    int code = 0;
    Uint32 id = 0;
    int value = 0;
    float x = 0.0f, y = 0.0f;
    Uint32 buttons = 0;  // a motion's state
    bool isWidget(int c) const { return type == Orvalith::OV8_EVENT_TYPE && code == c; }
};

// A shown 320x200 software screen with a panel "quit" holding one button that runs callback in
// its hovered state, and the cursor over the button: Main::update's logic ticks run the callback.
// The button, or null after a failure was reported.
Orvalith::Widget* hoveredButton(Orvalith::Main* kit, Orvalith::WidgetCallback callback);
// Runs Main::update while waiting() holds, until the kit has nothing to do two updates running,
// at most 50 times.
void updateWhile(Orvalith::Main* kit, bool (*waiting)());

class GUIInputTest : public KitTest {
protected:
    static constexpr int kWidth = 320, kHeight = 200;
    void SetUp() override;
    void TearDown() override;

    // Places the cursor in the default screen and runs one logic tick so widgets see it there.
    void moveCursor(float x, float y);
    // Pushes the event, takes it back through Main::update and hands it to each widget in turn,
    // keeping their results in lastResults. False when the event did not come back.
    bool send(SDL_Event event, std::initializer_list<Orvalith::Widget*> widgets);
    // The logic tick as the GUI manager hands it on.
    void tick(std::initializer_list<Orvalith::Widget*> widgets);
    // Everything that came out of Main::update since the last call, running it until the queue is
    // empty; widget events already read by send or moveCursor are included.
    std::vector<SeenEvent> takeEvents();
    // The widget events (kit type, codes 4, 8, 16) among them.
    std::vector<SeenEvent> takeWidgetEvents();

    // Events as SDL would deliver them, with window ID 0.
    static SDL_Event press(float x, float y, Uint8 button = SDL_BUTTON_LEFT);
    static SDL_Event release(float x, float y, Uint8 button = SDL_BUTTON_LEFT);
    static SDL_Event motion(float x, float y);
    static SDL_Event keyDown(SDL_Keycode key);
    static SDL_Event keyUp(SDL_Keycode key);
    static SDL_Event wheel(float y);
    static SDL_Event neutral();
    // The kit's logic tick, as the main loop sends it.
    static SDL_Event logicTick();
    // Text input; the text is kept alive by the harness until the test ends.
    SDL_Event textInput(const std::string& text);

    // A click: press and release at the same place, each handed to the widgets.
    bool click(float x, float y, std::initializer_list<Orvalith::Widget*> widgets);

    // Modifier keys held while later events are read (Ctrl for the clipboard shortcuts).
    void holdMods(SDL_Keymod mods) { SDL_SetModState(mods); }
    // Text input switched on for the screen's window just before send hands an event on (the
    // main loop itself stops it after an event the GUI did not take).
    bool textInputOn = false;

    // Clears the screen and reads a pixel of what the widgets drew since.
    void clearScreen(Uint8 r = 0, Uint8 g = 0, Uint8 b = 0);
    SDL_Color pixel(int x, int y) const { return readPixel(renderer, x, y); }

    Orvalith::Screen* screen = nullptr;
    SDL_Renderer* renderer = nullptr;
    int screenId = 0;
    std::vector<int> lastResults;

private:
    void record(const SDL_Event& e);
    std::vector<SeenEvent> seen;
    std::deque<std::string> texts;
    Uint64 sentCount = 0;
};

}  // namespace OrvalithTest
