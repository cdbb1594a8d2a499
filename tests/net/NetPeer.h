#pragma once
// An independent NetTCP peer for the tests, written from the wire's byte layout alone: POSIX
// sockets on 127.0.0.1, its own scrambling constant and PCG32, XXH3 from libxxhash, AES-128 blocks
// from OpenSSL turned into the counter-mode keystream here. It shares no code with the kit, so a
// fault on either side shows as a disagreement.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace NetPeer {

// The scrambling byte of the wire.
constexpr uint8_t kScramble = 0xA5;

struct Pcg32 {
    uint64_t state = 0;
    uint64_t inc = 0;
    uint32_t next();
    // The reference seeding: state 0, inc 2q+1, step, add s, step.
    void seed(uint64_t s, uint64_t q);
};

struct Keys {
    uint8_t c2s[16];
    uint8_t s2c[16];
    uint64_t nonceC2S;
    uint64_t nonceS2C;
};

uint64_t loginProof(const std::string& password, uint32_t challenge, const std::string& name);
Keys deriveKeys(const std::string& password, uint32_t challenge, uint32_t serverRandom, const std::string& name);
// XORs data with the keystream of one message: AES-128 of LE64(nonce) | LE64(aux), counting up
// big-endian, starting at byte 1 of the first block.
void keystreamXor(const uint8_t key[16], uint64_t nonce, uint64_t aux, uint8_t* data, size_t n);

struct Frame {
    uint64_t aux = 0;
    uint64_t hash = 0;
    uint32_t size = 0;
    uint8_t msg = 0;
    uint8_t auxByte = 0;
    std::vector<uint8_t> payload;
};

// The bytes of one frame. key null: payload sent in clear.
std::vector<uint8_t> encodeFrame(Frame& f, const uint8_t* key, uint64_t nonce);

// A blocking TCP socket with timeouts.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd(fd) {}
    ~Socket();
    Socket(Socket&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Socket& operator=(Socket&& o) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Listens on 127.0.0.1 at an ephemeral port; returns the port (0 on failure).
    uint16_t listenLocal();
    bool connectLocal(uint16_t port);
    // Accepts one connection within timeoutMs.
    Socket accept(int timeoutMs);
    bool valid() const { return fd >= 0; }
    bool sendAll(const void* data, size_t n);
    bool sendAll(const std::vector<uint8_t>& v) { return sendAll(v.data(), v.size()); }
    // Exactly n bytes within timeoutMs.
    bool recvExact(void* data, size_t n, int timeoutMs);
    // True when the other end closes (or resets) within timeoutMs; bytes read meanwhile are
    // counted in *received.
    bool waitClosed(int timeoutMs, size_t* received = nullptr);
    // Bytes readable within timeoutMs (0 when none).
    size_t readable(int timeoutMs);
    void close();

private:
    int fd = -1;
};

// A port that was free a moment ago on 127.0.0.1.
uint16_t freeLocalPort();

// One side of a logged-in link as the peer sees it.
struct Session {
    bool isClient = true;
    bool encrypted = false;
    Keys keys{};
    Pcg32 send;
    Pcg32 recv;
    void init(bool client, uint32_t flags, const std::string& pw, uint32_t challenge, uint32_t serverRandom,
              const std::string& name);
    // A user message: numbered from the send stream, encrypted when the session says so.
    std::vector<uint8_t> userFrame(uint8_t msg, const std::vector<uint8_t>& payload, Frame* built = nullptr);
};

// Reads one frame: unscrambles, decrypts user payloads when session is given and encrypted,
// checks the hash (false on mismatch). Sequence values are not checked here.
bool readFrame(Socket& s, Frame& out, int timeoutMs, const Session* session = nullptr);
// A system frame (never encrypted).
std::vector<uint8_t> systemFrame(uint8_t msg, uint64_t aux, const std::vector<uint8_t>& payload);

// The client's half of the login: 0 logged in (session filled), the denial code, or -1 on any
// other outcome.
int clientLogin(Socket& s, const std::string& name, const std::string& pw, Session& session, int timeoutMs = 3000);

std::string hex(const std::vector<uint8_t>& bytes);

}  // namespace NetPeer
