#include "gui/WidgetPrivate.h"

namespace Orvalith {

WidgetImage::WidgetImage(unsigned int id, const String& name, Panel* parent) : Widget(id, name, parent) {
    impl()->type = WT_IMAGE;
    impl()->setSkinColours(nullptr, 0, 0, 0, 0);
}

WidgetImage::~WidgetImage() = default;

int WidgetImage::info(int flag) {
    return PIMPL::kindInfo(*this, flag, "- Image id %#4x '%s':\n", [](Log*, const PIMPL&) {});
}

// The picture is the background of each state: there is no text.
int WidgetImage::setText(const String&, const Position&, const Position&) { return -1; }

}  // namespace Orvalith
