/*
 * Draws and measures text with glyphs cut from one image strip, where fully transparent columns
 * separate the characters. When an image is assigned, admitImage() checks a converted copy and
 * fills the pending tables, and afterImageChange() makes them current. A font read from a record
 * brings its tables along, and afterLoad() tests them against the image instead. Drawing and all
 * measuring go through walk(), which passes each byte with its advance to a callback that returns
 * false to stop.
 */
#include "graphics/FontPrivate.h"

#include <Orvalith/Config.h>
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/Internal.h"

namespace Orvalith {

namespace {

constexpr size_t kRecordSize = 1536;
// The fields before the image name are 32 bytes of header, 4 for the space width and 1024 for the
// two glyph tables. Changing the size of the tables moves this offset and breaks saved records.
constexpr size_t kImageNameOffset = 1060;
// 94 glyphs need 95 separators, one on each side. Each separator starts and ends with a change,
// 190 in all, but the last one reaches the right edge and never ends, which leaves 189.
constexpr int kValidChanges = 189;
// Glyph indexes are the character code minus 33, so this is 49: a space is as wide as the letter
// R.
constexpr int kSpaceGlyph = 'R' - 33;
constexpr int kGlyphs = 94;

// A running width. Each advance lies within +/-2^32, so a sum stopped at +/-2^62 never
// overflows, and one stopped there could only come back within int after 2^30 more bytes.
int64_t addWithin(int64_t sum, int64_t advance) {
    constexpr int64_t kFar = int64_t{1} << 62;
    return SDL_clamp(sum + advance, -kFar, kFar);
}

int clampToIntRange(int64_t v) { return static_cast<int>(SDL_clamp(v, int64_t{INT32_MIN}, int64_t{INT32_MAX})); }
double clampToIntRange(double v) { return SDL_clamp(v, double{INT32_MIN}, double{INT32_MAX}); }

// The size a text is aligned in: a screen's (its logical size while a logical presentation is
// active, as drawing happens in those coordinates) or an image's; 0 for a target that names nothing.
void targetSize(int target, float& w, float& h) {
    w = h = 0.0f;
    Main* kit = Main::Instance();
    // The top byte of an ID tells its kind: 0x04000002 is looked up among the screens and
    // 0x10000005 among the images.
    const uint32_t top = static_cast<uint32_t>(target) & 0xFF000000u;
    if (target == 0 || top == 0x04000000u) {
        Screen* screen = kit->IConfigMgr()->get(target);
        if (!screen) return;
        int lw = 0, lh = 0;
        SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
        screen->getLogicalPresentation(&lw, &lh, &mode);
        // A logical presentation without a usable size falls back to the window's own size.
        const bool logical = mode != SDL_LOGICAL_PRESENTATION_DISABLED && lw > 0 && lh > 0;
        w = static_cast<float>(logical ? lw : screen->getWidth());
        h = static_cast<float>(logical ? lh : screen->getHeight());
    } else if (top == 0x10000000u) {
        if (Image* img = kit->IImageMgr()->get(target)) {
            w = static_cast<float>(img->getWidth());
            h = static_cast<float>(img->getHeight());
        }
    }
}

// A helper that belongs to the other axis, such as PH_TOP for x, prints as "UNKNOWN".
void formatPosition(const Position& p, bool horizontal, char* out, size_t size) {
    if (p.helper == PH_NONE) {
        snprintf(out, size, "%.0f", static_cast<double>(p.value));
        return;
    }
    const char* word = "UNKNOWN";
    if (p.helper == PH_CENTER) word = "CENTER";
    else if (horizontal && p.helper == PH_LEFT) word = "LEFT";
    else if (horizontal && p.helper == PH_RIGHT) word = "RIGHT";
    else if (!horizontal && p.helper == PH_TOP) word = "TOP";
    else if (!horizontal && p.helper == PH_BOTTOM) word = "BOTTOM";
    // The value is an offset from the named edge, so it carries a sign even when positive:
    // "CENTER-10" or "LEFT+5".
    snprintf(out, size, "%s%+.0f", word, static_cast<double>(p.value));
}

}  // namespace

const ResourceKind kFontKind = {
    {
        "FontMgr",
        "\n[Font Manager] Info:\n",
        "- There is not any font opened.\n",
        "\n[FontMgr] Warning: couldn't create new font '%s' as its name is already in use.\n",
        "\n[FontMgr] Warning: couldn't modify the font name to '%s' as it is already in use.\n",
        -511,
        -255,
        -254,
        -1791,
        "Total elements opened: %d\n",
        "Maximum elements opened: %d\n",
        "Current elements opened: %d\n",
    },
    0x18000000,
    "OV8_FONT",
    "#F_",
    "tmp_font_image_%06u",
    "FontForkTmp",
    "- Font id %#6x '%s':\n",
    "\n[FontMgr] Warning: requested font version '%d' has not a valid loader.\n",
    "\n[FontMgr] Warning: couldn't load '%s|%s' font.\n",
    "\n[FontMgr] Warning: '%s|%s' font record is corrupt.\n",
    kRecordSize,
    kImageNameOffset,
    -240,  // bad version or corrupt record
    -255,  // busy: child or parent; image not loaded; no image to save
    -255,  // child of a font without image
    -254,  // child not created
    -254,  // rename to a name in use
    -254,  // root gone
    -502,  // loadFromBuffer name
    -254,  // image without pixels
    -253,  // image owned by another resource
    true,  // a font without image takes a new name alone
};

// Marks each column as transparent or not and returns how often that state changes from left to
// right. 999 stands for no change at all, an empty strip included, and -1 for a surface without
// 4-byte pixels.
int Font::PIMPL::checkStrip(SDL_Surface* strip, Vector<uint8_t>& transparent) {
    if (SDL_BYTESPERPIXEL(strip->format) != 4) return -1;
    if (strip->w == 0) return 999;
    const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(strip->format);
    transparent.assign(static_cast<size_t>(strip->w), 0);
    int changes = 0;
    // Starting as opaque makes a separator in column 0 count as a change, which the expected total
    // relies on.
    bool previousOpaque = true;
    for (int c = 0; c < strip->w; ++c) {
        bool opaque = false;
        // One pixel with any alpha above 0 makes the whole column opaque, so even a faint shadow
        // between two glyphs joins them.
        for (int r = 0; r < strip->h && !opaque; ++r) {
            // Rows are stepped by pitch, since a surface may pad them beyond w * 4 bytes.
            const Uint32 pixel = *reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(strip->pixels) +
                                                                  static_cast<size_t>(r) * strip->pitch + c * 4);
            Uint8 cr, cg, cb, ca;
            SDL_GetRGBA(pixel, details, nullptr, &cr, &cg, &cb, &ca);
            opaque = ca != 0;
        }
        transparent[static_cast<size_t>(c)] = opaque ? 0 : 1;
        if (opaque != previousOpaque) ++changes;
        previousOpaque = opaque;
    }
    return changes == 0 ? 999 : changes;
}

// Turns each transparent run into a cut position at its middle and each gap between two runs into
// a glyph width. With runs at columns 0 and 4 and a glyph in columns 1 to 3, the first run gives
// position 0 and the next one gives width 4 + 1 - 1 = 4 and position 4.
void Font::PIMPL::buildTables(const Vector<uint8_t>& transparent, int height, FontTables& out) {
    out = FontTables();
    const int w = static_cast<int>(transparent.size());
    int run = 0, previousK = 0, lastStart = 0;
    for (int c = 0; c < w && run < FontTables::kEntries;) {
        if (!transparent[static_cast<size_t>(c)]) {
            ++c;
            continue;
        }
        const int s = c;
        int k = s;
        while (k < w && transparent[static_cast<size_t>(k)]) ++k;
        const bool end = k >= w;
        // A run that touches the right edge ends on the last column, so its middle stays inside
        // the image.
        if (end) k = w - 1;
        // The glyph between two separators reaches from the first column after the previous run
        // to this run's start: its pixel width plus 1.
        if (run > 0) out.widths[run - 1] = s + 1 - previousK;
        out.xs[run] = (s + k) / 2;
        previousK = k;
        lastStart = s;
        ++run;
        if (end) break;
        // Column k is known to be opaque, so the scan resumes behind it.
        c = k + 1;
    }
    if (run < FontTables::kEntries) out.widths[run] = w - lastStart;
    out.space = out.widths[kSpaceGlyph];
    out.height = height;
}

// Returns the font to the state without an image. The image is closed first because that still
// needs imageId, and the tables are emptied so that no widths of the old strip survive.
void Font::PIMPL::dropImage() {
    if (imageId > 0)
        if (ImageMgr* mgr = Main::Instance()->IImageMgr()) mgr->closeEx(imageId, kind.prefix);
    imageId = -1;
    share = -1;
    tables = FontTables();
}

// Only pending is filled here. The current tables still describe the old image until
// afterImageChange() copies the new ones over.
int Font::PIMPL::admitImage(Image& img) {
    SDL_Surface* surface = img.getSurface();
    // The copy gives checkStrip() the 4-byte pixels with alpha that it needs, whatever the format
    // of the image, and leaves the image itself untouched.
    SDL_Surface* copy = surface ? SDL_ConvertSurface(surface, SDL_PIXELFORMAT_ARGB8888) : nullptr;
    if (!copy) return -249;
    Vector<uint8_t> transparent;
    const int changes = checkStrip(copy, transparent);
    if (changes != kValidChanges) {
        SDL_DestroySurface(copy);
        // A refused strip leaves the font without an image, so draw() returns -1791 until another
        // one is assigned.
        dropImage();
        // The caller gets the number of changes as a negative code, such as -187, or -999 if there
        // were none.
        const int code = changes == 999 ? -999 : -changes;
        return fail(code, LL_WARNING,
                    "\n[FontMgr] Warning: image '%s' is not a font strip (%d column changes instead of 189).\n",
                    img.getName().c_str(), changes == 999 ? 0 : changes);
    }
    buildTables(transparent, copy->h, pending);
    SDL_DestroySurface(copy);
    return 0;
}

int Font::PIMPL::afterImageChange() {
    tables = pending;
    return 0;
}

// Adds up the same scaled advances that draw() moves its pen by, so an aligned text starts where
// its drawn length requires.
double Font::PIMPL::textWidth(const String& text, float scaleX) const {
    double width = 0.0;
    walk(text, text.size(), true, [&](size_t, unsigned char, int64_t advance) {
        width += static_cast<double>(advance) * scaleX;
        return true;
    });
    return width;
}

int Font::PIMPL::draw(const String& text, int cursorOn, int cursorIndex, float scaleX, float scaleY, double angle,
                      const SDL_FPoint* centre, SDL_FlipMode flip, int target, bool turned) {
    Image* img = image();
    if (!img) return -1791;
    float targetW = 0.0f, targetH = 0.0f;
    // The target is looked up only if a helper needs its size; plain pixel positions do without
    // it.
    if (x.helper != PH_NONE || y.helper != PH_NONE) targetSize(target, targetW, targetH);
    const float top = y.helper == PH_NONE
                          ? y.value
                          : Internal::resolvePosition(y, static_cast<float>(tables.height) * scaleY, targetH);
    // The aligned width counts a kerning after the last glyph too.
    const float left = x.helper == PH_NONE
                           ? x.value
                           : Internal::resolvePosition(x, static_cast<float>(textWidth(text, scaleX)), targetW);

    const float h = static_cast<float>(tables.height);
    // Once the first glyph has set the texture up, the rest of the text goes straight to the
    // renderer: nothing between two glyphs of one text changes the image.
    const Image::PIMPL& drawn = *imageState();
    // Turned text never takes the short way, because only renderEx() applies the angle, centre and
    // flip.
    bool ready = !turned && drawn.readyFor(target);
    const auto glyph = [&](unsigned char c, double pen) {
        const int i = c - 33;
        // The source reaches from the middle of one separator to the middle of the next, so it is
        // usually wider than the glyph itself.
        const int64_t sourceW = int64_t{tables.xs[i + 1]} - tables.xs[i];
        SDL_FRect src{static_cast<float>(tables.xs[i]), 0.0f, static_cast<float>(sourceW), h};
        // Half of that extra width is taken off the pen position, so the glyph and not its margin
        // lands on the pen. With cuts at 10 and 24 and a width of 10, the source is 14 wide and
        // moves left by 2 pixels times the scale.
        const double glyphX = pen - static_cast<double>((sourceW - tables.widths[i]) / 2) * scaleX;
        SDL_FRect dst{static_cast<float>(clampToIntRange(glyphX)), top, static_cast<float>(sourceW) * scaleX, h * scaleY};
        if (ready) {
            SDL_RenderTexture(drawn.cacheRenderer, drawn.cacheTexture, &src, &dst);
        } else if (turned) {
            img->renderEx(angle, centre, flip, target, &src, &dst);
        } else {
            img->render(target, &src, &dst);
            // Asked again after each full render(), so if the image is still not ready for this
            // target, the next glyph simply takes the long way too.
            ready = drawn.readyFor(target);
        }
    };

    const size_t length = text.size();
    // Brings the index into the text: a negative one means the start, and 10 in "abc" becomes 3,
    // the place after the last glyph.
    const size_t at = cursorIndex < 0 ? 0 : SDL_min(static_cast<size_t>(cursorIndex), length);
    bool cursorSet = false;
    double cursorX = 0.0;
    double pen = left;
    walk(text, length, true, [&](size_t i, unsigned char c, int64_t advance) {
        // The place is only noted here. The cursor is drawn after the loop so that it lies on top
        // of the text.
        if (cursorOn > 0 && i == at) {
            cursorX = std::trunc(pen);
            cursorSet = true;
        }
        // A byte without a glyph, such as a space, draws nothing but still moves the pen.
        if (hasGlyph(c)) glyph(c, pen);
        pen += static_cast<double>(advance) * scaleX;
        return true;
    });
    // walk() does not visit the position behind the last byte, so a cursor at the end, or in an
    // empty text, takes the final pen.
    if (cursorOn > 0 && at == length) {
        cursorX = std::trunc(pen);
        cursorSet = true;
    }
    if (cursorSet && cursorX >= 0.0 && hasGlyph(cursor)) glyph(cursor, cursorX);
    return 0;
}

// Tells whether tables read from a record can be used with an image of this width. They come from
// outside, so each entry that a character code can reach is tested.
bool Font::PIMPL::tablesFit(int imageWidth) const {
    // Codes 0x21 to 0x81 reach widths up to index 96 and positions up to 97.
    constexpr int kReached = 97;
    // The image width itself is allowed, as a value may be a right edge or a full width.
    const auto inside = [imageWidth](int32_t v) { return v >= 0 && v <= imageWidth; };
    if (!inside(tables.space)) return false;
    for (int i = 0; i <= kReached; ++i)
        if (!inside(tables.xs[i]) || (i < kReached && !inside(tables.widths[i]))) return false;
    // The 94 real glyphs must also have a width and rising cut positions; otherwise a source
    // rectangle would be empty or run backwards.
    for (int i = 0; i < kGlyphs; ++i)
        if (tables.widths[i] < 1 || tables.xs[i] >= tables.xs[i + 1]) return false;
    return true;
}

// Takes everything that belongs to the strip and its look from the root, but starts at its own
// position (0, 0).
void Font::PIMPL::copyShared(const ResourceObject& root) {
    const auto& r = static_cast<const Font::PIMPL&>(root);
    kerning = r.kerning;
    cursor = r.cursor;
    tables = r.tables;
    x = Position{0.0f, PH_NONE};
    y = Position{0.0f, PH_NONE};
}

bool Font::PIMPL::readRecord(Internal::RecordReader& in) {
    int32_t recordVersion = 0, k = 0;
    uint8_t c = 0;
    // Read into a local first, so a record that ends too early leaves the font's own tables and
    // settings untouched.
    FontTables read;
    // The order and sizes must mirror writeRecord(). The version is read only to step past it.
    in.i32(recordVersion);
    in.i32(k);
    in.u8(c);
    // Brings the offset to 32: two integers of 4 bytes, one byte for the cursor and these 23.
    in.skip(23);
    in.i32(read.space);
    for (int32_t& w : read.widths) in.i32(w);
    for (int32_t& v : read.xs) in.i32(v);
    if (!in.ok()) return false;
    kerning = k;
    // A cursor without a glyph slot would index past the tables: the default one instead.
    cursor = hasGlyph(c) ? c : static_cast<uint8_t>('_');
    tables = read;
    return true;
}

// The strip's height is not stored; afterLoad() takes it from the image again.
void Font::PIMPL::writeRecord(Internal::RecordWriter& out, const char* imageBlock) const {
    out.i32(version);
    out.i32(kerning);
    out.u8(cursor);
    out.zeros(23);
    out.i32(tables.space);
    for (int32_t w : tables.widths) out.i32(w);
    for (int32_t v : tables.xs) out.i32(v);
    out.text(imageBlock, 64);
    // Pads the record to its fixed size: 1536 - 1060 - 64 leaves 412 zero bytes.
    out.zeros(kRecordSize - kImageNameOffset - 64);
}

int Font::PIMPL::afterLoad() {
    Image* img = image();
    // Has to come from the image, because readRecord() replaced the tables with ones that carry no
    // height.
    tables.height = img ? img->getHeight() : 0;
    // The strip is not checked again, but tables that do not fit it would draw from outside it.
    if (!img || !tablesFit(img->getWidth()))
        return fail(kFontKind.badVersionCode, LL_WARNING,
                    "\n[FontMgr] Warning: the glyph table of font '%s' does not describe a strip of its image.\n",
                    name.c_str());
    return 0;
}

void Font::PIMPL::dumpLines(Log* log) const {
    char px[48], py[48], text[32];
    formatPosition(x, true, px, sizeof px);
    formatPosition(y, false, py, sizeof py);
    log->msg(LL_INFO, "Cursor '%c' - Kerning %d - Position (%s, %s) - %s\n", cursor, kerning, px, py,
             imageText(text, sizeof text));
}

Font::Font(uint32_t id, const String& name) : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for Font allocation.");
    pImpl->id = id;
    pImpl->name = name;
}

Font::~Font() { delete pImpl; }

namespace {

FontMgr::PIMPL* fonts() { return Main::Instance()->IFontMgr()->impl(); }

}  // namespace

int Font::assignImage(int imageId, bool take) { return fonts()->assignImage(*pImpl, imageId, take); }
int Font::getImage() const { return pImpl->imageId; }

bool Font::setCursor(unsigned char c) {
    // draw() uses the cursor's code as a table index, so a character without a glyph is refused
    // and the old cursor stays.
    if (!PIMPL::hasGlyph(c)) return false;
    pImpl->cursor = c;
    return true;
}

unsigned char Font::getCursor() const { return pImpl->cursor; }

bool Font::setKerning(int kerning) {
    pImpl->kerning = kerning;
    return true;
}

int Font::getKerning() const { return pImpl->kerning; }
int Font::getHeight() const { return pImpl->tables.height; }

int Font::getWidth(const String& text, int n) const {
    if (pImpl->imageId < 1) return -255;
    // A negative n, or one past the end, measures the whole text.
    const size_t count = n < 0 || static_cast<size_t>(n) >= text.size() ? text.size() : static_cast<size_t>(n);
    int64_t width = 0;
    pImpl->walk(text, count, false, [&](size_t, unsigned char, int64_t advance) {
        // Summed in 64 bits and brought into the range of int only at the end, so positive and
        // negative advances can cancel out first.
        width = addWithin(width, advance);
        return true;
    });
    return clampToIntRange(width);
}

// Finds the byte whose glyph covers pixel px, counted from the start of the text. With two
// advances of 10, px 9 gives 0, px 10 gives 1 and px 20 gives -1, as it lies behind the text.
int Font::getCursorPositionByPixel(const String& text, int px) const {
    if (px < 0) return -511;
    if (pImpl->imageId < 1) return -255;
    int64_t width = 0;
    int found = -1;
    pImpl->walk(text, text.size(), false, [&](size_t i, unsigned char, int64_t advance) {
        width = addWithin(width, advance);
        if (width <= px) return true;
        found = static_cast<int>(i);
        return false;
    });
    return found;
}

bool Font::setPosition(const Position& x, const Position& y) {
    pImpl->x = x;
    pImpl->y = y;
    // A vertical helper means nothing for x, nor a horizontal one for y. The helper is dropped and
    // its value then counts as plain pixels.
    if (x.helper == PH_TOP || x.helper == PH_BOTTOM) pImpl->x.helper = PH_NONE;
    if (y.helper == PH_LEFT || y.helper == PH_RIGHT) pImpl->y.helper = PH_NONE;
    return true;
}

// Both getters return references to the live fields, so the next setPosition() changes what a
// caller still holds.
const Position& Font::getPositionX() const { return pImpl->x; }
const Position& Font::getPositionY() const { return pImpl->y; }

int Font::render(const String& text, int cursor, int cursorIndex, int target) {
    return pImpl->draw(text, cursor, cursorIndex, 1.0f, 1.0f, 0.0, nullptr, SDL_FLIP_NONE, target, false);
}

int Font::renderEx(const String& text, int cursor, int cursorIndex, float scaleX, float scaleY, double angle,
                   const SDL_FPoint* centre, SDL_FlipMode flip, int target) {
    // A scale of 0, below 0 or NaN fails the comparison and becomes 0.001, so a glyph never gets a
    // negative size; mirroring is left to flip.
    return pImpl->draw(text, cursor, cursorIndex, scaleX > 0.0f ? scaleX : 0.001f, scaleY > 0.0f ? scaleY : 0.001f,
                       angle, centre, flip, target, true);
}

int Font::save(int archiveId, const String& name) { return fonts()->save(*pImpl, archiveId, name); }
int Font::save(const String& path, const String& name) { return fonts()->save(*pImpl, path, name); }
int Font::info(int) { return fonts()->dumpObject(*pImpl); }
const String& Font::getName() const { return pImpl->name; }
int Font::getID() const { return static_cast<int>(pImpl->id); }

}  // namespace Orvalith
