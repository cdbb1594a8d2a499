/*
 * Builds the ingredients of a setup dialog: it overlays a custom XML layout on the default one,
 * loads the built-in cursor, icon, font and sprites, and converts between audio gain and slider
 * position. The merge steers both documents' cursors to matching elements, then mergeXMLNode
 * copies attributes between them through shared member pointers. Resource loading fills the ID
 * members and spriteSlots, and a sheet has to be loaded before its child sprites can be made from
 * it.
 */
#include "setup/SetupMgr.h"

#include <Orvalith/Cursor.h>
#include <Orvalith/Font.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Sprite.h>
#include <Orvalith/XML.h>

#include "core/BuiltinResources.h"
#include "core/Internal.h"
#include "setup/SetupWidgets.h"

namespace Orvalith {

using SetupMgr = ConfigMgr::PIMPL::SetupMgr;
using namespace SetupWidgets;

SetupMgr::SetupMgr() {}

SetupMgr::~SetupMgr() {}

// Allocation failure gives a null pointer instead of an exception, so the caller has to test the
// result.
SetupMgr* ConfigMgr::PIMPL::newSetup() { return new (std::nothrow) SetupMgr(); }

void ConfigMgr::PIMPL::deleteSetup(SetupMgr* setup) { delete setup; }

// ---- Layout ------------------------------------------------------------------------------------

int SetupMgr::mergeXML(int defaultLayoutId, int customLayoutId) {
    XMLMgr* documents = Main::Instance()->IXMLMgr();
    XML* target = documents->get(defaultLayoutId);
    XML* custom = documents->get(customLayoutId);
    if (!target || !custom) return 0;
    String root;
    // The checks up to here and the next one return before the default layout is touched, so a
    // rejected merge leaves it as it was.
    if (!custom->nodeFirst() || !custom->nodeGetName(root) || root != kLayoutRoot) return 0;
    if (!target->nodeFirst()) return 0;

    int count = 0;
    // Root attributes are copied even when the default lacks them, and each copy counts even if
    // the text is the same. The widget attributes below follow stricter rules.
    for (const char* attribute : {"title", "cursor", "icon_img", "font"}) {
        if (!custom->hasAttribute(attribute)) continue;
        target->setAttributeString(attribute, custom->getAttributeString(attribute, String()));
        ++count;
    }
    for (const char* panel : {"main", "general", "video", "audio"}) {
        // A successful nodePointTo leaves each document's cursor on the panel, which is where
        // mergeXMLNode reads and writes.
        if (!custom->nodePointTo(2, kLayoutRoot, panel) || !target->nodePointTo(2, kLayoutRoot, panel)) continue;
        count += mergeXMLNode(target, custom);
        // The walk follows the default's children, so an element found only in the custom layout
        // is ignored. The custom cursor is placed by full path each time, while the default's must
        // stay on the current child for nodeNext to continue.
        for (bool more = target->nodeChild(); more; more = target->nodeNext()) {
            String child;
            if (!target->nodeGetName(child)) continue;
            if (custom->nodePointTo(3, kLayoutRoot, panel, child.c_str())) count += mergeXMLNode(target, custom);
        }
    }
    return count;
}

// The helpers take their documents and count from members, which are set here and cleared again
// before returning. The count restarts on each call, so mergeXML adds up the results.
int SetupMgr::mergeXMLNode(XML* defaultDoc, XML* customDoc) {
    mergeDefault = defaultDoc;
    mergeCustom = customDoc;
    mergeCount = 0;
    // Limits the state to 0 or 1: a custom 5 is stored as 1, and -3 as 0.
    mergeIntAttribute("state", 0, 1);
    mergeStringAttribute("name");
    mergeIntAttribute("x", INT32_MIN, INT32_MAX);
    mergeIntAttribute("y", INT32_MIN, INT32_MAX);
    mergeIntAttribute("value", INT32_MIN, INT32_MAX);
    mergeStringAttribute("text");
    mergeStringAttribute("action");
    mergeStringAttribute("width");
    mergeStringAttribute("height");
    mergeDefault = mergeCustom = nullptr;
    return mergeCount;
}

// An attribute has to exist in both documents to be merged, so a custom layout can change a value
// but not add one. Equal values are left alone and not counted.
void SetupMgr::mergeStringAttribute(const char* attribute) {
    if (!mergeDefault->hasAttribute(attribute) || !mergeCustom->hasAttribute(attribute)) return;
    const String value = mergeCustom->getAttributeString(attribute, String());
    if (mergeDefault->getAttributeString(attribute, String()) == value) return;
    mergeDefault->setAttributeString(attribute, value);
    ++mergeCount;
}

void SetupMgr::mergeIntAttribute(const char* attribute, int minimum, int maximum) {
    if (!mergeDefault->hasAttribute(attribute) || !mergeCustom->hasAttribute(attribute)) return;
    const int current = mergeDefault->getAttributeInt(attribute, 0);
    const int wanted = mergeCustom->getAttributeInt(attribute, 0);
    // A value under the minimum becomes 0, not the minimum itself. For the full-range attributes
    // neither limit can trigger.
    const int merged = wanted < minimum ? 0 : (wanted > maximum ? maximum : wanted);
    if (merged == current) return;
    mergeDefault->setAttributeInt(attribute, merged);
    ++mergeCount;
}

int SetupMgr::loadEmbeddedSprite(int& slot, const unsigned char* data, size_t size, const String& name, int frameWidth,
                                 int frameHeight) {
    slot = Main::Instance()->ISpriteMgr()->loadFromBuffer(data, static_cast<int>(size), name,
                                                          static_cast<unsigned int>(frameWidth),
                                                          static_cast<unsigned int>(frameHeight));
    // An ID of 0 counts as failure too.
    return slot > 0 ? 0 : -1;
}

int SetupMgr::loadDefaultResources() {
    using namespace Resources;
    Main* kit = Main::Instance();
    cursorId = kit->ICursorMgr()->loadFromBuffer(
        ov8_setup_default_cursor, static_cast<int>(ov8_setup_default_cursor_size), "@ov8/cursor/SetupCursor");
    if (cursorId <= 0) return -1;
    iconImageId = kit->IImageMgr()->loadFromBuffer(
        ov8_setup_default_icon, static_cast<int>(ov8_setup_default_icon_size), "@ov8/image/SetupIcon");
    // The icon is optional: a failed load is reduced to 0 and loading goes on, whereas a missing
    // cursor or font ends it.
    if (iconImageId < 0) iconImageId = 0;
    fontId = kit->IFontMgr()->loadFromBuffer(ov8_setup_default_font, static_cast<int>(ov8_setup_default_font_size),
                                             "@ov8/font/SetupFont");
    if (fontId <= 0) return -1;

    // One built-in image, the slot for its sprite and the inclusive range of slots for its
    // children. A range of 0 to -1 is empty, so the child loop does not run.
    struct Sheet {
        int slot;
        const unsigned char* data;
        size_t size;
        const char* name;
        int frameWidth, frameHeight;
        int firstChild, lastChild;
    };
    const Sheet sheets[] = {
        {0, ov8_setup_default_logo, ov8_setup_default_logo_size, "@ov8/sprite/SetupLogo", 0, 0, 0, -1},
        {1, ov8_setup_default_main_background, ov8_setup_default_main_background_size, "@ov8/sprite/SetupMainBg", 0, 0,
         0, -1},
        {2, ov8_setup_default_general_background, ov8_setup_default_general_background_size,
         "@ov8/sprite/SetupGeneralBg", 0, 0, 0, -1},
        {3, ov8_setup_default_video_background, ov8_setup_default_video_background_size, "@ov8/sprite/SetupVideoBg", 0,
         0, 0, -1},
        {4, ov8_setup_default_audio_background, ov8_setup_default_audio_background_size, "@ov8/sprite/SetupAudioBg", 0,
         0, 0, -1},
        {8, ov8_setup_default_tab_widget, ov8_setup_default_tab_widget_size, "@ov8/sprite/SetupTab", 65, 18, 5, 7},
        {14, ov8_setup_default_button_widget, ov8_setup_default_button_widget_size, "@ov8/sprite/SetupButton", 73, 21,
         9, 13},
        {21, ov8_setup_default_checkbox_widget, ov8_setup_default_checkbox_widget_size, "@ov8/sprite/SetupCheckbox", 13,
         13, 15, 20},
        {49, ov8_setup_default_radio_widget, ov8_setup_default_radio_widget_size, "@ov8/sprite/SetupRadio", 12, 12, 22,
         48},
        {56, ov8_setup_default_hslider_widget, ov8_setup_default_hslider_widget_size, "@ov8/sprite/SetupHSlider", 249,
         21, 51, 55},
    };
    SpriteMgr* sprites = kit->ISpriteMgr();
    for (const Sheet& s : sheets) {
        // The first failure stops the loop, and sprites already loaded stay in their slots.
        if (loadEmbeddedSprite(spriteSlots[s.slot], s.data, s.size, s.name, s.frameWidth, s.frameHeight) != 0)
            return -1;
        for (int child = s.firstChild; child <= s.lastChild; ++child) {
            if (child == 17) continue;  // the check boxes' spare slot stays empty
            // Each child is made from the sheet just loaded. For the tab sheet, slot 8 is the
            // parent and slots 5, 6 and 7 receive its children.
            spriteSlots[child] = sprites->child(spriteSlots[s.slot]);
        }
    }
    return 0;
}

// ---- Conversions ------------------------------------------------------------------------------

int SetupMgr::getSliderFromGain(float gain) {
    // A gain of 1.0 lands on 64, and 2.0 would give 128, which is capped at 127.
    const float scaled = gain * 64.0f;
    if (!(scaled > 0.0f)) return 0;  // NaN too
    // Capping before the cast keeps huge or infinite gains away from an integer conversion they
    // would not fit.
    if (scaled >= 127.0f) return 127;
    return static_cast<int>(scaled);
}

float SetupMgr::getGainFromSlider(int slider) {
    // Rounds to the nearest tenth, which hides the slider's truncation: a gain of 0.7 becomes
    // slider 44, and 44 gives 6.875 + 0.5 = 7.375, cut to 7, so 0.7 again. The top position, 127,
    // comes back as 2.0.
    const float tenths = static_cast<float>(slider) * 0.015625f * 10.0f + 0.5f;
    return static_cast<float>(static_cast<int>(tenths)) / 10.0f;
}

}  // namespace Orvalith
