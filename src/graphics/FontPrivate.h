#pragma once
#include <Orvalith/Font.h>

#include "graphics/Resource.h"

namespace Orvalith {

// The font's row of the resource kinds.
extern const ResourceKind kFontKind;

// The measures of a strip: advance width and source x of each glyph (index = code - 33), the
// space width and the line height.
struct FontTables {
    static constexpr int kEntries = 128;
    int32_t widths[kEntries] = {};
    int32_t xs[kEntries] = {};
    int32_t space = 0;
    int32_t height = 0;
};

class Font::PIMPL : public ResourceObject {
public:
    PIMPL() : ResourceObject(kFontKind) {}

    int32_t kerning = 0;
    uint8_t cursor = '_';
    FontTables tables;
    Position x{0.0f, PH_NONE}, y{0.0f, PH_NONE};
    // Built from an admitted strip, taken over once the image is the font's.
    FontTables pending;

    // Whether the byte has a glyph slot (codes 0x21 to 0x81).
    static bool hasGlyph(unsigned char c) { return static_cast<unsigned char>(c - 33) <= 96; }
    // Counts the opaque/transparent changes of a 32-bit strip (an opaque column assumed before
    // the first); marks the transparent columns. 999 for a strip without width or without any
    // transparent column, -1 for a surface that is not 32-bit.
    static int checkStrip(SDL_Surface* strip, Vector<uint8_t>& transparent);
    // The tables of a valid strip from its transparent columns.
    static void buildTables(const Vector<uint8_t>& transparent, int height, FontTables& out);

    // Whether the tables describe a strip of an image that wide: every entry a byte can reach
    // lies within the image, each glyph has a width and the separators' middles step rightwards.
    bool tablesFit(int imageWidth) const;
    // The one walk over a text that measuring and drawing share: visit(index, byte, advance) for
    // each of the first count bytes, until a visit returns false. The advance is what the byte
    // moves the pen: the space width for a space, for a glyph its width and the kerning (not
    // after the count-th byte unless kernLast), nothing for other bytes. Summed in 64 bits, no
    // width or kerning a caller can set overflows.
    template <class Visit>
    void walk(const String& text, size_t count, bool kernLast, Visit&& visit) const {
        for (size_t i = 0; i < count; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            int64_t advance = 0;
            if (c == ' ') advance = tables.space;
            else if (hasGlyph(c)) advance = int64_t{tables.widths[c - 33]} + (kernLast || i + 1 < count ? kerning : 0);
            if (!visit(i, c, advance)) return;
        }
    }
    // The drawn width of the whole text, a kerning after every glyph.
    double textWidth(const String& text, float scaleX) const;
    int draw(const String& text, int cursorOn, int cursorIndex, float scaleX, float scaleY, double angle,
             const SDL_FPoint* centre, SDL_FlipMode flip, int target, bool turned);

    int admitImage(Image& image) override;
    void copyShared(const ResourceObject& root) override;
    bool readRecord(Internal::RecordReader& in) override;
    void writeRecord(Internal::RecordWriter& out, const char* imageBlock) const override;
    int afterLoad() override;
    int afterImageChange() override;
    void dumpLines(Log* log) const override;

private:
    // A refused strip leaves the font without any image.
    void dropImage();
};

class FontMgr::PIMPL : public ResourceMgr {
public:
    explicit PIMPL(FontMgr* manager) : ResourceMgr(kFontKind, manager) {}
    ObjectBase* make(uint32_t id, const String& name) override;
    ResourceObject* stateOf(ObjectBase* object) const override;
};

}  // namespace Orvalith
