#pragma once
// The kit's side of the network tests: a NetTCP private state of its own, SDL3_net sockets on
// 127.0.0.1, and helpers to connect, listen and accept.

#include "NetPeer.h"
#include "net/NetTCPPrivate.h"
#include "support/TestSupport.h"

#include <chrono>
#include <thread>

namespace OrvalithTest {

using Net = Orvalith::NetTCP::PIMPL;
using DataNet = Orvalith::NetTCP::PIMPL::DataNet;

inline uint64_t ticks() { return SDL_GetTicks(); }

class NetKitTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_TRUE(NET_Init());
        net = new (std::nothrow) Net();
        ASSERT_NE(net, nullptr);
        ASSERT_TRUE(net->allocateTables());
    }
    void TearDown() override {
        net->dropPendingLogins();
        while (net->clientCount > 0) net->removeClient(0, false);
        if (NET_StreamSocket* s = net->clientSocket.exchange(nullptr)) NET_DestroyStreamSocket(s);
        Net::clearFrameReader(net->clientReader);
        if (server) NET_DestroyServer(server);
        net->releaseTables();
        delete net;
        NET_Quit();
        KitTest::TearDown();
    }

    // The kit connects to a peer listening on port; the socket becomes the client socket.
    NET_StreamSocket* connectKit(uint16_t port) {
        NET_Address* a = NET_ResolveHostname("127.0.0.1");
        if (!a || NET_WaitUntilResolved(a, 2000) != NET_SUCCESS) return nullptr;
        NET_StreamSocket* s = NET_CreateClient(a, port, 0);
        NET_UnrefAddress(a);
        if (!s || NET_WaitUntilConnected(s, 2000) != NET_SUCCESS) {
            if (s) NET_DestroyStreamSocket(s);
            return nullptr;
        }
        net->clientSocket = s;
        return s;
    }

    // A kit listening socket on 127.0.0.1; its port in port.
    bool listenKit(uint16_t& port) {
        if (server) NET_DestroyServer(server);
        server = nullptr;
        NET_Address* a = NET_ResolveHostname("127.0.0.1");
        if (!a || NET_WaitUntilResolved(a, 2000) != NET_SUCCESS) return false;
        for (int attempt = 0; attempt < 5 && !server; ++attempt) {
            port = NetPeer::freeLocalPort();
            server = NET_CreateServer(a, port, 0);
        }
        NET_UnrefAddress(a);
        return server != nullptr;
    }

    NET_StreamSocket* acceptKit(int timeoutMs) {
        const uint64_t end = ticks() + static_cast<uint64_t>(timeoutMs);
        while (ticks() < end) {
            NET_StreamSocket* s = nullptr;
            if (NET_AcceptClient(server, &s) && s) return s;
            SDL_Delay(1);
        }
        return nullptr;
    }

    // Runs the server's login work (accepting, then the pending pass) until done() or timeoutMs.
    template <class Done>
    bool pumpLogins(int timeoutMs, Done done) {
        const uint64_t end = ticks() + static_cast<uint64_t>(timeoutMs);
        while (ticks() < end) {
            NET_StreamSocket* s = nullptr;
            while (NET_AcceptClient(server, &s) && s) {
                net->acceptLogin(s);
                s = nullptr;
            }
            net->servePendingLogins();
            if (done()) return true;
            SDL_Delay(2);
        }
        return false;
    }

    Net* net = nullptr;
    NET_Server* server = nullptr;
};

}  // namespace OrvalithTest
