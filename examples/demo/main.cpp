// The kit's demo: starts the kit, shows the default screen, paces a main loop for a bounded number
// of frames (or until the window is closed), draws a changing colour through a render callback,
// saves the last frame as demo_snapshot.bmp in the current directory and shuts down with the
// memory report.
//
//   demo [--frames N]
#include <Orvalith.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Orvalith;

namespace {

struct DemoState {
    Screen* screen = nullptr;
    int frames = 0;
    int rendered = 0;
    int logicSteps = 0;
    bool snapshotSaved = false;
};

int renderFrame(int endsLogicRun, void* data) {
    auto* state = static_cast<DemoState*>(data);
    (void)endsLogicRun;
    // A colour that cycles through the hues, one step per frame.
    const float t = static_cast<float>(state->rendered) * 0.05f;
    state->screen->clear(static_cast<unsigned char>(127.5f + 127.5f * SDL_sinf(t)),
                         static_cast<unsigned char>(127.5f + 127.5f * SDL_sinf(t + 2.094f)),
                         static_cast<unsigned char>(127.5f + 127.5f * SDL_sinf(t + 4.189f)), 255);
    ++state->rendered;
    // The frame is complete here, before it is presented: that is the one to keep.
    if (state->rendered == state->frames) state->snapshotSaved = state->screen->getSnapshot("demo_snapshot.bmp");
    return 0;
}

int parseFrames(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--frames") == 0) return std::atoi(argv[i + 1]);
    return 300;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = parseFrames(argc, argv);
    CMem::setLogLevel(CMem::MSL_NORMAL);

    Main* kit = Main::Instance();
    Log* log = kit->ILogMgr()->get(0);
    log->init("Orvalith demo", LL_INFO, LM_STDOUT, "");
    kit->printVersion();

    DemoState state;
    state.frames = frames;
    Screen* screen = kit->IConfigMgr()->get(0);
    state.screen = screen;
    screen->setTitle("Orvalith demo");
    screen->setRenderCallback(renderFrame, &state);
    if (!screen->show()) {
        Main::Terminate();
        CMem::destroy();
        return 1;
    }

    Timer* timer = kit->ITimer();
    timer->init(TS_RESET);
    timer->setRate(60, 30);

    SDL_Event event;
    bool running = true;
    while (running && state.rendered < frames) {
        if (kit->update(&event) == 0) {
            ++state.logicSteps;  // one fixed-rate logic step of the game
            continue;
        }
        if (event.type == SDL_EVENT_QUIT || event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) running = false;
    }

    // Closed early: keep what the screen shows now (after a present some renderers read back garbage).
    if (!state.snapshotSaved) state.snapshotSaved = screen->getSnapshot("demo_snapshot.bmp");

    log->msg(LL_INFO, "\n[Demo] Info: %d frames rendered, %d logic steps, %.2f s.\n", state.rendered,
             state.logicSteps, static_cast<double>(timer->getTime()));
    if (state.snapshotSaved)
        log->msg(LL_INFO, "[Demo] Info: last frame saved to demo_snapshot.bmp.\n");
    else
        log->msg(LL_WARNING, "[Demo] Warning: no snapshot of the last frame was saved.\n");
    timer->info(-1);
    Main::Terminate();
    CMem::destroy();
    return 0;
}
