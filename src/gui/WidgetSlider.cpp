// The horizontal and vertical sliders: one implementation, the vertical one reading every x as y.
#include <Orvalith/GFX.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Sprite.h>

#include "gui/GUIMgrPrivate.h"
#include "gui/WidgetPrivate.h"

namespace Orvalith {

namespace {
const uint8_t kSliderColours[5][3] = {{190, 190, 190}, {195, 195, 195}, {195, 195, 195}, {213, 213, 213}, {128, 128, 128}};

// The size of the thumb's picture (the active skin's sprite frame or image); false without one.
bool thumbPicture(const Widget::PIMPL::skinProperties& s, int& w, int& h) {
    Main* kit = Main::Instance();
    // A sprite that cannot be found falls through to the image.
    if (s.bgSprite > 0)
        if (Sprite* sprite = kit->ISpriteMgr()->get(s.bgSprite)) {
            sprite->getOffset(&w, &h);
            return true;
        }
    if (s.bgImage > 0)
        if (Image* image = kit->IImageMgr()->get(s.bgImage)) {
            w = image->getWidth();
            h = image->getHeight();
            return true;
        }
    return false;
}
}  // namespace

// Derives the thumb's size and then its position, relative to the widget's corner, from the size,
// margins, range and value. The setters and update call it after a change, because render draws
// from the stored results.
void WidgetHSlider::PIMPL::calcSliderPosition(const Widget::PIMPL& p) {
    const float width = static_cast<float>(p.width), height = static_cast<float>(p.height);
    const float range = static_cast<float>(p.range);
    const float left = static_cast<float>(p.marginLeft), right = static_cast<float>(p.marginRight);
    const float top = static_cast<float>(p.marginTop), bottom = static_cast<float>(p.marginBottom);
    int pw = 0, ph = 0;
    if (thumbPicture(p.skins[WS_ACTIVE], pw, ph)) {
        thumbWidth = static_cast<float>(pw);
        thumbHeight = static_cast<float>(ph);
    } else if (!vertical) {
        // Without a picture the thumb takes one range-th of the track, about 11.1 for a track of
        // 100 and a range of 9. The minimum of 1 keeps it visible when the range is huge.
        thumbWidth = SDL_max(1.0f, (width - right - left) / range);
        thumbHeight = SDL_max(1.0f, height - top - bottom);
    } else {
        thumbWidth = SDL_max(1.0f, width - right - left);
        thumbHeight = SDL_max(1.0f, (height - top - bottom) / range);
    }
    // The values run from 0 to range - 1, so value 4 of range 9 is 4 / 8, halfway. A range of 1
    // would divide by zero and puts the thumb at the start.
    const float share = p.range > 1 ? static_cast<float>(p.value) / (range - 1.0f) : 0.0f;
    // A value of range (which setValue allows) would put the thumb past the track's end: the
    // thumb stays inside the track.
    if (!vertical) {
        // A fixed thumb size replaces just the length along the track. It must be applied before
        // the end and the travel are computed, as both depend on that length.
        if (thumbSize > 0.0f) thumbWidth = thumbSize;
        const float end = width - right - thumbWidth;
        thumbX = left + (p.range > 1 ? share * (width - right - left - thumbWidth) : 0.0f);
        // Value 9 of range 9 gives a share of 1.125, which on a track of 100 would put the thumb
        // at 100; it is held at 88.9. When the thumb is longer than the track, the outer maximum
        // wins and it starts at the margin.
        thumbX = SDL_max(left, SDL_min(thumbX, end));
        thumbY = (height - thumbHeight) * 0.5f;
    } else {
        if (thumbSize > 0.0f) thumbHeight = thumbSize;
        const float end = height - bottom - thumbHeight;
        thumbX = (width - thumbWidth) * 0.5f;
        thumbY = top + (p.range > 1 ? share * (height - top - bottom - thumbHeight) : 0.0f);
        thumbY = SDL_max(top, SDL_min(thumbY, end));
    }
}

WidgetHSlider::WidgetHSlider(unsigned int id, const String& name, Panel* parent)
    : WidgetHSlider(id, name, parent, false) {}

WidgetHSlider::WidgetHSlider(unsigned int id, const String& name, Panel* parent, bool vertical)
    : Widget(id, name, parent), own(new (std::nothrow) PIMPL(vertical)) {
    if (!own) Internal::fatalError("Out of memory for WidgetHSlider allocation.");
    Widget::PIMPL& p = *impl();
    p.type = vertical ? WT_VSLIDER : WT_HSLIDER;
    p.value = 4;
    // The range has to be set before the setMargin and setSize calls below, because the thumb
    // calculation they trigger divides by it.
    p.range = 9;
    p.setSkinColours(kSliderColours, 0, 0, 0, 0);
    // This clears the margins along the track; those across it keep their default of 3, so a
    // horizontal slider 15 high gets a plain thumb 9 high.
    WidgetHSlider::setMargin(0, 0, 0, 0);
    if (vertical)
        WidgetHSlider::setSize(15, 100);
    else
        WidgetHSlider::setSize(100, 15);
}

WidgetHSlider::~WidgetHSlider() { delete own; }

int WidgetHSlider::info(int flag) {
    const PIMPL& s = *own;
    return Widget::PIMPL::kindInfo(*this, flag, s.vertical ? "- VSlider id %#4x '%s':\n" : "- HSlider id %#4x '%s':\n",
                                   [&s](Log* log, const Widget::PIMPL& p) {
                                       if (s.vertical)
                                           log->msg(LL_INFO, "Margins (top %d - down %d)\n", p.marginTop,
                                                    p.marginBottom);
                                       else
                                           log->msg(LL_INFO, "Margins (left %d - right %d)\n", p.marginLeft,
                                                    p.marginRight);
                                       log->msg(LL_INFO, "Slider thumb size %.0fx%.0f - Range %d - Value %d\n",
                                                static_cast<double>(s.thumbWidth), static_cast<double>(s.thumbHeight),
                                                p.range, p.value);
                                   });
}

int WidgetHSlider::setSize(int width, int height) {
    const int result = Widget::setSize(width, height);
    // A size the base class refuses leaves the thumb as it was.
    if (result == 0) own->calcSliderPosition(*impl());
    return result;
}

int WidgetHSlider::setMargin(int top, int right, int bottom, int left) {
    Widget::PIMPL& p = *impl();
    // Only the margins along the track count.
    if (own->vertical) {
        p.marginTop = top;
        p.marginBottom = bottom;
    } else {
        p.marginRight = right;
        p.marginLeft = left;
    }
    own->calcSliderPosition(p);
    return 0;
}

int WidgetHSlider::setThumbSize(int size) {
    // A negative size is refused before anything is stored. Zero is accepted and gives the thumb
    // its picture's length or the computed one again.
    if (size < 0) return -511;
    own->thumbSize = static_cast<float>(size);
    own->calcSliderPosition(*impl());
    return 0;
}

int WidgetHSlider::setText(const String&, const Position&, const Position&) { return -1; }

int WidgetHSlider::setValue(int value) {
    if (impl()->status == Widget::PIMPL::kDisabled) return 0;
    // The thumb moves when the base class accepts the value; the caller gets 0 either way.
    if (Widget::setValue(value) == 0) own->calcSliderPosition(*impl());
    return 0;
}

int WidgetHSlider::setRange(int range) {
    Widget::setRange(range);
    own->calcSliderPosition(*impl());
    return 0;
}

int WidgetHSlider::update(SDL_Event* event, int dragAllowed) {
    // Also when the application updates the widget itself: what the state callback closes, this
    // widget or its panel among them, is deleted once the outermost pass has ended.
    Internal::GUIPass pass;
    const int result = Widget::update(event, dragAllowed);
    if (result == -1 || (result & WU_NOEVENTS)) return result;
    Widget::PIMPL& p = *impl();
    PIMPL& s = *own;
    p.callStateCallback();
    if (p.state != WS_ACTIVE) return result;
    // The activation is used up here, so the state goes back to hovered whether or not the value
    // changes.
    p.state = WS_HOVERED;
    // Only a click says where to go: an activation by another event leaves the value.
    if (event->type == SDL_EVENT_MOUSE_BUTTON_UP) {
        float ex = 0.0f, ey = 0.0f;
        p.eventPosition(*event, ex, ey);
        // The distance along the track is measured from the widget's edge, margin included, which
        // is why the low margin is subtracted again further down.
        const float d = s.vertical ? ey - static_cast<float>(p.screenY) : ex - static_cast<float>(p.screenX);
        const int low = s.vertical ? p.marginTop : p.marginLeft;
        const int high = s.vertical ? p.marginBottom : p.marginRight;
        const int size = s.vertical ? p.height : p.width;
        const float thumb = s.vertical ? s.thumbHeight : s.thumbWidth;
        // A click in the margin before or after the track moves the value by one step, stopping at
        // 0 and at range - 1.
        if (d < static_cast<float>(low)) {
            if (p.value > 0) --p.value;
        } else if (d > static_cast<float>(size - high)) {
            if (p.value < p.range - 1) ++p.value;
        } else {
            const float track = static_cast<float>(size - low - high) - thumb;
            // A thumb as long as the track has no room to travel, and dividing by that room would
            // fail; the value then stays.
            if (track > 0.0f && p.range > 1) {
                // The reverse of calcSliderPosition, centring the thumb on the click. For a track
                // of 100, range 9 and a thumb of 11.1, a click at 70 gives (70 - 5.6) * 8 / 88.9 =
                // 5.8, and adding 0.5 before the cut rounds it to 6.
                const int v = static_cast<int>((d - static_cast<float>(low) - thumb * 0.5f) *
                                                   static_cast<float>(p.range - 1) / track +
                                               0.5f);
                // A click within half a thumb of either end can fall outside the values, so the
                // result is limited.
                p.value = v < 0 ? 0 : SDL_min(v, p.range - 1);
            }
        }
    }
    s.calcSliderPosition(p);
    return result;
}

int WidgetHSlider::render(int screenId, int alpha) {
    if (Widget::render(screenId, alpha) != 0) return -1;
    Widget::PIMPL& p = *impl();
    // A deactivated slider shows what the base class drew, without a thumb; this counts as
    // success.
    if (p.state == WS_DEACTIVATED) return 0;
    const PIMPL& s = *own;
    const uint8_t a = p.cappedAlpha(alpha);
    const Widget::PIMPL::skinProperties& thumb = p.skins[WS_ACTIVE];
    const float x = static_cast<float>(p.screenX) + s.thumbX, y = static_cast<float>(p.screenY) + s.thumbY;
    int pw = 0, ph = 0;
    // A picture keeps its own size, centred across the thumb's length.
    auto centred = [&](float& px, float& py) {
        // Reads the picture size by reference, so thumbPicture must have filled it before the
        // call. A thumb 30 long with a picture 10 wide shifts the picture by 10.
        px = s.vertical ? x : x + (s.thumbWidth - static_cast<float>(pw)) * 0.5f;
        py = s.vertical ? y + (s.thumbHeight - static_cast<float>(ph)) * 0.5f : y;
    };
    float px = x, py = y;
    if (thumb.bgSprite > 0) {
        if (thumbPicture(thumb, pw, ph)) {
            centred(px, py);
            Widget::PIMPL::drawSprite(thumb, px, py, a, screenId);
        }
    } else if (thumb.bgImage <= 0) {
        // With neither a sprite nor an image set, the thumb is a rectangle in the active skin's
        // background colour.
        Main::Instance()->IGFX()->rectFilled(x, y, x + s.thumbWidth, y + s.thumbHeight, thumb.bgR, thumb.bgG, thumb.bgB,
                                             a, screenId);
    } else if (thumbPicture(thumb, pw, ph)) {
        centred(px, py);
        Widget::PIMPL::drawImage(thumb, SDL_FRect{px, py, static_cast<float>(pw), static_cast<float>(ph)}, a,
                                 screenId);
    }
    return 0;
}

// The flag passed here is the whole difference: the shared code reads it to choose the axis, the
// starting size and the name that info prints.
WidgetVSlider::WidgetVSlider(unsigned int id, const String& name, Panel* parent)
    : WidgetHSlider(id, name, parent, true) {}

WidgetVSlider::~WidgetVSlider() = default;

int WidgetVSlider::info(int flag) { return WidgetHSlider::info(flag); }

}  // namespace Orvalith
