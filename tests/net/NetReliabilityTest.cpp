// Many kit clients exchanging numbered, checksummed messages through one server while a hostile
// peer tries to stall or flood it: nothing may be lost, reordered or delayed.

#include "net/NetPeer.h"
#include "net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr int kMessages = 1000;
#else
constexpr int kMessages = 10000;
#endif
// Time limits hold for the plain build; sanitizers slow every pass several times over.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kSlack = 4;
#else
constexpr int kSlack = 1;
#endif
constexpr int kWindow = 32;  // messages of one sender that some other client has not yet received

uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    return x ^ (x >> 16);
}

// The message number seq of origin: 1 to 1024 bytes; from 9 bytes on it carries its origin, its
// number and a checksum of the rest.
std::string message(int origin, int seq) {
    uint32_t h = mix(uint32_t(origin) * 1000003u + uint32_t(seq));
    size_t size = 1 + h % 1024;
    std::string m(size, 0);
    uint32_t x = h;
    for (char& c : m) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    if (size >= 9) {
        m[0] = char(origin);
        std::memcpy(&m[1], &seq, 4);
        uint32_t sum = 0;
        for (size_t i = 9; i < size; ++i) sum = sum * 31 + uint8_t(m[i]);
        std::memcpy(&m[5], &sum, 4);
    }
    return m;
}

bool validated(int origin, int seq) { return mix(uint32_t(seq) * 7 + uint32_t(origin)) & 1; }

int acceptAll(void*, int, void*) { return 0; }

// What the hostile peer measured; every time is in ms from the moment its attack was complete.
struct HostileReport {
    int rounds = 0;
    std::vector<std::string> failures;
    // How far each closing came past its limit (0 when in time), checked against the scheduler.
    uint64_t worstOverrun = 0;
    std::string worstAttack;
};

// The longest a thread that asked to sleep 2 ms was kept from running, while the run lasts. On an
// overloaded machine every thread, the server's included, can be held that long; a time limit is
// only broken by the code under test when it is exceeded by more.
class SchedulerStall {
public:
    SchedulerStall()
        : worker([this] {
              while (!stop) {
                  uint64_t t0 = SDL_GetTicksNS();
                  SDL_Delay(2);
                  uint64_t late = (SDL_GetTicksNS() - t0) / 1000000;
                  if (late > 2 && late - 2 > worst) worst = late - 2;
              }
          }) {}
    ~SchedulerStall() {
        stop = true;
        worker.join();
    }
    uint64_t worstMs() const { return worst; }

private:
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> worst{0};
    std::thread worker;
};

// One kind of attack before any login, repeated until stop: the connection must be closed within
// limit ms of the attack (measured here, at the peer).
void attackBeforeLogin(int kind, uint16_t port, int timeOut, std::atomic<bool>& stop, HostileReport& report) {
    using namespace NetPeer;
    const int stall = 1000;
    auto withSize = [](uint8_t msg, uint32_t size) {
        // Size is bytes 16 to 19 of the header, scrambled on the wire.
        std::vector<uint8_t> f = systemFrame(msg, 0, {});
        for (int i = 0; i < 4; ++i) f[size_t(16 + i)] = uint8_t((size >> (8 * i)) ^ kScramble);
        return f;
    };
    std::vector<uint8_t> header = systemFrame(NM_LOGIN, 0, std::vector<uint8_t>(24, 0));
    struct Attack {
        const char* name;
        std::vector<uint8_t> bytes;
        int limitMs;
    };
    const Attack attacks[] = {
        {"garbage header", std::vector<uint8_t>(24, 0x5A), 100 * kSlack},
        {"Size 0xFFFFFFFF", withSize(NM_LOGIN, 0xFFFFFFFF), 100 * kSlack},
        {"pre-login 4 MiB header", withSize(NM_DATA_RAW, 4194304), 100 * kSlack},
        {"silent connection", {}, 2 * timeOut + 250 * kSlack},
        {"half a header", std::vector<uint8_t>(header.begin(), header.begin() + 10), stall + 250 * kSlack},
    };
    const Attack& a = attacks[kind];
    do {
        Socket s;
        if (!s.connectLocal(port)) {
            report.failures.push_back(std::string(a.name) + ": no connection");
            return;
        }
        if (!a.bytes.empty() && !s.sendAll(a.bytes)) {
            report.failures.push_back(std::string(a.name) + ": send failed");
            return;
        }
        uint64_t start = SDL_GetTicks();
        if (!s.waitClosed(a.limitMs + 1000)) {
            report.failures.push_back(std::string(a.name) + ": never closed");
            return;
        }
        uint64_t took = SDL_GetTicks() - start;
        if (took > uint64_t(a.limitMs) && took - uint64_t(a.limitMs) > report.worstOverrun) {
            report.worstOverrun = took - uint64_t(a.limitMs);
            report.worstAttack = std::string(a.name) + ": closed after " + std::to_string(took) + " ms";
        }
        ++report.rounds;
        SDL_Delay(20);  // repeated, not a flood
    } while (!stop);
}
constexpr int kAttackKinds = 5;

// A logged-in peer that floods empty data messages and then trickles one large frame.
void attackLoggedIn(uint16_t port, HostileReport& report, std::atomic<bool>& loggedIn) {
    using namespace NetPeer;
    Socket s;
    Session session;
    if (!s.connectLocal(port) || clientLogin(s, "mallory", "pw", session) != 0) {
        report.failures.push_back("login failed");
        loggedIn = true;
        return;
    }
    loggedIn = true;
    for (int i = 0; i < 512; ++i)
        if (!s.sendAll(session.userFrame(NM_DATA_RAW, {}))) report.failures.push_back("empty message not sent");
    std::vector<uint8_t> frame = session.userFrame(NM_DATA_RAW, std::vector<uint8_t>(65536, 1));
    uint64_t start = SDL_GetTicks();
    for (size_t i = 0; i < frame.size(); ++i) {
        if (!s.sendAll(&frame[i], 1)) break;  // the server closed it
        if (s.waitClosed(500)) break;
    }
    uint64_t took = SDL_GetTicks() - start;
    if (took > 3000u * kSlack) report.failures.push_back("trickle dropped after " + std::to_string(took) + " ms");
    ++report.rounds;
}

class NetReliabilityThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit = Main::Instance();
        // The traffic is large: only warnings and errors are written.
        logPath = temp.file("kit.log");
        ASSERT_TRUE(kit->ILogMgr()->get(0)->init("Reliability", LL_WARNING, LM_FILE, logPath.c_str()));
        server = kit->INetTCP();
        ASSERT_EQ(server->init(LM_NULL), 0);
        ASSERT_EQ(server->setCoreServerCallback(acceptAll, nullptr), 0);
    }
    void TearDown() override { Main::Terminate(); }

    void run(int clientCount, bool loggedInPeer);

    Main* kit = nullptr;
    TempDir temp;
    std::string logPath;
    NetTCP* server = nullptr;
    uint16_t port = 0;
};

void NetReliabilityThreadsTest::run(int n, bool loggedInPeer) {
    ASSERT_EQ(startLocalServer(*server, "pw", port), 0);
    std::vector<std::unique_ptr<NetTCP>> clients;
    for (int i = 0; i < n; ++i) {
        clients.emplace_back(new (std::nothrow) NetTCP());
        ASSERT_EQ(clients.back()->init(LM_NULL), 0);
        ASSERT_EQ(clients.back()->connectTo("127.0.0.1", port, ("c" + std::to_string(i)).c_str(), "pw"), 0);
    }
    NetTCP::ClientInfo* infos = nullptr;
    ASSERT_TRUE(waitFor([&] { return server->getClientsInfo(&infos) == n; }, 3000));

    std::atomic<bool> stop{false}, peerIn{false};
    SchedulerStall scheduler;
    HostileReport before[kAttackKinds], after;
    std::vector<std::thread> hostile;
    for (int k = 0; k < kAttackKinds; ++k)
        hostile.emplace_back([&, k] { attackBeforeLogin(k, port, 2000, stop, before[k]); });
    std::thread insider;
    if (loggedInPeer) insider = std::thread([&] { attackLoggedIn(port, after, peerIn); });

    // sent[o]: messages origin o sent; got[r][o]: of those, how many r received (in order).
    std::vector<int> sent(size_t(n), 0), echoes(size_t(n), 0);
    std::vector<std::vector<int>> got(size_t(n), std::vector<int>(size_t(n), 0));
    std::vector<uint64_t> lastDelivery(size_t(n), SDL_GetTicks()), worstGap(size_t(n), 0);
    std::vector<std::string> faults;
    auto fault = [&](const std::string& f) {
        if (faults.size() < 20) faults.push_back(f);
    };
    const int total = n * kMessages, expectedPerClient = (n - 1) * kMessages;
    auto doneCount = [&] {
        int done = 0;
        for (int r = 0; r < n; ++r) {
            int relayed = 0;
            for (int o = 0; o < n; ++o) relayed += got[size_t(r)][size_t(o)];
            if (relayed == expectedPerClient && echoes[size_t(r)] == kMessages) ++done;
        }
        return done;
    };
    uint64_t deadline = SDL_GetTicks() + 110000;
    while (doneCount() < n && SDL_GetTicks() < deadline && faults.empty()) {
        // A round in which nothing moved yields the core to the threads under test.
        bool moved = false;
        for (int o = 0; o < n; ++o) {
            NetTCP& c = *clients[size_t(o)];
            // Send while every other client has all but at most kWindow - 1 of ours, and so has the
            // sender itself of its echoes (they share its ring on the server).
            for (int burst = 0; burst < 8 && sent[size_t(o)] < kMessages; ++burst) {
                int slowest = echoes[size_t(o)];
                for (int r = 0; r < n; ++r)
                    if (r != o) slowest = std::min(slowest, got[size_t(r)][size_t(o)]);
                if (sent[size_t(o)] - slowest >= kWindow) break;
                std::string m = message(o, sent[size_t(o)]);
                int code = c.sendData(m.data(), int(m.size()), validated(o, sent[size_t(o)]) ? 1 : 0);
                if (code != 0) {
                    fault("send of " + std::to_string(o) + " gave " + std::to_string(code));
                    break;
                }
                ++sent[size_t(o)];
                moved = true;
            }
            // Take everything that waits.
            for (;;) {
                void* data = nullptr;
                unsigned size = 0;
                uint8_t aux = 0;
                int msg = c.receiveData(&data, &size, &aux);
                if (msg == 0) break;
                moved = true;
                std::string payload = data ? std::string(static_cast<char*>(data), size) : std::string();
                if (data) c.freeData(data);
                if (msg == NM_DATA) {
                    if (aux >= n) {
                        fault("data from slot " + std::to_string(aux) + " (size " + std::to_string(size) + ")");
                        continue;
                    }
                    int& seq = got[size_t(o)][size_t(aux)];
                    if (payload != message(aux, seq))
                        fault("client " + std::to_string(o) + ": message " + std::to_string(seq) + " of " +
                              std::to_string(aux) + " wrong or out of order");
                    ++seq;
                } else if (msg == NM_DATA_ACCEPTED) {
                    if (payload != message(o, echoes[size_t(o)])) {
                        int carried = -1;
                        if (payload.size() >= 9) std::memcpy(&carried, &payload[1], 4);
                        fault("client " + std::to_string(o) + ": echo " + std::to_string(echoes[size_t(o)]) +
                              " wrong: size " + std::to_string(payload.size()) + " carrying " +
                              std::to_string(carried) + " origin " + std::to_string(payload.empty() ? -1 : payload[0]));
                    }
                    ++echoes[size_t(o)];
                } else if (msg == NM_DATA_REJECTED || msg == NM_SHUTDOWN) {
                    fault("client " + std::to_string(o) + " got message " + std::to_string(msg));
                } else {
                    continue;  // pings, joins, leaves, clients-info replies
                }
                uint64_t now = SDL_GetTicks();
                worstGap[size_t(o)] = std::max(worstGap[size_t(o)], now - lastDelivery[size_t(o)]);
                lastDelivery[size_t(o)] = now;
            }
        }
        if (!moved) SDL_Delay(1);
    }
    stop = true;
    for (std::thread& t : hostile) t.join();
    if (insider.joinable()) insider.join();

    for (const std::string& f : faults) ADD_FAILURE() << f;
    EXPECT_EQ(doneCount(), n);
    int sentTotal = 0;
    for (int o = 0; o < n; ++o) {
        sentTotal += sent[size_t(o)];
        EXPECT_EQ(echoes[size_t(o)], kMessages) << o;
        EXPECT_LE(worstGap[size_t(o)], 250u * kSlack + scheduler.worstMs())
            << "client " << o << " waited between deliveries";
    }
    EXPECT_EQ(sentTotal, total);
    for (const HostileReport& r : before) {
        for (const std::string& f : r.failures) ADD_FAILURE() << "hostile peer: " << f;
        EXPECT_LE(r.worstOverrun, scheduler.worstMs()) << r.worstAttack;
        EXPECT_GT(r.rounds, 0);
    }
    for (const std::string& f : after.failures) ADD_FAILURE() << "logged-in peer: " << f;
    std::printf("[ reliability ] %d clients x %d messages, %d garbage headers, worst gap %llu ms, scheduler stall "
                "%llu ms\n",
                n, kMessages, before[0].rounds, (unsigned long long)*std::max_element(worstGap.begin(), worstGap.end()),
                (unsigned long long)scheduler.worstMs());
    if (loggedInPeer) {
        EXPECT_EQ(after.rounds, 1);
    }

    // Nothing dropped, no ring full, no errors on the kit clients' side.
    NetTCP::PIMPL& sp = *server->impl();
    {
        SpinGuard g(sp.txStatsLock);
        EXPECT_EQ(sp.stats[NNT_SERVER].queueFull, 0u);
        EXPECT_EQ(sp.stats[NNT_SERVER].sendFailures, 0u);
    }
    {
        SpinGuard g(sp.rxStatsLock);
        EXPECT_EQ(sp.stats[NNT_SERVER].hashMismatches, 0u);
        EXPECT_EQ(sp.stats[NNT_SERVER].sequencerMismatches, 0u);
    }
    for (auto& c : clients) {
        NetTCP::PIMPL& p = *c->impl();
        {
            SpinGuard g(p.rxRingLock);
            EXPECT_EQ(p.rxDropped, 0);
        }
        SpinGuard g(p.rxStatsLock);
        const NetTCP::PIMPL::NetStats& s = p.stats[NNT_CLIENT];
        EXPECT_EQ(s.badHeaders + s.badData + s.hashMismatches + s.sequencerMismatches, 0u);
    }
    for (auto& c : clients) EXPECT_EQ(c->close(), 0);
    EXPECT_EQ(server->close(), 0);
    EXPECT_EQ(server->impl()->serverThread.load(), nullptr);
    std::string text = readFile(logPath);
    EXPECT_EQ(text.find("Queue FULL"), std::string::npos);
    EXPECT_EQ(text.find("connection lost"), std::string::npos);
}

}  // namespace

TEST_F(NetReliabilityThreadsTest, EightClientsAndAHostilePeer) { run(8, false); }

TEST_F(NetReliabilityThreadsTest, SevenClientsAndALoggedInHostilePeer) { run(7, true); }
