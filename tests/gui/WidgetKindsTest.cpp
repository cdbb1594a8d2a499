// The simple widget kinds: their defaults and sizes from the font's own metrics, the check box's
// toggling and radio rule, the progress bar's cells, the sliders' geometry and clicks, and their
// pixels.
#include "support/GUIInput.h"

#include <Orvalith/Font.h>
#include <Orvalith/GUI.h>
#include <Orvalith/Image.h>

#include "gui/WidgetPrivate.h"

using namespace Orvalith;
using OrvalithTest::GUIInputTest;
using OrvalithTest::SeenEvent;

namespace {

// Builds widgets directly, without a panel, drives them through the fixture's event helpers and
// checks their values, states, posted events and drawn pixels. An input test places and shows a
// widget with showAt, moves the cursor, sends a click or key, then reads the value and takes the
// queued events. A pixel test clears the screen, renders and samples single points with
// expectColour. The screen is shared, so it is cleared before each new picture.
class WidgetKinds : public GUIInputTest {
protected:
    // Looks the font up by the id the GUI manager reports, so expected sizes are measured with the
    // same font as the widgets' text. The result can be null and has to be checked before use.
    Font* guiFont() { return kit->IFontMgr()->get(kit->IGUIMgr()->getFontWhiteAA()); }
    // PH_NONE makes the two numbers plain coordinates. Events are switched on here, so a test that
    // wants none must switch them off afterwards.
    static void showAt(Widget& w, int x, int y) {
        w.setPosition({static_cast<float>(x), PH_NONE}, {static_cast<float>(y), PH_NONE});
        w.setFeatures(WF_EVENTS, true);
        w.show();
    }
    // Alpha is not compared. The coordinates go into the failure message because one test samples
    // many points.
    void expectColour(int x, int y, Uint8 r, Uint8 g, Uint8 b) {
        const SDL_Color c = pixel(x, y);
        EXPECT_EQ(c.r, r) << x << "," << y;
        EXPECT_EQ(c.g, g) << x << "," << y;
        EXPECT_EQ(c.b, b) << x << "," << y;
    }
};

TEST_F(WidgetKinds, DefaultsFromTheFont) {
    Font* font = guiFont();
    ASSERT_NE(font, nullptr);
    String text;

    // The default text is the kind's name and the id in hexadecimal, and the label takes its size
    // from that text with no padding.
    WidgetLabel label(0x2a, "l", nullptr);
    EXPECT_EQ(label.impl()->type, WT_LABEL);
    ASSERT_EQ(label.getText(text, 0), 0);
    EXPECT_EQ(text, "Label_0x2a");
    EXPECT_EQ(label.getWidth(), font->getWidth("Label_0x2a", -1));
    EXPECT_EQ(label.getHeight(), font->getHeight());
    EXPECT_TRUE(label.getFeatures() & WF_BGDISABLE);
    // Starts at 1 so that a getter that writes nothing fails the check for 0.
    unsigned char a = 1;
    label.getBorderColor(nullptr, nullptr, nullptr, &a, WS_HOVERED);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(label.setText("Hi", {0, PH_CENTER}, {0, PH_CENTER}), 0);
    EXPECT_EQ(label.getWidth(), font->getWidth("Hi", -1));
    // On a disabled label setText still returns 0, but the width stays that of "Hi".
    label.disable();
    EXPECT_EQ(label.setText("Much longer", {0, PH_CENTER}, {0, PH_CENTER}), 0);
    EXPECT_EQ(label.getWidth(), font->getWidth("Hi", -1));

    WidgetButton button(0x1003, "b", nullptr);
    ASSERT_EQ(button.getText(text, 0), 0);
    EXPECT_EQ(text, "Button_0x1003");
    // The 6 extra pixels are 3 on each side of the text, which is why the text offset is 3 both
    // ways.
    EXPECT_EQ(button.getWidth(), font->getWidth("Button_0x1003", -1) + 6);
    EXPECT_EQ(button.getHeight(), font->getHeight() + 6);
    EXPECT_EQ(button.impl()->textX, 3);
    EXPECT_EQ(button.impl()->textY, 3);
    EXPECT_EQ(button.getBorderCorner(WS_DEACTIVATED), 2);
    unsigned char r = 0, g = 0, b = 0;
    button.getBgColor(&r, &g, &b, WS_PRESSED);
    EXPECT_EQ(r + g + b, 248 + 180 + 52);
    EXPECT_EQ(button.setKey(SDLK_B), 0);
    EXPECT_EQ(button.getKey(), static_cast<unsigned>(SDLK_B));

    WidgetImage image(3, "i", nullptr);
    EXPECT_EQ(image.setText("x", {0, PH_NONE}, {0, PH_NONE}), -1);
    EXPECT_EQ(image.impl()->type, WT_IMAGE);

    WidgetCheckBox box(4, "c", nullptr);
    EXPECT_EQ(box.getRange(), 1);
    EXPECT_EQ(box.getValue(), 0);
    EXPECT_EQ(box.getBorderWidth(WS_ACTIVE), 2);
    EXPECT_EQ(box.getGroup(), 0);

    WidgetProgressBar bar(5, "p", nullptr);
    // A range of 9 counts cells or positions, so slider values run from 0 to 8 and the sliders'
    // default of 4 is the middle one.
    EXPECT_EQ(bar.getRange(), 9);
    EXPECT_EQ(bar.setText("x", {0, PH_NONE}, {0, PH_NONE}), -1);

    WidgetHSlider h(6, "h", nullptr);
    WidgetVSlider v(7, "v", nullptr);
    int m[4] = {};
    h.getMargin(&m[0], &m[1], &m[2], &m[3]);
    // Packs the four margins into one decimal number: 3030 means 3, 0, 3, 0 for the horizontal
    // slider, and 303 means 0, 3, 0, 3 for the vertical one. The margins lie across the track, not
    // along it.
    EXPECT_EQ(m[0] * 1000 + m[1] * 100 + m[2] * 10 + m[3], 3030);
    v.getMargin(&m[0], &m[1], &m[2], &m[3]);
    EXPECT_EQ(m[0] * 1000 + m[1] * 100 + m[2] * 10 + m[3], 303);
    EXPECT_EQ(h.getWidth(), 100);
    EXPECT_EQ(v.getHeight(), 100);
    EXPECT_EQ(h.getValue(), 4);
    EXPECT_EQ(v.impl()->type, WT_VSLIDER);
    EXPECT_EQ(h.setText("x", {0, PH_NONE}, {0, PH_NONE}), -1);
}

TEST_F(WidgetKinds, CheckBoxToggles) {
    WidgetCheckBox box(0x21, "c", nullptr);
    box.setSize(20, 20);
    showAt(box, 10, 10);
    moveCursor(15, 15);
    // The event is read after the click: it sees the toggled value.
    for (int expected : {1, 0}) {
        // The box covers 10 to 29 both ways, so the click lands inside. Events are taken in each
        // round, so exactly one belongs to this click.
        ASSERT_TRUE(click(15, 15, {&box}));
        EXPECT_EQ(box.getValue(), expected);
        EXPECT_EQ(box.impl()->state, WS_HOVERED);
        const std::vector<SeenEvent> seen = takeWidgetEvents();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].code, EC_WIDGET_CLICK);
        EXPECT_EQ(seen[0].id, 0x21u);
        EXPECT_EQ(seen[0].value, expected);
    }

    // The shortcut toggles too and leaves the box normal.
    box.setKey(SDLK_SPACE);
    // Off the box, so only the shortcut can toggle it and the final state is normal, not hovered.
    moveCursor(200, 150);
    ASSERT_TRUE(send(keyDown(SDLK_SPACE), {&box}));
    ASSERT_TRUE(send(keyUp(SDLK_SPACE), {&box}));
    EXPECT_EQ(box.getValue(), 1);
    EXPECT_EQ(box.impl()->state, WS_NORMAL);
    tick({&box});
    const std::vector<SeenEvent> seen = takeWidgetEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value, 1);

    EXPECT_EQ(box.setValue(0), 0);
    EXPECT_EQ(box.getValue(), 0);
    // 7 is above the range of 1: the call succeeds and 1 is stored.
    EXPECT_EQ(box.setValue(7), 0);
    EXPECT_EQ(box.getValue(), 1);
}

// A radio button asks its panel to check it; without a panel a click leaves it unchecked.
TEST_F(WidgetKinds, RadioWithoutPanel) {
    WidgetCheckBox box(0x22, "r", nullptr);
    box.setSize(20, 20);
    showAt(box, 10, 10);
    // A negative group is accepted but reads back as 0, the group of a plain check box that
    // toggles.
    EXPECT_EQ(box.setGroup(-5), 0);
    EXPECT_EQ(box.getGroup(), 0);
    EXPECT_EQ(box.setGroup(2), 0);
    moveCursor(15, 15);
    // Press and release are sent separately so that lastResults holds the answer to the release,
    // which carries the radio request.
    ASSERT_TRUE(send(press(15, 15), {&box}));
    ASSERT_TRUE(send(release(15, 15), {&box}));
    EXPECT_EQ(lastResults[0], WU_INSIDE | WU_RADIO);
    EXPECT_EQ(box.getValue(), 0);
    // Even a direct setValue reports success and leaves the radio button unchecked when there is
    // no panel.
    EXPECT_EQ(box.setValue(1), 0);
    EXPECT_EQ(box.getValue(), 0);
    EXPECT_EQ(box.getValueGroup(2), 0);
    EXPECT_EQ(box.getValueGroup(0), 0);
}

TEST_F(WidgetKinds, ProgressBarCells) {
    WidgetProgressBar bar(0x23, "p", nullptr);
    ASSERT_EQ(bar.setSize(100, 20), 0);
    showAt(bar, 10, 10);
    ASSERT_EQ(bar.setValue(3), 0);
    // The cells are measured during an update, so a tick has to come between sizing and rendering.
    tick({&bar});
    EXPECT_EQ(bar.impl()->state, WS_NORMAL);
    clearScreen();
    ASSERT_EQ(bar.render(screenId, -1), 0);
    // The width of 100 less a margin of 3 on each side leaves 94 pixels for 9 cells, about 10.4
    // each. Sampling cell centres avoids rounding at the edges: cell 2 is read at x = 39 and is
    // filled, cell 3 at x = 49 and is empty.
    const float cell = 94.0f / 9.0f;
    for (int i = 0; i < 9; ++i) {
        const int x = 10 + 3 + static_cast<int>(cell * static_cast<float>(i) + cell / 2);
        SCOPED_TRACE(i);
        if (i < 3)
            expectColour(x, 20, 123, 235, 125);
        else
            expectColour(x, 20, 213, 213, 213);
    }
    expectColour(11, 11, 200, 200, 195);  // the margin shows the background
    bar.setState(WS_DEACTIVATED);
    // The update keeps the deactivated state instead of returning the bar to normal.
    tick({&bar});
    EXPECT_EQ(bar.impl()->state, WS_DEACTIVATED);
    clearScreen();
    ASSERT_EQ(bar.render(screenId, -1), 0);
    // x = 15 is inside the first cell, filled before, which is now grey.
    expectColour(15, 20, 189, 189, 189);

    // A filled-cell image sizes the bar to range cells of it.
    SDL_Surface* s = SDL_CreateSurface(7, 5, SDL_PIXELFORMAT_RGBA32);
    const int image = kit->IImageMgr()->loadFromSurface(s, "cell");
    SDL_DestroySurface(s);
    ASSERT_EQ(bar.setBgImage(image, WS_PRESSED), 0);
    ASSERT_EQ(bar.setRange(4), 0);
    // Four cells of 7 by 5 pixels plus the 3-pixel margins give 34 by 11, replacing the 100 by 20
    // set earlier.
    EXPECT_EQ(bar.getWidth(), 4 * 7 + 6);
    EXPECT_EQ(bar.getHeight(), 5 + 6);
}

// Cells thinner than a pixel (a huge range) are drawn as one filled and one empty run, at once and
// in the same places as the cells would be.
TEST_F(WidgetKinds, ProgressBarOfAHugeRange) {
    WidgetProgressBar bar(0x24, "huge", nullptr);
    ASSERT_EQ(bar.setSize(100, 20), 0);
    showAt(bar, 10, 10);
    ASSERT_EQ(bar.setRange(1 << 30), 0);
    // Half the range fills 47 of the 94 pixels, so the runs meet at x = 60. The samples at 33 and
    // 83 lie well to either side.
    ASSERT_EQ(bar.setValue(1 << 29), 0);
    tick({&bar});
    clearScreen();
    // One draw per cell would mean about a billion draws, so a generous limit of one second is
    // enough to tell the two ways apart.
    const Uint64 start = SDL_GetTicks();
    ASSERT_EQ(bar.render(screenId, -1), 0);
    EXPECT_LT(SDL_GetTicks() - start, 1000u);
    expectColour(10 + 3 + 20, 20, 123, 235, 125);
    expectColour(10 + 3 + 70, 20, 213, 213, 213);
}

TEST_F(WidgetKinds, SliderGeometry) {
    WidgetHSlider h(0x24, "h", nullptr);
    EXPECT_EQ(h.info(1), 1);
    // The thumb's length is the track divided by the range, 100 / 9 = 11, and its thickness is 15
    // less the two margins of 3. setThumbSize replaces only the length.
    EXPECT_NE(logText().find("Slider thumb size 11x9 - Range 9 - Value 4\n"), std::string::npos);
    EXPECT_EQ(h.setThumbSize(20), 0);
    EXPECT_EQ(h.info(1), 1);
    EXPECT_NE(logText().find("Slider thumb size 20x9 - Range 9 - Value 4\n"), std::string::npos);
    EXPECT_EQ(h.setThumbSize(-1), -511);
    EXPECT_NE(logText().find("- HSlider id 0x24 'h':"), std::string::npos);
    EXPECT_NE(logText().find("Margins (left 0 - right 0)"), std::string::npos);

    WidgetVSlider v(0x25, "v", nullptr);
    EXPECT_EQ(v.info(1), 1);
    EXPECT_NE(logText().find("- VSlider id 0x25 'v':"), std::string::npos);
    EXPECT_NE(logText().find("Margins (top 0 - down 0)"), std::string::npos);
    EXPECT_NE(logText().find("Slider thumb size 9x11 - Range 9 - Value 4\n"), std::string::npos);
}

// Clicks step beside the track and jump inside it, never leaving 0..range-1; a value of range
// set directly keeps the thumb inside the track.
TEST_F(WidgetKinds, SliderClicksAndThumb) {
    WidgetHSlider h(0x26, "h", nullptr);
    showAt(h, 20, 20);  // 100 x 15
    // The track now runs from x = 30 to 110, with 10 pixels of slider left at each end for step
    // clicks.
    ASSERT_EQ(h.setMargin(0, 10, 0, 10), 0);
    moveCursor(70, 27);
    struct Click {
        float x;
        int value;
    };
    // Starting from 4, x = 25 steps down to 3 and 2, and 115 steps up again. Inside, the value is
    // the offset times 9 / 80: 70 gives 4.5, cut to 4, and 110 gives 9, held at 8. The clicks at
    // 29 and the second 115 stay at the limits.
    const Click clicks[] = {{25, 3}, {25, 2}, {115, 3}, {115, 4}, {30, 0}, {29, 0}, {110, 8}, {115, 8}, {70, 4}};
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.x);
        moveCursor(c.x, 27);
        ASSERT_TRUE(click(c.x, 27, {&h}));
        EXPECT_EQ(h.getValue(), c.value);
        EXPECT_EQ(h.impl()->state, WS_HOVERED);
    }
    const std::vector<SeenEvent> events = takeWidgetEvents();
    // A click that leaves the value unchanged at a limit still posts its event.
    EXPECT_EQ(events.size(), sizeof(clicks) / sizeof(clicks[0]));

    ASSERT_EQ(h.setValue(9), 0);
    EXPECT_EQ(h.getValue(), 9);
    // The active colour paints the thumb and the normal colour the track, so two distinct colours
    // show where the thumb is.
    h.setBgColor(250, 10, 10, WS_ACTIVE);
    h.setBgColor(0, 0, 250, WS_NORMAL);
    moveCursor(300, 190);
    tick({&h});
    clearScreen();
    ASSERT_EQ(h.render(screenId, -1), 0);
    // The thumb is 8 pixels wide. Placed by value alone, 9 would start it at x = 110, past the
    // track; held inside, it covers about 102 to 110.
    const int thumb = static_cast<int>(80.0f / 9.0f);
    expectColour(20 + 90 - 2, 27, 250, 10, 10);  // the thumb ends at the track's end
    expectColour(20 + 90 - thumb + 1, 27, 250, 10, 10);
    expectColour(20 + 91, 27, 0, 0, 250);  // the right margin shows the track
    expectColour(20 + 90 - thumb - 2, 27, 0, 0, 250);
}

TEST_F(WidgetKinds, VerticalSliderClicks) {
    WidgetVSlider v(0x27, "v", nullptr);
    showAt(v, 20, 20);  // 15 x 100
    ASSERT_EQ(v.setMargin(10, 0, 10, 0), 0);
    const float x = 27;
    // The track runs from y = 30 to 110. From 4, a click above it steps to 3 and one below it back
    // to 4; 30 jumps to 0 and 110 to the last value, 8.
    const struct {
        float y;
        int value;
    } clicks[] = {{22, 3}, {118, 4}, {30, 0}, {110, 8}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.y);
        moveCursor(x, c.y);
        ASSERT_TRUE(click(x, c.y, {&v}));
        EXPECT_EQ(v.getValue(), c.value);
    }
}

TEST_F(WidgetKinds, CheckMarkPixels) {
    WidgetCheckBox box(0x28, "c", nullptr);
    box.setSize(20, 20);
    showAt(box, 10, 10);
    box.setBgColor(10, 20, 30, WS_NORMAL);
    box.setBgColor(240, 0, 0, WS_ACTIVE);
    clearScreen();
    ASSERT_EQ(box.render(screenId, -1), 0);
    expectColour(20, 20, 10, 20, 30);  // unchecked: the background
    box.setValue(1);
    clearScreen();
    ASSERT_EQ(box.render(screenId, -1), 0);
    expectColour(20, 20, 240, 0, 0);
    expectColour(10 + 2 + 2, 14, 240, 0, 0);       // inset by the border width plus 2
    // The mark starts at x = 14, so x = 13 still shows the background between border and mark.
    expectColour(10 + 2 + 1, 20, 10, 20, 30);
    expectColour(10, 10, 29, 82, 129);             // the border
}

// One picture of every kind in each state, for a person to look at.
TEST_F(WidgetKinds, PictureOfEveryKindInEachState) {
    WidgetLabel label(1, "l", nullptr);
    WidgetButton button(2, "b", nullptr);
    WidgetCheckBox box(3, "c", nullptr);
    WidgetProgressBar bar(4, "p", nullptr);
    WidgetHSlider h(5, "h", nullptr);
    WidgetVSlider v(6, "v", nullptr);
    WidgetTextBox text(7, "t", nullptr);
    WidgetListBox list(8, "s", nullptr);
    WidgetImage image(9, "i", nullptr);
    box.setSize(16, 16);
    box.setValue(1);
    bar.setSize(60, 14);
    bar.setValue(5);
    h.setSize(60, 15);
    v.setSize(15, 36);
    text.setSize(70, 36);
    text.setFeatures(WF_TEXTBOX_MULTILINE, true);
    text.appendLine("second");
    list.setSize(70, 36);
    list.addItem("two");
    SDL_Surface* s = SDL_CreateSurface(12, 12, SDL_PIXELFORMAT_RGBA32);
    SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGBA(s, 200, 60, 160, 255));
    ASSERT_EQ(image.setBgImage(kit->IImageMgr()->loadFromSurface(s, "pic"), WS_NORMAL), 0);
    SDL_DestroySurface(s);
    Widget* all[] = {&label, &button, &box, &bar, &h, &v, &text, &list, &image};
    // Five rows 39 pixels apart, the last starting at y = 158, fit a height of 200 with widgets up
    // to 36 high.
    ASSERT_TRUE(screen->setSize(760, 200));
    clearScreen(40, 40, 48);
    for (int state = 0; state < 5; ++state) {
        int x = 2;
        for (Widget* w : all) {
            showAt(*w, x, 2 + state * 39);
            w->setFeatures(WF_EVENTS, false);
            tick({w});  // the progress bar measures its cells
            // Set after the tick, because an update may choose the state itself, and right before
            // the render that should show it.
            w->setState(state);
            EXPECT_EQ(w->render(screenId, -1), 0);
            x += w->getWidth() + 4;
        }
    }
    // Read once after the loop, so one picture holds all the rows.
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    ASSERT_NE(shot, nullptr);
    const int picture = kit->IImageMgr()->loadFromSurface(shot, "kinds");
    SDL_DestroySurface(shot);
    ASSERT_GT(picture, 0);
    // Under the build tree, where the tests run.
    EXPECT_TRUE(kit->IImageMgr()->get(picture)->saveToPNG("widget-kinds.png"));
}

}  // namespace
