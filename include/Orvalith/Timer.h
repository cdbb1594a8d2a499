#pragma once
// The kit's time base: counts time from Timer::init, keeps the preferred logic and render rates
// that pace Main::update, counts frames and derives the rates actually reached.

#include <Orvalith/Object.h>

#include <cstdint>

namespace Orvalith {

enum eTimerState : int {
    TS_RESET = 0,      // restart and clear the preferred rates
    TS_KEEP_RATES = 1  // restart a running timer keeping its rates
};

class ORV_API Timer final : public Base {
public:
    class PIMPL;

    Timer();
    ~Timer();

    // TS_KEEP_RATES fails (false) on a timer that never ran; any other state clears the rates.
    // Restarts the counts and the clock; benchmarks are kept.
    bool init(eTimerState state = TS_RESET);
    // rfr at most 500, lfr at most 20000, 0 meaning unlimited; false before init.
    bool setRate(unsigned short rfr, unsigned short lfr);
    // Preferred rates; -1 before init.
    int getRFR() const;
    int getLFR() const;

    // Frame counting for the main loop: 0, or -1 before init.
    int incRF();
    int incLF();
    // Refreshes the averages (at most every 250 ms) and the per-second rates; 0, or -1 before
    // init (warning once).
    int update();

    int getCurrentRFR() const;
    int getCurrentLFR() const;
    float getAverageRFR() const;  // -1.0 before init
    float getAverageLFR() const;
    unsigned int getRenderFrames() const;
    unsigned int getLogicFrames() const;
    // Seconds up to the last update (a difference of 0 counts as 1 ms); -1.0 before init.
    float getTime() const;
    // Milliseconds up to the last update; 0 before init.
    uint64_t getTicks() const;
    // Milliseconds since init, now; 0 before init.
    uint64_t getTicksNow() const;
    // Nanoseconds since init from the performance counter; 0 before init.
    uint64_t getHiResTime() const;

    int info(int arg) override;

    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
