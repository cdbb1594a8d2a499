#pragma once
#include <Orvalith/Config.h>

#include <SDL3/SDL.h>

#include "core/ObjectModel.h"

namespace Orvalith {

class Screen::PIMPL : public PIMPL_O {
public:
    static constexpr int kNotCreated = 0;
    static constexpr int kHidden = 5;
    static constexpr int kShown = 9;

    ~PIMPL() override;

    int status = kNotCreated;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    String title = "Orvalith VEZ Application";
    SDL_Surface* icon = nullptr;  // our own copy
    int driver = CRD_DEFAULT;
    int driverInUse = -1;
    int mode = CSM_WINDOW;
    int logicalMode = SDL_LOGICAL_PRESENTATION_DISABLED;
    uint8_t vsync = 0;
    uint8_t border = 1;
    int x = SDL_WINDOWPOS_UNDEFINED;
    int y = SDL_WINDOWPOS_UNDEFINED;
    int width = 800, height = 600;                // configured
    int windowWidth = 800, windowHeight = 600;    // as SDL reported after creation
    int logicalWidth = 800, logicalHeight = 600;
    uint32_t renderedFrames = 0;
    ScreenRenderCallback callback = nullptr;
    void* userData = nullptr;

    bool created() const { return status != kNotCreated; }
    // Creates (or re-creates) window and renderer from the settings; 0, -253 no window,
    // -252 no renderer. On failure window and renderer are null.
    int createWindow();
    // Destroys the renderer (after every image dropped its texture for this screen), then the window.
    void destroyWindow();
    // Re-creates a created screen after a driver or mode change; a failure leaves it not created.
    bool recreate();
    // The default console follows the default screen's logical size.
    void resizeConsole(int logicalW, int logicalH);
    // Runs a blocking fade from the current screen contents to the texture.
    bool fade(SDL_Texture* to, int milliseconds, const SDL_FRect* dst, const SDL_FRect* src);
};

}  // namespace Orvalith
