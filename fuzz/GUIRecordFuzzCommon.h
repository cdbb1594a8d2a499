#pragma once
// What GUIRecordFuzz and its seed writer agree on: the input layout and the archive of panels,
// widgets and resources the records refer to.
//
// Input: byte 0 even feeds the rest as a panel record ("OV8_GUIPANEL"), odd as a widget record
// ("OV8_GUIWIDGET"). A panel record is stored as the block kFuzzedName, a widget record once for
// each of kKinds with that kind written over its own (widgetRecordName), beside the blocks
// writeSeedPanel saves: a panel record naming the seed panel's children ("w1" to "w9") loads
// them, and a skin naming "pattern" or "spin" loads that resource. The seeds use no font of their own: a font a
// skin loads belongs to no skin and would stay open after its panel.

#include <Orvalith/Config.h>
#include <Orvalith/GUI.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Sprite.h>
#include <Orvalith/Timer.h>

#include <SDL3/SDL.h>

#include "FuzzPattern.h"

namespace GUIRecordFuzz {

constexpr const char* kFuzzedName = "fuzzed";
constexpr const char* kSeedPanel = "seed";
constexpr int kKinds[] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256};

// The block name of a widget record given kind kKinds[k].
inline Orvalith::String widgetRecordName(size_t k) { return kFuzzedName + Orvalith::String(1, char('0' + k)); }

// Video on the offscreen driver, the timer running, and with show a software screen to draw on.
inline bool startDevices(bool show) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Orvalith::Main* kit = Orvalith::Main::Instance();
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) return false;
    if (!show) return kit->ITimer()->init();
    Orvalith::Screen* screen = kit->IConfigMgr()->get(0);
    if (!screen || !screen->setDriver(Orvalith::CRD_SOFTWARE) || !screen->setSize(200, 150) || !screen->show())
        return false;
    return kit->ITimer()->init();
}

using FuzzSupport::patternImage;

// Saves a panel with a widget of every kind ("w1" to "w9") into the archive, their skins using an
// image and a sprite; everything is closed again. False when something failed.
inline bool writeSeedPanel(int archiveId) {
    using namespace Orvalith;
    Main* kit = Main::Instance();
    GUIMgr* gui = kit->IGUIMgr();
    const int id = gui->create(kSeedPanel, 0x42000000);
    Panel* panel = gui->getPanel(id);
    if (!panel) return false;
    panel->type(PT_EPHEMERAL, 1500);
    panel->baseWidget()->setSize(190, 140);
    panel->baseWidget()->show();
    const eWidgetType kinds[] = {WT_LABEL,   WT_IMAGE,   WT_BUTTON,  WT_CHECKBOX, WT_PROGRESSBAR,
                                 WT_HSLIDER, WT_VSLIDER, WT_TEXTBOX, WT_LISTBOX};
    bool ok = true;
    for (int i = 0; i < 9; ++i) {
        char name[8];
        SDL_snprintf(name, sizeof name, "w%d", i + 1);
        ok = ok && panel->createWidget(name, kinds[i], i + 1) == 0;
        if (!ok) break;
        Widget* w = panel->getWidget(i + 1);
        w->setSize(40 + 8 * i, 20 + 4 * i);
        w->setPosition({float(i * 12), PH_NONE}, {float(i * 9), PH_NONE});
        w->setRange(5 + i);
        w->setValue(i % 3);
    }
    if (ok) {
        const int image = patternImage(12, 10, "pattern");
        const int sheet = patternImage(16, 40, "spin_sheet");
        const int sprite = kit->ISpriteMgr()->create("spin");
        Sprite* s = kit->ISpriteMgr()->get(sprite);
        ok = image > 0 && s && s->assignImage(sheet, true) >= 0 && s->setOffset(8, 8);
        ok = ok && panel->getWidget(2)->setBgImage(image, 0) == 0;
        ok = ok && panel->getWidget(3)->setBgSprite(sprite, -1, 0) == 0;
        panel->getWidget(4)->setGroup(2);
        panel->getWidget(8)->setFeatures(WF_TEXTBOX_MULTILINE, true);
        panel->getWidget(8)->appendLine("second line");
        panel->getWidget(9)->addItem("another item");
    }
    ok = ok && panel->save(archiveId) == 0;
    gui->close(id);
    return ok;
}

}  // namespace GUIRecordFuzz
