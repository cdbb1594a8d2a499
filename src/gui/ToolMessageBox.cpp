// Tool::messageBox: a box built of the GUI's own panel and widgets, so it is defined here beside
// them while Tool itself stays in the core.
#include <Orvalith/Font.h>
#include <Orvalith/GUI.h>
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include <SDL3/SDL_events.h>

#include <cstdint>
#include <cstdio>

#include "core/ObjectModel.h"
#include "gui/GUIMgrPrivate.h"

namespace Orvalith {

namespace {

constexpr const char* kNoPanelLine = "\n[Tool Interface] Warning: messageBox failed to get/create panel.\n";
constexpr const char* kNotShownLine =
    "\n[Tool Interface] Warning: messageBox can't be answered: screen %#x does not exist or is not shown.\n";

constexpr int kMinWidth = 330;
constexpr int kMinHeight = 160;
constexpr int kTextLeft = 70;
constexpr int kTextTop = 55;
constexpr int kLineGap = 4;
// Room for the icon column on the left and a margin on the right of the widest line.
constexpr int kTextMargins = 85;
// A line height to lay out with when the black font cannot be had.
constexpr int kFallbackLineHeight = 13;

constexpr int kTitleId = 10;
constexpr int kIconId = 11;
constexpr int kFirstLineId = 12;

struct ButtonSpec {
    eMsgBoxButton bit;
    const char* label;
    unsigned int key;
};
// Placed from the right edge leftwards in this order.
constexpr ButtonSpec kButtons[] = {
    {MBB_OK, "Ok", 'o'}, {MBB_CANCEL, "Cancel", 'c'}, {MBB_YES, "Yes", 'y'}, {MBB_NO, "No", 'n'}};

// Names the box's own panels for the whole process; a failed creation uses its number up too.
unsigned int panelCounter = 0;

constexpr Position at(float value, ePositionHelpers helper) { return Position{value, helper}; }

// The lines a line-reading stream would give: every '\n' ends a line, and what follows the last
// one is a line only when it is not empty.
Vector<String> splitLines(const String& text) {
    Vector<String> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == String::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool isButtonId(uint32_t id) { return id == MBB_OK || id == MBB_CANCEL || id == MBB_YES || id == MBB_NO; }

int iconImage(GUIMgr* gui, eToolMBT icon) {
    switch (icon) {
        case MBT_ERROR: return gui->getIconError();
        case MBT_WARNING: return gui->getIconWarning();
        case MBT_INFORMATION: return gui->getIconInfo();
        case MBT_QUESTION: return gui->getIconQuestion();
        default: return -1;
    }
}

// Runs the main loop until an answer has come and the next logic step is due. A quit is kept to
// be given back to the application; a button answering after it drops it.
int waitForAnswer(Main* kit, SDL_Event& keptQuit, bool& quitKept) {
    SDL_Event event;
    int answer = 0;
    for (;;) {
        if (kit->update(&event) == 0) {
            if (answer != 0) return answer;
            continue;
        }
        if (event.type == SDL_EVENT_QUIT) {
            answer = MBB_CANCEL;
            keptQuit = event;
            quitKept = true;
        } else if (event.type == OV8_EVENT_TYPE && event.user.code == EC_WIDGET_CLICK && event.user.data1) {
            const uint32_t id = *static_cast<const uint32_t*>(event.user.data1);
            if (isButtonId(id)) {
                answer = static_cast<int>(id);
                quitKept = false;
            }
        }
    }
}

}  // namespace

int Tool::messageBox(const String& title, const String& text, eMsgBoxButton buttons, eToolMBT icon, int ttl,
                     int panel, int attachTo) {
    Main* kit = Main::Instance();
    GUIMgr* gui = kit->IGUIMgr();
    // Only an ID above 0 names a caller's panel; every other value asks for a panel of the box's own.
    const bool own = panel <= 0;
    int panelId = panel;
    if (own && gui) {
        char name[32];
        std::snprintf(name, sizeof name, "messageBox%u", panelCounter++);
        panelId = gui->create(name, 0x42000000);
    }
    Panel* box = gui ? gui->getPanel(panelId) : nullptr;
    if (!box) return fail(0, LL_WARNING, "%s", kNoPanelLine);

    if (attachTo != -1) box->attachTo(attachTo);

    // Nobody could answer a modal box on a screen that is not there.
    const int screen = box->getScreen();
    if (ttl <= 0 && !Internal::shownScreen(screen)) {
        if (own) gui->close(panelId);
        return fail(0, LL_WARNING, kNotShownLine, static_cast<unsigned int>(screen));
    }

    // Measure with the black font; without it lines measure nothing and a usual line height serves.
    const Vector<String> lines = splitLines(text);
    const int fontId = lines.empty() ? -1 : gui->getFontBlack();
    Font* font = fontId >= 0 ? kit->IFontMgr()->get(fontId) : nullptr;
    const int lineHeight = font ? font->getHeight() : kFallbackLineHeight;
    int width = kMinWidth;
    int height = kMinHeight;
    if (!lines.empty()) {
        for (const String& line : lines) {
            const int w = font ? font->getWidth(line, -1) : 0;
            // A width at int's end stays there instead of wrapping; the GUI clamps it to the screen.
            if (w > width - kTextMargins) width = w > INT32_MAX - kTextMargins ? INT32_MAX : w + kTextMargins;
        }
        const int64_t textHeight = static_cast<int64_t>(lines.size()) * (lineHeight + kLineGap);
        height = static_cast<int>(SDL_min(SDL_max(textHeight, int64_t{60}), int64_t{INT32_MAX - 100})) + 100;
    }

    Widget* frame = box->baseWidget();
    if (own) {
        frame->setSize(width, height);
        frame->setBgColor(240, 240, 240, -1);
        frame->setBorderColor(116, 129, 147, 255, -1);
        frame->setPosition(at(0, PH_CENTER), at(0, PH_CENTER));
        if (ttl > 0) {
            frame->setFeatures(WF_FADING, true);
            box->type(PT_EPHEMERAL, ttl);
        } else {
            frame->setFeatures(WF_DRAGDROP, true);
            box->type(PT_MODAL, 0);
        }
    } else {
        width = frame->getWidth();
    }

    if (!title.empty() && box->createWidget("Title", WT_LABEL, kTitleId) == 0) {
        Widget* w = box->getWidget(kTitleId);
        w->setFeatures(WF_BGDISABLE, false);
        w->setText(title, at(0, PH_CENTER), at(0, PH_CENTER));
        w->setBgColor(104, 118, 138, -1);
        w->setSize(width, 25);
        // Again, so that the text is centred in the new size.
        w->setText(title, at(0, PH_CENTER), at(0, PH_CENTER));
        w->setPosition(at(0, PH_NONE), at(0, PH_NONE));
    }

    if (icon != MBT_NONE && box->createWidget("Icon", WT_IMAGE, kIconId) == 0) {
        Widget* w = box->getWidget(kIconId);
        // The widget closes the image it shows when it goes, so it gets an image of its own sharing
        // the GUI's pixels: the GUI's icon stays open for the next box and for boxes still up.
        const int shared = iconImage(gui, icon);
        ImageMgr* images = kit->IImageMgr();
        const int image = shared >= 0 ? images->child(shared) : -1;
        if (image >= 0 && w->setBgImage(image, WS_NORMAL) != 0) images->close(image);
        w->setAlphaMod(255);
        w->setPosition(at(15, PH_LEFT), at(0, PH_CENTER));
    }

    int nextId = kFirstLineId;
    int y = kTextTop;
    for (size_t i = 0; i < lines.size(); ++i, y += lineHeight + kLineGap) {
        char name[32];
        std::snprintf(name, sizeof name, "Msg%zu", i);
        if (box->createWidget(name, WT_LABEL, nextId) != 0) continue;  // its place stays empty
        Widget* w = box->getWidget(nextId++);
        w->setBgColor(240, 240, 240, -1);
        if (font) w->setFont(fontId, -1);
        w->setText(lines[i], at(0, PH_CENTER), at(0, PH_CENTER));
        w->setPosition(at(kTextLeft, PH_LEFT), at(static_cast<float>(y), PH_TOP));
    }

    int placed = 0;
    for (const ButtonSpec& b : kButtons) {
        if (!(buttons & b.bit) || box->createWidget(b.label, WT_BUTTON, b.bit) != 0) continue;
        Widget* w = box->getWidget(b.bit);
        w->setSize(60, 21);
        w->setText(b.label, at(0, PH_CENTER), at(0, PH_CENTER));
        w->setKey(b.key);
        w->setPosition(at(static_cast<float>(-(15 + 80 * placed)), PH_RIGHT), at(-15, PH_BOTTOM));
        ++placed;
    }

    frame->show();
    if (ttl > 0) return 0;

    SDL_Event quit;
    bool quitKept = false;
    const int answer = waitForAnswer(kit, quit, quitKept);

    // Code run inside the loop may have closed the panel: look it up again.
    if (Panel* still = gui->getPanel(panelId)) {
        still->baseWidget()->hide();
        if (own) gui->close(panelId);
    }
    if (quitKept) SDL_PushEvent(&quit);
    return answer;
}

}  // namespace Orvalith
