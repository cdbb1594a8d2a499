// The memory manager. Its state is process-wide and destroy() cannot be undone, so every TEST is a
// scenario of its own: CTest runs each in a fresh process, and each sets its level before its first
// allocation. Output is captured through CMem::setLogCallback.

#include <Orvalith/Memory.h>

#include "core/CMemXML.h"
#include "core/FacadeState.h"
#include "core/LtAlloc.h"

#include "support/MemoryReportText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kMiB = size_t(1) << 20;

// Guards g_out, since capture() runs on whichever thread makes the manager write a message.
std::mutex g_outMutex;
std::vector<std::string> g_out;

void capture(const char* text) {
    // The text is copied into a string of its own under the lock, so nothing here depends on the
    // pointer after the callback has returned.
    std::lock_guard<std::mutex> lock(g_outMutex);
    g_out.emplace_back(text);
}

void startCapture() {
    // Cleared without taking the lock, so this has to run before other threads can cause output.
    // The mode is 0 because an installed callback receives the messages whatever the mode bits
    // say.
    g_out.clear();
    CMem::setLogCallback(capture, 0, nullptr);
}

// Everything captured since the last call, each message as it was passed to the callback.
std::vector<std::string> takeOutput() {
    std::lock_guard<std::mutex> lock(g_outMutex);
    std::vector<std::string> out;
    // Swapping under the lock hands over the collected messages and leaves g_out empty in one
    // step, so a message arriving from another thread lands either in this batch or in the next.
    out.swap(g_out);
    return out;
}

std::vector<std::string> report(int lowLevel = 0) {
    // Drops what was captured earlier, so the result starts with the title of this report and
    // index 1 is its level line. The tests rely on those positions.
    takeOutput();
    CMem::info(lowLevel);
    return takeOutput();
}

// The report row of a module ("" when the report has none).
std::string row(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& l : lines) {
        const size_t start = l.find_first_not_of(' ');
        // The comparison takes in the space after the name, so "OV8" does not match the rows of
        // "OV8-Net" or "OV8-STL". Leading padding is skipped first because the names are
        // right-aligned.
        if (start != std::string::npos && l.compare(start, name.size() + 1, name + " ") == 0) return l;
    }
    return "";
}

// Compares whole messages, line ends included. A message that spans two lines is one element and
// has to be given in full.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l == text) return true;
    return false;
}

// Binary mode keeps the line ends as they were written. A file that cannot be opened gives an
// empty string, so a comparison with expected text then fails instead of crashing.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    // A final line end adds no empty entry: "a\nb\n" gives two lines, which the line counts of the
    // CSV tests depend on.
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
}

// Runs a scenario inside a fresh temporary directory (the CSV files go to the working directory).
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the generated name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/orvalith-cmem-XXXXXX";
        path_ = mkdtemp(pattern);
        if (!getcwd(old_, sizeof(old_))) old_[0] = '\0';
        // An empty path_ marks the failure that ok() reports. The tests assert ok() before they go
        // on, so no CSV file is written into the original working directory.
        if (chdir(path_.c_str()) != 0) path_.clear();
    }
    ~TempDir() {
        // The old directory is entered before the temporary one is removed, so the process does
        // not stay in a directory that no longer exists. If the way back fails, the temporary
        // directory is left in place.
        if (old_[0] && chdir(old_) != 0) return;
        if (!path_.empty()) {
            std::remove((path_ + "/CMem-Evolution.csv").c_str());
            std::remove((path_ + "/CMem-Histogram.csv").c_str());
            // rmdir removes an empty directory only, so a scenario that creates files other than
            // these two CSV files would leave the directory behind.
            rmdir(path_.c_str());
        }
    }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
    // An empty string means the old directory could not be read and there is nowhere to return to.
    char old_[4096];
};

const std::string& kTitle = OrvalithTest::kReportTitle;
const std::string& kEnd = OrvalithTest::kReportEnd;
// Each of these texts has to equal one complete callback message, because the tests compare
// reports message by message and not as joined text.
const std::string kHeader = "       Module    Allocs         DeAllocs        AllocSize\n";
const std::string kRule = "  --------------------------------------------------------\n";
// The message that comes ahead of the report title when destroy() runs while the facade is marked
// alive.
const std::string& kCritical = OrvalithTest::kInvalidShutdownBlock;

}  // namespace

TEST(CMem, HistogramBins) {
    // The upper edge of a bin is 8 << bin and belongs to that bin: 4096 is 8 << 9 and falls in bin
    // 9, while 4097 goes to bin 10. Bin 19 ends at 4 MiB and bin 20 takes everything larger, up to
    // SIZE_MAX.
    const std::pair<size_t, int> cases[] = {{0, 0},       {1, 0},       {8, 0},           {9, 1},
                                            {16, 1},      {17, 2},      {32, 2},          {33, 3},
                                            {100, 4},     {4096, 9},    {4097, 10},       {524288, 16},
                                            {524289, 17}, {kMiB, 17},   {kMiB + 1, 18},   {4 * kMiB, 19},
                                            {4 * kMiB + 1, 20},         {SIZE_MAX, 20}};
    for (const auto& [size, bin] : cases) EXPECT_EQ(CMem::getSizeToHistogram(size), bin) << size;
}

TEST(CMem, ModuleNames) {
    // Indexes 0 to 10 have built-in names, 11 to 31 read "User" until they are named, and anything
    // outside 0 to 31, negative values included, reads "Unknown".
    const std::pair<int, const char*> names[] = {{0, "OV8"},         {1, "OV8-Net"}, {2, "OV8-STL"},
                                                 {3, "tinyXML2"},    {4, "SDL3"},    {5, "libxmp"},
                                                 {6, "stb-vorbis"},  {7, "libpng"},  {8, "zlib-ng"},
                                                 {9, "dr_flac"},     {10, "dr_mp3"}, {11, "User"},
                                                 {12, "User"},       {15, "User"},   {16, "User"},
                                                 {31, "User"},       {32, "Unknown"}, {40, "Unknown"},
                                                 {-1, "Unknown"}};
    for (const auto& [module, name] : names) EXPECT_STREQ(CMem::getModuleName(module), name) << module;

    // Names can be set for modules 16 to 31. The refused calls cover both sides of that range, a
    // built-in module and a null name; the two reads below show that a refusal changes nothing.
    EXPECT_EQ(CMem::setModuleName(eMemoryModule(15), "A"), -1);
    EXPECT_EQ(CMem::setModuleName(MM_SDL3, "A"), -1);
    EXPECT_EQ(CMem::setModuleName(eMemoryModule(32), "A"), -1);
    EXPECT_EQ(CMem::setModuleName(eMemoryModule(17), nullptr), -1);
    EXPECT_STREQ(CMem::getModuleName(15), "User");
    EXPECT_STREQ(CMem::getModuleName(4), "SDL3");

    const std::string longName = "0123456789abcdefghijklmnopqrstuvwxyzABCD";  // 40 characters
    EXPECT_EQ(CMem::setModuleName(eMemoryModule(16), longName.c_str()), 0);
    // A name is cut to its first 31 characters and the call still succeeds, so the 40-character
    // name loses its last nine without an error.
    EXPECT_EQ(std::string(CMem::getModuleName(16)), longName.substr(0, 31));
    EXPECT_EQ(CMem::setModuleName(eMemoryModule(31), "Game"), 0);
    EXPECT_STREQ(CMem::getModuleName(31), "Game");
}

TEST(CMem, DisabledReportIsThreeLines) {
    startCapture();
    void* p = CMem::alloc(100, MM_OV8);
    ASSERT_NE(p, nullptr);
    CMem::free(p);
    // With no level set, the report is the title, the level and the closing line. It names neither
    // the allocation just made nor, with info(1), any low-level details.
    const std::vector<std::string> expected = {kTitle, "  Level: DISABLED\n", kEnd};
    EXPECT_EQ(report(0), expected);
    EXPECT_EQ(report(1), expected);
}

TEST(CMem, LevelSetBeforeFirstUseDrawsNoWarning) {
    startCapture();
    CMem::setLogLevel(CMem::MSL_HIGH);
    EXPECT_TRUE(takeOutput().empty());
    void* p = CMem::alloc(10, MM_OV8);
    // The block is released before the level changes, which shows that the warning depends on the
    // manager having been used and not on blocks still being live.
    CMem::free(p);
    CMem::setLogLevel(CMem::MSL_NORMAL);
    const std::vector<std::string> warning = {
        "\n CMem::setLogLevel() was called after using CMem: memory stats will show incorrect results.\n"};
    EXPECT_EQ(takeOutput(), warning);
    // The level is taken anyway.
    EXPECT_EQ(report()[1], "  Level: NORMAL   |   Phase: Runtime\n");
}

TEST(CMem, DebugLevelFallsBackToVerbose) {
    // A report at the VERBOSE level writes its CSV files into the working directory, hence the
    // temporary one.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    startCapture();
    CMem::setLogLevel(CMem::MSL_DEBUG);
    const std::vector<std::string> fallback = {
        "CMem: MSL_DEBUG is only available in Debug builds. Falling back to MSL_VERBOSE.\n"};
    EXPECT_EQ(takeOutput(), fallback);
    void* p = CMem::alloc(10, MM_OV8);
    CMem::free(p);
    EXPECT_EQ(report()[1], "  Level: VERBOSE   |   Phase: Runtime\n");
}

TEST(CMem, NormalReport) {
    startCapture();
    CMem::setLogLevel(CMem::MSL_NORMAL);
    ASSERT_EQ(CMem::setModuleName(eMemoryModule(20), "Game"), 0);
    // The out-of-range module 40 raises OV8 to three allocations. The zero-byte request still
    // returns a block and counts, which gives 3 + 1 + 1 = 5 in the total.
    std::vector<void*> blocks = {CMem::alloc(100, MM_OV8), CMem::alloc(100, MM_OV8),
                                 CMem::alloc(50, eMemoryModule(40)),  // booked as OV8
                                 CMem::alloc(30, MM_SDL3), CMem::alloc(0, eMemoryModule(20))};
    for (void* p : blocks) ASSERT_NE(p, nullptr);

    // This level does not record the size of an allocation, so the module rows show dashes for
    // releases and bytes, and the total shows "?" while blocks are outstanding.
    const std::vector<std::string> running = {
        kTitle,
        "  Level: NORMAL   |   Phase: Runtime\n",
        " ---------------------------------------------------------------\n\n",
        kHeader,
        kRule,
        "         OV8         3                -                -\n",
        "        SDL3         1                -                -\n",
        "        Game         1                -                -\n",
        kRule,
        "      Total:         5                0                ?\n",
        kEnd};
    EXPECT_EQ(report(), running);

    // Releases at this level are booked with the usable sizes (128, 128, 64, 32, 8) under the SDL3
    // row; with everything released the balance, below zero, shows as nothing left.
    for (void* p : blocks) CMem::free(p);
    const std::vector<std::string> lines = report();
    // The row looks the same as before although all five releases were booked under it. At this
    // level releases become visible in the total alone.
    EXPECT_EQ(row(lines, "SDL3"), "        SDL3         1                -                -\n");
    EXPECT_EQ(row(lines, "Total:"), "      Total:         5                5              0 B\n");
    EXPECT_FALSE(contains(lines, "\n  5 active allocation(s) at shutdown:\n")) << "no shutdown section while running";
}

TEST(CMem, NormalLeakAtDestroy) {
    startCapture();
    CMem::setLogLevel(CMem::MSL_NORMAL);
    void* kept = CMem::alloc(64, MM_OV8_NET);
    void* gone = CMem::alloc(64, MM_OV8);
    ASSERT_NE(kept, nullptr);
    CMem::free(gone);
    // Removes anything captured so far, so the lines checked below come from destroy() itself.
    takeOutput();
    CMem::destroy();
    const std::vector<std::string> lines = takeOutput();
    EXPECT_TRUE(contains(lines, "  Level: NORMAL   |   Phase: Shutdown\n"));
    EXPECT_TRUE(contains(lines, "      Total:         2                1                ?\n"));
    EXPECT_TRUE(contains(lines, "\n  1 active allocation(s) at shutdown:\n"));
    // Both lines form one message. The hint to raise the level belongs to the NORMAL report; at
    // HIGH the same place reads "1 potential leak(s)." without it.
    EXPECT_TRUE(contains(lines,
                         "    1 potential leak(s): increase the memory stats level\n"
                         "    to HIGH, VERBOSE or DEBUG to get more information.\n"));
    // The facade was not marked alive in this process, so this is an ordinary shutdown without the
    // critical message.
    EXPECT_FALSE(contains(lines, kCritical));
    // A release after destroy books nothing.
    CMem::free(kept);
    // The counts stay at 2 and 1 after the late free. Had it been booked, the releases would read
    // 2 and the leak would disappear from the figures.
    EXPECT_TRUE(contains(report(), "      Total:         2                1                ?\n"));
}

TEST(CMem, HighLevelReportAndLeaksAtDestroy) {
    startCapture();
    CMem::setLogLevel(CMem::MSL_HIGH);
    void* stl = CMem::alloc(40, MM_OV8_STL);
    void* leak = CMem::alloc(1000, MM_OV8);
    void* zero = CMem::alloc(0, MM_OV8);  // counted with 0 bytes, released: no leak
    void* stray = CMem::alloc(24, eMemoryModule(40));
    ASSERT_TRUE(stl && leak && zero && stray);
    // A zero-byte block has an address of its own and has to be released like any other block.
    EXPECT_NE(zero, stray);
    CMem::free(zero);
    CMem::free(stray);

    const std::vector<std::string> running = report();
    // OV8 holds leak, zero and stray, the last because module 40 is booked here. The two releases
    // take away 0 and 24 bytes and leave the 1000 of leak.
    EXPECT_EQ(row(running, "OV8"), "         OV8         3                2           1000 B\n");
    EXPECT_EQ(row(running, "OV8-STL"), "     OV8-STL         1                0             40 B\n");
    // 1000 + 40 = 1040 bytes remain, and 1040 / 1024 is shown as 1.02 KB. Units change at 1024,
    // which is why the 1000 bytes above are still printed in B.
    EXPECT_EQ(row(running, "Total:"), "      Total:         4                2          1.02 KB\n");

    // With the facade down, destroy() is final. While it is marked alive, the manager goes on
    // working after destroy(), and the refusals checked further down would not hold.
    Orvalith::Internal::setFacadeAlive(false);
    takeOutput();
    CMem::destroy();
    const std::vector<std::string> lines = takeOutput();
    // Stops the test before the iterator arithmetic below if the report is too short: 14 head
    // messages, at least one allocator line and the closing line make 16.
    ASSERT_GE(lines.size(), 16u);
    // The two blocks left are split by module. The OV8-STL one is reported as expected, since
    // static containers outlive the report, and the OV8 one is the potential leak.
    const std::vector<std::string> head = {kTitle,
                                           "  Level: HIGH   |   Phase: Shutdown\n",
                                           " ---------------------------------------------------------------\n\n",
                                           kHeader,
                                           kRule,
                                           "         OV8         3                2           1000 B\n",
                                           "     OV8-STL         1                0             40 B\n",
                                           kRule,
                                           "      Total:         4                2          1.02 KB\n",
                                           "\n  2 active allocation(s) at shutdown:\n",
                                           "    1 from 'OV8-STL': expected behavior when global or static STL\n",
                                           "    objects are in use. They will be destroyed after this report.\n",
                                           "    1 potential leak(s).\n",
                                           "\n  Low-level allocator info:\n"};
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(head.size())), head);
    if (!lt_host_backed()) {
        EXPECT_EQ(lines[head.size()], "  - Backend                : ltalloc 2.0.2-OV8\n");
        // The five messages after the head are four lines about the allocator, beginning with the
        // backend, and the closing line. They are checked for the built-in backend only.
        EXPECT_EQ(lines.size(), head.size() + 5);
    }
    EXPECT_EQ(lines.back(), kEnd);

    // After destroy nothing is served and nothing is booked; releases are ignored.
    EXPECT_EQ(CMem::alloc(10, MM_OV8), nullptr);
    EXPECT_EQ(CMem::calloc(2, 10, MM_OV8), nullptr);
    EXPECT_EQ(CMem::alloc_aligned(10, 64, MM_OV8), nullptr);
    // Resizing a block that was live before destroy() is refused as well, so the caller gets null
    // and the old block is left as it is.
    EXPECT_EQ(CMem::realloc(leak, 5000, MM_OV8), nullptr);
    EXPECT_EQ(CMem::realloc(nullptr, 10, MM_OV8), nullptr);
    CMem::free(leak);
    CMem::free(stl);
    const std::vector<std::string> after = report();
    // Same figures as in the shutdown report: the refused requests and the two ignored releases
    // left no trace in the counters.
    EXPECT_EQ(row(after, "Total:"), "      Total:         4                2          1.02 KB\n");
}

TEST(CMem, DestroyWhileTheFacadeExists) {
    startCapture();
    CMem::setLogLevel(CMem::MSL_NORMAL);
    Orvalith::Internal::setFacadeAlive(true);
    CMem::destroy();
    const std::vector<std::string> lines = takeOutput();
    ASSERT_GE(lines.size(), 3u);
    // The critical message comes before the title, so it is the first thing written. The report
    // that follows still calls its phase Shutdown.
    EXPECT_EQ(lines[0], kCritical);
    EXPECT_EQ(lines[1], kTitle);
    EXPECT_EQ(lines[2], "  Level: NORMAL   |   Phase: Shutdown\n");
    Orvalith::Internal::setFacadeAlive(false);
}

// destroy() with the facade alive and one block left, its report on standard output redirected
// to kind (with NO_COLOR set to noColour when not null); what arrived there.
std::string destroyWithLeakInto(OrvalithTest::StdoutTo::Kind kind, const char* noColour = nullptr) {
    // The callback has to be null, because an installed one would take the messages and nothing
    // would reach standard output. Bit 0x08 then selects standard output.
    CMem::setLogCallback(nullptr, 0x08, nullptr);
    CMem::setLogLevel(CMem::MSL_NORMAL);
    void* kept = CMem::alloc(64, MM_OV8);
    EXPECT_NE(kept, nullptr);
    // The redirection starts after the setup and the allocation, just ahead of the report that is
    // to be collected.
    OrvalithTest::StdoutTo out(kind);
    EXPECT_TRUE(out.ok());
    if (noColour) setenv("NO_COLOR", noColour, 1);  // after the redirection, which clears it
    // A living facade brings the critical message and the kept block brings the leak message, so
    // one report contains both of the texts that are coloured on a terminal.
    Orvalith::Internal::setFacadeAlive(true);
    CMem::destroy();
    Orvalith::Internal::setFacadeAlive(false);
    CMem::free(kept);  // an early destroy() ends nothing: the block is released as any other
    return out.take();
}

const std::string kLeakLine =
    "    1 potential leak(s): increase the memory stats level\n    to HIGH, VERBOSE or DEBUG to get more information.\n";

TEST(CMem, ReportIsColouredOnATerminal) {
    const std::string out = destroyWithLeakInto(OrvalithTest::StdoutTo::Terminal);
    // Bold magenta for the critical message and yellow for the leak message. The search string
    // includes the reset code directly after the text, so a missing reset fails the test too.
    EXPECT_NE(out.find("\x1b[1;35m" + kCritical + "\x1b[0m"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[33m" + kLeakLine + "\x1b[0m"), std::string::npos) << out;
}

TEST(CMem, ReportSentToAFileIsPlainText) {
    const std::string out = destroyWithLeakInto(OrvalithTest::StdoutTo::File);
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    // rfind with position 0 is a starts-with test: the output has to begin with the critical
    // message, directly followed by the title, with no colour code before or between them.
    EXPECT_EQ(out.rfind(kCritical + kTitle, 0), 0u) << out;
    EXPECT_NE(out.find("\n  1 active allocation(s) at shutdown:\n" + kLeakLine), std::string::npos) << out;
}

TEST(CMem, ReportIsPlainOnATerminalWithNoColor) {
    const std::string out = destroyWithLeakInto(OrvalithTest::StdoutTo::Terminal, "1");
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    // NO_COLOR removes the colour codes and nothing else; both messages still have to arrive on
    // the terminal.
    EXPECT_NE(out.find(kCritical), std::string::npos) << out;
    EXPECT_NE(out.find(kLeakLine), std::string::npos) << out;
}

TEST(CMem, ReallocTable) {
    startCapture();
    CMem::setLogLevel(CMem::MSL_HIGH);
    // A null pointer makes realloc a plain allocation, booked with the requested 24 bytes.
    void* p = CMem::realloc(nullptr, 24, MM_OV8);
    ASSERT_NE(p, nullptr);
    // The pattern shows later that the contents moved along and that a failed request left them
    // alone.
    std::memset(p, 0x3C, 24);
    EXPECT_EQ(row(report(), "OV8"), "         OV8         1                0             24 B\n");

    // The 24-byte block has a usable size of 32, so requests for 10 and 32 bytes both fit in
    // place. This depends on the built-in backend's size classes and is skipped when the host
    // allocator is used.
    if (!lt_host_backed()) {
        EXPECT_EQ(CMem::realloc(p, 10, MM_OV8), p) << "shrinking keeps the block";
        EXPECT_EQ(CMem::realloc(p, 32, MM_OV8), p) << "growing within the usable size keeps the block";
        // Nothing is booked for a block that stays: its record keeps the first size.
        EXPECT_EQ(row(report(), "OV8"), "         OV8         1                0             24 B\n");
    }
    // 3000 bytes do not fit in the block, so it moves. The move is booked as a release of the
    // recorded 24 bytes under OV8 and as a new allocation under the module given here.
    void* q = CMem::realloc(p, 3000, MM_OV8_NET);
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(static_cast<unsigned char*>(q)[i], 0x3C);
    const std::vector<std::string> moved = report();
    EXPECT_EQ(row(moved, "OV8"), "         OV8         1                1              0 B\n");
    // 3000 / 1024 is shown as 2.93 KB.
    EXPECT_EQ(row(moved, "OV8-Net"), "     OV8-Net         1                0          2.93 KB\n");

    // A request that cannot be served leaves the block as it is.
    EXPECT_EQ(CMem::realloc(q, SIZE_MAX - 8, MM_OV8), nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(q)[23], 0x3C);

    // A new size of 0 releases the block and also returns null, so the result alone does not tell
    // a release from a failure. The total of 2 and 2 below proves the release.
    EXPECT_EQ(CMem::realloc(q, 0, MM_OV8), nullptr);
    EXPECT_EQ(row(report(), "Total:"), "      Total:         2                2              0 B\n");
}

TEST(CMem, AlignedAndZeroedAllocations) {
    startCapture();
    CMem::setLogLevel(CMem::MSL_HIGH);
    struct Case {
        size_t size;
        size_t alignment;
        size_t booked;  // the size the block is counted with
    };
    // The alignment is raised to at least 8 and to a power of two, and the size is then rounded up
    // to a multiple of it. For {10, 3} that is 8 and 16, for {100, 100} it is 128 and 128. A size
    // of 0 still takes one full unit, 64 for {0, 64}.
    const Case cases[] = {{10, 3, 16},  {100, 64, 128},  {0, 64, 64},          {1, 1, 8},
                          {5000, 4096, 8192},   {10, 4 * kMiB, 4 * kMiB}, {100, 100, 128}};
    int64_t booked = 0;
    std::vector<void*> blocks;
    for (const Case& c : cases) {
        void* p = CMem::alloc_aligned(c.size, c.alignment, MM_OV8);
        ASSERT_NE(p, nullptr) << c.size << "/" << c.alignment;
        const size_t a = c.alignment < 8 ? 8 : std::bit_ceil(c.alignment);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % a, 0u) << c.size << "/" << c.alignment;
        EXPECT_GE(ltmsize(p), c.booked);
        // Writes the whole counted size and not just the requested bytes, so a block smaller than
        // what was booked would be overrun and noticed by a memory checker.
        std::memset(p, 0x7E, c.booked);
        booked += int64_t(c.booked);
        blocks.push_back(p);
    }
    char expected[128];
    // Covers the two counts only. The row is cut to this length, which leaves the byte column out
    // of the comparison.
    std::snprintf(expected, sizeof(expected), "         OV8  %8d         %8d", int(blocks.size()), 0);
    EXPECT_EQ(row(report(), "OV8").substr(0, std::strlen(expected)), expected);
    for (void* p : blocks) CMem::free_aligned(p);

    // The size cannot be rounded up to a multiple of 64 within size_t. In the next line it is the
    // alignment that has no power of two large enough. Both have to give null and not a small
    // wrapped request.
    EXPECT_EQ(CMem::alloc_aligned(SIZE_MAX - 10, 64, MM_OV8), nullptr);
    EXPECT_EQ(CMem::alloc_aligned(10, SIZE_MAX, MM_OV8), nullptr);
    EXPECT_EQ(CMem::calloc(SIZE_MAX / 4, 8, MM_OV8), nullptr);
    // With a 64-bit size_t, 2^40 * 2^40 wraps to 0, so an unchecked product would look like a
    // valid zero-byte request and return a block. The multiplication itself has to be checked.
    EXPECT_EQ(CMem::calloc(size_t(1) << 40, size_t(1) << 40, MM_OV8), nullptr);

    // Zero-filled even when the block was used before.
    void* dirty = CMem::alloc(200, MM_OV8);
    std::memset(dirty, 0xFF, 200);
    CMem::free(dirty);
    // 25 * 8 is the same 200 bytes as the block just filled with 0xFF and released, so the
    // allocator can hand that memory out again and leftover bytes would show.
    auto* z = static_cast<unsigned char*>(CMem::calloc(25, 8, MM_OV8));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(z[i], 0) << i;
    CMem::free(z);
    // Seven aligned blocks, the dirty one and the zeroed one make 9. The four refused requests are
    // not counted.
    EXPECT_EQ(row(report(), "Total:"), "      Total:         9                9              0 B\n");
}

TEST(CMem, VerboseSamplesAndCsvFiles) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    startCapture();
    CMem::setLogLevel(CMem::MSL_VERBOSE);
    // Periods of 400 ms leave 200 ms of slack around each planned reading for a busy machine.
    CMem::setVerboseSampleInterval(400);
    EXPECT_EQ(CMem::getTicks(), 0u);  // the first reading starts the clock

    // No period closed yet: the first samples open the arrays.
    void* a = CMem::alloc(100, MM_OV8);
    void* b = CMem::alloc(50, MM_SDL3);
    // The first crossing of a period appends one sample only.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    void* c = CMem::alloc(200, MM_OV8);
    // 3.5 periods later: the sample and two empty periods.
    std::this_thread::sleep_for(std::chrono::milliseconds(1400));
    void* d = CMem::alloc(300, MM_OV8);
    CMem::free(d);  // same period: joins the last sample
    ASSERT_TRUE(a && b && c);

    // The report also writes both CSV files, so it has to run before they are read. The 300 bytes
    // in the OV8 row are a and c, since d is already released.
    const std::vector<std::string> lines = report();
    EXPECT_EQ(lines[1], "  Level: VERBOSE   |   Phase: Runtime\n");
    EXPECT_EQ(row(lines, "OV8"), "         OV8         3                1            300 B\n");
    EXPECT_EQ(row(lines, "SDL3"), "        SDL3         1                0             50 B\n");

    // Each row is one period of 0.4 s. The allocation of d brings OV8 to 600, which also fills the
    // two empty periods, and its release lowers just the last row to 300. SDL3 has no sample after
    // its first, so its later rows read 0 although its 50 bytes are still live.
    EXPECT_EQ(readFile("CMem-Evolution.csv"),
              "sep=,\n"
              ",OV8-Module,SDL3-Module,\n"
              "0.00,100,50,\n"
              "0.40,300,0,\n"
              "0.80,600,0,\n"
              "1.20,600,0,\n"
              "1.60,300,0,\n");

    const std::vector<std::string> hist = splitLines(readFile("CMem-Histogram.csv"));
    // Two heading lines and the 21 bins from 0 to 20, which is why a bin is found at index bin +
    // 2.
    ASSERT_EQ(hist.size(), 23u);
    EXPECT_EQ(hist[0], "sep=,");
    EXPECT_EQ(hist[1], ",OV8-Module,SDL3-Module,");
    // The histogram counts allocations by requested size and does not subtract releases: d is gone
    // but still appears as the one entry of the 512 B bin. The sizes 50, 100 and 200 fall in the
    // 64, 128 and 256 B bins.
    const std::pair<int, std::string> rows[] = {{0, "<=8 B,0,0,"},
                                                {1, "16 B,0,0,"},
                                                {3, "64 B,0,1,"},
                                                {4, "128 B,1,0,"},
                                                {5, "256 B,1,0,"},
                                                {6, "512 B,1,0,"},
                                                {7, "1.00 KB,0,0,"},
                                                {16, "512.00 KB,0,0,"},
                                                {17, "(Direct OS Call) 1.00 MB,0,0,"},
                                                {18, "(Direct OS Call) 2.00 MB,0,0,"},
                                                {19, "(Direct OS Call) 4.00 MB,0,0,"},
                                                {20, "(Direct OS Call) >4.00 MB,0,0,"}};
    for (const auto& [bin, text] : rows) EXPECT_EQ(hist[size_t(bin) + 2], text) << "bin " << bin;

    CMem::free(a);
    CMem::free(b);
    CMem::free(c);
}

TEST(CMem, CsvFilesWithoutSamples) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    startCapture();
    CMem::setLogLevel(CMem::MSL_VERBOSE);
    report();
    // Without samples there are no module columns and no period rows. The histogram below still
    // lists all of its bins, each with a label and no counts.
    EXPECT_EQ(readFile("CMem-Evolution.csv"), "sep=,\n,\n");
    const std::vector<std::string> hist = splitLines(readFile("CMem-Histogram.csv"));
    ASSERT_EQ(hist.size(), 23u);
    EXPECT_EQ(hist[1], ",");
    EXPECT_EQ(hist[2], "<=8 B,");
}

TEST(CMem, SampleIntervalIsClamped) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    startCapture();
    CMem::setLogLevel(CMem::MSL_VERBOSE);
    CMem::setVerboseSampleInterval(-5);  // taken as 1 ms
    // Starts the clock, so that the periods are counted from here.
    CMem::getTicks();
    void* a = CMem::alloc(16, MM_OV8);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    void* b = CMem::alloc(16, MM_OV8);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // The first crossing adds a single sample however long the wait was, so b yields one row. It
    // is this allocation, at least 60 periods later, that fills in the long run of rows.
    void* c = CMem::alloc(16, MM_OV8);
    report();
    const std::vector<std::string> evolution = splitLines(readFile("CMem-Evolution.csv"));
    // Every millisecond that passed is a row of its own, labelled in steps of 0.001 s.
    ASSERT_GT(evolution.size(), 60u);
    // Index 22 is period 20 after the two heading lines, and 20 * 0.001 s is labelled 0.02.
    // Without the clamp to 1 ms the labels would not advance in these steps.
    EXPECT_EQ(evolution[2 + 20].substr(0, 5), "0.02,");
    CMem::free(a);
    CMem::free(b);
    CMem::free(c);
}

TEST(CMem, MessageRouting) {
    // Without a callback: standard output with bit 0x08.
    CMem::setLogCallback(nullptr, 0x08, nullptr);
    // The capture begins after the mode is set and ends before the log file is used, so it sees
    // this one message.
    testing::internal::CaptureStdout();
    EXPECT_EQ(CMem::msg("to stdout %d\n", 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout 1\n");

    // A log file with bit 0x02 or 0x04; messages are appended.
    char path[] = "/tmp/orvalith-cmem-log-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp is used for the unique name and the empty file. Its descriptor is closed because the
    // manager is given the path, not the descriptor.
    close(fd);
    CMem::setLogCallback(nullptr, 0x04, path);
    CMem::msg("first\n");
    CMem::setLogCallback(nullptr, -1, nullptr);  // -1 keeps the flags, null keeps the path
    CMem::msg("second %s\n", "line");
    EXPECT_EQ(readFile(path), "first\nsecond line\n");
    // No mode: nothing is written.
    CMem::setLogCallback(nullptr, 0, nullptr);
    CMem::msg("dropped\n");
    EXPECT_EQ(readFile(path), "first\nsecond line\n");
    std::remove(path);

    // A callback takes everything, cut to 511 characters.
    startCapture();
    const std::string longText(700, 'x');
    // The long text goes in as an argument, so the limit is shown to apply to the formatted
    // message and not to the format string.
    CMem::msg("%s", longText.c_str());
    const std::vector<std::string> out = takeOutput();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], longText.substr(0, 511));
}

// A callback that writes through the manager itself and, on "last", takes itself down: its own
// texts go where the manager writes without a callback, and neither deadlocks on the manager's lock.
int g_callbackCalls = 0;
void writeThrough(const char* text) {
    ++g_callbackCalls;
    // While the callback is running, this nested message goes to the log file and does not call
    // the callback again; otherwise it would recurse without end.
    CMem::msg("inner %s", text);
    // -1 and the null path keep the file mode and the file, so removing the callback sends later
    // messages straight to the same log.
    if (std::strcmp(text, "last\n") == 0) CMem::setLogCallback(nullptr, -1, nullptr);
}

TEST(CMem, CallbackWritesThroughAndReplacesItself) {
    char path[] = "/tmp/orvalith-cmem-log-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    CMem::setLogCallback(writeThrough, 0x04, path);
    CMem::msg("first\n");
    CMem::msg("last\n");
    CMem::msg("after\n");
    // The calls are for "first" and "last". The two nested messages do not count, and "after" is
    // written with the callback already gone, so it lacks the "inner" prefix in the file.
    EXPECT_EQ(g_callbackCalls, 2);
    EXPECT_EQ(readFile(path), "inner first\ninner last\nafter\n");
    CMem::setLogCallback(nullptr, 0, nullptr);
    std::remove(path);
}

TEST(CMem, XmlDocumentsAreCountedUnderTinyXml) {
    startCapture();
    CMem::setLogLevel(CMem::MSL_HIGH);
    // Deriving from CMemXML as well gives the class the allocation functions that book new and
    // delete under tinyXML2.
    struct Document : public tinyxml2::XMLDocument, public CMemXML {};
    Document* doc = new Document();
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->Parse("<root><a x='1'/></root>"), tinyxml2::XML_SUCCESS);
    EXPECT_STREQ(doc->RootElement()->FirstChildElement("a")->Attribute("x"), "1");
    void* buffer = CMemXML::alloc(64);
    ASSERT_NE(buffer, nullptr);
    char live[128];
    // The two allocations are the document object and the buffer; the parsing in between adds none
    // to this row. The byte column is left out because the object's size depends on the library.
    std::snprintf(live, sizeof(live), "    tinyXML2         2                0");
    EXPECT_EQ(row(report(), "tinyXML2").substr(0, std::strlen(live)), live);
    CMemXML::free(buffer);
    delete doc;
    EXPECT_EQ(row(report(), "tinyXML2"), "    tinyXML2         2                2              0 B\n");
}

TEST(CMem, KitContainersAreCountedUnderStl) {
    startCapture();
    CMem::setLogLevel(CMem::MSL_HIGH);
    {
        // 200 characters are too long for a string's internal buffer, so this one has to allocate.
        // The short scope destroys all containers before the second report.
        Orvalith::String s(200, 'k');
        Orvalith::Vector<int> v(100, 7);
        Orvalith::Map<int, Orvalith::String> m;
        m[1] = s;
        EXPECT_EQ(v[99], 7);
        const std::string r = row(report(), "OV8-STL");
        ASSERT_FALSE(r.empty());
        int allocs = 0;
        std::sscanf(r.c_str(), "     OV8-STL %d", &allocs);
        // The string, the vector, the map node and the string copied into it make four. It is a
        // lower bound because a standard library may allocate more.
        EXPECT_GE(allocs, 4);
    }
    const std::string r = row(report(), "OV8-STL");
    // The starting values differ, so a row that is missing or cannot be parsed fails the
    // comparison below instead of passing as 0 equals 0.
    int allocs = 0, deallocs = -1;
    std::sscanf(r.c_str(), "     OV8-STL %d %d", &allocs, &deallocs);
    EXPECT_EQ(allocs, deallocs);
    // The leading space matters: "40 B" also contains "0 B", but " 0 B" matches a true zero only.
    EXPECT_NE(r.find(" 0 B\n"), std::string::npos) << r;
}

TEST(CMem, KitObjectsAreCountedUnderOv8AndRefusedAfterDestroy) {
    startCapture();
    CMem::setLogLevel(CMem::MSL_HIGH);
    struct Object : public CMemAllocator {
        int value[10] = {};
    };
    Object* one = new (std::nothrow) Object();
    // The array is one allocation for all three objects, so the row shows 2 allocations and not 4.
    Object* many = new (std::nothrow) Object[3];
    ASSERT_NE(one, nullptr);
    ASSERT_NE(many, nullptr);
    // The first 39 characters end after the release count, which leaves out the bytes; these
    // depend on the object size and on what the array form adds.
    EXPECT_EQ(row(report(), "OV8").substr(0, 39), "         OV8         2                0");
    delete one;
    delete[] many;
    EXPECT_EQ(row(report(), "OV8"), "         OV8         2                2              0 B\n");
    CMem::destroy();
    // The nothrow form passes the refusal on as null, and the constructor is then not run.
    EXPECT_EQ(new (std::nothrow) Object(), nullptr);
}

// A container never receives null: running out of memory (here: the manager is gone) is fatal.
TEST(CMem, ContainersNeverSeeNull) {
    // The statement runs in a child process, so neither destroy() nor the exit touches the test
    // process. If the string were built after all, the child would exit with 0 and the expected
    // code 1 would not be met.
    EXPECT_EXIT(
        {
            CMem::setLogCallback(capture, 0, nullptr);
            CMem::destroy();
            Orvalith::String text(100, 'x');
            std::fprintf(stderr, "still running with %zu characters\n", text.size());
            std::exit(0);
        },
        testing::ExitedWithCode(1), "Out of memory for container allocation");
}

// Eight threads allocate and release with every structure the manager keeps (VERBOSE), passing
// blocks to each other; in the end every module balances to zero. Run under ThreadSanitizer too.
TEST(CMemThreads, BookkeepingBalancesAcrossThreads) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    startCapture();
    CMem::setLogLevel(CMem::MSL_VERBOSE);
    // A short period makes the samples roll over many times during the run, so the threads also
    // meet in the code that appends them.
    CMem::setVerboseSampleInterval(5);
    constexpr int kThreads = 8;
    constexpr int kOps = OrvalithTest::stressOps(50000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct Mailbox {
        std::mutex m;
        std::vector<std::pair<unsigned char*, size_t>> items;
    };
    Mailbox boxes[kThreads];
    // Counts failed allocations as well as bytes that no longer hold their pattern.
    std::atomic<long> bad{0};
    auto worker = [&](int id) {
        // A fixed seed per thread repeats the sequence of random numbers from run to run, though
        // not the interleaving of the threads.
        std::mt19937 rng(unsigned(77 + id));
        std::vector<std::pair<unsigned char*, size_t>> live;
        for (int i = 0; i < kOps; ++i) {
            // The clock is read once in 256 rounds to keep it cheap. A slow machine stops at the
            // deadline, and the test then still asks for more than 8000 allocations in total.
            if ((i & 255) == 0 && std::chrono::steady_clock::now() > deadline) break;
            // Of ten values, 0 to 4 allocate (0 through calloc), 5 to 7 release an own block and 8
            // and 9 pass one on. An empty list forces an allocation, so the other branches can use
            // live.back().
            const unsigned r = rng() % 10;
            if (r < 5 || live.empty()) {
                const size_t size = rng() % 3000;
                const auto module = eMemoryModule(rng() % 12);
                auto* p = static_cast<unsigned char*>(r == 0 ? CMem::calloc(1, size, module) : CMem::alloc(size, module));
                if (!p) {
                    ++bad;
                    continue;
                }
                // id + 1 differs between threads and is never 0, so both a block shared by mistake
                // and one that was zeroed are noticed.
                std::memset(p, id + 1, size);
                live.emplace_back(p, size);
            } else if (r < 8) {
                auto [p, size] = live.back();
                live.pop_back();
                for (size_t k = 0; k < size; k += 97)
                    if (p[k] != id + 1) ++bad;
                CMem::free(p);
            } else {
                // The threads form a ring in which thread 7 passes to thread 0. The two mailbox
                // locks are held one after the other and never together, so the ring cannot
                // deadlock.
                Mailbox& to = boxes[(id + 1) % kThreads];
                {
                    std::lock_guard<std::mutex> lock(to.m);
                    to.items.push_back(live.back());
                }
                live.pop_back();
                std::vector<std::pair<unsigned char*, size_t>> mail;
                {
                    std::lock_guard<std::mutex> lock(boxes[id].m);
                    // The mail is taken out under the lock and released after it, so CMem::free()
                    // runs without holding up the sender.
                    mail.swap(boxes[id].items);
                }
                for (auto [p, size] : mail) CMem::free(p);
            }
        }
        for (auto [p, size] : live) CMem::free(p);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
    // The report may be asked for while the others work.
    for (int i = 0; i < 5; ++i) CMem::info(0);
    for (auto& t : threads) t.join();
    // Blocks can arrive after their receiver has looked for the last time. All workers have been
    // joined, so the boxes are read without their locks, and without this step the balance would
    // not reach zero.
    for (Mailbox& box : boxes)
        for (auto [p, size] : box.items) CMem::free(p);
    EXPECT_EQ(bad.load(), 0);

    const std::vector<std::string> lines = report();
    const std::string total = row(lines, "Total:");
    int allocs = 0, deallocs = -1;
    ASSERT_EQ(std::sscanf(total.c_str(), "      Total: %d %d", &allocs, &deallocs), 2) << total;
    EXPECT_GT(allocs, kThreads * 1000);
    EXPECT_EQ(allocs, deallocs);
    EXPECT_NE(total.find(" 0 B\n"), std::string::npos) << total;
}

// NORMAL counts per thread: four threads churn blocks, end, and four new threads (taking over the
// counters of the ended ones) release what the first ones left and churn again. Every allocation and
// release is counted exactly once, per module and in the totals, and with sizes whose usable size is
// the requested one the byte balance is exactly zero. Run under ThreadSanitizer too.
TEST(CMemThreads, NormalChurnOnFourThreadsBalancesExactly) {
    startCapture();
    CMem::setLogLevel(CMem::MSL_NORMAL);
    constexpr int kThreads = 4;
    constexpr int kOps = OrvalithTest::stressOps(200000);
    constexpr size_t kLive = 256;
    for (int id = 0; id < kThreads; ++id) {
        const std::string name = "Churn" + std::to_string(id);
        // Modules 16 to 19 lie in the range whose names can be set, so each thread gets a report
        // row of its own.
        ASSERT_EQ(CMem::setModuleName(eMemoryModule(16 + id), name.c_str()), 0);
    }
    std::atomic<long> allocs[kThreads] = {};
    std::atomic<long> failures{0};
    // Each first-round thread writes its own element, and the second round reads them only after
    // the join, so no lock is needed.
    std::vector<void*> leftovers[kThreads];

    // Power-of-two sizes from 8 B to 4 KiB: the kit's allocator serves exactly the requested size.
    auto churn = [&](int id, unsigned seed, std::vector<void*> inherited) {
        for (void* p : inherited) CMem::free(p);
        std::mt19937 rng(seed);
        std::vector<void*> live(kLive, nullptr);
        const auto module = eMemoryModule(16 + id);
        long n = 0;
        for (int i = 0; i < kOps; ++i) {
            void*& slot = live[rng() % kLive];
            // Empty slots pass null, which is accepted and not counted as a release. Otherwise the
            // releases in the final total would exceed the allocations.
            CMem::free(slot);
            // Shifts of 0 to 9 give 8 to 4096 bytes.
            slot = CMem::alloc(size_t(8) << (rng() % 10), module);
            if (!slot) ++failures;
            ++n;
        }
        // Added once at the end, so the loop itself shares no counter of the test between the
        // threads.
        allocs[id] += n;
        return live;
    };
    {
        std::vector<std::thread> threads;
        for (int id = 0; id < kThreads; ++id)
            threads.emplace_back([&, id] { leftovers[id] = churn(id, unsigned(11 + id), {}); });
        for (int i = 0; i < 3; ++i) CMem::info(0);  // reports while the counters move
        for (auto& t : threads) t.join();
    }
    {
        std::vector<std::thread> threads;
        for (int id = 0; id < kThreads; ++id)
            threads.emplace_back([&, id] {
                // Each releases the blocks another thread allocated.
                std::vector<void*> live = churn(id, unsigned(101 + id), std::move(leftovers[(id + 1) % kThreads]));
                for (void* p : live) CMem::free(p);
            });
        for (auto& t : threads) t.join();
    }
    ASSERT_EQ(failures.load(), 0);

    const std::vector<std::string> lines = report();
    long total = 0;
    for (int id = 0; id < kThreads; ++id) {
        const std::string name = "Churn" + std::to_string(id);
        char expected[128];
        std::snprintf(expected, sizeof expected, "%12s  %8d                -                -\n", name.c_str(),
                      int(allocs[id].load()));
        // The counts cover both rounds, because the second round allocates under the same module
        // and adds to the same element.
        EXPECT_EQ(row(lines, name), expected);
        total += allocs[id].load();
    }
    char expectedTotal[128];
    std::snprintf(expectedTotal, sizeof expectedTotal, "      Total:  %8d         %8d              0 B\n", int(total),
                  int(total));
    // Releases equal allocations exactly. This level books releases with the usable size, and for
    // these sizes that is the requested size, so the bytes end at 0 and not merely at or below it.
    EXPECT_EQ(row(lines, "Total:"), expectedTotal);
    // The releases are booked under the SDL3 row, which this level shows with its allocations only.
    EXPECT_EQ(row(lines, "SDL3"), "        SDL3         0                -                -\n");
}

// A module renamed on one thread while another reads its name and a third prints the report: every
// name read, and every report row, is the old name or the new one, never a mix of the two.
// "layer-characters" written over "fx" (and back) a character at a time reads "fayer-characters",
// "la" and the like. Run under ThreadSanitizer too.
namespace moduleNames {
const char* const kNames[2] = {"layer-characters", "fx"};
// Atomic because the callback may run on whichever thread prints, while the test reads the
// counters at the end.
std::atomic<long> rows{0};
std::atomic<long> tornRows{0};
std::mutex firstTornMutex;
std::string firstTorn;

bool isModuleName(const char* name) {
    return std::strcmp(name, kNames[0]) == 0 || std::strcmp(name, kNames[1]) == 0;
}

// Checks every report row that names module 16 (its name is the only one that is neither built in,
// nor a module without a name, nor the total's).
void checkRow(const char* text) {
    char name[64];
    int allocs = 0;
    // Titles, rules and headings drop out here, since they are not a word followed by a number.
    // The width of 63 leaves room for the terminator in name.
    if (std::sscanf(text, "%63s %d", name, &allocs) != 2 || std::strcmp(name, "Total:") == 0 ||
        std::strcmp(name, "User") == 0)
        return;
    // Releases and other modules have rows too. Asking the manager for the built-in names also
    // shows that a name can be read from inside a log callback.
    for (int m = 0; m <= MM_DR_MP3; ++m)
        if (std::strcmp(name, CMem::getModuleName(m)) == 0) return;
    ++rows;
    if (isModuleName(name)) return;
    ++tornRows;
    std::lock_guard<std::mutex> lock(firstTornMutex);
    // Keeps the first mixed name for the failure message; later ones are merely counted.
    if (firstTorn.empty()) firstTorn = name;
}
}  // namespace moduleNames

TEST(CMemThreads, ModuleNamesAreWholeWhileRenamed) {
    using namespace moduleNames;
    CMem::setLogCallback(checkRow, 0, nullptr);
    CMem::setLogLevel(CMem::MSL_NORMAL);
    ASSERT_EQ(CMem::setModuleName(eMemoryModule(16), kNames[0]), 0);
    void* block = CMem::alloc(16, eMemoryModule(16));  // gives module 16 its row in the report
    ASSERT_NE(block, nullptr);
    // An upper limit for the renames; the three-second deadline below ends the loop earlier on a
    // slow machine.
    constexpr int kRenames = OrvalithTest::stressOps(4000000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::atomic<bool> renaming{true};
    std::atomic<long> reads{0}, tornReads{0};
    std::string firstTornRead;
    std::thread reader([&] {
        while (renaming) {
            // Copied into a string at once, so the check and the failure message look at the same
            // characters while the name goes on changing.
            const std::string name = CMem::getModuleName(16);
            // The reader is the sole writer of firstTornRead, and the test reads it after the
            // join, so it needs no lock.
            if (!isModuleName(name.c_str()) && tornReads++ == 0) firstTornRead = name;
            ++reads;
        }
    });
    std::thread reporter([&] {
        while (renaming) CMem::info(0);
    });
    for (int i = 0; i < kRenames; ++i) {
        if ((i & 1023) == 0 && std::chrono::steady_clock::now() > deadline) break;
        // Alternates between the long and the short name, so consecutive renames differ in both
        // length and characters.
        CMem::setModuleName(eMemoryModule(16), kNames[i & 1]);
    }
    // Has to come before the joins, because both loops run until they see it.
    renaming = false;
    reader.join();
    reporter.join();
    CMem::setLogCallback(nullptr, 0, nullptr);
    CMem::free(block);
    // Without any reads or rows, the two zero counts below would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(rows.load(), 0);
    EXPECT_EQ(tornReads.load(), 0) << "of " << reads.load() << " reads, first '" << firstTornRead << "'";
    EXPECT_EQ(tornRows.load(), 0) << "of " << rows.load() << " report rows, first '" << firstTorn << "'";
}
