// The console: 10,000 lines printed with a format into a shown console, against the same lines
// formatted with snprintf and appended to a vector of strings under a spin lock; and a full-screen
// console drawn while it holds 100,000 lines, against the same console holding 50 (the cost must
// follow the visible lines only).
#include <Orvalith.h>
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "SoftwareScreen.h"
#include "core/SpinLock.h"
#include "gui/ConsolePrivate.h"

using namespace Orvalith;

namespace {

constexpr int kPrinted = 10000;

struct Setup {
    Setup() {
        Screen* screen = OrvalithBench::showSoftwareScreen(800, 600);
        renderer = screen->getRenderer();
        kit = Main::Instance();
        GUIMgr* gui = kit->IGUIMgr();
        auto make = [gui](const char* name) {
            Console* c = gui->getConsole(gui->create(name, 0x44000000));
            if (!c) std::abort();
            Widget* base = c->baseWidget();
            base->setFeatures(WF_FADING, false);
            base->setSize(800, 600);
            base->setPosition({0, PH_NONE}, {0, PH_NONE});
            return c;
        };
        printed = make("printed");
        printed->baseWidget()->show();
        // Hidden until drawn: only one console is drawn at a time. Both end in the same 50 lines.
        full = make("full");
        few = make("few");
        for (int i = 0; i < 100000 - 50; ++i) full->print("filler line %d\n", i);
        for (int i = 0; i < 50; ++i) {
            full->print("line %d of the scroll-back\n", i);
            few->print("line %d of the scroll-back\n", i);
        }
        if (full->impl()->lineCount() < 100000) std::abort();
    }
    Main* kit = nullptr;
    SDL_Renderer* renderer = nullptr;
    Console* printed = nullptr;
    Console* full = nullptr;
    Console* few = nullptr;
};

Setup& setup() {
    static Setup s;
    return s;
}

void ConsolePrint(benchmark::State& state) {
    Console* c = setup().printed;
    for (auto _ : state) {
        c->impl()->resetLines();
        for (int i = 0; i < kPrinted; ++i) c->print("line %d: value %.3f, state %s\n", i, i * 0.5, "ok");
        benchmark::DoNotOptimize(c->impl()->lines.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPrinted);
}
BENCHMARK(ConsolePrint)->Unit(benchmark::kMicrosecond);

void SnprintfIntoVector(benchmark::State& state) {
    vString lines;
    SpinLock lock;
    for (auto _ : state) {
        {
            SpinGuard guard(lock);
            lines.clear();
        }
        for (int i = 0; i < kPrinted; ++i) {
            char text[1024];
            const int n = snprintf(text, sizeof text, "line %d: value %.3f, state %s\n", i, i * 0.5, "ok");
            SpinGuard guard(lock);
            lines.emplace_back(text, static_cast<size_t>(n - 1));
        }
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPrinted);
}
BENCHMARK(SnprintfIntoVector)->Unit(benchmark::kMicrosecond);

void drawn(benchmark::State& state, Console* shown) {
    Setup& s = setup();
    shown->baseWidget()->show();
    for (auto _ : state) {
        if (shown->render() != 0) state.SkipWithError("not drawn");
        SDL_FlushRenderer(s.renderer);
    }
    shown->baseWidget()->hide();
}

void ConsoleRender100000Lines(benchmark::State& state) { drawn(state, setup().full); }
BENCHMARK(ConsoleRender100000Lines)->Unit(benchmark::kMicrosecond);

void ConsoleRender50Lines(benchmark::State& state) { drawn(state, setup().few); }
BENCHMARK(ConsoleRender50Lines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
