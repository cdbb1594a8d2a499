// Construction and reset of NetTCP's private state.

#include "net/NetTCPPrivate.h"

#include <cstring>

namespace Orvalith {

// Runs the same reset() that later returns a used object to its starting state. The password and
// both batches are read there, so they must already be valid when this body starts.
NetTCP::PIMPL::PIMPL() { reset(); }

NetTCP::PIMPL::~PIMPL() {
    // The worker threads release their batches when they end; a flush run without one keeps its.
    releaseWireBatch(clientBatch);
    releaseWireBatch(serverBatch);
    // The password's characters do not outlive the object in freed memory.
    wipeSecret(password.data(), password.size());
}

// Overwrites thread, socket and client pointers with null without joining, closing or freeing
// anything, so whatever they refer to must be finished with before the call.
void NetTCP::PIMPL::reset() {
    // The sizeof covers the whole ring only while it is an array inside the object; for a pointer
    // it would clear just the pointer's own size.
    std::memset(rxRing, 0, sizeof(rxRing));
    clients = nullptr;
    std::memset(pending, 0, sizeof(pending));
    rxQueuedPeak = rxDropped = 0;
    std::memset(stats, 0, sizeof(stats));
    std::memset(&clientSendStream, 0, sizeof(clientSendStream));
    std::memset(&clientRecvStream, 0, sizeof(clientRecvStream));
    std::memset(&serverAddress, 0, sizeof(serverAddress));
    std::memset(&clientServerAddress, 0, sizeof(clientServerAddress));
    serverPort = clientServerPort = 0;
    // Wiping comes before clear(), which sets the size to 0 and would leave the wipe no characters
    // to cover.
    wipeSecret(password.data(), password.size());
    password.clear();
    clientStartMs = serverStartMs = 0;
    serverThread = clientThread = nullptr;
    std::memset(clientName, 0, sizeof(clientName));
    // Falls back to the default, so a timeout chosen earlier has to be set again after a reset.
    timeOutMs = NetWire::kDefaultTimeOutMs;
    logId = -1;
    clientState = 0;
    serverState = 0;
    initialised = 0;
    serverRunning = 0;
    clientRunning = 0;
    leaving = 0;
    lost = 0;
    clientCount = 0;
    pendingCount = 0;
    listenSocket = nullptr;
    clientSocket = nullptr;
    std::memset(clientTxRing, 0, sizeof(clientTxRing));
    std::memset(serverTxRings, 0, sizeof(serverTxRings));
    rxHead = rxTail = rxOccupied = rxWaiting = rxWaitFirst = 0;
    rxWaitingHint = 0;
    std::memset(rxWaitOrder, 0, sizeof(rxWaitOrder));
    rxQueuedBytes = rxPeakQueuedBytes = 0;
    std::memset(&clientTx, 0, sizeof(clientTx));
    std::memset(serverTx, 0, sizeof(serverTx));
    rxHandedOutBytes = 0;
    for (SizeTrack& s : sizes) s.rxCurrent = s.rxPeak = s.txCurrent = s.txPeak = 0;
    socketPendingBytes = totalPendingBytes = 0;
    // These marks start non-zero, the low one at half the high one: 131072 * 2 = 262144.
    softBrakeHigh = 262144;
    softBrakeLow = 131072;
    std::memset(&clientSession, 0, sizeof(clientSession));
    clientsInfoCache = nullptr;
    clientsInfoOutput = nullptr;
    lastPingBroadcastMs = 0;
    lastAcceptNs = 0;
    clientActiveNs = serverActiveNs = 0;
    acceptedLast = false;
    features = 0;
    simDelayMs = 0;
    clientBraking = 0;
    std::memset(serverBraking, 0, sizeof(serverBraking));
    // A registered callback and its user data are dropped together, so both must be supplied again
    // after a reset.
    coreCallback = nullptr;
    coreUserData = nullptr;
    std::memset(&clientReader, 0, sizeof(clientReader));
    // Released instead of zeroed, since clearing the bytes would lose track of what a batch holds.
    // The destructor releases the same batches again, so a released batch must stay valid for
    // another release.
    releaseWireBatch(clientBatch);
    releaseWireBatch(serverBatch);
    clientIdle = 0;
    // Both counters restart together, which keeps their difference at zero.
    bellsRung = 0;
    bellsDrained = 0;
    clientLoggingIn = 0;
}

}  // namespace Orvalith
