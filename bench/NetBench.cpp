// NetTCP messages over a 127.0.0.1 connection, sent by one kit state and received by another,
// against the same bytes moved with plain send/recv on a second connection with the same work
// done in the bench (XXH3, the kit's AES-CTR, the scrambling XOR), in the same run. Sizes 64 bytes
// and 64 KiB, encryption off and on; KitAgainstPlain alternates the two message by message and
// reports their ratio. The counter "allocs" is the number of kit allocations in the networking
// module per message (send and receive together; the receiver's streaming hash state comes from
// the hash library on top).

#include <Orvalith/AES.h>
#include <Orvalith/Main.h>
#include <Orvalith/Tool.h>

#include "net/NetTCPPrivate.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Orvalith;

namespace {

using Net = NetTCP::PIMPL;
using DataNet = Net::DataNet;

// ---- Counting the networking module's allocations through the memory report ---------------

std::string gReport;
// Appends, so that a report delivered in several calls ends up whole; netAllocs clears the buffer
// before each one.
void captureReport(const char* text) { gReport += text; }

// Reads the figure out of the report's text: the first decimal number after the module's name, or
// 0 when the name is absent. Callers take two readings and subtract them.
long netAllocs() {
    gReport.clear();
    CMem::setLogCallback(captureReport, -1, nullptr);
    CMem::info(0);
    CMem::setLogCallback(nullptr, -1, nullptr);
    const size_t at = gReport.find(CMem::getModuleName(MM_OV8_NET));
    if (at == std::string::npos) return 0;
    return std::strtol(gReport.c_str() + at + std::strlen(CMem::getModuleName(MM_OV8_NET)), nullptr, 10);
}

// ---- The two connections -------------------------------------------------------------------

uint16_t freePort() {
    // The zeroed address asks for port 0, which makes the kernel pick an unused one; getsockname
    // then tells which. The socket is closed so that the server can bind that number itself.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Two kit states in one process, joined by one stream. They skip the kit's own connecting and
// listening: the constructor fills in sockets and running flags by hand, and key() sets up the
// cryptographic state.
struct KitLink {
    Net* sender = nullptr;
    Net* receiver = nullptr;
    NET_StreamSocket* out = nullptr;
    NET_StreamSocket* in = nullptr;
    NET_Server* server = nullptr;
    bool ok = false;

    // Each failed step returns early and leaves ok false, which keyedLink turns into a skipped
    // run.
    KitLink() {
        Main::Instance();
        if (!NET_Init()) return;
        NET_Address* a = NET_ResolveHostname("127.0.0.1");
        if (!a || NET_WaitUntilResolved(a, 2000) != NET_SUCCESS) return;
        const uint16_t port = freePort();
        server = NET_CreateServer(a, port, 0);
        out = server ? NET_CreateClient(a, port, 0) : nullptr;
        NET_UnrefAddress(a);
        if (!out || NET_WaitUntilConnected(out, 2000) != NET_SUCCESS) return;
        // Accepting does not wait: it can succeed with no client yet, leaving the pointer null. So
        // it is tried up to 2,000 times, 1 ms apart, about two seconds in all.
        for (int i = 0; i < 2000 && !in; ++i) {
            if (!NET_AcceptClient(server, &in) || !in) SDL_Delay(1);
        }
        sender = new (std::nothrow) Net();
        receiver = new (std::nothrow) Net();
        if (!in || !sender || !receiver || !receiver->allocateTables()) return;
        sender->clientSocket = out;
        sender->clientRunning = 1;
        receiver->serverRunning = 1;
        // Only 0 will do here, since key() uses clients[0] and kitMessage receives for client 0.
        ok = receiver->addClient(in, "bench") == 0;
    }

    // Gives both ends the same flags, password, numbers and name, so that they derive matching
    // state. Both must be keyed together, with no message under way.
    void key(uint32_t flags) {
        const uint32_t c = 0x12345678, r = 0x9abcdef0;
        Net::initSessionCrypto(sender->clientSession, flags, "pw", c, r, "bench");
        Net::seedSequenceStreams(sender->clientRecvStream, sender->clientSendStream, r);
        Net::Client& rec = receiver->clients[0];
        Net::initSessionCrypto(rec.session, flags, "pw", c, r, "bench");
        // The streams are passed in the opposite order to the sender's call above, so that what
        // one end sends with is what the other receives with.
        Net::seedSequenceStreams(rec.sendStream, rec.recvStream, r);
    }
};

// Built on first use, then shared by the kit benchmarks that follow; a link that failed is not
// tried again.
KitLink& kitLink() {
    static KitLink link;
    return link;
}

struct PlainLink {
    int out = -1;
    int in = -1;
    PlainLink() {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        listen(listener, 1);
        socklen_t len = sizeof(a);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        out = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        // Without this, small writes could be held back to be merged, and the wait would be
        // counted as message time.
        setsockopt(out, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // The kernel completes the connection from the listen queue, so one thread can connect
        // first and accept afterwards.
        connect(out, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        in = accept(listener, nullptr, nullptr);
        setsockopt(in, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        close(listener);
    }
};

PlainLink& plainLink() {
    static PlainLink link;
    return link;
}

// One send may take only part of the buffer, hence the loop. MSG_NOSIGNAL makes a closed peer an
// error return and not a signal that ends the process.
bool sendAll(int fd, const uint8_t* p, size_t n) {
    while (n) {
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}
// A result of 0 means the peer has closed, which counts as failure because bytes are still
// missing.
bool recvAll(int fd, uint8_t* p, size_t n) {
    while (n) {
        const ssize_t r = recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

void xorBytes(uint8_t* p, size_t n) { Main::Instance()->ITool()->XOR(p, n, NetWire::kScrambleByte); }

// ---- One message each way of moving it -----------------------------------------------------

// The kit: one state sends, the other receives. False on any failure.
bool kitMessage(KitLink& link, std::vector<uint8_t>& payload) {
    DataNet dn{};
    dn.Msg = 0x44;
    dn.Size = uint32_t(payload.size());
    dn.Payload = payload.data();
    if (link.sender->sendDataNet(link.out, &dn, NNT_CLIENT, -1) < 0) return false;
    DataNet got{};
    // Zero means no whole message yet, so the call is repeated until it gives a positive result or
    // an error.
    int r = 0;
    while (r == 0) r = link.receiver->receiveDataNet(link.in, &got, NNT_SERVER, 0);
    CMem::free(got.Payload);
    return r > 0;
}

// The same bytes and work by hand over plain sockets.
struct PlainMessage {
    PlainLink& link = plainLink();
    Net::SessionCryptoState session;
    std::vector<uint8_t> wire, header, body;
    XXH3_state_t hashState;
    uint64_t aux = 0;
    bool aes;

    // The buffers get their full size here, so run() allocates nothing for them; its payload must
    // have this same size.
    PlainMessage(uint32_t size, bool aes) : wire(24 + size), header(24), body(size), aes(aes) {
        Net::initSessionCrypto(session, 2, "pw", 0x12345678, 0x9abcdef0, "bench");
    }

    // Header layout: counter in bytes 0 to 7, hash in 8 to 15, size in 16 to 19, message number in
    // 20, the rest zero. A 64-byte payload makes 88 bytes on the wire.
    bool run(const std::vector<uint8_t>& payload) {
        const uint32_t size = uint32_t(payload.size());
        ++aux;
        // Clears the last message's scrambled bytes. The hash is taken with its own field zero, so
        // the receiving half zeroes that field again before checking.
        std::memset(wire.data(), 0, 24);
        std::memcpy(wire.data(), &aux, 8);
        std::memcpy(wire.data() + 16, &size, 4);
        wire[20] = 0x44;
        std::memcpy(wire.data() + 24, payload.data(), size);
        // The order is hash, encrypt the payload, scramble everything; the receiving half undoes
        // it backwards. The header stays unencrypted because its counter is needed to decrypt.
        const uint64_t hash = XXH3_64bits_withSeed(wire.data(), wire.size(), aux);
        std::memcpy(wire.data() + 8, &hash, 8);
        if (aes) Net::applyAESCTRToPayload(wire.data() + 24, size, session, true, aux);
        xorBytes(wire.data(), wire.size());
        // One thread sends it all before reading, so the message must fit in the socket buffers; a
        // much larger size would block here.
        if (!sendAll(link.out, wire.data(), wire.size()) || !recvAll(link.in, header.data(), 24)) return false;
        xorBytes(header.data(), 24);
        uint32_t got;
        std::memcpy(&got, header.data() + 16, 4);
        // The size is checked before the read because body holds exactly that many bytes.
        if (got != size || !recvAll(link.in, body.data(), size)) return false;
        xorBytes(body.data(), size);
        uint64_t seed, sent;
        std::memcpy(&seed, header.data(), 8);
        std::memcpy(&sent, header.data() + 8, 8);
        // CTR decrypts by applying the same key stream again, so this repeats the sender's call
        // with the counter read from the header.
        if (aes) Net::applyAESCTRToPayload(body.data(), size, session, true, seed);
        std::memset(header.data() + 8, 0, 8);
        // Hashing header and body in two updates gives the same value as the sender's single pass
        // over both.
        XXH3_64bits_reset_withSeed(&hashState, seed);
        XXH3_64bits_update(&hashState, header.data(), 24);
        XXH3_64bits_update(&hashState, body.data(), size);
        return XXH3_64bits_digest(&hashState) == sent;
    }
};

// ---- Benchmarks ----------------------------------------------------------------------------

// The kit's connection keyed for the benchmark's encryption argument; null (the run skipped) when
// there is no connection.
KitLink* keyedLink(benchmark::State& state) {
    KitLink& link = kitLink();
    if (!link.ok) {
        state.SkipWithError("no 127.0.0.1 connection");
        return nullptr;
    }
    // Keyed afresh on each call, as the library may run a benchmark function several times while
    // it settles the iteration count.
    link.key(state.range(1) ? 2 : 0);
    return &link;
}

// Both ways in turn, message by message, so that a busy machine slows both alike: the counters
// give each one's mean time per message and their ratio.
void KitAgainstPlain(benchmark::State& state) {
    KitLink* keyed = keyedLink(state);
    if (!keyed) return;
    KitLink& link = *keyed;
    const uint32_t size = uint32_t(state.range(0));
    PlainMessage plain(size, state.range(1) != 0);
    std::vector<uint8_t> payload(size, 0x5a);
    double kitNs = 0, plainNs = 0;
    // Read after the link is up and keyed, so that setup is not counted.
    const long before = netAllocs();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool kitOk = kitMessage(link, payload);
        // This one reading ends the kit's time and starts the plain one's.
        const auto t1 = std::chrono::steady_clock::now();
        const bool plainOk = plain.run(payload);
        const auto t2 = std::chrono::steady_clock::now();
        if (!kitOk || !plainOk) {
            state.SkipWithError("a message did not arrive intact");
            break;
        }
        kitNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        plainNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["kit_ns"] = kitNs / n;
    state.counters["plain_ns"] = plainNs / n;
    state.counters["ratio"] = plainNs > 0 ? kitNs / plainNs : 0;
    state.counters["allocs"] = double(netAllocs() - before) / n;
}

void KitSendReceive(benchmark::State& state) {
    KitLink* keyed = keyedLink(state);
    if (!keyed) return;
    KitLink& link = *keyed;
    const uint32_t size = uint32_t(state.range(0));
    std::vector<uint8_t> payload(size, 0x5a);
    const long before = netAllocs();
    for (auto _ : state) {
        if (!kitMessage(link, payload)) {
            state.SkipWithError("a message did not arrive intact");
            break;
        }
    }
    state.counters["allocs"] = double(netAllocs() - before) / double(state.iterations());
    // Counts the 24 header bytes too, as PlainSendReceive does, so the two throughputs compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * (24 + size));
}

void PlainSendReceive(benchmark::State& state) {
    const uint32_t size = uint32_t(state.range(0));
    PlainMessage plain(size, state.range(1) != 0);
    std::vector<uint8_t> payload(size, 0x5a);
    for (auto _ : state) {
        if (!plain.run(payload)) {
            state.SkipWithError("a message did not arrive intact");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (24 + size));
}

// Registers four runs: 64 and 65,536 bytes without encryption, then both with it. The order within
// each pair matters: range(0) is read as the size and range(1) as the encryption switch.
void sizes(benchmark::internal::Benchmark* b) {
    for (int aes : {0, 1})
        for (int size : {64, 65536}) b->Args({size, aes});
    b->ArgNames({"size", "aes"});
}

}  // namespace

BENCHMARK(PlainSendReceive)->Apply(sizes);
BENCHMARK(KitSendReceive)->Apply(sizes);
BENCHMARK(KitAgainstPlain)->Apply(sizes);

int main(int argc, char** argv) {
    // Before the first allocation, so that the report counts per module.
    CMem::setLogLevel(CMem::MSL_NORMAL);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
