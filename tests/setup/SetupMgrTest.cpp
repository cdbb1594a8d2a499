// The setup dialog's layout and resources: the built-in layout as the dialog expects it, the merge of
// a custom layout over it, the built-in images and their sprite slots, gains and slider positions.
#include "support/TestSupport.h"

#include <tinyxml2.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/BuiltinResources.h"
#include "core/Version.h"
#include "setup/SetupMgr.h"

using namespace Orvalith;
using OrvalithTest::KitTest;
using SetupMgr = ConfigMgr::PIMPL::SetupMgr;

namespace {

// The embedded XML is an array of unsigned bytes with its size held apart, so the text is built
// from pointer and length and does not rely on a closing zero. Each call gives a new copy, which
// lets a merge test change its document while the next case starts again from the stored layout.
std::string defaultLayout() {
    return std::string(reinterpret_cast<const char*>(Resources::ov8_defaultSetup_xml),
                       Resources::ov8_defaultSetup_xml_size);
}

// ---- The built-in layout ---------------------------------------------------------------------------

struct Element {
    // Filled only in the expected table. The elements read from the document leave it null and
    // keep their paths in a separate vector of strings, since a joined path such as "main/wgSave"
    // needs an owner for its text.
    const char* path;                                             // "panel/element", "panel" or the root
    std::vector<std::pair<const char*, std::string>> attributes;  // in document order
};

// The rows stand in document order, each panel directly before its widgets, because the test
// compares row i with the i-th element it meets. A widget added to, removed from or moved within
// the built-in XML needs the same change here.
std::vector<Element> expectedLayout() {
    const std::string web = std::string("https://") + kWebAddress;
    // Builds a widget's attributes in the one order the layout uses: state, name, x, y, value,
    // text, then the extras. A null pointer leaves its attribute out, and sprite = false leaves
    // out the name. So wgInfoCPU gives state, x, y and text, while wgMTfriendly gives state, name,
    // x, y, value and text.
    auto w = [](const char* state, const char* x, const char* y, const char* value, const char* text,
                std::vector<std::pair<const char*, std::string>> extra = {}, bool sprite = true) {
        std::vector<std::pair<const char*, std::string>> a;
        // Null means that the attribute must be missing, not empty: the row of the General tab
        // passes null, so a state on that element would fail the count of attributes.
        if (state) a.push_back({"state", state});
        if (sprite) a.push_back({"name", "default"});
        a.push_back({"x", x});
        a.push_back({"y", y});
        if (value) a.push_back({"value", value});
        if (text) a.push_back({"text", text});
        // The extras come after the text, so an action, or a width and height pair, has to be last
        // on its element in the XML too.
        for (auto& e : extra) a.push_back(e);
        return a;
    };
    // A panel carries just a sprite name and its position. It has no state and no text, so it does
    // not go through the widget helper.
    const auto panel = [](const char* x, const char* y) {
        return std::vector<std::pair<const char*, std::string>>{{"name", "default"}, {"x", x}, {"y", y}};
    };
    // The values are copied into strings, so the local web address may go out of scope when the
    // table is returned. The paths and attribute names stay plain pointers, which works because
    // they are string literals.
    return {
        {"ov8_setup", {{"title", "Setup"}, {"cursor", "default"}, {"icon_img", "default"}, {"font", "default"}}},
        {"main", panel("0", "0")},
        {"main/logo", w("1", "59", "10", nullptr, nullptr)},
        {"main/wgTabsGeneral", w(nullptr, "28", "98", nullptr, "General")},
        {"main/wgTabsVideo", w("1", "94", "98", nullptr, "Video")},
        {"main/wgTabsAudio", w("1", "160", "98", nullptr, "Audio")},
        {"main/wgSave", w("1", "44", "401", nullptr, "Save")},
        {"main/wgOK", w("1", "178", "401", nullptr, "OK")},
        {"main/wgExit", w("1", "313", "401", nullptr, "Exit")},
        {"main/wgInfoCopyright", w("1", "70", "439", nullptr, kCopyrightText, {}, false)},
        {"general", panel("28", "115")},
        {"general/wgInfoCPU", w("1", "43", "37", nullptr, "Processor: ", {}, false)},
        {"general/wgInfoMemory", w("1", "43", "62", nullptr, "Memory: ", {}, false)},
        {"general/wgInfoVideoCard", w("1", "43", "87", nullptr, "Video card: ", {}, false)},
        {"general/wgInfoAudioCard", w("1", "43", "112", nullptr, "Audio card: ", {}, false)},
        {"general/wgMTfriendly", w("1", "43", "132", "1", "   Multitasking friendly")},
        {"general/wgReadme", w("1", "73", "209", nullptr, "Readme", {{"action", "readme.txt"}})},
        {"general/wgWeb", w("1", "223", "209", nullptr, "Website", {{"action", web}})},
        {"video", panel("28", "115")},
        {"video/wgScreenTitle", {{"text", "Orvalith VEZ Application"}}},
        {"video/wgRendererSoftware", w("1", "70", "15", "1", "  Software")},
        {"video/wgRendererOpenGL", w("1", "142", "15", "0", "  OpenGL")},
        {"video/wgRendererVulkan", w("1", "214", "15", "0", "  Vulkan")},
        {"video/wgRendererGPU", w("1", "286", "15", "0", "  GPU")},
        {"video/wgRendererDirect3D9", w("1", "70", "35", "0", "  Direct3D9")},
        {"video/wgRendererX11", w("1", "70", "35", "0", "  X11")},
        {"video/wgRendererMetal", w("1", "70", "35", "0", "  Metal")},
        {"video/wgRendererDirect3D11", w("1", "142", "35", "0", "  Direct3D11")},
        {"video/wgRendererDirect3D12", w("1", "214", "35", "0", "  Direct3D12")},
        {"video/wgResolution1", w("1", "30", "100", "1", "  800x600", {{"width", "800"}, {"height", "600"}})},
        {"video/wgResolution2", w("1", "30", "120", "0", "  1280x720", {{"width", "1280"}, {"height", "720"}})},
        {"video/wgResolution3", w("1", "30", "140", "0", "  1920x1080", {{"width", "1920"}, {"height", "1080"}})},
        {"video/wgResolution4", w("1", "30", "160", "0", "  2560x1440", {{"width", "2560"}, {"height", "1440"}})},
        {"video/wgResolution5", w("1", "30", "180", "0", "  3840x2160", {{"width", "3840"}, {"height", "2160"}})},
        {"video/wgResolution6", w("5", "30", "200", "0", "  CustomRes", {{"width", "c1"}, {"height", "c1"}})},
        {"video/wgModeWindow", w("1", "130", "100", "1", "  Window")},
        {"video/wgModeFullscreen", w("1", "130", "120", "0", "  Fullscreen")},
        {"video/wgModeFullscreenExclusive", w("1", "130", "140", "0", "  Fullscreen exclusive")},
        {"video/wgSpecialVSync", w("1", "255", "100", "0", "  Vertical-Sync")},
        {"video/wgSpecialBatching", w("1", "255", "120", "0", "  Render-Batching")},
        {"audio", panel("28", "115")},
        {"audio/wgAudio", w("1", "100", "11", "1", "   Enable audio")},
        {"audio/wgSample8bits", w("1", "30", "70", "0", "  8bits")},
        {"audio/wgSample16bits", w("1", "30", "90", "1", "  16bits")},
        {"audio/wgSample32bits", w("1", "30", "110", "0", "  32bits")},
        {"audio/wgFrequency22Hz", w("1", "125", "70", "0", "  22050Hz")},
        {"audio/wgFrequency44Hz", w("1", "125", "90", "1", "  44100Hz")},
        {"audio/wgFrequency48Hz", w("1", "125", "110", "0", "  48000Hz")},
        {"audio/wgModeStereo", w("1", "242", "70", "1", "  Stereo")},
        {"audio/wgModeSurround", w("1", "242", "90", "0", "  Surround 4ch")},
        {"audio/wgModeSurroundPlus", w("1", "242", "110", "0", "  Surround 6ch")},
        {"audio/wgVolumeMaster", w("1", "100", "140", "1.0", "Master volume:")},
        {"audio/wgVolumeMusic", w("1", "100", "170", "1.0", "Music volume:")},
        {"audio/wgVolumeSFX", w("1", "100", "200", "1.0", "SFX volume:")},
        {"audio/wgVolumeVoice", w("1", "100", "230", "1.0", "Voice volume:")},
        {"audio/wgVolumeCustom", w("5", "100", "260", "1.0", "Custom volume:")},
    };
}

// Every element and attribute in document order, compared with the table the dialog is built on.
TEST(SetupLayout, TheBuiltInLayoutHoldsEveryElementAndAttributeInOrder) {
    const std::string text = defaultLayout();
    // Has to outlive the collected elements: the attribute names stored in them are pointers into
    // this document's memory.
    tinyxml2::XMLDocument doc;
    // Fatal on failure, as the walk below needs a root. The size is passed along, so parsing stops
    // at the end of the string.
    ASSERT_EQ(doc.Parse(text.data(), text.size()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
    std::vector<Element> seen;
    // Follows the parser's linked list of attributes, which keeps the order of the source text.
    // That order is part of what the test compares. Names are borrowed from the document, values
    // are copied.
    auto attributesOf = [](const tinyxml2::XMLElement* e) {
        std::vector<std::pair<const char*, std::string>> a;
        for (const tinyxml2::XMLAttribute* at = e->FirstAttribute(); at; at = at->Next())
            a.push_back({at->Name(), at->Value()});
        return a;
    };
    std::vector<std::string> paths;
    const tinyxml2::XMLElement* root = doc.RootElement();
    ASSERT_NE(root, nullptr);
    // paths and seen are parallel: each element is pushed to both at once, so that index i means
    // the same element in the two of them and in the expected table.
    paths.push_back(root->Name());
    seen.push_back({nullptr, attributesOf(root)});
    // Goes through the panels and, inside each, its widgets before the next panel. This gives
    // document order for a tree of root, panel and widget, the same order as the rows of the
    // table.
    for (const tinyxml2::XMLElement* p = root->FirstChildElement(); p; p = p->NextSiblingElement()) {
        paths.push_back(p->Name());
        seen.push_back({nullptr, attributesOf(p)});
        for (const tinyxml2::XMLElement* c = p->FirstChildElement(); c; c = c->NextSiblingElement()) {
            // The walk goes no deeper than this level. An element nested in a widget would
            // otherwise be passed over without any failure.
            EXPECT_EQ(c->FirstChildElement(), nullptr) << "widgets have no children";
            paths.push_back(std::string(p->Name()) + "/" + c->Name());
            seen.push_back({nullptr, attributesOf(c)});
        }
    }
    const std::vector<Element> want = expectedLayout();
    // Fatal, because the loop below indexes paths and seen by the length of the expected table.
    ASSERT_EQ(paths.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].path);
        EXPECT_EQ(paths[i], want[i].path);
        // Fatal for the same reason as the element count: the inner loop reads both lists up to
        // the expected length.
        ASSERT_EQ(seen[i].attributes.size(), want[i].attributes.size());
        for (size_t k = 0; k < want[i].attributes.size(); ++k) {
            // Both names are C strings, so they are compared by content; a plain equality would
            // compare the two addresses.
            EXPECT_STREQ(seen[i].attributes[k].first, want[i].attributes[k].first);
            EXPECT_EQ(seen[i].attributes[k].second, want[i].attributes[k].second);
        }
    }
}

// As it is stored: a declaration, comments, CRLF line ends only.
TEST(SetupLayout, TheBuiltInLayoutIsUtf8WithCrlfLinesAndComments) {
    const std::string text = defaultLayout();
    // A search from the right that may start no later than position 0 can match only at the very
    // start, so a result of 0 means that the text begins with this declaration and its CRLF.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
    EXPECT_NE(text.find("<!--"), std::string::npos);
    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        ++lines;
        // The test on i comes first so that a line feed as the very first byte fails without an
        // index below zero being read.
        EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare line feed at byte " << i;
    }
    // A lower bound, not the exact count. It keeps the check of the line ends from passing on a
    // text with hardly any lines, while lines may still be added or removed.
    EXPECT_GT(lines, 50u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// ---- Merging ---------------------------------------------------------------------------------------

class SetupMerge : public KitTest {
protected:
    // Loads a document from memory and returns its id, which the tests expect to be above 0. The
    // caller closes it with that id; the table test does so for both documents at the end of each
    // case.
    int open(const std::string& text, const char* name) {
        return kit->IXMLMgr()->loadFromBuffer(text.data(), static_cast<int>(text.size()), name);
    }
    // The attribute of the default document's element at a path ("" when absent).
    std::string attribute(int id, const vString& path, const char* name) {
        // The id must belong to an open document, since the pointer is used unchecked. nodePointTo
        // selects the node that the two attribute calls then work on, so it has to run first. A
        // missing node or attribute comes back as "(absent)", which a case can tell from an empty
        // value.
        XML* xml = kit->IXMLMgr()->get(id);
        if (!xml->nodePointTo(path) || !xml->hasAttribute(name)) return "(absent)";
        return xml->getAttributeString(name, String()).c_str();
    }
    SetupMgr setup;
};

// Every case merges into a newly loaded built-in layout, so the changes of one case cannot leak
// into the next and the expected values can be read straight against the default table.
TEST_F(SetupMerge, CustomLayoutsChangeOnlyWhatBothCarry) {
    struct Check {
        vString path;
        const char* attribute;
        const char* value;
    };
    const struct {
        const char* label;
        const char* custom;
        // What mergeXML must return. Attributes of the root count whenever the custom layout has
        // them: the second case counts 4 although icon_img is "default" on both sides. Below the
        // root only a real change counts: the audio panel case brings three attributes and counts
        // 2, as y is 115 already.
        int changes;
        // Values to find in the target afterwards; empty where the count alone matters. They pin
        // the conversions as well: states 5 and -7 end up as 1 and 0. The volumes 1.5 and 1.0 both
        // read as 1, so nothing is written and the text stays "1.0", while 3.0 is written back as
        // "3".
        std::vector<Check> checks;
    } cases[] = {
        {"the root alone", "<ov8_setup title=\"Setup\"/>", 1, {{{"ov8_setup"}, "title", "Setup"}}},
        {"every root attribute counts, changed or not",
         "<ov8_setup title=\"Mine\" cursor=\"c\" icon_img=\"default\" font=\"f\"/>",
         4,
         {{{"ov8_setup"}, "title", "Mine"}, {{"ov8_setup"}, "cursor", "c"}, {{"ov8_setup"}, "font", "f"}}},
        {"an element the default lacks is ignored", "<ov8_setup><video><wgMine x=\"5\"/></video></ov8_setup>", 0, {}},
        {"only x of the Save button",
         "<ov8_setup><main><wgSave x=\"50\"/></main></ov8_setup>",
         1,
         {{{"ov8_setup", "main", "wgSave"}, "x", "50"},
          {{"ov8_setup", "main", "wgSave"}, "y", "401"},
          {{"ov8_setup", "main", "wgSave"}, "text", "Save"}}},
        {"state 5 merges as 1, no change",
         "<ov8_setup><main><wgTabsVideo state=\"5\"/></main></ov8_setup>",
         0,
         {{{"ov8_setup", "main", "wgTabsVideo"}, "state", "1"}}},
        {"state 0",
         "<ov8_setup><main><wgTabsVideo state=\"0\"/></main></ov8_setup>",
         1,
         {{{"ov8_setup", "main", "wgTabsVideo"}, "state", "0"}}},
        {"state -7 merges as 0",
         "<ov8_setup><audio><wgAudio state=\"-7\"/></audio></ov8_setup>",
         1,
         {{{"ov8_setup", "audio", "wgAudio"}, "state", "0"}}},
        {"1.5 reads as 1, the default's 1.0 too",
         "<ov8_setup><audio><wgVolumeMusic value=\"1.5\"/></audio></ov8_setup>",
         0,
         {{{"ov8_setup", "audio", "wgVolumeMusic"}, "value", "1.0"}}},
        {"3.0 reads as 3",
         "<ov8_setup><audio><wgVolumeMusic value=\"3.0\"/></audio></ov8_setup>",
         1,
         {{{"ov8_setup", "audio", "wgVolumeMusic"}, "value", "3"}}},
        {"a name where the default has none",
         "<ov8_setup><general><wgInfoCPU name=\"s\"/></general></ov8_setup>",
         0,
         {{{"ov8_setup", "general", "wgInfoCPU"}, "name", "(absent)"}}},
        {"texts keep their spaces, sizes merge as text",
         "<ov8_setup><video><wgResolution6 text=\" 1024\" width=\"1024\" height=\"-5\"/></video></ov8_setup>",
         3,
         {{{"ov8_setup", "video", "wgResolution6"}, "text", " 1024"},
          {{"ov8_setup", "video", "wgResolution6"}, "width", "1024"},
          {{"ov8_setup", "video", "wgResolution6"}, "height", "-5"}}},
        {"a panel's own attributes",
         "<ov8_setup><audio name=\"bg\" x=\"1\" y=\"115\"/></ov8_setup>",
         2,
         {{{"ov8_setup", "audio"}, "name", "bg"}, {{"ov8_setup", "audio"}, "x", "1"}}},
        {"another root merges nothing",
         "<setup title=\"x\"><main><wgSave x=\"1\"/></main></setup>",
         0,
         {{{"ov8_setup"}, "title", "Setup"}, {{"ov8_setup", "main", "wgSave"}, "x", "44"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const int target = open(defaultLayout(), "layout");
        const int custom = open(c.custom, "custom");
        ASSERT_GT(target, 0);
        ASSERT_GT(custom, 0);
        // The first argument is the document that receives the values, the second the custom
        // layout they come from.
        EXPECT_EQ(setup.mergeXML(target, custom), c.changes);
        for (const Check& k : c.checks) EXPECT_EQ(attribute(target, k.path, k.attribute), k.value) << k.attribute;
        // Both documents are closed before the next case, which loads its own pair under the same
        // two names.
        kit->IXMLMgr()->close(custom);
        kit->IXMLMgr()->close(target);
    }
}

// The second merge of the same layout finds every element changed already.
TEST_F(SetupMerge, ASecondIdenticalMergeCountsOnlyTheRoot) {
    const int target = open(defaultLayout(), "layout");
    const int custom = open(
        "<ov8_setup title=\"T\" font=\"f\"><main><wgOK x=\"9\" text=\"Go\"/></main>"
        "<audio><wgVolumeSFX value=\"2\"/></audio></ov8_setup>",
        "custom");
    // Title and font of the root give 2, x and text of wgOK give 2, and the value of wgVolumeSFX
    // gives 1.
    EXPECT_EQ(setup.mergeXML(target, custom), 2 + 2 + 1);
    // The elements below the root now hold the same values, so they add nothing. The two root
    // attributes are counted again because the root is counted without a comparison.
    EXPECT_EQ(setup.mergeXML(target, custom), 2);
    EXPECT_EQ(attribute(target, {"ov8_setup", "main", "wgOK"}, "text"), "Go");
    EXPECT_EQ(attribute(target, {"ov8_setup", "audio", "wgVolumeSFX"}, "value"), "2");
}

TEST_F(SetupMerge, DocumentsThatAreNotOpenMergeNothing) {
    const int target = open(defaultLayout(), "layout");
    // Each side in turn is an id with no open document behind it. The merge reports 0 changes, not
    // an error code, and the title read afterwards shows that the open document kept its value.
    EXPECT_EQ(setup.mergeXML(target, 0x08000FFF), 0);
    EXPECT_EQ(setup.mergeXML(0x08000FFF, target), 0);
    EXPECT_EQ(attribute(target, {"ov8_setup"}, "title"), "Setup");
}

// ---- Built-in images -------------------------------------------------------------------------------

struct Png {
    // Points straight into the embedded resource; the table owns nothing.
    const unsigned char* data;
    size_t size;
    int width, height, colourType;  // 6 RGBA, 2 RGB
};

TEST(SetupImages, EachIsAnEightBitPngOfItsSize) {
    using namespace Resources;
    // The last five are widget sheets with five state frames stacked on top of each other, so
    // their heights are five times a frame: 90 = 5 x 18 for the tab, 105 = 5 x 21 for the button,
    // 65 = 5 x 13 for the checkbox. The slot test below relies on the same frame sizes.
    const Png images[] = {
        {ov8_setup_default_cursor, ov8_setup_default_cursor_size, 12, 19, 6},
        {ov8_setup_default_icon, ov8_setup_default_icon_size, 32, 32, 6},
        {ov8_setup_default_font, ov8_setup_default_font_size, 820, 12, 6},
        {ov8_setup_default_logo, ov8_setup_default_logo_size, 302, 63, 2},
        {ov8_setup_default_main_background, ov8_setup_default_main_background_size, 430, 460, 6},
        {ov8_setup_default_general_background, ov8_setup_default_general_background_size, 372, 277, 6},
        {ov8_setup_default_video_background, ov8_setup_default_video_background_size, 372, 277, 6},
        {ov8_setup_default_audio_background, ov8_setup_default_audio_background_size, 372, 277, 6},
        {ov8_setup_default_tab_widget, ov8_setup_default_tab_widget_size, 65, 90, 6},
        {ov8_setup_default_button_widget, ov8_setup_default_button_widget_size, 73, 105, 6},
        {ov8_setup_default_checkbox_widget, ov8_setup_default_checkbox_widget_size, 13, 65, 6},
        {ov8_setup_default_radio_widget, ov8_setup_default_radio_widget_size, 12, 60, 6},
        {ov8_setup_default_hslider_widget, ov8_setup_default_hslider_widget_size, 249, 105, 6},
    };
    for (const Png& p : images) {
        SCOPED_TRACE(std::to_string(p.width) + " x " + std::to_string(p.height));
        // A PNG starts with an 8-byte signature and an IHDR chunk of 25 bytes: length 4, type 4,
        // data 13, checksum 4. That makes 33, so more than 33 bytes means that every header read
        // below stays inside the array.
        ASSERT_GT(p.size, 33u);
        EXPECT_EQ(std::memcmp(p.data, "\x89PNG\r\n\x1a\n", 8), 0);
        EXPECT_EQ(std::memcmp(p.data + 12, "IHDR", 4), 0);
        // PNG stores its numbers with the highest byte first. A width of 430 is stored as 00 00 01
        // AE, which gives 256 + 174. The bytes are put together by shifts, so the result does not
        // depend on the byte order of the machine.
        auto be32 = [&](size_t at) {
            return (p.data[at] << 24) | (p.data[at + 1] << 16) | (p.data[at + 2] << 8) | p.data[at + 3];
        };
        EXPECT_EQ(be32(16), p.width);
        EXPECT_EQ(be32(20), p.height);
        EXPECT_EQ(p.data[24], 8) << "bit depth";
        EXPECT_EQ(p.data[25], p.colourType);
    }
}

class SetupResources : public KitTest {
protected:
    SetupMgr setup;
};

// The loader fills the slots as the widget table expects: sheets cut into five state frames, each
// widget's slot a child of its sheet, the spare slots empty; close() gives everything back.
TEST_F(SetupResources, TheBuiltInResourcesFillTheirSlots) {
    Main* k = kit;
    // Counts taken before the load. The test ends by comparing against them, so resources that
    // exist already do not disturb the result.
    const int sprites = k->ISpriteMgr()->getCount(), fonts = k->IFontMgr()->getCount(),
              images = k->IImageMgr()->getCount(), cursors = k->ICursorMgr()->getCount();
    ASSERT_EQ(setup.loadDefaultResources(), 0);
    EXPECT_GT(setup.cursorId, 0);
    EXPECT_GT(setup.iconImageId, 0);
    ASSERT_GT(setup.fontId, 0);
    Image* icon = k->IImageMgr()->get(setup.iconImageId);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->getWidth(), 32);
    EXPECT_NE(icon->getSurface(), nullptr);

    // The font strip reads as a monospaced font of the strip's height.
    Font* font = k->IFontMgr()->get(setup.fontId);
    ASSERT_NE(font, nullptr);
    EXPECT_GT(font->getWidth("W", -1), 0);
    // Twice the text must be exactly twice as wide, so no extra space may be added at the ends or
    // between certain pairs. The next check, narrow letters against wide ones, shows that all of
    // these have the same advance.
    EXPECT_EQ(font->getWidth("WiWi", -1), 2 * font->getWidth("Wi", -1));
    EXPECT_EQ(font->getWidth("ii", -1), font->getWidth("MM", -1));
    EXPECT_GT(font->getHeight(), 8);
    EXPECT_LE(font->getHeight(), 12);

    // One row for each sheet: its slot, the size of one frame, and the range of slots that hold
    // its children. The logo and the backgrounds have no children; their range of 0 to -1 makes
    // the child loop run zero times.
    const struct {
        int sheet, frameW, frameH, firstChild, lastChild;
    } sheets[] = {{0, 302, 63, 0, -1},  {1, 430, 460, 0, -1}, {2, 372, 277, 0, -1}, {3, 372, 277, 0, -1},
                  {4, 372, 277, 0, -1}, {8, 65, 18, 5, 7},    {14, 73, 21, 9, 13},  {21, 13, 13, 15, 20},
                  {49, 12, 12, 22, 48}, {56, 249, 21, 51, 55}};
    // Marks the slots that the table accounts for. What stays unmarked must be empty, so a sprite
    // loaded into a slot that the table does not know shows up as a failure.
    std::vector<bool> filled(SetupMgr::kSlots, false);
    for (const auto& s : sheets) {
        SCOPED_TRACE("sheet slot " + std::to_string(s.sheet));
        Sprite* sheet = k->ISpriteMgr()->get(setup.spriteSlots[s.sheet]);
        ASSERT_NE(sheet, nullptr);
        filled[s.sheet] = true;
        int w = 0, h = 0;
        // Gives the size of one frame, not of the whole image: the tab sheet in slot 8 is 65 x 90
        // pixels but answers 65 x 18.
        sheet->getOffset(&w, &h);
        EXPECT_EQ(w, s.frameW);
        EXPECT_EQ(h, s.frameH);
        // One animation per widget state.
        EXPECT_EQ(sheet->selectAnim(4), s.firstChild > 0);
        // Animations are numbered from 0, so five states end at 4 and selecting 5 must fail for
        // every sheet. The single pictures without children already refuse 4.
        EXPECT_FALSE(sheet->selectAnim(5));
        for (int c = s.firstChild; c <= s.lastChild; ++c) {
            // Slot 17 lies within the checkbox range of 15 to 20 but stays empty; it is checked
            // after the loop.
            if (c == 17) continue;
            // A child is a sprite with an id of its own, yet it must answer with the frame size
            // and the five animations of its sheet.
            Sprite* child = k->ISpriteMgr()->get(setup.spriteSlots[c]);
            ASSERT_NE(child, nullptr) << c;
            int cw = 0, ch = 0;
            child->getOffset(&cw, &ch);
            EXPECT_EQ(cw, s.frameW) << c;
            EXPECT_EQ(ch, s.frameH) << c;
            EXPECT_TRUE(child->selectAnim(4)) << c;
            filled[c] = true;
        }
    }
    // The two gaps are named here so that filling one of them fails with its number, even if the
    // table above is widened to cover it.
    for (int slot : {17, 50}) EXPECT_EQ(setup.spriteSlots[slot], 0) << slot;
    for (int slot = 0; slot < SetupMgr::kSlots; ++slot) {
        if (!filled[slot]) {
            EXPECT_EQ(setup.spriteSlots[slot], 0) << slot;
        }
    }

    // close() must also set the slots and the checked ids back to 0, so that no stale id is left
    // behind. The four counts then show that children, sheets, font, images and cursor were all
    // released.
    EXPECT_EQ(setup.close(), 0);
    for (int slot : setup.spriteSlots) EXPECT_EQ(slot, 0);
    EXPECT_EQ(setup.cursorId, 0);
    EXPECT_EQ(setup.fontId, 0);
    EXPECT_EQ(k->ISpriteMgr()->getCount(), sprites);
    EXPECT_EQ(k->IFontMgr()->getCount(), fonts);
    EXPECT_EQ(k->IImageMgr()->getCount(), images);
    EXPECT_EQ(k->ICursorMgr()->getCount(), cursors);
}

// A resource name already taken makes the built-in one fail: -1, and close() still gives back what
// was made before.
TEST_F(SetupResources, ABuiltInNameInUseFailsTheLoadAndLeavesNothing) {
    // Taken before the blocking sprite is made, which is why the count at the end is one higher.
    const int before = kit->ISpriteMgr()->getCount();
    // Takes the name that the loader wants for the button sheet, with the same image and the same
    // frame size, so the name is the only thing that can be in the way.
    const int blocker = kit->ISpriteMgr()->loadFromBuffer(
        Resources::ov8_setup_default_button_widget, static_cast<int>(Resources::ov8_setup_default_button_widget_size),
        "@ov8/sprite/SetupButton", 73, 21);
    ASSERT_GT(blocker, 0);
    EXPECT_EQ(setup.loadDefaultResources(), -1);
    // Slot 14 is the button sheet. A negative value in a slot is an error code and not a sprite
    // id, so code that reads the slots must test for more than zero, and close() must cope with
    // such a value.
    EXPECT_LT(setup.spriteSlots[14], 0) << "the loader's code is kept in the slot";
    EXPECT_EQ(setup.close(), 0);
    // The blocker belongs to the test and is still open: close() releases what the loader made and
    // nothing else.
    EXPECT_EQ(kit->ISpriteMgr()->getCount(), before + 1);
    EXPECT_EQ(kit->IFontMgr()->get(setup.fontId), nullptr);
}

// ---- Gains and slider positions --------------------------------------------------------------------

TEST(SetupGains, GainsAndSliderPositionsConvertBothWays) {
    // The expected positions fit gain times 64, cut to a whole number and held within 0 to 127. So
    // 0.01 gives 0.64 and becomes 0, and 2.0 gives 128 and becomes 127. Not-a-number has to end at
    // 0 and infinity at the top.
    const struct {
        float gain;
        int slider;
    } toSlider[] = {{1.0f, 64}, {0.5f, 32}, {2.0f, 127},  {3.0f, 127}, {0.0f, 0},
                    {-1.0f, 0}, {0.01f, 0}, {1.99f, 127}, {NAN, 0},    {INFINITY, 127}};
    for (const auto& c : toSlider) EXPECT_EQ(SetupMgr::getSliderFromGain(c.gain), c.slider) << c.gain;
    // The way back fits position / 64 rounded to one decimal: 4 gives 0.0625 and becomes 0.1, 1
    // gives 0.016 and becomes 0. The rounding is what lets full gain survive the trip: 2.0 is held
    // at 127, and 127 / 64 = 1.98 returns as 2.0.
    const struct {
        int slider;
        float gain;
    } toGain[] = {{64, 1.0f}, {32, 0.5f}, {127, 2.0f}, {1, 0.0f}, {4, 0.1f}, {0, 0.0f}, {96, 1.5f}};
    // Tenths such as 0.1 have no exact float value, so the comparison allows for the last few
    // bits.
    for (const auto& c : toGain) EXPECT_FLOAT_EQ(SetupMgr::getGainFromSlider(c.slider), c.gain) << c.slider;
}

}  // namespace
