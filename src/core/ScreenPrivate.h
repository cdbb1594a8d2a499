#pragma once
#include <Orvalith/Config.h>

#include "core/ObjectModel.h"

namespace Orvalith {

class Screen::PIMPL : public PIMPL_O {
public:
    int status = 0;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    uint32_t renderedFrames = 0;
    ScreenRenderCallback callback = nullptr;
    void* userData = nullptr;
};

}  // namespace Orvalith
