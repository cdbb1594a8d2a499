#include "net/NetTestSupport.h"
#include "net/SDLNetCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

// A server and up to three kit clients on 127.0.0.1, each its own NetTCP object.
class NetServerThreadsTest : public NetLinkTest {};

int rejectAll(void*, int, void*) { return 1; }

SDL_Thread* refuseThread(SDL_ThreadFunction, const char*, void*) {
    SDL_SetError("no thread for you");
    return nullptr;
}
int acceptAll(void*, int size, void* seen) {
    *static_cast<int*>(seen) += size;
    return 0;
}

// A core callback that closes the server it runs for, on that server's own thread.
struct ClosingCallback {
    NetTCP* server = nullptr;
    std::atomic<int> calls{0};
    std::atomic<int> lastCode{1};
};
int closeOwnServer(void*, int, void* user) {
    auto* c = static_cast<ClosingCallback*>(user);
    c->lastCode = c->server->close();
    ++c->calls;
    return 0;
}

// A core callback that deletes the server it runs for, on that server's own thread, the first time;
// calls counts the calls returned.
struct DeletingCallback {
    NetTCP* server = nullptr;
    std::atomic<int> calls{0};
};
int deleteOwnServer(void*, int, void* user) {
    auto* d = static_cast<DeletingCallback*>(user);
    if (d->calls.load() == 0) delete d->server;
    ++d->calls;
    return 0;
}

// Core callbacks that throw on their first call and accept every later message.
int throwStdOnce(void*, int, void* calls) {
    if ((*static_cast<std::atomic<int>*>(calls))++ == 0) throw std::runtime_error("no such move");
    return 0;
}
int throwIntOnce(void*, int, void* calls) {
    if ((*static_cast<std::atomic<int>*>(calls))++ == 0) throw 7;
    return 0;
}

// How a NetTCP deleted from its own core callback is placed, and what the application does next.
struct OwnThreadDelete {
    const char* name;
    bool alsoClient;       // the deleted object is also a client of the kit's own server
    bool terminateAtOnce;  // Main::Terminate follows the callback at once
};

class NetServerDeleteThreadsTest : public NetLinkTest, public ::testing::WithParamInterface<OwnThreadDelete> {};

// The messages a client receives until NM_SHUTDOWN, which ends the list; empty when none came.
std::vector<int> untilShutdown(NetTCP& net, int ms) {
    std::vector<int> got;
    const uint64_t end = SDL_GetTicks() + uint64_t(ms);
    while (SDL_GetTicks() < end && (got.empty() || got.back() != NM_SHUTDOWN)) {
        Received r = nextReal(net, int(end - SDL_GetTicks()));
        if (r.msg != 0) got.push_back(r.msg);
    }
    return got;
}

// A core callback that deletes the server it runs for once the application thread has begun to
// close it (the close has told the server thread to stop), however long that takes.
struct LateDeletingCallback {
    NetTCP* server = nullptr;
    std::atomic<int> started{0};
    std::atomic<int> closeSeen{0};
    std::atomic<int> returned{0};
};
int deleteOwnServerWhileClosed(void*, int, void* user) {
    auto* d = static_cast<LateDeletingCallback*>(user);
    if (d->started++ == 0) {
        const NetTCP::PIMPL* state = d->server->impl();
        d->closeSeen = waitFor([&] { return state->serverRunning.load() == 0; }, 10000) ? 1 : 0;
        delete d->server;
    }
    ++d->returned;
    return 0;
}

// How the application thread ends a NetTCP whose callback is about to delete it.
struct EndDuringDelete {
    const char* name;
    bool terminate;  // Main::Terminate, else close()
};

class NetEndDuringDeleteThreadsTest : public KitTest, public ::testing::WithParamInterface<EndDuringDelete> {};

}  // namespace

TEST_F(NetServerThreadsTest, RelaysRawDataToTheOthersOnly) {
    startServer();
    NetTCP& a = addClient("alpha");
    NetTCP& b = addClient("beta");
    NetTCP& c = addClient("gamma");
    settle();
    std::string text = "hello from alpha";
    ASSERT_EQ(a.sendData(text.data(), int(text.size()), 0), 0);
    for (NetTCP* other : {&b, &c}) {
        Received r = nextReal(*other, 2000);
        EXPECT_EQ(r.msg, NM_DATA);
        EXPECT_EQ(r.payload, text);
        EXPECT_EQ(r.auxByte, 0);  // alpha's slot
    }
    EXPECT_TRUE(collect(a, 300).empty());

    // Larger than the wire allows: refused at once rather than lost later.
    std::string tooBig(5000000, 'x');
    EXPECT_EQ(a.sendData(tooBig.data(), int(tooBig.size()), 0), -26);
    EXPECT_EQ(a.sendData(tooBig.data(), 0, 0), -16);
    EXPECT_EQ(a.sendData(nullptr, 5, 0), -16);
    EXPECT_EQ(server->getPendingWrites(), -11);  // a server alone has no client side
    EXPECT_GE(a.getPendingWrites(), 0);
    EXPECT_EQ(a.getIP().family, 4);
    EXPECT_STREQ(a.getIP().text, "127.0.0.1");

    std::string fromGamma = "g";
    ASSERT_EQ(c.sendData(fromGamma.data(), 1, 1), 0);  // validated, no callback: relayed
    Received r = nextReal(a, 2000);
    EXPECT_EQ(r.msg, NM_DATA);
    EXPECT_EQ(r.payload, "g");
    EXPECT_EQ(r.auxByte, 2);
}

TEST_F(NetServerThreadsTest, CoreCallbackRejectsOrAcceptsBeforeRelaying) {
    ASSERT_EQ(server->setCoreServerCallback(nullptr, nullptr), 0);
    EXPECT_NE(logText().find("  [NetTCP Server] Entering in non-authoritative mode.\n"), std::string::npos);
    startServer();
    NetTCP& a = addClient("alpha");
    NetTCP& b = addClient("beta");
    settle();
    ASSERT_EQ(server->setCoreServerCallback(rejectAll, nullptr), 0);
    std::string text = "check me";
    ASSERT_EQ(a.sendData(text.data(), int(text.size()), 1), 0);
    Received back = nextReal(a, 2000);
    EXPECT_EQ(back.msg, NM_DATA_REJECTED);
    EXPECT_EQ(back.payload, text);
    EXPECT_TRUE(collect(b, 300).empty());

    int seen = 0;
    ASSERT_EQ(server->setCoreServerCallback(acceptAll, &seen), 0);
    ASSERT_EQ(a.sendData(text.data(), int(text.size()), 1), 0);
    back = nextReal(a, 2000);
    EXPECT_EQ(back.msg, NM_DATA_ACCEPTED);
    EXPECT_EQ(back.payload, text);
    Received relayed = nextReal(b, 2000);
    EXPECT_EQ(relayed.msg, NM_DATA);
    EXPECT_EQ(relayed.payload, text);
    EXPECT_EQ(seen, int(text.size()));

    // RAW with a callback set comes back accepted without asking the callback.
    ASSERT_EQ(a.sendData(text.data(), int(text.size()), 0), 0);
    EXPECT_EQ(nextReal(a, 2000).msg, NM_DATA_ACCEPTED);
    EXPECT_EQ(nextReal(b, 2000).payload, text);
    EXPECT_EQ(seen, int(text.size()));
    // Only a server that is not running announces the mode.
    EXPECT_EQ(countOf(logText(), "Entering in"), 1u);
}

TEST_F(NetServerThreadsTest, ClientsInfoAndALostClientReslotted) {
    startServer();
    NetTCP& a = addClient("alpha");
    NetTCP& b = addClient("beta");
    NetTCP& c = addClient("gamma");
    settle();
    ASSERT_EQ(a.queryClientsInfo(), 0);
    NetTCP::ClientInfo* infos = nullptr;
    ASSERT_TRUE(waitFor([&] { return a.getClientsInfo(&infos) == 3; }, 2000));
    const char* names[] = {"alpha", "beta", "gamma"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(infos[i].name, names[i]);
        EXPECT_EQ(infos[i].slot, i);
        EXPECT_EQ(infos[i].address.family, 4);
        EXPECT_STREQ(infos[i].address.text, "127.0.0.1");
    }
    ASSERT_EQ(server->getClientsInfo(&infos), 3);
    EXPECT_STREQ(infos[2].name, "gamma");

    // beta vanishes without a word: the others hear it left, gamma moves to slot 1.
    b.close();
    for (NetTCP* other : {&a, &c}) {
        Received r = nextReal(*other, 3000);
        EXPECT_EQ(r.msg, NM_CLIENT_LEFT);
        EXPECT_EQ(r.payload, std::string("beta", 5));
    }
    ASSERT_TRUE(waitFor([&] { return c.getClientsInfo(&infos) == 2 && infos[1].name[0] == 'g'; }, 2000));
    EXPECT_STREQ(infos[0].name, "alpha");
    EXPECT_EQ(infos[0].slot, 0);
    EXPECT_STREQ(infos[1].name, "gamma");
    EXPECT_EQ(infos[1].slot, 1);
    EXPECT_NE(logText().find("[NetTCP Server] Warning: lost connection to client 'beta'."), std::string::npos);

    // gamma's data now carries slot 1.
    std::string text = "after";
    ASSERT_EQ(c.sendData(text.data(), int(text.size()), 0), 0);
    Received r = nextReal(a, 2000);
    EXPECT_EQ(r.payload, text);
    EXPECT_EQ(r.auxByte, 1);
}

TEST_F(NetServerThreadsTest, ShutdownFromAClientReachesEveryClientOnce) {
    startServer();
    NetTCP& a = addClient("alpha");
    NetTCP& b = addClient("beta");
    settle();
    ASSERT_EQ(b.queryKillServer(), 0);
    for (NetTCP* c : {&a, &b}) {
        Received r = nextReal(*c, 3000);
        EXPECT_EQ(r.msg, NM_SHUTDOWN);
        EXPECT_TRUE(waitFor([&] { return !c->isClient(); }, 3000));
        EXPECT_TRUE(collect(*c, 100).empty());
    }
    EXPECT_TRUE(waitFor([&] { return server->impl()->serverState == 2; }, 4000));
    EXPECT_FALSE(server->isServer());
    std::string text = logText();
    EXPECT_NE(text.find("[NetTCP Server] Debug: server shutdown requested by client 'beta'."), std::string::npos);
    EXPECT_EQ(text.find("connection lost"), std::string::npos);
    // A finished server is not started again on the same object until close.
    EXPECT_EQ(server->createServer(port, "pw", 0), -12);
}

TEST_F(NetServerThreadsTest, DuplicateNamesAndWrongPasswordsAreDenied) {
    startServer("secret");
    addClient("alice", "secret");
    NetTCP other;
    ASSERT_EQ(other.init(LM_NULL), 0);
    EXPECT_EQ(other.connectTo("127.0.0.1", port, "Alice", "secret"), -22);
    EXPECT_EQ(other.connectTo("localhost", port, "carol", "wrong"), -24);
    EXPECT_NE(logText().find("access denied (wrong password)"), std::string::npos);
    EXPECT_EQ(other.connectTo("127.0.0.1", port, "carol", "secret"), 0);
    EXPECT_EQ(other.connectTo("127.0.0.1", port, "carol", "secret"), -13);
    EXPECT_TRUE(other.isClient());  // the refused call left the running client alone
    String name;
    EXPECT_EQ(other.getClientName(name), 0);
    EXPECT_EQ(name, "carol");
    EXPECT_EQ(other.close(), 0);
}

TEST_F(NetServerThreadsTest, DedicatedServerReturnsOnceStopped) {
    server->close();
    NetTCP dedicated;
    ASSERT_EQ(dedicated.init(LM_NULL), 0);
    // The port is probed first with a normal start, then the dedicated one runs on it.
    ASSERT_EQ(startLocalServer(dedicated, "pw", port), 0);
    dedicated.close();
    ASSERT_EQ(dedicated.init(LM_NULL), 0);
    dedicated.impl()->bindHost = "127.0.0.1";
    std::atomic<int> result{1};
    std::thread runner([&] { result = dedicated.createServer(port, "pw", 1); });
    ASSERT_TRUE(waitFor([&] { return dedicated.impl()->serverState == 1; }, 3000));
    NetTCP client;
    ASSERT_EQ(client.init(LM_NULL), 0);
    ASSERT_EQ(client.connectTo("127.0.0.1", port, "boss", "pw"), 0);
    EXPECT_EQ(result.load(), 1);  // still running
    ASSERT_EQ(client.queryKillServer(), 0);
    runner.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(dedicated.impl()->serverState.load(), 2);
    EXPECT_NE(logText().find("[NetTCP Server] Debug: running in dedicated mode (blocking)."), std::string::npos);
    client.close();
    dedicated.close();
    ASSERT_EQ(server->init(LM_NULL), 0);
}

TEST_F(NetServerThreadsTest, EncryptedSessionsRelayAndDumpBothSides) {
    server->setFeatures(NTF_AES_CRYPT, true);
    startServer();
    NetTCP& a = addClient("alpha");
    NetTCP& b = addClient("beta");
    settle();
    a.setSimDelay(9000, 0);  // clamped to 2500
    a.setSimDelay(-5, 0);    // clamped to 0
    std::string text = "secret payload, sent encrypted";
    ASSERT_EQ(a.sendData(text.data(), int(text.size()), 0), 0);
    Received r = nextReal(b, 2000);
    EXPECT_EQ(r.msg, NM_DATA);
    EXPECT_EQ(r.payload, text);
    EXPECT_EQ(a.impl()->clientSession.flags, 2u);
    ASSERT_EQ(server->info(0), 1);
    ASSERT_EQ(a.info(0), 1);
    std::string dump = logText();
    EXPECT_NE(dump.find("- NetTCP Server v26.03.0:"), std::string::npos);
    EXPECT_NE(dump.find("Connected clients: 2"), std::string::npos);
    EXPECT_NE(dump.find("- NetTCP Client v26.03.0:"), std::string::npos);
    EXPECT_EQ(countOf(dump, "Features: aes-crypt\n"), 2u);  // the server's bits and the session's flags
    EXPECT_NE(dump.find("Simulated delay 0 ms"), std::string::npos);
    EXPECT_NE(dump.find("Queued DataNets: Current"), std::string::npos);
    EXPECT_NE(dump.find("Errors: Throttled 0 - Limit 0 - Send fail 0"), std::string::npos);
    EXPECT_NE(dump.find("Errors: Bad header 0 - Bad data 0 - Hash 0 - Sequencer 0"), std::string::npos);
    EXPECT_NE(dump.find("[NetTCP Server] Port: " + std::to_string(port)), std::string::npos);
    EXPECT_NE(dump.find("[NetTCP Client] Server IP: localhost"), std::string::npos);
}

TEST_F(NetServerThreadsTest, ALeavingClientEndsQuietly) {
    startServer();
    NetTCP& a = addClient("alpha");
    NetTCP& b = addClient("beta");
    settle();
    ASSERT_EQ(b.queryKillClient(), 0);
    Received left = nextReal(a, 3000);
    EXPECT_EQ(left.msg, NM_CLIENT_LEFT);
    EXPECT_EQ(left.payload, std::string("beta", 5));
    EXPECT_EQ(nextReal(b, 3000).msg, NM_SHUTDOWN);
    EXPECT_TRUE(waitFor([&] { return !b.isClient(); }, 2000));
    EXPECT_EQ(receiveNext(b, 50).msg, 0);
    EXPECT_EQ(b.queryKillClient(), -11);
    EXPECT_EQ(logText().find("connection lost"), std::string::npos);
    NetTCP::ClientInfo* infos = nullptr;
    EXPECT_EQ(server->getClientsInfo(&infos), 1);
    EXPECT_TRUE(server->isServer());
}

TEST_F(NetServerThreadsTest, RefusedThreadLeavesNoServerBehind) {
    NetTCP::PIMPL& p = *server->impl();
    p.startThread = refuseThread;
    EXPECT_EQ(startLocalServer(*server, "pw", port), -31);
    p.startThread = NetTCP::PIMPL::startSDLThread;
    EXPECT_EQ(countOf(logText(), "  [NetTCP Server] Error: no thread for you (ErrCode -31).\n"), 1u);
    EXPECT_FALSE(server->isServer());
    EXPECT_EQ(p.listenSocket, nullptr);
    EXPECT_EQ(p.serverState.load(), 0);
    // The listening socket was released: the same port serves at once.
    ASSERT_EQ(server->createServer(port, "pw", 0), 0);
    addClient("after");
    EXPECT_TRUE(server->isServer());
}

TEST_F(NetServerThreadsTest, BannersWithoutAUsableLocalAddress) {
    auto none = []() {
        NetTCP::NetIPAddress a;
        std::memset(&a, 0, sizeof(a));
        return a;
    };
    server->impl()->localAddress = none;
    startServer();
    server->impl()->localAddress = NetTCP::PIMPL::getBestLocalAddress;
    EXPECT_EQ(countOf(logText(), "  [NetTCP Server] Local IP N/A, Hostname "), 1u);
    EXPECT_EQ(server->getIP().family, 0);

    // A client falls back to the address it connected to.
    NetTCP c;
    ASSERT_EQ(c.init(LM_NULL), 0);
    c.impl()->localAddress = none;
    ASSERT_EQ(c.connectTo("127.0.0.1", port, "plain", "pw"), 0);
    std::string text = logText();
    EXPECT_EQ(countOf(text, "  [NetTCP Client] Local IP 127.0.0.1, Hostname "), 1u);
    EXPECT_EQ(countOf(text, "  [NetTCP Client] Server IP: localhost\n"), 1u);
    c.close();
}

// Closing the server from its core callback would make the server thread wait for itself: it is
// refused with its error line each time, the server goes on serving, and the application thread's
// close afterwards ends it.
TEST_F(NetServerThreadsTest, CloseFromTheCoreCallbackIsRefused) {
    const std::string line =
        "  [NetTCP] Error: close() was called on the NetTCP's own thread and did nothing; call it on the application "
        "thread.\n";
    startServer();
    NetTCP& a = addClient("alpha");
    settle();
    ClosingCallback closing;
    closing.server = server;
    ASSERT_EQ(server->setCoreServerCallback(closeOwnServer, &closing), 0);
    std::string text = "close the server";
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ(a.sendData(text.data(), int(text.size()), 1), 0) << "round " << round;
        EXPECT_EQ(nextReal(a, 3000).msg, NM_DATA_ACCEPTED) << "round " << round;
        EXPECT_EQ(closing.calls.load(), round);
        EXPECT_EQ(closing.lastCode.load(), -32) << "round " << round;
        ASSERT_TRUE(server->isServer()) << "round " << round;
    }
    EXPECT_EQ(countOf(logText(), line), 2u);
    EXPECT_EQ(server->close(), 0);
    EXPECT_FALSE(server->isServer());
    EXPECT_EQ(nextReal(a, 3000).msg, NM_SHUTDOWN);
    // The object starts again as a closed one does.
    EXPECT_EQ(server->init(LM_NULL), 0);
}

// A NetTCP deleted from its core callback cannot be closed there (the thread would wait for
// itself); it ends once the callback returns: its clients are told as on a close, its own link as a
// client goes, and the application thread's other objects and Main::Terminate never meet it again.
TEST_P(NetServerDeleteThreadsTest, DeletedInItsCoreCallbackEndsWhenTheCallbackReturns) {
    const OwnThreadDelete& c = GetParam();
    startServer();
    NetTCP& watcher = addClient("watcher");
    auto* doomed = new (std::nothrow) NetTCP();
    ASSERT_NE(doomed, nullptr);
    ASSERT_EQ(doomed->init(LM_NULL), 0);
    uint16_t doomedPort = 0;
    ASSERT_EQ(startLocalServer(*doomed, "pw", doomedPort), 0);
    NetTCP::ClientInfo* infos = nullptr;
    if (c.alsoClient) {
        ASSERT_EQ(doomed->connectTo("127.0.0.1", port, "doomed", "pw"), 0);
        ASSERT_TRUE(waitFor([&] { return server->getClientsInfo(&infos) == 2; }, 3000));
    }
    std::vector<std::unique_ptr<NetTCP>> own;  // the doomed server's clients
    for (const char* name : {"alpha", "beta"}) {
        own.emplace_back(new (std::nothrow) NetTCP());
        ASSERT_EQ(own.back()->init(LM_NULL), 0);
        ASSERT_EQ(own.back()->connectTo("127.0.0.1", doomedPort, name, "pw"), 0) << name;
    }
    ASSERT_TRUE(waitFor([&] { return doomed->getClientsInfo(&infos) == 2; }, 3000));
    settle();
    for (auto& o : own) collect(*o, 150);

    DeletingCallback deleting;
    deleting.server = doomed;
    ASSERT_EQ(doomed->setCoreServerCallback(deleteOwnServer, &deleting), 0);
    std::string text = "delete the server";
    ASSERT_EQ(own[0]->sendData(text.data(), int(text.size()), 1), 0);
    ASSERT_TRUE(waitFor([&] { return deleting.calls.load() == 1; }, 3000));
    const std::string refused = "close() was called on the NetTCP's own thread";

    if (c.terminateAtOnce) {
        // The end of the kit waits for the deleted server to finish: its last line comes first.
        Main::Terminate();
        std::string log = logText();
        const size_t vezClosed = log.find("[Orvalith] Info: VEZ closed.");
        ASSERT_NE(vezClosed, std::string::npos);
        EXPECT_EQ(countOf(log.substr(0, vezClosed), "[NetTCP Server] Info: server closed."), 2u);
        EXPECT_EQ(log.find(refused), std::string::npos);
        // The kit starts again for the fixture's end.
        kit = Main::Instance();
        server = kit->INetTCP();
        ASSERT_EQ(server->init(LM_NULL), 0);
        return;
    }

    for (size_t i = 0; i < own.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "alpha" : "beta");
        std::vector<int> got = untilShutdown(*own[i], 4000);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), NM_SHUTDOWN);
        EXPECT_TRUE(waitFor([&] { return !own[i]->isClient(); }, 3000));
    }
    if (c.alsoClient) {
        Received left = nextReal(watcher, 3000);
        EXPECT_EQ(left.msg, NM_CLIENT_LEFT);
        EXPECT_EQ(left.payload, std::string("doomed", 7));
        EXPECT_TRUE(waitFor([&] { return server->getClientsInfo(&infos) == 1; }, 3000));
    }
    EXPECT_EQ(deleting.calls.load(), 1);
    EXPECT_EQ(logText().find(refused), std::string::npos);

    // The application thread goes on with the kit's own server and new objects.
    expectNewClientRelayedTo(watcher, "late");
}

INSTANTIATE_TEST_SUITE_P(Placements, NetServerDeleteThreadsTest,
                         ::testing::Values(OwnThreadDelete{"ServerOnly", false, false},
                                           OwnThreadDelete{"ServerAndClient", true, false},
                                           OwnThreadDelete{"TerminateAtOnce", false, true}),
                         [](const ::testing::TestParamInfo<OwnThreadDelete>& info) {
                             return std::string(info.param.name);
                         });

// A dedicated server whose callback deletes it: createServer returns once the server has ended,
// the client told as on a close.
TEST_F(NetServerThreadsTest, DedicatedServerDeletedInItsCallbackReturns) {
    server->close();
    auto* dedicated = new (std::nothrow) NetTCP();
    ASSERT_NE(dedicated, nullptr);
    ASSERT_EQ(dedicated->init(LM_NULL), 0);
    // The port is probed first with a normal start, then the dedicated one runs on it.
    ASSERT_EQ(startLocalServer(*dedicated, "pw", port), 0);
    dedicated->close();
    ASSERT_EQ(dedicated->init(LM_NULL), 0);
    dedicated->impl()->bindHost = "127.0.0.1";
    DeletingCallback deleting;
    deleting.server = dedicated;
    ASSERT_EQ(dedicated->setCoreServerCallback(deleteOwnServer, &deleting), 0);
    std::atomic<int> result{1};
    std::thread runner([&] { result = dedicated->createServer(port, "pw", 1); });
    ASSERT_TRUE(waitFor([&] { return dedicated->impl()->serverState == 1; }, 3000));
    NetTCP client;
    ASSERT_EQ(client.init(LM_NULL), 0);
    ASSERT_EQ(client.connectTo("127.0.0.1", port, "boss", "pw"), 0);
    std::string text = "delete the server";
    ASSERT_EQ(client.sendData(text.data(), int(text.size()), 1), 0);
    std::vector<int> got = untilShutdown(client, 4000);
    EXPECT_EQ(got.empty() ? 0 : got.back(), NM_SHUTDOWN);
    EXPECT_TRUE(waitFor([&] { return result.load() != 1; }, 4000));
    runner.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(deleting.calls.load(), 1);
    client.close();
    ASSERT_EQ(server->init(LM_NULL), 0);
}

// The server's callback deletes its server while the application thread is closing it
// (Main::Terminate or close); the application thread's NET_Quit is slow, as on a busy machine. The
// end is taken once: the close completes as a close does, the state is freed only after it, and
// SDL3_net is stopped as often as it was started.
TEST_P(NetEndDuringDeleteThreadsTest, DeletedInItsCallbackWhileBeingEndedEndsOnce) {
    const EndDuringDelete& c = GetParam();
    const int inits = netInitCalls(), quits = netQuitCalls();
    auto* doomed = new (std::nothrow) NetTCP();
    ASSERT_NE(doomed, nullptr);
    ASSERT_EQ(doomed->init(LM_NULL), 0);
    uint16_t port = 0;
    ASSERT_EQ(startLocalServer(*doomed, "pw", port), 0);
    auto* client = new (std::nothrow) NetTCP();
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->init(LM_NULL), 0);
    ASSERT_EQ(client->connectTo("127.0.0.1", port, "alpha", "pw"), 0);
    NetTCP::ClientInfo* infos = nullptr;
    ASSERT_TRUE(waitFor([&] { return doomed->getClientsInfo(&infos) == 1; }, 3000));

    LateDeletingCallback deleting;
    deleting.server = doomed;
    ASSERT_EQ(doomed->setCoreServerCallback(deleteOwnServerWhileClosed, &deleting), 0);
    std::string text = "delete the server";
    ASSERT_EQ(client->sendData(text.data(), int(text.size()), 1), 0);
    ASSERT_TRUE(waitFor([&] { return deleting.started.load() == 1; }, 3000));
    EXPECT_EQ(client->close(), 0);
    delete client;

    slowNextNetQuitOnThisThread(400);
    if (c.terminate)
        Main::Terminate();
    else
        EXPECT_EQ(doomed->close(), 0);
    // Ended before the call returned: the callback is over and its thread joined.
    EXPECT_EQ(deleting.closeSeen.load(), 1);
    EXPECT_EQ(deleting.returned.load(), 1);
    EXPECT_EQ(netQuitCalls() - quits, netInitCalls() - inits);
    EXPECT_EQ(netInitCalls() - inits, 2);

    const std::string log = logText();
    EXPECT_EQ(countOf(log, "[NetTCP] Info: NetTCP deleted on its own thread while it was being closed; the close "
                           "frees it.\n"),
              1u);
    EXPECT_EQ(countOf(log, "that thread closes it on its way out"), 0u);
    EXPECT_EQ(countOf(log, "[NetTCP] Info: server closed using the clean way."), 1u);
    if (c.terminate) {
        EXPECT_EQ(countOf(log, "[NetTCP] Warning: NetTCP was initialized but was not closed, doing it now."), 1u);
        EXPECT_NE(log.find("[Orvalith] Info: VEZ closed."), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, NetEndDuringDeleteThreadsTest,
                         ::testing::Values(EndDuringDelete{"Terminate", true}, EndDuringDelete{"Close", false}),
                         [](const ::testing::TestParamInfo<EndDuringDelete>& info) {
                             return std::string(info.param.name);
                         });

// Application code must not end the server thread: a callback that throws has its message
// rejected with an error line, and the server goes on with the next one.
TEST_F(NetServerThreadsTest, AnExceptionFromTheCoreCallbackRejectsThatMessageOnly) {
    startServer();
    NetTCP& a = addClient("alpha");
    NetTCP& b = addClient("beta");
    settle();
    const struct {
        const char* what;
        NetTCP::CoreServerCallback callback;
        const char* line;
    } cases[] = {
        {"a std::exception", throwStdOnce,
         "\n  [NetTCP Server] Error: the core callback threw an exception (no such move); the message is rejected.\n"},
        {"not a std::exception", throwIntOnce,
         "\n  [NetTCP Server] Error: the core callback threw an exception (not a std::exception); the message is "
         "rejected.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> calls{0};
        ASSERT_EQ(server->setCoreServerCallback(c.callback, &calls), 0);
        std::string first = "thrown at", second = "taken";
        ASSERT_EQ(a.sendData(first.data(), int(first.size()), 1), 0);
        Received back = nextReal(a, 3000);
        EXPECT_EQ(back.msg, NM_DATA_REJECTED);
        EXPECT_EQ(back.payload, first);
        EXPECT_TRUE(collect(b, 300).empty());
        EXPECT_EQ(countOf(logText(), c.line), 1u);

        ASSERT_EQ(a.sendData(second.data(), int(second.size()), 1), 0);
        EXPECT_EQ(nextReal(a, 3000).msg, NM_DATA_ACCEPTED);
        Received relayed = nextReal(b, 3000);
        EXPECT_EQ(relayed.msg, NM_DATA);
        EXPECT_EQ(relayed.payload, second);
        EXPECT_EQ(calls.load(), 2);
        EXPECT_TRUE(server->isServer());
    }
}
