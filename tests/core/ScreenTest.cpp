// Screens on SDL's offscreen video driver: settings before and after creation, re-creation,
// pixels read back, snapshots, fades and the state dump. Window-manager behaviour (fullscreen,
// position, borders) is in the ScreenXvfb group, which needs a real X server.
#include "support/TestSupport.h"

#include <SDL3/SDL.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/ScreenPrivate.h"

using namespace Orvalith;
using OrvalithTest::countOf;
using OrvalithTest::KitTest;

namespace {

struct Rgb {
    Uint8 r, g, b;
};

// The colour of one pixel of a surface.
Rgb pixelAt(SDL_Surface* surface, int x, int y) {
    // If the read fails, the EXPECT reports it and black is returned. Alpha is read but not
    // compared.
    Rgb c{0, 0, 0};
    Uint8 a = 0;
    EXPECT_TRUE(SDL_ReadSurfacePixel(surface, x, y, &c.r, &c.g, &c.b, &a)) << SDL_GetError();
    return c;
}

// Compares exactly, without tolerance, which relies on the software renderer chosen in
// ScreenTest::SetUp. The three checks are not fatal, so a wrong colour is reported with all the
// channels that differ.
void expectColour(SDL_Surface* surface, int x, int y, Rgb want) {
    Rgb got = pixelAt(surface, x, y);
    EXPECT_EQ(got.r, want.r) << "at " << x << "," << y;
    EXPECT_EQ(got.g, want.g) << "at " << x << "," << y;
    EXPECT_EQ(got.b, want.b) << "at " << x << "," << y;
}

// A render callback for the default screen. The data pointer is the Rgb given to
// setRenderCallback, so that variable has to outlive the last frame drawn. The 7 is an arbitrary
// mark by which a test sees the callback's result passed on by renderCallback.
int clearTo(int, void* data) {
    auto* colour = static_cast<Rgb*>(data);
    SDL_Renderer* renderer = Main::Instance()->IConfigMgr()->get(0)->getRenderer();
    SDL_SetRenderDrawColor(renderer, colour->r, colour->g, colour->b, 255);
    SDL_RenderClear(renderer);
    return 7;
}

// User plus system time of the whole process, over all its threads, in seconds.
double cpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Gives the tests the kit's default screen, set to the software renderer but not yet shown. Tests
// can thus change settings first and decide themselves when the window is created.
class ScreenTest : public KitTest {
protected:
    void SetUp() override {
        // The base class goes first because it provides the kit that the next line uses.
        KitTest::SetUp();
        screen = kit->IConfigMgr()->get(0);
        ASSERT_NE(screen, nullptr);
        // The software renderer reads back exactly what was drawn, with or without a GPU. Its
        // window surface is presented without OpenGL: Mesa, once unloaded, leaves allocations
        // behind that the leak checker would blame on the test.
        ASSERT_TRUE(screen->setDriver(CRD_SOFTWARE));
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    // Belongs to the kit's configuration manager; tests use it without freeing it.
    Screen* screen = nullptr;
};

TEST_F(ScreenTest, ANewScreenIsOnlyADescription) {
    ConfigMgr* config = kit->IConfigMgr();
    // A second screen is created because SetUp has already changed the driver of the default one.
    Screen* fresh = config->get(config->create("fresh"));
    ASSERT_NE(fresh, nullptr);
    // The status values seen in these tests are 0 for not created, 5 for created but hidden and 9
    // for created and shown.
    EXPECT_EQ(fresh->status(), 0);
    EXPECT_EQ(fresh->getTitle(), "Orvalith VEZ Application");
    EXPECT_EQ(fresh->getWidth(), 800);
    EXPECT_EQ(fresh->getHeight(), 600);
    EXPECT_EQ(fresh->getX(), static_cast<int>(SDL_WINDOWPOS_UNDEFINED));
    EXPECT_EQ(fresh->getY(), static_cast<int>(SDL_WINDOWPOS_UNDEFINED));
    EXPECT_EQ(fresh->getDriver(), CRD_DEFAULT);
    // -1 stands for no renderer in use, as opposed to CRD_DEFAULT, which is the driver asked for.
    EXPECT_EQ(fresh->getDriverInUse(), -1);
    EXPECT_EQ(fresh->getMode(), CSM_WINDOW);
    EXPECT_TRUE(fresh->getBorder());
    EXPECT_FALSE(fresh->getVSync());
    int w = 0, h = 0;
    // Starts with a value other than the expected one, so that DISABLED must have been written by
    // the call.
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_STRETCH;
    EXPECT_TRUE(fresh->getLogicalPresentation(&w, &h, &mode));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_DISABLED);
    EXPECT_EQ(fresh->getWindow(), nullptr);
    EXPECT_EQ(fresh->getRenderer(), nullptr);
    // Nothing to act on yet.
    EXPECT_FALSE(fresh->hide());
    EXPECT_EQ(fresh->getSnapshot(), nullptr);
    EXPECT_FALSE(fresh->clear(0, 0, 0, 255));
    SDL_Rect clip{1, 2, 3, 4};
    EXPECT_FALSE(fresh->setClipRect(&clip));
    EXPECT_FALSE(fresh->isClipRectEnabled());
}

TEST_F(ScreenTest, SettersRefuseBadValuesAndKeepTheSettings) {
    struct Case {
        const char* label;
        // A plain function pointer is enough, since lambdas without captures convert to it.
        bool (*call)(Screen*);
        bool expected;
    };
    const Case cases[] = {
        {"zero width", [](Screen* s) { return s->setSize(0, 600); }, false},
        {"zero height", [](Screen* s) { return s->setSize(800, 0); }, false},
        {"empty title", [](Screen* s) { return s->setTitle(""); }, false},
        {"null icon", [](Screen* s) { return s->setIcon(nullptr); }, false},
        {"driver -1 is ignored", [](Screen* s) { return s->setDriver(static_cast<eConfigRendererDriver>(-1)); }, true},
        {"driver past the table", [](Screen* s) { return s->setDriver(static_cast<eConfigRendererDriver>(11)); }, false},
        {"negative driver", [](Screen* s) { return s->setDriver(static_cast<eConfigRendererDriver>(-7)); }, false},
        {"unknown mode", [](Screen* s) { return s->setMode(static_cast<eConfigScreenMode>(3)); }, false},
        {"unknown presentation",
         [](Screen* s) { return s->setLogicalPresentation(640, 480, static_cast<SDL_RendererLogicalPresentation>(9)); },
         false},
    };
    // All calls go to the same screen, so the checks after the loop show that none of them left a
    // trace. That includes driver -1, which is accepted with true and yet leaves CRD_SOFTWARE in
    // place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.call(screen), c.expected);
    }
    EXPECT_EQ(screen->getWidth(), 800);
    EXPECT_EQ(screen->getHeight(), 600);
    EXPECT_EQ(screen->getTitle(), "Orvalith VEZ Application");
    EXPECT_EQ(screen->getDriver(), CRD_SOFTWARE);
    EXPECT_EQ(screen->getMode(), CSM_WINDOW);
    int w = 0, h = 0;
    screen->getLogicalPresentation(&w, &h, nullptr);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    // In a fullscreen mode the size belongs to the display: nothing changes, and that is no error.
    ASSERT_TRUE(screen->setMode(CSM_FULLSCREEN_DESKTOP));
    EXPECT_TRUE(screen->setSize(1024, 768));
    EXPECT_EQ(screen->getWidth(), 800);
    // A side below 1 keeps the logical value it stands for.
    EXPECT_TRUE(screen->setLogicalPresentation(0, 300, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    screen->getLogicalPresentation(&w, &h, nullptr);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 300);
}

TEST_F(ScreenTest, ShowHideAndShowAgain) {
    ASSERT_TRUE(screen->show());
    EXPECT_EQ(screen->status(), 9);
    ASSERT_NE(screen->getWindow(), nullptr);
    ASSERT_NE(screen->getRenderer(), nullptr);
    EXPECT_EQ(screen->getDriverInUse(), CRD_SOFTWARE);
    EXPECT_STREQ(SDL_GetRendererName(screen->getRenderer()), "software");
    EXPECT_STREQ(SDL_GetWindowTitle(screen->getWindow()), "Orvalith VEZ Application");
    EXPECT_EQ(screen->getWidth(), 800);
    EXPECT_EQ(screen->getHeight(), 600);
    EXPECT_FALSE(SDL_TextInputActive(screen->getWindow()));
    // The manager can also find a screen by its SDL window, not just by its ID.
    EXPECT_EQ(kit->IConfigMgr()->get(screen->getWindow()), screen);

    // Kept to show later that hiding and showing work on one and the same window.
    SDL_Window* window = screen->getWindow();
    ASSERT_TRUE(screen->hide());
    EXPECT_EQ(screen->status(), 5);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN, 0u);
    // A hidden screen gives no picture, and the variant that writes a file must not leave an empty
    // one behind.
    EXPECT_EQ(screen->getSnapshot(), nullptr);
    EXPECT_FALSE(screen->getSnapshot(temp.file("hidden.bmp").c_str()));
    EXPECT_FALSE(SDL_GetPathInfo(temp.file("hidden.bmp").c_str(), nullptr));

    ASSERT_TRUE(screen->show());
    EXPECT_EQ(screen->status(), 9);
    EXPECT_EQ(screen->getWindow(), window);  // showing again re-creates nothing
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN, 0u);
}

TEST_F(ScreenTest, AMissingRendererLeavesTheScreenNotCreated) {
    // With no window yet the driver is only stored, so the setter succeeds and the missing
    // renderer is noticed in show(). The failed show() must then leave neither window nor
    // renderer, or the status would contradict the pointers.
    ASSERT_TRUE(screen->setDriver(CRD_DIRECT3D));
    EXPECT_FALSE(screen->show());
    EXPECT_EQ(screen->status(), 0);
    EXPECT_EQ(screen->getWindow(), nullptr);
    EXPECT_EQ(screen->getRenderer(), nullptr);
    EXPECT_EQ(screen->getDriverInUse(), -1);
    EXPECT_EQ(countOf(logText(), "\n[Screen] Error: couldn't find render driver named 'direct3d' ("), 1u);
    // The description is intact: a usable driver makes it show.
    ASSERT_TRUE(screen->setDriver(CRD_SOFTWARE));
    EXPECT_TRUE(screen->show());
    EXPECT_EQ(screen->status(), 9);
}

TEST_F(ScreenTest, AFailedRecreationOfAShownScreenReadsAsNotCreated) {
    ASSERT_TRUE(screen->show());
    // On a shown screen the setter re-creates the window at once, so here it is the setter that
    // fails. The old window is gone by then, which is why the screen reads as not created rather
    // than as still shown with its former driver.
    EXPECT_FALSE(screen->setDriver(CRD_METAL));
    EXPECT_EQ(screen->status(), 0);
    EXPECT_EQ(screen->getWindow(), nullptr);
    EXPECT_EQ(screen->getRenderer(), nullptr);
    EXPECT_EQ(screen->getSnapshot(), nullptr);
    // The main loop's frame work must simply pass the screen by.
    ConfigMgr* config = kit->IConfigMgr();
    EXPECT_EQ(config->render(), 0);
    EXPECT_EQ(config->screenTextInput(true), 0);
    // A frame is counted only when a screen was really rendered.
    EXPECT_EQ(screen->impl()->renderedFrames, 0u);
    ASSERT_TRUE(screen->setDriver(CRD_SOFTWARE));
    EXPECT_TRUE(screen->show());
}

TEST_F(ScreenTest, DriverAndModeChangesRecreateTheWindow) {
    ASSERT_TRUE(screen->show());
    // IDs are compared rather than pointers, because a new window could be allocated at the
    // address of the one just destroyed.
    const SDL_WindowID first = SDL_GetWindowID(screen->getWindow());
    // Unchanged values re-create nothing.
    EXPECT_TRUE(screen->setDriver(CRD_SOFTWARE));
    EXPECT_TRUE(screen->setMode(CSM_WINDOW));
    EXPECT_EQ(SDL_GetWindowID(screen->getWindow()), first);

    ASSERT_TRUE(screen->setMode(CSM_FULLSCREEN_DESKTOP));
    EXPECT_EQ(screen->status(), 9);
    ASSERT_NE(screen->getWindow(), nullptr);
    // Taken after the first change, so that the return to window mode can be seen to create a
    // third window.
    const SDL_WindowID second = SDL_GetWindowID(screen->getWindow());
    EXPECT_NE(second, first);
    EXPECT_NE(SDL_GetWindowFlags(screen->getWindow()) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_EQ(screen->getDriverInUse(), CRD_SOFTWARE);

    ASSERT_TRUE(screen->setMode(CSM_WINDOW));
    EXPECT_NE(SDL_GetWindowID(screen->getWindow()), second);
    EXPECT_EQ(SDL_GetWindowFlags(screen->getWindow()) & SDL_WINDOW_FULLSCREEN, 0u);
    // The lookup by window has to follow the re-creation and know the new handle.
    EXPECT_EQ(kit->IConfigMgr()->get(screen->getWindow()), screen);
}

TEST_F(ScreenTest, AHiddenScreenStaysHiddenWhenRecreated) {
    ASSERT_TRUE(screen->show());
    ASSERT_TRUE(screen->hide());
    // The border is changed while hidden and the mode change then re-creates the window; both the
    // hidden state and the missing border have to carry over to the new one.
    ASSERT_TRUE(screen->setBorder(false));
    ASSERT_TRUE(screen->setMode(CSM_FULLSCREEN_DESKTOP));
    EXPECT_EQ(screen->status(), 5);
    ASSERT_NE(screen->getWindow(), nullptr);
    const SDL_WindowFlags flags = SDL_GetWindowFlags(screen->getWindow());
    EXPECT_NE(flags & SDL_WINDOW_HIDDEN, 0u);
    EXPECT_NE(flags & SDL_WINDOW_BORDERLESS, 0u);
    ASSERT_TRUE(screen->show());
    EXPECT_EQ(SDL_GetWindowFlags(screen->getWindow()) & SDL_WINDOW_HIDDEN, 0u);
}

TEST_F(ScreenTest, LiveSizeTitleAndLogicalPresentation) {
    ASSERT_TRUE(screen->show());
    SDL_Renderer* renderer = screen->getRenderer();

    ASSERT_TRUE(screen->setLogicalPresentation(320, 240, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    int w = 0, h = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    // SDL's renderer is asked directly, since the screen's own getter could report a stored value
    // that was not applied.
    ASSERT_TRUE(SDL_GetRenderLogicalPresentation(renderer, &w, &h, &mode));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    // Only the height given: the width stays.
    ASSERT_TRUE(screen->setLogicalPresentation(-1, 200, SDL_LOGICAL_PRESENTATION_STRETCH));
    ASSERT_TRUE(SDL_GetRenderLogicalPresentation(renderer, &w, &h, &mode));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_STRETCH);

    // A new size takes the window, the configuration and the logical size with it.
    ASSERT_TRUE(screen->setSize(640, 480));
    EXPECT_EQ(screen->getWidth(), 640);
    EXPECT_EQ(screen->getHeight(), 480);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(screen->getWindow(), &ww, &wh);
    EXPECT_EQ(ww, 640);
    EXPECT_EQ(wh, 480);
    SDL_RendererLogicalPresentation stored = SDL_LOGICAL_PRESENTATION_STRETCH;
    screen->getLogicalPresentation(&w, &h, &stored);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(stored, SDL_LOGICAL_PRESENTATION_DISABLED);
    ASSERT_TRUE(SDL_GetRenderLogicalPresentation(renderer, nullptr, nullptr, &mode));
    EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_DISABLED);

    ASSERT_TRUE(screen->setTitle("Level 2"));
    EXPECT_STREQ(SDL_GetWindowTitle(screen->getWindow()), "Level 2");
    EXPECT_EQ(screen->getTitle(), "Level 2");
}

TEST_F(ScreenTest, SettingsMadeBeforeShowingAreApplied) {
    // None of these calls has a window to act on. Each value is stored and must come out in the
    // one that show() creates, so all are read back from SDL.
    ASSERT_TRUE(screen->setSize(320, 200));
    ASSERT_TRUE(screen->setTitle("Early"));
    ASSERT_TRUE(screen->setBorder(false));
    ASSERT_TRUE(screen->setLogicalPresentation(160, 100, SDL_LOGICAL_PRESENTATION_INTEGER_SCALE));
    ASSERT_TRUE(screen->show());
    int w = 0, h = 0;
    SDL_GetWindowSize(screen->getWindow(), &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_STREQ(SDL_GetWindowTitle(screen->getWindow()), "Early");
    EXPECT_NE(SDL_GetWindowFlags(screen->getWindow()) & SDL_WINDOW_BORDERLESS, 0u);
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    ASSERT_TRUE(SDL_GetRenderLogicalPresentation(screen->getRenderer(), &w, &h, &mode));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_INTEGER_SCALE);
}

TEST_F(ScreenTest, ALogicalSizeEqualToTheWindowIsDisabled) {
    // The window is 800x600 as well, so letterboxing would scale nothing. The request is accepted
    // here and turned into DISABLED during show(), both in the stored setting and in the renderer,
    // with one message in the log.
    ASSERT_TRUE(screen->setLogicalPresentation(800, 600, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    ASSERT_TRUE(screen->show());
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_STRETCH;
    screen->getLogicalPresentation(nullptr, nullptr, &mode);
    EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_DISABLED);
    ASSERT_TRUE(SDL_GetRenderLogicalPresentation(screen->getRenderer(), nullptr, nullptr, &mode));
    EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_DISABLED);
    EXPECT_EQ(countOf(logText(),
                      "\n[Screen] Info: size of the window mode set is the same as the logical presentation size, "
                      "disabling the logical presentation mode.\n"),
              1u);
}

TEST_F(ScreenTest, VSyncIsStoredBeforeAndAppliedAfterCreation) {
    // With no renderer yet the getter returns the stored wish; after show() it has to match what
    // the renderer runs with.
    EXPECT_TRUE(screen->setVSync(true));
    EXPECT_TRUE(screen->getVSync());
    ASSERT_TRUE(screen->show());
    // The hint applies at creation; the renderer reports what it actually runs with.
    screen->setVSync(false);
    EXPECT_FALSE(screen->getVSync());
    // A starting value that is not the expected one shows that SDL filled it in.
    int vsync = -5;
    ASSERT_TRUE(SDL_GetRenderVSync(screen->getRenderer(), &vsync));
    EXPECT_EQ(vsync, 0);
}

TEST_F(ScreenTest, ARenderCallbackDrawsWhatTheSnapshotReadsBack) {
    Rgb colour{12, 200, 34};
    // A small target keeps the read-back cheap. The samples below are the first pixel, the centre
    // and the last pixel at 159,119.
    ASSERT_TRUE(screen->setSize(160, 120));
    ASSERT_TRUE(screen->show());
    ASSERT_TRUE(screen->setRenderCallback(clearTo, &colour));
    ConfigMgr* config = kit->IConfigMgr();
    // Runs the callback of the default screen and passes its result on. It draws without counting
    // a frame: the counter reads 1 only after render() below.
    EXPECT_EQ(config->renderCallback(0), 7);

    SDL_Surface* shot = screen->getSnapshot();
    ASSERT_NE(shot, nullptr) << SDL_GetError();
    EXPECT_EQ(shot->w, 160);
    EXPECT_EQ(shot->h, 120);
    expectColour(shot, 0, 0, colour);
    expectColour(shot, 80, 60, colour);
    expectColour(shot, 159, 119, colour);
    // A snapshot is a new surface that the caller has to free, here and after the later ones.
    SDL_DestroySurface(shot);

    EXPECT_EQ(config->render(), 0);
    EXPECT_EQ(screen->impl()->renderedFrames, 1u);

    // A clip rectangle limits drawing.
    SDL_Rect clip{10, 20, 30, 40};
    ASSERT_TRUE(screen->setClipRect(&clip));
    EXPECT_TRUE(screen->isClipRectEnabled());
    SDL_Rect read{0, 0, 0, 0};
    EXPECT_TRUE(screen->getClipRect(&read));
    EXPECT_EQ(read.x, 10);
    EXPECT_EQ(read.w, 30);
    SDL_SetRenderDrawColor(screen->getRenderer(), 255, 0, 0, 255);
    // A null rectangle means the whole target, so only the clip can hold the red back.
    ASSERT_TRUE(SDL_RenderFillRect(screen->getRenderer(), nullptr));
    shot = screen->getSnapshot();
    ASSERT_NE(shot, nullptr);
    expectColour(shot, 15, 25, Rgb{255, 0, 0});
    expectColour(shot, 5, 5, colour);
    SDL_DestroySurface(shot);
    // clear() paints the whole target, whatever the clip.
    ASSERT_TRUE(screen->clear(0, 0, 255, 255));
    shot = screen->getSnapshot();
    ASSERT_NE(shot, nullptr);
    expectColour(shot, 5, 5, Rgb{0, 0, 255});
    SDL_DestroySurface(shot);
    // Null switches clipping off, after which getClipRect answers false rather than giving an old
    // rectangle.
    ASSERT_TRUE(screen->setClipRect(nullptr));
    EXPECT_FALSE(screen->isClipRectEnabled());
    EXPECT_FALSE(screen->getClipRect(&read));
}

TEST_F(ScreenTest, ASnapshotFileHoldsTheFrame) {
    Rgb colour{90, 10, 250};
    ASSERT_TRUE(screen->setSize(64, 48));
    ASSERT_TRUE(screen->show());
    screen->setRenderCallback(clearTo, &colour);
    kit->IConfigMgr()->renderCallback(0);

    const std::string file = temp.file("shot.png");
    ASSERT_TRUE(screen->getSnapshot(file.c_str()));
    SDL_IOStream* stream = SDL_IOFromFile(file.c_str(), "rb");
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    SDL_Surface* loaded = LoadPNG_IO(stream);
    // The stream is closed here because loading leaves it open.
    SDL_CloseIO(stream);
    ASSERT_NE(loaded, nullptr) << SDL_GetError();
    EXPECT_EQ(loaded->w, 64);
    EXPECT_EQ(loaded->h, 48);
    // PNG is lossless, so the colours must match exactly after the round trip through the file.
    expectColour(loaded, 0, 0, colour);
    expectColour(loaded, 63, 47, colour);
    SDL_DestroySurface(loaded);

    // Backslashes are path separators too.
    ASSERT_EQ(SDL_CreateDirectory(temp.file("sub").c_str()), true);
    const std::string windowsStyle = temp.path() + "\\sub\\shot2.png";
    EXPECT_TRUE(screen->getSnapshot(windowsStyle.c_str()));
    EXPECT_TRUE(SDL_GetPathInfo(temp.file("sub/shot2.png").c_str(), nullptr));

    // An empty name is refused without the warning; the single one counted below comes from the
    // missing directory.
    EXPECT_FALSE(screen->getSnapshot(String()));
    EXPECT_FALSE(screen->getSnapshot(temp.file("no/such/dir/shot.png").c_str()));
    EXPECT_EQ(countOf(logText(), "\n[Screen] Warning: couldn't write snapshot '"), 1u);
}

TEST_F(ScreenTest, TheIconIsTheScreensOwnCopy) {
    SDL_Surface* icon = SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(icon, nullptr);
    // Each colour channel has a different value, so swapped channels would show in the bytes read
    // below.
    SDL_FillSurfaceRect(icon, nullptr, SDL_MapSurfaceRGBA(icon, 10, 250, 30, 255));
    ASSERT_TRUE(screen->setIcon(icon));
    // The caller frees its surface; every later creation still has an icon to apply.
    SDL_DestroySurface(icon);
    ASSERT_TRUE(screen->show());
    // Re-creates the window, so the icon is applied a second time, long after the caller's surface
    // was freed.
    ASSERT_TRUE(screen->setMode(CSM_FULLSCREEN_DESKTOP));
    SDL_Surface* kept = screen->impl()->icon;
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->w, 16);
    ASSERT_EQ(kept->format, SDL_PIXELFORMAT_RGBA32);
    // Read here rather than inside SDL, so that the sanitizer build sees a read of freed pixels.
    const Uint8* texel = static_cast<const Uint8*>(kept->pixels) + 3 * kept->pitch + 3 * 4;
    EXPECT_EQ(texel[0], 10);
    EXPECT_EQ(texel[1], 250);
    EXPECT_EQ(texel[2], 30);
    EXPECT_EQ(texel[3], 255);
    // Replacing it frees the previous copy (the sanitizer build sees a leak otherwise).
    SDL_Surface* second = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_RGBA32);
    ASSERT_TRUE(screen->setIcon(second));
    SDL_DestroySurface(second);
    // The width tells the copies apart: 8 is the new icon, 16 was the first.
    EXPECT_EQ(screen->impl()->icon->w, 8);
}

TEST_F(ScreenTest, FadeToColorEndsOnTheColourAndSleepsMeanwhile) {
    Rgb start{0, 0, 255};
    ASSERT_TRUE(screen->setSize(64, 48));
    ASSERT_TRUE(screen->show());
    screen->setRenderCallback(clearTo, &start);
    // Draws the blue frame from which the fade starts.
    kit->IConfigMgr()->renderCallback(0);

    // CPU time is taken first and read last, so it covers slightly more than the wall time and
    // cannot make the fade look cheaper than it is.
    const double cpuBefore = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(screen->fadeToColor(255, 128, 0, 400, nullptr));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpuBefore;
    // The 400 ms fade may end a few milliseconds early by rounding. The upper limit is wide, so
    // that a busy machine does not fail the test.
    EXPECT_GE(wall, 0.39);
    EXPECT_LT(wall, 5.0);
    // Waiting between levels sleeps: the fade does not burn its whole duration on the CPU.
    EXPECT_LT(cpu, wall * 0.5) << "cpu " << cpu << " s over " << wall << " s";

    SDL_Surface* shot = screen->getSnapshot();
    ASSERT_NE(shot, nullptr);
    // The colour must be reached exactly, not just approached by the last blended step.
    expectColour(shot, 32, 24, Rgb{255, 128, 0});
    SDL_DestroySurface(shot);
}

TEST_F(ScreenTest, FadeDurationsAreClamped) {
    ASSERT_TRUE(screen->setSize(32, 24));
    ASSERT_TRUE(screen->show());
    const auto t0 = std::chrono::steady_clock::now();
    // A duration of 0 is raised to about 50 ms rather than skipping the fade; 0.049 leaves a
    // millisecond for timer rounding.
    ASSERT_TRUE(screen->fadeToColor(1, 2, 3, 0, nullptr));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(wall, 0.049);
    EXPECT_LT(wall, 1.0);
}

TEST_F(ScreenTest, FadesOverPartOfTheScreenOrWithNothingToFade) {
    Rgb start{0, 0, 0};
    ASSERT_TRUE(screen->setSize(64, 48));
    // Not shown: nothing to fade, at once.
    auto t0 = std::chrono::steady_clock::now();
    // Five seconds are asked for but must not be waited out. With nothing shown, both fades count
    // as done and return true, even the one for an image that is not open; the same ID is refused
    // at the end, when there is a screen to fade.
    EXPECT_TRUE(screen->fadeToColor(255, 255, 255, 5000, nullptr));
    EXPECT_TRUE(screen->fadeToImage(0x10000000, 5000, nullptr, nullptr));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 0.5);

    ASSERT_TRUE(screen->show());
    screen->setRenderCallback(clearTo, &start);
    kit->IConfigMgr()->renderCallback(0);
    // Covers x 16 to 31 and y 8 to 23: 20,12 lies inside, while 2,2 and 40,30 lie outside.
    SDL_FRect box{16.0f, 8.0f, 16.0f, 16.0f};
    ASSERT_TRUE(screen->fadeToColor(0, 255, 0, 50, &box));
    SDL_Surface* shot = screen->getSnapshot();
    ASSERT_NE(shot, nullptr);
    expectColour(shot, 20, 12, Rgb{0, 255, 0});
    expectColour(shot, 2, 2, start);  // outside the box the screen keeps what it showed
    expectColour(shot, 40, 30, start);
    SDL_DestroySurface(shot);

    // Half a pixel wide, which leaves no whole pixel to paint, so the fade is refused.
    SDL_FRect empty{0.0f, 0.0f, 0.5f, 10.0f};
    EXPECT_FALSE(screen->fadeToColor(0, 0, 0, 50, &empty));
    // No image is open under that ID.
    EXPECT_FALSE(screen->fadeToImage(0x10000000, 50, nullptr, nullptr));
}

TEST_F(ScreenTest, InfoDescribesTheScreen) {
    // One description is written, and info returns 1 for it.
    ASSERT_EQ(screen->info(0), 1);
    std::string text = logText();
    EXPECT_NE(text.find("- Screen id 0x4000000 'default': \n"), std::string::npos);
    EXPECT_NE(text.find("Driver not initialized\n"), std::string::npos);
    EXPECT_NE(text.find("Features: screen is disabled\n"), std::string::npos);
    EXPECT_NE(text.find("Size 800x600 - Logical size 800x600 (disabled)\n"), std::string::npos);

    Rgb colour{1, 1, 1};
    screen->setRenderCallback(clearTo, &colour);
    ASSERT_TRUE(screen->setBorder(false));
    ASSERT_TRUE(screen->show());
    // Exactly one frame, which the dump below reports as "Rendered frames 1".
    kit->IConfigMgr()->render();
    ASSERT_EQ(screen->info(0), 1);
    text = logText();
    EXPECT_NE(text.find("Window title 'Orvalith VEZ Application' - Position ("), std::string::npos);
    EXPECT_NE(text.find(") - Rendered frames 1\n"), std::string::npos);
    EXPECT_NE(text.find(" - Render callback set\n"), std::string::npos);
    EXPECT_NE(text.find("Driver 'software': target_texture "), std::string::npos);
    EXPECT_NE(text.find("- Render batching: enabled\n"), std::string::npos);
    const size_t features = text.find("Features: shown window ");
    ASSERT_NE(features, std::string::npos);
    // The search is confined to the text from "Features:" to the end of that line, so the word
    // cannot be found elsewhere in the log. The spaces around it make sure the whole word matches.
    EXPECT_NE(text.substr(features, text.find('\n', features) - features).find(" borderless "), std::string::npos);
}

// Window-manager behaviour needs a real X server: run under xvfb-run with SDL_VIDEODRIVER=x11.
// Fullscreen is granted by the window manager; tools/test.sh starts one (and sets
// ORVALITH_XVFB_WM=1) when it is installed.
class ScreenXvfb : public ScreenTest {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so no kit is set up for a skipped test and
        // GoogleTest does not run its body.
        if (!OrvalithTest::onXServer())
            GTEST_SKIP() << "needs an X server: run with SDL_VIDEODRIVER=x11 under xvfb-run";
        ScreenTest::SetUp();
    }
    static bool haveWindowManager() {
        const char* wm = std::getenv("ORVALITH_XVFB_WM");
        // An unset variable gives null and counts as no window manager, as does any value other
        // than "1".
        return wm && std::strcmp(wm, "1") == 0;
    }
    // The bounds are asked for at run time because the size of the X server's screen is chosen by
    // whoever starts it.
    SDL_Rect displayBounds() {
        SDL_Rect bounds{0, 0, 0, 0};
        EXPECT_TRUE(SDL_GetDisplayBounds(SDL_GetPrimaryDisplay(), &bounds)) << SDL_GetError();
        return bounds;
    }
};

TEST_F(ScreenXvfb, DesktopFullscreenCoversTheDisplayAndLetterboxes) {
    if (!haveWindowManager()) GTEST_SKIP() << "fullscreen needs a window manager under Xvfb (ORVALITH_XVFB_WM=1)";
    ASSERT_TRUE(screen->setMode(CSM_FULLSCREEN_DESKTOP));
    ASSERT_TRUE(screen->show());
    const SDL_Rect bounds = displayBounds();
    // On a display 800 wide the checks below could not tell the display's size from the
    // application's.
    ASSERT_NE(bounds.w, 800) << "the display must differ from the screen's size";
    EXPECT_NE(SDL_GetWindowFlags(screen->getWindow()) & SDL_WINDOW_FULLSCREEN, 0u);
    // In this mode the screen reports the size of the display, while the application's 800x600
    // lives on as the logical size.
    EXPECT_EQ(screen->getWidth(), bounds.w);
    EXPECT_EQ(screen->getHeight(), bounds.h);
    // The application still draws at 800x600, letterboxed onto the display.
    int w = 0, h = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    screen->getLogicalPresentation(&w, &h, &mode);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    EXPECT_EQ(countOf(logText(), "\n[Screen] Info: size of the fullscreen mode set is not the same as the application size.\n"),
              1u);
    screen->info(0);
    EXPECT_NE(logText().find("Features: shown fullscreen "), std::string::npos);
}

TEST_F(ScreenXvfb, ExclusiveFullscreenAtAnUnmatchedSizeWarnsAndStillGoesFullscreen) {
    if (!haveWindowManager()) GTEST_SKIP() << "fullscreen needs a window manager under Xvfb (ORVALITH_XVFB_WM=1)";
    ASSERT_TRUE(screen->setSize(1000, 700));
    ASSERT_TRUE(screen->setMode(CSM_FULLSCREEN));
    ASSERT_TRUE(screen->show());
    EXPECT_NE(SDL_GetWindowFlags(screen->getWindow()) & SDL_WINDOW_FULLSCREEN, 0u);
    const std::string text = logText();
    // Two outcomes are valid, depending on the display modes on offer: fullscreen at another size,
    // or a fall-back to desktop fullscreen. Either must be announced in the log.
    const bool sizeWarning =
        text.find("\n[Screen] Warning: exclusive fullscreen mode requested a size of 1000x700 but we got ") != std::string::npos;
    const bool fallback = text.find("\n[Screen] Warning: exclusive fullscreen mode requested but could not be set, "
                                    "reverting to desktop fullscreen mode.\n") != std::string::npos;
    EXPECT_TRUE(sizeWarning || fallback) << text;
    // The fall-back also changes the stored mode, so the getter reports what is really in use.
    EXPECT_EQ(screen->getMode(), fallback ? CSM_FULLSCREEN_DESKTOP : CSM_FULLSCREEN);
}

TEST_F(ScreenXvfb, LeavingFullscreenRestoresTheWindow) {
    if (!haveWindowManager()) GTEST_SKIP() << "fullscreen needs a window manager under Xvfb (ORVALITH_XVFB_WM=1)";
    ASSERT_TRUE(screen->setSize(640, 480));
    ASSERT_TRUE(screen->setMode(CSM_FULLSCREEN_DESKTOP));
    ASSERT_TRUE(screen->show());
    ASSERT_TRUE(screen->setMode(CSM_WINDOW));
    EXPECT_EQ(SDL_GetWindowFlags(screen->getWindow()) & SDL_WINDOW_FULLSCREEN, 0u);
    // The size set before going fullscreen is kept and used for the new window, not the display's
    // size.
    EXPECT_EQ(screen->getWidth(), 640);
    EXPECT_EQ(screen->getHeight(), 480);
}

TEST_F(ScreenXvfb, PositionMovesOnlyAWindow) {
    ASSERT_TRUE(screen->setSize(320, 240));
    ASSERT_TRUE(screen->setBorder(false));  // no frame for a window manager to add
    ASSERT_TRUE(screen->setPosition(40, 30));
    ASSERT_TRUE(screen->show());
    // X11 carries out window changes asynchronously, so the position is read only after SDL has
    // waited for them.
    SDL_SyncWindow(screen->getWindow());
    EXPECT_EQ(screen->getX(), 40);
    EXPECT_EQ(screen->getY(), 30);
    ASSERT_TRUE(screen->setPosition(100, 60));
    SDL_SyncWindow(screen->getWindow());
    EXPECT_EQ(screen->getX(), 100);
    EXPECT_EQ(screen->getY(), 60);

    // Returning here lets the part above count as passed; a skip would mark the whole test as
    // skipped.
    if (!haveWindowManager()) return;
    ASSERT_TRUE(screen->setMode(CSM_FULLSCREEN_DESKTOP));
    ASSERT_TRUE(screen->setPosition(5, 5));  // stored for a later window, the fullscreen window stays
    SDL_SyncWindow(screen->getWindow());
    // getX reports where the window really is, and impl()->x holds the stored wish; in fullscreen
    // the two differ.
    EXPECT_EQ(screen->getX(), displayBounds().x);
    EXPECT_EQ(screen->impl()->x, 5);
    // Back in a window, the stored position is where it opens.
    ASSERT_TRUE(screen->setMode(CSM_WINDOW));
    SDL_SyncWindow(screen->getWindow());
    EXPECT_EQ(screen->getX(), 5);
    EXPECT_EQ(screen->getY(), 5);
}

TEST_F(ScreenXvfb, BorderHideAndShowFollowTheWindow) {
    ASSERT_TRUE(screen->setSize(320, 240));
    ASSERT_TRUE(screen->show());
    // One handle serves the whole test: border, hide and show have to act on the live window, as a
    // re-creation would leave this pointer invalid.
    SDL_Window* window = screen->getWindow();
    EXPECT_TRUE(screen->setBorder(false));
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_TRUE(screen->setBorder(true));
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS, 0u);
    ASSERT_TRUE(screen->hide());
    // Hiding and showing also reach the X server with a delay, so the flags are read after a sync.
    SDL_SyncWindow(window);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN, 0u);
    ASSERT_TRUE(screen->show());
    SDL_SyncWindow(window);
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN, 0u);
}

}  // namespace
