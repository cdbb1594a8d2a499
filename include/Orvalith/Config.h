#pragma once
// Screens (a window with its renderer each) and the configuration manager that keeps them,
// drives their per-frame work for the main loop and owns the audio output.

#include <Orvalith/Object.h>

#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct MIX_Mixer;

namespace Orvalith {

// Called once per rendered frame: (1 when this frame ends a run of logic ticks else 0, user data).
using ScreenRenderCallback = int (*)(int, void*);

class ORV_API Screen : public ObjectBase {
public:
    class PIMPL;
    Screen(uint32_t id, const String& name);
    ~Screen() override;

    // 0 not created, 5 hidden, 9 shown.
    int status() const;
    bool setRenderCallback(ScreenRenderCallback callback, void* userData);
    SDL_Window* getWindow() const;
    SDL_Renderer* getRenderer() const;

    int info(int arg) override;
    const String& getName() const override;
    int getID() const override;
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

class ORV_API ConfigMgr : public ManagerBase {
public:
    class PIMPL;
    // Creates the screen "default" (ID 0x04000000).
    ConfigMgr();
    ~ConfigMgr() override;

    // Milliseconds Main::update sleeps after each step that ends with the render part (0 none).
    uint8_t mtfriendly = 0;

    // A new screen, not shown yet; -511 invalid name; -255 name in use; -254 ID present.
    int create(const String& name, unsigned int version = 0) override;
    // ID 0 is the screen "default"; null when absent.
    Screen* get(int id);
    // The screen owning that window, or null.
    Screen* get(SDL_Window* window);
    bool close(int id) override;
    int getCount() const override;
    // 0; -511 invalid name; -255 name in use; -1791 absent ID.
    int setName(int id, const String& name) override;
    int info(int arg) override;

    // Calls every screen's render callback (shown or not); the last result, -1 when none ran.
    int renderCallback(int endsLogicRun);
    // Presents every shown screen; 0.
    int render();
    // Starts or stops text input on every shown screen; 0.
    int screenTextInput(bool on);
    // The mixer while the audio output is open, else null.
    MIX_Mixer* audioGetMixer() const;

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
