// The console command "cur": what the cursor manager knows, printed to the console that ran it.
#include "graphics/CursorPrivate.h"

#include <Orvalith/GUI.h>

#include <SDL3/SDL_mouse.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace Orvalith {

namespace {

// Completes a short screen number typed for "pos" and is taken off again where "focus" prints the
// short form.
constexpr uint32_t kScreenPrefix = 0x04000000;
// Typed IDs up to this are offsets from the manager's prefix; larger ones are full IDs.
constexpr int kLargestOffset = 999;

// Whole words only: "12x" is no number, so a typo never picks cursor 0 or the origin.
bool wordToInt(const String& word, int& out) {
    // strtol would turn an empty word into 0 with nothing left over, which the check below could
    // not tell from a typed 0.
    if (word.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 accepts the C prefixes: "0x10" is 16 and "010" is 8. A long may be wider than an int,
    // hence the range check that follows.
    const long v = std::strtol(word.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

bool wordToFloat(const String& word, float& out) {
    if (word.empty()) return false;
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    // isfinite turns away "inf" and "nan", which strtof accepts, and numbers too large for a
    // float.
    if (*end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// A full ID as the offset the command prints.
int offsetOf(int id, uint32_t prefix) { return static_cast<int>(static_cast<uint32_t>(id) - prefix); }

const char* kindText(const Cursor::PIMPL& c) {
    // Tested before share, because build() sets share to 1 for a system cursor and it would then
    // read as "Standalone".
    if (c.isSystem()) return "System";
    if (c.share == 0) return "Child";
    if (c.share == 1) return "Standalone";
    if (c.share == -1) return "Uninit";
    return "Parent";
}

void help(Console& out) {
    out.print(" usage: cur [list|status|select|show|hide|pos|mouse|hotspot|focus]\n");
    out.print("  list     - List all cursors\n");
    out.print("  status   - Show quick status summary\n");
    out.print("  select   - Select a cursor by ID\n");
    out.print("  show     - Show cursor\n");
    out.print("  hide     - Hide cursor\n");
    out.print("  pos      - Show or set cursor position\n");
    out.print("  mouse    - Show detailed mouse state\n");
    out.print("  hotspot  - Set cursor hotspot\n");
    out.print("  focus    - Show screen with mouse focus\n");
}

}  // namespace

// words[0] is the command itself and words[1] the subcommand. Bad arguments print a usage line and
// return 0; -1 is left for missing input, an unknown subcommand and a hotspot for a cursor that
// does not exist.
int CursorMgr::cmdCur(const vString* args, Console* console) {
    if (!args || !console || args->empty()) return -1;
    const vString& words = *args;
    Console& out = *console;
    PIMPL& p = *pImpl;
    if (words.size() < 2) {
        help(out);
        return 0;
    }
    const String& sub = words[1];

    if (sub == "list") {
        Vector<uint32_t> ids;
        ids.reserve(p.objects.size());
        for (const auto& entry : p.objects) ids.push_back(entry.first);
        // Sorted by ID, so the system cursors, which have the lowest offsets, come first.
        std::sort(ids.begin(), ids.end());
        for (uint32_t id : ids) {
            // Dereferenced without a check because the ID was just taken from objects and nothing
            // in the loop closes a cursor.
            const Cursor::PIMPL& c = *p.cursor(static_cast<int>(id));
            out.print(" id %d - %s - '%s'%s\n", offsetOf(static_cast<int>(id), p.prefix), kindText(c), c.name.c_str(),
                      static_cast<int>(id) == p.selected ? " *" : "");
        }
    } else if (sub == "status") {
        // The stored selection is only an ID, so its cursor has to be looked up again and may not
        // be found.
        const Cursor* selected = get(p.selected);
        out.print(" Cursor: %s - Selected: %s (id %d)\n", status() == 9 ? "Shown" : "Hidden",
                  selected ? selected->getName().c_str() : "Unknown", offsetOf(p.selected, p.prefix));
        out.print(" Position: (%.1f, %.1f) - Buttons: 0x%x\n", static_cast<double>(p.mouseX),
                  static_cast<double>(p.mouseY), p.buttons);
    } else if (sub == "select") {
        int typed = 0;
        if (words.size() < 3 || !wordToInt(words[2], typed)) {
            out.print(" usage: cur select <id>\n");
            return 0;
        }
        // The limit is 999 here, not the 19 of select(), so user cursors can be typed short as
        // well: 25 becomes 0x12000019, which select() then leaves unchanged.
        const int id = p.fullId(typed, kLargestOffset);
        if (select(id) != 0) {
            out.print(" Error: Could not select cursor id %d\n", offsetOf(id, p.prefix));
        } else {
            const Cursor* selected = get(id);
            out.print(" Cursor '%s' selected\n", selected ? selected->getName().c_str() : "Unknown");
        }
    } else if (sub == "show") {
        show();
        out.print(" Cursor shown\n");
    } else if (sub == "hide") {
        hide();
        out.print(" Cursor hidden\n");
    } else if (sub == "pos") {
        // Prints the sample of the last update(), so a warp made by this command shows up only
        // after the next one.
        if (words.size() == 2) {
            out.print(" Current position: (%.1f, %.1f)\n", static_cast<double>(p.mouseX), static_cast<double>(p.mouseY));
            return 0;
        }
        float x = 0.0f, y = 0.0f;
        int screen = 0;
        // All words are parsed before the mouse moves. A bad screen word brings up the usage text
        // instead of falling back to the focused window.
        if (words.size() < 4 || !wordToFloat(words[2], x) || !wordToFloat(words[3], y) ||
            (words.size() > 4 && !wordToInt(words[4], screen))) {
            out.print(" usage: cur pos [x y [screen]]\n");
            return 0;
        }
        // A typed 0 becomes 0x04000000, the full ID of a screen, while an omitted screen stays
        // plain 0 and means the focused window. That is why the word count is tested again.
        if (words.size() > 4 && screen >= 0 && screen < 1000) screen = static_cast<int>(kScreenPrefix | uint32_t(screen));
        setPosition(x, y, screen);
        out.print(" Cursor warped to (%.1f, %.1f)\n", static_cast<double>(x), static_cast<double>(y));
    } else if (sub == "mouse") {
        out.print(" Position: (%.1f, %.1f)\n", static_cast<double>(p.mouseX), static_cast<double>(p.mouseY));
        out.print(" Buttons: 0x%x%s%s%s\n", p.buttons, (p.buttons & SDL_BUTTON_LMASK) ? " (LEFT)" : "",
                  (p.buttons & SDL_BUTTON_MMASK) ? " (MIDDLE)" : "", (p.buttons & SDL_BUTTON_RMASK) ? " (RIGHT)" : "");
        out.print(" Buttons(prev): 0x%x\n", p.buttonsPrev);
        const int focus = getFocus();
        // Negative covers both results without a screen: -1 for no focused window and -1791 for a
        // window no screen owns.
        if (focus >= 0) out.print(" Focus: Screen id %#6x\n", static_cast<unsigned>(focus));
        else out.print(" Focus: None\n");
    } else if (sub == "hotspot") {
        int typed = 0, x = 0, y = 0;
        if (words.size() < 5 || !wordToInt(words[2], typed) || !wordToInt(words[3], x) || !wordToInt(words[4], y)) {
            out.print(" usage: cur hotspot <id> <x> <y>\n");
            out.print("  Special values: -1 for PH_CENTER, -2 for PH_SIZE\n");
            return 0;
        }
        const int id = p.fullId(typed, kLargestOffset);
        Cursor* cursor = get(id);
        if (!cursor) {
            out.print(" Error: Cursor id %d not found\n", offsetOf(id, p.prefix));
            return -1;
        }
        // setHotSpot() refuses system cursors too, but its false could not be told from other
        // failures, so they get their own message first.
        if (cursor->impl()->isSystem()) {
            out.print(" Error: Cannot modify system cursor hotspot\n");
            return 0;
        }
        // The helpers are resolved when the cursor is built: for an image 32 pixels wide, -1 gives
        // 16 and -2 gives 31. Other negative numbers go in as pixels and end up at 0.
        auto position = [](int v) {
            if (v == -1) return Position{0.0f, PH_CENTER};
            if (v == -2) return Position{0.0f, PH_SIZE};
            return Position{static_cast<float>(v), PH_NONE};
        };
        // Succeeds without touching SDL if the cursor has not been built yet; the stored values
        // then take effect on its first selection.
        if (cursor->setHotSpot(position(x), position(y))) out.print(" Hotspot set for cursor '%s'\n", cursor->getName().c_str());
        else out.print(" Error: Could not set hotspot\n");
    } else if (sub == "focus") {
        const int focus = getFocus();
        if (focus >= 0)
            out.print(" Mouse focus: Screen id %#6x (%d)\n", static_cast<unsigned>(focus),
                      static_cast<int>(static_cast<uint32_t>(focus) - kScreenPrefix));
        else
            out.print(" Mouse focus: None\n");
    } else {
        // Nothing is printed for an unknown subcommand; the return value alone tells the caller.
        return -1;
    }
    return 0;
}

}  // namespace Orvalith
