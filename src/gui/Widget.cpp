#include <Orvalith/GUI.h>

#include "core/ObjectModel.h"

namespace Orvalith {

namespace {
constexpr int kDisabled = 0;
constexpr int kHidden = 5;
constexpr int kShown = 9;
}  // namespace

class Widget::PIMPL : public PIMPL_B {
public:
    int id = 0;
    String name;
    int status = kHidden;  // a widget starts hidden
};

Widget::Widget(int id, const String& name) : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for Widget allocation.");
    pImpl->id = id;
    pImpl->name = name;
}

Widget::~Widget() { delete pImpl; }

int Widget::status() const { return pImpl->status; }

int Widget::show() {
    pImpl->status = kShown;
    return 0;
}

int Widget::hide() {
    pImpl->status = kHidden;
    return 0;
}

int Widget::disable() {
    pImpl->status = kDisabled;
    return 0;
}

int Widget::getID() const { return pImpl->id; }

}  // namespace Orvalith
