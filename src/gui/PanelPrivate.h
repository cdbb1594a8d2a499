#pragma once
#include <Orvalith/GUI.h>

#include <SDL3/SDL_events.h>

#include "core/ObjectModel.h"

namespace Orvalith {

class Panel::PIMPL : public PIMPL_O {
public:
    Widget* baseWidget = nullptr;
    int32_t version = 0;
    // Extra holders that loaded the panel by name; each needs a close of its own.
    int32_t loadCount = 0;
    int32_t screen = 0;
    SDL_Event neutralEvent;
    // Children by ID, in the unsigned order in which they are updated and drawn.
    Map<uint32_t, Widget*> widgets;
    // The children's names (unique in the panel; a widget's name never changes), so that creating
    // the n-th child does not compare n names.
    UnorderedMap<String, uint32_t> names;
    int32_t type = PT_MODELESS;
    int64_t ttl = 0;
    uint64_t ttlStart = 0;  // 0: the time to live has not started
    bool expired = false;
    // Closed by code run inside a pass: the rest of that pass leaves it alone.
    bool closed = false;
    // Lent to one walk over the children at a time.
    Vector<uint32_t> spareIds;
    // Every widget made with the panel as its parent, its children and any the application made:
    // the panel that goes leaves none of them pointing at it.
    Vector<Widget::PIMPL*> namingWidgets;

    // The child's widget made for a kind, or null for a kind the panel does not make.
    Widget* makeWidget(const String& name, int kind, uint32_t id, Panel* panel) const;
    // Takes a child out of the panel and deletes it, or hands it to the GUI manager to delete
    // when a pass is running.
    void dropChild(Map<uint32_t, Widget*>::iterator it);
};

}  // namespace Orvalith
