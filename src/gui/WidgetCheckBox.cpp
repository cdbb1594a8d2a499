#include <Orvalith/GFX.h>
#include <Orvalith/Main.h>

#include "gui/GUIMgrPrivate.h"
#include "gui/WidgetPrivate.h"

namespace Orvalith {

WidgetCheckBox::WidgetCheckBox(unsigned int id, const String& name, Panel* parent)
    : Widget(id, name, parent), own(new (std::nothrow) PIMPL()) {
    if (!own) Internal::fatalError("Out of memory for WidgetCheckBox allocation.");
    Widget::PIMPL& p = *impl();
    p.type = WT_CHECKBOX;
    p.range = 1;
    p.value = 0;
    p.setSkinColours(Widget::PIMPL::kButtonBackgrounds, 29, 82, 129, 255);
    setBorderWidth(2, -1);
}

WidgetCheckBox::~WidgetCheckBox() { delete own; }

int WidgetCheckBox::info(int flag) {
    const int group = own->group;
    return Widget::PIMPL::kindInfo(*this, flag, "- CheckBox id %#4x '%s':\n", [group](Log* log, const Widget::PIMPL& p) {
        log->msg(LL_INFO, "Value %d - Group %d\n", p.value, group);
    });
}

int WidgetCheckBox::setKey(unsigned int key) {
    impl()->key = key;
    return 0;
}

int WidgetCheckBox::setValue(int value) {
    Widget::PIMPL& p = *impl();
    if (p.status == Widget::PIMPL::kDisabled) return 0;
    const int checked = value > 0 ? 1 : 0;
    if (checked == p.value) return 0;
    // A radio button is checked through its panel, which unchecks the rest of its group; without
    // a panel nothing changes, and a radio button cannot be unchecked directly.
    if (own->group == 0)
        p.value = checked;
    else if (checked && p.parent)
        p.parent->wgCBGroup(own->group, static_cast<int>(p.id));
    return 0;
}

int WidgetCheckBox::getValueGroup(int group) {
    // The checked box of a group is known to the panel only.
    Panel* parent = impl()->parent;
    return group > 0 && parent ? parent->wgCBGroup(group, -1) : 0;
}

int WidgetCheckBox::setGroup(int group) {
    own->group = group < 0 ? 0 : group;
    return 0;
}

int WidgetCheckBox::getGroup() const { return own->group; }

int WidgetCheckBox::update(SDL_Event* event, int dragAllowed) {
    // Also when the application updates the widget itself: what the state callback closes, this
    // widget or its panel among them, is deleted once the outermost pass has ended.
    Internal::GUIPass pass;
    int result = Widget::update(event, dragAllowed);
    if (result == -1 || (result & WU_NOEVENTS)) return result;
    Widget::PIMPL& p = *impl();
    p.checkKey(event);
    p.callStateCallback();
    if (p.state != WS_ACTIVE) return result;
    if (p.value == 0) {
        if (own->group == 0)
            p.value = 1;
        else
            result |= WU_RADIO;  // the panel checks it and unchecks the rest of the group
    } else if (own->group == 0) {
        p.value = 0;
    }
    p.state = p.keyState == 3 ? WS_NORMAL : WS_HOVERED;
    return result;
}

int WidgetCheckBox::render(int screenId, int alpha) {
    if (Widget::render(screenId, alpha) != 0) return -1;
    Widget::PIMPL& p = *impl();
    if (p.value == 0 || p.state == WS_DEACTIVATED) return 0;
    const uint8_t a = p.cappedAlpha(alpha);
    const Widget::PIMPL::skinProperties& mark = p.skins[WS_ACTIVE];
    const float sx = static_cast<float>(p.screenX), sy = static_cast<float>(p.screenY);
    if (!Widget::PIMPL::drawSprite(mark, sx, sy, a, screenId) &&
        !Widget::PIMPL::drawImage(mark, SDL_FRect{sx, sy, static_cast<float>(p.width), static_cast<float>(p.height)}, a,
                                  screenId)) {
        const float inset = static_cast<float>(mark.borderWidth + 2);
        const float w = static_cast<float>(p.width - 2 * mark.borderWidth - 4);
        const float h = static_cast<float>(p.height - 2 * mark.borderWidth - 4);
        Main::Instance()->IGFX()->rectFilled(sx + inset, sy + inset, sx + inset + w, sy + inset + h, mark.bgR, mark.bgG,
                                             mark.bgB, a, screenId);
    }
    if (!p.text.empty())
        if (Font* font = p.fontOf(mark))
            Widget::PIMPL::drawText(font, p.text, static_cast<float>(p.textScreenX), static_cast<float>(p.textScreenY), 0,
                                    0, a, screenId);
    return 0;
}

}  // namespace Orvalith
