// Messages on the wire: the size rule, copies, payload encryption, hashing, sequence values, and
// the procedures that put one message on a socket and take one off it.

#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include "net/NetTCPPrivate.h"

#include <sched.h>

#include <algorithm>
#include <cstring>

namespace Orvalith {

namespace {

// Turns DataNet messages into bytes for a socket and back. On the way out, appendDataNet checks a
// message, draws its sequence value, hashes, encrypts and scrambles it into a WireBatch, and
// writeWireBatch puts the batch on the socket. On the way in, pullBytes feeds readFrame, which
// undoes those steps in reverse and keeps a half-read frame in a FrameReader between calls. Both
// peers draw from matching PCG streams, so user messages must be numbered, written and read in the
// same order. sendDataNet and receiveDataNet hold the socket's lock for that; the _Unsafe forms
// leave locking to their caller.
Tool* tool() { return Main::Instance()->ITool(); }

const char* nodeName(eNetworkNodeType node) { return node == NNT_SERVER ? "Server" : "Client"; }

// Peaks only ever rise; readers take them without a lock.
void raisePeak(std::atomic<uint64_t>& peak, uint64_t value) {
    uint64_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this value is stored or another thread
    // has stored one at least as high.
    while (seen < value && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// Writes the lowest byte first whatever the host's byte order, so both peers build the same
// counter block.
void storeLE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Counts up from byte 15 and carries to the left only when a byte wraps to 0: a block ending in 01
// FF becomes 02 00.
void NetTCP::PIMPL::ctrIncrementCounter(unsigned char* counter) {
    for (int i = 15; i >= 0; --i)
        if (++counter[i] != 0) break;
}

// Decides from Msg and Size alone whether a message may exist; an unlisted Msg is refused.
// readFrame relies on this before it allocates a payload, so the kMaxPayload test also bounds that
// allocation.
bool NetTCP::PIMPL::validateDataNetSize(const DataNet* dn) {
    if (!dn || dn->Size > NetWire::kMaxPayload) return false;
    const uint32_t s = dn->Size;
    switch (dn->Msg) {
        case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0xC0: return true;
        case 0x81: return s == 24;
        case 0x82: case 0x86: case 0x88: return s == 0;
        case 0x83: case 0x89: return s == 8;
        case 0x84: return s >= 1 && s <= 16;
        case 0x85: return s <= 16;
        // The payload must be whole entries, from none up to eight; a size that ends inside an
        // entry is refused.
        case 0x87: return s % NetWire::kClientInfoSize == 0 && s <= 8u * NetWire::kClientInfoSize;
        default: return false;
    }
}

// Zeroes the Payload pointer without freeing it, so a caller that still owns a payload must free
// it first.
void NetTCP::PIMPL::clearDataNet(DataNet* dn) {
    if (dn) std::memset(static_cast<void*>(dn), 0, sizeof(*dn));
}

// Makes a deep copy: dst gets its own CMem payload to free. Whatever dst pointed to before is
// overwritten, not freed, and when the allocation fails dst is left all zero.
bool NetTCP::PIMPL::copyDataNet(const DataNet* src, DataNet* dst) {
    if (!src || !dst) return false;
    std::memcpy(static_cast<void*>(dst), src, NetWire::kHeaderSize);
    dst->Payload = nullptr;
    if (src->Size == 0) return true;
    dst->Payload = static_cast<uint8_t*>(CMem::alloc(src->Size, MM_OV8_NET));
    if (!dst->Payload) {
        clearDataNet(dst);
        return false;
    }
    // A source that announces bytes but holds none yields zeros, so the copy's Size always matches
    // its buffer.
    if (src->Payload) std::memcpy(dst->Payload, src->Payload, src->Size);
    else std::memset(dst->Payload, 0, src->Size);
    return true;
}

// Collects the streams, session, reader and lock that belong to a socket. The result says whether
// a reader was found, yet out may be partly filled on false: a client whose socket has changed
// still gets its streams and session.
bool NetTCP::PIMPL::resolveLink(NET_StreamSocket* sock, eNetworkNodeType node, int hint, Link& out) {
    std::memset(&out, 0, sizeof(out));
    out.slot = -1;
    if (!sock) return false;
    if (node == NNT_CLIENT) {
        out.send = &clientSendStream;
        out.recv = &clientRecvStream;
        out.session = &clientSession;
        if (sock != clientSocket.load(std::memory_order_acquire)) return false;
        out.reader = &clientReader;
        out.lock = &clientSocketLock;
        return true;
    }
    const int slot = resolveClientIdx(sock, hint);
    if (slot >= 0) {
        Client& c = clients[slot];
        out = Link{&c.sendStream, &c.recvStream, &c.session, &c.reader, c.socketLock, slot};
        return true;
    }
    // A connection still pending has a reader but no streams or session, so user messages cannot
    // pass over it in either direction.
    for (int i = 0; i < pendingCount; ++i) {
        if (pending[i].socket == sock) {
            out.reader = &pending[i].reader;
            return true;
        }
    }
    return false;
}

// Half the timeout, but not below one second: 5000 gives 2500 ms, while 2001 or less gives 1000
// ms.
uint64_t NetTCP::PIMPL::stallLimitMs() const {
    const int32_t t = timeOutMs.load(std::memory_order_relaxed);
    return t > 2001 ? static_cast<uint64_t>(t / 2) : 1000u;
}

// Both peers work this out from the message's type and size and their own session state, so each
// must have its session ready at the same point of the stream. Empty messages and those from 0x80
// up travel unencrypted.
bool NetTCP::PIMPL::useAESCTRForDataNet(const DataNet* dn, NET_StreamSocket* sock, eNetworkNodeType node, int hint) {
    if (!dn || dn->Size == 0 || dn->Msg >= 0x80) return false;
    const SessionCryptoState* s = &clientSession;
    if (node == NNT_SERVER) {
        const int slot = resolveClientIdx(sock, hint);
        if (slot < 0) return false;
        s = &clients[slot].session;
    }
    return s->ready && (s->flags & NetWire::kSessionAES);
}

// CTR mode combines the data with a keystream, so this one call both encrypts and decrypts. Each
// direction has its own key and nonce; clientToServer names the way the message travels, not the
// side that is calling.
void NetTCP::PIMPL::applyAESCTRToPayload(uint8_t* payload, uint32_t size, const SessionCryptoState& s,
                                         bool clientToServer, uint64_t aux) {
    if (!payload || size == 0 || !s.ready) return;
    unsigned char counter[16];
    // Bytes 0 to 7 hold the direction's nonce and bytes 8 to 15 the message's Aux, which gives
    // each sequence value its own starting block.
    storeLE64(counter, clientToServer ? s.nonceC2S : s.nonceS2C);
    storeLE64(counter + 8, aux);
    // A fresh copy per message: nothing carries over, and the keystream starts where the key
    // setup left the schedule's position (byte 1 of the first block), as every peer expects.
    aes_encrypt_schedule key = clientToServer ? s.keyC2S : s.keyS2C;
    aes_ctr_crypt(payload, payload, static_cast<int>(size), counter, ctrIncrementCounter, &key);
}

int NetTCP::PIMPL::sendDataNet_Unsafe(NET_StreamSocket* sock, DataNet* dn, eNetworkNodeType node, int hint) {
    WireBatch one;
    int result = appendDataNet(one, sock, dn, node, hint);
    if (result >= 0) result = writeWireBatch(one, sock, node);
    releaseWireBatch(one);
    return result;
}

// Adds one finished frame to the batch and returns its length, or a negative code with the batch's
// length and counts unchanged. Nothing reaches the socket until writeWireBatch.
int NetTCP::PIMPL::appendDataNet(WireBatch& batch, NET_StreamSocket* sock, DataNet* dn, eNetworkNodeType node,
                                 int hint) {
    SizeTrack& sz = sizes[node];
    // A message announcing bytes it does not hold is refused like any other invalid one.
    if (!dn || !sock || !validateDataNetSize(dn) || (dn->Size && !dn->Payload)) {
        sz.txCurrent = 0;
        return -26;
    }
    sz.txCurrent = dn->Size;
    raisePeak(sz.txPeak, dn->Size);
    const uint32_t total = NetWire::kHeaderSize + dn->Size;
    if (batch.capacity - batch.length < total) {
        // Grows to at least double, and to no less than 4096. With 4000 of 4096 bytes used and a
        // frame of 200, 4200 are needed and 8192 are taken. The sums are 64-bit so they cannot
        // wrap.
        const uint64_t wanted = std::max<uint64_t>(uint64_t(batch.length) + total, uint64_t(batch.capacity) * 2);
        void* grown = CMem::realloc(batch.bytes, size_t(std::max<uint64_t>(wanted, 4096)), MM_OV8_NET);
        if (!grown) {
            sz.txCurrent = 0;
            return -15;
        }
        batch.bytes = static_cast<uint8_t*>(grown);
        batch.capacity = uint32_t(std::max<uint64_t>(wanted, 4096));
    }
    // Taken only after the growth above, since realloc may move the buffer.
    uint8_t* buf = batch.bytes + batch.length;
    Tool* t = tool();
    const bool user = dn->Msg < 0x80;
    Link link;
    // The result is ignored on purpose: a system message needs no stream, and a user message is
    // stopped below by the null send.
    resolveLink(sock, node, hint, link);
    if (user) {
        if (!link.send) {
            sz.txCurrent = 0;
            return -26;
        }
        // A failed write takes back every number the batch used.
        if (!batch.stream) {
            batch.stream = link.send;
            batch.streamBefore = *link.send;
        }
        // Aux serves as the sequence value, the hash seed and half of the cipher counter. A system
        // message keeps the Aux its caller set.
        dn->Aux = t->randPCG(&link.send->state, &link.send->inc);
    }
    const bool encrypt = useAESCTRForDataNet(dn, sock, node, hint);
    // The hash is computed with its own field at zero; the receiver zeroes the same field before
    // it checks.
    dn->Hash = 0;
    std::memcpy(buf, dn, NetWire::kHeaderSize);
    if (dn->Size) std::memcpy(buf + NetWire::kHeaderSize, dn->Payload, dn->Size);
    dn->Hash = t->xxHash3(buf, total, dn->Aux);
    // Hash occupies bytes 8 to 15 of the header, and the buffer was filled before the value was
    // known.
    std::memcpy(buf + 8, &dn->Hash, 8);
    // Encryption follows hashing, so the hash covers the plain payload. The header stays outside
    // it because the receiver needs Size and Aux to decrypt.
    if (encrypt) applyAESCTRToPayload(buf + NetWire::kHeaderSize, dn->Size, *link.session, node == NNT_CLIENT, dn->Aux);
    t->XOR(buf, total, NetWire::kScrambleByte);
    batch.length += total;
    ++batch.messages;
    if (user) {
        ++batch.userMessages;
        batch.userBytes += total;
    } else {
        batch.systemBytes += total;
    }
    return static_cast<int>(total);
}

// Sends the whole batch in one write and empties it whether or not that worked. Returns the bytes
// written, 0 for an empty batch, or -2051.
int NetTCP::PIMPL::writeWireBatch(WireBatch& batch, NET_StreamSocket* sock, eNetworkNodeType node) {
    SizeTrack& sz = sizes[node];
    const uint32_t total = batch.length;
    const uint32_t messages = batch.messages;
    if (messages == 0) return 0;
    const bool written = io->write(sock, batch.bytes, static_cast<int>(total));
    NetStats& st = stats[node];
    if (written) {
        SpinGuard guard(txStatsLock);
        st.txTotalBytes += total;
        st.txUserMsgs += batch.userMessages;
        st.txUserBytes += batch.userBytes;
        st.txSystemMsgs += messages - batch.userMessages;
        st.txSystemBytes += batch.systemBytes;
    } else {
        if (batch.stream) *batch.stream = batch.streamBefore;
        SpinGuard guard(txStatsLock);
        st.sendFailures += messages;
    }
    sz.txCurrent = 0;
    // A batch that carried a large message does not keep its memory.
    const bool keep = batch.capacity <= kWireBatchKeep;
    batch.length = batch.messages = batch.userMessages = 0;
    batch.userBytes = batch.systemBytes = 0;
    // Makes the next batch take a fresh snapshot at its first user message.
    batch.stream = nullptr;
    if (!keep) releaseWireBatch(batch);
    if (written) return static_cast<int>(total);
    // A client that is not running, is leaving or has already lost its connection fails quietly;
    // the code is still returned.
    const bool report = node == NNT_SERVER || (clientRunning && clientState == 1 && !leaving && !lost);
    // One line per message that did not leave, as when each went out on its own.
    for (uint32_t i = 0; report && i < messages; ++i)
        fail(-2051, LL_ERROR, "\n  [NetTCP %s] Error: %s (ErrCode %d).\n", nodeName(node), SDL_GetError(), -2051);
    return -2051;
}

void NetTCP::PIMPL::releaseWireBatch(WireBatch& batch) {
    CMem::free(batch.bytes);
    batch = WireBatch();
}

// The client's own socket is matched first, whatever node says. Null means no lock was found, as
// for a pending connection, and the callers then go on without one.
SpinLock* NetTCP::PIMPL::socketLockFor(NET_StreamSocket* sock, eNetworkNodeType node, int hint) {
    if (sock && sock == clientSocket.load(std::memory_order_acquire)) return &clientSocketLock;
    if (node != NNT_SERVER) return nullptr;
    const int slot = resolveClientIdx(sock, hint);
    return slot >= 0 ? clients[slot].socketLock : nullptr;
}

// Drawing the sequence value and writing the frame under one lock keeps the order on the wire
// equal to the order of the numbers.
int NetTCP::PIMPL::sendDataNet(NET_StreamSocket* sock, DataNet* dn, eNetworkNodeType node, int hint) {
    SpinLock* lock = socketLockFor(sock, node, hint);
    if (lock) lock->lock();
    const int result = sendDataNet_Unsafe(sock, dn, node, hint);
    if (lock) lock->unlock();
    return result;
}

// This also discards bytes read ahead, so it suits a failed or abandoned stream, not the step from
// one good frame to the next.
void NetTCP::PIMPL::clearFrameReader(FrameReader& r) {
    if (r.payload) CMem::free(r.payload);
    std::memset(&r, 0, sizeof(r));
}

bool NetTCP::PIMPL::sideLive(eNetworkNodeType node) const {
    if (node == NNT_SERVER) return serverRunning && serverState == 1;
    return clientRunning && clientState == 1 && !leaving;
}

// Ends a frame that cannot be completed and passes code back. Since the reader's progress and
// read-ahead bytes are gone, the position within the stream is lost too.
int NetTCP::PIMPL::frameFailed(FrameReader& r, eNetworkNodeType node, int code) {
    sizes[node].rxCurrent = 0;
    clearFrameReader(r);
    {
        SpinGuard guard(rxStatsLock);
        // Only -2050, a failure within the payload, counts as bad data; an oversized frame is
        // counted with the bad headers and is not logged.
        if (code == -2050) ++stats[node].badData;
        else ++stats[node].badHeaders;
    }
    if (code != kFrameTooLarge && sideLive(node))
        return fail(code, LL_ERROR, "\n  [NetTCP %s] Error: %s (ErrCode %d).\n", nodeName(node), SDL_GetError(), code);
    return code;
}

// Two limits apply: the gap since the last byte, and the time since the first. With a stall limit
// of 1000 ms and 131072 bytes announced, the whole frame has 3000 ms. Until the header is complete
// r.size is 0, so the header gets the stall limit alone.
bool NetTCP::PIMPL::frameOverdue(const FrameReader& r, uint64_t now) const {
    const uint64_t stall = stallLimitMs();
    // A peer trickling bytes still has to finish: one more second per 64 KiB it announced.
    const uint64_t whole = stall + static_cast<uint64_t>(r.size) * 1000u / 65536u;
    return now - r.lastByteMs > stall || now - r.firstByteMs > whole;
}

// Reading ahead waits until the client is in state 1 or the server has given the socket a slot.
// Before that, no byte beyond the current frame is taken from the socket.
bool NetTCP::PIMPL::mayReadAhead(const Link& link, eNetworkNodeType node) const {
    if (!link.reader) return false;
    return node == NNT_CLIENT ? clientState.load() == 1 : link.slot >= 0;
}

// Delivers up to want bytes, often fewer, so callers loop. Bytes already buffered go first, which
// keeps the stream in order even if readAhead has since become false.
int NetTCP::PIMPL::pullBytes(NET_StreamSocket* sock, FrameReader& r, uint8_t* dst, int want, bool readAhead) {
    // A request as large as the buffer or larger skips it and is read straight into dst, saving a
    // copy.
    if (r.aheadPos >= r.aheadLen && readAhead && want < int(sizeof(r.ahead))) {
        const int n = io->read(sock, r.ahead, int(sizeof(r.ahead)));
        if (n <= 0) return n;
        r.aheadPos = 0;
        r.aheadLen = uint16_t(n);
        // A short read means the socket had nothing more at that moment.
        r.socketDrained = n < int(sizeof(r.ahead));
    }
    if (r.aheadPos < r.aheadLen) {
        const int n = std::min(want, int(r.aheadLen - r.aheadPos));
        std::memcpy(dst, r.ahead + r.aheadPos, size_t(n));
        r.aheadPos = uint16_t(r.aheadPos + n);
        return n;
    }
    const int n = io->read(sock, dst, want);
    if (n > 0) r.socketDrained = n < want;
    return n;
}

// Advances one frame as far as the available bytes allow and never waits. Returns 0 while it is
// incomplete, with progress kept in r, the frame's full length once accepted, or a negative code.
// On success dn owns the payload. dn is cleared at the start, so it must not hold one on entry.
int NetTCP::PIMPL::readFrame(NET_StreamSocket* sock, FrameReader& r, DataNet* dn, eNetworkNodeType node, int hint,
                             uint32_t maxSize, bool readAhead) {
    clearDataNet(dn);
    Tool* t = tool();
    const uint64_t now = SDL_GetTicks();
    while (r.headerGot < NetWire::kHeaderSize) {
        const int n = pullBytes(sock, r, r.header + r.headerGot, static_cast<int>(NetWire::kHeaderSize - r.headerGot),
                                readAhead);
        if (n < 0) return frameFailed(r, node, -2049);
        if (n == 0) {
            // Silence between frames is no fault; the stall limits start with a frame's first
            // byte.
            if (r.headerGot == 0) return 0;
            return frameOverdue(r, now) ? frameFailed(r, node, -2049) : 0;
        }
        if (r.headerGot == 0) r.firstByteMs = now;
        r.lastByteMs = now;
        r.headerGot += static_cast<uint32_t>(n);
        if (r.headerGot < NetWire::kHeaderSize) continue;
        // Reached once per frame, when the last header byte arrives, so the header is not
        // unscrambled twice.
        t->XOR(r.header, NetWire::kHeaderSize, NetWire::kScrambleByte);
        DataNet head;
        std::memcpy(static_cast<void*>(&head), r.header, NetWire::kHeaderSize);
        head.Payload = nullptr;
        if (!validateDataNetSize(&head)) return frameFailed(r, node, -2049);
        // Checked before allocating, so a peer cannot make this side reserve more than the caller
        // allows.
        if (head.Size > maxSize) return frameFailed(r, node, kFrameTooLarge);
        r.size = head.Size;
        if (r.size) {
            r.payload = static_cast<uint8_t*>(CMem::alloc(r.size, MM_OV8_NET));
            if (!r.payload) {
                clearFrameReader(r);
                return -15;
            }
        }
    }
    while (r.payloadGot < r.size) {
        const int n = pullBytes(sock, r, r.payload + r.payloadGot, static_cast<int>(r.size - r.payloadGot), readAhead);
        if (n < 0) return frameFailed(r, node, -2050);
        if (n == 0) return frameOverdue(r, now) ? frameFailed(r, node, -2050) : 0;
        r.lastByteMs = now;
        r.payloadGot += static_cast<uint32_t>(n);
    }

    // The frame is complete: the message takes the payload over and the reader starts afresh.
    uint8_t header[NetWire::kHeaderSize];
    std::memcpy(header, r.header, sizeof(header));
    std::memcpy(static_cast<void*>(dn), header, NetWire::kHeaderSize);
    dn->Payload = r.payload;
    // Ownership has moved to dn; left in place, the pointer would be freed again by
    // clearFrameReader.
    r.payload = nullptr;
    // The next frame starts afresh; bytes already read past this one stay.
    r.headerGot = r.size = r.payloadGot = 0;
    r.firstByteMs = r.lastByteMs = 0;
    if (dn->Size) t->XOR(dn->Payload, dn->Size, NetWire::kScrambleByte);
    SizeTrack& sz = sizes[node];
    sz.rxCurrent = dn->Size;
    raisePeak(sz.rxPeak, dn->Size);

    auto drop = [&](int code) {
        if (dn->Payload) CMem::free(dn->Payload);
        dn->Payload = nullptr;
        return code;
    };
    Link link;
    resolveLink(sock, node, hint, link);
    if (useAESCTRForDataNet(dn, sock, node, hint)) {
        if (!link.session) return drop(-26);
        // The direction is the reverse of the sending side's test: what a server receives was sent
        // from client to server.
        applyAESCTRToPayload(dn->Payload, dn->Size, *link.session, node == NNT_SERVER, dn->Aux);
    }

    const uint64_t received = dn->Hash;
    dn->Hash = 0;
    // Repeats the sender's zeroed Hash field in the local header copy, or no hash would match.
    std::memset(header + 8, 0, 8);
    uint64_t hash;
    if (dn->Size == 0) {
        hash = t->xxHash3(header, sizeof(header), dn->Aux);
    } else {
        // Streamed, so that the payload is never copied next to its header.
        void* state = t->xxHash3Init(dn->Aux);
        // Both updates together cover the same bytes, with the same seed, as the sender's single
        // pass over header and payload.
        if (!state) return drop(-15);
        const bool ok = t->xxHash3Update(state, header, sizeof(header)) == 0 &&
                        t->xxHash3Update(state, dn->Payload, dn->Size) == 0;
        hash = t->xxHash3Digest(state);
        // Released before the result is tested, so a failed update does not leak the state.
        t->xxHash3End(state);
        if (!ok) return drop(-100);
    }
    dn->Hash = hash;
    NetStats& st = stats[node];
    if (hash != received) {
        drop(0);
        {
            SpinGuard guard(rxStatsLock);
            ++st.hashMismatches;
        }
        return fail(-512, LL_ERROR, "\n  [NetTCP %s] ERROR: Hash mismatch! (ErrCode %d)\n", nodeName(node), -512);
    }
    const bool user = dn->Msg < 0x80;
    if (user) {
        if (!link.recv) return drop(-26);
        // The stream is drawn from to learn the expected value and put back on a mismatch, so a
        // refused message does not shift the numbers for those after it.
        const PCGStream before = *link.recv;
        const uint64_t expected = t->randPCG(&link.recv->state, &link.recv->inc);
        if (expected != dn->Aux) {
            *link.recv = before;
            drop(0);
            {
                SpinGuard guard(rxStatsLock);
                ++st.sequencerMismatches;
            }
            return fail(-1024, LL_ERROR, "\n  [NetTCP %s] ERROR: Sequencer mismatch! (ErrCode %d)\n", nodeName(node),
                        -1024);
        }
    }
    // Only messages that passed every check reach these totals; the refused ones have their own
    // counters.
    const uint64_t total = NetWire::kHeaderSize + dn->Size;
    {
        SpinGuard guard(rxStatsLock);
        st.rxTotalBytes += total;
        if (user) {
            ++st.rxUserMsgs;
            st.rxUserBytes += total;
        } else {
            ++st.rxSystemMsgs;
            st.rxSystemBytes += total;
        }
    }
    return static_cast<int>(total);
}

// Takes a single step and returns at once. It insists on a lasting reader, because a partial frame
// has to survive until the next call.
int NetTCP::PIMPL::receiveDataNetStep(NET_StreamSocket* sock, DataNet* dn, eNetworkNodeType node, int hint,
                                      uint32_t maxSize) {
    Link link;
    if (!dn || !sock || !resolveLink(sock, node, hint, link) || !link.reader) return receiveInvalid(dn, node);
    return readFrame(sock, *link.reader, dn, node, hint, maxSize, mayReadAhead(link, node));
}

// Frees what dn points to, so Payload must be null or come from CMem on entry.
int NetTCP::PIMPL::receiveInvalid(DataNet* dn, eNetworkNodeType node) {
    sizes[node].rxCurrent = 0;
    if (dn && dn->Payload) {
        CMem::free(dn->Payload);
        dn->Payload = nullptr;
    }
    return -26;
}

// Returns 0 only when no byte of a frame has arrived; once one has, it stays until the frame is
// complete, fails or this side stops.
int NetTCP::PIMPL::receiveDataNet_Unsafe(NET_StreamSocket* sock, DataNet* dn, eNetworkNodeType node, int hint) {
    if (!dn || !sock) return receiveInvalid(dn, node);
    Link link;
    // Stands in for a socket without a reader. Nothing is lost when it goes out of scope:
    // read-ahead is off for such a socket, and a frame once begun is finished or failed within
    // this call.
    FrameReader local{};
    resolveLink(sock, node, hint, link);
    FrameReader& r = link.reader ? *link.reader : local;
    for (;;) {
        const int result = readFrame(sock, r, dn, node, hint, NetWire::kMaxPayload, mayReadAhead(link, node));
        if (result != 0 || r.headerGot == 0) return result;
        // Part of a frame is here: wait for the rest while this side runs (a client logging in
        // does not run yet, and only the stall limit ends its wait).
        const bool running = node == NNT_SERVER ? serverRunning.load() != 0 : clientRunning || clientLoggingIn;
        // The code tells which part was cut off: -2049 for the header, -2050 for the payload.
        if (!running) return frameFailed(r, node, r.headerGot < NetWire::kHeaderSize ? -2049 : -2050);
        sched_yield();
    }
}

// The lock is held for the whole wait, so a sendDataNet on the same socket has to wait until the
// frame ends.
int NetTCP::PIMPL::receiveDataNet(NET_StreamSocket* sock, DataNet* dn, eNetworkNodeType node, int hint) {
    SpinLock* lock = socketLockFor(sock, node, hint);
    if (lock) lock->lock();
    const int result = receiveDataNet_Unsafe(sock, dn, node, hint);
    if (lock) lock->unlock();
    return result;
}

// Aux and Hash are cut to their low 32 bits for printing, so two different values can look alike
// in the trace.
void NetTCP::PIMPL::debugDN(DataNet* dn) {
    if (!dn) return;
    Log* log = defaultLog();
    if (!log) return;
    log->msg(LL_TRACE, "  [NetTCP %s] Trace: DataNet %p: - Msg: %d - Aux: %d - Size: %d - Hash: %#8x\n",
             serverRunning ? "Server" : "Client", static_cast<void*>(dn), dn->Msg, static_cast<int>(dn->Aux),
             static_cast<int>(dn->Size), static_cast<unsigned>(dn->Hash));
}

}  // namespace Orvalith
