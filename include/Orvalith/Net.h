#pragma once
// NetTCP: a TCP client and server with the kit's framed protocol.
//
// What the protocol protects: every message carries an unkeyed 64-bit hash of its plaintext and a
// per-direction sequence value, and user payloads may be encrypted with keys derived at login.
// This hides traffic from casual view and detects accidents (corruption, lost or repeated
// messages); it protects against no attacker. The hash can be recomputed by anyone, one observed
// login allows an offline search for the password, challenge and random values are not
// cryptographic, and 32-bit sequence values repeat by chance after some tens of thousands of
// messages, reusing keystream.

#include <Orvalith/Log.h>
#include <Orvalith/Object.h>

#include <cstddef>
#include <cstdint>

namespace Orvalith {

// Feature bits of a NetTCP object (NetTCP::setFeatures).
enum eNetTCPFeature : unsigned int {
    NTF_DISABLE_LOGIN = 1,  // the server refuses every login (denial -25)
    NTF_AES_CRYPT = 2       // sessions opened while set encrypt user payloads
};

// Message codes. Below 0x80 user messages (numbered, optionally encrypted), 0x80 and above system
// messages. NetTCP::receiveData returns them.
enum eNetMessage : unsigned char {
    NM_DATA = 0x40,           // another client's data, relayed by the server
    NM_DATA_VALIDATE = 0x41,  // data the server's core callback checks before relaying
    NM_DATA_ACCEPTED = 0x42,  // own data returned: accepted
    NM_DATA_REJECTED = 0x43,  // own data returned: refused, not relayed
    NM_DATA_RAW = 0x44,       // data relayed without the core callback
    NM_LOGIN = 0x81,
    NM_LOGIN_DENIED = 0x82,
    NM_LOGIN_ACCEPTED = 0x83,
    NM_CLIENT_JOINED = 0x84,  // payload: the new client's name with its zero
    NM_CLIENT_LEFT = 0x85,    // payload: the leaving client's name with its zero
    NM_SHUTDOWN = 0x86,
    NM_INFO = 0x87,           // clients-info request and reply (ClientInfo records)
    NM_PING = 0x88,
    NM_CHALLENGE = 0x89,
    NM_INVALID = 0xC0         // never sent; the answer to an invalid receiveData call
};

// Threads: every call is made on the application thread (the one that made the kit). The one
// exception is the delete of an object from its own server callback (see ~NetTCP); close there
// returns -32.
class ORV_API NetTCP final : public Base {
public:
    class PIMPL;

    // An address as the kit records it (84 bytes, byte-aligned, the same on the wire).
    struct NetIPAddress {
        uint8_t family;      // 4 IPv4, 6 IPv6, 0 no address
        uint8_t padding[3];  // 0
        uint8_t addr[16];    // network byte order; IPv4 uses the first 4 bytes
        char text[64];       // text form, zero-terminated, cut before any '%'
    };

    // One logged-in client (112 bytes): the records of a clients-info reply and getClientsInfo.
    struct ClientInfo {
        char name[16];         // zero-terminated
        uint8_t slot;          // slot on the server, 0 to 7
        NetIPAddress address;  // as the server sees the client's socket (offset 17, unaligned)
        uint8_t padding[3];    // 0
        int32_t lastLatency;   // last ping round trip in ms, 0 before the first echo
        int32_t avgLatency;    // integer mean of up to the last 10 round trips in ms
    };

    // Called on the server thread with each message to validate: 0 accepts it, any other value
    // refuses it. An exception it throws is caught there: the message is refused, with an error
    // line, and the server goes on.
    typedef int (*CoreServerCallback)(void* payload, int size, void* userData);

    // Closed: no socket or thread is started.
    NetTCP();
    // Closes a service left initialised, with a warning; Main::Terminate does so for every one.
    // Deleted on its own thread (from its server callback, say), the object cannot close there:
    // it ends once that call returns, its thread stopping the other one, telling the clients as
    // close does and freeing what it holds; Main::Terminate waits until it has. The end is taken
    // once: a close() or Main::Terminate already closing the object when the delete comes
    // completes as a close does (close returns 0) and frees what the object held after it. Nothing
    // may use the object after the delete, on any thread.
    ~NetTCP();

    // ---- Start and end (application thread) ----------------------------------------------------

    // Starts SDL3_net and allocates the tables; the object's own log "NetTCP_VEZ_log" gets mode.
    // That log holds only the banner a file mode writes (to NetTCP.log): every line of every
    // NetTCP object goes to the default log. Log names are unique, so an init while another
    // initialised object holds the name logs "[LogMgr] Warning: couldn't create new log
    // 'NetTCP_VEZ_log' as its name is already in use." and the object runs without a log of its
    // own, missing nothing; close() frees the name.
    // 0; -2 already initialised; -2048 SDL3_net failed; -15 out of memory.
    int init(eLogMode mode);
    // Stops the server and the client (each waits up to 3 x the simulated delay + 999 ms, then
    // joins), frees every queued message (payloads still held become invalid) and returns to the
    // closed state, every setting (features, soft brake, time-out, simulated delay, callback) back
    // to its default. 0; -1 not initialised (also once Main::Terminate has closed it: at once); -32
    // called on the object's own thread (from its server callback): nothing is closed.
    // A client that has not left (queryKillClient) is cut off: its server, still running, logs an
    // error with SDL3_net's reason ("[NetTCP Server] Error: End of stream (ErrCode -2049).") and
    // "Warning: lost connection to client '<name>'.". A client whose link has ended (NM_SHUTDOWN)
    // still needs close().
    int close();

    // ---- Server --------------------------------------------------------------------------------

    // Listens on every interface at port and serves up to 8 logged-in clients on the thread
    // "NetTCPServer". With dedicated set, returns only once the server has stopped. The password
    // (at most 64 bytes) is what clients must prove. 0; -1 not initialised; -12 a server already
    // ran on this object (until close); -14 port below 1024; -26 password too long; -4097 the
    // port cannot be listened on; -31 the thread did not start.
    // Any logged-in client may stop the server with NM_SHUTDOWN (queryKillServer): by design.
    int createServer(uint16_t port, const String& password, int dedicated = 0);
    // The callback checks each NM_DATA_VALIDATE on the server thread before it is relayed (0 keeps
    // it, else it returns to the sender as NM_DATA_REJECTED); with a callback set, NM_DATA_RAW also
    // returns to its sender as NM_DATA_ACCEPTED. Null relays everything. A callback that throws
    // refuses that message (NM_DATA_REJECTED, and the error line "[NetTCP Server] Error: the core
    // callback threw an exception (...); the message is rejected."); the next is asked as usual.
    // The callback may delete this object (see ~NetTCP), not close it. 0; -1 not initialised.
    int setCoreServerCallback(CoreServerCallback callback, void* userData);
    // True while initialised and the server runs.
    bool isServer();

    // ---- Client --------------------------------------------------------------------------------

    // Resolves host, connects (calling Main::update while the connection is pending; Escape
    // aborts), logs in as name and starts the thread "NetTCPClient". 0; -1 not initialised; -13 a
    // client already ran on this object (until close); -14 port below 1024; -26 empty host or
    // name, or password over 64 bytes; -20 name over 15 characters; -4096 resolution failed;
    // -4097 no socket; -4 connection refused or timed out; -3 aborted; -100 login failed; -20,
    // -22, -23, -24, -25 the server's denial; -31 the thread did not start.
    int connectTo(const String& host, uint16_t port, const String& name, const String& password);
    // True while initialised and the client runs.
    bool isClient();
    // The client's own name. 0; -11 no running client.
    int getClientName(String& out);
    // Queues a copy of size bytes for the server (NM_DATA_VALIDATE when validate is not 0, else
    // NM_DATA_RAW). 0; -11 no running client; -16 no data or size 0 or below; -26 more than
    // 4194304 bytes; -30 transmit ring full; -15 out of memory.
    int sendData(void* data, int size, uint8_t validate = 0);
    // Takes the oldest received message: returns its code (0 when none) with payload, size and
    // the sender's slot (auxByte may be null). Payloads of user codes, NM_CLIENT_JOINED and
    // NM_CLIENT_LEFT must be released with freeData; messages without payload need nothing.
    // After a lost connection NM_SHUTDOWN is returned once. NM_INVALID when not initialised or
    // data or size is null (nothing touched).
    int receiveData(void** data, unsigned int* size, uint8_t* auxByte = nullptr);
    // Releases a payload receiveData handed out and sets data to null. 0; -26 null or not such a
    // payload.
    int freeData(void*& data);
    // A running client asks the server to stop (and leaves); a server-only object stops its
    // server. 0 (also when neither runs); -30 transmit ring full.
    int queryKillServer();
    // The client leaves. 0; -30 transmit ring full; -11 no running client.
    int queryKillClient();
    // Asks the server for the client list (getClientsInfo). 0; -30 transmit ring full; -11 no
    // running client.
    int queryClientsInfo();
    // Bytes queued and waiting in the socket, at most 2147483647; -11 no running client.
    int getPendingWrites();

    // ---- Settings and state --------------------------------------------------------------------

    // Address of the running server, else of the server the client connected to; else all zero.
    NetIPAddress getIP();
    // Sets or clears eNetTCPFeature bits (read when a connection is accepted or logs in). True.
    // None by default.
    bool setFeatures(unsigned int bits, bool on);
    // The feature bits set.
    unsigned int getFeatures();
    // User data waits while the socket's own queue holds high bytes or more, until it is down to
    // low, on the client's socket and on each of the server's. 262144 and 131072 by default.
    // 0; -26 unless 1 <= low <= high.
    int setTXSoftBrake(unsigned int high, unsigned int low);
    // Writes the marks. 0; -26 a null pointer.
    int getTXSoftBrake(unsigned int* high, unsigned int* low);
    // Server: its logged-in clients; client: the last list the server sent. *out points to an
    // array the object owns until the next call or close (null when there are none). Number of
    // records; -1 not initialised; -26 null out.
    int getClientsInfo(ClientInfo** out);
    // Network time-out in ms (at least 500; 2000 by default): resolution, connection, login waits,
    // stall limit. 0.
    int setTimeOut(int ms);
    // Slows every pass of the client thread by ms (0 to 2500, clamped). 0.
    int setSimDelay(int ms, int unused = 0);
    // Dumps state and statistics to the default log: 1 when initialised, else 0.
    int info(int arg) override;

    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

static_assert(sizeof(NetTCP::NetIPAddress) == 84, "NetIPAddress is an 84-byte wire record");
static_assert(offsetof(NetTCP::NetIPAddress, addr) == 4 && offsetof(NetTCP::NetIPAddress, text) == 20,
              "NetIPAddress layout");
static_assert(sizeof(NetTCP::ClientInfo) == 112, "ClientInfo is a 112-byte wire record");
static_assert(offsetof(NetTCP::ClientInfo, slot) == 16 && offsetof(NetTCP::ClientInfo, address) == 17 &&
                  offsetof(NetTCP::ClientInfo, lastLatency) == 104 &&
                  offsetof(NetTCP::ClientInfo, avgLatency) == 108,
              "ClientInfo layout");

}  // namespace Orvalith
