#include <Orvalith/Config.h>
#include <Orvalith/Log.h>

#include <SDL3/SDL.h>

#include "core/ScreenPrivate.h"

namespace Orvalith {

namespace {

constexpr uint32_t kScreenPrefix = 0x04000000;

const ManagerTraits kConfigTraits = {
    "ConfigMgr",
    "\n[Configuration Manager] Info:\n",
    "- There is not any screen created.\n",
    "\n[ConfigMgr] Warning: couldn't create new screen '%s' as its name is already in use.\n",
    "\n[ConfigMgr] Warning: couldn't modify the screen name to '%s' as it is already in use.\n"};

}  // namespace

class ConfigMgr::PIMPL : public PIMPL_M {
public:
    PIMPL() : PIMPL_M(kScreenPrefix, kConfigTraits) {}
    MIX_Mixer* mixer = nullptr;
};

ConfigMgr::ConfigMgr() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for ConfigMgr allocation.");
    create("default");
}

ConfigMgr::~ConfigMgr() {
    pImpl->reportLeftovers(1, this);
    delete pImpl;
}

int ConfigMgr::create(const String& name, unsigned int) {
    return pImpl->createObject(name, [](uint32_t id, const String& n) -> ObjectBase* {
        return new (std::nothrow) Screen(id, n);
    });
}

Screen* ConfigMgr::get(int id) {
    if (id == 0) id = static_cast<int>(kScreenPrefix);
    return static_cast<Screen*>(pImpl->find(id));
}

Screen* ConfigMgr::get(SDL_Window* window) {
    if (!window) return nullptr;
    for (auto& entry : pImpl->objects) {
        Screen* screen = static_cast<Screen*>(entry.second);
        if (screen->getWindow() == window) return screen;
    }
    return nullptr;
}

bool ConfigMgr::close(int id) {
    bool closed = pImpl->closeObjects(id);
    if (id == 0) create("default");
    return closed;
}

int ConfigMgr::getCount() const { return static_cast<int>(pImpl->objects.size()); }

int ConfigMgr::setName(int id, const String& name) { return pImpl->rename(id, name); }

int ConfigMgr::info(int arg) { return pImpl->dump(arg); }

int ConfigMgr::renderCallback(int endsLogicRun) {
    int result = -1;
    for (auto& entry : pImpl->objects) {
        Screen::PIMPL& screen = *static_cast<Screen*>(entry.second)->impl();
        if (screen.callback) result = screen.callback(endsLogicRun, screen.userData);
    }
    return result;
}

int ConfigMgr::render() {
    for (auto& entry : pImpl->objects) {
        Screen::PIMPL& screen = *static_cast<Screen*>(entry.second)->impl();
        if (screen.status == 9 && screen.renderer) {
            SDL_RenderPresent(screen.renderer);
            ++screen.renderedFrames;
        }
    }
    return 0;
}

int ConfigMgr::screenTextInput(bool on) {
    for (auto& entry : pImpl->objects) {
        Screen::PIMPL& screen = *static_cast<Screen*>(entry.second)->impl();
        if (screen.status != 9 || !screen.window) continue;
        if (on)
            SDL_StartTextInput(screen.window);
        else
            SDL_StopTextInput(screen.window);
    }
    return 0;
}

MIX_Mixer* ConfigMgr::audioGetMixer() const { return pImpl->mixer; }

}  // namespace Orvalith
