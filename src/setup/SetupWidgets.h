#pragma once
// What the setup dialog's construction, loop and configuration reader share: the layout's names,
// the widget IDs they react to, and the radio groups and sliders with the fields they set.

#include <Orvalith/GUI.h>
#include <Orvalith/Log.h>
#include <Orvalith/XML.h>

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "setup/SetupMgr.h"

namespace Orvalith {
namespace SetupWidgets {

using SetupMgr = ConfigMgr::PIMPL::SetupMgr;

inline constexpr const char* kLayoutRoot = "ov8_setup";
inline constexpr const char* kDefaultLayoutName = "@ov8/xml/DefaultSetup";
inline constexpr const char* kDefault = "default";
inline constexpr unsigned int kPanelKind = 0x42000000;

// Widget IDs the loop and the configuration reader know.
enum : int {
    kTabGeneral = 0x1000,
    kTabVideo = 0x1001,
    kTabAudio = 0x1002,
    kSave = 0x1003,
    kOK = 0x1004,
    kExit = 0x1005,
    kLogo = 0x1006,
    kInfoCPU = 0x2001,
    kInfoMemory = 0x2002,
    kMTFriendly = 0x2003,
    kReadme = 0x2004,
    kWeb = 0x2005,
    kVSync = 0x3019,
    kFirstResolution = 0x3010,
    kAudioSwitch = 0x4001,
};

// A float the layout gave, cut towards zero into int's range (NaN reads as -1: no value).
inline int cutToInt(float value) {
    if (std::isnan(value)) return -1;
    if (value >= 2147483520.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int>(value);
}

// A check box of a radio group and the value its field takes when the layout or a click picks it.
struct Choice {
    const char* element;
    int id;
    int group;
    int slot;
    int value;
};

inline constexpr Choice kRenderers[] = {
    {"wgRendererSoftware", 0x3001, 2, 22, CRD_SOFTWARE}, {"wgRendererOpenGL", 0x3002, 2, 23, CRD_OPENGL},
    {"wgRendererVulkan", 0x3008, 2, 24, CRD_VULKAN},     {"wgRendererGPU", 0x3009, 2, 30, CRD_GPU},
    {"wgRendererX11", 0x3004, 2, 26, CRD_X11},
};
inline constexpr Choice kResolutions[] = {
    {"wgResolution1", 0x3010, 3, 31, 0}, {"wgResolution2", 0x3011, 3, 32, 0}, {"wgResolution3", 0x3012, 3, 33, 0},
    {"wgResolution4", 0x3013, 3, 34, 0}, {"wgResolution5", 0x3014, 3, 35, 0}, {"wgResolution6", 0x3015, 3, 36, 0},
};
inline constexpr Choice kModes[] = {
    {"wgModeWindow", 0x3016, 4, 37, CSM_WINDOW},
    {"wgModeFullscreen", 0x3018, 4, 39, CSM_FULLSCREEN_DESKTOP},
    {"wgModeFullscreenExclusive", 0x3017, 4, 38, CSM_FULLSCREEN},
};
inline constexpr Choice kSamplings[] = {
    {"wgSample8bits", 0x4002, 5, 40, CAS_U8},
    {"wgSample16bits", 0x4003, 5, 41, CAS_S16},
    {"wgSample32bits", 0x4004, 5, 42, CAS_F32},
};
inline constexpr Choice kFrequencies[] = {
    {"wgFrequency22Hz", 0x4005, 6, 43, CAF_22050},
    {"wgFrequency44Hz", 0x4006, 6, 44, CAF_44100},
    {"wgFrequency48Hz", 0x4007, 6, 45, CAF_48000},
};
// "Surround 4ch" and "Surround 6ch" keep the channel counts the configuration has always held.
inline constexpr Choice kChannels[] = {
    {"wgModeStereo", 0x4008, 7, 46, CAM_STEREO},
    {"wgModeSurround", 0x4009, 7, 47, CAM_SURROUND21},
    {"wgModeSurroundPlus", 0x4010, 7, 48, CAM_SURROUND41},
};

struct Volume {
    const char* element;
    int id;
    int slot;
    const char* label;
    int labelId;
    float SetupMgr::*gain;
};
inline constexpr Volume kVolumes[] = {
    {"wgVolumeMaster", 0x4011, 51, "wgInfoMaster", 0x4012, &SetupMgr::gainMaster},
    {"wgVolumeMusic", 0x4013, 52, "wgInfoMusic", 0x4014, &SetupMgr::gainMusic},
    {"wgVolumeSFX", 0x4015, 53, "wgInfoSFX", 0x4016, &SetupMgr::gainSFX},
    {"wgVolumeVoice", 0x4017, 54, "wgInfoVoice", 0x4018, &SetupMgr::gainVoice},
    {"wgVolumeCustom", 0x4019, 55, "wgInfoCustom", 0x401A, &SetupMgr::gainCustom},
};

// The audio widgets the audio switch turns on and off.
inline constexpr int kAudioWidgets[] = {0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007, 0x4008,
                                 0x4009, 0x4010, 0x4011, 0x4013, 0x4015, 0x4017, 0x4019};

inline const Choice* findChoice(const Choice* table, size_t n, int id) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].id == id) return &table[i];
    return nullptr;
}
template <size_t N>
const Choice* findChoice(const Choice (&table)[N], int id) {
    return findChoice(table, N, id);
}
template <size_t N>
const Choice* findValue(const Choice (&table)[N], int value) {
    for (const Choice& c : table)
        if (c.value == value) return &c;
    return nullptr;
}

inline Position at(int value) { return Position{static_cast<float>(value), PH_NONE}; }
inline Position centred() { return Position{0, PH_CENTER}; }

inline bool layoutHas(XML* layout, const char* panel, const char* widget = nullptr) {
    return widget ? layout->nodePointTo(3, kLayoutRoot, panel, widget) : layout->nodePointTo(2, kLayoutRoot, panel);
}

void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logLineV(LL_WARNING, format, args);
    va_end(args);
}

void logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void logInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logLineV(LL_INFO, format, args);
    va_end(args);
}

}  // namespace SetupWidgets
}  // namespace Orvalith
