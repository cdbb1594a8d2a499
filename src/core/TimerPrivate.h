#pragma once
#include <Orvalith/Timer.h>

#include "core/ObjectModel.h"

#include <atomic>

namespace Orvalith {

class Timer::PIMPL : public PIMPL_B {
public:
    // One microbenchmark: its runs and the statistics last computed over them.
    class Bench : public CMemAllocator {
    public:
        String name;
        uint64_t start = 0;  // performance counter of the pending run; 0 when none is pending
        Vector<double> samples;
        Stats stats;
        String unit = "ms";
        eBenchMetric metric = BM_LATENCY;

        // Sorts the samples and fills stats; false (stats untouched) without samples.
        bool calculateStats();
    };

    ~PIMPL() override;

    // Log lines stamp themselves with getTicksNow on any thread, so what it reads is atomic.
    std::atomic<uint8_t> running{0};
    uint8_t warned = 0;
    uint64_t updateTicks = 0;
    std::atomic<uint64_t> startTicks{0};
    uint64_t counterStart = 0;
    uint32_t renderFrames = 0;
    uint32_t logicFrames = 0;
    uint16_t preferredRFR = 0;
    uint16_t preferredLFR = 0;
    uint32_t currentRFR = 0;
    uint32_t currentLFR = 0;
    float averageRFR = 0.0f;
    float averageLFR = 0.0f;
    float time = 0.0f;
    uint32_t renderThisSecond = 0;
    uint32_t logicThisSecond = 0;
    uint64_t secondMark = 0;
    uint64_t averageMark = 0;

    // The benchmark registry; ids come from nextBenchId, are never reused, names are unique.
    // Ordered by id so that dumps list benches in creation order.
    Map<int, Bench*> benches;
    Map<String, int> benchIds;
    int32_t nextBenchId = 1;

    Bench* getBench(int id) const;
    // Number of registered microbenchmarks, for the state dump.
    int benchCount() const;
    // Writes each benchmark's dump (arg != -1) indented under the timer's.
    void benchDump() const;
    // Timer::benchInfo: the statistics of one bench on the default log; false for an unknown id.
    bool benchInfo(int id) const;

    // "%.2f M" / "%.2f K" / "%.2f" for throughput, six decimals for latency.
    static String formatMetricValue(double value, eBenchMetric metric);
    // Adds the ".worst" style rule after the ".best" one when a report template lacks it.
    static void ensureWorstRule(String& page);
    // "[a, b, c]" with six significant digits per value; "[]" when empty.
    static String formatValueArray(const Vector<double>& values);
};

}  // namespace Orvalith
