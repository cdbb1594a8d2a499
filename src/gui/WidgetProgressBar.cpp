/*
 * Shows a value as a row of equal cells, as many as the range, with the first ones up to the value
 * in the filled look and the rest in the empty look. An update derives the cell width from the
 * frame, the margins and the range, and render draws with that stored width, so a change of size
 * or margins reaches the cells with the next update. Setting the range can also resize the widget
 * to fit the filled cell's picture.
 */
#include <Orvalith/GFX.h>
#include <Orvalith/Image.h>
#include <Orvalith/Main.h>
#include <Orvalith/Sprite.h>

#include "gui/WidgetPrivate.h"

namespace Orvalith {

namespace {
const uint8_t kBarColours[5][3] = {{200, 200, 195}, {213, 213, 213}, {123, 235, 125}, {213, 213, 213}, {189, 189, 189}};
}

WidgetProgressBar::WidgetProgressBar(unsigned int id, const String& name, Panel* parent)
    : Widget(id, name, parent), own(new (std::nothrow) PIMPL()) {
    if (!own) Internal::fatalError("Out of memory for WidgetProgressBar allocation.");
    Widget::PIMPL& p = *impl();
    p.type = WT_PROGRESSBAR;
    p.range = 9;
    p.value = 0;
    p.setSkinColours(kBarColours, 0, 0, 0, 0);
}

WidgetProgressBar::~WidgetProgressBar() { delete own; }

int WidgetProgressBar::info(int flag) {
    return Widget::PIMPL::kindInfo(*this, flag, "- ProgressBar id %#4x '%s':\n", [](Log* log, const Widget::PIMPL& p) {
        log->msg(LL_INFO, "Margins (top %d - left %d - bottom %d - right %d)\n", p.marginTop, p.marginLeft,
                 p.marginBottom, p.marginRight);
        log->msg(LL_INFO, "Range %d - Value %d\n", p.range, p.value);
    });
}

int WidgetProgressBar::setText(const String&, const Position&, const Position&) { return -1; }

int WidgetProgressBar::setRange(int range) {
    Widget::setRange(range);
    Widget::PIMPL& p = *impl();
    const Widget::PIMPL::skinProperties& filled = p.skins[WS_PRESSED];
    Main* kit = Main::Instance();
    int cw = 0, ch = 0;
    bool found = false;
    // The sprite takes precedence: if one is set but cannot be found, the image is not tried and
    // the size stays.
    if (filled.bgSprite > 0) {
        if (Sprite* sprite = kit->ISpriteMgr()->get(filled.bgSprite)) {
            sprite->getOffset(&cw, &ch);
            found = true;
        }
    } else if (filled.bgImage > 0) {
        if (Image* image = kit->IImageMgr()->get(filled.bgImage)) {
            cw = image->getWidth();
            ch = image->getHeight();
            found = true;
        }
    }
    // The frame is made to hold the pictures at their own size: 10 cells of 8 x 12 with margins of
    // 3 give 86 x 18.
    if (found) setSize(p.range * cw + p.marginLeft + p.marginRight, ch + p.marginTop + p.marginBottom);
    return 0;
}

int WidgetProgressBar::update(SDL_Event* event, int dragAllowed) {
    const int result = Widget::update(event, dragAllowed);
    if (result == -1) return result;
    Widget::PIMPL& p = *impl();
    // The bar does not react to the pointer. Other states are cancelled, since skins 1 and 2
    // describe the empty and filled cells here.
    if (p.state != WS_DEACTIVATED) p.state = WS_NORMAL;
    // A width of 100 with margins of 3 and a range of 9 gives 94 / 9, about 10.4; the fraction is
    // kept so that the cells fill the frame exactly.
    own->cellWidth = static_cast<float>(p.width - p.marginLeft - p.marginRight) / static_cast<float>(p.range);
    return result;
}

int WidgetProgressBar::render(int screenId, int alpha) {
    if (Widget::render(screenId, alpha) != 0) return -1;
    const float cellWidth = own->cellWidth;
    // The width is 0 until an update has computed it, and negative when the margins exceed the
    // frame.
    if (cellWidth <= 0.0f) return 0;
    Widget::PIMPL& p = *impl();
    const uint8_t a = p.cappedAlpha(alpha);
    const bool deactivated = p.state == WS_DEACTIVATED;
    const Widget::PIMPL::skinProperties& filled = p.skins[deactivated ? 4 : 2];
    const Widget::PIMPL::skinProperties& empty = p.skins[deactivated ? 3 : 1];
    float x = static_cast<float>(p.screenX + p.marginLeft);
    const float y = static_cast<float>(p.screenY + p.marginTop);
    const float h = static_cast<float>(p.height - p.marginTop - p.marginBottom);
    GFX* gfx = Main::Instance()->IGFX();
    auto draw = [&](const Widget::PIMPL::skinProperties& cell, float cx, float w) {
        // A sprite keeps its own frame size, while a plain colour or an image fills the cell.
        if (cell.bgSprite > 0)
            Widget::PIMPL::drawSprite(cell, cx, y, a, screenId);
        else if (cell.bgImage <= 0)
            gfx->rectFilled(cx, y, cx + w, y + h, cell.bgR, cell.bgG, cell.bgB, a, screenId);
        else
            Widget::PIMPL::drawImage(cell, SDL_FRect{cx, y, w, h}, a, screenId);
    };
    if (cellWidth < 1.0f) {
        // Cells thinner than a pixel cannot be told apart (a huge range): the filled and the empty
        // run are drawn as one cell each, so the drawing does not grow with the range.
        const int filledCells = SDL_clamp(p.value, 0, p.range);
        const float filledWidth = cellWidth * static_cast<float>(filledCells);
        if (filledCells > 0) draw(filled, x, filledWidth);
        if (filledCells < p.range) draw(empty, x + filledWidth, cellWidth * static_cast<float>(p.range - filledCells));
        return 0;
    }
    for (int i = 0; i < p.range; ++i) {
        // With value 3, cells 0 to 2 are filled; a value at or above the range fills them all.
        draw(p.value > i ? filled : empty, x, cellWidth);
        x += cellWidth;
    }
    return 0;
}

}  // namespace Orvalith
