// Audio tracks against SDL3_mixer used directly, on SDL's dummy audio driver (it mixes in real time).
//
// Plays: 1,000 plays of a decoded 30 ms effect, 50 per 16 ms frame. KitPlays calls AudioTrack::play;
// DirectPlays makes the calls a program would make itself for the same result (create a mixer
// track, set its audio, tag it, set its gain, set a stopped callback, play, destroy finished
// tracks). Counters: play_us, application-thread CPU time per play (play_wall_median_us, the median
// wall time of one play); cpu_ms, process CPU time of the whole run (the application and the mixing
// thread); peak_tracks, the most mixer tracks alive at once. Target: play_us and cpu_ms at most 1.25x
// the direct ones.
//
// Loads: a 30 s 44,100 Hz stereo WAV. KitLoadFromFile is AudioTrackMgr::loadFromFile (read, decode
// whole, close again); DirectLoadAudio is MIX_LoadAudio(mixer, path, predecode true). Target: at
// most 1.15x. KitSharedLoad is a second load of a path another open track already decoded (target:
// under 1 % of KitLoadFromFile).

#include <Orvalith.h>

#include <SDL3/SDL.h>
#include <SDL3_mixer/SDL_mixer.h>
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioTrackPrivate.h"
#include "../tests/support/WavFile.h"

using namespace Orvalith;

namespace {

constexpr int kPlays = 1000;
constexpr int kPerFrame = 50;
constexpr auto kFrame = std::chrono::milliseconds(16);

std::string wavFile(const std::string& path, int rate, int channels, int ms) {
    const std::string out = OrvalithTest::wavBytes(static_cast<int>(static_cast<int64_t>(rate) * ms / 1000), rate, channels);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size()) std::abort();
    std::fclose(f);
    return path;
}

struct Fixture {
    std::string dir, effect, music;
    MIX_Mixer* mixer = nullptr;
    int effectId = 0;

    Fixture() {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        char tmpl[] = "/tmp/orvalith-audiobench-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        effect = wavFile(dir + "/effect.wav", 44100, 2, 30);
        music = wavFile(dir + "/music.wav", 44100, 2, 30000);
        Main* kit = Main::Instance();
        if (!kit->IConfigMgr()->audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT)) std::abort();
        mixer = kit->IConfigMgr()->audioGetMixer();
        effectId = kit->IAudioTrackMgr()->loadFromFile(effect.c_str(), "effect", ATT_SFX, ALM_LOAD, 0);
        if (effectId <= 0) std::abort();
    }
    ~Fixture() {
        Main::Terminate();
        std::remove(effect.c_str());
        std::remove(music.c_str());
        ::rmdir(dir.c_str());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double cpuSeconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs 1,000 plays paced as frames; play() returns the mixer tracks alive after the play. The
// machine may be shared, so the application thread's cost is its own CPU time (preemption does not
// count) and the median wall time of a play; cpu_ms is the whole process (both threads).
template <class Play>
void pacedPlays(benchmark::State& state, Play play) {
    double threadCpu = 0, cpu = 0;
    int peak = 0;
    std::vector<double> walls;
    walls.reserve(static_cast<size_t>(kPlays) * 8);
    for (auto _ : state) {
        const double cpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        double threadStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        auto frameStart = std::chrono::steady_clock::now();
        for (int i = 0; i < kPlays; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            const int alive = play();
            walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            if (alive > peak) peak = alive;
            if ((i + 1) % kPerFrame == 0) {
                threadCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
                std::this_thread::sleep_until(frameStart + kFrame);
                frameStart += kFrame;
                threadStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            }
        }
        // Let the last sounds end so every run starts from the same state.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cpu += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    }
    std::sort(walls.begin(), walls.end());
    const double runs = static_cast<double>(state.iterations());
    state.counters["play_us"] = threadCpu * 1e6 / (runs * kPlays);
    state.counters["play_wall_median_us"] = walls.empty() ? 0 : walls[walls.size() / 2] * 1e6;
    state.counters["cpu_ms"] = cpu * 1e3 / runs;
    state.counters["peak_tracks"] = peak;
}

void KitPlays(benchmark::State& state) {
    Fixture& f = fixture();
    AudioTrack* track = Main::Instance()->IAudioTrackMgr()->get(f.effectId);
    pacedPlays(state, [track] {
        if (!track->play(0)) std::abort();
        return static_cast<int>(track->impl()->live.size());
    });
}

// What a program playing overlapping effects would write with the mixer alone.
struct DirectPlayer {
    struct Voice {
        MIX_Track* track = nullptr;
        std::atomic<bool> finished{false};
    };
    std::vector<Voice*> live, spare;
    MIX_Mixer* mixer;
    MIX_Audio* audio;

    static void SDLCALL stopped(void* data, MIX_Track*) { static_cast<Voice*>(data)->finished.store(true); }

    int play() {
        for (size_t i = 0; i < live.size();) {
            if (live[i]->finished.load()) {
                MIX_DestroyTrack(live[i]->track);
                spare.push_back(live[i]);
                live[i] = live.back();
                live.pop_back();
            } else {
                ++i;
            }
        }
        Voice* v;
        if (spare.empty()) {
            v = new Voice();
        } else {
            v = spare.back();
            spare.pop_back();
        }
        v->finished.store(false);
        v->track = MIX_CreateTrack(mixer);
        MIX_SetTrackAudio(v->track, audio);
        MIX_TagTrack(v->track, "direct");
        MIX_SetTrackGain(v->track, 1.0f);
        MIX_SetTrackStoppedCallback(v->track, stopped, v);
        if (!MIX_PlayTrack(v->track, 0)) std::abort();
        live.push_back(v);
        return static_cast<int>(live.size());
    }
    ~DirectPlayer() {
        for (Voice* v : live) {
            MIX_DestroyTrack(v->track);
            delete v;
        }
        for (Voice* v : spare) delete v;
    }
};

void DirectPlays(benchmark::State& state) {
    Fixture& f = fixture();
    MIX_Audio* audio = MIX_LoadAudio(f.mixer, f.effect.c_str(), true);
    {
        DirectPlayer player{{}, {}, f.mixer, audio};
        pacedPlays(state, [&player] { return player.play(); });
    }
    MIX_DestroyAudio(audio);
}

void KitLoadFromFile(benchmark::State& state) {
    Fixture& f = fixture();
    AudioTrackMgr* tracks = Main::Instance()->IAudioTrackMgr();
    for (auto _ : state) {
        const int id = tracks->loadFromFile(f.music.c_str(), "music", ATT_MUSIC, ALM_LOAD, 0);
        if (id <= 0) std::abort();
        tracks->close(id);
    }
}

void DirectLoadAudio(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        MIX_Audio* audio = MIX_LoadAudio(f.mixer, f.music.c_str(), true);
        if (!audio) std::abort();
        MIX_DestroyAudio(audio);
    }
}

void KitSharedLoad(benchmark::State& state) {
    Fixture& f = fixture();
    AudioTrackMgr* tracks = Main::Instance()->IAudioTrackMgr();
    const int first = tracks->loadFromFile(f.music.c_str(), "first", ATT_MUSIC, ALM_LOAD, 0);
    if (first <= 0) std::abort();
    for (auto _ : state) {
        const int id = tracks->loadFromFile(f.music.c_str(), "first", ATT_MUSIC, ALM_LOAD, 1);
        if (id <= 0 || id == first) std::abort();
        tracks->close(id);
    }
    tracks->close(first);
}

}  // namespace

// Interleaved, five rounds, so both sides of each pair see the same machine state; compare the
// medians of the rounds.
BENCHMARK(DirectPlays)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(KitPlays)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectPlays)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(KitPlays)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectPlays)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(KitPlays)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectPlays)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(KitPlays)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectPlays)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(KitPlays)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectLoadAudio)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(KitLoadFromFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(KitSharedLoad)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
