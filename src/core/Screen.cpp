#include "core/ScreenPrivate.h"

#include <Orvalith/Log.h>

namespace Orvalith {

Screen::Screen(uint32_t id, const String& name) : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for Screen allocation.");
    pImpl->id = id;
    pImpl->name = name;
}

Screen::~Screen() { delete pImpl; }

int Screen::status() const { return pImpl->status; }

bool Screen::setRenderCallback(ScreenRenderCallback callback, void* userData) {
    pImpl->callback = callback;
    pImpl->userData = userData;
    return true;
}

SDL_Window* Screen::getWindow() const { return pImpl->window; }
SDL_Renderer* Screen::getRenderer() const { return pImpl->renderer; }

int Screen::info(int) {
    Log* log = defaultLog();
    if (!log) return 0;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Screen id %#6x '%s': \n", pImpl->id, pImpl->name.c_str());
    return 1;
}

const String& Screen::getName() const { return pImpl->name; }
int Screen::getID() const { return static_cast<int>(pImpl->id); }

}  // namespace Orvalith
