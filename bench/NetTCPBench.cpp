// Small messages through NetTCP on 127.0.0.1 (kit client -> server with a core callback, so each
// NM_DATA_RAW comes back as NM_DATA_ACCEPTED -> kit client) beside a plain TCP echo of the same 56
// bytes per message (blocking sockets, TCP_NODELAY on both ends, one write and one read per
// message), measured back to back in each iteration with the same 64-message window, and reported
// with their ratio. The kit side uses only the public API, polling receiveData as a game loop
// would.

#include <Orvalith.h>

#include "net/NetTCPPrivate.h"

#include <SDL3/SDL.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using namespace Orvalith;

namespace {

constexpr int kPayload = 32;
constexpr int kWire = 24 + kPayload;
constexpr int kInFlight = 64;
constexpr int kSamples = 10000;
constexpr int kWarmUp = 1000;

int acceptAll(void*, int, void*) { return 0; }

// One kit server and one kit client for the whole run.
struct KitPair {
    NetTCP server;
    NetTCP client;
    bool ready = false;
    KitPair() {
        Main::Instance();
        if (server.init(LM_NULL) != 0 || client.init(LM_NULL) != 0) return;
        server.impl()->bindHost = "127.0.0.1";
        server.setCoreServerCallback(acceptAll, nullptr);
        std::mt19937 pick(std::random_device{}());
        uint16_t port = 0;
        int r = -4097;
        for (int i = 0; i < 40 && r == -4097; ++i) r = server.createServer(port = uint16_t(20000 + pick() % 40000), "b", 0);
        if (r != 0 || client.connectTo("127.0.0.1", port, "bench", "b") != 0) return;
        ready = true;
    }
    ~KitPair() {
        client.close();
        server.close();
    }
    // Takes the next accepted echo (spinning); false when something else failed.
    bool takeEcho() {
        for (;;) {
            void* data = nullptr;
            unsigned size = 0;
            int msg = client.receiveData(&data, &size);
            if (msg == 0) continue;
            if (data) client.freeData(data);
            if (msg == NM_DATA_ACCEPTED) return true;
            if (msg == NM_SHUTDOWN) return false;
        }
    }
};

KitPair& kit() {
    static KitPair pair;
    return pair;
}

// A blocking TCP echo on 127.0.0.1 with TCP_NODELAY on both ends.
struct RawEcho {
    int client = -1;
    std::thread server;
    RawEcho() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        server = std::thread([listener] {
            int fd = accept(listener, nullptr, nullptr);
            ::close(listener);
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            char buffer[kWire];
            for (;;) {
                if (!readAll(fd, buffer)) break;
                if (send(fd, buffer, kWire, MSG_NOSIGNAL) != kWire) break;
            }
            ::close(fd);
        });
        client = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            ::close(client);
            client = -1;
        }
    }
    ~RawEcho() {
        if (client >= 0) {
            shutdown(client, SHUT_RDWR);
            ::close(client);
        }
        if (server.joinable()) server.join();
    }
    static bool readAll(int fd, char* buffer) {
        for (int got = 0; got < kWire;) {
            ssize_t r = recv(fd, buffer + got, size_t(kWire - got), 0);
            if (r <= 0) return false;
            got += int(r);
        }
        return true;
    }
    bool write(const char* buffer) { return send(client, buffer, kWire, MSG_NOSIGNAL) == kWire; }
    bool read(char* buffer) { return readAll(client, buffer); }
};

RawEcho& raw() {
    static RawEcho echo;
    return echo;
}

using Clock = std::chrono::steady_clock;

// Keeps kInFlight messages outstanding until batch of them have come back; false on a failure.
template <class Send, class Take>
bool pipeline(int batch, Send send, Take take) {
    int inFlight = 0, sent = 0;
    while (sent < batch || inFlight > 0) {
        while (inFlight < kInFlight && sent < batch) {
            if (!send()) return false;
            ++inFlight;
            ++sent;
        }
        if (!take()) return false;
        --inFlight;
    }
    return true;
}

// Messages per second through a pipeline of batch messages; negative on a failure.
template <class Send, class Take>
double messagesPerSecond(int batch, Send send, Take take) {
    auto t0 = Clock::now();
    if (!pipeline(batch, send, take)) return -1;
    return batch / std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Percentiles {
    double p50 = -1, p99 = -1;
};

// One message at a time: kWarmUp, then kSamples timed; p50 and p99 in microseconds (negative on a
// failure).
template <class Once>
Percentiles roundTrips(Once once) {
    std::vector<double> us;
    us.reserve(kSamples);
    for (int i = 0; i < kWarmUp + kSamples; ++i) {
        auto t0 = Clock::now();
        if (!once()) return Percentiles();
        if (i >= kWarmUp) us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

constexpr int kBatch = 20000;

// Each iteration measures the kit and the raw echo back to back, so both see the same machine
// load; the counters are the per-iteration averages and the kit / raw ratios.
void BM_Throughput(benchmark::State& state) {
    KitPair& k = kit();
    RawEcho& r = raw();
    if (!k.ready || r.client < 0) return state.SkipWithError("no link");
    char payload[kPayload] = {};
    char buffer[kWire] = {};
    double kitSum = 0, rawSum = 0;
    for (auto _ : state) {
        double kitRate = messagesPerSecond(
            kBatch, [&] { return k.client.sendData(payload, kPayload, 0) == 0; }, [&] { return k.takeEcho(); });
        double rawRate = messagesPerSecond(kBatch, [&] { return r.write(buffer); }, [&] { return r.read(buffer); });
        if (kitRate < 0 || rawRate < 0) return state.SkipWithError("link lost");
        kitSum += kitRate;
        rawSum += rawRate;
    }
    const double n = double(state.iterations());
    state.counters["kit_msg_per_s"] = kitSum / n;
    state.counters["raw_msg_per_s"] = rawSum / n;
    state.counters["kit_over_raw"] = kitSum / rawSum;
}
BENCHMARK(BM_Throughput)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RoundTrip(benchmark::State& state) {
    KitPair& k = kit();
    RawEcho& r = raw();
    if (!k.ready || r.client < 0) return state.SkipWithError("no link");
    char payload[kPayload] = {};
    char buffer[kWire] = {};
    Percentiles kitP, rawP;
    for (auto _ : state) {
        kitP = roundTrips([&] { return k.client.sendData(payload, kPayload, 0) == 0 && k.takeEcho(); });
        rawP = roundTrips([&] { return r.write(buffer) && r.read(buffer); });
        if (kitP.p50 < 0 || rawP.p50 < 0) return state.SkipWithError("link lost");
    }
    state.counters["kit_p50_us"] = kitP.p50;
    state.counters["kit_p99_us"] = kitP.p99;
    state.counters["raw_p50_us"] = rawP.p50;
    state.counters["raw_p99_us"] = rawP.p99;
    state.counters["p99_kit_over_raw"] = kitP.p99 / rawP.p99;
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
