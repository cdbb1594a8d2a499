#pragma once
#include <Orvalith/GUI.h>

#include <SDL3/SDL_events.h>

#include "core/ObjectModel.h"
#include "core/SpinLock.h"

namespace Orvalith {

class Console::PIMPL : public PIMPL_O {
public:
    Widget* base = nullptr;
    int32_t version = 0;
    int32_t screenId = 0;
    SDL_Event neutralEvent;
    // Lines arrive from any thread that logs, so they have a lock of their own.
    mutable SpinLock linesLock;
    vString lines;
    bool lastLineOpen = false;  // the last line has no newline yet: more text continues it

    void append(const char* text);
    size_t lineCount() const;
    String line(size_t index) const;
};

}  // namespace Orvalith
