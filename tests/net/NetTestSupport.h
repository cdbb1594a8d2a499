#pragma once
// Helpers of the NetTCP tests: servers on 127.0.0.1 at a probed port, bounded waits, and the
// messages a kit client received.

#include <Orvalith.h>

#include "net/NetTCPPrivate.h"
#include "support/TestSupport.h"

#include <SDL3/SDL.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace OrvalithTest {

// Waits until done() holds, in 2 ms steps, for at most ms; whether it held.
inline bool waitUntil(const std::function<bool()>& done, int ms) {
    uint64_t end = SDL_GetTicks() + uint64_t(ms);
    while (!done()) {
        if (SDL_GetTicks() >= end) return done();
        SDL_Delay(2);
    }
    return true;
}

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
    waitUntil(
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

}  // namespace OrvalithTest
