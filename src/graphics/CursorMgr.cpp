/*
 * Keeps the set of open cursors, puts the selected one on the screen and samples the mouse.
 * Opening, loading, saving and closing are forwarded to the PIMPL, which inherits them from
 * ResourceMgr and supplies the cursor-specific hooks. The mouse position and buttons are those of
 * the last update(), so callers have to run it regularly to see them change. Focus and visibility,
 * in contrast, are asked from SDL at the moment of the call.
 */
#include "graphics/CursorPrivate.h"

#include <Orvalith/Config.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>

#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_render.h>

namespace Orvalith {

namespace {

// In the order of SDL_SystemCursor, so that a system cursor's ID is the prefix + SDL's value.
const char* const kSystemNames[kSystemCursors] = {
    "System-Arrow",          "System-Ibeam",           "System-Wait",           "System-Crosshair",
    "System-Smallwait",      "System-Arrow-NW-SE",     "System-Arrow-NE-SW",    "System-Arrow-W-E",
    "System-Arrow-N-S",      "System-Arrow-ALL",       "System-No",             "System-Hand",
    "System-Window-TopLeft", "System-Window-Top",      "System-Window-TopRight", "System-Window-Right",
    "System-Window-BottomRight", "System-Window-Bottom", "System-Window-BottomLeft", "System-Window-Left",
};
// IDs, names and SDL's values run in parallel, so a changed SDL enumeration has to stop the build
// here rather than shift the names.
static_assert(SDL_SYSTEM_CURSOR_COUNT == kSystemCursors, "one name per SDL system cursor");
static_assert(SDL_SYSTEM_CURSOR_POINTER == 11 && SDL_SYSTEM_CURSOR_W_RESIZE == 19, "names follow SDL's order");

void cursorLines(const PIMPL_M& manager, Log* log) {
    ResourceMgr::sharedLine(manager, log);
    // The downcast holds because CursorMgr::info() hands this function to its own PIMPL's dump().
    // The position printed is the stored sample, while the screen beside it is looked up now.
    const auto& m = static_cast<const CursorMgr::PIMPL&>(manager);
    log->msg(LL_INFO, "Mouse cursor position (%.1f,%.1f) at Screen id %#6x.\n", static_cast<double>(m.mouseX),
             static_cast<double>(m.mouseY), static_cast<unsigned>(CursorMgr::PIMPL::screenOf(SDL_GetMouseFocus())));
    log->msg(LL_INFO, "%s - Selected Cursor id %#6x - Buttons bitmask 0x%x\n",
             SDL_CursorVisible() ? "Shown" : "Hidden", static_cast<unsigned>(m.selected), m.buttons);
}

// Window coordinates of a screen turned into its logical coordinates. With a renderer the area
// SDL draws the logical picture into is used, so letter-box bars are taken off; without one the
// window is taken as covered by the picture.
void toLogical(Screen& screen, int logicalWidth, int logicalHeight, float& x, float& y) {
    const float windowWidth = static_cast<float>(screen.getWidth());
    const float windowHeight = static_cast<float>(screen.getHeight());
    // A window without a size would mean dividing by zero below, so the coordinates stay as they
    // are.
    if (windowWidth <= 0.0f || windowHeight <= 0.0f) return;
    SDL_Renderer* renderer = screen.getRenderer();
    SDL_FRect area{0.0f, 0.0f, 0.0f, 0.0f};
    int outputWidth = 0, outputHeight = 0;
    if (renderer && SDL_GetRenderLogicalPresentationRect(renderer, &area) &&
        SDL_GetRenderOutputSize(renderer, &outputWidth, &outputHeight) && area.w > 0.0f && area.h > 0.0f) {
        // Window units become output pixels, lose the bar, then scale to logical units. With a
        // window 800 wide, an output of 1600, an area at x 200 that is 1200 wide and a logical
        // width of 300, x 400 becomes 800, then 600, then 150: the middle. Points on the left bar
        // come out negative.
        x = (x * static_cast<float>(outputWidth) / windowWidth - area.x) * static_cast<float>(logicalWidth) / area.w;
        y = (y * static_cast<float>(outputHeight) / windowHeight - area.y) * static_cast<float>(logicalHeight) / area.h;
        return;
    }
    // An axis whose size already matches is skipped, which spares it a rounding step.
    if (logicalWidth != static_cast<int>(windowWidth)) x = static_cast<float>(logicalWidth) * x / windowWidth;
    if (logicalHeight != static_cast<int>(windowHeight)) y = static_cast<float>(logicalHeight) * y / windowHeight;
}

}  // namespace

// Converts in place. With the logical presentation disabled x and y keep their window values.
void windowToLogical(Screen& screen, float& x, float& y) {
    int logicalWidth = 0, logicalHeight = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    screen.getLogicalPresentation(&logicalWidth, &logicalHeight, &mode);
    if (mode != SDL_LOGICAL_PRESENTATION_DISABLED) toLogical(screen, logicalWidth, logicalHeight, x, y);
}

CursorMgr::CursorMgr() : pImpl(new (std::nothrow) PIMPL(this)) {
    if (!pImpl) Internal::fatalError("Out of memory for CursorMgr allocation.");
    // The order of creation matters: Cursor::PIMPL::build() takes the prefix off a system cursor's
    // ID and hands the rest to SDL as the shape, so the first name has to get prefix + 0.
    for (const char* name : kSystemNames) pImpl->create(String(name), 10);
}

CursorMgr::~CursorMgr() {
    // Runs before the delete because the base class can reach the overrides of this PIMPL only
    // while the object is still whole.
    pImpl->shutDown();
    delete pImpl;
}

// Null when there is no memory for the Cursor itself; a failure inside its constructor ends in
// fatalError instead.
ObjectBase* CursorMgr::PIMPL::make(uint32_t id, const String& name) { return new (std::nothrow) Cursor(id, name); }

// The unchecked cast relies on make() being the hook that creates this manager's objects, and it
// creates Cursor objects.
ResourceObject* CursorMgr::PIMPL::stateOf(ObjectBase* object) const { return static_cast<Cursor*>(object)->impl(); }

int CursorMgr::PIMPL::builtins() const {
    int open = 0;
    // Looks each one up, so a system cursor that is no longer open is not counted.
    for (int n = 0; n < kSystemCursors; ++n) open += find(static_cast<int>(prefix) + n) ? 1 : 0;
    return open;
}

int CursorMgr::PIMPL::fullId(int typed, int limit) const {
    // With limit 19, a typed 3 becomes 0x12000003, while 20 and negative numbers pass unchanged.
    // The OR acts as an addition because the limits in use stay within the zero low bits of the
    // prefix.
    return typed >= 0 && typed <= limit ? static_cast<int>(prefix | static_cast<uint32_t>(typed)) : typed;
}

int CursorMgr::PIMPL::screenOf(SDL_Window* window) {
    if (!window) return -1;
    Screen* screen = Main::Instance()->IConfigMgr()->get(window);
    return screen ? screen->getID() : -1791;
}

int CursorMgr::create(const String& name, unsigned int version) { return pImpl->create(name, version); }

Cursor* CursorMgr::get(int id) { return static_cast<Cursor*>(pImpl->find(id)); }

int CursorMgr::getCount() const { return static_cast<int>(pImpl->objects.size()); }

int CursorMgr::load(int archiveId, const String& name) { return pImpl->load(archiveId, name); }

int CursorMgr::load(const String& path, const String& name) { return pImpl->load(path, name); }

int CursorMgr::loadFromBuffer(const void* data, int size, const String& name) {
    return pImpl->loadFromBuffer(data, size, name);
}

int CursorMgr::child(int id) { return pImpl->child(id); }

int CursorMgr::remove(int archiveId, const String& name) { return pImpl->remove(archiveId, name); }

bool CursorMgr::exist(int archiveId, const String& name) { return pImpl->exist(archiveId, name); }

bool CursorMgr::exist(const String& path, const String& name) { return pImpl->exist(path, name); }

int CursorMgr::setName(int id, const String& name) { return pImpl->rename(id, name); }

bool CursorMgr::close(int id) { return pImpl->close(id); }

int CursorMgr::info(int arg) { return pImpl->dump(arg, cursorLines); }

int CursorMgr::select(int id) {
    // Short numbers name system cursors only here; other cursors need their full ID.
    id = pImpl->fullId(id, kSystemCursors - 1);
    Cursor::PIMPL* cursor = pImpl->cursor(id);
    if (!cursor) return pImpl->traits.notFound;
    if (!cursor->cursor) {
        // SDL cursors are made on first selection. If that fails, both the cursor on screen and
        // the recorded selection stay as they were.
        const int built = cursor->build();
        if (built != 0) return built;
    }
    SDL_SetCursor(cursor->cursor);
    // Cursor::PIMPL::build() compares this ID with its own to decide whether a rebuilt cursor must
    // be set in SDL again.
    pImpl->selected = id;
    return 0;
}

int CursorMgr::getSelect() const { return pImpl->selected; }

bool CursorMgr::show() { return SDL_ShowCursor(); }

bool CursorMgr::hide() { return SDL_HideCursor(); }

int CursorMgr::status() const { return SDL_CursorVisible() ? 9 : 5; }

bool CursorMgr::setPosition(float x, float y, int screenId) {
    // Screen 0 and an ID that finds no screen both lead to the window with the focus. The
    // coordinates go to SDL as window coordinates, not as the logical ones that getX() and getY()
    // may report.
    Screen* screen = screenId != 0 ? Main::Instance()->IConfigMgr()->get(screenId) : nullptr;
    // A null window is SDL's own way of naming the window with the mouse focus.
    SDL_WarpMouseInWindow(screen ? screen->getWindow() : nullptr, x, y);
    return true;
}

float CursorMgr::getX() const { return pImpl->mouseX; }

float CursorMgr::getY() const { return pImpl->mouseY; }

uint32_t CursorMgr::getButtons() const { return pImpl->buttons; }

uint32_t CursorMgr::getButtonsPrev() const { return pImpl->buttonsPrev; }

int CursorMgr::getFocus() const { return PIMPL::screenOf(SDL_GetMouseFocus()); }

int CursorMgr::update() {
    PIMPL& p = *pImpl;
    // Saved before the new sample, so comparing the two masks shows what was pressed or released
    // between two updates.
    p.buttonsPrev = p.buttons;
    float x = -1.0f, y = -1.0f;
    p.buttons = SDL_GetMouseState(&x, &y);
    SDL_Window* window = SDL_GetMouseFocus();
    // Without a focused window the position becomes (-1, -1), but the buttons sampled above are
    // kept.
    if (!window) {
        p.mouseX = p.mouseY = -1.0f;
        return -1;
    }
    Screen* screen = Main::Instance()->IConfigMgr()->get(window);
    // A window that belongs to no screen keeps its raw window coordinates, and the caller learns
    // of it from the -2 below.
    if (screen) windowToLogical(*screen, x, y);
    p.mouseX = x;
    p.mouseY = y;
    return screen ? 0 : -2;
}

}  // namespace Orvalith
