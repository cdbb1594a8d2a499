#pragma once
// The setup dialog: its state, owned by the configuration manager, and everything one run of the
// dialog does. A run builds the dialog from the built-in layout (with a custom one merged over
// it), reads the configuration block of the setup archive into the widgets, lets the user change
// and save it, and releases everything it made before it returns. Settings carry over from one
// run to the next; nothing else does.

#include <Orvalith/GUI.h>

#include "core/ConfigMgrPrivate.h"

namespace Orvalith {

class Panel;
class Screen;
class XML;

class ConfigMgr::PIMPL::SetupMgr : public CMemAllocator {
public:
    // A resolution check box's size in pixels.
    struct Resolutions {
        int32_t width = 0;
        int32_t height = 0;
    };

    static constexpr int kSlots = 57;

    SetupMgr();
    // Frees only memory: every run has released what it made by then, and the managers it used
    // are gone when the configuration manager goes.
    ~SetupMgr();

    // ---- One run -------------------------------------------------------------------------------

    // 0: the user pressed OK with a configuration loaded or saved; -1: exit, or any failure.
    int setup(const String& configName, int archiveId, const String& customLayout);
    // Releases every sprite, panel, the font, icon, cursor and screen of the run; settings stay. 0.
    int close();

    // ---- Layout --------------------------------------------------------------------------------

    // Merges the custom layout over the default one in place; the number of changes (0 for a
    // custom document whose root is not "ov8_setup").
    int mergeXML(int defaultLayoutId, int customLayoutId);
    // Merges the custom document's cursor element over the default's; the attributes changed.
    int mergeXMLNode(XML* defaultDoc, XML* customDoc);
    // 0, or -1 when a required built-in image does not load.
    int loadDefaultResources();
    // The sprite's ID (or the loader's code) goes into slot; 0, or -1 when it did not load.
    int loadEmbeddedSprite(int& slot, const unsigned char* data, size_t size, const String& name, int frameWidth,
                           int frameHeight);

    // ---- Construction --------------------------------------------------------------------------

    // 0; -255 no setup screen; -254 no layout document; -246 no main panel; -1 the screen cannot
    // be shown. What was made stays for close().
    int init(int layoutId, int archiveId);
    // 0, or -1 when the layout lacks the panel's element.
    int loadPanel(const String& panelName, Panel* panel, XML* layout, int archiveId, int slot);
    // The widget's layout value (check boxes and sliders) or 1; -1 for a deactivated or hidden
    // widget, a missing element or a slider without font.
    float loadWidget(const String& panelName, const String& widgetName, Panel* panel, XML* layout, int archiveId,
                     int slot, eWidgetType kind, int id, int group);

    // ---- Configuration -------------------------------------------------------------------------

    // 0; -1 no such block; -1791 it does not parse; -255 "general", "video" or "audio" missing.
    int loadConfig(const String& configName, int archiveId);
    // 0; -1791 no document could be made or named; the archive write's code.
    int saveConfig(const String& configName, int archiveId);
    int settingsToWidgets();
    // Switches audio and the fourteen audio widgets on (non-zero) or off. 0.
    int audioWidgets(int enabled);
    static int getSliderFromGain(float gain);
    static float getGainFromSlider(int slider);

    // Hands an action of the Readme and Web buttons to the system (SDL_OpenURL); tests replace it.
    static bool (*openURL)(const char* url);

    // ---- The record ----------------------------------------------------------------------------

    int32_t screenId = 0;
    Screen* screenObject = nullptr;
    int32_t cursorId = 0;
    int32_t iconImageId = 0;
    int32_t fontId = 0;
    int32_t mainPanelId = 0;
    int32_t generalPanelId = 0;
    // During construction 1 marks the panel as wanted.
    int32_t videoPanelId = 0;
    int32_t audioPanelId = 0;
    String readmeAction;
    String webAction;
    int32_t selectedTab = 0x1000;
    int32_t mtFriendly = 1;
    int32_t screenStatus = 1;
    String screenTitle;
    int32_t renderDriver = 1;
    UnorderedMap<int32_t, Resolutions> resolutions;
    int32_t resolutionId = 0;
    int32_t screenMode = 0;
    int32_t vsyncOn = 0;
    int32_t screenBorder = 1;
    int32_t windowX = 0x2FFF0000;
    int32_t windowY = 0x2FFF0000;
    int32_t logicalPresentation = 0;
    int32_t audioStatus = 0;
    int32_t audioDriver = 0;
    int32_t audioSampling = 0;
    int32_t audioFrequency = 0;
    int32_t audioMode = 0;
    float gainMaster = 1.0f;
    float gainMusic = 1.0f;
    float gainSFX = 1.0f;
    float gainVoice = 1.0f;
    float gainCustom = 1.0f;
    int32_t spriteSlots[kSlots] = {};

private:
    void mergeStringAttribute(const char* attribute);
    void mergeIntAttribute(const char* attribute, int minimum, int maximum);
    // Loads a custom resource of the archive over a slot's built-in one, or warns.
    void customSprite(const String& name, int archiveId, int& slot, const char* warning, const char* panelName);
    // With no resolution chosen among this run's enabled boxes, the one of the lowest widget ID
    // (none: 0, and 320 x 200 is saved).
    void defaultResolution();
    struct Run;
    // Handles one event of the loop.
    void handle(const SDL_Event& event, Run& run);
    // OK: runs the application after a load or save, else asks whether to exit.
    void okRule(Run& run);
    // Whether a button of the main panel took this key press as its shortcut: the button's click
    // then comes when the key is let go, and the press itself must do nothing.
    bool buttonTakes(unsigned int key) const;
    Widget* widget(int panelId, int id) const;

    // The documents and count of the merge under way.
    XML* mergeDefault = nullptr;
    XML* mergeCustom = nullptr;
    int mergeCount = 0;
    // The run's archive name for messages.
    String archiveName;
    // Bit i: the i-th resolution box was enabled with a usable size by this run's layout.
    uint32_t enabledResolutions = 0;
};

}  // namespace Orvalith
