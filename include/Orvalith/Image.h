#pragma once
// Images: one SDL surface holding the source pixels, the render settings applied when it is drawn
// (alpha modulation, blend mode, colour modulation, colour key) and one texture for each screen it
// has been drawn on, made on the first draw there or by optimize(). Images are drawn on a screen or
// into another image (a surface blit, after which the destination's textures are updated).
//
// ImageMgr owns the images by ID (prefix 0x10000000). It loads them from PNG and BMP files or
// memory, from SDL surfaces and from "OV8_IMAGE" blocks of CDC archives. An image may be owned by
// a cursor, tile, sprite or font manager (its owner is that manager's ID prefix and its name
// starts with "#C_", "#T_", "#S_" or "#F_"); owned images close only through closeEx. child()
// hands out a second ID sharing a root image's pixels and textures; a root with children stays
// open until they are closed.
//
// Draw targets: 0 is the default screen, an ID with the top byte 0x04 a screen, an ID with the top
// byte 0x10 an image.
//
// Thread-safety: none; images and the manager are used from the application (render) thread only.

#include <Orvalith/Object.h>

#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_surface.h>

#include <cstdint>

struct SDL_Texture;

namespace Orvalith {

// Pixel filters of Image::applyFilter.
enum eImageFilter : int {
    IF_NONE = 0,
    IF_NOISE = 1,       // random offset of up to value (0..100) on mid-range channels
    IF_BLUR = 2,        // weight value (0..100) of the eight neighbours against the pixel itself
    IF_INVERT = 3,
    IF_GREY = 4,
    IF_BLACKWHITE = 5,  // threshold at the middle grey
    IF_WAVE = 6,        // rows shifted along a cosine; value moves its phase
    IF_PIXELATE = 7     // blocks of value x value pixels
};

class ORV_API Image : public ObjectBase {
public:
    class PIMPL;

    // Images are made by ImageMgr only.
    Image(uint32_t id, const String& name);
    ~Image() override;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Writes the image's state (owner, sharing, surface format, settings, textures) to the
    // default log; 1.
    int info(int arg) override;
    const String& getName() const override;
    int getID() const override;

    // The size of the surface; 0 before one is assigned.
    int getWidth() const;
    int getHeight() const;
    // The source surface with the image's colour modulation, alpha modulation and blend mode
    // pushed into it (so SDL blits from it honour them); null without surface. Still the image's:
    // do not free it. A child returns its root's surface.
    SDL_Surface* getSurface() const;
    // Gives the image its pixels: take != 0 hands s itself over (the image frees it), take == 0
    // stores a copy. The surface's own settings and colour key are read into the image. False for
    // a null surface, an image that has one already, or a failed copy.
    bool assignSurface(SDL_Surface* s, int take);

    // Hands a free image to a cursor (0x12000000), tile (0x13000000), sprite (0x14000000) or font
    // (0x18000000) manager, whose name prefix ("#C_", "#T_", "#S_", "#F_") the image's name then
    // takes; any other value is stored as it is. 0; -1000 already owned; -2000 the prefixed name
    // could not be given (the image stays free).
    int setOwner(int owner);
    int getOwner() const;

    // 0 turns blending off and forgets why it was on; any other SDL_BlendMode value is used and
    // kept. True.
    bool setBlendMode(unsigned int mode);
    unsigned int getBlendMode() const;
    // 0..254 modulates alpha (a negative value counts as 0) and switches blending on when it was
    // off; 255 or more ends the modulation (blending goes off unless set explicitly or needed by
    // the colour key). True.
    bool setAlphaMod(int alpha);
    int getAlphaMod() const;
    // True.
    bool setColorMod(unsigned char r, unsigned char g, unsigned char b);
    // Fills the three components; 0.
    int getColorMod(unsigned char& r, unsigned char& g, unsigned char& b) const;
    // Makes the colour (components 0..255) transparent and rebuilds the textures; a negative
    // component removes the key. 0 (also when nothing changed); -246 no surface; -236 the image
    // is a child or has children (they share its pixels); -502 a component above 255.
    int setColorKey(short r, short g, short b);
    // The key's components, or -1 in all three without a key. 0; -246 no surface.
    int getColorKey(short& r, short& g, short& b) const;

    // Makes the texture for the screen (0 = default screen) now instead of on the first draw.
    // 0 (also when it exists); -246 no surface; -1782 no such screen; -1772 the screen has no
    // window yet; -226 the texture could not be made (logged).
    int optimize(int screen);
    // Remakes every texture from the surface (after the pixels or the colour key changed). False
    // when a texture's screen is gone or a texture could not be made (logged); the textures not
    // reached yet stay as they were.
    bool rebuild();
    // Walks the textures (a child walks its root's): start with iter = 0; each call that returns
    // 0 fills tex and its screen ID and advances iter; -1 (tex null, screen -1) at the end. The
    // textures stay the image's: callers may draw on them as render targets, nothing more (the
    // image keeps track of the modulation and blend mode it gave them).
    int findTex(int& iter, SDL_Texture*& tex, int& screen);

    // Filters the pixels in place and rebuilds the textures. 0 (also for IF_NONE or an unknown
    // filter, which change nothing); -246 no surface; -236 the image is a child.
    int applyFilter(eImageFilter filter, int value);

    // renderEx with angle 0, no centre and no flip.
    int render(int target, SDL_FRect* src, SDL_FRect* dst);
    // Draws the src part (null = whole image) into dst (null = src when given, else the image's
    // size at 0,0), stretched. On a screen the texture for it is made on the first draw and the
    // image's settings apply; angle (degrees, clockwise) and centre (null = dst's centre) rotate.
    // Into an image the surface is blitted (rectangles truncated to whole pixels, scaled linearly
    // when the sizes differ, flipped when asked, never rotated) and the destination's textures
    // are updated. 0; -236 target is neither screen nor image; -1782 no such screen; -246 no
    // surface, or the texture for the screen could not be made (no window yet); -1772 no such
    // destination image; -1771 destination image without surface.
    int renderEx(double angle, const SDL_FPoint* centre, SDL_FlipMode flip, int target, SDL_FRect* src,
                 SDL_FRect* dst);

    // Stores the image as the "OV8_IMAGE" block name (empty: the image's name; cut to 63
    // characters) of the open archive archiveId; a child stores its root. Archive::blockAdd's
    // result, or: -246 no surface; -254 the root of a child is gone; -1782 no such archive; -96
    // unsupported image version; -1526 no memory for the record.
    int save(int archiveId, const String& name);
    // The same into the archive file archiveFile, opened for the call or created when missing.
    // -502 empty path; ArchiveMgr::load's or create's code; else as above.
    int save(const String& archiveFile, const String& name);
    // Writes the surface's pixels (without the render settings) as PNG (BMP); ".png" (".bmp") is
    // appended unless the path ends in it, exact case. A failed write leaves no partial file and
    // an earlier file at the path as it was. A symbolic link at the path is written through and
    // stays. False without surface, for an empty path or when writing fails (also for a file this
    // process may not write, which stays as it was).
    bool saveToPNG(const String& file);
    bool saveToBMP(const String& file);

    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

class ORV_API ImageMgr : public ManagerBase {
public:
    class PIMPL;

    ImageMgr();
    // Warns about images left open, then deletes them.
    ~ImageMgr() override;
    ImageMgr(const ImageMgr&) = delete;
    ImageMgr& operator=(const ImageMgr&) = delete;

    // -1 counters only; 0 counters and every image; an ID counters and that image. 1.
    int info(int arg) override;
    // A new image without pixels, free, of version 10. The ID; -492 empty name or one starting
    // with '#' or '@' (not logged); -246 name in use; -96 version other than 10; -226 ID present or none left.
    int create(const String& name, unsigned int version) override;
    // The image with that ID, or null.
    Image* get(int id);
    // A screen ID (top byte 0x04): every image drops its texture for that screen (call it before
    // the screen's renderer goes); true when any image exists. Any other ID: closeEx(id,
    // 0x10000000), so owned images are refused and 0 closes every free image.
    bool close(int id) override;
    // Closes the image id of that owner unless it has children (id 0: every image of that owner,
    // children before their parents). True when anything was closed.
    bool closeEx(int id, unsigned int owner);
    // A new ID sharing the pixels and textures of id's root image (a child of a child is a child
    // of the root), with the root's name, owner and settings. The ID; -1782 no such image; -246
    // no surface; -226 no ID is left; -236 no image could be made otherwise.
    int child(int id);
    // Renames a stand-alone image or one without surface; an owned image's name gets its owner's
    // prefix. 0; -511 invalid name, or an owned image's prefixed name over 63 characters (the
    // name stays); -1782 no such image; -246 a child or an image with children; -236 name in use.
    int setName(int id, const String& name) override;
    // Images held, owned ones and children included.
    int getCount() const override;

    // Loads a BMP or PNG file, told apart by its first bytes; the image is named name, or after
    // the file without directory and extension. Backslashes in the path count as '/'. The ID;
    // -502 empty path; -492 invalid name; -246 a missing or unreadable file, or one in neither
    // format (logged); -1270 BMP not decoded; -1260 a PNG file that could be read for its
    // signature but not opened again; -1250 PNG not decoded; create's codes; -5 the pixels not
    // taken.
    int loadFromFile(const String& file, const String& name);
    // Loads BMP or PNG bytes; reserved names ('#', '@') are accepted. The ID; -502 invalid name;
    // -492 null data or 32 bytes or less; -246 no stream over the data; -236 neither format or not
    // decoded (logged); create's codes; -5 the pixels not taken.
    int loadFromBuffer(const void* data, int size, const String& name);
    // A new image holding a copy of s (the caller keeps s); reserved names accepted. The ID; -502
    // null surface; -492 invalid name; create's codes; -5 the copy failed.
    int loadFromSurface(SDL_Surface* s, const String& name);
    // A new image with a copy of id's pixels and its render settings and colour key. The ID;
    // -1782 no such image; -246 no surface; -226 no ID is left, or the copy failed; -236 no image
    // could be made otherwise (an invalid name or one in use).
    int duplicate(int id, const String& name);

    // Loads the "OV8_IMAGE" block name of the open archive archiveId; reserved names accepted.
    // When an image of that name is open, a child of it instead. The ID; -502 invalid name; -1782
    // no such archive; Archive::blockLoad's code (logged); -246 a record that is damaged or
    // describes no usable surface (logged); -96 unsupported version; -1525 no palette; -1526 no
    // pixel memory; create's codes.
    int load(int archiveId, const String& name);
    // The same from the archive file archiveFile, opened for the call. -502 empty path;
    // ArchiveMgr::load's code; else as above.
    int load(const String& archiveFile, const String& name);
    // Deletes the "OV8_IMAGE" block name: Archive::blockDelete's result; -502 invalid name; -246
    // an image of that name is open; -1782 no such archive.
    int remove(int archiveId, const String& name);
    // Whether the archive holds an "OV8_IMAGE" block of that name.
    bool exist(int archiveId, const String& name);
    bool exist(const String& archiveFile, const String& name);
    // Whether the file starts with the BMP ("BM") or PNG signature.
    bool isBMP(const String& file);
    bool isPNG(const String& file);
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

// Decodes a PNG from the stream's current position into a new surface: RGB24, ABGR8888 (R, G, B,
// A bytes) or INDEX8 with its palette, 16-bit samples reduced to 8, a tRNS colour as colour key.
// Null on failure, with SDL's error text set and the stream back where it was. The stream stays
// open.
ORV_API SDL_Surface* LoadPNG_IO(SDL_IOStream* stream);
// Writes the surface as PNG (palette surfaces with their palette, others as RGB or RGBA) with the
// kit's text chunks. 0; -1 the file could not be opened; -2, -3 the encoder could not be set up;
// -4 encoding or writing failed. On failure the partial file is removed.
ORV_API int SavePNG(SDL_Surface* surface, const char* file);

}  // namespace Orvalith
