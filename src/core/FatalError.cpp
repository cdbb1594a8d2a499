#include "core/Internal.h"

#include <SDL3/SDL_messagebox.h>
#include <SDL3/SDL_video.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Orvalith {
namespace Internal {

namespace {

// A message box needs someone to click it: under the headless drivers (and before video is up) it
// would either fail or, under a virtual display, block the process for good.
bool realVideoDriverInUse() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

}  // namespace

void fatalError(const char* message, const char* location, int line) {
    // Reached when memory is exhausted: format on the stack, allocate nothing.
    char text[1024];
    if (!message) message = "";
    if (location)
        snprintf(text, sizeof text, "FATAL ERROR: %s\n\nLocation: %s:%d", message, location, line);
    else
        snprintf(text, sizeof text, "FATAL ERROR: %s", message);

    fprintf(stderr, "\n************************************************\n");
    fprintf(stderr, "%s\n", text);
    fprintf(stderr, "************************************************\n\n");
    fflush(stderr);

    if (realVideoDriverInUse())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Orvalith Fatal Error", text, nullptr);

    std::exit(1);
}

}  // namespace Internal
}  // namespace Orvalith
