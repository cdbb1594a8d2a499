#pragma once
#include <Orvalith/Cursor.h>

#include "graphics/Resource.h"

struct SDL_Cursor;
struct SDL_Window;

namespace Orvalith {
class Screen;
}

namespace Orvalith {

// The cursor's row of the resource kinds.
extern const ResourceKind kCursorKind;

// System cursors take the IDs prefix + 0 .. prefix + 19, one per SDL_SystemCursor value.
constexpr int kSystemCursors = 20;

// A position in the screen's window turned into its logical coordinates, as the cursor manager
// reports them; unchanged without a logical presentation.
void windowToLogical(Screen& screen, float& x, float& y);

class Cursor::PIMPL : public ResourceObject {
public:
    PIMPL() : ResourceObject(kCursorKind) {}
    ~PIMPL() override;

    int32_t hotX = 0, hotY = 0;  // pixels, or PH_CENTER / PH_SIZE until the next build
    SDL_Cursor* cursor = nullptr;

    bool isSystem() const { return id - kind.prefix < static_cast<uint32_t>(kSystemCursors); }
    int build();

    void copyShared(const ResourceObject& root) override;
    bool readRecord(Internal::RecordReader& in) override;
    void writeRecord(Internal::RecordWriter& out, const char* imageBlock) const override;
    int afterImageChange() override;
    void dumpLines(Log* log) const override;
};

class CursorMgr::PIMPL : public ResourceMgr {
public:
    explicit PIMPL(CursorMgr* manager) : ResourceMgr(kCursorKind, manager) {}
    ObjectBase* make(uint32_t id, const String& name) override;
    ResourceObject* stateOf(ObjectBase* object) const override;
    int builtins() const override;
    Cursor::PIMPL* cursor(int id) const { return static_cast<Cursor::PIMPL*>(state(id)); }
    // A typed ID: 0..limit names an offset from the prefix, anything else a full ID.
    int fullId(int typed, int limit) const;
    // The screen owning a window: its ID; -1 no window; -1791 a window of no screen.
    static int screenOf(SDL_Window* window);

    int32_t selected = static_cast<int32_t>(0x12000000);
    float mouseX = -1.0f, mouseY = -1.0f;
    uint32_t buttons = 0, buttonsPrev = 0;
};

}  // namespace Orvalith
