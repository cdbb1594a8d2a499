#include "net/NetProxy.h"
#include "net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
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

SDL_Thread* refuseThread(SDL_ThreadFunction, const char*, void*) {
    SDL_SetError("no thread for you");
    return nullptr;
}

using DataNet = NetTCP::PIMPL::DataNet;

// Stands for application code the client thread runs (a memory log callback, say) that deletes the
// object: once armed, the first read on that object's client thread deletes it.
struct ClientThreadDelete {
    NetTCP* victim = nullptr;
    const NetTCP::PIMPL* state = nullptr;  // the victim's, compared only
    std::atomic<bool> armed{false};
    std::atomic<int> deletes{0};
};
ClientThreadDelete clientThreadDelete;
int readThenDelete(NET_StreamSocket* sock, void* buf, int len) {
    const int r = kSDLNetSocketIO.read(sock, buf, len);
    ClientThreadDelete& d = clientThreadDelete;
    if (NetTCP::PIMPL::ownThread == d.state && d.armed.exchange(false)) {
        delete d.victim;
        d.deletes = 1;
    }
    return r;
}
// Lives as long as the process: the deleted object's thread reads through it to its end.
NetSocketIO deletingIO = {readThenDelete,
                          kSDLNetSocketIO.write,
                          kSDLNetSocketIO.waitInput,
                          kSDLNetSocketIO.drain,
                          kSDLNetSocketIO.destroy,
                          kSDLNetSocketIO.peerAddress};

// What the client thread hands to the receive ring, without a connection.
class NetClientStoreTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_EQ(net.init(LM_NULL), 0);
    }
    void TearDown() override {
        net.close();
        KitTest::TearDown();
    }
    static DataNet message(uint8_t msg, uint64_t aux, const std::string& payload) {
        DataNet dn{};
        dn.Msg = msg;
        dn.Aux = aux;
        dn.Size = uint32_t(payload.size());
        if (!payload.empty()) {
            dn.Payload = static_cast<uint8_t*>(CMem::alloc(payload.size(), MM_OV8_NET));
            std::memcpy(dn.Payload, payload.data(), payload.size());
        }
        return dn;
    }
    NetTCP net;
};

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
    EXPECT_TRUE(waitFor([&] { return !c.isClient(); }, 2000));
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
    ASSERT_TRUE(waitFor([&] { return watched.getClientsInfo(&infos) == 3; }, 2000));
    // Before any ping echo the latencies read 0.
    EXPECT_EQ(infos[0].lastLatency, 0);
    EXPECT_EQ(infos[0].avgLatency, 0);
    // Pings arrive once a second and their echoes fill the latency figures.
    NetTCP::PIMPL& p = *server->impl();
    ASSERT_TRUE(waitFor(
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
    // The slow client reads at most one message a pass, a pass every 2.5 s, so its ring (32 MiB)
    // and socket fill once a dozen messages or so are ahead of it. Messages go out as the fast
    // client takes them, a few at a time on the way, so its own ring never fills, however slowly
    // a build (a sanitizer's, on a busy machine) relays them.
    NetTCP::PIMPL& p = *server->impl();
    auto ringWasFull = [&p] {
        SpinGuard g(p.txStatsLock);
        return p.stats[NNT_SERVER].queueFull > 0;
    };
    std::string data = pattern(big, 7);
    int count = 0, got = 0;
    auto take = [&](int ms) {
        for (Received r = receiveNext(fast, ms); r.msg != 0; r = receiveNext(fast, 0))
            if (r.msg == NM_DATA && r.payload == data) ++got;
    };
    constexpr int kOnTheWay = 4;
    while (count < 64 && !ringWasFull()) {
        const uint64_t giveUp = SDL_GetTicks() + 30000;
        while (count - got >= kOnTheWay && SDL_GetTicks() < giveUp) take(200);
        ASSERT_LT(count - got, kOnTheWay) << "the fast client stopped taking messages";
        ASSERT_TRUE(waitFor([&] { return sender.sendData(data.data(), int(big), 0) == 0; }, 5000)) << count;
        ++count;
    }
    const uint64_t end = SDL_GetTicks() + 30000;
    while (got < count && SDL_GetTicks() < end) take(200);
    EXPECT_EQ(got, count);
    EXPECT_EQ(logText().find("lost connection"), std::string::npos);
    uint64_t peak;
    {
        SpinGuard g(p.serverTxLocks[1]);
        peak = p.serverTx[1].peakQueuedBytes;
    }
    EXPECT_LE(peak, 32ull << 20);
    EXPECT_GE(peak, 28ull << 20);
    EXPECT_TRUE(ringWasFull());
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

TEST_F(NetClientStoreTest, PingEchoIsQueuedOrDroppedWhenTheRingIsFull) {
    NetTCP::PIMPL& p = *net.impl();
    const char* dropped = "  [NetTCP Client] Debug: ping response dropped (TX queue full).\n";
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full ring" : "room in the ring");
        p.clearClientOutboundQueue();
        DataNet filler = message(NM_DATA_RAW, 0, "x");
        const int queued = full ? NetWire::kRingSlots : 3;
        for (int i = 0; i < queued; ++i) ASSERT_EQ(p.enqueueClientOutbound(&filler), 0);
        CMem::free(filler.Payload);
        const size_t linesBefore = countOf(logText(), dropped);
        uint32_t fullBefore;
        {
            SpinGuard g(p.txStatsLock);
            fullBefore = p.stats[NNT_CLIENT].queueFull;
        }

        DataNet ping = message(NM_PING, 0x1234567890ull, "");
        ASSERT_TRUE(p.storeReceived(ping));

        EXPECT_EQ(countOf(logText(), dropped) - linesBefore, full ? 1u : 0u);
        {
            SpinGuard g(p.txStatsLock);
            EXPECT_EQ(p.stats[NNT_CLIENT].queueFull - fullBefore, full ? 1u : 0u);
        }
        {
            SpinGuard g(p.clientTxLock);
            EXPECT_EQ(int(p.clientTx.count), full ? NetWire::kRingSlots : queued + 1);
            // The echo goes last and unchanged; a full ring keeps what it had.
            const DataNet& last = p.clientTxRing[(p.clientTx.writeIndex + NetWire::kRingSlots - 1) % NetWire::kRingSlots];
            EXPECT_EQ(int(last.Msg), full ? int(NM_DATA_RAW) : int(NM_PING));
            if (!full) {
                EXPECT_EQ(last.Aux, 0x1234567890ull);
            }
        }
        // The application sees the ping either way.
        void* data = nullptr;
        unsigned size = 0;
        EXPECT_EQ(net.receiveData(&data, &size), NM_PING);
        EXPECT_EQ(data, nullptr);
    }
}

TEST_F(NetClientStoreTest, MalformedClientsInfoIsRefusedAndTheCacheKept) {
    NetTCP::PIMPL& p = *net.impl();
    auto record = [](const char* name, const char* address) {
        NetTCP::ClientInfo r;
        std::memset(&r, 0, sizeof(r));
        std::strncpy(r.name, name, sizeof(r.name) - 1);
        r.address.family = 4;
        std::strncpy(r.address.text, address, sizeof(r.address.text) - 1);
        return r;
    };
    const NetTCP::ClientInfo two[2] = {record("ann", "10.0.0.1"), record("bob", "10.0.0.2")};
    const NetTCP::ClientInfo one = record("cy", "10.0.0.3");
    const std::string twoRecords(reinterpret_cast<const char*>(two), sizeof(two));
    const std::string oneRecord(reinterpret_cast<const char*>(&one), sizeof(one));
    struct Case {
        std::string payload;
        int listed;  // -1: refused
        const char* firstName;
    } cases[] = {
        {twoRecords, 2, "ann"},
        {std::string(113, 'z'), -1, nullptr},   // not a whole number of records
        {std::string(1008, 'z'), -1, nullptr},  // nine records: more than the table holds
        {oneRecord, 1, "cy"},                   // the addresses after the copied records are cleared
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.size());
        NetTCP::ClientInfo before[NetWire::kMaxClients];
        std::memcpy(before, p.clientsInfoCache, sizeof(before));
        char line[96];
        std::snprintf(line, sizeof(line), "  [NetTCP Client] Warning: rejecting malformed NM_INFO payload (size %zu).\n",
                      c.payload.size());
        DataNet info = message(NM_INFO, 1, c.payload);
        ASSERT_TRUE(p.storeReceived(info));
        EXPECT_EQ(countOf(logText(), line), c.listed < 0 ? 1u : 0u);
        NetTCP::ClientInfo* list = nullptr;
        int listed = net.getClientsInfo(&list);
        if (c.listed < 0) {
            EXPECT_EQ(std::memcmp(before, p.clientsInfoCache, sizeof(before)), 0);
        } else {
            ASSERT_EQ(listed, c.listed);
            EXPECT_STREQ(list[0].name, c.firstName);
            EXPECT_STREQ(list[c.listed - 1].address.text, c.listed == 2 ? "10.0.0.2" : "10.0.0.3");
        }
        // Refused or taken, the application gets the message without a payload.
        void* data = reinterpret_cast<void*>(1);
        unsigned size = 7;
        EXPECT_EQ(net.receiveData(&data, &size), NM_INFO);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
    }
}

TEST_F(NetClientThreadsTest, UnknownHostAndRefusedThreadLeaveNoClient) {
    startServer();
    NetTCP c;
    ASSERT_EQ(c.init(LM_NULL), 0);
    c.setTimeOut(1000);
    EXPECT_EQ(c.connectTo("no-such-host.invalid", port, "carl", "pw"), -4096);
    EXPECT_EQ(countOf(logText(), "(ErrCode -4096).\n"), 1u);
    EXPECT_EQ(countOf(logText(), "\n  [NetTCP Client] Error: "), 1u);
    EXPECT_FALSE(c.isClient());

    // Logged in, but the thread is refused: the connection is closed, so the server drops the
    // name and a later attempt under it is admitted.
    c.impl()->startThread = refuseThread;
    EXPECT_EQ(c.connectTo("127.0.0.1", port, "carl", "pw"), -31);
    c.impl()->startThread = NetTCP::PIMPL::startSDLThread;
    EXPECT_EQ(countOf(logText(), "\n  [NetTCP Client] Error: no thread for you (ErrCode -31).\n"), 1u);
    EXPECT_FALSE(c.isClient());
    EXPECT_EQ(c.impl()->clientSocket.load(), nullptr);
    NetTCP::ClientInfo* infos = nullptr;
    EXPECT_TRUE(waitFor([&] { return server->getClientsInfo(&infos) == 0; }, 3000));
    EXPECT_EQ(c.connectTo("127.0.0.1", port, "carl", "pw"), 0);
    EXPECT_TRUE(c.isClient());
    c.close();
}

// A client deleted by code its own client thread runs ends as a closed one: the server sees it
// leave, and the name is free for the next login.
TEST_F(NetClientThreadsTest, DeletedOnItsClientThreadLeavesAsOnAClose) {
    startServer();
    NetTCP& watcher = addClient("watcher");
    auto* doomed = new (std::nothrow) NetTCP();
    ASSERT_NE(doomed, nullptr);
    ASSERT_EQ(doomed->init(LM_NULL), 0);
    ClientThreadDelete& d = clientThreadDelete;
    d.victim = doomed;
    d.state = doomed->impl();
    doomed->impl()->io = &deletingIO;
    ASSERT_EQ(doomed->connectTo("127.0.0.1", port, "doomed", "pw"), 0);
    NetTCP::ClientInfo* infos = nullptr;
    ASSERT_TRUE(waitFor([&] { return server->getClientsInfo(&infos) == 2; }, 3000));
    settle();
    d.armed = true;  // the server's next ping is read on the client thread
    ASSERT_TRUE(waitFor([&] { return d.deletes.load() == 1; }, 3000));

    Received left = nextReal(watcher, 3000);
    EXPECT_EQ(left.msg, NM_CLIENT_LEFT);
    EXPECT_EQ(left.payload, std::string("doomed", 7));
    EXPECT_TRUE(waitFor([&] { return server->getClientsInfo(&infos) == 1; }, 3000));
    EXPECT_TRUE(waitFor([&] { return countOf(logText(), "  [NetTCP Client] Info: client closed.\n") == 1; }, 3000));
    EXPECT_EQ(logText().find("close() was called on the NetTCP's own thread"), std::string::npos);
    expectNewClientRelayedTo(watcher, "doomed");
}
