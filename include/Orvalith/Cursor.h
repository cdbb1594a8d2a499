#pragma once
// Mouse cursors and the mouse state. A cursor is one of SDL's 20 system cursors, which the manager
// holds from start-up under IDs 0x12000000 + the SDL_SystemCursor value (names "System-Arrow",
// "System-Ibeam", ...), or an image cursor: an image it owns (named "#C_" + the cursor's name) and
// a hot spot. Loading a name that is already open gives a child that shares the first cursor's
// image. Image cursors are kept in CDC archives as an "OV8_CURSOR" block plus the cursor's own
// "OV8_IMAGE" block. The manager selects the cursor SDL shows, shows and hides it, warps the mouse,
// and reads the mouse position (in the logical coordinates of the screen under the mouse) and the
// buttons once per logic tick of Main::update.
//
// Thread-safety: application thread only.

#include <Orvalith/Object.h>
#include <Orvalith/Types.h>

#include <cstdint>

namespace Orvalith {

class Console;

class ORV_API Cursor : public ObjectBase {
public:
    class PIMPL;
    Cursor(uint32_t id, const String& name);
    // Destroys the cursor's SDL cursor and closes its image (kept while other images share it).
    ~Cursor() override;

    // The image's ID, or -1 (system cursors have none).
    int getImage() const;
    // The hot spot as stored (either pointer may be null): pixels, or PH_CENTER / PH_SIZE until
    // the cursor is next built. True.
    bool getHotSpot(int* x, int* y) const;
    // Sets the hot spot: each coordinate a pixel offset (helper PH_NONE, truncated toward zero) or
    // PH_CENTER (size / 2) or PH_SIZE (size - 1), resolved against the image when the cursor is
    // built. A built cursor is rebuilt at once: then the build's success is the result, and a
    // failed rebuild keeps the new hot spot and the old SDL cursor. False for a system cursor,
    // another helper or a value that is not finite (nothing changes).
    bool setHotSpot(const Position& x, const Position& y);
    // Makes the SDL cursor (replacing the old one; the selected cursor is shown in its place).
    // The hot spot is resolved against the image and stored back: below 0 gives 0, at or beyond
    // the size gives size - 1. 0; -255 SDL has no such system cursor here; -1791 image not open;
    // -254 image without pixels; -253 SDL could not make the cursor (also while no screen has
    // started SDL's video).
    int build();

    // Takes the image (take: the image must be free and becomes the cursor's, renamed "#C_" + the
    // cursor's name) or a copy of it (the caller's image stays as it was); a built cursor is
    // rebuilt with it. 0; -247 a system cursor; -255 the cursor is a child or a parent; -1791 no
    // such image; -254 image without pixels; -253 image owned by another resource (take); -511
    // "#C_" + name longer than 63 characters; -252 the image cannot be renamed; -251 it cannot be
    // owned; -250 the copy failed. On a failure the cursor keeps its previous image.
    int assignImage(int imageId, bool take);
    // Writes the cursor's record (block name: name, or the cursor's own name when empty) and its
    // image ("#C_" + name, or the image's own name) into the archive, both or (on a failure)
    // neither. A child saves its root.
    // 0 or the image save's code; -247 a system cursor; -255 no image; -254 root gone; -1791 no
    // such archive; -511 "#C_" + name longer than 63 characters; the archive's codes.
    int save(int archiveId, const String& name);
    // The same into an archive file, created when missing; -511 empty path; -247 a system cursor.
    int save(const String& path, const String& name);

    // Dumps the cursor to the default log; true.
    int info(int arg) override;
    const String& getName() const override;
    int getID() const override;
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

class ORV_API CursorMgr : public ManagerBase {
public:
    class PIMPL;
    // The 20 system cursors (not built yet), System-Arrow selected; nothing is handed to SDL
    // until select() is called.
    CursorMgr();
    // Warns about image cursors left open (system cursors are not counted) and closes every
    // cursor with its image.
    ~CursorMgr() override;

    // An image cursor without image. -511 invalid or reserved name; -255 name in use; -240
    // version not 10; -253 the ID is present or no ID is left.
    int create(const String& name, unsigned int version = 10) override;
    // The cursor with that ID, or null.
    Cursor* get(int id);
    // Open cursors, system cursors included.
    int getCount() const override;

    // Loads the "OV8_CURSOR" block name and its image from an open archive; a name already open
    // gives a child of that cursor. The hot spot is taken as stored. -511 invalid name; -1791 no
    // such archive; -240 record of another version or corrupt; -255 its image could not be
    // loaded; the archive's codes (with a warning; -1791 also when the archive holds no such
    // block).
    int load(int archiveId, const String& name);
    // The same from an archive file, opened and closed again; -511 empty path; ArchiveMgr::load's
    // codes (-668 a missing or unreadable file).
    int load(const String& path, const String& name);
    // An image cursor from PNG or BMP bytes, hot spot (0, 0). -502 invalid name; the image
    // loader's codes; create's codes; assignImage's codes (the new cursor and image are then
    // closed again).
    int loadFromBuffer(const void* data, int size, const String& name);
    // A new cursor sharing the image of id's root cursor, under the root's name and with its hot
    // spot. -1791 not open; -255 no image (so never of a system cursor); -253 no ID is left; -254
    // the cursor could not be made otherwise; the image manager's codes.
    int child(int id);

    // Deletes the record and its image block from an archive. -511 invalid name; -255 a cursor of
    // that name is open; -1791 no such archive; -240 record of another version or corrupt; the
    // archive's codes.
    int remove(int archiveId, const String& name);
    // Whether the open archive, or the archive file opened for the call, holds an "OV8_CURSOR" block
    // of that name; false for a missing archive.
    bool exist(int archiveId, const String& name);
    bool exist(const String& path, const String& name);

    // Renames the cursor and its image. 0 (also for its current name); -511 invalid or reserved
    // name, or "#C_" + name longer than 63; -1791 not open; -255 a child or a parent; -254 name in
    // use; the image manager's code (-1782 without image, so for every system cursor).
    int setName(int id, const String& name) override;
    // Closes a cursor that is alone, imageless or a child (a parent waits for its children); 0
    // closes every cursor, system cursors included (which then cannot be selected any more), and
    // the images they owned. False when nothing is closed.
    bool close(int id) override;
    // -1 counters and the mouse state; 0 also every cursor; an ID also that cursor. True.
    int info(int arg) override;

    // Makes the cursor the one SDL shows (an ID below 20 names that system cursor), building it
    // first when needed; a hidden cursor stays hidden. 0; -1791 not open; build's codes.
    int select(int id);
    // The selected cursor's ID (0x12000000, System-Arrow, at start-up).
    int getSelect() const;
    // SDL's result.
    bool show();
    bool hide();
    // 9 when SDL shows the cursor, 5 when it is hidden.
    int status() const;
    // Warps the mouse to (x, y) in the window of the screen screenId; 0 or a screen that is not
    // open means the window that has the mouse focus. True.
    bool setPosition(float x, float y, int screenId);
    // The mouse position of the last update, in the logical coordinates of the screen under the
    // mouse; -1 when no window had the mouse focus.
    float getX() const;
    float getY() const;
    // SDL's button masks (0x1 left, 0x2 middle, 0x4 right) of the last and the previous update.
    uint32_t getButtons() const;
    uint32_t getButtonsPrev() const;
    // The ID of the screen whose window has the mouse focus; -1 no window has it; -1791 the
    // window is no screen of the kit.
    int getFocus() const;
    // Reads the mouse state (Main::update calls it once per logic tick). A position in a screen
    // with a logical presentation is turned into logical coordinates, letter-box bars taken off.
    // 0; -1 no window has the focus (position -1, -1); -2 the window is no screen of the kit
    // (SDL's window coordinates kept). The buttons are recorded in every case.
    int update();
    // The console command "cur" (args: the command line's words, the first "cur"): lists, shows
    // and drives the cursors and the mouse, printing to console. 0; -1 an unknown sub-command, a
    // cursor for "hotspot" that is not open, or null arguments. A bare "cur" prints the usage; an
    // ID 0..999 is a number after 0x12000000, any other a whole ID.
    //   cur list | status | show | hide | mouse | focus
    //   cur select <id>
    //   cur pos [x y [screen]]    prints the position, or warps the mouse (screen 0..999: a
    //                             number after 0x04000000; none: the window with the focus)
    //   cur hotspot <id> <x> <y>  -1 for PH_CENTER, -2 for PH_SIZE
    int cmdCur(const vString* args, Console* console);

    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
