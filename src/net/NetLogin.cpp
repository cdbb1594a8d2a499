// The login: proof, session keys and sequence streams, and both sides of the exchange.

#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include "net/NetTCPPrivate.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Orvalith {

namespace {

// Runs the login handshake on both ends of a connection. The server sends a random challenge, the
// client answers with its name and a proof hashed from name, password and challenge, and the
// server either denies or accepts with a second random and the session flags. From these values
// each end derives the same keys, nonces and sequence streams, so none of them travel over the
// wire. Connections wait in the dense pending array until servePendingLogins has admitted, refused
// or timed them out. Hash layouts, truncation lengths and stream order must stay identical on both
// ends.
Tool* tool() { return Main::Instance()->ITool(); }

// Writes the lowest byte first whatever the host's byte order, so both ends hash and send the same
// bytes: 0x11223344 becomes 44 33 22 11.
void storeLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void storeLE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t loadLE64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Null for an unlisted code tells failDenied to print the number instead.
const char* denialText(int code) {
    switch (code) {
        case NetWire::kDenyInvalidName: return "access denied (invalid client name)";
        case NetWire::kDenyDuplicateName: return "access denied (duplicated client name)";
        case NetWire::kDenyServerFull: return "access denied (server can not add more clients)";
        case NetWire::kDenyWrongPassword: return "access denied (wrong password)";
        case NetWire::kDenyLoginDisabled: return "access denied (server does not allow login)";
        default: return nullptr;
    }
}

}  // namespace

// The volatile pointer keeps the compiler from dropping these writes as dead stores to a buffer
// that is about to go away.
void wipeSecret(void* p, size_t n) {
    volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) b[i] = 0;
}

// Two chained hashes: the password field, seeded with the challenge, gives the seed for hashing
// the 16 name bytes. The input holds the name in bytes 0 to 15 and the password from 16 on. Only
// the first 64 password bytes count, so two passwords that differ from the 65th byte on give the
// same proof.
uint64_t NetTCP::PIMPL::buildLoginProof(const String& password, uint32_t challenge, const char* name) {
    Tool* t = tool();
    uint8_t input[81] = {0};
    if (name && *name) t->szCopy(reinterpret_cast<char*>(input), name, 16);
    std::memcpy(input + 16, password.data(), std::min<size_t>(password.size(), 64));
    const uint64_t inner = t->xxHash3(input + 16, 65, challenge);
    const uint64_t proof = t->xxHash3(input, 16, inner);
    wipeSecret(input, sizeof(input));
    return proof;
}

// Without the AES flag the state holds only the flags and ready stays 0. Otherwise one 92-byte
// block feeds every hash: password in 0 to 63, zeros in 64 to 67, challenge at 68, server random
// at 72 and name in 76 to 91. Each direction gets its own key and nonce because the seeds differ,
// not the block.
void NetTCP::PIMPL::initSessionCrypto(SessionCryptoState& s, uint32_t flags, const String& password,
                                      uint32_t challenge, uint32_t serverRandom, const char* name) {
    std::memset(&s, 0, sizeof(s));
    s.flags = flags;
    if (!(flags & NetWire::kSessionAES)) return;
    Tool* t = tool();
    uint8_t block[92] = {0};
    std::memcpy(block, password.data(), std::min<size_t>(password.size(), 64));
    storeLE32(block + 68, challenge);
    storeLE32(block + 72, serverRandom);
    if (name && *name) t->szCopy(reinterpret_cast<char*>(block + 76), name, 16);
    uint8_t key[16];
    // One hash yields 8 bytes, so a 16-byte key takes two, low half first. The buffer is reused
    // for the other direction once the first key has been expanded into its schedule.
    storeLE64(key, t->xxHash3(block, sizeof(block), NetWire::kSeedKeyC2SLow));
    storeLE64(key + 8, t->xxHash3(block, sizeof(block), NetWire::kSeedKeyC2SHigh));
    aes_encrypt_key128(key, &s.keyC2S);
    storeLE64(key, t->xxHash3(block, sizeof(block), NetWire::kSeedKeyS2CLow));
    storeLE64(key + 8, t->xxHash3(block, sizeof(block), NetWire::kSeedKeyS2CHigh));
    aes_encrypt_key128(key, &s.keyS2C);
    s.nonceC2S = t->xxHash3(block, sizeof(block), NetWire::kSeedNonceC2S);
    s.nonceS2C = t->xxHash3(block, sizeof(block), NetWire::kSeedNonceS2C);
    s.ready = 1;
    wipeSecret(key, sizeof(key));
    wipeSecret(block, sizeof(block));
}

// The parameters are named by direction, not by role: the client passes its receive stream first,
// the server its send stream. Swapping them on one end would leave the two ends drawing from
// different streams.
void NetTCP::PIMPL::seedSequenceStreams(PCGStream& serverToClient, PCGStream& clientToServer, uint32_t serverRandom) {
    Tool* t = tool();
    const uint64_t s2c = serverRandom ^ NetWire::kSequenceS2C;
    const uint64_t c2s = serverRandom ^ NetWire::kSequenceC2S;
    serverToClient = PCGStream{0, 0};
    t->randSeedPCG(s2c, s2c, &serverToClient.state, &serverToClient.inc);
    clientToServer = PCGStream{0, 0};
    t->randSeedPCG(c2s, c2s, &clientToServer.state, &clientToServer.inc);
}

// ---- Client side ---------------------------------------------------------------------------------

int NetTCP::PIMPL::failConnect(const char* message, int code) {
    char text[128];
    std::snprintf(text, sizeof(text), "%s", message ? message : "");
    netLog(LL_ERROR, "\n  [NetTCP Client] Error: %s (ErrCode %d).\n", text, code);
    {
        SpinGuard guard(clientSocketLock);
        // The exchange takes the pointer out of clientSocket in one step, so this path destroys a
        // socket only once, even if called again.
        if (NET_StreamSocket* sock = clientSocket.exchange(nullptr)) io->destroy(sock);
        clearFrameReader(clientReader);
    }
    return code;
}

// Polls in rounds of 10 ms until timeOutMs has passed since sinceMs. The socket is read afresh
// each round, so a connection closed meanwhile ends the wait. A positive result leaves the payload
// for the caller to free; the failures go through failConnect, so the socket is already gone when
// a negative code comes back.
int NetTCP::PIMPL::awaitLoginFrame(uint64_t sinceMs, DataNet& dn, const char* receiveFailed, const char* timedOut) {
    const uint64_t limit = static_cast<uint64_t>(timeOutMs.load());
    while (SDL_GetTicks() - sinceMs < limit) {
        NET_StreamSocket* sock;
        {
            SpinGuard guard(clientSocketLock);
            sock = clientSocket.load();
        }
        if (!sock) return failConnect("connection lost during login", -100);
        void* set[1] = {sock};
        const int ready = io->waitInput(set, 1, 10);
        if (ready < 0) return failConnect("connection lost during login", -100);
        if (ready == 0) continue;
        const int result = receiveDataNet(sock, &dn, NNT_CLIENT, -1);
        if (result <= 0) return failConnect(receiveFailed, -100);
        return result;
    }
    return failConnect(timedOut, -100);
}

int NetTCP::PIMPL::failDenied(const DataNet& dn) {
    // Undoes the widening in denyLogin: -100 travels as 0xFFFFFFFFFFFFFF9C, and its low 32 bits
    // read as signed give -100 again.
    const int code = static_cast<int32_t>(static_cast<uint32_t>(dn.Aux));
    if (const char* text = denialText(code)) return failConnect(text, code);
    char text[64];
    std::snprintf(text, sizeof(text), "login failed. Error code: %d", code);
    return failConnect(text, code);
}

// Wraps the exchange so that the flag is cleared on every return path of runClientLogin.
int NetTCP::PIMPL::clientLogin(const char* name, const String& pw, uint64_t connectedMs) {
    // Until the client thread runs, only the stall limit ends a partly received frame.
    clientLoggingIn = 1;
    const int result = runClientLogin(name, pw, connectedMs);
    clientLoggingIn = 0;
    return result;
}

int NetTCP::PIMPL::runClientLogin(const char* name, const String& pw, uint64_t connectedMs) {
    DataNet dn{};
    int r = awaitLoginFrame(connectedMs, dn, "could not receive the login challenge from the server",
                            "login challenge timeout");
    if (r < 0) return r;
    // A server refusing every login answers with the denial in place of the challenge.
    if (dn.Msg == NM_LOGIN_DENIED) return failDenied(dn);
    if (dn.Msg != NM_CHALLENGE || dn.Size != 8) {
        CMem::free(dn.Payload);
        return failConnect("received invalid login challenge from the server", -100);
    }
    // Only the low 32 bits enter the proof and the keys. Whether AES is used is decided later, by
    // the flags in the acceptance.
    const uint32_t challenge = static_cast<uint32_t>(loadLE64(dn.Payload));
    CMem::free(dn.Payload);

    // The name fills bytes 0 to 15 and the proof bytes 16 to 23, the offsets admitLogin reads. The
    // payload points at this local array and must not be freed.
    uint8_t query[24] = {0};
    if (name && *name) tool()->szCopy(reinterpret_cast<char*>(query), name, 16);
    storeLE64(query + 16, buildLoginProof(pw, challenge, name));
    DataNet login{};
    login.Msg = NM_LOGIN;
    login.Size = sizeof(query);
    login.Payload = query;
    // The second wait gets a full time limit of its own, counted from here and not from the
    // connection.
    const uint64_t sentMs = SDL_GetTicks();
    if (sendDataNet(clientSocket.load(), &login, NNT_CLIENT, -1) < 0)
        return failConnect("could not send the login query to the server", -100);

    dn = DataNet{};
    r = awaitLoginFrame(sentMs, dn, "could not receive the login response from the server", "login response timeout");
    if (r < 0) return r;
    if (dn.Msg == NM_LOGIN_DENIED) return failDenied(dn);
    if (dn.Msg != NM_LOGIN_ACCEPTED) {
        CMem::free(dn.Payload);
        return failConnect("received unexpected login response from the server", -100);
    }
    if (dn.Size != 8) {
        CMem::free(dn.Payload);
        return failConnect("received malformed login acceptance", -100);
    }
    const uint64_t accepted = loadLE64(dn.Payload);
    CMem::free(dn.Payload);
    // The low half is the server random, the high half the flags: 0x000000010000002A means random
    // 42 and flags 1.
    const uint32_t serverRandom = static_cast<uint32_t>(accepted);
    const uint32_t flags = static_cast<uint32_t>(accepted >> 32);
    // Name and password are stored only now, so a refused login leaves the previous values in
    // place.
    std::memset(clientName, 0, sizeof(clientName));
    if (name && *name) tool()->szCopy(clientName, name, sizeof(clientName));
    {
        SpinGuard guard(configLock);
        password = pw;
    }
    initSessionCrypto(clientSession, flags, pw, challenge, serverRandom, name);
    seedSequenceStreams(clientRecvStream, clientSendStream, serverRandom);
    return 0;
}

// ---- Server side ---------------------------------------------------------------------------------

void NetTCP::PIMPL::denyLogin(NET_StreamSocket* sock, int code) {
    DataNet deny{};
    deny.Msg = NM_LOGIN_DENIED;
    deny.Aux = static_cast<uint64_t>(static_cast<int64_t>(code));
    sendDataNet(sock, &deny, NNT_SERVER, -1);
    closeStreamSocket(sock, nullptr, NetWire::kDrainMs);
}

// Closes no socket; callers do that first where it is needed. Later entries move down one place,
// so with four entries, dropping index 1 moves 2 and 3 to 1 and 2. The last place is zeroed
// without clearing its reader, whose contents have moved down with the entry.
void NetTCP::PIMPL::dropPending(int index) {
    clearFrameReader(pending[index].reader);
    for (int i = index; i + 1 < pendingCount; ++i) pending[i] = pending[i + 1];
    --pendingCount;
    std::memset(&pending[pendingCount], 0, sizeof(PendingLogin));
}

void NetTCP::PIMPL::acceptLogin(NET_StreamSocket* sock) {
    if (!sock) return;
    if (pendingCount >= NetWire::kMaxPendingLogins) {
        netLog(LL_WARNING, "  [NetTCP Server] Warning: login queue full, rejecting new connection.\n");
        closeStreamSocket(sock, nullptr, -1);
        return;
    }
    uint32_t feat;
    {
        SpinGuard guard(configLock);
        feat = features;
    }
    if (feat & NTF_DISABLE_LOGIN) {
        // Refused before an entry exists, so there is nothing to drop.
        denyLogin(sock, NetWire::kDenyLoginDisabled);
        return;
    }
    netLog(LL_DEBUG, "  [NetTCP Server] Debug: new connection detected, waiting for login...\n");
    PendingLogin& entry = pending[pendingCount++];
    std::memset(&entry, 0, sizeof(entry));
    entry.socket = sock;
    // The login window runs from this moment, and messages other than a login do not extend it.
    entry.acceptMs = SDL_GetTicks();
    entry.challenge = tool()->randMWC();
    uint8_t word[8];
    storeLE64(word, entry.challenge | ((feat & NTF_AES_CRYPT) ? NetWire::kChallengeAESBit : 0));
    DataNet challenge{};
    challenge.Msg = NM_CHALLENGE;
    challenge.Size = sizeof(word);
    challenge.Payload = word;
    if (sendDataNet(sock, &challenge, NNT_SERVER, -1) < 0) {
        closeStreamSocket(entry.socket, nullptr, -1);
        // The entry just appended is the last one, so nothing shifts.
        dropPending(pendingCount - 1);
    }
}

// The index advances only when an entry stays, since dropPending puts the next one in its place.
// An entry has twice timeOutMs to log in: with 5000 it is closed after 10000 ms. Each pass takes
// one receive step per entry, and a result of 0 means the frame is not complete yet.
void NetTCP::PIMPL::servePendingLogins() {
    const uint64_t window = 2u * static_cast<uint64_t>(timeOutMs.load());
    int i = 0;
    while (i < pendingCount) {
        PendingLogin& e = pending[i];
        if (!e.socket) {
            dropPending(i);
            continue;
        }
        if (SDL_GetTicks() - e.acceptMs >= window) {
            netLog(LL_WARNING, "  [NetTCP Server] Warning: login timeout for new connection.\n");
            closeStreamSocket(e.socket, nullptr, -1);
            dropPending(i);
            continue;
        }
        DataNet dn{};
        // Before login only a frame the size of the login query is read at all.
        const int r = receiveDataNetStep(e.socket, &dn, NNT_SERVER, -1, NetWire::kLoginQuerySize);
        if (r == 0) {
            ++i;
            continue;
        }
        if (r < 0) {
            if (r == kFrameTooLarge)
                netLog(LL_WARNING, "  [NetTCP Server] Warning: oversized message before login, closing connection.\n");
            closeStreamSocket(e.socket, nullptr, -1);
            dropPending(i);
            continue;
        }
        if (dn.Msg != NM_LOGIN) {
            CMem::free(dn.Payload);
            ++i;
            continue;
        }
        // The payload is only lent to admitLogin and freed here. The entry goes whatever the
        // outcome, without touching the socket, which an admitted client goes on using.
        admitLogin(i, dn);
        CMem::free(dn.Payload);
        dropPending(i);
    }
}

void NetTCP::PIMPL::admitLogin(int index, const DataNet& login) {
    NET_StreamSocket* sock = pending[index].socket;
    const uint32_t challenge = pending[index].challenge;
    char name[16];
    std::memcpy(name, login.Payload, sizeof(name));
    // The bytes come from the wire and may carry no terminator.
    name[15] = 0;
    const uint64_t proof = loadLE64(login.Payload + 16);
    String pw;
    uint32_t feat;
    {
        // One snapshot serves both the proof and the keys, so a password or feature change during
        // the login cannot mix old and new values. Each return path below wipes this copy of the
        // password.
        SpinGuard guard(configLock);
        pw = password;
        feat = features;
    }
    if (buildLoginProof(pw, challenge, name) != proof) {
        netLog(LL_WARNING, "  [NetTCP Server] Warning: wrong password from '%s'.\n", name);
        denyLogin(sock, NetWire::kDenyWrongPassword);
        wipeSecret(pw.data(), pw.size());
        return;
    }
    // The record is added before the acceptance goes out, so a taken name or a full table can
    // still be answered with a denial.
    const int code = addClient(sock, name);
    if (code != 0) {
        denyLogin(sock, code);
        wipeSecret(pw.data(), pw.size());
        return;
    }
    const uint32_t serverRandom = tool()->randMWC();
    const uint32_t flags = feat & NetWire::kSessionAES;
    uint8_t word[8];
    storeLE64(word, serverRandom | (static_cast<uint64_t>(flags) << 32));
    DataNet accept{};
    accept.Msg = NM_LOGIN_ACCEPTED;
    accept.Size = sizeof(word);
    accept.Payload = word;
    // Sent before c.session is set up, because the client needs the random in this very message to
    // derive its keys.
    const int sent = sendDataNet(sock, &accept, NNT_SERVER, -1);
    // addClient returns 0 rather than a slot, so the position is looked up by socket.
    const int slot = searchClient(sock);
    if (sent < 0) {
        netLog(LL_WARNING,
                "  [NetTCP Server] Warning: could not send login acceptance to '%s' (%d). Rolling back login.\n",
                name, sent);
        // removeClient closes the socket itself; the direct close is for a socket that no longer
        // has a record.
        if (slot >= 0) removeClient(slot, true);
        else closeStreamSocket(sock, nullptr, NetWire::kDrainMs);
        wipeSecret(pw.data(), pw.size());
        return;
    }
    if (slot < 0) {
        wipeSecret(pw.data(), pw.size());
        return;
    }
    Client& c = clients[slot];
    initSessionCrypto(c.session, flags, pw, challenge, serverRandom, name);
    // The server sends on the stream the client receives on, hence the send stream first here.
    seedSequenceStreams(c.sendStream, c.recvStream, serverRandom);
    wipeSecret(pw.data(), pw.size());
    DataNet joined{};
    joined.Msg = NM_CLIENT_JOINED;
    // The terminator is counted too, so "Ann" is sent as 4 bytes.
    joined.Size = static_cast<uint32_t>(std::strlen(name) + 1);
    joined.Payload = reinterpret_cast<uint8_t*>(name);
    // Goes to every connected client but the new one, after its keys and streams are in place.
    dataDispatcher(&joined, slot, -1);
    netLog(LL_INFO, "  [NetTCP Server] Info: client '%s' successfully logged in.\n", name);
}

// Works from the end, so no entry has to be moved.
void NetTCP::PIMPL::dropPendingLogins() {
    while (pendingCount > 0) {
        closeStreamSocket(pending[pendingCount - 1].socket, nullptr, -1);
        dropPending(pendingCount - 1);
    }
}

}  // namespace Orvalith
