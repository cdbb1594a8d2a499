/*
 * Runs a panel: one frame widget plus children kept by ID, all created, updated, drawn and closed
 * through it. An event goes to the children first and to the frame last, so that a child under the
 * cursor can claim a drag before the frame moves; drawing goes the other way round, with the frame
 * at the back. Callbacks may close a child or the whole panel in the middle of a walk, so both
 * walks run inside a GUIPass over a copied list of IDs. The children map and the name index must
 * change together.
 */
#include "gui/PanelPrivate.h"

#include <Orvalith/Config.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Timer.h>

#include <SDL3/SDL.h>

#include "core/Internal.h"
#include "gui/GUIMgrPrivate.h"
#include "gui/WidgetPrivate.h"

namespace Orvalith {

namespace {

// type() raises a shorter time to live to this many milliseconds.
constexpr int64_t kMinimumTTL = 1000;

const char* typeWord(int type) {
    switch (type) {
        case PT_MODELESS: return "Modeless";
        case PT_MODAL: return "Modal";
        case PT_EPHEMERAL: return "Ephemeral";
        default: return "Unknown";
    }
}

}  // namespace

// Null has two meanings, no memory or a kind not listed here; createWidget() tells them apart by
// testing the kind again.
Widget* Panel::PIMPL::makeWidget(const String& name, int kind, uint32_t id, Panel* panel) const {
    switch (kind) {
        case WT_LABEL: return new (std::nothrow) WidgetLabel(id, name, panel);
        case WT_IMAGE: return new (std::nothrow) WidgetImage(id, name, panel);
        case WT_BUTTON: return new (std::nothrow) WidgetButton(id, name, panel);
        case WT_CHECKBOX: return new (std::nothrow) WidgetCheckBox(id, name, panel);
        case WT_PROGRESSBAR: return new (std::nothrow) WidgetProgressBar(id, name, panel);
        case WT_HSLIDER: return new (std::nothrow) WidgetHSlider(id, name, panel);
        case WT_VSLIDER: return new (std::nothrow) WidgetVSlider(id, name, panel);
        case WT_TEXTBOX: return new (std::nothrow) WidgetTextBox(id, name, panel);
        case WT_LISTBOX: return new (std::nothrow) WidgetListBox(id, name, panel);
        default: return nullptr;
    }
}

// The widget pointer and its name are taken before the iterator is erased. Inside a pass the
// widget may be the one whose callback is running, so its deletion waits until the pass is over.
void Panel::PIMPL::dropChild(Map<uint32_t, Widget*>::iterator it) {
    Widget* widget = it->second;
    names.erase(widget->getName());
    widgets.erase(it);
    GUIMgr::PIMPL* gui = Internal::guiState();
    if (gui && gui->passDepth > 0)
        gui->retire(widget);
    else
        delete widget;
}

Panel::Panel(unsigned int id, const String& name) : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for Panel allocation.");
    pImpl->id = id;
    pImpl->name = name;
    SDL_zero(pImpl->neutralEvent);
    pImpl->neutralEvent.type = GUI_NEUTRAL_EVENT_TYPE;
    // The frame carries the panel's ID but has no parent, so it never enters namingWidgets and
    // finds its screen through that ID.
    pImpl->baseWidget = new (std::nothrow) Widget(id, name, nullptr);
    if (!pImpl->baseWidget) Internal::fatalError("Out of memory for Panel allocation.");
}

Panel::~Panel() {
    // A widget the application made, or a child waiting for the end of a pass, outlives the panel
    // as a widget without a parent; the children deleted here need the list no more.
    for (Widget::PIMPL* widget : pImpl->namingWidgets) widget->parent = nullptr;
    pImpl->namingWidgets.clear();
    // The frame goes last: a panel loaded from an archive loads the frame's resources first, so a
    // child sharing one by name holds a child of the frame's, which must be closed before it.
    for (auto it = pImpl->widgets.rbegin(); it != pImpl->widgets.rend(); ++it) delete it->second;
    delete pImpl->baseWidget;
    delete pImpl;
}

Widget* Panel::baseWidget() { return pImpl->baseWidget; }

// Returns 0 or a negative code. Names are cut to 63 bytes before the duplicate test, so two names
// alike in their first 63 bytes collide. IDs count as unsigned: -1 becomes 0xFFFFFFFF and comes
// last in update and draw order.
int Panel::createWidget(const String& name, eWidgetType kind, int id) {
    PIMPL& p = *pImpl;
    String checked = name;
    if (checked.empty()) return -511;
    if (checked.size() > 63) checked.resize(63);
    const uint32_t key = static_cast<uint32_t>(id);
    // The name is judged before the ID.
    if (p.names.count(checked))
        return fail(-255, LL_WARNING, "\n[Panel] Warning: couldn't create new widget '%s': name is already in use.\n",
                        checked.c_str());
    if (p.widgets.count(key))
        return fail(-254, LL_WARNING, "\n[Panel] Warning: couldn't create new widget '%s': ID is already in use.\n",
                    checked.c_str());
    if (kind == 0) return -255;
    Widget* widget = p.makeWidget(checked, kind, key, this);
    if (!widget) {
        const bool known = kind == WT_LABEL || kind == WT_IMAGE || kind == WT_BUTTON || kind == WT_CHECKBOX ||
                           kind == WT_PROGRESSBAR || kind == WT_HSLIDER || kind == WT_VSLIDER ||
                           kind == WT_TEXTBOX || kind == WT_LISTBOX;
        if (known) Internal::fatalError("Out of memory for Widget allocation.");
        return -254;
    }
    // Kinds that only display stay without WF_EVENTS: their update() then reports WU_NOEVENTS,
    // which lets a drag pass through them to the frame.
    if (kind != WT_LABEL && kind != WT_IMAGE && kind != WT_PROGRESSBAR) widget->setFeatures(WF_EVENTS, true);
    widget->show();
    widget->setFeatures(WF_ENCLOSE, true);
    if (!p.widgets.emplace(key, widget).second) {
        delete widget;
        return -253;
    }
    p.names.emplace(checked, key);
    return 0;
}

Widget* Panel::getWidget(int id) {
    auto it = pImpl->widgets.find(static_cast<uint32_t>(id));
    return it == pImpl->widgets.end() ? nullptr : it->second;
}

// ID 0 stands for all children, so it cannot name a single one. An unknown ID gives -1791.
int Panel::closeWidget(int id) {
    PIMPL& p = *pImpl;
    if (id == 0) {
        while (!p.widgets.empty()) p.dropChild(p.widgets.begin());
        return 0;
    }
    auto it = p.widgets.find(static_cast<uint32_t>(id));
    if (it == p.widgets.end()) return -1791;
    p.dropChild(it);
    return 0;
}

// -1 only asks for the current type. The ttl counts for PT_EPHEMERAL alone and has a lower bound:
// 300 becomes 1000, 5000 stays.
int Panel::type(int panelType, int ttl) {
    PIMPL& p = *pImpl;
    if (panelType == -1) return p.type;
    p.type = panelType;
    if (panelType == PT_EPHEMERAL) p.ttl = ttl > kMinimumTTL ? ttl : kMinimumTTL;
    return 0;
}

// Only the form of the ID is checked; the screen itself may be absent, and update() then leaves
// the children alone.
int Panel::attachTo(int screenId) {
    if (!Internal::validScreenId(screenId)) return -1;
    pImpl->screen = screenId;
    return 0;
}

int Panel::getScreen() const { return pImpl->screen; }

// Returns -1 when the panel is not shown or was closed on the way, 2 once an expired ephemeral
// panel is fully hidden, and otherwise WU_ bits.
int Panel::update(SDL_Event* event, int dragAllowed) {
    PIMPL& p = *pImpl;
    Widget* base = p.baseWidget;
    if (base->status() != 9)
        return base->status() == 5 && p.type == PT_EPHEMERAL && p.expired ? 2 : -1;
    // The clock starts at the first update while shown: with a ttl of 1000 and that update at tick
    // 5000, hide() is tried from tick 6000 on. A frame fading out still counts as shown, so
    // expired keeps the clock from starting again.
    if (p.type == PT_EPHEMERAL && !p.expired) {
        const uint64_t now = Main::Instance()->ITimer()->getTicksNow();
        if (p.ttlStart == 0) {
            p.ttlStart = now;
        } else if (now >= p.ttlStart + static_cast<uint64_t>(p.ttl) && base->hide() == 0) {
            // A frame still fading in refuses to hide: a time to live shorter than the fade (one
            // read from an archive) is tried again at the next update instead of never ending.
            p.expired = true;
            p.ttlStart = 0;
        }
    }
    if (!Internal::shownScreen(p.screen)) return 0;
    if (Internal::fromOtherWindow(*event, p.screen)) event = &p.neutralEvent;

    Internal::GUIPass pass;
    int consumed = 0;
    {
        // Callbacks may close children: walk a copy of the IDs and look each one up again.
        Internal::BorrowedIds walk(p.spareIds);
        for (const auto& child : p.widgets) walk.ids.push_back(child.first);
        for (uint32_t id : walk.ids) {
            if (p.closed) return -1;
            auto it = p.widgets.find(id);
            if (it == p.widgets.end()) continue;
            Widget* child = it->second;
            const int r = child->update(event, dragAllowed);
            if (r == -1) continue;
            if (r & WU_CONSUMED) consumed = WU_CONSUMED;
            // A child without events blocks further dragging only when it is dragged itself; one
            // with events blocks it for later children and the frame as soon as the cursor is
            // inside.
            if (r & WU_NOEVENTS) {
                if (r & WU_DRAGGED) dragAllowed = 0;
            } else if (r & WU_INSIDE) {
                dragAllowed = 0;
            }
            // The pointer still holds if the child's own callback closed it, since the pass puts
            // off the deletion.
            if (r & WU_RADIO) child->setValue(1);
        }
    }
    if (p.closed) return -1;
    const int b = base->update(event, dragAllowed);
    // Children's screen positions derive from the frame's, so they are worked out again here;
    // otherwise the next render would draw them at the old place.
    if (b != -1 && (b & WU_DRAGGED))
        for (const auto& child : p.widgets) child.second->impl()->updateRenderCoords();
    if (b == -1) return consumed;
    return consumed | (b & WU_PRESSED) | (b & WU_INSIDE);
}

// Children are drawn only when the frame was. While the frame fades, its current alpha is handed
// down so that they fade along with it.
int Panel::render() {
    PIMPL& p = *pImpl;
    Widget* base = p.baseWidget;
    if (base->render(p.screen, -1) != 0) return 0;
    const Widget::PIMPL& b = *base->impl();
    const int alpha = b.fading() ? b.fadeAlpha : -1;
    Internal::GUIPass pass;
    Internal::BorrowedIds walk(p.spareIds);
    for (const auto& child : p.widgets) walk.ids.push_back(child.first);
    for (uint32_t id : walk.ids) {
        if (p.closed) break;
        auto it = p.widgets.find(id);
        if (it != p.widgets.end()) it->second->render(p.screen, alpha);
    }
    return 0;
}

// With id -1 it returns the ID of the checked box in the group, or 0 when there is none. Any other
// id checks that box and clears the rest: for boxes 5, 6 and 7, id 6 leaves 0, 1, 0. An id outside
// the group clears them all.
int Panel::wgCBGroup(int group, int id) {
    PIMPL& p = *pImpl;
    if (p.widgets.empty()) return 0;
    for (const auto& child : p.widgets) {
        Widget* w = child.second;
        // The kind is tested first because other widgets may answer getGroup() with -1, which
        // would match a group of -1.
        if (w->impl()->type != WT_CHECKBOX || w->getGroup() != group) continue;
        if (id == -1) {
            if (w->impl()->value == 1) return static_cast<int>(child.first);
        } else {
            w->impl()->value = static_cast<int>(child.first) == id ? 1 : 0;
        }
    }
    return 0;
}

int Panel::info(int) {
    const PIMPL& p = *pImpl;
    Log* log = defaultLog();
    if (!log) return 1;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Panel id %#6x '%s': \n", p.id, p.name.c_str());
    log->pushIndent(2);
    char type[48];
    if (p.type == PT_EPHEMERAL)
        snprintf(type, sizeof type, "Ephemeral (TTL %dms)", static_cast<int>(p.ttl));
    else
        snprintf(type, sizeof type, "%s", typeWord(p.type));
    Screen* screen = Main::Instance()->IConfigMgr()->get(p.screen);
    // loadCount holds only the extra holders, hence the 1 added for the first.
    log->msg(LL_INFO, "RefCount: %d - %s - Attached to screen %#6x '%s'\n", p.loadCount + 1, type,
             static_cast<unsigned int>(p.screen), screen ? screen->getName().c_str() : "no screen");
    p.baseWidget->info(1);
    for (const auto& child : p.widgets) child.second->info(1);
    log->popIndent();
    return 1;
}

const String& Panel::getName() const { return pImpl->name; }

int Panel::getID() const { return static_cast<int>(pImpl->id); }

}  // namespace Orvalith
