// The setup dialog driven as a user drives it: the application's screen's render callback, which
// the dialog's loop calls every frame, plays a script of cursor moves, clicks and keys, and every
// script ends with a quit after a bounded number of frames. What the dialog saved is read back from
// the archive; what it opened must be closed when it returns.
#include "support/GUIInput.h"

#include <SDL3/SDL.h>
#include <tinyxml2.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui/PanelPrivate.h"
#include "gui/WidgetPrivate.h"
#include "setup/SetupMgr.h"

using namespace Orvalith;
using OrvalithTest::GUIInputTest;
using SetupMgr = ConfigMgr::PIMPL::SetupMgr;

namespace {

// One frame plays one step of the script, so this is also the longest script that can be played in
// full. From frame 401 on, onFrame() pushes a quit in every frame instead of playing steps, which
// keeps a dialog that ignored its script from hanging the test.
constexpr int kMaxFrames = 400;

// A census of what the managers hold open, compared as a whole before and after a run. counts()
// fills it by position and the members are all int, so a member moved here without the same move
// there still compiles and mislabels the failure text.
struct Counts {
    int sprites, fonts, images, cursors, panels, screens, documents, archives;
    bool operator==(const Counts&) const = default;
};
// GoogleTest picks this up when a comparison of two Counts fails, so the message names the
// resource that was left open instead of dumping raw bytes.
std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "sprites " << c.sprites << ", fonts " << c.fonts << ", images " << c.images << ", cursors "
               << c.cursors << ", panels " << c.panels << ", screens " << c.screens << ", documents " << c.documents
               << ", archives " << c.archives;
}

// At namespace scope because recordURL() is installed through a plain function pointer and cannot
// carry the fixture with it. SetUp() empties it, so a test sees only its own URLs.
std::vector<std::string> opened;
// Takes the place of SetupMgr::openURL during a test: it notes the text and returns true without
// starting any program.
bool recordURL(const char* url) {
    opened.push_back(url);
    return true;
}

// Centres of the widgets on the dialog's screen: panel origin + the layout's position + half the
// widget's frame.
struct Point {
    float x, y;
};
constexpr Point kPanel{28, 115};
// Turns a position inside a tab's panel into the screen position of the widget's centre. kOpenGL,
// for example, is x = 28 + 142 + 6 = 176 and y = 115 + 15 + 6 = 136.
Point inPanel(float x, float y, float w, float h) { return {kPanel.x + x + w / 2, kPanel.y + y + h / 2}; }
const Point kTabGeneral{28 + 32.5f, 98 + 9}, kTabVideo{94 + 32.5f, 98 + 9}, kTabAudio{160 + 32.5f, 98 + 9};
const Point kSaveButton{44 + 36.5f, 401 + 10.5f}, kOKButton{178 + 36.5f, 401 + 10.5f},
    kExitButton{313 + 36.5f, 401 + 10.5f};
const Point kReadme = inPanel(73, 209, 73, 21), kWeb = inPanel(223, 209, 73, 21);
const Point kOpenGL = inPanel(142, 15, 12, 12), k1280 = inPanel(30, 120, 12, 12),
            kFullscreen = inPanel(130, 120, 12, 12), kVSync = inPanel(255, 100, 13, 13),
            kAudioSwitch = inPanel(100, 11, 13, 13);
// The left edge and the middle height of the master volume slider on the screen, 128 and 265.5,
// with the panel's origin of 28 and 115 already added. Tests add their own distance along the
// slider to the left edge.
constexpr float kMasterLeft = 28 + 100, kMasterY = 115 + 140 + 10.5f;

class SetupDialog : public GUIInputTest {
public:
    void SetUp() override {
        // SDL consults this hint when a window's surface is created, so it has to be set before
        // the base fixture sets up.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        GUIInputTest::SetUp();
        // A failed ASSERT in the base set-up only returns from that function. Without this check
        // the code below would go on with a screen that may not exist.
        if (HasFatalFailure()) return;
        app = screen;
        ASSERT_TRUE(app->setRenderCallback(&SetupDialog::onFrame, this));
        SetupMgr::openURL = recordURL;
        opened.clear();
        archive = temp.file("setup.cdc");
        // What the GUI loads on first use and keeps: its fonts and the message box's icon.
        GUIMgr* gui = kit->IGUIMgr();
        ASSERT_GT(gui->getFontWhiteAA(), 0);
        ASSERT_GT(gui->getFontBlack(), 0);
        ASSERT_GT(gui->getIconWarning(), 0);
        // The baseline for every run() of the test. Taken any earlier, it would miss the fonts and
        // the icon loaded just above, and run() would report them as left open by the dialog.
        before = counts();
    }
    void TearDown() override {
        // The callback holds a pointer to this fixture, so it is taken off before the base class
        // tears down. app is still null when the base set-up failed, and then there is nothing to
        // take off.
        if (app) app->setRenderCallback(nullptr, nullptr);
        SetupMgr::openURL = original;
        GUIInputTest::TearDown();
    }
    // The order of the calls must match the order of the members of Counts.
    Counts counts() {
        return {kit->ISpriteMgr()->getCount(), kit->IFontMgr()->getCount(),   kit->IImageMgr()->getCount(),
                kit->ICursorMgr()->getCount(), kit->IGUIMgr()->getCount(),    kit->IConfigMgr()->getCount(),
                kit->IXMLMgr()->getCount(),    kit->IArchiveMgr()->getCount()};
    }

    // ---- The script --------------------------------------------------------------------------

    static int onFrame(int, void* data) {
        auto* self = static_cast<SetupDialog*>(data);
        ++self->frames;
        if (self->frames > kMaxFrames) {
            SDL_Event quit;
            SDL_zero(quit);
            quit.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&quit);
        } else if (self->nextStep < self->script.size()) {
            // The index moves on before the step is called, so each step is played once. A step
            // must not add to the script: the vector could reallocate and move the very function
            // that is running. When the steps are used up, frames pass idly until the dialog ends
            // or the frame limit is reached.
            self->script[self->nextStep++]();
        }
        return 0;
    }
    static void push(SDL_Event e) { SDL_PushEvent(&e); }
    // Finds the dialog's screen by its name, trying 256 consecutive ids, since setup() does not
    // hand out the id. The result is 0 when there is no such screen, which run() uses to check
    // that the dialog is gone.
    int dialogScreen() {
        for (int id = 0x04000000; id < 0x04000100; ++id)
            if (Screen* s = kit->IConfigMgr()->get(id); s && s->getName() == "OV8 Setup") return id;
        return 0;
    }
    // Looks through 1024 consecutive ids for an open panel of that name, or gives null. The
    // dialog's panels exist only while it runs, so this is of use inside a step and not after
    // run() has returned.
    Panel* panelNamed(const char* name) {
        for (int id = 0x42000000; id < 0x42000400; ++id)
            if (Panel* p = kit->IGUIMgr()->getPanel(id); p && p->getName() == name) return p;
        return nullptr;
    }
    Widget* widgetOf(const char* panel, int id) {
        Panel* p = panelNamed(panel);
        return p ? p->getWidget(id) : nullptr;
    }
    // Each empty step uses up one frame, giving the dialog time to react to earlier input. The
    // wait(2) that starts most scripts lets its first frames pass before any input arrives.
    void wait(int n) {
        for (int i = 0; i < n; ++i) script.push_back([] {});
    }
    // The step is only stored here and is played later, inside run(). Locals that it captures by
    // reference must therefore outlive that call.
    void then(std::function<void()> step) { script.push_back(std::move(step)); }
    // The cursor is sampled by the next logic tick; the press and release come a frame later.
    void clickAt(Point p) {
        // dialogScreen() is called when the step is played, not when the script is written,
        // because the dialog's screen does not exist before run().
        then([this, p] { kit->ICursorMgr()->setPosition(p.x, p.y, dialogScreen()); });
        then([p] {
            push(press(p.x, p.y));
            push(release(p.x, p.y));
        });
        wait(1);
    }
    // Press and release go into the queue in the same frame, and two idle frames follow, so a key
    // takes three frames in all, the same as a click.
    void key(SDL_Keycode k) {
        then([k] {
            push(keyDown(k));
            push(keyUp(k));
        });
        wait(2);
    }
    // A quit makes the run return -1, even when the configuration was saved before it. It belongs
    // at the end of a script, since steps left over when the dialog returns are dropped by run().
    void quit() {
        then([] {
            SDL_Event e;
            SDL_zero(e);
            e.type = SDL_EVENT_QUIT;
            push(e);
        });
    }

    // One run of the dialog with the script; afterwards nothing of it is open and the application's
    // next steps bring none of its events.
    int run(const char* configName = "demo", const char* customLayout = "") {
        // Only the counters are reset here. The script is not, because the test has already filled
        // it before calling run().
        frames = 0;
        nextStep = 0;
        // This call blocks until the dialog closes. All the steps of the script are played from
        // inside it, through onFrame().
        const int result = kit->IConfigMgr()->setup(configName, archive.c_str(), customLayout);
        // The 50 extra frames leave the loop time to act on the quit that the frame limit pushes.
        EXPECT_LE(frames, kMaxFrames + 50) << "the dialog ended only after the script's quit";
        EXPECT_EQ(counts(), before) << "something the dialog made is still open";
        EXPECT_EQ(dialogScreen(), 0);
        SDL_Event e;
        for (int i = 0; i < 20; ++i) {
            // e is not initialised, so it is read only after update() has reported an event with a
            // result other than 0.
            if (kit->update(&e) == 0) continue;
            EXPECT_FALSE(e.type == OV8_EVENT_TYPE &&
                         (e.user.code == EC_WIDGET_CLICK || e.user.code == EC_WIDGET_MOUSEOVER ||
                          e.user.code == EC_WIDGET_LOSTFOCUS))
                << "a widget event of the dialog reached the application";
        }
        // Every run needs a script of its own; steps left here would be played again by the next
        // run of the same test.
        script.clear();
        return result;
    }

    // The saved configuration block as tinyxml2 reads it; false when there is none.
    bool savedDocument(tinyxml2::XMLDocument& doc, const char* configName = "demo") {
        // The block is taken out of the archive, written to a plain file and parsed again by
        // tinyxml2 alone, so the checks do not depend on the library's own reading of it.
        // EverySaveIsOneSaveAndTheBlockDoesNotGrow reads the same saved.xml again as text.
        const int id = kit->IXMLMgr()->load(archive.c_str(), configName);
        if (id <= 0) return false;
        const std::string file = temp.file("saved.xml");
        const int written = kit->IXMLMgr()->get(id)->saveToFile(file.c_str());
        // Closed whether or not the file could be written. A document left open would raise the
        // count and make the next run() of the test fail against its baseline.
        kit->IXMLMgr()->close(id);
        return written == 0 && doc.LoadFile(file.c_str()) == tinyxml2::XML_SUCCESS;
    }
    // The names come in document order, so comparing the list with an expected one checks the
    // order of the attributes as well as their presence.
    static std::vector<std::string> attributeNames(const tinyxml2::XMLElement* e) {
        std::vector<std::string> names;
        for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) names.push_back(a->Name());
        return names;
    }

    Screen* app = nullptr;
    std::string archive;
    Counts before{};
    std::vector<std::function<void()>> script;
    size_t nextStep = 0;
    int frames = 0;
    // Initialised when the fixture is constructed, before SetUp() installs recordURL(), so
    // TearDown() restores the real opener even when SetUp() stopped early.
    bool (*original)(const char*) = SetupMgr::openURL;
};

// The keys and buttons that end a run, each from a new archive.
TEST_F(SetupDialog, WaysOutOfTheDialog) {
    // play only fills the script; run() then plays it. result and saved are independent of each
    // other: "s then q" leaves a saved block behind and still returns -1.
    const struct {
        const char* label;
        std::function<void(SetupDialog&)> play;
        int result;
        bool saved;
    } cases[] = {
        {"s then o",
         [](SetupDialog& t) {
             t.wait(2);
             t.key(SDLK_S);
             t.key(SDLK_O);
         },
         0, true},
        {"Save then OK clicked",
         [](SetupDialog& t) {
             t.wait(2);
             t.clickAt(kSaveButton);
             t.clickAt(kOKButton);
         },
         0, true},
        {"q",
         [](SetupDialog& t) {
             t.wait(2);
             t.key(SDLK_Q);
         },
         -1, false},
        {"a quit event",
         [](SetupDialog& t) {
             t.wait(2);
             t.quit();
         },
         -1, false},
        {"Exit clicked",
         [](SetupDialog& t) {
             t.wait(2);
             t.clickAt(kExitButton);
         },
         -1, false},
        {"e, Exit's key",
         [](SetupDialog& t) {
             t.wait(2);
             t.key(SDLK_E);
         },
         -1, false},
        {"the dialog's window closed",
         [](SetupDialog& t) {
             t.wait(2);
             t.then([&t] {
                 SDL_Event e;
                 SDL_zero(e);
                 // The application's window is open at the same time, so the event has to carry
                 // the id of the dialog's own window, looked up once that window exists.
                 e.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
                 e.window.windowID =
                     SDL_GetWindowID(Main::Instance()->IConfigMgr()->get(t.dialogScreen())->getWindow());
                 push(e);
             });
         },
         -1, false},
        {"s then q: saved, still leaving",
         [](SetupDialog& t) {
             t.wait(2);
             t.key(SDLK_S);
             t.key(SDLK_Q);
         },
         -1, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new file for each case, ways0.cdc, ways1.cdc and so on. A block saved by an earlier
        // case would otherwise suppress the "does not exist" warning and spoil the check for an
        // unsaved one.
        archive = temp.file("ways" + std::to_string(n++) + ".cdc");
        c.play(*this);
        // The log keeps growing through the test, so only the text added after this point is
        // searched for this case's messages.
        const size_t logStart = logText().size();
        EXPECT_EQ(run(), c.result);
        // The longest scripts here take 8 frames, such as 2 idle ones and two keys of 3 each.
        // Staying under 100 shows that the script's own key, click or event ended the run, which
        // the result alone cannot show, as the limit's quit also gives -1.
        EXPECT_LT(frames, 100) << "ended by the script, not by the frame limit's quit";
        const std::string log = logText().substr(logStart);
        EXPECT_NE(log.find("[ConfigMgr] Warning: '" + archive + "|demo' does not exist, using default values."),
                  std::string::npos)
            << log;
        EXPECT_EQ(kit->IXMLMgr()->exist(archive.c_str(), "demo"), c.saved);
        EXPECT_EQ(log.find("[ConfigMgr] Info: configuration saved to '" + archive + "|demo'.") != std::string::npos,
                  c.saved);
    }
}

// A new archive saved with s: the block's elements and attributes in order; after 0 the
// application's screen opens at the chosen size from it.
TEST_F(SetupDialog, SavingANewConfigurationWritesTheWholeDocument) {
    wait(2);
    key(SDLK_S);
    key(SDLK_O);
    ASSERT_EQ(run(), 0);
    tinyxml2::XMLDocument doc;
    ASSERT_TRUE(savedDocument(doc));
    const tinyxml2::XMLElement* root = doc.RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Name(), "ov8_config");
    // FirstChild() also returns comments, while FirstChildElement() used further down skips them.
    ASSERT_NE(root->FirstChild(), nullptr);
    EXPECT_NE(root->FirstChild()->ToComment(), nullptr) << "the comment comes first";
    EXPECT_EQ(attributeNames(root), (std::vector<std::string>{"version", "last_update"}));
    EXPECT_EQ(root->IntAttribute("version"), 10);
    EXPECT_GT(std::string(root->Attribute("last_update")).size(), 10u);
    std::vector<std::string> sections;
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
        sections.push_back(e->Name());
    EXPECT_EQ(sections, (std::vector<std::string>{"general", "video", "audio"}));
    const tinyxml2::XMLElement* general = root->FirstChildElement("general");
    EXPECT_EQ(attributeNames(general), (std::vector<std::string>{"mtfriendly"}));
    EXPECT_EQ(general->IntAttribute("mtfriendly"), 1);
    const tinyxml2::XMLElement* video = root->FirstChildElement("video");
    EXPECT_EQ(attributeNames(video), (std::vector<std::string>{"number_of_screens"}));
    EXPECT_EQ(video->IntAttribute("number_of_screens"), 1);
    const tinyxml2::XMLElement* screen = video->FirstChildElement("screen");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->NextSiblingElement(), nullptr);
    EXPECT_EQ(attributeNames(screen),
              (std::vector<std::string>{"name", "title", "status", "driver", "mode", "vsync", "border", "position_x",
                                        "position_y", "width", "height", "logical_presentation_mode"}));
    EXPECT_STREQ(screen->Attribute("name"), "default");
    EXPECT_STREQ(screen->Attribute("title"), "Orvalith VEZ Application");
    EXPECT_EQ(screen->IntAttribute("driver"), 1);
    EXPECT_EQ(screen->IntAttribute("width"), 800);
    EXPECT_EQ(screen->IntAttribute("height"), 600);
    const tinyxml2::XMLElement* audio = root->FirstChildElement("audio");
    EXPECT_EQ(attributeNames(audio),
              (std::vector<std::string>{"status", "driver", "frequency", "sampling", "mode", "master_volume",
                                        "music_volume", "sfx_volume", "voice_volume", "custom_volume"}));
    EXPECT_EQ(audio->IntAttribute("status"), 1);
    EXPECT_EQ(audio->IntAttribute("frequency"), 44100);
    EXPECT_EQ(audio->IntAttribute("sampling"), 0x8010);
    EXPECT_EQ(audio->IntAttribute("mode"), 2);
    EXPECT_FLOAT_EQ(audio->FloatAttribute("master_volume"), 1.0f);

    // The block the dialog wrote is what the configuration manager reads.
    ASSERT_EQ(kit->IConfigMgr()->load(archive.c_str(), "demo"), 0);
    // app is still the pointer taken in SetUp(), so the load is expected to change that screen in
    // place and not to replace it.
    EXPECT_EQ(app->getWidth(), 800);
    EXPECT_EQ(app->getHeight(), 600);
    EXPECT_EQ(kit->IConfigMgr()->mtfriendly, 1);
    kit->IConfigMgr()->audioClose();
}

// One press of s, or one click of Save, is one save; saving again, in the same run or a later one,
// replaces the block whole, so it keeps one comment and its size. While text input is on, the
// button leaves its shortcut alone and the loop saves on the press.
TEST_F(SetupDialog, EverySaveIsOneSaveAndTheBlockDoesNotGrow) {
    // All four runs use the same archive, so each one after the first starts from the block that
    // the previous one saved. The expected number of saves is presses plus clicks: 3, 3, 1 and 1.
    const struct {
        const char* label;
        int presses, clicks;
        bool typing;
    } runs[] = {{"first run, s three times", 3, 0, false},
                {"second run, s twice and Save", 2, 1, false},
                {"third run, s once", 1, 0, false},
                {"fourth run, s once with text input on", 1, 0, true}};
    const std::string savedLine = "[ConfigMgr] Info: configuration saved to '" + archive + "|demo'.";
    size_t firstSize = 0;
    for (const auto& r : runs) {
        SCOPED_TRACE(r.label);
        wait(2);
        for (int i = 0; i < r.presses; ++i) {
            // Text input belongs to a window, so it is switched on by a step, once the dialog's
            // window exists, and one frame before the key is pressed.
            if (r.typing)
                then([this] { SDL_StartTextInput(kit->IConfigMgr()->get(dialogScreen())->getWindow()); });
            key(SDLK_S);
        }
        for (int i = 0; i < r.clicks; ++i) clickAt(kSaveButton);
        key(SDLK_Q);
        const size_t logStart = logText().size();
        EXPECT_EQ(run(), -1);
        // The count has to match exactly. If the button's shortcut and the loop both acted on one
        // press, the first run would log 6 saves instead of 3.
        EXPECT_EQ(OrvalithTest::countOf(logText().substr(logStart), savedLine),
                  static_cast<size_t>(r.presses + r.clicks));
        tinyxml2::XMLDocument doc;
        ASSERT_TRUE(savedDocument(doc));
        const std::string text = OrvalithTest::readFile(temp.file("saved.xml"));
        EXPECT_EQ(OrvalithTest::countOf(text, "<!--"), 1u) << text;
        // 0 means that no size has been noted yet. The first run sets it and the later ones are
        // held to it. Sizes are compared, not texts, so a value may differ between saves as long
        // as its length does not.
        if (firstSize == 0) firstSize = text.size();
        EXPECT_EQ(text.size(), firstSize) << text;
    }
}

// OK before any save asks; Yes leaves, No goes back to the dialog, whose Exit then leaves.
TEST_F(SetupDialog, OKWithoutASavedConfigurationAsks) {
    // The box is recognised by the start of its name: rfind() with position 0 matches only at the
    // beginning. Only the focused panel is looked at, so a box behind another panel does not
    // count.
    auto boxUp = [this] {
        Panel* front = kit->IGUIMgr()->getPanel(kit->IGUIMgr()->getPanelFocus());
        return front && std::string(front->getName().c_str()).rfind("messageBox", 0) == 0;
    };
    bool asked = false, askedAgain = false, backInDialog = false;
    wait(2);
    key(SDLK_O);
    then([&] { asked = boxUp(); });
    key(SDLK_Y);
    // Yes leaves with -1 and not 0, because there is still no saved configuration for the
    // application to run with.
    EXPECT_EQ(run(), -1);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(kit->IXMLMgr()->exist(archive.c_str(), "demo"));

    // The same archive is used again. The first run stored no block in it, so OK has to ask once
    // more.
    wait(2);
    clickAt(kOKButton);
    then([&] { askedAgain = boxUp(); });
    key(SDLK_N);
    wait(3);
    then([&] { backInDialog = !boxUp() && dialogScreen() != 0; });
    clickAt(kExitButton);
    EXPECT_EQ(run(), -1);
    EXPECT_TRUE(askedAgain);
    EXPECT_TRUE(backInDialog);
}

// The tabs bring their panels to the front.
TEST_F(SetupDialog, TabsBringTheirPanelsToTheFront) {
    std::vector<std::string> fronts;
    auto front = [&] {
        Panel* p = kit->IGUIMgr()->getPanel(kit->IGUIMgr()->getPanelFocus());
        fronts.push_back(p ? p->getName().c_str() : "");
    };
    wait(2);
    then(front);
    // General is in front when the dialog opens, so it is clicked last; clicked first, it would
    // show no change.
    for (Point tab : {kTabVideo, kTabAudio, kTabGeneral}) {
        clickAt(tab);
        wait(1);
        then(front);
    }
    quit();
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(fronts, (std::vector<std::string>{"OV8_Setup_General_Panel", "OV8_Setup_Video_Panel",
                                                "OV8_Setup_Audio_Panel", "OV8_Setup_General_Panel"}));
}

// Every kind of setting changed by the user and saved; a second run starts from them.
TEST_F(SetupDialog, ChangedSettingsAreSavedAndReadByTheNextRun) {
    int master = -1, masterAfterOff = -1, deactivated = 0, labelsActive = 0;
    // This comes to 128 + 30 + 133.5 + 5.5 = 297, about three quarters of the way along the
    // slider.
    const float masterX = kMasterLeft + 30 + 178 * 0.75f + 5.5f;
    wait(2);
    clickAt(kTabVideo);
    clickAt(kOpenGL);
    clickAt(k1280);
    clickAt(kFullscreen);
    clickAt(kVSync);
    clickAt(kTabAudio);
    clickAt({masterX, kMasterY});
    then([&] { master = widgetOf("OV8_Setup_Audio_Panel", 0x4011)->getValue(); });
    clickAt(kAudioSwitch);
    then([&] {
        // The ids are hexadecimal but skip the letters, so 0x4009 is followed by 0x4010. The list
        // holds 14 widgets that must go inactive with the audio switch, and the next one holds the
        // 4 labels that must not.
        for (int id : {0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007, 0x4008, 0x4009, 0x4010, 0x4011, 0x4013, 0x4015,
                       0x4017, 0x4019})
            if (widgetOf("OV8_Setup_Audio_Panel", id)->impl()->state == WS_DEACTIVATED) ++deactivated;
        for (int id : {0x4012, 0x4014, 0x4016, 0x4018})
            if (widgetOf("OV8_Setup_Audio_Panel", id)->impl()->state != WS_DEACTIVATED) ++labelsActive;
    });
    // Only 40 pixels from the slider's left edge, so a slider that still reacted would drop far
    // below the value read before.
    clickAt({kMasterLeft + 40, kMasterY});
    then([&] { masterAfterOff = widgetOf("OV8_Setup_Audio_Panel", 0x4011)->getValue(); });
    clickAt(kSaveButton);
    quit();
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(deactivated, 14);
    EXPECT_EQ(labelsActive, 4) << "the labels keep their state";
    EXPECT_GE(master, 90);
    EXPECT_LE(master, 100);
    EXPECT_EQ(masterAfterOff, master) << "a deactivated slider does not react";

    tinyxml2::XMLDocument doc;
    ASSERT_TRUE(savedDocument(doc));
    const tinyxml2::XMLElement* screen = doc.RootElement()->FirstChildElement("video")->FirstChildElement("screen");
    EXPECT_EQ(screen->IntAttribute("driver"), CRD_OPENGL);
    EXPECT_EQ(screen->IntAttribute("width"), 1280);
    EXPECT_EQ(screen->IntAttribute("height"), 720);
    EXPECT_EQ(screen->IntAttribute("mode"), CSM_FULLSCREEN_DESKTOP);
    EXPECT_EQ(screen->IntAttribute("vsync"), 1);
    const tinyxml2::XMLElement* audio = doc.RootElement()->FirstChildElement("audio");
    EXPECT_EQ(audio->IntAttribute("status"), 0);
    // The value read from the slider during the run is converted and compared, so the test does
    // not depend on the exact pixel that was hit. The volume is saved even though audio is
    // switched off.
    EXPECT_FLOAT_EQ(audio->FloatAttribute("master_volume"), SetupMgr::getGainFromSlider(master));
    EXPECT_FLOAT_EQ(audio->FloatAttribute("music_volume"), 1.0f);

    // The next run shows what was saved and runs the application at once.
    bool openGL = false, fullscreen = false, wide = false, vsync = false, audioOff = false;
    wait(2);
    then([&] {
        openGL = widgetOf("OV8_Setup_Video_Panel", 0x3002)->getValue() == 1;
        wide = widgetOf("OV8_Setup_Video_Panel", 0x3011)->getValue() == 1;
        fullscreen = widgetOf("OV8_Setup_Video_Panel", 0x3018)->getValue() == 1;
        vsync = widgetOf("OV8_Setup_Video_Panel", 0x3019)->getValue() == 1;
        // Switching the audio off by a click is not the only way to deactivate the widgets: a
        // dialog that starts from a saved status of 0 must do it too.
        audioOff = widgetOf("OV8_Setup_Audio_Panel", 0x4001)->getValue() == 0 &&
                   widgetOf("OV8_Setup_Audio_Panel", 0x4003)->impl()->state == WS_DEACTIVATED;
    });
    // OK does not ask this time, because the archive already holds the block saved by the first
    // run.
    key(SDLK_O);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(openGL);
    EXPECT_TRUE(wide);
    EXPECT_TRUE(fullscreen);
    EXPECT_TRUE(vsync);
    EXPECT_TRUE(audioOff);
}

// Each tab shows its panel on the dialog's screen; the three pictures are kept beside the tests
// (build/setup_tabs/) for a look at the dialog.
TEST_F(SetupDialog, EachTabShowsItsPanel) {
    const std::string dir = std::string(SDL_GetBasePath()) + "../setup_tabs";
    std::filesystem::create_directories(dir);
    struct Shot {
        const char* name;
        Point tab;
        SDL_Color band;  // the strip along the top of that panel's background
        SDL_Color seen{};
        bool saved = false;
    } shots[] = {{"general", kTabGeneral, {90, 130, 200, 255}},
                 {"video", kTabVideo, {90, 170, 120, 255}},
                 {"audio", kTabAudio, {200, 140, 70, 255}}};
    wait(2);
    for (Shot& shot : shots) {
        clickAt(shot.tab);
        wait(1);
        // seen and saved are filled in while the dialog runs and checked after it. shot is
        // captured by reference for that, and the array outlives run().
        then([this, &shot, dir] {
            Screen* dialog = kit->IConfigMgr()->get(dialogScreen());
            SDL_Renderer* renderer = dialog->getRenderer();
            // SDL does not promise that a renderer's contents survive a present, so the dialog is
            // drawn again on a cleared target before the pixel and the picture are taken. Clearing
            // to black also keeps the colour of an earlier tab from passing for this one.
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            kit->IGUIMgr()->render();
            // The pixel at 38, 117 lies 10 to the right of and 2 below the panel's origin, inside
            // the coloured strip.
            shot.seen = OrvalithTest::readPixel(renderer, 28 + 10, 115 + 2);
            shot.saved = dialog->getSnapshot((dir + "/" + shot.name + ".png").c_str());
        });
    }
    quit();
    EXPECT_EQ(run(), -1);
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        EXPECT_TRUE(shot.saved);
        EXPECT_EQ(shot.seen.r, shot.band.r);
        EXPECT_EQ(shot.seen.g, shot.band.g);
        EXPECT_EQ(shot.seen.b, shot.band.b);
    }
}

// Readme and Web hand their actions to the opener, as the layout gives them.
TEST_F(SetupDialog, ReadmeAndWebHandTheirActionsToTheOpener) {
    wait(2);
    clickAt(kReadme);
    clickAt(kWeb);
    quit();
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(opened, (std::vector<std::string>{"readme.txt", "https://orvalith.dev"}));
}

// Custom layouts stored in the setup archive, and the size saved when the layout selects none.
TEST_F(SetupDialog, CustomLayoutsOfTheArchive) {
    // A null line means that no message is checked. Deselecting wgResolution1 while it stays
    // enabled still saves 800 by 600; disabling it moves the choice to the second, 1280 by 720;
    // with all five disabled, 320 by 200 is saved.
    const struct {
        const char* label;
        std::string block;  // stored as "custom"; empty: none
        const char* line;
        int width, height;
    } cases[] = {
        {"missing", "", "[ConfigMgr] Warning: custom setup 'custom' from '", 800, 600},
        {"not XML", "<<<", "[ConfigMgr] Warning: custom setup 'custom' from '", 800, 600},
        {"another root", "<setup><main/></setup>",
         "[ConfigMgr] Warning: custom setup does not have any modifications (wrong format?).", 800, 600},
        {"no resolution selected: the first enabled one",
         "<ov8_setup><video><wgResolution1 value=\"0\"/></video></ov8_setup>",
         "[ConfigMgr] Info: custom setup applied 1 modifications over default values.", 800, 600},
        {"the first enabled one is the second",
         "<ov8_setup><video><wgResolution1 state=\"0\" value=\"0\"/></video></ov8_setup>", nullptr, 1280, 720},
        {"none enabled",
         "<ov8_setup><video><wgResolution1 state=\"0\"/><wgResolution2 state=\"0\"/>"
         "<wgResolution3 state=\"0\"/><wgResolution4 state=\"0\"/><wgResolution5 state=\"0\"/>"
         "</video></ov8_setup>",
         nullptr, 320, 200},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        archive = temp.file("custom" + std::to_string(n++) + ".cdc");
        const int id = kit->IArchiveMgr()->create(archive.c_str(), 0);
        ASSERT_GT(id, 0);
        if (!c.block.empty()) {
            Archive::Block b;
            // A copy, because the block's data pointer is not const while the case is. It must
            // live until blockAdd() has returned, and the size leaves out the terminating null.
            std::string data = c.block;
            b.data = data.data();
            b.size = static_cast<unsigned int>(data.size());
            SDL_strlcpy(b.name, "custom", sizeof b.name);
            SDL_strlcpy(b.type, "OV8_XML", sizeof b.type);
            ASSERT_EQ(kit->IArchiveMgr()->get(id)->blockAdd(b), 0);
        }
        // Closed before the run, so that the dialog opens the archive itself and the count of
        // archives is back at the baseline.
        kit->IArchiveMgr()->close(id);
        wait(2);
        key(SDLK_S);
        key(SDLK_O);
        const size_t logStart = logText().size();
        EXPECT_EQ(run("demo", "custom"), 0);
        if (c.line) {
            EXPECT_NE(logText().find(c.line, logStart), std::string::npos) << logText().substr(logStart);
        }
        tinyxml2::XMLDocument doc;
        ASSERT_TRUE(savedDocument(doc));
        const tinyxml2::XMLElement* screen = doc.RootElement()->FirstChildElement("video")->FirstChildElement("screen");
        EXPECT_EQ(screen->IntAttribute("width"), c.width);
        EXPECT_EQ(screen->IntAttribute("height"), c.height);
    }
}

// The archive a run made is found again without its ".cdc"; an archive that cannot be made ends
// the run at once.
TEST_F(SetupDialog, TheArchiveFileIsFoundAsTheArchiveLayerFindsIt) {
    // The name has no extension. The first run creates found.cdc, and the second, given the same
    // short name, must open that file and not start a new one.
    archive = temp.file("found");
    wait(2);
    key(SDLK_S);
    key(SDLK_Q);
    EXPECT_EQ(run(), -1);
    EXPECT_TRUE(kit->IXMLMgr()->exist((archive + ".cdc").c_str(), "demo"));
    wait(2);
    key(SDLK_O);
    EXPECT_EQ(run(), 0) << "the second run loads what the first saved";

    // No script is queued, because the dialog should never open. If it did, the frame limit's quit
    // would also give -1, so the error in the log is what tells the two apart.
    archive = "/proc/no-such-place/x.cdc";
    const size_t logStart = logText().size();
    EXPECT_EQ(run(), -1);
    EXPECT_NE(logText().find("[ConfigMgr] Error: couldn't open or create the setup archive '/proc/no-such-place/x.cdc'",
                             logStart),
              std::string::npos);
    // Called directly, since run() passes archive.c_str(), which can never be null.
    EXPECT_EQ(kit->IConfigMgr()->setup("demo", 0, ""), -1);
}

}  // namespace
