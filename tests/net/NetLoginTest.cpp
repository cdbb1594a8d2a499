// The login: known answers against libxxhash, and logins with the independent peer on either side.

#include "NetKit.h"

#include <xxhash.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

using namespace Orvalith;
using namespace OrvalithTest;

namespace {

// Stores the low n bytes of v, lowest byte first, so the result does not depend on the byte order
// of the machine: 0x12345678 with n of 4 becomes 78 56 34 12. n must not exceed 8, as a 64-bit
// value cannot be shifted further.
void putLE(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The inverse of putLE. It starts at the highest byte and shifts what it has up by eight bits
// before adding the next, so p[0] ends as the lowest byte. n has the same limit of 8.
uint64_t getLE(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Repeats A to Z until it has 64 characters, ending in 'L'. That is the longest password that
// counts in full, so it leaves no zero padding within the first 64 bytes of the hashed fields.
std::string password64() {
    std::string pw;
    for (int i = 0; i < 64; ++i) pw += static_cast<char>('A' + i % 26);
    return pw;
}

}  // namespace

// Proof, both keys and both nonces, each computed here from the byte layout with libxxhash.
TEST_F(NetKitTest, LoginKnownAnswers) {
    // The three lengths cover a short password padded with zeros, an empty one that leaves the
    // field all zero, and one that fills all 64 bytes.
    for (const std::string& pw : {std::string("pw"), std::string(), password64()}) {
        SCOPED_TRACE("password of " + std::to_string(pw.size()) + " bytes");
        const uint32_t c = 0x12345678, r = 0x9abcdef0;
        // 64 password bytes and a closing zero. The whole field is hashed whatever the password's
        // length, so the padding is part of the result and has to be zero.
        uint8_t pwField[65] = {0};
        std::memcpy(pwField, pw.data(), pw.size());
        uint8_t nameField[16] = {'b', 'o', 'b'};
        // The proof chains two hashes: the password field is hashed with the challenge as seed,
        // and that result seeds the hash of the 16-byte name field. Password, challenge and name
        // therefore all affect the final value.
        const uint64_t inner = XXH3_64bits_withSeed(pwField, 65, c);
        EXPECT_EQ(Net::buildLoginProof(pw.c_str(), c, "bob"), XXH3_64bits_withSeed(nameField, 16, inner));

        // Layout of the 92 bytes: password from 0, client challenge at 68, server random at 72,
        // name field from 76 to 91. The bytes not written below stay zero and are hashed too,
        // including 64 to 67 after the longest password.
        uint8_t block[92] = {0};
        std::memcpy(block, pw.data(), pw.size());
        putLE(block + 68, c, 4);
        putLE(block + 72, r, 4);
        std::memcpy(block + 76, "bob", 3);
        uint8_t keyC2S[16], keyS2C[16];
        // A 16-byte key is two 64-bit hashes of the same block under different seeds, the first
        // one in the low half. Each direction has its own pair of seeds, so the two keys differ
        // although the block is shared.
        putLE(keyC2S, XXH3_64bits_withSeed(block, 92, 0x2e81f6a4), 8);
        putLE(keyC2S + 8, XXH3_64bits_withSeed(block, 92, 0x7a0e3952), 8);
        putLE(keyS2C, XXH3_64bits_withSeed(block, 92, 0x5d6c0b87), 8);
        putLE(keyS2C + 8, XXH3_64bits_withSeed(block, 92, 0xe2f7093b), 8);
        // The session holds expanded key schedules rather than raw keys, so the expected keys are
        // expanded the same way before they are compared.
        aes_encrypt_schedule wantC2S, wantS2C;
        aes_encrypt_key128(keyC2S, &wantC2S);
        aes_encrypt_key128(keyS2C, &wantS2C);

        Net::SessionCryptoState s;
        // The filler makes a field that initSessionCrypto leaves untouched show up as 0xEE bytes
        // instead of passing by chance as zero.
        std::memset(&s, 0xEE, sizeof(s));
        Net::initSessionCrypto(s, 2, pw.c_str(), c, r, "bob");
        EXPECT_EQ(s.flags, 2u);
        EXPECT_EQ(s.ready, 1);
        EXPECT_EQ(s.nonceC2S, XXH3_64bits_withSeed(block, 92, 0x0c5ae947));
        EXPECT_EQ(s.nonceS2C, XXH3_64bits_withSeed(block, 92, 0x8b3f6c20));
        EXPECT_EQ(std::memcmp(&s.keyC2S, &wantC2S, sizeof(wantC2S)), 0);
        EXPECT_EQ(std::memcmp(&s.keyS2C, &wantS2C, sizeof(wantS2C)), 0);
    }
    // Only the first 64 password bytes count.
    EXPECT_EQ(Net::buildLoginProof((password64() + "xyz").c_str(), 7, "bob"),
              Net::buildLoginProof(password64().c_str(), 7, "bob"));
    // The same password and name give another proof as soon as the challenge changes, so a proof
    // answers one challenge only.
    EXPECT_NE(Net::buildLoginProof("pw", 7, "bob"), Net::buildLoginProof("pw", 8, "bob"));
    // Without the encryption flag the state stays empty but for the flags.
    Net::SessionCryptoState off;
    // Here the filler proves that the state is actively cleared: the zeros expected below can come
    // only from initSessionCrypto.
    std::memset(&off, 0xEE, sizeof(off));
    // The value 4 does not contain the encryption flag, 2. The flags are still stored, but ready,
    // the nonce and the key checked below must come out as zero.
    Net::initSessionCrypto(off, 4, "pw", 1, 2, "bob");
    EXPECT_EQ(off.flags, 4u);
    EXPECT_EQ(off.ready, 0);
    EXPECT_EQ(off.nonceC2S, 0u);
    EXPECT_EQ(off.keyC2S.info[0], 0);
}

TEST_F(NetKitTest, SequenceStreamsFollowTheServerRandom) {
    const uint32_t r = 0x9abcdef0;
    Net::PCGStream s2c, c2s;
    // The server-to-client stream is the first argument. Both streams depend on r alone, and the
    // expected generators below use a different constant for each direction, so swapped arguments
    // would fail at the comparison.
    Net::seedSequenceStreams(s2c, c2s, r);
    NetPeer::Pcg32 ps2c, pc2s;
    ps2c.seed(r ^ 0x7e6b0a59u, r ^ 0x7e6b0a59u);
    pc2s.seed(r ^ 0x3c91d6b2u, r ^ 0x3c91d6b2u);
    Tool* tool = kit->ITool();
    // Five draws from each stream check the stepping as well as the seeding, since the state has
    // to carry over correctly from one draw to the next.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tool->randPCG(&s2c.state, &s2c.inc), ps2c.next());
        EXPECT_EQ(tool->randPCG(&c2s.state, &c2s.inc), pc2s.next());
    }
}

// ---- The kit logs in to a peer server --------------------------------------------------------

namespace {

// What the peer server does on one accepted connection.
using ServerScript = std::function<void(NetPeer::Socket&)>;

// The reference server's half of a login: challenge, query check, acceptance. Returns the session.
bool peerServerLogin(NetPeer::Socket& s, const std::string& pw, bool aes, NetPeer::Session& session,
                     int splitGapMs = 0) {
    const uint32_t c = 0x0badf00d, r = 0x13572468;
    std::vector<uint8_t> word(8);
    // The challenge is the low half of the word and the flags sit above it. Bit 33 of the word is
    // the value 2 in the upper 32 bits, the same flag value that the acceptance sends further
    // down.
    putLE(word.data(), c | (aes ? (1ull << 33) : 0), 8);
    const std::vector<uint8_t> challenge = NetPeer::systemFrame(0x89, 0, word);
    if (splitGapMs > 0) {
        // The challenge frame is 32 bytes, a 24-byte header and 8 of payload. Cutting after 13
        // lands inside the header, so the kit has to keep a partial header until the other 19
        // bytes arrive.
        s.sendAll(challenge.data(), 13);
        std::this_thread::sleep_for(std::chrono::milliseconds(splitGapMs));
        s.sendAll(challenge.data() + 13, challenge.size() - 13);
    } else {
        s.sendAll(challenge);
    }
    NetPeer::Frame q;
    // The query's 24 payload bytes are a 16-byte name field followed by the 8-byte proof. The size
    // is checked before the payload is indexed.
    if (!NetPeer::readFrame(s, q, 3000) || q.msg != 0x81 || q.size != 24) return false;
    // strnlen stops at 16 because the length must not depend on a terminator being present in the
    // field.
    const std::string name(reinterpret_cast<const char*>(q.payload.data()), strnlen(reinterpret_cast<const char*>(q.payload.data()), 16));
    // The server recomputes the proof from its own password, the challenge it sent and the name it
    // received. A mismatch is answered with code -24 in the aux field, widened to 64 bits with its
    // sign.
    if (getLE(&q.payload[16], 8) != NetPeer::loginProof(pw, c, name)) {
        s.sendAll(NetPeer::systemFrame(0x82, static_cast<uint64_t>(-24ll), {}));
        return false;
    }
    // The acceptance word carries the server random in the low half and the agreed flags in the
    // upper half. The client needs both to derive the same keys and number streams as the session
    // set up below.
    putLE(word.data(), r | (static_cast<uint64_t>(aes ? 2 : 0) << 32), 8);
    s.sendAll(NetPeer::systemFrame(0x83, 0, word));
    session.init(false, aes ? 2 : 0, pw, c, r, name);
    return true;
}

}  // namespace

// Runs both ends of a client login. The peer's script has a thread of its own because clientLogin
// does not return until the login has succeeded or failed, and it needs the script's answers
// meanwhile.
class KitClientLoginTest : public NetKitTest {
protected:
    // Connects the kit to a peer server running script, then runs the kit's login.
    int login(const char* name, const char* pw, ServerScript script) {
        NetPeer::Socket listener;
        // Listening starts before the thread and before connectKit, so the connection attempt
        // cannot come too early.
        const uint16_t port = listener.listenLocal();
        if (port == 0) return 1;
        // The accepted socket is local to this thread. A script that needs the connection after
        // the login must move it out, as the message exchange test does.
        std::thread peer([&] {
            NetPeer::Socket s = listener.accept(3000);
            if (s.valid()) script(s);
        });
        // 1 means that no login was run. It cannot be mistaken for success, which is 0, or for the
        // negative failure codes.
        int result = 1;
        if (connectKit(port)) {
            const uint64_t start = ticks();
            result = net->clientLogin(name, pw, start);
            took = ticks() - start;
        }
        // The thread uses listener and script by reference, so it must end before this function
        // returns. After the join the caller can also read what the script stored without further
        // locking.
        peer.join();
        return result;
    }
    // Duration of the last clientLogin call in milliseconds. It keeps its former value when the
    // connection fails.
    uint64_t took = 0;
};

TEST_F(KitClientLoginTest, LogsInAndExchangesUserMessagesThreads) {
    for (bool aes : {false, true}) {
        SCOPED_TRACE(aes ? "aes-crypt on" : "aes-crypt off");
        // Outlives the script's thread, so the test can go on talking to the kit over the
        // connection that has logged in.
        NetPeer::Socket kept;
        NetPeer::Session session;
        bool ok = false;
        ASSERT_EQ(login("bob", "secret", [&](NetPeer::Socket& s) {
                      ok = peerServerLogin(s, "secret", aes, session);
                      kept = std::move(s);
                  }),
                  0);
        ASSERT_TRUE(ok);
        EXPECT_STREQ(net->clientName, "bob");
        EXPECT_EQ(net->password, "secret");
        EXPECT_EQ(net->clientSession.ready, aes ? 1 : 0);
        EXPECT_EQ(net->clientSession.flags, aes ? 2u : 0u);
        // Only the login itself is run here, so the test sets the running state by hand before it
        // exchanges messages.
        net->clientRunning = 1;

        // Client to server: numbered, encrypted as agreed.
        std::vector<uint8_t> up = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
        DataNet dn{};
        dn.Msg = 0x44;
        dn.Size = static_cast<uint32_t>(up.size());
        dn.Payload = up.data();
        // The result counts the header as well: 24 bytes plus 17 of payload is 41.
        ASSERT_EQ(net->sendDataNet(net->clientSocket.load(), &dn, NNT_CLIENT, -1), 41);
        NetPeer::Frame got;
        ASSERT_TRUE(NetPeer::readFrame(kept, got, 2000, &session));
        // The aux field of a user message carries the next number of the sender's stream. next()
        // advances the stream, so it has to be called once per frame received or the two sides
        // drift apart.
        EXPECT_EQ(got.aux, static_cast<uint64_t>(session.recv.next()));
        EXPECT_EQ(got.payload, up);

        // Server to client.
        std::vector<uint8_t> down = {9, 8, 7, 6, 5};
        ASSERT_TRUE(kept.sendAll(session.userFrame(0x40, down)));
        DataNet back{};
        int r = 0;
        // A result of 0 means that no complete message has arrived yet. The loop polls for about a
        // second, then the check below reports the failure instead of hanging.
        for (int i = 0; i < 500 && r == 0; ++i) {
            r = net->receiveDataNet(net->clientSocket.load(), &back, NNT_CLIENT, -1);
            if (r == 0) SDL_Delay(2);
        }
        ASSERT_EQ(r, 29);
        EXPECT_EQ(std::memcmp(back.Payload, down.data(), down.size()), 0);
        // The received payload was allocated by the kit and belongs to the caller, who has to
        // release it with CMem::free.
        CMem::free(back.Payload);

        net->clientRunning = 0;
        // The exchange clears the pointer before the socket is destroyed, so TearDown does not
        // destroy it again and the next round starts without a client socket.
        if (NET_StreamSocket* s = net->clientSocket.exchange(nullptr)) NET_DestroyStreamSocket(s);
    }
}

TEST_F(KitClientLoginTest, FailuresGiveTheirCodesAndLinesThreads) {
    struct Case {
        const char* what;
        int timeOut;
        ServerScript script;
        int code;
        const char* line;
    };
    // Most scripts end by waiting for the kit to close the connection. Without that wait the
    // peer's own closing could be the cause of the failure, and the code and line would be those
    // of a lost connection.
    const Case cases[] = {
        {"wrong password", 2000,
         [](NetPeer::Socket& s) {
             NetPeer::Session unused;
             peerServerLogin(s, "other", false, unused);
             s.waitClosed(2000);
         },
         -24, "Error: access denied (wrong password) (ErrCode -24)."},
        {"logins disabled", 2000,
         [](NetPeer::Socket& s) {
             // A denial may come in place of the challenge, before the client has sent its name or
             // proof.
             s.sendAll(NetPeer::systemFrame(0x82, static_cast<uint64_t>(-25ll), {}));
             s.waitClosed(2000);
         },
         -25, "Error: access denied (server does not allow login) (ErrCode -25)."},
        {"unknown denial", 2000,
         [](NetPeer::Socket& s) {
             // A code the client has no text for is still returned unchanged and printed in the
             // general message.
             s.sendAll(NetPeer::systemFrame(0x82, static_cast<uint64_t>(-77ll), {}));
             s.waitClosed(2000);
         },
         -77, "Error: login failed. Error code: -77 (ErrCode -77)."},
        {"silent server", 500, [](NetPeer::Socket& s) { s.waitClosed(3000); }, -100,
         "Error: login challenge timeout (ErrCode -100)."},
        {"challenge of the wrong kind", 2000,
         [](NetPeer::Socket& s) {
             s.sendAll(NetPeer::systemFrame(0x88, 5, {}));
             s.waitClosed(2000);
         },
         -100, "Error: received invalid login challenge from the server (ErrCode -100)."},
        {"closed during login", 2000, [](NetPeer::Socket& s) { s.close(); }, -100,
         "Error: could not receive the login challenge from the server (ErrCode -100)."},
        {"unexpected response", 2000,
         [](NetPeer::Socket& s) {
             // A zero word is a valid challenge of 0 without encryption, so the client goes on to
             // send its query.
             std::vector<uint8_t> word(8, 0);
             s.sendAll(NetPeer::systemFrame(0x89, 0, word));
             NetPeer::Frame q;
             NetPeer::readFrame(s, q, 2000);
             // The query is read first, so this frame arrives as the answer to it. 0x86 is neither
             // the acceptance 0x83 nor the denial 0x82.
             s.sendAll(NetPeer::systemFrame(0x86, 0, {}));
             s.waitClosed(2000);
         },
         -100, "Error: received unexpected login response from the server (ErrCode -100)."},
        {"silent after the query", 500,
         [](NetPeer::Socket& s) {
             std::vector<uint8_t> word(8, 0);
             s.sendAll(NetPeer::systemFrame(0x89, 0, word));
             s.waitClosed(3000);
         },
         -100, "Error: login response timeout (ErrCode -100)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net->timeOutMs = c.timeOut;
        EXPECT_EQ(login("bob", "secret", c.script), c.code);
        EXPECT_NE(logText().find(std::string("[NetTCP Client] ") + c.line), std::string::npos);
        EXPECT_EQ(net->clientSocket.load(), nullptr) << "the failed login closes the socket";
        EXPECT_EQ(net->clientLoggingIn.load(), 0);
        // Picks out the two silent cases. The upper bound of 900 lies below two time-outs of 500,
        // so a login that waited twice would fail, while 480 leaves a little room for timer steps.
        if (c.code == -100 && c.timeOut == 500) {
            EXPECT_GE(took, 480u);
            EXPECT_LE(took, 900u);
        }
    }
}

TEST_F(KitClientLoginTest, ChallengeSplitAcrossSegmentsLogsInThreads) {
    NetPeer::Session session;
    bool ok = false;
    EXPECT_EQ(login("bob", "pw", [&](NetPeer::Socket& s) { ok = peerServerLogin(s, "pw", true, session, 100); }), 0);
    EXPECT_TRUE(ok);
}

// ---- A peer logs in to the kit's server ------------------------------------------------------

class KitServerLoginTest : public NetKitTest {
protected:
    // The base SetUp goes first, since listenKit needs SDL3_net started. The server is then marked
    // as running by hand: no server loop exists here, and the login work happens only while a test
    // calls pumpLogins.
    void SetUp() override {
        NetKitTest::SetUp();
        ASSERT_TRUE(listenKit(port));
        net->password = "secret";
        net->serverRunning = 1;
        net->serverState = 1;
    }
    uint16_t port = 0;
};

TEST_F(KitServerLoginTest, PeerLogsInAndExchangesUserMessagesThreads) {
    for (bool aes : {false, true}) {
        SCOPED_TRACE(aes ? "aes-crypt on" : "aes-crypt off");
        net->features = aes ? 2u : 0u;
        NetPeer::Socket peer;
        NetPeer::Session session;
        std::atomic<int> result{1};
        // The peer's login waits for the server's answers, which are produced by pumpLogins on the
        // test thread, so the two have to run side by side.
        std::thread t([&] {
            if (peer.connectLocal(port)) result = NetPeer::clientLogin(peer, "bob", "secret", session);
        });
        // Both counts matter: a client in the table shows that the login was admitted, and an
        // empty pending table that its entry has been dealt with.
        ASSERT_TRUE(pumpLogins(3000, [&] { return net->clientCount == 1 && net->pendingCount == 0; }));
        t.join();
        ASSERT_EQ(result.load(), 0);
        EXPECT_EQ(session.encrypted, aes);
        Net::Client& c = net->clients[0];
        EXPECT_STREQ(c.name, "bob");
        EXPECT_EQ(c.session.ready, aes ? 1 : 0);
        EXPECT_NE(logText().find("[NetTCP Server] Info: client 'bob' successfully logged in."), std::string::npos);

        std::vector<uint8_t> up(100);
        for (size_t i = 0; i < up.size(); ++i) up[i] = static_cast<uint8_t>(i);
        ASSERT_TRUE(peer.sendAll(session.userFrame(0x44, up)));
        DataNet dn{};
        int r = 0;
        for (int i = 0; i < 500 && r == 0; ++i) {
            r = net->receiveDataNetStep(c.socket, &dn, NNT_SERVER, 0);
            if (r == 0) SDL_Delay(2);
        }
        // 24 header bytes plus 100 of payload.
        ASSERT_EQ(r, 124);
        EXPECT_EQ(std::memcmp(dn.Payload, up.data(), up.size()), 0);
        CMem::free(dn.Payload);

        std::vector<uint8_t> down = {42, 43, 44};
        DataNet out{};
        out.Msg = 0x40;
        out.AuxByte = 3;
        out.Size = 3;
        out.Payload = down.data();
        ASSERT_EQ(net->sendDataNet(c.socket, &out, NNT_SERVER, 0), 27);
        NetPeer::Frame got;
        ASSERT_TRUE(NetPeer::readFrame(peer, got, 2000, &session));
        EXPECT_EQ(got.aux, static_cast<uint64_t>(session.recv.next()));
        EXPECT_EQ(got.payload, down);
        EXPECT_EQ(got.auxByte, 3);
        // The name has to be free again before the next round, as a second "bob" would be refused
        // as a duplicate. It also brings clientCount back to 0, which the wait above relies on.
        net->removeClient(0, false);
    }
}

TEST_F(KitServerLoginTest, RefusedLoginsThreads) {
    struct Case {
        const char* what;
        uint32_t features;
        const char* name;
        const char* pw;
        int code;
        const char* line;
    };
    // Apart from the first case the password is right, so the refusal comes from the feature flag
    // or the name. "Alice" collides with "alice" because names are compared without regard to
    // case.
    const Case cases[] = {
        {"wrong password", 0, "bob", "guess", -24, "[NetTCP Server] Warning: wrong password from 'bob'."},
        {"logins disabled", NTF_DISABLE_LOGIN, "bob", "secret", -25, nullptr},
        {"duplicate name", 0, "Alice", "secret", -22,
         "[NetTCP Server] Warning: access denied to 'Alice' (duplicated client name)."},
        {"empty name", 0, "", "secret", -20, "[NetTCP Server] Warning: access denied to '' (invalid client name)."},
    };
    // "alice" is logged in first.
    NetPeer::Socket alice;
    NetPeer::Session aliceSession;
    std::atomic<int> first{1};
    std::thread t([&] {
        if (alice.connectLocal(port)) first = NetPeer::clientLogin(alice, "alice", "secret", aliceSession);
    });
    ASSERT_TRUE(pumpLogins(3000, [&] { return net->clientCount == 1 && net->pendingCount == 0; }));
    t.join();
    ASSERT_EQ(first.load(), 0);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net->features = c.features;
        NetPeer::Socket peer;
        std::atomic<int> result{1};
        std::atomic<bool> done{false};
        std::thread p([&] {
            NetPeer::Session unused;
            if (peer.connectLocal(port)) result = NetPeer::clientLogin(peer, c.name, c.pw, unused);
            done = true;
        });
        // done is set after the peer's login has returned, so the pump goes on until the peer has
        // its answer and the server has dropped the entry.
        pumpLogins(3000, [&] { return done.load() && net->pendingCount == 0; });
        p.join();
        EXPECT_EQ(result.load(), c.code);
        // The server closes the connection after its denial.
        EXPECT_TRUE(peer.waitClosed(2000));
        if (c.line) {
            EXPECT_NE(logText().find(c.line), std::string::npos);
        }
        // Only alice is left: a refused login neither adds a record nor pushes out a client
        // already in.
        EXPECT_EQ(net->clientCount, 1);
    }
}

// The denial travels as a sign-extended code in Aux.
TEST_F(KitServerLoginTest, DenialCodeIsSignExtendedOnTheWire) {
    // This test needs no peer thread. It alternates between pumping the kit and reading or writing
    // on the peer, with each side's bytes sent before the other side looks for them.
    NetPeer::Socket peer;
    ASSERT_TRUE(peer.connectLocal(port));
    ASSERT_TRUE(pumpLogins(2000, [&] { return net->pendingCount == 1; }));
    NetPeer::Frame challenge;
    ASSERT_TRUE(NetPeer::readFrame(peer, challenge, 2000));
    ASSERT_EQ(challenge.msg, 0x89);
    EXPECT_EQ(getLE(challenge.payload.data(), 8) >> 32, 0u) << "aes-crypt is off";
    std::vector<uint8_t> query(24, 0);
    std::memcpy(query.data(), "bob", 3);
    // The cast keeps the low 32 bits of the word, which are the challenge; the flags in the upper
    // half are not part of the proof.
    putLE(&query[16], NetPeer::loginProof("wrong", static_cast<uint32_t>(getLE(challenge.payload.data(), 8)), "bob"), 8);
    ASSERT_TRUE(peer.sendAll(NetPeer::systemFrame(0x81, 0, query)));
    ASSERT_TRUE(pumpLogins(2000, [&] { return net->pendingCount == 0; }));
    NetPeer::Frame denial;
    ASSERT_TRUE(NetPeer::readFrame(peer, denial, 2000));
    EXPECT_EQ(denial.msg, 0x82);
    // This is -24 in 64 bits. Widening the code without its sign would give 0x00000000FFFFFFE8
    // instead.
    EXPECT_EQ(denial.aux, 0xFFFFFFFFFFFFFFE8ull);
    EXPECT_EQ(denial.size, 0u);

    net->features = NTF_AES_CRYPT;
    NetPeer::Socket second;
    ASSERT_TRUE(second.connectLocal(port));
    ASSERT_TRUE(pumpLogins(2000, [&] { return net->pendingCount == 1; }));
    ASSERT_TRUE(NetPeer::readFrame(second, challenge, 2000));
    EXPECT_EQ(getLE(challenge.payload.data(), 8) >> 32, 2u) << "bit 33 says aes-crypt";
}

TEST_F(KitServerLoginTest, NinthPendingConnectionIsClosedWithoutAByte) {
    NetPeer::Socket peers[9];
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(peers[i].connectLocal(port));
    // All eight places have to be taken before the ninth peer connects, otherwise it could be
    // accepted in place of one of the others.
    ASSERT_TRUE(pumpLogins(2000, [&] { return net->pendingCount == 8; }));
    ASSERT_TRUE(peers[8].connectLocal(port));
    // The condition is false throughout, so this pumps for the full 300 ms and gives the server
    // time to take the ninth connection and refuse it.
    pumpLogins(300, [] { return false; });
    size_t received = 0;
    EXPECT_TRUE(peers[8].waitClosed(2000, &received));
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(net->pendingCount, 8);
    EXPECT_NE(logText().find("[NetTCP Server] Warning: login queue full, rejecting new connection."), std::string::npos);
    // The refusal must not disturb those already waiting: each of the eight still finds its
    // challenge.
    for (int i = 0; i < 8; ++i) {
        NetPeer::Frame challenge;
        EXPECT_TRUE(NetPeer::readFrame(peers[i], challenge, 1000));
        EXPECT_EQ(challenge.msg, 0x89);
    }
}

TEST_F(KitServerLoginTest, OversizedHeaderBeforeLoginClosesAtOnce) {
    NetPeer::Socket peer;
    ASSERT_TRUE(peer.connectLocal(port));
    ASSERT_TRUE(pumpLogins(2000, [&] { return net->pendingCount == 1; }));
    // A bare header with the payload size in bytes 16 to 19 and the message type in byte 20. No
    // payload follows, so the server has to decide from the announced size alone.
    std::vector<uint8_t> head(24, 0);
    putLE(&head[16], 4194304, 4);
    head[20] = 0x44;
    // All header bytes are XORed with the same constant on the wire, so the fields are filled in
    // plain first and scrambled last.
    for (uint8_t& b : head) b ^= NetPeer::kScramble;
    ASSERT_TRUE(peer.sendAll(head));
    const uint64_t start = ticks();
    ASSERT_TRUE(pumpLogins(1000, [&] { return net->pendingCount == 0; }));
    // Far less than a login time-out in the other tests, which shows that the size closes the
    // connection and not the clock.
    EXPECT_LT(ticks() - start, 200u);
    EXPECT_TRUE(peer.waitClosed(1000));
    EXPECT_EQ(net->stats[NNT_SERVER].badHeaders, 1u);
    EXPECT_NE(logText().find("[NetTCP Server] Warning: oversized message before login, closing connection."),
              std::string::npos);
}

TEST_F(KitServerLoginTest, OtherFramesBeforeLoginWaitForTheTimeout) {
    net->timeOutMs = 500;
    NetPeer::Socket peer;
    ASSERT_TRUE(peer.connectLocal(port));
    // Taken before the server accepts the connection, so the measured time covers the entry's
    // whole stay in the pending table.
    const uint64_t start = ticks();
    ASSERT_TRUE(pumpLogins(2000, [&] { return net->pendingCount == 1; }));
    ASSERT_TRUE(peer.sendAll(NetPeer::systemFrame(0x87, 0, {})));
    // Brings the clock past one time-out of 500 ms but not to the second at 1000, so the entry
    // must still be there.
    pumpLogins(700, [] { return false; });
    EXPECT_EQ(net->pendingCount, 1) << "kept until twice the time-out";
    ASSERT_TRUE(pumpLogins(1000, [&] { return net->pendingCount == 0; }));
    const uint64_t took = ticks() - start;
    EXPECT_GE(took, 990u);
    EXPECT_LE(took, 1300u);
    EXPECT_TRUE(peer.waitClosed(1000));
    EXPECT_NE(logText().find("[NetTCP Server] Warning: login timeout for new connection."), std::string::npos);
}

// Entries leave the pending table in order, and the later ones keep theirs.
TEST_F(KitServerLoginTest, PendingTableStaysInOrder) {
    NetPeer::Socket a, b, c;
    // The peers connect one at a time, each waiting for its entry, which fixes the order of the
    // table: a in slot 0, b in 1 and c in 2.
    ASSERT_TRUE(a.connectLocal(port));
    ASSERT_TRUE(pumpLogins(2000, [&] { return net->pendingCount == 1; }));
    ASSERT_TRUE(b.connectLocal(port));
    ASSERT_TRUE(pumpLogins(2000, [&] { return net->pendingCount == 2; }));
    ASSERT_TRUE(c.connectLocal(port));
    ASSERT_TRUE(pumpLogins(2000, [&] { return net->pendingCount == 3; }));
    // Socket and challenge are noted together because they must move together: a proof checked
    // against another entry's challenge would be refused.
    const uint32_t challengeB = net->pending[1].challenge, challengeC = net->pending[2].challenge;
    NET_StreamSocket* sockB = net->pending[1].socket;
    NET_StreamSocket* sockC = net->pending[2].socket;
    a.close();
    ASSERT_TRUE(pumpLogins(2000, [&] { return net->pendingCount == 2; }));
    EXPECT_EQ(net->pending[0].socket, sockB);
    EXPECT_EQ(net->pending[0].challenge, challengeB);
    EXPECT_EQ(net->pending[1].socket, sockC);
    EXPECT_EQ(net->pending[1].challenge, challengeC);
    // The place freed at the end is cleared, so the last entry is not left in the table twice.
    EXPECT_EQ(net->pending[2].socket, nullptr);
}

namespace {

// Lets every write through except the login acceptance.
bool refuseAcceptance(NET_StreamSocket* sock, const void* buf, int len) {
    // Byte 20 holds the scrambled message type, so it is unscrambled before the comparison. The
    // length is tested first, as a shorter write might not contain that byte. Returning false
    // reports a failed write to the kit.
    if (len >= 24 && (static_cast<const uint8_t*>(buf)[20] ^ NetPeer::kScramble) == 0x83) return false;
    return kSDLNetSocketIO.write(sock, buf, len);
}

}  // namespace

// An acceptance that cannot be sent takes the new client out again, without announcing it.
TEST_F(KitServerLoginTest, FailedAcceptanceRollsTheLoginBackThreads) {
    // A copy of the real socket functions with write replaced, so that everything but the
    // acceptance still travels over the real connection.
    NetSocketIO io = kSDLNetSocketIO;
    io.write = refuseAcceptance;
    net->io = &io;
    NetPeer::Socket peer;
    std::atomic<int> result{1};
    std::atomic<bool> done{false};
    std::thread t([&] {
        NetPeer::Session unused;
        if (peer.connectLocal(port)) result = NetPeer::clientLogin(peer, "bob", "secret", unused, 2000);
        done = true;
    });
    // Both counts are 0 before the peer has even connected, so without done the wait would end
    // before any login had taken place.
    ASSERT_TRUE(pumpLogins(3000, [&] { return net->pendingCount == 0 && net->clientCount == 0 && done.load(); }));
    t.join();
    EXPECT_EQ(result.load(), -1) << "no acceptance and no denial";
    EXPECT_NE(logText().find("[NetTCP Server] Warning: could not send login acceptance to 'bob' (-2051). Rolling back "
                             "login."),
              std::string::npos);
    EXPECT_EQ(logText().find("successfully logged in"), std::string::npos);
    EXPECT_EQ(net->clientCount, 0);
    // The rollback has to clear the record itself and not just lower the count.
    EXPECT_EQ(net->clients[0].socket, nullptr);
    EXPECT_EQ(net->stats[NNT_SERVER].sendFailures, 1u);
}

// Every client already in hears of the new one once the server flushes its queues; the new one
// does not hear of itself.
TEST_F(KitServerLoginTest, OthersHearOfANewClientThreads) {
    NetPeer::Socket peers[2];
    NetPeer::Session sessions[2];
    const char* names[2] = {"alice", "carol"};
    // The logins run one after the other, so alice takes slot 0 and carol slot 1, and only alice
    // is in when the second one joins.
    for (int i = 0; i < 2; ++i) {
        std::atomic<int> result{1};
        std::thread t([&] {
            if (peers[i].connectLocal(port)) result = NetPeer::clientLogin(peers[i], names[i], "secret", sessions[i]);
        });
        ASSERT_TRUE(pumpLogins(3000, [&] { return net->clientCount == i + 1 && net->pendingCount == 0; }));
        t.join();
        ASSERT_EQ(result.load(), 0) << names[i];
    }
    // The login just queues the notice. Both slots are flushed, so a notice queued for carol by
    // mistake would be sent too and show up in the last check.
    for (int slot = 0; slot < 2; ++slot) net->flushServerOutbound(slot);
    NetPeer::Frame joined;
    ASSERT_TRUE(NetPeer::readFrame(peers[0], joined, 2000, &sessions[0]));
    EXPECT_EQ(joined.msg, 0x84);
    EXPECT_EQ(joined.aux, 0u);
    // The payload is the name with its closing zero, 6 bytes for "carol", and not the full 16-byte
    // name field.
    EXPECT_EQ(joined.payload, std::vector<uint8_t>({'c', 'a', 'r', 'o', 'l', 0}));
    EXPECT_EQ(peers[1].readable(100), 0u);
}
