// Named microbenchmarks on the timer: registry, runs, statistics and their log dump.
#include "support/TestSupport.h"

#include <SDL3/SDL.h>

#include <cmath>

#include "core/TimerPrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

// The tests drive the public timer calls and look at the result through the private bench objects,
// which hold the samples, the start mark and the computed statistics.
class TimerBench : public KitTest {
protected:
    Timer* timer() { return kit->ITimer(); }
    // Gives null for an id that was closed, so tests use it to prove that a bench is gone as well
    // as to reach its fields.
    Timer::PIMPL::Bench* bench(int id) { return timer()->impl()->getBench(id); }
    // Runs are timed by the performance counter; tests that need known values set samples directly.
    int benchWith(const char* name, std::initializer_list<double> samples,
                  Timer::eBenchMetric metric = Timer::BM_LATENCY, const char* unit = "ms") {
        int id = timer()->benchCreate(name, 0, unit, metric);
        for (double s : samples) bench(id)->samples.push_back(s);
        return id;
    }
};

// Creating a bench under a name in use returns the existing id and ignores the other arguments.
// Closing frees the name but not the number.
TEST_F(TimerBench, IdsCountUpAreNeverReusedAndNamesAreUnique) {
    Timer* t = timer();
    EXPECT_EQ(t->benchCreate("a", 16, "us", Timer::BM_LATENCY), 1);
    EXPECT_EQ(t->benchCreate("a", 0, "ops/s", Timer::BM_THROUGHPUT), 1);
    // Still the unit and metric of the first call; the second one asked for "ops/s" and
    // throughput.
    EXPECT_EQ(bench(1)->unit, "us");
    EXPECT_EQ(bench(1)->metric, Timer::BM_LATENCY);
    // The expected run count just reserves room, and the capacity may be larger than asked for.
    EXPECT_GE(bench(1)->samples.capacity(), 16u);
    // A negative run count and an empty unit are both accepted.
    EXPECT_EQ(t->benchCreate("b", -3, "", Timer::BM_THROUGHPUT), 2);
    EXPECT_EQ(bench(2)->unit, "");
    EXPECT_TRUE(t->benchClose(1));
    EXPECT_FALSE(t->benchClose(1));
    EXPECT_EQ(bench(1), nullptr);
    EXPECT_EQ(t->benchCreate("a", 0, "ms", Timer::BM_LATENCY), 3);  // the name is free again, the id is not
    // An id of -1 closes every bench, and succeeds even when none is open.
    EXPECT_TRUE(t->benchClose(-1));
    EXPECT_TRUE(t->benchClose(-1));
    EXPECT_EQ(t->impl()->benchCount(), 0);
    // Closing everything doesn't restart the numbering: 1, 2 and 3 were given out, so 4 follows.
    EXPECT_EQ(t->benchCreate("b", 0, "ms", Timer::BM_LATENCY), 4);
}

// A stop without a start fails and adds no sample. A successful stop uses up the pending run, so a
// second stop fails as well.
TEST_F(TimerBench, StopNeedsAPendingRun) {
    Timer* t = timer();
    int id = t->benchCreate("run", 0, "ms", Timer::BM_LATENCY);
    EXPECT_FALSE(t->benchStop(id, 1));
    EXPECT_FALSE(t->benchStart(99));
    EXPECT_FALSE(t->benchStop(99, 1));
    ASSERT_TRUE(t->benchStart(id));
    EXPECT_TRUE(t->benchStop(id, 1));
    EXPECT_FALSE(t->benchStop(id, 1));
    ASSERT_EQ(bench(id)->samples.size(), 1u);
    // An empty run may take less than one counter step, so zero is allowed.
    EXPECT_GE(bench(id)->samples[0], 0.0);
    // Stopping clears the start mark, which is what makes the bench count as not running.
    EXPECT_EQ(bench(id)->start, 0u);
}

// A latency sample is the elapsed time in milliseconds and ignores the operation count of 123. A
// throughput sample is operations per second: 50000 / 0.2 s = 250000.
TEST_F(TimerBench, SamplesAreMillisecondsOrOperationsPerSecond) {
    Timer* t = timer();
    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    int latency = t->benchCreate("latency", 0, "ms", Timer::BM_LATENCY);
    int throughput = t->benchCreate("throughput", 0, "ops/s", Timer::BM_THROUGHPUT);
    // Runs that began 200 ms ago: the few microseconds until the stop barely move the samples.
    const uint64_t ago = static_cast<uint64_t>(0.2 * frequency);
    // Setting the mark by hand is enough to make a run pending, so the test needs no real wait of
    // 200 ms.
    bench(latency)->start = SDL_GetPerformanceCounter() - ago;
    ASSERT_TRUE(t->benchStop(latency, 123));
    bench(throughput)->start = SDL_GetPerformanceCounter() - ago;
    ASSERT_TRUE(t->benchStop(throughput, 50000));
    EXPECT_GE(bench(latency)->samples.at(0), 200.0);
    // The 20 ms of slack covers a slow or interrupted machine.
    EXPECT_LT(bench(latency)->samples.at(0), 220.0);
    // The bounds swap sides here, because a longer run lowers the rate: 220 ms would give about
    // 227273 operations per second.
    EXPECT_LE(bench(throughput)->samples.at(0), 250000.0);
    EXPECT_GT(bench(throughput)->samples.at(0), 250000.0 * 200.0 / 220.0);
}

// The variance divides by n - 1: for 1, 2, 3, 10 the mean is 4 and the squared distances 9 + 4 + 1
// + 36 = 50 are divided by 3. An even count takes the mean of the two middle values, here 2.5, and
// a single sample gets a variance of 0 instead of a division by zero.
TEST_F(TimerBench, StatisticsOfKnownSamples) {
    const struct {
        const char* label;
        std::initializer_list<double> samples;
        Timer::Stats want;
    } cases[] = {
        {"odd count", {3, 1, 2}, {1, 3, 2, 2, 2, 1, 1, 3}},
        {"even count", {1, 2, 3, 10}, {1, 10, 9, 4, 2.5, 50.0 / 3.0, std::sqrt(50.0 / 3.0), 4}},
        {"one sample", {5}, {5, 5, 0, 5, 5, 0, 0, 1}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The names have to differ, since a repeated one would return the earlier bench and mix
        // its samples with the new ones.
        int id = benchWith(("b" + std::to_string(n++)).c_str(), c.samples);
        Timer::Stats s;
        ASSERT_TRUE(timer()->benchStats(id, s));
        EXPECT_DOUBLE_EQ(s.min, c.want.min);
        EXPECT_DOUBLE_EQ(s.max, c.want.max);
        EXPECT_DOUBLE_EQ(s.range, c.want.range);
        EXPECT_DOUBLE_EQ(s.mean, c.want.mean);
        EXPECT_DOUBLE_EQ(s.median, c.want.median);
        EXPECT_DOUBLE_EQ(s.variance, c.want.variance);
        EXPECT_DOUBLE_EQ(s.stddev, c.want.stddev);
        EXPECT_EQ(s.count, c.want.count);
        // Computing the statistics sorts the bench's own samples in place, so the order of the
        // runs is lost afterwards.
        EXPECT_TRUE(std::is_sorted(bench(id)->samples.begin(), bench(id)->samples.end()));
    }
}

TEST_F(TimerBench, MeanSurvivesCancellation) {
    // Plain summation loses every 1 against 1e16 and ends at 0.
    Vector<double> samples{-1e16, 1e16};
    for (int i = 0; i < 1000; ++i) samples.push_back(1.0);
    int id = timer()->benchCreate("cancel", 0, "ms", Timer::BM_LATENCY);
    bench(id)->samples = samples;
    Timer::Stats s;
    ASSERT_TRUE(timer()->benchStats(id, s));
    // Doubles near 1e16 are 2 apart, so adding a single 1 to -1e16 rounds straight back. The true
    // sum is 1000 over 1002 samples, which needs a sum that carries the lost parts along.
    EXPECT_DOUBLE_EQ(s.mean, 1000.0 / 1002.0);
    // Sorted, the two middle samples of the 1002 are both 1, between the two extremes.
    EXPECT_DOUBLE_EQ(s.median, 1.0);
}

// Both a bench without samples and an unknown id are refused, and the caller's structure keeps its
// old values.
TEST_F(TimerBench, StatsOfNothingAreRefused) {
    int id = timer()->benchCreate("empty", 0, "ms", Timer::BM_LATENCY);
    Timer::Stats s;
    s.mean = 42.0;
    s.count = 7;
    EXPECT_FALSE(timer()->benchStats(id, s));
    EXPECT_FALSE(timer()->benchStats(id + 1, s));
    EXPECT_EQ(s.mean, 42.0);
    EXPECT_EQ(s.count, 7u);
}

// Throughput gets a K or M suffix with two decimals, starting at exactly 1000, while latency is
// written with six decimals and no suffix.
TEST_F(TimerBench, MetricValuesAndArraysAsText) {
    const struct {
        double value;
        Timer::eBenchMetric metric;
        const char* text;
    } cases[] = {
        {250000.0, Timer::BM_THROUGHPUT, "250.00 K"}, {2.5e6, Timer::BM_THROUGHPUT, "2.50 M"},
        {999.0, Timer::BM_THROUGHPUT, "999.00"},      {1000.0, Timer::BM_THROUGHPUT, "1.00 K"},
        {2.0, Timer::BM_LATENCY, "2.000000"},         {1e300, Timer::BM_LATENCY, nullptr},
    };
    for (const auto& c : cases) {
        String text = Timer::PIMPL::formatMetricValue(c.value, c.metric);
        // A null text marks the row where just the length is checked: 1e300 has 301 digits before
        // the point, then the point and six decimals.
        if (c.text)
            EXPECT_EQ(text, c.text);
        else
            EXPECT_EQ(text.size(), 301u + 7u) << "fixed notation of 1e300 is cut";
    }
    EXPECT_EQ(Timer::PIMPL::formatValueArray({}), "[]");
    // Array values have six significant digits, so 0.1234567 is rounded and a million switches to
    // exponent form.
    EXPECT_EQ(Timer::PIMPL::formatValueArray({1.0, 2.5, 1e6, 0.1234567}), "[1, 2.5, 1e+06, 0.123457]");
}

// The first print computes the statistics and later prints reuse them.
TEST_F(TimerBench, InfoPrintsTheStatisticsComputedFirst) {
    int latency = benchWith("parse", {3, 1, 2});
    int throughput = benchWith("copy", {250000}, Timer::BM_THROUGHPUT, "ops/s");
    EXPECT_TRUE(timer()->benchInfo(latency));
    EXPECT_TRUE(timer()->benchInfo(throughput));
    EXPECT_FALSE(timer()->benchInfo(99));
    bench(latency)->samples.push_back(100.0);  // not looked at: the statistics are already computed
    EXPECT_TRUE(timer()->benchInfo(latency));
    const std::string text = logText();
    const std::string parse =
        "- Bench id 0x1 'parse' with 3 runs:\n"
        "  Average 2.000000 ms - Fastest 1.000000 ms - Slowest 3.000000 ms\n"
        "  Median 2.000000 ms - Range 2.000000 ms - StdDev 1.000000 ms - Variance 1.000000 ms\n";
    // Had the added 100 been counted, the second print would show 4 runs and an average of 26.5,
    // and this text would occur once.
    EXPECT_EQ(OrvalithTest::countOf(text, parse), 2u) << text;
    EXPECT_NE(text.find("- Bench id 0x2 'copy' with 1 runs:\n"
                        "  Average 250.00 K ops/s - Fastest 250.00 K ops/s - Slowest 250.00 K ops/s\n"),
              std::string::npos)
        << text;
}

TEST_F(TimerBench, InfoPrintsTheWholeRunCount) {
    int id = benchWith("many", {1});
    Timer::Stats s;
    ASSERT_TRUE(timer()->benchStats(id, s));
    // Overwriting the count works because benchStats has already computed the statistics, and
    // benchInfo prints the stored values. Cut to 32 bits, the number would show as 705032704.
    bench(id)->stats.count = 5000000000ull;  // beyond 32 bits
    EXPECT_TRUE(timer()->benchInfo(id));
    EXPECT_NE(logText().find("- Bench id 0x1 'many' with 5000000000 runs:\n"), std::string::npos) << logText();
}

// Printing a bench without runs succeeds with zeros, whereas benchStats returns false for it.
TEST_F(TimerBench, EmptyBenchPrintsZeros) {
    int id = timer()->benchCreate("idle", 0, "ms", Timer::BM_LATENCY);
    EXPECT_TRUE(timer()->benchInfo(id));
    EXPECT_NE(logText().find("- Bench id 0x1 'idle' with 0 runs:\n  Average 0.000000 ms"), std::string::npos);
}

TEST_F(TimerBench, TimerDumpListsBenchesAndShutDownReportsThem) {
    benchWith("first", {1});
    benchWith("second", {2});
    ASSERT_TRUE(timer()->init(TS_RESET));
    ASSERT_TRUE(timer()->init(TS_RESET));  // benches survive a restart
    timer()->info(0);
    // The warning about open benches is written during shutdown, so the log is read after this
    // call.
    Main::Terminate();
    const std::string text = logText();
    // The timer's dump puts its own line prefix and indent before the text that benchInfo prints,
    // and lists the benches in the order of their ids.
    EXPECT_NE(text.find("|  - Microbenchmarks: 2\n|  \n|    - Bench id 0x1 'first' with 1 runs:\n"
                        "|      Average 1.000000 ms"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("|    - Bench id 0x2 'second' with 1 runs:\n"), std::string::npos);
    EXPECT_NE(text.find("\n[Timer] Warning: your application has left 2 microbenchmarks opened.\n"), std::string::npos);
}

}  // namespace
