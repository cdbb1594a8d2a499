// The console's input line: editing keys, history, clipboard, typed text, submission and Tab
// completion.
#include "gui/ConsolePrivate.h"
#include "gui/GUIMgrPrivate.h"
#include "gui/TextStep.h"
#include "gui/WidgetPrivate.h"

#include <Orvalith/Main.h>
#include <Orvalith/Timer.h>

#include <SDL3/SDL.h>

#include <algorithm>

namespace Orvalith {

namespace {

constexpr const char* kNotFound = "Command not found, type 'help' for further information\n";

// A word shorter than start does not match, and an empty start matches every word, so Tab on an
// empty line offers all commands.
bool startsWith(const String& word, const String& start) { return word.compare(0, start.size(), start) == 0; }

// The first word of a command line, as executeCmd splits it.
String firstWord(const String& line) {
    constexpr const char* spaces = " \t\r\n\v\f";
    const size_t at = line.find_first_not_of(spaces);
    if (at == String::npos) return String();
    // When no separator follows, find_first_of gives npos; the length is then still huge after the
    // subtraction, and substr cuts it at the end of the line.
    return line.substr(at, line.find_first_of(spaces, at) - at);
}

}  // namespace

// The base widget sees the event first, and its state then decides whether the input line gets it.
// Keys count only while the widget is hovered or pressed and not read-only. After that point the
// result includes WU_CONSUMED, whatever the event was.
int Console::update(SDL_Event* event, int dragAllowed) {
    PIMPL& p = *pImpl;
    Widget* base = p.baseWidget;
    if (base->status() != 9) return -1;
    if (!Internal::shownScreen(p.screenId)) return 0;
    // The widget is still updated on this call, but a key or text meant for another window cannot
    // reach the input line.
    if (Internal::fromOtherWindow(*event, p.screenId)) event = &p.neutralEvent;
    const int r = base->update(event, dragAllowed);
    const int bits = r & (WU_INSIDE | WU_PRESSED);
    if (r & WU_NOEVENTS) return bits;
    // Blinks over 1000 ticks: at 2300 the remainder 300 shows the cursor, at 2700 the remainder
    // 700 hides it.
    p.cursorVisible = Main::Instance()->ITimer()->getTicksNow() % 1000 <= 500 ? 1 : 0;
    const Widget::PIMPL& b = *base->impl();
    if ((b.state != WS_HOVERED && b.state != WS_PRESSED) || b.has(WF_TEXTBOX_READONLY)) return bits;
    // A command run from here may close this console: it then goes when the outermost pass ends.
    Internal::GUIPass pass;
    if (event->type == SDL_EVENT_KEY_DOWN) {
        p.key(this, event->key.key);
    } else if (event->type == SDL_EVENT_TEXT_INPUT && event->text.text && event->text.text[0] != '`') {
        p.insertText(event->text.text);
        p.resetCompletion();
    }
    return bits | WU_CONSUMED;
}

// The cursor counts bytes, so it moves by the byte length of the text and ends just after it.
// Completion is left alone here; callers reset it.
void Console::PIMPL::insertText(const char* text) {
    const size_t length = SDL_strlen(text);
    inputLine.insert(static_cast<size_t>(cursor), text, length);
    cursor += static_cast<int32_t>(length);
}

void Console::PIMPL::showInput(const String& text) {
    inputLine.assign(1, '>');
    inputLine += text;
    cursor = static_cast<int32_t>(inputLine.size());
}

// Keeps the cursor between 1 and the line's length, so the prompt at index 0 is never erased or
// passed. Keys that change the text also drop the completion state, while Home, End, Left and
// Right keep it.
void Console::PIMPL::key(Console* console, SDL_Keycode k) {
    const int32_t length = static_cast<int32_t>(inputLine.size());
    const size_t at = static_cast<size_t>(cursor);
    switch (k) {
        case SDLK_BACKSPACE:
            if (length > 1 && cursor > 1) {
                // One character may take several bytes, so the erased range runs from where that
                // character starts up to the cursor.
                const size_t from = Internal::prevChar(inputLine, at, 1);
                inputLine.erase(from, at - from);
                cursor = static_cast<int32_t>(from);
            }
            resetCompletion();
            return;
        case SDLK_TAB: autoComplete(console); return;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            if (length > 1) submit(console);
            resetCompletion();
            return;
        case SDLK_DELETE:
            if (length > 1 && cursor != length) inputLine.erase(at, Internal::nextChar(inputLine, at) - at);
            resetCompletion();
            return;
        case SDLK_HOME: cursor = 1; return;
        case SDLK_END: cursor = length; return;
        case SDLK_RIGHT:
            if (cursor < length) cursor = static_cast<int32_t>(Internal::nextChar(inputLine, at));
            return;
        case SDLK_LEFT:
            if (cursor > 1) cursor = static_cast<int32_t>(Internal::prevChar(inputLine, at, 1));
            return;
        case SDLK_DOWN:
            // historyIndex counts back from the newest entry, and 0 is a fresh line. With three
            // entries, Up shows history[2] and then history[1]; Down returns to history[2], and
            // one more Down empties the line.
            if (historyIndex > 0) {
                --historyIndex;
                showInput(historyIndex > 0 ? history[history.size() - static_cast<size_t>(historyIndex)] : String());
                resetCompletion();
            }
            return;
        case SDLK_UP:
            // At the oldest entry Up does nothing, which keeps the index below from wrapping under
            // zero.
            if (static_cast<size_t>(historyIndex) < history.size()) {
                ++historyIndex;
                showInput(history[history.size() - static_cast<size_t>(historyIndex)]);
                resetCompletion();
            }
            return;
        default: break;
    }
    if (!(SDL_GetModState() & SDL_KMOD_CTRL)) return;
    if (k == SDLK_C) {
        // Skips the prompt, so only the typed text is copied.
        SDL_SetClipboardText(inputLine.c_str() + 1);
    } else if (k == SDLK_V) {
        // SDL hands over a buffer that the caller must free. The text goes in at the cursor, but
        // the cursor then moves to the end of the line, even after a paste in the middle.
        if (char* clip = SDL_GetClipboardText()) {
            insertText(clip);
            SDL_free(clip);
        }
        cursor = static_cast<int32_t>(inputLine.size());
        resetCompletion();
    }
}

// Echoes the line before running it, so the command's output appears beneath. The line joins the
// history whether or not the command succeeds, and repeats are kept.
void Console::PIMPL::submit(Console* console) {
    const String line = inputLine.substr(1);
    console->print("%s\n", line.c_str());
    history.push_back(line);
    historyIndex = 0;
    // Handlers print their own errors: only a word no command has is reported here.
    if (console->executeCmd(line) != 0) {
        // A nonzero result can also come from a handler that did run, so the word is looked up
        // again to tell the two cases apart.
        const String word = firstWord(line);
        if (word != "help" && !findCmd(word)) console->print("%s", kNotFound);
    }
    inputLine.assign(1, '>');
    cursor = 1;
}

// ---- Tab completion ------------------------------------------------------------------------------------

void Console::PIMPL::resetCompletion() {
    // An empty candidate list is what makes the next Tab search afresh instead of cycling.
    completionCandidates.clear();
    completionBase.clear();
    completionIndex = -1;
}

// Shortens the first word against each of the others: "screen" and "script" give "scr". It stops
// early once nothing is left in common.
String Console::PIMPL::findCommonPrefix(const vString& words) {
    if (words.empty()) return String();
    String prefix = words[0];
    for (size_t i = 1; i < words.size() && !prefix.empty(); ++i) {
        const String& w = words[i];
        size_t n = 0;
        while (n < prefix.size() && n < w.size() && prefix[n] == w[n]) ++n;
        prefix.resize(n);
    }
    return prefix;
}

// Works on the whole line, wherever the cursor is. Text before the first space is completed as a
// command, and text after it as one of that command's parameters. The result is 0 on every path.
int Console::PIMPL::autoComplete(Console* console) {
    const String text = inputLine.substr(1);
    const size_t space = text.find(' ');
    // What stands before the completed word in the shown line, and the word itself.
    String prefix;
    String word = text;
    sCmd* cmd = nullptr;
    if (space != String::npos) {
        cmd = findCmd(text.substr(0, space));
        if (!cmd || cmd->params.empty()) {
            console->print("\n");
            return 0;
        }
        const String rest = text.substr(space + 1);
        const size_t next = rest.find(' ');
        if (next != String::npos) {
            // The parameter is typed already: say how it is used.
            const String param = rest.substr(0, next);
            for (const sParamInfo& hint : cmd->params) {
                if (hint.param != param) continue;
                console->print("\n");
                if (!hint.usage.empty())
                    console->print(" %s\n", hint.usage.c_str());
                else
                    console->print(" %s %s - No additional parameters\n", cmd->name.c_str(), param.c_str());
                break;
            }
            return 0;
        }
        prefix = text.substr(0, space + 1);
        word = rest;
    }

    // True when the word is still the one searched for or one of its candidates. With con and cur
    // registered, the first Tab on "c" lists both, and further Tabs show con, cur and con again.
    const bool cycling =
        !completionCandidates.empty() &&
        (word == completionBase ||
         std::find(completionCandidates.begin(), completionCandidates.end(), word) != completionCandidates.end());
    if (cycling) {
        console->print("\n");
        // The index starts at -1, so the first step lands on candidate 0; the remainder wraps it
        // after the last.
        completionIndex = (completionIndex + 1) % static_cast<int32_t>(completionCandidates.size());
        showInput(prefix + completionCandidates[static_cast<size_t>(completionIndex)]);
        return 0;
    }
    resetCompletion();
    completionBase = word;
    if (cmd) {
        // Parameters are offered in the order they were given.
        for (const sParamInfo& hint : cmd->params)
            if (startsWith(hint.param, word)) completionCandidates.push_back(hint.param);
    } else {
        for (const sCmd& c : commands)
            if (startsWith(c.name, word)) completionCandidates.push_back(c.name);
        if (startsWith("help", word)) completionCandidates.emplace_back("help");
        // The registry is sorted already, but help was added at the end and has to be moved into
        // place.
        std::sort(completionCandidates.begin(), completionCandidates.end());
    }
    if (completionCandidates.empty()) {
        console->print("\n");
        return 0;
    }
    if (completionCandidates.size() == 1) {
        console->print("\n");
        showInput(prefix + completionCandidates[0]);
        // The word is complete, so the next Tab starts a new search.
        resetCompletion();
        return 0;
    }
    console->print("\n \n");
    for (const String& c : completionCandidates) console->print("  %s\n", c.c_str());
    const String common = findCommonPrefix(completionCandidates);
    // Each candidate starts with the word, so the common part is never shorter than it. If the
    // line grows here, the new word matches neither the base nor, usually, a candidate, and the
    // next Tab lists again before cycling starts.
    if (common.size() > word.size()) showInput(prefix + common);
    completionIndex = -1;
    return 0;
}

}  // namespace Orvalith
