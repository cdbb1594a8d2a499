#pragma once
// A console shown on the harness's software screen, with events typed into it through
// Main::update and its lines and input line read back.

#include "support/GUIInput.h"

#include <Orvalith/GUI.h>

#include <string>
#include <vector>

#include "gui/ConsolePrivate.h"

namespace OrvalithTest {

class ConsoleFixture : public GUIInputTest {
protected:
    Orvalith::GUIMgr* gui() { return kit->IGUIMgr(); }

    // A new console, shown at once (no fade) at x, y in w x h; null when it could not be made.
    Orvalith::Console* showConsole(const char* name, int x = 0, int y = 0, int w = kWidth, int h = kHeight) {
        const int id = gui()->create(name, 0x44000000);
        Orvalith::Console* c = gui()->getConsole(id);
        if (c) place(c, x, y, w, h);
        return c;
    }
    static void place(Orvalith::Console* c, int x, int y, int w, int h) {
        Orvalith::Widget* base = c->baseWidget();
        base->setFeatures(Orvalith::WF_FADING, false);
        base->show();
        base->setSize(w, h);
        base->setPosition({static_cast<float>(x), Orvalith::PH_NONE}, {static_cast<float>(y), Orvalith::PH_NONE});
    }
    static std::vector<std::string> lines(Orvalith::Console* c) {
        std::vector<std::string> out;
        for (const Orvalith::String& s : c->impl()->copyLines()) out.emplace_back(s.c_str());
        return out;
    }
    // Where the next output starts: an open last line is continued by it.
    static size_t mark(Orvalith::Console* c) {
        const size_t n = c->impl()->lineCount();
        return c->impl()->lineOpen == 0 && n > 0 ? n - 1 : n;
    }
    // The lines from index `from` on.
    static std::vector<std::string> linesFrom(Orvalith::Console* c, size_t from) {
        std::vector<std::string> all = lines(c);
        if (from > all.size()) return {};
        return std::vector<std::string>(all.begin() + static_cast<long>(from), all.end());
    }
    static std::string input(Orvalith::Console* c) { return c->impl()->inputLine.c_str(); }

    // Pushes the event and runs Main::update until it comes back; what came back (type 0 when it
    // never did).
    SeenEvent deliver(SDL_Event event) {
        event.common.timestamp = ++stamp;
        SeenEvent back;
        if (!SDL_PushEvent(&event)) return back;
        SDL_Event out;
        for (int i = 0; i < 1000; ++i) {
            if (kit->update(&out) == 0 || out.common.timestamp != event.common.timestamp) continue;
            back.type = out.type;
            if (out.type == Orvalith::OV8_EVENT_TYPE) back.code = out.user.code;
            return back;
        }
        return back;
    }
    SeenEvent typeText(const std::string& text) { return deliver(textInput(text)); }
    SeenEvent hit(SDL_Keycode key) { return deliver(keyDown(key)); }
    // Types the line and presses Return.
    void enter(const std::string& line) {
        if (!line.empty()) typeText(line);
        hit(SDLK_RETURN);
    }

private:
    Uint64 stamp = 1u << 30;
};

}  // namespace OrvalithTest
