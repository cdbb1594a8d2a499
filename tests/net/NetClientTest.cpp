#include "net/NetProxy.h"
#include "net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

class NetClientThreadsTest : public NetLinkTest {};

std::string pattern(size_t size, int seed) {
    std::string s(size, 0);
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return s;
}

}  // namespace

TEST_F(NetClientThreadsTest, SilentListenerEndsTheLoginAfterTheTimeOut) {
    uint16_t silent = 0;
    int fd = listenLocal(silent);
    ASSERT_GE(fd, 0);
    NetTCP client;
    ASSERT_EQ(client.init(LM_NULL), 0);
    client.setTimeOut(100);  // stored as 500
    uint64_t start = SDL_GetTicks();
    EXPECT_EQ(client.connectTo("127.0.0.1", silent, "bob", ""), -100);
    uint64_t took = SDL_GetTicks() - start;
    EXPECT_GE(took, 480u);
    EXPECT_LT(took, 2000u);
    EXPECT_NE(logText().find("[NetTCP Client] Error: login challenge timeout (ErrCode -100)."), std::string::npos);
    EXPECT_FALSE(client.isClient());
    client.close();
    ::close(fd);
}

TEST_F(NetClientThreadsTest, VanishedServerIsReportedOnceAsShutdown) {
    startServer();
    NetProxy proxy(port, NetWire::kScrambleByte);
    NetTCP& c = addClient("lonely", "pw", proxy.listenPort());
    collect(c, 100);
    proxy.cut();
    Received r = nextReal(c, 3000);
    EXPECT_EQ(r.msg, NM_SHUTDOWN);
    EXPECT_TRUE(r.payload.empty());
    EXPECT_TRUE(waitUntil([&] { return !c.isClient(); }, 2000));
    EXPECT_EQ(receiveNext(c, 50).msg, 0);
    EXPECT_EQ(countOf(logText(), "  [NetTCP Client] Error: connection lost (ErrCode -2049).\n"), 1u);
    // A client that ended is refused until close resets the object.
    EXPECT_EQ(c.connectTo("127.0.0.1", port, "lonely", "pw"), -13);
}

TEST_F(NetClientThreadsTest, WhatTheServerPutsOnTheWire) {
    startServer();
    NetProxy proxy(port, NetWire::kScrambleByte);
    NetTCP& watched = addClient("watched", "pw", proxy.listenPort());
    addClient("b");
    addClient("c");
    collect(watched, 100);
    ASSERT_EQ(watched.queryClientsInfo(), 0);
    NetTCP::ClientInfo* infos = nullptr;
    ASSERT_TRUE(waitUntil([&] { return watched.getClientsInfo(&infos) == 3; }, 2000));
    // Before any ping echo the latencies read 0.
    EXPECT_EQ(infos[0].lastLatency, 0);
    EXPECT_EQ(infos[0].avgLatency, 0);
    // Pings arrive once a second and their echoes fill the latency figures.
    NetTCP::PIMPL& p = *server->impl();
    ASSERT_TRUE(waitUntil(
        [&] {
            SpinGuard g(p.clientsInfoLock);
            return p.clients[0].latencyCount > 0;
        },
        3000));
    ASSERT_EQ(server->getClientsInfo(&infos), 3);
    EXPECT_GE(infos[0].lastLatency, 0);
    EXPECT_LT(infos[0].lastLatency, 1000);
    bool info3 = false, joinedOneLetter = false, ping = false;
    for (const NetProxy::Header& h : proxy.serverHeaders()) {
        info3 = info3 || (h.msg == NM_INFO && h.aux == 3 && h.size == 336);
        joinedOneLetter = joinedOneLetter || (h.msg == NM_CLIENT_JOINED && h.size == 2);
        ping = ping || (h.msg == NM_PING && h.size == 0 && h.aux > 0);
    }
    EXPECT_TRUE(info3);
    EXPECT_TRUE(joinedOneLetter);
    EXPECT_TRUE(ping);
}

TEST_F(NetClientThreadsTest, LargeMessagesBothWaysAtOnce) {
    startServer();
    NetTCP& a = addClient("a");
    NetTCP& b = addClient("b");
    collect(a, 100);
    collect(b, 100);
    const size_t big = 4194304;
    const int count = 3;
    for (int i = 0; i < count; ++i) {
        std::string fromA = pattern(big, i), fromB = pattern(big, 100 + i);
        ASSERT_EQ(a.sendData(fromA.data(), int(big), 0), 0);
        ASSERT_EQ(b.sendData(fromB.data(), int(big), 0), 0);
    }
    for (int i = 0; i < count; ++i) {
        Received atB = nextReal(b, 10000), atA = nextReal(a, 10000);
        ASSERT_EQ(atB.msg, NM_DATA) << i;
        ASSERT_EQ(atA.msg, NM_DATA) << i;
        EXPECT_TRUE(atB.payload == pattern(big, i)) << i;
        EXPECT_TRUE(atA.payload == pattern(big, 100 + i)) << i;
    }
}

TEST_F(NetClientThreadsTest, SlowClientFillsOnlyItsOwnRing) {
    // A long time-out (and with it a stall limit of 4 s) keeps sanitizer builds, which pass a 4 MiB
    // message through much more slowly, from dropping the sender.
    server->setTimeOut(8000);
    startServer();
    NetTCP& sender = addClient("sender");
    NetTCP& slow = addClient("slow");
    NetTCP& fast = addClient("fast");
    for (NetTCP* c : {&sender, &slow, &fast}) c->setTimeOut(8000);
    collect(fast, 100);
    slow.setSimDelay(2500);
    const size_t big = 4194304;
    const int count = 16;  // 64 MiB: the slow client's ring and socket cannot take it all
    std::string data = pattern(big, 7);
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(waitUntil([&] { return sender.sendData(data.data(), int(big), 0) == 0; }, 5000)) << i;
    }
    int got = 0;
    uint64_t end = SDL_GetTicks() + 40000;
    while (got < count && SDL_GetTicks() < end) {
        Received r = nextReal(fast, 200);
        if (r.msg == NM_DATA && r.payload == data) ++got;
    }
    EXPECT_EQ(got, count);
    EXPECT_EQ(logText().find("lost connection"), std::string::npos);
    NetTCP::PIMPL& p = *server->impl();
    uint64_t peak;
    {
        SpinGuard g(p.serverTxLocks[1]);
        peak = p.serverTx[1].peakQueuedBytes;
    }
    EXPECT_LE(peak, 32ull << 20);
    EXPECT_GE(peak, 28ull << 20);
    {
        SpinGuard g(p.txStatsLock);
        EXPECT_GT(p.stats[NNT_SERVER].queueFull, 0u);
    }
    slow.setSimDelay(0);
}

TEST_F(NetClientThreadsTest, EscapeAbortsAPendingConnection) {
    // A listener whose queue is full leaves further connections pending (their SYNs go unanswered).
    uint16_t full = 0;
    int fd = listenLocal(full);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(listen(fd, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(full);
        connect(c, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        fillers.push_back(c);
    }
    SDL_Delay(50);
    NetTCP client;
    ASSERT_EQ(client.init(LM_NULL), 0);
    client.setTimeOut(3000);
    SDL_Event escape{};
    escape.type = SDL_EVENT_KEY_DOWN;
    escape.key.key = SDLK_ESCAPE;
    escape.key.down = true;
    ASSERT_TRUE(SDL_PushEvent(&escape));
    uint64_t start = SDL_GetTicks();
    EXPECT_EQ(client.connectTo("127.0.0.1", full, "bob", ""), -3);
    EXPECT_LT(SDL_GetTicks() - start, 2000u);
    EXPECT_NE(logText().find("[NetTCP Client] Error: connection aborted by user (ErrCode -3)."), std::string::npos);
    EXPECT_EQ(client.impl()->clientSocket.load(), nullptr);
    client.close();
    for (int c : fillers) ::close(c);
    ::close(fd);
}
