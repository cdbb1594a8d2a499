/*
 * Builds a draggable panel with one widget of each kind the demo shows, and a small debug window
 * that watches the demo's two counters. Both are kept as ids and the panel is looked up again at
 * each use, so step() and hidePanel() simply do nothing when it is gone. build() comes first,
 * step() then moves the progress bar once per logic step, and close() ends both windows.
 */
#include "WidgetDemo.h"

using namespace Orvalith;

namespace {

enum ChildId { kTitle = 1, kIcon, kButton, kCheck, kRadioA, kRadioB, kProgress, kHSlider, kVSlider, kText, kList };

// Null when the widget could not be created, which build() checks for all children together. A w
// of 0 leaves the size as created, whatever h is.
Widget* place(Panel* panel, const char* name, eWidgetType kind, int id, float x, float y, int w, int h) {
    if (panel->createWidget(name, kind, id) != 0) return nullptr;
    Widget* widget = panel->getWidget(id);
    if (w > 0) widget->setSize(w, h);
    widget->setPosition({x, PH_NONE}, {y, PH_NONE});
    return widget;
}

}  // namespace

bool WidgetDemo::build(int screenHeight, int* frames, int* logicSteps) {
    GUIMgr* gui = Main::Instance()->IGUIMgr();
    panel = gui->create("demo widgets", 0x42000000);
    Panel* p = gui->getPanel(panel);
    if (!p) return false;
    Widget* frame = p->baseWidget();
    frame->setSize(340, 150);
    // 150 is the panel's own height and 72 the room left below it: on a screen 600 high it spans
    // 378 to 528.
    frame->setPosition({12, PH_NONE}, {static_cast<float>(screenHeight - 72 - 150), PH_NONE});
    frame->setFeatures(WF_DRAGDROP, true);
    frame->setBgColor(40, 48, 64, -1);
    frame->setAlphaMod(220);

    // Places are laid out for the 340 x 150 frame: the right column ends at 190 + 142 = 332, the
    // lowest widgets at 140.
    Widget* title = place(p, "title", WT_LABEL, kTitle, 8, 6, 0, 0);
    Widget* icon = place(p, "icon", WT_IMAGE, kIcon, 8, 24, 0, 0);
    Widget* button = place(p, "button", WT_BUTTON, kButton, 56, 24, 0, 0);
    Widget* check = place(p, "check", WT_CHECKBOX, kCheck, 56, 52, 18, 18);
    Widget* radioA = place(p, "radio a", WT_CHECKBOX, kRadioA, 84, 52, 18, 18);
    Widget* radioB = place(p, "radio b", WT_CHECKBOX, kRadioB, 108, 52, 18, 18);
    Widget* progress = place(p, "progress", WT_PROGRESSBAR, kProgress, 8, 76, 150, 16);
    Widget* hslider = place(p, "h slider", WT_HSLIDER, kHSlider, 8, 100, 150, 16);
    Widget* vslider = place(p, "v slider", WT_VSLIDER, kVSlider, 166, 24, 16, 116);
    Widget* text = place(p, "text", WT_TEXTBOX, kText, 190, 24, 142, 24);
    Widget* list = place(p, "list", WT_LISTBOX, kList, 190, 56, 142, 84);
    if (!title || !icon || !button || !check || !radioA || !radioB || !progress || !hslider || !vslider || !text ||
        !list)
        return false;
    title->setText("Widgets (drag me)", {0, PH_NONE}, {0, PH_NONE});
    // The icon is the kit's own; the image widget shows (and owns) a copy of it.
    ImageMgr* images = Main::Instance()->IImageMgr();
    const int iconCopy = images->duplicate(gui->getIconInfo(), "demo icon");
    // A copy the widget refused still belongs to this code and is closed here. Without a copy the
    // build goes on, just without the picture.
    if (iconCopy > 0 && icon->setBgImage(iconCopy, 0) != 0) images->close(iconCopy);
    button->setKey(SDLK_B);
    radioA->setGroup(1);
    radioB->setGroup(1);
    radioA->setValue(1);
    hslider->setRange(10);
    vslider->setRange(5);
    text->setText("type here", {0, PH_NONE}, {0, PH_NONE});
    list->clearItems();
    for (const char* item : {"apples", "pears", "plums", "cherries", "figs"}) list->addItem(item);
    list->selectItem(1);
    frame->show();

    watcher = gui->create("demo counters", 0x48000000);
    DebugWindow* window = gui->getDebugWindow(watcher);
    if (!window) return false;
    // The window gets the counters' addresses, so they must outlive it.
    window->addWatch("frames", frames, nullptr);
    window->addWatch("logic steps", logicSteps, nullptr);
    window->setRefreshInterval(250);
    window->baseWidget()->setSize(132, 70);
    window->baseWidget()->setPosition({-8, PH_RIGHT}, {8, PH_TOP});
    window->baseWidget()->show();
    return true;
}

void WidgetDemo::step() {
    Panel* p = Main::Instance()->IGUIMgr()->getPanel(panel);
    Widget* progress = p ? p->getWidget(kProgress) : nullptr;
    if (!progress) return;
    // Each value lasts ten steps, and the + 1 gives the full bar its ten as well: with a range of
    // 100, steps runs from 0 to 1009 and the value from 0 to 100 before both start over.
    steps = (steps + 1) % ((progress->getRange() + 1) * 10);
    progress->setValue(steps / 10);
}

// Only hides: the panel stays open under its id, the counter window stays as it is, and close() is
// still needed.
void WidgetDemo::hidePanel() {
    if (Panel* p = Main::Instance()->IGUIMgr()->getPanel(panel)) p->baseWidget()->hide();
}

void WidgetDemo::close() {
    // Nothing open: the kit may be gone already, and asking for it would start it again.
    if (panel <= 0 && watcher <= 0) return;
    GUIMgr* gui = Main::Instance()->IGUIMgr();
    if (panel > 0) gui->close(panel);
    if (watcher > 0) gui->close(watcher);
    // Makes a second close() return at the test above, before it asks for the kit.
    panel = watcher = -1;
}
