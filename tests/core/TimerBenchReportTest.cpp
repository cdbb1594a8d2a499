// The HTML report comparing microbenchmarks: the file it writes, its table, its data and its escaping.
#include "support/TestSupport.h"

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <sstream>

#include "core/TimerPrivate.h"

using namespace Orvalith;
using OrvalithTest::KitTest;

namespace {

// The tests use a fresh directory as the working directory because the reports are written under
// relative names. A test can then list that directory to see which files a call produced.
class BenchReport : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The old directory has to be read before the change, or TearDown has nothing to return
        // to.
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        reports = temp.file("reports");
        std::filesystem::create_directory(reports);
        ASSERT_EQ(chdir(reports.c_str()), 0);
    }
    void TearDown() override {
        // Going back comes before the base class cleans up, so the process is not left in a
        // per-test directory. If that directory were removed first, getcwd in the next SetUp would
        // fail.
        ASSERT_EQ(chdir(previous), 0);
        KitTest::TearDown();
    }

    // Samples are pushed straight into the bench, bypassing benchStart and benchStop, so the
    // figures in the report are exact and don't depend on the clock. The position of the returned
    // id in a list matters: the first one becomes the baseline.
    int benchWith(const char* name, std::initializer_list<double> samples,
                  Timer::eBenchMetric metric = Timer::BM_LATENCY, const char* unit = "ms") {
        Timer* timer = kit->ITimer();
        int id = timer->benchCreate(name, 0, unit, metric);
        for (double s : samples) timer->impl()->getBench(id)->samples.push_back(s);
        return id;
    }

    // Names of the reports written so far.
    std::vector<std::string> reportFiles() const {
        std::vector<std::string> names;
        // Directory iteration has no defined order, so callers compare the count or take the
        // single entry instead of relying on positions.
        for (const auto& entry : std::filesystem::directory_iterator(reports))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        return names;
    }
    // The text of the only report; fails the test when there is not exactly one.
    std::string onlyReport() const {
        auto names = reportFiles();
        // A non-fatal check is needed because ASSERT macros cannot be used in a function that
        // returns a value. The empty string returned on failure makes later searches fail without
        // indexing an empty list.
        EXPECT_EQ(names.size(), 1u);
        return names.size() == 1 ? OrvalithTest::readFile(reports + "/" + names[0]) : std::string();
    }

    char previous[4096] = {};
    std::string reports;
};

// The text between "key: [" and the matching "]" of the report's data object.
std::string dataArray(const std::string& page, const std::string& key) {
    const std::string open = "    " + key + ": [";
    size_t start = page.find(open);
    // The marker keeps a missing key apart from an array that is present but empty.
    if (start == std::string::npos) return "<missing>";
    start += open.size();
    // The text ends at the first closing bracket, so a bench name containing "]" would cut the
    // names array short.
    return page.substr(start, page.find(']', start) - start);
}

// Splits at commas and lets stod skip the blank after each one. An empty list gives no values,
// while text that is not a number, such as "<missing>", makes stod throw and so fails the test.
std::vector<double> numbers(const std::string& list) {
    std::vector<double> values;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) values.push_back(std::stod(item));
    return values;
}

TEST_F(BenchReport, TwoBenchesWrittenAndParsedBack) {
    std::vector<int> ids = {benchWith("fast", {1, 2, 3}), benchWith("slow", {4, 5, 6, 7})};
    ASSERT_TRUE(kit->ITimer()->benchInfoEx(Vector<int>(ids.begin(), ids.end()), "Two benches"));
    auto names = reportFiles();
    ASSERT_EQ(names.size(), 1u);
    // Calling rfind with position 0 can match just at the start, which makes this a prefix test.
    EXPECT_EQ(names[0].rfind("Microbench_Two_benches_", 0), 0u) << names[0];
    // The time stamp changes from run to run, so the length is compared instead. The date here is
    // a sample that stands for eight digits, an underscore and six digits.
    EXPECT_EQ(names[0].size(), std::string("Microbench_Two_benches_20260101_120000.html").size());
    const std::string page = onlyReport();

    EXPECT_EQ(dataArray(page, "names"), "\"fast (baseline)\", \"slow\"");
    // The deviation divides by n - 1. For 4, 5, 6, 7 the mean is 5.5 and the squared distances add
    // up to 5, so it is sqrt(5 / 3), which the page shows with six significant digits as 1.29099.
    const struct {
        const char* key;
        std::vector<double> want;
    } arrays[] = {{"average", {2, 5.5}},
                  {"median", {2, 5.5}},
                  {"fastest", {1, 4}},
                  {"slowest", {3, 7}},
                  {"stddev", {1, 1.29099}}};
    for (const auto& a : arrays) {
        SCOPED_TRACE(a.key);
        std::vector<double> got = numbers(dataArray(page, a.key));
        // A fatal check, since the two lines below index the vector.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_DOUBLE_EQ(got[0], a.want[0]);
        EXPECT_DOUBLE_EQ(got[1], a.want[1]);
    }
    // Header cells use th, so this counts data rows: one for each bench.
    EXPECT_EQ(OrvalithTest::countOf(page, "<tr><td>"), 2u);
    EXPECT_NE(page.find("<title>Two benches Microbench Report</title>"), std::string::npos);
    EXPECT_NE(page.find("(Lower is better)"), std::string::npos);
    EXPECT_NE(page.find("<th>Average (ms)</th>"), std::string::npos);
    EXPECT_EQ(page.find("{{"), std::string::npos) << "a placeholder was left in the page";
    const std::string text = logText();
    EXPECT_NE(text.find("[Timer] Creating microbenchmark HTML report 'Two benches'...\n"), std::string::npos);
    EXPECT_NE(text.find("[Timer] Microbenchmark report saved to: " + names[0] + "\n"), std::string::npos);
}

// The change is relative to the baseline's 10: b gives (8 - 10) / 10 = -20% and c gives (12 - 10)
// / 10 = 20%. With one sample apiece the deviations all tie at 0, and just the first row gets the
// best mark, with no worst mark given.
TEST_F(BenchReport, LatencyRowsMarkBestAndWorst) {
    std::vector<int> ids = {benchWith("a", {10}), benchWith("b", {8}), benchWith("c", {12})};
    ASSERT_TRUE(kit->ITimer()->benchInfoEx(Vector<int>(ids.begin(), ids.end()), "lat"));
    const std::string page = onlyReport();
    // Whole rows are compared, so a mark on a cell that should be plain fails the test too.
    const char* rows[] = {
        "<tr><td>a (baseline)</td><td>10.000000</td><td>10.000000</td><td>10.000000</td><td>10.000000</td>"
        "<td class='best'>0.000000</td><td>0.00%</td></tr>\n",
        "<tr><td>b</td><td class='best'>8.000000</td><td class='best'>8.000000</td><td class='best'>8.000000</td>"
        "<td class='best'>8.000000</td><td>0.000000</td><td class='best'>-20.00%</td></tr>\n",
        "<tr><td>c</td><td class='worst'>12.000000</td><td class='worst'>12.000000</td>"
        "<td class='worst'>12.000000</td><td class='worst'>12.000000</td><td>0.000000</td>"
        "<td class='worst'>20.00%</td></tr>\n",
    };
    for (const char* row : rows) EXPECT_NE(page.find(row), std::string::npos) << row << "\n" << page;
}

// Against the baseline of 100, the others change by +50%, -50% and +20%. The higher value now
// takes the best mark, the reverse of the latency table.
TEST_F(BenchReport, ThroughputPrefersHigherValues) {
    std::vector<int> ids = {
        benchWith("base", {100}, Timer::BM_THROUGHPUT, "ops/s"), benchWith("up", {150}, Timer::BM_THROUGHPUT, "ops/s"),
        benchWith("down", {50}, Timer::BM_THROUGHPUT, "ops/s"), benchWith("bit", {120}, Timer::BM_THROUGHPUT, "ops/s")};
    ASSERT_TRUE(kit->ITimer()->benchInfoEx(Vector<int>(ids.begin(), ids.end()), "tp"));
    const std::string page = onlyReport();
    EXPECT_NE(page.find("(Higher is better)"), std::string::npos);
    EXPECT_NE(page.find("<tr><td>up</td><td class='best'>150.00</td>"), std::string::npos) << page;
    EXPECT_NE(page.find("<tr><td>down</td><td class='worst'>50.00</td>"), std::string::npos);
    EXPECT_NE(page.find("<td class='best'>50.00%</td></tr>"), std::string::npos);
    EXPECT_NE(page.find("<td class='worst'>-50.00%</td></tr>"), std::string::npos);
    // The +20% of "bit" lies between the extremes, so its cell carries no class.
    EXPECT_NE(page.find("<td>20.00%</td></tr>"), std::string::npos);
}

// The same names land in two contexts with different rules: HTML entities in the title and table,
// and backslash escapes inside the script's strings. Using one form in the other place would show
// wrong text or break the page.
TEST_F(BenchReport, TextsFromTheApplicationAreEscaped) {
    std::vector<int> ids = {benchWith("</script><b>\"x\"\\", {1}),
                            benchWith("a\nb & 'c'", {2}, Timer::BM_LATENCY, "<u>")};
    // The title carries a placeholder of its own to show that inserted text is not scanned again
    // for placeholders.
    ASSERT_TRUE(kit->ITimer()->benchInfoEx(Vector<int>(ids.begin(), ids.end()), "<T> & \"{{UNIT}}\""));
    const std::string page = onlyReport();
    // A browser ends a script element at the first such tag, even inside a string literal, so an
    // unescaped name would cut the data off.
    EXPECT_EQ(OrvalithTest::countOf(page, "</script>"), 1u) << "only the template's own script end";
    EXPECT_EQ(OrvalithTest::countOf(page, "<b>"), 0u);
    EXPECT_NE(page.find("<title>&lt;T&gt; &amp; &quot;{{UNIT}}&quot; Microbench Report</title>"), std::string::npos)
        << "the title is escaped and a placeholder inside it is not filled";
    EXPECT_NE(page.find("<td>&lt;/script&gt;&lt;b&gt;&quot;x&quot;\\ (baseline)</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>a\nb &amp; &#39;c&#39;</td>"), std::string::npos);
    EXPECT_EQ(dataArray(page, "names"),
              "\"\\u003c/script\\u003e\\u003cb\\u003e\\\"x\\\"\\\\ (baseline)\", \"a\\u000ab \\u0026 'c'\"");
    EXPECT_NE(page.find("<th>Average (ms)</th>"), std::string::npos) << "the baseline's unit holds";
    // The log is plain text, so the name and unit appear there unescaped, line break included.
    EXPECT_NE(logText().find("[Timer] Warning: Benchmark 'a\nb & 'c'' has different unit/metric (<u>, latency) than "
                             "baseline (ms, latency). Using baseline settings.\n"),
              std::string::npos);
}

// Spaces become underscores and other punctuation is dropped: "My run #2!" gives "My_run_2". When
// nothing is left, "Report" takes its place.
TEST_F(BenchReport, FileNameKeepsLettersDigitsAndSpaces) {
    const struct {
        const char* title;
        const char* prefix;
    } cases[] = {{"My run #2!", "Microbench_My_run_2_"}, {"", "Microbench_Report_"}, {"#!?", "Microbench_Report_"}};
    int id = benchWith("x", {1});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The last two titles give the same prefix, and within one second the same whole name.
        // Clearing the directory first proves that the current call wrote the file.
        for (const auto& name : reportFiles()) std::filesystem::remove(reports + "/" + name);
        ASSERT_TRUE(kit->ITimer()->benchInfoEx(id, c.title));
        auto names = reportFiles();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind(c.prefix, 0), 0u) << names[0];
        EXPECT_EQ(names[0].substr(names[0].size() - 5), ".html");
    }
}

// Both refusals happen before a file is created. Unknown ids are skipped with one warning apiece,
// and the error follows once no bench remains; the joined text below also checks that order.
TEST_F(BenchReport, NothingToReport) {
    Timer* timer = kit->ITimer();
    EXPECT_FALSE(timer->benchInfoEx(Vector<int>(), "none"));
    EXPECT_FALSE(timer->benchInfoEx(Vector<int>{7, 0x1F}, "unknown"));
    EXPECT_TRUE(reportFiles().empty());
    const std::string text = logText();
    EXPECT_NE(text.find("[Timer] Error: No benchmarks provided for HTML report.\n"), std::string::npos);
    EXPECT_NE(text.find("[Timer] Warning: Benchmark ID 0x7 not found, skipping.\n"
                        "[Timer] Warning: Benchmark ID 0x1f not found, skipping.\n"
                        "[Timer] Error: No valid benchmarks found for HTML report.\n"),
              std::string::npos)
        << text;
}

// An empty bench is accepted here, although benchStats refuses one. The data array holds a bare 0,
// while the table uses the fixed six decimals.
TEST_F(BenchReport, BenchWithoutRunsIsListedWithZeros) {
    int idle = kit->ITimer()->benchCreate("idle", 0, "ms", Timer::BM_LATENCY);
    ASSERT_TRUE(kit->ITimer()->benchInfoEx(idle, "idle"));
    const std::string page = onlyReport();
    EXPECT_EQ(dataArray(page, "average"), "0");
    EXPECT_NE(page.find("<tr><td>idle (baseline)</td><td class='best'>0.000000</td>"), std::string::npos);
}

TEST_F(BenchReport, FileThatCannotBeCreatedIsReported) {
    // Directories under every name the next seconds can give make the file impossible to create.
    int id = benchWith("x", {1});
    // The report's name holds the time to the second, so the names for this second and the next
    // four are taken. The call below has to run within that span.
    const time_t now = time(nullptr);
    for (int s = 0; s < 5; ++s) {
        const time_t t = now + s;
        struct tm local;
        localtime_r(&t, &local);
        char stamp[32];
        // The format has to match the report's own stamp exactly, or the directories would not
        // stand in its way.
        strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
        std::filesystem::create_directory(reports + "/Microbench_blocked_" + stamp + ".html");
    }
    EXPECT_FALSE(kit->ITimer()->benchInfoEx(id, "blocked"));
    // The search stops before the stamp, since the second in which the call ran is not known here.
    EXPECT_NE(logText().find("[Timer] Error: Failed to create HTML file 'Microbench_blocked_"), std::string::npos);
}

// The rule is inserted in place, directly behind the closing brace of the .best rule, and the text
// after it is kept.
TEST(BenchReportTemplate, WorstRuleIsAddedWhenMissing) {
    String page = "p { }\n.best {\n    color: green;\n}\ntable { }";
    Timer::PIMPL::ensureWorstRule(page);
    EXPECT_EQ(page,
              "p { }\n.best {\n    color: green;\n}\n\n.worst {\n    color: #dc2626;\n    font-weight: 600;\n}\n"
              "table { }");
    // An existing rule is left alone even though its colour differs from the one that would be
    // added.
    String already = ".best {\n}\n.worst { color: red; }";
    Timer::PIMPL::ensureWorstRule(already);
    EXPECT_EQ(already, ".best {\n}\n.worst { color: red; }");
}

}  // namespace
