#pragma once
#include <Orvalith/Main.h>

#include <cstdint>
#include <thread>

#include "core/ObjectModel.h"

namespace Orvalith {

class ArchiveMgr;
class XMLMgr;

class Main::PIMPL : public PIMPL_B {
public:
    PIMPL();
    // Builds the managers in start-up order; the facade is already reachable meanwhile.
    void createManagers();
    // Deletes the managers in shut-down order.
    ~PIMPL() override;

    uint8_t sdlInitialised = 0;
    // The application thread: the one that made the facade, the only one that may end it.
    std::thread::id thread = std::this_thread::get_id();
    ConfigMgr* configMgr = nullptr;
    LogMgr* logMgr = nullptr;
    Timer* timer = nullptr;
    ArchiveMgr* archiveMgr = nullptr;
    XMLMgr* xmlMgr = nullptr;
    Tool* tool = nullptr;
    AudioTrackMgr* audioTrackMgr = nullptr;
    ImageMgr* imageMgr = nullptr;
    CursorMgr* cursorMgr = nullptr;
    TileMgr* tileMgr = nullptr;
    SpriteMgr* spriteMgr = nullptr;
    FontMgr* fontMgr = nullptr;
    GFX* gfx = nullptr;
    Physics* physics = nullptr;
    GUIMgr* guiMgr = nullptr;
    SceneMgr* sceneMgr = nullptr;
    NetTCP* netTCP = nullptr;
    String version;
    String copyright;
    uint16_t major = 0, minor = 0, patch = 0;
    const bool* keyState = nullptr;

    // Frame loop.
    int32_t runFlag = 0;
    int32_t ticksRemaining = 0;
    uint64_t frameTimeNow = 0;
    uint64_t frameTimeLast = 0;
    float deltaTime = 0.0f;
    uint64_t logicAccumulator = 0;
    // getLogicTime's last answer and what it was computed from: every sprite drawn in a frame
    // asks, and the two divisions are paid once per frame instead.
    uint64_t logicTimeAccumulator = 0;
    int32_t logicTimeLFR = 0;
    float logicTime = 0.0f;
    uint64_t renderTimeNow = 0;
    uint64_t renderTimeLast = 0;
    uint64_t renderAccumulator = 0;

    void logicTick();

    // The intro's lengths in milliseconds: the logo's fade-in, the most it is held, the fade-out.
    struct IntroTimes {
        int fadeIn = 2000;
        int hold = 5000;
        int fadeOut = 1000;
    } introTimes;
};

}  // namespace Orvalith
