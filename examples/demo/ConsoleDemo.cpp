#include "ConsoleDemo.h"

#include <SDL3/SDL.h>

using namespace Orvalith;

namespace {

const int* frameCounter = nullptr;
const int* stepCounter = nullptr;
int demoRuns = 0;

// "demo frames", "demo steps", "demo say <words>".
int demoCommand(vString* args, Console* console) {
    const vString& words = *args;
    ++demoRuns;
    if (words.size() >= 2 && words[1] == "frames") {
        console->print(" %d frames rendered\n", frameCounter ? *frameCounter : 0);
    } else if (words.size() >= 2 && words[1] == "steps") {
        console->print(" %d logic steps run\n", stepCounter ? *stepCounter : 0);
    } else if (words.size() >= 2 && words[1] == "say") {
        String said;
        for (size_t i = 2; i < words.size(); ++i) said += (i > 2 ? " " : "") + words[i];
        console->print(" The demo says: %s\n", said.c_str());
    } else {
        console->print(" usage: demo [frames|steps|say <words>]\n");
        return -1;
    }
    return 0;
}

void push(SDL_Event& e) {
    e.common.timestamp = SDL_GetTicksNS();
    SDL_PushEvent(&e);
}

void pushKey(SDL_EventType type, SDL_Keycode key) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.key.key = key;
    e.key.down = type == SDL_EVENT_KEY_DOWN;
    push(e);
}

// The text must live until the event is read: string literals do.
void pushText(const char* text) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = text;
    push(e);
}

}  // namespace

bool ConsoleDemo::build(bool headless, const int* frames, const int* logicSteps) {
    Main* kit = Main::Instance();
    console = kit->IGUIMgr()->getConsole(0x44000000);
    if (!console) return false;
    frameCounter = frames;
    stepCounter = logicSteps;
    console->addCmdHandler("demo", "The demo's own command: frames, steps or say <words>", demoCommand);
    console->setCmdParams("demo", {{"frames", "usage: demo frames"},
                                   {"steps", "usage: demo steps"},
                                   {"say", "usage: demo say <words>"}});
    // The default console starts disabled; hidden, the grave key opens it.
    Widget* base = console->baseWidget();
    base->setFeatures(WF_FADING, false);
    base->show();
    base->hide();
    base->setFeatures(WF_FADING, true);
    console->print("Welcome to the demo's console: try 'help', 'demo say hi' or Tab.\n");
    if (headless) {
        Screen* screen = kit->IConfigMgr()->get(0);
        kit->ICursorMgr()->setPosition(static_cast<float>(screen->getWidth()) * 0.5f,
                                       static_cast<float>(screen->getHeight()) * 0.3f, screen->getID());
        pushKey(SDL_EVENT_KEY_DOWN, SDLK_GRAVE);
        pushKey(SDL_EVENT_KEY_UP, SDLK_GRAVE);
        typing = true;
    }
    return true;
}

void ConsoleDemo::step() {
    // The mouse is read during a logic step: after the first one the console knows it is under it.
    if (!typing) return;
    typing = false;
    for (const char* line : {"help", "demo say hello from the console", "demo frames", "con list", "dw list"}) {
        pushText(line);
        pushKey(SDL_EVENT_KEY_DOWN, SDLK_RETURN);
    }
    // Completion of the demo's word, left in the input line.
    pushText("demo s");
    pushKey(SDL_EVENT_KEY_DOWN, SDLK_TAB);
}

void ConsoleDemo::closeWindow() {
    if (!console) return;
    // While a fade runs hide() refuses, so the window goes without one.
    Widget* base = console->baseWidget();
    base->setFeatures(WF_FADING, false);
    base->hide();
    base->setFeatures(WF_FADING, true);
}

int ConsoleDemo::demoCommandRuns() const { return demoRuns; }
