#pragma once
#include <Orvalith/GUI.h>

#include <SDL3/SDL_events.h>

#include "core/FacadeState.h"
#include "core/ObjectModel.h"

namespace Orvalith {

class Font;
class Screen;

class GUIMgr::PIMPL : public PIMPL_M {
public:
    PIMPL();

    // The built-in resources' IDs; -1 until first requested, kNoIdsLeft once their manager
    // refused to load one for want of IDs.
    static constexpr int kNoIdsLeft = -2;
    int fontWhiteAA = -1;
    int fontBlack = -1;
    int iconInfo = -1;
    int iconWarning = -1;
    int iconQuestion = -1;
    int iconError = -1;
    SDL_Event neutralEvent;
    // Open panels in z-order, front first.
    Vector<uint32_t> panelOrder;
    // Open consoles and debug windows in creation order (IDs only grow, so ascending), kept so
    // that a routed event never walks the whole object table.
    Vector<uint32_t> consoles;
    Vector<uint32_t> debugWindows;

    // Code run inside a pass (widget callbacks, command handlers) may close anything. While a pass
    // runs, what is closed leaves every lookup at once and is deleted when the outermost pass ends.
    int passDepth = 0;
    Vector<ObjectBase*> doomedObjects;
    Vector<Widget*> doomedWidgets;
    // A buffer lent to one walk at a time; a walk started inside another gets a fresh one.
    Vector<uint32_t> spareIds;

    void retire(ObjectBase* object);
    void retire(Widget* widget);
    void endPass();
    // Removes an ID from panelOrder, consoles or debugWindows, as its kind says.
    void unlist(uint32_t id);
    void moveToFront(uint32_t id);
};

namespace Internal {

// The GUI manager's private part, or null before the facade made it or after it went.
GUIMgr::PIMPL* guiState();

// Marks a GUI pass (an update or render walk) for as long as it lives.
class GUIPass {
public:
    GUIPass() : gui(guiState()) {
        if (gui) ++gui->passDepth;
    }
    ~GUIPass() {
        if (gui) gui->endPass();
    }
    GUIPass(const GUIPass&) = delete;
    GUIPass& operator=(const GUIPass&) = delete;

private:
    KitPass kitPass;  // widget callbacks and command handlers run inside
    GUIMgr::PIMPL* gui;
};

// Takes a spare ID buffer for a walk and gives it back afterwards.
class BorrowedIds {
public:
    explicit BorrowedIds(Vector<uint32_t>& spare) : spare(spare) {
        ids.swap(spare);
        ids.clear();
    }
    ~BorrowedIds() { spare.swap(ids); }
    BorrowedIds(const BorrowedIds&) = delete;
    BorrowedIds& operator=(const BorrowedIds&) = delete;
    Vector<uint32_t> ids;

private:
    Vector<uint32_t>& spare;
};

// Whether an event comes from another window than the screen's (window ID 0, a logic tick, comes
// from every window); such events reach GUI objects as the neutral event.
bool fromOtherWindow(const SDL_Event& event, int screenId);
// The screen when it exists and is shown, else null.
Screen* shownScreen(int screenId);
// 0 or a screen-range ID.
inline bool validScreenId(int id) { return id == 0 || (static_cast<uint32_t>(id) & 0xFF000000u) == 0x04000000u; }
// The frame of a console or debug window drawn on its screen, with the font its text uses (the
// base widget's normal one, else the built-in white font). 0 with font and screen set: the text
// is to be drawn; 1: the frame drew nothing, nor is the text drawn; -1 not shown; -1791 no font;
// -1790 no such screen.
int drawWindowFrame(Widget* base, int screenId, Font*& font, Screen*& screen);
// The screen of the panel, console or debug window with that ID; 0 when there is none.
int screenOfGUIObject(uint32_t id);

}  // namespace Internal

}  // namespace Orvalith
