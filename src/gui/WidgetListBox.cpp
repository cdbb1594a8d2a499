/*
 * Keeps a scrollable list of strings and lets the user pick one with the mouse or the keyboard.
 * The selection lives in the base part's value, counted from 1 with 0 for none, while scroll
 * counts the items skipped above the view. Changes of size, margins, font or items go through
 * calcVars, which refreshes the line height and the number of whole lines that fit; input handling
 * and drawing both rely on these two numbers. An update lets the base class settle the state
 * first, then turns input into a new selection or scroll position, which the next render shows.
 */
#include <Orvalith/Config.h>
#include <Orvalith/Font.h>
#include <Orvalith/GFX.h>
#include <Orvalith/Main.h>

#include <SDL3/SDL.h>

#include <algorithm>

#include "gui/GUIMgrPrivate.h"
#include "gui/WidgetPrivate.h"

namespace Orvalith {

namespace {
// One background per widget state. The active state's colour also serves as the bar behind the
// selected item.
const uint8_t kListBoxColours[5][3] = {{200, 200, 195}, {190, 190, 190}, {190, 190, 190}, {51, 153, 255}, {198, 197, 201}};

bool disabled(const Widget::PIMPL& p) { return p.status == Widget::PIMPL::kDisabled; }
}  // namespace

void WidgetListBox::PIMPL::calcVars(const Widget::PIMPL& p) { p.lineMetrics(lineHeight, visibleItems); }

WidgetListBox::WidgetListBox(unsigned int id, const String& name, Panel* parent)
    : Widget(id, name, parent), own(new (std::nothrow) PIMPL()) {
    if (!own) Internal::fatalError("Out of memory for WidgetListBox allocation.");
    Widget::PIMPL& p = *impl();
    p.type = WT_LISTBOX;
    p.value = 1;
    p.textWidth = p.width;
    p.textHeight = p.height;
    p.setSkinColours(kListBoxColours, 29, 82, 129, 255);
    for (auto& skin : p.skins) skin.borderCorner = 2;
    own->items.push_back(Widget::PIMPL::idText("ListBox_0x", p.id));
}

WidgetListBox::~WidgetListBox() { delete own; }

int WidgetListBox::info(int flag) {
    const PIMPL& l = *own;
    return Widget::PIMPL::kindInfo(*this, flag, "- ListBox id %#4x '%s':\n", [&l](Log* log, const Widget::PIMPL& p) {
        log->msg(LL_INFO, "Margins (top %d - left %d - bottom %d - right %d)\n", p.marginTop, p.marginLeft,
                 p.marginBottom, p.marginRight);
        log->msg(LL_INFO, "Items %d - Selected item %d - Autosort %s\n", l.count(), p.value,
                 p.has(WF_LISTBOX_AUTOSORT) ? "Yes" : "No");
    });
}

int WidgetListBox::setSize(int width, int height) {
    Widget::setSize(width, height);
    Widget::PIMPL& p = *impl();
    // The text area takes the stored size rather than the arguments, so the line count agrees with
    // what the base class kept. It has to be set before calcVars, which measures that area.
    p.textWidth = p.width;
    p.textHeight = p.height;
    own->calcVars(p);
    return 0;
}

int WidgetListBox::setMargin(int top, int right, int bottom, int left) {
    Widget::setMargin(top, right, bottom, left);
    own->calcVars(*impl());
    return 0;
}

int WidgetListBox::setFont(int fontId, int state) {
    Widget::setFont(fontId, state);
    own->calcVars(*impl());
    return 0;
}

int WidgetListBox::setText(const String&, const Position&, const Position&) { return -1; }
int WidgetListBox::getText(String&, int) const { return -1; }

int WidgetListBox::addItem(const String& text) {
    if (disabled(*impl())) return 0;
    PIMPL& l = *own;
    int position;
    if (impl()->has(WF_LISTBOX_AUTOSORT)) {
        // After the last item not greater than the text: equal items keep their order of addition.
        const auto at = std::upper_bound(l.items.begin(), l.items.end(), text);
        // The index becomes a position counted from 1: adding "b" to "a", "c" finds index 1 and
        // returns 2. It is worked out before the insertion, which invalidates the iterator.
        position = static_cast<int>(at - l.items.begin()) + 1;
        l.items.insert(at, text);
    } else {
        l.items.push_back(text);
        position = l.count();
    }
    l.calcVars(*impl());
    return position;
}

int WidgetListBox::insertItem(int n, const String& text) {
    if (disabled(*impl())) return 0;
    if (n <= 0) return -1;
    PIMPL& l = *own;
    // A position past the end appends. With 3 items, 3 inserts before the last one, while 4 or 50
    // both add at the end.
    if (n > l.count())
        l.items.push_back(text);
    else
        l.items.insert(l.items.begin() + (n - 1), text);
    l.calcVars(*impl());
    return 0;
}

int WidgetListBox::removeItem(int n) {
    Widget::PIMPL& p = *impl();
    if (disabled(p)) return 0;
    PIMPL& l = *own;
    if (n <= 0 || n > l.count()) return -1;
    l.items.erase(l.items.begin() + (n - 1));
    // The selection stays on the same item although the numbering shifts. With item 5 selected,
    // removing 2 makes it 4, removing 7 changes nothing, and removing 5 leaves no selection.
    if (p.value == n)
        p.value = 0;
    else if (p.value > n)
        --p.value;
    l.calcVars(p);
    return 0;
}

int WidgetListBox::clearItems() {
    Widget::PIMPL& p = *impl();
    if (disabled(p)) return 0;
    own->items.clear();
    p.value = 0;
    own->calcVars(p);
    return 0;
}

int WidgetListBox::selectItem(int n) {
    Widget::PIMPL& p = *impl();
    if (disabled(p)) return 0;
    // A number above the count is refused and the selection stays; zero or less clears it.
    if (n > own->count()) return -1;
    p.value = n <= 0 ? 0 : n;
    return 0;
}

int WidgetListBox::setValue(int n) {
    // Unlike selectItem, a number above the count is ignored without reporting an error.
    if (n > own->count()) return 0;
    return selectItem(n);
}

int WidgetListBox::getSelectedItem(String* out) const {
    const int selection = impl()->value;
    // The stored number is checked against the current items before it is used as an index. The
    // caller may pass null when the number alone is wanted.
    if (selection < 1 || selection > own->count()) return -1;
    if (out) *out = own->items[static_cast<size_t>(selection - 1)];
    return selection;
}

int WidgetListBox::getRange() const { return own->count(); }

int WidgetListBox::setScroll(int, int dy) {
    if (disabled(*impl())) return 0;
    if (dy == 0) return -1;
    PIMPL& l = *own;
    // The last scroll position still fills the view: 10 items with 4 visible stop at 6. When fewer
    // items exist than fit, the upper limit is negative, so the outer maximum with 0 must be
    // applied last.
    l.scroll = SDL_max(0, SDL_min(l.scroll + dy, l.count() - l.visibleItems));
    return 0;
}

int WidgetListBox::getScroll(int*, int* y) const {
    if (y) *y = own->scroll;
    return 0;
}

int WidgetListBox::getVisibleItems(int*, int* y) const {
    if (y) *y = own->visibleItems;
    return 0;
}

int WidgetListBox::update(SDL_Event* event, int dragAllowed) {
    // Also when the application updates the widget itself: what the state callback closes, this
    // widget or its panel among them, is deleted once the outermost pass has ended.
    Internal::GUIPass pass;
    int result = Widget::update(event, dragAllowed);
    if (result == -1 || (result & WU_NOEVENTS)) return result;
    Widget::PIMPL& p = *impl();
    PIMPL& l = *own;
    p.checkKey(event);
    p.callStateCallback();
    bool follow = false;
    if (p.state == WS_HOVERED || p.state == WS_PRESSED) {
        result |= WU_CONSUMED;
        if (event->type == SDL_EVENT_MOUSE_WHEEL) {
            // Turning the wheel up moves the view one item towards the start, whatever the amount
            // turned. The selection stays and no click event is pushed.
            if (event->wheel.y != 0.0f) setScroll(0, event->wheel.y > 0.0f ? -1 : 1);
            return result;
        }
        if (event->type != SDL_EVENT_KEY_DOWN) return result;
        switch (event->key.key) {
            case SDLK_HOME: p.value = 1; break;
            case SDLK_END:
                p.value = l.count();
                if (l.items.empty()) return result;
                break;
            // The page keys jump to the first or last full view and return here, so they neither
            // change the selection nor push an event.
            case SDLK_PAGEUP: l.scroll = 0; return result;
            case SDLK_PAGEDOWN: l.scroll = SDL_max(0, l.count() - l.visibleItems); return result;
            case SDLK_DOWN:
                if (p.value >= l.count()) return result;
                ++p.value;
                break;
            case SDLK_UP:
                // Covers both no selection (0) and the first item (1); from either there is
                // nothing above to move to.
                if (p.value < 2) return result;
                --p.value;
                break;
            default: return result;
        }
        // With no whole line visible, following would set scroll to the selection's own number,
        // one past its index, and so skip the selected item.
        follow = l.visibleItems > 0;
    } else if (p.state == WS_ACTIVE) {
        // The activation is used up here, even when one of the checks below returns early.
        p.state = WS_HOVERED;
        // The line height divides the click position below, so it must be at least 1. An
        // activation by something other than a mouse release has no position to translate and
        // leaves the selection alone.
        if (l.items.empty() || l.lineHeight < 1 || event->type != SDL_EVENT_MOUSE_BUTTON_UP) return result;
        float ex = 0.0f, ey = 0.0f;
        p.eventPosition(*event, ex, ey);
        const float m = ey - static_cast<float>(p.screenY + p.marginTop);
        if (m < 0.0f || m > static_cast<float>(p.height - p.marginTop - p.marginBottom)) return result;
        p.value = SDL_clamp(static_cast<int>(m / static_cast<float>(l.lineHeight)) + l.scroll + 1, 1, l.count());
        follow = l.visibleItems > 0;
    } else {
        return result;
    }
    // The selection moved by input: the view follows it and the application hears of it.
    if (follow) l.follow(p.value);
    // The event is also pushed when the click lands on the item that was already selected.
    p.pushEvent(EC_WIDGET_CLICK, nullptr);
    return result;
}

int WidgetListBox::render(int screenId, int alpha) {
    if (Widget::render(screenId, alpha) != 0) return -1;
    Widget::PIMPL& p = *impl();
    PIMPL& l = *own;
    Font* font = p.fontOf(p.skin());
    if (!font) return -1791;
    Screen* screen = Main::Instance()->IConfigMgr()->get(screenId);
    if (!screen) return -1790;
    const Widget::PIMPL::skinProperties& bar = p.skins[WS_ACTIVE];
    Font* selectionFont = p.fontOf(bar);
    if (!selectionFont) return -1789;
    const uint8_t a = p.cappedAlpha(alpha);
    {
        // The inner block ends the scopes before the return, in reverse order. That order matters
        // when both fonts share an image: the second scope puts back the first one's alpha, then
        // the first puts back the original.
        Widget::PIMPL::TextAreaClip clipScope(screen, p);
        const SDL_Rect& clip = clipScope.area;
        Widget::PIMPL::AlphaScope itemAlpha(font->getImage(), a);
        Widget::PIMPL::AlphaScope selectionAlpha(selectionFont->getImage(), a);
        GFX* gfx = Main::Instance()->IGFX();
        const float x = static_cast<float>(clip.x), right = static_cast<float>(clip.x + clip.w);
        float y = static_cast<float>(clip.y);
        const float h = static_cast<float>(l.lineHeight);
        // Both limits are needed: the list may end before the view is full. With scroll 3, 4
        // visible lines and 10 items, indexes 3 to 6 are drawn, which are items 4 to 7.
        for (int i = SDL_max(0, l.scroll), drawn = 0; i < l.count() && drawn < l.visibleItems; ++i, ++drawn) {
            Font* f = font;
            if (i + 1 == p.value) {
                // The bar spans the whole clip width and is drawn before the text, which would
                // otherwise be covered.
                gfx->rectFilled(x, y, right, y + h, bar.bgR, bar.bgG, bar.bgB, a, screenId);
                f = selectionFont;
            }
            f->setPosition({x, PH_NONE}, {y, PH_NONE});
            f->render(l.items[static_cast<size_t>(i)], 0, 0, screenId);
            y += h;
        }
    }
    return 0;
}

}  // namespace Orvalith
