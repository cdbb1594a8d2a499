#pragma once
// Helpers of the NetTCP tests: servers on 127.0.0.1 at a probed port, bounded waits, and the
// messages a kit client received.

#include <Orvalith.h>

#include "net/NetTCPPrivate.h"
#include "support/TestSupport.h"

#include <SDL3/SDL.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace OrvalithTest {

// Starts a server bound to 127.0.0.1 at a free port (another port is tried when one is taken).
inline int startLocalServer(Orvalith::NetTCP& server, const char* password, uint16_t& port, int dedicated = 0) {
    server.impl()->bindHost = "127.0.0.1";
    static std::mt19937 pick(std::random_device{}());
    int r = -4097;
    for (int attempt = 0; attempt < 40 && r == -4097; ++attempt) {
        port = uint16_t(20000 + pick() % 40000);
        r = server.createServer(port, password, dedicated);
    }
    return r;
}

struct Received {
    int msg = 0;
    std::string payload;
    uint8_t auxByte = 0;
};

// Takes the next message (freeing its payload), waiting at most ms; msg 0 when none came.
inline Received receiveNext(Orvalith::NetTCP& net, int ms) {
    Received out;
    waitFor(
        [&] {
            void* data = nullptr;
            unsigned size = 0;
            uint8_t aux = 0;
            int msg = net.receiveData(&data, &size, &aux);
            if (msg == 0) return false;
            out.msg = msg;
            out.auxByte = aux;
            if (data) {
                out.payload.assign(static_cast<const char*>(data), size);
                net.freeData(data);
            }
            return true;
        },
        ms);
    return out;
}

// Takes messages for ms, skipping pings and clients-info replies; every other one is returned.
inline std::vector<Received> collect(Orvalith::NetTCP& net, int ms) {
    std::vector<Received> out;
    uint64_t end = SDL_GetTicks() + uint64_t(ms);
    while (SDL_GetTicks() < end) {
        Received r = receiveNext(net, 5);
        if (r.msg != 0 && r.msg != Orvalith::NM_PING && r.msg != Orvalith::NM_INFO) out.push_back(r);
    }
    return out;
}

// The next message other than a ping or clients-info reply, waiting at most ms.
inline Received nextReal(Orvalith::NetTCP& net, int ms) {
    uint64_t end = SDL_GetTicks() + uint64_t(ms);
    while (SDL_GetTicks() < end) {
        Received r = receiveNext(net, int(end - SDL_GetTicks()));
        if (r.msg != Orvalith::NM_PING && r.msg != Orvalith::NM_INFO) return r;
    }
    return Received();
}

// The kit's own NetTCP object as a server on 127.0.0.1 and kit clients, each its own object.
class NetLinkTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        server = kit->INetTCP();
        ASSERT_EQ(server->init(Orvalith::LM_NULL), 0);
    }
    void TearDown() override {
        for (auto& c : clients) c->close();
        clients.clear();
        server->close();
        KitTest::TearDown();
    }
    void startServer(const char* password = "pw") { ASSERT_EQ(startLocalServer(*server, password, port), 0); }
    // A new client logged in at the server's port (or at another one, e.g. a relay's); returns
    // once the server lists it.
    Orvalith::NetTCP& addClient(const char* name, const char* password = "pw", uint16_t at = 0) {
        clients.emplace_back(new (std::nothrow) Orvalith::NetTCP());
        Orvalith::NetTCP& c = *clients.back();
        EXPECT_EQ(c.init(Orvalith::LM_NULL), 0);
        EXPECT_EQ(c.connectTo("127.0.0.1", at ? at : port, name, password), 0) << name;
        Orvalith::NetTCP::ClientInfo* infos = nullptr;
        EXPECT_TRUE(waitFor([&] { return server->getClientsInfo(&infos) >= int(clients.size()); }, 3000));
        return c;
    }
    // Lets every client take the join and info messages that are still on their way.
    void settle() {
        for (auto& c : clients) collect(*c, 150);
    }
    // The server still serves: a new client logs in as name, and its data reaches to.
    void expectNewClientRelayedTo(Orvalith::NetTCP& to, const char* name) {
        Orvalith::NetTCP& fresh = addClient(name);
        settle();
        std::string text = std::string("from ") + name;
        ASSERT_EQ(fresh.sendData(text.data(), int(text.size()), 0), 0);
        Received relayed = nextReal(to, 2000);
        EXPECT_EQ(relayed.msg, Orvalith::NM_DATA);
        EXPECT_EQ(relayed.payload, text);
    }

    Orvalith::NetTCP* server = nullptr;
    uint16_t port = 0;
    std::vector<std::unique_ptr<Orvalith::NetTCP>> clients;
};

}  // namespace OrvalithTest
