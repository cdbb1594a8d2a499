// The console commands "con" and "dw": consoles and debug windows inspected and controlled by
// number (the ID less its kind's prefix), every line printed into the console that runs them.
#include "gui/ConsolePrivate.h"
#include "gui/DebugWindowPrivate.h"
#include "gui/GUIMgrPrivate.h"

#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include <initializer_list>

namespace Orvalith {

namespace {

constexpr uint32_t kConsolePrefix = 0x44000000;
constexpr uint32_t kDebugWindowPrefix = 0x48000000;
constexpr int64_t kLargestNumber = 0x00FFFFFF;
constexpr const char* kNotFound = " Parameter or object not found\n";

// A decimal number at the start of the word (an optional '-', then digits; what follows is
// ignored), held at the ends of int; false when the word does not start with one.
bool leadingNumber(const String& word, int64_t& out) {
    size_t i = word.size() > 0 && word[0] == '-' ? 1 : 0;
    if (i >= word.size() || word[i] < '0' || word[i] > '9') return false;
    const bool negative = i == 1;
    int64_t value = 0;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i)
        if (value <= INT32_MAX) value = value * 10 + (word[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;
    out = negative ? -value : value;
    return true;
}

// The object an (id) word names: its number (0 when the word is no number) added to the kind's
// prefix; 0 when the number lies outside the kind's range.
int objectId(const String& word, uint32_t prefix) {
    int64_t number = 0;
    if (!leadingNumber(word, number)) number = 0;
    if (number < 0 || number > kLargestNumber) return 0;
    return static_cast<int>(prefix + static_cast<uint32_t>(number));
}

void usage(Console& out, const char* command) {
    out.print(" usage: %s [list|(id)]\n", command);
    out.print("  list - List all objects by (id) and name\n");
    out.print("  (id) - List actions over this object\n");
}

// "(id) status [disable|hide|show]" on an object's base widget.
void status(Console& out, Widget* base, const vString& words) {
    if (words.size() > 3) {
        const String& word = words[3];
        if (word == "disable")
            base->disable();
        else if (word == "hide")
            base->hide();
        else if (word == "show")
            base->show();
    }
    const int s = base->status();
    out.print(" Object status: %s", s == 0 ? "disabled\n" : s == 5 ? "hidden\n" : "shown\n");
}

void list(Console& out, GUIMgr::PIMPL& gui, const Vector<uint32_t>& ids, uint32_t prefix) {
    for (uint32_t id : ids)
        if (ObjectBase* object = gui.find(static_cast<int>(id)))
            out.print(" id %d - '%s'\n", static_cast<int>(id - prefix), object->getName().c_str());
}

void saveLines(Console& out, const vString& lines, const String& file, const char* saved) {
    if (Main::Instance()->ITool()->vStrToFile(lines, file))
        out.print(saved, file.c_str());
    else
        out.print(" Error: could not write to '%s' file\n", file.c_str());
}

// What "con" and "dw" share: the command word alone prints the usage, "list" the objects, and a
// number alone the actions on that object. The object the words name when an action follows,
// else null (all is printed then).
ObjectBase* namedObject(const vString* args, Console* console, const char* command, GUIMgr::PIMPL& gui,
                        const Vector<uint32_t>& ids, uint32_t prefix, std::initializer_list<const char*> actions,
                        int& id) {
    if (!args || !console || args->empty()) return nullptr;
    const vString& words = *args;
    Console& out = *console;
    if (words.size() == 1) {
        usage(out, command);
        return nullptr;
    }
    if (words[1] == "list") {
        list(out, gui, ids, prefix);
        return nullptr;
    }
    id = objectId(words[1], prefix);
    ObjectBase* object = id != 0 ? gui.find(id) : nullptr;
    if (!object) {
        out.print("%s", kNotFound);
        return nullptr;
    }
    if (words.size() == 2) {
        for (const char* line : actions) out.print("%s", line);
        return nullptr;
    }
    return object;
}

}  // namespace

int GUIMgr::cmdCon(const vString* args, Console* console) {
    int id = 0;
    Console* target = static_cast<Console*>(
        namedObject(args, console, "con", *pImpl, pImpl->consoles, kConsolePrefix,
                    {"  (id) clear - Clear the console text\n", "  (id) close - Close this object\n",
                     "  (id) status [disable|hide|show] - Get or set current status\n",
                     "  (id) history [clear|save] [file] - Show, clear or save command history\n",
                     "  (id) save [file] - Save console text to a filename\n"},
                    id));
    if (!target) return 0;
    const vString& words = *args;
    Console& out = *console;
    Console::PIMPL& t = *target->impl();
    const String& action = words[2];
    // Both the text and the history are saved under the console's name unless a file is given.
    const String defaultFile = t.name + ".txt";
    if (action == "clear") {
        // The scroll-back starts again as a new console's: its name, then an open empty line.
        t.resetLines();
        if (target != console) out.print(" Console text cleared\n");
    } else if (action == "close") {
        if (static_cast<uint32_t>(id) == kConsolePrefix)
            out.print(" Default console can not be closed\n");
        else if (target == console)
            out.print(" Can not close to ourself\n");
        else {
            close(id);
            out.print(" Object closed\n");
        }
    } else if (action == "status") {
        status(out, target->baseWidget(), words);
    } else if (action == "history") {
        if (words.size() == 3) {
            for (const String& entry : t.history) out.print(" %s\n", entry.c_str());
        } else if (words[3] == "clear") {
            t.history.clear();
            t.historyIndex = 0;
            out.print(" Console history cleared\n");
        } else if (words[3] == "save") {
            saveLines(out, t.history, words.size() > 4 ? words[4] : defaultFile, " Console history saved to '%s' file\n");
        }
    } else if (action == "save") {
        saveLines(out, t.copyLines(), words.size() > 3 ? words[3] : defaultFile, " Console text saved to '%s' file\n");
    } else {
        out.print("%s", kNotFound);
    }
    return 0;
}

int GUIMgr::cmdDw(const vString* args, Console* console) {
    int id = 0;
    DebugWindow* target = static_cast<DebugWindow*>(
        namedObject(args, console, "dw", *pImpl, pImpl->debugWindows, kDebugWindowPrefix,
                    {"  (id) close - Close this object\n", "  (id) refresh [ms] - Get or set refresh time\n",
                     "  (id) status [disable|hide|show] - Get or set current status\n",
                     "  (id) watch [name_to_remove] - List watches or remove one\n"},
                    id));
    if (!target) return 0;
    const vString& words = *args;
    Console& out = *console;
    const String& action = words[2];
    if (action == "close") {
        close(id);
        out.print(" Object closed\n");
    } else if (action == "refresh") {
        // A word that is no number changes nothing; the interval is printed either way.
        int64_t ms = 0;
        if (words.size() > 3 && leadingNumber(words[3], ms)) target->setRefreshInterval(ms < 0 ? 0 : static_cast<int>(ms));
        out.print(" Refresh interval: %dms\n", target->getRefreshInterval());
    } else if (action == "status") {
        status(out, target->baseWidget(), words);
    } else if (action == "watch") {
        if (words.size() > 3) {
            const String& name = words[3];
            if (target->removeWatch(name) != 0)
                out.print(" Watch '%s' not found\n", name.c_str());
            else
                out.print(" Watch '%s' removed\n", name.c_str());
        }
        char line[128];
        for (const DebugWindow::PIMPL::sWatch& w : target->impl()->watches) {
            DebugWindow::PIMPL::formatWatch(w, line, sizeof line);
            out.print(" %s\n", line);
        }
    } else {
        out.print("%s", kNotFound);
    }
    return 0;
}

}  // namespace Orvalith
