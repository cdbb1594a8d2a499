/*
 * Manages an SDL window and its renderer behind Screen, from stored settings to the live objects.
 * Setters can be called before a window exists: they store their value, and show() then calls
 * createWindow, which builds the window and renderer from what was stored. On a live screen some
 * setters change SDL directly, while a new driver or mode goes through recreate, which replaces
 * both objects. The status field decides whether show, hide, snapshots and fades have something to
 * act on. Both fade calls prepare a texture and hand it to the blocking loop in PIMPL::fade.
 */
#include "core/ScreenPrivate.h"

#include <Orvalith/GUI.h>
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>

#include <cstdarg>
#include <cstdio>

namespace Orvalith {

namespace {

// Only the screen with this id resizes the default console (resizeConsole).
constexpr uint32_t kDefaultScreenId = 0x04000000;
constexpr int kDefaultConsoleId = 0x44000000;

// Names handed to SDL_CreateRenderer, indexed by eConfigRendererDriver.
constexpr const char* kDriverNames[] = {"default",    "software",   "opengl", "opengles2", "vulkan", "direct3d",
                                        "direct3d11", "direct3d12", "x11",    "metal",     "gpu"};
// Taken from the table, so setDriver's range check and the name search in createWindow follow when
// a name is added. The names must stay in the order of the enum, because the enum value is the
// index.
constexpr int kDriverCount = static_cast<int>(sizeof kDriverNames / sizeof kDriverNames[0]);


// Every image keeps one texture per screen; they must go before the renderer that made them.
void dropImageTextures(uint32_t screenId) {
    // The manager is asked for only while Main is initialised; a screen torn down at another time
    // skips this step.
    ImageMgr* images = Main::isInit() ? Main::Instance()->IImageMgr() : nullptr;
    if (images) images->close(static_cast<int>(screenId));
}

// The pixels of an open image (with its render settings), or null.
SDL_Surface* imageSurface(int imageId) {
    // A null at either step, no manager or no such image, ends as a null surface, which
    // fadeToImage reports as failure.
    ImageMgr* images = Main::isInit() ? Main::Instance()->IImageMgr() : nullptr;
    Image* image = images ? images->get(imageId) : nullptr;
    return image ? image->getSurface() : nullptr;
}

const char* presentationName(int mode) {
    switch (mode) {
        case SDL_LOGICAL_PRESENTATION_DISABLED: return "disabled";
        case SDL_LOGICAL_PRESENTATION_STRETCH: return "stretch";
        case SDL_LOGICAL_PRESENTATION_LETTERBOX: return "letterbox";
        case SDL_LOGICAL_PRESENTATION_OVERSCAN: return "overscan";
        case SDL_LOGICAL_PRESENTATION_INTEGER_SCALE: return "integer_scale";
        default: return "unknown";
    }
}

// Zero and negative times become 50 ms. The lower bound also keeps the total in fade above zero,
// which it divides by.
int clampFadeTime(int milliseconds) { return SDL_clamp(milliseconds, 50, 10000); }

}  // namespace

// The icon outlives individual windows so that createWindow can set it again; it is freed only
// here or when setIcon replaces it.
Screen::PIMPL::~PIMPL() {
    destroyWindow();
    if (icon) SDL_DestroySurface(icon);
}

// Tears down in dependency order: textures, then their renderer, then the window it draws to. The
// pointers are nulled, so a second call does nothing and the getters fall back to stored values.
// The status is left alone; recreate relies on that to keep a hidden screen hidden.
void Screen::PIMPL::destroyWindow() {
    if (renderer) {
        dropImageTextures(id);
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
    }
    if (window) {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
}

// Builds window and renderer from the stored settings, dropping the old pair first. Returns 0, or
// a negative code with both pointers null. It may correct mode and the logical presentation fields
// to what really took effect. Setting the status is left to the callers, show and recreate.
int Screen::PIMPL::createWindow() {
    destroyWindow();

    SDL_WindowFlags flags = 0;
    if (!border) flags |= SDL_WINDOW_BORDERLESS;
    if (mode == CSM_FULLSCREEN_DESKTOP || mode == CSM_FULLSCREEN) flags |= SDL_WINDOW_FULLSCREEN;
    // A hidden screen that is re-created stays hidden.
    if (status == kHidden) flags |= SDL_WINDOW_HIDDEN;

    // If the property set cannot be made its id is 0, no window is attempted, and the window error
    // below covers both cases.
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, title.c_str());
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, x);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, y);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, width);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, height);
    SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, static_cast<Sint64>(flags));
    window = props ? SDL_CreateWindowWithProperties(props) : nullptr;
    if (props) SDL_DestroyProperties(props);
    if (!window) return fail(-253, LL_ERROR, "\n[Screen] Error: couldn't create window (%s)\n", SDL_GetError());

    if (icon) SDL_SetWindowIcon(window, icon);

    if (mode == CSM_WINDOW) {
        SDL_SetWindowFullscreen(window, false);
    } else if (mode == CSM_FULLSCREEN_DESKTOP) {
        SDL_SetWindowFullscreen(window, true);
    } else {
        // Exclusive fullscreen needs a mode the display offers, so the nearest one to the
        // configured size is looked up on the primary display; a refresh rate of 0 asks for the
        // desktop's.
        SDL_DisplayMode closest;
        if (!SDL_GetClosestFullscreenDisplayMode(SDL_GetPrimaryDisplay(), width, height, 0.0f, false, &closest)) {
            SDL_SetWindowFullscreen(window, true);
            fail(0, LL_WARNING,
                 "\n[Screen] Warning: exclusive fullscreen mode requested but could not be set, reverting to desktop "
                 "fullscreen mode.\n");
            // Stored so that getMode tells what is in effect, and so that a later
            // setMode(CSM_FULLSCREEN) counts as a change and tries again.
            mode = CSM_FULLSCREEN_DESKTOP;
        } else {
            // A window without a mode of its own goes fullscreen at desktop size; giving it this
            // one is what makes the fullscreen exclusive.
            SDL_SetWindowFullscreenMode(window, &closest);
            if (closest.w != width || closest.h != height)
                fail(0, LL_WARNING, "\n[Screen] Warning: exclusive fullscreen mode requested a size of %dx%d but we got %dx%d\n",
                     width, height, closest.w, closest.h);
            SDL_SetWindowFullscreen(window, true);
        }
    }
    // SDL reads this hint when it creates a renderer, so it must be set before the next call. On a
    // live renderer setVSync does the switch instead.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, vsync ? "1" : "0");
    // A null name lets SDL choose. "default" is an entry of our table, not an SDL driver, so it
    // must not be passed on.
    renderer = SDL_CreateRenderer(window, driver == CRD_DEFAULT ? nullptr : kDriverNames[driver]);
    if (!renderer) {
        // Copied first, because destroying the window may overwrite SDL's error text.
        String error = SDL_GetError();
        SDL_DestroyWindow(window);
        window = nullptr;
        return fail(-252, LL_CRITICAL, "\n[Screen] Error: couldn't find render driver named '%s' (%s).\n",
                    kDriverNames[driver], error.c_str());
    }

    if (driver != CRD_DEFAULT) {
        driverInUse = driver;
    } else if (const char* name = SDL_GetRendererName(renderer)) {
        // Starts at 1 to skip "default", which is not the name of a real renderer.
        for (int i = 1; i < kDriverCount; ++i)
            if (SDL_strcasecmp(name, kDriverNames[i]) == 0) driverInUse = i;
    }

    // Window systems apply fullscreen asynchronously, and a renderer may have re-created the
    // window underneath: the size read here must be the one in effect.
    SDL_SyncWindow(window);
    SDL_GetWindowSize(window, &windowWidth, &windowHeight);
    SDL_SetRenderLogicalPresentation(renderer, logicalWidth, logicalHeight,
                                     static_cast<SDL_RendererLogicalPresentation>(logicalMode));
    // Decides whether logical scaling is needed. A 1280x720 window with a 1280x720 logical size
    // needs none, so it is switched off. An 800x600 screen that came up as 1920x1080 with scaling
    // disabled gets an 800x600 letterbox. In the remaining cases the presentation set just above
    // stands.
    const bool windowAsConfigured = windowWidth == width && windowHeight == height;
    if (windowAsConfigured) {
        if (windowWidth == logicalWidth && windowHeight == logicalHeight && logicalMode != SDL_LOGICAL_PRESENTATION_DISABLED) {
            SDL_SetRenderLogicalPresentation(renderer, width, height, SDL_LOGICAL_PRESENTATION_DISABLED);
            // The stored fields follow the renderer, so getLogicalPresentation and the change test
            // in setLogicalPresentation see the real state.
            logicalMode = SDL_LOGICAL_PRESENTATION_DISABLED;
            logicalWidth = width;
            logicalHeight = height;
            fail(0, LL_INFO,
                 "\n[Screen] Info: size of the window mode set is the same as the logical presentation size, disabling "
                 "the logical presentation mode.\n");
        }
    } else if (logicalMode == SDL_LOGICAL_PRESENTATION_DISABLED) {
        SDL_SetRenderLogicalPresentation(renderer, width, height, SDL_LOGICAL_PRESENTATION_LETTERBOX);
        logicalMode = SDL_LOGICAL_PRESENTATION_LETTERBOX;
        logicalWidth = width;
        logicalHeight = height;
        fail(0, LL_INFO,
             "\n[Screen] Info: size of the fullscreen mode set is not the same as the application size.\n"
             "               No logical presentation mode is set so, assigning a default one.\n");
    }
    // Last, because the branches above may have changed the logical size.
    resizeConsole(logicalWidth, logicalHeight);
    return 0;
}

// Used by setDriver and setMode on a live screen. On success the status stays as it was; after a
// failure the next show() starts again from createWindow.
bool Screen::PIMPL::recreate() {
    if (createWindow() == 0) return true;
    // Nothing is left to show or draw on: the screen must read as not created.
    status = kNotCreated;
    return false;
}

void Screen::PIMPL::resizeConsole(int logicalW, int logicalH) {
    if (id != kDefaultScreenId) return;
    // The default console covers the top three quarters of the logical screen.
    GUIMgr* gui = Main::Instance()->IGUIMgr();
    Console* console = gui ? gui->getConsole(kDefaultConsoleId) : nullptr;
    // The fraction is cut off: a height of 720 gives 540, and 601 gives 450.
    if (console) console->baseWidget()->setSize(logicalW, static_cast<int>(static_cast<float>(logicalH) * 0.75f));
}

// Blends from the picture now on the renderer to the texture `to`, blocking until done. A null dst
// means the whole window, a null src the whole texture. Returns false, with nothing drawn, when
// the current picture cannot be captured. The caller keeps ownership of `to`, whose blend mode and
// alpha are changed here.
bool Screen::PIMPL::fade(SDL_Texture* to, int milliseconds, const SDL_FRect* dst, const SDL_FRect* src) {
    // Must come before the first draw, which clears the very pixels being read.
    SDL_Surface* snapshot = SDL_RenderReadPixels(renderer, nullptr);
    if (!snapshot) return false;
    SDL_Texture* from = SDL_CreateTextureFromSurface(renderer, snapshot);
    SDL_DestroySurface(snapshot);
    if (!from) return false;
    // The old picture is copied opaquely and the new one laid over it with the level as alpha, so
    // level 128 shows about half of each.
    SDL_SetTextureBlendMode(from, SDL_BLENDMODE_NONE);
    SDL_SetTextureBlendMode(to, SDL_BLENDMODE_BLEND);

    // Declared outside the if because dst points at it until the last draw.
    SDL_FRect whole;
    if (!dst) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        whole = {0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)};
        dst = &whole;
    }
    // Composes one frame without presenting it. The old picture is redrawn each time, since
    // blending onto the previous frame would add up the levels.
    auto draw = [&](int alpha) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_SetTextureAlphaMod(to, static_cast<Uint8>(alpha));
        SDL_RenderTexture(renderer, from, nullptr, nullptr);
        SDL_RenderTexture(renderer, to, src, dst);
    };

    // Level k is due k/255 of the way through; the wait for it sleeps, and levels a slow present
    // made late are skipped, so the fade lasts the requested time.
    const uint64_t total = static_cast<uint64_t>(clampFadeTime(milliseconds)) * SDL_NS_PER_MS;
    const uint64_t start = SDL_GetTicksNS();
    // There is no step in the loop header: the end of the body picks the next level from the
    // clock.
    for (int level = 0; level < 255;) {
        // The loop holds up the caller for the whole fade, so events are pumped here to keep the
        // window responsive; they stay queued for later.
        SDL_PumpEvents();
        draw(level);
        SDL_RenderPresent(renderer);
        // When the next level is due, in nanoseconds from the start. For a 1000 ms fade, level 1
        // is due at 1 * 1000000000 / 255 = 3921568 ns.
        const uint64_t next = static_cast<uint64_t>(level + 1) * total / 255;
        uint64_t elapsed = SDL_GetTicksNS() - start;
        if (elapsed < next) {
            SDL_DelayNS(next - elapsed);
            elapsed = SDL_GetTicksNS() - start;
        }
        // If a present took 20 ms of a 1000 ms fade, 20000000 * 255 / 1000000000 gives 5, so
        // levels 1 to 4 are skipped. The maximum guarantees progress: waking exactly at 3921568 ns
        // divides down to 0, which would repeat the level. The minimum ends the loop at 255 when
        // time has run over.
        level = SDL_max(level + 1, static_cast<int>(SDL_min(elapsed * 255 / total, uint64_t{255})));
    }
    // The loop stops before drawing level 255, so the finished picture is drawn here.
    draw(255);
    SDL_RenderPresent(renderer);
    draw(255);  // the back buffer holds the end of the fade too
    SDL_DestroyTexture(from);
    return true;
}

// Only records the identity; no window exists until show(). The non-throwing new turns lack of
// memory into a null that is reported as fatal.
Screen::Screen(uint32_t id, const String& name) : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for Screen allocation.");
    pImpl->id = id;
    pImpl->name = name;
}

Screen::~Screen() { delete pImpl; }

// Creates the window on first use and otherwise just unhides it; on a screen already shown it does
// nothing and returns true.
bool Screen::show() {
    PIMPL& p = *pImpl;
    if (p.status == PIMPL::kNotCreated) {
        if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_InitSubSystem(SDL_INIT_VIDEO))
            return fail(false, LL_ERROR, "\n[Screen] Error: couldn't initialize SDL video subsystem (%s)\n",
                        SDL_GetError());
        // The status is still kNotCreated here, so a later show() can try again.
        if (p.createWindow() != 0) return false;
        p.status = PIMPL::kShown;
        SDL_StopTextInput(p.window);
        return true;
    }
    if (p.status == PIMPL::kHidden) {
        SDL_ShowWindow(p.window);
        p.status = PIMPL::kShown;
    }
    return true;
}

// Keeps window and renderer alive, so show() can bring them back without re-creating anything.
// Hiding an already hidden screen succeeds.
bool Screen::hide() {
    PIMPL& p = *pImpl;
    if (!p.created()) return false;
    if (p.status == PIMPL::kShown) {
        SDL_HideWindow(p.window);
        p.status = PIMPL::kHidden;
    }
    return true;
}

int Screen::status() const { return pImpl->status; }

bool Screen::setIcon(SDL_Surface* surface) {
    if (!surface) return false;
    // Copied before the old icon is freed, so a failed copy leaves the old one in place. The
    // caller keeps its own surface.
    SDL_Surface* copy = SDL_DuplicateSurface(surface);
    if (!copy) return fail(false, LL_WARNING, "\n[Screen] Warning: couldn't copy the icon surface (%s)\n", SDL_GetError());
    if (pImpl->icon) SDL_DestroySurface(pImpl->icon);
    pImpl->icon = copy;
    // Without a window the icon just waits for createWindow to apply it.
    if (pImpl->window) SDL_SetWindowIcon(pImpl->window, copy);
    return true;
}

bool Screen::setDriver(eConfigRendererDriver driver) {
    PIMPL& p = *pImpl;
    // -1 means leave the driver as it is.
    if (driver == -1) return true;
    if (driver < 0 || driver >= kDriverCount)
        return fail(false, LL_WARNING, "\n[Screen] Warning: unknown renderer driver %d.\n", static_cast<int>(driver));
    const bool changed = p.driver != driver;
    p.driver = driver;
    // A renderer's driver is fixed when it is created, so a real change on a live screen needs a
    // new window and renderer.
    if (!p.created() || !changed) return true;
    return p.recreate();
}

eConfigRendererDriver Screen::getDriver() const { return static_cast<eConfigRendererDriver>(pImpl->driver); }
int Screen::getDriverInUse() const { return pImpl->driverInUse; }

// Switches a live renderer directly, without re-creating it. The setting is stored even if the
// renderer refuses it, and the next createWindow asks for it again.
bool Screen::setVSync(bool on) {
    PIMPL& p = *pImpl;
    const bool changed = (p.vsync != 0) != on;
    bool result = true;
    if (p.created() && changed) result = SDL_SetRenderVSync(p.renderer, on ? 1 : 0);
    p.vsync = on ? 1 : 0;
    return result;
}

bool Screen::getVSync() const { return pImpl->vsync != 0; }

bool Screen::setMode(eConfigScreenMode mode) {
    PIMPL& p = *pImpl;
    // The range test relies on CSM_WINDOW being the lowest mode and CSM_FULLSCREEN the highest.
    if (mode < CSM_WINDOW || mode > CSM_FULLSCREEN)
        return fail(false, LL_WARNING, "\n[Screen] Warning: unknown screen mode %d.\n", static_cast<int>(mode));
    const bool changed = p.mode != mode;
    p.mode = mode;
    if (!p.created() || !changed) return true;
    return p.recreate();
}

eConfigScreenMode Screen::getMode() const { return static_cast<eConfigScreenMode>(pImpl->mode); }

bool Screen::setSize(int width, int height) {
    PIMPL& p = *pImpl;
    if (width < 1 || height < 1) return false;
    // In the fullscreen modes the call succeeds but neither applies nor stores the size.
    if (p.mode != CSM_WINDOW) return true;
    if (p.created() && (width != p.width || height != p.height)) {
        SDL_SetWindowSize(p.window, width, height);
        // Waits until the window system has applied the new size before the presentation is set.
        SDL_SyncWindow(p.window);
        SDL_SetRenderLogicalPresentation(p.renderer, width, height, SDL_LOGICAL_PRESENTATION_DISABLED);
        p.logicalMode = SDL_LOGICAL_PRESENTATION_DISABLED;
        p.resizeConsole(width, height);
    }
    // Window and logical size become equal, replacing any logical size set earlier. Before
    // creation the logical mode is left as it is; createWindow disables it when it finds the sizes
    // equal.
    p.width = p.windowWidth = p.logicalWidth = width;
    p.height = p.windowHeight = p.logicalHeight = height;
    return true;
}

// The live window is asked first, as in fullscreen its size can differ from the configured width;
// without a window the stored value is returned.
int Screen::getWidth() const {
    int w = pImpl->width;
    if (pImpl->window) SDL_GetWindowSize(pImpl->window, &w, nullptr);
    return w;
}

int Screen::getHeight() const {
    int h = pImpl->height;
    if (pImpl->window) SDL_GetWindowSize(pImpl->window, nullptr, &h);
    return h;
}

bool Screen::setLogicalPresentation(int width, int height, SDL_RendererLogicalPresentation mode) {
    PIMPL& p = *pImpl;
    if (mode < SDL_LOGICAL_PRESENTATION_DISABLED || mode > SDL_LOGICAL_PRESENTATION_INTEGER_SCALE)
        return fail(false, LL_WARNING, "\n[Screen] Warning: unknown logical presentation %d.\n", static_cast<int>(mode));
    // A size below 1 keeps the current one, so passing 0, 0 and a mode changes only the mode.
    if (width < 1) width = p.logicalWidth;
    if (height < 1) height = p.logicalHeight;
    const bool changed = width != p.logicalWidth || height != p.logicalHeight || mode != p.logicalMode;
    bool result = true;
    if (p.created() && changed) {
        result = SDL_SetRenderLogicalPresentation(p.renderer, width, height, mode);
        p.resizeConsole(width, height);
    }
    // Stored with or without a renderer, because createWindow applies these fields to each
    // renderer it makes.
    p.logicalWidth = width;
    p.logicalHeight = height;
    p.logicalMode = mode;
    return result;
}

// Reports the stored values, not a query of the renderer; a null pointer skips that value.
bool Screen::getLogicalPresentation(int* width, int* height, SDL_RendererLogicalPresentation* mode) const {
    if (width) *width = pImpl->logicalWidth;
    if (height) *height = pImpl->logicalHeight;
    if (mode) *mode = static_cast<SDL_RendererLogicalPresentation>(pImpl->logicalMode);
    return true;
}

bool Screen::setPosition(int x, int y) {
    PIMPL& p = *pImpl;
    // Moves the window only in windowed mode; the position is stored regardless and used when a
    // window is next created.
    if (p.window && p.mode == CSM_WINDOW) SDL_SetWindowPosition(p.window, x, y);
    p.x = x;
    p.y = y;
    return true;
}

int Screen::getX() const {
    int x = pImpl->x;
    if (pImpl->window) SDL_GetWindowPosition(pImpl->window, &x, nullptr);
    return x;
}

int Screen::getY() const {
    int y = pImpl->y;
    if (pImpl->window) SDL_GetWindowPosition(pImpl->window, nullptr, &y);
    return y;
}

// A null rect turns clipping off. The rectangle lives in the renderer alone, so a newly created
// renderer starts without one.
bool Screen::setClipRect(SDL_Rect* rect) { return pImpl->renderer && SDL_SetRenderClipRect(pImpl->renderer, rect); }

// Returns whether clipping is on; rect is written only in that case.
bool Screen::getClipRect(SDL_Rect* rect) {
    if (!pImpl->renderer) return false;
    const bool on = SDL_RenderClipEnabled(pImpl->renderer);
    if (on && rect) SDL_GetRenderClipRect(pImpl->renderer, rect);
    return on;
}

bool Screen::isClipRectEnabled() const { return pImpl->renderer && SDL_RenderClipEnabled(pImpl->renderer); }

bool Screen::setTitle(const String& title) {
    if (title.empty()) return false;
    pImpl->title = title;
    return pImpl->window ? SDL_SetWindowTitle(pImpl->window, title.c_str()) : true;
}

const String& Screen::getTitle() const { return pImpl->title; }

bool Screen::setBorder(bool on) {
    bool result = true;
    // The border can change on a live window, so unlike the mode it needs no re-creation.
    if (pImpl->window) result = SDL_SetWindowBordered(pImpl->window, on);
    pImpl->border = on ? 1 : 0;
    return result;
}

bool Screen::getBorder() const { return pImpl->border != 0; }

SDL_Window* Screen::getWindow() const { return pImpl->window; }
SDL_Renderer* Screen::getRenderer() const { return pImpl->renderer; }

// The returned surface belongs to the caller, who must destroy it. Null while the screen is hidden
// or not created.
SDL_Surface* Screen::getSnapshot() {
    if (pImpl->status != PIMPL::kShown) return nullptr;
    return SDL_RenderReadPixels(pImpl->renderer, nullptr);
}

bool Screen::getSnapshot(const String& fileName) {
    if (fileName.empty()) return false;
    SDL_Surface* snapshot = getSnapshot();
    if (!snapshot) return false;
    // Works on a copy so that backslashes can become forward slashes without touching the caller's
    // name.
    String path = fileName;
    for (char& c : path)
        if (c == '\\') c = '/';
    const int written = SavePNG(snapshot, path.c_str());
    SDL_DestroySurface(snapshot);
    if (written != 0)
        return fail(false, LL_WARNING, "\n[Screen] Warning: couldn't write snapshot '%s' (PNG writer code %d)\n",
                    path.c_str(), written);
    return true;
}

bool Screen::clear(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    if (!pImpl->renderer) return false;
    // The colour stays set as the renderer's draw colour afterwards.
    SDL_SetRenderDrawColor(pImpl->renderer, r, g, b, a);
    return SDL_RenderClear(pImpl->renderer);
}

bool Screen::setRenderCallback(ScreenRenderCallback callback, void* userData) {
    pImpl->callback = callback;
    pImpl->userData = userData;
    return true;
}

bool Screen::fadeToImage(int imageId, int milliseconds, SDL_FRect* dst, SDL_FRect* src) {
    // With nothing visible there is nothing to fade, which counts as success.
    if (pImpl->status != PIMPL::kShown) return true;
    SDL_Surface* surface = imageSurface(imageId);
    if (!surface) return false;
    // A texture of its own, so the blend mode and alpha that fade sets do not reach the textures
    // the image keeps.
    SDL_Texture* texture = SDL_CreateTextureFromSurface(pImpl->renderer, surface);
    if (!texture) return false;
    const bool done = pImpl->fade(texture, milliseconds, dst, src);
    SDL_DestroyTexture(texture);
    return done;
}

bool Screen::fadeToColor(unsigned char r, unsigned char g, unsigned char b, int milliseconds, SDL_FRect* dst) {
    PIMPL& p = *pImpl;
    if (p.status != PIMPL::kShown) return true;
    // The cast drops fractions, so a width of 0.9 counts as 0 and is refused.
    if (dst && (static_cast<int>(dst->w) < 1 || static_cast<int>(dst->h) < 1)) return false;
    // One opaque texel stretched over dst is the colour everywhere.
    SDL_Texture* texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, 1);
    if (!texture) return false;
    // Packed as alpha, red, green, blue from the top byte: 255, 128, 0 gives 0xFFFF8000. Full
    // alpha leaves the fade level as the only transparency.
    const Uint32 texel = 0xFF000000u | (Uint32{r} << 16) | (Uint32{g} << 8) | Uint32{b};
    bool done = SDL_UpdateTexture(texture, nullptr, &texel, sizeof texel);
    if (done) done = p.fade(texture, milliseconds, dst, nullptr);
    SDL_DestroyTexture(texture);
    return done;
}

// Writes the screen's state to the default log and returns 1, or 0 when there is no log. It works
// in every status: parts that need a window or renderer are replaced by a short notice. The
// argument is ignored.
int Screen::info(int) {
    Log* log = defaultLog();
    if (!log) return 0;
    PIMPL& p = *pImpl;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Screen id %#6x '%s': \n", p.id, p.name.c_str());
    // Paired with popIndent at the end; a return added in between would leave later log lines
    // indented.
    log->pushIndent(2);
    log->msg(LL_INFO, "Window title '%s' - Position (%d,%d) - Rendered frames %d\n", p.title.c_str(), getX(), getY(),
             static_cast<int>(p.renderedFrames));

    String format;
    if (p.window) {
        SDL_PixelFormat pixels = SDL_GetWindowPixelFormat(p.window);
        if (pixels != SDL_PIXELFORMAT_UNKNOWN) {
            format = " - '";
            format += SDL_GetPixelFormatName(pixels);
            format += "'";
        }
    }
    log->msg(LL_INFO, "Size %dx%d - Logical size %dx%d (%s)%s%s\n", getWidth(), getHeight(), p.logicalWidth,
             p.logicalHeight, presentationName(p.logicalMode), format.c_str(),
             p.callback ? " - Render callback set" : "");

    SDL_PropertiesID props = p.renderer ? SDL_GetRendererProperties(p.renderer) : 0;
    if (props) {
        String line = "Driver '";
        const char* name = SDL_GetRendererName(p.renderer);
        line += name ? name : "";
        line += "': ";
        // This is the interval the renderer reports, while the features line below shows the
        // stored setting, so the two can differ. Only an interval of 1 is listed.
        if (SDL_GetNumberProperty(props, SDL_PROP_RENDERER_VSYNC_NUMBER, 0) == 1) line += "vsync ";
        line += "target_texture ";
        const Sint64 maxTexture = SDL_GetNumberProperty(props, SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0);
        // 0 is also the default for a missing property, so an unknown limit is left out.
        if (maxTexture != 0) {
            char text[64];
            snprintf(text, sizeof text, "- Max texture %dx%d ", static_cast<int>(maxTexture), static_cast<int>(maxTexture));
            line += text;
        }
        line += "- Render batching: enabled";
        log->msg(LL_INFO, "%s\n", line.c_str());
    } else {
        log->msg(LL_INFO, "Driver not initialized\n");
    }

    if (p.window) {
        String line = "Features: ";
        line += p.status == PIMPL::kHidden ? "hidden " : "shown ";
        const SDL_WindowFlags flags = SDL_GetWindowFlags(p.window);
        // The window flag says whether it is fullscreen now; the stored mode only tells which
        // kind.
        if (flags & SDL_WINDOW_FULLSCREEN)
            line += p.mode == CSM_FULLSCREEN_DESKTOP ? "fullscreen " : "exclusive-fullscreen ";
        else
            line += "window ";
        static const struct {
            SDL_WindowFlags flag;
            const char* word;
        } words[] = {{SDL_WINDOW_OPENGL, "opengl "},
                     {SDL_WINDOW_OCCLUDED, "occluded "},
                     {SDL_WINDOW_HIDDEN, "hidden "},
                     {SDL_WINDOW_BORDERLESS, "borderless "},
                     {SDL_WINDOW_RESIZABLE, "resizable "},
                     {SDL_WINDOW_MINIMIZED, "minimized "},
                     {SDL_WINDOW_MAXIMIZED, "maximized "},
                     {SDL_WINDOW_MOUSE_GRABBED, "input_grabbed_focus "},
                     {SDL_WINDOW_INPUT_FOCUS, "input_focus "},
                     {SDL_WINDOW_MOUSE_FOCUS, "mouse_focus "},
                     {SDL_WINDOW_EXTERNAL, "not_owned_by_OV8 "},
                     {SDL_WINDOW_HIGH_PIXEL_DENSITY, "high_dpi "},
                     {SDL_WINDOW_ALWAYS_ON_TOP, "always_on_top "},
                     {SDL_WINDOW_UTILITY, "utility "},
                     {SDL_WINDOW_TOOLTIP, "tooltip "},
                     {SDL_WINDOW_POPUP_MENU, "popup_menu "},
                     {SDL_WINDOW_KEYBOARD_GRABBED, "keyboard_focus "},
                     {SDL_WINDOW_VULKAN, "vulkan "},
                     {SDL_WINDOW_METAL, "metal "},
                     {SDL_WINDOW_TRANSPARENT, "transparent "},
                     {SDL_WINDOW_NOT_FOCUSABLE, "not_focusable "}};
        // Several words can apply at once, and they appear in table order.
        for (const auto& w : words)
            if (flags & w.flag) line += w.word;
        if (p.vsync) line += "vsync ";
        log->msg(LL_INFO, "%s\n", line.c_str());
    } else {
        log->msg(LL_INFO, "Features: screen is disabled\n");
    }
    log->popIndent();
    return 1;
}

const String& Screen::getName() const { return pImpl->name; }
int Screen::getID() const { return static_cast<int>(pImpl->id); }

}  // namespace Orvalith
