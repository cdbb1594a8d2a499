#pragma once
#include <Orvalith/Sprite.h>

#include "graphics/Resource.h"

namespace Orvalith {

// The sprite's row of the resource kinds.
extern const ResourceKind kSpriteKind;

// One animation: a row of the sheet.
struct SpriteAnimation {
    static constexpr int kMaxFrames = 123;
    uint16_t state = 0x8000;  // high byte the direction class, low byte a free number
    int16_t hotX = 0, hotY = 0;
    uint8_t type = ST_LOOP;
    uint8_t count = 0;  // usable frames, from column 0
    uint8_t first = 0, last = 0;
    uint16_t times[kMaxFrames];

    SpriteAnimation();
};

// The animation table of a root, shared by its children for as long as they live.
struct SpriteTable : public CMemAllocator {
    Vector<SpriteAnimation> rows;
};

// What a tick's step and a frame's draw read, together in one cache line: stepping and drawing
// many sprites then reads one line of each.
struct alignas(64) SpriteHotState {
    SpriteTable* table = nullptr;
    uint64_t lastAdvance = 0;  // Timer::getTicks of the last advance; 0 not started
    // The image's texture and renderer, kept for drawing on the default screen while
    // Internal::drawStampHolds(drawStamp): a draw then reads nothing of the image.
    SDL_Texture* drawTexture = nullptr;
    SDL_Renderer* drawRenderer = nullptr;
    uint32_t drawStamp = 0;
    int32_t current = -1;  // index into the table
    int32_t frameWidth = 0, frameHeight = 0;
    // Equal to the logic position whenever interpolation is off: setPosition, records and
    // children keep them so, and only an interpolating draw moves the drawn position apart.
    float drawnX = 0.0f, drawnY = 0.0f;
    float speed = 1.0f;
    int8_t frame = -1;  // frames are fewer than 128 (SpriteAnimation::kMaxFrames)
    int8_t status = 1;  // 1 running, 2 paused
    int8_t direction = 1;
    bool interpolation = false;
};
static_assert(sizeof(SpriteHotState) == 64, "the step and draw fields fill one cache line");
static_assert(SpriteAnimation::kMaxFrames <= 127, "a frame index fits in int8_t");

// What neither a step nor a draw reads. A base of its own, so that it fills the room between the
// resource's fields and the line above instead of following that line.
struct SpriteColdState {
    float logicX = 0.0f, logicY = 0.0f;
    float previousX = 0.0f, previousY = 0.0f;
    // The frame size an image change keeps: 0 when the sprite had no image.
    int32_t keptWidth = 0, keptHeight = 0;
    bool ownsTable = false;
};

class Sprite::PIMPL : public ResourceObject, public SpriteColdState, public SpriteHotState {
public:
    PIMPL() : ResourceObject(kSpriteKind) {}
    // Frees the table when the sprite owns it.
    ~PIMPL() override;

    // Sprite states come from a pool whose slots are three cache lines long (see SlotPool): a
    // frame reads the line above in each of thousands of sprites, and with the allocator's
    // power-of-two blocks those lines would crowd into a quarter of the cache sets.
    static void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept;
    static void operator delete(void* p, std::align_val_t alignment) noexcept;
    static void operator delete(void* p, std::align_val_t alignment, const std::nothrow_t&) noexcept;

    int count() const { return table ? static_cast<int>(table->rows.size()) : 0; }
    // Index of an animation by index (0..255) or state (256 and above); -1 when not found.
    int find(int indexOrState) const;
    // As find, with -1 meaning the current animation.
    int findOrCurrent(int anim) const;
    SpriteAnimation* anim(int index) const { return &table->rows[static_cast<size_t>(index)]; }

    bool setOffset(int width, int height);
    // 0 when the cell holds a pixel that is not transparent (nor of the colour key), else -1.
    static int checkFrame(int x, int y, int width, int height, SDL_Surface* surface);
    // One animation step at timer ticks now. Inline (defined in Sprite.cpp, beside its only
    // caller, SpriteMgr::PIMPL::stepAll), as it runs once per sprite and tick.
    inline void update(uint64_t now);
    // Drawing runs once per sprite and frame: these are inline (defined in Sprite.cpp, their
    // only user) so that render and draw make few calls of their own before the renderer's.
    // The drawn position at logic-time fraction t, stored in drawnX and drawnY.
    inline void placeAt(float t);
    // Source and destination of the current frame for drawing at the stored drawn position; -1
    // without a frame to draw.
    inline int frameRects(float scaleX, float scaleY, SDL_FRect& src, SDL_FRect& dst) const;
    // 0 when the sprite has an image to draw from, else its code.
    int imageCheck() const;
    // Draws those rectangles unturned. Out of line in every build type: inlined into render, the
    // optimised build drew 10,000 sprites some 15% slower than with the call.
    [[gnu::noinline]] int drawPlain(SDL_FRect& src, SDL_FRect& dst, int target);
    // Draws at logic-time fraction t.
    int draw(float t, float scaleX, float scaleY, double angle, const SDL_FPoint* centre, SDL_FlipMode flip,
             int target, bool turned);
    // For pixel tests: the current frame's rectangle in the sheet and the sheet's surface.
    bool getCurrentFrameImage(SDL_Rect* source, SDL_Surface** surface) const;

    void copyShared(const ResourceObject& root) override;
    bool readRecord(Internal::RecordReader& in) override;
    void writeRecord(Internal::RecordWriter& out, const char* imageBlock) const override;
    void beforeImageChange() override;
    int afterImageChange() override;
    void dumpLines(Log* log) const override;
    void dumpAnimations(Log* log, int detail) const;
};

class SpriteMgr::PIMPL : public ResourceMgr {
public:
    explicit PIMPL(SpriteMgr* manager) : ResourceMgr(kSpriteKind, manager) {}
    ObjectBase* make(uint32_t id, const String& name) override;
    ResourceObject* stateOf(ObjectBase* object) const override;
    Sprite::PIMPL* sprite(int id) const { return static_cast<Sprite::PIMPL*>(state(id)); }
    // Steps every sprite once, in the order of the objects.
    void stepAll(uint64_t now);
    // close(0): passes until none closes, then the stuck ones by force; true when any closed.
    bool closeAllSprites();

private:
    // The sprites' states in the order of the objects, so that a tick's step reads one array
    // instead of a map node and an object per sprite. Rebuilt when the counters show that
    // sprites were opened or closed since (every open raises the total, every close lowers the
    // current count, so the pair never comes back to an earlier value; no steps at (0, 0) is
    // the empty manager's list).
    Vector<Sprite::PIMPL*> steps;
    uint32_t stepsTotal = 0, stepsCurrent = 0;
};

}  // namespace Orvalith
