// The text box: line operations, editing keys, text input, the clipboard, scrolling that follows
// the cursor, clicks that place it, and drawing kept inside its text area.
#include "support/GUIInput.h"

#include <Orvalith/Font.h>
#include <Orvalith/GUI.h>

#include <utility>

#include "gui/WidgetPrivate.h"

using namespace Orvalith;
using OrvalithTest::GUIInputTest;

namespace {

// Drives a real WidgetTextBox with simulated input and checks its lines, cursor, scroll position
// and pixels. The tests place a box through make, hand it events through send, which leaves the
// update result in lastResults, and then read the box back. Cursor positions come from the box's
// printed dump as a line and a column, both counted from 1. The keys act only while the mouse
// cursor is over the box, so make leaves it there. Positions and sizes are derived from
// lineHeight, which SetUp reads from the white antialiased GUI font.
class TextBox : public GUIInputTest {
protected:
    // The base SetUp has to come first, because kit is used right after it. A missing font or a
    // height of zero ends the test here, as googletest skips the body after a fatal failure in
    // SetUp.
    void SetUp() override {
        GUIInputTest::SetUp();
        Font* font = kit->IFontMgr()->get(kit->IGUIMgr()->getFontWhiteAA());
        ASSERT_NE(font, nullptr);
        lineHeight = font->getHeight();
        ASSERT_GT(lineHeight, 0);
    }
    // A shown box at (10, 10), 200 wide, with room for four lines, the cursor over it.
    void make(WidgetTextBox& box, bool multiline, const std::vector<std::string>& lines) {
        box.setFeatures(WF_EVENTS, true);
        // Multiline has to be switched on before the lines are added: appendLine answers -1 on a
        // single-line box, and the loop below does not look at its result.
        box.setFeatures(WF_TEXTBOX_MULTILINE, multiline);
        // The 6 extra pixels are a margin of 3 above and 3 below the text, the same 3 the click
        // and drawing tests add to the box position, so exactly four lines fit.
        box.setSize(200, 4 * lineHeight + 6);
        box.setPosition({10, PH_NONE}, {10, PH_NONE});
        box.show();
        box.setText(lines.empty() ? "" : lines[0].c_str(), {0, PH_NONE}, {0, PH_NONE});
        for (size_t i = 1; i < lines.size(); ++i) box.appendLine(lines[i].c_str());
        // At y 12 the cursor is inside whatever the font's height, since the box starts at y 10
        // and is more than 6 pixels high.
        moveCursor(100, 12);
    }
    static std::vector<std::string> linesOf(const WidgetTextBox& box) {
        std::vector<std::string> out;
        // Line numbers start at 1 and include the count itself.
        for (int i = 1; i <= box.getLineCount(); ++i) out.push_back(box.getLine(i).c_str());
        return out;
    }
    // The cursor as the box's dump shows it.
    std::pair<int, int> cursorOf(WidgetTextBox& box) {
        box.info(1);
        const std::string text = logText();
        // Searching from the end finds the dump just written even if older ones are still in the
        // log. Without a match the result is (0, 0), which no expected position equals.
        const size_t at = text.rfind("Cursor (");
        int line = 0, column = 0;
        if (at != std::string::npos) sscanf(text.c_str() + at, "Cursor (%d,%d)", &line, &column);
        return {line, column};
    }
    int lineHeight = 0;
};

TEST_F(TextBox, EditingTable) {
    struct Case {
        const char* what;
        bool multiline, readOnly;
        std::vector<std::string> lines;
        std::vector<SDL_Keycode> keys;  // 0 stands for the text input below
        const char* typed;
        std::vector<std::string> expectLines;
        // The column counts bytes, so the end of a line of n bytes is column n + 1. For x followed
        // by the two bytes C3 A9 that is 3 + 1 = 4.
        int line, column;
    };
    const Case cases[] = {
        {"backspace joins", true, false, {"ab", "cd"}, {SDLK_DOWN, SDLK_HOME, SDLK_BACKSPACE}, "", {"abcd"}, 1, 3},
        {"return splits", true, false, {"abcd"}, {SDLK_END, SDLK_LEFT, SDLK_LEFT, SDLK_RETURN}, "", {"ab", "cd"}, 2, 1},
        {"keypad enter splits", true, false, {"ab"}, {SDLK_HOME, SDLK_KP_ENTER}, "", {"", "ab"}, 2, 1},
        {"delete at the very end", true, false, {"ab", "cd"}, {SDLK_DOWN, SDLK_END, SDLK_DELETE}, "", {"ab", "cd"}, 2, 3},
        {"delete joins the next line", true, false, {"ab", "cd"}, {SDLK_END, SDLK_DELETE}, "", {"abcd"}, 1, 3},
        {"delete in the line", true, false, {"abc"}, {SDLK_HOME, SDLK_RIGHT, SDLK_DELETE}, "", {"ac"}, 1, 2},
        {"typing advances by bytes", false, false, {"x"}, {SDLK_END, 0}, "\xC3\xA9", {"x\xC3\xA9"}, 1, 4},
        {"backspace removes a whole sequence", false, false, {"x"}, {SDLK_END, 0, SDLK_BACKSPACE}, "\xC3\xA9", {"x"}, 1, 2},
        {"arrows step over sequences", false, false, {"a\xC3\xA9z"}, {SDLK_END, SDLK_LEFT, SDLK_LEFT}, "", {"a\xC3\xA9z"}, 1, 2},
        {"delete removes a whole sequence", false, false, {"a\xC3\xA9z"}, {SDLK_HOME, SDLK_RIGHT, SDLK_DELETE}, "", {"az"}, 1, 2},
        {"single line: return does nothing", false, false, {"ab"}, {SDLK_END, SDLK_RETURN}, "", {"ab"}, 1, 3},
        {"up and down stay in the text", true, false, {"a", "bcd"}, {SDLK_UP, SDLK_DOWN, SDLK_DOWN, SDLK_END}, "", {"a", "bcd"}, 2, 4},
        {"read-only moves but does not edit", true, true, {"ab", "cd"}, {SDLK_DOWN, SDLK_END, SDLK_BACKSPACE, SDLK_DELETE, SDLK_RETURN, 0}, "x", {"ab", "cd"}, 2, 3},
        {"the column follows a shorter line", true, false, {"abcdef", "g"}, {SDLK_END, SDLK_DOWN, 0}, "!", {"abcdef", "g!"}, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WidgetTextBox box(0x61, "t", nullptr);
        make(box, c.multiline, c.lines);
        box.setFeatures(WF_TEXTBOX_READONLY, c.readOnly);
        for (SDL_Keycode key : c.keys) {
            ASSERT_TRUE(send(key ? keyDown(key) : textInput(c.typed), {&box}));
            // A key that changes nothing, such as Return in a single-line box or Backspace in a
            // read-only one, must still be reported as consumed.
            EXPECT_EQ(lastResults[0], WU_INSIDE | WU_CONSUMED);
        }
        EXPECT_EQ(linesOf(box), c.expectLines);
        EXPECT_EQ(cursorOf(box), std::make_pair(c.line, c.column));
        EXPECT_EQ(box.getValue(), c.line);
    }
}

TEST_F(TextBox, ClipboardCopyAndPaste) {
    WidgetTextBox box(0x62, "t", nullptr);
    make(box, false, {"abc"});
    holdMods(SDL_KMOD_LCTRL);
    ASSERT_TRUE(send(keyDown(SDLK_C), {&box}));
    // SDL returns an allocated copy, which the caller has to release with SDL_free.
    char* copied = SDL_GetClipboardText();
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied, "abc");
    SDL_free(copied);

    ASSERT_TRUE(SDL_SetClipboardText("x\ny"));
    // Home and Right put the cursor at column 2, so the three pasted bytes land between a and bc
    // and the cursor ends at 2 + 3 = 5. The line break counts as one of those bytes.
    ASSERT_TRUE(send(keyDown(SDLK_HOME), {&box}));
    ASSERT_TRUE(send(keyDown(SDLK_RIGHT), {&box}));
    ASSERT_TRUE(send(keyDown(SDLK_V), {&box}));
    EXPECT_EQ(linesOf(box), std::vector<std::string>{"ax\nybc"});  // pasted as it is, in the line
    EXPECT_EQ(cursorOf(box), std::make_pair(1, 5));

    // Without Ctrl the letters do nothing as keys; read-only does not even copy.
    holdMods(SDL_KMOD_NONE);
    ASSERT_TRUE(send(keyDown(SDLK_V), {&box}));
    EXPECT_EQ(box.getLine(1), "ax\nybc");
    holdMods(SDL_KMOD_RCTRL);
    box.setFeatures(WF_TEXTBOX_READONLY, true);
    // A marker text that differs from the box's own, so a copy made by the read-only box would
    // show.
    ASSERT_TRUE(SDL_SetClipboardText("kept"));
    ASSERT_TRUE(send(keyDown(SDLK_C), {&box}));
    copied = SDL_GetClipboardText();
    EXPECT_STREQ(copied, "kept");
    SDL_free(copied);
}

TEST_F(TextBox, ScrollFollowsTheCursor) {
    WidgetTextBox box(0x63, "t", nullptr);
    make(box, true, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    int visible = 0, scroll = -1;
    box.getVisibleItems(nullptr, &visible);
    ASSERT_EQ(visible, 4);
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(send(keyDown(SDLK_DOWN), {&box}));
    box.getScroll(nullptr, &scroll);
    EXPECT_EQ(scroll, 6);
    ASSERT_TRUE(send(keyDown(SDLK_PAGEUP), {&box}));
    box.getScroll(nullptr, &scroll);
    EXPECT_EQ(scroll, 0);
    EXPECT_EQ(box.getValue(), 10);
    ASSERT_TRUE(send(wheel(1), {&box}));
    box.getScroll(nullptr, &scroll);
    EXPECT_EQ(scroll, 0);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(send(wheel(-1), {&box}));
    box.getScroll(nullptr, &scroll);
    EXPECT_EQ(scroll, 6);
    ASSERT_TRUE(send(keyDown(SDLK_PAGEUP), {&box}));
    ASSERT_TRUE(send(keyDown(SDLK_UP), {&box}));  // the cursor moves: the view follows it
    box.getScroll(nullptr, &scroll);
    EXPECT_EQ(scroll, 5);
    ASSERT_TRUE(send(keyDown(SDLK_PAGEDOWN), {&box}));
    box.getScroll(nullptr, &scroll);
    EXPECT_EQ(scroll, 6);
    // An amount in the first argument is refused, while one in the second that reaches too far is
    // accepted and stops at the first line.
    EXPECT_EQ(box.setScroll(5, 0), -1);
    EXPECT_EQ(box.setScroll(0, -100), 0);
    box.getScroll(nullptr, &scroll);
    EXPECT_EQ(scroll, 0);

    // Keys act only while the cursor is over the box.
    moveCursor(300, 190);
    ASSERT_TRUE(send(keyDown(SDLK_HOME), {&box}));
    EXPECT_EQ(lastResults[0], 0);
    EXPECT_EQ(cursorOf(box).second, 1);
}

TEST_F(TextBox, ClicksPlaceTheCursor) {
    WidgetTextBox box(0x64, "t", nullptr);
    make(box, true, {"short", "a longer line", "x"});
    Font* font = kit->IFontMgr()->get(kit->IGUIMgr()->getFontWhiteAA());
    const float left = 10 + 3, top = 10 + 3;
    // Right of the end of line 1: its end.
    ASSERT_TRUE(click(left + 150, top + 2, {&box}));
    EXPECT_EQ(cursorOf(box), std::make_pair(1, 6));
    // On line 2, in the middle of its third character.
    const float x = left + static_cast<float>(font->getWidth("a longer line", 2)) + 2;
    moveCursor(x, top + static_cast<float>(lineHeight) + 2);
    ASSERT_TRUE(click(x, top + static_cast<float>(lineHeight) + 2, {&box}));
    EXPECT_EQ(cursorOf(box), std::make_pair(2, 3));
    // Below the last line: the last line.
    moveCursor(left + 1, top + 3.5f * static_cast<float>(lineHeight));
    ASSERT_TRUE(click(left + 1, top + 3.5f * static_cast<float>(lineHeight), {&box}));
    EXPECT_EQ(cursorOf(box), std::make_pair(3, 1));
}

TEST_F(TextBox, LineOperations) {
    WidgetTextBox single(0x65, "s", nullptr);
    String text;
    ASSERT_EQ(single.getText(text, 0), 0);
    EXPECT_EQ(text, "TextBox_0x65");
    EXPECT_EQ(single.appendLine("x"), -1);
    EXPECT_EQ(single.getLineCount(), 1);
    // A single-line box ignores the line number in getLine, setLine and removeLine, so 5, 9 and 3
    // all mean its one line. Adding a line is refused instead.
    EXPECT_EQ(single.getLine(5), "TextBox_0x65");
    EXPECT_EQ(single.insertLine(1, "x"), -1);
    EXPECT_EQ(single.setLine(9, "only"), 0);
    EXPECT_EQ(single.appendText("!"), 0);
    EXPECT_EQ(single.getLine(1), "only!");
    EXPECT_EQ(single.removeLine(3), 0);
    EXPECT_EQ(single.getLine(1), "");

    WidgetTextBox multi(0x66, "m", nullptr);
    multi.setFeatures(WF_TEXTBOX_MULTILINE, true);
    // On success appendLine returns the new line's number and insertLine returns 0. An insert past
    // the end appends, but 0 is refused, and setLine does not append either.
    EXPECT_EQ(multi.appendLine("b"), 2);
    EXPECT_EQ(multi.insertLine(1, "a"), 0);
    EXPECT_EQ(multi.insertLine(9, "c"), 0);
    EXPECT_EQ(multi.insertLine(0, "x"), -1);
    EXPECT_EQ(multi.setLine(5, "x"), -1);
    EXPECT_EQ(multi.setLine(3, "B"), 0);
    ASSERT_EQ(multi.getText(text, 0), 0);
    EXPECT_EQ(text, "a\nTextBox_0x66\nB\nc");
    EXPECT_EQ(multi.getRange(), 4);
    EXPECT_EQ(multi.removeLine(5), -1);
    // Three calls remove lines; the fourth only empties the last one, because the count does not
    // go below 1.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(multi.removeLine(1), 0);
    EXPECT_EQ(multi.getLineCount(), 1);
    EXPECT_EQ(multi.getLine(1), "");
    multi.disable();
    // A disabled box answers 0 rather than -1, so the result alone does not tell that nothing was
    // added.
    EXPECT_EQ(multi.appendLine("no"), 0);
    EXPECT_EQ(multi.getLineCount(), 1);
}

// The text stays inside the box's text area, and the screen's clipping is put back.
TEST_F(TextBox, DrawsOnlyInsideItsTextArea) {
    WidgetTextBox box(0x67, "t", nullptr);
    make(box, false, {"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"});
    // A width of 60 less 3 on each side leaves 54 pixels, x 13 to 66, far less than the text
    // needs.
    box.setSize(60, lineHeight + 6);
    // With a black background and no border, bright red values can come only from the text.
    box.setBgColor(0, 0, 0, -1);
    box.setBorderColor(0, 0, 0, 0, -1);
    tick({&box});
    clearScreen();
    ASSERT_EQ(box.render(screenId, -1), 0);
    EXPECT_FALSE(screen->isClipRectEnabled());
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    ASSERT_NE(shot, nullptr);
    int inside = 0, outside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            Uint8 r = 0, g = 0, b = 0, a = 0;
            SDL_ReadSurfacePixel(shot, x, y, &r, &g, &b, &a);
            if (r < 40) continue;
            const bool in = x >= 13 && x < 13 + 54 && y >= 13 && y < 13 + lineHeight;
            (in ? inside : outside)++;
        }
    SDL_DestroySurface(shot);
    // This proves that text was drawn at all; without it, a blank box would pass the check on the
    // outside.
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);

    // Clipping the application had is restored.
    SDL_Rect mine{1, 2, 30, 40};
    ASSERT_TRUE(screen->setClipRect(&mine));
    ASSERT_EQ(box.render(screenId, -1), 0);
    SDL_Rect now{};
    EXPECT_TRUE(screen->getClipRect(&now));
    EXPECT_EQ(now.w, 30);
    EXPECT_EQ(now.h, 40);
}

// A font that went away leaves nothing to measure: no division, and render says so.
TEST_F(TextBox, MissingFont) {
    WidgetTextBox box(0x68, "t", nullptr);
    make(box, true, {"a", "b"});
    const int black = kit->IGUIMgr()->getFontBlack();
    ASSERT_EQ(box.setFont(black, -1), 0);
    // Closed only after setFont, so that the box keeps an id that no longer leads to a font. The
    // resize that follows makes it work out its visible lines again.
    ASSERT_TRUE(kit->IFontMgr()->close(black));
    ASSERT_EQ(box.setSize(100, 50), 0);
    int visible = -1;
    box.getVisibleItems(nullptr, &visible);
    EXPECT_EQ(visible, 0);
    ASSERT_TRUE(send(keyDown(SDLK_DOWN), {&box}));
    EXPECT_EQ(box.getValue(), 2);
    EXPECT_EQ(box.render(screenId, -1), -1791);
    EXPECT_EQ(box.render(0x04000999, -1), -1791);
}

}  // namespace
