// The widget base: defaults, geometry inside the screen, border limits, background ownership,
// the sprite walk over the states, visibility rules, and hostile calls that must change nothing.
#include "support/GUIInput.h"

#include <Orvalith/Archive.h>
#include <Orvalith/Font.h>
#include <Orvalith/GUI.h>
#include <Orvalith/Image.h>
#include <Orvalith/Sprite.h>

#include <functional>
#include <memory>
#include <string>

#include "gui/WidgetPrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

// Offset 0 without a helper, so an absolute value; it serves both axes, for a text whose place
// does not matter.
constexpr Position kAt0{0.0f, PH_NONE};

// An image of w x h in one colour.
int makeImage(Main* kit, const char* name, int w, int h, Uint8 r = 10, Uint8 g = 20, Uint8 b = 30) {
    // The surface is only a source for the load: this helper frees it afterwards, and callers work
    // with the returned image ID alone.
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
    SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGBA(s, r, g, b, 255));
    const int id = kit->IImageMgr()->loadFromSurface(s, name);
    SDL_DestroySurface(s);
    return id;
}

// A sprite of rows animations, frames of fw x fh.
int makeSprite(Main* kit, const char* name, int fw, int fh, int rows) {
    // The sheet is two frames wide and one row high for each animation: frames of 10 x 11 with 3
    // rows need a 20 x 33 image and give animations 0 to 2. It has its own name beside the
    // sprite's.
    const int image = makeImage(kit, (std::string(name) + "_sheet").c_str(), fw * 2, fh * rows);
    const int id = kit->ISpriteMgr()->create(name);
    Sprite* sprite = kit->ISpriteMgr()->get(id);
    // The order counts: the null check guards the calls after it, and the sheet is assigned before
    // it is cut into frames. Passing true ties the sheet to the sprite, so closing the sprite
    // closes the image too; the ownership test relies on this when its image count returns to the
    // start value.
    if (!sprite || sprite->assignImage(image, true) < 0 || !sprite->setOffset(fw, fh)) return -1;
    return id;
}

// The number of open resources at one moment. Comparing two of these shows both a leak, where the
// count grows, and a close too many, where it shrinks.
struct Counts {
    int images, sprites, archives;
    bool operator==(const Counts&) const = default;
};

Counts counts(Main* kit) {
    return {kit->IImageMgr()->getCount(), kit->ISpriteMgr()->getCount(), kit->IArchiveMgr()->getCount()};
}

// Everything a refused call must leave as it was.
struct Look {
    // The defaulted comparison covers these fields and each element of the arrays. A field added
    // here must also be copied in lookOf, or it stays zero in both snapshots and a change to it
    // goes unnoticed.
    int status, state, w, h, x, y;
    unsigned features;
    unsigned char alpha;
    int font[5], borderWidth[5], corner[5], image[5], sprite[5], anim[5];
    unsigned char bg[5][3], border[5][4];
    bool operator==(const Look&) const = default;
};

Look lookOf(Widget& w) {
    // Zeroed first, so that a field left unset compares equal instead of holding a random value.
    Look l{};
    // Reads the private state directly: the snapshot then does not depend on the getters, some of
    // which are themselves among the refused calls, and it sees the computed x and y, where
    // getPositionX and getPositionY give back the request.
    Widget::PIMPL& p = *w.impl();
    l.status = p.status;
    l.state = p.state;
    l.w = p.width;
    l.h = p.height;
    l.x = p.x;
    l.y = p.y;
    l.features = p.features;
    l.alpha = p.alpha;
    // One skin for each state, 0 to 4. State -1 is only a way to address them in calls and has no
    // skin of its own.
    for (int s = 0; s < 5; ++s) {
        const auto& k = p.skins[s];
        l.font[s] = k.font;
        l.borderWidth[s] = k.borderWidth;
        l.corner[s] = k.borderCorner;
        l.image[s] = k.bgImage;
        l.sprite[s] = k.bgSprite;
        l.anim[s] = k.bgSpriteAnim;
        l.bg[s][0] = k.bgR;
        l.bg[s][1] = k.bgG;
        l.bg[s][2] = k.bgB;
        l.border[s][0] = k.borderR;
        l.border[s][1] = k.borderG;
        l.border[s][2] = k.borderB;
        l.border[s][3] = k.borderA;
    }
    return l;
}

// The fixture gives each test a fresh, hidden widget with ID 7 and no parent, in a screen
// configured as 200 x 100. The expected clamps and centred positions in the tests follow from that
// size.
class WidgetBase : public KitTest {
protected:
    // The base runs first because the configuration call needs its kit, and the screen size is set
    // before the widget is made.
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_TRUE(kit->IConfigMgr()->get(0)->setSize(200, 100));
        widget.reset(new (std::nothrow) Widget(7u, "w", nullptr));
    }
    // The widget goes before the base takes down its part, since its destructor closes the images
    // and sprites it owns through the kit's managers. Tests that already reset it are fine: a
    // second reset of an empty pointer does nothing.
    void TearDown() override {
        widget.reset();
        KitTest::TearDown();
    }
    std::unique_ptr<Widget> widget;
};

TEST_F(WidgetBase, Defaults) {
    Widget& w = *widget;
    EXPECT_EQ(w.status(), 5);
    EXPECT_EQ(w.getID(), 7);
    EXPECT_EQ(w.getName(), "w");
    EXPECT_EQ(w.getWidth(), 15);
    EXPECT_EQ(w.getHeight(), 15);
    int m[4] = {};
    // Only the sum is checked, so 3 on each side passes, but so would an uneven split of 12.
    EXPECT_EQ(w.getMargin(&m[0], &m[1], &m[2], &m[3]), 0);
    EXPECT_EQ(m[0] + m[1] + m[2] + m[3], 12);
    // Each out pointer may be null, for callers that want only some of the sides.
    EXPECT_EQ(w.getMargin(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(w.getAlphaMod(), 255);
    EXPECT_EQ(w.getFeatures(), 0u);
    EXPECT_EQ(w.getKey(), 0u);
    EXPECT_EQ(w.getValue(), 0);
    EXPECT_EQ(w.getRange(), 0);
    EXPECT_EQ(w.getPositionX().helper, PH_CENTER);
    EXPECT_EQ(w.getPositionY().value, 0.0f);
    EXPECT_EQ(w.impl()->version, 10);
    // Starts at -1, which reads the current state, and then goes through the five states by
    // number.
    for (int s = -1; s < 5; ++s) {
        SCOPED_TRACE(s);
        unsigned char r = 0, g = 0, b = 0, a = 0;
        EXPECT_EQ(w.getBgColor(&r, &g, &b, s), 0);
        EXPECT_EQ(r + g + b, 3 * 170);
        EXPECT_EQ(w.getBorderColor(&r, &g, &b, &a, s), 0);
        // No channel can exceed 255, so a sum of 1020 proves that all four are 255: an opaque
        // white border. The background sum above is weaker, as different channels could also add
        // up to 510.
        EXPECT_EQ(r + g + b + a, 4 * 255);
        EXPECT_EQ(w.getBorderWidth(s), 1);
        EXPECT_EQ(w.getBorderCorner(s), 0);
        EXPECT_EQ(w.getFont(s), -1);
        EXPECT_EQ(w.getBgImage(s), -1);
        // getBgSprite is stricter than the other getters here and refuses -1, so it is asked for
        // real states only. The animation starts at 0 to prove that -1 was written to it.
        if (s >= 0) {
            int anim = 0;
            EXPECT_EQ(w.getBgSprite(s, &anim), -1);
            EXPECT_EQ(anim, -1);
        }
    }
    // What a plain widget does not support.
    String text;
    // These calls answer -1 on the base class, and a kind of widget that supports them, such as
    // the list box with its items, gives its own answer. getLine returns a string and can only
    // answer with an empty one, and getKey stays at 0 after the refused setKey.
    EXPECT_EQ(w.setThumbSize(3), -1);
    EXPECT_EQ(w.appendText("x"), -1);
    EXPECT_EQ(w.getLineCount(), -1);
    EXPECT_EQ(w.getLine(1), "");
    EXPECT_EQ(w.appendLine("x"), -1);
    EXPECT_EQ(w.setLine(1, "x"), -1);
    EXPECT_EQ(w.insertLine(1, "x"), -1);
    EXPECT_EQ(w.removeLine(1), -1);
    EXPECT_EQ(w.addItem("x"), -1);
    EXPECT_EQ(w.insertItem(1, "x"), -1);
    EXPECT_EQ(w.removeItem(1), -1);
    EXPECT_EQ(w.clearItems(), -1);
    EXPECT_EQ(w.selectItem(1), -1);
    EXPECT_EQ(w.getSelectedItem(&text), -1);
    EXPECT_EQ(w.setKey('a'), -1);
    EXPECT_EQ(w.getKey(), 0u);
    EXPECT_EQ(w.getValueGroup(1), -1);
    EXPECT_EQ(w.setScroll(0, 1), -1);
    EXPECT_EQ(w.getScroll(nullptr, nullptr), -1);
    EXPECT_EQ(w.getVisibleItems(nullptr, nullptr), -1);
    EXPECT_EQ(w.setGroup(1), -1);
    EXPECT_EQ(w.getGroup(), -1);
}

// Sizes and positions in a 200 x 100 screen.
TEST_F(WidgetBase, GeometryInsideTheScreen) {
    struct SizeCase {
        int w, h, expectW, expectH;
    };
    // Each side is clamped to between 8 and the screen's own side, and a clamped call still
    // returns 0: 3 x 500 becomes 8 x 100, and 300 x 50 becomes 200 x 50.
    const SizeCase sizes[] = {{3, 500, 8, 100}, {-5, -7, 8, 8}, {300, 50, 200, 50}, {40, 30, 40, 30}};
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.w);
        EXPECT_EQ(widget->setSize(c.w, c.h), 0);
        EXPECT_EQ(widget->getWidth(), c.expectW);
        EXPECT_EQ(widget->getHeight(), c.expectH);
    }

    struct PosCase {
        int w;
        Position x, y;
        bool enclose;
        int expectX, expectY;
    };
    // Without WF_ENCLOSE a strip of 4 pixels must stay on the screen: at width 50, x = -100
    // becomes 4 - 50 = -46 and 500 becomes 200 - 4 = 196. With it the whole widget stays inside,
    // so 500 becomes 200 - 50 = 150. Helpers place first and then add the value: centred at width
    // 40 is (200 - 40) / 2 = 80, and with -60 it is 20; right with -5 is 200 - 40 - 5 = 155.
    const PosCase positions[] = {
        {50, {-100, PH_NONE}, {10, PH_NONE}, false, -46, 10},
        {50, {-100, PH_NONE}, {10, PH_NONE}, true, 0, 10},
        {50, {500, PH_NONE}, {500, PH_NONE}, false, 196, 96},
        {50, {500, PH_NONE}, {500, PH_NONE}, true, 150, 70},
        {40, {0, PH_CENTER}, {0, PH_CENTER}, false, 80, 35},
        {40, {-5, PH_RIGHT}, {0, PH_BOTTOM}, false, 155, 70},
        // A helper of the other axis is an absolute value.
        {40, {12, PH_TOP}, {14, PH_LEFT}, false, 12, 14},
        {40, {-60, PH_CENTER}, {0, PH_TOP}, true, 20, 0},
    };
    for (const PosCase& c : positions) {
        SCOPED_TRACE(c.expectX);
        // The one widget is reused, so the feature is set or cleared for each case, before
        // setPosition does its clamping.
        widget->setFeatures(WF_ENCLOSE, c.enclose);
        // The size must come before the position, which is worked out from it once and not again
        // when the size changes.
        ASSERT_EQ(widget->setSize(c.w, 30), 0);
        EXPECT_EQ(widget->setPosition(c.x, c.y), 0);
        EXPECT_EQ(widget->impl()->x, c.expectX);
        EXPECT_EQ(widget->impl()->y, c.expectY);
        // Without a parent the position on the screen is the widget's own.
        EXPECT_EQ(widget->impl()->screenX, c.expectX);
        // The getters return the request, not the result: in the first case the value stays -100
        // while x is -46.
        EXPECT_EQ(widget->getPositionX().value, c.x.value);
        EXPECT_EQ(widget->getPositionY().helper, c.y.helper);
    }
    // A later size does not move it.
    ASSERT_EQ(widget->setSize(10, 10), 0);
    // The last case left x at 20. Centring again with the new width would give (200 - 10) / 2 - 60
    // = 35.
    EXPECT_EQ(widget->impl()->x, 20);
}

TEST_F(WidgetBase, BorderWidthIsCappedAtHalfTheSize) {
    // The widget is 15 x 15 by default and 15 / 2 is 7 in whole numbers, so a width of 10 is cut
    // to 7; state -1 sets it for all five states.
    EXPECT_EQ(widget->setBorderWidth(10, -1), 0);
    for (int s = 0; s < 5; ++s) EXPECT_EQ(widget->getBorderWidth(s), 7);
    EXPECT_EQ(widget->setBorderWidth(2, WS_PRESSED), 0);
    EXPECT_EQ(widget->getBorderWidth(WS_PRESSED), 2);
    EXPECT_EQ(widget->getBorderWidth(WS_NORMAL), 7);
    EXPECT_EQ(widget->setBorderCorner(40, WS_HOVERED), 0);  // unclamped
    EXPECT_EQ(widget->getBorderCorner(WS_HOVERED), 40);
    // The state must change first: with the normal state current, -1 would read the untouched 0.
    ASSERT_EQ(widget->setState(WS_HOVERED), 0);
    EXPECT_EQ(widget->getBorderCorner(-1), 40);  // -1 reads the current state
}

// Bad states, sizes, radii and IDs: each has its code and leaves the widget and the open counts
// of images, sprites and archives as they were.
TEST_F(WidgetBase, HostileCallsChangeNothing) {
    OrvalithTest::TempDir dir;
    // An archive without blocks lets the loading overloads get as far as opening it and then fail,
    // which is where an archive or a loaded object could stay open.
    const std::string emptyArchive = dir.file("empty.cdc");
    const int archive = kit->IArchiveMgr()->create(emptyArchive.c_str(), 0);
    ASSERT_GT(archive, 0);
    const int image = makeImage(kit, "img", 20, 10);
    const int sprite = makeSprite(kit, "spr", 8, 8, 2);
    ASSERT_GT(image, 0);
    ASSERT_GT(sprite, 0);
    const int font = kit->IGUIMgr()->getFontBlack();
    ASSERT_GT(font, 0);

    struct Case {
        const char* what;
        int expected;
        std::function<int(Widget&)> call;
    };
    // Targets for the getter cases. The lambdas capture them by reference, so they must outlive
    // the loop over the table.
    int anim = 0;
    unsigned char c = 0;
    // The results are not uniform, and callers depend on that. The file overloads number the bad
    // argument: -511 for the file, -510 for the name, -509 for the state. Several setters, such as
    // setFont and setBgSprite, return 0 for a state out of range although they change nothing.
    // Where the code comes from a failed load, the case folds any negative result to -1 and checks
    // only that it failed.
    const Case cases[] = {
        {"setState -2", -511, [](Widget& w) { return w.setState(-2); }},
        {"setState 5", -511, [](Widget& w) { return w.setState(5); }},
        {"setState 99", -511, [](Widget& w) { return w.setState(99); }},
        {"setState -1", -511, [](Widget& w) { return w.setState(-1); }},
        {"setBgImage state 5", -511, [&](Widget& w) { return w.setBgImage(image, 5); }},
        {"setBgImage state -2", -511, [&](Widget& w) { return w.setBgImage(image, -2); }},
        {"setBgImage state -1", -511, [&](Widget& w) { return w.setBgImage(image, -1); }},
        {"setBgImage missing", -1791, [](Widget& w) { return w.setBgImage(0x10000999, 0); }},
        {"setBgImage archive state 99", -511, [&](Widget& w) { return w.setBgImage(archive, "img", 99); }},
        {"setBgImage archive missing", -1782, [](Widget& w) { return w.setBgImage(0x02000999, "absent", 0); }},
        {"setBgImage archive empty name", -511, [&](Widget& w) { return w.setBgImage(archive, "", 0); }},
        {"setBgImage archive without block", -1, [&](Widget& w) { return w.setBgImage(archive, "nothing", 0) < 0 ? -1 : 0; }},
        {"setBgImage file empty", -511, [](Widget& w) { return w.setBgImage(String(), "img", 0); }},
        {"setBgImage file no name", -510, [&](Widget& w) { return w.setBgImage(String(emptyArchive.c_str()), "", 0); }},
        {"setBgImage file state -1", -509, [&](Widget& w) { return w.setBgImage(String(emptyArchive.c_str()), "x", -1); }},
        {"setBgImage file without block", -1, [&](Widget& w) { return w.setBgImage(String(emptyArchive.c_str()), "x", 0) < 0 ? -1 : 0; }},
        {"setBgImage file missing", -1, [&](Widget& w) { return w.setBgImage(String((dir.path() + "/none.cdc").c_str()), "x", 0) < 0 ? -1 : 0; }},
        {"setBgSprite missing", -255, [](Widget& w) { return w.setBgSprite(0x14000999, 0, 0); }},
        {"setBgSprite no anim", -254, [&](Widget& w) { return w.setBgSprite(sprite, 0, 7); }},
        {"setBgSprite state 5", 0, [&](Widget& w) { return w.setBgSprite(sprite, 5, 0); }},
        {"setBgSprite state -2", 0, [&](Widget& w) { return w.setBgSprite(sprite, -2, 0); }},
        {"setBgSprite archive without block", -1, [&](Widget& w) { return w.setBgSprite(archive, "nothing", 0, 0) < 0 ? -1 : 0; }},
        {"setBgSprite file without block", -1, [&](Widget& w) { return w.setBgSprite(String(emptyArchive.c_str()), "x", 0, 0) < 0 ? -1 : 0; }},
        {"setBgSprite file no name", -510, [&](Widget& w) { return w.setBgSprite(String(emptyArchive.c_str()), "", 0, 0); }},
        {"setFont missing", -1791, [](Widget& w) { return w.setFont(0x18000999, 0); }},
        {"setFont state 5", 0, [&](Widget& w) { return w.setFont(font, 5); }},
        {"setBorderWidth negative", -511, [](Widget& w) { return w.setBorderWidth(-1, 0); }},
        {"setBorderWidth state 99", 0, [](Widget& w) { return w.setBorderWidth(2, 99); }},
        {"setBorderCorner negative", -511, [](Widget& w) { return w.setBorderCorner(-3, -1); }},
        {"setBorderColor state 5", 0, [](Widget& w) { return w.setBorderColor(1, 2, 3, 4, 5); }},
        {"setBgColor state -2", 0, [](Widget& w) { return w.setBgColor(1, 2, 3, -2); }},
        {"setFunction state -1", -511, [](Widget& w) { return w.setFunction(nullptr, nullptr, nullptr, -1); }},
        {"setFunction state 4", -511, [](Widget& w) { return w.setFunction(nullptr, nullptr, nullptr, 4); }},
        {"setFunction state 5", -511, [](Widget& w) { return w.setFunction(nullptr, nullptr, nullptr, 5); }},
        {"getFont state 5", -511, [](Widget& w) { return w.getFont(5); }},
        {"getBorderWidth state -2", -511, [](Widget& w) { return w.getBorderWidth(-2); }},
        {"getBorderCorner state 99", -511, [](Widget& w) { return w.getBorderCorner(99); }},
        {"getBgImage state 5", -511, [](Widget& w) { return w.getBgImage(5); }},
        {"getBgSprite state -1", -511, [&](Widget& w) { return w.getBgSprite(-1, &anim); }},
        {"getBgSprite state 5", -511, [&](Widget& w) { return w.getBgSprite(5, &anim); }},
        {"getBgColor state 5", -511, [&](Widget& w) { return w.getBgColor(&c, &c, &c, 5); }},
        {"getBorderColor state -2", -511, [&](Widget& w) { return w.getBorderColor(&c, &c, &c, &c, -2); }},
    };
    // Taken after the archive, image and sprite are made, so they belong to the expected counts.
    const Counts before = counts(kit);
    const Look look = lookOf(*widget);
    // The cases share one widget and one snapshot. A call that does change something therefore
    // also makes the cases after it fail, and the first failure is the one to look at.
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(t.call(*widget), t.expected);
        EXPECT_TRUE(lookOf(*widget) == look);
        EXPECT_TRUE(counts(kit) == before);
    }
    // A refused call does not take ownership: the image and sprite passed to it stay open. The
    // counts alone would miss a close that is matched by an open.
    EXPECT_TRUE(kit->IImageMgr()->get(image));
    EXPECT_TRUE(kit->ISpriteMgr()->get(sprite));
}

// A skin owns the image set on it and closes it exactly once; companions show it without owning.
TEST_F(WidgetBase, BackgroundImageOwnership) {
    ImageMgr* images = kit->IImageMgr();
    const int before = images->getCount();
    const int first = makeImage(kit, "first", 30, 12);
    const int second = makeImage(kit, "second", 24, 10);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    // A value other than the default 255, so that the widget visibly takes its alpha from the
    // image.
    ASSERT_TRUE(images->get(first)->setAlphaMod(120));

    EXPECT_EQ(widget->setBgImage(first, WS_NORMAL), 0);
    // Setting state 0 also fills states 1 and 4, its companions; pressed and active stay empty.
    const int expected0[5] = {first, first, -1, -1, first};
    for (int s = 0; s < 5; ++s) EXPECT_EQ(widget->getBgImage(s), expected0[s]) << s;
    EXPECT_EQ(widget->getWidth(), 30);
    EXPECT_EQ(widget->getHeight(), 12);
    EXPECT_EQ(widget->getAlphaMod(), 120);
    // Starts at 1, so that reading 0 proves it was written. A state that shows the image gets an
    // invisible border, while the active state, still without one, keeps 255.
    unsigned char a = 1;
    widget->getBorderColor(nullptr, nullptr, nullptr, &a, WS_DEACTIVATED);
    EXPECT_EQ(a, 0);
    widget->getBorderColor(nullptr, nullptr, nullptr, &a, WS_ACTIVE);
    EXPECT_EQ(a, 255);

    // The same image again is kept, not closed under the skin.
    EXPECT_EQ(widget->setBgImage(first, WS_NORMAL), 0);
    EXPECT_NE(images->get(first), nullptr);

    // State 2 fills 3; a fitted widget keeps its size.
    widget->setFeatures(WF_BGFIT, true);
    EXPECT_EQ(widget->setBgImage(second, WS_PRESSED), 0);
    EXPECT_EQ(widget->getBgImage(WS_ACTIVE), second);
    // The second image is 24 wide; without WF_BGFIT the widget would have taken that size.
    EXPECT_EQ(widget->getWidth(), 30);

    // Replacing state 0's image closes the old one once; its companions still name it.
    const int third = makeImage(kit, "third", 5, 5);
    EXPECT_EQ(widget->setBgImage(third, WS_NORMAL), 0);
    EXPECT_EQ(images->get(first), nullptr);
    EXPECT_EQ(widget->getBgImage(WS_HOVERED), first);
    // Of the three images made so far, the first is closed and the second and third remain open,
    // hence two more than at the start.
    EXPECT_EQ(images->getCount(), before + 2);

    // A sprite on a skin closes its image.
    const int sprite = makeSprite(kit, "spr", 6, 6, 1);
    EXPECT_EQ(widget->setBgSprite(sprite, WS_PRESSED, 0), 0);
    EXPECT_EQ(images->get(second), nullptr);
    EXPECT_EQ(widget->getBgImage(WS_PRESSED), -1);
    EXPECT_EQ(widget->getBgImage(WS_ACTIVE), second);  // a companion: not closed twice, just stale

    const int sprites = kit->ISpriteMgr()->getCount();
    // The destructor closes what the skins own, here the third image on state 0 and the sprite on
    // the pressed state. The stale IDs in the companions must not lead to another close.
    widget.reset();
    EXPECT_EQ(images->get(third), nullptr);
    EXPECT_EQ(kit->ISpriteMgr()->get(sprite), nullptr);
    EXPECT_EQ(kit->ISpriteMgr()->getCount(), sprites - 1);
    // The sheet is gone as well, closed together with its sprite.
    EXPECT_EQ(images->getCount(), before);
}

// The archive overloads load, set, and close what they loaded when setting fails.
TEST_F(WidgetBase, BackgroundsFromArchives) {
    OrvalithTest::TempDir dir;
    const std::string path = dir.file("looks.cdc");
    const int archive = kit->IArchiveMgr()->create(path.c_str(), 0);
    ASSERT_GT(archive, 0);
    const int image = makeImage(kit, "stored", 16, 9);
    ASSERT_GE(kit->IImageMgr()->get(image)->save(archive, "look"), 0);
    const int sprite = makeSprite(kit, "walker", 10, 11, 3);
    ASSERT_GE(kit->ISpriteMgr()->get(sprite)->save(archive, "walker"), 0);
    // The sprite and the archive are closed before counting, so the calls below must open the file
    // by its path, and whatever they load shows up as a difference.
    ASSERT_TRUE(kit->ISpriteMgr()->close(sprite));
    ASSERT_TRUE(kit->IArchiveMgr()->close(archive));
    const Counts before = counts(kit);

    EXPECT_EQ(widget->setBgImage(String(path.c_str()), "look", WS_HOVERED), 0);
    const int loaded = widget->getBgImage(WS_HOVERED);
    ASSERT_GT(loaded, 0);
    // The stored block is loaded as a new image with its own ID; the one it was saved from stays
    // open and belongs to the test.
    EXPECT_NE(loaded, image);
    EXPECT_EQ(widget->getWidth(), 16);
    // The overload opens the archive only for the load and closes it before returning.
    EXPECT_EQ(kit->IArchiveMgr()->getCount(), before.archives);

    // Set before the sprite, whose 10 x 11 frame would otherwise become the widget's size.
    widget->setFeatures(WF_BGFIT, true);
    // The sprite has animations 0 to 2, so starting at 1 gives normal 1 and hovered 2. Pressed
    // would need 3, which does not exist, and stays without a sprite.
    EXPECT_EQ(widget->setBgSprite(String(path.c_str()), "walker", -1, 1), 0);
    int anim = 0;
    const int spriteId = widget->getBgSprite(WS_NORMAL, &anim);
    ASSERT_GT(spriteId, 0);
    EXPECT_EQ(anim, 1);
    EXPECT_EQ(widget->getBgSprite(WS_HOVERED, &anim), spriteId);
    EXPECT_EQ(anim, 2);
    EXPECT_EQ(widget->getBgSprite(WS_PRESSED, &anim), -1);
    EXPECT_EQ(widget->getBgImage(WS_HOVERED), -1);  // the sprite replaced the loaded image, closed
    EXPECT_EQ(kit->IImageMgr()->get(loaded), nullptr);
    EXPECT_EQ(widget->getWidth(), 16);  // fitted: the frame size is not taken

    widget.reset();
    // Both the loaded image and the loaded sprite with its sheet are closed by now, so nothing
    // remains beyond what was open before.
    EXPECT_TRUE(counts(kit) == before);
}

// State -1 walks the states with consecutive animations, skipping missing ones; only state 0
// owns the sprite.
TEST_F(WidgetBase, SpriteWalkOverTheStates) {
    const int sprite = makeSprite(kit, "four", 9, 7, 4);  // animations 0..3
    ASSERT_GT(sprite, 0);
    ASSERT_EQ(widget->setBgColor(1, 2, 3, -1), 0);
    // Starting at 2, normal gets 2 and hovered gets 3; the other states would need 4 to 6 and are
    // skipped. The call still returns 0.
    EXPECT_EQ(widget->setBgSprite(sprite, -1, 2), 0);
    int anim = 0;
    EXPECT_EQ(widget->getBgSprite(WS_NORMAL, &anim), sprite);
    EXPECT_EQ(anim, 2);
    EXPECT_EQ(widget->getBgSprite(WS_HOVERED, &anim), sprite);
    EXPECT_EQ(anim, 3);
    for (int s = 2; s < 5; ++s) EXPECT_EQ(widget->getBgSprite(s, nullptr), -1) << s;
    // 1 marks the owner and -1 a state that only shows the sprite. With two owners the destructor
    // would close the same ID twice.
    EXPECT_EQ(widget->impl()->skins[0].ownsResource, 1);
    EXPECT_EQ(widget->impl()->skins[1].ownsResource, -1);
    EXPECT_EQ(widget->getWidth(), 9);
    EXPECT_EQ(widget->getHeight(), 7);
    widget.reset();
    EXPECT_EQ(kit->ISpriteMgr()->get(sprite), nullptr);
}

// The status values used here are 0 for disabled, 5 for hidden, 9 for shown, 2048 while fading in
// and 1024 while fading out.
TEST_F(WidgetBase, VisibilityRules) {
    Widget& w = *widget;
    EXPECT_EQ(w.setFeatures(WF_FADING, true), 1);
    // Clearing a feature that was not set also returns 1 and leaves the others alone.
    EXPECT_EQ(w.setFeatures(WF_DRAGDROP, false), 1);
    EXPECT_EQ(w.getFeatures(), static_cast<unsigned>(WF_FADING));

    EXPECT_EQ(w.show(), 0);
    EXPECT_EQ(w.impl()->status, 2048);
    // status() already reports a widget that is fading in as shown; only the private field tells
    // the two apart.
    EXPECT_EQ(w.status(), 9);
    EXPECT_EQ(w.hide(), -1);  // not during a fade
    EXPECT_EQ(w.setSize(40, 40), -1);  // a parentless widget keeps its size while fading
    EXPECT_EQ(w.getWidth(), 15);
    // No time passes in this test, so the end of the fade-in is set by hand.
    w.impl()->status = 9;
    EXPECT_EQ(w.hide(), 0);
    EXPECT_EQ(w.impl()->status, 1024);
    // Returns 0 without turning the fade round, so the result does not tell whether the widget
    // will be visible.
    EXPECT_EQ(w.show(), 0);  // the fade-out goes on
    EXPECT_EQ(w.impl()->status, 1024);

    // Disabled: setters of value and text do nothing; show enables it again, without a fade.
    EXPECT_EQ(w.disable(), 0);
    EXPECT_EQ(w.status(), 0);
    // From disabled, hide goes straight to hidden without a fade, although WF_FADING is still set.
    EXPECT_EQ(w.hide(), 0);
    EXPECT_EQ(w.status(), 5);
    EXPECT_EQ(w.disable(), 0);
    // Unlike the value, the range is kept while disabled: setValue(9) further down is cut to this
    // 5.
    EXPECT_EQ(w.setRange(5), 0);
    EXPECT_EQ(w.setValue(3), 0);
    EXPECT_EQ(w.getValue(), 0);
    EXPECT_EQ(w.setText("x", kAt0, kAt0), 0);
    // Filled beforehand, to show that getText empties the caller's string and does not leave it as
    // it was.
    String text = "old";
    EXPECT_EQ(w.getText(text, 0), 0);
    EXPECT_EQ(text, "");
    // With fading off, show reaches 9 at once and not by way of 2048.
    w.setFeatures(WF_FADING, false);
    EXPECT_EQ(w.show(), 0);
    EXPECT_EQ(w.status(), 9);
    EXPECT_EQ(w.setValue(9), 0);
    EXPECT_EQ(w.getValue(), 5);
    // The range has a lower limit of 1, and lowering it pulls the value along, here from 5 to 1.
    EXPECT_EQ(w.setRange(-3), 0);
    EXPECT_EQ(w.getRange(), 1);
    EXPECT_EQ(w.getValue(), 1);
}

TEST_F(WidgetBase, TextIsMeasuredWithTheStateFontAndPlaced) {
    // No font has been set on the widget, so its text is measured with this default one.
    Font* font = kit->IFontMgr()->get(kit->IGUIMgr()->getFontWhiteAA());
    ASSERT_NE(font, nullptr);
    // The size comes first, because setText places the text inside the current size.
    ASSERT_EQ(widget->setSize(120, 40), 0);
    EXPECT_EQ(widget->setText("Hello", {0, PH_CENTER}, {0, PH_CENTER}), 0);
    // A reference to the live private state, so the checks after the second setText see the new
    // text.
    Widget::PIMPL& p = *widget->impl();
    EXPECT_EQ(p.textWidth, font->getWidth("Hello", -1));
    EXPECT_EQ(p.textHeight, font->getHeight());
    // The cast drops the half pixel: a text 51 wide would give 69 / 2 = 34.5 and so start at 34.
    EXPECT_EQ(p.textX, static_cast<int>((120 - p.textWidth) / 2.0f));
    EXPECT_EQ(p.textY, static_cast<int>((40 - p.textHeight) / 2.0f));

    // Another font for the current state measures a new text.
    const int black = kit->IGUIMgr()->getFontBlack();
    // Normal is the current state, so this font is the one that -1 reads and the next setText
    // measures with.
    ASSERT_EQ(widget->setFont(black, WS_NORMAL), 0);
    EXPECT_EQ(widget->getFont(-1), black);
    EXPECT_EQ(widget->setText("Hello!", {2, PH_NONE}, {0, PH_BOTTOM}), 0);
    EXPECT_EQ(p.textWidth, kit->IFontMgr()->get(black)->getWidth("Hello!", -1));
    EXPECT_EQ(p.textX, 2);
    EXPECT_EQ(p.textY, 40 - p.textHeight);
}

// The log dump, word for word ("hidding" as it has always been spelt).
TEST_F(WidgetBase, InfoLines) {
    widget->setFeatures(WF_FADING | WF_EVENTS, true);
    ASSERT_EQ(widget->setSize(30, 20), 0);
    ASSERT_EQ(widget->setPosition({4, PH_NONE}, {5, PH_NONE}), 0);
    // Set by hand to get the fade-out wording without running a fade.
    widget->impl()->status = 1024;
    EXPECT_EQ(widget->info(0), 1);
    const std::string text = logText();
    // The checks look for fragments, so other lines in the log do not matter, but the spacing
    // inside each fragment does.
    EXPECT_NE(text.find("- Widget id    0x7 'w':"), std::string::npos) << text;
    EXPECT_NE(text.find("Status: hidding - State: normal - Features: fading events \n"), std::string::npos);
    EXPECT_NE(text.find("Located at (4,5) with 30x20\n"), std::string::npos);

    WidgetButton button(0x1003, "b", nullptr);
    // The active state is written as "action" in the log. The button has had no text set, so the
    // dump shows its default, made from the kind and the ID.
    button.setState(WS_ACTIVE);
    EXPECT_EQ(button.info(1), 1);
    const std::string more = logText();
    EXPECT_NE(more.find("- Button id 0x1003 'b':"), std::string::npos);
    EXPECT_NE(more.find("Status: hidden - State: action - Features: none\n"), std::string::npos);
    EXPECT_NE(more.find(" - Text 'Button_0x1003' at (3,3) with "), std::string::npos) << more;
}

// The default console's base widget is sized with the default screen.
TEST_F(WidgetBase, DefaultConsoleFollowsTheScreen) {
    // The pointer is taken before the screen exists, so the checks see this same widget resized
    // and not a new one.
    Widget* console = kit->IGUIMgr()->getConsole(0x44000000)->baseWidget();
    ASSERT_NE(OrvalithTest::showSoftwareScreen(kit, 320, 200), nullptr);
    EXPECT_EQ(console->getWidth(), 320);
    EXPECT_EQ(console->getHeight(), 150);
    // Showing the screen gives the console its size but does not enable it: 0 is disabled.
    EXPECT_EQ(console->status(), 0);
}

}  // namespace
