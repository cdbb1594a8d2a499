// The list box: item operations and the selection, keys and the wheel, clicks that push two events
// reading the new selection, and its drawing with the selection bar and font.
#include "support/GUIInput.h"

#include <Orvalith/Font.h>
#include <Orvalith/GUI.h>

#include <memory>

#include "gui/WidgetPrivate.h"

using namespace Orvalith;
using OrvalithTest::GUIInputTest;
using OrvalithTest::SeenEvent;

namespace {

std::vector<std::string> itemsOf(WidgetListBox& list) {
    std::vector<std::string> out;
    const int keep = list.getValue();
    for (int i = 1; i <= list.getRange(); ++i) {
        String item;
        list.selectItem(i);
        list.getSelectedItem(&item);
        out.push_back(item.c_str());
    }
    list.selectItem(keep);
    return out;
}

class ListBox : public GUIInputTest {
protected:
    void SetUp() override {
        GUIInputTest::SetUp();
        lineHeight = kit->IFontMgr()->get(kit->IGUIMgr()->getFontWhiteAA())->getHeight();
        ASSERT_GT(lineHeight, 0);
    }
    // A shown list at (10, 10) with room for five items, holding n numbered items.
    void make(WidgetListBox& list, int n) {
        list.setFeatures(WF_EVENTS, true);
        list.setSize(120, 5 * lineHeight + 6);
        list.setPosition({10, PH_NONE}, {10, PH_NONE});
        list.show();
        list.clearItems();
        for (int i = 1; i <= n; ++i) list.addItem(std::to_string(i).c_str());
        moveCursor(50, 12);
    }
    int scrollOf(const WidgetListBox& list) {
        int s = -1;
        list.getScroll(nullptr, &s);
        return s;
    }
    int lineHeight = 0;
};

TEST_F(ListBox, ItemsAndSelection) {
    WidgetListBox list(0x71, "l", nullptr);
    String item;
    EXPECT_EQ(list.getSelectedItem(&item), 1);
    EXPECT_EQ(item, "ListBox_0x71");
    EXPECT_EQ(list.setText("x", {0, PH_NONE}, {0, PH_NONE}), -1);
    EXPECT_EQ(list.getText(item, 0), -1);

    list.setFeatures(WF_LISTBOX_AUTOSORT, true);
    ASSERT_EQ(list.clearItems(), 0);
    EXPECT_EQ(list.getValue(), 0);
    std::vector<int> positions;
    for (const char* t : {"b", "a", "b", "c"}) positions.push_back(list.addItem(t));
    EXPECT_EQ(positions, (std::vector<int>{1, 1, 3, 4}));
    EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"a", "b", "b", "c"}));

    // Removing the selected item leaves no selection; removing one before it keeps the same item.
    struct Case {
        int select, remove, result, selection;
        const char* selected;
    };
    const Case cases[] = {{3, 3, 0, 0, nullptr}, {3, 1, 0, 2, "c"}, {2, 4, 0, 2, "b"}, {2, 5, -1, 2, "b"}, {2, 0, -1, 2, "b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remove);
        list.clearItems();
        for (const char* t : {"a", "b", "c", "d"}) list.addItem(t);
        ASSERT_EQ(list.selectItem(c.select), 0);
        EXPECT_EQ(list.removeItem(c.remove), c.result);
        EXPECT_EQ(list.getValue(), c.selection);
        if (c.selected) {
            EXPECT_EQ(list.getSelectedItem(&item), c.selection);
            EXPECT_EQ(item, c.selected);
        } else {
            EXPECT_EQ(list.getSelectedItem(&item), -1);
        }
    }
    list.clearItems();
    for (const char* t : {"1", "2", "3", "4", "5"}) list.addItem(t);
    ASSERT_EQ(list.selectItem(2), 0);
    EXPECT_EQ(list.selectItem(7), -1);
    EXPECT_EQ(list.setValue(7), 0);
    EXPECT_EQ(list.getValue(), 2);
    EXPECT_EQ(list.insertItem(0, "x"), -1);
    EXPECT_EQ(list.insertItem(1, "z"), 0);  // before the selection: the position now names another
    EXPECT_EQ(list.getSelectedItem(&item), 2);
    EXPECT_EQ(item, "1");
    EXPECT_EQ(list.insertItem(99, "end"), 0);
    EXPECT_EQ(list.getRange(), 7);
    EXPECT_EQ(list.selectItem(-3), 0);
    EXPECT_EQ(list.getValue(), 0);
    list.disable();
    EXPECT_EQ(list.addItem("no"), 0);
    EXPECT_EQ(list.getRange(), 7);
}

TEST_F(ListBox, KeysAndWheel) {
    WidgetListBox list(0x72, "l", nullptr);
    make(list, 20);
    int visible = 0;
    list.getVisibleItems(nullptr, &visible);
    ASSERT_EQ(visible, 5);
    ASSERT_EQ(list.selectItem(5), 0);
    ASSERT_TRUE(send(keyDown(SDLK_DOWN), {&list}));
    EXPECT_EQ(lastResults[0], WU_INSIDE | WU_CONSUMED);
    EXPECT_EQ(list.getValue(), 6);
    EXPECT_EQ(scrollOf(list), 1);
    ASSERT_TRUE(send(keyDown(SDLK_END), {&list}));
    EXPECT_EQ(list.getValue(), 20);
    EXPECT_EQ(scrollOf(list), 15);
    ASSERT_TRUE(send(keyDown(SDLK_PAGEUP), {&list}));
    EXPECT_EQ(scrollOf(list), 0);
    EXPECT_EQ(list.getValue(), 20);
    ASSERT_TRUE(send(keyDown(SDLK_DOWN), {&list}));  // at the end: nothing
    ASSERT_TRUE(send(keyDown(SDLK_HOME), {&list}));
    EXPECT_EQ(list.getValue(), 1);
    ASSERT_TRUE(send(keyDown(SDLK_UP), {&list}));  // at the top: nothing
    ASSERT_TRUE(send(keyDown(SDLK_PAGEDOWN), {&list}));
    EXPECT_EQ(scrollOf(list), 15);
    ASSERT_TRUE(send(wheel(1), {&list}));
    EXPECT_EQ(scrollOf(list), 14);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(send(wheel(-1), {&list}));
    EXPECT_EQ(scrollOf(list), 15);
    ASSERT_TRUE(send(keyDown(SDLK_A), {&list}));
    // One event per selection change: Down, End, Home.
    std::vector<int> values;
    for (const SeenEvent& e : takeWidgetEvents()) values.push_back(e.value);
    EXPECT_EQ(values.size(), 3u);

    // Home on an empty list selects a position that holds nothing.
    list.clearItems();
    ASSERT_TRUE(send(keyDown(SDLK_HOME), {&list}));
    EXPECT_EQ(list.getValue(), 1);
    String item;
    EXPECT_EQ(list.getSelectedItem(&item), -1);
}

// A click selects the row under it and pushes two events, both reading the new selection.
TEST_F(ListBox, AClickPushesTwoEventsWithTheNewSelection) {
    WidgetListBox list(0x73, "l", nullptr);
    make(list, 20);
    ASSERT_EQ(list.setScroll(0, 4), 0);
    const float y = 10 + 3 + 2.5f * static_cast<float>(lineHeight);
    moveCursor(50, y);
    ASSERT_TRUE(click(50, y, {&list}));
    EXPECT_EQ(list.getValue(), 7);
    EXPECT_EQ(scrollOf(list), 4);
    std::vector<SeenEvent> clicks;
    for (const SeenEvent& e : takeWidgetEvents())
        if (e.code == EC_WIDGET_CLICK) clicks.push_back(e);
    ASSERT_EQ(clicks.size(), 2u);
    for (const SeenEvent& e : clicks) {
        EXPECT_EQ(e.id, 0x73u);
        EXPECT_EQ(e.value, 7);
    }
    // A click in the margin changes nothing.
    moveCursor(50, 11);
    ASSERT_TRUE(click(50, 11, {&list}));
    EXPECT_EQ(list.getValue(), 7);
}

// Clicked and closed before its events are read: nothing of it stays in the queue.
TEST_F(ListBox, ClosedBeforeItsEventsAreRead) {
    auto list = std::unique_ptr<WidgetListBox>(new (std::nothrow) WidgetListBox(0x74, "l", nullptr));
    make(*list, 5);
    moveCursor(50, 14);
    ASSERT_TRUE(click(50, 14, {list.get()}));
    list.reset();
    for (const SeenEvent& e : takeEvents()) EXPECT_FALSE(e.isWidget(EC_WIDGET_CLICK));
}

TEST_F(ListBox, DrawsTheSelectionBarWithItsFont) {
    WidgetListBox list(0x75, "l", nullptr);
    make(list, 3);
    list.setBgColor(0, 0, 0, WS_NORMAL);
    list.setBgColor(0, 0, 200, WS_ACTIVE);
    list.setBorderColor(0, 0, 0, 0, -1);
    ASSERT_EQ(list.selectItem(2), 0);
    moveCursor(300, 190);
    tick({&list});
    clearScreen();
    ASSERT_EQ(list.render(screenId, -1), 0);
    const int row2 = 13 + lineHeight + lineHeight / 2;
    EXPECT_EQ(pixel(120, row2).b, 200);  // the bar across the item area, beyond its text
    EXPECT_EQ(pixel(120, 13 + lineHeight / 2).b, 0);
    EXPECT_EQ(pixel(128, row2).b, 0);  // the right margin

    // A selection font of its own, and the codes for missing fonts and screens.
    const int black = kit->IGUIMgr()->getFontBlack();
    ASSERT_EQ(list.setFont(black, WS_ACTIVE), 0);
    EXPECT_EQ(list.render(screenId, -1), 0);
    EXPECT_EQ(list.render(0x04000999, -1), -1790);
    ASSERT_TRUE(kit->IFontMgr()->close(black));
    EXPECT_EQ(list.render(screenId, -1), -1789);
}

}  // namespace
