// The message box driven as a user would: its modal loop runs the kit's main loop, and the screen's
// render callback, called inside that loop, reads the box's layout and pixels and then plays the
// user's part one frame at a time (keys, cursor moves, clicks, quits).

#include "support/GUIInput.h"

#include <Orvalith.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/BuiltinResources.h"
#include "gui/PanelPrivate.h"
#include "gui/WidgetPrivate.h"

namespace {

using namespace Orvalith;
using namespace OrvalithTest;

constexpr int kScreenW = 640, kScreenH = 480;
constexpr const char* kNoPanelLine = "[Tool Interface] Warning: messageBox failed to get/create panel.";

struct Placed {
    std::string name;
    int type = 0;
    int x = 0, y = 0, w = 0, h = 0;
    int font = 0;
};

String S(const std::string& s) { return String(s.c_str(), s.size()); }

// What the first frame drawn with the box up showed.
struct Seen {
    bool taken = false;
    int panelId = -1;
    std::string panelName;
    int type = -1;
    int x = 0, y = 0, w = 0, h = 0;  // the frame on the screen
    std::map<int, Placed> widgets;   // by ID, positions inside the panel
    SDL_Color titleBar{}, background{}, border{};
};

class ToolMessageBoxTest : public GUIInputTest {
protected:
    void SetUp() override {
        GUIInputTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(screen->setSize(kScreenW, kScreenH));
        gui = kit->IGUIMgr();
        tool = kit->ITool();
        ASSERT_TRUE(screen->setRenderCallback(&ToolMessageBoxTest::onFrame, this));
    }
    void TearDown() override {
        if (screen) screen->setRenderCallback(nullptr, nullptr);
        GUIInputTest::TearDown();
    }

    Font* blackFont() { return kit->IFontMgr()->get(gui->getFontBlack()); }

    // The panel a box stands in: the front-most shown one.
    Panel* boxPanel() { return gui->getPanel(gui->getPanelFocus()); }

    // Records the box as drawn: the GUI is drawn over black, so that pixels show only the box.
    void look() {
        Panel* panel = boxPanel();
        if (!panel) return;
        clearScreen();
        gui->render();
        Widget* frame = panel->baseWidget();
        const Widget::PIMPL& f = *frame->impl();
        seen.taken = true;
        seen.panelId = panel->getID();
        seen.panelName = panel->getName().c_str();
        seen.type = panel->type(-1, 0);
        seen.x = f.screenX;
        seen.y = f.screenY;
        seen.w = frame->getWidth();
        seen.h = frame->getHeight();
        seen.widgets.clear();
        for (int id : {1, 2, 4, 8, 10, 11, 12, 13, 14, 15, 16}) {
            Widget* w = panel->getWidget(id);
            if (!w) continue;
            seen.widgets[id] = Placed{w->getName().c_str(), w->impl()->type, w->impl()->x,       w->impl()->y,
                                      w->getWidth(),            w->getHeight(),      w->getFont(WS_NORMAL)};
        }
        // Left of the title's text, below the text column's lines, and the frame's left edge
        // halfway down (the icon stands further in).
        seen.titleBar = pixel(seen.x + 2, seen.y + 2);
        seen.background = pixel(seen.x + 5, seen.y + seen.h - 5);
        seen.border = pixel(seen.x, seen.y + seen.h / 2);
    }

    // Steps played one per rendered frame while a box is up.
    std::vector<std::function<void()>> script;
    size_t nextStep = 0;
    int frames = 0;

    static int onFrame(int, void* data) {
        auto* self = static_cast<ToolMessageBoxTest*>(data);
        ++self->frames;
        if (self->nextStep < self->script.size()) self->script[self->nextStep++]();
        return 0;
    }

    static void push(SDL_Event e) { SDL_PushEvent(&e); }
    // The kit's event for an activated widget, as a widget pushes it.
    static SDL_Event activated(Uint32 id) {
        static const Uint32 ids[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        SDL_Event e;
        SDL_zero(e);
        e.type = OV8_EVENT_TYPE;
        e.user.code = EC_WIDGET_CLICK;
        e.user.data1 = const_cast<Uint32*>(&ids[id & 15]);
        return e;
    }
    static SDL_Event quitEvent() {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_EVENT_QUIT;
        return e;
    }
    void pressKey(SDL_Keycode key) {
        push(keyDown(key));
        push(keyUp(key));
    }
    // A fresh script: the next box is looked at on its first frame and answered by a key.
    void lookThenPress(SDL_Keycode key) {
        seen = Seen{};
        script.clear();
        nextStep = 0;
        script.push_back([this, key] {
            look();
            pressKey(key);
        });
    }
    // The cursor is sampled by the next logic tick, so the click comes one frame later.
    void clickAt(int x, int y) {
        script.push_back([this, x, y] { kit->ICursorMgr()->setPosition(float(x), float(y), screenId); });
        script.push_back([x, y] {
            push(press(float(x), float(y)));
            push(release(float(x), float(y)));
        });
    }
    // Clicks the middle of a button of the box up now (one frame after it was seen).
    void clickButton(int id) {
        script.push_back([this, id] {
            look();
            const Placed& b = seen.widgets.at(id);
            const int x = seen.x + b.x + b.w / 2, y = seen.y + b.y + b.h / 2;
            kit->ICursorMgr()->setPosition(float(x), float(y), screenId);
        });
        script.push_back([this, id] {
            const Placed& b = seen.widgets.at(id);
            const float x = float(seen.x + b.x + b.w / 2), y = float(seen.y + b.y + b.h / 2);
            push(press(x, y));
            push(release(x, y));
        });
    }
    bool quitWaiting() {
        SDL_PumpEvents();
        return SDL_HasEvent(SDL_EVENT_QUIT);
    }

    GUIMgr* gui = nullptr;
    Tool* tool = nullptr;
    Seen seen;
};

struct LayoutCase {
    const char* what;
    std::string title;
    std::string text;
    eMsgBoxButton buttons;
    eToolMBT icon;
};

TEST_F(ToolMessageBoxTest, LaysOutTitleIconLinesAndButtonsFromTheBlackFontsMetrics) {
    Font* font = blackFont();
    ASSERT_NE(font, nullptr);
    const int fh = font->getHeight();
    ASSERT_GT(fh, 0);
    // A line exactly 300 pixels wide, made of two glyphs of different widths.
    std::string wide;
    for (int n = 0; n < 150 && wide.empty(); ++n)
        for (int m = 0; m < 150; ++m) {
            const std::string t = std::string(size_t(n), 'W') + std::string(size_t(m), 'i');
            if (font->getWidth(S(t), -1) == 300) {
                wide = t;
                break;
            }
        }
    ASSERT_FALSE(wide.empty()) << "no line of W and i measures 300 pixels";

    const LayoutCase cases[] = {
        {"bare Ok", "", "", MBB_OK, MBT_NONE},
        {"four buttons", "", "", MBB_OK | MBB_CANCEL | MBB_YES | MBB_NO, MBT_NONE},
        {"Yes and No, info icon, an empty middle line", "Question", "a\n\nb", MBB_YES | MBB_NO, MBT_INFORMATION},
        {"a trailing line break adds no line", "T", "a\n", MBB_CANCEL, MBT_ERROR},
        {"a 300-pixel line", "", wide + "\nshort", MBB_NO, MBT_WARNING},
        {"a long title does not widen", std::string(120, 'W'), "x", MBB_OK, MBT_QUESTION},
        {"an unknown icon gives an empty icon widget", "", "", MBB_OK, static_cast<eToolMBT>(3)},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Expected from the text and the font alone.
        std::vector<std::string> lines;
        for (size_t s = 0; s < c.text.size();) {
            const size_t e = c.text.find('\n', s);
            lines.push_back(c.text.substr(s, e == std::string::npos ? std::string::npos : e - s));
            if (e == std::string::npos) break;
            s = e + 1;
        }
        int w = 330;
        for (const std::string& l : lines) w = std::max(w, font->getWidth(S(l), -1) + 85);
        const int h = lines.empty() ? 160 : std::max(60, int(lines.size()) * (fh + 4)) + 100;

        seen = Seen{};
        script.clear();
        nextStep = 0;
        script.push_back([this] {
            look();
            push(quitEvent());
        });
        ASSERT_EQ(tool->messageBox(S(c.title), S(c.text), c.buttons, c.icon, 0, -1, -1), 2);
        ASSERT_TRUE(seen.taken);
        // The answering quit goes back to the application; it is taken here.
        SDL_FlushEvent(SDL_EVENT_QUIT);

        EXPECT_EQ(seen.w, w);
        EXPECT_EQ(seen.h, h);
        EXPECT_EQ(seen.x, (kScreenW - w) / 2);
        EXPECT_EQ(seen.y, (kScreenH - h) / 2);
        EXPECT_EQ(seen.type, PT_MODAL);
        EXPECT_EQ(gui->getPanel(seen.panelId), nullptr) << "the box's own panel is closed when it ends";

        size_t expectedWidgets = 0;
        // Buttons from the right edge leftwards in the order Ok, Cancel, Yes, No.
        int k = 0;
        const std::pair<int, const char*> order[] = {{1, "Ok"}, {2, "Cancel"}, {4, "Yes"}, {8, "No"}};
        for (const auto& [bit, label] : order) {
            if (!(c.buttons & bit)) continue;
            ++expectedWidgets;
            ASSERT_TRUE(seen.widgets.count(bit)) << label;
            const Placed& b = seen.widgets[bit];
            EXPECT_EQ(b.name, label);
            EXPECT_EQ(b.type, WT_BUTTON);
            EXPECT_EQ(b.x, w - 75 - 80 * k) << label;
            EXPECT_EQ(b.y, h - 36) << label;
            EXPECT_EQ(b.w, 60);
            EXPECT_EQ(b.h, 21);
            ++k;
        }
        if (!c.title.empty()) {
            ++expectedWidgets;
            ASSERT_TRUE(seen.widgets.count(10));
            const Placed& t = seen.widgets[10];
            EXPECT_EQ(t.name, "Title");
            EXPECT_EQ(t.x, 0);
            EXPECT_EQ(t.y, 0);
            EXPECT_EQ(t.w, w);
            EXPECT_EQ(t.h, 25);
        }
        if (c.icon != MBT_NONE) {
            ++expectedWidgets;
            ASSERT_TRUE(seen.widgets.count(11));
            const Placed& i = seen.widgets[11];
            EXPECT_EQ(i.name, "Icon");
            EXPECT_EQ(i.type, WT_IMAGE);
            EXPECT_EQ(i.x, 15);
            const bool known = c.icon == 1 || c.icon == 2 || c.icon == 4 || c.icon == 8;
            if (known) {
                EXPECT_EQ(i.w, 40);
                EXPECT_EQ(i.h, 40);
            }
            EXPECT_EQ(i.y, (h - i.h) / 2);
        }
        for (size_t n = 0; n < lines.size(); ++n) {
            ++expectedWidgets;
            const int id = 12 + int(n);
            ASSERT_TRUE(seen.widgets.count(id)) << "line " << n;
            const Placed& l = seen.widgets[id];
            EXPECT_EQ(l.name, "Msg" + std::to_string(n));
            EXPECT_EQ(l.type, WT_LABEL);
            EXPECT_EQ(l.x, 70);
            EXPECT_EQ(l.y, 55 + int(n) * (fh + 4));
            if (!lines[n].empty()) {
                EXPECT_EQ(l.w, font->getWidth(S(lines[n]), -1));
            }
            EXPECT_EQ(l.font, gui->getFontBlack());
        }
        EXPECT_EQ(seen.widgets.size(), expectedWidgets);
    }
}

TEST_F(ToolMessageBoxTest, DrawsItsTitleBarBackgroundAndBorderInItsColours) {
    lookThenPress(SDLK_O);
    ASSERT_EQ(tool->messageBox("T", "Some text", MBB_OK, MBT_NONE, 0, -1, -1), 1);
    ASSERT_TRUE(seen.taken);
    const auto rgb = [](SDL_Color c) { return std::vector<int>{c.r, c.g, c.b}; };
    EXPECT_EQ(rgb(seen.titleBar), (std::vector<int>{104, 118, 138}));
    EXPECT_EQ(rgb(seen.background), (std::vector<int>{240, 240, 240}));
    EXPECT_EQ(rgb(seen.border), (std::vector<int>{116, 129, 147}));
}

TEST_F(ToolMessageBoxTest, AnswersWithTheButtonPressedByKeyOrClickAndTheLastDecidingEventWins) {
    struct Case {
        const char* what;
        std::function<void()> act;
        int answer;
        bool quitAfter;
    };
    const eMsgBoxButton all = MBB_OK | MBB_CANCEL | MBB_YES | MBB_NO;
    const Case cases[] = {
        {"key o", [this] { script.push_back([this] { pressKey(SDLK_O); }); }, 1, false},
        {"key c", [this] { script.push_back([this] { pressKey(SDLK_C); }); }, 2, false},
        {"key y", [this] { script.push_back([this] { pressKey(SDLK_Y); }); }, 4, false},
        {"key n", [this] { script.push_back([this] { pressKey(SDLK_N); }); }, 8, false},
        {"click Yes", [this] { clickButton(4); }, 4, false},
        {"click No", [this] { clickButton(8); }, 8, false},
        {"a quit", [this] { script.push_back([] { push(quitEvent()); }); }, 2, true},
        // In one poll run the last deciding event wins: a button after a quit drops it, a quit after
        // a button is kept. (A click's own event comes only after the run that saw the click.)
        {"a quit, then Yes", [this] { script.push_back([] { push(quitEvent()); push(activated(4)); }); }, 4, false},
        {"No, then a quit", [this] { script.push_back([] { push(activated(8)); push(quitEvent()); }); }, 2, true},
        {"Ok, then No", [this] { script.push_back([] { push(activated(1)); push(activated(8)); }); }, 8, false},
        {"an activation of ID 3 decides nothing", [this] {
             script.push_back([] { push(activated(3)); });
             script.push_back([this] { pressKey(SDLK_C); });
         }, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script.clear();
        nextStep = 0;
        c.act();
        EXPECT_EQ(tool->messageBox("Answer", "Which one?", all, MBT_QUESTION, 0, -1, -1), c.answer);
        EXPECT_EQ(nextStep, script.size());
        EXPECT_EQ(quitWaiting(), c.quitAfter);
        if (c.quitAfter) {
            // The very quit comes back from the application's next step.
            SDL_Event e;
            SDL_zero(e);
            bool quit = false;
            for (int i = 0; i < 50 && !quit; ++i)
                if (kit->update(&e) != 0 && e.type == SDL_EVENT_QUIT) quit = true;
            EXPECT_TRUE(quit);
        }
        EXPECT_EQ(gui->getPanelFocus(), -1) << "no box is left shown";
    }
}

TEST_F(ToolMessageBoxTest, TheLoopEndsInVariableAndInFixedRateMode) {
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed rate" : "variable rate");
        ASSERT_TRUE(kit->ITimer()->setRate(fixed ? 60 : 0, fixed ? 30 : 0));
        script.clear();
        nextStep = 0;
        frames = 0;
        // The answer comes on the third frame; the box answers at the next logic step.
        script.push_back([] {});
        script.push_back([] {});
        script.push_back([this] { pressKey(SDLK_O); });
        const Uint64 start = SDL_GetTicks();
        EXPECT_EQ(tool->messageBox("", "rate", MBB_OK, MBT_NONE, 0, -1, -1), 1);
        EXPECT_GE(frames, 3);
        EXPECT_LT(SDL_GetTicks() - start, 20000u);
    }
}

TEST_F(ToolMessageBoxTest, WithoutButtonsOnlyAQuitOrAnActivationWithAButtonsIdEndsTheBox) {
    // Keys of absent buttons and activations of other IDs go by; the box stays up.
    script.push_back([this] { pressKey(SDLK_O); });
    script.push_back([] { push(activated(12)); });
    script.push_back([] { push(quitEvent()); });
    EXPECT_EQ(tool->messageBox("", "no buttons", MBB_NONE, MBT_NONE, 0, -1, -1), 2);
    EXPECT_EQ(nextStep, 3u);
    SDL_FlushEvent(SDL_EVENT_QUIT);

    // Any panel's widget with a button's ID answers, as the box knows its buttons by ID alone.
    script.clear();
    nextStep = 0;
    script.push_back([] {});
    script.push_back([] { push(activated(4)); });
    EXPECT_EQ(tool->messageBox("", "no buttons", MBB_NONE, MBT_NONE, 0, -1, -1), 4);
    EXPECT_EQ(nextStep, 2u);
}

TEST_F(ToolMessageBoxTest, AnEphemeralBoxReturnsAtOnceAndIsGoneAfterItsTimeAndFade) {
    const Uint64 start = SDL_GetTicks();
    EXPECT_EQ(tool->messageBox("Note", "passing by", MBB_OK, MBT_INFORMATION, 500, -1, -1), 0);
    EXPECT_EQ(frames, 0) << "no loop ran";
    Panel* panel = boxPanel();
    ASSERT_NE(panel, nullptr);
    const int id = panel->getID();
    EXPECT_EQ(panel->type(-1, 0), PT_EPHEMERAL);
    EXPECT_NE(panel->baseWidget()->getFeatures() & WF_FADING, 0u);
    // Its time to live is raised to a second, then it fades out over half a second.
    bool gone = false;
    Uint64 goneAt = 0;
    while (!gone && SDL_GetTicks() - start < 15000) {
        SDL_Event e;
        kit->update(&e);
        if (!gui->getPanel(id)) {
            gone = true;
            goneAt = SDL_GetTicks();
        }
        SDL_Delay(1);
    }
    ASSERT_TRUE(gone);
    EXPECT_GE(goneAt - start, 1000u);
}

TEST_F(ToolMessageBoxTest, OwnPanelsAreNamedByOneCountThatAlsoAdvancesOnAFailedCreation) {
    auto nameOfNextBox = [this]() -> std::string {
        if (tool->messageBox("", "", MBB_OK, MBT_NONE, 2000, -1, -1) != 0) return "answered";
        Panel* panel = boxPanel();
        return panel ? panel->getName().c_str() : "";
    };
    const std::string first = nameOfNextBox();
    ASSERT_EQ(first.rfind("messageBox", 0), 0u) << first;
    // Run alone (as CTest runs every case), this is the process's first box.
    const int n = std::stoi(first.substr(10));
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
        EXPECT_EQ(n, 0);
    }
    EXPECT_EQ(nameOfNextBox(), "messageBox" + std::to_string(n + 1));

    // An application panel holds the next name: that box fails, and its number is used up.
    const int count = gui->getCount();
    const int taken = gui->create(S("messageBox" + std::to_string(n + 2)), 0x42000000);
    ASSERT_GT(taken, 0);
    EXPECT_EQ(tool->messageBox("", "", MBB_OK, MBT_NONE, 2000, -1, -1), 0);
    EXPECT_EQ(gui->getCount(), count + 1);
    EXPECT_NE(logText().find(kNoPanelLine), std::string::npos);
    EXPECT_EQ(nameOfNextBox(), "messageBox" + std::to_string(n + 3));
}

TEST_F(ToolMessageBoxTest, NoPanelGivesZeroAndAWarning) {
    const int count = gui->getCount();
    for (int id : {0x42000999, 0x44000000, 12345}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(tool->messageBox("t", "x", MBB_OK, MBT_NONE, 0, id, -1), 0);
    }
    EXPECT_EQ(countOf(logText(), kNoPanelLine), 3u);
    EXPECT_EQ(gui->getCount(), count);
    EXPECT_EQ(frames, 0);
}

TEST_F(ToolMessageBoxTest, PanelArgumentsZeroAndBelowMinusOneMakeAnOwnBox) {
    for (int arg : {0, -2, -1000}) {
        SCOPED_TRACE(arg);
        lookThenPress(SDLK_C);
        const int count = gui->getCount();
        EXPECT_EQ(tool->messageBox("", "own", MBB_CANCEL, MBT_NONE, 0, arg, -1), 2);
        ASSERT_TRUE(seen.taken);
        EXPECT_EQ(seen.panelName.rfind("messageBox", 0), 0u);
        EXPECT_EQ(seen.w, 330);
        EXPECT_EQ(seen.type, PT_MODAL);
        EXPECT_EQ(gui->getCount(), count) << "closed again";
    }
}

TEST_F(ToolMessageBoxTest, ACallersPanelIsFilledKeepsItsLookAndAnswersASecondBoxWithTheFirstsButtons) {
    const int id = gui->create("mine", 0x42000000);
    ASSERT_GT(id, 0);
    Panel* mine = gui->getPanel(id);
    Widget* frame = mine->baseWidget();
    frame->setSize(400, 200);
    frame->setPosition({10, PH_NONE}, {20, PH_NONE});
    frame->setBgColor(1, 2, 3, -1);

    lookThenPress(SDLK_Y);
    EXPECT_EQ(tool->messageBox("Mine", "one\ntwo", MBB_YES | MBB_NO, MBT_WARNING, 0, id, -1), 4);
    ASSERT_EQ(gui->getPanel(id), mine) << "a caller's panel is never closed";
    EXPECT_EQ(seen.panelId, id);
    EXPECT_EQ(frame->status(), 5) << "left hidden";
    EXPECT_EQ(mine->type(-1, 0), PT_MODELESS);
    EXPECT_EQ(frame->getWidth(), 400);
    EXPECT_EQ(frame->getHeight(), 200);
    EXPECT_EQ(frame->impl()->x, 10);
    EXPECT_EQ(frame->impl()->y, 20);
    unsigned char r = 0, g = 0, b = 0;
    frame->getBgColor(&r, &g, &b, WS_NORMAL);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{1, 2, 3}));
    // Laid out against the panel's width.
    EXPECT_EQ(seen.widgets[4].x, 400 - 75);
    EXPECT_EQ(seen.widgets[8].x, 400 - 75 - 80);
    EXPECT_EQ(seen.widgets[10].w, 400);
    const size_t filled = mine->impl()->widgets.size();
    EXPECT_EQ(filled, 6u);  // Yes, No, title, icon, two lines

    // A second box finds every name and ID taken and is answered through the first one's No.
    lookThenPress(SDLK_N);
    EXPECT_EQ(tool->messageBox("Again", "three", MBB_YES | MBB_NO, MBT_WARNING, 0, id, -1), 8);
    EXPECT_TRUE(seen.taken);
    EXPECT_EQ(mine->impl()->widgets.size(), filled);
    EXPECT_EQ(frame->status(), 5);

    // An ephemeral box in a caller's panel shows it and leaves its type alone.
    EXPECT_EQ(tool->messageBox("", "", MBB_OK, MBT_NONE, 1500, id, -1), 0);
    EXPECT_EQ(frame->status(), 9);
    EXPECT_EQ(mine->type(-1, 0), PT_MODELESS);
}

TEST_F(ToolMessageBoxTest, AModalBoxOnAScreenNotShownReturnsAtOnce) {
    const int mine = gui->create("mine", 0x42000000);
    ASSERT_GT(mine, 0);
    ASSERT_TRUE(screen->hide());
    const int count = gui->getCount();
    EXPECT_EQ(tool->messageBox("t", "hidden", MBB_OK, MBT_NONE, 0, -1, -1), 0);
    EXPECT_EQ(gui->getCount(), count) << "its own panel is closed";
    EXPECT_EQ(tool->messageBox("t", "hidden", MBB_OK, MBT_NONE, 0, mine, -1), 0);
    EXPECT_EQ(gui->getPanel(mine)->impl()->widgets.size(), 0u) << "a caller's panel stays as it was";
    // A screen that does not exist: the box is attached to it.
    ASSERT_TRUE(screen->show());
    EXPECT_EQ(tool->messageBox("t", "nowhere", MBB_OK, MBT_NONE, 0, -1, 0x04000FFF), 0);
    EXPECT_EQ(gui->getCount(), count);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(countOf(logText(), "[Tool Interface] Warning: messageBox can't be answered"), 3u);
}

TEST_F(ToolMessageBoxTest, WithoutTheBlackFontLinesMeasureNothingAndKeepTheDefaultFont) {
    // An application font holding the black font's name keeps the GUI from loading it.
    FontMgr* fonts = kit->IFontMgr();
    ASSERT_TRUE(fonts->close(gui->getFontBlack()));
    const int squatter = fonts->loadFromBuffer(Resources::ov8_font_arial_12_black,
                                               int(Resources::ov8_font_arial_12_black_size), "@ov8/font/Arial12Black");
    ASSERT_GT(squatter, 0);
    ASSERT_EQ(gui->getFontBlack(), -1);

    lookThenPress(SDLK_O);
    EXPECT_EQ(tool->messageBox("", S(std::string(200, 'W') + "\nb\nc\nd"), MBB_OK, MBT_NONE, 0, -1, -1), 1);
    ASSERT_TRUE(seen.taken);
    EXPECT_EQ(seen.w, 330);
    EXPECT_EQ(seen.h, std::max(60, 4 * (13 + 4)) + 100);
    ASSERT_TRUE(seen.widgets.count(15));
    EXPECT_EQ(seen.widgets[15].y, 55 + 3 * 17);
    const int defaultFont = Widget(1, "probe", nullptr).getFont(WS_NORMAL);
    for (int id : {12, 13, 14, 15}) EXPECT_EQ(seen.widgets[id].font, defaultFont) << id;
    fonts->close(squatter);
}

}  // namespace

namespace {

TEST_F(ToolMessageBoxTest, TheGUIsIconOutlivesTheBoxesShowingIt) {
    const int icon = gui->getIconInfo();
    ASSERT_GT(icon, 0);
    // An ephemeral box stays up while a modal one with the same icon comes and goes.
    ASSERT_EQ(tool->messageBox("", "first", MBB_OK, MBT_INFORMATION, 5000, -1, -1), 0);
    Panel* first = boxPanel();
    ASSERT_NE(first, nullptr);
    const int firstImage = first->getWidget(11)->getBgImage(WS_NORMAL);
    ASSERT_GT(firstImage, 0);
    lookThenPress(SDLK_O);
    EXPECT_EQ(tool->messageBox("", "second", MBB_OK, MBT_INFORMATION, 0, -1, -1), 1);
    ASSERT_TRUE(seen.taken);
    EXPECT_EQ(seen.widgets[11].w, 40);
    ImageMgr* images = kit->IImageMgr();
    EXPECT_NE(images->get(firstImage), nullptr) << "the box still up keeps its icon";
    EXPECT_EQ(gui->getIconInfo(), icon) << "the GUI's own icon was not closed";
    ASSERT_TRUE(gui->close(first->getID()));
    EXPECT_EQ(images->get(firstImage), nullptr) << "the box's icon goes with it";
    EXPECT_EQ(gui->getIconInfo(), icon);
}

}  // namespace
