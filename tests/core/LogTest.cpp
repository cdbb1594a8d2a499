#include "support/TestSupport.h"

#include <atomic>
#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/ObjectModel.h"
#include "gui/ConsolePrivate.h"

using namespace Orvalith;
using OrvalithTest::readFile;
using OrvalithTest::TempDir;
using OrvalithTest::writeFile;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { kit = Main::Instance(); }
    void TearDown() override { Main::Terminate(); }
    Log* newLog(const char* name) { return kit->ILogMgr()->get(kit->ILogMgr()->create(name)); }
    Main* kit = nullptr;
    TempDir temp;
};

TEST_F(LogTest, NothingBeforeInit) {
    Log* log = newLog("quiet");
    EXPECT_EQ(log->status(), 0);
    EXPECT_FALSE(log->msg(LL_CRITICAL, "x"));
    EXPECT_EQ(log->setLogMode(LM_STDOUT, ""), -1);
    EXPECT_FALSE(log->init("", LL_INFO, LM_STDOUT, ""));
    EXPECT_TRUE(log->init("app", LL_INFO, LM_STDOUT, ""));
    EXPECT_FALSE(log->init("app", LL_INFO, LM_STDOUT, ""));  // only once
}

// Standard output is coloured by level on a terminal only: a pipe or a file gets the bare text,
// and NO_COLOR (when not empty) keeps a terminal plain too.
TEST_F(LogTest, LevelFilterAndColours) {
    using OrvalithTest::StdoutTo;
    Log* log = newLog("console");
    ASSERT_TRUE(log->init("app", LL_WARNING, LM_STDOUT, ""));
    {
        StdoutTo terminal(StdoutTo::Terminal);
        ASSERT_TRUE(terminal.ok());
        EXPECT_TRUE(log->msg(LL_INFO, "dropped\n"));
        EXPECT_TRUE(log->msg(LL_ERROR, "red %d\n", 7));
        EXPECT_TRUE(log->msg(LL_WARNING, "yellow\n"));
        EXPECT_EQ(terminal.take(), "\33[31mred 7\n\33[0m\33[33myellow\n\33[0m");
    }

    Log* info = newLog("plain");
    ASSERT_TRUE(info->init("app", LL_TRACE, LM_STDOUT, ""));
    info->setPrefix("> ");
    const std::string coloured = "> no colour\n\33[1;35m> c\n\33[0m\33[36m> d\n\33[0m\33[90m> t\n\33[0m";
    const std::string plain = "> no colour\n> c\n> d\n> t\n";
    const struct {
        StdoutTo::Kind kind;
        const char* noColour;  // null: unset
        const std::string& expected;
    } cases[] = {
        {StdoutTo::Terminal, nullptr, coloured}, {StdoutTo::Terminal, "", coloured},
        {StdoutTo::Terminal, "1", plain},        {StdoutTo::Pipe, nullptr, plain},
        {StdoutTo::File, nullptr, plain},
    };
    for (const auto& c : cases) {
        StdoutTo out(c.kind);
        ASSERT_TRUE(out.ok());
        if (c.noColour) setenv("NO_COLOR", c.noColour, 1);
        info->msg(LL_INFO, "no colour\n");
        info->msg(LL_CRITICAL, "c\n");
        info->msg(LL_DEBUG, "d\n");
        info->msg(LL_TRACE, "t\n");
        EXPECT_EQ(out.take(), c.expected) << "output kind " << c.kind << ", NO_COLOR " << (c.noColour ? c.noColour : "unset");
    }

    Log* off = newLog("off");
    ASSERT_TRUE(off->init("app", LL_OFF, LM_STDOUT, ""));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(off->msg(LL_CRITICAL, "never\n"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LogTest, PauseAndResume) {
    Log* log = newLog("p");
    ASSERT_TRUE(log->init("app", LL_INFO, LM_STDOUT, ""));
    EXPECT_TRUE(log->pause());
    EXPECT_EQ(log->status(), 2);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(log->msg(LL_INFO, "paused\n"));
    EXPECT_TRUE(log->resume());
    EXPECT_TRUE(log->msg(LL_INFO, "back\n"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "back\n");
}

TEST_F(LogTest, FileModesTruncateAppendAndTimeStamps) {
    const std::string path = temp.file("modes.log");
    writeFile(path, "old\n");
    Log* log = newLog("file");
    ASSERT_TRUE(log->init("app", LL_TRACE, LM_FILE, path.c_str()));
    std::string banner = readFile(path);
    EXPECT_EQ(banner.find("old"), std::string::npos);  // truncated
    EXPECT_EQ(banner.rfind("==============================================================\n", 0), 0u);
    EXPECT_NE(banner.find("Application: app\n"), std::string::npos);
    EXPECT_NE(banner.find("System Information:\n|  Date: "), std::string::npos);
    EXPECT_NE(banner.find("|  Memory: "), std::string::npos);

    log->setTimeStamp(true);
    log->msg(LL_INFO, "\ninfo line");
    log->msg(LL_WARNING, "\nwarning line");
    std::string text = readFile(path);
    EXPECT_NE(text.find("\ninfo line"), std::string::npos);
    EXPECT_EQ(text.find("}\ninfo line"), std::string::npos);  // info carries no stamp
    EXPECT_NE(text.find("s}\nwarning line"), std::string::npos);

    // Mode 0 closes the file; reopening with append keeps what is there.
    EXPECT_EQ(log->setLogMode(LM_NULL, ""), 0);
    EXPECT_EQ(log->setLogMode(LM_FILEAPPEND, "ignored.log"), 0);
    EXPECT_EQ(log->getFilename(), std::filesystem::canonical(path).string().c_str());
    log->setTimeStamp(false);
    log->msg(LL_INFO, "appended\n");
    std::string after = readFile(path);
    EXPECT_EQ(after.rfind(text, 0), 0u);
    EXPECT_EQ(after.substr(text.size()), "appended\n");
    EXPECT_FALSE(std::filesystem::exists(temp.file("ignored.log")));
}

TEST_F(LogTest, FileBackendFailures) {
    Log* both = newLog("both");
    ASSERT_TRUE(both->init("app", LL_INFO, LM_STDOUT, ""));
    testing::internal::CaptureStdout();
    EXPECT_EQ(both->setLogMode(static_cast<eLogMode>(LM_FILE | LM_STDOUT), ""), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Log] Warning: file output backend requested but could not be enabled. Continuing with "
              "available log modes.\n");
    EXPECT_EQ(both->getLogMode(), LM_STDOUT);
    EXPECT_EQ(both->setLogMode(LM_FILE, ""), -4);
    EXPECT_EQ(both->getLogMode(), LM_STDOUT);
    EXPECT_EQ(both->setLogMode(static_cast<eLogMode>(0x20), ""), -2);

    Log* fresh = newLog("fresh");
    EXPECT_FALSE(fresh->init("app", LL_INFO, LM_FILE, ""));
    EXPECT_EQ(fresh->status(), 0);
}

TEST_F(LogTest, BackslashPathCreatesDirectories) {
    Log* log = newLog("dirs");
    const std::string windowsStyle = temp.path() + "\\dir\\sub\\a.log";
    ASSERT_TRUE(log->init("app", LL_INFO, LM_FILE, windowsStyle.c_str()));
    log->msg(LL_INFO, "hello\n");
    EXPECT_NE(readFile(temp.file("dir/sub/a.log")).find("hello\n"), std::string::npos);
}

TEST_F(LogTest, PrefixAndIndent) {
    Log* log = newLog("indent");
    ASSERT_TRUE(log->init("app", LL_INFO, LM_STDOUT, ""));
    testing::internal::CaptureStdout();
    log->setPrefix("|");
    log->pushIndent(2);
    log->msg(LL_INFO, "x\n");
    log->pushIndent(3);
    EXPECT_EQ(log->getIndent(), 5);
    log->msg(LL_INFO, "y\n");
    EXPECT_TRUE(log->popIndent());
    EXPECT_TRUE(log->popIndent());
    EXPECT_FALSE(log->popIndent());
    log->clearPrefix();
    log->msg(LL_INFO, "z\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "|  x\n|     y\nz\n");
}

TEST_F(LogTest, DefaultLogEchoesIntoTheConsole) {
    Log* log = kit->ILogMgr()->get(0);
    Console* console = kit->IGUIMgr()->getConsole(0x44000000);
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->getName(), "Orvalith VEZ Console");
    EXPECT_EQ(console->baseWidget()->status(), 0);
    ASSERT_TRUE(log->init("app", LL_INFO, LM_CONSOLE, ""));
    EXPECT_EQ(log->getLogMode(), LM_CONSOLE);
    testing::internal::CaptureStdout();
    log->msg(LL_INFO, "\nwhile disabled\n");
    EXPECT_EQ(console->impl()->lineCount(), 2u) << "the name and an empty line only";
    console->baseWidget()->show();
    log->setPrefix(">");
    log->msg(LL_INFO, "\nshown\n");
    log->clearPrefix();
    log->msg(LL_INFO, "part ");
    log->msg(LL_INFO, "joined\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the console alone
    ASSERT_EQ(console->impl()->lineCount(), 4u);
    EXPECT_EQ(console->impl()->line(0), "Orvalith VEZ Console");
    EXPECT_EQ(console->impl()->line(1), ">") << "the first text continues the empty line";
    EXPECT_EQ(console->impl()->line(2), "shown");
    EXPECT_EQ(console->impl()->line(3), "part joined");
}

// The memory manager's lines the application takes itself.
std::vector<std::string> applicationLines;
void keepApplicationLine(const char* text) { applicationLines.push_back(text); }

// Main::Terminate takes down the default log's forward of the memory manager's lines, and only
// that: a callback the application installed keeps every later line; with the forward gone, later
// lines go where the memory manager writes without a callback (here the default log's file).
TEST(LogRouting, TerminateTakesDownOnlyTheDefaultLogsForward) {
    const struct Case {
        const char* what;
        bool application;  // the application installs its callback after the default log's start
    } cases[] = {{"the default log's forward", false}, {"the application's callback", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir temp;
        const std::string path = temp.file("kit.log");
        applicationLines.clear();
        Main* kit = Main::Instance();
        ASSERT_TRUE(kit->ILogMgr()->get(0)->init("routing", LL_INFO, LM_FILE, path.c_str()));
        if (c.application) CMem::setLogCallback(keepApplicationLine, -1, nullptr);
        CMem::msg("while the kit runs\n");
        Main::Terminate();
        CMem::msg("after the kit\n");
        const std::string file = readFile(path);
        if (c.application) {
            EXPECT_EQ(applicationLines, (std::vector<std::string>{"while the kit runs\n", "after the kit\n"}));
            EXPECT_EQ(file.find("while the kit runs"), std::string::npos);
            EXPECT_EQ(file.find("after the kit"), std::string::npos);
        } else {
            EXPECT_TRUE(applicationLines.empty());
            EXPECT_NE(file.find("while the kit runs\n"), std::string::npos);
            EXPECT_NE(file.find("after the kit\n"), std::string::npos);
        }
        CMem::setLogCallback(nullptr, 0, nullptr);
    }
}

// Four threads write while the main thread keeps switching the log's file on and off.
TEST(LogThreads, ConcurrentMessagesWhileSwitchingModes) {
    TempDir temp;
    Main* kit = Main::Instance();
    Log* log = kit->ILogMgr()->get(0);
    const std::string path = temp.file("threads.log");
    ASSERT_TRUE(log->init("threads", LL_INFO, LM_FILE, path.c_str()));
    std::atomic<bool> go{false}, switching{true};
    std::atomic<int> written{0};
    std::vector<std::thread> writers;
    // Each writer writes at least 2,000 lines and goes on while the switching lasts, so that a
    // writer scheduled all at once between two switches cannot leave the file without a line.
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 2000 || (switching && i < 2000000); ++i) {
                log->msg(LL_INFO, "thread %d message %d\n", t, i);
                ++written;
            }
        });
    }
    // The switching goes on for as long as the writers write, however late they are scheduled;
    // the file stays open a moment after each switch so that some of their lines reach it.
    go = true;
    for (int i = 0; i < 200 || (written.load() < 8000 && i < 200000); ++i) {
        log->setLogMode(LM_NULL, "");
        log->setLogMode(LM_FILEAPPEND, "");
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    switching = false;
    for (auto& w : writers) w.join();
    EXPECT_GE(written.load(), 8000);
    const std::string text = readFile(path);
    // Every line that reached the file is whole.
    size_t lines = 0;
    for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
        std::string line = text.substr(pos, end - pos);
        if (line.rfind("thread ", 0) == 0) {
            ++lines;
            EXPECT_NE(line.find(" message "), std::string::npos) << line;
        }
    }
    EXPECT_GT(lines, 0u);
    Main::Terminate();
}

// The numbers of the lines "<tag><number>" among lines, in order; a line that starts with the tag but
// is not followed by a number alone counts as malformed.
struct Numbered {
    std::vector<int> numbers;
    int malformed = 0;
};

Numbered numberedLines(const std::vector<std::string>& lines, const std::string& tag) {
    Numbered out;
    for (const std::string& line : lines) {
        if (line.compare(0, tag.size(), tag) != 0) continue;
        const std::string rest = line.substr(tag.size());
        if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos)
            ++out.malformed;
        else
            out.numbers.push_back(std::stoi(rest));
    }
    return out;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
        lines.push_back(text.substr(pos, end - pos));
    return lines;
}

// 0..count-1, the lines every complete run of a writer leaves.
std::vector<int> upTo(int count) {
    std::vector<int> all(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) all[static_cast<size_t>(i)] = i;
    return all;
}

// The default log echoes into the console from another thread while the application thread opens
// and closes panels as fast as it can: every line arrives, in order, and nothing crashes.
TEST(LogThreads, ConsoleLinesWhilePanelsOpenAndClose) {
    Main* kit = Main::Instance();
    Log* log = kit->ILogMgr()->get(0);
    GUIMgr* gui = kit->IGUIMgr();
    Console* console = gui->getConsole(0x44000000);
    ASSERT_NE(console, nullptr);
    console->baseWidget()->show();
    ASSERT_TRUE(log->init("threads", LL_INFO, LM_CONSOLE, ""));
    constexpr int kLines = OrvalithTest::stressOps(1000000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::atomic<bool> started{false}, writing{true};
    int written = 0;
    std::thread writer([&] {
        started = true;
        for (; written < kLines; ++written) {
            if ((written & 255) == 0 && std::chrono::steady_clock::now() > deadline) break;
            log->msg(LL_INFO, "line %d\n", written);
        }
        writing = false;
    });
    while (!started) std::this_thread::yield();
    // Rounds of 40 panels opened and closed again, so the table grows and every lookup crosses
    // entries being added and removed.
    // The GUI hands out 16,777,216 IDs in a run: the rounds stay well below them.
    long rounds = 0, refused = 0;
    int ids[40];
    for (; writing && rounds < 300000; ++rounds) {
        for (int i = 0; i < 40; ++i) ids[i] = gui->create("churn" + String(std::to_string(i).c_str()), 0x42000000);
        for (int id : ids) refused += gui->close(id) ? 0 : 1;
    }
    writer.join();
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(refused, 0);
    EXPECT_GT(written, 0);
    const vString copied = console->impl()->copyLines();
    const Numbered seen = numberedLines(std::vector<std::string>(copied.begin(), copied.end()), "line ");
    EXPECT_EQ(seen.malformed, 0);
    EXPECT_EQ(seen.numbers.size(), static_cast<size_t>(written)) << "lines lost";
    EXPECT_TRUE(seen.numbers == upTo(written)) << "lines out of order or doubled";
    Main::Terminate();
}

// The kit's own lines (a memory message, a warning) come from other threads through the default
// log while the application thread creates and closes logs as fast as it can: every line reaches
// the default log's file, none goes to another log, and nothing crashes.
TEST(LogThreads, KitLinesWhileLogsOpenAndClose) {
    TempDir temp;
    Main* kit = Main::Instance();
    LogMgr* logs = kit->ILogMgr();
    const std::string path = temp.file("kit.log");
    ASSERT_TRUE(logs->get(0)->init("threads", LL_INFO, LM_FILE, path.c_str()));
    constexpr int kLines = OrvalithTest::stressOps(400000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::atomic<int> running{2};
    int written[2] = {0, 0};
    auto writer = [&](int which) {
        int& n = written[which];
        for (; n < kLines; ++n) {
            if ((n & 255) == 0 && std::chrono::steady_clock::now() > deadline) break;
            if (which == 0)
                CMem::msg("memory line %d\n", n);
            else
                fail(0, LL_WARNING, "warning line %d\n", n);
        }
        --running;
    };
    std::thread memory(writer, 0), warnings(writer, 1);
    // A run hands out 16,777,216 log IDs: the rounds stay well below them on a fast machine too.
    long rounds = 0, refused = 0;
    for (; running > 0 && rounds < 300000; ++rounds) {
        for (int i = 0; i < 40; ++i) refused += logs->create("churn" + String(std::to_string(i).c_str())) > 0 ? 0 : 1;
        refused += logs->close(0) ? 0 : 1;
    }
    memory.join();
    warnings.join();
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(logs->getCount(), 1);
    const std::vector<std::string> lines = splitLines(readFile(path));
    const char* const tags[2] = {"memory line ", "warning line "};
    for (int which = 0; which < 2; ++which) {
        const Numbered seen = numberedLines(lines, tags[which]);
        EXPECT_EQ(seen.malformed, 0) << tags[which];
        EXPECT_EQ(seen.numbers.size(), static_cast<size_t>(written[which])) << tags[which] << "lost";
        EXPECT_TRUE(seen.numbers == upTo(written[which])) << tags[which] << "out of order or doubled";
    }
    Main::Terminate();
}

// The memory manager's lines come from a worker that allocates, reallocates and frees while the
// application thread ends the kit and starts it again, each time with a new default log file:
// no line reaches a log manager that is going, and every line lands once and in order, in the
// default log's file while it takes them, and where the memory manager writes without a log
// (the last log file) once it is gone.
TEST(LogThreads, MemoryLinesWhileTheKitEndsAndStartsAgain) {
    TempDir temp;
    // Until the first log starts, the lines go to a file of their own.
    const std::string first = temp.file("before.log");
    CMem::setLogCallback(nullptr, LM_FILEAPPEND, first.c_str());
    constexpr int kRounds = 20;
    constexpr int kMaxLines = OrvalithTest::stressOps(1000000);
    std::atomic<bool> running{true};
    int written = 0;
    std::thread worker([&] {
        void* kept = nullptr;
        for (; running && written < kMaxLines; ++written) {
            void* block = CMem::alloc(size_t(24 + written % 64), MM_OV8);
            CMem::msg("mem %d\n", written);
            if (void* grown = CMem::realloc(kept, size_t(16 + written % 200), MM_OV8)) kept = grown;
            CMem::free(block);
        }
        CMem::free(kept);
    });
    std::vector<std::string> files = {first};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
        Main* kit = Main::Instance();
        files.push_back(temp.file("kit" + std::to_string(round) + ".log"));
        EXPECT_TRUE(kit->ILogMgr()->get(0)->init("threads", LL_INFO, LM_FILE, files.back().c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Main::Terminate();
    }
    running = false;
    worker.join();
    CMem::setLogCallback(nullptr, 0, nullptr);
    EXPECT_EQ(files.size(), size_t(kRounds + 1));
    std::vector<std::string> lines;
    for (const std::string& file : files)
        for (std::string line : splitLines(readFile(file))) {
            // A line written while the banner indents the log carries its prefix.
            line.erase(0, line.find_first_not_of("| "));
            lines.push_back(line);
        }
    const Numbered seen = numberedLines(lines, "mem ");
    EXPECT_GT(written, 0);
    EXPECT_EQ(seen.malformed, 0);
    EXPECT_EQ(seen.numbers.size(), size_t(written)) << "lines lost or doubled";
    EXPECT_TRUE(seen.numbers == upTo(written)) << "lines out of order, lost or doubled";
}

// A log paused, resumed and switched between stamped and plain lines while another thread writes to
// it, with the application's timer restarted meanwhile: once pause() returns nothing more reaches the
// file until resume(); the file holds exactly the lines whose msg() returned true, each whole, with a
// stamp or without.
TEST(LogThreads, PauseAndTimeStampsAgainstAWriter) {
    TempDir temp;
    Main* kit = Main::Instance();
    LogMgr* logs = kit->ILogMgr();
    Log* log = logs->get(logs->create("stamped"));
    ASSERT_NE(log, nullptr);
    const std::string path = temp.file("stamped.log");
    ASSERT_TRUE(log->init("threads", LL_INFO, LM_FILE, path.c_str()));
    Timer* timer = kit->ITimer();
    ASSERT_TRUE(timer->init());
    constexpr int kLines = OrvalithTest::stressOps(2000000);
    std::atomic<bool> started{false}, switching{true};
    std::vector<int> accepted;
    std::thread writer([&] {
        auto write = [&](int i) {
            if (log->msg(LL_WARNING, "warn %d\n", i)) accepted.push_back(i);
        };
        started = true;
        int i = 0;
        for (; i < kLines && switching; ++i) write(i);
        // Then 1,000 more once the switching ended with stamps on, however little the writer ran.
        while (switching) std::this_thread::yield();
        for (const int end = i + 1000; i < end; ++i) write(i);
    });
    while (!started) std::this_thread::yield();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int grewWhilePaused = 0;
    int rounds = 0;
    for (; rounds < 20000 && std::chrono::steady_clock::now() < deadline; ++rounds) {
        log->setTimeStamp((rounds & 1) != 0);
        timer->init();
        EXPECT_TRUE(log->pause());
        const auto before = std::filesystem::file_size(path);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (std::filesystem::file_size(path) != before) ++grewWhilePaused;
        EXPECT_TRUE(log->resume());
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    log->setTimeStamp(true);
    switching = false;
    writer.join();
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(grewWhilePaused, 0) << "of " << rounds << " pauses";
    std::vector<std::string> lines;
    int stamped = 0, badStamps = 0;
    for (std::string line : splitLines(readFile(path))) {
        if (!line.empty() && line[0] == '{') {
            // "{<seconds>.<three digits>s}"
            const size_t end = line.find("s}");
            const size_t dot = line.find('.');
            const bool whole = end != std::string::npos && dot != std::string::npos && dot > 1 && dot + 4 == end &&
                               line.find_first_not_of("0123456789.", 1) == end;
            if (whole) ++stamped;
            else ++badStamps;
            line = whole ? line.substr(end + 2) : std::string();
        }
        lines.push_back(line);
    }
    EXPECT_EQ(badStamps, 0);
    EXPECT_GT(stamped, 0);
    const Numbered seen = numberedLines(lines, "warn ");
    EXPECT_EQ(seen.malformed, 0);
    EXPECT_GE(seen.numbers.size(), 1000u);
    EXPECT_TRUE(seen.numbers == accepted) << seen.numbers.size() << " lines in the file, " << accepted.size()
                                          << " accepted";
    Main::Terminate();
}

}  // namespace
