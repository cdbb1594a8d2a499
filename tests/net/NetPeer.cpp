/*
 * Builds, sends and checks frames of a scrambled, hashed and optionally encrypted protocol over
 * loopback TCP sockets. clientLogin answers the server's challenge with a proof and, once
 * accepted, fills a Session with keys and two number streams; userFrame then takes one number from
 * the send stream for every message it builds. Outgoing bytes are hashed, encrypted and scrambled
 * in that order, and readFrame undoes the steps in reverse before it compares hashes.
 */
#include "NetPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xxhash.h>

#include <chrono>
#include <cstring>

namespace NetPeer {

namespace {

// Shifting keeps the result independent of the host's byte order: 0x0102 with n = 4 gives 02 01 00
// 00. n may be at most 8.
void putLE(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t getLE(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The steady clock keeps deadlines right when the wall clock is set.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts up from the last byte and carries leftwards only while a byte wraps to 0, so 00 FF
// becomes 01 00.
void incrementBE(uint8_t* c) {
    for (int i = 15; i >= 0; --i)
        if (++c[i] != 0) break;
}

}  // namespace

uint32_t Pcg32::next() {
    const uint64_t old = state;
    state = old * 6364136223846793005ULL + inc;
    const uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    const uint32_t rot = static_cast<uint32_t>(old >> 59u);
    // The mask keeps the left shift within 0 to 31; with rot 0 a plain 32 - rot would shift by 32,
    // which is undefined.
    return (xorshifted >> rot) | (xorshifted << ((-rot) & 31));
}

void Pcg32::seed(uint64_t s, uint64_t q) {
    state = 0;
    inc = (q << 1u) | 1u;
    next();
    state += s;
    next();
}

// Chains two hashes: the padded password under the challenge gives the seed for hashing the padded
// name. Both fields are hashed at full width, and the cut at 15 and 64 bytes leaves a zero at the
// end of each.
uint64_t loginProof(const std::string& password, uint32_t challenge, const std::string& name) {
    uint8_t nameField[16] = {0};
    std::memcpy(nameField, name.data(), std::min<size_t>(name.size(), 15));
    uint8_t pwField[65] = {0};
    std::memcpy(pwField, password.data(), std::min<size_t>(password.size(), 64));
    const uint64_t inner = XXH3_64bits_withSeed(pwField, sizeof(pwField), challenge);
    return XXH3_64bits_withSeed(nameField, sizeof(nameField), inner);
}

Keys deriveKeys(const std::string& password, uint32_t challenge, uint32_t serverRandom, const std::string& name) {
    // Layout: password at 0, challenge at 68, server random at 72, name at 76. Gaps and unused
    // tails must stay zero, since all 92 bytes are hashed and both ends need the same block.
    uint8_t block[92] = {0};
    std::memcpy(block, password.data(), std::min<size_t>(password.size(), 64));
    putLE(block + 68, challenge, 4);
    putLE(block + 72, serverRandom, 4);
    std::memcpy(block + 76, name.data(), std::min<size_t>(name.size(), 15));
    Keys k{};
    putLE(k.c2s, XXH3_64bits_withSeed(block, 92, 0x2e81f6a4), 8);
    putLE(k.c2s + 8, XXH3_64bits_withSeed(block, 92, 0x7a0e3952), 8);
    putLE(k.s2c, XXH3_64bits_withSeed(block, 92, 0x5d6c0b87), 8);
    putLE(k.s2c + 8, XXH3_64bits_withSeed(block, 92, 0xe2f7093b), 8);
    k.nonceC2S = XXH3_64bits_withSeed(block, 92, 0x0c5ae947);
    k.nonceS2C = XXH3_64bits_withSeed(block, 92, 0x8b3f6c20);
    return k;
}

// XOR is its own inverse, so the same call encrypts and decrypts. For user frames aux comes from a
// 32-bit generator, so the last four counter bytes start at zero and the block count runs there
// without touching aux.
void keystreamXor(const uint8_t key[16], uint64_t nonce, uint64_t aux, uint8_t* data, size_t n) {
    if (n == 0) return;
    // Blocks needed: the first gives 15 bytes, every later one 16.
    const size_t blocks = 1 + (n > 15 ? (n - 15 + 15) / 16 : 0);
    std::vector<uint8_t> counters(blocks * 16), stream(blocks * 16 + 16);
    uint8_t c[16];
    putLE(c, nonce, 8);
    putLE(c + 8, aux, 8);
    for (size_t b = 0; b < blocks; ++b) {
        std::memcpy(&counters[b * 16], c, 16);
        incrementBE(c);
    }
    // Encrypting successive counter blocks in ECB mode yields the keystream. The input is whole
    // blocks, so the update call emits all of it and no final call is needed.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int outLen = 0;
    EVP_EncryptUpdate(ctx, stream.data(), &outLen, counters.data(), static_cast<int>(counters.size()));
    EVP_CIPHER_CTX_free(ctx);
    for (size_t i = 0; i < n; ++i) data[i] ^= stream[i + 1];
}

std::vector<uint8_t> encodeFrame(Frame& f, const uint8_t* key, uint64_t nonce) {
    f.size = static_cast<uint32_t>(f.payload.size());
    std::vector<uint8_t> out(24 + f.payload.size());
    putLE(&out[0], f.aux, 8);
    putLE(&out[16], f.size, 4);
    out[20] = f.msg;
    out[21] = f.auxByte;
    if (!f.payload.empty()) std::memcpy(&out[24], f.payload.data(), f.payload.size());
    // The hash covers the plain payload and the header while its own field, bytes 8 to 15, is
    // still zero. Encrypting or storing the hash earlier would change the result.
    f.hash = XXH3_64bits_withSeed(out.data(), out.size(), f.aux);
    putLE(&out[8], f.hash, 8);
    // Types from 0x80 up are system frames and stay unencrypted; the header is never encrypted,
    // because the receiver needs aux and size before it can decrypt.
    if (key && f.msg < 0x80 && f.size) keystreamXor(key, nonce, f.aux, &out[24], f.size);
    for (uint8_t& b : out) b ^= kScramble;
    return out;
}

std::vector<uint8_t> systemFrame(uint8_t msg, uint64_t aux, const std::vector<uint8_t>& payload) {
    Frame f;
    f.msg = msg;
    f.aux = aux;
    f.payload = payload;
    return encodeFrame(f, nullptr, 0);
}

// Both ends call this with the same values and opposite client flags, so one side's send stream
// equals the other's recv stream. Encryption follows bit 1 of flags.
void Session::init(bool client, uint32_t flags, const std::string& pw, uint32_t challenge, uint32_t serverRandom,
                   const std::string& name) {
    isClient = client;
    encrypted = (flags & 2) != 0;
    keys = deriveKeys(pw, challenge, serverRandom, name);
    Pcg32 s2c, c2s;
    s2c.seed(serverRandom ^ 0x7e6b0a59u, serverRandom ^ 0x7e6b0a59u);
    c2s.seed(serverRandom ^ 0x3c91d6b2u, serverRandom ^ 0x3c91d6b2u);
    send = client ? c2s : s2c;
    recv = client ? s2c : c2s;
}

// Every call advances the send stream, so frames must go out in the order they were built. The
// built copy holds the plain payload with size and hash filled in.
std::vector<uint8_t> Session::userFrame(uint8_t msg, const std::vector<uint8_t>& payload, Frame* built) {
    Frame f;
    f.msg = msg;
    f.aux = send.next();
    f.payload = payload;
    const uint8_t* key = encrypted ? (isClient ? keys.c2s : keys.s2c) : nullptr;
    std::vector<uint8_t> bytes = encodeFrame(f, key, isClient ? keys.nonceC2S : keys.nonceS2C);
    if (built) *built = f;
    return bytes;
}

// The timeout applies to the header and the payload separately, so a call can take nearly twice
// timeoutMs. After a false return, out may be partly filled.
bool readFrame(Socket& s, Frame& out, int timeoutMs, const Session* session) {
    uint8_t h[24];
    if (!s.recvExact(h, 24, timeoutMs)) return false;
    for (uint8_t& b : h) b ^= kScramble;
    out.aux = getLE(h, 8);
    out.hash = getLE(h + 8, 8);
    out.size = static_cast<uint32_t>(getLE(h + 16, 4));
    out.msg = h[20];
    out.auxByte = h[21];
    // The size is checked before the buffer is allocated, as the hash can't vouch for it yet.
    if (out.size > 4194304) return false;
    out.payload.assign(out.size, 0);
    if (out.size && !s.recvExact(out.payload.data(), out.size, timeoutMs)) return false;
    for (uint8_t& b : out.payload) b ^= kScramble;
    if (session && session->encrypted && out.msg < 0x80 && out.size) {
        const uint8_t* key = session->isClient ? session->keys.s2c : session->keys.c2s;
        keystreamXor(key, session->isClient ? session->keys.nonceS2C : session->keys.nonceC2S, out.aux,
                     out.payload.data(), out.size);
    }
    std::vector<uint8_t> plain(h, h + 24);
    // The sender hashed with this field zero, so it is cleared here too.
    std::memset(&plain[8], 0, 8);
    plain.insert(plain.end(), out.payload.begin(), out.payload.end());
    return XXH3_64bits_withSeed(plain.data(), plain.size(), out.aux) == out.hash;
}

int clientLogin(Socket& s, const std::string& name, const std::string& pw, Session& session, int timeoutMs) {
    Frame f;
    if (!readFrame(s, f, timeoutMs)) return -1;
    // The denial code is the low half of aux read as signed: 0xFFFFFFFE gives -2.
    if (f.msg == 0x82) return static_cast<int32_t>(static_cast<uint32_t>(f.aux));
    if (f.msg != 0x89 || f.size != 8) return -1;
    const uint32_t challenge = static_cast<uint32_t>(getLE(f.payload.data(), 8));
    std::vector<uint8_t> query(24, 0);
    std::memcpy(query.data(), name.data(), std::min<size_t>(name.size(), 15));
    putLE(&query[16], loginProof(pw, challenge, name), 8);
    if (!s.sendAll(systemFrame(0x81, 0, query))) return -1;
    Frame r;
    if (!readFrame(s, r, timeoutMs)) return -1;
    if (r.msg == 0x82) return static_cast<int32_t>(static_cast<uint32_t>(r.aux));
    if (r.msg != 0x83 || r.size != 8) return -1;
    // The high half carries the flags and the low half the server random: 0x0000000200001234 means
    // flags 2 and random 0x1234.
    const uint64_t word = getLE(r.payload.data(), 8);
    session.init(true, static_cast<uint32_t>(word >> 32), pw, challenge, static_cast<uint32_t>(word), name);
    return 0;
}

Socket::~Socket() { close(); }

Socket& Socket::operator=(Socket&& o) noexcept {
    // Without this test, self-assignment would close the descriptor it is meant to keep.
    if (this != &o) {
        close();
        fd = o.fd;
        o.fd = -1;
    }
    return *this;
}

void Socket::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

uint16_t Socket::listenLocal() {
    close();
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then reads the choice back.
    a.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 16) != 0) return 0;
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

bool Socket::connectLocal(uint16_t port) {
    close();
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
}

Socket Socket::accept(int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (fd < 0 || ::poll(&p, 1, timeoutMs) <= 0) return Socket();
    int c = ::accept(fd, nullptr, nullptr);
    if (c >= 0) {
        int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    return Socket(c);
}

bool Socket::sendAll(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE.
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool Socket::recvExact(void* data, size_t n, int timeoutMs) {
    uint8_t* p = static_cast<uint8_t*>(data);
    // One deadline covers the whole read, so a sender that trickles bytes can't extend it. Bytes
    // read before a failure are consumed.
    const int64_t end = nowMs() + timeoutMs;
    while (n > 0) {
        const int64_t left = end - nowMs();
        pollfd pf{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&pf, 1, static_cast<int>(left)) <= 0) return false;
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool Socket::waitClosed(int timeoutMs, size_t* received) {
    const int64_t end = nowMs() + timeoutMs;
    uint8_t buf[4096];
    for (;;) {
        const int64_t left = end - nowMs();
        pollfd pf{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&pf, 1, static_cast<int>(left)) <= 0) return false;
        const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
        if (r <= 0) return true;
        // Adds to the caller's value, which must therefore be initialised.
        if (received) *received += static_cast<size_t>(r);
    }
}

size_t Socket::readable(int timeoutMs) {
    pollfd pf{fd, POLLIN, 0};
    if (fd < 0 || ::poll(&pf, 1, timeoutMs) <= 0) return 0;
    uint8_t buf[1];
    // Peeking leaves the byte for the next read. A closed connection also wakes poll, but recv
    // then gives 0, the same result as a timeout.
    const ssize_t r = ::recv(fd, buf, 1, MSG_PEEK);
    return r > 0 ? static_cast<size_t>(r) : 0;
}

// The socket closes on return, so the port is free to bind but not reserved.
uint16_t freeLocalPort() {
    Socket s;
    return s.listenLocal();
}

std::string hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace NetPeer
