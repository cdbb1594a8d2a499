#pragma once
// The kit's time base: counts time from Timer::init, keeps the preferred logic and render rates
// that pace Main::update, counts frames and derives the rates actually reached. It also hosts
// named microbenchmarks: runs bracketed by benchStart/benchStop, statistics over every run and an
// HTML report comparing benches.
//
// Thread-safety: getTicksNow from any thread (log lines are stamped with it); every other call from
// the application thread.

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

    // What one run of a bench records.
    enum eBenchMetric : int {
        BM_LATENCY = 0,    // the run's duration in milliseconds; lower is better
        BM_THROUGHPUT = 1  // operations per second; higher is better
    };

    // Statistics over every recorded run of a bench (all zero until computed).
    struct Stats {
        double min = 0.0;
        double max = 0.0;
        double range = 0.0;     // max - min
        double mean = 0.0;
        double median = 0.0;
        double variance = 0.0;  // sample variance (divided by count - 1)
        double stddev = 0.0;
        uint64_t count = 0;     // number of samples
    };

    Timer();
    ~Timer();

    // TS_KEEP_RATES fails (false) on a timer that never ran; any other state clears the rates.
    // Restarts the counts and the clock; benchmarks are kept.
    bool init(eTimerState state = TS_RESET);
    // The preferred render (rfr) and logic (lfr) rates in frames per second, 0 meaning unlimited;
    // rfr above 500 is taken as 500, lfr above 20000 as 20000. The current and average rates
    // start at the new values. False, nothing changed, before init.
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

    // Frames counted in the last completed second (the preferred rate until a second is counted;
    // the first update after init counts the frames since init); 0 before init.
    int getCurrentRFR() const;
    int getCurrentLFR() const;
    float getAverageRFR() const;  // -1.0 before init
    float getAverageLFR() const;
    // Frames counted since init; 0 before init.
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

    // ---- Microbenchmarks -------------------------------------------------------------------------
    // Benches are identified by ids counting up from 1, never reused, and by unique names.

    // The id of the bench of that name: an existing one is returned unchanged (its unit and metric
    // kept), otherwise a new one is made with room for reserve samples (none when 0 or less). Never
    // fails.
    int benchCreate(const String& name, int reserve, const String& unit, eBenchMetric metric);
    // Starts a run (restarting a pending one); false for an unknown id.
    bool benchStart(int id);
    // Ends the pending run and records its sample: the duration in ms (latency) or ops per second,
    // the duration counted as at least 1 microsecond (throughput). False for an unknown id or when
    // no run is pending; nothing is recorded then.
    bool benchStop(int id, unsigned long ops);
    // Computes the statistics (sorting the samples) and copies them into stats; false, with stats
    // untouched, for an unknown id or a bench without samples.
    bool benchStats(int id, Stats& stats);
    // Deletes one bench, or every bench with -1 (always true); false for an unknown id.
    bool benchClose(int id);
    // Writes the bench's statistics to the default log, computing them only when never computed
    // before; false for an unknown id.
    bool benchInfo(int id);
    // Writes "Microbench_<title>_<YYYYmmdd_HHMMSS>.html" into the working directory, comparing the
    // benches of ids against the first valid one (whose unit and metric hold for the report).
    // Unknown ids are skipped with a warning. False when ids is empty, none is valid or the file
    // cannot be created. Names, title and unit are escaped for the page and its script.
    bool benchInfoEx(const Vector<int>& ids, const String& title);
    bool benchInfoEx(int id, const String& title);

    // Writes the timer's state to the default log, and with arg other than -1 every bench's
    // statistics; 1 (0 without a default log).
    int info(int arg) override;

    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
