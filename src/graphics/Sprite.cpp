/*
 * Keeps a sprite's animation state, advances it by the clock, and turns it into the source and
 * destination rectangles a renderer needs. A sprite sheet is cut into a table with one animation
 * per row and one frame per column, either by scanning the image's pixels or by reading a stored
 * record. The manager steps the sprites through stepAll; drawing then settles the position,
 * computes the rectangles and uses a kept texture when it can. A child borrows its root's table,
 * so calls that would change the table refuse a child, while current frame, speed and position
 * belong to each sprite.
 */
#include "graphics/SpritePrivate.h"

#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Timer.h>
#include <Orvalith/Tool.h>
#include <Orvalith/Types.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/SlotPool.h"
#include "graphics/PixelAccess.h"

namespace Orvalith {

namespace {

constexpr size_t kRecordSize = 128;
// The image name follows 48 bytes of fields: version and frame size (12), reserved zeros (20),
// position (8), speed (4) and animation count (4). With 64 bytes of name and 16 of padding this
// makes the 128 of kRecordSize; readRecord and writeRecord both depend on this layout.
constexpr size_t kImageNameOffset = 48;
// Size of one animation in the record: ten bytes of fields, then a 16-bit time for each frame
// slot, used or not.
constexpr size_t kAnimationSize = 256;
constexpr uint16_t kDefaultFrameTime = 500;
// A frame lasts at most this long, whatever the speed: a duration stays a sane integer.
constexpr double kMaxDurationMs = 1e12;

// Speed is a divisor in frameDuration, so zero, negative, infinite and NaN values are refused.
bool validSpeed(float s) { return std::isfinite(s) && s > 0.0f; }

// The high byte of an animation state names its direction. 0xC0 is a class of its own although its
// bits are those of 0x80 and 0x40, so a class must be compared as a whole byte and not tested bit
// by bit. No class is zero, which keeps valid states at 256 or above, clear of the plain indices
// that find accepts.
bool isDirectionClass(unsigned int high) {
    switch (high) {
        case 0x80: case 0x40: case 0x20: case 0x10: case 0x08: case 0x04: case 0x02: case 0x01: case 0xC0:
            return true;
        default:
            return false;
    }
}

const char* directionText(unsigned int high) {
    switch (high) {
        case 0x80: return "Normal";
        case 0x40: return "Up";
        case 0x20: return "Down";
        case 0x10: return "Left";
        case 0x08: return "Right";
        case 0x04: return "Up-Left";
        case 0x02: return "Up-Right";
        case 0x01: return "Down-Left";
        case 0xC0: return "Down-Right";
        default: return "Unknown";
    }
}

const char* typeText(int type) {
    switch (type) {
        case ST_LOOP: return "Loop";
        case ST_PINGPONG: return "Ping-Pong";
        case ST_ONESHOT: return "One Shot";
        case ST_ONESHOTREVERSE: return "One Shot Reverse";
        case ST_RANDOM: return "Random";
        default: return "Unknown";
    }
}

// std::floor, without the library call it costs where the target has no rounding instruction:
// every draw floors both coordinates. Exact for every float, negative zero and NaN included.
float floorOf(float v) {
    constexpr float kWhole = 8388608.0f;  // 2^23: from here on every float is a whole number
    // The negated test also sends NaN and the infinities back unchanged, and leaves only values
    // that the cast to int32_t can hold.
    if (!(std::fabs(v) < kWhole)) return v;
    float r = static_cast<float>(static_cast<int32_t>(v));
    // The cast truncates toward zero, which is one too high for negative fractions: -2.5 becomes
    // -2, then -3 here. The copysign after it keeps -0.0 from turning into 0.0.
    if (r > v) r -= 1.0f;
    return std::copysign(r, v);
}

// The frame's time at that speed in whole milliseconds.
uint64_t frameDuration(uint16_t ms, float speed) {
    // A speed of 2 halves the time: 500 ms becomes 250. A tiny speed can give a quotient beyond
    // uint64_t, whose conversion would be undefined, so the value is bounded before the cast.
    double d = static_cast<double>(ms) / static_cast<double>(speed);
    if (!(d >= 0.0)) d = 0.0;
    if (d > kMaxDurationMs) d = kMaxDurationMs;
    return static_cast<uint64_t>(d);
}

}  // namespace

// The values are matched to the fields of ResourceKind by position alone, so a field added or
// moved there must be added or moved here too. Several codes repeat, for example -254, and a
// caller can tell them apart only by the call that returned them.
const ResourceKind kSpriteKind = {
    {
        "SpriteMgr",
        "\n[Sprite Manager] Info:\n",
        "- There is not any sprite opened.\n",
        "\n[SpriteMgr] Warning: couldn't create new sprite '%s' as its name is already in use.\n",
        "\n[SpriteMgr] Warning: couldn't modify the sprite name to '%s' as it is already in use.\n",
        -511,
        -255,
        -254,
        -1791,
        "Total elements opened: %d\n",
        "Maximum elements opened : %d\n",
        "Current elements opened : %d\n",
    },
    0x14000000,
    "OV8_SPRITE",
    "#S_",
    "tmp_sprite_image_%06u",
    "SpriteForkTmp",
    "- Sprite id %#6x '%s':\n",
    "\n[SpriteMgr] Warning: requested sprite version '%d' has not a valid loader.\n",
    "\n[SpriteMgr] Warning: couldn't load '%s|%s' sprite.\n",
    "\n[SpriteMgr] Warning: '%s|%s' sprite record is corrupt.\n",
    kRecordSize,
    kImageNameOffset,
    -240,  // bad version or corrupt record
    -255,  // busy: child or parent; image not loaded; no image to save
    -254,  // child of a sprite without image
    -253,  // child not created
    -254,  // rename to a name in use
    -254,  // root gone
    -502,  // loadFromBuffer name
    -254,  // image without pixels
    -253,  // image owned by another resource
    false,
};

// Every frame slot gets a time, not just those in use, so frames that a later cut or range brings
// in already have a valid duration.
SpriteAnimation::SpriteAnimation() {
    for (uint16_t& t : times) t = kDefaultFrameTime;
}

// Only the owner frees the table. A child holds the same pointer with ownsTable false, and its
// pointer is good only while the root keeps that table.
Sprite::PIMPL::~PIMPL() {
    if (ownsTable) delete table;
}

namespace {

// Three lines: an odd number, so that the line of step and draw fields of consecutive states
// visits every cache set.
constexpr size_t kStateSlot = 3 * Internal::SlotPool::kLine;
// The pool hands out slots of one size and operator new answers null for anything larger, so a
// state that outgrew its slot would make every sprite allocation fail. This stops the build
// instead.
static_assert(sizeof(Sprite::PIMPL) <= kStateSlot, "a sprite's state fits its slot");

// Created at the first allocation, so it does not depend on the initialization order of other
// static objects.
Internal::SlotPool& statePool() {
    static Internal::SlotPool pool(kStateSlot);
    return pool;
}

}  // namespace

// Returning null makes the nothrow new expression yield null without running the constructor; the
// Sprite constructor tests for that.
void* Sprite::PIMPL::operator new(size_t size, std::align_val_t, const std::nothrow_t&) noexcept {
    return size <= kStateSlot ? statePool().take() : nullptr;
}

void Sprite::PIMPL::operator delete(void* p, std::align_val_t) noexcept { statePool().give(p); }

// The language calls this form when a constructor throws during the nothrow new; an ordinary
// delete uses the one above.
void Sprite::PIMPL::operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    statePool().give(p);
}

// One argument serves two ways of naming an animation: values below 256 are row indices, larger
// ones are states. So 3 is the fourth row, while 0x8003 is the first row with that state.
// Duplicated states resolve to the lowest row, and -1 means nothing matched.
int Sprite::PIMPL::find(int indexOrState) const {
    const int n = count();
    if (indexOrState < 0) return -1;
    if (indexOrState < 256) return indexOrState < n ? indexOrState : -1;
    for (int i = 0; i < n; ++i)
        if (anim(i)->state == indexOrState) return i;
    return -1;
}

// The getters accept -1 for the current animation through this. The setters call find directly,
// where -1 matches nothing. The result can still be negative when no animation is current.
int Sprite::PIMPL::findOrCurrent(int a) const { return a == -1 ? current : find(a); }

// Returns 0 as soon as one visible pixel is found and -1 when the cell is wholly clear; a surface
// whose pixels cannot be read counts as clear. The cell is clipped at the right and bottom edges,
// but x and y must not be negative.
int Sprite::PIMPL::checkFrame(int x, int y, int width, int height, SDL_Surface* surface) {
    const SDL_PixelFormatDetails* details = SDL_GetPixelFormatDetails(surface->format);
    if (!details || !surface->pixels) return -1;
    const SDL_Palette* palette = SDL_GetSurfacePalette(surface);
    Uint32 key = 0;
    const bool keyed = SDL_SurfaceHasColorKey(surface) && SDL_GetSurfaceColorKey(surface, &key);
    Uint8 kr = 0, kg = 0, kb = 0;
    if (keyed) SDL_GetRGB(key, details, palette, &kr, &kg, &kb);
    // Without key or palette a pixel is clear exactly when its alpha bits are all zero, so the
    // scan reads raw values and needs no colour conversion per pixel.
    const bool alphaOnly = !keyed && !palette && !SDL_ISPIXELFORMAT_INDEXED(surface->format);
    const Internal::PixelReader pixels(surface);
    const int endX = SDL_min(x + width, surface->w), endY = SDL_min(y + height, surface->h);
    for (int py = y; py < endY; ++py)
        for (int px = x; px < endX; ++px) {
            const Uint32 value = pixels.at(px, py);
            if (alphaOnly) {
                // A format without alpha bits cannot hold a clear pixel, so the first pixel
                // already settles the answer.
                if (details->Amask == 0 || (value & details->Amask) != 0) return 0;
                continue;
            }
            Uint8 r, g, b, a;
            SDL_GetRGBA(value, details, palette, &r, &g, &b, &a);
            // The key is compared by colour and not by raw value, so a pixel that differs from it
            // only in alpha is clear as well.
            if (a == 0 || (keyed && r == kr && g == kg && b == kb)) continue;
            return 0;
        }
    return -1;
}

// Cuts the image into cells and builds a new table, keeping the type, state, hot spot and frame
// times of rows that existed before. Everything that can be refused is checked before the sprite
// changes.
bool Sprite::PIMPL::setOffset(int width, int height) {
    // A child does not own the table, and a parent's children point into it, so replacing it here
    // would leave them with a freed one. Only a sprite alone with its image may be cut again.
    if (share == 0 || share > 1) return false;
    Image* img = image();
    if (!img) return false;
    // Asking for the same size again keeps the table, including ranges set by hand.
    // afterImageChange clears the frame size first to get past this.
    if (table && width == frameWidth && height == frameHeight) return true;
    if (version != 10) return false;
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    // Whole cells only: a 130x64 image cut at 32x32 gives 4 columns and 2 rows, and the last 2
    // pixel columns are not used. At least one cell must fit.
    const int columns = img->getWidth() / width, rows = img->getHeight() / height;
    if (columns < 1 || rows < 1) return false;
    SDL_Surface* surface = img->getSurface();
    if (!surface) return false;
    SpriteTable* made = new (std::nothrow) SpriteTable();
    if (!made) return false;
    made->rows.resize(static_cast<size_t>(rows));
    frameWidth = width;
    frameHeight = height;
    const int kept = SDL_min(count(), rows);
    for (int i = 0; i < rows; ++i) {
        SpriteAnimation& a = made->rows[static_cast<size_t>(i)];
        // Copied from the old table, which therefore must live until the loop is done. New rows
        // get class 0x80 with the row as low byte, so row 2 starts as 0x8002.
        if (i < kept) a = *anim(i);
        else a.state = static_cast<uint16_t>(0x8000 + i);
        // Detection counts afresh: the count, first and last always describe the new cut.
        a.count = a.first = a.last = 0;
        bool content = false;
        const int scanned = SDL_min(columns, SpriteAnimation::kMaxFrames);
        for (int c = 0; c < scanned; ++c) {
            const bool drawn = checkFrame(c * width, i * height, width, height, surface) == 0;
            // The row ends at the first clear cell after a drawn one. Leading clear cells are
            // counted but left out of the range: clear, clear, drawn, drawn, clear gives count 4,
            // first 2, last 3. A wholly clear row keeps all its scanned cells, with first 0.
            if (!drawn && content) break;
            if (drawn && !content) a.first = static_cast<uint8_t>(c);
            content = content || drawn;
            a.last = static_cast<uint8_t>(c);
            ++a.count;
        }
    }
    if (ownsTable) delete table;
    table = made;
    ownsTable = true;
    current = 0;
    frame = anim(0)->first;
    return true;
}

// Moves at most one frame forward per call. The frame stays within the times array because
// readRecord, setOffset and the selecting calls bound it.
void Sprite::PIMPL::update(uint64_t now) {
    if (current < 0 || frame < 0 || !table) return;
    SpriteAnimation& a = *anim(current);
    // Zero means the timing has to start afresh: the current frame gets its full duration from
    // this tick. selectAnim and copyShared store zero for this purpose.
    if (lastAdvance == 0) lastAdvance = now;
    // Pausing leaves lastAdvance as it was, so a sprite resumed after longer than its frame's
    // duration steps at its next update.
    if (status != 1) return;
    // At normal speed the stored milliseconds are the duration: no division per sprite and tick.
    const uint64_t duration = speed == 1.0f ? a.times[frame] : frameDuration(a.times[frame], speed);
    // The frame must have lasted longer than its duration: with 500 ms from tick 1000 it still
    // stands at 1500 and changes at 1501.
    if (now <= lastAdvance + duration) return;
    // Counted from now and not from when the step was due, so a late update does not make the
    // animation race through the missed frames.
    lastAdvance = now;
    const int first = a.first, last = a.last;
    switch (a.type) {
        case ST_LOOP:
            frame = frame < last ? frame + 1 : first;
            break;
        case ST_PINGPONG: {
            // The end frames are shown once per turn: in a range 0 to 2, stepping up from 2 gives
            // 3, which turns the direction and lands on 1. In a range of just frame 0 the turn
            // gives -1, which the clamp brings back to 0.
            frame += direction;
            if (frame < first) {
                direction = 1;
                frame = first + 1;
            } else if (frame > last) {
                direction = -1;
                frame = last - 1;
            }
            // Never outside the range: a one-frame range (or a reversed one) stays put.
            frame = SDL_clamp(frame, SDL_min(first, last), SDL_max(first, last));
            break;
        }
        case ST_ONESHOT:
            if (frame < last) ++frame;
            break;
        case ST_ONESHOTREVERSE:
            if (frame > first) --frame;
            break;
        case ST_RANDOM:
            // The modulus covers both ends, so first 2 and last 5 draw from four frames, and the
            // same frame may come up again. An empty or reversed range would make the modulus
            // unusable and takes first.
            frame = first < last
                        ? first + static_cast<int>(Main::Instance()->ITool()->randMWC() % unsigned(last - first + 1))
                        : first;
            break;
        default:
            break;
    }
}

// Here rather than beside the manager's other code: the step above is inlined into this loop.
void SpriteMgr::PIMPL::stepAll(uint64_t now) {
    // The list holds raw pointers to the states, so it must be rebuilt before use once sprites
    // have come or gone. The current count alone would not do: a close followed by an open leaves
    // it the same.
    if (stepsTotal != stat.total || stepsCurrent != stat.current) {
        steps.clear();
        steps.reserve(objects.size());
        for (auto& entry : objects) steps.push_back(static_cast<Sprite*>(entry.second)->impl());
        stepsTotal = stat.total;
        stepsCurrent = stat.current;
    }
    // Each sprite's state is its own allocation: ask for the ones a few steps ahead early, so
    // their memory arrives while the current ones are stepped. A step reads the state's one line
    // of step and draw fields.
    constexpr size_t kAhead = 8;
    const size_t n = steps.size();
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(&steps[i + kAhead]->table, 1);
        steps[i]->update(now);
    }
}

// Must run before frameRects, which reads the drawn position. With previous 10, logic 20 and t
// 0.25 the sprite is drawn at 12.5.
void Sprite::PIMPL::placeAt(float t) {
    // Without interpolation the drawn position already is the logic one (see the fields).
    if (interpolation) {
        drawnX = previousX * (1.0f - t) + logicX * t;
        drawnY = previousY * (1.0f - t) + logicY * t;
    }
}

// The column is the frame and the row is the animation. The hot spot is the point of the frame
// that lands on the position, so it scales too: drawn x 100.7, hot spot 16 and scale 2 put the
// left edge at 100 - 32 = 68. Flooring before the subtraction keeps unscaled sprites on whole
// pixels. Returns -1 when there is nothing to show.
int Sprite::PIMPL::frameRects(float scaleX, float scaleY, SDL_FRect& src, SDL_FRect& dst) const {
    if (current < 0 || frame < 0 || !table) return -1;
    const SpriteAnimation& a = *anim(current);
    // Multiplied as floats: a record's frame size times a frame index may pass the int range.
    src = SDL_FRect{float(frameWidth) * float(frame), float(current) * float(frameHeight), float(frameWidth),
                    float(frameHeight)};
    dst = SDL_FRect{floorOf(drawnX) - float(a.hotX) * scaleX, floorOf(drawnY) - float(a.hotY) * scaleY,
                    float(frameWidth) * scaleX, float(frameHeight) * scaleY};
    return 0;
}

// Separates a sprite that has no image (-254) from one whose image ID no longer leads to an image
// (-1791).
int Sprite::PIMPL::imageCheck() const {
    if (imageId < 1) return -254;
    return imageState() ? 0 : -1791;
}

int Sprite::PIMPL::drawPlain(SDL_FRect& src, SDL_FRect& dst, int target) {
    // The common case of every frame: the kept texture, straight to the renderer.
    if (target == 0 && Internal::drawStampHolds(drawStamp)) {
        SDL_RenderTexture(drawRenderer, drawTexture, &src, &dst);
        return 0;
    }
    // Has to come before the dereference below, since imageState is null when the image is gone.
    if (const int rc = imageCheck()) return rc;
    const Image::PIMPL& drawn = *imageState();
    if (drawn.readyFor(target)) SDL_RenderTexture(drawn.cacheRenderer, drawn.cacheTexture, &src, &dst);
    else image()->render(target, &src, &dst);
    // Kept only when the image stands ready for the default screen, after a draw there.
    drawStamp = drawn.drawStamp(target);
    drawTexture = drawn.cacheTexture;
    drawRenderer = drawn.cacheRenderer;
    return 0;
}

int Sprite::PIMPL::draw(float t, float scaleX, float scaleY, double angle, const SDL_FPoint* centre,
                        SDL_FlipMode flip, int target, bool turned) {
    placeAt(t);
    SDL_FRect src, dst;
    const int rc = frameRects(scaleX, scaleY, src, dst);
    if (rc != 0) return rc;
    if (!turned) return drawPlain(src, dst, target);
    if (const int missing = imageCheck()) return missing;
    image()->renderEx(angle, centre, flip, target, &src, &dst);
    return 0;
}

bool Sprite::PIMPL::getCurrentFrameImage(SDL_Rect* source, SDL_Surface** surface) const {
    if (!source || !surface || current < 0 || !table) return false;
    Image* img = image();
    if (!img) return false;
    // A record's frame size times a frame index may pass the int range: such a frame starts at
    // its end, off every sheet.
    const auto start = [](int side, int index) {
        return static_cast<int>(SDL_min(int64_t{side} * index, int64_t{INT32_MAX}));
    };
    *source = SDL_Rect{start(frameWidth, frame), start(frameHeight, current), frameWidth, frameHeight};
    *surface = img->getSurface();
    return *surface != nullptr;
}

// Gives the child the root's current look and lets it run on by itself from there. Zero in
// lastAdvance gives its first frame a full duration.
void Sprite::PIMPL::copyShared(const ResourceObject& root) {
    const auto& r = static_cast<const Sprite::PIMPL&>(root);
    frameWidth = r.frameWidth;
    frameHeight = r.frameHeight;
    interpolation = r.interpolation;
    drawnX = r.drawnX;
    drawnY = r.drawnY;
    logicX = r.logicX;
    logicY = r.logicY;
    // The root's previous position too: an interpolating child starts where its root is drawn.
    previousX = r.previousX;
    previousY = r.previousY;
    status = r.status;
    speed = r.speed;
    table = r.table;
    ownsTable = false;
    current = r.current;
    frame = r.frame;
    lastAdvance = 0;
    direction = 1;
}

// Builds the new table aside and touches the sprite only after the last row has passed, so a
// refused record leaves the old state as it was. Playback always restarts: first animation,
// running, no interpolation.
bool Sprite::PIMPL::readRecord(Internal::RecordReader& in) {
    int32_t recordVersion = 0, w = 0, h = 0, px = 0, py = 0, n = 0;
    float recordSpeed = 0.0f;
    in.i32(recordVersion);
    in.i32(w);
    in.i32(h);
    in.skip(20);
    in.i32(px);
    in.i32(py);
    in.f32(recordSpeed);
    in.i32(n);
    in.skip(kRecordSize - 48);
    // Dividing the remaining bytes avoids the overflow that n times the animation size could
    // cause, and it bounds the resize below by data that is really there.
    if (!in.ok() || n < 1 || in.remaining() / kAnimationSize < static_cast<size_t>(n)) return false;
    SpriteTable* made = new (std::nothrow) SpriteTable();
    if (!made) return false;
    made->rows.resize(static_cast<size_t>(n));
    for (SpriteAnimation& a : made->rows) {
        uint16_t hx = 0, hy = 0;
        in.u16(a.state);
        in.u16(hx);
        in.u16(hy);
        // The fields are unsigned in the record but signed in use: a hot spot of -8 is stored as
        // 65528 and becomes -8 again here.
        a.hotX = static_cast<int16_t>(hx);
        a.hotY = static_cast<int16_t>(hy);
        in.u8(a.type);
        in.u8(a.count);
        in.u8(a.first);
        in.u8(a.last);
        for (uint16_t& t : a.times) in.u16(t);
        // The range bounds index the times array, so they are checked before any use. A first
        // above last passes, which is why update and selectAnim order the two before comparing a
        // frame against the range.
        if (a.count > SpriteAnimation::kMaxFrames || a.first >= SpriteAnimation::kMaxFrames ||
            a.last >= SpriteAnimation::kMaxFrames) {
            delete made;
            return false;
        }
    }
    frameWidth = w < 1 ? 1 : w;
    frameHeight = h < 1 ? 1 : h;
    logicX = previousX = drawnX = static_cast<float>(px);
    logicY = previousY = drawnY = static_cast<float>(py);
    speed = validSpeed(recordSpeed) ? recordSpeed : 1.0f;
    if (ownsTable) delete table;
    table = made;
    ownsTable = true;
    current = 0;
    frame = anim(0)->first;
    status = 1;
    interpolation = false;
    return true;
}

// Must write the fields in the order and sizes readRecord expects. The position loses its
// fraction, 12.9 becoming 12, and the current frame, pause state and interpolation are not stored.
void Sprite::PIMPL::writeRecord(Internal::RecordWriter& out, const char* imageBlock) const {
    const int n = count();
    out.i32(version);
    out.i32(frameWidth);
    out.i32(frameHeight);
    out.zeros(20);
    out.i32(recordPosition(logicX));
    out.i32(recordPosition(logicY));
    out.f32(speed);
    out.i32(n);
    out.text(imageBlock, 64);
    out.zeros(kRecordSize - kImageNameOffset - 64);
    for (int i = 0; i < n; ++i) {
        const SpriteAnimation& a = *anim(i);
        out.u16(a.state);
        out.u16(static_cast<uint16_t>(a.hotX));
        out.u16(static_cast<uint16_t>(a.hotY));
        out.u8(a.type);
        out.u8(a.count);
        out.u8(a.first);
        out.u8(a.last);
        for (uint16_t t : a.times) out.u16(t);
    }
}

void Sprite::PIMPL::beforeImageChange() {
    drawStamp = 0;  // the kept texture is the old image's
    // Zero marks that there was no image before, so no frame size is worth keeping.
    keptWidth = imageId > 0 ? frameWidth : 0;
    keptHeight = imageId > 0 ? frameHeight : 0;
}

int Sprite::PIMPL::afterImageChange() {
    Image* img = image();
    if (!img) return -1;
    // A sprite with an earlier image keeps its frame size on the new sheet. A first image becomes
    // a single frame of its full size, one animation of one cell, until setOffset cuts it.
    const int w = keptWidth > 0 ? keptWidth : img->getWidth();
    const int h = keptHeight > 0 ? keptHeight : img->getHeight();
    // Cleared, so the table is rebuilt for the new sheet even at the same frame size.
    frameWidth = frameHeight = 0;
    return setOffset(w, h) ? 0 : -1;
}

void Sprite::PIMPL::dumpLines(Log* log) const {
    char text[32];
    log->msg(LL_INFO, "Logic (%.1f,%.1f) and graphic (%.1f,%.1f) positions - Interpolation '%s'\n", logicX, logicY,
             drawnX, drawnY, interpolation ? "Yes" : "No");
    log->msg(LL_INFO, "%s - Frame size %dx%d - Animation is '%s' - Speed '%.1f'\n", imageText(text, sizeof text),
             frameWidth, frameHeight, status == 1 ? "enabled" : "paused", static_cast<double>(speed));
    log->msg(LL_INFO, "Number of animations %d - Current animation %d - Current frame %d\n", count(), current, frame);
}

void Sprite::PIMPL::dumpAnimations(Log* log, int detail) const {
    log->pushIndent(2);
    // A child shows the table of its root, so its animations are listed only on request. Frame
    // times appear with detail 1 alone.
    if (share > 0 || detail == 1)
        for (int i = 0; i < count(); ++i) {
            const SpriteAnimation& a = *anim(i);
            log->msg(LL_INFO,
                     "Animation '%d': Type '%s' - State '%s' with low-state %d - HotSpot (%d,%d) - Frames %d (%d to "
                     "%d)\n",
                     i, typeText(a.type), directionText(a.state >> 8), a.state & 0xFF, a.hotX, a.hotY, a.count,
                     a.first, a.last);
            if (detail != 1) continue;
            log->pushIndent(2);
            String line = "  ";
            char item[32];
            for (int f = a.first; f <= a.last; ++f) {
                snprintf(item, sizeof item, "F%d %dms, ", f, a.times[f]);
                line += item;
            }
            log->msg(LL_INFO, "%s\n", line.c_str());
            log->popIndent();
        }
    log->popIndent();
}

Sprite::Sprite(uint32_t id, const String& name) : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for Sprite allocation.");
    pImpl->id = id;
    pImpl->name = name;
}

Sprite::~Sprite() { delete pImpl; }

namespace {

SpriteMgr::PIMPL* sprites() { return Main::Instance()->ISpriteMgr()->impl(); }

}  // namespace

int Sprite::assignImage(int imageId, bool take) { return sprites()->assignImage(*pImpl, imageId, take); }
int Sprite::getImage() const { return pImpl->imageId; }
bool Sprite::setOffset(int frameWidth, int frameHeight) { return pImpl->setOffset(frameWidth, frameHeight); }

bool Sprite::getOffset(int* width, int* height) const {
    if (width) *width = pImpl->frameWidth;
    if (height) *height = pImpl->frameHeight;
    return true;
}

bool Sprite::pause() {
    pImpl->status = 2;
    return true;
}

bool Sprite::resume() {
    pImpl->status = 1;
    return true;
}

// A one-shot that stands on its end frame reports 16 even while paused; otherwise the result is 1
// running, 2 paused, or 0 without an animation.
int Sprite::status() const {
    const PIMPL& p = *pImpl;
    if (p.current < 0 || !p.table) return 0;
    const SpriteAnimation& a = *p.anim(p.current);
    if ((a.type == ST_ONESHOT && p.frame == a.last) || (a.type == ST_ONESHOTREVERSE && p.frame == a.first)) return 16;
    return p.status;
}

bool Sprite::setSpeed(float speed) {
    if (!validSpeed(speed)) return false;
    pImpl->speed = speed;
    return true;
}

int Sprite::getAnimCount() const { return pImpl->count(); }
int Sprite::getAnimCurrent() const { return pImpl->current; }

// One-shots start from their beginning when chosen. Other types keep the frame if it lies in the
// new range, so a walk cycle can change direction in mid-step: frame 3 stays with a range 0 to 5
// but goes to first with 0 to 2.
bool Sprite::selectAnim(int indexOrState) {
    PIMPL& p = *pImpl;
    const int i = p.find(indexOrState);
    if (i < 0) return false;
    const SpriteAnimation& a = *p.anim(i);
    if (i != p.current) {
        p.current = i;
        if (a.type == ST_ONESHOTREVERSE) p.frame = a.last;
        else if (a.type == ST_ONESHOT) p.frame = a.first;
        else if (p.frame < SDL_min(a.first, a.last) || p.frame > SDL_max(a.first, a.last)) p.frame = a.first;
    } else if (a.type == ST_ONESHOT && p.frame == a.last) {
        p.frame = a.first;
    } else if (a.type == ST_ONESHOTREVERSE && p.frame == a.first) {
        p.frame = a.last;
    } else {
        // Choosing the running animation again changes nothing, not even its timing, so it can be
        // called every tick. Only a finished one-shot is restarted.
        return true;
    }
    p.lastAdvance = 0;
    p.direction = 1;
    return true;
}

// The table is shared, so a change made on a root shows in its children at once, and a child is
// refused.
bool Sprite::setAnimType(int anim, eSpriteType type) {
    const int i = pImpl->share == 0 ? -1 : pImpl->find(anim);
    if (i < 0) return false;
    pImpl->anim(i)->type = static_cast<uint8_t>(type);
    return true;
}

bool Sprite::getAnimType(int anim, eSpriteType* type) const {
    const int i = pImpl->findOrCurrent(anim);
    if (i < 0) return false;
    if (type) *type = static_cast<eSpriteType>(pImpl->anim(i)->type);
    return true;
}

bool Sprite::setAnimState(int anim, int state) {
    // Only the second byte is checked and only the low 16 bits are stored, so the low byte is free
    // for the caller's numbering.
    if (pImpl->share == 0 || !isDirectionClass((static_cast<unsigned>(state) >> 8) & 0xFF)) return false;
    const int i = pImpl->find(anim);
    if (i < 0) return false;
    pImpl->anim(i)->state = static_cast<uint16_t>(state);
    return true;
}

bool Sprite::getAnimState(int anim, int* state) const {
    const int i = pImpl->findOrCurrent(anim);
    if (i < 0) return false;
    if (state) *state = pImpl->anim(i)->state;
    return true;
}

// Renumbers the low bytes within each direction class in row order; -1 does so for all classes,
// other values for the class in their high byte. Rows 0x8005, 0x4001, 0x8009 become 0x8000,
// 0x4000, 0x8001. Counting earlier rows by class stays right during the loop because a rewrite
// never changes a row's class.
bool Sprite::orderAnimState(int state) {
    const int n = pImpl->count();
    const unsigned wanted = (static_cast<unsigned>(state) >> 8) & 0xFF;
    for (int i = 0; i < n; ++i) {
        const unsigned cls = pImpl->anim(i)->state >> 8;
        if (state != -1 && cls != wanted) continue;
        int before = 0;
        for (int j = 0; j < i; ++j) before += (pImpl->anim(j)->state >> 8) == cls ? 1 : 0;
        setAnimState(i, static_cast<int>((cls << 8) | (static_cast<unsigned>(before) & 0xFF)));
    }
    return true;
}

bool Sprite::setAnimHotSpot(int anim, int x, int y) {
    if (pImpl->share == 0 || x > PH_CENTER || y > PH_CENTER) return false;
    const int i = pImpl->find(anim);
    if (i < 0) return false;
    // The placeholders are turned into pixels now, with the present frame size: for a width of 32,
    // PH_CENTER stores 16 and PH_SIZE 32. A later change of frame size does not move the hot spot.
    const auto resolve = [](int v, int size) { return v == PH_SIZE ? size : v == PH_CENTER ? size / 2 : v; };
    pImpl->anim(i)->hotX = static_cast<int16_t>(resolve(x, pImpl->frameWidth));
    pImpl->anim(i)->hotY = static_cast<int16_t>(resolve(y, pImpl->frameHeight));
    return true;
}

bool Sprite::getAnimHotSpot(int anim, int* x, int* y) const {
    const int i = pImpl->findOrCurrent(anim);
    if (i < 0) return false;
    if (x) *x = pImpl->anim(i)->hotX;
    if (y) *y = pImpl->anim(i)->hotY;
    return true;
}

// -1 leaves that end as it is. The limit is the detected count, not the present range, so a
// narrowed range can be widened again: count 4 accepts 0 to 3.
bool Sprite::setAnimRange(int anim, int first, int last) {
    const int i = pImpl->share == 0 ? -1 : pImpl->find(anim);
    if (i < 0) return false;
    SpriteAnimation& a = *pImpl->anim(i);
    const auto fits = [&](int v) { return v >= 0 && v < a.count; };
    if (first != -1) {
        if (!fits(first)) return false;
        a.first = static_cast<uint8_t>(first);
    }
    if (last != -1) {
        if (!fits(last)) return false;
        a.last = static_cast<uint8_t>(last);
    }
    return true;
}

bool Sprite::getAnimRange(int anim, int* first, int* last) const {
    const int i = pImpl->findOrCurrent(anim);
    if (i < 0) return false;
    if (first) *first = pImpl->anim(i)->first;
    if (last) *last = pImpl->anim(i)->last;
    return true;
}

int Sprite::getFrameCount(int anim) const {
    const int i = pImpl->findOrCurrent(anim);
    return i < 0 ? -1791 : pImpl->anim(i)->count;
}

int Sprite::getFrameCurrent() const { return pImpl->frame; }

// Any counted frame may be chosen, also one outside the animation's range. Timing and direction go
// on as they were, unlike in selectAnim.
bool Sprite::selectFrame(int anim, int frame) {
    const int i = pImpl->find(anim);
    if (i < 0 || frame < 0 || frame >= pImpl->anim(i)->count) return false;
    pImpl->current = i;
    pImpl->frame = frame;
    return true;
}

bool Sprite::setFrameTime(int anim, int frame, uint16_t ms) {
    const int i = pImpl->share == 0 ? -1 : pImpl->find(anim);
    if (i < 0) return false;
    SpriteAnimation& a = *pImpl->anim(i);
    // -1 sets every frame of the current range; frames outside it keep their times and cannot be
    // set singly either.
    if (frame == -1) {
        for (int f = a.first; f <= a.last; ++f) a.times[f] = ms;
        return true;
    }
    if (frame < a.first || frame > a.last) return false;
    a.times[frame] = ms;
    return true;
}

bool Sprite::getFrameTime(int anim, int frame, uint16_t* ms) const {
    const int i = pImpl->findOrCurrent(anim);
    if (i < 0) return false;
    const SpriteAnimation& a = *pImpl->anim(i);
    if (frame < a.first || frame > a.last) return false;
    if (ms) *ms = a.times[frame];
    return true;
}

bool Sprite::setPosition(float x, float y, int interpolate) {
    PIMPL& p = *pImpl;
    if (interpolate > 0) {
        // Saved before the logic position is overwritten below, as the point the drawing moves
        // away from. A second interpolating call before a draw makes the first call's position
        // that point.
        p.previousX = p.logicX;
        p.previousY = p.logicY;
        p.interpolation = true;
    } else {
        p.drawnX = x;
        p.drawnY = y;
        p.interpolation = false;
    }
    p.logicX = x;
    p.logicY = y;
    return true;
}

float Sprite::getX() const { return pImpl->logicX; }
float Sprite::getY() const { return pImpl->logicY; }

namespace {

// The logic-time fraction a draw needs: only an interpolating sprite asks the facade for it.
float drawTime(const Sprite::PIMPL& p) { return p.interpolation ? Main::Instance()->getLogicTime() : 0.0f; }

}  // namespace

int Sprite::render(int target) {
    // draw's steps with its unit scales and no turn, inline: the path of every sprite and frame.
    PIMPL& p = *pImpl;
    p.placeAt(drawTime(p));
    SDL_FRect src, dst;
    const int rc = p.frameRects(1.0f, 1.0f, src, dst);
    return rc != 0 ? rc : p.drawPlain(src, dst, target);
}

int Sprite::renderEx(float scaleX, float scaleY, double angle, const SDL_FPoint* centre, SDL_FlipMode flip,
                     int target) {
    // Scales of zero or below, and NaN, become 0.001, so the rectangle never turns inside out. The
    // final true sends the draw through the image's renderEx even at angle 0, bypassing the kept
    // texture.
    return pImpl->draw(drawTime(*pImpl), scaleX > 0.0f ? scaleX : 0.001f,
                       scaleY > 0.0f ? scaleY : 0.001f, angle, centre, flip, target, true);
}

int Sprite::save(int archiveId, const String& name) { return sprites()->save(*pImpl, archiveId, name); }
int Sprite::save(const String& path, const String& name) { return sprites()->save(*pImpl, path, name); }

int Sprite::info(int detail) {
    SpriteMgr::PIMPL* mgr = sprites();
    mgr->dumpObject(*pImpl);
    if (Log* log = defaultLog()) {
        // The animation lines sit under the object's own lines.
        log->pushIndent(2);
        pImpl->dumpAnimations(log, detail);
        log->popIndent();
    }
    return 1;
}

const String& Sprite::getName() const { return pImpl->name; }
int Sprite::getID() const { return static_cast<int>(pImpl->id); }

}  // namespace Orvalith
