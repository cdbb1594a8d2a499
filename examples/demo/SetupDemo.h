#pragma once
// The demo's --setup: the kit's setup dialog runs before the demo's loop, and what the user saved
// in it sets up the demo's screen and audio. The dialog needs a display and somebody to answer it:
// on the offscreen or dummy video driver the demo says so and goes on without it.

#include <Orvalith.h>

#include <SDL3/SDL.h>

#include <cstring>

namespace SetupDemo {

constexpr const char* kArchive = "setup.cdc";
constexpr const char* kConfig = "demo";

inline bool requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--setup") == 0) return true;
    return false;
}

// True when the demo should go on (the dialog answered OK and its configuration was applied, or
// it was skipped), false when the user chose to leave.
inline bool run(Orvalith::Main* kit, Orvalith::Log* log) {
    using namespace Orvalith;
    const char* driver = SDL_GetHint(SDL_HINT_VIDEO_DRIVER);
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        log->msg(LL_INFO, "[Demo] Info: --setup needs a display and a user; skipped on the %s driver.\n", driver);
        return true;
    }
    ConfigMgr* config = kit->IConfigMgr();
    if (config->setup(kConfig, kArchive, "") != 0) {
        log->msg(LL_INFO, "[Demo] Info: the setup dialog was left; the demo ends.\n");
        return false;
    }
    const int applied = config->load(kArchive, kConfig);
    if (applied != 0)
        log->msg(LL_WARNING, "[Demo] Warning: the saved configuration could not be applied (%d).\n", applied);
    return true;
}

}  // namespace SetupDemo
