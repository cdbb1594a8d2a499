/*
 * Counts render and logic frames and turns them into rates against the SDL clock. init() starts
 * the run, incRF() and incLF() count, and update() reads the clock and refreshes averages and
 * last-second counts on two separate intervals. Most getters return what the last update() left,
 * while getTicksNow() and getHiResTime() read a clock themselves. The preferred rates are only
 * stored and reported here; nothing in this code waits to hold them.
 */
#include "core/TimerPrivate.h"

#include <Orvalith/Log.h>

#include <SDL3/SDL.h>

#include <algorithm>

namespace Orvalith {

Timer::Timer() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for Timer allocation.");
}

// The summary needs the benches, so it runs before pImpl is deleted. Passing 0 to info() includes
// the details of each bench still open.
Timer::~Timer() {
    int benches = pImpl->benchCount();
    if (benches > 0) {
        if (Log* log = defaultLog()) {
            log->msg(LL_WARNING, "\n[Timer] Warning: your application has left %d microbenchmarks opened.\n", benches);
            if (log->getLogLevel() > LL_INFO) info(0);
        }
    }
    delete pImpl;
}

bool Timer::init(eTimerState state) {
    PIMPL& p = *pImpl;
    // Keeping the rates works only as a restart of a running timer; the other path clears them,
    // which means unlimited.
    if (state == TS_KEEP_RATES) {
        if (!p.running) return false;
    } else {
        p.preferredRFR = 0;
        p.preferredLFR = 0;
    }
    p.renderFrames = p.logicFrames = 0;
    p.currentRFR = p.currentLFR = 0;
    p.averageRFR = p.averageLFR = 0.0f;
    p.renderThisSecond = p.logicThisSecond = 0;
    // Zero marks let the first update() refresh the averages once the SDL clock is past 250 ms,
    // and the last-second counts once it is past 1000 ms.
    p.secondMark = p.averageMark = 0;
    p.startTicks = SDL_GetTicks();
    p.counterStart = SDL_GetPerformanceCounter();
    // One tick ahead of the start, so getTicks() gives 1 rather than 0 before the first update().
    p.updateTicks = p.startTicks + 1;
    // Set last: on a first start, a thread that sees the flag in getTicksNow() also sees the start
    // ticks.
    p.running = 1;
    return true;
}

bool Timer::setRate(unsigned short rfr, unsigned short lfr) {
    PIMPL& p = *pImpl;
    if (!p.running) return false;
    // Requests above the caps are lowered silently, so 800 becomes 500; 0 passes through as
    // unlimited.
    p.preferredRFR = std::min<unsigned short>(rfr, 500);
    p.preferredLFR = std::min<unsigned short>(lfr, 20000);
    // The measured values start out as the preferred ones until update() replaces them.
    p.currentRFR = p.preferredRFR;
    p.currentLFR = p.preferredLFR;
    p.averageRFR = static_cast<float>(p.preferredRFR);
    p.averageLFR = static_cast<float>(p.preferredLFR);
    return true;
}

int Timer::getRFR() const { return pImpl->running ? pImpl->preferredRFR : -1; }
int Timer::getLFR() const { return pImpl->running ? pImpl->preferredLFR : -1; }

int Timer::incRF() {
    if (!pImpl->running) return -1;
    ++pImpl->renderFrames;
    ++pImpl->renderThisSecond;
    return 0;
}

int Timer::incLF() {
    if (!pImpl->running) return -1;
    ++pImpl->logicFrames;
    ++pImpl->logicThisSecond;
    return 0;
}

int Timer::update() {
    PIMPL& p = *pImpl;
    if (!p.running) {
        if (!p.warned) {
            if (Log* log = defaultLog()) log->msg(LL_WARNING, "[Timer] Warning: Timer is not initialized.\n");
            p.warned = 1;
        }
        return -1;
    }
    uint64_t now = SDL_GetTicks();
    p.updateTicks = now;
    // Averages cover the whole run since init(), not the last interval: 300 frames after 5000 ms
    // give 60.
    if (now > p.averageMark + 250) {
        p.averageMark = now;
        uint64_t t = now - p.startTicks;
        if (t == 0) t = 1;
        p.time = static_cast<float>(t) / 1000.0f;
        p.averageRFR = static_cast<float>(p.renderFrames) / p.time;
        p.averageLFR = static_cast<float>(p.logicFrames) / p.time;
    }
    // The count since the previous mark is published unscaled, and the strict comparison puts at
    // least 1001 ms between two marks.
    if (now > p.secondMark + 1000) {
        p.secondMark = now;
        p.currentRFR = p.renderThisSecond;
        p.currentLFR = p.logicThisSecond;
        p.renderThisSecond = p.logicThisSecond = 0;
    }
    return 0;
}

int Timer::getCurrentRFR() const { return pImpl->running ? static_cast<int>(pImpl->currentRFR) : 0; }
int Timer::getCurrentLFR() const { return pImpl->running ? static_cast<int>(pImpl->currentLFR) : 0; }
float Timer::getAverageRFR() const { return pImpl->running ? pImpl->averageRFR : -1.0f; }
float Timer::getAverageLFR() const { return pImpl->running ? pImpl->averageLFR : -1.0f; }
unsigned int Timer::getRenderFrames() const { return pImpl->running ? pImpl->renderFrames : 0; }
unsigned int Timer::getLogicFrames() const { return pImpl->running ? pImpl->logicFrames : 0; }

// Elapsed seconds as of the last update(), so the value stays the same within a frame; the minimum
// is 0.001.
float Timer::getTime() const {
    if (!pImpl->running) return -1.0f;
    uint64_t d = pImpl->updateTicks - pImpl->startTicks;
    if (d == 0) d = 1;
    return static_cast<float>(d) / 1000.0f;
}

uint64_t Timer::getTicks() const { return pImpl->running ? pImpl->updateTicks - pImpl->startTicks : 0; }

uint64_t Timer::getTicksNow() const {
    if (!pImpl->running.load(std::memory_order_acquire)) return 0;
    // The start first: read after the clock, a restart in between would put it past now.
    const uint64_t start = pImpl->startTicks.load(std::memory_order_relaxed);
    const uint64_t now = SDL_GetTicks();
    return now > start ? now - start : 0;
}

uint64_t Timer::getHiResTime() const {
    if (!pImpl->running) return 0;
    const uint64_t frequency = SDL_GetPerformanceFrequency();
    // At 10000000 counts per second, 25000000 counts split into 2 whole seconds and a remainder of
    // 5000000, which gives 2000000000 + 500000000 ns.
    const uint64_t counter = SDL_GetPerformanceCounter() - pImpl->counterStart;
    // Whole seconds and the remainder apart, so no product overflows however long the run.
    return (counter / frequency) * 1000000000ull + (counter % frequency) * 1000000000ull / frequency;
}

// Returns 0 without a default log, otherwise 1. An argument of -1 leaves out the bench details.
// The prefix and indent set here belong to the shared log, so they must be undone before
// returning.
int Timer::info(int arg) {
    Log* log = defaultLog();
    if (!log) return 0;
    const PIMPL& p = *pImpl;
    log->msg(LL_INFO, "\n[Timer Interface] Info:\n");
    log->setPrefix("|");
    log->pushIndent(2);
    if (p.running) {
        log->msg(LL_INFO, "- Execution time: %.2fs (%llu ticks)\n", static_cast<double>(getTime()),
                 static_cast<unsigned long long>(p.updateTicks - p.startTicks));
        log->msg(LL_INFO, "- Total Logic Frames: %d - Total Render Frames: %d\n", static_cast<int>(p.logicFrames),
                 static_cast<int>(p.renderFrames));
        if (p.preferredLFR != 0)
            log->msg(LL_INFO, "- Logic Frame Rate: Preferred %d - Last second %d - Average %.2f\n", p.preferredLFR,
                     static_cast<int>(p.currentLFR), static_cast<double>(p.averageLFR));
        else
            log->msg(LL_INFO, "- Logic Frame Rate: Unlimited - Last second %d - Average %.2f\n",
                     static_cast<int>(p.currentLFR), static_cast<double>(p.averageLFR));
        if (p.preferredRFR != 0)
            log->msg(LL_INFO, "- Render Frame Rate: Preferred %d - Last second %d - Average %.2f\n", p.preferredRFR,
                     static_cast<int>(p.currentRFR), static_cast<double>(p.averageRFR));
        else
            log->msg(LL_INFO, "- Render Frame Rate: Unlimited - Last second %d - Average %.2f\n",
                     static_cast<int>(p.currentRFR), static_cast<double>(p.averageRFR));
        log->msg(LL_INFO, "- Microbenchmarks: %d\n", p.benchCount());
        if (arg != -1) p.benchDump();
    } else {
        log->msg(LL_INFO, "- Timer is not initialized.\n");
    }
    log->popIndent();
    log->clearPrefix();
    log->msg(LL_INFO, "\n");
    return 1;
}

}  // namespace Orvalith
