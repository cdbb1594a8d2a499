#pragma once
// The demo's row of widgets along the bottom of the screen: a button, a check box, a progress bar
// counting logic steps and a slider. Until panels hold them, the demo hands them its events and
// logic ticks and draws them itself.

#include <Orvalith.h>

class WidgetDemo {
public:
    // Makes the widgets along the bottom of a screen of that height; false when something failed.
    bool build(int screenHeight);
    // Hands one event (an SDL event or a logic tick) to every widget.
    void update(SDL_Event* event);
    // One logic step: the progress bar fills by one cell, and starts again once full.
    void step();
    // Draws the row on the default screen.
    void render();
    void close();
    ~WidgetDemo() { close(); }

private:
    Orvalith::WidgetButton* button = nullptr;
    Orvalith::WidgetCheckBox* check = nullptr;
    Orvalith::WidgetProgressBar* progress = nullptr;
    Orvalith::WidgetHSlider* slider = nullptr;
    int steps = 0;
};
