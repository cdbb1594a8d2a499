#pragma once
// Tiles: an image drawn whole, or as a grid of equal cells numbered from 1 (tileset mode), at a
// stored position. A tile owns its image (named "#T_" + the tile's name); loading a name that is
// already open gives a child that shares the first tile's image. Tiles are kept in CDC archives
// as an "OV8_TILE" block plus the tile's own "OV8_IMAGE" block.
//
// Thread-safety: application thread only.

#include <Orvalith/Object.h>

#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_surface.h>

#include <cstddef>

namespace Orvalith {

class ORV_API Tile : public ObjectBase {
public:
    class PIMPL;
    Tile(uint32_t id, const String& name);
    // Closes the tile's image (kept while other images still share it).
    ~Tile() override;

    // Takes the image (take: the image must be free and becomes the tile's, renamed "#T_" + the
    // tile's name) or a copy of it (the caller's image stays as it was). The grid is kept when the
    // tile was in tileset mode. 0, or -1 when the grid cannot be applied; -255 the tile is a
    // child or a parent; -1791 no such image; -254 image without pixels; -253 image owned by
    // another resource (take); -511 "#T_" + name longer than 63 characters; -252 the image
    // cannot be renamed; -251 it cannot be owned; -250 the copy failed. On a failure the tile
    // keeps its previous image.
    int assignImage(int imageId, bool take);
    // Tileset mode with cells of the given size (below 1 counts as 1) when enable is set and at
    // least one cell fits; otherwise the whole image is one tile. False without an open image.
    bool setOffset(bool enable, int tileWidth, int tileHeight);
    // The cell size (either pointer may be null); returns whether tileset mode is on.
    bool getOffset(int* width, int* height) const;
    // Columns and rows (either may be null); returns the number of cells.
    int getTileCount(int* columns, int* rows) const;
    // The image's ID, or -1.
    int getImage() const;
    // The position of the top-left corner; true.
    bool setPosition(float x, float y);
    float getX() const;
    float getY() const;

    // Draws cell n (1-based; any n draws the whole image outside tileset mode) at the position, on
    // a screen or into an image. 0; -254 no image assigned; -1791 image not open; -253 image
    // without pixels; -511 n outside 1..count in tileset mode.
    int render(int n, int target);
    // As render, with the size scaled (a scale of 0 or less counts as 0.001; the position is not
    // scaled), turned by angle degrees around centre (null: the middle) and flipped.
    int renderEx(int n, float scaleX, float scaleY, double angle, const SDL_FPoint* centre, SDL_FlipMode flip,
                 int target);

    // Writes the tile's record (block name: name, or the tile's own name when empty) and its image
    // ("#T_" + name, or the image's own name) into the archive, both or (on a failure) neither.
    // A child saves its root.
    // 0 or the image save's code; -255 no image; -254 root gone; -1791 no such archive; -511
    // "#T_" + name longer than 63 characters; -1535 no memory; the archive's codes.
    int save(int archiveId, const String& name);
    // The same into an archive file, created when missing; -511 empty path.
    int save(const String& path, const String& name);

    // Dumps the tile to the default log; true.
    int info(int arg) override;
    const String& getName() const override;
    int getID() const override;
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

class ORV_API TileMgr : public ManagerBase {
public:
    class PIMPL;
    TileMgr();
    // Warns about tiles left open and closes them with their images.
    ~TileMgr() override;

    // A tile without image. -511 invalid or reserved name; -255 name in use; -240 version not 10;
    // -254 no ID is left.
    int create(const String& name, unsigned int version = 10) override;
    // The tile with that ID, or null (0 is no tile).
    Tile* get(int id);
    int getCount() const override;

    // Loads the "OV8_TILE" block name and its image from an open archive; a name already open
    // gives a child of that tile. -511 invalid name; -1791 no such archive; -240 record of
    // another version or corrupt; -255 its image could not be loaded; -254 image without pixels;
    // the archive's codes (with a warning; -1791 also when the archive holds no such block).
    int load(int archiveId, const String& name);
    // The same from an archive file, opened and closed again; -511 empty path; ArchiveMgr::load's
    // codes (-668 a missing or unreadable file).
    int load(const String& path, const String& name);
    // A tile from PNG or BMP bytes, in tileset mode with that cell size (0: the image's width or
    // height). -502 invalid name; the image loader's codes; create's codes; assignImage's codes
    // (the new tile and image are then closed again).
    int loadFromBuffer(const void* data, int size, const String& name, int tileWidth, int tileHeight);
    // A new tile sharing the image of id's root tile, under the root's name. -1791 not open;
    // -254 no image, or no ID is left; -253 the tile could not be made otherwise; the image
    // manager's codes.
    int child(int id);

    // Deletes the record and its image block from an archive. -511 invalid name; -255 the tile is
    // open; -1791 no such archive; -240 record of another version or corrupt; the archive's codes.
    int remove(int archiveId, const String& name);
    // Whether the open archive, or the archive file opened for the call, holds an "OV8_TILE" block
    // of that name; false for a missing archive.
    bool exist(int archiveId, const String& name);
    bool exist(const String& path, const String& name);

    // Renames the tile and its image. 0 (also for its current name); -511 invalid or reserved
    // name, or "#T_" + name longer than 63; -1791 not open; -255 a child or a parent;
    // -254 name in use; the image manager's code (-1782 without image).
    int setName(int id, const String& name) override;
    // Closes a tile alone, imageless or a child (a parent waits for its children); 0 closes every
    // tile, children first, with their images. False for an ID not open, a parent with children
    // or a tile a scene's tileset owns (a warning; 0 keeps those): it closes with its tileset.
    bool close(int id) override;
    // -1 counters; 0 counters and every tile; an ID counters and that tile. True.
    int info(int arg) override;
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
