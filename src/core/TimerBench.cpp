// The microbenchmark registry of the timer: benches, their runs and the statistics over them.
#include "core/TimerPrivate.h"

#include <Orvalith/Log.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Orvalith {

namespace {

// Compensated summation: benches may hold millions of samples of very different sizes.
class KahanSum {
public:
    // The carry holds what rounding added or lost, and the next sample corrects for it. With sum
    // at 1e16, adding 1 leaves the sum unchanged and the carry at -1; adding 1 again then adds 2
    // and reaches 1e16 + 2. Compiler options that allow reordering of floating-point math can
    // cancel the carry away.
    void add(double x) {
        const double y = x - carry;
        const double t = sum + y;
        carry = (t - sum) - y;
        sum = t;
    }
    double value() const { return sum; }

private:
    double sum = 0.0;
    double carry = 0.0;
};

String formatted(const char* format, double value) {
    char small[64];
    // snprintf returns the full length without the terminator even when it cuts the text. "%.6f"
    // of 1e100 needs 108 characters, so it takes the second pass below.
    const int n = std::snprintf(small, sizeof small, format, value);
    if (n < 0) return String();
    if (static_cast<size_t>(n) < sizeof small) return String(small, static_cast<size_t>(n));
    // Fixed notation of a huge value needs more room than any usual number.
    String text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, value);
    // Drops the extra character that made room for the terminator.
    text.resize(static_cast<size_t>(n));
    return text;
}

}  // namespace

// The map of benches owns them; the map of names holds only ids.
Timer::PIMPL::~PIMPL() {
    for (auto& entry : benches) delete entry.second;
}

// Returns false and leaves the statistics alone when there are no runs. Sorting happens in place,
// so the order of the runs is lost, but later runs can still be appended and are sorted in by the
// next call.
bool Timer::PIMPL::Bench::calculateStats() {
    if (samples.empty()) return false;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    stats.count = n;
    stats.min = samples.front();
    stats.max = samples.back();
    stats.range = stats.max - stats.min;
    // A single run has no spread, and the n - 1 below would divide by zero.
    if (n == 1) {
        stats.mean = stats.median = samples.front();
        stats.variance = stats.stddev = 0.0;
        return true;
    }
    KahanSum sum;
    for (double x : samples) sum.add(x);
    stats.mean = sum.value() / static_cast<double>(n);
    // With an even count the two middle samples are averaged: 1, 2, 4, 9 give 3.
    stats.median = (n % 2 == 1) ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
    KahanSum squares;
    for (double x : samples) squares.add((x - stats.mean) * (x - stats.mean));
    // Divides by n - 1, the sample variance: for 1, 2, 4, 9 the mean is 4, the squares add up to
    // 38 and the variance is 38 / 3, about 12.67.
    stats.variance = squares.value() / static_cast<double>(n - 1);
    stats.stddev = std::sqrt(stats.variance);
    return true;
}

// The result stays owned by the registry and dangles once benchClose() removes the bench.
Timer::PIMPL::Bench* Timer::PIMPL::getBench(int id) const {
    auto it = benches.find(id);
    return it == benches.end() ? nullptr : it->second;
}

int Timer::PIMPL::benchCount() const { return static_cast<int>(benches.size()); }

void Timer::PIMPL::benchDump() const {
    Log* log = defaultLog();
    if (!log) return;
    for (const auto& entry : benches) {
        log->msg(LL_INFO, "\n");
        log->pushIndent(2);
        benchInfo(entry.first);
        log->popIndent();
    }
}

String Timer::PIMPL::formatMetricValue(double value, eBenchMetric metric) {
    // Throughput is shortened with a suffix that comes before the unit, so 1500000 becomes "1.50
    // M"; latency keeps six decimals.
    if (metric == BM_THROUGHPUT) {
        if (value >= 1000000.0) return formatted("%.2f M", value / 1000000.0);
        if (value >= 1000.0) return formatted("%.2f K", value / 1000.0);
        return formatted("%.2f", value);
    }
    return formatted("%.6f", value);
}

// Builds a script array literal for the report. "%g" keeps six significant digits, so 1234567 is
// written as 1.23457e+06; no values give "[]".
String Timer::PIMPL::formatValueArray(const Vector<double>& values) {
    String text = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ", ";
        text += formatted("%g", values[i]);
    }
    text += "]";
    return text;
}

bool Timer::PIMPL::benchInfo(int id) const {
    Bench* bench = getBench(id);
    if (!bench) return false;
    // Statistics computed once are kept: later runs show only after benchStats.
    if (bench->stats.count == 0) bench->calculateStats();
    // Without a log the result is still true, since it tells whether the id exists.
    Log* log = defaultLog();
    if (!log) return true;
    const Stats& s = bench->stats;
    const char* unit = bench->unit.c_str();
    auto value = [bench](double v) { return formatMetricValue(v, bench->metric); };
    log->msg(LL_INFO, "- Bench id %#3x '%s' with %llu runs:\n", static_cast<unsigned>(id), bench->name.c_str(),
             static_cast<unsigned long long>(s.count));
    log->pushIndent(2);
    log->msg(LL_INFO, "Average %s %s - Fastest %s %s - Slowest %s %s\n", value(s.mean).c_str(), unit,
             value(s.min).c_str(), unit, value(s.max).c_str(), unit);
    log->msg(LL_INFO, "Median %s %s - Range %s %s - StdDev %s %s - Variance %s %s\n", value(s.median).c_str(), unit,
             value(s.range).c_str(), unit, value(s.stddev).c_str(), unit, value(s.variance).c_str(), unit);
    log->popIndent();
    return true;
}

int Timer::benchCreate(const String& name, int reserve, const String& unit, eBenchMetric metric) {
    PIMPL& p = *pImpl;
    // A name identifies one bench: creating it again returns the existing id and ignores the new
    // reserve, unit and metric.
    auto known = p.benchIds.find(name);
    if (known != p.benchIds.end()) return known->second;
    PIMPL::Bench* bench = new (std::nothrow) PIMPL::Bench();
    if (!bench) Internal::fatalError("Out of memory for Bench allocation.");
    bench->name = name;
    bench->unit = unit;
    bench->metric = metric;
    if (reserve > 0) bench->samples.reserve(static_cast<size_t>(reserve));
    // Closing a bench does not give its number back, so an old id finds nothing rather than a
    // newer bench.
    const int id = p.nextBenchId++;
    p.benches.emplace(id, bench);
    p.benchIds.emplace(name, id);
    return id;
}

bool Timer::benchStart(int id) {
    PIMPL::Bench* bench = pImpl->getBench(id);
    if (!bench) return false;
    // Starting again before a stop discards the earlier start and records no run.
    bench->start = SDL_GetPerformanceCounter();
    return true;
}

bool Timer::benchStop(int id, unsigned long ops) {
    // The counter first, so the lookup is not part of the run.
    const uint64_t now = SDL_GetPerformanceCounter();
    PIMPL::Bench* bench = pImpl->getBench(id);
    // A start of 0 means no open run, so a stop without a start, or a second stop, adds no sample.
    if (!bench || bench->start == 0) return false;
    const double ms =
        static_cast<double>(now - bench->start) / static_cast<double>(SDL_GetPerformanceFrequency()) * 1000.0;
    bench->start = 0;
    double sample = ms;
    // Operations per second: 500 in 2 ms give 250000. The floor of one microsecond avoids dividing
    // by zero on very short runs. Latency benches ignore ops.
    if (bench->metric == BM_THROUGHPUT) sample = static_cast<double>(ops) / std::max(ms / 1000.0, 0.000001);
    bench->samples.push_back(sample);
    return true;
}

bool Timer::benchStats(int id, Stats& stats) {
    PIMPL::Bench* bench = pImpl->getBench(id);
    // Computes anew on each call, so runs added since the last statistics are included.
    if (!bench || !bench->calculateStats()) return false;
    stats = bench->stats;
    return true;
}

bool Timer::benchClose(int id) {
    PIMPL& p = *pImpl;
    if (id == -1) {
        for (auto& entry : p.benches) delete entry.second;
        p.benches.clear();
        p.benchIds.clear();
        return true;
    }
    auto it = p.benches.find(id);
    if (it == p.benches.end()) return false;
    // The name is read from the bench, so this has to come before the delete.
    p.benchIds.erase(it->second->name);
    delete it->second;
    p.benches.erase(it);
    return true;
}

bool Timer::benchInfo(int id) { return pImpl->benchInfo(id); }

}  // namespace Orvalith
