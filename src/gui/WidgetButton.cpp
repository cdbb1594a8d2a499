#include <Orvalith/Font.h>
#include <Orvalith/Main.h>

#include "gui/GUIMgrPrivate.h"
#include "gui/WidgetPrivate.h"

namespace Orvalith {

const uint8_t Widget::PIMPL::kButtonBackgrounds[kStates][3] = {
    {200, 200, 195}, {254, 223, 156}, {248, 180, 52}, {116, 194, 116}, {198, 197, 201}};

WidgetButton::WidgetButton(unsigned int id, const String& name, Panel* parent) : Widget(id, name, parent) {
    PIMPL& p = *impl();
    p.type = WT_BUTTON;
    const String text = PIMPL::idText("Button_0x", p.id);
    if (Font* font = p.fontOf(p.skin())) {
        p.width = SDL_max(font->getWidth(text, -1), 0) + p.marginLeft + p.marginRight;
        p.height = font->getHeight() + p.marginTop + p.marginBottom;
    }
    Widget::setText(text, {0.0f, PH_CENTER}, {0.0f, PH_CENTER});
    p.setSkinColours(PIMPL::kButtonBackgrounds, 29, 82, 129, 255);
    for (auto& skin : p.skins) skin.borderCorner = 2;
}

WidgetButton::~WidgetButton() = default;

int WidgetButton::info(int flag) {
    return PIMPL::kindInfo(*this, flag, "- Button id %#4x '%s':\n", [](Log*, const PIMPL&) {});
}

int WidgetButton::setKey(unsigned int key) {
    impl()->key = key;
    return 0;
}

int WidgetButton::update(SDL_Event* event, int dragAllowed) {
    // Also when the application updates the widget itself: what the state callback closes, this
    // widget or its panel among them, is deleted once the outermost pass has ended.
    Internal::GUIPass pass;
    const int result = Widget::update(event, dragAllowed);
    if (result == -1 || (result & WU_NOEVENTS)) return result;
    impl()->checkKey(event);
    impl()->callStateCallback();
    return result;
}

}  // namespace Orvalith
