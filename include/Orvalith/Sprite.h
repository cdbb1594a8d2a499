#pragma once
// Sprites: a sprite sheet cut into equal frames, every row one animation and its columns the
// frames. Each animation has a play type, a direction state, a hot spot (the point of the frame
// that lands on the sprite's position) and a time per frame; the sprite has a current animation
// and frame, a speed, a running or paused status and a position that can be drawn interpolated
// between two logic steps. SpriteMgr advances every sprite once per logic tick (Main::update
// calls SpriteMgr::update) by the timer's clock: nothing animates before Timer::init. A sprite owns its sheet (named "#S_" + the sprite's name); loading a
// name that is open gives a child sharing the first sprite's sheet and animation table, playing
// at its own pace. Sprites are kept in CDC archives as an "OV8_SPRITE" block plus their image.
//
// Animations are addressed by index (0..255) or by their whole state (256 and above: the first
// animation with that state); the getters also take -1 for the current animation.
//
// Thread-safety: application thread only.

#include <Orvalith/Object.h>

#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_surface.h>

#include <cstdint>

namespace Orvalith {

// How an animation advances.
enum eSpriteType : int {
    ST_LOOP = 1,             // next frame; after the last, the first
    ST_PINGPONG = 2,         // forward to the last, back to the first, forward again
    ST_ONESHOT = 4,          // next frame; stops on the last
    ST_ONESHOTREVERSE = 8,   // previous frame; stops on the first
    ST_RANDOM = 16           // a random frame of the range
};

class ORV_API Sprite : public ObjectBase {
public:
    class PIMPL;
    Sprite(uint32_t id, const String& name);
    // Closes the sprite's sheet (kept while other images still share it).
    ~Sprite() override;

    // Takes the image (take: it must be free and becomes the sprite's, "#S_" + name) or a copy of
    // it, and rebuilds the animation table: a sprite without a sheet cuts the whole image as one
    // frame, otherwise the old frame size is kept (the records of surviving rows too). 0 (also
    // for the sprite's own image), or -1 when the image cannot be cut; -255 a child or a parent; -1791 no such image; -254 image
    // without pixels; -253 image owned by another resource (take); -511 "#S_" + name longer than
    // 63; -252 the image cannot be renamed; -251 it cannot be owned; -250 the copy failed.
    int assignImage(int imageId, bool take);
    int getImage() const;
    // Cuts the sheet into frames of that size (below 1 counts as 1) and rebuilds the table; the
    // records of rows that exist before and after (state, hot spot, type, times, range clamped to
    // the new frame count) survive. True also when the size is the current one; false for a child,
    // a parent with children, without an open sheet, or when not one frame fits.
    bool setOffset(int frameWidth, int frameHeight);
    // The frame size (either pointer may be null); true.
    bool getOffset(int* width, int* height) const;

    // Stop and restart the animation (the frame stays); true.
    bool pause();
    bool resume();
    // 0 no current animation; 16 a one-shot standing on its end; else 1 running, 2 paused.
    int status() const;
    // Frame times are divided by the speed; false (unchanged) unless it is finite and above 0.
    bool setSpeed(float speed);

    // The animations in the table.
    int getAnimCount() const;
    // Index of the current animation, -1 when none.
    int getAnimCurrent() const;
    // Makes an animation current (a one-shot starts on its first frame, a reverse one-shot on its
    // last, others keep their frame when it lies in the new range); selecting the current one again
    // restarts a finished one-shot. False when not found.
    bool selectAnim(int indexOrState);
    // The setters refuse a child (false); the type is stored unchecked.
    bool setAnimType(int anim, eSpriteType type);
    // Getters (anim -1: the current one): false when the animation is not found; a null pointer
    // is skipped.
    bool getAnimType(int anim, eSpriteType* type) const;
    // The state's high byte must be a direction class (0x80 Normal, 0x40 Up, 0x20 Down, 0x10 Left,
    // 0x08 Right, 0x04 Up-Left, 0x02 Up-Right, 0x01 Down-Left, 0xC0 Down-Right); low 16 bits kept.
    bool setAnimState(int anim, int state);
    bool getAnimState(int anim, int* state) const;
    // Renumbers the low bytes of the states (-1: every class; else the class of state's high byte)
    // 0, 1, 2 ... per class in table order; true.
    bool orderAnimState(int state);
    // PH_SIZE means the frame width (x) or height (y), PH_CENTER half of it; other values stored
    // as 16 bits. False for values above PH_CENTER.
    bool setAnimHotSpot(int anim, int x, int y);
    bool getAnimHotSpot(int anim, int* x, int* y) const;
    // A bound of -1 is left as it is; another must lie in 0..frame count - 1 (first is stored
    // before last is checked; first may exceed last).
    bool setAnimRange(int anim, int first, int last);
    bool getAnimRange(int anim, int* first, int* last) const;
    // Usable frames of the animation; -1791 not found.
    int getFrameCount(int anim) const;
    // The current frame's column; -1 without an animation table.
    int getFrameCurrent() const;
    // Makes the animation current at that frame (0..frame count - 1); the timing is kept.
    bool selectFrame(int anim, int frame);
    // Time of a frame of the play range, or of every frame of it with frame -1.
    bool setFrameTime(int anim, int frame, uint16_t ms);
    // False also for a frame outside the play range.
    bool getFrameTime(int anim, int frame, uint16_t* ms) const;

    // With interpolate above 0 the position moves from the current one to (x, y) over the next
    // logic period when drawn; otherwise it is drawn at (x, y) at once. True.
    bool setPosition(float x, float y, int interpolate);
    // The logic position.
    float getX() const;
    float getY() const;

    // Draws the current frame with its hot spot on the position, on a screen or into an image.
    // 0; -1 no current animation or frame; -254 no image; -1791 image not open. A target that
    // cannot be drawn on (a screen not shown yet, an ID naming no screen or image) draws nothing
    // and still gives 0.
    int render(int target);
    // As render, the size scaled (0 or less counts as 0.001), turned by angle degrees around
    // centre (null: the middle) and flipped.
    int renderEx(float scaleX, float scaleY, double angle, const SDL_FPoint* centre, SDL_FlipMode flip, int target);

    // Writes the sprite's record (the block name, or the sprite's name when name is empty) and
    // its sheet ("#S_" + name, or the image's own name when name is empty) into the archive, both
    // or (on a failure) neither; a child saves its root. 0 or the image save's code; -255 no
    // image; -254 root gone; -1791 no such archive; -511 name too long; the archive's codes.
    int save(int archiveId, const String& name);
    // The same into an archive file, created when missing; -511 empty path.
    int save(const String& path, const String& name);

    // Dumps the sprite to the default log (detail 1 also every frame time); true.
    int info(int detail) override;
    const String& getName() const override;
    int getID() const override;
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

class ORV_API SpriteMgr : public ManagerBase {
public:
    class PIMPL;
    SpriteMgr();
    // Warns about sprites left open and closes them with their sheets.
    ~SpriteMgr() override;

    // A sprite without image. -511 invalid or reserved name; -255 name in use; -240 version not 10;
    // -254 no ID is left.
    int create(const String& name, unsigned int version = 10) override;
    // Null for 0 or an ID that is not open.
    Sprite* get(int id);
    int getCount() const override;

    // Loads the "OV8_SPRITE" block name and its sheet from an open archive; a name already open
    // gives a child. -511 invalid name; -1791 no such archive; -240 record of another version or
    // corrupt; -255 its image could not be loaded or belongs to another kind of resource (with
    // a warning); the archive's codes (with a warning; -1791
    // also when the archive holds no such block).
    int load(int archiveId, const String& name);
    // The same from an archive file, opened and closed again; -511 empty path; ArchiveMgr::load's
    // codes (-668 a missing or unreadable file).
    int load(const String& path, const String& name);
    // A sprite from PNG or BMP bytes cut into frames of that size (0: the image's width or height;
    // a frame larger than the image leaves the whole image one frame). -502 invalid name; the image loader's codes; create's and assignImage's codes.
    int loadFromBuffer(const void* data, int size, const String& name, unsigned int frameWidth,
                       unsigned int frameHeight);
    // A new sprite sharing the sheet and table of id's root. -1791 not open; -254 no image, or no
    // ID is left; -253 the sprite could not be made otherwise; the image manager's codes.
    int child(int id);
    // Deletes the stored record and its sheet's block from the archive: 0; -511 invalid name; -255
    // open; -1791 no such archive; -240 another version or corrupt; the archive's codes when the
    // record cannot be read or a block cannot be deleted.
    int remove(int archiveId, const String& name);
    // Whether the open archive, or the archive file opened for the call, holds an "OV8_SPRITE" block
    // of that name; false for a missing archive.
    bool exist(int archiveId, const String& name);
    bool exist(const String& path, const String& name);
    // 0; -511 invalid name; -1791 not open; -255 child or parent; -254 name in use; -1782 no image.
    int setName(int id, const String& name) override;
    // Closes a sprite that is alone, imageless or a child. 0 closes every sprite (children first)
    // and their sheets; true when any was closed.
    bool close(int id) override;
    // One animation step for every sprite at the timer's Timer::getTicks (0 before Timer::init,
    // when no frame advances); Main::update calls it once per logic tick.
    void update();
    int info(int arg) override;
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
