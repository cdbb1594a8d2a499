// The console's window, its scroll-back and its command registry; line editing and Tab completion
// are in ConsoleInput.cpp.
#include "gui/ConsolePrivate.h"
#include "core/FormattedText.h"
#include "gui/GUIMgrPrivate.h"
#include "gui/WidgetPrivate.h"

#include <Orvalith/Config.h>
#include <Orvalith/Cursor.h>
#include <Orvalith/Font.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>

#include <algorithm>
#include <cstring>

namespace Orvalith {

namespace {
// Word separators for executeCmd. The list in firstWord in ConsoleInput.cpp has to stay the same,
// or submit would look up a different word than the one that was run.
constexpr const char* kSpaces = " \t\r\n\v\f";
}

// ---- Scroll-back ---------------------------------------------------------------------------------------

int Console::PIMPL::feedWindowText(const String& text) { return feedWindowText(text.data(), text.size()); }

// Cuts the text at each newline and stores the pieces without it. Feeding "a\nb" when the open
// last line is "x" leaves "xa" and "b", with "b" still open. Empty text returns early, which also
// keeps the read of the last byte below valid.
int Console::PIMPL::feedWindowText(const char* text, size_t length) {
    if (length == 0) return 0;
    SpinGuard guard(linesLock);
    const char* at = text;
    const char* end = text + length;
    bool first = true;
    while (at < end) {
        const char* nl = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at)));
        const size_t piece = static_cast<size_t>((nl ? nl : end) - at);
        // Only the first piece can continue the open line; later pieces follow a newline and so
        // begin lines of their own.
        if (first && lineOpen == 0 && !lines.empty())
            lines.back().append(at, piece);
        else
            lines.emplace_back(at, piece);
        first = false;
        if (!nl) break;
        at = nl + 1;
    }
    // A closing newline adds no empty line. It only marks that the next text starts a new one, so
    // "a\n" stores just "a".
    lineOpen = text[length - 1] == '\n' ? 1 : 0;
    return 0;
}

void Console::PIMPL::resetLines() {
    SpinGuard guard(linesLock);
    lines.clear();
    lines.push_back(name);
    lines.emplace_back();
    // With the last line open, the next text fills the empty line pushed above instead of adding
    // another after it.
    lineOpen = 0;
}

vString Console::PIMPL::copyLines() const {
    SpinGuard guard(linesLock);
    // The copy is made before the guard is destroyed, so the whole list is read under the lock.
    return lines;
}

size_t Console::PIMPL::lineCount() const {
    SpinGuard guard(linesLock);
    return lines.size();
}

String Console::PIMPL::line(size_t index) const {
    SpinGuard guard(linesLock);
    // An index past the end gives an empty string, since the count may have changed after the
    // caller asked for it.
    return index < lines.size() ? lines[index] : String();
}

// ---- Window --------------------------------------------------------------------------------------------

Console::Console(uint32_t id, const String& name) : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for Console allocation.");
    PIMPL& p = *pImpl;
    p.id = id;
    p.name = name;
    // This event takes the place of events from other windows in update.
    SDL_zero(p.neutralEvent);
    p.neutralEvent.type = GUI_NEUTRAL_EVENT_TYPE;
    p.resetLines();
    Widget* base = p.baseWidget = new (std::nothrow) Widget(id, name, nullptr);
    if (!base) Internal::fatalError("Out of memory for Console allocation.");
    // A translucent blue window that fades and takes input.
    base->setFeatures(WF_FADING | WF_BGFIT | WF_EVENTS, true);
    base->setAlphaMod(128);
    base->setBgColor(0, 0, 200, -1);
    base->setBorderColor(0, 0, 255, 255, -1);
}

Console::~Console() {
    delete pImpl->baseWidget;
    delete pImpl;
}

int Console::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vPrint(format, args);
    va_end(args);
    return 0;
}

// Text printed while the base widget's status is 0 is dropped, yet the result is still 0. Code
// that calls feedWindowText directly does not go through this check.
int Console::vPrint(const char* format, va_list args) {
    if (pImpl->baseWidget->status() == 0) return 0;
    FormattedText text(format, args);
    pImpl->feedWindowText(text.text(), text.size());
    return 0;
}

Widget* Console::baseWidget() { return pImpl->baseWidget; }

int Console::attachTo(int screenId) {
    if (!Internal::validScreenId(screenId)) return -1;
    pImpl->screenId = screenId;
    return 0;
}

// Draws from the bottom up: the input line, a gap of half a line, then the scroll-back from newest
// to oldest. A frame result of 1 ends the call with 0, and other nonzero results are passed on to
// the caller.
int Console::render() {
    PIMPL& p = *pImpl;
    Widget* base = p.baseWidget;
    Font* font = nullptr;
    Screen* screen = nullptr;
    const int frame = Internal::drawWindowFrame(base, p.screenId, font, screen);
    if (frame != 0) return frame == 1 ? 0 : frame;
    const Widget::PIMPL& b = *base->impl();
    const int h = font->getHeight();
    if (h <= 0) return 0;
    const int left = b.screenX + b.marginLeft;
    const int top = b.screenY + b.marginTop;
    SDL_Rect area{left, top, b.width - b.marginLeft - b.marginRight, b.height - b.marginTop - b.marginBottom};
    SDL_Rect saved{0, 0, 0, 0};
    // The screen's clip rectangle is saved here and put back at the end, or cleared if there was
    // none. A return added between the two would leave the screen clipped to this console.
    const bool clipped = screen->getClipRect(&saved);
    screen->setClipRect(&area);
    {
        Widget::PIMPL::AlphaScope scope(font->getImage(), b.fading() ? b.fadeAlpha : static_cast<uint8_t>(b.alpha));
        // Top edge of the bottom line. With screenY 100, height 200, marginBottom 5 and a font
        // height of 20, the input line is at 275, and the newest scroll-back line at 275 - 20 - 10
        // = 245. Without an input line the scroll-back starts one line lower, at 265.
        int y = b.screenY + b.height - b.marginBottom - h;
        if (b.has(WF_EVENTS) && !b.has(WF_TEXTBOX_READONLY)) {
            font->setPosition({static_cast<float>(left), PH_NONE}, {static_cast<float>(y), PH_NONE});
            font->render(p.inputLine, p.cursorVisible, p.cursor, p.screenId);
            y -= h;
        }
        y -= h / 2;
        // Only the lines that show are copied, under the lock; drawing happens outside it, since
        // drawing may log and the log prints into this very console.
        size_t count = 0;
        // At or above top - h even the newest line would lie wholly outside the area, so nothing
        // is copied.
        if (y > top - h) {
            SpinGuard guard(p.linesLock);
            const size_t total = p.lines.size();
            // Counts lines upward until one reaches or crosses the top edge, and includes that
            // one, as it may show in part. From y 245 with h 20 and top 110, the line at 105 is
            // the eighth and last.
            for (int at = y; count < total;) {
                ++count;
                if (at <= top) break;
                at -= h;
            }
            // The buffer only grows, so strings beyond count may be left from earlier frames; the
            // drawing loop must stop at count.
            if (p.drawn.size() < count) p.drawn.resize(count);
            // Reversed: drawn[0] is the newest line, which the loop below draws lowest.
            for (size_t i = 0; i < count; ++i) p.drawn[i] = p.lines[total - 1 - i];
        }
        for (size_t i = 0; i < count; ++i, y -= h) {
            font->setPosition({static_cast<float>(left), PH_NONE}, {static_cast<float>(y), PH_NONE});
            font->render(p.drawn[i], 0, -1, p.screenId);
        }
    }
    screen->setClipRect(clipped ? &saved : nullptr);
    return 0;
}

// ---- Commands ------------------------------------------------------------------------------------------

Console::PIMPL::sCmd* Console::PIMPL::findCmd(const String& name) {
    // Binary search, so it relies on the order kept by addCmdHandler. The pointer it returns goes
    // into the vector and may dangle once another command is inserted.
    auto it = std::lower_bound(commands.begin(), commands.end(), name,
                               [](const sCmd& c, const String& n) { return c.name < n; });
    return it != commands.end() && it->name == name ? &*it : nullptr;
}

int Console::PIMPL::setCmdParams(const String& name, const Vector<sParamInfo>& params) {
    sCmd* cmd = findCmd(name);
    if (!cmd) return -1;
    // The new list replaces the old one whole. The command must be registered first, and an empty
    // list turns off completion of its parameters.
    cmd->params = params;
    return 0;
}

// Each refusal has its own code, and the first check to fail decides. "help" is refused because
// executeCmd answers it itself, and a null handler is accepted only for the three names that
// executeCmd passes to the GUI and cursor managers.
int Console::addCmdHandler(const String& name, const String& description, ConsoleCmdHandler handler) {
    PIMPL& p = *pImpl;
    if (name.empty()) return -511;
    if (description.empty()) return -510;
    if (name == "help") return -509;
    if (!handler && name != "con" && name != "cur" && name != "dw") return -508;
    // An existing command is kept; a second registration under its name does not replace it.
    if (p.findCmd(name)) return -255;
    // String comparison is byte-wise on unsigned bytes, a prefix first.
    auto at = std::upper_bound(p.commands.begin(), p.commands.end(), name,
                               [](const String& n, const PIMPL::sCmd& c) { return n < c.name; });
    p.commands.insert(at, PIMPL::sCmd{name, description, handler, {}});
    return 0;
}

int Console::setCmdParams(const String& name, const Vector<ConsoleParamInfo>& params) {
    return pImpl->setCmdParams(name, params);
}

// Returns 0 for a blank line, for help and while the widget's status is 0, -1 for an unknown
// command, and otherwise whatever the command returned. The command name is passed on as the first
// word.
int Console::executeCmd(const String& line) {
    PIMPL& p = *pImpl;
    if (p.baseWidget->status() == 0) return 0;
    vString words;
    // Runs of separators count as one: "  dw  12 " gives "dw" and "12". There is no quoting, so a
    // word cannot contain a space.
    for (size_t at = line.find_first_not_of(kSpaces); at != String::npos; at = line.find_first_not_of(kSpaces, at)) {
        const size_t end = line.find_first_of(kSpaces, at);
        words.push_back(line.substr(at, end == String::npos ? String::npos : end - at));
        if (end == String::npos) break;
        at = end;
    }
    if (words.empty()) return 0;
    if (words[0] == "help") {
        for (const PIMPL::sCmd& c : p.commands) print(" %s - %s\n", c.name.c_str(), c.description.c_str());
        print(" help - List all registered commands\n");
        return 0;
    }
    const PIMPL::sCmd* cmd = p.findCmd(words[0]);
    if (!cmd) return -1;
    // A handler may close this console: it then goes only when the outermost pass ends.
    Internal::GUIPass pass;
    if (cmd->handler) return Internal::callApplication([&] { return cmd->handler(&words, this); });
    // Only con, dw and cur can be registered without a handler, so after the two tests below the
    // name must be cur.
    Main* kit = Main::Instance();
    if (words[0] == "con") return kit->IGUIMgr()->cmdCon(&words, this);
    if (words[0] == "dw") return kit->IGUIMgr()->cmdDw(&words, this);
    return kit->ICursorMgr()->cmdCur(&words, this);
}

int Console::info(int) {
    const PIMPL& p = *pImpl;
    Log* log = defaultLog();
    if (!log) return 1;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Console id %#6x '%s': \n", p.id, p.name.c_str());
    log->pushIndent(2);
    String commands = "Commands: ";
    for (const PIMPL::sCmd& c : p.commands) commands += "'" + c.name + "' ";
    // help is not in the registry, so it is added by hand.
    commands += "'help'";
    log->msg(LL_INFO, "%s\n", commands.c_str());
    p.baseWidget->info(1);
    log->popIndent();
    return 1;
}

const String& Console::getName() const { return pImpl->name; }
int Console::getID() const { return static_cast<int>(pImpl->id); }

}  // namespace Orvalith
