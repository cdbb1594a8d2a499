/*
 * Creates, drives and destroys the single kit object and the managers it owns, whose pointers all
 * live in PIMPL. Instance publishes the object first and fills in the managers afterwards, because
 * they look each other up through it while being built. The application then calls update in a
 * loop: a call handles one pending event, or runs one logic tick, or ends the step with a possible
 * frame. Clocks, accumulators and runFlag in PIMPL carry the progress from one call to the next.
 * Terminate must come from the creating thread, outside any pass of the kit.
 */
#include "core/MainPrivate.h"

#include <Orvalith/Archive.h>
#include <Orvalith/Audio.h>
#include <Orvalith/Config.h>
#include <Orvalith/Cursor.h>
#include <Orvalith/GFX.h>
#include <Orvalith/GUI.h>
#include <Orvalith/Image.h>
#include <Orvalith/Log.h>
#include <Orvalith/Net.h>
#include <Orvalith/Physics.h>
#include <Orvalith/Tile.h>
#include <Orvalith/Sprite.h>
#include <Orvalith/Font.h>
#include <Orvalith/Scene.h>
#include <Orvalith/Timer.h>
#include <Orvalith/Tool.h>
#include <Orvalith/XML.h>

#include <SDL3/SDL.h>

#include "core/FacadeState.h"
#include "core/Internal.h"
#include "core/LogPrivate.h"
#include "core/Version.h"

namespace Orvalith {

namespace {

constexpr uint64_t kNanosPerSecond = 1000000000ull;
constexpr uint64_t kMaxFrameNanos = 250000000ull;  // a stall adds at most 0.25 s of logic time
constexpr uint32_t kDefaultConsoleId = 0x44000000;

// Allocates without throwing, so a failed allocation of the object reaches fatalError with its
// name instead of leaving as an exception. The text goes into a stack buffer, which needs no
// further heap.
template <class T>
T* make(const char* what) {
    T* object = new (std::nothrow) T();
    if (!object) {
        char text[80];
        SDL_snprintf(text, sizeof text, "Out of memory for %s allocation.", what);
        Internal::fatalError(text);
    }
    return object;
}

// Elapsed nanoseconds; a clock restarted by Timer::init reads earlier than before, which is no time at all.
uint64_t elapsed(uint64_t now, uint64_t last) { return now > last ? now - last : 0; }

}  // namespace

Main* Main::mInstance = nullptr;

Main::PIMPL::PIMPL()
    : version(kVersionText), copyright(kCopyrightText), major(kVersionMajor), minor(kVersionMinor),
      patch(kVersionPatch) {}

// The order matters: each pointer is assigned only after its constructor returns, so a manager
// being built can reach those listed above it, but neither itself nor later ones.
void Main::PIMPL::createManagers() {
    tool = make<Tool>("Tool");
    logMgr = make<LogMgr>("LogMgr");
    configMgr = make<ConfigMgr>("ConfigMgr");
    timer = make<Timer>("Timer");
    archiveMgr = make<ArchiveMgr>("ArchiveMgr");
    xmlMgr = make<XMLMgr>("XMLMgr");
    audioTrackMgr = make<AudioTrackMgr>("AudioTrackMgr");
    imageMgr = make<ImageMgr>("ImageMgr");
    cursorMgr = make<CursorMgr>("CursorMgr");
    tileMgr = make<TileMgr>("TileMgr");
    spriteMgr = make<SpriteMgr>("SpriteMgr");
    fontMgr = make<FontMgr>("FontMgr");
    gfx = make<GFX>("GFX");
    physics = make<Physics>("Physics");
    guiMgr = make<GUIMgr>("GUIMgr");
    sceneMgr = make<SceneMgr>("SceneMgr");
    netTCP = make<NetTCP>("NetTCP");
}

// Main::pImpl still points here while this runs, so the accessors keep working. Each pointer is
// cleared once its manager is gone, and destructors that run later read null rather than a
// dangling pointer.
Main::PIMPL::~PIMPL() {
    // Nothing may echo into the GUI console while the GUI goes away. Only the echo is turned off:
    // a change of the mode would route the memory manager's lines anew, over a callback the
    // application installed.
    if (Log* log = logMgr ? logMgr->get(0) : nullptr) log->impl()->mode.fetch_and(~LM_CONSOLE);
    Internal::runFacadeEndHook();
    delete netTCP;
    netTCP = nullptr;
    // Scenes left open may run application destructors, which must not be handed the manager
    // that is going.
    SceneMgr* scenes = sceneMgr;
    sceneMgr = nullptr;
    delete scenes;
    delete guiMgr;
    guiMgr = nullptr;
    // The drawing service goes before the physics helpers, unlike plain reverse order.
    delete gfx;
    gfx = nullptr;
    delete physics;
    physics = nullptr;
    delete fontMgr;
    fontMgr = nullptr;
    delete spriteMgr;
    spriteMgr = nullptr;
    delete tileMgr;
    tileMgr = nullptr;
    delete cursorMgr;
    cursorMgr = nullptr;
    delete imageMgr;
    imageMgr = nullptr;
    delete audioTrackMgr;
    audioTrackMgr = nullptr;
    delete xmlMgr;
    xmlMgr = nullptr;
    delete archiveMgr;
    archiveMgr = nullptr;
    delete timer;
    timer = nullptr;
    delete configMgr;
    configMgr = nullptr;
    // The closing line needs a live log, so it is written just before the log manager goes. It
    // appears only if SDL's event subsystem had started.
    if (sdlInitialised)
        if (Log* log = logMgr->get(0)) log->msg(LL_INFO, "\n[Orvalith] Info: VEZ closed.\n");
    delete logMgr;
    logMgr = nullptr;
    delete tool;
    tool = nullptr;
}

// Leaves the managers unbuilt: their constructors need mInstance, which Instance can set only
// after this returns. A failed SDL start is recorded, not fatal.
Main::Main() : pImpl(nullptr) {
    bool events = SDL_InitSubSystem(SDL_INIT_EVENTS);
    pImpl = make<PIMPL>("Main");
    pImpl->sdlInitialised = events ? 1 : 0;
}

Main::~Main() {
    // Copied out because the flag dies with pImpl, while SDL_Quit has to wait until the managers'
    // destructors have run.
    const bool quit = pImpl->sdlInitialised != 0;
    delete pImpl;
    pImpl = nullptr;
    if (quit) SDL_Quit();
}

Main* Main::Instance() {
    if (!mInstance) {
        Main* kit = new (std::nothrow) Main();
        if (!kit) Internal::fatalError("Out of memory for Main allocation.");
        // Managers reach the facade (and the default log) while they are being built.
        mInstance = kit;
        // With mInstance already set, a manager calling Instance from its constructor gets this
        // object instead of starting a second construction.
        Internal::setFacadeAlive(true);
        kit->pImpl->createManagers();
    }
    return mInstance;
}

void Main::Terminate() {
    if (!mInstance) return;
    if (Internal::inKitPass()) {
        // The code that called it would go on with what it deletes.
        fail(0, LL_ERROR,
             "\n[Orvalith] Error: Main::Terminate was called inside a callback or pass of the kit and did nothing; "
             "call it after Main::update returns.\n");
        return;
    }
    if (mInstance->pImpl->thread != std::this_thread::get_id()) {
        // That thread may be inside any kit call: it would go on with what this deletes.
        fail(0, LL_ERROR,
             "\n[Orvalith] Error: Main::Terminate was called on another thread than the one that made the kit and "
             "did nothing; call it on that thread.\n");
        return;
    }
    // Destructors of what the application left open run its code, which may call this again.
    Internal::KitPass closing;
    // mInstance stays set during the delete, so application code run by destructors gets the
    // closing object from Instance and does not create a new one.
    delete mInstance;
    mInstance = nullptr;
    Internal::setFacadeAlive(false);
}

bool Main::isInit() { return mInstance != nullptr; }

// The accessors hand out pointers the kit still owns; callers must not delete them or keep them
// past Terminate.
Tool* Main::ITool() { return pImpl->tool; }
LogMgr* Main::ILogMgr() { return pImpl->logMgr; }
ConfigMgr* Main::IConfigMgr() { return pImpl->configMgr; }
Timer* Main::ITimer() { return pImpl->timer; }
ArchiveMgr* Main::IArchiveMgr() { return pImpl->archiveMgr; }
XMLMgr* Main::IXMLMgr() { return pImpl->xmlMgr; }
AudioTrackMgr* Main::IAudioTrackMgr() { return pImpl->audioTrackMgr; }
ImageMgr* Main::IImageMgr() { return pImpl->imageMgr; }
CursorMgr* Main::ICursorMgr() { return pImpl->cursorMgr; }
TileMgr* Main::ITileMgr() { return pImpl->tileMgr; }
SpriteMgr* Main::ISpriteMgr() { return pImpl->spriteMgr; }
FontMgr* Main::IFontMgr() { return pImpl->fontMgr; }
GFX* Main::IGFX() { return pImpl->gfx; }
Physics* Main::IPhysics() { return pImpl->physics; }
GUIMgr* Main::IGUIMgr() { return pImpl->guiMgr; }
SceneMgr* Main::ISceneMgr() { return pImpl->sceneMgr; }
NetTCP* Main::INetTCP() { return pImpl->netTCP; }

// One logic step. The counter goes up first, so code run by the step already sees the new count.
// The GUI learns of the tick through a synthetic event, which is not put in SDL's queue.
void Main::PIMPL::logicTick() {
    timer->incLF();
    SDL_Event tick;
    SDL_zero(tick);
    tick.type = OV8_EVENT_TYPE;
    tick.user.code = EC_LOGIC;
    guiMgr->update(&tick);
    cursorMgr->update();
    spriteMgr->update();
    keyState = SDL_GetKeyboardState(nullptr);
}

// Pending events come first, one per call, and no logic or drawing happens until the queue is
// empty. With a fixed logic rate, 0 means a tick ran and 1 means an event was handled or the step
// ended. Without one, 1 means an event and 0 a finished step. A null event is allowed; a local one
// replaces it.
int Main::update(SDL_Event* event) {
    SDL_Event own;
    if (!event) event = &own;
    PIMPL& p = *pImpl;
    Internal::KitPass pass;

    if (SDL_PollEvent(event)) {
        // Releasing the grave key toggles the default console, if there is one; status 0 leaves it
        // as it is. The event still goes on to the GUI below.
        if (event->type == SDL_EVENT_KEY_UP && event->key.key == SDLK_GRAVE) {
            if (Console* console = p.guiMgr->getConsole(kDefaultConsoleId)) {
                Widget* base = console->baseWidget();
                int status = base->status();
                if (status == 9)
                    base->hide();
                else if (status != 0)
                    base->show();
            }
        }
        if (p.guiMgr->update(event) == 1) {
            p.configMgr->screenTextInput(true);
            // A key the GUI has consumed is turned into an idle event, so the application does not
            // act on it too. Other consumed events keep their type.
            if (event->type == SDL_EVENT_KEY_DOWN || event->type == SDL_EVENT_KEY_UP) {
                event->type = OV8_EVENT_TYPE;
                event->user.code = EC_IDLE;
            }
        } else {
            p.configMgr->screenTextInput(false);
        }
        return 1;
    }

    event->type = OV8_EVENT_TYPE;
    event->user.windowID = 0;
    event->user.code = EC_IDLE;

    const int lfr = p.timer->getLFR();
    const int rfr = p.timer->getRFR();
    const uint64_t now = p.timer->getHiResTime();

    if (lfr > 0) {
        // Time is measured only when a new run of ticks starts. While runFlag is 1, later calls
        // just work off ticksRemaining.
        if (p.runFlag == 0) {
            p.frameTimeNow = now;
            uint64_t d = elapsed(now, p.frameTimeLast);
            p.deltaTime = static_cast<float>(static_cast<double>(d) * 1e-9);
            if (d > kMaxFrameNanos) {
                p.deltaTime = 0.25f;
                d = kMaxFrameNanos;
            }
            p.logicAccumulator += d;
            // At 60 ticks per second the period is 16666666 ns. If 40 ms have passed, two ticks
            // are due and 6666668 ns stay in the accumulator for the next run; two calls return 0
            // and the third goes on to rendering.
            const uint64_t period = kNanosPerSecond / static_cast<uint64_t>(lfr);
            p.ticksRemaining = static_cast<int32_t>(p.logicAccumulator / period);
            p.logicAccumulator %= period;
        }
        if (p.ticksRemaining > 0) {
            --p.ticksRemaining;
            p.runFlag = 1;
            p.logicTick();
            return 0;
        }
    } else {
        // Without a fixed rate each step runs exactly one tick, and deltaTime is the full elapsed
        // time, without the 0.25 s cap.
        p.frameTimeNow = now;
        p.deltaTime = static_cast<float>(static_cast<double>(elapsed(now, p.frameTimeLast)) * 1e-9);
        p.logicTick();
    }

    {
        // The step ends as one that returned, also when a render callback throws through it: the
        // run of logic ticks is over and the frame's time taken.
        Internal::ScopeExit endStep([&p] {
            p.timer->update();
            p.runFlag = 0;
            // Taken from the start of the run, not from the clock now, so time spent in ticks and
            // drawing counts towards the next run.
            p.frameTimeLast = p.frameTimeNow;
        });
        bool due = true;
        if (rfr > 0) {
            p.renderTimeNow = now;
            p.renderAccumulator += elapsed(p.renderTimeNow, p.renderTimeLast);
            // Moved on even when no frame is due; otherwise the same interval would be added again
            // on the next step.
            p.renderTimeLast = p.renderTimeNow;
            const uint64_t period = kNanosPerSecond / static_cast<uint64_t>(rfr);
            if (p.renderAccumulator < period) {
                due = false;
            } else {
                // Caps the backlog at two periods. At 50 frames per second, 130 ms accumulated
                // draws one frame and keeps 40 ms instead of 110, so a stall is not followed by a
                // long burst of frames.
                p.renderAccumulator = SDL_min(p.renderAccumulator - period, 2 * period);
            }
        }
        if (due) {
            p.configMgr->renderCallback(p.runFlag);
            p.guiMgr->render();
            p.configMgr->render();
            p.timer->incRF();
            event->user.code = EC_RENDERED;
        }
    }
    // Event and fixed-rate tick calls return earlier, so this pause delays only the end of a step.
    if (p.configMgr->mtfriendly != 0) SDL_Delay(p.configMgr->mtfriendly);
    return lfr > 0 ? 1 : 0;
}

// Fraction of a tick left over by update, for drawing between two logic states: 6666668 ns at 60
// ticks per second gives about 0.4. The period must be the same integer division as in update. The
// result is cached until the rate or the accumulator changes.
float Main::getLogicTime() const {
    PIMPL& p = *pImpl;
    const int lfr = p.timer->getLFR();
    if (lfr <= 0) return 0.0f;
    if (lfr != p.logicTimeLFR || p.logicAccumulator != p.logicTimeAccumulator) {
        const double period = static_cast<double>(kNanosPerSecond / static_cast<uint64_t>(lfr));
        p.logicTime = static_cast<float>(static_cast<double>(p.logicAccumulator) / period);
        p.logicTimeLFR = lfr;
        p.logicTimeAccumulator = p.logicAccumulator;
    }
    return p.logicTime;
}

float Main::getDeltaTime() const { return pImpl->deltaTime; }

// Takes a keycode, which SDL maps to a scancode to index the state array. Before the first logic
// tick there is no array and every key reads as up.
int Main::getKeyState(unsigned int key) {
    if (!pImpl->keyState) return 0;
    SDL_Scancode code = SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(key), nullptr);
    if (code <= SDL_SCANCODE_UNKNOWN || code >= SDL_SCANCODE_COUNT) return 0;
    return pImpl->keyState[code] ? 1 : 0;
}

const char* Main::getKeyName(unsigned int key) { return SDL_GetKeyName(static_cast<SDL_Keycode>(key)); }

// Returns -1 when no window of this program has the focus, and -1791 when the focused window
// belongs to no known screen.
int Main::getKeyboardFocus() const {
    SDL_Window* window = SDL_GetKeyboardFocus();
    if (!window) return -1;
    Screen* screen = pImpl->configMgr->get(window);
    return screen ? screen->getID() : -1791;
}

const String& Main::getVersion() { return pImpl->version; }
const String& Main::getCopyright() { return pImpl->copyright; }

void Main::printVersion() {
    if (Log* log = defaultLog())
        log->msg(LL_INFO, "\n[Orvalith] Info: %s - %s - Compiled on %s %s\n", pImpl->version.c_str(),
                 pImpl->copyright.c_str(), __DATE__, __TIME__);
}

// Compares major * 100 + minor, so 2.1 becomes 201 and satisfies a request for 1.9, which is 109.
// The patch number plays no part.
bool Main::requireVersion(unsigned char major, unsigned char minor) {
    const int have = pImpl->major * 100 + pImpl->minor;
    const int want = major * 100 + minor;
    if (have >= want) return true;
    if (Log* log = defaultLog())
        log->msg(LL_ERROR, "\n[Orvalith] Error: found v%s and minimum v%d.%d is required.\n\n", kVersionNumber, major,
                 minor);
    return false;
}

// The argument is ignored. Prefix and indent are set on the shared default log, so both are undone
// before returning.
int Main::info(int) {
    Log* log = defaultLog();
    if (!log) return 0;
    log->msg(LL_INFO, "\n[Main Interface] Info:\n");
    log->setPrefix("|");
    log->pushIndent(2);
    log->msg(LL_INFO, "- %s\n", pImpl->version.c_str());
    log->popIndent();
    log->clearPrefix();
    log->msg(LL_INFO, "\n");
    return 1;
}

}  // namespace Orvalith
