#pragma once
// The "ov8_config" document as every writer of it lays it out: the configuration manager's save
// and the setup dialog write through these, so what either writes the other's reader finds.

#include <Orvalith/XML.h>

namespace Orvalith::ConfigFile {

constexpr const char* kRoot = "ov8_config";
constexpr const char* kGeneral = "general";
constexpr const char* kVideo = "video";
constexpr const char* kScreen = "screen";
constexpr const char* kAudio = "audio";
constexpr const char* kBlockType = "OV8_XML";
constexpr int kVersion = 10;
// Attribute names.
namespace Attribute {
constexpr const char* kVersion = "version";
constexpr const char* kLastUpdate = "last_update";
constexpr const char* kMtfriendly = "mtfriendly";
constexpr const char* kNumberOfScreens = "number_of_screens";
constexpr const char* kName = "name";
constexpr const char* kTitle = "title";
constexpr const char* kStatus = "status";
constexpr const char* kDriver = "driver";
constexpr const char* kMode = "mode";
constexpr const char* kVsync = "vsync";
constexpr const char* kBorder = "border";
constexpr const char* kPositionX = "position_x";
constexpr const char* kPositionY = "position_y";
constexpr const char* kWidth = "width";
constexpr const char* kHeight = "height";
constexpr const char* kLogicalPresentationMode = "logical_presentation_mode";
constexpr const char* kFrequency = "frequency";
constexpr const char* kSampling = "sampling";
constexpr const char* kMasterVolume = "master_volume";
constexpr const char* kMusicVolume = "music_volume";
constexpr const char* kSfxVolume = "sfx_volume";
constexpr const char* kVoiceVolume = "voice_volume";
constexpr const char* kCustomVolume = "custom_volume";
}  // namespace Attribute

// The setup dialog's own screen, never part of a configuration.
constexpr const char* kSetupScreen = "OV8 Setup";

// One "screen" element's values, written in this order after "name".
struct ScreenValues {
    String title;
    int status = 0;
    int driver = 0;
    int mode = 0;
    int vsync = 0;
    int border = 1;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int logicalPresentation = 0;
};

// The "audio" element's values, in the order written.
struct AudioValues {
    int status = 0;
    int driver = 0;
    int frequency = 0;
    int sampling = 0;
    int mode = 0;
    float master = 1.0f;
    float music = 1.0f;
    float sfx = 1.0f;
    float voice = 1.0f;
    float custom = 1.0f;
};

// On the cursor's root element: "version" and "last_update", the date of this save; before them,
// in a new document only, the comment naming the kit. A document read back keeps the comment it
// has, so saving it again and again never adds another.
void writeHeader(XML& xml, bool newDocument);
// The attributes of the cursor's "screen" element, from "title" on ("name" is the caller's).
void writeScreen(XML& xml, const ScreenValues& values);
// The attributes of the cursor's "audio" element.
void writeAudio(XML& xml, const AudioValues& values);

}  // namespace Orvalith::ConfigFile
