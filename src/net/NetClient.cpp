// The client side: connectTo resolves, connects and logs in on the application thread, then the
// "NetTCPClient" thread owns the socket, sends the queued messages and fills the receive ring.

#include <Orvalith/Main.h>
#include <Orvalith/Net.h>

#include "net/NetTCPPrivate.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace Orvalith {

using namespace NetWire;

String netHostName();

bool NetTCP::PIMPL::isLocalhostName(const String& name) {
    return name == "localhost" || name == "127.0.0.1" || name == "::1" || name == "::ffff:127.0.0.1";
}

int NetTCP::connectTo(const String& host, uint16_t port, const String& name, const String& password) {
    PIMPL& p = *pImpl;
    if (!p.initialised) return p.failConnect("NetTCP is not initialized", -1);
    if (p.clientState != 0) {
        // The running client keeps its socket.
        netLog(LL_ERROR, "\n  [NetTCP Client] Error: %s (ErrCode %d).\n", "client is already connected", -13);
        return -13;
    }
    p.leaving = 0;
    p.lost = 0;
    if (port < 1024) return p.failConnect("port must be in the [1024, 65535] range", -14);
    if (host.empty()) return p.failConnect("server hostname parameter is nullptr", -26);
    if (name.empty()) return p.failConnect("client name parameter is nullptr", -26);
    if (name.size() > 15) return p.failConnect("client name is too long", -20);
    if (password.size() > 64) return p.failConnect("password is too long", -26);

    const int32_t timeOut = p.timeOutMs;
    netLog(LL_INFO, "  [NetTCP Client] Info: resolving server host '%s'...\n", host.c_str());
    const uint64_t resolveStart = SDL_GetTicks();
    NET_Address* address = NET_ResolveHostname(host.c_str());
    if (!address) return p.failConnect("could not start hostname resolution", -4096);
    p.clientServerPort = port;
    NET_Status resolved = NET_WaitUntilResolved(address, timeOut);
    if (resolved != NET_SUCCESS) {
        String text(resolved == NET_WAITING ? "hostname resolution timed out" : SDL_GetError());
        NET_UnrefAddress(address);
        return p.failConnect(text.c_str(), -4096);
    }
    NetIPAddress server;
    p.extractIPAddressFromAddress(address, server);
    const String resolvedText(server.text);
    const uint64_t spent = SDL_GetTicks() - resolveStart;
    const int32_t remaining = spent >= uint64_t(timeOut) ? 0 : int32_t(uint64_t(timeOut) - spent);
    const bool local = PIMPL::isLocalhostName(host) && PIMPL::isLocalhostName(resolvedText);
    String target;
    if (local)
        target = "'localhost'";
    else if (host == resolvedText)
        target = "'" + host + "'";
    else
        target = "'" + host + "' resolved as '" + resolvedText + "'";
    netLog(LL_INFO, "  [NetTCP Client] Info: connecting to %s:%d (timeout %dms)...", target.c_str(), int(port),
           remaining);

    NET_StreamSocket* sock = NET_CreateClient(address, port, 0);
    NET_UnrefAddress(address);
    if (!sock) {
        const char* e = SDL_GetError();
        return p.failConnect(e && e[0] ? e : "could not create the client socket", -4097);
    }
    p.clientSocket = sock;

    const uint64_t connectStart = SDL_GetTicks();
    bool connected = false;
    while (SDL_GetTicks() - connectStart < uint64_t(remaining)) {
        NET_Status status;
        {
            SpinGuard g(p.clientSocketLock);
            status = NET_GetConnectionStatus(p.clientSocket.load());
        }
        if (status == NET_SUCCESS) {
            connected = true;
            break;
        }
        if (status == NET_FAILURE) return p.failConnect(SDL_GetError(), -4);
        netLog(LL_TRACE, ".");
        if (Main::isInit()) {
            // The application's loop stays alive while the connection is pending; Escape aborts.
            SDL_Event event;
            for (int steps = 0; steps < 1000 && Main::Instance()->update(&event) != 0; ++steps)
                if (event.type == SDL_EVENT_KEY_DOWN && event.key.key == SDLK_ESCAPE)
                    return p.failConnect("connection aborted by user", -3);
        }
        SDL_Delay(100);
    }
    if (!connected) {
        NET_Status status;
        {
            SpinGuard g(p.clientSocketLock);
            status = NET_GetConnectionStatus(p.clientSocket.load());
        }
        if (status != NET_SUCCESS) return p.failConnect("connection timed out", -4);
    }
    const uint64_t connectedMs = SDL_GetTicks();
    netLog(LL_INFO, "connected!\n");
    {
        SpinGuard g(p.clientSocketLock);
        NET_Address* peer = NET_GetStreamSocketAddress(p.clientSocket.load());
        p.extractIPAddressFromAddress(peer, p.clientServerAddress);
        if (peer) NET_UnrefAddress(peer);
    }

    // The login closes the socket itself when it fails.
    int login = p.clientLogin(name.c_str(), password, connectedMs);
    if (login != 0) return login;

    p.openDoorbell();
    p.clientRunning = 1;
    p.clientThread = p.startThread(PIMPL::NetTCPClientT, "NetTCPClient", &p);
    if (!p.clientThread) {
        String text(SDL_GetError());
        p.clientRunning = 0;
        p.closeDoorbell();
        return p.failConnect(text.c_str(), -31);
    }
    while (p.clientState == 0) SDL_Delay(10);
    p.clientStartMs = SDL_GetTicks();

    NetIPAddress local_ = p.localAddress();
    netLog(LL_INFO, "\n  [NetTCP Client] %s\n", "NetTCP Client v26.03.0");
    netLog(LL_INFO, "  [NetTCP Client] Local IP %s, Hostname %s\n",
           PIMPL::formatIPAddress(local_.family ? local_ : p.clientServerAddress).c_str(), netHostName().c_str());
    netLog(LL_INFO, "  [NetTCP Client] Port: %d\n", int(port));
    String serverText = local ? String("localhost")
                              : (p.clientServerAddress.family ? PIMPL::formatIPAddress(p.clientServerAddress)
                                                              : resolvedText);
    netLog(LL_INFO, "  [NetTCP Client] Server IP: %s\n\n", serverText.c_str());
    return 0;
}

int NetTCP::PIMPL::NetTCPClientT(void* arg) {
    auto* p = static_cast<PIMPL*>(arg);
    ownThread = p;
    ownSide = NNT_CLIENT;
    p->clientLoop();
    if (p->deletedOn == NNT_CLIENT) p->endDeleted(p->clientThread);
    return 0;
}

void NetTCP::PIMPL::clientConnectionEnded(const char* format, int code) {
    if (clientRunning && clientState == 1 && !leaving) netLog(LL_ERROR, format, code);
    lost = 1;
    clearClientOutboundQueue();
}

void NetTCP::PIMPL::clientLoop() {
    clientState = 1;
    while (clientRunning) {
        flushClientOutbound();
        int32_t delay = readSimDelay();
        NET_StreamSocket* sock;
        {
            SpinGuard g(clientSocketLock);
            sock = clientSocket.load();
        }
        if (!sock) {
            clientConnectionEnded("  [NetTCP Client] Error: connection failed.\n", 0);
            break;
        }
        void* set[2] = {sock, doorbellRx};
        // Frames already read ahead, or messages the brake does not hold, are served without
        // waiting for the socket; so is whatever comes soon after the last message moved.
        const bool readAhead = clientReader.aheadPos < clientReader.aheadLen;
        const bool keepLooking = !readAhead && SDL_GetTicksNS() - clientActiveNs < kKeepLookingNs;
        bool busy = readAhead || keepLooking;
        if (!busy) {
            // Announced (a full barrier) before the ring is looked at, so that a message queued
            // from now on either is seen below or rings the doorbell; the 10 ms wait bounds any miss.
            clientIdle.exchange(1);
            SpinGuard g(clientTxLock);
            busy = clientTx.count > 0 && !clientBraking;
        }
        int waited = NET_WaitUntilInputAvailable(set, doorbellRx ? 2 : 1, busy ? 0 : 10);
        clientIdle.store(0);
        // Looking again at once must not keep a thread that shares this core (the server's,
        // the application's) from producing what is looked for.
        if (waited == 0 && keepLooking) std::this_thread::yield();
        if (waited < 0) {
            clientConnectionEnded("  [NetTCP Client] Error: connection failed.\n", 0);
            break;
        }
        // Bells are counted before they are sent, so the doorbell is read only when one is due,
        // and again on the next pass when this one came before its datagram.
        int drained = 0;
        if (const uint32_t due = bellsRung.load() - bellsDrained) {
            drained = drainDoorbell(int(std::min<uint32_t>(due, 64)));
            bellsDrained += uint32_t(drained);
        }
        // Woken by the doorbell alone, the socket has nothing yet (what comes meanwhile is read on
        // the next pass, whose wait returns at once). Otherwise every frame already in, within
        // the per-pass bound; the reads never wait.
        const bool doorbellOnly = waited == 1 && drained > 0 && !readAhead;
        bool ended = false;
        uint32_t bytes = 0;
        for (int frames = 0; !doorbellOnly && frames < kFramesPerPass && bytes < kBytesPerPass && !ended; ++frames) {
            DataNet dn;
            clearDataNet(&dn);
            int r;
            {
                SpinGuard g(clientSocketLock);
                r = receiveDataNetStep(sock, &dn, NNT_CLIENT, -1);
            }
            if (r < 0) {
                clientConnectionEnded("  [NetTCP Client] Error: connection lost (ErrCode %d).\n", r);
                ended = true;
            } else if (r == 0) {
                break;
            } else {
                bytes += uint32_t(r);
                clientActiveNs = SDL_GetTicksNS();
                ended = !storeReceived(dn);
                // A read that came back short emptied the socket: asking again would only be refused.
                if (readerDrained(clientReader)) break;
            }
        }
        if (ended) break;
        flushClientOutbound();  // refreshes the pending-write cache too
        if (delay > 0) SDL_Delay(uint32_t(delay));
    }
    sizes[NNT_CLIENT].txCurrent = 0;
    releaseWireBatch(clientBatch);
    {
        SpinGuard g(pendingWriteLock);
        socketPendingBytes = totalPendingBytes = 0;
    }
    killClient();
    clientState = 2;
}

bool NetTCP::PIMPL::storeReceived(DataNet& dn) {
    if (dn.Msg == NM_PING) {
        if (enqueueClientOutbound(&dn) == -30)
            netLog(LL_DEBUG, "  [NetTCP Client] Debug: ping response dropped (TX queue full).\n");
    } else if (dn.Msg == NM_INFO) {
        netLog(LL_DEBUG, "  [NetTCP Client] Debug: processing NM_INFO - updating client list\n");
        if (dn.Size > uint32_t(kClientInfoSize * kMaxClients) || dn.Size % kClientInfoSize != 0) {
            netLog(LL_WARNING, "  [NetTCP Client] Warning: rejecting malformed NM_INFO payload (size %u).\n", dn.Size);
        } else {
            SpinGuard g(clientsInfoLock);
            for (int i = 0; i < kMaxClients; ++i)
                std::memset(&clientsInfoCache[i].address, 0, sizeof(clientsInfoCache[i].address));
            std::memcpy(clientsInfoCache, dn.Payload, dn.Size);
            // The application reads these as C strings.
            for (int i = 0; i < kMaxClients; ++i) {
                clientsInfoCache[i].name[15] = 0;
                clientsInfoCache[i].address.text[63] = 0;
            }
        }
        CMem::free(dn.Payload);
        dn.Payload = nullptr;
        dn.Size = 0;
    } else if ((dn.Msg == NM_CLIENT_JOINED || dn.Msg == NM_CLIENT_LEFT) && dn.Size > 0) {
        dn.Payload[dn.Size - 1] = 0;
    }

    if (dn.Msg == NM_SHUTDOWN) {
        leaving = 1;
        CMem::free(dn.Payload);
        {
            SpinGuard g(rxRingLock);
            if (enqueueRXSlot(NM_SHUTDOWN, 0, 0, nullptr) < 0) lost = 1;
        }
        clearClientOutboundQueue();
        return false;
    }
    int slot;
    {
        SpinGuard g(rxRingLock);
        slot = enqueueRXSlot(dn.Msg, dn.AuxByte, dn.Size, dn.Payload);
        if (slot < 0) ++rxDropped;
    }
    sizes[NNT_CLIENT].rxCurrent = 0;
    if (slot < 0) {
        netLog(LL_WARNING, "  [NetTCP Client] Warning: Queue FULL! Dropping packet iMsg=%d\n", int(dn.Msg));
        CMem::free(dn.Payload);
    }
    return true;
}

void NetTCP::PIMPL::killClient() {
    clearClientOutboundQueue();
    NET_StreamSocket* sock;
    {
        SpinGuard g(clientSocketLock);
        sock = clientSocket.exchange(nullptr);
    }
    if (sock) {
        closeStreamSocket(sock, nullptr, kDrainMs);
        clearFrameReader(clientReader);
        closeDoorbell();
        netLog(LL_INFO, "  [NetTCP Client] Info: client closed.\n");
        SpinGuard g(clientsInfoLock);
        std::memset(clientName, 0, sizeof(clientName));
    }
    clientRunning = 0;
}

int NetTCP::PIMPL::enqueueClientCommand(uint8_t msg, bool leavingAfter) {
    DataNet dn;
    clearDataNet(&dn);
    dn.Msg = msg;
    // Marked before the command can leave: the client thread may send it and see the server close
    // the connection before this thread runs again, and a requested departure is not a lost link.
    const uint8_t wasLeaving = leavingAfter ? leaving.exchange(1) : leaving.load();
    int r = enqueueClientOutboundAndWake(&dn);
    if (r != 0 && leavingAfter) leaving = wasLeaving;
    return r;
}

}  // namespace Orvalith

namespace Orvalith {

// ---- Doorbell -----------------------------------------------------------------------------------
// The client thread waits up to 10 ms for input; a datagram to a 127.0.0.1 socket in its wait set
// wakes it when the application queues while it waits, so a lone message leaves at once.

void NetTCP::PIMPL::openDoorbell() {
    closeDoorbell();
    NET_Address* loop = NET_ResolveHostname("127.0.0.1");
    if (!loop) return;
    if (NET_WaitUntilResolved(loop, 1000) != NET_SUCCESS) {
        NET_UnrefAddress(loop);
        return;
    }
    SDL_PropertiesID props = SDL_CreateProperties();
    // Without address reuse a port another process holds is refused rather than shared.
    if (props) SDL_SetBooleanProperty(props, NET_PROP_DATAGRAM_SOCKET_REUSEADDR_BOOLEAN, false);
    NET_DatagramSocket* rx = nullptr;
    uint16_t port = 0;
    for (int attempt = 0; attempt < 64 && !rx; ++attempt) {
        port = uint16_t(49152 + (SDL_GetTicksNS() / 1000 + uint64_t(attempt) * 7919) % 16384);
        rx = NET_CreateDatagramSocket(loop, port, props);
    }
    if (props) SDL_DestroyProperties(props);
    NET_DatagramSocket* tx = rx ? NET_CreateDatagramSocket(loop, 0, 0) : nullptr;
    if (!tx) {
        if (rx) NET_DestroyDatagramSocket(rx);
        NET_UnrefAddress(loop);
        return;
    }
    SpinGuard g(doorbellLock);
    doorbellRx = rx;
    doorbellTx = tx;
    doorbellAddress = loop;
    doorbellPort = port;
}

void NetTCP::PIMPL::closeDoorbell() {
    NET_DatagramSocket *rx, *tx;
    NET_Address* address;
    {
        SpinGuard g(doorbellLock);
        rx = doorbellRx;
        tx = doorbellTx;
        address = doorbellAddress;
        doorbellRx = doorbellTx = nullptr;
        doorbellAddress = nullptr;
        doorbellPort = 0;
    }
    if (rx) NET_DestroyDatagramSocket(rx);
    if (tx) NET_DestroyDatagramSocket(tx);
    if (address) NET_UnrefAddress(address);
}

bool NetTCP::PIMPL::ringDoorbell() {
    static const uint8_t bell = 1;
    SpinGuard g(doorbellLock);
    return doorbellTx && NET_SendDatagram(doorbellTx, doorbellAddress, doorbellPort, &bell, 1);
}

int NetTCP::PIMPL::drainDoorbell(int most) {
    if (!doorbellRx) return 0;
    NET_Datagram* d = nullptr;
    int n = 0;
    while (n < most && NET_ReceiveDatagram(doorbellRx, &d) && d) {
        NET_DestroyDatagram(d);
        d = nullptr;
        ++n;
    }
    return n;
}

int NetTCP::PIMPL::enqueueClientOutboundAndWake(const DataNet* dn) {
    int r = enqueueClientOutbound(dn);
    if (r != 0) return r;
    // Only a waiting client thread is rung, once: a busy one finds the message on its next pass.
    // The exchange is a full barrier after the ring's update, the thread's announcement one before
    // its look at the ring.
    if (clientIdle.exchange(0)) {
        bellsRung.fetch_add(1);
        if (!ringDoorbell()) bellsRung.fetch_sub(1);
    }
    return r;
}

}  // namespace Orvalith
