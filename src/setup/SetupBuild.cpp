/*
 * Builds the setup dialog from a merged layout document: the screen first, then cursor, icon and
 * font, then the main panel and the panels behind its tabs. init drives the order, and loadPanel
 * and loadWidget look up an element in the layout, replace its default sprite through customSprite
 * and create or size the GUI part. The number loadWidget returns carries the layout's preset back
 * to init, which stores it in the settings fields; a negative one leaves the field as it was. All
 * of them move the one cursor of the layout document, so attributes must be read right after the
 * lookup that found their element.
 */
#include "setup/SetupMgr.h"

#include <Orvalith/Archive.h>
#include <Orvalith/Cursor.h>
#include <Orvalith/Font.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Sprite.h>
#include <Orvalith/XML.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>

#include "core/ConfigFile.h"
#include "core/Internal.h"
#include "setup/SetupWidgets.h"

namespace Orvalith {

using SetupMgr = ConfigMgr::PIMPL::SetupMgr;
using namespace SetupWidgets;

// ---- Construction ------------------------------------------------------------------------------

void SetupMgr::customSprite(const String& name, int archiveId, int& slot, const char* warning, const char* panelName) {
    // The reserved name keeps whatever the slot already holds, which is the sprite loaded before
    // init ran.
    if (name == kDefault) return;
    SpriteMgr* sprites = Main::Instance()->ISpriteMgr();
    const int loaded = sprites->load(archiveId, name);
    if (loaded > 0) {
        // The old sprite is closed only once its replacement has loaded, so a failed load leaves
        // the slot usable and costs no more than a warning.
        if (slot > 0) sprites->close(slot);
        slot = loaded;
        return;
    }
    if (panelName)
        warn(warning, panelName, name.c_str(), archiveName.c_str());
    else
        warn(warning, name.c_str(), archiveName.c_str());
}

// Returns 0 when the dialog is on screen, -255 without a screen, -254 without a layout, -246
// without a main panel and -1 when the screen cannot be sized or shown. What was created before a
// failure stays in the fields, and the caller has to run close() to release it.
int SetupMgr::init(int layoutId, int archiveId) {
    Main* kit = Main::Instance();
    ConfigMgr* screens = kit->IConfigMgr();
    Archive* archive = kit->IArchiveMgr()->get(archiveId);
    archiveName = archive ? archive->getName() : String("unknown");

    const int madeScreen = screens->create(ConfigFile::kSetupScreen, 0);
    // A failed create is stored as 0, the value that means "none" in every ID field here, and not
    // as its error code.
    screenId = madeScreen > 0 ? madeScreen : 0;
    screenObject = screenId ? screens->get(screenId) : nullptr;
    if (!screenObject) return -255;
    screenObject->setDriver(CRD_SOFTWARE);

    XML* layout = kit->IXMLMgr()->get(layoutId);
    if (!layout) return -254;
    // Title, cursor, icon and font are attributes of the root element. They have to be read before
    // the first layoutHas or loadWidget call moves the cursor away.
    layout->nodeFirst();

    // The window's title, cursor, icon and font.
    screenObject->setTitle(layout->getAttributeString("title", String()));
    const String cursorName = layout->getAttributeString("cursor", String());
    if (cursorName != kDefault) {
        const int loaded = kit->ICursorMgr()->load(archiveId, cursorName);
        if (loaded > 0) {
            // The same order as in customSprite: load first, then close the default, so there is a
            // cursor to select at the end either way.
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
    // Stores the new panel's ID in the field, or 0 on failure, and returns the panel or null. For
    // video and audio this overwrites the marker set with their tabs, so a panel that could not be
    // made counts as absent from then on.
    auto makePanel = [gui](const char* name, int32_t& field) -> Panel* {
        const int id = gui->create(name, kPanelKind);
        field = id > 0 ? id : 0;
        return field ? gui->getPanel(field) : nullptr;
    };

    // The frame: tabs, buttons, the notice and the logo.
    Panel* mainPanel = makePanel("OV8_Setup_Main_Panel", mainPanelId);
    if (!mainPanel) return -246;
    loadPanel("main", mainPanel, layout, archiveId, 1);
    // Read after loadPanel, which gives the frame the size of its background sprite. The screen
    // takes this size at the end, so the window fits the main panel's picture.
    const int mainWidth = mainPanel->baseWidget()->getWidth();
    const int mainHeight = mainPanel->baseWidget()->getHeight();

    // layoutHas also leaves the cursor on the logo element, from which the attributes below are
    // read. A state of 0 or a missing state means no logo widget at all, unlike the other widgets,
    // which are created deactivated.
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
    // The tabs share group 1, which makes them one choice.
    loadWidget("main", "wgTabsGeneral", mainPanel, layout, archiveId, 5, WT_CHECKBOX, kTabGeneral, 1);
    // A result of 0 or more means the tab exists and is active. The 1 is only a marker asking for
    // the panel to be built further down, where makePanel replaces it with a real ID; init has no
    // return in between, so close() does not meet the marker.
    if (loadWidget("main", "wgTabsVideo", mainPanel, layout, archiveId, 6, WT_CHECKBOX, kTabVideo, 1) >= 0)
        videoPanelId = 1;
    if (loadWidget("main", "wgTabsAudio", mainPanel, layout, archiveId, 7, WT_CHECKBOX, kTabAudio, 1) >= 0)
        audioPanelId = 1;
    loadWidget("main", "wgSave", mainPanel, layout, archiveId, 9, WT_BUTTON, kSave, 0);
    loadWidget("main", "wgOK", mainPanel, layout, archiveId, 10, WT_BUTTON, kOK, 0);
    loadWidget("main", "wgExit", mainPanel, layout, archiveId, 11, WT_BUTTON, kExit, 0);
    // These keys are also what buttonTakes compares a key press with. A button the layout leaves
    // out gives null and is skipped.
    for (auto [id, key] : {std::pair{kSave, 's'}, std::pair{kOK, 'o'}, std::pair{kExit, 'e'}})
        if (Widget* button = mainPanel->getWidget(id)) button->setKey(static_cast<unsigned int>(key));
    // Labels pass slot 0 merely to fill the parameter: loadWidget touches no sprite slot for a
    // label, so the logo's sprite in that slot is unaffected.
    loadWidget("main", "wgInfoCopyright", mainPanel, layout, archiveId, 0, WT_LABEL, 0x2000, 0);

    // General: system information, the multitasking option and the links.
    Panel* general = makePanel("OV8_Setup_General_Panel", generalPanelId);
    // Only the main panel is required. Without this one the dialog still opens, and mtFriendly
    // keeps its value.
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

    // Read whether or not a video panel gets built, because the title belongs to the application's
    // screen and is saved with it. A title in the stored configuration replaces it later.
    if (layoutHas(layout, "video", "wgScreenTitle") && layout->hasAttribute("text"))
        screenTitle = layout->getAttributeString("text", String());

    // Cleared on each run, since another layout may offer other boxes; the resolutions map itself
    // keeps its old entries.
    enabledResolutions = 0;
    if (videoPanelId != 0) {
        Panel* video = makePanel("OV8_Setup_Video_Panel", videoPanelId);
        if (video) {
            loadPanel("video", video, layout, archiveId, 3);
            // Only a ticked box (above 0) sets the driver; an unticked or unavailable one leaves
            // it alone. When a layout ticks several, the last in table order wins.
            for (const Choice& c : kRenderers)
                if (loadWidget("video", c.element, video, layout, archiveId, c.slot, WT_CHECKBOX, c.id, c.group) > 0)
                    renderDriver = c.value;
            for (size_t i = 0; i < std::size(kResolutions); ++i) {
                const Choice& c = kResolutions[i];
                const int picked = cutToInt(
                    loadWidget("video", c.element, video, layout, archiveId, c.slot, WT_CHECKBOX, c.id, c.group));
                // A box that is missing or deactivated gives -1 and is not offered. layoutHas puts
                // the cursor on the box's element, so width and height come from there.
                if (picked < 0 || !layoutHas(layout, "video", c.element)) continue;
                const int width = layout->getAttributeInt("width", 0), height = layout->getAttributeInt("height", 0);
                // A size the screen could not take is never offered, so it is never written.
                if (width < 1 || height < 1) continue;
                resolutions[c.id] = Resolutions{width, height};
                // Bit i stands for entry i of kResolutions, so the third entry sets 0x4;
                // defaultResolution tests the same bits. The map above is keyed by widget ID
                // instead, which is what resolutionId holds.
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
                // The table names the field by member pointer, so one loop serves all the gains. A
                // preset of 2.5 is stored as 2.0, and the -1 of a deactivated slider leaves the
                // gain unchanged.
                if (gain >= 0) this->*v.gain = std::min(gain, 2.0f);
            }
            const float on = loadWidget("audio", "wgAudio", audio, layout, archiveId, 18, WT_CHECKBOX, kAudioSwitch, 0);
            if (on >= 0) audioStatus = std::clamp(cutToInt(on), 0, 1);
        }
    }

    // The window appears only now, with its panels already built and its size known from the main
    // panel.
    if (!screenObject->setSize(mainWidth, mainHeight) || !screenObject->show()) return -1;

    kit->ICursorMgr()->select(cursorId);
    if (icon) screenObject->setIcon(icon);
    // An ID is 0 for a panel that was not built. The rest are all shown here, and the run loop
    // chooses between them by setting the focus.
    for (int id : {mainPanelId, generalPanelId, videoPanelId, audioPanelId})
        if (Panel* panel = id > 0 ? gui->getPanel(id) : nullptr) panel->baseWidget()->show();
    return 0;
}

// Returns -1 when the layout has no such panel and 0 otherwise, even if no background sprite could
// be found; in that case the panel is neither attached to the screen nor sized or placed.
int SetupMgr::loadPanel(const String& panelName, Panel* panel, XML* layout, int archiveId, int slot) {
    if (!layoutHas(layout, panelName.c_str())) return -1;
    const int x = layout->getAttributeInt("x", 0), y = layout->getAttributeInt("y", 0);
    customSprite(layout->getAttributeString("name", kDefault), archiveId, spriteSlots[slot],
                 "\n[ConfigMgr] Warning: could not load custom setup %s background sprite '%s' from '%s', using "
                 "default one.\n",
                 panelName.c_str());
    Sprite* background = Main::Instance()->ISpriteMgr()->get(spriteSlots[slot]);
    if (!background) return 0;
    // The size comes from the sprite in use, default or custom, and not from the layout, which
    // supplies only the position.
    int width = 0, height = 0;
    background->getOffset(&width, &height);
    panel->attachTo(screenId);
    Widget* frame = panel->baseWidget();
    frame->setSize(width, height);
    frame->setBgSprite(spriteSlots[slot], -1, 0);
    frame->setPosition(at(x), at(y));
    return 0;
}

// Creates one widget and returns its preset: the value attribute for a checkbox or slider, 1 for
// other kinds. The result is -1 when the element is missing, creation fails or state is not 1, so
// callers test for 0 or more before storing it. A widget that is not active is still created, and
// shown greyed out unless its state is 5.
float SetupMgr::loadWidget(const String& panelName, const String& widgetName, Panel* panel, XML* layout, int archiveId,
                           int slot, eWidgetType kind, int id, int group) {
    Main* kit = Main::Instance();
    if (!layout->nodePointTo(vString{kLayoutRoot, panelName, widgetName})) return -1.0f;
    // The general tab ignores its state attribute, so a layout cannot switch it off. For other
    // widgets a missing state counts as 0, which is deactivated.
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

    // The system details are appended to the layout's text, so an info label whose text is empty
    // shows nothing. A text of "RAM: " with 8192 MB installed becomes "RAM: 8192 MB".
    if (!text.empty()) {
        w->setFont(fontId, -1);
        String shown = text;
        if (id == kInfoCPU) shown += Internal::getCPUNameString();
        if (id == kInfoMemory) {
            // Sixteen bytes hold the longest int: eleven characters with its sign, three for the
            // unit and the terminator.
            char memory[16];
            snprintf(memory, sizeof memory, "%d MB", SDL_GetSystemRAM());
            shown += memory;
        }
        w->setText(shown, centred(), centred());
    }
    w->setPosition(at(x), at(y));
    // The targets are kept here because a click later reports only the widget's ID.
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
            // The font is needed to measure the caption that stands beside the slider.
            Font* font = kit->IFontMgr()->get(fontId);
            if (!font) return -1.0f;
            const int textWidth = font->getWidth(text, -1);
            const int fontHeight = font->getHeight();
            int frameHeight = 0;
            if (Sprite* sheet = kit->ISpriteMgr()->get(spriteSlots[slot])) sheet->getOffset(nullptr, &frameHeight);
            for (const Volume& v : kVolumes) {
                // Finds the table entry of this slider, whose labelId becomes the ID of the
                // caption, a widget of its own.
                if (v.id != id || panel->createWidget(v.label, WT_LABEL, v.labelId) != 0) continue;
                Widget* label = panel->getWidget(v.labelId);
                label->setFont(fontId, -1);
                label->setText(text, centred(), centred());
                // Both are clamped by the panel anyway; widened so a hostile layout cannot overflow.
                const int64_t lx = static_cast<int64_t>(x) - textWidth;
                // Centres the caption on the slider's height and ends it where the slider begins.
                // With x 200, y 100, a text 60 wide, a frame 30 high and a font 16 high, it goes
                // to 140, 107.
                const int64_t ly = static_cast<int64_t>(y) + (frameHeight - fontHeight) / 2;
                label->setPosition(at(static_cast<int>(std::clamp<int64_t>(lx, INT32_MIN, INT32_MAX))),
                                   at(static_cast<int>(std::clamp<int64_t>(ly, INT32_MIN, INT32_MAX))));
                label->setFeatures(WF_BGDISABLE, true);
                // The caption follows its slider's state by the same rule as at the end of this
                // method; otherwise a hidden slider would leave its text behind.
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
    // Overrides the preset, so a deactivated box with value 1 does not count as chosen. State 5
    // hides the widget as well.
    if (state != 1) {
        w->setState(WS_DEACTIVATED);
        if (state == 5) w->hide();
        result = -1.0f;
    }
    return result;
}

}  // namespace Orvalith
