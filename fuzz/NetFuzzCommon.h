#pragma once
// What NetFuzz and its seed writer agree on: the input layout, the fixed keys and login values,
// and a socket that serves bytes from memory.
//
// Input: byte 0 selects the target (low two bits) and, for the server login, whether the server
// encrypts sessions (bit 2); byte 1 caps the bytes one read returns (0: no cap); the rest is what
// the peer sends.
//   0  the resumable reader of a logged-in client on the server, encryption off
//   1  the same with encryption on
//   2  the client side of the login, then the frames that follow it
//   3  the server side of the login (its challenge set to kChallenge), then the frames the new
//      client sends (its user messages fail the sequence check: the server's random is not fixed)

#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include "net/NetTCPPrivate.h"

#include <cstddef>
#include <cstdint>

namespace NetFuzz {

using Net = Orvalith::NetTCP::PIMPL;

constexpr const char* kPassword = "fuzz-pw";
constexpr const char* kName = "bob";
constexpr uint32_t kChallenge = 0x12345678;
constexpr uint32_t kServerRandom = 0x9abcdef0;

// Bytes served to the kit as if they came from a socket; everything the kit writes is dropped.
struct MemorySocket {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    size_t cap = 0;           // at most this many bytes per read (0: no cap)
    bool closeAtEnd = false;  // at the end a read fails (-1) instead of finding nothing (0)
};

inline MemorySocket* current = nullptr;

inline int memRead(NET_StreamSocket*, void* buf, int len) {
    MemorySocket& m = *current;
    if (m.pos >= m.size) return m.closeAtEnd ? -1 : 0;
    size_t n = m.size - m.pos;
    if (n > static_cast<size_t>(len)) n = static_cast<size_t>(len);
    if (m.cap && n > m.cap) n = m.cap;
    __builtin_memcpy(buf, m.data + m.pos, n);
    m.pos += n;
    return static_cast<int>(n);
}
inline bool memWrite(NET_StreamSocket*, const void*, int) { return true; }
inline int memWait(void**, int, Sint32) { return current->pos < current->size ? 1 : -1; }
inline int memDrain(NET_StreamSocket*, Sint32) { return 0; }
inline void memDestroy(NET_StreamSocket*) {}
inline NET_Address* memAddress(NET_StreamSocket*) { return nullptr; }

inline const Orvalith::NetSocketIO kMemoryIO = {memRead, memWrite, memWait, memDrain, memDestroy, memAddress};

inline NET_StreamSocket* memorySocket() { return reinterpret_cast<NET_StreamSocket*>(&current); }

}  // namespace NetFuzz
