/*
 * Implements the base widget, on which a panel's children and the frames of GUI objects are built:
 * geometry, per-state skins, fading, input and drawing. Each update() advances a running fade,
 * refreshes screen coordinates, moves the state on from the cursor and the event, and then queues
 * click, mouseover and lost-focus events; render() draws with the skin of the state that results.
 * Queued events point into the widget's private part, so they are purged before it is deleted. A
 * skin may own its background image or sprite, and one flag covers both.
 */
#include "gui/WidgetPrivate.h"

#include <Orvalith/Archive.h>
#include <Orvalith/Config.h>
#include <Orvalith/Cursor.h>
#include <Orvalith/Font.h>
#include <Orvalith/GFX.h>
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Sprite.h>
#include <Orvalith/Timer.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/Internal.h"
#include "graphics/CursorPrivate.h"
#include "gui/GUIMgrPrivate.h"
#include "gui/PanelPrivate.h"

namespace Orvalith {

namespace {

// Length of a fade in either direction, in milliseconds of the timer update() reads.
constexpr uint64_t kFadeMs = 500;
constexpr unsigned int kCommonFeatures = 9;  // the bits info names, from WF_FADING on

// Entry i names the bit WF_FADING << i, so the order must follow the bits. Each word ends in a
// space because info() simply joins them.
const char* const kFeatureWords[kCommonFeatures] = {"fading ",  "drag&drop ", "enclose ",
                                                    "detach ",  "bgfit ",     "bgdisable ",
                                                    "events ",  "mouseover_event ", "lostfocus_event "};

// Takes the raw status, so info() can tell a running fade from a settled state, which status()
// hides.
const char* statusWord(int status) {
    switch (status) {
        case 0: return "disabled";
        case 5: return "hidden";
        case 9: return "shown";
        case 1024: return "hidding";
        case 2048: return "showing";
        default: return "unknown";
    }
}

const char* stateWord(int state) {
    static const char* const words[] = {"normal", "hovered", "pressed", "action", "deactivated"};
    return state >= 0 && state < 5 ? words[state] : "unknown";
}

bool isMouseButton(const SDL_Event& e) {
    return e.type == SDL_EVENT_MOUSE_BUTTON_DOWN || e.type == SDL_EVENT_MOUSE_BUTTON_UP;
}

// The widget's skins a setter acts on: one state, or all five for -1; none for anything else.
template <class F>
void forStates(Widget::PIMPL& p, int state, F f) {
    if (state == -1) {
        for (auto& skin : p.skins) f(skin);
    } else if (Widget::PIMPL::validState(state)) {
        f(p.skins[state]);
    }
}

}  // namespace

// ---- Skins -----------------------------------------------------------------------------------------

void Widget::PIMPL::skinProperties::closeBgImage() {
    // Only an owned image is closed; a borrowed ID is just forgotten. Without an image manager
    // there is nothing to close it with, and the skin still lets go of it. Clearing ownsResource
    // prevents a second close.
    if (bgImage > 0 && ownsResource > 0) {
        if (ImageMgr* images = Main::Instance()->IImageMgr()) images->close(bgImage);
        ownsResource = -1;
    }
    bgImage = -1;
}

// Shares ownsResource with the image, so the flag speaks for whichever background the skin shows.
void Widget::PIMPL::skinProperties::closeBgSprite() {
    if (bgSprite > 0 && ownsResource > 0) {
        if (SpriteMgr* sprites = Main::Instance()->ISpriteMgr()) sprites->close(bgSprite);
        ownsResource = -1;
    }
    bgSprite = -1;
}

// ---- Private part ----------------------------------------------------------------------------------

Widget::PIMPL::PIMPL(Widget* w, Panel* p) : owner(w), parent(p) {
    // Registers with the panel so that its destructor can clear the parent pointer of a widget
    // that outlives it.
    if (parent) parent->impl()->namingWidgets.push_back(this);
}

// The skins close what they own from the last to the first, as array members are destroyed.
Widget::PIMPL::~PIMPL() {
    // A null parent also means that the panel has already gone and cut the link; its list must not
    // be touched then.
    if (!parent) return;
    Vector<PIMPL*>& naming = parent->impl()->namingWidgets;
    // The order of the list carries no meaning, so the last entry fills the gap instead of
    // shifting the rest.
    auto it = std::find(naming.begin(), naming.end(), this);
    if (it == naming.end()) return;
    *it = naming.back();
    naming.pop_back();
}

// A skin font of -1 selects the built-in white font. The result can be null, and callers have to
// check it.
Font* Widget::PIMPL::fontOf(const skinProperties& s) const {
    Main* kit = Main::Instance();
    const int id = s.font == -1 ? kit->IGUIMgr()->getFontWhiteAA() : s.font;
    return id == -1 ? nullptr : kit->IFontMgr()->get(id);
}

int Widget::PIMPL::containerScreenId() const {
    // A child lies on its panel's screen; a base widget on the screen of the panel, console or
    // debug window it frames.
    return parent ? parent->getScreen() : Internal::screenOfGUIObject(id);
}

Screen* Widget::PIMPL::containerScreen() const { return Main::Instance()->IConfigMgr()->get(containerScreenId()); }

// An attached child is bounded by its panel's frame, a detached child or a frame by the screen.
// Without a screen the size is INT_MAX, so setSize() does not shrink anything.
void Widget::PIMPL::containerSize(int& w, int& h) const {
    if (parent && !has(WF_DETACH)) {
        const Widget* frame = parent->baseWidget();
        w = frame->getWidth();
        h = frame->getHeight();
        return;
    }
    Screen* screen = containerScreen();
    if (!screen) {
        w = h = INT_MAX;
        return;
    }
    w = screen->getWidth();
    h = screen->getHeight();
}

// Turns a position into whole pixels inside a container of cw by ch; setText() uses it too, with
// the widget as the container. With WF_ENCLOSE the box is pushed fully inside: width 100 at 300 in
// a container of 330 lands at 230. Without it 4 pixels must stay in reach: the same box at -200
// lands at -96, and at 400 it lands at 326.
void Widget::PIMPL::resolve(const Position& px, const Position& py, int w, int h, int cw, int ch, int32_t& outX,
                            int32_t& outY) const {
    Position ax = px, ay = py;
    // A helper of the other axis reads as an absolute value.
    if (ax.helper == PH_TOP || ax.helper == PH_BOTTOM) ax.helper = PH_NONE;
    if (ay.helper == PH_LEFT || ay.helper == PH_RIGHT) ay.helper = PH_NONE;
    int rx = static_cast<int>(Internal::resolvePosition(ax, static_cast<float>(w), static_cast<float>(cw)));
    int ry = static_cast<int>(Internal::resolvePosition(ay, static_cast<float>(h), static_cast<float>(ch)));
    if (has(WF_ENCLOSE)) {
        if (rx < 0)
            rx = 0;
        else if (rx + w > cw)
            rx = cw - w;
        if (ry < 0)
            ry = 0;
        else if (ry + h > ch)
            ry = ch - h;
    } else {
        // At least 4 pixels stay inside the container on each side.
        if (w + rx <= 3)
            rx = 4 - w;
        else if (rx + 3 >= cw)
            rx = cw - 4;
        if (h + ry <= 3)
            ry = 4 - h;
        else if (ry + 3 >= ch)
            ry = ch - 4;
    }
    outX = rx;
    outY = ry;
}

// Has to run again after x, y, textX, textY or the frame's position changes. With a frame at 100,
// a child at 15 and its text at 5, the child starts at 115 and its text at 120 on the screen.
void Widget::PIMPL::updateRenderCoords() {
    // One level of nesting: the frame's own position is relative to its screen.
    const PIMPL* frame = parent ? parent->baseWidget()->impl() : nullptr;
    screenX = x + (frame ? frame->x : 0);
    screenY = y + (frame ? frame->y : 0);
    textScreenX = screenX + textX;
    textScreenY = screenY + textY;
}

// Gives the event's own position in the screen's logical coordinates, not where the cursor is by
// now. Events other than motion and buttons give 0,0. An event without a known window is converted
// by the widget's own screen.
void Widget::PIMPL::eventPosition(const SDL_Event& event, float& ex, float& ey) const {
    SDL_WindowID window = 0;
    switch (event.type) {
        case SDL_EVENT_MOUSE_MOTION:
            ex = event.motion.x;
            ey = event.motion.y;
            window = event.motion.windowID;
            break;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_BUTTON_UP:
            ex = event.button.x;
            ey = event.button.y;
            window = event.button.windowID;
            break;
        default:
            ex = ey = 0.0f;
            return;
    }
    SDL_Window* w = window ? SDL_GetWindowFromID(window) : nullptr;
    Screen* screen = w ? Main::Instance()->IConfigMgr()->get(w) : containerScreen();
    if (screen) windowToLogical(*screen, ex, ey);
}

// data1 and data2 point at this widget's id and value, not at copies: a handler sees the value of
// the moment it runs, and the destructor has to take waiting events out of the queue. After a
// mouse button trigger a motion event follows the widget event, and the result is then that of the
// second push.
int Widget::PIMPL::pushEvent(int code, const SDL_Event* trigger) {
    SDL_Event e;
    SDL_zero(e);
    e.type = OV8_EVENT_TYPE;
    e.user.code = code;
    e.user.data1 = &id;
    e.user.data2 = &value;
    int result = SDL_PushEvent(&e) ? 1 : 0;
    if (trigger && isMouseButton(*trigger)) {
        // A plain motion at the release point, with the buttons held now: copying the button
        // event's bytes would read as a held button.
        SDL_Event m;
        SDL_zero(m);
        m.type = SDL_EVENT_MOUSE_MOTION;
        m.motion.timestamp = trigger->button.timestamp;
        m.motion.windowID = trigger->button.windowID;
        m.motion.which = trigger->button.which;
        m.motion.x = trigger->button.x;
        m.motion.y = trigger->button.y;
        m.motion.state = SDL_GetMouseState(nullptr, nullptr);
        result = SDL_PushEvent(&m) ? 1 : 0;
    }
    return result;
}

// Text input is a per-window matter in SDL, so only the window this widget lies in is asked.
bool Widget::PIMPL::textInputActive() const {
    Screen* screen = containerScreen();
    SDL_Window* window = screen ? screen->getWindow() : nullptr;
    return window && SDL_TextInputActive(window);
}

// Steps the shortcut through keyState: 2 while the key is held, 3 once it is released, after which
// update() sends the click and sets -1. A release counts only after a press seen here, so a key
// that went down during typing triggers nothing when it comes up. Key repeats simply leave it at
// 2.
void Widget::PIMPL::checkKey(const SDL_Event* event) {
    if (key == 0) return;
    if (event->type == SDL_EVENT_KEY_DOWN && event->key.key == key) {
        if (textInputActive()) {
            // Typing does not trigger shortcuts.
            keyState = 0;
            state = WS_NORMAL;
        } else {
            keyState = 2;
            state = WS_PRESSED;
        }
    } else if (event->type == SDL_EVENT_KEY_UP && event->key.key == key && keyState == 2) {
        keyState = 3;
        state = WS_ACTIVE;
    }
}

// Runs the function of the current state's skin, if it has one; its result is not used.
void Widget::PIMPL::callStateCallback() {
    skinProperties& s = skin();
    if (!s.callback) return;
    // Also outside any GUI pass: the application may update a widget itself.
    Internal::callApplication([&s] { return s.callback(s.callbackData1, s.callbackData2); });
}

// Removes queued events whose data pointers lie inside one of the given private parts. The whole
// address range is tested because events point at members such as id and value, not at the start
// of the object. Taking several widgets at once needs only one pass over the queue.
void Widget::PIMPL::dropQueuedEvents(const PIMPL* const* widgets, size_t count) {
    struct Set {
        const PIMPL* const* widgets;
        size_t count;
    } set{widgets, count};
    SDL_FilterEvents(
        [](void* data, SDL_Event* e) -> bool {
            // For SDL's filter true keeps the event and false drops it, so events of other types
            // stay.
            if (e->type != OV8_EVENT_TYPE) return true;
            const Set& s = *static_cast<const Set*>(data);
            for (size_t i = 0; i < s.count; ++i) {
                const char* begin = reinterpret_cast<const char*>(s.widgets[i]);
                const char* end = begin + sizeof(PIMPL);
                for (const void* ptr : {e->user.data1, e->user.data2}) {
                    const char* c = static_cast<const char*>(ptr);
                    if (c >= begin && c < end) return false;
                }
            }
            return true;
        },
        &set);
}

// An image can be shared by several widgets, so its alpha is changed only for the time of one draw
// and then put back. A missing image makes the whole scope do nothing.
Widget::PIMPL::AlphaScope::AlphaScope(int imageId, uint8_t a) : image(Main::Instance()->IImageMgr()->get(imageId)) {
    if (!image) return;
    previous = image->getAlphaMod();
    image->setAlphaMod(a);
}

Widget::PIMPL::AlphaScope::~AlphaScope() {
    if (image) image->setAlphaMod(previous);
}

// The font object carries position and alpha itself and may serve many widgets, so both are set
// anew for each draw. The caller must pass a font that exists.
void Widget::PIMPL::drawText(Font* font, const String& text, float x, float y, int cursor, int cursorIndex, uint8_t a,
                             int screenId) {
    AlphaScope scope(font->getImage(), a);
    font->setPosition({x, PH_NONE}, {y, PH_NONE});
    font->render(text, cursor, cursorIndex, screenId);
}

// Returns false when there is no sprite to draw. The position is set at each draw because another
// widget may show the same sprite elsewhere.
bool Widget::PIMPL::drawSprite(const skinProperties& s, float x, float y, uint8_t a, int screenId) {
    Sprite* sprite = s.bgSprite > 0 ? Main::Instance()->ISpriteMgr()->get(s.bgSprite) : nullptr;
    if (!sprite) return false;
    AlphaScope scope(sprite->getImage(), a);
    // Selecting the current animation again would restart it every frame.
    if (sprite->getAnimCurrent() != s.bgSpriteAnim) sprite->selectAnim(s.bgSpriteAnim);
    sprite->setPosition(x, y, 0);
    sprite->render(screenId);
    return true;
}

bool Widget::PIMPL::drawImage(const skinProperties& s, const SDL_FRect& dst, uint8_t a, int screenId) {
    Image* image = s.bgImage > 0 ? Main::Instance()->IImageMgr()->get(s.bgImage) : nullptr;
    if (!image) return false;
    AlphaScope scope(s.bgImage, a);
    // The image gets a copy, so the caller's rectangle stays as it was whatever render() does with
    // it.
    SDL_FRect target = dst;
    image->render(screenId, nullptr, &target);
    return true;
}

// The ID is written in hexadecimal: prefix Item and ID 0x1f give Item1f. The result is cut to 63
// characters.
String Widget::PIMPL::idText(const char* prefix, uint32_t id) {
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%s%x", prefix, id);
    return String(buffer);
}

// bg must hold one colour per state, or be null to leave the backgrounds alone; the border colour
// is the same for all states.
void Widget::PIMPL::setSkinColours(const uint8_t (*bg)[3], uint8_t br, uint8_t bgc, uint8_t bb, uint8_t ba) {
    for (int i = 0; i < kStates; ++i) {
        skinProperties& s = skins[i];
        if (bg) {
            s.bgR = bg[i][0];
            s.bgG = bg[i][1];
            s.bgB = bg[i][2];
        }
        s.borderR = br;
        s.borderG = bgc;
        s.borderB = bb;
        s.borderA = ba;
    }
}

// Counts whole lines only: a text height of 100 with margins of 5 above and below and a line
// height of 13 gives 90 / 13 = 6. Margins larger than the text area give 0, not a negative count.
void Widget::PIMPL::lineMetrics(int32_t& lineHeight, int32_t& fit) const {
    Font* font = fontOf(skin());
    lineHeight = font ? font->getHeight() : 0;
    // Without a font (or one without height) nothing fits: no division by zero.
    fit = lineHeight > 0 ? SDL_max(0, (textHeight - marginTop - marginBottom) / lineHeight) : 0;
}

// Limits drawing to the widget less its margins for as long as the object lives. The clip
// rectangle in force before is saved first, so that scopes can nest; the screen must not be null.
Widget::PIMPL::TextAreaClip::TextAreaClip(Screen* s, const PIMPL& p)
    : area{p.textScreenX + p.marginLeft, p.textScreenY + p.marginTop, p.width - p.marginLeft - p.marginRight,
           p.height - p.marginTop - p.marginBottom},
      screen(s),
      clipped(s->getClipRect(&saved)) {
    screen->setClipRect(&area);
}

// When no clip was set before, null is passed instead of the saved rectangle, which would hold
// nothing useful.
Widget::PIMPL::TextAreaClip::~TextAreaClip() { screen->setClipRect(clipped ? &saved : nullptr); }

// ---- Construction ----------------------------------------------------------------------------------

Widget::Widget(unsigned int id, const String& name, Panel* parent) : pImpl(new (std::nothrow) PIMPL(this, parent)) {
    if (!pImpl) Internal::fatalError("Out of memory for Widget allocation.");
    pImpl->id = id;
    pImpl->name = name;
    // With a parent this reads the panel's frame, so the frame has to exist before a child is
    // made.
    pImpl->updateRenderCoords();
}

// The queue is purged before the private part goes, since events still waiting there point into
// it.
Widget::~Widget() {
    const PIMPL* self = pImpl;
    PIMPL::dropQueuedEvents(&self, 1);
    delete pImpl;
}

// ---- Visibility ------------------------------------------------------------------------------------

int Widget::status() const {
    // One read: a console's print asks from other threads.
    const int32_t s = pImpl->status;
    // A widget in the middle of a fade counts as shown, so it goes on being updated and drawn
    // until the fade ends.
    return s == PIMPL::kHiding || s == PIMPL::kShowing ? PIMPL::kShown : s;
}

// Does nothing for a widget that counts as shown, and that includes one fading out. With WF_FADING
// it starts at alpha 0, and fadeStart 0 lets the first update() start the clock, so time spent
// before that is not counted.
int Widget::show() {
    PIMPL& p = *pImpl;
    if (status() == PIMPL::kShown) return 0;
    if (p.has(WF_FADING)) {
        p.status = PIMPL::kShowing;
        p.fadeAlpha = 0;
        p.fadeStart = 0;
    } else {
        p.status = PIMPL::kShown;
        p.fadeAlpha = p.alpha;
    }
    // A modal or ephemeral panel comes to the front when its frame is shown.
    if (!p.parent && (p.id & 0xFF000000u) == 0x42000000u) {
        // The panel is looked up by ID and its frame compared with this widget, because a
        // parentless widget made elsewhere could bear an ID from the same range.
        GUIMgr* gui = Main::Instance()->IGUIMgr();
        Panel* panel = gui ? gui->getPanel(static_cast<int>(p.id)) : nullptr;
        if (panel && panel->baseWidget() == this) {
            const int type = panel->type(-1, 0);
            if (type == PT_MODAL || type == PT_EPHEMERAL) gui->setPanelFocus(static_cast<int>(p.id));
        }
    }
    return 0;
}

// Returns -1 while a fade in either direction is running, and the caller has to try again later,
// as Panel::update() does. With WF_FADING the status becomes hidden only when update() has
// finished the fade; a disabled widget is hidden at once.
int Widget::hide() {
    PIMPL& p = *pImpl;
    if (status() == PIMPL::kHidden) return 0;
    if (p.has(WF_FADING) && p.status != PIMPL::kDisabled) {
        if (p.fading()) return -1;
        p.status = PIMPL::kHiding;
        p.fadeAlpha = p.alpha;
        p.fadeStart = 0;
    } else {
        p.status = PIMPL::kHidden;
    }
    return 0;
}

// Takes effect at once and ends a running fade. While disabled, setText() and setValue() do
// nothing and still return 0.
int Widget::disable() {
    pImpl->status = PIMPL::kDisabled;
    return 0;
}

int Widget::getID() const { return static_cast<int>(pImpl->id); }

const String& Widget::getName() const { return pImpl->name; }

// ---- Geometry --------------------------------------------------------------------------------------

int Widget::setSize(int width, int height) {
    // The minimum of 8 is applied first and the container's limit last, so a smaller container
    // wins. The position is not worked out again, so an aligned widget needs setPosition() after a
    // change of size.
    PIMPL& p = *pImpl;
    if (width < 8) width = 8;
    if (height < 8) height = 8;
    // A frame or a detached widget keeps its size during a fade; an attached child may still
    // change.
    if ((!p.parent || p.has(WF_DETACH)) && p.fading()) return -1;
    int cw = 0, ch = 0;
    p.containerSize(cw, ch);
    if (width > cw) width = cw;
    if (height > ch) height = ch;
    p.width = width;
    p.height = height;
    return 0;
}

int Widget::getWidth() const { return pImpl->width; }
int Widget::getHeight() const { return pImpl->height; }

// The position as asked is kept for the getters, while x and y hold the pixels resolved from it.
// The current size enters into the result, so the size should be set first.
int Widget::setPosition(const Position& x, const Position& y) {
    PIMPL& p = *pImpl;
    p.posX = x;
    p.posY = y;
    int cw = 0, ch = 0;
    p.containerSize(cw, ch);
    p.resolve(x, y, p.width, p.height, cw, ch, p.x, p.y);
    p.updateRenderCoords();
    return 0;
}

Position Widget::getPositionX() const { return pImpl->posX; }
Position Widget::getPositionY() const { return pImpl->posY; }

int Widget::setMargin(int top, int right, int bottom, int left) {
    PIMPL& p = *pImpl;
    p.marginTop = top;
    p.marginRight = right;
    p.marginBottom = bottom;
    p.marginLeft = left;
    return 0;
}

// A null pointer skips that margin.
int Widget::getMargin(int* top, int* right, int* bottom, int* left) const {
    const PIMPL& p = *pImpl;
    if (top) *top = p.marginTop;
    if (right) *right = p.marginRight;
    if (bottom) *bottom = p.marginBottom;
    if (left) *left = p.marginLeft;
    return 0;
}

// ---- Look ------------------------------------------------------------------------------------------

int Widget::setFont(int fontId, int state) {
    // The font must exist when it is set. The text keeps its measured size until setText()
    // receives a different text, so the font is best set before the text.
    if (!Main::Instance()->IFontMgr()->get(fontId)) return -1791;
    forStates(*pImpl, state, [&](PIMPL::skinProperties& s) { s.font = fontId; });
    return 0;
}

// For these getters -1 means the skin of the current state, while for the setters it means all
// five skins.
#define ORV_SKIN_GETTER(state, field)                                                \
    if (state < -1 || state >= PIMPL::kStates) return -511;                          \
    return (state == -1 ? pImpl->skin() : pImpl->skins[state]).field

int Widget::getFont(int state) const { ORV_SKIN_GETTER(state, font); }

// The width is capped at half the shorter side as it is now: a 60 by 21 widget takes at most 10. A
// later change of size does not adjust it.
int Widget::setBorderWidth(int width, int state) {
    if (width < 0) return -511;
    const int w = SDL_min(width, SDL_min(pImpl->width / 2, pImpl->height / 2));
    forStates(*pImpl, state, [&](PIMPL::skinProperties& s) { s.borderWidth = w; });
    return 0;
}

int Widget::getBorderWidth(int state) const { ORV_SKIN_GETTER(state, borderWidth); }

int Widget::setBorderCorner(int radius, int state) {
    if (radius < 0) return -511;
    forStates(*pImpl, state, [&](PIMPL::skinProperties& s) { s.borderCorner = radius; });
    return 0;
}

int Widget::getBorderCorner(int state) const { ORV_SKIN_GETTER(state, borderCorner); }

int Widget::getBgImage(int state) const { ORV_SKIN_GETTER(state, bgImage); }

#undef ORV_SKIN_GETTER

// An invalid state changes nothing and still returns 0, unlike in the getter, which reports -511.
int Widget::setBorderColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a, int state) {
    forStates(*pImpl, state, [&](PIMPL::skinProperties& s) {
        s.borderR = r;
        s.borderG = g;
        s.borderB = b;
        s.borderA = a;
    });
    return 0;
}

int Widget::getBorderColor(unsigned char* r, unsigned char* g, unsigned char* b, unsigned char* a, int state) const {
    if (state < -1 || state >= PIMPL::kStates) return -511;
    const PIMPL::skinProperties& s = state == -1 ? pImpl->skin() : pImpl->skins[state];
    if (r) *r = s.borderR;
    if (g) *g = s.borderG;
    if (b) *b = s.borderB;
    if (a) *a = s.borderA;
    return 0;
}

int Widget::setBgColor(unsigned char r, unsigned char g, unsigned char b, int state) {
    forStates(*pImpl, state, [&](PIMPL::skinProperties& s) {
        s.bgR = r;
        s.bgG = g;
        s.bgB = b;
    });
    return 0;
}

int Widget::getBgColor(unsigned char* r, unsigned char* g, unsigned char* b, int state) const {
    if (state < -1 || state >= PIMPL::kStates) return -511;
    const PIMPL::skinProperties& s = state == -1 ? pImpl->skin() : pImpl->skins[state];
    if (r) *r = s.bgR;
    if (g) *g = s.bgG;
    if (b) *b = s.bgB;
    return 0;
}

namespace {

// Unless WF_BGFIT the widget and its text area take the background's size.
void fitTo(Widget::PIMPL& p, int w, int h) {
    // The text area follows only along an axis where the widget's size really changes; where it
    // already matches, the measured text size stays.
    if (p.has(WF_BGFIT)) return;
    if (p.width != w) p.width = p.textWidth = w;
    if (p.height != h) p.height = p.textHeight = h;
}

// The skin drops what it shows for a new background, except the very resource it is given again,
// which it keeps (and keeps owning) instead of closing what it is about to show.
bool dropOldBackground(Widget::PIMPL::skinProperties& s, int imageId, int spriteId) {
    // Setting image 12 on a skin that owns image 12 must not close it first, or the ID about to be
    // shown would be gone.
    const bool keptOwned = s.ownsResource > 0 && ((imageId > 0 && s.bgImage == imageId) ||
                                                  (spriteId > 0 && s.bgSprite == spriteId));
    if (keptOwned) {
        s.ownsResource = -1;  // nothing is closed below
        s.bgImage = -1;
        s.bgSprite = -1;
    } else {
        s.closeBgImage();
        s.closeBgSprite();
    }
    return keptOwned;
}

}  // namespace

// On success the skin takes over the image and closes it later; on failure it stays the caller's
// to close. State -1 is refused, so that one call makes one owner.
int Widget::setBgImage(int imageId, int state) {
    PIMPL& p = *pImpl;
    if (state == -1 || !PIMPL::validState(state)) return -511;
    Image* image = Main::Instance()->IImageMgr()->get(imageId);
    if (!image) return -1791;
    PIMPL::skinProperties& s = p.skins[state];
    dropOldBackground(s, imageId, -1);
    s.borderA = 0;
    s.bgImage = imageId;
    s.ownsResource = 1;
    fitTo(p, image->getWidth(), image->getHeight());
    // The widget takes over the image's alpha here, so a setAlphaMod() meant to last has to come
    // after this call.
    setAlphaMod(static_cast<unsigned char>(SDL_clamp(image->getAlphaMod(), 0, 255)));
    // Companion states show the same image without owning it.
    static const int companions[5][2] = {{1, 4}, {-1, -1}, {3, -1}, {-1, -1}, {-1, -1}};
    // The normal image (0) also serves hovered (1) and deactivated (4), the pressed one (2) also
    // serves action (3); -1 only fills the table. A companion that has a background already is
    // left alone.
    for (int c : companions[state]) {
        if (c < 0) continue;
        PIMPL::skinProperties& k = p.skins[c];
        if (k.bgImage != -1 || k.bgSprite != -1) continue;
        k.bgImage = imageId;
        k.borderA = 0;
        fitTo(p, image->getWidth(), image->getHeight());
    }
    return 0;
}

int Widget::setBgImage(int archiveId, const String& name, int state) {
    if (name.empty()) return -511;
    if (state == -1 || !PIMPL::validState(state)) return -511;
    ImageMgr* images = Main::Instance()->IImageMgr();
    const int loaded = images->load(archiveId, name);
    if (loaded < 0) return loaded;
    const int result = setBgImage(loaded, state);
    // setBgImage() takes ownership only when it succeeds, so a refused image has to be closed
    // here.
    if (result < 0) images->close(loaded);
    return result;
}

// Arguments are judged before the archive is opened, each fault with a code of its own. The
// archive is needed only for the load and is closed whatever the outcome.
int Widget::setBgImage(const String& archiveFile, const String& name, int state) {
    if (archiveFile.empty()) return -511;
    if (name.empty()) return -510;
    if (state == -1) return -509;
    if (!PIMPL::validState(state)) return -511;
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    const int archive = archives->load(archiveFile, nullptr, 0);
    if (archive < 0) return archive;
    const int result = setBgImage(archive, name, state);
    archives->close(archive);
    return result;
}

// A state out of range changes nothing and returns 0; a missing sprite gives -255 and an unknown
// animation -254. On success the skin of the given state owns the sprite.
int Widget::setBgSprite(int spriteId, int state, int anim) {
    PIMPL& p = *pImpl;
    if (state < -1 || state >= PIMPL::kStates) return 0;
    Sprite* sprite = Main::Instance()->ISpriteMgr()->get(spriteId);
    if (!sprite) return -255;
    if (!sprite->selectAnim(anim)) return -254;
    if (Image* image = Main::Instance()->IImageMgr()->get(sprite->getImage()))
        setAlphaMod(static_cast<unsigned char>(SDL_clamp(image->getAlphaMod(), 0, 255)));
    int frameW = 0, frameH = 0;
    // Gives one skin the sprite with one animation. A skin that already owned this very sprite
    // goes on owning it, even where the call would only lend it. The animation must be selected
    // beforehand, since the frame size is read from the sprite.
    auto take = [&](int s, int index, bool owns) {
        PIMPL::skinProperties& k = p.skins[s];
        const bool kept = dropOldBackground(k, -1, spriteId);
        k.borderA = 0;
        k.bgSprite = spriteId;
        k.bgSpriteAnim = index;
        k.ownsResource = owns || kept ? 1 : -1;
        sprite->getOffset(&frameW, &frameH);
        fitTo(p, frameW, frameH);
    };
    if (state == -1) {
        // State -1 spreads consecutive animations over the states and makes only the normal one
        // the owner. With anim 2 on a sprite whose animations are 0 to 3, normal gets 2 and
        // hovered gets 3; animation 4 cannot be selected, index stays there, and the other states
        // keep their backgrounds.
        int index = anim;
        for (int s = 0; s < PIMPL::kStates; ++s) {
            if (!sprite->selectAnim(index)) continue;
            take(s, index, s == 0);
            ++index;
        }
    } else {
        take(state, anim, true);
    }
    return 0;
}

int Widget::setBgSprite(int archiveId, const String& name, int state, int anim) {
    if (name.empty()) return -511;
    // Tested before loading because the ID overload answers a bad state with 0, and the check
    // below would then not close the loaded sprite.
    if (state < -1 || state >= PIMPL::kStates) return 0;
    SpriteMgr* sprites = Main::Instance()->ISpriteMgr();
    const int loaded = sprites->load(archiveId, name);
    if (loaded < 0) return loaded;
    const int result = setBgSprite(loaded, state, anim);
    if (result < 0) sprites->close(loaded);
    return result;
}

int Widget::setBgSprite(const String& archiveFile, const String& name, int state, int anim) {
    if (archiveFile.empty()) return -511;
    if (name.empty()) return -510;
    // Leaves before the archive is opened, with the same 0 as the other overloads give for such a
    // state.
    if (state < -1 || state >= PIMPL::kStates) return 0;
    ArchiveMgr* archives = Main::Instance()->IArchiveMgr();
    const int archive = archives->load(archiveFile, nullptr, 0);
    if (archive < 0) return archive;
    const int result = setBgSprite(archive, name, state, anim);
    archives->close(archive);
    return result;
}

// Unlike the other skin getters it refuses -1, so a state must be named.
int Widget::getBgSprite(int state, int* anim) const {
    if (!PIMPL::validState(state)) return -511;
    const PIMPL::skinProperties& s = pImpl->skins[state];
    if (anim) *anim = s.bgSpriteAnim;
    return s.bgSprite;
}

// fadeAlpha is set too, so the new value shows without waiting for an update. During a fade the
// next update() works fadeAlpha out again from the new alpha.
int Widget::setAlphaMod(unsigned char alpha) {
    pImpl->alpha = alpha;
    pImpl->fadeAlpha = alpha;
    return 0;
}

unsigned char Widget::getAlphaMod() const { return pImpl->alpha; }

// ---- Behaviour -------------------------------------------------------------------------------------

int Widget::setFeatures(unsigned int bits, bool on) {
    if (on)
        pImpl->features |= bits;
    else
        pImpl->features &= ~bits;
    return 1;
}

unsigned int Widget::getFeatures() const { return pImpl->features; }

int Widget::setState(int state) {
    if (!PIMPL::validState(state)) return -511;
    pImpl->state = state;
    return 0;
}

unsigned int Widget::getKey() const { return pImpl->key; }

// One state at a time; -1 is refused, and so is the deactivated state.
int Widget::setFunction(WidgetCallback callback, void* data1, void* data2, int state) {
    if (!PIMPL::validState(state) || state == WS_DEACTIVATED) return -511;
    PIMPL::skinProperties& s = pImpl->skins[state];
    s.callback = callback;
    s.callbackData1 = data1;
    s.callbackData2 = data2;
    return 0;
}

// Measures only a text that differs from the present one, with the font of the current state. The
// same text given again is merely placed anew, which is how it is aligned after a change of size.
// Without a font the old measurements stay.
int Widget::setText(const String& text, const Position& x, const Position& y) {
    PIMPL& p = *pImpl;
    if (p.status == PIMPL::kDisabled) return 0;
    p.textPosX = x;
    p.textPosY = y;
    if (text != p.text) {
        if (Font* font = p.fontOf(p.skin())) {
            p.textWidth = SDL_max(font->getWidth(text, -1), 0);
            p.textHeight = font->getHeight();
        }
    }
    p.resolve(x, y, p.textWidth, p.textHeight, p.width, p.height, p.textX, p.textY);
    p.text = text;
    p.updateRenderCoords();
    return 0;
}

int Widget::getText(String& out, int) const {
    out = pImpl->text;
    return 0;
}

// Keeps the value within 0 and the range: with a range of 100, 150 becomes 100 and -5 becomes 0.
int Widget::setValue(int value) {
    PIMPL& p = *pImpl;
    if (p.status == PIMPL::kDisabled) return 0;
    p.value = SDL_clamp(value, 0, p.range);
    return 0;
}

int Widget::getValue() const { return pImpl->value; }

// The range is never below 1, and a value beyond the new range is pulled down to it.
int Widget::setRange(int range) {
    PIMPL& p = *pImpl;
    p.range = range <= 0 ? 1 : range;
    if (p.value > p.range) p.value = p.range;
    return 0;
}

int Widget::getRange() const { return pImpl->range; }

// The operations a kind supports override these.
int Widget::setThumbSize(int) { return -1; }
int Widget::appendText(const String&) { return -1; }
// -1 means that the kind has no lines at all, as opposed to 0 for an empty one.
int Widget::getLineCount() const { return -1; }
String Widget::getLine(int) const { return String(); }
int Widget::appendLine(const String&) { return -1; }
int Widget::setLine(int, const String&) { return -1; }
int Widget::insertLine(int, const String&) { return -1; }
int Widget::removeLine(int) { return -1; }
int Widget::addItem(const String&) { return -1; }
int Widget::insertItem(int, const String&) { return -1; }
int Widget::removeItem(int) { return -1; }
int Widget::clearItems() { return -1; }
int Widget::selectItem(int) { return -1; }
int Widget::getSelectedItem(String*) const { return -1; }
int Widget::setKey(unsigned int) { return -1; }
int Widget::getValueGroup(int) { return -1; }
int Widget::setScroll(int, int) { return -1; }
int Widget::getScroll(int*, int*) const { return -1; }
int Widget::getVisibleItems(int*, int*) const { return -1; }
int Widget::setGroup(int) { return -1; }
int Widget::getGroup() const { return -1; }

// Flag 0 prints a heading and indents the rest; a panel listing its children passes 1 to leave
// both out.
int Widget::info(int flag) {
    const PIMPL& p = *pImpl;
    Log* log = defaultLog();
    if (!log) return 1;
    if (flag == 0) {
        log->msg(LL_INFO, "\n");
        log->msg(LL_INFO, "- Widget id %#6x '%s':\n", p.id, p.name.c_str());
        log->pushIndent(2);
    }
    char features[160] = "";
    for (unsigned int i = 0; i < kCommonFeatures; ++i)
        if (p.features & (WF_FADING << i)) strncat(features, kFeatureWords[i], sizeof(features) - strlen(features) - 1);
    log->msg(LL_INFO, "Status: %s - State: %s - Features: %s\n", statusWord(p.status), stateWord(p.state),
             features[0] ? features : "none");
    // A long text is cut to fit the buffer, which may also lose the position and size printed
    // after it.
    char text[128] = "";
    if (!p.text.empty())
        snprintf(text, sizeof(text), " - Text '%s' at (%d,%d) with %dx%d", p.text.c_str(), p.textX, p.textY,
                 p.textWidth, p.textHeight);
    log->msg(LL_INFO, "Located at (%d,%d) with %dx%d%s\n", p.x, p.y, p.width, p.height, text);
    if (flag == 0) log->popIndent();
    return 1;
}

// ---- Input -----------------------------------------------------------------------------------------

int Widget::update(SDL_Event* event, int dragAllowed) {
    // Returns -1 when the widget is not shown, else WU_ bits telling the panel whether the cursor
    // is inside, the widget was pressed, is being dragged or takes no events. dragAllowed only
    // governs the start of a drag; one already running goes on without it.
    PIMPL& p = *pImpl;
    if (status() != PIMPL::kShown) return -1;
    int result = 0;
    Main* kit = Main::Instance();

    if (p.fading()) {
        const uint64_t now = kit->ITimer()->getTicksNow();
        // The fade begins with the first update that sees it, not with show() or hide().
        if (p.fadeStart == 0) p.fadeStart = now;
        p.fadeNow = now;
        const uint64_t d = p.fadeNow - p.fadeStart;
        const bool showing = p.status == PIMPL::kShowing;
        // When a fade-out ends here the widget is hidden from now on, though this call still runs
        // to its end.
        if (d > kFadeMs) {
            p.status = showing ? PIMPL::kShown : PIMPL::kHidden;
            p.fadeAlpha = p.alpha;
            p.fadeStart = 0;
        } else {
            // Linear in time: with alpha 200 and 125 ms gone, part is 200 * 125 / 500 = 50, so a
            // widget appearing has alpha 50 and one vanishing 150.
            const uint64_t part = p.alpha * d / kFadeMs;
            p.fadeAlpha = static_cast<uint8_t>(showing ? part : p.alpha - part);
        }
    }

    // The frame may have moved since the last update, and the hit test below needs the current
    // place.
    p.updateRenderCoords();
    CursorMgr* cursor = kit->ICursorMgr();
    const float cx = cursor->getX(), cy = cursor->getY();
    // The cursor position belongs to the window with the mouse focus: widgets of other windows
    // are not under it.
    Screen* own = p.containerScreen();
    const bool focused = own && cursor->getFocus() == own->getID();
    // The left and top edges belong to the widget, the right and bottom ones do not: at x 100 with
    // width 60 it covers 100 to 159, so neighbours do not share a pixel.
    const bool inside = focused && cx >= 0.0f && cy >= 0.0f && p.screenX <= cx && cx < p.screenX + p.width && p.screenY <= cy &&
                        cy < p.screenY + p.height;
    const bool neutral = event->type == GUI_NEUTRAL_EVENT_TYPE;
    const bool leftPress = event->type == SDL_EVENT_MOUSE_BUTTON_DOWN && event->button.button == SDL_BUTTON_LEFT;

    // False once a widget already pressed still has the cursor inside; such a widget takes only a
    // motion or another left press in the drag step below.
    bool byType = true;
    if (inside) {
        if (p.state == WS_DEACTIVATED) {
        } else if (neutral) {
            p.state = WS_NORMAL;
        } else if (p.state == WS_PRESSED) {
            result = WU_INSIDE;
            byType = false;
            if (event->type == SDL_EVENT_MOUSE_BUTTON_UP) {
                // While the shortcut key holds the widget down, releasing the mouse does not
                // activate it; that is left to the key.
                if (p.keyState != 2) p.state = WS_ACTIVE;
                p.dragging = 0;
            }
        } else {
            p.state = WS_HOVERED;
            result = WU_INSIDE;
        }
    } else if (p.state != WS_DEACTIVATED) {
        // Leaving the widget drops the press, so a release outside makes no click. A press held by
        // the shortcut key survives this, except when the neutral event comes.
        if (neutral)
            p.state = WS_NORMAL;
        else if (p.keyState != 2)
            p.state = WS_NORMAL;
    }

    const bool pressedMotionOrPress = !byType && (event->type == SDL_EVENT_MOUSE_MOTION || leftPress);
    if (byType || pressedMotionOrPress) {
        if (leftPress) {
            if (byType && p.state == WS_HOVERED) {
                p.state = WS_PRESSED;
                result |= WU_PRESSED;
            }
            // Stores the point where the widget was grabbed; the motions that follow are measured
            // from it.
            if (p.has(WF_DRAGDROP) && dragAllowed && inside && !p.dragging) {
                p.eventPosition(*event, p.dragX, p.dragY);
                p.dragging = 1;
                result |= WU_DRAGGED;
            }
        } else if (byType && event->type == SDL_EVENT_MOUSE_BUTTON_UP) {
            // Reached also when the cursor is outside, so a drag ends wherever the button is
            // released.
            p.dragging = 0;
        } else if (event->type == SDL_EVENT_MOUSE_MOTION && p.dragging && p.has(WF_DRAGDROP)) {
            result |= WU_DRAGGED;
            float ex = 0.0f, ey = 0.0f;
            p.eventPosition(*event, ex, ey);
            // Moves by the distance since the last event: x 100, grabbed at 50 with the pointer
            // now at 58, goes to 108. setPosition() applies the container limits, and from here on
            // the position is absolute, without its earlier alignment.
            const float nx = static_cast<float>(p.x) + (ex - p.dragX);
            const float ny = static_cast<float>(p.y) + (ey - p.dragY);
            setPosition({nx, PH_NONE}, {ny, PH_NONE});
            p.dragX = ex;
            p.dragY = ey;
        }
    }

    bool pushKeyActivation = true;
    // Comes after the drag step, so a widget without events can still be dragged although its
    // state falls back to normal each time.
    if (!p.has(WF_EVENTS)) {
        p.state = WS_NORMAL;
        result |= WU_NOEVENTS;
    } else if (p.state == WS_ACTIVE) {
        // Passing the mouse event makes pushEvent() add the motion that follows a click.
        p.pushEvent(EC_WIDGET_CLICK, event);
        pushKeyActivation = false;
    }
    // Set to -1 so that one key stroke gives one click. If a mouse click was sent in this same
    // update, the key's click waits for the next one.
    if (pushKeyActivation && p.keyState == 3) {
        p.keyState = -1;
        p.pushEvent(EC_WIDGET_CLICK, nullptr);
    }
    const bool engaged = p.state == WS_HOVERED || p.state == WS_PRESSED || p.state == WS_ACTIVE;
    // Sent at each update while the cursor or a key engages the widget, not only on entering.
    if (p.has(WF_MOUSEOVER_EVENT) && engaged) p.pushEvent(EC_WIDGET_MOUSEOVER, nullptr);
    if (p.has(WF_LOSTFOCUS_EVENT)) {
        // Sent once, on the step from an engaged state to normal; prevState is recorded only while
        // this feature is on.
        const bool wasEngaged = p.prevState == WS_HOVERED || p.prevState == WS_PRESSED || p.prevState == WS_ACTIVE;
        if (wasEngaged && p.state == WS_NORMAL) p.pushEvent(EC_WIDGET_LOSTFOCUS, nullptr);
        p.prevState = p.state;
    }
    return result;
}

// ---- Drawing ---------------------------------------------------------------------------------------

int Widget::render(int screenId, int alpha) {
    // Draws background, text and border in this order, each over the one before. Returns -1 when
    // nothing is drawn because the widget is not shown or its alpha is 0, which makes
    // Panel::render() skip the children too.
    PIMPL& p = *pImpl;
    if (status() != PIMPL::kShown) return -1;
    const uint8_t a = p.cappedAlpha(alpha);
    if (a == 0) return -1;
    Main* kit = Main::Instance();
    const PIMPL::skinProperties& s = p.skin();
    const float sx = static_cast<float>(p.screenX), sy = static_cast<float>(p.screenY);
    const float w = static_cast<float>(p.width), h = static_cast<float>(p.height);
    if (!p.has(WF_BGDISABLE)) {
        // A background sprite or image that no longer exists draws no background at all.
        if (s.bgSprite > 0)
            PIMPL::drawSprite(s, sx, sy, a, screenId);
        else if (s.bgImage <= 0)
            kit->IGFX()->rectFilledRound(sx, sy, sx + w, sy + h, static_cast<float>(s.borderCorner), s.bgR, s.bgG, s.bgB,
                                         a, screenId);
        else
            PIMPL::drawImage(s, SDL_FRect{sx, sy, w, h}, a, screenId);
    }
    if (!p.text.empty())
        if (Font* font = p.fontOf(s))
            PIMPL::drawText(font, p.text, static_cast<float>(p.textScreenX), static_cast<float>(p.textScreenY), 0, 0, a,
                            screenId);
    // borderA only switches the border on or off; the lines are drawn with the widget's own alpha.
    if (s.borderA != 0 && s.borderWidth > 0) {
        GFX* gfx = kit->IGFX();
        // A thick border is a set of nested outlines: width 2 on a 60 by 21 widget at 10,10 draws
        // from 10,10 to 70,31 and then from 11,11 to 69,30.
        for (int i = 0; i < s.borderWidth; ++i) {
            const float fi = static_cast<float>(i);
            gfx->rectRound(sx + fi, sy + fi, sx + w - fi, sy + h - fi, static_cast<float>(s.borderCorner), s.borderR,
                           s.borderG, s.borderB, a, screenId);
        }
    }
    return 0;
}

}  // namespace Orvalith
