/*
 * Implements a widget whose frame follows its text: a changed text is measured with the current
 * state's font, and the size is stored before the base class receives the text and its position.
 */
#include <Orvalith/Font.h>

#include "gui/WidgetPrivate.h"

namespace Orvalith {

WidgetLabel::WidgetLabel(unsigned int id, const String& name, Panel* parent) : Widget(id, name, parent) {
    PIMPL& p = *impl();
    p.type = WT_LABEL;
    p.setSkinColours(nullptr, 0, 0, 0, 0);
    p.features |= WF_BGDISABLE;
    WidgetLabel::setText(PIMPL::idText("Label_0x", p.id), {0.0f, PH_CENTER}, {0.0f, PH_CENTER});
}

WidgetLabel::~WidgetLabel() = default;

int WidgetLabel::info(int flag) {
    return PIMPL::kindInfo(*this, flag, "- Label id %#4x '%s':\n", [](Log*, const PIMPL&) {});
}

int WidgetLabel::setText(const String& text, const Position& x, const Position& y) {
    PIMPL& p = *impl();
    if (p.status == PIMPL::kDisabled) return 0;
    if (text != p.text) {
        // Without a font the previous size stays, and the text is still handed to the base class.
        if (Font* font = p.fontOf(p.skin())) {
            // The label is as large as its text, whatever the container.
            p.width = SDL_max(font->getWidth(text, -1), 0);
            p.height = font->getHeight();
        }
    }
    return Widget::setText(text, x, y);
}

}  // namespace Orvalith
