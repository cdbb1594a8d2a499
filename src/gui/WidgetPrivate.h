#pragma once
#include <Orvalith/GUI.h>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_rect.h>

#include <atomic>

#include "core/ObjectModel.h"

namespace Orvalith {

class Font;
class Screen;

class Widget::PIMPL : public PIMPL_O {
public:
    static constexpr int kDisabled = 0;
    static constexpr int kHidden = 5;
    static constexpr int kShown = 9;
    static constexpr int kHiding = 1024;
    static constexpr int kShowing = 2048;
    static constexpr int kStates = 5;

    struct skinProperties {
        uint8_t bgR = 170, bgG = 170, bgB = 170;
        uint8_t borderR = 255, borderG = 255, borderB = 255, borderA = 255;
        int32_t borderWidth = 1;
        int32_t borderCorner = 0;
        int32_t bgImage = -1;
        int32_t bgSprite = -1;
        int32_t bgSpriteAnim = -1;
        int32_t ownsResource = -1;
        int32_t font = -1;
        WidgetCallback callback = nullptr;
        void* callbackData1 = nullptr;
        void* callbackData2 = nullptr;

        skinProperties() = default;
        skinProperties(const skinProperties&) = delete;
        skinProperties& operator=(const skinProperties&) = delete;
        ~skinProperties() {
            closeBgImage();
            closeBgSprite();
        }
        void closeBgImage();
        void closeBgSprite();
    };

    PIMPL(Widget* owner, Panel* parent);
    ~PIMPL() override;

    Widget* owner;
    int32_t version = 10;
    // Read by a console's print on any thread that logs, while the application thread shows,
    // hides and fades the widget.
    std::atomic<int32_t> status{kHidden};
    int32_t type = 0;
    uint32_t features = 0;
    int32_t state = WS_NORMAL;
    int32_t x = 0, y = 0;
    int32_t width = 15, height = 15;
    int32_t textX = 0, textY = 0;
    int32_t textWidth = 0, textHeight = 0;
    Position posX{0.0f, PH_CENTER}, posY{0.0f, PH_CENTER};
    Position textPosX{0.0f, PH_CENTER}, textPosY{0.0f, PH_CENTER};
    int32_t marginTop = 3, marginRight = 3, marginBottom = 3, marginLeft = 3;
    String text;
    uint8_t alpha = 255;
    uint32_t key = 0;
    int32_t value = 0;
    int32_t range = 0;
    skinProperties skins[kStates];
    int32_t keyState = -1;
    // The shortcut key went down on the widget and is held: letting it go activates the widget.
    bool shortcutHeld() const { return keyState == 2; }
    int32_t prevState = -1;
    Panel* parent;
    uint64_t fadeStart = 0, fadeNow = 0;
    int32_t dragging = 0;
    float dragX = 0.0f, dragY = 0.0f;
    int32_t screenX = 0, screenY = 0;
    int32_t textScreenX = 0, textScreenY = 0;
    uint8_t fadeAlpha = 255;

    bool has(uint32_t bit) const { return (features & bit) != 0; }
    bool fading() const { return status == kHiding || status == kShowing; }
    // The skin of the current state; state is kept inside 0..4 by every setter.
    skinProperties& skin() { return skins[state]; }
    const skinProperties& skin() const { return skins[state]; }
    static bool validState(int s) { return s >= 0 && s < kStates; }

    // The font of a state's skin, the built-in GUI font for -1; null when it does not exist.
    Font* fontOf(const skinProperties& s) const;
    // The screen the widget's container lies on, and the container's size (the parent's frame,
    // or the screen for a base widget or a detached child).
    int containerScreenId() const;
    Screen* containerScreen() const;
    void containerSize(int& w, int& h) const;
    // Resolves a position for an item of w x h inside a container of cw x ch.
    void resolve(const Position& px, const Position& py, int w, int h, int cw, int ch, int32_t& outX,
                 int32_t& outY) const;
    void updateRenderCoords();
    // The position of a mouse event in the logical coordinates of the cursor manager.
    void eventPosition(const SDL_Event& event, float& ex, float& ey) const;

    // Pushes the widget event; then, with a trigger, a clean motion event at its position.
    int pushEvent(int code, const SDL_Event* trigger);
    void checkKey(const SDL_Event* event);
    // The callback of the current state.
    void callStateCallback();
    // Whether text input is on for the window of the widget's screen.
    bool textInputActive() const;

    // Removes from SDL's queue every kit event pointing into one of these widgets.
    static void dropQueuedEvents(const PIMPL* const* widgets, size_t count);

    // Draws through a font or image with its alpha modulation set to a, putting back the value it
    // had.
    class AlphaScope {
    public:
        AlphaScope(int imageId, uint8_t a);
        ~AlphaScope();
        AlphaScope(const AlphaScope&) = delete;
        AlphaScope& operator=(const AlphaScope&) = delete;

    private:
        class Image* image;
        int previous = 255;
    };

    // a = fadeAlpha, capped by the low byte of alpha unless it is -1.
    uint8_t cappedAlpha(int alpha) const {
        if (alpha == -1) return fadeAlpha;
        const uint8_t cap = static_cast<uint8_t>(alpha & 0xFF);
        return fadeAlpha < cap ? fadeAlpha : cap;
    }
    // A skin's background sprite drawn at x, y in its own frame size, or its image stretched to the
    // rectangle; false when the sprite or image does not exist (nothing drawn).
    static bool drawSprite(const skinProperties& s, float x, float y, uint8_t a, int screenId);
    static bool drawImage(const skinProperties& s, const SDL_FRect& dst, uint8_t a, int screenId);
    // A kind's info: "\n", its header with ID and name, then the base lines and the kind's own
    // (written by extra) indented by 2; 1.
    template <class Extra>
    static int kindInfo(Widget& widget, int flag, const char* header, Extra extra) {
        Log* log = defaultLog();
        if (!log) return 1;
        log->msg(LL_INFO, "\n");
        log->msg(LL_INFO, header, widget.getID(), widget.getName().c_str());
        log->pushIndent(2);
        widget.Widget::info(flag);
        extra(log, *widget.impl());
        log->popIndent();
        return 1;
    }
    // A kind's default text or item: prefix followed by the ID in lower-case hexadecimal.
    static String idText(const char* prefix, uint32_t id);
    // Backgrounds per state of the button and the check box.
    static const uint8_t kButtonBackgrounds[kStates][3];
    // The button look shared by the kinds that take it: background per state and border colour.
    void setSkinColours(const uint8_t (*bg)[3], uint8_t br, uint8_t bgc, uint8_t bb, uint8_t ba);

    // The text box and list box: a line is the current state's font high (0 without a font), and
    // the whole lines that fit between the margins of the text area (0 without a line height).
    void lineMetrics(int32_t& lineHeight, int32_t& fit) const;
    // The screen's clip rectangle set to the widget's text area, and put back as it was.
    class TextAreaClip {
    public:
        TextAreaClip(Screen* screen, const PIMPL& p);
        ~TextAreaClip();
        TextAreaClip(const TextAreaClip&) = delete;
        TextAreaClip& operator=(const TextAreaClip&) = delete;
        SDL_Rect area;

    private:
        Screen* screen;
        SDL_Rect saved{0, 0, 0, 0};
        bool clipped;
    };

    // Draws a text with the font at an absolute position.
    static void drawText(Font* font, const String& text, float x, float y, int cursor, int cursorIndex,
                         uint8_t a, int screenId);
};

// The kinds' own parts (shared with the archive records, which store them).

class WidgetProgressBar::PIMPL : public PIMPL_B {
public:
    float cellWidth = 0.0f;
};

class WidgetCheckBox::PIMPL : public PIMPL_B {
public:
    int32_t group = 0;
};

class WidgetHSlider::PIMPL : public PIMPL_B {
public:
    explicit PIMPL(bool v) : vertical(v) {}
    bool vertical;
    float thumbWidth = 0.0f, thumbHeight = 0.0f, thumbX = 0.0f, thumbY = 0.0f, thumbSize = 0.0f;

    void calcSliderPosition(const Widget::PIMPL& p);
};

class WidgetTextBox::PIMPL : public PIMPL_B {
public:
    int32_t drawLine = 1, drawColumn = 1;
    int32_t line = 1, column = 1;  // 1-based; column counts bytes, length + 1 is the line's end
    int32_t cursorBlink = 0;
    int32_t lineHeight = 0;
    int32_t visibleLines = 0;
    int32_t scroll = 0;
    int32_t areaWidth = 0;
    int32_t cursorPixelX = 0;
    int32_t scrollPixelX = 0;
    vString lines;

    int count() const { return static_cast<int>(lines.size()); }
    String& current() { return lines[static_cast<size_t>(line - 1)]; }
    void calcVars(const Widget::PIMPL& p);
    // Line within the text, column within its line (operations from outside may have shortened it).
    void clampCursor();
    void follow();
    bool key(const Widget::PIMPL& p, const SDL_KeyboardEvent& event, bool& followCursor);
    void insertAtCursor(const char* text);
};

class WidgetListBox::PIMPL : public PIMPL_B {
public:
    int32_t lineHeight = 0;
    int32_t visibleItems = 0;
    int32_t scroll = 0;
    vString items;

    int count() const { return static_cast<int>(items.size()); }
    void calcVars(const Widget::PIMPL& p);
    // The view moves so that the selection shows.
    void follow(int selection) {
        if (scroll + visibleItems < selection)
            scroll = selection - visibleItems;
        else if (scroll >= selection)
            scroll = selection - 1;
    }
};

}  // namespace Orvalith
