// The kit's demo: starts the kit, paces a main loop for a bounded number of frames (or until the
// window is closed), draws through a render callback and shuts down with the memory report.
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
    int rendered = 0;
    int logicSteps = 0;
};

int renderFrame(int endsLogicRun, void* data) {
    auto* state = static_cast<DemoState*>(data);
    (void)endsLogicRun;
    ++state->rendered;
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
    Screen* screen = kit->IConfigMgr()->get(0);
    screen->setRenderCallback(renderFrame, &state);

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

    log->msg(LL_INFO, "\n[Demo] Info: %d frames rendered, %d logic steps, %.2f s.\n", state.rendered,
             state.logicSteps, static_cast<double>(timer->getTime()));
    timer->info(-1);
    Main::Terminate();
    CMem::destroy();
    return 0;
}
