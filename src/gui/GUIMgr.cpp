/*
 * Owns every panel, console and debug window, finds them by ID, passes SDL events to them and
 * draws them. One object table holds all three kinds, and a separate ID list for each kind gives
 * the order in which its objects are walked. An event goes to debug windows, then consoles, then
 * panels from front to back, and drawing runs the opposite way so that what is on top gets input
 * first. A close made while such a walk runs only takes the object out of the table, and the
 * memory is freed when the outermost pass ends. The default console is made in the constructor and
 * cannot be closed by ID. Built-in fonts and icons are loaded on first request and closed by the
 * destructor.
 */
#include "gui/GUIMgrPrivate.h"

#include <Orvalith/Config.h>
#include <Orvalith/Font.h>
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Types.h>

#include <SDL3/SDL.h>

#include <algorithm>

#include "core/BuiltinResources.h"
#include "core/LogPrivate.h"
#include "graphics/FontPrivate.h"
#include "graphics/ImagePrivate.h"
#include "gui/ConsolePrivate.h"
#include "gui/DebugWindowPrivate.h"
#include "gui/PanelPrivate.h"

namespace Orvalith {

namespace {

// The top byte of an ID is the kind and the low 24 bits are the number, so 0x44000002 is console
// number 2. The second argument of create is split the same way, with a version in place of the
// number.
constexpr uint32_t kKindMask = 0xFF000000;
constexpr uint32_t kPanelKind = 0x42000000;
constexpr uint32_t kConsoleKind = 0x44000000;
constexpr uint32_t kDebugWindowKind = 0x48000000;
// Console number 0. The constructor relies on the first console it creates getting this ID, and
// close refuses it.
constexpr uint32_t kDefaultConsoleId = 0x44000000;
// The one version create can build. A caller asks for it with 10 or with 0, and the object records
// 10 either way.
constexpr unsigned int kObjectVersion = 10;

const ManagerTraits kGUITraits = [] {
    ManagerTraits t{"GUIMgr",
                    "\n[GUI Manager] Info:\n",
                    "- There is not any GUI Object created.\n",
                    "\n[GUIMgr] Warning: couldn't create new GUI object '%s' as its name is already in use.\n",
                    "\n[GUIMgr] Warning: couldn't modify the GUI object name to '%s' as it is already in use.\n",
                    -511, -255, -253, -3};
    t.currentLine = "Current elements opened : % d\n";
    return t;
}();

uint32_t kindOf(uint32_t id) { return id & kKindMask; }

constexpr unsigned char kCursorGlyph = '_';

// A built-in resource of the font or image manager: the remembered one while it is still open,
// else loaded afresh from the data compiled into the kit (nothing remembered when that fails);
// prepare runs on a fresh load. A load refused for want of IDs (the manager's own, or the image
// manager's for the pixels every built-in resource has) is not tried again: none come back in
// this run, and every try would log the refusal anew, frame after frame.
template <class Manager, class Prepare>
int builtin(Manager* manager, int& remembered, const unsigned char* data, size_t size, const char* name,
            Prepare prepare) {
    // The kNoIdsLeft mark is tested before the lookup, so it is never passed to get as if it were
    // an ID.
    if (!manager || remembered == GUIMgr::PIMPL::kNoIdsLeft) return -1;
    // The ID is looked up again on each call because the resource may have been closed since; it
    // is then forgotten and loaded anew.
    if (remembered != -1 && manager->get(remembered)) return remembered;
    remembered = -1;
    const int id = manager->loadFromBuffer(data, static_cast<int>(size), name);
    if (id < 0) {
        ImageMgr* images = Main::Instance()->IImageMgr();
        // Any other failure leaves remembered at -1, so the next call tries the load again.
        if (!manager->impl()->idsLeft() || !images || !images->impl()->idsLeft())
            remembered = GUIMgr::PIMPL::kNoIdsLeft;
        return -1;
    }
    prepare(manager->get(id));
    remembered = id;
    return id;
}

int builtinFont(int& remembered, const unsigned char* data, size_t size, const char* name) {
    // The cursor glyph is set only on a fresh load, so a cursor the application sets later lasts
    // as long as the font stays open.
    return builtin(Main::Instance()->IFontMgr(), remembered, data, size, name,
                   [](Font* font) { font->setCursor(kCursorGlyph); });
}

int builtinImage(int& remembered, const unsigned char* data, size_t size, const char* name) {
    return builtin(Main::Instance()->IImageMgr(), remembered, data, size, name, [](Image*) {});
}

// The kit's own commands, on every console: null handlers run GUIMgr::cmdCon, GUIMgr::cmdDw and
// CursorMgr::cmdCur.
void registerKitCommands(Console& console) {
    console.addCmdHandler("con", "Console control commands", nullptr);
    console.addCmdHandler("dw", "Debug Window control commands", nullptr);
    console.addCmdHandler("cur", "Cursor control commands", nullptr);
    console.setCmdParams("con", {{"list", "usage: con list"}});
    console.setCmdParams("dw", {{"list", "usage: dw list"}});
    console.setCmdParams("cur", {{"focus", "usage: cur focus"},
                                 {"hide", "usage: cur hide"},
                                 {"hotspot", "usage: cur hotspot <id> <x> <y>  Special values: -1 for PH_CENTER, -2 for PH_SIZE"},
                                 {"list", "usage: cur list"},
                                 {"mouse", "usage: cur mouse"},
                                 {"pos", "usage: cur pos [x y [screen]]"},
                                 {"select", "usage: cur select <id>"},
                                 {"show", "usage: cur show"},
                                 {"status", "usage: cur status"}});
}

bool routedType(const SDL_Event& e) {
    switch (e.type) {
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_KEY_UP:
        case SDL_EVENT_TEXT_INPUT:
        case SDL_EVENT_MOUSE_MOTION:
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_BUTTON_UP:
        case SDL_EVENT_MOUSE_WHEEL:
            return true;
        default:
            // Of the library's own events only those with code EC_LOGIC reach the objects. For
            // everything else, SDL's window events included, GUIMgr::update returns 0 before
            // calling any object.
            return e.type == OV8_EVENT_TYPE && e.user.code == EC_LOGIC;
    }
}

// SDL_Event is a union, so the window ID must be read from the member that belongs to the event
// type. 0 means the event names no window.
SDL_WindowID windowOf(const SDL_Event& e) {
    switch (e.type) {
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_KEY_UP: return e.key.windowID;
        case SDL_EVENT_TEXT_INPUT: return e.text.windowID;
        case SDL_EVENT_MOUSE_MOTION: return e.motion.windowID;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_BUTTON_UP: return e.button.windowID;
        case SDL_EVENT_MOUSE_WHEEL: return e.wheel.windowID;
        default: return e.type == OV8_EVENT_TYPE ? e.user.windowID : 0;
    }
}

}  // namespace

// ---- Shared helpers of the GUI objects ---------------------------------------------------------------

namespace Internal {

// Null while Main has no GUI manager, so callers have to test the result.
GUIMgr::PIMPL* guiState() {
    GUIMgr* gui = Main::Instance()->IGUIMgr();
    return gui ? gui->impl() : nullptr;
}

// An unknown screen and one whose status is not 9 both give null; a caller cannot tell them apart
// here.
Screen* shownScreen(int screenId) {
    Screen* screen = Main::Instance()->IConfigMgr()->get(screenId);
    return screen && screen->status() == 9 ? screen : nullptr;
}

// An event that names no window belongs to every screen and gives false. One that does name a
// window gives true when the screen is unknown or has no window of its own, since it cannot match.
bool fromOtherWindow(const SDL_Event& event, int screenId) {
    const SDL_WindowID window = windowOf(event);
    if (window == 0) return false;
    Screen* screen = Main::Instance()->IConfigMgr()->get(screenId);
    SDL_Window* own = screen ? screen->getWindow() : nullptr;
    return !own || SDL_GetWindowID(own) != window;
}

// Returns -1 when the base widget's status is not 9, -1791 without a font and -1790 without a
// screen. From 0 up both outputs are set: 0 when the base widget rendered, 1 when its render
// returned something else. On -1 neither output has been touched, so callers must not read them.
int drawWindowFrame(Widget* base, int screenId, Font*& font, Screen*& screen) {
    if (base->status() != 9) return -1;
    Main* kit = Main::Instance();
    const int fontId = base->getFont(WS_NORMAL);
    // A widget with no font of its own (-1) borrows the built-in white one, which may be loaded at
    // this moment.
    font = kit->IFontMgr()->get(fontId == -1 ? kit->IGUIMgr()->getFontWhiteAA() : fontId);
    if (!font) return -1791;
    screen = kit->IConfigMgr()->get(screenId);
    if (!screen) return -1790;
    return base->render(screenId, -1) != 0 ? 1 : 0;
}

// Gives 0 when there is no manager, when the kind is unknown and when the object is no longer in
// the table.
int screenOfGUIObject(uint32_t id) {
    GUIMgr* gui = Main::Instance()->IGUIMgr();
    if (!gui) return 0;
    switch (kindOf(id)) {
        case kPanelKind:
            if (Panel* panel = gui->getPanel(static_cast<int>(id))) return panel->getScreen();
            break;
        case kConsoleKind:
            if (Console* console = gui->getConsole(static_cast<int>(id))) return console->impl()->screenId;
            break;
        case kDebugWindowKind:
            if (DebugWindow* window = gui->getDebugWindow(static_cast<int>(id))) return window->impl()->screen;
            break;
        default: break;
    }
    return 0;
}

}  // namespace Internal

// ---- Private part -------------------------------------------------------------------------------------

GUIMgr::PIMPL::PIMPL() : PIMPL_M(0, kGUITraits) {
    // This event replaces one that has already been taken: update hands it to the remaining
    // objects, so they still get their call but see no input. Being zeroed, it yields window 0 in
    // windowOf, so fromOtherWindow does not reject it.
    SDL_zero(neutralEvent);
    neutralEvent.type = GUI_NEUTRAL_EVENT_TYPE;
}

// Takes over the deletion of the object, which must already be out of the table. Each pointer may
// be handed in once only, as endPass deletes every entry.
void GUIMgr::PIMPL::retire(ObjectBase* object) { doomedObjects.push_back(object); }

void GUIMgr::PIMPL::retire(Widget* widget) { doomedWidgets.push_back(widget); }

// Passes can nest, and only the outermost one frees anything: with a depth of 2 the inner end
// leaves 1 and returns, and the outer end reaches 0 and deletes. Whatever the destructors retire
// lands in the emptied lists and is taken by the next round of the loop.
void GUIMgr::PIMPL::endPass() {
    if (--passDepth > 0) return;
    // Deleting may run code that closes more (a destructor), so take the lists first.
    while (!doomedObjects.empty() || !doomedWidgets.empty()) {
        Vector<ObjectBase*> objectsNow;
        Vector<Widget*> widgetsNow;
        objectsNow.swap(doomedObjects);
        widgetsNow.swap(doomedWidgets);
        for (Widget* w : widgetsNow) delete w;
        for (ObjectBase* o : objectsNow) delete o;
    }
}

// The remaining IDs keep their order, which matters for panelOrder because it runs from front to
// back. An ID that is not listed is ignored.
void GUIMgr::PIMPL::unlist(uint32_t id) {
    Vector<uint32_t>* list = nullptr;
    switch (kindOf(id)) {
        case kPanelKind: list = &panelOrder; break;
        case kConsoleKind: list = &consoles; break;
        case kDebugWindowKind: list = &debugWindows; break;
        default: return;
    }
    auto it = std::find(list->begin(), list->end(), id);
    if (it != list->end()) list->erase(it);
}

void GUIMgr::PIMPL::moveToFront(uint32_t id) {
    auto it = std::find(panelOrder.begin(), panelOrder.end(), id);
    if (it == panelOrder.end()) return;
    // Only the part up to the panel is rotated, so the others keep their order: moving C in A, B,
    // C, D gives C, A, B, D.
    std::rotate(panelOrder.begin(), it, it + 1);
}

// ---- Manager ------------------------------------------------------------------------------------------

GUIMgr::GUIMgr() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for GUIMgr allocation.");
    create("Orvalith VEZ Console", kConsoleKind);
    // If the console could not be created, the manager still works, but no console is set to
    // receive log lines.
    if (Console* console = getConsole(kDefaultConsoleId)) {
        console->baseWidget()->disable();
        // Log lines from any thread go straight to it, never through the object table.
        Internal::setLogConsole(console);
    }
}

GUIMgr::~GUIMgr() {
    pImpl->reportLeftovers(1, this);
    // Waits for a line being printed into the default console; later lines are dropped.
    Internal::setLogConsole(nullptr);
    // The built-in resources are the manager's own: they go with it, not as the application's
    // leftovers.
    if (FontMgr* fonts = Main::Instance()->IFontMgr())
        for (int id : {pImpl->fontWhiteAA, pImpl->fontBlack})
            if (id > 0) fonts->close(id);
    // The test for an ID above 0 passes over icons that were never loaded, which still hold -1.
    if (ImageMgr* images = Main::Instance()->IImageMgr())
        for (int id : {pImpl->iconInfo, pImpl->iconWarning, pImpl->iconQuestion, pImpl->iconError})
            if (id > 0) images->close(id);
    delete pImpl;
}

// Returns the new ID or a negative code. The three kind prefixes all leave the sign bit clear, so
// an ID is positive as an int and cannot be mistaken for an error.
int GUIMgr::create(const String& name, unsigned int kindAndVersion) {
    PIMPL& p = *pImpl;
    const uint32_t kind = kindAndVersion & kKindMask;
    const unsigned int version = kindAndVersion & ~kKindMask;
    String checked = name;
    if (PIMPL_M::checkString(checked, 64, false) != 0) return kGUITraits.invalidName;
    // The name is checked without regard to kind, so a panel and a console cannot share one.
    if (p.checkName(checked) != 0) return fail(kGUITraits.nameInUse, LL_WARNING, kGUITraits.createInUse, checked.c_str());
    // The kind is judged before the version: an unknown kind has no versions at all.
    if (kind != kPanelKind && kind != kConsoleKind && kind != kDebugWindowKind)
        return fail(-248, LL_WARNING, "\n[GUIMgr] Warning: requested object type '%d' has not a valid loader.\n",
                    static_cast<int>(kind));
    // Each kind has its own refusal code: 0x42000007 asks for panel version 7 and gets -254, while
    // 0x44000007 gets -252 for a console.
    if (version != 0 && version != kObjectVersion) {
        switch (kind) {
            case kPanelKind:
                return fail(-254, LL_WARNING, "\n[GUIMgr] Warning: requested panel version '%d' has not a valid loader.\n",
                            static_cast<int>(version));
            case kConsoleKind:
                return fail(-252, LL_CRITICAL, "\n[GUIMgr] Error: requested console version '%d' has not a valid loader.\n",
                            static_cast<int>(version));
            default:
                return fail(-250, LL_WARNING,
                            "\n[GUIMgr] Warning: requested debugwindow version '%d' has not a valid loader.\n",
                            static_cast<int>(version));
        }
    }
    // The ID-in-use code of each kind also refuses when no ID is left.
    const int taken = kind == kPanelKind ? -253 : kind == kConsoleKind ? -251 : -249;
    const uint32_t id = p.nextId(kind, checked);
    if (id == 0) return taken;
    ObjectBase* object = nullptr;
    switch (kind) {
        case kPanelKind: {
            Panel* panel = new (std::nothrow) Panel(id, checked);
            if (panel) panel->impl()->version = static_cast<int32_t>(kObjectVersion);
            object = panel;
            break;
        }
        case kConsoleKind: {
            Console* console = new (std::nothrow) Console(id, checked);
            if (console) {
                console->impl()->version = static_cast<int32_t>(kObjectVersion);
                // The commands are registered before insertObject makes the console reachable by
                // ID, so no lookup finds it without them.
                registerKitCommands(*console);
            }
            object = console;
            break;
        }
        default: {
            DebugWindow* window = new (std::nothrow) DebugWindow(id, checked);
            if (window) window->impl()->version = static_cast<int32_t>(kObjectVersion);
            object = window;
            break;
        }
    }
    // The order lists are extended only after the insert succeeds, so a refused object leaves no
    // ID behind in them.
    if (p.insertObject(id, object) < 0) return taken;
    switch (kind) {
        // A new panel joins at the end of panelOrder, which is the back: it is drawn first and
        // gets events last until it is pressed or given focus.
        case kPanelKind: p.panelOrder.push_back(id); break;
        case kConsoleKind: p.consoles.push_back(id); break;
        default: p.debugWindows.push_back(id); break;
    }
    return static_cast<int>(id);
}

// ID 0 closes everything except the default console and tells whether anything was closed. Any
// other ID gives false when it is unknown or names the default console.
bool GUIMgr::close(int id) {
    PIMPL& p = *pImpl;
    // During a pass the object may be in the middle of its own update or render, so it leaves the
    // table now and is deleted by endPass. Outside a pass it is erased at once. Both paths return
    // the iterator to continue from, which the loop below needs because the old one is no longer
    // valid.
    auto closeOne = [&p](UnorderedMap<uint32_t, ObjectBase*>::iterator it) {
        if (p.passDepth > 0) {
            ObjectBase* object = it->second;
            // Code that still holds a pointer to the panel can see from this flag that it has left
            // the table.
            if (kindOf(it->first) == kPanelKind) static_cast<Panel*>(object)->impl()->closed = true;
            p.retire(object);
            return p.detachObject(it);
        }
        return p.eraseObject(it);
    };
    if (id == 0) {
        bool closed = false;
        for (auto it = p.objects.begin(); it != p.objects.end();) {
            if (it->first == kDefaultConsoleId) {
                ++it;
                continue;
            }
            // Closing everything ignores each panel's loadCount, so the shared opens still
            // outstanding are all counted as closed here.
            p.sharedClosed = p.sharedOpened;
            it = closeOne(it);
            closed = true;
        }
        p.panelOrder.clear();
        p.debugWindows.clear();
        // The lists are reset as a whole instead of ID by ID. The default console is put back, and
        // the next line drops it again if it was never created.
        p.consoles.assign(1, kDefaultConsoleId);
        if (!p.objects.count(kDefaultConsoleId)) p.consoles.clear();
        return closed;
    }
    const uint32_t key = static_cast<uint32_t>(id);
    auto it = p.objects.find(key);
    if (it == p.objects.end() || key == kDefaultConsoleId) return false;
    if (kindOf(key) == kPanelKind) {
        Panel::PIMPL& panel = *static_cast<Panel*>(it->second)->impl();
        // loadCount holds the loads beyond the first. With a count of 2, two closes only lower it
        // and return true, and the third really closes the panel.
        if (panel.loadCount > 0) {
            --panel.loadCount;
            ++p.sharedClosed;
            return true;
        }
    }
    p.unlist(key);
    closeOne(it);
    return true;
}

int GUIMgr::getCount() const { return static_cast<int>(pImpl->objects.size()); }

// The name is judged before the ID, so a bad name on an unknown ID is reported as a name error.
int GUIMgr::setName(int id, const String& name) {
    PIMPL& p = *pImpl;
    String checked = name;
    if (PIMPL_M::checkString(checked, 64, false) != 0) return kGUITraits.invalidName;
    if (p.checkName(checked) != 0) return fail(kGUITraits.nameInUse, LL_WARNING, kGUITraits.renameInUse, checked.c_str());
    ObjectBase* object = p.find(id);
    if (!object) return -3;
    const uint32_t kind = kindOf(static_cast<uint32_t>(id));
    if (kind != kPanelKind && kind != kConsoleKind && kind != kDebugWindowKind) return -254;
    p.setObjectName(object, checked);
    return 0;
}

int GUIMgr::info(int arg) { return pImpl->dump(arg); }

Panel* GUIMgr::getPanel(int id) {
    // The table stores plain ObjectBase pointers for all three kinds, so this test of the ID is
    // what makes the cast below valid.
    if (kindOf(static_cast<uint32_t>(id)) != kPanelKind) return nullptr;
    return static_cast<Panel*>(pImpl->find(id));
}

Console* GUIMgr::getConsole(int id) {
    if (kindOf(static_cast<uint32_t>(id)) != kConsoleKind) return nullptr;
    return static_cast<Console*>(pImpl->find(id));
}

DebugWindow* GUIMgr::getDebugWindow(int id) {
    if (kindOf(static_cast<uint32_t>(id)) != kDebugWindowKind) return nullptr;
    return static_cast<DebugWindow*>(pImpl->find(id));
}

// ---- Routing, focus and drawing -----------------------------------------------------------------------

int GUIMgr::update(SDL_Event* event) {
    // The result is 1 when a console or a panel consumed the event, else 0. Debug windows can
    // block dragging for those after them but do not affect the result.
    PIMPL& p = *pImpl;
    if (!event || !routedType(*event)) return 0;
    // While this pass lives, close does not delete, so an object may close itself or another from
    // inside its own update.
    Internal::GUIPass pass;
    int dragAllowed = 1;
    SDL_Event* current = event;
    int result = 0;

    {
        // The walk uses a copy of each list because an update may create, close or reorder
        // objects. Every ID is looked up again before use, which skips those closed in the
        // meantime.
        Internal::BorrowedIds walk(p.spareIds);
        walk.ids.assign(p.debugWindows.begin(), p.debugWindows.end());
        for (uint32_t id : walk.ids) {
            DebugWindow* window = getDebugWindow(static_cast<int>(id));
            if (!window) continue;
            const int r = window->update(current, dragAllowed);
            // -1 has to be ruled out before the flags are tested, since all its bits are set and
            // it would pass as WU_INSIDE.
            if (r != -1 && (r & WU_INSIDE)) dragAllowed = 0;
        }
        walk.ids.assign(p.consoles.begin(), p.consoles.end());
        for (uint32_t id : walk.ids) {
            Console* console = getConsole(static_cast<int>(id));
            if (!console) continue;
            const int r = console->update(current, dragAllowed);
            if (r == -1) continue;
            if (r & WU_INSIDE) dragAllowed = 0;
            if (r & WU_CONSUMED) {
                result = 1;
                // Typed text goes to one place only; keys and the mouse go on to the others.
                if (event->type == SDL_EVENT_TEXT_INPUT) current = &p.neutralEvent;
            }
        }
    }

    Internal::BorrowedIds walk(p.spareIds);
    walk.ids.assign(p.panelOrder.begin(), p.panelOrder.end());
    // Expired panels are closed after the walk, in the order they asked; the list reuses the
    // front of the walk's own buffer, which the walk has passed by then.
    size_t closing = 0;
    // Stays true until a panel really answers. A panel that returns -1 or asks to be closed does
    // not count, so the next one is treated as the front panel.
    bool front = true;
    uint32_t pressed = 0;
    for (size_t i = 0; i < walk.ids.size(); ++i) {
        const uint32_t id = walk.ids[i];
        Panel* panel = getPanel(static_cast<int>(id));
        if (!panel) continue;
        const int r = panel->update(current, dragAllowed);
        // 2 is a request to be closed, not a set of flags, so it is handled before the flag tests.
        // At most one slot is written per panel visited, so IDs still to come are not overwritten.
        if (r == 2) {
            walk.ids[closing++] = id;
            continue;
        }
        if (r == -1) continue;
        if (r & WU_CONSUMED) result = 1;
        // A modal panel in front gets the real event and every panel behind it the neutral one,
        // wherever the mouse is. A modal panel further back is treated like any other.
        if (front && panel->type(-1, 0) == PT_MODAL) {
            front = false;
            current = &p.neutralEvent;
            continue;
        }
        // Only the first pressed panel counts, and it is moved after the walk: a press on B in A,
        // B, C gives B, A, C.
        if ((r & WU_PRESSED) && pressed == 0) pressed = id;
        front = false;
        // Panels behind this one get the neutral event, so a click does not go through to a panel
        // it covers.
        if (r & WU_INSIDE) current = &p.neutralEvent;
    }
    // This goes through close, so a panel loaded more than once gives up one load and stays open.
    for (size_t i = 0; i < closing; ++i) close(static_cast<int>(walk.ids[i]));
    // The pressed panel may have been closed by a later update or by the loop above, so it is
    // looked up again.
    if (pressed != 0 && getPanel(static_cast<int>(pressed))) p.moveToFront(pressed);
    return result;
}

int GUIMgr::render() {
    PIMPL& p = *pImpl;
    Internal::GUIPass pass;
    Internal::BorrowedIds walk(p.spareIds);
    // panelOrder runs from front to back, so it is walked in reverse to paint the front panel over
    // the others. Consoles and then debug windows follow on top, matching the order in which
    // update offers them events.
    walk.ids.assign(p.panelOrder.rbegin(), p.panelOrder.rend());
    for (uint32_t id : walk.ids)
        if (Panel* panel = getPanel(static_cast<int>(id))) panel->render();
    walk.ids.assign(p.consoles.begin(), p.consoles.end());
    for (uint32_t id : walk.ids)
        if (Console* console = getConsole(static_cast<int>(id))) console->render();
    walk.ids.assign(p.debugWindows.begin(), p.debugWindows.end());
    for (uint32_t id : walk.ids)
        if (DebugWindow* window = getDebugWindow(static_cast<int>(id))) window->render();
    return 0;
}

// Focus is not stored anywhere: it belongs to the first panel in panelOrder whose base widget has
// status 9. The result is -1 when there is none.
int GUIMgr::getPanelFocus() const {
    for (uint32_t id : pImpl->panelOrder) {
        ObjectBase* object = pImpl->find(static_cast<int>(id));
        if (object && static_cast<Panel*>(object)->baseWidget()->status() == 9) return static_cast<int>(id);
    }
    return -1;
}

int GUIMgr::setPanelFocus(int id) {
    Panel* panel = getPanel(id);
    // A panel with another status is refused, because getPanelFocus would pass over it even at the
    // front.
    if (!panel || panel->baseWidget()->status() != 9) return -1;
    pImpl->moveToFront(static_cast<uint32_t>(id));
    return 0;
}

// ---- Built-in resources -------------------------------------------------------------------------------

int GUIMgr::getFontWhiteAA() const {
    // The font is loaded on the first call and its ID kept in pImpl, which a const method may
    // still change. Callers get -1 when it cannot be loaded.
    return builtinFont(pImpl->fontWhiteAA, Resources::ov8_font_couriernew_10_white_AA,
                       Resources::ov8_font_couriernew_10_white_AA_size, "@ov8/font/CourierNew10WhiteAA");
}

int GUIMgr::getFontBlack() const {
    return builtinFont(pImpl->fontBlack, Resources::ov8_font_arial_12_black, Resources::ov8_font_arial_12_black_size,
                       "@ov8/font/Arial12Black");
}

int GUIMgr::getIconInfo() const {
    // Each resource has its own remembered ID, so a failure noted for one does not keep the others
    // from being tried.
    return builtinImage(pImpl->iconInfo, Resources::ov8_icon_info, Resources::ov8_icon_info_size,
                        "@ov8/image/IconInfo");
}

int GUIMgr::getIconWarning() const {
    return builtinImage(pImpl->iconWarning, Resources::ov8_icon_warning, Resources::ov8_icon_warning_size,
                        "@ov8/image/IconWarning");
}

int GUIMgr::getIconQuestion() const {
    return builtinImage(pImpl->iconQuestion, Resources::ov8_icon_question, Resources::ov8_icon_question_size,
                        "@ov8/image/IconQuestion");
}

int GUIMgr::getIconError() const {
    // A further built-in icon needs a remembered ID of its own and a place in the destructor's
    // list, or it would still be open after the manager is gone.
    return builtinImage(pImpl->iconError, Resources::ov8_icon_error, Resources::ov8_icon_error_size,
                        "@ov8/image/IconError");
}

}  // namespace Orvalith
