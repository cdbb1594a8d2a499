// The rings between the application thread and the worker threads: the client's transmit ring,
// one transmit ring per server slot, and the client's receive ring; the soft brake that keeps
// bulk user data from queueing up in a socket ahead of system messages.

#include "net/NetTCPPrivate.h"

#include <algorithm>
#include <cstring>

namespace Orvalith {

using namespace NetWire;

namespace {

constexpr uint16_t kRingMask = kRingSlots - 1;

template <class T>
void raisePeak(T& peak, T value) {
    if (peak < value) peak = value;
}

void subtractClamped(uint64_t& total, uint64_t value) { total = total > value ? total - value : 0; }

// Moves the head message out of a transmit ring (the caller holds the ring's lock).
void popHead(NetTCP::PIMPL::DataNet* ring, NetTCP::PIMPL::TxRingState& st, NetTCP::PIMPL::DataNet& out) {
    NetTCP::PIMPL::DataNet& slot = ring[st.readIndex];
    out = slot;
    NetTCP::PIMPL::clearDataNet(&slot);
    --st.count;
    st.readIndex = uint16_t((st.readIndex + 1) & kRingMask);
    subtractClamped(st.queuedBytes, out.Size);
}

// Copies a message into the ring's write slot (the caller holds the ring's lock and checked room).
int pushTail(NetTCP::PIMPL::DataNet* ring, NetTCP::PIMPL::TxRingState& st, const NetTCP::PIMPL::DataNet* dn) {
    if (!NetTCP::PIMPL::copyDataNet(dn, &ring[st.writeIndex])) return -15;
    st.writeIndex = uint16_t((st.writeIndex + 1) & kRingMask);
    ++st.count;
    raisePeak(st.peakCount, st.count);
    st.queuedBytes += dn->Size;
    raisePeak(st.peakQueuedBytes, st.queuedBytes);
    return 0;
}

void freeRing(NetTCP::PIMPL::DataNet* ring, NetTCP::PIMPL::TxRingState& st) {
    for (int i = 0; i < kRingSlots; ++i) {
        CMem::free(ring[i].Payload);
        NetTCP::PIMPL::clearDataNet(&ring[i]);
    }
    st = NetTCP::PIMPL::TxRingState();
}

}  // namespace

void NetTCP::PIMPL::countQueueFull(eNetworkNodeType node) {
    SpinGuard g(txStatsLock);
    ++stats[node].queueFull;
}

int NetTCP::PIMPL::enqueueClientOutbound(const DataNet* dn) {
    if (!dn) return -26;
    int r;
    {
        SpinGuard g(clientTxLock);
        if (clientTx.count >= kRingSlots) {
            countQueueFull(NNT_CLIENT);
            return -30;
        }
        r = pushTail(clientTxRing, clientTx, dn);
    }
    if (r == 0) {
        SpinGuard g(pendingWriteLock);
        totalPendingBytes += dn->Size;
    }
    return r;
}

int NetTCP::PIMPL::enqueueServerOutbound(int slot, const DataNet* dn) {
    if (slot < 0 || slot >= kMaxClients || !dn) return -26;
    SpinGuard g(serverTxLocks[slot]);
    if (!clients || !clients[slot].socket) return -26;
    TxRingState& st = serverTx[slot];
    // Bounded in bytes too: a client that does not read cannot make the server hold more than
    // this much for it.
    if (st.count >= kRingSlots || st.queuedBytes + dn->Size > kServerRingByteLimit) {
        countQueueFull(NNT_SERVER);
        return -30;
    }
    return pushTail(serverTxRings[slot], st, dn);
}

uint64_t NetTCP::PIMPL::getClientOutboundQueuedBytes() {
    SpinGuard g(clientTxLock);
    return clientTx.queuedBytes;
}

uint64_t NetTCP::PIMPL::updateClientPendingWritesCache() {
    uint64_t total = getClientOutboundQueuedBytes();
    uint64_t onSocket = 0;
    NET_StreamSocket* sock = clientSocket.load();
    if (sock) {
        int n = NET_GetStreamSocketPendingWrites(sock);
        if (n > 0) onSocket = uint64_t(n);
    }
    SpinGuard g(pendingWriteLock);
    socketPendingBytes = onSocket;
    totalPendingBytes = total + onSocket;
    return onSocket;
}

void NetTCP::PIMPL::clearClientOutboundQueue() {
    {
        SpinGuard g(clientTxLock);
        freeRing(clientTxRing, clientTx);
    }
    SpinGuard g(pendingWriteLock);
    socketPendingBytes = totalPendingBytes = 0;
}

void NetTCP::PIMPL::clearServerOutboundQueue(int slot) {
    if (slot < 0 || slot >= kMaxClients) return;
    SpinGuard g(serverTxLocks[slot]);
    freeRing(serverTxRings[slot], serverTx[slot]);
}

bool NetTCP::PIMPL::brakeHolds(int pending, uint8_t& braking, uint32_t high, uint32_t low) {
    if (pending < 0) return true;
    if (braking) {
        if (uint32_t(pending) > low) return true;
        braking = 0;
        return false;
    }
    if (uint32_t(pending) >= high) {
        braking = 1;
        return true;
    }
    return false;
}

int NetTCP::PIMPL::flushRing(NET_StreamSocket* sock, DataNet* ring, TxRingState& st, SpinLock& lock,
                             uint8_t& braking, eNetworkNodeType node, int hint, WireBatch& batch,
                             const std::atomic<uint8_t>& running) {
    int taken = 0;
    uint32_t high, low;
    {
        SpinGuard g(configLock);
        high = softBrakeHigh;
        low = softBrakeLow;
    }
    while (running) {
        uint8_t msg;
        {
            SpinGuard g(lock);
            if (st.count == 0) break;
            msg = ring[st.readIndex].Msg;
        }
        // System messages are never held back; user data waits while the socket's own queue is long.
        if (msg < 0x80) {
            int pending = NET_GetStreamSocketPendingWrites(sock);
            if (pending >= 0) pending += int(batch.length);
            if (brakeHolds(pending, braking, high, low)) break;
        }
        DataNet dn;
        {
            SpinGuard g(lock);
            if (st.count == 0) break;
            popHead(ring, st, dn);
        }
        appendDataNet(batch, sock, &dn, node, hint);
        CMem::free(dn.Payload);
        ++taken;
        if (batch.length >= kWireBatchBytes) writeWireBatch(batch, sock, node);
    }
    writeWireBatch(batch, sock, node);
    return taken;
}

uint64_t NetTCP::PIMPL::flushClientOutbound() {
    NET_StreamSocket* sock = clientSocket.load();
    if (clientRunning && sock &&
        flushRing(sock, clientTxRing, clientTx, clientTxLock, clientBraking, NNT_CLIENT, -1, clientBatch, clientRunning))
        clientActiveNs = SDL_GetTicksNS();
    return updateClientPendingWritesCache();
}

void NetTCP::PIMPL::flushServerOutbound(int slot) {
    if (slot < 0 || slot >= int(clientCount) || !clients[slot].socket) return;
    Client& c = clients[slot];
    if (flushRing(c.socket, serverTxRings[slot], serverTx[slot], serverTxLocks[slot], serverBraking[slot], NNT_SERVER,
                  slot, serverBatch, serverRunning))
        serverActiveNs = SDL_GetTicksNS();
    // SDL3_net sends what it queued for a socket only when asked about it; asking once a pass
    // keeps a large message moving after its ring has emptied.
    NET_GetStreamSocketPendingWrites(c.socket);
}

void NetTCP::PIMPL::shiftServerRingsDown(int slot) {
    // The caller holds the clients-info lock; each ring moves under its own lock pair in turn, so
    // the application never sees a ring half moved.
    for (int i = slot; i + 1 < kMaxClients; ++i) {
        SpinGuard a(serverTxLocks[i]);
        SpinGuard b(serverTxLocks[i + 1]);
        std::memcpy(serverTxRings[i], serverTxRings[i + 1], sizeof(serverTxRings[i]));
        serverTx[i] = serverTx[i + 1];
        serverBraking[i] = serverBraking[i + 1];
    }
    SpinGuard g(serverTxLocks[kMaxClients - 1]);
    std::memset(serverTxRings[kMaxClients - 1], 0, sizeof(serverTxRings[0]));
    serverTx[kMaxClients - 1] = TxRingState();
    serverBraking[kMaxClients - 1] = 0;
}

int NetTCP::PIMPL::enqueueRXSlot(uint8_t msg, uint8_t auxByte, uint32_t size, void* payload) {
    if (rxOccupied >= kRingSlots) return -1;
    // Bounded in bytes too, counting what the application still holds: a server sending large
    // messages to an application that does not poll cannot exhaust its memory.
    if (rxQueuedBytes + rxHandedOutBytes + size > kRxRingByteLimit) return -1;
    int slot = -1;
    for (int i = 0; i < kRingSlots; ++i) {
        int s = (rxTail + i) & kRingMask;
        if (rxRing[s].state == 0) {
            slot = s;
            break;
        }
    }
    if (slot < 0) return -1;
    RxSlot& r = rxRing[slot];
    r.state = 1;
    r.Msg = msg;
    r.AuxByte = auxByte;
    r.Size = size;
    r.Payload = payload;
    rxWaitOrder[(rxWaitFirst + rxWaiting) & kRingMask] = uint16_t(slot);
    if (rxOccupied == 0) rxHead = uint16_t(slot);
    ++rxWaiting;
    rxWaitingHint.store(rxWaiting, std::memory_order_release);
    ++rxOccupied;
    rxTail = uint16_t((slot + 1) & kRingMask);
    rxQueuedBytes += size;
    raisePeak(rxPeakQueuedBytes, rxQueuedBytes);
    raisePeak(rxQueuedPeak, int32_t(rxWaiting));
    return slot;
}

void NetTCP::PIMPL::advanceClientRxQueueHead() {
    if (rxOccupied == 0) return;
    for (int i = 0; i < kRingSlots; ++i) {
        if (rxRing[rxHead].state != 0) return;
        rxHead = uint16_t((rxHead + 1) & kRingMask);
    }
    rxHead = rxTail = rxOccupied = rxWaiting = rxWaitFirst = 0;
    rxWaitingHint.store(0, std::memory_order_release);
    rxQueuedBytes = 0;
}

int NetTCP::PIMPL::oldestWaitingRxSlot() const {
    if (rxWaiting == 0) return -1;
    const int slot = rxWaitOrder[rxWaitFirst];
    return rxRing[slot].state == 1 ? slot : -1;
}

void NetTCP::PIMPL::popOldestWaitingRxSlot() {
    if (rxWaiting == 0) return;
    subtractClamped(rxQueuedBytes, rxRing[rxWaitOrder[rxWaitFirst]].Size);
    rxWaitFirst = uint16_t((rxWaitFirst + 1) & kRingMask);
    --rxWaiting;
    rxWaitingHint.store(rxWaiting, std::memory_order_release);
}

void NetTCP::PIMPL::releaseRxSlot(int slot) {
    rxRing[slot] = RxSlot();
    if (rxOccupied > 0) --rxOccupied;
    advanceClientRxQueueHead();
}

int NetTCP::PIMPL::freeAllQueues(int& handedOut) {
    int queued = 0;
    handedOut = 0;
    {
        SpinGuard g(rxRingLock);
        for (int i = 0; i < kRingSlots; ++i) {
            RxSlot& r = rxRing[i];
            if (r.state != 0) ++queued;
            if (r.state == 2) ++handedOut;
            CMem::free(r.Payload);
            r = RxSlot();
        }
    }
    clearClientOutboundQueue();
    for (int s = 0; s < kMaxClients; ++s) clearServerOutboundQueue(s);
    return queued;
}

}  // namespace Orvalith
