#pragma once
// Private part of NetTCP: the whole state of the client, the server and their rings, and the
// operations the worker threads and the API share.
//
// Where the operations live:
//   DataNet.cpp      messages: size rule, copies, encryption, hashing, sending, the resumable reader
//   NetLogin.cpp     login proof, session keys, both sides of the login exchange, failConnect
//   NetClients.cpp   client table allocation, client records, searchClient, resolveClientIdx,
//                    addClient
//   NetSocket.cpp    the socket calls every file goes through, closeStreamSocket
//   NetTCPState.cpp  construction and reset of this state
//   NetTCP.cpp and the queue, server and client files: rings, threads and the public API
//
// Threads: the application thread (public calls), the server thread and the client thread. Each
// lock below guards what its comment names; locks are never nested.

#include <Orvalith/AES.h>
#include <Orvalith/Net.h>

#include "core/ObjectModel.h"
#include "core/SpinLock.h"

#include <SDL3/SDL.h>
#include <SDL3_net/SDL_net.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace Orvalith {

// Which side of a link a call works for; selects the statistics block and the session context.
enum eNetworkNodeType : int { NNT_CLIENT = 0, NNT_SERVER = 1 };

// The header is copied between DataNet and the wire byte for byte.
static_assert(std::endian::native == std::endian::little, "the wire is little-endian");

namespace NetWire {
// Every byte on the wire is XORed with this byte; both ends must use the same value.
constexpr unsigned char kScrambleByte = 0xA5;
constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kMaxPayload = 4194304;  // 4 MiB
constexpr int kRingSlots = 512;
constexpr int kMaxClients = 8;
constexpr int kMaxPendingLogins = 8;
constexpr int kClientInfoSize = 112;
constexpr uint32_t kLoginQuerySize = 24;  // NM_LOGIN: name field and proof
constexpr int kDefaultTimeOutMs = 2000;
constexpr int kDrainMs = 250;
// Session flag: user payloads of this session are encrypted.
constexpr uint32_t kSessionAES = 2;
// Challenge bit telling the client that the server encrypts sessions.
constexpr uint64_t kChallengeAESBit = 1ull << 33;
// Seeds of the session key derivation and of the two sequence streams.
constexpr uint64_t kSeedKeyC2SLow = 0x2e81f6a4, kSeedKeyC2SHigh = 0x7a0e3952;
constexpr uint64_t kSeedKeyS2CLow = 0x5d6c0b87, kSeedKeyS2CHigh = 0xe2f7093b;
constexpr uint64_t kSeedNonceC2S = 0x0c5ae947, kSeedNonceS2C = 0x8b3f6c20;
constexpr uint32_t kSequenceS2C = 0x7e6b0a59, kSequenceC2S = 0x3c91d6b2;
// Denial codes carried in NM_LOGIN_DENIED.
constexpr int kDenyInvalidName = -20, kDenyDuplicateName = -22, kDenyServerFull = -23;
constexpr int kDenyWrongPassword = -24, kDenyLoginDisabled = -25;
}  // namespace NetWire

// The socket calls of the framing and the login, replaceable so that a test or fuzz target can
// feed bytes without a network. The defaults are SDL3_net's.
struct NetSocketIO {
    int (*read)(NET_StreamSocket* sock, void* buf, int len);
    bool (*write)(NET_StreamSocket* sock, const void* buf, int len);
    int (*waitInput)(void** socks, int count, Sint32 timeoutMs);
    int (*drain)(NET_StreamSocket* sock, Sint32 timeoutMs);
    void (*destroy)(NET_StreamSocket* sock);
    NET_Address* (*peerAddress)(NET_StreamSocket* sock);
};
extern const NetSocketIO kSDLNetSocketIO;

void netLog(eLogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Zeroes key material and passwords where the compiler may not drop the stores, so that they are
// not left behind in freed or stack memory.
void wipeSecret(void* p, size_t n);

class NetTCP::PIMPL : public PIMPL_B {
public:
    // ---- Records -------------------------------------------------------------------------------

    // One message in memory; its first 24 bytes are the wire header (little-endian host).
    struct DataNet {
        uint64_t Aux;         // user messages: sequence value; system messages: per message
        uint64_t Hash;        // XXH3-64 of header (Hash zeroed) and plaintext payload, seed Aux
        uint32_t Size;        // payload bytes
        uint8_t Msg;          // eNetMessage code
        uint8_t AuxByte;      // the sender's slot on relayed data, else 0
        uint8_t reserved[2];  // 0 when built, not checked on receipt
        uint8_t* Payload;     // Size bytes (module OV8-Net), null when Size is 0; owned by the holder
    };

    // A PCG32 stream numbering the user messages of one direction.
    struct PCGStream {
        uint64_t state;
        uint64_t inc;
    };

    // Keys of one session, derived at login.
    struct SessionCryptoState {
        uint32_t flags;  // NetWire::kSessionAES = user payloads encrypted
        uint8_t ready;   // 1 once keys and nonces are derived
        uint64_t nonceC2S;
        uint64_t nonceS2C;
        aes_encrypt_schedule keyC2S;
        aes_encrypt_schedule keyS2C;
    };

    // A frame being read from one socket: a partial header or payload stays here between calls,
    // so the thread serving many sockets never waits on one of them.
    struct FrameReader {
        uint8_t header[24];  // raw bytes as they arrived (scrambled until complete)
        uint32_t headerGot;
        uint32_t size;       // payload size once the header is complete
        uint8_t* payload;    // allocated once the header is complete and size > 0
        uint32_t payloadGot;
        uint64_t firstByteMs;  // SDL_GetTicks of the frame's first byte
        uint64_t lastByteMs;   // and of the latest one
        // Bytes read from the socket past the current frame (descrambled never); a logged-in link
        // reads this much at a time so that small frames cost one socket read per batch.
        uint16_t aheadPos;
        uint16_t aheadLen;
        // The last socket read came back short: the socket had nothing more just then, so a
        // worker that has used up the read-ahead bytes need not ask it again before its next wait.
        uint8_t socketDrained;
        uint8_t ahead[4096];
    };

    // One logged-in client of the server; a free record is all zero. Records stay packed from
    // slot 0 and move down when an earlier one is removed.
    struct Client {
        NET_StreamSocket* socket;
        SpinLock* socketLock;  // one of clientSocketLocks, given at admission
        NET_Address* peer;     // a reference held until removal; may be null
        char name[16];
        NetIPAddress address;
        int32_t latency[10];  // round trips in ms
        int32_t latencyWrite;
        int32_t latencyCount;
        uint64_t lastPingMs;
        PCGStream sendStream;  // messages to this client
        PCGStream recvStream;  // mirrors this client's send stream
        SessionCryptoState session;
        FrameReader reader;    // the frame being read from this client
    };

    // A connection accepted and waiting for its login.
    struct PendingLogin {
        NET_StreamSocket* socket;
        uint64_t acceptMs;
        uint32_t challenge;
        FrameReader reader;
    };

    // One slot of the receive ring.
    struct RxSlot {
        uint64_t state;  // 0 free, 1 queued, 2 handed to the application
        uint32_t Size;
        uint8_t Msg;
        uint8_t AuxByte;
        void* Payload;
    };

    // Indices and counters of one transmit ring.
    struct TxRingState {
        uint16_t readIndex;
        uint16_t writeIndex;
        uint16_t count;
        uint16_t peakCount;
        uint64_t queuedBytes;
        uint64_t peakQueuedBytes;
    };

    // Statistics of one node type. Sent-side counters change under txStatsLock, received-side
    // counters under rxStatsLock.
    struct NetStats {
        uint32_t rxSystemMsgs, rxUserMsgs;
        uint64_t rxSystemBytes, rxUserBytes, rxTotalBytes;
        uint32_t txSystemMsgs, txUserMsgs;
        uint64_t txSystemBytes, txUserBytes, txTotalBytes;
        uint32_t queueFull;  // a transmit ring was full
        uint32_t limitCount;  // printed by info; nothing increments it
        uint32_t sendFailures;
        uint32_t badHeaders, badData;
        uint32_t hashMismatches, sequencerMismatches;
    };

    // Current and peak message sizes of one node type; peaks only ever rise (compare-exchange).
    struct SizeTrack {
        std::atomic<uint64_t> rxCurrent{0}, rxPeak{0}, txCurrent{0}, txPeak{0};
    };

    // The streams, keys, reader and lock of one link, as the framing resolves them.
    struct Link {
        PCGStream* send;
        PCGStream* recv;
        SessionCryptoState* session;
        FrameReader* reader;
        SpinLock* lock;
        int slot;  // server: the client's slot; client: -1
    };

    // ---- State, in this order ------------------------------------------------------------------

    RxSlot rxRing[NetWire::kRingSlots];
    Client* clients = nullptr;  // 8 records, allocated by init
    PendingLogin pending[NetWire::kMaxPendingLogins];
    int32_t rxQueuedPeak = 0, rxDropped = 0;
    NetStats stats[2];  // by eNetworkNodeType

    SpinLock rxRingLock;        // receive ring, its indices, byte counters and counts
    SpinLock clientsInfoLock;   // client table layout, names, addresses, latencies, ping times; cache
    SpinLock clientSocketLock;  // clientSocket and every call on it outside the client thread's flush
    SpinLock listenLock;        // listenSocket (accept, destroy)
    SpinLock txStatsLock;
    SpinLock rxStatsLock;
    SpinLock configLock;        // features, soft brake marks, simulated delay, stored password
    SpinLock clientTxLock;      // client transmit ring
    SpinLock pendingWriteLock;  // pending-write cache

    PCGStream clientSendStream;
    PCGStream clientRecvStream;
    NetIPAddress serverAddress;        // the server's local address
    NetIPAddress clientServerAddress;  // the address the client connected to
    uint16_t serverPort = 0;
    uint16_t clientServerPort = 0;
    String password;  // the password logins are checked against and the client logged in with
    uint64_t clientStartMs = 0, serverStartMs = 0;
    // Atomic: a thread whose object was deleted on it takes its own handle (endDeleted).
    std::atomic<SDL_Thread*> serverThread{nullptr};
    std::atomic<SDL_Thread*> clientThread{nullptr};
    char clientName[16];
    std::atomic<int32_t> timeOutMs{NetWire::kDefaultTimeOutMs};
    int32_t logId = -1;
    std::atomic<int32_t> clientState{0}, serverState{0};  // 0 idle, 1 running, 2 finished
    std::atomic<uint8_t> initialised{0}, serverRunning{0}, clientRunning{0}, leaving{0}, lost{0};
    uint8_t clientCount = 0;
    uint8_t pendingCount = 0;
    NET_Server* listenSocket = nullptr;
    std::atomic<NET_StreamSocket*> clientSocket{nullptr};
    SpinLock clientSocketLocks[NetWire::kMaxClients];  // handed to client records
    SpinLock serverTxLocks[NetWire::kMaxClients];      // one per server transmit ring
    DataNet clientTxRing[NetWire::kRingSlots];
    DataNet serverTxRings[NetWire::kMaxClients][NetWire::kRingSlots];
    uint16_t rxHead = 0, rxTail = 0, rxOccupied = 0, rxWaiting = 0;
    uint64_t rxQueuedBytes = 0, rxPeakQueuedBytes = 0;
    TxRingState clientTx;
    TxRingState serverTx[NetWire::kMaxClients];
    uint64_t rxHandedOutBytes = 0;
    SizeTrack sizes[2];  // by eNetworkNodeType
    uint64_t socketPendingBytes = 0, totalPendingBytes = 0;
    uint32_t softBrakeHigh = 262144, softBrakeLow = 131072;
    SessionCryptoState clientSession;
    ClientInfo* clientsInfoCache = nullptr;   // 8 records, allocated by init
    ClientInfo* clientsInfoOutput = nullptr;  // 8 records, allocated by init
    uint64_t lastPingBroadcastMs = 0;
    uint32_t features = 0;
    int32_t simDelayMs = 0;
    uint8_t clientBraking = 0;
    uint8_t serverBraking[NetWire::kMaxClients];
    std::atomic<CoreServerCallback> coreCallback{nullptr};
    std::atomic<void*> coreUserData{nullptr};

    // Implementation state beyond the records above.
    FrameReader clientReader;               // the frame being read from clientSocket
    std::atomic<uint8_t> clientLoggingIn{0};  // connectTo is running the login
    const NetSocketIO* io = &kSDLNetSocketIO;

    PIMPL();
    ~PIMPL() override;
    // Zeroes every field except those given a value above, empties every ring and reader without
    // freeing payloads (free them first: clearFrameReader for the readers), releases the write
    // batches and wipes the stored password.
    void reset();

    // ---- Messages (DataNet.cpp) ----------------------------------------------------------------

    static bool validateDataNetSize(const DataNet* dn);
    static void clearDataNet(DataNet* dn);
    // Deep copy into module OV8-Net; false (destination cleared) when memory runs out or an
    // argument is null.
    static bool copyDataNet(const DataNet* src, DataNet* dst);
    bool useAESCTRForDataNet(const DataNet* dn, NET_StreamSocket* sock, eNetworkNodeType node, int hint);
    static void applyAESCTRToPayload(uint8_t* payload, uint32_t size, const SessionCryptoState& s,
                                     bool clientToServer, uint64_t aux);
    // 24 + Size, or -26, -15, -2051.
    int sendDataNet_Unsafe(NET_StreamSocket* sock, DataNet* dn, eNetworkNodeType node, int hint);
    // Wire bytes of messages for one socket, written with one call: a flush gathers the messages
    // of a ring so that many small ones cost one socket write.
    struct WireBatch {
        uint8_t* bytes = nullptr;  // module OV8-Net, kept between batches up to kWireBatchKeep
        uint32_t length = 0, capacity = 0;
        uint32_t messages = 0, userMessages = 0;
        uint64_t userBytes = 0, systemBytes = 0;
        PCGStream* stream = nullptr;  // the send stream the batch's user messages numbered from
        PCGStream streamBefore{};
    };
    static constexpr uint32_t kWireBatchBytes = 64u << 10;  // a flush writes once this much is gathered
    static constexpr uint32_t kWireBatchKeep = 256u << 10;
    // Numbers, hashes, encrypts and scrambles the message onto the batch as sendDataNet_Unsafe
    // would send it: 24 + Size, or -26, -15.
    int appendDataNet(WireBatch& batch, NET_StreamSocket* sock, DataNet* dn, eNetworkNodeType node, int hint);
    // Writes and empties the batch: its bytes, 0 when empty, or -2051 (every message counted as a
    // send failure, the stream's numbers taken back).
    int writeWireBatch(WireBatch& batch, NET_StreamSocket* sock, eNetworkNodeType node);
    static void releaseWireBatch(WireBatch& batch);
    int sendDataNet(NET_StreamSocket* sock, DataNet* dn, eNetworkNodeType node, int hint);
    // Waits for a frame once its first byte has arrived: 0 when nothing waits, 24 + Size, or
    // -26, -15, -100, -512, -1024, -2049, -2050.
    int receiveDataNet_Unsafe(NET_StreamSocket* sock, DataNet* dn, eNetworkNodeType node, int hint);
    int receiveDataNet(NET_StreamSocket* sock, DataNet* dn, eNetworkNodeType node, int hint);
    // One pass of the socket's reader, never waiting: 0 while the frame is incomplete (the part
    // read stays in the reader), else as receiveDataNet_Unsafe. A header announcing more than
    // maxSize payload bytes fails at once with kFrameTooLarge.
    int receiveDataNetStep(NET_StreamSocket* sock, DataNet* dn, eNetworkNodeType node, int hint,
                           uint32_t maxSize = NetWire::kMaxPayload);
    static constexpr int kFrameTooLarge = -2052;
    // Frees a partly read frame and empties the reader.
    static void clearFrameReader(FrameReader& r);
    void debugDN(DataNet* dn);
    // Adds 1 to the counter block read as one big-endian 128-bit number.
    static void ctrIncrementCounter(unsigned char* counter);

    // The link a socket belongs to: client (the own socket) or server (a client record, else a
    // pending login). False when the socket belongs to no link of that node type.
    bool resolveLink(NET_StreamSocket* sock, eNetworkNodeType node, int hint, Link& out);
    // Stall limit of a frame: 1000 ms, or half the time-out when that exceeds 2001 ms.
    uint64_t stallLimitMs() const;
    // The lock sendDataNet and receiveDataNet take for a socket, or null.
    SpinLock* socketLockFor(NET_StreamSocket* sock, eNetworkNodeType node, int hint);
    // Whether that side's failures are worth an error line (it runs and has not begun to leave).
    bool sideLive(eNetworkNodeType node) const;
    // Continues the reader's frame with what the socket holds; see receiveDataNetStep.
    int readFrame(NET_StreamSocket* sock, FrameReader& r, DataNet* dn, eNetworkNodeType node, int hint,
                  uint32_t maxSize, bool readAhead);
    // Up to want bytes for the reader: first those it read ahead, then the socket's (filling the
    // read-ahead store when allowed and want is small). As io->read: 0 when none, negative on failure.
    int pullBytes(NET_StreamSocket* sock, FrameReader& r, uint8_t* dst, int want, bool readAhead);
    // Whether the reader holds no read-ahead bytes and its socket had no more at the last read.
    static bool readerDrained(const FrameReader& r) { return r.aheadPos >= r.aheadLen && r.socketDrained; }
    // Whether a link may read past its current frame: only logged-in links, whose reader lives as
    // long as their socket (a login reads exactly what it needs).
    bool mayReadAhead(const Link& link, eNetworkNodeType node) const;
    // Ends a frame that cannot complete: counts it, logs while the side is live, returns code.
    int frameFailed(FrameReader& r, eNetworkNodeType node, int code);
    // No byte for the stall limit, or not complete within the stall limit plus 1 s per 64 KiB.
    bool frameOverdue(const FrameReader& r, uint64_t now) const;
    int receiveInvalid(DataNet* dn, eNetworkNodeType node);

    // ---- Login (NetLogin.cpp) ------------------------------------------------------------------

    static uint64_t buildLoginProof(const String& password, uint32_t challenge, const char* name);
    static void initSessionCrypto(SessionCryptoState& s, uint32_t flags, const String& password,
                                  uint32_t challenge, uint32_t serverRandom, const char* name);
    // Seeds the two streams of a link from the server random.
    static void seedSequenceStreams(PCGStream& serverToClient, PCGStream& clientToServer, uint32_t serverRandom);
    // Client side on the connected clientSocket, T counted from connectedMs: 0 (name, password,
    // session and streams stored), or -100 or the server's denial code through failConnect.
    int clientLogin(const char* name, const String& pw, uint64_t connectedMs);
    // The error exit of connecting: logs the message (cut to 127 characters) with the code,
    // closes the client socket under its lock without draining, returns the code.
    int failConnect(const char* message, int code);
    // Server side: takes an accepted socket (denied, closed or added to the pending table).
    void acceptLogin(NET_StreamSocket* sock);
    // Server side: one pass over the pending logins, in table order.
    void servePendingLogins();
    // Closes and forgets every pending login.
    void dropPendingLogins();
    int runClientLogin(const char* name, const String& pw, uint64_t connectedMs);
    // Polls the client socket in 10 ms steps for one frame until T has passed since sinceMs.
    int awaitLoginFrame(uint64_t sinceMs, DataNet& dn, const char* receiveFailed, const char* timedOut);
    int failDenied(const DataNet& dn);
    // Sends the denial, then closes after draining.
    void denyLogin(NET_StreamSocket* sock, int code);
    // Forgets entry index (freeing its partial frame); later entries move down in order.
    void dropPending(int index);
    // Checks a received login query and admits, denies or rolls back.
    void admitLogin(int index, const DataNet& login);

    // ---- Client table (NetClients.cpp) ---------------------------------------------------------

    // Allocates the client table and both clients-info arrays, all zero; false (nothing kept) when
    // memory runs out.
    bool allocateTables();
    void releaseTables();
    int searchClient(NET_StreamSocket* sock) const;
    int searchClient(const char* name) const;
    int resolveClientIdx(NET_StreamSocket* sock, int hint) const;
    // 0, -20, -22, -23, -100.
    int addClient(NET_StreamSocket* sock, const char* name);

    // ---- Sockets (NetSocket.cpp) ---------------------------------------------------------------

    // Under the lock when given: drains for up to drainMs, destroys, sets sock to null.
    void closeStreamSocket(NET_StreamSocket*& sock, SpinLock* lock, int drainMs);

    // ---- Queues, server, client (the queue, server and client files) ---------------------------

    int enqueueServerOutbound(int slot, const DataNet* dn);
    void removeClient(int slot, bool silent);
    // Queues a copy to every client in use (target -1) or one slot, except one slot.
    void dataDispatcher(DataNet* dn, int exceptSlot, int targetSlot);

    static bool extractIPAddressFromAddress(NET_Address* address, NetIPAddress& out);
    // Transmit rings (NetQueue.cpp). Enqueueing copies the message: 0, -26, -30 full, -15.
    static constexpr uint64_t kServerRingByteLimit = 32ull << 20;  // queued payload per server ring
    static constexpr uint64_t kRxRingByteLimit = 64ull << 20;      // queued and handed-out payload
    // A worker reads up to this many frames from one socket per pass, stopping once this many
    // bytes came in: at most what a pass can queue for the other clients' rings, well inside
    // their byte limit.
    static constexpr int kFramesPerPass = 32;
    static constexpr uint32_t kBytesPerPass = 64u << 10;
    int enqueueClientOutbound(const DataNet* dn);
    uint64_t getClientOutboundQueuedBytes();
    // Refreshes the pending-write cache; returns the bytes waiting in the socket's own queue.
    uint64_t updateClientPendingWritesCache();
    void clearClientOutboundQueue();
    void clearServerOutboundQueue(int slot);
    // Send queued messages under the soft brake; the client's returns the socket-pending bytes.
    uint64_t flushClientOutbound();
    void flushServerOutbound(int slot);
    // Sends a transmit ring's messages through batch, written whenever it holds kWireBatchBytes
    // and at the end, under the soft brake (the batch's unwritten bytes count as pending).
    // The number of messages taken from the ring.
    int flushRing(NET_StreamSocket* sock, DataNet* ring, TxRingState& st, SpinLock& lock, uint8_t& braking,
                  eNetworkNodeType node, int hint, WireBatch& batch, const std::atomic<uint8_t>& running);
    // A worker that moved a message within this long keeps looking (waits of 0 ms) instead of
    // sleeping until the next one wakes it: the answer to what it just sent usually comes sooner
    // than a sleeping thread is woken.
    static constexpr uint64_t kKeepLookingNs = 50000;
    uint64_t clientActiveNs = 0;  // the client thread's last message moved (SDL_GetTicksNS)
    uint64_t serverActiveNs = 0;  // the server thread's
    WireBatch clientBatch;  // the client thread's
    WireBatch serverBatch;  // the server thread's
    // True when a user message must wait: the socket's pending count is long (negative: the
    // socket failed); braking starts at high and lasts until the count is down to low.
    static bool brakeHolds(int pending, uint8_t& braking, uint32_t high, uint32_t low);
    void countQueueFull(eNetworkNodeType node);
    // Moves the rings of the slots after slot down one place (the caller holds clientsInfoLock).
    void shiftServerRingsDown(int slot);
    // Receive ring; the caller holds rxRingLock. The slot stored, or -1 when the ring is full.
    int enqueueRXSlot(uint8_t msg, uint8_t auxByte, uint32_t size, void* payload);
    void advanceClientRxQueueHead();
    // The queued slot that arrived first, or -1.
    int oldestWaitingRxSlot() const;
    // Takes that slot off the waiting order and its bytes off the queued total (the caller hands
    // it out next).
    void popOldestWaitingRxSlot();
    // Frees a slot (its payload already released or handed over) and moves the head on.
    void releaseRxSlot(int slot);
    // Frees every payload of every ring; the number of receive slots in use, and of those the
    // ones handed to the application.
    int freeAllQueues(int& handedOut);
    // Queued slots in arrival order, rxWaiting of them from rxWaitFirst (modulo the ring): a slot
    // freed behind a held one is reused by a later message, so ring order is not arrival order.
    // Queued slots only ever leave from the front, so the application finds the next one at once.
    uint16_t rxWaitOrder[NetWire::kRingSlots];
    uint16_t rxWaitFirst = 0;
    // rxWaiting as the application may read it without rxRingLock (written under the lock).
    std::atomic<uint32_t> rxWaitingHint{0};

    // Addresses (NetTCP.cpp, on the parsing of NetAddress.h).
    static String formatIPAddress(const NetIPAddress& a);
    static NetIPAddress getBestLocalAddress();

    // Configuration read and written under configLock.
    void setPassword(const String& pw);  // wipes the old one
    String copyPassword();
    int32_t readSimDelay();

    // Object (NetTCP.cpp).
    // Clears the running flag, waits up to 3 x the simulated delay + 999 ms for the thread to
    // finish, then joins it.
    void stopThread(std::atomic<uint8_t>& running, std::atomic<int32_t>& state, std::atomic<SDL_Thread*>& thread,
                    const char* which);
    void closeLeftoverSockets();
    // What close does from stopping the threads to NET_Quit; the object's log and the reset are
    // the caller's.
    void shutDown();
    NetStats copyStats(eNetworkNodeType node);
    void dumpTraffic(Log* log, const NetStats& s, bool rx, uint64_t uptimeMs);
    void dumpClient(Log* log);
    void dumpServer(Log* log);

    // The object whose server or client thread this is (null on every other thread): a close
    // there would wait for the very thread that asks (NetTCP.cpp).
    static thread_local const PIMPL* ownThread;
    static thread_local eNetworkNodeType ownSide;  // which of the object's threads that is

    // Who ends this state, taken once: a close on the application thread (close, Main::Terminate)
    // or the object's own thread after a delete there. The other one leaves the work to it and
    // touches nothing it frees.
    enum eEnder : uint8_t { END_NONE = 0, END_CLOSE = 1, END_OWN_THREAD = 2 };
    std::atomic<uint8_t> endTakenBy{END_NONE};
    bool takeEnd(eEnder by);
    // The public object was deleted on its own thread while a close held the end: that close frees
    // this state once it is done.
    std::atomic<uint8_t> orphaned{0};
    // A close holding the end: close's work, then this state is freed when it was orphaned. 0.
    int closeTaken();

    // A public object deleted on one of its own threads (by application code the thread runs)
    // leaves this state to that thread, which is still inside it: the side it was deleted on, -1
    // while the state has its object.
    std::atomic<int8_t> deletedOn{-1};
    // On that thread, in the destructor. With the end taken there, the loop ends once the
    // application code returns (true); with a close under way, the close ends it (false).
    bool leaveToOwnThread();
    // On that thread, once its loop has ended: stops the other thread, frees everything as close
    // does and this state, and leaves its own thread (own is its handle) and the object's log to
    // the application thread, which joins and closes them in the next init or Main::Terminate.
    void endDeleted(std::atomic<SDL_Thread*>& own);

    // Server (NetServer.cpp).
    static int NetTCPServerT(void* arg);
    void serverLoop();
    // The callback's verdict on one NM_DATA_VALIDATE; an exception it throws is logged and
    // refuses the message.
    int callCoreCallback(CoreServerCallback callback, DataNet& dn, void* userData);
    // Handles one message of the client in slot k; true when that client was removed.
    bool handleClientMessage(int k, DataNet& dn);
    // Reads and handles the frames slot s already has in; true when the slot was removed.
    bool serveClientFrames(int s);
    void pingClients();
    void killServer();
    static int32_t getClientLastLatency(const Client& c);
    static int32_t getClientLatencyAverage(const Client& c);
    static void fillClientInfo(ClientInfo& out, const Client& c, uint8_t slot);
    String bindHost;  // empty: servers listen on every interface (tests set "127.0.0.1")
    // The server thread's last look at the listening socket, and whether it took a connection.
    uint64_t lastAcceptNs = 0;
    bool acceptedLast = false;
    // Starts a worker thread; replaceable so that a test can see one refused. Null on failure,
    // with the SDL error set.
    static SDL_Thread* startSDLThread(SDL_ThreadFunction fn, const char* name, void* data);
    SDL_Thread* (*startThread)(SDL_ThreadFunction fn, const char* name, void* data) = &startSDLThread;
    // The machine's address for the banners and getIP; replaceable so that a test can see a
    // machine without a usable one.
    NetIPAddress (*localAddress)() = &getBestLocalAddress;

    // Client (NetClient.cpp).
    static bool isLocalhostName(const String& name);
    static int NetTCPClientT(void* arg);
    void clientLoop();
    void clientConnectionEnded(const char* format, int code);
    // Stores a received message in the receive ring; false when the loop must end (shutdown).
    bool storeReceived(DataNet& dn);
    void killClient();
    int enqueueClientCommand(uint8_t msg, bool leavingAfter);
    int enqueueClientOutboundAndWake(const DataNet* dn);
    void openDoorbell();
    void closeDoorbell();
    // Whether the datagram went out.
    bool ringDoorbell();
    // Reads up to most of the datagrams waiting; how many.
    int drainDoorbell(int most);
    // The client thread is about to wait, or waits: the next message queued rings the doorbell.
    std::atomic<uint8_t> clientIdle{0};
    // Doorbell datagrams sent (counted just before) and, by the client thread, read.
    std::atomic<uint32_t> bellsRung{0};
    uint32_t bellsDrained = 0;
    SpinLock doorbellLock;  // the doorbell's sending side
    NET_DatagramSocket* doorbellRx = nullptr;
    NET_DatagramSocket* doorbellTx = nullptr;
    NET_Address* doorbellAddress = nullptr;
    uint16_t doorbellPort = 0;
};

static_assert(sizeof(NetTCP::PIMPL::DataNet) == 32, "DataNet is the 24-byte header and a pointer");
static_assert(offsetof(NetTCP::PIMPL::DataNet, Hash) == 8 && offsetof(NetTCP::PIMPL::DataNet, Size) == 16 &&
                  offsetof(NetTCP::PIMPL::DataNet, Msg) == 20 && offsetof(NetTCP::PIMPL::DataNet, AuxByte) == 21 &&
                  offsetof(NetTCP::PIMPL::DataNet, Payload) == 24,
              "DataNet header layout");

}  // namespace Orvalith
