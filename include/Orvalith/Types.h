#pragma once
// Types and constants shared by several families of the API.

#include <Orvalith/Export.h>

namespace Orvalith {

// The kit's own SDL event type; its user-event code says what happened.
constexpr unsigned int OV8_EVENT_TYPE = 0xB58E;
enum eEventCode : int {
    EC_IDLE = 0,          // nothing due, or a key event the GUI took
    EC_LOGIC = 1,         // a logic tick (seen by the GUI only)
    EC_RENDERED = 2,      // a frame was rendered
    EC_WIDGET_CLICK = 4,
    EC_WIDGET_MOUSEOVER = 8,
    EC_WIDGET_LOSTFOCUS = 16
};

// Where a Position's value is taken from inside its container (Internal::resolvePosition).
enum ePositionHelpers : int {
    PH_NONE = 0,              // absolute: the value unchanged
    PH_SIZE = 0x60000000,     // the value unchanged (cursor hot spots read it as size - 1)
    PH_CENTER = 0x61000000,   // value + (extent - size) / 2
    PH_TOP = 0x62000000,      // the value unchanged
    PH_BOTTOM = 0x63000000,   // value + (extent - size)
    PH_LEFT = 0x65000000,     // the value unchanged
    PH_RIGHT = 0x66000000,    // value + (extent - size)
    PH_KEEP = 0x6F000000      // scene layer positions: leave that axis unchanged
};

// A coordinate: an absolute value (helper 0) or an offset from the place the helper names.
struct Position {
    float value;
    ePositionHelpers helper;
};

enum eAudioTrackTag : int {
    ATT_MUSIC = 1,
    ATT_SFX = 2,
    ATT_VOICE = 4,
    ATT_CUSTOM = 8
};

}  // namespace Orvalith
