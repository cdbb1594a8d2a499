// The GUI's archive blocks, checked against the byte layout with a reader and a writer of the
// test's own: what the kit writes lies where the layout says, what the test writes loads into the
// getters, panels round-trip, collisions and missing resources are handled, and hostile records
// are refused or made sane.
#include "support/GUIInput.h"

#include <Orvalith/Archive.h>
#include <Orvalith/GUI.h>
#include <Orvalith/Image.h>
#include <Orvalith/Sprite.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui/GUIMgrPrivate.h"
#include "gui/PanelPrivate.h"
#include "gui/WidgetPrivate.h"

using namespace Orvalith;
using OrvalithTest::GUIInputTest;

namespace {

// ---- The test's own view of the layout ----------------------------------------------------------

struct Bytes {
    // Raw record bytes exactly as stored. The accessors below go through at(), so an offset
    // outside the record throws std::out_of_range and fails the test instead of reading stray
    // memory.
    std::vector<uint8_t> data;
    // Reads four bytes in the machine's own byte order. at(at + 3) checks the last byte, and
    // stepping back three gives the first, so one check covers the whole field; memcpy avoids any
    // alignment demand.
    int32_t i32(size_t at) const {
        int32_t v;
        std::memcpy(&v, &data.at(at + 3) - 3, 4);
        return v;
    }
    float f32(size_t at) const {
        float v;
        std::memcpy(&v, &data.at(at + 3) - 3, 4);
        return v;
    }
    // Reads a fixed-width name or caption field, stopping at the first NUL or after n characters,
    // so a field filled to its last byte still ends at its own edge.
    std::string text(size_t at, size_t n) const {
        std::string s;
        for (size_t i = 0; i < n && data.at(at + i) != 0; ++i) s += static_cast<char>(data[at + i]);
        return s;
    }
    // Covers the half-open span from..to: zero(24, 32) looks at bytes 24 to 31. An empty span
    // counts as zero.
    bool zero(size_t from, size_t to) const {
        for (size_t i = from; i < to; ++i)
            if (data.at(i) != 0) return false;
        return true;
    }
    void put32(size_t at, int32_t v) { std::memcpy(&data.at(at + 3) - 3, &v, 4); }
    void putF(size_t at, float v) { std::memcpy(&data.at(at + 3) - 3, &v, 4); }
    // Fills the rest of the field with zeros, so no earlier text is left behind it. A string of n
    // or more characters is cut at n and gets no terminator.
    void putText(size_t at, const std::string& s, size_t n) {
        for (size_t i = 0; i < n; ++i) data.at(at + i) = i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
    }
};

// Offsets of the widget record.
constexpr size_t kVersion = 0, kId = 4, kStatus = 8, kType = 12, kFeatures = 16, kState = 20, kX = 32, kY = 36, kW = 40, kH = 44, kTextX = 48, kMarginTop = 64, kMarginLeft = 76, kAlpha = 80, kKey = 84, kValue = 88, kRange = 92, kText = 96, kSkins = 160, kSkin = 192, kCellWidth = 1120, kThumb = 1124, kTextBox = 1140, kList = 1172, kLength = 1184, kGroup = 1188, kPosX = 1192, kPosY = 1200, kTextPosX = 1208, kReserved = 1224, kFixed = 1536;
// Offsets inside a skin.
constexpr size_t kBg = 0, kBorder = 3, kBorderWidth = 8, kCorner = 12, kBgImage = 16, kBgSprite = 20, kAnim = 24, kOwns = 28, kFont = 32, kResName = 64, kFontName = 128;

// Builds a plain, valid widget record that a test then spoils or adjusts one field at a time. The
// trailing text starts at byte 1536 and its size goes into the length field: "a\nb\n" gives a
// record of 1540 bytes with length 4.
Bytes widgetRecord(uint32_t id, int type, const std::string& trailing = "") {
    Bytes b;
    b.data.assign(kFixed + trailing.size(), 0);
    b.put32(kVersion, 10);
    b.put32(kId, static_cast<int32_t>(id));
    b.put32(kStatus, 9);
    b.put32(kType, type);
    b.put32(kW, 60);
    b.put32(kH, 24);
    // Zero here would be a fully transparent widget, so the zero-filled record needs its alpha set
    // explicitly.
    b.data[kAlpha] = 255;
    b.put32(kRange, 10);
    // A skin without a resource holds -1, not 0, so the zero fill has to be replaced in all five
    // skins. Skin s starts at 160 + 192 * s: skin 2 at 544, and skin 4 ends at 1120, where the
    // cell width begins.
    for (int s = 0; s < 5; ++s) {
        b.put32(kSkins + kSkin * s + kBgImage, -1);
        b.put32(kSkins + kSkin * s + kBgSprite, -1);
        b.put32(kSkins + kSkin * s + kAnim, -1);
        b.put32(kSkins + kSkin * s + kOwns, -1);
        b.put32(kSkins + kSkin * s + kFont, -1);
    }
    // The stored length and the real size agree here. The corrupt-record cases overwrite this
    // field afterwards to make them disagree.
    b.put32(kLength, static_cast<int32_t>(trailing.size()));
    std::memcpy(b.data.data() + kFixed, trailing.data(), trailing.size());
    return b;
}

// Builds a panel record: a 256-byte header holding version, type, widget count and time to live,
// then one 64-byte slot for each widget name. Three names give 256 + 3 * 64 = 448 bytes. The names
// refer to widget records that must be written separately.
Bytes panelRecord(int type, int ttl, const std::vector<std::string>& names) {
    Bytes b;
    b.data.assign(256 + 64 * names.size(), 0);
    b.put32(0, 10);
    b.put32(4, type);
    b.put32(8, static_cast<int32_t>(names.size()));
    b.put32(12, ttl);
    for (size_t i = 0; i < names.size(); ++i) b.putText(256 + 64 * i, names[i], 64);
    return b;
}

class GUIArchive : public GUIInputTest {
protected:
    // The base fixture has to run first, since the kit and the temporary folder are used on the
    // next line. Each test starts with an empty archive of its own.
    void SetUp() override {
        GUIInputTest::SetUp();
        archive = kit->IArchiveMgr()->create(temp.file("gui.cdc").c_str(), 0);
        ASSERT_GT(archive, 0);
    }
    GUIMgr* gui() { return kit->IGUIMgr(); }
    // Looks the archive up by its handle at each call, so a test that closes and reopens the
    // archive only has to store the new handle.
    Archive* arc() { return kit->IArchiveMgr()->get(archive); }
    // A failed creation is reported but does not stop the caller, because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    Panel* makePanel(const char* name) {
        const int id = gui()->create(name, 0x42000000);
        EXPECT_GT(id, 0);
        return gui()->getPanel(id);
    }
    // Creates the widget and then fetches it by the ID given, which also proves that the panel
    // registered it under that ID. The name appears in the message if creation fails.
    Widget* child(Panel* p, const char* name, eWidgetType kind, int id) {
        EXPECT_EQ(p->createWidget(name, kind, id), 0) << name;
        return p->getWidget(id);
    }
    // Copies a block out of the archive and releases the archive's buffer at once, so the Bytes
    // stay usable after later saves and closes. When the block is absent or cannot be loaded it
    // returns false and leaves out as it was.
    bool read(const char* name, const char* type, Bytes& out) {
        Archive::Block b;
        std::strncpy(b.name, name, 63);
        std::strncpy(b.type, type, 15);
        if (arc()->blockLoad(b) != 0) return false;
        out.data.assign(static_cast<uint8_t*>(b.data), static_cast<uint8_t*>(b.data) + b.size);
        arc()->blockLoadReleaseData(b);
        return true;
    }
    int write(const char* name, const char* type, Bytes& in) {
        Archive::Block b;
        std::strncpy(b.name, name, 63);
        std::strncpy(b.type, type, 15);
        // The block points straight at the vector's storage, so the record must not be resized
        // until blockAdd returns.
        b.data = in.data.data();
        b.size = static_cast<unsigned int>(in.data.size());
        return arc()->blockAdd(b);
    }
    // One update and render pass over everything open.
    void pass() {
        // Sends the logic tick by hand, since no event loop runs here, then a key press, so both
        // event paths meet the widgets before they are drawn. SDL_zero clears the event fields
        // that are not set below.
        SDL_Event tick;
        SDL_zero(tick);
        tick.type = OV8_EVENT_TYPE;
        tick.user.code = EC_LOGIC;
        gui()->update(&tick);
        SDL_Event key = keyDown(SDLK_END);
        gui()->update(&key);
        gui()->render();
    }
    // Handle of the open archive, or 0 when there is none. Tests that close the archive reset or
    // replace it, because arc(), read() and write() depend on it.
    int archive = 0;
};

// An image of w x h in one colour.
int makeImage(Main* kit, const char* name, int w, int h) {
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
    SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGBA(s, 10, 20, 30, 255));
    // The image manager gets the surface only for this call; it is destroyed on the next line, and
    // callers work with the returned ID alone.
    const int id = kit->IImageMgr()->loadFromSurface(s, name);
    SDL_DestroySurface(s);
    return id;
}

// A sprite of five animations of 8 x 8 frames.
int makeSprite(Main* kit, const char* name) {
    // The 16 x 40 sheet cut into 8 x 8 frames has 40 / 8 = 5 rows of 16 / 8 = 2 frames, one row
    // for each animation and one animation for each of a widget's five skins.
    const int image = makeImage(kit, (std::string(name) + "_sheet").c_str(), 16, 40);
    const int id = kit->ISpriteMgr()->create(name);
    Sprite* sprite = kit->ISpriteMgr()->get(id);
    // The order matters: the null test guards the calls, and the frame size can only divide an
    // image that is already assigned. Any failure comes back as -1, which callers catch by
    // requiring a positive ID.
    if (!sprite || sprite->assignImage(image, true) < 0 || !sprite->setOffset(8, 8)) return -1;
    return id;
}

// ---- What the kit writes ------------------------------------------------------------------------

TEST_F(GUIArchive, SavedBytesFollowTheLayout) {
    // One panel with a widget of almost every kind is given distinctive values, saved once, and
    // then checked block by block at fixed offsets. The kit's own loader is not involved, so a
    // matching mistake in its writer and reader would still show.
    Panel* p = makePanel("layout");
    p->type(PT_EPHEMERAL, 4321);
    Widget* base = p->baseWidget();
    base->setSize(200, 150);
    base->setBgColor(1, 2, 3, -1);
    Widget* label = child(p, "label", WT_LABEL, 300);
    // A position is a number with a placeholder, stored as a float followed by an int. The
    // fraction 1.5 shows that the number is not rounded: it is read back at 1208 and PH_LEFT at
    // 1212.
    label->setText("hello", {1.5f, PH_LEFT}, {0, PH_TOP});
    // As an unsigned number -2 is 0xfffffffe, the largest ID here, so this widget must come last
    // in the saved order. The same value shows up in its default caption.
    Widget* button = child(p, "button", WT_BUTTON, -2);
    button->setKey(SDLK_F5);
    // The last argument picks the skin. Border colour goes to skin 2 and border width to skin 1,
    // so a writer that mixed up the skins would be noticed.
    button->setBorderColor(11, 12, 13, 14, 2);
    button->setBorderWidth(3, 1);
    button->setMargin(5, 6, 7, 8);
    button->setPosition({12, PH_NONE}, {34, PH_NONE});
    Widget* box = child(p, "check", WT_CHECKBOX, 4);
    box->setGroup(7);
    Widget* bar = child(p, "bar", WT_PROGRESSBAR, 5);
    bar->setRange(20);
    bar->setValue(13);
    Widget* slider = child(p, "slider", WT_HSLIDER, 6);
    slider->setRange(50);
    slider->setValue(25);
    child(p, "vslider", WT_VSLIDER, 7);
    Widget* text = child(p, "text", WT_TEXTBOX, 8);
    // Multiline is switched on before lines are added, because the lines appended below must
    // become separate lines.
    text->setFeatures(WF_TEXTBOX_MULTILINE, true);
    text->setSize(100, 60);
    text->appendLine("second");
    text->appendLine("third");
    Widget* list = child(p, "list", WT_LISTBOX, 9);
    // Clearing first makes the saved item text exactly the two items added next, whatever a new
    // list box starts with.
    list->clearItems();
    list->addItem("x");
    list->addItem("yz");
    list->setValue(2);
    Widget* image = child(p, "image", WT_IMAGE, 10);
    // The image is set for skin 0 and saved along with the panel under its own name; the end of
    // this test looks for that block.
    const int img = makeImage(kit, "pic", 12, 9);
    ASSERT_EQ(image->setBgImage(img, 0), 0);
    const int font = gui()->getFontBlack();
    // The font goes on skin 3 only, so skin 0 can serve as the example of a skin without a font.
    ASSERT_EQ(label->setFont(font, 3), 0);

    ASSERT_EQ(p->save(archive), 0);

    Bytes panel;
    ASSERT_TRUE(read("layout", "OV8_GUIPANEL", panel));
    // Nine children give 256 + 9 * 64 = 832 bytes. The frame has a widget record too but is not
    // counted among the children.
    ASSERT_EQ(panel.data.size(), 256u + 64 * 9);
    EXPECT_EQ(panel.i32(0), 10);
    EXPECT_EQ(panel.i32(4), 2);
    EXPECT_EQ(panel.i32(8), 9);
    EXPECT_EQ(panel.i32(12), 4321);
    EXPECT_TRUE(panel.zero(16, 256));
    // Increasing IDs: 4, 5, 6, 7, 8, 9, 10, 300 and 0xfffffffe. A signed comparison would put the
    // button first.
    const char* names[] = {"check", "bar", "slider", "vslider", "text", "list", "image", "label", "button"};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(panel.text(256 + 64 * i, 64), names[i]) << "unsigned ID order, slot " << i;
        // The rest of each 64-byte slot must be zero, so no leftover memory gets into the file.
        EXPECT_TRUE(panel.zero(256 + 64 * i + strlen(names[i]), 256 + 64 * (i + 1)));
    }

    Bytes frame;
    // The frame shares the panel's block name and differs from the panel record only in block
    // type.
    ASSERT_TRUE(read("layout", "OV8_GUIWIDGET", frame));
    EXPECT_EQ(frame.i32(kType), 0);
    // The frame is stored with the panel's own ID, and with type 0.
    EXPECT_EQ(static_cast<uint32_t>(frame.i32(kId)), static_cast<uint32_t>(p->getID()));
    EXPECT_EQ(frame.i32(kW), 200);
    // The third byte of skin 0's background colour is blue, set to 3 above.
    EXPECT_EQ(frame.data[kSkins + kBg + 2], 3);

    Bytes b;
    ASSERT_TRUE(read("button", "OV8_GUIWIDGET", b));
    ASSERT_EQ(b.data.size(), size_t(kFixed));
    EXPECT_EQ(b.i32(kVersion), 10);
    EXPECT_EQ(b.i32(kId), -2);
    EXPECT_EQ(b.i32(kStatus), 9);
    EXPECT_EQ(b.i32(kType), WT_BUTTON);
    EXPECT_EQ(static_cast<uint32_t>(b.i32(kFeatures)), button->getFeatures());
    EXPECT_EQ(b.i32(kX), 12);
    EXPECT_EQ(b.i32(kY), 34);
    // The four margins lie in the order they are passed to setMargin: the first, 5, at byte 64 and
    // the last, 8, at byte 76.
    EXPECT_EQ(b.i32(kMarginTop), 5);
    EXPECT_EQ(b.i32(kMarginLeft), 8);
    EXPECT_EQ(b.data[kAlpha], 255);
    EXPECT_EQ(static_cast<uint32_t>(b.i32(kKey)), static_cast<uint32_t>(SDLK_F5));
    // No text was set on the button, so its caption is the default one, made of the kind and the
    // ID in hexadecimal.
    EXPECT_EQ(b.text(kText, 64), "Button_0xfffffffe");
    // Fourth byte of skin 2's border colour: 160 + 2 * 192 + 3 + 3 = byte 550.
    EXPECT_EQ(b.data[kSkins + 2 * kSkin + kBorder + 3], 14);
    EXPECT_EQ(b.i32(kSkins + 1 * kSkin + kBorderWidth), 3);
    // No corner was set on the button, so this is the default, stored as a real number and not
    // left at zero.
    EXPECT_EQ(b.i32(kSkins + 0 * kSkin + kCorner), 2);
    // The position is stored twice: as whole pixels at byte 32 and as the float the caller gave at
    // byte 1192, with its placeholder four bytes further.
    EXPECT_EQ(b.f32(kPosX), 12.0f);
    EXPECT_EQ(b.i32(kPosX + 4), PH_NONE);
    EXPECT_EQ(b.i32(kLength), 0);
    // Gaps in the layout must be written as zeros: bytes 1224 to 1535, 24 to 31, and, in the loop
    // below, the 28 bytes between the font ID and the resource name of each skin.
    EXPECT_TRUE(b.zero(kReserved, kFixed));
    EXPECT_TRUE(b.zero(24, 32));
    for (int s = 0; s < 5; ++s) EXPECT_TRUE(b.zero(kSkins + s * kSkin + 36, kSkins + s * kSkin + 64)) << s;

    Bytes l;
    ASSERT_TRUE(read("label", "OV8_GUIWIDGET", l));
    EXPECT_EQ(l.text(kText, 64), "hello");
    EXPECT_EQ(l.f32(kTextPosX), 1.5f);
    EXPECT_EQ(l.i32(kTextPosX + 4), PH_LEFT);
    // A font is stored both as an ID and as a name. The ID means something only while the font is
    // open, and the name is what a later load can look up.
    EXPECT_EQ(l.i32(kSkins + 3 * kSkin + kFont), font);
    EXPECT_EQ(l.text(kSkins + 3 * kSkin + kFontName, 64), "@ov8/font/Arial12Black");
    EXPECT_EQ(l.i32(kSkins + 0 * kSkin + kFont), -1);
    // A skin without a font has an all-zero name, matching the -1 in its ID field.
    EXPECT_TRUE(l.zero(kSkins + kFontName, kSkins + kSkin));

    Bytes c;
    ASSERT_TRUE(read("check", "OV8_GUIWIDGET", c));
    EXPECT_EQ(c.i32(kGroup), 7);
    Bytes pb;
    ASSERT_TRUE(read("bar", "OV8_GUIWIDGET", pb));
    EXPECT_EQ(pb.i32(kRange), 20);
    EXPECT_EQ(pb.i32(kValue), 13);
    // The cell width is derived from the widget's size, so the expected value is taken from the
    // live bar instead of being written down here; a bar without width stores 0.
    EXPECT_EQ(pb.f32(kCellWidth), bar->impl()->width > 0 ? static_cast<WidgetProgressBar*>(bar)->barImpl()->cellWidth : 0);
    // Fields of another kind of widget stay zero: a progress bar has no group, and the slider
    // below has no cell width.
    EXPECT_EQ(pb.i32(kGroup), 0);
    Bytes sl;
    ASSERT_TRUE(read("slider", "OV8_GUIWIDGET", sl));
    // Thumb width and horizontal place are floats at bytes 1124 and 1132, compared exactly because
    // the same float is copied and not computed again.
    EXPECT_EQ(sl.f32(kThumb), static_cast<WidgetHSlider*>(slider)->sliderImpl()->thumbWidth);
    EXPECT_EQ(sl.f32(kThumb + 8), static_cast<WidgetHSlider*>(slider)->sliderImpl()->thumbX);
    EXPECT_EQ(sl.f32(kCellWidth), 0.0f);

    Bytes t;
    ASSERT_TRUE(read("text", "OV8_GUIWIDGET", t));
    // A new text box already has a first line, which is read back here instead of assumed. Every
    // line ends in a newline, the last one included, so an empty last line can be told from no
    // line.
    const std::string lines = std::string(text->getLine(1).c_str()) + "\nsecond\nthird\n";
    EXPECT_EQ(t.i32(kLength), static_cast<int32_t>(lines.size()));
    ASSERT_EQ(t.data.size(), size_t(kFixed) + lines.size());
    EXPECT_EQ(std::string(t.data.begin() + kFixed, t.data.end()), lines);
    EXPECT_EQ(t.i32(kTextBox + 8), text->getValue()) << "the cursor line";
    Bytes li;
    ASSERT_TRUE(read("list", "OV8_GUIWIDGET", li));
    // List items use the same form as text lines: one newline after each item, so "x" and "yz"
    // take five bytes.
    EXPECT_EQ(std::string(li.data.begin() + kFixed, li.data.end()), "x\nyz\n");
    EXPECT_EQ(li.i32(kValue), 2);
    int visible = 0;
    list->getVisibleItems(nullptr, &visible);
    EXPECT_EQ(li.i32(kList + 4), static_cast<WidgetListBox*>(list)->listImpl()->visibleItems);

    Bytes im;
    ASSERT_TRUE(read("image", "OV8_GUIWIDGET", im));
    EXPECT_EQ(im.i32(kSkins + kBgImage), img);
    // 1 marks the skin as owner of its image, so the image is closed together with the widget.
    EXPECT_EQ(im.i32(kSkins + kOwns), 1);
    EXPECT_EQ(im.text(kSkins + kResName, 64), "pic");
    Bytes picture;
    EXPECT_TRUE(read("pic", "OV8_IMAGE", picture)) << "the resource is saved beside the widgets";
}

// Records written by the test from the layout load into the getters.
TEST_F(GUIArchive, RecordsWrittenByTheTestLoad) {
    // The names only select the widget records; each record carries its own ID. The panel record
    // and the four widget records are all in place before load is called.
    Bytes panel = panelRecord(PT_MODAL, 900, {"ok", "names", "box"});
    ASSERT_EQ(write("dialog", "OV8_GUIPANEL", panel), 0);
    // Type 0 marks the frame. Its block uses the panel's name, "dialog", and its size and place
    // become those of the panel.
    Bytes frame = widgetRecord(0x42000077, 0);
    frame.put32(kX, 40);
    frame.put32(kY, 30);
    frame.put32(kW, 180);
    frame.put32(kH, 120);
    ASSERT_EQ(write("dialog", "OV8_GUIWIDGET", frame), 0);
    Bytes ok = widgetRecord(12, WT_BUTTON);
    ok.putText(kText, "Okay", 64);
    ok.put32(kKey, SDLK_RETURN);
    ok.put32(kFeatures, WF_EVENTS | WF_ENCLOSE);
    // Only skin 2 is changed, so the getters asked for skin 2 must find these values there and not
    // in a neighbouring skin.
    ok.put32(kSkins + 2 * kSkin + kBorderWidth, 4);
    ok.data[kSkins + 2 * kSkin + kBg] = 77;
    ASSERT_EQ(write("ok", "OV8_GUIWIDGET", ok), 0);
    Bytes names = widgetRecord(13, WT_LISTBOX, "one\ntwo\nthree\n");
    // Items count from 1, so 3 selects "three". The record's range is left at 10 on purpose: the
    // loaded range must be the number of items found.
    names.put32(kValue, 3);
    ASSERT_EQ(write("names", "OV8_GUIWIDGET", names), 0);
    Bytes box = widgetRecord(14, WT_CHECKBOX);
    box.put32(kGroup, 2);
    // In a group the value 1 makes this the checked box, so asking for the value of group 2 below
    // gives its ID, 14.
    box.put32(kValue, 1);
    box.put32(kRange, 1);
    ASSERT_EQ(write("box", "OV8_GUIWIDGET", box), 0);

    const int id = gui()->load(archive, "dialog");
    ASSERT_GT(id, 0);
    EXPECT_NE(id, 0x42000077) << "a new ID; the frame record's is ignored";
    Panel* p = gui()->getPanel(id);
    // Called with -1 the method reports the panel's type, and it must still be PT_MODAL
    // afterwards.
    EXPECT_EQ(p->type(-1, 0), PT_MODAL);
    EXPECT_EQ(p->impl()->ttl, 900);
    EXPECT_EQ(p->baseWidget()->getWidth(), 180);
    EXPECT_EQ(p->baseWidget()->impl()->x, 40);
    EXPECT_EQ(p->baseWidget()->status(), 9);
    Widget* w = p->getWidget(12);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getName(), "ok");
    String text;
    w->getText(text, 0);
    EXPECT_EQ(text, "Okay");
    EXPECT_EQ(w->getKey(), unsigned(SDLK_RETURN));
    EXPECT_EQ(w->getBorderWidth(2), 4);
    Uint8 r, g, bl;
    w->getBgColor(&r, &g, &bl, 2);
    EXPECT_EQ(r, 77);
    // Screen place is the frame's 40 plus the widget's own x of 0, so the child was laid out
    // against the loaded frame and not a default one.
    EXPECT_EQ(w->impl()->screenX, 40) << "drawn inside the loaded frame";
    Widget* list = p->getWidget(13);
    ASSERT_NE(list, nullptr);
    // Three items were found in the text, which overrules the 10 stored in the range field.
    EXPECT_EQ(list->getRange(), 3);
    String selected;
    EXPECT_EQ(list->getSelectedItem(&selected), 3);
    EXPECT_EQ(selected, "three");
    Widget* check = p->getWidget(14);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->getGroup(), 2);
    EXPECT_EQ(check->getValueGroup(2), 14);
    // A loaded panel must also stand an update and a drawing pass, since bad derived sizes may
    // only show there.
    pass();
}

// ---- Round trips --------------------------------------------------------------------------------

TEST_F(GUIArchive, RoundTrips) {
    // Each case builds a panel, which is then saved, closed and loaded, and check looks at the
    // loaded copy. Nothing of the first panel is reachable from check, so every value seen there
    // came out of the archive.
    struct Case {
        const char* label;
        std::function<void(Panel&)> setUp;
        std::function<void(Panel&)> check;
    };
    // Made before the table because two of the lambdas capture its ID: one puts the sprite on the
    // skins, the other shows that the reloaded sprite has a new ID.
    const int shared = makeSprite(kit, "spark");
    ASSERT_GT(shared, 0);
    const Case cases[] = {
        {"text box a, empty, b",
         [](Panel& p) {
             p.createWidget("t", WT_TEXTBOX, 1);
             Widget* t = p.getWidget(1);
             t->setFeatures(WF_TEXTBOX_MULTILINE, true);
             t->setLine(1, "a");  // the box starts with one line
             t->appendLine("");
             t->appendLine("b");
         },
         [](Panel& p) {
             Widget* t = p.getWidget(1);
             ASSERT_NE(t, nullptr);
             // The text is stored as "a", an empty line and "b", each with its newline. A reader
             // that skipped empty pieces would return two lines.
             ASSERT_EQ(t->getLineCount(), 3);
             EXPECT_EQ(t->getLine(1), "a");
             EXPECT_EQ(t->getLine(2), "");
             EXPECT_EQ(t->getLine(3), "b");
         }},
        {"single-line text box with a pasted line break",
         [](Panel& p) {
             p.createWidget("t", WT_TEXTBOX, 1);
             // The stored text contains a newline that is not a line end. Only the multiline
             // feature makes it one, so the loader has to know the features before it splits the
             // text.
             p.getWidget(1)->setText("left\nright", {0, PH_NONE}, {0, PH_NONE});
         },
         [](Panel& p) {
             String text;
             p.getWidget(1)->getText(text, 0);
             EXPECT_EQ(text, "left\nright");
             EXPECT_EQ(p.getWidget(1)->getLineCount(), 1);
         }},
        {"empty list box",
         [](Panel& p) {
             p.createWidget("l", WT_LISTBOX, 1);
             // With no items the trailing text is empty. The loader must not take that for one
             // empty item.
             p.getWidget(1)->clearItems();
         },
         [](Panel& p) { EXPECT_EQ(p.getWidget(1)->getRange(), 0); }},
        {"radio group 3",
         [](Panel& p) {
             p.createWidget("r", WT_CHECKBOX, 1);
             p.getWidget(1)->setGroup(3);
             p.getWidget(1)->setValue(1);
         },
         [](Panel& p) {
             EXPECT_EQ(p.getWidget(1)->getGroup(), 3);
             EXPECT_EQ(p.wgCBGroup(3, -1), 1);
         }},
        {"a fixed slider thumb comes back automatic",
         [](Panel& p) {
             p.createWidget("s", WT_HSLIDER, 1);
             p.getWidget(1)->setSize(100, 20);
             p.getWidget(1)->setThumbSize(30);
         },
         [](Panel& p) {
             auto* s = static_cast<WidgetHSlider*>(p.getWidget(1));
             // 0 means the thumb is sized automatically: the 30 set before saving is not restored
             // as a fixed size.
             EXPECT_EQ(s->sliderImpl()->thumbSize, 0.0f);
         }},
        {"one sprite on five skins",
         [shared](Panel& p) {
             p.createWidget("i", WT_IMAGE, 1);
             ASSERT_EQ(p.getWidget(1)->setBgSprite(shared, -1, 0), 0);
         },
         [shared, this](Panel& p) {
             Widget* w = p.getWidget(1);
             // The panel closed the first sprite and the load opened it again, so the ID differs
             // from the captured one, while all five skins must share the single new instance.
             const int first = w->getBgSprite(0, nullptr);
             EXPECT_GT(first, 0);
             EXPECT_NE(first, shared);
             for (int s = 1; s < 5; ++s) EXPECT_EQ(w->getBgSprite(s, nullptr), first) << s;
             int anim = -1;
             w->getBgSprite(4, &anim);
             // Skin 4 shows animation 4, so the animation is stored for each skin even though the
             // sprite is shared.
             EXPECT_EQ(anim, 4);
             EXPECT_EQ(kit->ISpriteMgr()->get(first)->getName(), "spark");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Panel* p = makePanel("rt");
        c.setUp(*p);
        // Counted while the panel is still open, so the sprite it shows is included in the number.
        const int before = kit->ISpriteMgr()->getCount();
        ASSERT_EQ(p->save(archive), 0);
        // The panel must be closed before loading: loading the name of an open panel returns that
        // panel, and the archive would not be tested.
        ASSERT_TRUE(gui()->close(p->getID()));
        const int id = gui()->load(archive, "rt");
        ASSERT_GT(id, 0);
        c.check(*gui()->getPanel(id));
        // One extra sprite is allowed, which still rules out a copy for each skin, as that would
        // add five.
        EXPECT_LE(kit->ISpriteMgr()->getCount(), before + 1) << "each resource loaded once";
        pass();
        ASSERT_TRUE(gui()->close(id));
        // Takes the case's records out again, so the next one, which uses the same panel name and
        // often the same widget names, starts without them.
        ASSERT_EQ(gui()->remove(archive, "rt"), 0);
    }
}

TEST_F(GUIArchive, NamesSharingAndRemoval) {
    // A reserved first character: the frame's record goes under '_'; such a name cannot be removed.
    Panel* at = makePanel("plain");
    // Renamed before the save, so the frame's record must follow the new name. Under the old name
    // the panel would load with a default frame and lose its 77 x 55 size.
    ASSERT_EQ(gui()->setName(at->getID(), "renamed"), 0);
    at->baseWidget()->setSize(77, 55);
    child(at, "kid", WT_LABEL, 1);
    ASSERT_EQ(at->save(archive), 0);
    Bytes frame;
    EXPECT_TRUE(read("renamed", "OV8_GUIWIDGET", frame)) << "the frame's record goes under the panel's name";
    gui()->close(at->getID());
    int id = gui()->load(archive, "renamed");
    ASSERT_GT(id, 0);
    EXPECT_EQ(gui()->getPanel(id)->baseWidget()->getWidth(), 77) << "a renamed panel loads with its frame";

    // Loading a name that is open shares the panel: same ID, one close more.
    EXPECT_EQ(gui()->load(archive, "renamed"), id);
    // Two loads need two closes: the first only drops a share, and the panel is gone after the
    // second.
    EXPECT_TRUE(gui()->close(id));
    EXPECT_NE(gui()->getPanel(id), nullptr);
    EXPECT_TRUE(gui()->close(id));
    EXPECT_EQ(gui()->getPanel(id), nullptr);

    // The record is written by hand, with '@' in the panel's name and '_' in the frame's. The
    // width of 66 proves that the loader found the frame under the changed name.
    Bytes reserved = panelRecord(0, 0, {});
    ASSERT_EQ(write("@menu", "OV8_GUIPANEL", reserved), 0);
    Bytes reservedFrame = widgetRecord(1, 0);
    reservedFrame.put32(kW, 66);
    ASSERT_EQ(write("_menu", "OV8_GUIWIDGET", reservedFrame), 0);
    id = gui()->load(archive, "@menu");
    ASSERT_GT(id, 0);
    EXPECT_EQ(gui()->getPanel(id)->getName(), "@menu");
    EXPECT_EQ(gui()->getPanel(id)->baseWidget()->getName(), "_menu");
    EXPECT_EQ(gui()->getPanel(id)->baseWidget()->getWidth(), 66);
    // The refusal depends on the name alone; the panel record does exist at this point.
    EXPECT_EQ(gui()->remove(archive, "@menu"), -511);
    ASSERT_EQ(gui()->getPanel(id)->save(archive), 0);
    EXPECT_TRUE(read("_menu", "OV8_GUIWIDGET", frame));

    // Removal deletes the panel's blocks, not its resources; a missing record deletes nothing.
    EXPECT_EQ(gui()->remove(archive, "renamed"), 0);
    EXPECT_FALSE(read("renamed", "OV8_GUIPANEL", frame));
    // The child's block goes as well, because removal follows the names listed in the panel
    // record.
    EXPECT_FALSE(read("kid", "OV8_GUIWIDGET", frame));
    EXPECT_LT(gui()->remove(archive, "renamed"), 0);
    EXPECT_EQ(gui()->remove(archive, ""), -511);
    // An archive handle that is not open gives -1791, while an empty name gives -511, so callers
    // can tell the two apart.
    EXPECT_EQ(gui()->remove(0x02000099, "x"), -1791);
    EXPECT_EQ(gui()->load(0x02000099, "x"), -1791);
    EXPECT_EQ(gui()->load(archive, ""), -511);
    // Searching from the old end of the log keeps a message from an earlier step from satisfying
    // the check.
    const size_t before = logText().size();
    EXPECT_LT(gui()->load(archive, "missing"), 0);
    EXPECT_NE(logText().find("Warning: couldn't load '", before), std::string::npos);
    EXPECT_NE(logText().find("|missing' Panel.\n", before), std::string::npos);

    // Through an archive file.
    Panel* filed = makePanel("filed");
    child(filed, "f1", WT_BUTTON, 3);
    // Save and load also take a file path instead of an archive handle; neither this file nor its
    // archive was opened by the test beforehand.
    const std::string file = temp.file("panels");
    ASSERT_EQ(filed->save(String(file.c_str())), 0);
    gui()->close(filed->getID());
    id = gui()->load(String(file.c_str()), "filed");
    ASSERT_GT(id, 0);
    EXPECT_NE(gui()->getPanel(id)->getWidget(3), nullptr);
    EXPECT_EQ(gui()->load(String(""), "filed"), -511);
}

// Widget blocks are named by widget name alone: a save that would replace another panel's widget,
// or a child named like its own panel, is refused before anything is written.
TEST_F(GUIArchive, CollisionsAreRefused) {
    Panel* first = makePanel("first");
    // The key is a marker: A belongs to the first panel's widget and B to the second's, so the
    // last check can tell whose record the archive holds.
    child(first, "ok", WT_BUTTON, 1)->setKey(SDLK_A);
    ASSERT_EQ(first->save(archive), 0);
    ASSERT_EQ(first->save(archive), 0) << "saving again replaces its own blocks";

    Panel* second = makePanel("second");
    child(second, "ok", WT_BUTTON, 1)->setKey(SDLK_B);
    const size_t before = logText().size();
    // Both panels have a child named "ok", which would become one and the same block. The log
    // names the widget at fault.
    EXPECT_EQ(second->save(archive), -255);
    EXPECT_NE(logText().find("'ok' would replace", before), std::string::npos) << logText().substr(before);
    Bytes none;
    EXPECT_FALSE(read("second", "OV8_GUIPANEL", none)) << "nothing written";

    Panel* third = makePanel("third");
    // The child's record and the frame's would have the same name and block type, and one would
    // overwrite the other within a single save.
    child(third, "third", WT_LABEL, 1);
    EXPECT_EQ(third->save(archive), -255) << "a child named like its panel";

    gui()->close(first->getID());
    const int id = gui()->load(archive, "first");
    ASSERT_GT(id, 0);
    EXPECT_EQ(gui()->getPanel(id)->getWidget(1)->getKey(), unsigned(SDLK_A)) << "the first panel's widget is intact";
}

// A panel save that runs out of disk part-way keeps the panel the archive held: its record and the
// records of the widgets it names read back as before, so it loads as it was; the widget records
// the save made for the first time go again, so a save with room afterwards is not refused.
TEST_F(GUIArchive, ASaveOnAFullDiskKeepsTheEarlierPanel) {
    const std::string path = temp.file("gui.cdc");
    // Items no compression shrinks much: 200 of them take more than 12 KB stored.
    auto fill = [](Widget* list, unsigned seed) {
        // A fixed seed makes the same text on every run. The upper bits are used because the low
        // bits of this kind of generator repeat quickly. Adding 0 to 93 to a space gives printable
        // characters only, so no item contains a newline that would split it on loading.
        uint32_t x = seed;
        for (int i = 0; i < 200; ++i) {
            std::string item;
            // 200 items of 80 characters make 16,000 characters. With 94 possible values each
            // carries about 6.55 bits, so around 13,100 bytes remain even after ideal packing, far
            // more than the 4,000 allowed below.
            for (int c = 0; c < 80; ++c) {
                x = x * 1103515245u + 12345u;
                item += static_cast<char>(' ' + (x >> 16) % 94);
            }
            ASSERT_GE(list->addItem(item.c_str()), 0);
        }
    };
    auto saveWithRoom = [&](Panel* p, uint64_t room) {
        // The limit is measured from the file's present size, so room is what this one save may
        // add. The limit object lives until the lambda returns and therefore covers the save.
        OrvalithTest::FileSizeLimit limit(std::filesystem::file_size(path) + room);
        EXPECT_TRUE(limit.ok());
        return p->save(archive);
    };

    Panel* p = makePanel("kept");
    child(p, "list", WT_LISTBOX, 5)->addItem("only");
    child(p, "label", WT_LABEL, 7)->setText("stays", {0, PH_NONE}, {0, PH_NONE});
    // Remembered instead of assumed to be 1, since a new list box may start with items of its own.
    const int items = p->getWidget(5)->getRange();
    ASSERT_EQ(p->save(archive), 0);
    // Whole records are kept, so the later comparison covers every byte and not just the fields
    // that have getters.
    Bytes panelBefore, listBefore, labelBefore, none;
    ASSERT_TRUE(read("kept", "OV8_GUIPANEL", panelBefore));
    ASSERT_TRUE(read("list", "OV8_GUIWIDGET", listBefore));
    ASSERT_TRUE(read("label", "OV8_GUIWIDGET", labelBefore));

    // The label goes, a widget written before the list comes, and the list outgrows the room.
    auto change = [&](Panel* panel) {
        ASSERT_EQ(panel->closeWidget(7), 0);
        // ID 1 sorts before the list's 5, so this record is already in the archive when the list
        // fails to fit, and the save has to take it out again.
        child(panel, "fresh", WT_LABEL, 1);
        fill(panel->getWidget(5), 1);
    };
    change(p);
    // 4,000 bytes are too few for the long list, so the save stops among the widget records with
    // -48.
    EXPECT_EQ(saveWithRoom(p, 4000), -48);
    ASSERT_TRUE(gui()->close(p->getID()));
    Bytes panelAfter, listAfter, labelAfter;
    ASSERT_TRUE(read("kept", "OV8_GUIPANEL", panelAfter));
    ASSERT_TRUE(read("list", "OV8_GUIWIDGET", listAfter));
    // The label was closed in the open panel, but the stored panel still names it, so its record
    // must be there too.
    ASSERT_TRUE(read("label", "OV8_GUIWIDGET", labelAfter));
    EXPECT_EQ(panelAfter.data, panelBefore.data);
    EXPECT_EQ(listAfter.data, listBefore.data);
    EXPECT_EQ(labelAfter.data, labelBefore.data);
    EXPECT_FALSE(read("fresh", "OV8_GUIWIDGET", none));

    int loaded = gui()->load(archive, "kept");
    ASSERT_GT(loaded, 0);
    Panel* back = gui()->getPanel(loaded);
    ASSERT_NE(back->getWidget(5), nullptr);
    // The old count shows that the loaded list is the one from before the failed save and not the
    // long one.
    EXPECT_EQ(back->getWidget(5)->getRange(), items);
    ASSERT_NE(back->getWidget(7), nullptr);
    // The widget of the failed save must not turn up in the loaded panel either.
    EXPECT_EQ(back->getWidget(1), nullptr);

    // The same change to the panel as loaded, saved with room.
    change(back);
    // 40,000 bytes are ample, so this save succeeds with the very change that failed before. A
    // leftover "fresh" record could have made it look like a name collision.
    ASSERT_EQ(saveWithRoom(back, 40000), 0);
    ASSERT_TRUE(gui()->close(loaded));
    loaded = gui()->load(archive, "kept");
    ASSERT_GT(loaded, 0);
    back = gui()->getPanel(loaded);
    ASSERT_NE(back->getWidget(5), nullptr);
    // The loaded list had its old items, and the change added 200 more.
    EXPECT_EQ(back->getWidget(5)->getRange(), items + 200);
    EXPECT_NE(back->getWidget(1), nullptr);
    EXPECT_EQ(back->getWidget(7), nullptr);
    ASSERT_TRUE(gui()->close(loaded));

    // A panel's first save cut short leaves nothing of it behind, and the next one goes in.
    Panel* first = makePanel("first");
    // Another seed gives different text. Here there is no earlier version to go back to, only the
    // absence of the panel.
    fill(child(first, "long", WT_LISTBOX, 2), 2);
    const int longItems = first->getWidget(2)->getRange();
    EXPECT_EQ(saveWithRoom(first, 4000), -48);
    EXPECT_FALSE(read("first", "OV8_GUIPANEL", none));
    // The panel and the frame records share a name but are separate blocks, so each is looked for.
    EXPECT_FALSE(read("first", "OV8_GUIWIDGET", none));
    ASSERT_EQ(saveWithRoom(first, 40000), 0);
    ASSERT_TRUE(gui()->close(first->getID()));
    loaded = gui()->load(archive, "first");
    ASSERT_GT(loaded, 0);
    ASSERT_NE(gui()->getPanel(loaded)->getWidget(2), nullptr);
    EXPECT_EQ(gui()->getPanel(loaded)->getWidget(2)->getRange(), longItems);

    // The archive is closed before its file is packed by path. The handle is set to 0 so that
    // nothing uses the closed archive afterwards.
    kit->IArchiveMgr()->close(archive);
    archive = 0;
    EXPECT_EQ(kit->IArchiveMgr()->defrag(path.c_str(), 0), 0);
}

// A panel saved again and again into one archive, its label's text new each time: every save
// returns 0 (the table never fills), the last one loads back, and the archive packs.
TEST_F(GUIArchive, APanelSavedAgainAndAgainNeverFillsTheTable) {
    const std::string path = temp.file("gui.cdc");
    Panel* p = makePanel("autosaved");
    Widget* label = child(p, "counter", WT_LABEL, 3);
    child(p, "list", WT_LISTBOX, 4)->addItem("fixed");
    std::string last;
    for (int i = 0; i < 300; ++i) {
        // The factor changes most digits and the length from one save to the next, from "saved 0"
        // to "saved 2367781", so the label's record is new data each time and cannot be kept as it
        // is.
        last = "saved " + std::to_string(i * 7919);
        ASSERT_EQ(label->setText(last.c_str(), {0, PH_NONE}, {0, PH_NONE}), 0);
        // 300 saves of the same four records. If replaced blocks went on using table entries, the
        // count shown in the message would climb until a save was refused.
        ASSERT_EQ(p->save(archive), 0) << "save " << i + 1 << " (" << arc()->getBlockCount() << " entries in use)";
    }
    EXPECT_LE(arc()->getBlockCount(), arc()->getBlockLimit());
    ASSERT_TRUE(gui()->close(p->getID()));
    // Captures by reference, so the same lambda works with the new archive handle after the
    // reopening below. It closes what it loaded, or the next call would get the open panel back
    // instead of reading the file.
    const auto loadsLast = [&] {
        const int loaded = gui()->load(archive, "autosaved");
        ASSERT_GT(loaded, 0);
        ASSERT_NE(gui()->getPanel(loaded)->getWidget(3), nullptr);
        String text;
        gui()->getPanel(loaded)->getWidget(3)->getText(text, 0);
        EXPECT_EQ(std::string(text.c_str()), last);
        ASSERT_TRUE(gui()->close(loaded));
    };
    loadsLast();
    kit->IArchiveMgr()->close(archive);
    // Packing works on the closed file, which is opened again afterwards to show that the last
    // save is still readable.
    EXPECT_EQ(kit->IArchiveMgr()->defrag(path.c_str(), 0), 0);
    archive = kit->IArchiveMgr()->load(path.c_str(), nullptr, 0);
    ASSERT_GT(archive, 0);
    loadsLast();
}

// Resources are reloaded by name: one still open comes back as a child of it, owned by the skin;
// one that cannot be loaded leaves the skin without it (and without ownership), with a warning.
TEST_F(GUIArchive, ResourcesReloadedByName) {
    const int img = makeImage(kit, "tile", 10, 10);
    Panel* p = makePanel("res");
    Widget* a = child(p, "a", WT_IMAGE, 1);
    ASSERT_EQ(a->setBgImage(img, 0), 0);
    ASSERT_EQ(p->save(archive), 0);
    ASSERT_TRUE(gui()->close(p->getID()));
    EXPECT_EQ(kit->IImageMgr()->get(img), nullptr) << "the skin owned it";

    int id = gui()->load(archive, "res");
    ASSERT_GT(id, 0);
    Widget* loaded = gui()->getPanel(id)->getWidget(1);
    const int reloaded = loaded->getBgImage(0);
    ASSERT_GT(reloaded, 0);
    // The stored ID is not reused: the image was found by its name, "tile", and opened under a new
    // ID.
    EXPECT_NE(reloaded, img);
    EXPECT_EQ(kit->IImageMgr()->get(reloaded)->getName(), "tile");
    EXPECT_EQ(loaded->getBgImage(1), reloaded) << "companion skins follow";
    // The old image is gone and the reload opened this one, so the skin has to own it or nobody
    // would close it.
    EXPECT_EQ(loaded->impl()->skins[0].ownsResource, 1);

    // Loaded again while the first copy is open: a child of it, so closing one keeps the other.
    const int second = gui()->create("res2", 0x42000000);
    ASSERT_GT(second, 0);
    // Loads a single widget into another panel without going through a panel record. Its image
    // "tile" is open already at this point.
    ASSERT_EQ(gui()->getPanel(second)->loadWidget(arc(), "a"), 0);
    const int childImage = gui()->getPanel(second)->getWidget(1)->getBgImage(0);
    EXPECT_GT(childImage, 0);
    EXPECT_NE(childImage, reloaded);
    gui()->close(second);
    // Closing the second panel closes only its child image. The first panel's skin still shows and
    // owns the original.
    EXPECT_NE(kit->IImageMgr()->get(reloaded), nullptr);
    gui()->close(id);

    Archive::Block b;
    std::strcpy(b.name, "tile");
    std::strcpy(b.type, "OV8_IMAGE");
    // Only the image block is removed. The widget record still names "tile" and still says that
    // the skin owns it.
    ASSERT_EQ(arc()->blockDelete(b), 0);
    const size_t before = logText().size();
    id = gui()->load(archive, "res");
    ASSERT_GT(id, 0);
    loaded = gui()->getPanel(id)->getWidget(1);
    for (int s = 0; s < 5; ++s) EXPECT_EQ(loaded->getBgImage(s), -1) << s;
    // The record says 1, but with no image there is nothing to own, so the loaded skin must say
    // -1.
    EXPECT_EQ(loaded->impl()->skins[0].ownsResource, -1);
    EXPECT_NE(logText().find("|a|tile' Widget image.\n", before), std::string::npos) << logText().substr(before);
    pass();

    // Saving a skin whose resource is gone stores none and no name.
    Panel* q = makePanel("stale");
    Widget* s = child(q, "s", WT_IMAGE, 1);
    const int gone = makeImage(kit, "gone", 4, 4);
    ASSERT_EQ(s->setBgImage(gone, 0), 0);
    // The image is closed behind the widget's back, so the skin holds an ID that no longer leads
    // to anything when the panel is saved.
    kit->IImageMgr()->close(gone);
    ASSERT_EQ(q->save(archive), 0);
    Bytes r;
    ASSERT_TRUE(read("s", "OV8_GUIWIDGET", r));
    EXPECT_EQ(r.i32(kSkins + kBgImage), -1);
    // Without the image there is no name to look up, so the field must be empty and not hold a
    // leftover one.
    EXPECT_TRUE(r.zero(kSkins + kResName, kSkins + kResName + 64));
}

// A resource that cannot be saved fails the whole save: its code comes back, it is logged, and the
// archive holds exactly what it held before, none of the panel's records included. A full entry
// table makes the archive refuse a resource; an image without pixels refuses itself.
TEST_F(GUIArchive, AFailedResourceSaveGivesTheFirstCodeAndKeepsWhatTheArchiveHeld) {
    ArchiveMgr* archives = kit->IArchiveMgr();
    // Text and length follow from the index, so the content can be worked out again for the final
    // comparison: filler 13 gets 13 % 7 = 6 dots.
    auto filler = [](int i) { return "filler " + std::to_string(i) + std::string(size_t(i % 7), '.'); };
    auto addFiller = [&filler](Archive* a, int i) {
        std::string data = filler(i);
        Archive::Block b;
        // Stored as is, without packing. The block points at the local string, which lives until
        // blockAdd has returned.
        b.store = ABS_RAW;
        b.data = data.data();
        b.size = static_cast<unsigned int>(data.size());
        std::snprintf(b.name, sizeof b.name, "filler%d", i);
        std::strcpy(b.type, "FILLER");
        return a->blockAdd(b);
    };
    // How many blocks an archive of the smallest table holds.
    const int probe = archives->create(temp.file("probe.cdc").c_str(), 0);
    // The table size is found by filling a throwaway archive until it refuses, so the test does
    // not depend on a fixed number. The loop stops at 10,000 blocks in case no refusal comes.
    ASSERT_GT(probe, 0);
    int capacity = 0;
    int refused = 0;
    while (capacity < 10000 && (refused = addFiller(archives->get(probe), capacity)) == 0) ++capacity;
    archives->close(probe);
    ASSERT_EQ(refused, -72) << "a full table refuses a new block";
    // The panel below needs four entries, so a smaller table would make the filler count zero or
    // negative.
    ASSERT_GT(capacity, 4);

    // The resources the two children show, each failing its own way when saved here.
    enum Res { EmptyImage, RealImage, EmptyFont };
    // What is expected when a resource fails: its block name, the word used for it in the log, and
    // its error code. The table below is in the order of Res, because a Res value is used as the
    // index into it.
    struct Failure {
        const char* name;
        const char* word;
        int code;
    };
    const Failure failures[] = {
        {"empty", "image", -246},  // no pixels
        {"real", "image", -72},    // no free table entry
        {"hollow", "font", -255},  // no glyph image
    };
    // first and second are the resources of the children with IDs 1 and 2. Both fail with
    // different codes, so the result shows which failure is passed on.
    struct Case {
        const char* what;
        Res first, second;
        int expected;
    };
    const Case cases[] = {
        {"an image without pixels, then one the full table refuses", EmptyImage, RealImage, -246},
        {"a font without glyphs, then an image without pixels", EmptyFont, EmptyImage, -255},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an archive file of its own, so the fillers and the failed save of one
        // case cannot affect the next.
        const std::string path = temp.file("full" + std::to_string(++run) + ".cdc");
        int id = archives->create(path.c_str(), 0);
        ASSERT_GT(id, 0);
        // Room for the panel's own records only: the panel, its frame and two children.
        const int fillers = capacity - 4;
        // After these the table has exactly four free entries, and the panel's own records would
        // use them all. An image with real pixels therefore fails only for lack of an entry.
        for (int i = 0; i < fillers; ++i) ASSERT_EQ(addFiller(archives->get(id), i), 0);

        Panel* p = makePanel("walked");
        // Creates the child and the resource it shows. The asserts leave only this lambda, so a
        // failed step here is reported but the test goes on.
        auto attach = [&](const char* name, int widgetId, Res res) {
            if (res == EmptyFont) {
                const int font = kit->IFontMgr()->create("hollow");
                ASSERT_GT(font, 0);
                ASSERT_EQ(child(p, name, WT_LABEL, widgetId)->setFont(font, -1), 0);
                return;
            }
            const int image = res == RealImage ? makeImage(kit, "real", 6, 6) : kit->IImageMgr()->create("empty", 10);
            ASSERT_GT(image, 0);
            ASSERT_EQ(child(p, name, WT_IMAGE, widgetId)->setBgImage(image, 0), 0);
        };
        attach("first", 1, c.first);
        attach("second", 2, c.second);
        const size_t logBefore = logText().size();
        // Both children fail, and the code of the first must come back, not that of the last one
        // tried.
        EXPECT_EQ(p->save(id), c.expected);
        const std::string logged = logText().substr(logBefore);
        const Failure& f = failures[c.first];
        // For the first case the line contains "|first|empty' Widget image (-246).", so it names
        // the widget, the resource and the code.
        EXPECT_NE(logged.find(std::string("|first|") + f.name + "' Widget " + f.word + " (" + std::to_string(f.code) + ")."),
                  std::string::npos)
            << logged;
        ASSERT_TRUE(gui()->close(p->getID()));
        kit->IFontMgr()->close(0);

        // Read back from the file: every earlier block unchanged, nothing of the panel there.
        archives->close(id);
        // Reopened from disk, so the checks see what the file holds and not what the open archive
        // kept in memory.
        id = archives->load(path.c_str(), nullptr, 0);
        ASSERT_GT(id, 0);
        Archive* a = archives->get(id);
        for (int i = 0; i < fillers; ++i) {
            Archive::Block b;
            std::snprintf(b.name, sizeof b.name, "filler%d", i);
            std::strcpy(b.type, "FILLER");
            ASSERT_EQ(a->blockLoad(b), 0) << i;
            EXPECT_EQ(std::string(static_cast<char*>(b.data), b.size), filler(i));
            a->blockLoadReleaseData(b);
        }
        for (const Failure& f : failures) {
            Archive::Block b;
            std::strcpy(b.name, f.name);
            std::strcpy(b.type, std::string(f.word) == "font" ? "OV8_FONT" : "OV8_IMAGE");
            // -1 means no such block. Neither failing resource may have left an entry, not even an
            // empty one.
            EXPECT_EQ(a->blockSearch(b), -1) << f.name;
        }
        // The exact count also catches leftover panel, frame or child records, which are not
        // searched for by name.
        EXPECT_EQ(a->getBlockCount(), fillers);
        EXPECT_EQ(gui()->load(id, "walked"), -1791);
        archives->close(id);
    }
}

// ---- Hostile records ----------------------------------------------------------------------------

TEST_F(GUIArchive, CorruptPanelRecords) {
    // make builds the damaged record. A log line in the case means that loading must be refused
    // with that text; null means that the panel must load with the given number of children.
    struct Case {
        const char* label;
        std::function<Bytes()> make;
        const char* line;  // the log line of a refusal, or null when the record loads
        int widgets;       // children when loaded
    };
    const Case cases[] = {
        {"under 256 bytes", [] { Bytes b = panelRecord(0, 0, {}); b.data.resize(200); return b; }, "|bad' Panel: malformed record (200 bytes)", 0},
        {"n past the end", [] { Bytes b = panelRecord(0, 0, {"w"}); b.put32(8, 2); return b; }, "|bad' Panel: malformed", 0},
        {"huge n", [] { Bytes b = panelRecord(0, 0, {"w"}); b.put32(8, 0x7FFFFFFF); return b; }, "|bad' Panel: malformed", 0},
        {"negative n loads no widget", [] { Bytes b = panelRecord(0, 0, {"w"}); b.put32(8, -5); return b; }, nullptr, 0},
        {"a name without NUL",
         [] {
             Bytes b = panelRecord(0, 0, {"w"});
             // All 64 bytes are filled, so the slot has no end mark and must not be read on into
             // whatever follows. The panel still loads, without this widget.
             for (size_t i = 0; i < 64; ++i) b.data[256 + i] = 'w';
             return b;
         },
         nullptr, 0},
        {"version 7", [] { Bytes b = panelRecord(0, 0, {}); b.put32(0, 7); return b; }, "requested panel version '7' has not a valid loader", 0},
        {"version 0", [] { Bytes b = panelRecord(0, 0, {}); b.put32(0, 0); return b; }, "|bad' Panel: record version 0", 0},
        {"negative TTL", [] { return panelRecord(PT_EPHEMERAL, -50, {"w"}); }, nullptr, 1},
    };
    // The widget the names refer to is sound, so what each case shows comes from the panel record
    // alone.
    Bytes w = widgetRecord(1, WT_BUTTON);
    ASSERT_EQ(write("w", "OV8_GUIWIDGET", w), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes b = c.make();
        ASSERT_EQ(write("bad", "OV8_GUIPANEL", b), 0);
        const int count = gui()->getCount();
        // Taken before the load, so the text looked for must come from this record's refusal.
        const size_t before = logText().size();
        const int id = gui()->load(archive, "bad");
        if (c.line) {
            EXPECT_LT(id, 0);
            // A refusal in the middle of loading must also take back a panel that was already
            // created.
            EXPECT_EQ(gui()->getCount(), count) << "no panel left";
            EXPECT_NE(logText().find(c.line, before), std::string::npos) << logText().substr(before);
            continue;
        }
        ASSERT_GT(id, 0);
        Panel* p = gui()->getPanel(id);
        EXPECT_EQ(static_cast<int>(p->impl()->widgets.size()), c.widgets);
        // The negative time to live of the last case must not survive loading; the cases that
        // store 0 meet this as well.
        EXPECT_GE(p->impl()->ttl, 0);
        p->baseWidget()->show();
        pass();
        // Needed before the next round, because loading "bad" while it is open would return this
        // panel and never read the new record.
        gui()->close(id);
    }
}

TEST_F(GUIArchive, CorruptWidgetRecords) {
    // A refused record must give no widget at all. Any other record must give a widget whose bad
    // fields were brought into range, which check verifies.
    struct Case {
        const char* label;
        std::function<Bytes()> make;
        bool refused;
        std::function<void(Widget&)> check;
    };
    // Fills the check column for refused records, where there is no widget to look at.
    auto none = [](Widget&) {};
    const Case cases[] = {
        {"under 1536 bytes", [] { Bytes b = widgetRecord(1, WT_BUTTON); b.data.resize(1000); return b; }, true, none},
        {"L past the end", [] { Bytes b = widgetRecord(1, WT_LISTBOX, "a\n"); b.put32(kLength, 3); return b; }, true,
         none},
        {"negative L", [] { Bytes b = widgetRecord(1, WT_LISTBOX, "a\n"); b.put32(kLength, -1); return b; }, true, none},
        {"huge L", [] { Bytes b = widgetRecord(1, WT_TEXTBOX); b.put32(kLength, 0x7FFFFFF0); return b; }, true, none},
        {"version 3", [] { Bytes b = widgetRecord(1, WT_BUTTON); b.put32(kVersion, 3); return b; }, true, none},
        {"unknown kind", [] { return widgetRecord(1, 3); }, true, none},
        {"state 7", [] { Bytes b = widgetRecord(1, WT_BUTTON); b.put32(kState, 7); return b; }, false,
         [](Widget& w) { EXPECT_EQ(w.impl()->state, WS_NORMAL); }},
        {"state -3", [] { Bytes b = widgetRecord(1, WT_BUTTON); b.put32(kState, -3); return b; }, false,
         [](Widget& w) { EXPECT_EQ(w.impl()->state, WS_NORMAL); }},
        {"range 0", [] { Bytes b = widgetRecord(1, WT_PROGRESSBAR); b.put32(kRange, 0); b.put32(kValue, 5); return b; },
         false,
         [](Widget& w) {
             // A range of 0 becomes 1, and the stored value 5 is then limited to that new range,
             // so the range has to be put right first.
             EXPECT_EQ(w.getRange(), 1);
             EXPECT_EQ(w.getValue(), 1);
         }},
        {"slider value past its range",
         [] {
             Bytes b = widgetRecord(1, WT_HSLIDER);
             // A slider may have the range 0, and then 0 is its only value, which -9 must become.
             // The huge thumb width is not checked by a getter; it only has to get through the
             // drawing pass.
             b.put32(kRange, 0);
             b.put32(kValue, -9);
             b.putF(kThumb, 1e30f);
             return b;
         },
         false, [](Widget& w) { EXPECT_EQ(w.getValue(), 0); }},
        {"list scroll -5",
         [] {
             Bytes b = widgetRecord(1, WT_LISTBOX, "a\nb\n");
             b.put32(kList + 8, -5);
             // Two items are stored, so the selection 40 falls back to 2, the last one, and the
             // negative scroll to 0.
             b.put32(kValue, 40);
             return b;
         },
         false,
         [](Widget& w) {
             int x = 0, y = 0;
             w.getScroll(&x, &y);
             EXPECT_EQ(y, 0);
             EXPECT_EQ(w.getValue(), 2);
         }},
        {"text-box line 99 and scroll -5",
         [] {
             Bytes b = widgetRecord(1, WT_TEXTBOX, "one\ntwo\n");
             b.put32(kFeatures, WF_TEXTBOX_MULTILINE | WF_EVENTS);
             b.put32(kTextBox + 8, 99);
             b.put32(kTextBox + 12, 77);
             b.put32(kTextBox + 40, -5);
             return b;
         },
         false,
         [](Widget& w) {
             EXPECT_EQ(w.getLineCount(), 2);
             EXPECT_EQ(w.getValue(), 2);
             int x = 0, y = 0;
             w.getScroll(&x, &y);
             EXPECT_EQ(y, 0);
         }},
        {"text box without text",
         [] {
             Bytes b = widgetRecord(1, WT_TEXTBOX);
             b.put32(kTextBox + 8, 4);
             return b;
         },
         false, [](Widget& w) { EXPECT_EQ(w.getLineCount(), 1); }},
        {"trailing piece without a newline",
         [] { return widgetRecord(1, WT_LISTBOX, "a\nb"); }, false,
         [](Widget& w) { EXPECT_EQ(w.getRange(), 2); }},
        {"border width 2^31-1",
         [] {
             Bytes b = widgetRecord(1, WT_BUTTON);
             // The record's widget is 60 x 24, and the width comes down to 12, half of the smaller
             // side, where two opposite borders meet. The negative corner becomes 0.
             for (int s = 0; s < 5; ++s) b.put32(kSkins + kSkin * s + kBorderWidth, 0x7FFFFFFF);
             b.put32(kSkins + kCorner, -4);
             return b;
         },
         false,
         [](Widget& w) {
             EXPECT_EQ(w.getBorderWidth(0), 12);
             EXPECT_EQ(w.getBorderCorner(0), 0);
         }},
        {"names without NUL, stale IDs",
         [] {
             Bytes b = widgetRecord(1, WT_IMAGE);
             // Neither ID belongs to an open resource, and both names fill their 64 bytes without
             // a NUL, so nothing can be loaded. The skin must drop both IDs and the ownership set
             // here.
             b.put32(kSkins + kBgImage, 0x10000055);
             b.put32(kSkins + kOwns, 1);
             b.put32(kSkins + kFont, 0x18000044);
             for (size_t i = 0; i < 64; ++i) {
                 b.data[kSkins + kResName + i] = 'r';
                 b.data[kSkins + kFontName + i] = 'f';
             }
             return b;
         },
         false,
         [](Widget& w) {
             EXPECT_EQ(w.getBgImage(0), -1);
             EXPECT_EQ(w.getFont(0), -1);
             EXPECT_EQ(w.impl()->skins[0].ownsResource, -1);
         }},
        {"status 77", [] { Bytes b = widgetRecord(1, WT_BUTTON); b.put32(kStatus, 77); return b; }, false,
         [](Widget& w) { EXPECT_EQ(w.status(), 5); }},
        {"a text box in state 9, its metrics taken from a sane skin",
         [] {
             Bytes b = widgetRecord(1, WT_TEXTBOX, "x\n");
             // There are only five skins, so state 9 must be put right before it is used to pick
             // the skin that gives the font and the borders.
             b.put32(kState, 9);
             return b;
         },
         false, [](Widget& w) { EXPECT_EQ(w.impl()->state, WS_NORMAL); }},
        {"places, sizes and margins out of reach",
         [] {
             Bytes b = widgetRecord(1, WT_PROGRESSBAR);
             // Close to the ends of the int range, so that adding a frame position or a width to
             // these values without limiting them first would overflow.
             b.put32(kX, 0x7FFFFFF0);
             b.put32(kY, -0x7FFFFFF0);
             b.put32(kW, 0x7FFFFFFF);
             b.put32(kH, -7);
             b.put32(kMarginTop, 0x40000000);
             b.put32(kMarginLeft, -0x40000000);
             b.put32(kRange, 0x7FFFFFFF);
             b.putF(kPosX, 1e38f);
             return b;
         },
         false,
         [](Widget& w) {
             EXPECT_EQ(w.getWidth(), 300) << "the frame's width";
             // The height of -7 comes up to 8 rather than 0, so the widget keeps some area.
             EXPECT_EQ(w.getHeight(), 8);
             int top = 0, left = 0;
             w.getMargin(&top, nullptr, nullptr, &left);
             // The top margin is cut to 300, and the negative left margin becomes 0.
             EXPECT_EQ(top, 300);
             EXPECT_EQ(left, 0);
             EXPECT_LE(w.impl()->x, 1 << 20);
             EXPECT_EQ(w.getPositionX().value, 0.0f);
         }},
        {"one sprite name under two IDs, none of them owned",
         [] {
             Bytes b = widgetRecord(1, WT_IMAGE);
             for (int s = 0; s < 5; ++s) {
                 // Skin 3 stores a different ID from the other four, but all five store the same
                 // name. widgetRecord left ownership at -1 everywhere, so the record names no
                 // owner.
                 b.put32(kSkins + kSkin * s + kBgSprite, s == 3 ? 0x14000077 : 0x14000066);
                 b.put32(kSkins + kSkin * s + kAnim, 0);
                 b.putText(kSkins + kSkin * s + kResName, "spark", 64);
             }
             return b;
         },
         false,
         [](Widget& w) {
             const int sprite = w.getBgSprite(0, nullptr);
             EXPECT_GT(sprite, 0);
             EXPECT_EQ(w.getBgSprite(3, nullptr), sprite) << "loaded once";
             EXPECT_EQ(w.impl()->skins[0].ownsResource, 1) << "what the loader opened has an owner";
         }},
        {"a later stored ID equal to the ID an earlier name loads under",
         [this] {
             // The ID "spark" will load under, give or take a few: the next ones the manager hands out.
             const int probe = kit->ISpriteMgr()->load(archive, "spark");
             EXPECT_GT(probe, 0);
             // Closed again so that the sprite is not open when the record is loaded; only its ID
             // is needed, as a guess at the next ones.
             kit->ISpriteMgr()->close(probe);
             Bytes b = widgetRecord(1, WT_IMAGE);
             for (int s = 0; s < 5; ++s) {
                 // Skin 0 names "spark" under the ID 1, while skins 1 to 4 store probe to probe +
                 // 3 under a name that does not exist. If the loader compared stored IDs with IDs
                 // it had already replaced, one of these skins could wrongly take over the loaded
                 // sprite.
                 b.put32(kSkins + kSkin * s + kBgSprite, s == 0 ? 1 : probe - 1 + s);
                 b.put32(kSkins + kSkin * s + kAnim, 0);
                 b.putText(kSkins + kSkin * s + kResName, s == 0 ? "spark" : "nothing", 64);
             }
             return b;
         },
         false,
         [](Widget& w) {
             EXPECT_GT(w.getBgSprite(0, nullptr), 0) << "the loaded sprite stays with the skin that named it";
             EXPECT_EQ(w.impl()->skins[0].ownsResource, 1);
             for (int s = 1; s < 5; ++s) EXPECT_EQ(w.getBgSprite(s, nullptr), -1) << s;
         }},
        {"an image block that belongs to a sprite",
         [] {
             Bytes b = widgetRecord(1, WT_IMAGE);
             b.put32(kSkins + kBgImage, 0x10000077);
             b.put32(kSkins + kOwns, 720);
             b.putText(kSkins + kResName, "#S_spark", 64);
             return b;
         },
         false, [](Widget& w) { EXPECT_EQ(w.getBgImage(0), -1) << "only the sprite could close it"; }},
    };
    // The cases that name "spark" need it in the archive but not open, so it is saved once here
    // and closed again.
    const int spark = makeSprite(kit, "spark");
    ASSERT_GT(spark, 0);
    ASSERT_EQ(kit->ISpriteMgr()->get(spark)->save(archive, ""), 0);
    ASSERT_TRUE(kit->ISpriteMgr()->close(spark));
    ASSERT_GT(gui()->getFontWhiteAA(), 0);  // the GUI's own font (and its image) stays open
    // The numbers of open sprites and images before any case runs. Each case must return to them,
    // or something its record loaded was left open.
    const int spritesAtRest = kit->ISpriteMgr()->getCount();
    const int imagesAtRest = kit->IImageMgr()->getCount();
    Bytes panel = panelRecord(0, 0, {"w"});
    ASSERT_EQ(write("host", "OV8_GUIPANEL", panel), 0);
    Bytes frame = widgetRecord(0, 0);
    // This width is the 300 to which the oversized width and margin are cut in the out-of-reach
    // case.
    frame.put32(kW, 300);
    frame.put32(kH, 180);
    ASSERT_EQ(write("host", "OV8_GUIWIDGET", frame), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes b = c.make();
        // Replaces the widget record of the previous case; the panel and frame records stay the
        // same throughout.
        ASSERT_EQ(write("w", "OV8_GUIWIDGET", b), 0);
        const int id = gui()->load(archive, "host");
        // The panel opens even when its only child is refused, so one bad widget does not cost the
        // user the whole panel.
        ASSERT_GT(id, 0);
        Panel* p = gui()->getPanel(id);
        Widget* w = p->getWidget(1);
        if (c.refused) {
            EXPECT_EQ(w, nullptr) << "no widget left";
            EXPECT_TRUE(p->impl()->widgets.empty());
            const size_t before = logText().size();
            // Loading the panel skips the bad child without failing, so the widget is loaded
            // directly as well to see the error code and the log line.
            EXPECT_LT(p->loadWidget(arc(), "w"), 0);
            EXPECT_NE(logText().find("|w' Widget", before), std::string::npos) << logText().substr(before);
        } else {
            ASSERT_NE(w, nullptr);
            c.check(*w);
            // Puts the cursor over the widget, so the pass below also runs its hover handling with
            // the corrected values.
            moveCursor(20, 20);
        }
        pass();
        gui()->close(id);
        // This holds for refused records as well, where a resource might have been opened before
        // the refusal.
        EXPECT_EQ(kit->ISpriteMgr()->getCount(), spritesAtRest) << "nothing the record loaded stays open";
        EXPECT_EQ(kit->IImageMgr()->getCount(), imagesAtRest);
    }
}

// A frame and a child showing the same sprite: loaded once each (the child's a child of the
// frame's), and all of it closed with the panel.
TEST_F(GUIArchive, FrameAndChildShareASprite) {
    const int sprite = makeSprite(kit, "shared");
    ASSERT_GT(sprite, 0);
    Panel* p = makePanel("sharing");
    ASSERT_EQ(p->baseWidget()->setBgSprite(sprite, 0, 0), 0);
    Widget* image = child(p, "pic", WT_IMAGE, 5);
    // A child sprite has its own ID, so the frame and the image widget can each own and close what
    // they show.
    const int second = kit->ISpriteMgr()->child(sprite);
    ASSERT_GT(second, 0);
    ASSERT_EQ(image->setBgSprite(second, 0, 1), 0);
    ASSERT_EQ(p->save(archive), 0);
    ASSERT_TRUE(gui()->close(p->getID()));
    // Counted after the first panel is closed, so what is compared below comes from the load
    // alone.
    const int sprites = kit->ISpriteMgr()->getCount();
    const int images = kit->IImageMgr()->getCount();
    const int id = gui()->load(archive, "sharing");
    ASSERT_GT(id, 0);
    // One sprite for the frame and one for the child. A copy for every skin would give more, and a
    // single shared one would leave two owners for one sprite.
    EXPECT_EQ(kit->ISpriteMgr()->getCount(), sprites + 2);
    pass();
    ASSERT_TRUE(gui()->close(id));
    EXPECT_EQ(kit->ISpriteMgr()->getCount(), sprites);
    EXPECT_EQ(kit->IImageMgr()->getCount(), images);
}

}  // namespace
