// Panels: their children by kind, ID order and geometry inside the frame, types and the
// ephemeral time to live, radio groups, events of other windows and drawing.
#include "support/GUIInput.h"

#include <Orvalith/GUI.h>
#include <Orvalith/Timer.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/GUIMgrPrivate.h"
#include "gui/PanelPrivate.h"
#include "gui/WidgetPrivate.h"

using namespace Orvalith;
using OrvalithTest::GUIInputTest;

namespace {

class PanelTest : public GUIInputTest {
protected:
    void SetUp() override {
        GUIInputTest::SetUp();
        id = kit->IGUIMgr()->create("panel", 0x42000000);
        ASSERT_GT(id, 0);
        panel = kit->IGUIMgr()->getPanel(id);
        Widget* base = panel->baseWidget();
        base->setSize(200, 100);
        base->setPosition({20, PH_NONE}, {30, PH_NONE});
        base->setBorderColor(0, 0, 0, 0, -1);
        base->show();
    }
    int route(SDL_Event e) { return kit->IGUIMgr()->update(&e); }
    int id = 0;
    Panel* panel = nullptr;
};

TEST_F(PanelTest, CreateWidgetCodes) {
    const std::string longName(100, 'n');
    const struct {
        const char* label;
        std::string name;
        int kind, id, expected;
        const char* line;
    } cases[] = {
        {"a button", "ok", WT_BUTTON, 7, 0, nullptr},
        {"the same name first", "ok", WT_BUTTON, 7, -255,
         "\n[Panel] Warning: couldn't create new widget 'ok': name is already in use.\n"},
        {"a new name, the same ID", "cancel", WT_BUTTON, 7, -254,
         "\n[Panel] Warning: couldn't create new widget 'cancel': ID is already in use.\n"},
        {"kind 3", "k3", 3, 8, -254, nullptr},
        {"kind 0", "k0", 0, 9, -255, nullptr},
        {"kind 512", "k512", 512, 9, -254, nullptr},
        {"empty name", "", WT_LABEL, 10, -511, nullptr},
        {"a long name is cut", longName, WT_LABEL, 11, 0, nullptr},
        {"the cut name is taken", longName.substr(0, 63) + "x", WT_LABEL, 12, -255, nullptr},
        {"any int is an ID", "negative", WT_LABEL, -1, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t before = logText().size();
        EXPECT_EQ(panel->createWidget(c.name.c_str(), static_cast<eWidgetType>(c.kind), c.id), c.expected);
        if (c.line) {
            EXPECT_NE(logText().find(c.line, before), std::string::npos) << logText().substr(before);
        }
    }
    ASSERT_NE(panel->getWidget(11), nullptr);
    EXPECT_EQ(panel->getWidget(11)->getName().c_str(), longName.substr(0, 63));
    EXPECT_EQ(panel->getWidget(8), nullptr);
    EXPECT_EQ(panel->getWidget(id), nullptr) << "the frame is not a child";
}

// Every kind is made as its class, shown and enclosed; only the passive kinds take no input.
TEST_F(PanelTest, KindsAndTheirFeatures) {
    const struct {
        eWidgetType kind;
        bool events;
    } kinds[] = {
        {WT_LABEL, false},     {WT_IMAGE, false},   {WT_BUTTON, true},  {WT_CHECKBOX, true}, {WT_PROGRESSBAR, false},
        {WT_HSLIDER, true},    {WT_VSLIDER, true},  {WT_TEXTBOX, true}, {WT_LISTBOX, true},
    };
    int n = 1;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        ASSERT_EQ(panel->createWidget(("w" + std::to_string(n)).c_str(), k.kind, n), 0);
        Widget* w = panel->getWidget(n);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->impl()->type, k.kind);
        EXPECT_EQ(w->impl()->parent, panel);
        EXPECT_EQ(w->status(), 9);
        EXPECT_NE(w->getFeatures() & WF_ENCLOSE, 0u);
        EXPECT_EQ((w->getFeatures() & WF_EVENTS) != 0, k.events);
        ++n;
    }
    EXPECT_NE(dynamic_cast<WidgetVSlider*>(panel->getWidget(7)), nullptr);
    EXPECT_NE(dynamic_cast<WidgetListBox*>(panel->getWidget(9)), nullptr);

    EXPECT_EQ(panel->closeWidget(3), 0);
    EXPECT_EQ(panel->getWidget(3), nullptr);
    EXPECT_EQ(panel->closeWidget(3), -1791);
    EXPECT_EQ(panel->closeWidget(0), 0);
    EXPECT_TRUE(panel->impl()->widgets.empty());
    EXPECT_NE(panel->baseWidget(), nullptr);
    EXPECT_EQ(panel->baseWidget()->status(), 9);
}

// Children are placed inside the frame and drawn at the frame's position; dragging the frame takes
// them along.
TEST_F(PanelTest, ChildrenLieInsideTheFrame) {
    ASSERT_EQ(panel->createWidget("b", WT_BUTTON, 1), 0);
    Widget* b = panel->getWidget(1);
    b->setSize(40, 20);
    b->setPosition({0, PH_CENTER}, {10, PH_NONE});
    EXPECT_EQ(b->impl()->x, 80);
    EXPECT_EQ(b->impl()->screenX, 100);
    EXPECT_EQ(b->impl()->screenY, 40);
    b->setSize(500, 500);
    EXPECT_EQ(b->getWidth(), 200) << "clamped to the frame";
    EXPECT_EQ(b->getHeight(), 100);
    b->setSize(40, 20);

    panel->baseWidget()->setFeatures(WF_DRAGDROP, true);
    moveCursor(30, 35);  // on the frame, off the button
    route(press(30, 35));
    route(motion(50, 45));
    route(release(50, 45));
    EXPECT_EQ(panel->baseWidget()->impl()->x, 40);
    EXPECT_EQ(b->impl()->screenX, 40 + 80) << "the child follows its frame";
    EXPECT_EQ(b->impl()->screenY, 40 + 10);

    // A drag that starts on an interactive child moves nothing.
    moveCursor(125, 55);
    route(press(125, 55));
    route(motion(145, 65));
    route(release(145, 65));
    EXPECT_EQ(panel->baseWidget()->impl()->x, 40);
}

// Widgets the application made with a panel as their parent outlive the panel: it leaves none of
// them pointing at it, and from then on each lies on the screen as a base widget does.
TEST_F(PanelTest, WidgetsOutliveTheirParentPanel) {
    std::unique_ptr<WidgetButton> button(new (std::nothrow) WidgetButton(0x51u, "own", panel));
    std::unique_ptr<WidgetCheckBox> radio(new (std::nothrow) WidgetCheckBox(0x52u, "radio", panel));
    std::unique_ptr<WidgetLabel> early(new (std::nothrow) WidgetLabel(0x53u, "early", panel));
    ASSERT_TRUE(button && radio && early);
    button->setSize(40, 20);
    button->setPosition({0, PH_CENTER}, {0, PH_CENTER});
    EXPECT_EQ(button->impl()->x, 80) << "centred in the frame";
    EXPECT_EQ(button->impl()->screenX, 100);
    radio->setGroup(1);
    early.reset();  // one goes before its panel
    ASSERT_TRUE(kit->IGUIMgr()->close(id));
    panel = nullptr;

    button->setPosition({0, PH_CENTER}, {0, PH_CENTER});
    EXPECT_EQ(button->impl()->x, (kWidth - 40) / 2) << "centred on the screen";
    EXPECT_EQ(button->impl()->screenX, button->impl()->x);
    button->setSize(1000, 1000);
    EXPECT_EQ(button->getWidth(), kWidth) << "clamped to the screen";
    button->setSize(40, 20);
    button->show();
    EXPECT_EQ(button->render(0, -1), 0);
    SDL_Event event = motion(150, 100);
    EXPECT_NE(button->update(&event, 1), -1);
    // A radio button is checked through its panel; without one nothing changes.
    EXPECT_EQ(radio->setValue(1), 0);
    EXPECT_EQ(radio->getValue(), 0);
    EXPECT_EQ(radio->getValueGroup(1), 0);
}

// Children are updated and drawn in the unsigned order of their IDs: -1 comes after 100.
TEST_F(PanelTest, UnsignedIdOrder) {
    std::vector<int> seen;
    struct Mark {
        std::vector<int>* seen;
        int id;
    } marks[] = {{&seen, -1}, {&seen, 100}, {&seen, 5}};
    for (Mark& m : marks) {
        ASSERT_EQ(panel->createWidget(("b" + std::to_string(m.id)).c_str(), WT_BUTTON, m.id), 0);
        Widget* w = panel->getWidget(m.id);
        w->setSize(40, 20);
        w->setPosition({10, PH_NONE}, {10, PH_NONE});
        w->setBorderColor(0, 0, 0, 0, -1);
        w->setText("", {0, PH_NONE}, {0, PH_NONE});
        w->setBgColor(static_cast<Uint8>(m.id & 0xFF), 10, 10, -1);
        w->setFunction(
            [](void* d, void*) {
                auto* mark = static_cast<Mark*>(d);
                mark->seen->push_back(mark->id);
                return 0;
            },
            &m, nullptr, WS_HOVERED);
    }
    moveCursor(40, 45);
    seen.clear();
    route(logicTick());
    EXPECT_EQ(seen, (std::vector<int>{5, 100, -1}));

    clearScreen();
    kit->IGUIMgr()->render();
    EXPECT_EQ(pixel(45, 50).r, 0xFF) << "the child with ID -1 is drawn last, on top";
}

TEST_F(PanelTest, TypesAndTheEphemeralTimeToLive) {
    EXPECT_EQ(panel->type(-1, 0), PT_MODELESS);
    EXPECT_EQ(panel->type(PT_EPHEMERAL, 200), 0);
    EXPECT_EQ(panel->type(-1, 0), PT_EPHEMERAL);
    EXPECT_EQ(panel->impl()->ttl, 1000);
    EXPECT_EQ(panel->type(PT_MODAL, 5000), 0);
    EXPECT_EQ(panel->impl()->ttl, 1000) << "other types keep the stored TTL";
    EXPECT_EQ(panel->type(7, 0), 0);
    EXPECT_EQ(panel->type(-1, 0), 7);
    EXPECT_EQ(panel->attachTo(5), -1);
    EXPECT_EQ(panel->attachTo(0x04000001), 0);
    EXPECT_EQ(panel->getScreen(), 0x04000001);
    EXPECT_EQ(panel->attachTo(0), 0);

    SDL_Event tick = logicTick();
    const struct {
        const char* label;
        bool fading;
        uint64_t minimumMs;  // from the first update to the call returning 2
    } cases[] = {{"without fading", false, 20}, {"with fading", true, 20 + 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Panel::PIMPL& p = *panel->impl();
        panel->type(PT_EPHEMERAL, 0);
        p.ttl = 20;  // a test waits less than the least TTL the panel accepts
        p.expired = false;
        p.ttlStart = 0;
        panel->baseWidget()->setFeatures(WF_FADING, c.fading);
        panel->baseWidget()->show();
        while (kit->ITimer()->getTicksNow() < 5) SDL_Delay(1);
        // The clock may pass a millisecond during the update: its start lies between the two reads.
        const uint64_t before = kit->ITimer()->getTicksNow();
        ASSERT_EQ(panel->update(&tick, 1), 0);
        const uint64_t start = p.ttlStart;
        EXPECT_GE(start, before);
        EXPECT_LE(start, kit->ITimer()->getTicksNow());
        int result = 0;
        for (int i = 0; i < 2000 && result != 2; ++i) {
            SDL_Delay(1);
            result = panel->update(&tick, 1);
        }
        ASSERT_EQ(result, 2);
        EXPECT_GE(kit->ITimer()->getTicksNow() - start, c.minimumMs);
        EXPECT_EQ(panel->baseWidget()->status(), 5);
    }
    // A disabled panel is not active, however expired.
    panel->baseWidget()->disable();
    EXPECT_EQ(panel->update(&tick, 1), -1);
}

// Radio buttons of a group, checked by clicks routed through the manager: one at a time.
TEST_F(PanelTest, RadioGroupsByClicks) {
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(panel->createWidget(("r" + std::to_string(i)).c_str(), WT_CHECKBOX, i), 0);
        Widget* r = panel->getWidget(i);
        r->setSize(20, 20);
        r->setPosition({static_cast<float>(10 + 40 * (i - 1)), PH_NONE}, {10, PH_NONE});
        r->setGroup(3);
    }
    ASSERT_EQ(panel->createWidget("plain", WT_CHECKBOX, 4), 0);
    panel->getWidget(4)->setValue(1);
    EXPECT_EQ(panel->wgCBGroup(3, -1), 0) << "none checked yet";

    const int order[] = {2, 1, 1, 3};
    for (int which : order) {
        SCOPED_TRACE(which);
        const float x = 20 + 10 + 40 * (which - 1) + 5, y = 30 + 10 + 5;
        moveCursor(x, y);
        route(press(x, y));
        route(release(x, y));
        route(logicTick());
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(panel->getWidget(i)->getValue(), i == which ? 1 : 0) << i;
        EXPECT_EQ(panel->getWidget(1)->getValueGroup(3), which);
        EXPECT_EQ(panel->wgCBGroup(3, -1), which);
    }
    EXPECT_EQ(panel->getWidget(4)->getValue(), 1) << "a box without a group is left alone";
    panel->getWidget(3)->setValue(0);
    EXPECT_EQ(panel->getWidget(3)->getValue(), 1) << "a radio button cannot be unchecked directly";
    panel->getWidget(1)->setValue(1);
    EXPECT_EQ(panel->wgCBGroup(3, -1), 1);
    EXPECT_EQ(panel->getWidget(3)->getValue(), 0);
}

// An event of another window reaches the children as the neutral event; the logic tick (window
// 0) and events of the panel's own window reach them as they are. A hidden screen shows nothing.
TEST_F(PanelTest, OtherWindowsAndHiddenScreens) {
    ASSERT_EQ(panel->createWidget("b", WT_BUTTON, 1), 0);
    Widget* b = panel->getWidget(1);
    b->setSize(40, 20);
    b->setPosition({10, PH_NONE}, {10, PH_NONE});
    moveCursor(40, 45);
    ASSERT_EQ(b->impl()->state, WS_HOVERED);

    SDL_Event m = motion(40, 45);
    m.motion.windowID = SDL_GetWindowID(screen->getWindow()) + 1000;
    EXPECT_EQ(panel->update(&m, 1), 0) << "the frame saw the neutral event: not inside";
    EXPECT_EQ(b->impl()->state, WS_NORMAL);
    m.motion.windowID = SDL_GetWindowID(screen->getWindow());
    EXPECT_EQ(panel->update(&m, 1), WU_INSIDE);
    EXPECT_EQ(b->impl()->state, WS_HOVERED);

    ASSERT_EQ(panel->attachTo(0x04000009), 0);
    SDL_Event tick = logicTick();
    EXPECT_EQ(panel->update(&tick, 1), 0) << "no such screen";
    EXPECT_EQ(panel->render(), 0);
}

TEST_F(PanelTest, InfoListsTheChildren) {
    ASSERT_EQ(panel->createWidget("alpha", WT_LABEL, 2), 0);
    ASSERT_EQ(panel->createWidget("beta", WT_BUTTON, 1), 0);
    panel->impl()->loadCount = 1;
    const size_t before = logText().size();
    EXPECT_EQ(panel->info(0), 1);
    const std::string text = logText().substr(before);
    EXPECT_NE(text.find("- Panel id 0x42000001 'panel': \n"), std::string::npos) << text;
    EXPECT_NE(text.find("RefCount: 2 - Modeless - Attached to screen      0 'default'\n"), std::string::npos) << text;
    const size_t beta = text.find("'beta'"), alpha = text.find("'alpha'");
    ASSERT_NE(beta, std::string::npos);
    ASSERT_NE(alpha, std::string::npos);
    EXPECT_LT(beta, alpha) << "children in ID order";
}

}  // namespace
