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
    // refuses it.
    typedef int (*CoreServerCallback)(void* payload, int size, void* userData);

    // Closed: no socket or thread is started.
    NetTCP();
    // Closes a service the application initialised but did not close, with a warning.
    ~NetTCP();
    int info(int arg) override;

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
