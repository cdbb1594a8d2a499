/*
 * Checks NetTCP's return codes and limits, mostly from a single thread with no peer. The fixture
 * tests take the kit's own object, call init, reach its internals through impl() and fill the
 * outbound and receive rings by hand. The results are then read back through counters or through
 * receiveData and freeData. Receive-ring enqueues run under rxRingLock, which is let go before
 * those public calls. The last test differs: it forks a child that runs a real server and client
 * through Main::Terminate.
 */
#include "net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

using DataNet = NetTCP::PIMPL::DataNet;

// The kit supplies the object, so no test deletes it. Each test calls init itself because one of
// them checks the calls made before it.
class NetTCPTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        net = kit->INetTCP();
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests use net
        // unchecked.
        ASSERT_NE(net, nullptr);
    }
    NetTCP* net = nullptr;
};

// The copy comes from CMem because the ring takes the payload over; when an enqueue fails, the
// caller must free it with CMem::free. No terminator is added, so the size has to travel
// separately.
uint8_t* payloadOf(const std::string& text) {
    auto* p = static_cast<uint8_t*>(CMem::alloc(text.size(), MM_OV8_NET));
    std::memcpy(p, text.data(), text.size());
    return p;
}

}  // namespace

// The order matters: codes before init, then on an initialized object that runs nothing, then
// after close.
TEST_F(NetTCPTest, CallsBeforeInitAndArgumentCodes) {
    // An invented address that is never dereferenced. Together with size 7 it shows whether a call
    // wrote to its outputs.
    void* data = reinterpret_cast<void*>(0x1234);
    unsigned size = 7;
    EXPECT_EQ(net->receiveData(&data, &size), NM_INVALID);
    EXPECT_EQ(net->close(), -1);
    EXPECT_EQ(net->connectTo("127.0.0.1", 4000, "bob", ""), -1);
    EXPECT_EQ(net->createServer(4000, "", 0), -1);
    EXPECT_EQ(net->setCoreServerCallback(nullptr, nullptr), -1);
    NetTCP::ClientInfo* infos = nullptr;
    EXPECT_EQ(net->getClientsInfo(&infos), -1);
    EXPECT_EQ(net->info(0), 0);

    ASSERT_EQ(net->init(LM_NULL), 0);
    EXPECT_EQ(net->init(LM_NULL), -2);

    // receiveData with a null pointer touches nothing.
    EXPECT_EQ(net->receiveData(&data, nullptr), NM_INVALID);
    // This also covers the call before init, which was given both addresses: a write by either
    // call would show here.
    EXPECT_EQ(data, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(net->receiveData(nullptr, &size), NM_INVALID);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(net->receiveData(&data, &size), 0);
    EXPECT_EQ(data, nullptr);

    // freeData takes its pointer by reference and sets it to null on success, so each attempt
    // needs a void* variable of its own.
    void* none = nullptr;
    EXPECT_EQ(net->freeData(none), -26);
    char buffer[8] = {};
    void* notOurs = buffer;
    EXPECT_EQ(net->freeData(notOurs), -26);

    const std::string name16(16, 'n'), pw65(65, 'p'), pw64(64, 'p');
    // Each row has a single bad argument, so the code can only come from that one. An empty host
    // or client name is reported with the text for a null pointer.
    struct ConnectCase {
        const char* host;
        uint16_t port;
        std::string name, password;
        int code;
        const char* text;
    } connects[] = {
        {"127.0.0.1", 1023, "bob", "", -14, "port must be in the [1024, 65535] range"},
        {"", 4000, "bob", "", -26, "server hostname parameter is nullptr"},
        {"127.0.0.1", 4000, "", "", -26, "client name parameter is nullptr"},
        {"127.0.0.1", 4000, name16, "", -20, "client name is too long"},
        {"127.0.0.1", 4000, "bob", pw65, -26, "password is too long"},
    };
    for (const ConnectCase& c : connects) {
        EXPECT_EQ(net->connectTo(c.host, c.port, c.name.c_str(), c.password.c_str()), c.code) << c.text;
        // The log keeps growing, but the five texts differ, so an earlier row's line cannot
        // satisfy a later row.
        EXPECT_NE(logText().find(std::string("[NetTCP Client] Error: ") + c.text + " (ErrCode " +
                                 std::to_string(c.code) + ")."),
                  std::string::npos)
            << c.text;
    }
    EXPECT_EQ(net->createServer(1023, "", 0), -14);
    EXPECT_EQ(net->createServer(4000, pw65.c_str(), 0), -26);
    EXPECT_NE(logText().find("[NetTCP Server] Error: password is too long (ErrCode -26)."), std::string::npos);

    // Nothing runs: the client and server operations say so.
    EXPECT_EQ(net->sendData(buffer, 4, 0), -11);
    EXPECT_EQ(net->getPendingWrites(), -11);
    EXPECT_EQ(net->queryKillClient(), -11);
    EXPECT_EQ(net->queryClientsInfo(), -11);
    String name;
    EXPECT_EQ(net->getClientName(name), -11);
    // The null argument is refused even though there is no client to list; with a valid pointer
    // the same state gives 0.
    EXPECT_EQ(net->getClientsInfo(nullptr), -26);
    EXPECT_EQ(net->getClientsInfo(&infos), 0);
    EXPECT_EQ(infos, nullptr);
    EXPECT_FALSE(net->isServer());
    EXPECT_FALSE(net->isClient());
    EXPECT_EQ(net->getIP().family, 0);
    EXPECT_EQ(net->close(), 0);
    EXPECT_EQ(net->close(), -1);
    EXPECT_NE(logText().find("  [NetTCP] Warning: NetTCP is not initialized.\n"), std::string::npos);
    EXPECT_NE(logText().find("  [NetTCP] Warning: NetTCP is already initialized.\n"), std::string::npos);
}

TEST_F(NetTCPTest, SettingsAreClampedAndChecked) {
    ASSERT_EQ(net->init(LM_NULL), 0);
    NetTCP::PIMPL& p = *net->impl();
    // A pair is taken when low is at least 1 and not above high: 1000/1000 passes, while 1000/0,
    // 1000/1001 and 0/0 are refused.
    struct Brake {
        unsigned high, low;
        int code;
    } brakes[] = {{1000, 0, -26}, {1000, 1001, -26}, {1000, 1000, 0}, {5000, 1, 0}, {0, 0, -26}};
    for (const Brake& b : brakes) EXPECT_EQ(net->setTXSoftBrake(b.high, b.low), b.code) << b.high << "/" << b.low;
    unsigned high = 0, low = 0;
    EXPECT_EQ(net->getTXSoftBrake(&high, nullptr), -26);
    EXPECT_EQ(net->getTXSoftBrake(&high, &low), 0);
    // The refused 0/0 came after 5000/1 and must have left it in place.
    EXPECT_EQ(high, 5000u);
    EXPECT_EQ(low, 1u);

    // One input goes to both setters. The timeout is raised to at least 500 and 9000 passes
    // unchanged; the delay is kept within 0 to 2500, so 9000 becomes 2500 and -5 becomes 0.
    struct Clamp {
        int in, timeOut, delay;
    } clamps[] = {{100, 500, 100}, {-5, 500, 0}, {9000, 9000, 2500}, {2500, 2500, 2500}, {501, 501, 501}};
    for (const Clamp& c : clamps) {
        // A clamped value still returns 0, so the change can only be seen in the stored fields.
        EXPECT_EQ(net->setTimeOut(c.in), 0);
        EXPECT_EQ(net->setSimDelay(c.in, 0), 0);
        EXPECT_EQ(p.timeOutMs.load(), c.timeOut) << c.in;
        EXPECT_EQ(p.simDelayMs, c.delay) << c.in;
    }
    // The second argument turns the given bits on or off and leaves the others: two are set, one
    // is cleared, and NTF_AES_CRYPT remains.
    EXPECT_TRUE(net->setFeatures(NTF_AES_CRYPT | NTF_DISABLE_LOGIN, true));
    EXPECT_TRUE(net->setFeatures(NTF_DISABLE_LOGIN, false));
    EXPECT_EQ(net->getFeatures(), unsigned(NTF_AES_CRYPT));

    // The dump of an object that runs nothing.
    EXPECT_EQ(net->info(0), 1);
    EXPECT_NE(logText().find("[Network Interface] Info:"), std::string::npos);
    EXPECT_NE(logText().find("- Nothing to display"), std::string::npos);
    EXPECT_EQ(net->close(), 0);
    // close resets: the marks are back to their defaults.
    ASSERT_EQ(net->init(LM_NULL), 0);
    EXPECT_EQ(net->getTXSoftBrake(&high, &low), 0);
    // Without the reset, 5000/1 and NTF_AES_CRYPT from above would still be read here.
    EXPECT_EQ(high, 262144u);
    EXPECT_EQ(low, 131072u);
    EXPECT_EQ(net->getFeatures(), 0u);
    EXPECT_EQ(net->close(), 0);
}

TEST_F(NetTCPTest, ClientRingHolds512AndCountsTheRest) {
    ASSERT_EQ(net->init(LM_NULL), 0);
    NetTCP::PIMPL& p = *net->impl();
    std::string text = "payload";
    // One record is queued over and over; that works because the ring copies the payload, which
    // here still belongs to text.
    DataNet dn{};
    dn.Msg = NM_DATA_RAW;
    dn.Size = uint32_t(text.size());
    dn.Payload = reinterpret_cast<uint8_t*>(text.data());
    for (int i = 0; i < 512; ++i) ASSERT_EQ(p.enqueueClientOutbound(&dn), 0) << i;
    EXPECT_EQ(p.enqueueClientOutbound(&dn), -30);
    EXPECT_EQ(p.enqueueClientOutbound(nullptr), -26);
    // Only the refusal by the full ring is counted, not the null argument: two refusals, one
    // count.
    EXPECT_EQ(p.stats[NNT_CLIENT].queueFull, 1u);
    EXPECT_EQ(p.clientTx.count, 512);
    // 512 messages of 7 bytes make 3584.
    EXPECT_EQ(p.getClientOutboundQueuedBytes(), 512u * text.size());
    // The ring owns copies: the caller's buffer is not referenced.
    EXPECT_NE(p.clientTxRing[0].Payload, dn.Payload);
    EXPECT_EQ(std::memcmp(p.clientTxRing[511].Payload, text.data(), text.size()), 0);
    p.clearClientOutboundQueue();
    EXPECT_EQ(p.clientTx.count, 0);
    EXPECT_EQ(p.enqueueClientOutbound(&dn), 0);
    EXPECT_EQ(net->close(), 0);
}

TEST(NetSoftBrake, HoldsUserDataBetweenTheMarks) {
    // Pending bytes in the socket's own queue, one flush attempt each, default marks.
    struct Step {
        // held is the expected return value and braking the expected state after the call. A
        // pending count of -1 holds the data without changing the state: it stays 1 in one row and
        // 0 in the last.
        int pending;
        bool held;
        uint8_t braking;
    } steps[] = {
        {0, false, 0},       {262143, false, 0}, {262144, true, 1}, {300000, true, 1},
        {200000, true, 1},   {131073, true, 1},  {131072, false, 0}, {200000, false, 0},
        {300000, true, 1},   {-1, true, 1},      {0, false, 0},      {-1, true, 0},
    };
    // The state is carried from row to row, so the order of the rows matters. 200000 is held after
    // 300000 started the brake, but passes once 131072 has released it.
    uint8_t braking = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(NetTCP::PIMPL::brakeHolds(s.pending, braking, 262144, 131072), s.held) << s.pending;
        EXPECT_EQ(braking, s.braking) << s.pending;
    }
}

TEST_F(NetTCPTest, ServerRingsAreBoundedBySlotsAndBytes) {
    ASSERT_EQ(net->init(LM_NULL), 0);
    NetTCP::PIMPL& p = *net->impl();
    DataNet small{};
    small.Msg = NM_DATA;
    small.Size = 1;
    uint8_t byte = 7;
    small.Payload = &byte;
    // A slot without a socket takes nothing; slots outside 0 to 7 are refused.
    EXPECT_EQ(p.enqueueServerOutbound(0, &small), -26);
    EXPECT_EQ(p.enqueueServerOutbound(8, &small), -26);
    EXPECT_EQ(p.enqueueServerOutbound(-1, &small), -26);
    // Records are only looked at, never used, by the queue: a marker stands in for the sockets.
    p.clients[0].socket = reinterpret_cast<NET_StreamSocket*>(&byte);
    p.clients[1].socket = reinterpret_cast<NET_StreamSocket*>(&byte);
    p.clientCount = 2;
    // The slot bound alone: 512 one-byte messages are far below the byte bound reached on slot 1.
    for (int i = 0; i < 512; ++i) ASSERT_EQ(p.enqueueServerOutbound(0, &small), 0);
    EXPECT_EQ(p.enqueueServerOutbound(0, &small), -30);

    std::string big(4194304, 'b');
    DataNet large{};
    large.Msg = NM_DATA;
    large.Size = uint32_t(big.size());
    large.Payload = reinterpret_cast<uint8_t*>(big.data());
    // The byte bound alone: 8 times 4194304 is 33554432, with only 8 of the 512 places used. After
    // that even one byte is refused.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(p.enqueueServerOutbound(1, &large), 0) << i;  // 32 MiB exactly
    EXPECT_EQ(p.enqueueServerOutbound(1, &large), -30);
    EXPECT_EQ(p.enqueueServerOutbound(1, &small), -30);
    EXPECT_EQ(p.serverTx[1].queuedBytes, 32ull << 20);
    // One refusal on slot 0 and two on slot 1; the three -26 results for bad slots are not
    // counted.
    EXPECT_EQ(p.stats[NNT_SERVER].queueFull, 3u);

    // Removing slot 0's ring moves slot 1's down with its counters.
    {
        SpinGuard g(p.clientsInfoLock);
        // Slot 0 is emptied first because the shift moves slot 1's records over it. Both steps run
        // under the same hold of clientsInfoLock.
        p.clearServerOutboundQueue(0);
        p.shiftServerRingsDown(0);
    }
    EXPECT_EQ(p.serverTx[0].count, 8);
    EXPECT_EQ(p.serverTx[0].queuedBytes, 32ull << 20);
    EXPECT_EQ(p.serverTx[1].count, 0);
    // The old entry must give up its pointer, or two rings would own the same payload.
    EXPECT_EQ(p.serverTxRings[1][0].Payload, nullptr);
    EXPECT_EQ(std::memcmp(p.serverTxRings[0][7].Payload, big.data(), 64), 0);
    // The markers are not sockets, so they and the client count are taken back before close can
    // find them.
    p.clients[0].socket = p.clients[1].socket = nullptr;
    p.clientCount = 0;
    EXPECT_EQ(net->close(), 0);
}

TEST_F(NetTCPTest, ReceiveRingHandsOutInArrivalOrderAroundHeldSlots) {
    ASSERT_EQ(net->init(LM_NULL), 0);
    NetTCP::PIMPL& p = *net->impl();
    // Returns the slot the message went into, or -1 when the ring is full, so the test can check
    // placement as well as order.
    auto store = [&](const std::string& text) {
        SpinGuard g(p.rxRingLock);
        uint8_t* payload = payloadOf(text);
        int slot = p.enqueueRXSlot(NM_DATA, 3, uint32_t(text.size()), payload);
        if (slot < 0) CMem::free(payload);  // a full ring leaves the payload with the caller
        return slot;
    };
    // Slots 0 to 9 handed out and kept.
    std::vector<void*> held;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(store("held" + std::to_string(i)), i);
    for (int i = 0; i < 10; ++i) {
        void* data = nullptr;
        unsigned size = 0;
        uint8_t aux = 0;
        ASSERT_EQ(net->receiveData(&data, &size, &aux), NM_DATA);
        EXPECT_EQ(std::string(static_cast<char*>(data), size), "held" + std::to_string(i));
        EXPECT_EQ(aux, 3);
        held.push_back(data);
    }
    // The ring keeps accepting; the tail wraps round to the free slots after the held ones, and a
    // slot freed in the middle is taken by a later message, which must still leave last.
    for (int i = 0; i < 502; ++i) ASSERT_GE(store("m" + std::to_string(i)), 10) << i;
    // The 10 held messages and 502 waiting ones fill all 512 slots: a message that was handed out
    // keeps its slot until freeData.
    EXPECT_EQ(store("full"), -1);
    // The head stays at slot 0, whose message was handed out but not yet freed.
    EXPECT_EQ(p.rxHead, 0);
    void* middle = held[5];
    ASSERT_EQ(net->freeData(middle), 0);
    EXPECT_EQ(middle, nullptr);
    // The newest message now sits in slot 5, below the waiting ones, which are all in slot 10 or
    // higher. Handing out by slot number would deliver it first; arrival order delivers it last.
    EXPECT_EQ(store("late"), 5);
    EXPECT_EQ(p.rxHead, 0);
    for (int i = 0; i < 502; ++i) {
        Received r = receiveNext(*net, 0);
        ASSERT_EQ(r.payload, "m" + std::to_string(i));
    }
    EXPECT_EQ(receiveNext(*net, 0).payload, "late");
    EXPECT_EQ(receiveNext(*net, 0).msg, 0);

    // A freed payload cannot be freed again, nor can a pointer into one.
    void* first = held[0];
    void* inside = static_cast<char*>(held[1]) + 1;
    EXPECT_EQ(net->freeData(inside), -26);
    ASSERT_EQ(net->freeData(first), 0);
    // first was set to null by the successful call, so the stale address is taken from held again.
    void* again = held[0];
    EXPECT_EQ(net->freeData(again), -26);
    // Slots 0 and 5 are already free. Slot 1 still succeeds, so the refused pointer into its
    // payload did no harm.
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9}) ASSERT_EQ(net->freeData(held[size_t(i)]), 0);
    // Reaching zero also needs receiveNext to have released the 503 messages it read.
    EXPECT_EQ(p.rxOccupied, 0);
    EXPECT_EQ(p.rxHandedOutBytes, 0u);
    EXPECT_EQ(net->close(), 0);
}

TEST_F(NetTCPTest, ReceiveRingIsBoundedInBytesAndReleasesEmptyMessages) {
    ASSERT_EQ(net->init(LM_NULL), 0);
    NetTCP::PIMPL& p = *net->impl();
    const uint32_t mib4 = 4194304;
    for (int i = 0; i < 16; ++i) {
        SpinGuard g(p.rxRingLock);
        // 16 times 4 MiB is 64 MiB, so the byte bound is met with only 16 slots in use. The
        // payload contents are never set, as only the sizes matter.
        ASSERT_GE(p.enqueueRXSlot(NM_DATA, 0, mib4, CMem::alloc(mib4, MM_OV8_NET)), 0) << i;
    }
    {
        SpinGuard g(p.rxRingLock);
        EXPECT_EQ(p.enqueueRXSlot(NM_DATA, 0, 1, nullptr), -1);  // 64 MiB held
    }
    // Handing out does not make room; freeing does.
    void* data = nullptr;
    unsigned size = 0;
    ASSERT_EQ(net->receiveData(&data, &size), NM_DATA);
    {
        SpinGuard g(p.rxRingLock);
        EXPECT_EQ(p.enqueueRXSlot(NM_DATA, 0, 1, nullptr), -1);
    }
    ASSERT_EQ(net->freeData(data), 0);
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(net->receiveData(&data, &size), NM_DATA);
        ASSERT_EQ(net->freeData(data), 0);
    }

    // Messages without payload release their slot when handed out, and an NM_INVALID payload is
    // freed rather than handed over.
    {
        SpinGuard g(p.rxRingLock);
        ASSERT_GE(p.enqueueRXSlot(NM_DATA, 1, 0, nullptr), 0);
        ASSERT_GE(p.enqueueRXSlot(NM_LOGIN_DENIED, 0, 0, nullptr), 0);
        ASSERT_GE(p.enqueueRXSlot(NM_INVALID, 0, 3, payloadOf("abc")), 0);
        ASSERT_GE(p.enqueueRXSlot(NM_PING, 0, 0, nullptr), 0);
    }
    // Arrival order again. NM_INVALID is here the code of a stored message, though receiveData
    // also returns it for a bad call.
    const int expected[] = {NM_DATA, NM_LOGIN_DENIED, NM_INVALID, NM_PING};
    for (int code : expected) {
        // A non-null start value makes it visible that receiveData clears the pointer.
        data = reinterpret_cast<void*>(1);
        EXPECT_EQ(net->receiveData(&data, &size), code);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
    }
    // freeData was not called for these four, so handing them out must have released their slots.
    EXPECT_EQ(p.rxOccupied, 0);
    EXPECT_EQ(net->close(), 0);
}

TEST_F(NetTCPTest, CloseFreesWhatIsQueuedAndSaysSo) {
    ASSERT_EQ(net->init(LM_NULL), 0);
    NetTCP::PIMPL& p = *net->impl();
    {
        SpinGuard g(p.rxRingLock);
        p.enqueueRXSlot(NM_DATA, 0, 3, payloadOf("one"));
        p.enqueueRXSlot(NM_DATA, 0, 3, payloadOf("two"));
        p.enqueueRXSlot(NM_DATA, 0, 5, payloadOf("three"));
    }
    void* data = nullptr;
    unsigned size = 0;
    ASSERT_EQ(net->receiveData(&data, &size), NM_DATA);  // held, never freed
    DataNet dn{};
    dn.Msg = NM_DATA_RAW;
    dn.Size = 3;
    // The cast is harmless because enqueueClientOutbound copies the bytes and does not write to
    // the literal.
    dn.Payload = reinterpret_cast<uint8_t*>(const_cast<char*>("abc"));
    ASSERT_EQ(p.enqueueClientOutbound(&dn), 0);
    EXPECT_EQ(net->close(), 0);
    std::string text = logText();
    // Two messages waiting in the receive ring and one in the client's outbound ring make 3. The
    // one already handed out is counted only in the warning below.
    EXPECT_NE(text.find("  [NetTCP] Info: 3 DataNets were deleted before closing as they were not handled.\n"),
              std::string::npos);
    EXPECT_NE(text.find("  [NetTCP] Warning: close() invalidated 1 previously returned DataNet payload(s) that were "
                        "not released with freeData().\n"),
              std::string::npos);
}

// The application's own NetTCP objects, a server and a client connected to it, still open when the
// kit terminates: closing or deleting them afterwards returns. Each case runs in a child process,
// killed when it has not ended by the deadline, so a hang fails the test instead of stalling it.
TEST(NetTCPTerminateThreads, ObjectsLeftOpenCloseOrGoAfterTerminate) {
    // A gtest failure in the child would not reach the parent, so the exit code names the step
    // that failed.
    enum Step { Done = 0, NoServer, NoClient, NotConnected, ServerCloseCode, ClientCloseCode };
    const struct Case {
        const char* what;
        bool closeFirst;
    } cases[] = {{"closed, then deleted", true}, {"deleted", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The child starts its own kit, server and client, since a fork carries over only the
        // calling thread.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Main::Instance();
            auto* server = new (std::nothrow) NetTCP();
            auto* client = new (std::nothrow) NetTCP();
            uint16_t port = 0;
            // _exit ends the child on the spot, without exit handlers or static destructors and
            // without running on into the remaining tests.
            if (server->init(LM_NULL) != 0 || startLocalServer(*server, "pw", port) != 0) _exit(NoServer);
            if (client->init(LM_NULL) != 0 || client->connectTo("127.0.0.1", port, "alpha", "pw") != 0)
                _exit(NoClient);
            // Both must be running before Terminate, or the case would pass with nothing left
            // open.
            if (!client->isClient() || !server->isServer()) _exit(NotConnected);
            Main::Terminate();
            if (c.closeFirst) {
                // Terminate has closed them already.
                if (client->close() != -1) _exit(ClientCloseCode);
                // -1 is the code close() gives on an object that is not initialized.
                if (server->close() != -1) _exit(ServerCloseCode);
            }
            delete client;
            delete server;
            CMem::destroy();
            _exit(Done);
        }
        int status = 0;
        pid_t ended = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // With WNOHANG, waitpid returns 0 while the child still runs. An error gives -1, which
        // also ends the loop and fails the comparison with child below.
        while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ended == 0) {
            kill(child, SIGKILL);
            // The killed child is still waited for, so that no zombie stays behind; the loop then
            // goes on to the next case.
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the child had not ended after 60 s";
            continue;
        }
        ASSERT_EQ(ended, child);
        // A crash in the child ends it by a signal rather than an exit code, and the message names
        // that signal.
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), Done);
    }
}
