// A widget's state callback that closes its widget, its panel or every GUI object, whether the
// application runs the widget's update itself or the GUI's own pass does: what is closed leaves
// every lookup at once and is deleted only when the outermost kit call returns (the sanitizer
// build checks that the rest of that call touches nothing freed).
#include "support/GUIInput.h"

#include <Orvalith/GUI.h>
#include <Orvalith/Image.h>

#include <string>

#include "gui/GUIMgrPrivate.h"

using namespace Orvalith;
using OrvalithTest::GUIInputTest;

namespace {

enum class Target { Widget, Panel, Everything };
enum class Path { WidgetUpdate, PanelUpdate, GUIMgrUpdate, MainUpdate };

const char* targetName(Target t) {
    switch (t) {
        case Target::Widget: return "its widget";
        case Target::Panel: return "its panel";
        default: return "everything";
    }
}

const char* pathName(Path p) {
    switch (p) {
        case Path::WidgetUpdate: return "application's Widget::update";
        case Path::PanelUpdate: return "application's Panel::update";
        case Path::GUIMgrUpdate: return "application's GUIMgr::update";
        default: return "Main::update";
    }
}

constexpr int kWidgetId = 7;

// What the callback did and saw; it closes only on its first call.
struct Closer {
    GUIMgr* gui;
    ImageMgr* images;
    int panelId;
    int image;
    Target target;
    int calls = 0;
    bool closed = false;
    bool goneAtOnce = false;
    bool keptWhileRunning = false;
};

int closeFromCallback(void* data, void*) {
    Closer& c = *static_cast<Closer*>(data);
    if (c.calls++ > 0) return 0;
    Panel* panel = c.gui->getPanel(c.panelId);
    switch (c.target) {
        case Target::Widget:
            c.closed = panel && panel->closeWidget(kWidgetId) == 0;
            c.goneAtOnce = panel && !panel->getWidget(kWidgetId);
            break;
        case Target::Panel:
            c.closed = c.gui->close(c.panelId);
            c.goneAtOnce = !c.gui->getPanel(c.panelId);
            break;
        case Target::Everything:
            c.closed = c.gui->close(0);
            c.goneAtOnce = !c.gui->getPanel(c.panelId);
            break;
    }
    // The widget owns this image: it is closed with the widget, so it tells whether the widget
    // has been deleted yet.
    c.keptWhileRunning = c.images->get(c.image) != nullptr;
    return 0;
}

class WidgetCallbackClose : public GUIInputTest {};

TEST_F(WidgetCallbackClose, ClosesTakeEffectWhenTheOutermostCallReturns) {
    const struct {
        const char* name;
        eWidgetType kind;
        bool runsCallbacks;  // the passive kinds never call their state callbacks
    } kinds[] = {
        {"button", WT_BUTTON, true},       {"check box", WT_CHECKBOX, true},
        {"horizontal slider", WT_HSLIDER, true}, {"vertical slider", WT_VSLIDER, true},
        {"text box", WT_TEXTBOX, true},    {"list box", WT_LISTBOX, true},
        {"label", WT_LABEL, false},        {"image", WT_IMAGE, false},
        {"progress bar", WT_PROGRESSBAR, false},
    };
    GUIMgr* gui = kit->IGUIMgr();
    ImageMgr* images = kit->IImageMgr();
    int made = 0;
    for (const auto& kind : kinds)
        for (Target target : {Target::Widget, Target::Panel, Target::Everything})
            for (Path path : {Path::WidgetUpdate, Path::PanelUpdate, Path::GUIMgrUpdate, Path::MainUpdate}) {
                const std::string row =
                    std::string(kind.name) + " closing " + targetName(target) + " from " + pathName(path);
                SCOPED_TRACE(row);
                const int panelId = gui->create(("panel" + std::to_string(made)).c_str(), 0x42000000);
                ASSERT_GT(panelId, 0);
                Panel* panel = gui->getPanel(panelId);
                Widget* frame = panel->baseWidget();
                frame->setSize(200, 150);
                frame->setPosition({100, PH_NONE}, {40, PH_NONE});
                frame->show();
                ASSERT_EQ(panel->createWidget("w", kind.kind, kWidgetId), 0);
                Widget* widget = panel->getWidget(kWidgetId);
                widget->setFeatures(WF_BGFIT, true);
                widget->setSize(60, 30);
                widget->setPosition({10, PH_NONE}, {10, PH_NONE});
                SDL_Surface* pixels = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_ARGB8888);
                ASSERT_NE(pixels, nullptr);
                const int image = images->loadFromSurface(pixels, ("owned" + std::to_string(made++)).c_str());
                SDL_DestroySurface(pixels);
                ASSERT_GT(image, 0);
                ASSERT_EQ(widget->setBgImage(image, WS_PRESSED), 0);
                // The cursor is nowhere near: every update leaves the widget normal and runs the
                // normal state's callback.
                Closer closer{gui, images, panelId, image, target};
                ASSERT_EQ(widget->setFunction(closeFromCallback, &closer, nullptr, WS_NORMAL), 0);

                SDL_Event tick = logicTick();
                switch (path) {
                    case Path::WidgetUpdate: widget->update(&tick, 1); break;
                    case Path::PanelUpdate: panel->update(&tick, 1); break;
                    case Path::GUIMgrUpdate: gui->update(&tick); break;
                    case Path::MainUpdate: {
                        // A motion far from the widget, which the main loop routes to the GUI.
                        SDL_Event moved = motion(1, 1);
                        ASSERT_TRUE(SDL_PushEvent(&moved));
                        SDL_Event out;
                        for (int i = 0; i < 1000 && closer.calls == 0; ++i) kit->update(&out);
                        break;
                    }
                }
                EXPECT_TRUE(gui->impl()->doomedObjects.empty());
                EXPECT_TRUE(gui->impl()->doomedWidgets.empty());

                if (!kind.runsCallbacks) {
                    EXPECT_EQ(closer.calls, 0);
                    EXPECT_EQ(gui->getPanel(panelId), panel);
                    EXPECT_EQ(panel->getWidget(kWidgetId), widget);
                    EXPECT_TRUE(gui->close(panelId));
                    EXPECT_EQ(images->get(image), nullptr);
                    continue;
                }
                EXPECT_EQ(closer.calls, 1);
                EXPECT_TRUE(closer.closed);
                EXPECT_TRUE(closer.goneAtOnce) << "what is closed leaves every lookup at once";
                EXPECT_TRUE(closer.keptWhileRunning) << "deleted while the kit call still ran";
                EXPECT_EQ(images->get(image), nullptr) << "not deleted once the call returned";
                if (target == Target::Widget) {
                    ASSERT_EQ(gui->getPanel(panelId), panel);
                    EXPECT_EQ(panel->getWidget(kWidgetId), nullptr);
                    EXPECT_EQ(panel->closeWidget(kWidgetId), -1791);
                    EXPECT_TRUE(gui->close(panelId));
                } else {
                    EXPECT_EQ(gui->getPanel(panelId), nullptr);
                    EXPECT_FALSE(gui->close(panelId));
                    EXPECT_EQ(gui->setPanelFocus(panelId), -1);
                }
                EXPECT_EQ(gui->getCount(), 1) << "only the default console is left";
            }
}

}  // namespace
