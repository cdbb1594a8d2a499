// The server's client table: admission, lookups and the socket lock each record is given.

#include "NetKit.h"

#include <cstring>

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

NET_Address* noAddress(NET_StreamSocket*) { return nullptr; }

// Distinct pointers that stand for sockets; the table never calls through them here.
NET_StreamSocket* fakeSocket(int i) {
    static char bytes[16];
    return reinterpret_cast<NET_StreamSocket*>(&bytes[i]);
}

}  // namespace

class NetClientsTest : public NetKitTest {
protected:
    void SetUp() override {
        NetKitTest::SetUp();
        io = *net->io;
        io.peerAddress = noAddress;
        net->io = &io;
    }
    void TearDown() override {
        // The fake sockets must not reach SDL3_net.
        std::memset(static_cast<void*>(net->clients), 0, sizeof(Net::Client) * 8);
        net->clientCount = 0;
        NetKitTest::TearDown();
    }
    NetSocketIO io;
};

TEST_F(NetClientsTest, AdmissionCodes) {
    struct Case {
        const char* name;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"alice", 0, "[NetTCP Server] Info: client 'alice' logged in, it's using socket 0x"},
        {"", -20, "[NetTCP Server] Warning: access denied to '' (invalid client name)."},
        {"ALICE", -22, "[NetTCP Server] Warning: access denied to 'ALICE' (duplicated client name)."},
        {"Alice", -22, nullptr},
        {"bob", 0, nullptr},
        // Names are cut to 15 characters before they are compared.
        {"abcdefghijklmnopq", 0, nullptr},
        {"ABCDEFGHIJKLMNOxyz", -22, nullptr},
    };
    int socketIndex = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(net->addClient(fakeSocket(socketIndex++), c.name), c.code) << c.name;
        if (c.line) {
            EXPECT_NE(logText().find(c.line), std::string::npos) << c.line;
        }
    }
    ASSERT_EQ(net->clientCount, 3);
    EXPECT_STREQ(net->clients[2].name, "abcdefghijklmno");
    EXPECT_EQ(net->searchClient("BoB"), 1);
    EXPECT_EQ(net->searchClient("nobody"), -1);
    EXPECT_EQ(net->searchClient(fakeSocket(4)), 1);
    EXPECT_EQ(net->searchClient(fakeSocket(1)), -1);

    // Fill the table: the ninth is refused, and every record got a lock byte of its own.
    for (int i = 3; i < 8; ++i) EXPECT_EQ(net->addClient(fakeSocket(8 + i), ("c" + std::to_string(i)).c_str()), 0);
    EXPECT_EQ(net->addClient(fakeSocket(15), "late"), -23);
    EXPECT_NE(logText().find("[NetTCP Server] Warning: access denied to 'late' (client limit reached(8))"),
              std::string::npos);
    for (int i = 0; i < 8; ++i) {
        ASSERT_NE(net->clients[i].socketLock, nullptr);
        for (int j = 0; j < i; ++j) EXPECT_NE(net->clients[i].socketLock, net->clients[j].socketLock);
    }
}

TEST_F(NetClientsTest, FreedLockIsGivenToTheNextClient) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(net->addClient(fakeSocket(i), ("n" + std::to_string(i)).c_str()), 0);
    SpinLock* second = net->clients[1].socketLock;
    // Remove slot 1 the way the table does: later records move down, keeping their lock.
    net->clients[1] = net->clients[2];
    std::memset(static_cast<void*>(&net->clients[2]), 0, sizeof(Net::Client));
    net->clientCount = 2;
    ASSERT_EQ(net->addClient(fakeSocket(5), "n5"), 0);
    EXPECT_EQ(net->clients[2].socketLock, second);
}

TEST_F(NetClientsTest, SlotHintIsTrustedOnlyWhenItHoldsTheSocket) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(net->addClient(fakeSocket(i), ("n" + std::to_string(i)).c_str()), 0);
    struct Case {
        int socket;
        int hint;
        int slot;
    };
    const Case cases[] = {
        {2, 2, 2}, {2, 0, 2}, {2, -1, 2}, {2, 7, 2}, {1, 1, 1}, {9, 1, -1}, {9, -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net->resolveClientIdx(fakeSocket(c.socket), c.hint), c.slot) << c.socket << " " << c.hint;
    EXPECT_EQ(net->resolveClientIdx(nullptr, 0), -1);
}
