// Messages on the wire, checked against the independent peer of NetPeer.cpp.

#include "NetKit.h"

#include <cstring>
#include <thread>
#include <vector>

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

// The multiplier 31 is odd, so 256 consecutive bytes in one stretch all differ, and the shift adds
// one more every 2048 bytes. With seed 3, index 0 gives 3, index 1 gives 34, and index 2048 gives
// 4, so data displaced by 2048 bytes does not compare equal.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31u + seed + (i >> 11));
    return v;
}

// The result borrows the vector's buffer, so the vector has to outlive it and must not be resized
// meanwhile. An empty vector becomes a null Payload with Size 0, because data() of an empty vector
// need not be null.
DataNet message(uint8_t msg, std::vector<uint8_t>& payload) {
    DataNet dn{};
    dn.Msg = msg;
    dn.Size = static_cast<uint32_t>(payload.size());
    dn.Payload = payload.empty() ? nullptr : payload.data();
    return dn;
}

// The login inputs every keyed test here shares.
const char* kPw = "pw";
const uint32_t kChallenge = 0x12345678;
const uint32_t kRandom = 0x9abcdef0;
const char* kName = "bob";

// Captures what the kit writes instead of sending it.
std::vector<uint8_t> gWritten;
// Bytes are appended, so a frame written in several calls still ends up whole in gWritten; a test
// clears it first. The socket argument is ignored, which lets a test pass a pointer that is no
// real socket.
bool captureWrite(NET_StreamSocket*, const void* buf, int len) {
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    gWritten.insert(gWritten.end(), p, p + len);
    return true;
}
// Sends nothing and reports failure, to drive the send error path while the connection itself
// stays up.
bool failingWrite(NET_StreamSocket*, const void*, int) { return false; }

}  // namespace

TEST(DataNet, SizeRuleTable) {
    struct Case {
        uint8_t msg;
        uint32_t size;
        bool valid;
    };
    // Rows sit on both sides of each limit. For 0x87 the valid sizes shown are multiples of 112 up
    // to 896, which is 8 times 112; 1008 is the ninth multiple and fails. For 0x84 the range is 1
    // to 16, while 0x85 also accepts 0.
    const Case cases[] = {
        {0x3F, 0, false},   {0x3F, 10, false},  {0x40, 0, true},      {0x40, 4194304, true}, {0x44, 7, true},
        {0x44, 4194304, true}, {0x45, 0, false}, {0x80, 0, false},    {0x81, 24, true},      {0x81, 23, false},
        {0x81, 25, false},  {0x82, 0, true},    {0x82, 1, false},     {0x83, 8, true},       {0x83, 7, false},
        {0x84, 0, false},   {0x84, 1, true},    {0x84, 16, true},     {0x84, 17, false},     {0x85, 0, true},
        {0x85, 16, true},   {0x85, 17, false},  {0x86, 0, true},      {0x86, 1, false},      {0x87, 0, true},
        {0x87, 112, true},  {0x87, 224, true},  {0x87, 896, true},    {0x87, 111, false},    {0x87, 113, false},
        {0x87, 1008, false}, {0x87, 1, false},  {0x88, 0, true},      {0x88, 8, false},      {0x89, 8, true},
        {0x89, 0, false},   {0x8A, 0, false},   {0xBF, 0, false},     {0xC0, 0, true},       {0xC0, 4194304, true},
        {0xC1, 0, false},   {0xFF, 0, false},
    };
    for (const Case& c : cases) {
        DataNet dn{};
        dn.Msg = c.msg;
        dn.Size = c.size;
        EXPECT_EQ(Net::validateDataNetSize(&dn), c.valid) << std::hex << "Msg 0x" << int(c.msg) << std::dec << " Size "
                                                          << c.size;
    }
    // 4 MiB + 1 fails whatever the code.
    for (int msg = 0; msg < 256; ++msg) {
        DataNet dn{};
        dn.Msg = static_cast<uint8_t>(msg);
        dn.Size = 4194305;
        EXPECT_FALSE(Net::validateDataNetSize(&dn)) << msg;
    }
    EXPECT_FALSE(Net::validateDataNetSize(nullptr));
}

TEST_F(NetKitTest, CopyIsDeepAndClearKeepsThePayload) {
    std::vector<uint8_t> bytes = pattern(40, 3);
    DataNet src = message(0x44, bytes);
    src.Aux = 0x1122334455667788ull;
    src.Hash = 77;
    src.AuxByte = 5;
    DataNet dst;
    // Filling the target with 0xCC shows that the copy writes all 24 leading bytes itself; a field
    // it skipped would keep the filler and fail the memcmp below.
    std::memset(&dst, 0xCC, sizeof(dst));
    ASSERT_TRUE(Net::copyDataNet(&src, &dst));
    EXPECT_EQ(std::memcmp(&src, &dst, 24), 0);
    // A shared pointer would also pass the content check on the next line, so the addresses are
    // compared first.
    ASSERT_NE(dst.Payload, src.Payload);
    EXPECT_EQ(std::memcmp(dst.Payload, bytes.data(), bytes.size()), 0);
    // clearDataNet drops the pointer without freeing it, so the address is saved beforehand;
    // otherwise the copy's buffer would leak.
    uint8_t* owned = dst.Payload;
    Net::clearDataNet(&dst);
    EXPECT_EQ(dst.Payload, nullptr);
    EXPECT_EQ(dst.Size, 0u);
    CMem::free(owned);

    DataNet empty{};
    empty.Msg = 0x86;
    // The filler is laid down again so that the null Payload expected below has to be written by
    // the copy and is not left over from the clear above.
    std::memset(&dst, 0xCC, sizeof(dst));
    ASSERT_TRUE(Net::copyDataNet(&empty, &dst));
    EXPECT_EQ(dst.Payload, nullptr);
    EXPECT_EQ(dst.Msg, 0x86);
    EXPECT_FALSE(Net::copyDataNet(nullptr, &dst));
    EXPECT_FALSE(Net::copyDataNet(&src, nullptr));
}

TEST_F(NetKitTest, KeystreamStartsAtByteOneOfTheFirstBlock) {
    Net::SessionCryptoState s;
    Net::initSessionCrypto(s, 2, kPw, kChallenge, kRandom, kName);
    const NetPeer::Keys keys = NetPeer::deriveKeys(kPw, kChallenge, kRandom, kName);
    // The first block yields 15 keystream bytes because its byte 0 is skipped. Size 15 therefore
    // uses it up, 16 needs one byte of the second block, 31 ends exactly with the second, and 32
    // opens the third.
    for (size_t n : {1u, 14u, 15u, 16u, 17u, 31u, 32u, 33u, 1000u}) {
        for (bool c2s : {true, false}) {
            std::vector<uint8_t> kit = pattern(n, 9), peer = kit;
            const uint64_t aux = 0xfffffff0u + n;  // counters near a 32-bit carry
            Net::applyAESCTRToPayload(kit.data(), static_cast<uint32_t>(n), s, c2s, aux);
            // The peer picks key and nonce by direction, just as the flag does for the kit, so a
            // mix-up of the two directions in the kit shows as a mismatch.
            NetPeer::keystreamXor(c2s ? keys.c2s : keys.s2c, c2s ? keys.nonceC2S : keys.nonceS2C, aux, peer.data(), n);
            EXPECT_EQ(kit, peer) << "size " << n << (c2s ? " c2s" : " s2c");
            // Without this check, two implementations that both left the data untouched would
            // agree and pass.
            EXPECT_NE(kit, pattern(n, 9));
        }
    }
    // Every message starts afresh: the same call twice gives the same bytes.
    std::vector<uint8_t> a = pattern(50, 1), b = a;
    // Two copies of the same plain text are used, because a second call on the same buffer would
    // XOR the keystream away again.
    Net::applyAESCTRToPayload(a.data(), 50, s, true, 7);
    Net::applyAESCTRToPayload(b.data(), 50, s, true, 7);
    EXPECT_EQ(a, b);
    // A session without keys leaves payloads alone.
    Net::SessionCryptoState off;
    // Flags of 0 give a session without keys, although the other login inputs are the same as
    // above.
    Net::initSessionCrypto(off, 0, kPw, kChallenge, kRandom, kName);
    std::vector<uint8_t> plain = pattern(20, 4), copy = plain;
    Net::applyAESCTRToPayload(copy.data(), 20, off, true, 7);
    EXPECT_EQ(copy, plain);
}

// The first message of a client session with encryption on, byte for byte. The same bytes come
// from the peer's own implementation; the pin catches a change on both sides at once.
TEST_F(NetKitTest, EncryptedFrameMatchesPinnedBytes) {
    const char* pinned =
        "9a76f88da5a5a5a57fd8b55e3efe4e1fb1a5a5a5e1a5a5a591ff725a84d78174fca9db8ee271a6e0cde0659d";
    Net::initSessionCrypto(net->clientSession, 2, kPw, kChallenge, kRandom, kName);
    Net::seedSequenceStreams(net->clientRecvStream, net->clientSendStream, kRandom);
    std::vector<uint8_t> payload = {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'i', 'r', 'e', '!', 0, 1, 2, 3, 4, 5, 6, 7};
    DataNet dn = message(0x44, payload);
    // The copy keeps the other entries of the I/O table and replaces the write alone. The kit
    // holds a pointer to this local, so it has to live as long as the kit sends through it.
    NetSocketIO io = *net->io;
    io.write = captureWrite;
    net->io = &io;
    gWritten.clear();
    // The pointer merely has to be non-null; captureWrite never looks at it.
    auto* fake = reinterpret_cast<NET_StreamSocket*>(&io);
    // The return value counts the whole frame: 24 header bytes plus 20 payload bytes.
    ASSERT_EQ(net->sendDataNet(fake, &dn, NNT_CLIENT, -1), 44);

    NetPeer::Session peer;
    // With true the peer takes the client's role, so it builds the very frame the kit's client
    // should send, with the same keys and the same first sequence value.
    peer.init(true, 2, kPw, kChallenge, kRandom, kName);
    NetPeer::Frame built;
    const std::vector<uint8_t> expected = peer.userFrame(0x44, payload, &built);
    EXPECT_EQ(NetPeer::hex(gWritten), NetPeer::hex(expected));
    EXPECT_EQ(NetPeer::hex(gWritten), pinned);
    // sendDataNet stores the sequence value and the hash it used in the caller's message, which is
    // what makes this comparison possible.
    EXPECT_EQ(dn.Aux, built.aux);
    EXPECT_EQ(dn.Hash, built.hash);
}

namespace {

// One connection between the kit and the peer, with a logged-in session on both ends.
struct Link {
    NET_StreamSocket* sock = nullptr;
    NetPeer::Socket peer;
    NetPeer::Session session;
    eNetworkNodeType node = NNT_CLIENT;
    // A client has no slot and passes -1; open() sets 0 for the server's single client record.
    int slot = -1;
};

}  // namespace

// A test calls open() once per connection, then sends through net and link.peer, and reads with
// receive(), which takes socket, role and slot from link. The assertions in open() return from
// open() alone, so the caller has to check HasFatalFailure() before it goes on.
class DataNetLinkTest : public NetKitTest {
protected:
    // The kit as client (the peer listens) or as server (the kit listens, the client's record at
    // slot 0); both ends keyed from the shared login inputs with the given session flags.
    void open(eNetworkNodeType node, uint32_t flags) {
        link.node = node;
        if (node == NNT_CLIENT) {
            // The listener has to exist before the kit connects, since the port number comes from
            // it. It is needed no longer once accept() has handed over the connection.
            NetPeer::Socket listener;
            const uint16_t port = listener.listenLocal();
            ASSERT_NE(port, 0);
            link.sock = connectKit(port);
            ASSERT_NE(link.sock, nullptr);
            link.peer = listener.accept(2000);
            ASSERT_TRUE(link.peer.valid());
            Net::initSessionCrypto(net->clientSession, flags, kPw, kChallenge, kRandom, kName);
            Net::seedSequenceStreams(net->clientRecvStream, net->clientSendStream, kRandom);
            // The kit waits for the rest of a partial frame while this is set; with 0 it gives up
            // at once, as the silence test below shows.
            net->clientRunning = 1;
            net->clientState = 1;
            link.session.init(false, flags, kPw, kChallenge, kRandom, kName);
        } else {
            uint16_t port = 0;
            ASSERT_TRUE(listenKit(port));
            ASSERT_TRUE(link.peer.connectLocal(port));
            link.sock = acceptKit(2000);
            ASSERT_NE(link.sock, nullptr);
            // The record has to land in slot 0, because the session and streams below are set up
            // on clients[0] directly.
            ASSERT_EQ(net->addClient(link.sock, "peer"), 0);
            link.slot = 0;
            Net::Client& c = net->clients[0];
            Net::initSessionCrypto(c.session, flags, kPw, kChallenge, kRandom, kName);
            // The arguments are send then receive here, but receive then send on the client. The
            // first stream thus serves server to client at both ends, and the second client to
            // server; swapping them on one side would make every user message fail the sequence
            // check.
            Net::seedSequenceStreams(c.sendStream, c.recvStream, kRandom);
            net->serverRunning = 1;
            net->serverState = 1;
            link.session.init(true, flags, kPw, kChallenge, kRandom, kName);
        }
    }

    // Waits for the next message (receiveDataNet answers 0 until its first byte is here).
    int receive(DataNet& dn, int timeoutMs = 5000) {
        // The result is the frame's full size, a negative error, or 0 if no byte came before the
        // deadline.
        const uint64_t end = ticks() + static_cast<uint64_t>(timeoutMs);
        int r = 0;
        while (r == 0 && ticks() < end) {
            r = net->receiveDataNet(link.sock, &dn, link.node, link.slot);
            if (r == 0) SDL_Delay(1);
        }
        return r;
    }

    Link link;
};

TEST_F(DataNetLinkTest, FramesCrossBothWaysThreads) {
    // The small sizes surround the keystream's block edges, 0 has no payload at all, and 4194304
    // is the largest size the rule accepts.
    const uint32_t sizes[] = {0, 1, 15, 16, 31, 32, 4096, 4194304};
    for (eNetworkNodeType node : {NNT_CLIENT, NNT_SERVER}) {
        for (uint32_t flags : {0u, 2u}) {
            SCOPED_TRACE(testing::Message() << (node == NNT_SERVER ? "server" : "client") << " flags " << flags);
            link = Link();
            open(node, flags);
            if (HasFatalFailure()) return;
            for (uint32_t size : sizes) {
                SCOPED_TRACE(testing::Message() << "size " << size);
                // Kit to peer.
                std::vector<uint8_t> out = pattern(size, 11);
                // The two directions use different codes: 0x40 from server to client and 0x44 from
                // client to server. The reply further down has them the other way round.
                DataNet dn = message(node == NNT_SERVER ? 0x40 : 0x44, out);
                NetPeer::Frame got;
                bool read = false;
                // The peer reads while the kit sends, because a 4 MiB frame may not fit in the
                // socket buffers and would then wait for a reader.
                std::thread reader([&] { read = NetPeer::readFrame(link.peer, got, 15000, &link.session); });
                const int sent = net->sendDataNet(link.sock, &dn, node, link.slot);
                NET_WaitUntilStreamSocketDrained(link.sock, 15000);
                // The join comes before the assertions: a failed ASSERT returns from the test, and
                // destroying a thread that is still joinable ends the process.
                reader.join();
                ASSERT_EQ(sent, static_cast<int>(24 + size));
                ASSERT_TRUE(read);
                EXPECT_EQ(got.msg, dn.Msg);
                // Calling next() moves the peer's receive stream on, so it runs exactly once for
                // each user message; a second call would put the expected values out of step.
                EXPECT_EQ(got.aux, static_cast<uint64_t>(link.session.recv.next()));
                EXPECT_EQ(got.aux, dn.Aux);
                EXPECT_EQ(got.payload, out);

                // Peer to kit.
                std::vector<uint8_t> in = pattern(size, 99);
                NetPeer::Frame built;
                const std::vector<uint8_t> bytes = link.session.userFrame(node == NNT_SERVER ? 0x44 : 0x40, in, &built);
                std::thread writer([&] { link.peer.sendAll(bytes); });
                DataNet back{};
                const int r = receive(back, 15000);
                writer.join();
                ASSERT_EQ(r, static_cast<int>(24 + size));
                EXPECT_EQ(back.Msg, built.msg);
                EXPECT_EQ(back.Aux, built.aux);
                EXPECT_EQ(back.Hash, built.hash);
                ASSERT_EQ(back.Size, size);
                EXPECT_TRUE(size == 0 ? back.Payload == nullptr : std::memcmp(back.Payload, in.data(), size) == 0);
                // The received payload belongs to the caller and comes from the kit's allocator,
                // so it goes back through CMem::free.
                CMem::free(back.Payload);
            }
            const Net::NetStats& st = net->stats[node];
            uint64_t bytes = 0;
            // The byte counters include headers: 8 times 24 plus 4198495 payload bytes makes
            // 4198687. The peaks checked below hold the payload size alone.
            for (uint32_t size : sizes) bytes += 24 + size;
            EXPECT_EQ(st.txUserMsgs, 8u);
            EXPECT_EQ(st.rxUserMsgs, 8u);
            EXPECT_EQ(st.txUserBytes, bytes);
            EXPECT_EQ(st.rxTotalBytes, bytes);
            EXPECT_EQ(net->sizes[node].rxPeak.load(), 4194304u);
            EXPECT_EQ(net->sizes[node].txPeak.load(), 4194304u);
            // Reset for the next round.
            if (node == NNT_SERVER) net->removeClient(0, false);
            else if (NET_StreamSocket* s = net->clientSocket.exchange(nullptr)) NET_DestroyStreamSocket(s);
            // The counters are kept per role, so without this the second round of the same role
            // would find 16 messages where 8 are expected.
            std::memset(net->stats, 0, sizeof(net->stats));
        }
    }
}

// Frames the peer spoils on purpose, each row on the same connection in order.
TEST_F(DataNetLinkTest, TamperedFramesAreRejected) {
    open(NNT_CLIENT, 2);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<uint8_t> payload = pattern(40, 5);

    // A flipped payload byte.
    std::vector<uint8_t> bytes = link.session.userFrame(0x40, payload);
    // Offset 24 is the first payload byte, so this spoils payload byte 7 and leaves the header,
    // with its hash and sequence value, as it was.
    bytes[24 + 7] ^= 0x10;
    ASSERT_TRUE(link.peer.sendAll(bytes));
    DataNet dn{};
    EXPECT_EQ(receive(dn), -512);
    EXPECT_EQ(dn.Payload, nullptr);
    EXPECT_EQ(net->stats[NNT_CLIENT].hashMismatches, 1u);

    // A wrong sequence value, then the correctly numbered message: the stream did not advance.
    // (The spoiled frame above consumed the peer's value 1; the kit still waits for it.)
    NetPeer::Pcg32 kitView;
    // State and increment are copied so that the next value can be worked out without moving the
    // kit's own stream.
    kitView.state = net->clientRecvStream.state;
    kitView.inc = net->clientRecvStream.inc;
    const uint32_t next = kitView.next();
    struct Row {
        const char* what;
        uint64_t aux;
        int result;
    };
    // The right value has to come last, since accepting it advances the stream and the rows before
    // it all rely on the same next value. Its result 64 is 24 plus 40 payload bytes. The rows with
    // upper bits show that the full 64-bit field is compared, not just its low half.
    const Row rows[] = {
        {"wrong value", static_cast<uint64_t>(next) + 1, -1024},
        {"upper bits set", static_cast<uint64_t>(next) | (1ull << 40), -1024},
        {"upper bit 63 set", static_cast<uint64_t>(next) | (1ull << 63), -1024},
        {"right value", next, 64},
    };
    for (const Row& row : rows) {
        NetPeer::Frame f;
        f.msg = 0x40;
        f.aux = row.aux;
        f.payload = payload;
        // The frame is encoded directly and not through userFrame, which would put in the
        // session's own sequence value. The server-to-client key fits because the peer is the
        // server here.
        ASSERT_TRUE(link.peer.sendAll(NetPeer::encodeFrame(f, link.session.keys.s2c, link.session.keys.nonceS2C)));
        DataNet got{};
        EXPECT_EQ(receive(got), row.result) << row.what;
        if (row.result > 0) {
            ASSERT_NE(got.Payload, nullptr);
            EXPECT_EQ(std::memcmp(got.Payload, payload.data(), payload.size()), 0);
            CMem::free(got.Payload);
        } else {
            EXPECT_EQ(got.Payload, nullptr) << row.what;
        }
    }
    EXPECT_EQ(net->stats[NNT_CLIENT].sequencerMismatches, 3u);

    // Headers that fail the size rule (only the header is sent).
    struct Bad {
        uint8_t msg;
        uint32_t size;
    };
    for (const Bad& b : {Bad{0x45, 0}, Bad{0x8A, 0}, Bad{0x44, 4194305}}) {
        std::vector<uint8_t> head(24, 0);
        // The size is little-endian: 4194305 is 0x400001 and becomes the bytes 01 00 40 00.
        head[16] = static_cast<uint8_t>(b.size);
        head[17] = static_cast<uint8_t>(b.size >> 8);
        head[18] = static_cast<uint8_t>(b.size >> 16);
        head[19] = static_cast<uint8_t>(b.size >> 24);
        head[20] = b.msg;
        // The scramble covers the whole header, zero bytes included, so it comes after the fields
        // are filled in.
        for (uint8_t& x : head) x ^= NetPeer::kScramble;
        ASSERT_TRUE(link.peer.sendAll(head));
        DataNet got{};
        // The kit has to refuse on the header alone. If it waited for a payload, it would take the
        // next row's header for one.
        EXPECT_EQ(receive(got), -2049) << int(b.msg);
        // And the kit refuses to build it.
        DataNet out{};
        out.Msg = b.msg;
        out.Size = b.size;
        EXPECT_EQ(net->sendDataNet(link.sock, &out, NNT_CLIENT, -1), -26) << int(b.msg);
    }
    EXPECT_EQ(net->stats[NNT_CLIENT].badHeaders, 3u);
    DataNet hollow{};
    hollow.Msg = 0x44;
    hollow.Size = 5;
    EXPECT_EQ(net->sendDataNet(link.sock, &hollow, NNT_CLIENT, -1), -26) << "Size without a payload";
    EXPECT_EQ(net->sendDataNet(nullptr, &hollow, NNT_CLIENT, -1), -26);
    // Refused messages are not counted as sent.
    EXPECT_EQ(net->stats[NNT_CLIENT].txUserMsgs, 0u);
    EXPECT_NE(logText().find("[NetTCP Client] ERROR: Hash mismatch! (ErrCode -512)"), std::string::npos);
    EXPECT_NE(logText().find("[NetTCP Client] ERROR: Sequencer mismatch! (ErrCode -1024)"), std::string::npos);
}

TEST_F(DataNetLinkTest, SilenceBeforeAFrameIsNothingAndInsideItAStall) {
    open(NNT_CLIENT, 0);
    ASSERT_FALSE(HasFatalFailure());
    DataNet dn{};
    uint64_t start = ticks();
    // Asking twice shows that an idle connection gives 0 repeatedly and builds up no stall.
    EXPECT_EQ(net->receiveDataNet(link.sock, &dn, NNT_CLIENT, -1), 0);
    EXPECT_EQ(net->receiveDataNet(link.sock, &dn, NNT_CLIENT, -1), 0);
    EXPECT_LT(ticks() - start, 100u);

    std::vector<uint8_t> frame = NetPeer::systemFrame(0x88, 1234, {});
    // Ten of the header's 24 bytes start a frame that never gets finished.
    ASSERT_TRUE(link.peer.sendAll(frame.data(), 10));
    // The pause lets the bytes arrive; if none were there yet, the call would return 0 and not
    // begin the frame.
    SDL_Delay(20);
    start = ticks();
    EXPECT_EQ(net->receiveDataNet(link.sock, &dn, NNT_CLIENT, -1), -2049);
    const uint64_t waited = ticks() - start;
    EXPECT_GE(waited, 900u);
    EXPECT_LE(waited, 1500u);
    EXPECT_EQ(net->stats[NNT_CLIENT].badHeaders, 1u);
    EXPECT_NE(logText().find("(ErrCode -2049)"), std::string::npos);

    // Once the client no longer runs, a partial frame ends at once, without an error line.
    net->clientRunning = 0;
    ASSERT_TRUE(link.peer.sendAll(frame.data(), 10));
    SDL_Delay(20);
    start = ticks();
    EXPECT_EQ(net->receiveDataNet(link.sock, &dn, NNT_CLIENT, -1), -2049);
    EXPECT_LT(ticks() - start, 100u);
    EXPECT_EQ(net->stats[NNT_CLIENT].badHeaders, 2u);
    // The count is still 1, from the first stall; the second partial frame raised badHeaders but
    // logged nothing.
    EXPECT_EQ(countOf(logText(), "(ErrCode -2049)"), 1u);
}

TEST_F(DataNetLinkTest, FailedWriteLeavesTheSequenceValueForTheNextMessage) {
    open(NNT_CLIENT, 2);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<uint8_t> payload = pattern(30, 2);
    NetSocketIO io = *net->io;
    io.write = failingWrite;
    net->io = &io;
    DataNet dn = message(0x44, payload);
    EXPECT_EQ(net->sendDataNet(link.sock, &dn, NNT_CLIENT, -1), -2051);
    const uint64_t failedAux = dn.Aux;
    EXPECT_EQ(net->stats[NNT_CLIENT].sendFailures, 1u);
    EXPECT_NE(logText().find("[NetTCP Client] Error: "), std::string::npos);
    EXPECT_EQ(countOf(logText(), "(ErrCode -2051)"), 1u);
    // A client that is leaving fails quietly.
    net->leaving = 1;
    EXPECT_EQ(net->sendDataNet(link.sock, &dn, NNT_CLIENT, -1), -2051);
    // The same value is drawn again, so the first failure had already put it back.
    EXPECT_EQ(dn.Aux, failedAux);
    EXPECT_EQ(countOf(logText(), "(ErrCode -2051)"), 1u);
    EXPECT_EQ(net->stats[NNT_CLIENT].sendFailures, 2u);
    net->leaving = 0;

    // The real write returns, so the next message reaches the peer, whose receive stream still
    // expects its first value.
    net->io = &kSDLNetSocketIO;
    DataNet again = message(0x44, payload);
    ASSERT_EQ(net->sendDataNet(link.sock, &again, NNT_CLIENT, -1), 54);
    EXPECT_EQ(again.Aux, failedAux);
    NetPeer::Frame got;
    ASSERT_TRUE(NetPeer::readFrame(link.peer, got, 2000, &link.session));
    EXPECT_EQ(got.aux, static_cast<uint64_t>(link.session.recv.next()));
    EXPECT_EQ(got.payload, payload);
}

// The server reads a frame that arrives in pieces over several passes without waiting on it.
TEST_F(DataNetLinkTest, ReaderKeepsAPartialFrameBetweenPasses) {
    open(NNT_SERVER, 2);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<uint8_t> payload = pattern(300, 8);
    const std::vector<uint8_t> bytes = link.session.userFrame(0x44, payload);
    const size_t cuts[] = {0, 5, 24, 100, bytes.size()};
    DataNet dn{};
    // The loop sends three pieces and leaves the last for below. After them headerGot should be 5,
    // 24 and 24: bytes 24 to 99 are payload and no longer count towards the header.
    for (size_t i = 0; i + 2 < std::size(cuts); ++i) {
        ASSERT_TRUE(link.peer.sendAll(bytes.data() + cuts[i], cuts[i + 1] - cuts[i]));
        SDL_Delay(30);
        const uint64_t start = ticks();
        EXPECT_EQ(net->receiveDataNetStep(link.sock, &dn, NNT_SERVER, 0), 0) << i;
        EXPECT_LT(ticks() - start, 50u);
        EXPECT_EQ(net->clients[0].reader.headerGot, std::min<size_t>(cuts[i + 1], 24));
    }
    ASSERT_TRUE(link.peer.sendAll(bytes.data() + 100, bytes.size() - 100));
    int r = 0;
    for (int pass = 0; pass < 200 && r == 0; ++pass) {
        SDL_Delay(2);
        r = net->receiveDataNetStep(link.sock, &dn, NNT_SERVER, 0);
    }
    // 24 header bytes plus 300 payload bytes, put together from four pieces.
    ASSERT_EQ(r, 324);
    EXPECT_EQ(std::memcmp(dn.Payload, payload.data(), payload.size()), 0);
    // The header count is back at 0, so the next pass starts a new frame.
    EXPECT_EQ(net->clients[0].reader.headerGot, 0u);
    CMem::free(dn.Payload);
}

// A peer that sends a byte often enough never to stall still has to finish its frame.
TEST_F(DataNetLinkTest, TricklingPeerIsDroppedInBoundedTimeThreads) {
    open(NNT_SERVER, 0);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<uint8_t> payload = pattern(100, 1);
    const std::vector<uint8_t> bytes = link.session.userFrame(0x44, payload);
    std::atomic<bool> stop{false};
    // A byte goes out about every 300 ms, well within the 1000 ms stall limit, yet the 124-byte
    // frame would take some 37 seconds. The wait is cut into 10 ms steps so that stop takes effect
    // quickly.
    std::thread trickle([&] {
        for (size_t i = 0; i < bytes.size() && !stop; ++i) {
            if (!link.peer.sendAll(&bytes[i], 1)) break;
            for (int w = 0; w < 30 && !stop; ++w) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    DataNet dn{};
    const uint64_t start = ticks();
    int r = 0;
    while (r == 0 && ticks() - start < 5000) {
        r = net->receiveDataNetStep(link.sock, &dn, NNT_SERVER, 0);
        SDL_Delay(5);
    }
    const uint64_t took = ticks() - start;
    // Set before the join, which would otherwise wait until the whole frame had trickled out.
    stop = true;
    trickle.join();
    EXPECT_TRUE(r == -2049 || r == -2050) << r;
    // Stall limit 1000 ms plus 100 payload bytes' worth of the per-64-KiB allowance.
    EXPECT_GE(took, 950u);
    EXPECT_LE(took, 1600u);
    // Dropping the frame must leave no payload buffer behind in the reader.
    EXPECT_EQ(net->clients[0].reader.payload, nullptr);
}

namespace {
int gWrites = 0;
// Counts the call and passes it on to the real write, so the peer still receives the data and can
// check it.
bool countingWrite(NET_StreamSocket* sock, const void* buf, int len) {
    ++gWrites;
    return kSDLNetSocketIO.write(sock, buf, len);
}
}  // namespace

TEST_F(DataNetLinkTest, QueuedMessagesLeaveInOneWriteEachFramedAlone) {
    open(NNT_CLIENT, 2);
    ASSERT_FALSE(HasFatalFailure());
    NetSocketIO io = *net->io;
    io.write = countingWrite;
    net->io = &io;
    gWrites = 0;
    // Forty encrypted user messages of 1 to 976 bytes with a ping echo among them.
    std::vector<std::vector<uint8_t>> payloads;
    uint64_t bytes = 0;
    for (int i = 0; i < 40; ++i) {
        // When the outer vector grows it moves the inner ones, which keep their buffers, so
        // payload pointers taken earlier stay valid.
        payloads.push_back(pattern(size_t(1 + i * 25), uint8_t(i)));
        DataNet dn = message(NM_DATA_RAW, payloads.back());
        ASSERT_EQ(net->enqueueClientOutbound(&dn), 0);
        bytes += 24 + payloads.back().size();
        if (i == 20) {
            DataNet ping{};
            ping.Msg = NM_PING;
            ping.Aux = 777;
            ASSERT_EQ(net->enqueueClientOutbound(&ping), 0);
            bytes += 24;
        }
    }
    net->flushClientOutbound();
    // One write carries 41 headers and 19540 payload bytes, 20524 bytes in all.
    EXPECT_EQ(gWrites, 1);
    EXPECT_EQ(net->clientTx.count, 0);
    for (int i = 0, k = 0; i < 41; ++i) {
        NetPeer::Frame f;
        ASSERT_TRUE(NetPeer::readFrame(link.peer, f, 3000, &link.session)) << i;
        // The ping was queued after data messages 0 to 20, so it is frame 21, and k counts the
        // data frames separately. It keeps its own Aux of 777 and uses no sequence value, hence no
        // next() before the continue.
        if (i == 21) {
            EXPECT_EQ(f.msg, NM_PING);
            EXPECT_EQ(f.aux, 777u);
            continue;
        }
        EXPECT_EQ(f.msg, NM_DATA_RAW);
        EXPECT_EQ(f.aux, uint64_t(link.session.recv.next())) << i;
        EXPECT_EQ(f.payload, payloads[size_t(k++)]) << i;
    }
    EXPECT_EQ(link.peer.readable(50), 0u);
    const Net::NetStats& st = net->stats[NNT_CLIENT];
    EXPECT_EQ(st.txUserMsgs, 40u);
    EXPECT_EQ(st.txSystemMsgs, 1u);
    EXPECT_EQ(st.txSystemBytes, 24u);
    EXPECT_EQ(st.txTotalBytes, bytes);

    // A gathered write that fails counts and reports every message in it and takes back their
    // sequence values, as when each failed on its own.
    io.write = failingWrite;
    for (int i = 0; i < 5; ++i) {
        DataNet dn = message(NM_DATA_RAW, payloads[size_t(i)]);
        ASSERT_EQ(net->enqueueClientOutbound(&dn), 0);
    }
    net->flushClientOutbound();
    EXPECT_EQ(st.sendFailures, 5u);
    EXPECT_EQ(countOf(logText(), "(ErrCode -2051)"), 5u);
    // Messages of a failed write are dropped from the queue, not kept for another try.
    EXPECT_EQ(net->clientTx.count, 0);
    io.write = countingWrite;
    DataNet after = message(NM_DATA_RAW, payloads[7]);
    ASSERT_EQ(net->enqueueClientOutbound(&after), 0);
    net->flushClientOutbound();
    NetPeer::Frame f;
    ASSERT_TRUE(NetPeer::readFrame(link.peer, f, 3000, &link.session));
    // The peer saw none of the five failed messages, so this passes only if the kit took back all
    // five values.
    EXPECT_EQ(f.aux, uint64_t(link.session.recv.next()));
    EXPECT_EQ(f.payload, payloads[7]);
    EXPECT_EQ(st.txUserMsgs, 41u);
    // The table in use is a local of this test, so the kit is pointed back at the lasting one
    // before it goes out of scope.
    net->io = &kSDLNetSocketIO;
}
