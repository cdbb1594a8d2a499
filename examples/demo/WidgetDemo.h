#pragma once
// The demo's GUI: a panel the mouse can drag, holding one widget of every kind (a title, the
// information icon, a button, a check box, two radio buttons, a progress bar counting logic steps,
// two sliders, a text box and a list box), and a debug window watching the demo's frame and
// logic-step counters live. The GUI manager routes the events to them and draws them.

#include <Orvalith.h>

class WidgetDemo {
public:
    // Makes the panel near the bottom of a screen of that height and the debug window, which
    // watches the two counters (they must outlive it); false when something failed.
    bool build(int screenHeight, int* frames, int* logicSteps);
    // One logic step: the progress bar fills by one cell, and starts again once full.
    void step();
    // Hides the panel, so that the scene under it shows.
    void hidePanel();
    void close();
    ~WidgetDemo() { close(); }

private:
    int panel = -1;
    int watcher = -1;
    int steps = 0;
};
