#pragma once
// The demo's greeting: a message box that shows for a few seconds at start and then fades away
// by itself while the demo runs on underneath.

#include <Orvalith.h>

class WelcomeBox {
public:
    // Shows the greeting on the default screen; the demo does not wait for it.
    void show() {
        using namespace Orvalith;
        Main* kit = Main::Instance();
        kit->ITool()->messageBox("Orvalith demo",
                                 "Welcome to the Orvalith demo.\n"
                                 "Drag the widget panel around, and press the grave key (`)\n"
                                 "to open the console.",
                                 MBB_OK, MBT_INFORMATION, 4000, -1, 0);
        // The box comes to the front: that is how its panel is found again.
        GUIMgr* gui = kit->IGUIMgr();
        const int front = gui->getPanelFocus();
        Panel* box = gui->getPanel(front);
        panel = box && box->getName().rfind("messageBox", 0) == 0 ? front : -1;
    }
    // A run shorter than the greeting closes it; once the GUI has closed it, nothing is left.
    void close() {
        if (panel > 0 && Orvalith::Main::isInit()) Orvalith::Main::Instance()->IGUIMgr()->close(panel);
        panel = -1;
    }
    ~WelcomeBox() { close(); }

private:
    int panel = -1;
};
