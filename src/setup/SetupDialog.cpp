/*
 * Runs the setup dialog from layout to result. The settings live in the manager's fields: init
 * fills them from the layout, loadConfig overrides them from the stored configuration,
 * settingsToWidgets shows them, handle changes them on clicks and saveConfig writes them out. The
 * multitasking box is the exception, being read from its widget when saving. Each pass of the loop
 * in setup drains the pending events into handle, which reports through the Run structure whether
 * to go on, and close releases what the run created.
 */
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
#include "gui/WidgetPrivate.h"
#include "storage/ArchivePrivate.h"
#include "setup/SetupWidgets.h"

namespace Orvalith {

using SetupMgr = ConfigMgr::PIMPL::SetupMgr;
using namespace SetupWidgets;

namespace {

bool openWithSystem(const char* url) { return SDL_OpenURL(url); }

}  // namespace

// Buttons open their targets through this static pointer, so assigning another function redirects
// them for every run.
bool (*SetupMgr::openURL)(const char* url) = openWithSystem;

// One run's loop state.
struct SetupMgr::Run {
    String configName;
    int archiveId = 0;
    // Becomes true when loadConfig or saveConfig returns 0 and stays true for the rest of the run.
    // It decides whether OK may start the application.
    bool settingsSaved = false;
    // The ID of the panel of the chosen tab. A tab click only changes this number; the loop
    // applies it after the events are handled.
    int focusPanel = 0;
    // Wraps from 255 to 0, which suits its use as a colour value.
    uint8_t frameCounter = 0;
    // 1 keeps the dialog open, 0 leaves it to start the application, and -1 leaves it without
    // starting.
    int result = 1;
};

// ---- Showing and switching settings ------------------------------------------------------------

Widget* SetupMgr::widget(int panelId, int id) const {
    // Null for a panel that was not built (ID 0), one that is gone, or a widget the layout left
    // out. Layouts may omit nearly anything, so callers test the result.
    Panel* panel = panelId > 0 ? Main::Instance()->IGUIMgr()->getPanel(panelId) : nullptr;
    return panel ? panel->getWidget(id) : nullptr;
}

void SetupMgr::defaultResolution() {
    // Without a video panel there is no box to tick, so the selection is left alone.
    if (videoPanelId <= 0) return;
    // Sizes and a selection kept from an earlier run may name a box this run's layout left out.
    size_t first = std::size(kResolutions);
    for (size_t i = 0; i < std::size(kResolutions); ++i) {
        // Keeps the current selection if this run offers it, otherwise takes the first offered
        // box. With only entries 1 and 2 offered and resolutionId naming entry 0, the loop finds
        // no match and first ends as 1.
        if (!(enabledResolutions & (1u << i))) continue;
        if (kResolutions[i].id == resolutionId) return;
        first = std::min(first, i);
    }
    // With no box offered the selection becomes 0, so a size left from an earlier run is not
    // saved.
    resolutionId = first < std::size(kResolutions) ? kResolutions[first].id : 0;
}

// Copies the fields to the widgets, so it has to run after loadConfig and defaultResolution have
// settled them. A value that no table lists ticks no box.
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
        // Comes after the sliders and boxes have their values, and greys them out when audio is
        // off.
        audioWidgets(audioStatus);
    }
    return 0;
}

int SetupMgr::audioWidgets(int enabled) {
    // Stores the switch as well as applying it, so a click on the audio box needs this one call.
    // Any value other than 0 counts as on.
    audioStatus = enabled != 0 ? 1 : 0;
    for (int id : kAudioWidgets)
        if (Widget* w = widget(audioPanelId, id)) w->setState(enabled != 0 ? WS_NORMAL : WS_DEACTIVATED);
    return 0;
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
    // The copies are bounded by the sizes of the block's fields. Name and type are both filled in,
    // so a block of the same name but another type is not taken for a configuration.
    tool->szCopy(block.name, configName.c_str(), sizeof block.name);
    tool->szCopy(block.type, ConfigFile::kBlockType, sizeof block.type);
    return archive->blockSearch(block) >= 0;
}

// The cursor on the first "screen" child named "default" of the cursor's element.
bool findDefaultScreen(XML& xml) {
    // Walks the direct children only. On success the cursor stays on the match, and both callers
    // then read or write attributes there without another lookup.
    for (bool more = xml.nodeChild(); more; more = xml.nodeNext()) {
        String element;
        if (xml.nodeGetName(element) && element == ConfigFile::kScreen &&
            xml.getAttributeString(Attribute::kName, String()) == kDefault)
            return true;
    }
    return false;
}

}  // namespace

// Returns 0 when the whole configuration was read, -1 when the block does not exist, -1791 when it
// cannot be opened and -255 when a section is missing. Sections are applied as they are read, so a
// document without audio still changes the general and video fields, though setup then treats the
// settings as unsaved.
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
    // Every return after a successful load has to close the document; this covers the missing
    // sections.
    auto missing = [&]() {
        documents->close(id);
        return -255;
    };

    if (!xml->nodePointTo(2, ConfigFile::kRoot, ConfigFile::kGeneral)) return missing();
    mtFriendly = std::clamp(xml->getAttributeInt(Attribute::kMtfriendly, 1), 0, 255);

    if (!xml->nodePointTo(2, ConfigFile::kRoot, ConfigFile::kVideo)) return missing();
    // A document without a default screen is no error: the video fields keep what the layout set.
    if (findDefaultScreen(*xml)) {
        screenStatus = xml->getAttributeInt(Attribute::kStatus, 1);
        // Here and below, the hasAttribute tests keep the layout's preset when the document does
        // not mention a setting.
        if (xml->hasAttribute(Attribute::kTitle)) screenTitle = xml->getAttributeString(Attribute::kTitle, String());
        if (xml->hasAttribute(Attribute::kDriver)) {
            // A driver number outside the known ones falls back to software rendering, so an
            // edited or damaged file cannot select something undefined. Mode, frequency, sampling
            // and channels are filtered in the same way.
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
        // A missing size reads as 0, which matches no box, because init records only sizes of at
        // least 1 by 1.
        const int width = xml->getAttributeInt(Attribute::kWidth, 0);
        const int height = xml->getAttributeInt(Attribute::kHeight, 0);
        if (xml->hasAttribute(Attribute::kBorder)) screenBorder = xml->getAttributeInt(Attribute::kBorder, 1);
        if (xml->hasAttribute(Attribute::kPositionX)) windowX = xml->getAttributeInt(Attribute::kPositionX, 0);
        if (xml->hasAttribute(Attribute::kPositionY)) windowY = xml->getAttributeInt(Attribute::kPositionY, 0);
        if (xml->hasAttribute(Attribute::kLogicalPresentationMode)) {
            // Values 1 to 4 pass and anything else becomes 0, so 7 is read as 0.
            const int logical = xml->getAttributeInt(Attribute::kLogicalPresentationMode, 0);
            logicalPresentation = logical >= 1 && logical <= 4 ? logical : 0;
        }
        // Of two boxes of one size the lower ID, so a run picks the same box every time.
        int found = 0;
        for (const auto& [boxId, size] : resolutions)
            if (size.width == width && size.height == height && (found == 0 || boxId < found)) found = boxId;
        // Without a match the earlier selection stays. If the file asks for 800x600 and no box has
        // that size, the layout's choice is kept and the warning below tells the user.
        if (found != 0) resolutionId = found;
        const auto current = resolutions.find(resolutionId);
        const Resolutions selected = current != resolutions.end() ? current->second : Resolutions{};
        if (selected.width != width || selected.height != height)
            warn("[ConfigMgr] Warning: resolution set on %s (%dx%d) is not supported.\n", configName.c_str(), width,
                 height);
    }

    // The path starts at the root again, so it does not matter where the screen search left the
    // cursor.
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
    // Pairs each volume attribute with the field it fills, so a gain missing from the document
    // keeps its preset like the other settings.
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

// Returns 0 only when the document was written to the archive. A stored configuration is loaded
// and edited in place, which keeps its other screens; otherwise a new document is built from the
// root down.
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
        // nodePointTo leaves the cursor on the section when it exists. Otherwise the cursor goes
        // to the root first, because nodeCreate adds below the current element and then stands on
        // the new one.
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

    // True only while the cursor stands on the default screen. Without that test writeScreen would
    // put its attributes on some other element.
    bool onScreen = false;
    if (existing) {
        section(ConfigFile::kVideo);
        onScreen = findDefaultScreen(xml);
    } else {
        // Each nodeCreate descends into what it made, so these calls nest the screen in the video
        // section and the name lands on the screen.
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
        // The panel is tested as well because resolutions keeps entries from earlier runs, when
        // there may have been a video panel. Without a usable selection a fixed small size is
        // written.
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
        // Steps from the new screen up to the video section, which carries the number of screens.
        // The audio section belongs under the root, hence the move back there before it is
        // created.
        xml.nodeParent();
        xml.setAttributeInt(Attribute::kNumberOfScreens, 1);
        xml.nodeFirst();
        xml.nodeCreate(ConfigFile::kAudio);
    } else {
        section(ConfigFile::kAudio);
    }
    ConfigFile::AudioValues audio;
    audio.status = audioStatus;
    // loadConfig resets this field to 0 whatever the document says, so a loaded driver number is
    // not carried over.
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
    // A naming error skips the save and is carried along instead. The document is closed before
    // either error is reported, so no path leaves it open.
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
    // Runs at the end of each dialog and after a failed start, so any ID may still be 0 and is
    // then skipped. Fields are reset to 0 as they are released, ready for the next run.
    Main* kit = Main::Instance();
    // Closing may be refused for a sheet that still has children, so the slots are walked twice:
    // if slot 1 holds the sheet and slot 3 its child, the first pass frees slot 3 and the second
    // frees slot 1. A slot whose sprite is already gone is cleared as well.
    SpriteMgr* sprites = kit->ISpriteMgr();
    // Children go before their sheets; a custom sprite loaded twice is a child of the first.
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t& slot : spriteSlots)
            if (slot > 0 && (sprites->close(slot) || !sprites->get(slot))) slot = 0;
    for (int32_t& slot : spriteSlots) slot = 0;
    GUIMgr* gui = kit->IGUIMgr();
    // The main panel goes last, after the panels that belong to its tabs.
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
    // The screen is closed after the panels, which loadPanel attached to it.
    if (screenId > 0) kit->IConfigMgr()->close(screenId);
    fontId = iconImageId = cursorId = screenId = 0;
    // The pointer would dangle once the screen is closed; handle tests it before asking for the
    // window.
    screenObject = nullptr;
    return 0;
}

void SetupMgr::okRule(Run& run) {
    // OK leaves with 0 at once if a configuration was loaded or saved. Otherwise the user is
    // asked: Yes leaves with -1, and No changes nothing, so the dialog stays open for saving.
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

// True when the key belongs to one of the buttons and that button has taken the press. handle then
// ignores the key, since the button reports its own click and the action would otherwise run
// twice. Without such a button, the key is handled directly.
bool SetupMgr::buttonTakes(unsigned int key) const {
    // The GUI has seen the press before the loop does.
    for (int id : {kSave, kOK, kExit})
        if (const Widget* button = widget(mainPanelId, id); button && button->getKey() == key)
            return button->impl()->shortcutHeld();
    return false;
}

void SetupMgr::handle(const SDL_Event& event, Run& run) {
    if (event.type == SDL_EVENT_QUIT) {
        run.result = -1;
        return;
    }
    // Close requests for other windows of the application are ignored; a quit event, handled
    // above, ends the dialog whatever its source.
    if (event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) {
        // Closing the dialog's window is leaving it, as the quit request of a single window is.
        if (screenObject && screenObject->getWindow() &&
            event.window.windowID == SDL_GetWindowID(screenObject->getWindow()))
            run.result = -1;
        return;
    }
    if (event.type == SDL_EVENT_KEY_DOWN) {
        if (buttonTakes(event.key.key)) return;
        switch (event.key.key) {
            case SDLK_Q: run.result = -1; break;
            case SDLK_S:
                // A failed save leaves the flag as it was, so an earlier successful load or save
                // still counts.
                if (saveConfig(run.configName, run.archiveId) == 0) run.settingsSaved = true;
                break;
            case SDLK_O: okRule(run); break;
            default: break;
        }
        return;
    }
    // What follows deals only with the library's own events; other SDL events end here.
    if (event.type != OV8_EVENT_TYPE) return;
    if (event.user.code == EC_IDLE) {
        // With rates set the main step reports idle between ticks: waiting here keeps the idle
        // dialog from spinning a core.
        SDL_Delay(1);
        return;
    }
    if (event.user.code == EC_RENDERED) {
        // Painted each time the screen reports a rendered frame. The counter is the first colour
        // value, so the tint drifts with the loop's passes.
        Main::Instance()->IGFX()->rectFilled(0.0f, 0.0f, 640.0f, 480.0f, run.frameCounter, 0, 255, 255, screenId);
        return;
    }
    if (event.user.code != EC_WIDGET_CLICK || !event.user.data1) return;
    // The first pointer carries the widget's ID and the second its new value. A click without a
    // value counts as 0.
    const int id = static_cast<int>(*static_cast<const uint32_t*>(event.user.data1));
    const int value = event.user.data2 ? *static_cast<const int*>(event.user.data2) : 0;
    switch (id) {
        // The tabs only note their panel; the focus moves in the loop once all pending events are
        // handled.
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
    // The remaining widgets are looked up in each table, and an ID found in none changes nothing.
    if (const Choice* c = findChoice(kRenderers, id)) renderDriver = c->value;
    // The widget's ID is stored here rather than a table value, because the sizes come from the
    // layout and are looked up by that ID when saving.
    if (findChoice(kResolutions, id)) resolutionId = id;
    if (const Choice* c = findChoice(kModes, id)) screenMode = c->value;
    if (const Choice* c = findChoice(kSamplings, id)) audioSampling = c->value;
    if (const Choice* c = findChoice(kFrequencies, id)) audioFrequency = c->value;
    if (const Choice* c = findChoice(kChannels, id)) audioMode = c->value;
    // Converts the slider's position to a gain, the reverse of what settingsToWidgets does when it
    // shows one.
    for (const Volume& v : kVolumes)
        if (v.id == id) this->*v.gain = getGainFromSlider(value);
}

// Returns 0 when the application may start and -1 for everything else, including a dialog that
// could not be built. The archive is used but not closed here; that is left to the caller.
int SetupMgr::setup(const String& configName, int archiveId, const String& customLayout) {
    if (archiveId < 1) return -1;
    Main* kit = Main::Instance();
    XMLMgr* documents = kit->IXMLMgr();
    Archive* archive = kit->IArchiveMgr()->get(archiveId);
    archiveName = archive ? archive->getName() : String("unknown");

    // The built-in layout is always the base, so the dialog can open even when the archive
    // contains no layout.
    const int layoutId = documents->loadFromBuffer(
        Resources::ov8_defaultSetup_xml, static_cast<int>(Resources::ov8_defaultSetup_xml_size), kDefaultLayoutName);
    if (layoutId <= 0) {
        close();
        return -1;
    }
    if (!customLayout.empty()) {
        // A custom layout that cannot be loaded costs only a warning, and the dialog appears in
        // its default form.
        const int customId = documents->load(archiveId, customLayout);
        if (customId <= 0) {
            warn("\n[ConfigMgr] Warning: custom setup '%s' from '%s' was not found or wrong format.\n",
                 customLayout.c_str(), archiveName.c_str());
        } else {
            // The changes are merged into the built-in document itself, so the custom one can be
            // closed right after.
            const int changes = mergeXML(layoutId, customId);
            if (changes > 0)
                logInfo("\n[ConfigMgr] Info: custom setup applied %d modifications over default values.\n", changes);
            else
                warn("\n[ConfigMgr] Warning: custom setup does not have any modifications (wrong format?).\n");
            documents->close(customId);
        }
    }
    // The default resources have to be in place first, because init only replaces those that the
    // layout names. If loading them fails, init is not called.
    if (loadDefaultResources() != 0 || init(layoutId, archiveId) != 0) {
        documents->close(layoutId);
        close();
        return -1;
    }
    // init has copied what it needs into fields and widgets, so the layout is not kept during the
    // loop.
    documents->close(layoutId);

    Run run;
    run.configName = configName;
    run.archiveId = archiveId;
    // Loading follows init for two reasons: stored values must override the layout's presets, and
    // the stored size is matched against the boxes init recorded.
    run.settingsSaved = loadConfig(configName, archiveId) == 0;
    // Has to come between loading, which may select a box this run does not offer, and showing,
    // which ticks the selected one.
    defaultResolution();
    settingsToWidgets();
    run.focusPanel = selectedTab == kTabVideo ? videoPanelId : selectedTab == kTabAudio ? audioPanelId : generalPanelId;
    GUIMgr* gui = kit->IGUIMgr();
    gui->setPanelFocus(run.focusPanel);

    SDL_Event event;
    for (;;) {
        // The pause keeps the loop from using a whole core even when update has nothing to report.
        SDL_Delay(1);
        ++run.frameCounter;
        // Each pass starts from "go on"; only an event handled in this pass can end the dialog.
        run.result = 1;
        while (kit->update(&event) != 0) handle(event, run);
        if (run.result != 1) break;
        // Applied after the events, so a clicked tab comes forward in the same pass, and repeated
        // on each pass so the chosen panel keeps the focus.
        gui->setPanelFocus(run.focusPanel);
    }
    close();
    return run.result;
}

// ---- The configuration manager's entry points --------------------------------------------------

int ConfigMgr::setup(const String& configName, int archiveId, const String& customLayout) {
    // For a caller that already has the archive open; it stays open afterwards.
    return pImpl->setup->setup(configName, archiveId, customLayout);
}

int ConfigMgr::setup(const String& configName, const String& archiveFile, const String& customLayout) {
    const String file = archiveFile.empty() ? String("setup.cdc") : archiveFile;
    // An archive an earlier run created is found with or without its ".cdc".
    const int archiveId = PIMPL_M::openArchiveForSave(file);
    // The archive is opened for saving up front, so a path that cannot be used is reported before
    // any dialog appears.
    if (archiveId < 1) {
        fail(0, LL_ERROR, "\n[ConfigMgr] Error: couldn't open or create the setup archive '%s' (%d).\n", file.c_str(),
             archiveId);
        return -1;
    }
    // The result is held back until the archive is closed, because a failed close turns even a 0
    // from the dialog into -1.
    const int result = pImpl->setup->setup(configName, archiveId, customLayout);
    // What the dialog saved stays whichever way it was left; an archive it made that cannot be put
    // at its path holds no configuration the application could load.
    return closeArchiveAfterSave(archiveId, 0) < 0 ? -1 : result;
}

}  // namespace Orvalith
