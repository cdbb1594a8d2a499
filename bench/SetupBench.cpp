// The setup dialog's costs.
//
// Building: the dialog from nothing until its first frame (the built-in layout parsed, a small
// custom layout merged over it, the 13 built-in images loaded, 4 panels and 48 widgets made, the
// dialog's screen shown, the settings put into the widgets and one frame drawn and presented),
// against decoding the same 13 PNGs from memory with libpng directly. Target: within 2x.
//
// Idle: a whole run of ConfigMgr::setup left alone for one second (the application's render
// callback asks it to quit), with no rates set and with the application's 60/30: frames drawn and
// CPU seconds used per second of the run, side by side.

#include <Orvalith.h>
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/BuiltinResources.h"
#include "setup/SetupMgr.h"

using namespace Orvalith;
using SetupMgr = ConfigMgr::PIMPL::SetupMgr;

namespace {

// A view of one PNG's encoded bytes. It owns nothing: the pointers lead into the built-in
// resources, so there is nothing to free.
struct Png {
    const unsigned char* data;
    size_t size;
};

const Png kImages[] = {
    {Resources::ov8_setup_default_cursor, Resources::ov8_setup_default_cursor_size},
    {Resources::ov8_setup_default_icon, Resources::ov8_setup_default_icon_size},
    {Resources::ov8_setup_default_font, Resources::ov8_setup_default_font_size},
    {Resources::ov8_setup_default_logo, Resources::ov8_setup_default_logo_size},
    {Resources::ov8_setup_default_main_background, Resources::ov8_setup_default_main_background_size},
    {Resources::ov8_setup_default_general_background, Resources::ov8_setup_default_general_background_size},
    {Resources::ov8_setup_default_video_background, Resources::ov8_setup_default_video_background_size},
    {Resources::ov8_setup_default_audio_background, Resources::ov8_setup_default_audio_background_size},
    {Resources::ov8_setup_default_tab_widget, Resources::ov8_setup_default_tab_widget_size},
    {Resources::ov8_setup_default_button_widget, Resources::ov8_setup_default_button_widget_size},
    {Resources::ov8_setup_default_checkbox_widget, Resources::ov8_setup_default_checkbox_widget_size},
    {Resources::ov8_setup_default_radio_widget, Resources::ov8_setup_default_radio_widget_size},
    {Resources::ov8_setup_default_hslider_widget, Resources::ov8_setup_default_hslider_widget_size},
};

const char kCustom[] = "<ov8_setup title=\"Bench setup\"><main><wgSave x=\"40\"/></main></ov8_setup>";

// The dialog is assembled by hand in the order the steps depend on each other: merged layout,
// images, widgets, settings, frame. Each pass begins with a fresh SetupMgr and loads both
// documents again, so parsing is part of every measurement.
void Build_DialogToFirstFrame(benchmark::State& state) {
    Main* kit = Main::Instance();
    XMLMgr* documents = kit->IXMLMgr();
    for (auto _ : state) {
        SetupMgr setup;
        const int layout = documents->loadFromBuffer(Resources::ov8_defaultSetup_xml,
                                                     static_cast<int>(Resources::ov8_defaultSetup_xml_size), "layout");
        // The size leaves out the literal's terminating zero, so the parser is handed the markup
        // alone.
        const int custom = documents->loadFromBuffer(kCustom, static_cast<int>(sizeof kCustom - 1), "custom");
        if (setup.mergeXML(layout, custom) != 2) state.SkipWithError("merge");
        // The custom document is done with once merged, while the layout stays open until init()
        // has read it. Closing both in every pass keeps documents from piling up over the
        // iterations.
        documents->close(custom);
        // The images come first, and the || means init() is not attempted when loading them
        // failed.
        if (setup.loadDefaultResources() != 0 || setup.init(layout, 0) != 0) state.SkipWithError("build");
        documents->close(layout);
        setup.settingsToWidgets();
        // A missing screen and a screen without a renderer both end up as null here, so one test
        // covers them before anything is drawn.
        SDL_Renderer* renderer = setup.screenObject ? setup.screenObject->getRenderer() : nullptr;
        if (!renderer) {
            state.SkipWithError("no screen");
            break;
        }
        SDL_RenderClear(renderer);
        kit->IGUIMgr()->render();
        SDL_RenderPresent(renderer);
        // The clock stands still during close(), so that call's work is not counted as building.
        state.PauseTiming();
        setup.close();
        state.ResumeTiming();
    }
}
BENCHMARK(Build_DialogToFirstFrame)->Unit(benchmark::kMillisecond);

void Build_DirectLibpng13(benchmark::State& state) {
    for (auto _ : state) {
        for (const Png& p : kImages) {
            png_image image;
            // libpng's simplified API wants the structure zeroed and its version set before the
            // read begins.
            std::memset(&image, 0, sizeof image);
            image.version = PNG_IMAGE_VERSION;
            if (!png_image_begin_read_from_memory(&image, p.data, p.size)) {
                state.SkipWithError("libpng");
                break;
            }
            // Chosen after the header is read, which fills in width, height and the file's own
            // format, and before the pixels are decoded. PNG_FORMAT_RGBA writes bytes in the order
            // R, G, B, A, which is how ABGR8888 lies in memory on a little-endian machine.
            image.format = PNG_FORMAT_RGBA;
            SDL_Surface* s = SDL_CreateSurface(static_cast<int>(image.width), static_cast<int>(image.height),
                                               SDL_PIXELFORMAT_ABGR8888);
            // The row stride counts components, which are one byte each in this format, so the
            // surface's pitch in bytes fits as it is.
            png_image_finish_read(&image, nullptr, s->pixels, s->pitch, nullptr);
            benchmark::DoNotOptimize(s->pixels);
            SDL_DestroySurface(s);
        }
    }
}
BENCHMARK(Build_DirectLibpng13)->Unit(benchmark::kMillisecond);

// ---- Idle ----------------------------------------------------------------------------------------

struct Idle {
    // In SDL_GetTicks milliseconds, set just before setup() is entered.
    Uint64 start = 0;
    int frames = 0;
    bool quitSent = false;
};

// Counts a frame per call and pushes the quit from inside the run, since setup() does not return
// to the bench until the dialog ends. The test is made only when a frame is drawn: with calls at
// 990 and 1007 ms, the quit goes out at 1007.
int idleFrame(int, void* data) {
    Idle& idle = *static_cast<Idle*>(data);
    ++idle.frames;
    if (!idle.quitSent && SDL_GetTicks() - idle.start >= 1000) {
        SDL_Event quit;
        SDL_zero(quit);
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
        // Frames may still be drawn before the quit is handled; the flag keeps them from pushing
        // another.
        idle.quitSent = true;
    }
    return 0;
}

void idleRun(benchmark::State& state, int renderRate, int logicRate) {
    Main* kit = Main::Instance();
    char dir[] = "/tmp/orvalith-setupbench-XXXXXX";
    // mkdtemp writes the final name over the X's, hence the writable array. The new directory is
    // empty, so no archive from an earlier run is found there.
    if (!mkdtemp(dir)) std::abort();
    const std::string archive = std::string(dir) + "/setup.cdc";
    Timer* timer = kit->ITimer();
    timer->init(TS_RESET);
    timer->setRate(static_cast<unsigned short>(renderRate), static_cast<unsigned short>(logicRate));
    Screen* app = kit->IConfigMgr()->get(0);
    for (auto _ : state) {
        Idle idle;
        // The callback keeps a pointer to this pass's local Idle, so it is taken off again below
        // before idle goes out of scope.
        app->setRenderCallback(idleFrame, &idle);
        // clock() gives the process's CPU time and SDL_GetTicks elapsed time; both start here, so
        // their quotient is the share of one core used.
        const std::clock_t cpu = std::clock();
        idle.start = SDL_GetTicks();
        const int result = kit->IConfigMgr()->setup("bench", archive.c_str(), "");
        const double seconds = static_cast<double>(SDL_GetTicks() - idle.start) / 1000.0;
        const double cpuSeconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
        app->setRenderCallback(nullptr, nullptr);
        if (result != -1) state.SkipWithError("the dialog did not end by the quit");
        // Divided by the measured length, not by a nominal second: 65 frames in 1.3 s report 50.
        state.counters["frames_per_s"] = idle.frames / seconds;
        state.counters["cpu_s_per_s"] = cpuSeconds / seconds;
    }
    // The timer belongs to the shared kit, so the rates are cleared for whatever runs next.
    timer->setRate(0, 0);
    std::remove(archive.c_str());
    // A directory can be removed only when empty, so the archive goes first.
    std::remove(dir);
}

// One iteration is already a run of a second or more, so the library is kept from repeating it.
BENCHMARK_CAPTURE(idleRun, Idle_NoRates, 0, 0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(idleRun, Idle_Rates60_30, 60, 30)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The drivers are set before the kit is first used; the final 0 leaves a value already in the
    // environment in force.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Main* kit = Main::Instance();
    Screen* app = kit->IConfigMgr()->get(0);
    app->setDriver(CRD_SOFTWARE);
    if (!app->show()) std::abort();
    // The GUI's own fonts load on first use; they are not the dialog's cost.
    kit->IGUIMgr()->getFontWhiteAA();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Main::Terminate();
    return 0;
}
