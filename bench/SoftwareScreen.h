#pragma once
// Drawing benches time the kit's software renderer on SDL's offscreen driver, so what they measure
// is the same on every machine and needs no display.

#include <Orvalith/Config.h>
#include <Orvalith/Main.h>

#include <cstdlib>

namespace OrvalithBench {

// The default screen, shown at the given size; the bench cannot run without it.
inline Orvalith::Screen* showSoftwareScreen(int width, int height) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Orvalith::Screen* screen = Orvalith::Main::Instance()->IConfigMgr()->get(0);
    screen->setDriver(Orvalith::CRD_SOFTWARE);
    screen->setSize(width, height);
    if (!screen->show()) std::abort();
    return screen;
}

}  // namespace OrvalithBench
