#include "setup/SetupMgr.h"

#include <Orvalith/Archive.h>
#include <Orvalith/Cursor.h>
#include <Orvalith/Font.h>
#include <Orvalith/GFX.h>
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Sprite.h>
#include <Orvalith/Tool.h>
#include <Orvalith/XML.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/BuiltinResources.h"
#include "core/ConfigFile.h"
#include "core/Internal.h"

namespace Orvalith {

using SetupMgr = ConfigMgr::PIMPL::SetupMgr;

namespace {

constexpr const char* kLayoutRoot = "ov8_setup";
constexpr const char* kDefaultLayoutName = "@ov8/xml/DefaultSetup";
constexpr const char* kDefault = "default";
constexpr unsigned int kPanelKind = 0x42000000;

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
int cutToInt(float value) {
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

constexpr Choice kRenderers[] = {
    {"wgRendererSoftware", 0x3001, 2, 22, CRD_SOFTWARE}, {"wgRendererOpenGL", 0x3002, 2, 23, CRD_OPENGL},
    {"wgRendererVulkan", 0x3008, 2, 24, CRD_VULKAN},     {"wgRendererGPU", 0x3009, 2, 30, CRD_GPU},
    {"wgRendererX11", 0x3004, 2, 26, CRD_X11},
};
constexpr Choice kResolutions[] = {
    {"wgResolution1", 0x3010, 3, 31, 0}, {"wgResolution2", 0x3011, 3, 32, 0}, {"wgResolution3", 0x3012, 3, 33, 0},
    {"wgResolution4", 0x3013, 3, 34, 0}, {"wgResolution5", 0x3014, 3, 35, 0}, {"wgResolution6", 0x3015, 3, 36, 0},
};
constexpr Choice kModes[] = {
    {"wgModeWindow", 0x3016, 4, 37, CSM_WINDOW},
    {"wgModeFullscreen", 0x3018, 4, 39, CSM_FULLSCREEN_DESKTOP},
    {"wgModeFullscreenExclusive", 0x3017, 4, 38, CSM_FULLSCREEN},
};
constexpr Choice kSamplings[] = {
    {"wgSample8bits", 0x4002, 5, 40, CAS_U8},
    {"wgSample16bits", 0x4003, 5, 41, CAS_S16},
    {"wgSample32bits", 0x4004, 5, 42, CAS_F32},
};
constexpr Choice kFrequencies[] = {
    {"wgFrequency22Hz", 0x4005, 6, 43, CAF_22050},
    {"wgFrequency44Hz", 0x4006, 6, 44, CAF_44100},
    {"wgFrequency48Hz", 0x4007, 6, 45, CAF_48000},
};
// "Surround 4ch" and "Surround 6ch" keep the channel counts the configuration has always held.
constexpr Choice kChannels[] = {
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
constexpr Volume kVolumes[] = {
    {"wgVolumeMaster", 0x4011, 51, "wgInfoMaster", 0x4012, &SetupMgr::gainMaster},
    {"wgVolumeMusic", 0x4013, 52, "wgInfoMusic", 0x4014, &SetupMgr::gainMusic},
    {"wgVolumeSFX", 0x4015, 53, "wgInfoSFX", 0x4016, &SetupMgr::gainSFX},
    {"wgVolumeVoice", 0x4017, 54, "wgInfoVoice", 0x4018, &SetupMgr::gainVoice},
    {"wgVolumeCustom", 0x4019, 55, "wgInfoCustom", 0x401A, &SetupMgr::gainCustom},
};

// The audio widgets the audio switch turns on and off.
constexpr int kAudioWidgets[] = {0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007, 0x4008,
                                 0x4009, 0x4010, 0x4011, 0x4013, 0x4015, 0x4017, 0x4019};

const Choice* findChoice(const Choice* table, size_t n, int id) {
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

Position at(int value) { return Position{static_cast<float>(value), PH_NONE}; }
Position centred() { return Position{0, PH_CENTER}; }

bool layoutHas(XML* layout, const char* panel, const char* widget = nullptr) {
    return widget ? layout->nodePointTo(3, kLayoutRoot, panel, widget) : layout->nodePointTo(2, kLayoutRoot, panel);
}

void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logLineV(LL_WARNING, format, args);
    va_end(args);
}

void logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logLineV(LL_INFO, format, args);
    va_end(args);
}

bool openWithSystem(const char* url) { return SDL_OpenURL(url); }

}  // namespace

bool (*SetupMgr::openURL)(const char* url) = openWithSystem;

// One run's loop state.
struct SetupMgr::Run {
    String configName;
    int archiveId = 0;
    bool settingsSaved = false;
    int focusPanel = 0;
    uint8_t frameCounter = 0;
    int result = 1;
};

SetupMgr::SetupMgr() {}

SetupMgr::~SetupMgr() {}

// ---- Layout ------------------------------------------------------------------------------------

int SetupMgr::mergeXML(int defaultLayoutId, int customLayoutId) {
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    XML* target = documents->get(defaultLayoutId);
    XML* custom = documents->get(customLayoutId);
    if (!target || !custom) return 0;
    String root;
    if (!custom->nodeFirst() || !custom->nodeGetName(root) || root != kLayoutRoot) return 0;
    if (!target->nodeFirst()) return 0;

    int count = 0;
    for (const char* attribute : {"title", "cursor", "icon_img", "font"}) {
        if (!custom->hasAttribute(attribute)) continue;
        target->setAttributeString(attribute, custom->getAttributeString(attribute, String()));
        ++count;
    }
    for (const char* panel : {"main", "general", "video", "audio"}) {
        if (!custom->nodePointTo(2, kLayoutRoot, panel) || !target->nodePointTo(2, kLayoutRoot, panel)) continue;
        count += mergeXMLNode(target, custom);
        for (bool more = target->nodeChild(); more; more = target->nodeNext()) {
            String child;
            if (!target->nodeGetName(child)) continue;
            if (custom->nodePointTo(3, kLayoutRoot, panel, child.c_str())) count += mergeXMLNode(target, custom);
        }
    }
    return count;
}

int SetupMgr::mergeXMLNode(XML* defaultDoc, XML* customDoc) {
    mergeDefault = defaultDoc;
    mergeCustom = customDoc;
    mergeCount = 0;
    mergeIntAttribute("state", 0, 1);
    mergeStringAttribute("name");
    mergeIntAttribute("x", INT32_MIN, INT32_MAX);
    mergeIntAttribute("y", INT32_MIN, INT32_MAX);
    mergeIntAttribute("value", INT32_MIN, INT32_MAX);
    mergeStringAttribute("text");
    mergeStringAttribute("action");
    mergeStringAttribute("width");
    mergeStringAttribute("height");
    mergeDefault = mergeCustom = nullptr;
    return mergeCount;
}

void SetupMgr::mergeStringAttribute(const char* attribute) {
    if (!mergeDefault->hasAttribute(attribute) || !mergeCustom->hasAttribute(attribute)) return;
    const String value = mergeCustom->getAttributeString(attribute, String());
    if (mergeDefault->getAttributeString(attribute, String()) == value) return;
    mergeDefault->setAttributeString(attribute, value);
    ++mergeCount;
}

void SetupMgr::mergeIntAttribute(const char* attribute, int minimum, int maximum) {
    if (!mergeDefault->hasAttribute(attribute) || !mergeCustom->hasAttribute(attribute)) return;
    const int current = mergeDefault->getAttributeInt(attribute, 0);
    const int wanted = mergeCustom->getAttributeInt(attribute, 0);
    const int merged = wanted < minimum ? 0 : (wanted > maximum ? maximum : wanted);
    if (merged == current) return;
    mergeDefault->setAttributeInt(attribute, merged);
    ++mergeCount;
}

int SetupMgr::loadEmbeddedSprite(int& slot, const unsigned char* data, size_t size, const String& name, int frameWidth,
                                 int frameHeight) {
    slot = Main::Instance()->ISpriteMgr()->loadFromBuffer(data, static_cast<int>(size), name,
                                                          static_cast<unsigned int>(frameWidth),
                                                          static_cast<unsigned int>(frameHeight));
    return slot > 0 ? 0 : -1;
}

int SetupMgr::loadDefaultResources() {
    using namespace Resources;
    Main* kit = Main::Instance();
    cursorId = kit->ICursorMgr()->loadFromBuffer(
        ov8_setup_default_cursor, static_cast<int>(ov8_setup_default_cursor_size), "@ov8/cursor/SetupCursor");
    if (cursorId <= 0) return -1;
    iconImageId = kit->IImageMgr()->loadFromBuffer(
        ov8_setup_default_icon, static_cast<int>(ov8_setup_default_icon_size), "@ov8/image/SetupIcon");
    if (iconImageId < 0) iconImageId = 0;
    fontId = kit->IFontMgr()->loadFromBuffer(ov8_setup_default_font, static_cast<int>(ov8_setup_default_font_size),
                                             "@ov8/font/SetupFont");
    if (fontId <= 0) return -1;

    struct Sheet {
        int slot;
        const unsigned char* data;
        size_t size;
        const char* name;
        int frameWidth, frameHeight;
        int firstChild, lastChild;
    };
    const Sheet sheets[] = {
        {0, ov8_setup_default_logo, ov8_setup_default_logo_size, "@ov8/sprite/SetupLogo", 0, 0, 0, -1},
        {1, ov8_setup_default_main_background, ov8_setup_default_main_background_size, "@ov8/sprite/SetupMainBg", 0, 0,
         0, -1},
        {2, ov8_setup_default_general_background, ov8_setup_default_general_background_size,
         "@ov8/sprite/SetupGeneralBg", 0, 0, 0, -1},
        {3, ov8_setup_default_video_background, ov8_setup_default_video_background_size, "@ov8/sprite/SetupVideoBg", 0,
         0, 0, -1},
        {4, ov8_setup_default_audio_background, ov8_setup_default_audio_background_size, "@ov8/sprite/SetupAudioBg", 0,
         0, 0, -1},
        {8, ov8_setup_default_tab_widget, ov8_setup_default_tab_widget_size, "@ov8/sprite/SetupTab", 65, 18, 5, 7},
        {14, ov8_setup_default_button_widget, ov8_setup_default_button_widget_size, "@ov8/sprite/SetupButton", 73, 21,
         9, 13},
        {21, ov8_setup_default_checkbox_widget, ov8_setup_default_checkbox_widget_size, "@ov8/sprite/SetupCheckbox", 13,
         13, 15, 20},
        {49, ov8_setup_default_radio_widget, ov8_setup_default_radio_widget_size, "@ov8/sprite/SetupRadio", 12, 12, 22,
         48},
        {56, ov8_setup_default_hslider_widget, ov8_setup_default_hslider_widget_size, "@ov8/sprite/SetupHSlider", 249,
         21, 51, 55},
    };
    SpriteMgr* sprites = kit->ISpriteMgr();
    for (const Sheet& s : sheets) {
        if (loadEmbeddedSprite(spriteSlots[s.slot], s.data, s.size, s.name, s.frameWidth, s.frameHeight) != 0)
            return -1;
        for (int child = s.firstChild; child <= s.lastChild; ++child) {
            if (child == 17) continue;  // the check boxes' spare slot stays empty
            spriteSlots[child] = sprites->child(spriteSlots[s.slot]);
        }
    }
    return 0;
}

// ---- Construction ------------------------------------------------------------------------------

void SetupMgr::customSprite(const String& name, int archiveId, int& slot, const char* warning, const char* panelName) {
    if (name == kDefault) return;
    SpriteMgr* sprites = Main::Instance()->ISpriteMgr();
    const int loaded = sprites->load(archiveId, name);
    if (loaded > 0) {
        if (slot > 0) sprites->close(slot);
        slot = loaded;
        return;
    }
    if (panelName)
        warn(warning, panelName, name.c_str(), archiveName.c_str());
    else
        warn(warning, name.c_str(), archiveName.c_str());
}

int SetupMgr::init(int layoutId, int archiveId) {
    Main* kit = Main::Instance();
    ConfigMgr* screens = kit->IConfigMgr();
    Archive* archive = kit->IArchiveMgr()->get(archiveId);
    archiveName = archive ? archive->getName() : String("unknown");

    const int madeScreen = screens->create(ConfigFile::kSetupScreen, 0);
    screenId = madeScreen > 0 ? madeScreen : 0;
    screenObject = screenId ? screens->get(screenId) : nullptr;
    if (!screenObject) return -255;
    screenObject->setDriver(CRD_SOFTWARE);

    XML* layout = kit->IXMLMgr()->get(layoutId);
    if (!layout) return -254;
    layout->nodeFirst();

    // The window's title, cursor, icon and font.
    screenObject->setTitle(layout->getAttributeString("title", String()));
    const String cursorName = layout->getAttributeString("cursor", String());
    if (cursorName != kDefault) {
        const int loaded = kit->ICursorMgr()->load(archiveId, cursorName);
        if (loaded > 0) {
            if (cursorId > 0) kit->ICursorMgr()->close(cursorId);
            cursorId = loaded;
        } else {
            warn("\n[ConfigMgr] Warning: could not load custom setup cursor '%s' from '%s', using default one.\n",
                 cursorName.c_str(), archiveName.c_str());
        }
    }
    const String iconName = layout->getAttributeString("icon_img", String());
    if (iconName != kDefault) {
        const int loaded = kit->IImageMgr()->load(archiveId, iconName);
        if (loaded > 0) {
            if (iconImageId > 0) kit->IImageMgr()->close(iconImageId);
            iconImageId = loaded;
        } else {
            warn("\n[ConfigMgr] Warning: could not load custom setup icon image '%s' from '%s', using default one.\n",
                 iconName.c_str(), archiveName.c_str());
        }
    }
    Image* iconImage = iconImageId > 0 ? kit->IImageMgr()->get(iconImageId) : nullptr;
    SDL_Surface* icon = iconImage ? iconImage->getSurface() : nullptr;
    const String fontName = layout->getAttributeString("font", String());
    if (fontName != kDefault) {
        const int loaded = kit->IFontMgr()->load(archiveId, fontName);
        if (loaded > 0) {
            if (fontId > 0) kit->IFontMgr()->close(fontId);
            fontId = loaded;
        } else {
            warn("\n[ConfigMgr] Warning: could not load custom setup font '%s' from '%s', using default one.\n",
                 fontName.c_str(), archiveName.c_str());
        }
    }

    GUIMgr* gui = kit->IGUIMgr();
    auto makePanel = [gui](const char* name, int32_t& field) -> Panel* {
        const int id = gui->create(name, kPanelKind);
        field = id > 0 ? id : 0;
        return field ? gui->getPanel(field) : nullptr;
    };

    // The frame: tabs, buttons, the notice and the logo.
    Panel* mainPanel = makePanel("OV8_Setup_Main_Panel", mainPanelId);
    if (!mainPanel) return -246;
    loadPanel("main", mainPanel, layout, archiveId, 1);
    const int mainWidth = mainPanel->baseWidget()->getWidth();
    const int mainHeight = mainPanel->baseWidget()->getHeight();

    if (layoutHas(layout, "main", "logo") && layout->getAttributeInt("state", 0) != 0) {
        const String name = layout->getAttributeString("name", kDefault);
        const int x = layout->getAttributeInt("x", 0), y = layout->getAttributeInt("y", 0);
        customSprite(name, archiveId, spriteSlots[0],
                     "\n[ConfigMgr] Warning: could not load custom setup logo sprite '%s' from '%s', using default "
                     "one.\n",
                     nullptr);
        if (mainPanel->createWidget("Logo", WT_IMAGE, kLogo) == 0) {
            Widget* logo = mainPanel->getWidget(kLogo);
            logo->setPosition(at(x), at(y));
            logo->setBgSprite(spriteSlots[0], -1, 0);
        }
    }
    loadWidget("main", "wgTabsGeneral", mainPanel, layout, archiveId, 5, WT_CHECKBOX, kTabGeneral, 1);
    if (loadWidget("main", "wgTabsVideo", mainPanel, layout, archiveId, 6, WT_CHECKBOX, kTabVideo, 1) >= 0)
        videoPanelId = 1;
    if (loadWidget("main", "wgTabsAudio", mainPanel, layout, archiveId, 7, WT_CHECKBOX, kTabAudio, 1) >= 0)
        audioPanelId = 1;
    loadWidget("main", "wgSave", mainPanel, layout, archiveId, 9, WT_BUTTON, kSave, 0);
    loadWidget("main", "wgOK", mainPanel, layout, archiveId, 10, WT_BUTTON, kOK, 0);
    loadWidget("main", "wgExit", mainPanel, layout, archiveId, 11, WT_BUTTON, kExit, 0);
    for (auto [id, key] : {std::pair{kSave, 's'}, std::pair{kOK, 'o'}, std::pair{kExit, 'e'}})
        if (Widget* button = mainPanel->getWidget(id)) button->setKey(static_cast<unsigned int>(key));
    loadWidget("main", "wgInfoCopyright", mainPanel, layout, archiveId, 0, WT_LABEL, 0x2000, 0);

    // General: system information, the multitasking option and the links.
    Panel* general = makePanel("OV8_Setup_General_Panel", generalPanelId);
    if (general) {
        loadPanel("general", general, layout, archiveId, 2);
        loadWidget("general", "wgInfoCPU", general, layout, archiveId, 0, WT_LABEL, kInfoCPU, 0);
        loadWidget("general", "wgInfoMemory", general, layout, archiveId, 0, WT_LABEL, kInfoMemory, 0);
        const float multitasking =
            loadWidget("general", "wgMTfriendly", general, layout, archiveId, 15, WT_CHECKBOX, kMTFriendly, 0);
        // A deactivated box reports no value and leaves the setting alone.
        if (multitasking >= 0) mtFriendly = std::clamp(cutToInt(multitasking), 0, 255);
        loadWidget("general", "wgReadme", general, layout, archiveId, 12, WT_BUTTON, kReadme, 0);
        loadWidget("general", "wgWeb", general, layout, archiveId, 13, WT_BUTTON, kWeb, 0);
    }

    if (layoutHas(layout, "video", "wgScreenTitle") && layout->hasAttribute("text"))
        screenTitle = layout->getAttributeString("text", String());

    enabledResolutions = 0;
    if (videoPanelId != 0) {
        Panel* video = makePanel("OV8_Setup_Video_Panel", videoPanelId);
        if (video) {
            loadPanel("video", video, layout, archiveId, 3);
            for (const Choice& c : kRenderers)
                if (loadWidget("video", c.element, video, layout, archiveId, c.slot, WT_CHECKBOX, c.id, c.group) > 0)
                    renderDriver = c.value;
            for (size_t i = 0; i < std::size(kResolutions); ++i) {
                const Choice& c = kResolutions[i];
                const int picked = cutToInt(
                    loadWidget("video", c.element, video, layout, archiveId, c.slot, WT_CHECKBOX, c.id, c.group));
                if (picked < 0 || !layoutHas(layout, "video", c.element)) continue;
                const int width = layout->getAttributeInt("width", 0), height = layout->getAttributeInt("height", 0);
                // A size the screen could not take is never offered, so it is never written.
                if (width < 1 || height < 1) continue;
                resolutions[c.id] = Resolutions{width, height};
                enabledResolutions |= 1u << i;
                if (picked == 1) resolutionId = c.id;
            }
            for (const Choice& c : kModes)
                if (loadWidget("video", c.element, video, layout, archiveId, c.slot, WT_CHECKBOX, c.id, c.group) > 0)
                    screenMode = c.value;
            const float vsync =
                loadWidget("video", "wgSpecialVSync", video, layout, archiveId, 19, WT_CHECKBOX, kVSync, 0);
            if (vsync >= 0) vsyncOn = std::clamp(cutToInt(vsync), 0, 1);
        }
    }

    if (audioPanelId != 0) {
        Panel* audio = makePanel("OV8_Setup_Audio_Panel", audioPanelId);
        if (audio) {
            loadPanel("audio", audio, layout, archiveId, 4);
            for (const Choice& c : kSamplings)
                if (loadWidget("audio", c.element, audio, layout, archiveId, c.slot, WT_CHECKBOX, c.id, c.group) > 0)
                    audioSampling = c.value;
            for (const Choice& c : kFrequencies)
                if (loadWidget("audio", c.element, audio, layout, archiveId, c.slot, WT_CHECKBOX, c.id, c.group) > 0)
                    audioFrequency = c.value;
            for (const Choice& c : kChannels)
                if (loadWidget("audio", c.element, audio, layout, archiveId, c.slot, WT_CHECKBOX, c.id, c.group) > 0)
                    audioMode = c.value;
            for (const Volume& v : kVolumes) {
                const float gain =
                    loadWidget("audio", v.element, audio, layout, archiveId, v.slot, WT_HSLIDER, v.id, 0);
                if (gain >= 0) this->*v.gain = std::min(gain, 2.0f);
            }
            const float on = loadWidget("audio", "wgAudio", audio, layout, archiveId, 18, WT_CHECKBOX, kAudioSwitch, 0);
            if (on >= 0) audioStatus = std::clamp(cutToInt(on), 0, 1);
        }
    }

    if (!screenObject->setSize(mainWidth, mainHeight) || !screenObject->show()) return -1;

    kit->ICursorMgr()->select(cursorId);
    if (icon) screenObject->setIcon(icon);
    for (int id : {mainPanelId, generalPanelId, videoPanelId, audioPanelId})
        if (Panel* panel = id > 0 ? gui->getPanel(id) : nullptr) panel->baseWidget()->show();
    return 0;
}

int SetupMgr::loadPanel(const String& panelName, Panel* panel, XML* layout, int archiveId, int slot) {
    if (!layoutHas(layout, panelName.c_str())) return -1;
    const int x = layout->getAttributeInt("x", 0), y = layout->getAttributeInt("y", 0);
    customSprite(layout->getAttributeString("name", kDefault), archiveId, spriteSlots[slot],
                 "\n[ConfigMgr] Warning: could not load custom setup %s background sprite '%s' from '%s', using "
                 "default one.\n",
                 panelName.c_str());
    Sprite* background = Main::Instance()->ISpriteMgr()->get(spriteSlots[slot]);
    if (!background) return 0;
    int width = 0, height = 0;
    background->getOffset(&width, &height);
    panel->attachTo(screenId);
    Widget* frame = panel->baseWidget();
    frame->setSize(width, height);
    frame->setBgSprite(spriteSlots[slot], -1, 0);
    frame->setPosition(at(x), at(y));
    return 0;
}

float SetupMgr::loadWidget(const String& panelName, const String& widgetName, Panel* panel, XML* layout, int archiveId,
                           int slot, eWidgetType kind, int id, int group) {
    Main* kit = Main::Instance();
    if (!layout->nodePointTo(vString{kLayoutRoot, panelName, widgetName})) return -1.0f;
    const int state = widgetName == "wgTabsGeneral" ? 1 : layout->getAttributeInt("state", 0);
    const int x = layout->getAttributeInt("x", 0), y = layout->getAttributeInt("y", 0);
    const String text = layout->getAttributeString("text", String());
    const String action = layout->getAttributeString("action", String());
    const float value = layout->getAttributeFloat("value", 0.0f);
    const String spriteName = kind == WT_LABEL ? String() : layout->getAttributeString("name", kDefault);

    if (kind != WT_LABEL)
        customSprite(spriteName, archiveId, spriteSlots[slot],
                     "\n[ConfigMgr] Warning: could not load custom setup widget sprite '%s' from '%s', using default "
                     "one.\n",
                     nullptr);
    if (panel->createWidget(widgetName, kind, id) != 0) return -1.0f;
    Widget* w = panel->getWidget(id);
    if (kind != WT_LABEL) w->setBgSprite(spriteSlots[slot], -1, 0);

    if (!text.empty()) {
        w->setFont(fontId, -1);
        String shown = text;
        if (id == kInfoCPU) shown += Internal::getCPUNameString();
        if (id == kInfoMemory) {
            char memory[16];
            snprintf(memory, sizeof memory, "%d MB", SDL_GetSystemRAM());
            shown += memory;
        }
        w->setText(shown, centred(), centred());
    }
    w->setPosition(at(x), at(y));
    if (widgetName == "wgReadme") readmeAction = action;
    if (widgetName == "wgWeb") webAction = action;

    float result = 1.0f;
    switch (kind) {
        case WT_LABEL: w->setFeatures(WF_BGDISABLE, true); break;
        case WT_CHECKBOX:
            if (group > 0) w->setGroup(group);
            result = value;
            break;
        case WT_HSLIDER: {
            Font* font = kit->IFontMgr()->get(fontId);
            if (!font) return -1.0f;
            const int textWidth = font->getWidth(text, -1);
            const int fontHeight = font->getHeight();
            int frameHeight = 0;
            if (Sprite* sheet = kit->ISpriteMgr()->get(spriteSlots[slot])) sheet->getOffset(nullptr, &frameHeight);
            for (const Volume& v : kVolumes) {
                if (v.id != id || panel->createWidget(v.label, WT_LABEL, v.labelId) != 0) continue;
                Widget* label = panel->getWidget(v.labelId);
                label->setFont(fontId, -1);
                label->setText(text, centred(), centred());
                // Both are clamped by the panel anyway; widened so a hostile layout cannot overflow.
                const int64_t lx = static_cast<int64_t>(x) - textWidth;
                const int64_t ly = static_cast<int64_t>(y) + (frameHeight - fontHeight) / 2;
                label->setPosition(at(static_cast<int>(std::clamp<int64_t>(lx, INT32_MIN, INT32_MAX))),
                                   at(static_cast<int>(std::clamp<int64_t>(ly, INT32_MIN, INT32_MAX))));
                label->setFeatures(WF_BGDISABLE, true);
                if (state != 1) {
                    label->setState(WS_DEACTIVATED);
                    if (state == 5) label->hide();
                }
            }
            w->setRange(128);
            w->setMargin(0, 30, 0, 30);
            w->setThumbSize(11);
            result = value;
            break;
        }
        default: break;
    }
    if (state != 1) {
        w->setState(WS_DEACTIVATED);
        if (state == 5) w->hide();
        result = -1.0f;
    }
    return result;
}

// ---- Showing and switching settings ------------------------------------------------------------

Widget* SetupMgr::widget(int panelId, int id) const {
    Panel* panel = panelId > 0 ? Main::Instance()->IGUIMgr()->getPanel(panelId) : nullptr;
    return panel ? panel->getWidget(id) : nullptr;
}

void SetupMgr::defaultResolution() {
    if (videoPanelId <= 0) return;
    // Sizes and a selection kept from an earlier run may name a box this run's layout left out.
    size_t first = std::size(kResolutions);
    for (size_t i = 0; i < std::size(kResolutions); ++i) {
        if (!(enabledResolutions & (1u << i))) continue;
        if (kResolutions[i].id == resolutionId) return;
        first = std::min(first, i);
    }
    resolutionId = first < std::size(kResolutions) ? kResolutions[first].id : 0;
}

int SetupMgr::settingsToWidgets() {
    auto check = [this](int panelId, int id) {
        if (Widget* w = widget(panelId, id)) w->setValue(1);
    };
    check(mainPanelId, selectedTab);
    if (Widget* w = widget(generalPanelId, kMTFriendly)) w->setValue(mtFriendly);
    if (videoPanelId > 0) {
        if (const Choice* c = findValue(kRenderers, renderDriver)) check(videoPanelId, c->id);
        check(videoPanelId, resolutionId);
        if (const Choice* c = findValue(kModes, screenMode)) check(videoPanelId, c->id);
        if (Widget* w = widget(videoPanelId, kVSync)) w->setValue(vsyncOn);
    }
    if (audioPanelId > 0) {
        if (const Choice* c = findValue(kFrequencies, audioFrequency)) check(audioPanelId, c->id);
        if (const Choice* c = findValue(kSamplings, audioSampling)) check(audioPanelId, c->id);
        if (const Choice* c = findValue(kChannels, audioMode)) check(audioPanelId, c->id);
        for (const Volume& v : kVolumes)
            if (Widget* w = widget(audioPanelId, v.id)) w->setValue(getSliderFromGain(this->*v.gain));
        if (Widget* w = widget(audioPanelId, kAudioSwitch)) w->setValue(audioStatus);
        audioWidgets(audioStatus);
    }
    return 0;
}

int SetupMgr::audioWidgets(int enabled) {
    audioStatus = enabled != 0 ? 1 : 0;
    for (int id : kAudioWidgets)
        if (Widget* w = widget(audioPanelId, id)) w->setState(enabled != 0 ? WS_NORMAL : WS_DEACTIVATED);
    return 0;
}

int SetupMgr::getSliderFromGain(float gain) {
    const float scaled = gain * 64.0f;
    if (!(scaled > 0.0f)) return 0;  // NaN too
    if (scaled >= 127.0f) return 127;
    return static_cast<int>(scaled);
}

float SetupMgr::getGainFromSlider(int slider) {
    const float tenths = static_cast<float>(slider) * 0.015625f * 10.0f + 0.5f;
    return static_cast<float>(static_cast<int>(tenths)) / 10.0f;
}

// ---- Configuration -----------------------------------------------------------------------------

namespace {

namespace Attribute = ConfigFile::Attribute;

// Whether the archive holds the configuration block.
bool hasBlock(int archiveId, const String& configName) {
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    if (!archive) return false;
    Archive::Block block;
    Tool* tool = Main::Instance()->ITool();
    tool->szCopy(block.name, configName.c_str(), sizeof block.name);
    tool->szCopy(block.type, ConfigFile::kBlockType, sizeof block.type);
    return archive->blockSearch(block) >= 0;
}

// The cursor on the first "screen" child named "default" of the cursor's element.
bool findDefaultScreen(XML& xml) {
    for (bool more = xml.nodeChild(); more; more = xml.nodeNext()) {
        String element;
        if (xml.nodeGetName(element) && element == ConfigFile::kScreen &&
            xml.getAttributeString(Attribute::kName, String()) == kDefault)
            return true;
    }
    return false;
}

}  // namespace

int SetupMgr::loadConfig(const String& configName, int archiveId) {
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    const String where = archive ? archive->getName() : String("unknown");
    if (!hasBlock(archiveId, configName)) {
        warn("[ConfigMgr] Warning: '%s|%s' does not exist, using default values.\n", where.c_str(), configName.c_str());
        return -1;
    }
    const int id = documents->load(archiveId, configName);
    XML* xml = id > 0 ? documents->get(id) : nullptr;
    if (!xml) return -1791;
    auto missing = [&]() {
        documents->close(id);
        return -255;
    };

    if (!xml->nodePointTo(2, ConfigFile::kRoot, ConfigFile::kGeneral)) return missing();
    mtFriendly = std::clamp(xml->getAttributeInt(Attribute::kMtfriendly, 1), 0, 255);

    if (!xml->nodePointTo(2, ConfigFile::kRoot, ConfigFile::kVideo)) return missing();
    if (findDefaultScreen(*xml)) {
        screenStatus = xml->getAttributeInt(Attribute::kStatus, 1);
        if (xml->hasAttribute(Attribute::kTitle)) screenTitle = xml->getAttributeString(Attribute::kTitle, String());
        if (xml->hasAttribute(Attribute::kDriver)) {
            const int driver = xml->getAttributeInt(Attribute::kDriver, 0);
            renderDriver = driver == CRD_OPENGL || driver == CRD_VULKAN || driver == CRD_X11 || driver == CRD_GPU
                               ? driver
                               : CRD_SOFTWARE;
        }
        if (xml->hasAttribute(Attribute::kMode)) {
            const int mode = xml->getAttributeInt(Attribute::kMode, 0);
            screenMode = mode == CSM_FULLSCREEN_DESKTOP || mode == CSM_FULLSCREEN ? mode : CSM_WINDOW;
        }
        if (xml->hasAttribute(Attribute::kVsync)) vsyncOn = xml->getAttributeInt(Attribute::kVsync, 0);
        const int width = xml->getAttributeInt(Attribute::kWidth, 0);
        const int height = xml->getAttributeInt(Attribute::kHeight, 0);
        if (xml->hasAttribute(Attribute::kBorder)) screenBorder = xml->getAttributeInt(Attribute::kBorder, 1);
        if (xml->hasAttribute(Attribute::kPositionX)) windowX = xml->getAttributeInt(Attribute::kPositionX, 0);
        if (xml->hasAttribute(Attribute::kPositionY)) windowY = xml->getAttributeInt(Attribute::kPositionY, 0);
        if (xml->hasAttribute(Attribute::kLogicalPresentationMode)) {
            const int logical = xml->getAttributeInt(Attribute::kLogicalPresentationMode, 0);
            logicalPresentation = logical >= 1 && logical <= 4 ? logical : 0;
        }
        // Of two boxes of one size the lower ID, so a run picks the same box every time.
        int found = 0;
        for (const auto& [boxId, size] : resolutions)
            if (size.width == width && size.height == height && (found == 0 || boxId < found)) found = boxId;
        if (found != 0) resolutionId = found;
        const auto current = resolutions.find(resolutionId);
        const Resolutions selected = current != resolutions.end() ? current->second : Resolutions{};
        if (selected.width != width || selected.height != height)
            warn("[ConfigMgr] Warning: resolution set on %s (%dx%d) is not supported.\n", configName.c_str(), width,
                 height);
    }

    if (!xml->nodePointTo(2, ConfigFile::kRoot, ConfigFile::kAudio)) return missing();
    if (xml->hasAttribute(Attribute::kStatus)) audioStatus = xml->getAttributeInt(Attribute::kStatus, 0) != 0 ? 1 : 0;
    if (xml->hasAttribute(Attribute::kFrequency)) {
        const int frequency = xml->getAttributeInt(Attribute::kFrequency, 0);
        audioFrequency = frequency == CAF_44100 || frequency == CAF_48000 || frequency == CAF_22050 ? frequency : 0;
    }
    if (xml->hasAttribute(Attribute::kSampling)) {
        const int sampling = xml->getAttributeInt(Attribute::kSampling, 0);
        audioSampling = sampling == CAS_S16 || sampling == CAS_F32 || sampling == CAS_U8 ? sampling : 0;
    }
    if (xml->hasAttribute(Attribute::kMode)) {
        const int mode = xml->getAttributeInt(Attribute::kMode, 0);
        audioMode =
            mode == CAM_MONO || mode == CAM_STEREO || mode == CAM_SURROUND21 || mode == CAM_SURROUND41 ? mode : 0;
    }
    const std::pair<const char*, float SetupMgr::*> volumes[] = {
        {Attribute::kMasterVolume, &SetupMgr::gainMaster}, {Attribute::kMusicVolume, &SetupMgr::gainMusic},
        {Attribute::kSfxVolume, &SetupMgr::gainSFX},       {Attribute::kVoiceVolume, &SetupMgr::gainVoice},
        {Attribute::kCustomVolume, &SetupMgr::gainCustom},
    };
    for (const auto& [name, gain] : volumes)
        if (xml->hasAttribute(name)) this->*gain = xml->getAttributeFloat(name, 1.0f);
    // The driver is the platform's choice on every run.
    audioDriver = 0;

    documents->close(id);
    return 0;
}

int SetupMgr::saveConfig(const String& configName, int archiveId) {
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    const bool existing = hasBlock(archiveId, configName);
    const int id = existing ? documents->load(archiveId, configName) : documents->create(ConfigFile::kRoot, 0);
    XML* document = id > 0 ? documents->get(id) : nullptr;
    if (!document)
        return fail(-1791, LL_ERROR, "\n[ConfigMgr] Error: couldn't make the configuration document '%s' (%d).\n",
                    configName.c_str(), id);
    XML& xml = *document;

    // Moves to a section of the root; an existing document that lacks it gets it, so no
    // attribute lands on another element.
    auto section = [&xml](const char* name) {
        if (xml.nodePointTo(2, ConfigFile::kRoot, name)) return;
        xml.nodeFirst();
        xml.nodeCreate(name);
    };

    xml.nodeFirst();
    ConfigFile::writeHeader(xml, !existing);

    section(ConfigFile::kGeneral);
    Widget* multitasking = widget(generalPanelId, kMTFriendly);
    // A ticked box after a loaded 0 still means "friendly".
    const int friendly = multitasking && multitasking->getValue() != 0 ? (mtFriendly != 0 ? mtFriendly : 1) : 0;
    xml.setAttributeInt(Attribute::kMtfriendly, friendly);

    bool onScreen = false;
    if (existing) {
        section(ConfigFile::kVideo);
        onScreen = findDefaultScreen(xml);
    } else {
        xml.nodeFirst();
        xml.nodeCreate(ConfigFile::kVideo);
        xml.nodeCreate(ConfigFile::kScreen);
        xml.setAttributeString(Attribute::kName, kDefault);
        onScreen = true;
    }
    if (onScreen) {
        ConfigFile::ScreenValues screen;
        screen.title = screenTitle;
        screen.status = screenStatus;
        screen.driver = renderDriver;
        screen.mode = screenMode;
        screen.vsync = vsyncOn;
        screen.border = screenBorder;
        screen.x = windowX;
        screen.y = windowY;
        const auto size = resolutions.find(resolutionId);
        if (videoPanelId > 0 && size != resolutions.end()) {
            screen.width = size->second.width;
            screen.height = size->second.height;
        } else {
            screen.width = 320;
            screen.height = 200;
        }
        screen.logicalPresentation = logicalPresentation;
        ConfigFile::writeScreen(xml, screen);
    }
    if (!existing) {
        xml.nodeParent();
        xml.setAttributeInt(Attribute::kNumberOfScreens, 1);
        xml.nodeFirst();
        xml.nodeCreate(ConfigFile::kAudio);
    } else {
        section(ConfigFile::kAudio);
    }
    ConfigFile::AudioValues audio;
    audio.status = audioStatus;
    audio.driver = audioDriver;
    audio.frequency = audioFrequency;
    audio.sampling = audioSampling;
    audio.mode = audioMode;
    audio.master = gainMaster;
    audio.music = gainMusic;
    audio.sfx = gainSFX;
    audio.voice = gainVoice;
    audio.custom = gainCustom;
    ConfigFile::writeAudio(xml, audio);
    xml.nodeFirst();

    const int named = documents->setName(id, configName);
    const int written = named == 0 ? xml.save(archiveId, String()) : named;
    documents->close(id);
    if (named != 0)
        return fail(-1791, LL_ERROR, "\n[ConfigMgr] Error: couldn't name the configuration document '%s' (%d).\n",
                    configName.c_str(), named);
    Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    const String where = archive ? archive->getName() : String("unknown");
    // A write that failed is no saved configuration: OK must not run the application on it.
    if (written < 0)
        return fail(written, LL_ERROR, "\n[ConfigMgr] Error: couldn't save the configuration to '%s|%s' (%d).\n",
                    where.c_str(), configName.c_str(), written);
    logInfo("[ConfigMgr] Info: configuration saved to '%s|%s'.\n", where.c_str(), configName.c_str());
    return 0;
}

// ---- One run -----------------------------------------------------------------------------------

int SetupMgr::close() {
    Main* kit = Main::Instance();
    SpriteMgr* sprites = kit->ISpriteMgr();
    // Children go before their sheets; a custom sprite loaded twice is a child of the first.
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t& slot : spriteSlots)
            if (slot > 0 && (sprites->close(slot) || !sprites->get(slot))) slot = 0;
    for (int32_t& slot : spriteSlots) slot = 0;
    GUIMgr* gui = kit->IGUIMgr();
    for (int32_t* panel : {&audioPanelId, &videoPanelId, &generalPanelId, &mainPanelId}) {
        if (*panel > 0) gui->close(*panel);
        *panel = 0;
    }
    if (fontId > 0) kit->IFontMgr()->close(fontId);
    if (iconImageId > 0) kit->IImageMgr()->close(iconImageId);
    if (cursorId > 0) {
        // The dialog's cursor must not stay selected once it is gone.
        if (kit->ICursorMgr()->getSelect() == cursorId) kit->ICursorMgr()->select(0);
        kit->ICursorMgr()->close(cursorId);
    }
    if (screenId > 0) kit->IConfigMgr()->close(screenId);
    fontId = iconImageId = cursorId = screenId = 0;
    screenObject = nullptr;
    return 0;
}

void SetupMgr::okRule(Run& run) {
    if (run.settingsSaved) {
        run.result = 0;
        return;
    }
    const int answer = Main::Instance()->ITool()->messageBox(
        screenTitle,
        "Configuration settings have not been saved.\nThe application can not be executed.\nDo you want to exit now?",
        MBB_YES | MBB_NO, MBT_WARNING, 0, -1, screenId);
    if (answer == MBB_YES) run.result = -1;
}

void SetupMgr::handle(const SDL_Event& event, Run& run) {
    if (event.type == SDL_EVENT_QUIT) {
        run.result = -1;
        return;
    }
    if (event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) {
        // Closing the dialog's window is leaving it, as the quit request of a single window is.
        if (screenObject && screenObject->getWindow() &&
            event.window.windowID == SDL_GetWindowID(screenObject->getWindow()))
            run.result = -1;
        return;
    }
    if (event.type == SDL_EVENT_KEY_DOWN) {
        switch (event.key.key) {
            case SDLK_Q: run.result = -1; break;
            case SDLK_S:
                if (saveConfig(run.configName, run.archiveId) == 0) run.settingsSaved = true;
                break;
            case SDLK_O: okRule(run); break;
            default: break;
        }
        return;
    }
    if (event.type != OV8_EVENT_TYPE) return;
    if (event.user.code == EC_IDLE) {
        // With rates set the main step reports idle between ticks: waiting here keeps the idle
        // dialog from spinning a core.
        SDL_Delay(1);
        return;
    }
    if (event.user.code == EC_RENDERED) {
        Main::Instance()->IGFX()->rectFilled(0.0f, 0.0f, 640.0f, 480.0f, run.frameCounter, 0, 255, 255, screenId);
        return;
    }
    if (event.user.code != EC_WIDGET_CLICK || !event.user.data1) return;
    const int id = static_cast<int>(*static_cast<const uint32_t*>(event.user.data1));
    const int value = event.user.data2 ? *static_cast<const int*>(event.user.data2) : 0;
    switch (id) {
        case kTabGeneral: run.focusPanel = generalPanelId; return;
        case kTabVideo: run.focusPanel = videoPanelId; return;
        case kTabAudio: run.focusPanel = audioPanelId; return;
        case kSave:
            if (saveConfig(run.configName, run.archiveId) == 0) run.settingsSaved = true;
            return;
        case kOK: okRule(run); return;
        case kExit: run.result = -1; return;
        case kReadme: openURL(readmeAction.c_str()); return;
        case kWeb: openURL(webAction.c_str()); return;
        case kVSync: vsyncOn = value; return;
        case kAudioSwitch: audioWidgets(value); return;
        default: break;
    }
    if (const Choice* c = findChoice(kRenderers, id)) renderDriver = c->value;
    if (findChoice(kResolutions, id)) resolutionId = id;
    if (const Choice* c = findChoice(kModes, id)) screenMode = c->value;
    if (const Choice* c = findChoice(kSamplings, id)) audioSampling = c->value;
    if (const Choice* c = findChoice(kFrequencies, id)) audioFrequency = c->value;
    if (const Choice* c = findChoice(kChannels, id)) audioMode = c->value;
    for (const Volume& v : kVolumes)
        if (v.id == id) this->*v.gain = getGainFromSlider(value);
}

int SetupMgr::setup(const String& configName, int archiveId, const String& customLayout) {
    if (archiveId < 1) return -1;
    Main* kit = Main::Instance();
    XMLMgr* documents = kit->IXMLMgr();
    Archive* archive = kit->IArchiveMgr()->get(archiveId);
    archiveName = archive ? archive->getName() : String("unknown");

    const int layoutId = documents->loadFromBuffer(
        Resources::ov8_defaultSetup_xml, static_cast<int>(Resources::ov8_defaultSetup_xml_size), kDefaultLayoutName);
    if (layoutId <= 0) {
        close();
        return -1;
    }
    if (!customLayout.empty()) {
        const int customId = documents->load(archiveId, customLayout);
        if (customId <= 0) {
            warn("\n[ConfigMgr] Warning: custom setup '%s' from '%s' was not found or wrong format.\n",
                 customLayout.c_str(), archiveName.c_str());
        } else {
            const int changes = mergeXML(layoutId, customId);
            if (changes > 0)
                logInfo("\n[ConfigMgr] Info: custom setup applied %d modifications over default values.\n", changes);
            else
                warn("\n[ConfigMgr] Warning: custom setup does not have any modifications (wrong format?).\n");
            documents->close(customId);
        }
    }
    if (loadDefaultResources() != 0 || init(layoutId, archiveId) != 0) {
        documents->close(layoutId);
        close();
        return -1;
    }
    documents->close(layoutId);

    Run run;
    run.configName = configName;
    run.archiveId = archiveId;
    run.settingsSaved = loadConfig(configName, archiveId) == 0;
    defaultResolution();
    settingsToWidgets();
    run.focusPanel = selectedTab == kTabVideo ? videoPanelId : selectedTab == kTabAudio ? audioPanelId : generalPanelId;
    GUIMgr* gui = kit->IGUIMgr();
    gui->setPanelFocus(run.focusPanel);

    SDL_Event event;
    for (;;) {
        SDL_Delay(1);
        ++run.frameCounter;
        run.result = 1;
        while (kit->update(&event) != 0) handle(event, run);
        if (run.result != 1) break;
        gui->setPanelFocus(run.focusPanel);
    }
    close();
    return run.result;
}

// ---- The configuration manager's entry points --------------------------------------------------

int ConfigMgr::setup(const String& configName, int archiveId, const String& customLayout) {
    return pImpl->setup->setup(configName, archiveId, customLayout);
}

int ConfigMgr::setup(const String& configName, const String& archiveFile, const String& customLayout) {
    const String file = archiveFile.empty() ? String("setup.cdc") : archiveFile;
    // An archive an earlier run created is found with or without its ".cdc".
    const int archiveId = PIMPL_M::openArchiveForSave(file);
    if (archiveId < 1) {
        fail(0, LL_ERROR, "\n[ConfigMgr] Error: couldn't open or create the setup archive '%s' (%d).\n", file.c_str(),
             archiveId);
        return -1;
    }
    const int result = pImpl->setup->setup(configName, archiveId, customLayout);
    Main::Instance()->IArchiveMgr()->close(archiveId);
    return result;
}

}  // namespace Orvalith
