#include "WidgetDemo.h"

#include <new>

using namespace Orvalith;

bool WidgetDemo::build(int screenHeight) {
    button = new (std::nothrow) WidgetButton(1, "demo button", nullptr);
    check = new (std::nothrow) WidgetCheckBox(2, "demo check", nullptr);
    progress = new (std::nothrow) WidgetProgressBar(3, "demo progress", nullptr);
    slider = new (std::nothrow) WidgetHSlider(4, "demo slider", nullptr);
    if (!button || !check || !progress || !slider) return false;
    check->setSize(18, 18);
    progress->setSize(120, 18);
    slider->setSize(120, 18);
    slider->setMargin(0, 8, 0, 8);
    Widget* row[] = {button, check, progress, slider};
    float x = 12.0f;
    const float y = static_cast<float>(screenHeight - 72);  // above the caption that walks along the bottom
    for (Widget* w : row) {
        w->setPosition({x, PH_NONE}, {y, PH_NONE});
        w->setFeatures(WF_EVENTS, true);
        w->show();
        x += static_cast<float>(w->getWidth()) + 12.0f;
    }
    button->setKey(SDLK_B);
    return true;
}

void WidgetDemo::update(SDL_Event* event) {
    for (Widget* w : {static_cast<Widget*>(button), static_cast<Widget*>(check), static_cast<Widget*>(progress),
                      static_cast<Widget*>(slider)})
        if (w) w->update(event, 1);
}

void WidgetDemo::step() {
    if (!progress) return;
    steps = (steps + 1) % ((progress->getRange() + 1) * 10);
    progress->setValue(steps / 10);
}

void WidgetDemo::render() {
    for (Widget* w : {static_cast<Widget*>(button), static_cast<Widget*>(check), static_cast<Widget*>(progress),
                      static_cast<Widget*>(slider)})
        if (w) w->render(0, -1);
}

void WidgetDemo::close() {
    delete button;
    delete check;
    delete progress;
    delete slider;
    button = nullptr;
    check = nullptr;
    progress = nullptr;
    slider = nullptr;
}
