#pragma once
#include <Orvalith/GUI.h>

#include <SDL3/SDL_events.h>

#include "core/ObjectModel.h"

namespace Orvalith {

class DebugWindow::PIMPL : public PIMPL_O {
public:
    struct sWatch {
        String name;
        int* intValue;
        float* floatValue;
    };

    Widget* baseWidget = nullptr;
    int32_t version = 0;
    int32_t screen = 0;
    SDL_Event neutralEvent;
    Vector<sWatch> watches;
    // The text shown, rebuilt at each refresh; the strings keep their capacity between refreshes.
    vString lines;
    uint64_t lastRefresh = 0;  // 0: the interval starts again at the next update
    uint64_t now = 0;
    int64_t refreshInterval = 500;

    void refreshLines();
    // One watch's line, cut to size - 1 characters.
    static void formatWatch(const sWatch& w, char* out, size_t size);
};

}  // namespace Orvalith
