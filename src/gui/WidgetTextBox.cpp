/*
 * Keeps editable text as a list of lines with a one-based cursor line and column, and turns key
 * presses, typed text, clicks and wheel turns into edits, cursor moves and scrolling. update()
 * clamps the cursor, handles one event, clamps again and then copies the cursor into the draw
 * fields that render() works from. Line height and the number of visible lines come from
 * calcVars(), so the setters for size, margins, font and text run it after their change. The
 * methods that change text leave it as it is while the widget is disabled. A box without the
 * multiline flag reads and writes just the first line.
 */
#include <Orvalith/Config.h>
#include <Orvalith/Font.h>
#include <Orvalith/Main.h>
#include <Orvalith/Timer.h>

#include <SDL3/SDL.h>

#include "gui/TextStep.h"
#include "gui/GUIMgrPrivate.h"
#include "gui/WidgetPrivate.h"

namespace Orvalith {

namespace {

using Internal::nextChar;
using Internal::prevChar;

const uint8_t kTextBoxColours[5][3] = {{200, 200, 195}, {190, 190, 190}, {190, 190, 190}, {116, 194, 116}, {198, 197, 201}};

bool multiline(const Widget::PIMPL& p) { return p.has(WF_TEXTBOX_MULTILINE); }
bool disabled(const Widget::PIMPL& p) { return p.status == Widget::PIMPL::kDisabled; }

}  // namespace

void WidgetTextBox::PIMPL::calcVars(const Widget::PIMPL& p) { p.lineMetrics(lineHeight, visibleLines); }

void WidgetTextBox::PIMPL::clampCursor() {
    if (lines.empty()) lines.emplace_back();
    line = SDL_clamp(line, 1, count());
    const int end = static_cast<int>(current().size()) + 1;
    column = SDL_clamp(column, 1, end);
}

void WidgetTextBox::PIMPL::follow() {
    if (visibleLines <= 0) return;
    if (scroll + visibleLines < drawLine)
        scroll = drawLine - visibleLines;
    else if (scroll >= drawLine)
        scroll = drawLine - 1;
}

// Uses column - 1 directly as the insertion offset, so the cursor must already be clamped. Both
// callers rule out a null text beforehand.
void WidgetTextBox::PIMPL::insertAtCursor(const char* text) {
    const size_t length = SDL_strlen(text);
    current().insert(static_cast<size_t>(column - 1), text, length);
    column += static_cast<int32_t>(length);
}

// One key press over the box; true when it was handled (whether or not it changed anything).
bool WidgetTextBox::PIMPL::key(const Widget::PIMPL& p, const SDL_KeyboardEvent& event, bool& followCursor) {
    // This refers to an element of lines, so it must not be used once an insert or erase on lines
    // has moved the elements.
    String& text = current();
    const size_t at = static_cast<size_t>(column - 1);
    followCursor = true;
    switch (event.key) {
        case SDLK_HOME: column = 1; return true;
        case SDLK_END: column = static_cast<int32_t>(text.size()) + 1; return true;
        case SDLK_RIGHT:
            if (at < text.size()) column = static_cast<int32_t>(nextChar(text, at)) + 1;
            return true;
        case SDLK_LEFT:
            if (at > 0) column = static_cast<int32_t>(prevChar(text, at)) + 1;
            return true;
        case SDLK_DOWN:
            if (line < count()) ++line;
            return true;
        case SDLK_UP:
            if (line >= 2) --line;
            return true;
        // Paging moves the window and leaves the cursor where it is. Following the cursor would
        // pull the window straight back, so it is switched off.
        case SDLK_PAGEUP:
            followCursor = false;
            scroll = 0;
            return true;
        case SDLK_PAGEDOWN:
            followCursor = false;
            scroll = SDL_max(0, count() - visibleLines);
            return true;
        default: break;
    }
    followCursor = false;
    // The navigation keys have returned by now, so a read-only box still moves its cursor and
    // pages; everything below is cut off for it.
    if (p.has(WF_TEXTBOX_READONLY)) return true;
    switch (event.key) {
        case SDLK_DELETE:
            followCursor = true;
            if (at < text.size()) {
                text.erase(at, nextChar(text, at) - at);
            } else if (line < count()) {
                // At the end of a line, Delete joins the next one to it. As line is one-based,
                // lines[line] is the line after the cursor's, and it has to be copied before it is
                // erased.
                text += lines[static_cast<size_t>(line)];
                lines.erase(lines.begin() + line);
            }
            return true;
        case SDLK_BACKSPACE:
            followCursor = true;
            if (at > 0) {
                const size_t from = prevChar(text, at);
                text.erase(from, at - from);
                column = static_cast<int32_t>(from) + 1;
            } else if (line >= 2) {
                String& previous = lines[static_cast<size_t>(line - 2)];
                // The column is taken before the append, so the cursor ends at the seam: joining
                // "cd" to "ab" leaves it at column 3. The append must also come before the erase,
                // which removes the line that text refers to.
                column = static_cast<int32_t>(previous.size()) + 1;
                previous += text;
                lines.erase(lines.begin() + (line - 1));
                --line;
            }
            return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            // In a single-line box Return counts as handled but changes nothing.
            if (!multiline(p)) return true;
            followCursor = true;
            {
                // The tail is cut off before the insert, because growing lines may move its
                // elements and leave text dangling. Splitting "abcd" at column 3 leaves "ab" and
                // puts "cd" on the next line.
                String tail = text.substr(at);
                text.erase(at);
                lines.insert(lines.begin() + line, tail);
            }
            ++line;
            column = 1;
            return true;
        default: break;
    }
    // Plain character keys end here with no effect; the characters themselves arrive through
    // SDL_EVENT_TEXT_INPUT in update().
    if (!(SDL_GetModState() & (SDL_KMOD_LCTRL | SDL_KMOD_RCTRL))) return true;
    if (event.key == SDLK_C) {
        // There is no selection, so the whole line under the cursor is copied.
        SDL_SetClipboardText(text.c_str());
    } else if (event.key == SDLK_V) {
        char* clip = SDL_GetClipboardText();
        if (clip) {
            insertAtCursor(clip);
            SDL_free(clip);
            followCursor = true;
        }
    }
    return true;
}

WidgetTextBox::WidgetTextBox(unsigned int id, const String& name, Panel* parent)
    : Widget(id, name, parent), own(new (std::nothrow) PIMPL()) {
    // The allocation does not throw, so running out of memory shows up as null and has to be
    // caught before own is used below.
    if (!own) Internal::fatalError("Out of memory for WidgetTextBox allocation.");
    Widget::PIMPL& p = *impl();
    p.type = WT_TEXTBOX;
    p.textWidth = p.width;
    p.textHeight = p.height;
    p.setSkinColours(kTextBoxColours, 29, 82, 129, 255);
    for (auto& skin : p.skins) skin.borderCorner = 2;
    own->lines.push_back(Widget::PIMPL::idText("TextBox_0x", p.id));
}

WidgetTextBox::~WidgetTextBox() { delete own; }

int WidgetTextBox::info(int flag) {
    const PIMPL& t = *own;
    return Widget::PIMPL::kindInfo(*this, flag, "- TextBox id %#4x '%s':\n", [&t](Log* log, const Widget::PIMPL& p) {
        log->msg(LL_INFO, "Margins (top %d - left %d - bottom %d - right %d)\n", p.marginTop, p.marginLeft,
                 p.marginBottom, p.marginRight);
        log->msg(LL_INFO, "Text lines %d - Cursor (%d,%d) - Multiline %s - ReadOnly %s\n", t.count(), t.line, t.column,
                 multiline(p) ? "Yes" : "No", p.has(WF_TEXTBOX_READONLY) ? "Yes" : "No");
        for (const String& line : t.lines) log->msg(LL_INFO, "'%s'\n", line.c_str());
    });
}

int WidgetTextBox::setSize(int width, int height) {
    Widget::setSize(width, height);
    // The text area takes the size the base class stored, not the arguments, so it agrees with the
    // widget whatever the base made of them.
    Widget::PIMPL& p = *impl();
    p.textWidth = p.width;
    p.textHeight = p.height;
    own->calcVars(p);
    return 0;
}

int WidgetTextBox::setMargin(int top, int right, int bottom, int left) {
    Widget::setMargin(top, right, bottom, left);
    own->calcVars(*impl());
    return 0;
}

int WidgetTextBox::setFont(int fontId, int state) {
    Widget::setFont(fontId, state);
    own->calcVars(*impl());
    return 0;
}

int WidgetTextBox::setText(const String& text, const Position&, const Position&) {
    if (disabled(*impl())) return 0;
    PIMPL& t = *own;
    t.lines.assign(1, text);
    // drawLine is reset along with the cursor because render() may run before the next update()
    // copies it.
    t.drawLine = t.line = t.column = 1;
    t.scroll = 0;
    t.calcVars(*impl());
    return 0;
}

int WidgetTextBox::getText(String& out, int) const {
    const PIMPL& t = *own;
    out.clear();
    if (t.lines.empty()) return 0;
    if (!multiline(*impl())) {
        out = t.lines[0];
        return 0;
    }
    // The newline goes between lines and not after the last: "a" and "b" give "a\nb".
    for (size_t i = 0; i < t.lines.size(); ++i) {
        if (i) out += '\n';
        out += t.lines[i];
    }
    return 0;
}

int WidgetTextBox::appendText(const String& text) {
    if (disabled(*impl())) return 0;
    PIMPL& t = *own;
    if (t.lines.empty()) t.lines.emplace_back();
    if (multiline(*impl())) {
        // In a multiline box the text joins the cursor's line, not the last one. Lines may have
        // been removed since the last clamp, so the number is checked before it is used as an
        // index.
        t.line = SDL_clamp(t.line, 1, t.count());
        t.current() += text;
    } else {
        t.lines[0] += text;
    }
    t.calcVars(*impl());
    return 0;
}

int WidgetTextBox::getLineCount() const { return multiline(*impl()) ? SDL_max(1, own->count()) : 1; }

String WidgetTextBox::getLine(int n) const {
    const PIMPL& t = *own;
    if (t.lines.empty()) return String();
    if (!multiline(*impl())) return t.lines[0];
    // A number out of range gives an empty string, which callers cannot tell from an empty line.
    return n >= 1 && n <= t.count() ? t.lines[static_cast<size_t>(n - 1)] : String();
}

int WidgetTextBox::appendLine(const String& text) {
    if (disabled(*impl())) return 0;
    if (!multiline(*impl())) return -1;
    own->lines.push_back(text);
    own->calcVars(*impl());
    // The new count is also the one-based number of the added line.
    return own->count();
}

int WidgetTextBox::setLine(int n, const String& text) {
    if (disabled(*impl())) return 0;
    PIMPL& t = *own;
    if (t.lines.empty()) t.lines.emplace_back();
    if (multiline(*impl())) {
        if (n < 1 || n > t.count()) return -1;
        t.lines[static_cast<size_t>(n - 1)] = text;
    } else {
        t.lines[0] = text;
    }
    t.calcVars(*impl());
    return 0;
}

int WidgetTextBox::insertLine(int n, const String& text) {
    if (disabled(*impl())) return 0;
    if (!multiline(*impl()) || n <= 0) return -1;
    PIMPL& t = *own;
    if (n > t.count())
        t.lines.push_back(text);
    else
        t.lines.insert(t.lines.begin() + (n - 1), text);
    t.calcVars(*impl());
    return 0;
}

int WidgetTextBox::removeLine(int n) {
    if (disabled(*impl())) return 0;
    PIMPL& t = *own;
    if (t.lines.empty()) t.lines.emplace_back();
    if (multiline(*impl())) {
        if (n < 1 || n > t.count()) return -1;
        t.lines.erase(t.lines.begin() + (n - 1));
        // Removing the last remaining line leaves one empty line, so the cursor still has a line
        // to stand on.
        if (t.lines.empty()) t.lines.emplace_back();
        t.line = SDL_min(t.line, t.count());
        if (t.line < 1)
            t.line = t.drawLine = 1;
        else
            t.drawLine = t.line;
    } else {
        t.lines[0].clear();
    }
    t.calcVars(*impl());
    return 0;
}

int WidgetTextBox::getValue() const { return own->line; }

int WidgetTextBox::getRange() const { return own->count(); }

int WidgetTextBox::setScroll(int, int dy) {
    if (dy == 0) return -1;
    PIMPL& t = *own;
    // With 12 lines, 5 visible and scroll 7, one more step down stays at 7. If all lines fit, the
    // difference is zero or negative and the outer maximum keeps scroll at 0.
    t.scroll = SDL_max(0, SDL_min(t.scroll + dy, t.count() - t.visibleLines));
    return 0;
}

int WidgetTextBox::getScroll(int*, int* y) const {
    if (y) *y = own->scroll;
    return 0;
}

int WidgetTextBox::getVisibleItems(int*, int* y) const {
    if (y) *y = own->visibleLines;
    return 0;
}

int WidgetTextBox::update(SDL_Event* event, int dragAllowed) {
    // Also when the application updates the widget itself: what the state callback closes, this
    // widget or its panel among them, is deleted once the outermost pass has ended.
    Internal::GUIPass pass;
    int result = Widget::update(event, dragAllowed);
    if (result == -1 || (result & WU_NOEVENTS)) return result;
    Widget::PIMPL& p = *impl();
    PIMPL& t = *own;
    p.checkKey(event);
    p.callStateCallback();
    Font* font = p.fontOf(p.skin());
    bool followCursor = false;
    // Lines may have been changed through the setters since the last update, and the handlers
    // below index them by cursor.
    t.clampCursor();
    if (p.state == WS_HOVERED || p.state == WS_PRESSED) {
        result |= WU_CONSUMED;
        if (event->type == SDL_EVENT_KEY_DOWN) {
            t.key(p, event->key, followCursor);
        } else if (event->type == SDL_EVENT_TEXT_INPUT) {
            if (!p.has(WF_TEXTBOX_READONLY) && event->text.text) {
                t.insertAtCursor(event->text.text);
                followCursor = true;
            }
        } else if (event->type == SDL_EVENT_MOUSE_WHEEL && event->wheel.y != 0.0f) {
            // A wheel event moves one line whatever its amount, and a positive y goes towards the
            // start. followCursor stays false, so the window may leave the cursor behind.
            setScroll(0, event->wheel.y > 0.0f ? -1 : 1);
        }
    } else if (p.state == WS_ACTIVE) {
        // The active state is dropped at once, so one click places the cursor once.
        p.state = WS_HOVERED;
        if (event->type == SDL_EVENT_MOUSE_BUTTON_UP) {
            float ex = 0.0f, ey = 0.0f;
            p.eventPosition(*event, ex, ey);
            const float o = ex - static_cast<float>(p.screenX + p.marginLeft);
            const float m = ey - static_cast<float>(p.screenY + p.marginTop);
            if (o >= 0.0f && o <= static_cast<float>(p.width - p.marginRight - p.marginLeft) && m >= 0.0f &&
                m <= static_cast<float>(p.height - p.marginBottom - p.marginTop)) {
                if (t.lineHeight >= 1 && font) {
                    t.line = SDL_clamp(static_cast<int>(m / static_cast<float>(t.lineHeight)) + t.scroll + 1, 1,
                                       t.count());
                    // The text is drawn shifted left by scrollPixelX, so that shift is added back.
                    // A negative result puts the cursor behind the last character.
                    const int at = font->getCursorPositionByPixel(t.current(), static_cast<int>(o) + t.scrollPixelX);
                    t.column = at < 0 ? static_cast<int32_t>(t.current().size()) + 1 : at + 1;
                }
                followCursor = true;
            }
        }
    }
    // Moving up or down may have left the column beyond a shorter line, and the measurements below
    // need a valid one.
    t.clampCursor();
    t.drawLine = t.line;
    t.drawColumn = t.column;
    t.cursorPixelX = font ? SDL_max(0, font->getWidth(t.current(), t.column - 1)) : 0;
    t.areaWidth = p.width - p.marginRight - p.marginLeft;
    if (followCursor) t.follow();
    // The cursor shows for the first 500 of every 1000 ticks.
    t.cursorBlink = Main::Instance()->ITimer()->getTicksNow() % 1000 < 500 ? 1 : 0;
    return result;
}

int WidgetTextBox::render(int screenId, int alpha) {
    if (Widget::render(screenId, alpha) != 0) return -1;
    Widget::PIMPL& p = *impl();
    PIMPL& t = *own;
    Font* font = p.fontOf(p.skin());
    if (!font || t.lineHeight <= 0) return -1791;
    Screen* screen = Main::Instance()->IConfigMgr()->get(screenId);
    if (!screen) return -1790;
    const uint8_t a = p.cappedAlpha(alpha);
    // The cursor keeps 8 pixels of room at the right edge.
    if (t.areaWidth >= 1) {
        // With an area of 100 and no scroll, a cursor at 130 gives a scroll of 38 and so appears
        // at 92. If it then moves to 20, left of the window, the scroll becomes 20 and it sits at
        // the left edge.
        if (t.cursorPixelX >= t.areaWidth + t.scrollPixelX - 8)
            t.scrollPixelX = t.cursorPixelX + 8 - t.areaWidth;
        else if (t.cursorPixelX < t.scrollPixelX)
            t.scrollPixelX = t.cursorPixelX;
    }
    {
        Widget::PIMPL::TextAreaClip clipScope(screen, p);
        const SDL_Rect& clip = clipScope.area;
        Widget::PIMPL::AlphaScope scope(font->getImage(), a);
        const bool engaged = p.state == WS_HOVERED || p.state == WS_PRESSED || p.state == WS_ACTIVE;
        const float x = static_cast<float>(clip.x - t.scrollPixelX);
        float y = static_cast<float>(clip.y);
        for (int i = SDL_max(0, t.scroll), drawn = 0; i < t.count() && drawn < t.visibleLines; ++i, ++drawn) {
            font->setPosition({x, PH_NONE}, {y, PH_NONE});
            // Just the cursor's line gets a blinking cursor, and only while the pointer state is
            // hovered, pressed or active; drawLine is one-based, i is not.
            const int cursor = engaged && i + 1 == t.drawLine ? t.cursorBlink : 0;
            font->render(t.lines[static_cast<size_t>(i)], cursor, t.drawColumn - 1, screenId);
            y += static_cast<float>(t.lineHeight);
        }
    }
    return 0;
}

}  // namespace Orvalith
