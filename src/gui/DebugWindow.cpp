/*
 * Shows named int and float values as text lines in a small draggable window. The caller registers
 * pointers with addWatch, and the values behind them are read only when update finds the refresh
 * interval over and rebuilds the text. render draws that stored text, so the values on screen may
 * be up to an interval old and the list stays empty until the first refresh. Position, dragging
 * and frame belong to an owned base widget, which update and render both go through.
 */
#include <Orvalith/Config.h>
#include <Orvalith/Font.h>
#include <Orvalith/GUI.h>
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Timer.h>

#include <SDL3/SDL.h>

#include <cstdio>

#include "core/Internal.h"
#include "gui/DebugWindowPrivate.h"
#include "gui/GUIMgrPrivate.h"
#include "gui/WidgetPrivate.h"

namespace Orvalith {

namespace {
constexpr int kLineSize = 128;  // a watch line holds at most 127 characters
}

void DebugWindow::PIMPL::refreshLines() {
    // Follows watches added or removed since the last refresh; until then a removed watch's line
    // is still drawn.
    lines.resize(watches.size());
    char text[kLineSize];
    for (size_t i = 0; i < watches.size(); ++i) {
        formatWatch(watches[i], text, sizeof text);
        lines[i].assign(text);
    }
}

// With neither pointer set the last branch would read through null; addWatch keeps such a watch
// out. A watch "hp" holding 7 and 1.5 gives "hp 7 1.50".
void DebugWindow::PIMPL::formatWatch(const sWatch& w, char* out, size_t size) {
    if (w.intValue && w.floatValue)
        snprintf(out, size, "%s %d %.2f", w.name.c_str(), *w.intValue, static_cast<double>(*w.floatValue));
    else if (w.intValue)
        snprintf(out, size, "%s %d", w.name.c_str(), *w.intValue);
    else
        snprintf(out, size, "%s %.2f", w.name.c_str(), static_cast<double>(*w.floatValue));
}

DebugWindow::DebugWindow(unsigned int id, const String& name) : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for DebugWindow allocation.");
    PIMPL& p = *pImpl;
    p.id = id;
    p.name = name;
    SDL_zero(p.neutralEvent);
    p.neutralEvent.type = GUI_NEUTRAL_EVENT_TYPE;
    Widget* base = p.baseWidget = new (std::nothrow) Widget(id, name, nullptr);
    if (!base) Internal::fatalError("Out of memory for DebugWindow allocation.");
    // A translucent green window dragged by the mouse, its name as the title.
    base->setFeatures(WF_DRAGDROP | WF_BGFIT, true);
    base->setSize(132, 160);
    base->setAlphaMod(128);
    base->setText(name, {0.0f, PH_CENTER}, {2.0f, PH_TOP});
    base->setBgColor(0, 200, 0, -1);
    base->setBorderColor(0, 255, 0, 255, -1);
}

// The widget goes first, since its pointer is stored in the object deleted after it.
DebugWindow::~DebugWindow() {
    delete pImpl->baseWidget;
    delete pImpl;
}

Widget* DebugWindow::baseWidget() { return pImpl->baseWidget; }

int DebugWindow::attachTo(int screenId) {
    if (!Internal::validScreenId(screenId)) return -1;
    pImpl->screen = screenId;
    return 0;
}

// An interval of 0 is accepted and rebuilds the text on each update that reaches the timer check.
int DebugWindow::setRefreshInterval(int ms) {
    if (ms < 0) return -511;
    pImpl->refreshInterval = ms;
    return 0;
}

int DebugWindow::getRefreshInterval() const { return static_cast<int>(pImpl->refreshInterval); }

// Only the pointers are kept, so both variables must outlive the watch. At least one must be
// non-null, and a name already in use is refused, which lets removeWatch stop at its first match.
int DebugWindow::addWatch(const String& name, int* intValue, float* floatValue) {
    PIMPL& p = *pImpl;
    if (p.baseWidget->status() == 0) return 0;
    if (name.empty()) return -511;
    if (!intValue && !floatValue) return -510;
    for (const PIMPL::sWatch& w : p.watches)
        if (w.name == name) return -255;
    p.watches.push_back(PIMPL::sWatch{name, intValue, floatValue});
    return 0;
}

int DebugWindow::removeWatch(const String& name) {
    PIMPL& p = *pImpl;
    if (p.baseWidget->status() == 0) return 0;
    if (name.empty()) return -511;
    for (auto it = p.watches.begin(); it != p.watches.end(); ++it) {
        if (it->name != name) continue;
        p.watches.erase(it);
        return 0;
    }
    return -1;
}

int DebugWindow::update(SDL_Event* event, int dragAllowed) {
    PIMPL& p = *pImpl;
    if (p.baseWidget->status() != 9) return -1;
    if (!Internal::shownScreen(p.screen)) return 0;
    // The widget still gets its update, but with a neutral event in place of input meant for
    // another window.
    if (Internal::fromOtherWindow(*event, p.screen)) event = &p.neutralEvent;
    const int r = p.baseWidget->update(event, dragAllowed);
    const uint64_t now = Main::Instance()->ITimer()->getTicksNow();
    if (p.lastRefresh == 0) p.lastRefresh = now;
    p.now = now;
    // With an interval of 500 started at 1000, the first update at 1500 or later rebuilds the
    // text. The zero stored then makes the following update, say at 1516, start the next interval,
    // so time between updates adds to the period.
    if (static_cast<int64_t>(p.now - p.lastRefresh) >= p.refreshInterval) {
        p.lastRefresh = 0;
        p.refreshLines();
    }
    return r & (WU_INSIDE | WU_PRESSED);
}

int DebugWindow::render() {
    PIMPL& p = *pImpl;
    Widget* base = p.baseWidget;
    Font* font = nullptr;
    Screen* screen = nullptr;
    const int frame = Internal::drawWindowFrame(base, p.screen, font, screen);
    // A result of 1 ends the drawing without being an error, so the caller sees 0; other non-zero
    // codes pass through.
    if (frame != 0) return frame == 1 ? 0 : frame;
    const Widget::PIMPL& b = *base->impl();
    const int h = font->getHeight();
    const int left = b.screenX + b.marginLeft;
    // The text starts 5 pixels below the title line. With height 160, margins of 4 and a font
    // height of 12, the clip area is 160 - 4 - 4 - 12 - 5 = 135 high.
    const int top = b.screenY + b.marginTop + h + 5;
    // The lines stay inside the frame: the clip ends at the bottom margin.
    SDL_Rect area{left, top, b.width - b.marginLeft - b.marginRight, b.screenY + b.height - b.marginBottom - top};
    // A window too small for text leaves before the screen's clip is touched, so nothing needs
    // restoring.
    if (area.w <= 0 || area.h <= 0) return 0;
    SDL_Rect saved{0, 0, 0, 0};
    const bool clipped = screen->getClipRect(&saved);
    screen->setClipRect(&area);
    {
        Widget::PIMPL::AlphaScope scope(font->getImage(), b.fading() ? b.fadeAlpha : b.alpha);
        int y = top;
        for (const String& line : p.lines) {
            // Later lines lie lower still, so the loop can end here; a line crossing the bottom
            // margin is cut by the clip.
            if (y >= b.screenY + b.height) break;
            font->setPosition({static_cast<float>(left), PH_NONE}, {static_cast<float>(y), PH_NONE});
            font->render(line, 0, -1, p.screen);
            y += h;
        }
    }
    // Puts back the caller's clip, or removes clipping if none was set before.
    screen->setClipRect(clipped ? &saved : nullptr);
    return 0;
}

int DebugWindow::info(int) {
    const PIMPL& p = *pImpl;
    Log* log = defaultLog();
    if (!log) return 1;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- DebugWindow id %#6x '%s': \n", p.id, p.name.c_str());
    log->pushIndent(2);
    log->msg(LL_INFO, "Number of watches: %d - Refresh interval: %dms\n", static_cast<int>(p.watches.size()),
             static_cast<int>(p.refreshInterval));
    p.baseWidget->info(1);
    log->popIndent();
    return 1;
}

const String& DebugWindow::getName() const { return pImpl->name; }

int DebugWindow::getID() const { return static_cast<int>(pImpl->id); }

}  // namespace Orvalith
