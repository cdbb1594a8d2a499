#pragma once
// Bitmap fonts: one image holding the 94 printable ASCII glyphs '!' (0x21) to '~' (0x7E) side by
// side in a single row, separated by fully transparent columns (a strip). When a font takes its
// image it checks the strip and measures every glyph; drawing a text copies one source rectangle
// per character onto a screen or into an image. A font has a kerning (extra advance after each
// glyph), a text-cursor character, a space width and a text position that may be aligned inside
// the target. A font owns its image ("#F_" + the font's name) and is kept in CDC archives as an
// "OV8_FONT" block plus that image.
//
// A strip is valid when, counting the changes between opaque and transparent columns from the
// left (as if an opaque column stood before the first), there are exactly 189: a separator, then
// 94 times a glyph followed by a separator. A leading opaque run before the first separator is
// not a glyph.
//
// Thread-safety: application thread only.

#include <Orvalith/Object.h>
#include <Orvalith/Types.h>

#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_surface.h>

#include <cstdint>

namespace Orvalith {

class ORV_API Font : public ObjectBase {
public:
    class PIMPL;
    Font(uint32_t id, const String& name);
    // Closes the font's image (kept while other images still share it).
    ~Font() override;

    // Takes the image (take: it must be free and becomes the font's) or a copy, after checking it
    // is a strip, and builds the glyph tables from it. 0; -255 a child or a parent; -1791 no such
    // image; -254 image without pixels; -253 image owned by another resource (take); -249 the
    // image could not be converted for the check; minus the number of column changes when it is
    // not a valid strip (-999 without any transparent column): the font then has no image any more
    // (its previous one is closed) and the caller's image is left as it was; -511 "#F_" + name too
    // long; -252, -251, -250 the image could not be renamed, owned or copied.
    int assignImage(int imageId, bool take);
    int getImage() const;
    // Codes 0x21 to 0x81; false (unchanged) otherwise.
    bool setCursor(unsigned char c);
    unsigned char getCursor() const;
    // Any value; true.
    bool setKerning(int kerning);
    int getKerning() const;
    // Height of every glyph and of a line; 0 without image.
    int getHeight() const;
    // Width of the first n characters (n below 0 or not below the length: the whole text), with a
    // kerning after every glyph but the n-th; characters without a glyph add nothing. A width
    // beyond int stops at its ends. -255 no image.
    int getWidth(const String& text, int n) const;
    // Index of the character under the pixel offset px from the text's start; -1 past the end or
    // for an empty text; -511 px below 0; -255 no image.
    int getCursorPositionByPixel(const String& text, int px) const;
    // Where render draws: absolute values (helper PH_NONE) or aligned in the target (PH_LEFT,
    // PH_RIGHT, PH_CENTER for x; PH_TOP, PH_BOTTOM, PH_CENTER for y). A vertical helper given for
    // x, or a horizontal one for y, is read as absolute 0. True.
    bool setPosition(const Position& x, const Position& y);
    const Position& getPositionX() const;
    const Position& getPositionY() const;

    // Draws the text on one line at the position; with cursor > 0 the cursor glyph is drawn at
    // character index cursorIndex (clamped to the text; negative counts as 0). The target is a
    // screen or an image; alignment uses its size (a screen's logical size when a logical
    // presentation is active). Bytes without a glyph (newlines, tabs, codes above 0x81) draw
    // nothing and do not advance. 0; -1791 the font's image is not open (or none assigned).
    int render(const String& text, int cursor, int cursorIndex, int target);
    // As render, each glyph scaled (0 or less counts as 0.001), turned by angle degrees around
    // centre (relative to the glyph; null: its middle) and flipped.
    int renderEx(const String& text, int cursor, int cursorIndex, float scaleX, float scaleY, double angle,
                 const SDL_FPoint* centre, SDL_FlipMode flip, int target);

    // Writes the font's record and its image ("#F_" + name, or the image's own name when name is
    // empty) into the archive, both or (on a failure) neither; a child saves its root. 0 or the image save's code; -255 no image;
    // -254 root gone; -1791 no such archive; -511 name too long; the archive's codes.
    int save(int archiveId, const String& name);
    int save(const String& path, const String& name);

    // Dumps the font to the default log; true.
    int info(int arg) override;
    const String& getName() const override;
    int getID() const override;
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

class ORV_API FontMgr : public ManagerBase {
public:
    class PIMPL;
    FontMgr();
    // Warns about fonts left open and closes them with their images.
    ~FontMgr() override;

    // A font without image. -511 invalid or reserved name; -255 name in use; -240 version not 10;
    // -254 no ID is left.
    int create(const String& name, unsigned int version = 10) override;
    Font* get(int id);
    int getCount() const override;

    // Loads the "OV8_FONT" block name and its image from an open archive (the tables are taken
    // from the record); a name already open gives a child. -511 invalid name; -1791 no such
    // archive; -240 record of another version, short or corrupt, or whose glyph table does not
    // describe a strip of its image (logged); -255 its image could not be loaded; the archive's
    // codes (with a warning; -1791 also when the archive holds no such block).
    int load(int archiveId, const String& name);
    // The same from an archive file, opened and closed again; -511 empty path; ArchiveMgr::load's
    // codes (-668 a missing or unreadable file).
    int load(const String& path, const String& name);
    // A font from the PNG or BMP bytes of a strip. -502 invalid name; the image loader's codes;
    // create's codes; assignImage's codes (no font and no image are left then).
    int loadFromBuffer(const void* data, int size, const String& name);
    // A new font sharing the image and tables of id's root. -1791 not open; -255 no image; -254
    // the font could not be made (no ID is left, for one); the image manager's codes.
    int child(int id);
    // Deletes the stored record and its image's block from the archive: the image block's deletion
    // result; -511 invalid name; -255 a font of that name is open; -1791 no such archive; -240
    // another version or corrupt; the archive's codes when the record cannot be read.
    int remove(int archiveId, const String& name);
    // Whether the open archive, or the archive file opened for the call, holds an "OV8_FONT" block
    // of that name; false for a missing archive.
    bool exist(int archiveId, const String& name);
    bool exist(const String& path, const String& name);
    // 0 (a font without image just takes the name); -511 invalid name; -1791 not open; -255 child
    // or parent; -254 name in use; the image manager's codes.
    int setName(int id, const String& name) override;
    // Closes a font that is alone, imageless or a child; 0 closes every font. False when nothing
    // was closed for an ID.
    bool close(int id) override;
    int info(int arg) override;
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
