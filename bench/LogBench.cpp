// Log::msg on the application thread: 1,000 lines into a file with time stamps, 1,000 lines echoed
// into the default console, and 1,000 lines the level filter drops, through a log of the
// application's and through the kit's own path to the default log (a kit warning below the level).
#include <Orvalith.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "core/ObjectModel.h"
#include "gui/ConsolePrivate.h"

using namespace Orvalith;

namespace {

constexpr int kLines = 1000;

struct Setup {
    Setup() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        Main* kit = Main::Instance();
        LogMgr* logs = kit->ILogMgr();
        if (!kit->ITimer()->init()) std::abort();
        path = std::string(P_tmpdir) + "/orvalith-logbench-" + std::to_string(getpid()) + ".log";
        file = logs->get(logs->create("file"));
        if (!file || !file->init("bench", LL_INFO, LM_FILE, path.c_str())) std::abort();
        file->setTimeStamp(true);
        console = kit->IGUIMgr()->getConsole(0x44000000);
        console->baseWidget()->show();
        echoed = logs->get(0);
        // The default log echoes into the console and drops what is below an error.
        if (!echoed->init("bench", LL_ERROR, LM_CONSOLE, "")) std::abort();
    }
    ~Setup() { std::remove(path.c_str()); }
    std::string path;
    Log* file = nullptr;
    Log* echoed = nullptr;
    Console* console = nullptr;
};

Setup& setup() {
    static Setup s;
    return s;
}

void LogMsgToFileStamped(benchmark::State& state) {
    Log* log = setup().file;
    for (auto _ : state)
        for (int i = 0; i < kLines; ++i) log->msg(LL_WARNING, "line %d: value %.3f, state %s\n", i, i * 0.5, "ok");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
}
BENCHMARK(LogMsgToFileStamped)->Unit(benchmark::kMicrosecond);

void LogMsgToConsole(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        s.console->impl()->resetLines();
        for (int i = 0; i < kLines; ++i) s.echoed->msg(LL_ERROR, "line %d: value %.3f, state %s\n", i, i * 0.5, "ok");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
}
BENCHMARK(LogMsgToConsole)->Unit(benchmark::kMicrosecond);

void LogMsgFiltered(benchmark::State& state) {
    Log* log = setup().echoed;
    for (auto _ : state)
        for (int i = 0; i < kLines; ++i) benchmark::DoNotOptimize(log->msg(LL_INFO, "line %d\n", i));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
}
BENCHMARK(LogMsgFiltered)->Unit(benchmark::kMicrosecond);

void KitWarningFiltered(benchmark::State& state) {
    setup();
    for (auto _ : state)
        for (int i = 0; i < kLines; ++i) benchmark::DoNotOptimize(fail(-1, LL_WARNING, "line %d\n", i));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
}
BENCHMARK(KitWarningFiltered)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
