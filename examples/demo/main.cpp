// The kit's demo: starts the kit, paints an emblem in code and keeps it as a PNG inside the CDC
// archive demo.cdc (made on the first run), loads the picture back from the archive, shows the
// default screen, loads its scrolling scene from a level (SceneDemo.h: level/ beside the
// executable, stored in demo.cdc on the first run and read from there, or a map file named by
// --level), paces a main loop for a bounded number of frames (or until the window is closed),
// steps the scene once per logic step and draws it with the emblem, turning and fading, on top
// through a render callback, with an animated sprite and a line of text in a bitmap font
// (SpriteFontDemo.h, also kept in demo.cdc), greets with a message box that fades away (WelcomeBox.h),
// opens its console with the grave key, where a command of its own joins the kit's (ConsoleDemo.h),
// saves the last frame as demo_snapshot.png in the current directory and shuts down with the
// memory report. A part that fails is logged and the demo goes on with the others, but it then
// ends with status 1, naming the parts that failed. Headless, the demo drives its console itself and puts the console, the greeting
// and the widget panel away before the last frame, so the kept picture shows the game world.
//
// With --setup the kit's setup dialog runs first (SetupDemo.h).
//
//   demo [--frames N] [--level PATH] [--setup] [--help]
#include <Orvalith.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ConsoleDemo.h"
#include "SceneDemo.h"
#include "SetupDemo.h"
#include "SpriteFontDemo.h"
#include "WelcomeBox.h"
#include "WidgetDemo.h"

using namespace Orvalith;

namespace {

constexpr const char* kArchive = "demo.cdc";
constexpr const char* kEmblemBlock = "emblem.png";
constexpr int kEmblemSide = 128;

struct DemoState {
    Screen* screen = nullptr;
    Image* emblem = nullptr;
    SceneDemo* scene = nullptr;
    SpriteFontDemo* sprites = nullptr;
    WidgetDemo* widgets = nullptr;
    int frames = 0;
    int rendered = 0;
    int logicSteps = 0;
    bool snapshotSaved = false;
};

// The names of the demo's parts that failed, for its last line and its exit status.
struct FailedParts {
    std::string names;
    void add(const char* part) { names += (names.empty() ? "" : ", ") + std::string(part); }
};

int renderFrame(int endsLogicRun, void* data) {
    auto* state = static_cast<DemoState*>(data);
    (void)endsLogicRun;
    // A colour that cycles through the hues, one step per frame.
    const float t = static_cast<float>(state->rendered) * 0.05f;
    state->screen->clear(static_cast<unsigned char>(127.5f + 127.5f * SDL_sinf(t)),
                         static_cast<unsigned char>(127.5f + 127.5f * SDL_sinf(t + 2.094f)),
                         static_cast<unsigned char>(127.5f + 127.5f * SDL_sinf(t + 4.189f)), 255);
    if (state->scene) state->scene->render();
    if (state->sprites) state->sprites->render();
    if (state->emblem) {
        // The emblem circles the middle of the screen, turning and breathing in and out.
        const float cx = static_cast<float>(state->screen->getWidth()) * 0.5f + 120.0f * SDL_cosf(t * 0.6f);
        const float cy = static_cast<float>(state->screen->getHeight()) * 0.5f + 80.0f * SDL_sinf(t * 0.6f);
        SDL_FRect dst{cx - kEmblemSide * 0.5f, cy - kEmblemSide * 0.5f, float(kEmblemSide), float(kEmblemSide)};
        state->emblem->setAlphaMod(static_cast<int>(190.0f + 65.0f * SDL_sinf(t * 1.3f)));
        state->emblem->renderEx(static_cast<double>(state->rendered) * 2.0, nullptr, SDL_FLIP_NONE, 0, nullptr, &dst);
    }
    ++state->rendered;
    // The GUI (panels, console, debug window) is drawn after this callback and before the frame is
    // presented; the frame to keep gets it drawn here already.
    if (state->rendered == state->frames) {
        Main::Instance()->IGUIMgr()->render();
        state->snapshotSaved = state->screen->getSnapshot("demo_snapshot.png");
    }
    return 0;
}

// The emblem, painted pixel by pixel: a ring in a hue gradient around a transparent middle, with
// a soft edge and a darker inner line.
SDL_Surface* paintEmblem() {
    SDL_Surface* s = SDL_CreateSurface(kEmblemSide, kEmblemSide, SDL_PIXELFORMAT_ABGR8888);
    if (!s) return nullptr;
    const float c = (kEmblemSide - 1) * 0.5f;
    for (int y = 0; y < kEmblemSide; ++y)
        for (int x = 0; x < kEmblemSide; ++x) {
            const float dx = static_cast<float>(x) - c, dy = static_cast<float>(y) - c;
            const float r = SDL_sqrtf(dx * dx + dy * dy) / c;  // 0 in the middle, 1 at the edge
            const float angle = SDL_atan2f(dy, dx);
            float alpha = 0.0f;
            if (r > 0.45f && r < 0.98f) alpha = SDL_min(1.0f, SDL_min((r - 0.45f) * 12.0f, (0.98f - r) * 12.0f));
            const float shade = (r > 0.62f && r < 0.66f) ? 0.55f : 1.0f;
            const auto channel = [&](float phase) {
                return static_cast<Uint8>((127.5f + 127.5f * SDL_sinf(angle + phase)) * shade);
            };
            SDL_WriteSurfacePixel(s, x, y, channel(0.0f), channel(2.094f), channel(4.189f),
                                  static_cast<Uint8>(alpha * 255.0f));
        }
    return s;
}

// Keeps the emblem as a PNG block of the demo's archive, creating the archive when it is missing.
bool storeEmblem(ImageMgr* images, ArchiveMgr* archives) {
    SDL_Surface* painted = paintEmblem();
    const int id = painted ? images->loadFromSurface(painted, "painted") : -1;
    if (painted) SDL_DestroySurface(painted);
    if (id <= 0) return false;
    bool stored = images->get(id)->saveToPNG(kEmblemBlock);
    images->close(id);
    const int archiveId = stored ? archives->create(kArchive, 0) : -1;
    if (Archive* archive = archives->get(archiveId)) {
        stored = archive->blockAddFile(kEmblemBlock, ABS_ZLIB) == 0;
        archives->close(archiveId);
    } else {
        stored = false;
    }
    std::remove(kEmblemBlock);
    return stored;
}

// The emblem read back from the archive's PNG block; null when it cannot be had.
Image* loadEmblem(ImageMgr* images, ArchiveMgr* archives) {
    if (!Main::Instance()->ITool()->fileExists(kArchive)) return nullptr;
    const int archiveId = archives->load(kArchive, nullptr, 0);
    Archive* archive = archives->get(archiveId);
    if (!archive) return nullptr;
    Archive::Block block;
    std::snprintf(block.name, sizeof block.name, "%s", kEmblemBlock);
    std::snprintf(block.type, sizeof block.type, "OV8_FILE");
    int id = -1;
    if (archive->blockLoad(block) == 0) {
        id = images->loadFromBuffer(block.data, static_cast<int>(block.size), "emblem");
        archive->blockLoadReleaseData(block);
    }
    archives->close(archiveId);
    return id > 0 ? images->get(id) : nullptr;
}

constexpr const char* kUsage =
    "Usage: demo [--frames N] [--level PATH] [--save-level DIR] [--setup] [--help]\n"
    "Shows the Orvalith demo: a scrolling scene, an animated sprite, a line of text and a turning\n"
    "emblem, kept in demo.cdc in the current directory.\n"
    "  --frames N    stop after N frames (300 when not given); the last is saved as demo_snapshot.png\n"
    "  --level PATH  load the scene from that map file instead of from demo.cdc\n"
    "  --save-level DIR  save the loaded level into DIR (level.tmx and level.cdc) and open it again\n"
    "  --setup       run the setup dialog first (needs a display); its saved choices set up the screen and audio\n"
    "  --help        print this text and exit\n";

bool wantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

// The value after the option, or null when it is not given.
const char* optionValue(int argc, char** argv, const char* option) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], option) == 0) return argv[i + 1];
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const char* framesText = optionValue(argc, argv, "--frames");
    const int frames = framesText ? std::atoi(framesText) : 300;
    const char* levelPath = optionValue(argc, argv, "--level");
    const char* saveDir = optionValue(argc, argv, "--save-level");
    CMem::setLogLevel(CMem::MSL_NORMAL);

    Main* kit = Main::Instance();
    Log* log = kit->ILogMgr()->get(0);
    log->init("Orvalith demo", LL_INFO, LM_STDOUT, "");
    kit->printVersion();
    if (SetupDemo::requested(argc, argv) && !SetupDemo::run(kit, log)) {
        Main::Terminate();
        CMem::destroy();
        return 0;
    }

    DemoState state;
    state.frames = frames;
    FailedParts failed;
    ImageMgr* images = kit->IImageMgr();
    ArchiveMgr* archives = kit->IArchiveMgr();
    state.emblem = loadEmblem(images, archives);
    if (!state.emblem) {
        // Missing (the first run) or unusable: the archive is made afresh.
        std::remove(kArchive);
        if (storeEmblem(images, archives)) state.emblem = loadEmblem(images, archives);
    }
    if (state.emblem)
        log->msg(LL_INFO, "[Demo] Info: emblem %dx%d loaded from %s|%s.\n", state.emblem->getWidth(),
                 state.emblem->getHeight(), kArchive, kEmblemBlock);
    else
        log->msg(LL_WARNING, "[Demo] Warning: the emblem could not be loaded from %s.\n", kArchive);
    if (!state.emblem) failed.add("emblem");
    Screen* screen = kit->IConfigMgr()->get(0);
    state.screen = screen;
    screen->setTitle("Orvalith demo");
    screen->setRenderCallback(renderFrame, &state);
    if (!screen->show()) {
        log->msg(LL_ERROR, "[Demo] Error: the screen could not be shown: %s\n", SDL_GetError());
        if (state.emblem) images->close(state.emblem->getID());
        Main::Terminate();
        CMem::destroy();
        return 1;
    }

    SceneDemo scene;
    if (scene.build(kit, screen->getWidth(), screen->getHeight(), kArchive, levelPath))
        state.scene = &scene;
    else
        failed.add("scene");
    if (saveDir && !(state.scene && scene.saveLevel(saveDir))) failed.add("level save");
    SpriteFontDemo spritesAndText;
    if (spritesAndText.build(kit, kArchive))
        state.sprites = &spritesAndText;
    else
        failed.add("sprite and font");
    WidgetDemo widgets;
    if (widgets.build(screen->getHeight(), &state.rendered, &state.logicSteps))
        state.widgets = &widgets;
    else
        failed.add("widgets");
    WelcomeBox welcome;
    welcome.show();
    // Without a display nobody presses keys: the demo opens its console and types into it itself.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool headless = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    ConsoleDemo console;
    const bool consoleBuilt = console.build(headless, &state.rendered, &state.logicSteps);
    if (!consoleBuilt) failed.add("console");

    Timer* timer = kit->ITimer();
    timer->init(TS_RESET);
    timer->setRate(60, 30);

    SDL_Event event;
    bool running = true;
    bool guiPutAway = false;
    while (running && state.rendered < frames) {
        if (headless && !guiPutAway && state.rendered >= frames - 1) {
            // The next frame is the last, and the one a headless run keeps: the world, uncovered.
            if (consoleBuilt) console.closeWindow();
            welcome.close();
            if (state.widgets) state.widgets->hidePanel();
            guiPutAway = true;
        }
        if (kit->update(&event) == 0) {
            ++state.logicSteps;  // one fixed-rate logic step of the game
            if (state.scene) state.scene->step();
            if (state.sprites) state.sprites->step(screen->getWidth());
            if (state.widgets) state.widgets->step();
            if (consoleBuilt) console.step();
            continue;
        }
        if (event.type == SDL_EVENT_QUIT || event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) running = false;
    }

    // Closed early: keep what the screen shows now (after a present some renderers read back garbage).
    if (!state.snapshotSaved) state.snapshotSaved = screen->getSnapshot("demo_snapshot.png");

    log->msg(LL_INFO, "\n[Demo] Info: %d frames rendered, %d logic steps, %.2f s.\n", state.rendered,
             state.logicSteps, static_cast<double>(timer->getTime()));
    if (state.snapshotSaved)
        log->msg(LL_INFO, "[Demo] Info: last frame saved to demo_snapshot.png.\n");
    else
        log->msg(LL_WARNING, "[Demo] Warning: no snapshot of the last frame was saved.\n");
    if (!state.snapshotSaved) failed.add("snapshot");
    if (state.scene) {
        float cx, cy, mx, my;
        state.scene->positions(cx, cy, mx, my);
        log->msg(LL_INFO, "[Demo] Info: camera at (%.1f, %.1f) following the marker at (%.1f, %.1f).\n",
                 static_cast<double>(cx), static_cast<double>(cy), static_cast<double>(mx), static_cast<double>(my));
    }
    if (consoleBuilt) log->msg(LL_INFO, "[Demo] Info: the console ran the demo's command %d times.\n", console.demoCommandRuns());
    timer->info(-1);
    if (!failed.names.empty())
        log->msg(LL_ERROR, "[Demo] Error: the demo ends with status 1, these parts failed: %s.\n", failed.names.c_str());
    scene.close();
    spritesAndText.close();
    widgets.close();
    welcome.close();
    if (state.emblem) images->close(state.emblem->getID());
    Main::Terminate();
    CMem::destroy();
    return failed.names.empty() ? 0 : 1;
}
