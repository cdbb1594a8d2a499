// The server side: the "NetTCPServer" thread owns the listening socket and every client socket,
// accepts and logs clients in, relays their data, answers clients-info requests and pings them.

#include <Orvalith/Net.h>

#include "core/FacadeState.h"
#include "net/NetTCPPrivate.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>
#include <unistd.h>

namespace Orvalith {

using namespace NetWire;

namespace {

constexpr int kAcceptsPerPass = 16;  // the rest wait for the next pass
constexpr uint64_t kAcceptIntervalNs = 1000000;

String hostName() {
    char buffer[256];
    if (gethostname(buffer, sizeof(buffer)) != 0 || !buffer[0]) return String("N/A");
    buffer[sizeof(buffer) - 1] = 0;
    return String(buffer);
}

}  // namespace

String netHostName() { return hostName(); }

int NetTCP::createServer(uint16_t port, const String& password, int dedicated) {
    PIMPL& p = *pImpl;
    const char* error = "  [NetTCP Server] Error: %s (ErrCode %d).\n";
    if (!p.initialised) return fail(-1, LL_ERROR, error, "NetTCP is not initialized", -1);
    if (p.serverState != 0) return fail(-12, LL_ERROR, error, "server is already running", -12);
    if (port < 1024) return fail(-14, LL_ERROR, error, "port must be in the [1024, 65535] range", -14);
    if (password.size() > 64) return fail(-26, LL_ERROR, error, "password is too long", -26);

    NET_Address* bind = nullptr;
    if (!p.bindHost.empty()) {
        bind = NET_ResolveHostname(p.bindHost.c_str());
        if (!bind || NET_WaitUntilResolved(bind, p.timeOutMs) != NET_SUCCESS) {
            if (bind) NET_UnrefAddress(bind);
            return fail(-4097, LL_ERROR, error, SDL_GetError(), -4097);
        }
    }
    NET_Server* server = NET_CreateServer(bind, port, 0);
    if (bind) NET_UnrefAddress(bind);
    if (!server) return fail(-4097, LL_ERROR, error, SDL_GetError(), -4097);
    {
        SpinGuard g(p.listenLock);
        p.listenSocket = server;
    }
    p.serverPort = port;
    p.setPassword(password);
    p.serverAddress = p.localAddress();

    p.serverRunning = 1;
    p.serverThread = p.startThread(PIMPL::NetTCPServerT, "NetTCPServer", &p);
    if (!p.serverThread) {
        String text(SDL_GetError());
        {
            SpinGuard g(p.listenLock);
            NET_DestroyServer(p.listenSocket);
            p.listenSocket = nullptr;
        }
        p.serverRunning = 0;
        return fail(-31, LL_ERROR, error, text.c_str(), -31);
    }
    while (p.serverState == 0) SDL_Delay(10);
    p.serverStartMs = SDL_GetTicks();

    netLog(LL_INFO, "\n  [NetTCP Server] %s\n", "NetTCP Server v26.03.0");
    netLog(LL_INFO, "  [NetTCP Server] Local IP %s, Hostname %s\n", PIMPL::formatIPAddress(p.serverAddress).c_str(),
           hostName().c_str());
    netLog(LL_INFO, "  [NetTCP Server] Port: %d\n\n", int(port));
    if (dedicated) {
        netLog(LL_DEBUG, "  [NetTCP Server] Debug: running in dedicated mode (blocking).\n");
        // Taken before the wait: a callback that deletes the object leaves the state to this
        // thread's end, which then frees it without a join of its own.
        SDL_WaitThread(p.serverThread.exchange(nullptr), nullptr);
    }
    return 0;
}

int NetTCP::setCoreServerCallback(CoreServerCallback callback, void* userData) {
    PIMPL& p = *pImpl;
    if (!p.initialised) return -1;
    if (!p.serverRunning)
        netLog(LL_INFO, "  [NetTCP Server] Entering in %sauthoritative mode.\n", callback ? "" : "non-");
    // One pair: the server thread never sees a new callback with the old user data.
    SpinGuard g(p.configLock);
    p.coreCallback = callback;
    p.coreUserData = userData;
    return 0;
}

SDL_Thread* NetTCP::PIMPL::startSDLThread(SDL_ThreadFunction fn, const char* name, void* data) {
    return SDL_CreateThread(fn, name, data);
}

int NetTCP::PIMPL::NetTCPServerT(void* arg) {
    auto* p = static_cast<PIMPL*>(arg);
    ownThread = p;
    ownSide = NNT_SERVER;
    p->serverLoop();
    if (p->deletedOn == NNT_SERVER) p->endDeleted(p->serverThread);
    return 0;
}

void NetTCP::PIMPL::serverLoop() {
    serverState = 1;
    while (serverRunning) {
        // 1. Wait for input on the listener, the clients and the pending logins.
        void* set[1 + kMaxClients + kMaxPendingLogins];
        int n = 0;
        {
            SpinGuard g(listenLock);
            if (listenSocket) set[n++] = listenSocket;
        }
        bool queued = false;
        // Frames already read ahead are served without waiting for the socket.
        bool readAhead = false;
        for (int s = 0; s < int(clientCount); ++s) {
            if (clients[s].socket) set[n++] = clients[s].socket;
            if (clients[s].reader.aheadPos < clients[s].reader.aheadLen) readAhead = true;
            SpinGuard g(serverTxLocks[s]);
            if (serverTx[s].count > 0) queued = true;
        }
        for (int i = 0; i < int(pendingCount); ++i)
            if (pending[i].socket) set[n++] = pending[i].socket;
        // Soon after a message moved, whatever comes next is looked for without sleeping (see
        // the client thread).
        const bool keepLooking = !readAhead && SDL_GetTicksNS() - serverActiveNs < kKeepLookingNs;
        int waited = 0;
        if (n == 0) {
            SDL_Delay(queued ? 1 : 10);
        } else if ((waited = NET_WaitUntilInputAvailable(set, n, readAhead || keepLooking ? 0 : queued ? 1 : 10)) < 0) {
            netLog(LL_WARNING, "  [NetTCP Server] Warning: socket wait failed.\n");
        } else if (waited == 0 && keepLooking) {
            std::this_thread::yield();
        }

        // 2. Flush.
        for (int s = 0; s < int(clientCount); ++s) flushServerOutbound(s);

        // 3. Accept, then serve the pending logins. A connection only ever makes the wait report
        // input; while clients keep it busy, the listener is looked at once a millisecond (every
        // pass while connections keep coming), not on every message.
        const uint64_t nowNs = SDL_GetTicksNS();
        if (waited != 0 && (acceptedLast || nowNs - lastAcceptNs >= kAcceptIntervalNs)) {
            lastAcceptNs = nowNs;
            acceptedLast = false;
            for (int k = 0; k < kAcceptsPerPass; ++k) {
                NET_StreamSocket* sock = nullptr;
                bool ok;
                {
                    SpinGuard g(listenLock);
                    ok = listenSocket && NET_AcceptClient(listenSocket, &sock);
                }
                if (!ok || !sock) break;
                acceptedLast = true;
                acceptLogin(sock);
            }
        }
        servePendingLogins();

        // 4. The messages each client has already sent, up to a bound per pass so that a busy client
        // cannot hold the others back; reading never waits (the sockets do not block), so a peer
        // that stalls or trickles delays only itself. A removed slot is examined again (it holds
        // the next client).
        for (int s = 0; s < int(clientCount);) {
            if (!clients[s].socket || !serveClientFrames(s)) ++s;
        }

        // 5. Flush again; 6. ping once a second.
        for (int s = 0; s < int(clientCount); ++s) flushServerOutbound(s);
        uint64_t now = SDL_GetTicks();
        if (now - lastPingBroadcastMs > 1000) {
            lastPingBroadcastMs = now;
            pingClients();
        }
    }
    sizes[NNT_SERVER].rxCurrent = 0;
    sizes[NNT_SERVER].txCurrent = 0;
    releaseWireBatch(serverBatch);
    killServer();
    serverState = 2;
}

bool NetTCP::PIMPL::serveClientFrames(int s) {
    uint32_t bytes = 0;
    for (int frames = 0; frames < kFramesPerPass && bytes < kBytesPerPass; ++frames) {
        DataNet dn;
        clearDataNet(&dn);
        int r = receiveDataNetStep(clients[s].socket, &dn, NNT_SERVER, s);
        if (r < 0) {
            netLog(LL_WARNING, "  [NetTCP Server] Warning: lost connection to client '%s'.\n", clients[s].name);
            removeClient(s, false);
            return true;
        }
        if (r == 0) return false;
        bytes += uint32_t(r);
        serverActiveNs = SDL_GetTicksNS();
        bool removed = handleClientMessage(s, dn);
        CMem::free(dn.Payload);
        sizes[NNT_SERVER].rxCurrent = 0;
        if (removed) return true;
        if (!serverRunning) return false;
        // A read that came back short emptied the socket: asking again would only be refused.
        if (readerDrained(clients[s].reader)) return false;
    }
    return false;
}

int NetTCP::PIMPL::callCoreCallback(CoreServerCallback callback, DataNet& dn, void* userData) {
    const char* threw = "\n  [NetTCP Server] Error: the core callback threw an exception (%s); the message is rejected.\n";
    // Application code on this thread: it must neither end the kit under the server nor, by
    // throwing, the thread and the process.
    try {
        return Internal::callApplication([&] { return callback(dn.Payload, int(dn.Size), userData); });
    } catch (const std::exception& e) {
        netLog(LL_ERROR, threw, e.what());
    } catch (...) {
        netLog(LL_ERROR, threw, "not a std::exception");
    }
    return -1;
}

bool NetTCP::PIMPL::handleClientMessage(int k, DataNet& dn) {
    switch (dn.Msg) {
        case NM_DATA_VALIDATE:
        case NM_DATA_RAW: {
            // Data messages carry a byte or more; empty ones would only cost the others a slot.
            if (dn.Size == 0) return false;
            CoreServerCallback callback;
            void* userData;
            {
                SpinGuard g(configLock);
                callback = coreCallback;
                userData = coreUserData;
            }
            if (callback) {
                int verdict = 0;
                if (dn.Msg == NM_DATA_VALIDATE) verdict = callCoreCallback(callback, dn, userData);
                if (verdict != 0) {
                    dn.Msg = NM_DATA_REJECTED;
                    dataDispatcher(&dn, -1, k);
                    return false;
                }
                dn.Msg = NM_DATA_ACCEPTED;
                dataDispatcher(&dn, -1, k);
            }
            dn.Msg = NM_DATA;
            dn.AuxByte = uint8_t(k);
            dataDispatcher(&dn, k, -1);
            return false;
        }
        case NM_CLIENT_LEFT:
            removeClient(k, false);
            return true;
        case NM_SHUTDOWN:
            netLog(LL_DEBUG, "  [NetTCP Server] Debug: server shutdown requested by client '%s'.\n", clients[k].name);
            serverRunning = 0;
            return false;
        case NM_INFO: {
            ClientInfo records[kMaxClients];
            std::memset(records, 0, sizeof(records));
            int count;
            {
                SpinGuard g(clientsInfoLock);
                count = clientCount;
                for (int s = 0; s < count; ++s) fillClientInfo(records[s], clients[s], uint8_t(s));
            }
            DataNet reply = dn;
            reply.Aux = uint64_t(count);
            reply.Size = uint32_t(kClientInfoSize * count);
            reply.Payload = count ? reinterpret_cast<uint8_t*>(records) : nullptr;
            dataDispatcher(&reply, -1, k);
            return false;
        }
        case NM_PING: {
            SpinGuard g(clientsInfoLock);
            Client& c = clients[k];
            c.latency[c.latencyWrite] = int32_t(uint32_t(SDL_GetTicks()) - uint32_t(c.lastPingMs));
            c.latencyWrite = (c.latencyWrite + 1) % 10;
            if (c.latencyCount < 10) ++c.latencyCount;
            return false;
        }
        default:
            return false;
    }
}

void NetTCP::PIMPL::dataDispatcher(DataNet* dn, int exceptSlot, int targetSlot) {
    if (!dn || clientCount == 0) return;
    int first = targetSlot < 0 ? 0 : targetSlot;
    int last = targetSlot < 0 ? int(clientCount) - 1 : targetSlot;
    for (int s = first; s <= last && s < int(clientCount); ++s) {
        if (s == exceptSlot || !clients[s].socket) continue;
        int r = enqueueServerOutbound(s, dn);
        if (r < 0 && r != -30 && serverRunning && serverState == 1)
            netLog(LL_ERROR, "\n  [NetTCP Server] Error: DataNet could not be sent to '%s' (ErrCode %d).\n",
                   clients[s].name, r);
    }
}

void NetTCP::PIMPL::pingClients() {
    DataNet ping;
    clearDataNet(&ping);
    ping.Msg = NM_PING;
    ping.Aux = SDL_GetTicks();
    {
        SpinGuard g(clientsInfoLock);
        for (int s = 0; s < int(clientCount); ++s) clients[s].lastPingMs = ping.Aux;
    }
    dataDispatcher(&ping, -1, -1);
}

void NetTCP::PIMPL::removeClient(int slot, bool silent) {
    if (slot < 0 || slot >= int(clientCount)) return;
    Client& c = clients[slot];
    if (!silent) {
        char name[16];
        std::memcpy(name, c.name, sizeof(name));
        name[15] = 0;
        DataNet left;
        clearDataNet(&left);
        left.Msg = NM_CLIENT_LEFT;
        left.Size = uint32_t(std::strlen(name) + 1);
        left.Payload = reinterpret_cast<uint8_t*>(name);
        dataDispatcher(&left, slot, -1);
    }
    clearServerOutboundQueue(slot);
    closeStreamSocket(c.socket, c.socketLock, silent ? kDrainMs : -1);
    clearFrameReader(c.reader);
    NET_Address* peer;
    int count;
    {
        SpinGuard g(clientsInfoLock);
        peer = c.peer;
        for (int i = slot; i + 1 < int(clientCount); ++i) clients[i] = clients[i + 1];
        shiftServerRingsDown(slot);
        count = --clientCount;
        std::memset(&clients[count], 0, sizeof(Client));
    }
    if (peer) NET_UnrefAddress(peer);
    netLog(LL_DEBUG, "  [NetTCP Server] Debug: client removed. Total clients: %d.\n", count);
}

void NetTCP::PIMPL::killServer() {
    if (clientCount > 0) {
        for (int s = 0; s < int(clientCount); ++s) {
            if (!clients[s].socket) continue;
            DataNet bye;
            clearDataNet(&bye);
            bye.Msg = NM_SHUTDOWN;
            sendDataNet_Unsafe(clients[s].socket, &bye, NNT_SERVER, s);
        }
        SDL_Delay(100);
        while (clientCount > 0) removeClient(0, true);
    }
    dropPendingLogins();
    {
        SpinGuard g(listenLock);
        if (listenSocket) NET_DestroyServer(listenSocket);
        listenSocket = nullptr;
    }
    netLog(LL_INFO, "  [NetTCP Server] Info: server closed.\n");
    serverRunning = 0;
}

int32_t NetTCP::PIMPL::getClientLastLatency(const Client& c) {
    if (c.latencyCount <= 0) return 0;
    return c.latency[(c.latencyWrite + 9) % 10];
}

int32_t NetTCP::PIMPL::getClientLatencyAverage(const Client& c) {
    if (c.latencyCount <= 0) return 0;
    int64_t sum = 0;
    for (int i = 0; i < c.latencyCount; ++i) sum += c.latency[i];
    return int32_t(sum / c.latencyCount);
}

void NetTCP::PIMPL::fillClientInfo(ClientInfo& out, const Client& c, uint8_t slot) {
    std::memset(&out, 0, sizeof(out));
    std::memcpy(out.name, c.name, sizeof(out.name));
    out.name[sizeof(out.name) - 1] = 0;
    out.slot = slot;
    out.address = c.address;
    out.lastLatency = getClientLastLatency(c);
    out.avgLatency = getClientLatencyAverage(c);
}

}  // namespace Orvalith
