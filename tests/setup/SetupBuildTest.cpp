// Building the setup dialog from its layout: panels, widgets with their IDs, groups, states and
// slots, the initial settings the layout gives, custom resources of the setup archive with their
// warnings, the pixels of the built-in sheets on the dialog's screen, and hostile layouts.
#include "support/TestSupport.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <functional>
#include <map>

#include <tinyxml2.h>
#include <set>
#include <string>
#include <vector>

#include "core/BuiltinResources.h"
#include "gui/PanelPrivate.h"
#include "gui/WidgetPrivate.h"
#include "setup/SetupMgr.h"

using namespace Orvalith;
using OrvalithTest::KitTest;
using SetupMgr = ConfigMgr::PIMPL::SetupMgr;

namespace {

// A snapshot of how many objects each manager holds open. The defaulted comparison goes member by
// member, so one sprite or document too many makes two snapshots differ. The member order must
// match the brace list that counts() returns, because the values are assigned by position.
struct Counts {
    int sprites, fonts, images, cursors, panels, screens, documents;
    bool operator==(const Counts&) const = default;
};
// Lets a failed comparison of two snapshots print the seven numbers by name instead of raw bytes,
// which shows at once which manager still holds something.
std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "sprites " << c.sprites << ", fonts " << c.fonts << ", images " << c.images << ", cursors "
               << c.cursors << ", panels " << c.panels << ", screens " << c.screens << ", documents " << c.documents;
}

// The fixture behind the tests of this document. It makes an empty setup archive, notes what is
// open before the dialog exists, and after the test closes the dialog and compares again. A test
// that opens or closes objects of its own has to take the snapshot in before anew, or TearDown
// counts them against the dialog.
class SetupBuild : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Turns off SDL's accelerated path for window surfaces. The hint has to be set before the
        // dialog creates its window, which happens in build() at the earliest.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        archiveId = kit->IArchiveMgr()->create(temp.file("setup.cdc").c_str(), 0);
        ASSERT_GT(archiveId, 0);
        // The GUI's own default font, which its widgets load on first use and the GUI keeps.
        ASSERT_GT(kit->IGUIMgr()->getFontWhiteAA(), 0);
        // Taken last, after the archive and the default font are in place. A font loaded on first
        // use later on would raise the font count and look like something the dialog left open.
        before = counts();
    }
    // The order matters: the dialog is closed first, then the counts are compared, and only then
    // do the archive and the base fixture go. Several tests have already closed the dialog
    // themselves, so close() must also cope with a second call and with a dialog that was never
    // built.
    void TearDown() override {
        setup.close();
        EXPECT_EQ(counts(), before) << "something the dialog made is still open";
        kit->IArchiveMgr()->close(archiveId);
        KitTest::TearDown();
    }
    Counts counts() {
        return {kit->ISpriteMgr()->getCount(), kit->IFontMgr()->getCount(), kit->IImageMgr()->getCount(),
                kit->ICursorMgr()->getCount(), kit->IGUIMgr()->getCount(),  kit->IConfigMgr()->getCount(),
                kit->IXMLMgr()->getCount()};
    }
    // Builds the dialog as a run does, a custom layout (text) merged over the default first.
    int build(const std::string& custom = std::string()) {
        // Returns 0, or the code of the first step that failed. The checks in here are EXPECT and
        // not ASSERT because ASSERT returns without a value and so does not compile in a function
        // that returns int.
        XMLMgr* documents = kit->IXMLMgr();
        const int layout = documents->loadFromBuffer(Resources::ov8_defaultSetup_xml,
                                                     static_cast<int>(Resources::ov8_defaultSetup_xml_size), "layout");
        EXPECT_GT(layout, 0);
        if (!custom.empty()) {
            const int mine = documents->loadFromBuffer(custom.data(), static_cast<int>(custom.size()), "custom");
            EXPECT_GT(mine, 0);
            // The custom text is merged into the layout document, which is then the only one init
            // sees. The custom document can therefore be closed straight after the merge.
            setup.mergeXML(layout, mine);
            documents->close(mine);
        }
        // The built-in resources come before init, and init is skipped when they fail, so their
        // error code is the one returned.
        int result = setup.loadDefaultResources();
        if (result == 0) result = setup.init(layout, archiveId);
        // Closed whether init worked or not, so the document count returns to its old value. It
        // also means that the built dialog must manage without its layout document from here on.
        documents->close(layout);
        return result;
    }
    Panel* panel(int id) { return kit->IGUIMgr()->getPanel(id); }
    // Gives null both for a panel that is not open and for an ID the panel does not know, so
    // callers can check one pointer.
    Widget* widget(int panelId, int id) {
        Panel* p = panel(panelId);
        return p ? p->getWidget(id) : nullptr;
    }
    // Reads the IDs from the panel's private widget container and sorts them, so the result
    // doesn't depend on the container's own order. The panel is dereferenced unchecked, so it must
    // be open.
    std::vector<int> childIds(int panelId) {
        std::vector<int> ids;
        for (const auto& entry : panel(panelId)->impl()->widgets) ids.push_back(static_cast<int>(entry.first));
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The state is a private field and something other than status(): a widget can be shown, with
    // status 9, while its state is WS_DEACTIVATED, as the Audio tab is in the custom layout test.
    static int state(Widget* w) { return w->impl()->state; }

    SetupMgr setup;
    int archiveId = 0;
    Counts before{};
};

// Works on its own copy, so an expected list may be written in any order and still be compared
// with childIds().
std::vector<int> sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The default layout: the logo and 47 widgets on four panels, on a 430 x 460 software screen.
TEST_F(SetupBuild, TheDefaultLayoutBuildsEveryWidgetOfTheTable) {
    ASSERT_EQ(build(), 0);
    ASSERT_NE(setup.screenObject, nullptr);
    EXPECT_EQ(setup.screenObject->getName(), "OV8 Setup");
    EXPECT_EQ(setup.screenObject->status(), 9);
    EXPECT_EQ(setup.screenObject->getWidth(), 430);
    EXPECT_EQ(setup.screenObject->getHeight(), 460);
    EXPECT_EQ(setup.screenObject->getDriver(), CRD_SOFTWARE);
    EXPECT_EQ(setup.screenObject->getTitle(), "Setup");
    EXPECT_EQ(kit->ICursorMgr()->getSelect(), setup.cursorId);

    // The panel IDs are read from the dialog, so this table can only be filled after build(). The
    // three tab panels share one rectangle, from x 28 to 28 + 372 = 400 and from y 115 to 115 +
    // 277 = 392, inside the 430 x 460 main panel. The widget IDs have gaps, such as 0x3004 to
    // 0x3008 and 0x4009 to 0x4010, so they cannot be produced by counting up.
    const struct {
        int panelId;
        const char* name;
        std::vector<int> ids;
        int x, y, w, h;
    } panels[] = {
        {setup.mainPanelId,
         "OV8_Setup_Main_Panel",
         {0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x2000},
         0,
         0,
         430,
         460},
        {setup.generalPanelId, "OV8_Setup_General_Panel", {0x2001, 0x2002, 0x2003, 0x2004, 0x2005}, 28, 115, 372, 277},
        {setup.videoPanelId,
         "OV8_Setup_Video_Panel",
         {0x3001, 0x3002, 0x3004, 0x3008, 0x3009, 0x3010, 0x3011, 0x3012, 0x3013, 0x3014, 0x3015, 0x3016, 0x3017,
          0x3018, 0x3019},
         28,
         115,
         372,
         277},
        {setup.audioPanelId,
         "OV8_Setup_Audio_Panel",
         {0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007, 0x4008, 0x4009, 0x4010,
          0x4011, 0x4012, 0x4013, 0x4014, 0x4015, 0x4016, 0x4017, 0x4018, 0x4019, 0x401A},
         28,
         115,
         372,
         277},
    };
    int widgets = 0;
    for (const auto& p : panels) {
        SCOPED_TRACE(p.name);
        Panel* made = panel(p.panelId);
        // Must stop the test here, because childIds() and the frame checks below dereference the
        // panel.
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getName(), p.name);
        EXPECT_EQ(made->getScreen(), setup.screenId);
        // Compares the whole set, so a widget too many fails just as a missing one does.
        EXPECT_EQ(childIds(p.panelId), sorted(p.ids));
        widgets += static_cast<int>(p.ids.size());
        Widget* frame = made->baseWidget();
        EXPECT_EQ(frame->status(), 9);
        EXPECT_EQ(frame->getPositionX().value, p.x);
        EXPECT_EQ(frame->getPositionY().value, p.y);
        EXPECT_EQ(frame->getWidth(), p.w);
        EXPECT_EQ(frame->getHeight(), p.h);
    }
    // The four lists hold 8 + 5 + 15 + 20 = 48 IDs. This guards the table itself: an ID dropped
    // from both the layout and the table would pass the comparison above but not this sum.
    EXPECT_EQ(widgets, 1 + 47) << "the logo and 47 widgets";

    // Kinds, groups, slots and states of a sample of every kind.
    const struct {
        // Slot is an index into setup.spriteSlots, and -1 marks a widget without a background
        // sprite. Boxes that exclude one another share a group number, such as 1 for the tabs or 2
        // for the renderers, while boxes that stand alone, such as wgSpecialVSync, have group 0.
        int panelId, id, kind, group, slot;
        const char* name;
        int state;
        bool shown;
    } table[] = {
        {setup.mainPanelId, 0x1006, WT_IMAGE, 0, 0, "Logo", WS_NORMAL, true},
        {setup.mainPanelId, 0x1000, WT_CHECKBOX, 1, 5, "wgTabsGeneral", WS_NORMAL, true},
        {setup.mainPanelId, 0x1002, WT_CHECKBOX, 1, 7, "wgTabsAudio", WS_NORMAL, true},
        {setup.mainPanelId, 0x1004, WT_BUTTON, 0, 10, "wgOK", WS_NORMAL, true},
        {setup.mainPanelId, 0x2000, WT_LABEL, 0, -1, "wgInfoCopyright", WS_NORMAL, true},
        {setup.generalPanelId, 0x2003, WT_CHECKBOX, 0, 15, "wgMTfriendly", WS_NORMAL, true},
        {setup.generalPanelId, 0x2005, WT_BUTTON, 0, 13, "wgWeb", WS_NORMAL, true},
        {setup.videoPanelId, 0x3009, WT_CHECKBOX, 2, 30, "wgRendererGPU", WS_NORMAL, true},
        {setup.videoPanelId, 0x3004, WT_CHECKBOX, 2, 26, "wgRendererX11", WS_NORMAL, true},
        {setup.videoPanelId, 0x3014, WT_CHECKBOX, 3, 35, "wgResolution5", WS_NORMAL, true},
        {setup.videoPanelId, 0x3015, WT_CHECKBOX, 3, 36, "wgResolution6", WS_DEACTIVATED, false},
        {setup.videoPanelId, 0x3017, WT_CHECKBOX, 4, 38, "wgModeFullscreenExclusive", WS_NORMAL, true},
        {setup.videoPanelId, 0x3019, WT_CHECKBOX, 0, 19, "wgSpecialVSync", WS_NORMAL, true},
        {setup.audioPanelId, 0x4004, WT_CHECKBOX, 5, 42, "wgSample32bits", WS_NORMAL, true},
        {setup.audioPanelId, 0x4007, WT_CHECKBOX, 6, 45, "wgFrequency48Hz", WS_NORMAL, true},
        {setup.audioPanelId, 0x4010, WT_CHECKBOX, 7, 48, "wgModeSurroundPlus", WS_NORMAL, true},
        {setup.audioPanelId, 0x4011, WT_HSLIDER, 0, 51, "wgVolumeMaster", WS_NORMAL, true},
        {setup.audioPanelId, 0x4012, WT_LABEL, 0, -1, "wgInfoMaster", WS_NORMAL, true},
        {setup.audioPanelId, 0x4019, WT_HSLIDER, 0, 55, "wgVolumeCustom", WS_DEACTIVATED, false},
        {setup.audioPanelId, 0x401A, WT_LABEL, 0, -1, "wgInfoCustom", WS_DEACTIVATED, false},
        {setup.audioPanelId, 0x4001, WT_CHECKBOX, 0, 18, "wgAudio", WS_NORMAL, true},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        Widget* w = widget(t.panelId, t.id);
        // Hidden widgets are expected to exist as well. They differ from shown ones by their
        // status and state, not by a null pointer.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getName(), t.name);
        EXPECT_EQ(w->impl()->type, t.kind);
        EXPECT_EQ(state(w), t.state);
        EXPECT_EQ(w->status() == 9, t.shown);
        // The group column is compared for checkboxes only. The 0 given for the other kinds is a
        // filler.
        if (t.kind == WT_CHECKBOX) {
            EXPECT_EQ(w->getGroup(), t.group);
        }
        if (t.slot >= 0) {
            // The widget must use the very sprite the dialog keeps in that slot, compared by ID,
            // so a second copy of the same picture would fail.
            EXPECT_EQ(w->getBgSprite(WS_NORMAL, nullptr), setup.spriteSlots[t.slot]);
        } else {
            EXPECT_TRUE(w->getFeatures() & WF_BGDISABLE);
        }
    }
    EXPECT_EQ(widget(setup.mainPanelId, 0x1003)->getKey(), static_cast<unsigned int>('s'));
    EXPECT_EQ(widget(setup.mainPanelId, 0x1004)->getKey(), static_cast<unsigned int>('o'));
    EXPECT_EQ(widget(setup.mainPanelId, 0x1005)->getKey(), static_cast<unsigned int>('e'));
    EXPECT_EQ(widget(setup.audioPanelId, 0x4011)->getRange(), 128);
    EXPECT_EQ(widget(setup.audioPanelId, 0x4011)->getWidth(), 249);

    String text;
    widget(setup.generalPanelId, 0x2002)->getText(text, 0);
    // Built from SDL's own figure, so the expected text fits whatever machine runs the test.
    EXPECT_EQ(text, ("Memory: " + std::to_string(SDL_GetSystemRAM()) + " MB").c_str());
    widget(setup.generalPanelId, 0x2001)->getText(text, 0);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // alone. The processor's name after it differs between machines.
    EXPECT_EQ(text.rfind("Processor: ", 0), 0u);
    widget(setup.audioPanelId, 0x4012)->getText(text, 0);
    EXPECT_EQ(text, "Master volume:");
    widget(setup.videoPanelId, 0x3001)->getText(text, 0);
    EXPECT_EQ(text, "  Software") << "texts keep their leading spaces";
}

TEST_F(SetupBuild, TheDefaultLayoutGivesTheInitialSettings) {
    // Values a previous run left, which the layout overwrites.
    setup.renderDriver = CRD_GPU;
    setup.audioStatus = 0;
    setup.gainCustom = 0.25f;
    ASSERT_EQ(build(), 0);
    EXPECT_EQ(setup.renderDriver, CRD_SOFTWARE);
    EXPECT_EQ(setup.resolutionId, 0x3010);
    std::map<int, std::pair<int, int>> sizes;
    // Reduces the entries to plain pairs in an ordered map, so one comparison covers IDs, sizes
    // and the number of entries. ID 0x3015, the box that is built hidden, must be absent.
    for (const auto& [id, r] : setup.resolutions) sizes[id] = {r.width, r.height};
    const std::map<int, std::pair<int, int>> want = {{0x3010, {800, 600}},
                                                     {0x3011, {1280, 720}},
                                                     {0x3012, {1920, 1080}},
                                                     {0x3013, {2560, 1440}},
                                                     {0x3014, {3840, 2160}}};
    EXPECT_EQ(sizes, want) << "the hidden sixth resolution is not offered";
    EXPECT_EQ(setup.screenMode, CSM_WINDOW);
    EXPECT_EQ(setup.vsyncOn, 0);
    EXPECT_EQ(setup.audioSampling, CAS_S16);
    EXPECT_EQ(setup.audioFrequency, CAF_44100);
    EXPECT_EQ(setup.audioMode, CAM_STEREO);
    EXPECT_EQ(setup.audioStatus, 1);
    EXPECT_EQ(setup.mtFriendly, 1);
    for (float g : {setup.gainMaster, setup.gainMusic, setup.gainSFX, setup.gainVoice}) EXPECT_FLOAT_EQ(g, 1.0f);
    EXPECT_FLOAT_EQ(setup.gainCustom, 0.25f) << "the hidden custom volume leaves its gain";
    EXPECT_EQ(setup.screenTitle, "Orvalith VEZ Application");
    EXPECT_EQ(setup.readmeAction, "readme.txt");
    EXPECT_EQ(setup.webAction, "https://orvalith.dev");
}

// The dialog's screen shows the sheets' frames: the selected tab and a checked radio box draw the
// active frame over their own, an unchecked one its normal frame.
TEST_F(SetupBuild, TheScreenShowsTheFramesOfTheWidgetsStates) {
    ASSERT_EQ(build(), 0);
    // Carries the settings over to the widgets, which is what checks the box of the software
    // renderer. The radio cases below depend on it.
    setup.settingsToWidgets();
    // The three tab panels cover the same rectangle, so the video panel needs the focus for its
    // radio boxes to be the ones seen there. Focusing the panel directly does not select its tab:
    // the cases still expect General to be the selected one.
    ASSERT_EQ(kit->IGUIMgr()->setPanelFocus(setup.videoPanelId), 0);
    SDL_Renderer* renderer = setup.screenObject->getRenderer();
    ASSERT_NE(renderer, nullptr);
    // Clears the screen to black first, so the pixels read back come from this one GUI pass.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    kit->IGUIMgr()->render();
    // Returns a new surface that belongs to the caller, so it is destroyed at the end of the test.
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    ASSERT_NE(shot, nullptr);

    // Decodes a built-in sheet through the image manager, reads one pixel and closes the image
    // again, so the count in TearDown is unaffected. If the sheet does not load, the colour stays
    // at alpha 0 and the opacity check in the loop reports it.
    auto sheetPixel = [](const unsigned char* png, size_t size, int x, int y) {
        SDL_IOStream* io = SDL_IOFromConstMem(png, size);
        SDL_Color c{0, 0, 0, 0};
        Main* k = Main::Instance();
        const int id = k->IImageMgr()->loadFromBuffer(png, static_cast<int>(size), "sheet");
        (void)io;
        SDL_CloseIO(io);
        if (Image* image = k->IImageMgr()->get(id))
            SDL_ReadSurfacePixel(image->getSurface(), x, y, &c.r, &c.g, &c.b, &c.a);
        k->IImageMgr()->close(id);
        return c;
    };
    auto shown = [&](int x, int y) {
        SDL_Color c{0, 0, 0, 0};
        SDL_ReadSurfacePixel(shot, x, y, &c.r, &c.g, &c.b, &c.a);
        return c;
    };
    // Alpha is left out, because only the visible colour on the screen is compared with the sheet.
    auto same = [](SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    using namespace Resources;
    // A sheet stacks its frames vertically, 18 pixels high for tabs and 12 for radio boxes. The
    // selected tab is read on screen at (28 + 4, 98 + 16) = (32, 114) and in the sheet at (4, 3 *
    // 18 + 16) = (4, 70). The checked radio box is read at (104, 136) and in the sheet at (6, 3 *
    // 12 + 6) = (6, 42). An offset inside the widget has to be changed on both sides alike.
    const struct {
        const char* what;
        int screenX, screenY;
        const unsigned char* sheet;
        size_t size;
        int frameX, frameY;
    } cases[] = {
        // General (28, 98) is selected: the active frame (row 3); Video (94, 98) is not: row 0.
        {"selected tab", 28 + 4, 98 + 16, ov8_setup_default_tab_widget, ov8_setup_default_tab_widget_size, 4,
         3 * 18 + 16},
        {"unselected tab", 94 + 4, 98 + 16, ov8_setup_default_tab_widget, ov8_setup_default_tab_widget_size, 4, 16},
        // Software (28 + 70, 115 + 15) is checked: its dot; OpenGL (28 + 142) is not.
        {"checked radio", 98 + 6, 130 + 6, ov8_setup_default_radio_widget, ov8_setup_default_radio_widget_size, 6,
         3 * 12 + 6},
        {"unchecked radio", 170 + 6, 130 + 6, ov8_setup_default_radio_widget, ov8_setup_default_radio_widget_size, 6,
         6},
        {"unchecked radio's rim", 170 + 0, 130 + 6, ov8_setup_default_radio_widget, ov8_setup_default_radio_widget_size,
         0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SDL_Color want = sheetPixel(c.sheet, c.size, c.frameX, c.frameY);
        const SDL_Color got = shown(c.screenX, c.screenY);
        // A translucent pixel would be blended with whatever lies beneath it, and the screen could
        // then not equal the sheet.
        EXPECT_EQ(want.a, 255) << "an opaque pixel of the frame is compared";
        EXPECT_TRUE(same(got, want)) << int(got.r) << "," << int(got.g) << "," << int(got.b) << " instead of "
                                     << int(want.r) << "," << int(want.g) << "," << int(want.b);
    }
    SDL_DestroySurface(shot);
}

// A custom layout in the setup archive: a panel that is not wanted, a font the archive lacks, a
// gain above the range, a background of the archive's own.
TEST_F(SetupBuild, ACustomLayoutAndItsResourcesFromTheArchive) {
    // The archive's own background: a sprite the test stores under a name of its own.
    const int own = kit->ISpriteMgr()->loadFromBuffer(
        Resources::ov8_setup_default_general_background,
        static_cast<int>(Resources::ov8_setup_default_general_background_size), "myVideoBg", 0, 0);
    ASSERT_GT(own, 0);
    // Stored as a block and then closed, so the sprite is no longer open when the dialog is built
    // and has to come from the archive.
    ASSERT_EQ(kit->ISpriteMgr()->get(own)->save(archiveId, "myVideoBg"), 0);
    ASSERT_TRUE(kit->ISpriteMgr()->close(own));
    before = counts();

    // The log holds earlier lines too. Remembering its length lets the search cover only what this
    // build writes.
    const size_t logStart = logText().size();
    // The state of 0 on the Audio tab is what makes the dialog leave out the audio panel. The
    // layout still gives a volume for that panel, so this also covers settings for widgets that
    // are never built.
    ASSERT_EQ(build("<ov8_setup font=\"noSuchFont\"><main><wgTabsAudio state=\"0\"/></main>"
                    "<video name=\"myVideoBg\"/><audio><wgVolumeMusic value=\"3.0\"/></audio></ov8_setup>"),
              0);
    const std::string log = logText().substr(logStart);
    EXPECT_NE(log.find("[ConfigMgr] Warning: could not load custom setup font 'noSuchFont' from '"), std::string::npos)
        << log;
    Font* font = kit->IFontMgr()->get(setup.fontId);
    ASSERT_NE(font, nullptr);
    // The missing custom font does not stop the build: the font in use is the built-in one.
    EXPECT_EQ(font->getName(), "@ov8/font/SetupFont");

    EXPECT_EQ(setup.audioPanelId, 0) << "no audio panel";
    EXPECT_EQ(state(widget(setup.mainPanelId, 0x1002)), WS_DEACTIVATED);
    // Without its panel the tab stays visible but cannot be used, unlike the sixth resolution box
    // of the default layout, which is both deactivated and hidden.
    EXPECT_EQ(widget(setup.mainPanelId, 0x1002)->status(), 9) << "the Audio tab is shown";

    // Slot 3 holds the background of the video panel. The custom sprite takes the place of the
    // built-in one in that slot, so the panel's frame, checked below, picks it up from there.
    Sprite* background = kit->ISpriteMgr()->get(setup.spriteSlots[3]);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->getName(), "myVideoBg");
    EXPECT_EQ(panel(setup.videoPanelId)->baseWidget()->getBgSprite(WS_NORMAL, nullptr), setup.spriteSlots[3]);
}

TEST_F(SetupBuild, AGainAboveTheRangeIsCutToTwo) {
    // The merge turns "3.0" into 3, which is above the upper limit and becomes 2.0, and "0.5" into
    // 0. The master volume is not mentioned and keeps the 1.0 of the default layout.
    ASSERT_EQ(build("<ov8_setup><audio><wgVolumeMusic value=\"3.0\"/><wgVolumeSFX value=\"0.5\"/></audio></ov8_setup>"),
              0);
    EXPECT_FLOAT_EQ(setup.gainMusic, 2.0f);
    EXPECT_FLOAT_EQ(setup.gainSFX, 0.0f) << "a value merges as a whole number";
    EXPECT_FLOAT_EQ(setup.gainMaster, 1.0f);
}

// Layouts no dialog should be built from: each gives its warning, the built-in look, and leaves
// nothing open once the run is closed (TearDown).
TEST_F(SetupBuild, HostileLayoutsAndResources) {
    // Blocks that claim to be a sprite, a font and a cursor but are not.
    Archive* archive = kit->IArchiveMgr()->get(archiveId);
    // The four blocks share the name "broken" and differ only in their type, so each case below
    // can ask for "broken" and meet the block of the kind it loads.
    for (const char* type : {"OV8_SPRITE", "OV8_FONT", "OV8_CURSOR", "OV8_IMAGE"}) {
        Archive::Block b;
        std::string junk = "not a record at all";
        // The block holds a bare pointer into junk, so the string has to live until blockAdd has
        // returned.
        b.data = junk.data();
        b.size = static_cast<unsigned int>(junk.size());
        SDL_strlcpy(b.name, "broken", sizeof b.name);
        SDL_strlcpy(b.type, type, sizeof b.type);
        ASSERT_EQ(archive->blockAdd(b), 0) << type;
    }
    const struct {
        // The label goes into the failure trace. A null line skips the log check, which is not the
        // same as expecting an empty log.
        const char* label;
        std::string custom;
        const char* line;
    } cases[] = {
        {"x at the end of int", "<ov8_setup><main><wgSave x=\"2147483647\" y=\"-2147483648\"/></main></ov8_setup>",
         nullptr},
        {"state -7", "<ov8_setup><general><wgMTfriendly state=\"-7\"/></general></ov8_setup>", nullptr},
        {"width c1 on an enabled box", "<ov8_setup><video><wgResolution6 state=\"1\" value=\"1\"/></video></ov8_setup>",
         nullptr},
        {"width -5", "<ov8_setup><video><wgResolution2 width=\"-5\" value=\"1\"/></video></ov8_setup>", nullptr},
        {"a huge value", "<ov8_setup><general><wgMTfriendly value=\"99999\"/></general></ov8_setup>", nullptr},
        {"corrupt sprite", "<ov8_setup><main><wgOK name=\"broken\"/></main></ov8_setup>",
         "[ConfigMgr] Warning: could not load custom setup widget sprite 'broken' from '"},
        {"corrupt font", "<ov8_setup font=\"broken\"/>",
         "[ConfigMgr] Warning: could not load custom setup font 'broken' from '"},
        {"corrupt cursor", "<ov8_setup cursor=\"broken\"/>",
         "[ConfigMgr] Warning: could not load custom setup cursor 'broken' from '"},
        {"corrupt icon", "<ov8_setup icon_img=\"broken\"/>",
         "[ConfigMgr] Warning: could not load custom setup icon image 'broken' from '"},
        {"corrupt background", "<ov8_setup><audio name=\"broken\"/></ov8_setup>",
         "[ConfigMgr] Warning: could not load custom setup audio background sprite 'broken' from '"},
        {"corrupt logo", "<ov8_setup><main><logo name=\"broken\"/></main></ov8_setup>",
         "[ConfigMgr] Warning: could not load custom setup logo sprite 'broken' from '"},
    };
    // The junk blocks are in the archive by now, so from here on only what the dialogs open can
    // change the counts.
    before = counts();
    // One SetupMgr is built and closed again for each case, which also shows that a closed dialog
    // can be built anew. Comparing the counts inside the loop ties a leftover to the label of its
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t logStart = logText().size();
        ASSERT_EQ(build(c.custom), 0);
        if (c.line) {
            EXPECT_NE(logText().find(c.line, logStart), std::string::npos) << logText().substr(logStart);
        }
        EXPECT_EQ(setup.screenObject->getWidth(), 430);
        // A width of -5 or a box without a usable size must not reach the list as it stands:
        // whatever is offered is at least 1 x 1.
        for (const auto& [id, r] : setup.resolutions) {
            EXPECT_GE(r.width, 1) << id;
            EXPECT_GE(r.height, 1) << id;
        }
        // The value 99999 has to end up within 0 to 255.
        EXPECT_GE(setup.mtFriendly, 0);
        EXPECT_LE(setup.mtFriendly, 255);
        Widget* save = widget(setup.mainPanelId, 0x1003);
        ASSERT_NE(save, nullptr);
        // The custom x of 2147483647 must have been pulled back until the right edge of the button
        // fits the panel's 430 pixels.
        EXPECT_LE(save->impl()->x + save->getWidth(), 430) << "kept inside its panel";
        setup.close();
        EXPECT_EQ(counts(), before);
    }
}

// What init reports when it cannot build.
TEST_F(SetupBuild, FailuresToBuild) {
    // The dialog's screen name is taken.
    const int taken = kit->IConfigMgr()->create("OV8 Setup", 0);
    ASSERT_GT(taken, 0);
    // Calls the two steps directly instead of build(), because the document ID passed to init is
    // meant to name no document.
    ASSERT_EQ(setup.loadDefaultResources(), 0);
    // Both faults are present here, the taken name and the absent layout, and -255 shows that the
    // screen is tried before the layout is looked at. With the name free again, the same call
    // below gives -254.
    EXPECT_EQ(setup.init(0x08000FFF, archiveId), -255);
    // A failed init leaves the built-in resources loaded, so close() is needed here before they
    // are loaded a second time.
    setup.close();
    kit->IConfigMgr()->close(taken);
    ASSERT_EQ(setup.loadDefaultResources(), 0);
    EXPECT_EQ(setup.init(0x08000FFF, archiveId), -254) << "no layout document";
    setup.close();
    // A panel of the main panel's name is open.
    const int blocker = kit->IGUIMgr()->create("OV8_Setup_Main_Panel", 0x42000000);
    ASSERT_GT(blocker, 0);
    // The blocking panel is open now and has to be part of the snapshot.
    before = counts();
    // This layout is valid, so init gets as far as making the panels before it fails. The counts
    // below show that close() also clears away a half-built dialog.
    EXPECT_EQ(build(), -246);
    setup.close();
    EXPECT_EQ(counts(), before);
    kit->IGUIMgr()->close(blocker);
    // The blocking panel is gone, so the snapshot that included it would make TearDown fail by one
    // panel.
    before = counts();
}

}  // namespace

// ---- The configuration block, read and written on a built dialog ----------------------------------

class SetupConfig : public SetupBuild {
protected:
    // Stores text as the configuration block "demo".
    void store(const std::string& text, const char* name = "demo") {
        Archive::Block b;
        std::string data = text;
        b.data = data.data();
        b.size = static_cast<unsigned int>(data.size());
        SDL_strlcpy(b.name, name, sizeof b.name);
        SDL_strlcpy(b.type, "OV8_XML", sizeof b.type);
        // A failing ASSERT only leaves this helper, and the calling test carries on.
        ASSERT_GE(kit->IArchiveMgr()->get(archiveId)->blockAdd(b), 0);
    }
    // The stored block as text.
    std::string stored(const char* name = "demo") {
        // Reads the block through the XML manager and writes it out again, so the result is the
        // document as the manager prints it, not the raw bytes of the block. If there is no
        // readable block, the result is an empty string.
        const int id = kit->IXMLMgr()->load(archiveId, name);
        if (id <= 0) return std::string();
        const std::string file = temp.file("stored.xml");
        kit->IXMLMgr()->get(id)->saveToFile(file.c_str());
        kit->IXMLMgr()->close(id);
        return OrvalithTest::readFile(file);
    }
};

// The pieces are inserted as they are, so an empty audio string leaves that section out
// altogether. The default general section has the value 7, while the layout gives 1, so a value
// that was really read can be told from one left over.
std::string document(const std::string& screens, const std::string& audio,
                     const std::string& general = "<general mtfriendly=\"7\"/>") {
    return "<?xml version=\"1.0\"?><ov8_config version=\"10\" last_update=\"then\">" + general + "<video>" + screens +
           "</video>" + audio + "</ov8_config>";
}
// The frequency, sampling, mode and the first four volumes differ from what the layout gives, so
// an attribute that is skipped shows up. Sampling is the decimal form of 0x8120, which is expected
// back as CAS_F32.
const std::string kAudioOn =
    "<audio status=\"1\" driver=\"3\" frequency=\"48000\" sampling=\"33056\" mode=\"5\" master_volume=\"0.5\" "
    "music_volume=\"2\" sfx_volume=\"0\" voice_volume=\"1.5\" custom_volume=\"0.1\"/>";

TEST_F(SetupConfig, ReadingHandWrittenConfigurations) {
    const struct {
        // Each case stores its text as the block "demo", and code is what loadConfig must return
        // for it: -1 without a block, -1791 for text that does not parse, -255 for a missing
        // section and 0 when all was read. The check then looks at the settings, which also matter
        // after an error.
        const char* label;
        std::string text;  // empty: no block
        int code;
        const char* line;
        std::function<void(SetupMgr&)> check;
    } cases[] = {
        {"no block", "", -1, "[ConfigMgr] Warning: '", [](SetupMgr& s) { EXPECT_EQ(s.resolutionId, 0x3010); }},
        {"not XML", "this is no document <<", -1791, nullptr, [](SetupMgr&) {}},
        {"no general", "<ov8_config><video/><audio/></ov8_config>", -255, nullptr,
         [](SetupMgr& s) { EXPECT_EQ(s.mtFriendly, 1); }},
        {"no audio: what came before stays",
         document("<screen name=\"default\" driver=\"4\" width=\"1920\" height=\"1080\"/>", ""), -255, nullptr,
         [](SetupMgr& s) {
             // General and video are read before the missing audio section ends the reading. Their
             // values stay in the settings, while the frequency is still the 44100 of the layout.
             EXPECT_EQ(s.mtFriendly, 7);
             EXPECT_EQ(s.renderDriver, CRD_VULKAN);
             EXPECT_EQ(s.resolutionId, 0x3012);
             EXPECT_EQ(s.audioFrequency, CAF_44100);
         }},
        {"every value",
         document("<screen name=\"default\" title=\"T\" status=\"5\" driver=\"10\" mode=\"2\" vsync=\"1\" border=\"0\" "
                  "position_x=\"40\" position_y=\"50\" width=\"1280\" height=\"720\" logical_presentation_mode=\"3\"/>",
                  kAudioOn),
         0, nullptr,
         [](SetupMgr& s) {
             EXPECT_EQ(s.screenTitle, "T");
             EXPECT_EQ(s.screenStatus, 5);
             EXPECT_EQ(s.renderDriver, CRD_GPU);
             EXPECT_EQ(s.screenMode, 2);
             EXPECT_EQ(s.vsyncOn, 1);
             EXPECT_EQ(s.screenBorder, 0);
             EXPECT_EQ(s.windowX, 40);
             EXPECT_EQ(s.windowY, 50);
             // Width and height are not kept as numbers but looked up among the offered sizes:
             // 1280 x 720 belongs to box 0x3011.
             EXPECT_EQ(s.resolutionId, 0x3011);
             EXPECT_EQ(s.logicalPresentation, 3);
             EXPECT_EQ(s.audioStatus, 1);
             EXPECT_EQ(s.audioDriver, 0) << "the driver is read and dropped";
             EXPECT_EQ(s.audioFrequency, CAF_48000);
             EXPECT_EQ(s.audioSampling, CAS_F32);
             EXPECT_EQ(s.audioMode, CAM_SURROUND41);
             EXPECT_FLOAT_EQ(s.gainMaster, 0.5f);
             EXPECT_FLOAT_EQ(s.gainMusic, 2.0f);
             EXPECT_FLOAT_EQ(s.gainSFX, 0.0f);
             EXPECT_FLOAT_EQ(s.gainVoice, 1.5f);
             EXPECT_FLOAT_EQ(s.gainCustom, 0.1f);
         }},
        {"values out of their sets",
         document("<screen name=\"default\" driver=\"3\" mode=\"7\" logical_presentation_mode=\"9\"/>",
                  "<audio status=\"1\" frequency=\"96000\" sampling=\"16\" mode=\"4\"/>",
                  "<general mtfriendly=\"300\"/>"),
         0, nullptr,
         [](SetupMgr& s) {
             // Values outside their set are handled in different ways: an unknown driver becomes
             // the software renderer, modes and audio values become 0, and a number above its
             // range is cut, here 300 to 255.
             EXPECT_EQ(s.renderDriver, CRD_SOFTWARE);
             EXPECT_EQ(s.screenMode, 0);
             EXPECT_EQ(s.logicalPresentation, 0);
             EXPECT_EQ(s.audioFrequency, 0);
             EXPECT_EQ(s.audioSampling, 0);
             EXPECT_EQ(s.audioMode, 0);
             EXPECT_EQ(s.mtFriendly, 255);
             EXPECT_EQ(s.screenStatus, 1) << "a missing status reads 1";
         }},
        {"a resolution no box offers", document("<screen name=\"default\" width=\"1024\" height=\"768\"/>", kAudioOn),
         0, "[ConfigMgr] Warning: resolution set on demo (1024x768) is not supported.",
         [](SetupMgr& s) { EXPECT_EQ(s.resolutionId, 0x3010); }},
        {"only the screen named default",
         document("<screen name=\"other\" width=\"2560\" height=\"1440\" driver=\"8\"/>"
                  "<screen name=\"default\" width=\"3840\" height=\"2160\"/>",
                  kAudioOn),
         0, nullptr,
         [](SetupMgr& s) {
             EXPECT_EQ(s.resolutionId, 0x3014);
             // The default screen names no driver, so the layout's renderer stays. The driver 8
             // and the size of the screen before it must not leak in.
             EXPECT_EQ(s.renderDriver, CRD_SOFTWARE);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(build(), 0);
        // With an empty text nothing is stored, so loadConfig finds no block of that name.
        if (!c.text.empty()) store(c.text);
        const size_t logStart = logText().size();
        EXPECT_EQ(setup.loadConfig("demo", archiveId), c.code);
        if (c.line) {
            EXPECT_NE(logText().find(c.line, logStart), std::string::npos) << logText().substr(logStart);
        }
        c.check(setup);
        // Only the documents are compared, because the dialog is still open and its sprites,
        // panels and screen raise the other counts.
        EXPECT_EQ(kit->IXMLMgr()->getCount(), before.documents) << "the document is closed";
        // The widgets show what was read; a frequency out of the set checks no box.
        setup.settingsToWidgets();
        // A frequency of 0 matches none of the three boxes, so they must all be unchecked,
        // including the one the layout had checked.
        if (setup.audioFrequency == 0) {
            for (int id : {0x4005, 0x4006, 0x4007}) EXPECT_EQ(widget(setup.audioPanelId, id)->getValue(), 0) << id;
        }
        // Must come before the assignment below, which overwrites the IDs of what the dialog has
        // open.
        setup.close();
        // The next case starts from the layout's values again.
        setup = SetupMgr();
        // Name and type together pick the block to delete, so the next case starts with an archive
        // that has no "demo".
        Archive::Block b;
        SDL_strlcpy(b.name, "demo", sizeof b.name);
        SDL_strlcpy(b.type, "OV8_XML", sizeof b.type);
        kit->IArchiveMgr()->get(archiveId)->blockDelete(b);
    }
}

TEST_F(SetupConfig, WritingIntoExistingDocuments) {
    // Two screens and an element of the application's own: only "default" changes.
    store(document("<screen name=\"other\" width=\"2560\" height=\"1440\"/><screen name=\"default\" width=\"1\"/>",
                   kAudioOn));
    ASSERT_EQ(build(), 0);
    // Saving takes values from the widgets, as the multitasking box further down shows, so the
    // boxes must show the settings first.
    setup.settingsToWidgets();
    // These two strings bracket the save, because the stamp may move on while it runs; either one
    // is accepted. Within this test the name before hides the fixture's snapshot.
    String before, after;
    kit->ITool()->getDateStamp(before);
    ASSERT_EQ(setup.saveConfig("demo", archiveId), 0);
    kit->ITool()->getDateStamp(after);
    tinyxml2::XMLDocument doc;
    const std::string text = stored();
    // Parsed with tinyxml2 directly, so the check does not rest on the manager that wrote the
    // text. The elements belong to doc, and each new Parse invalidates them, which is why root is
    // fetched again further down.
    ASSERT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* root = doc.RootElement();
    ASSERT_NE(root->Attribute("last_update"), nullptr);
    const std::string date = root->Attribute("last_update");
    EXPECT_TRUE(date == before.c_str() || date == after.c_str()) << "a save dates the document: " << date;
    EXPECT_EQ(OrvalithTest::countOf(text, "<!--"), 0u) << "a save into a document adds no comment";
    // The foreign screen was first in the document and must still be first, with its own size and
    // without added attributes.
    const tinyxml2::XMLElement* other = root->FirstChildElement("video")->FirstChildElement("screen");
    EXPECT_STREQ(other->Attribute("name"), "other");
    EXPECT_EQ(other->IntAttribute("width"), 2560);
    EXPECT_EQ(other->Attribute("title"), nullptr);
    const tinyxml2::XMLElement* mine = other->NextSiblingElement("screen");
    // The document was not loaded before the save, so the layout's values replace those stored:
    // 800 x 600 for the width of 1, and below that 1 for the 7 and 44100 for the 48000.
    EXPECT_EQ(mine->IntAttribute("width"), 800);
    EXPECT_EQ(mine->IntAttribute("height"), 600);
    EXPECT_EQ(root->FirstChildElement("general")->IntAttribute("mtfriendly"), 1);
    EXPECT_EQ(root->FirstChildElement("audio")->IntAttribute("frequency"), 44100);
    setup.close();

    // No audio section: reading stops with -255, saving makes one, and then it reads.
    Archive::Block b;
    SDL_strlcpy(b.name, "demo", sizeof b.name);
    SDL_strlcpy(b.type, "OV8_XML", sizeof b.type);
    kit->IArchiveMgr()->get(archiveId)->blockDelete(b);
    store(
        "<ov8_config><general mtfriendly=\"0\"/><video><screen name=\"default\"/></video><extra "
        "keep=\"1\"/></ov8_config>");
    ASSERT_EQ(build(), 0);
    EXPECT_EQ(setup.loadConfig("demo", archiveId), -255);
    // The layout gives 1, so a 0 here proves that the general section was read before the missing
    // audio section ended the reading.
    EXPECT_EQ(setup.mtFriendly, 0);
    // Ticking the multitasking box after a loaded 0 saves a friendly value.
    setup.settingsToWidgets();
    widget(setup.generalPanelId, 0x2003)->setValue(1);
    ASSERT_EQ(setup.saveConfig("demo", archiveId), 0);
    ASSERT_EQ(doc.Parse(stored().c_str()), tinyxml2::XML_SUCCESS);
    root = doc.RootElement();
    EXPECT_EQ(root->FirstChildElement("general")->IntAttribute("mtfriendly"), 1);
    ASSERT_NE(root->FirstChildElement("extra"), nullptr);
    const tinyxml2::XMLElement* audio = root->FirstChildElement("audio");
    ASSERT_NE(audio, nullptr) << "saving creates the missing section";
    // The new section gets the current settings. 0x8010 is the 16-bit sampling of the layout, as
    // nothing was read to replace it.
    EXPECT_EQ(audio->IntAttribute("sampling"), 0x8010);
    EXPECT_EQ(root->FirstChildElement("extra")->Attribute("status"), nullptr) << "nothing lands on another element";
    EXPECT_EQ(setup.loadConfig("demo", archiveId), 0);
    // Unticked, it saves 0.
    widget(setup.generalPanelId, 0x2003)->setValue(0);
    ASSERT_EQ(setup.saveConfig("demo", archiveId), 0);
    ASSERT_EQ(doc.Parse(stored().c_str()), tinyxml2::XML_SUCCESS);
    EXPECT_EQ(doc.RootElement()->FirstChildElement("general")->IntAttribute("mtfriendly"), 0);
}

// Without a video panel the saved size is 320 x 200.
TEST_F(SetupConfig, WithoutAVideoPanelTheSizeIs320By200) {
    // Switching off the Video tab leaves out its panel, in the same way as for audio.
    ASSERT_EQ(build("<ov8_setup><main><wgTabsVideo state=\"0\"/></main></ov8_setup>"), 0);
    EXPECT_EQ(setup.videoPanelId, 0);
    ASSERT_EQ(setup.saveConfig("demo", archiveId), 0);
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(stored().c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* screen = doc.RootElement()->FirstChildElement("video")->FirstChildElement("screen");
    // The layout's resolution of 800 x 600 is not used, because the size is chosen through a box
    // on the panel that was not built.
    EXPECT_EQ(screen->IntAttribute("width"), 320);
    EXPECT_EQ(screen->IntAttribute("height"), 200);
}

// A name no document can take, and an archive that cannot be written, save nothing and say so.
TEST_F(SetupConfig, FailedSavesAreNotSaves) {
    ASSERT_EQ(build(), 0);
    // An open document already has this name, so saveConfig cannot make its own and returns -1791,
    // the code that loadConfig gives for text that does not parse.
    const int blocker = kit->IXMLMgr()->create("blocked", 0);
    ASSERT_GT(blocker, 0);
    EXPECT_EQ(setup.saveConfig("blocked", archiveId), -1791);
    // Closed before the last checks, so TearDown does not count the test's own document.
    kit->IXMLMgr()->close(blocker);
    EXPECT_LT(setup.saveConfig("demo", 0x7FFF0000), 0) << "no archive";
    // Looks in the archive rather than among the open documents: the refused save must not have
    // left a block behind.
    EXPECT_FALSE(kit->IXMLMgr()->exist(archiveId, "blocked"));
}
