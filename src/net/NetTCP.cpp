// The NetTCP object: start and end, and the public operations of the application thread.

#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Net.h>

#include "core/FacadeState.h"
#include "core/Internal.h"
#include "net/NetAddress.h"
#include "net/NetTCPPrivate.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>

namespace Orvalith {

using namespace NetWire;

void netLog(eLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logLineV(level, format, args);
    va_end(args);
}

NetTCP::NetIPAddress toNetIPAddress(const Internal::IPAddressFields& f) {
    NetTCP::NetIPAddress out;
    std::memset(&out, 0, sizeof(out));
    out.family = f.family;
    std::memcpy(out.addr, f.addr, sizeof(out.addr));
    std::memcpy(out.text, f.text, sizeof(out.text));
    return out;
}

bool NetTCP::PIMPL::extractIPAddressFromAddress(NET_Address* address, NetIPAddress& out) {
    Internal::IPAddressFields f;
    bool ok = Internal::extractAddressFields(address, f);
    out = toNetIPAddress(f);
    return ok;
}

String NetTCP::PIMPL::formatIPAddress(const NetIPAddress& a) {
    char text[sizeof(a.text) + 1];
    std::memcpy(text, a.text, sizeof(a.text));
    text[sizeof(a.text)] = 0;
    return Internal::formatIPAddressFields(a.family, a.addr, text);
}

NetTCP::NetIPAddress NetTCP::PIMPL::getBestLocalAddress() {
    return toNetIPAddress(Internal::getBestLocalAddressFields());
}

void NetTCP::PIMPL::setPassword(const String& pw) {
    SpinGuard g(configLock);
    wipeSecret(password.data(), password.size());
    password.assign(pw);
}

String NetTCP::PIMPL::copyPassword() {
    SpinGuard g(configLock);
    return password;
}

int32_t NetTCP::PIMPL::readSimDelay() {
    SpinGuard g(configLock);
    return simDelayMs;
}

// ---- Object -------------------------------------------------------------------------------------

namespace {

// The states of the initialised objects, the kit's own and the application's. Made by the first
// init and freed when the last one closes, so nothing is left for static destruction after the
// memory manager has gone. The application thread lists and closes them; an object deleted on its
// own thread leaves the list from there, in the same hold of the lock in which it takes its end or
// finds it taken.
struct OpenObjects : CMemAllocator {
    Vector<NetTCP::PIMPL*> list;
};
OpenObjects* openObjects = nullptr;
SpinLock openObjectsLock;
// Objects deleted on their own threads that those threads have not finished ending yet.
std::atomic<int> endingObjects{0};
// What such an object leaves for the application thread once its thread has ended it: the thread
// to join, and the object's log (the log manager is the application thread's).
struct EndedObject : CMemAllocator {
    SDL_Thread* thread;
    int32_t logId;
    EndedObject* next;
};
EndedObject* endedObjects = nullptr;  // under openObjectsLock

void closeObjectLog(int32_t id) {
    if (id > 0 && Main::isInit())
        if (LogMgr* logs = Main::Instance()->ILogMgr()) logs->close(id);
}

void reapEndedObjects() {
    EndedObject* list;
    {
        SpinGuard g(openObjectsLock);
        list = endedObjects;
        endedObjects = nullptr;
    }
    while (EndedObject* e = list) {
        list = e->next;
        if (e->thread) SDL_WaitThread(e->thread, nullptr);
        closeObjectLog(e->logId);
        delete e;
    }
}

// The caller holds openObjectsLock.
void unlistLocked(NetTCP::PIMPL* p) {
    if (!openObjects) return;
    Vector<NetTCP::PIMPL*>& list = openObjects->list;
    auto it = std::find(list.begin(), list.end(), p);
    if (it != list.end()) list.erase(it);
    if (!list.empty()) return;
    delete openObjects;
    openObjects = nullptr;
}

// The caller holds the end.
void closeLeftOpen(NetTCP::PIMPL& p) {
    netLog(LL_WARNING, "\n  [NetTCP] Warning: NetTCP was initialized but was not closed, doing it now.\n");
    p.closeTaken();
}

// Their threads and sockets run on SDL_net and SDL, which go with the facade: closed after it,
// they would never return. Each object is taken from the list with its end in one hold of the
// lock, and only its state is used after that: the application may still delete the object on
// its own thread meanwhile, and the close then frees the state. Objects deleted on their own
// threads before are no longer listed; their threads end them, and this thread waits until they
// have.
void closeEveryOpenObject() {
    for (;;) {
        NetTCP::PIMPL* p;
        {
            SpinGuard g(openObjectsLock);
            if (!openObjects) break;
            p = openObjects->list.back();
            unlistLocked(p);
            // Taken already only by a close further up this thread's stack, which ends it.
            if (!p->takeEnd(NetTCP::PIMPL::END_CLOSE)) continue;
        }
        closeLeftOpen(*p);
    }
    while (endingObjects.load() > 0) SDL_Delay(5);
    reapEndedObjects();
}

void listOpen(NetTCP::PIMPL* p) {
    bool listed = false;
    {
        SpinGuard g(openObjectsLock);
        if (!openObjects) openObjects = new (std::nothrow) OpenObjects();
        if (openObjects) {
            openObjects->list.push_back(p);
            listed = true;
        }
    }
    if (!listed) Internal::fatalError("Out of memory for NetTCP allocation.");
    Internal::setFacadeEndHook(&closeEveryOpenObject);
}

}  // namespace

NetTCP::NetTCP() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for NetTCP allocation.");
}

NetTCP::~NetTCP() {
    PIMPL* const p = pImpl;
    if (PIMPL::ownThread == p) {
        // Deleted by application code its server or client thread runs: that thread is still
        // inside the state, and closing here would wait for it. Nothing reaches the state through
        // this object again.
        if (p->leaveToOwnThread())
            netLog(LL_INFO,
                   "  [NetTCP] Info: NetTCP deleted on its own thread; that thread closes it on its way out.\n");
        else
            netLog(LL_INFO,
                   "  [NetTCP] Info: NetTCP deleted on its own thread while it was being closed; the close frees "
                   "it.\n");
        return;
    }
    if (p->initialised) {
        if (!p->takeEnd(PIMPL::END_CLOSE)) {
            // Deleted from code a close on this thread calls: that close frees the state.
            p->orphaned = 1;
            return;
        }
        closeLeftOpen(*p);
    }
    delete p;
}

bool NetTCP::PIMPL::takeEnd(eEnder by) {
    uint8_t none = END_NONE;
    return endTakenBy.compare_exchange_strong(none, by);
}

bool NetTCP::PIMPL::leaveToOwnThread() {
    SpinGuard g(openObjectsLock);
    unlistLocked(this);
    if (!takeEnd(END_OWN_THREAD)) {
        // The close under way stops this thread and joins it before it reads the mark.
        orphaned = 1;
        return false;
    }
    // Counted in the hold that unlists it: Main::Terminate, finding the list empty, waits for it.
    endingObjects.fetch_add(1);
    deletedOn = int8_t(ownSide);
    (ownSide == NNT_SERVER ? serverRunning : clientRunning) = 0;
    return true;
}

void NetTCP::PIMPL::endDeleted(std::atomic<SDL_Thread*>& own) {
    // Null when a dedicated createServer waits for this thread: that call joins it.
    SDL_Thread* self = own.exchange(nullptr);
    shutDown();
    const int32_t log = logId;
    delete this;
    // Joined on the application thread rather than detached here: SDL 3.2 never frees the record
    // of a thread detached while it runs.
    if (auto* e = new (std::nothrow) EndedObject()) {
        e->thread = self;
        e->logId = log;
        SpinGuard g(openObjectsLock);
        e->next = endedObjects;
        endedObjects = e;
    } else if (self) {
        SDL_DetachThread(self);
    }
    endingObjects.fetch_sub(1);
}

int NetTCP::init(eLogMode mode) {
    PIMPL& p = *pImpl;
    if (p.initialised) return fail(-2, LL_WARNING, "  [NetTCP] Warning: NetTCP is already initialized.\n");
    // What objects deleted on their own threads left goes first: their threads are joined, and
    // the log name one of them held is free again.
    reapEndedObjects();
    if (!NET_Init()) return fail(-2048, LL_ERROR, "  [NetTCP] Error: %s.\n", SDL_GetError());
    aes_init();
    if (!p.allocateTables()) {
        NET_Quit();
        return -15;
    }
    if (Main::isInit()) {
        LogMgr* logs = Main::Instance()->ILogMgr();
        p.logId = logs ? logs->create("NetTCP_VEZ_log") : -1;
        if (p.logId > 0) {
            Log* own = logs->get(p.logId);
            if (own) {
                own->init("OV8_NetTCP", LL_INFO, mode, "NetTCP.log");
                own->setTimeStamp(true);
            }
        }
    }
    p.initialised = 1;
    listOpen(&p);
    return 0;
}

void NetTCP::PIMPL::stopThread(std::atomic<uint8_t>& running, std::atomic<int32_t>& state,
                               std::atomic<SDL_Thread*>& thread, const char* which) {
    if (running) {
        netLog(LL_INFO, "  [NetTCP] Info: closing the %s.\n", which);
        running = 0;
        int64_t limit = 3 * int64_t(readSimDelay()) + 999;
        for (int64_t waited = 0; state != 2 && waited < limit; waited += 50) SDL_Delay(50);
        if (state != 2) {
            netLog(LL_WARNING,
                   "  [NetTCP] Warning: %s thread did not finish before timeout; waiting to avoid unsafe shutdown.\n",
                   which);
            netLog(LL_WARNING, "  [NetTCP] %s: %s closed using the %s way.\n", "Warning", which, "waited");
        } else {
            netLog(LL_INFO, "  [NetTCP] %s: %s closed using the %s way.\n", "Info", which, "clean");
        }
    }
    if (SDL_Thread* t = thread.exchange(nullptr)) SDL_WaitThread(t, nullptr);
}

void NetTCP::PIMPL::closeLeftoverSockets() {
    // The threads close their sockets as they end; this only catches what a failed start left.
    {
        SpinGuard g(clientSocketLock);
        if (NET_StreamSocket* sock = clientSocket.exchange(nullptr)) NET_DestroyStreamSocket(sock);
    }
    clearFrameReader(clientReader);
    closeDoorbell();
    SpinGuard g(listenLock);
    if (listenSocket) NET_DestroyServer(listenSocket);
    listenSocket = nullptr;
}

thread_local const NetTCP::PIMPL* NetTCP::PIMPL::ownThread = nullptr;
thread_local eNetworkNodeType NetTCP::PIMPL::ownSide = NNT_CLIENT;

void NetTCP::PIMPL::shutDown() {
    stopThread(serverRunning, serverState, serverThread, "server");
    stopThread(clientRunning, clientState, clientThread, "client");
    int handedOut = 0;
    int deleted = freeAllQueues(handedOut);
    if (deleted > 0)
        netLog(LL_INFO, "  [NetTCP] Info: %d DataNets were deleted before closing as they were not handled.\n",
               deleted);
    if (handedOut > 0)
        netLog(LL_WARNING,
               "  [NetTCP] Warning: close() invalidated %d previously returned DataNet payload(s) that were not "
               "released with freeData().\n",
               handedOut);
    leaving = 0;
    lost = 0;
    closeLeftoverSockets();
    releaseTables();
    NET_Quit();
}

int NetTCP::close() {
    // Read once: the object itself may be deleted on its own thread while this runs.
    PIMPL* const p = pImpl;
    if (!p->initialised) return fail(-1, LL_WARNING, "  [NetTCP] Warning: NetTCP is not initialized.\n");
    if (PIMPL::ownThread == p)
        return fail(-32, LL_ERROR,
                    "  [NetTCP] Error: close() was called on the NetTCP's own thread and did nothing; call it on the "
                    "application thread.\n");
    // Taken already by a delete on its own thread an instant before (that thread ends it, and
    // may free the state at any moment) or by a close further up this thread's stack.
    if (!p->takeEnd(PIMPL::END_CLOSE)) return 0;
    return p->closeTaken();
}

int NetTCP::PIMPL::closeTaken() {
    shutDown();
    closeObjectLog(logId);
    reset();
    bool freeState;
    {
        SpinGuard g(openObjectsLock);
        unlistLocked(this);
        // Deleted on its own thread before shutDown joined that thread: nothing else holds the
        // state now.
        freeState = orphaned.load() != 0;
        endTakenBy = END_NONE;
    }
    if (freeState) delete this;
    return 0;
}

bool NetTCP::isServer() { return pImpl->initialised && pImpl->serverRunning; }
bool NetTCP::isClient() { return pImpl->initialised && pImpl->clientRunning; }

NetTCP::NetIPAddress NetTCP::getIP() {
    if (isServer()) return pImpl->serverAddress;
    if (isClient()) return pImpl->clientServerAddress;
    NetIPAddress none;
    std::memset(&none, 0, sizeof(none));
    return none;
}

bool NetTCP::setFeatures(unsigned int bits, bool on) {
    SpinGuard g(pImpl->configLock);
    if (on)
        pImpl->features |= bits;
    else
        pImpl->features &= ~bits;
    return true;
}

unsigned int NetTCP::getFeatures() {
    SpinGuard g(pImpl->configLock);
    return pImpl->features;
}

int NetTCP::getClientName(String& out) {
    if (!isClient()) return -11;
    SpinGuard g(pImpl->clientsInfoLock);
    out.assign(pImpl->clientName, strnlen(pImpl->clientName, sizeof(pImpl->clientName)));
    return 0;
}

int NetTCP::sendData(void* data, int size, uint8_t validate) {
    if (!isClient()) return -11;
    if (!data || size <= 0) return -16;
    // Larger messages would be refused by the size rule on the client thread, lost without a word.
    if (uint32_t(size) > kMaxPayload) return -26;
    PIMPL::DataNet dn;
    PIMPL::clearDataNet(&dn);
    dn.Size = uint32_t(size);
    dn.Msg = validate ? NM_DATA_VALIDATE : NM_DATA_RAW;
    dn.Payload = static_cast<uint8_t*>(data);
    return pImpl->enqueueClientOutboundAndWake(&dn);
}

int NetTCP::receiveData(void** data, unsigned int* size, uint8_t* auxByte) {
    PIMPL& p = *pImpl;
    if (!p.initialised || !data || !size) return NM_INVALID;
    // An application polling an empty ring does not take the lock the client thread stores with.
    if (p.rxWaitingHint.load(std::memory_order_acquire) == 0 && !p.lost.load()) {
        *data = nullptr;
        *size = 0;
        if (auxByte) *auxByte = 0;
        return 0;
    }
    p.rxRingLock.lock();
    int slot = p.oldestWaitingRxSlot();
    if (slot < 0) {
        p.rxWaiting = p.rxWaitFirst = 0;
        p.rxWaitingHint.store(0, std::memory_order_release);
        *data = nullptr;
        *size = 0;
        if (auxByte) *auxByte = 0;
        uint8_t wasLost = p.lost.exchange(0);
        p.rxRingLock.unlock();
        return wasLost ? NM_SHUTDOWN : 0;
    }
    PIMPL::RxSlot& r = p.rxRing[slot];
    const int msg = r.Msg;
    p.popOldestWaitingRxSlot();
    if (msg == NM_INVALID && r.Payload) {
        // Nothing can name this payload to freeData once the slot is released.
        CMem::free(r.Payload);
        r.Payload = nullptr;
        r.Size = 0;
    }
    *data = r.Payload;
    *size = r.Size;
    if (auxByte) *auxByte = r.AuxByte;
    const bool releasedAtOnce = msg == NM_SHUTDOWN || msg == NM_INFO || msg == NM_PING || msg == NM_INVALID;
    if (msg == NM_SHUTDOWN) p.lost = 0;
    if (releasedAtOnce || !r.Payload) {
        // A message without payload cannot be named to freeData, so it does not keep its slot.
        p.releaseRxSlot(slot);
    } else {
        p.rxHandedOutBytes += r.Size;
        r.state = 2;
        if (msg < 0x80)
            netLog(LL_TRACE,
                   "  [NetTCP Client] Trace: receiveData returning USER iMsg=%d, size=%d from slot %d (needs "
                   "freeData)\n",
                   msg, int(r.Size), slot);
        else
            netLog(LL_TRACE,
                   "  [NetTCP Client] Trace: receiveData returning SYSTEM iMsg=%d from slot %d (needs freeData)\n",
                   msg, slot);
    }
    p.rxRingLock.unlock();
    if (msg == NM_CLIENT_JOINED || msg == NM_CLIENT_LEFT) queryClientsInfo();
    return msg;
}

int NetTCP::freeData(void*& data) {
    if (!data) return -26;
    PIMPL& p = *pImpl;
    SpinGuard g(p.rxRingLock);
    // From the oldest occupied slot: applications mostly free what they took first.
    for (int k = 0; k < kRingSlots; ++k) {
        const int i = (p.rxHead + k) & (kRingSlots - 1);
        PIMPL::RxSlot& r = p.rxRing[i];
        if (r.state != 2 || r.Payload != data) continue;
        CMem::free(r.Payload);
        data = nullptr;
        p.rxHandedOutBytes = p.rxHandedOutBytes > r.Size ? p.rxHandedOutBytes - r.Size : 0;
        p.releaseRxSlot(i);
        return 0;
    }
    return -26;
}

int NetTCP::queryKillServer() {
    if (isClient()) return pImpl->enqueueClientCommand(NM_SHUTDOWN, true);
    if (isServer()) pImpl->serverRunning = 0;
    return 0;
}

int NetTCP::queryKillClient() {
    if (!isClient()) return -11;
    return pImpl->enqueueClientCommand(NM_CLIENT_LEFT, true);
}

int NetTCP::queryClientsInfo() {
    if (!isClient()) return -11;
    return pImpl->enqueueClientCommand(NM_INFO, false);
}

int NetTCP::getPendingWrites() {
    if (!isClient()) return -11;
    SpinGuard g(pImpl->pendingWriteLock);
    return int(std::min<uint64_t>(pImpl->totalPendingBytes, INT_MAX));
}

int NetTCP::setTXSoftBrake(unsigned int high, unsigned int low) {
    if (low < 1 || low > high) return -26;
    SpinGuard g(pImpl->configLock);
    pImpl->softBrakeHigh = high;
    pImpl->softBrakeLow = low;
    return 0;
}

int NetTCP::getTXSoftBrake(unsigned int* high, unsigned int* low) {
    if (!high || !low) return -26;
    SpinGuard g(pImpl->configLock);
    *high = pImpl->softBrakeHigh;
    *low = pImpl->softBrakeLow;
    return 0;
}

int NetTCP::getClientsInfo(ClientInfo** out) {
    PIMPL& p = *pImpl;
    if (!p.initialised) return -1;
    if (!out) return -26;
    *out = nullptr;
    std::memset(p.clientsInfoOutput, 0, sizeof(ClientInfo) * kMaxClients);
    SpinGuard g(p.clientsInfoLock);
    int n = 0;
    if (isServer()) {
        std::memset(p.clientsInfoCache, 0, sizeof(ClientInfo) * kMaxClients);
        // The socket pointer belongs to the server thread; the name says whether the slot is in use.
        for (int s = 0; s < int(p.clientCount); ++s)
            if (p.clients[s].name[0])
                p.fillClientInfo(p.clientsInfoCache[n++], p.clients[s], uint8_t(s));
    } else {
        for (int s = 0; s < kMaxClients; ++s)
            if (p.clientsInfoCache[s].address.family != 0) ++n;
    }
    if (n > 0) {
        std::memcpy(p.clientsInfoOutput, p.clientsInfoCache, sizeof(ClientInfo) * size_t(n));
        *out = p.clientsInfoOutput;
    }
    return n;
}

int NetTCP::setTimeOut(int ms) {
    pImpl->timeOutMs = std::max(ms, 500);
    return 0;
}

int NetTCP::setSimDelay(int ms, int) {
    SpinGuard g(pImpl->configLock);
    pImpl->simDelayMs = std::clamp(ms, 0, 2500);
    return 0;
}

// ---- Statistics dump ----------------------------------------------------------------------------

namespace {

String sizeText(uint64_t bytes) {
    char buffer[32];
    Internal::getHumanReadableSize(int64_t(std::min<uint64_t>(bytes, INT64_MAX)), buffer, sizeof(buffer), 2);
    return String(buffer);
}

String featuresText(uint32_t bits) {
    String text;
    if (bits & NTF_DISABLE_LOGIN) text += "disable-login";
    if (bits & NTF_AES_CRYPT) {
        if (!text.empty()) text += ", ";
        text += "aes-crypt";
    }
    return text.empty() ? String("none") : text;
}

uint64_t average(uint64_t bytes, uint32_t count) { return count ? (bytes + count / 2) / count : 0; }

}  // namespace

void NetTCP::PIMPL::dumpTraffic(Log* log, const NetStats& s, bool rx, uint64_t uptimeMs) {
    uint32_t sys = rx ? s.rxSystemMsgs : s.txSystemMsgs;
    uint32_t user = rx ? s.rxUserMsgs : s.txUserMsgs;
    uint64_t total = rx ? s.rxTotalBytes : s.txTotalBytes;
    uint64_t sysBytes = rx ? s.rxSystemBytes : s.txSystemBytes;
    uint64_t userBytes = rx ? s.rxUserBytes : s.txUserBytes;
    // No throughput before the first millisecond of uptime.
    uint64_t perSecond = uptimeMs ? total * 1000 / uptimeMs : 0;
    log->msg(LL_INFO, "DataNets: System %u - User %u\n", sys, user);
    log->msg(LL_INFO, "Data volume: Total %s - Throughput %s/s\n", sizeText(total).c_str(),
             sizeText(perSecond).c_str());
    log->msg(LL_INFO, "Average DataNet size: System %s - User %s\n", sizeText(average(sysBytes, sys)).c_str(),
             sizeText(average(userBytes, user)).c_str());
    if (rx)
        log->msg(LL_INFO, "Errors: Bad header %u - Bad data %u - Hash %u - Sequencer %u\n", s.badHeaders,
                 s.badData, s.hashMismatches, s.sequencerMismatches);
    else
        log->msg(LL_INFO, "Errors: Throttled %u - Limit %u - Send fail %u\n", s.queueFull, s.limitCount,
                 s.sendFailures);
}

NetTCP::PIMPL::NetStats NetTCP::PIMPL::copyStats(eNetworkNodeType node) {
    // Each half is read under its own lock; the locks are never held together.
    NetStats s;
    std::memset(&s, 0, sizeof(s));
    const NetStats& from = stats[node];
    {
        SpinGuard g(rxStatsLock);
        s.rxSystemMsgs = from.rxSystemMsgs;
        s.rxUserMsgs = from.rxUserMsgs;
        s.rxSystemBytes = from.rxSystemBytes;
        s.rxUserBytes = from.rxUserBytes;
        s.rxTotalBytes = from.rxTotalBytes;
        s.badHeaders = from.badHeaders;
        s.badData = from.badData;
        s.hashMismatches = from.hashMismatches;
        s.sequencerMismatches = from.sequencerMismatches;
    }
    SpinGuard g(txStatsLock);
    s.txSystemMsgs = from.txSystemMsgs;
    s.txUserMsgs = from.txUserMsgs;
    s.txSystemBytes = from.txSystemBytes;
    s.txUserBytes = from.txUserBytes;
    s.txTotalBytes = from.txTotalBytes;
    s.queueFull = from.queueFull;
    s.limitCount = from.limitCount;
    s.sendFailures = from.sendFailures;
    return s;
}

void NetTCP::PIMPL::dumpClient(Log* log) {
    NetStats s = copyStats(NNT_CLIENT);
    uint64_t now = SDL_GetTicks();
    uint64_t uptime = now > clientStartMs ? now - clientStartMs : 0;
    int32_t queuedNow, queuedPeak, dropped;
    uint64_t rxBytes, rxPeakBytes, handedOut;
    {
        SpinGuard g(rxRingLock);
        queuedNow = rxWaiting;
        queuedPeak = rxQueuedPeak;
        dropped = rxDropped;
        rxBytes = rxQueuedBytes;
        rxPeakBytes = rxPeakQueuedBytes;
        handedOut = rxHandedOutBytes;
    }
    TxRingState tx;
    {
        SpinGuard g(clientTxLock);
        tx = clientTx;
    }
    uint64_t onSocket, pendingTotal;
    {
        SpinGuard g(pendingWriteLock);
        onSocket = socketPendingBytes;
        pendingTotal = totalPendingBytes;
    }
    uint32_t high, low;
    int32_t delay;
    {
        SpinGuard g(configLock);
        high = softBrakeHigh;
        low = softBrakeLow;
        delay = simDelayMs;
    }
    log->msg(LL_INFO, "- %s:\n", "NetTCP Client v26.03.0");
    log->pushIndent(2);
    log->msg(LL_INFO, "Uptime %.2f s\n", double(uptime) / 1000.0);
    log->msg(LL_INFO, "Features: %s\n", featuresText(clientSession.flags).c_str());
    log->msg(LL_INFO, "Simulated delay %d ms\n", delay);
    log->msg(LL_INFO, "RX:\n");
    log->pushIndent(2);
    log->msg(LL_INFO, "Queued DataNets: Current %d - Peak %d/%d - Dropped %d\n", queuedNow, queuedPeak, kRingSlots,
             dropped);
    log->msg(LL_INFO, "Buffered data: Queue %s (peak %s) - Handed to app %s - Current DataNet %s (peak %s)\n",
             sizeText(rxBytes).c_str(), sizeText(rxPeakBytes).c_str(), sizeText(handedOut).c_str(),
             sizeText(sizes[NNT_CLIENT].rxCurrent).c_str(), sizeText(sizes[NNT_CLIENT].rxPeak).c_str());
    dumpTraffic(log, s, true, uptime);
    log->popIndent();
    log->msg(LL_INFO, "TX:\n");
    log->pushIndent(2);
    log->msg(LL_INFO, "Queued DataNets: Current %u - Peak %u/%d\n", unsigned(tx.count), unsigned(tx.peakCount),
             kRingSlots);
    log->msg(LL_INFO, "TX throttle: High %s - Low %s\n", sizeText(high).c_str(), sizeText(low).c_str());
    log->msg(LL_INFO,
             "Buffered data: Queue %s (peak %s) - Socket pending %s - Total pending %s - Current DataNet %s (peak "
             "%s)\n",
             sizeText(tx.queuedBytes).c_str(), sizeText(tx.peakQueuedBytes).c_str(), sizeText(onSocket).c_str(),
             sizeText(pendingTotal).c_str(), sizeText(sizes[NNT_CLIENT].txCurrent).c_str(),
             sizeText(sizes[NNT_CLIENT].txPeak).c_str());
    dumpTraffic(log, s, false, uptime);
    log->popIndent();
    log->popIndent();
}

void NetTCP::PIMPL::dumpServer(Log* log) {
    NetStats s = copyStats(NNT_SERVER);
    uint64_t now = SDL_GetTicks();
    uint64_t uptime = now > serverStartMs ? now - serverStartMs : 0;
    int count;
    int64_t latencySum = 0;
    int32_t latencyMax = 0;
    {
        SpinGuard g(clientsInfoLock);
        count = clientCount;
        for (int i = 0; i < count; ++i) {
            int32_t last = getClientLastLatency(clients[i]);
            latencySum += last;
            latencyMax = std::max(latencyMax, last);
        }
    }
    uint64_t queueSum = 0, queueMax = 0, queuePeak = 0;
    unsigned countSum = 0, countMax = 0, peakMax = 0;
    for (int i = 0; i < count; ++i) {
        SpinGuard g(serverTxLocks[i]);
        const TxRingState& t = serverTx[i];
        countSum += t.count;
        countMax = std::max<unsigned>(countMax, t.count);
        peakMax = std::max<unsigned>(peakMax, t.peakCount);
        queueSum += t.queuedBytes;
        queueMax = std::max(queueMax, t.queuedBytes);
        queuePeak = std::max(queuePeak, t.peakQueuedBytes);
    }
    uint32_t high, low, bits;
    {
        SpinGuard g(configLock);
        high = softBrakeHigh;
        low = softBrakeLow;
        bits = features;
    }
    if (count > 0) log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- %s:\n", "NetTCP Server v26.03.0");
    log->pushIndent(2);
    log->msg(LL_INFO, "Uptime %.2f s\n", double(uptime) / 1000.0);
    log->msg(LL_INFO, "Features: %s\n", featuresText(bits).c_str());
    log->msg(LL_INFO, "Connected clients: %d\n", count);
    // No average without a client.
    log->msg(LL_INFO, "Latency: Avg %d ms - Max %d ms\n", count ? int(latencySum / count) : 0, latencyMax);
    log->msg(LL_INFO, "RX:\n");
    log->pushIndent(2);
    log->msg(LL_INFO, "Buffered data: Current DataNet %s (peak %s)\n", sizeText(sizes[NNT_SERVER].rxCurrent).c_str(),
             sizeText(sizes[NNT_SERVER].rxPeak).c_str());
    dumpTraffic(log, s, true, uptime);
    log->popIndent();
    log->msg(LL_INFO, "TX:\n");
    log->pushIndent(2);
    log->msg(LL_INFO, "Queued DataNets: Current avg %u - Current max %u - Peak max %u/%d\n",
             count ? countSum / unsigned(count) : 0u, countMax, peakMax, kRingSlots);
    log->msg(LL_INFO, "TX throttle: High %s - Low %s\n", sizeText(high).c_str(), sizeText(low).c_str());
    log->msg(LL_INFO,
             "Buffered data: Queue avg %s - Queue max %s - Queue peak %s - Current DataNet %s (peak %s)\n",
             sizeText(count ? queueSum / unsigned(count) : 0).c_str(), sizeText(queueMax).c_str(),
             sizeText(queuePeak).c_str(), sizeText(sizes[NNT_SERVER].txCurrent).c_str(),
             sizeText(sizes[NNT_SERVER].txPeak).c_str());
    dumpTraffic(log, s, false, uptime);
    log->popIndent();
    log->popIndent();
}

int NetTCP::info(int) {
    PIMPL& p = *pImpl;
    if (!p.initialised) return 0;
    Log* log = defaultLog();
    if (!log) return 1;
    log->msg(LL_INFO, "\n[Network Interface] Info:\n");
    log->setPrefix("|");
    log->pushIndent(2);
    bool any = false;
    if (p.clientState != 0) {
        p.dumpClient(log);
        any = true;
    }
    if (p.serverState != 0) {
        p.dumpServer(log);
        any = true;
    }
    if (!any) log->msg(LL_INFO, "- Nothing to display\n");
    log->popIndent();
    log->clearPrefix();
    return 1;
}

}  // namespace Orvalith
