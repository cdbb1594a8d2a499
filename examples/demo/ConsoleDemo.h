#pragma once
// The demo's console: the default console, opened and closed with the grave key (`), where the
// demo's own command "demo" joins the kit's commands with its words for Tab completion. Run
// headless, the demo opens the console itself and types a few commands into it, and closes it
// again before the last frame, which then shows the game world.

#include <Orvalith.h>

class ConsoleDemo {
public:
    // Registers the command, which reports the two counters (they must outlive it); with headless
    // true the demo presses the grave key itself and places the mouse over the console. False
    // when there is no console.
    bool build(bool headless, const int* frames, const int* logicSteps);
    // One logic step: headless, the commands are typed once the console has seen the mouse.
    void step();
    // Closes the console window at once, without its fade.
    void closeWindow();
    // How often the command "demo" ran.
    int demoCommandRuns() const;

private:
    Orvalith::Console* console = nullptr;
    bool typing = false;
};
