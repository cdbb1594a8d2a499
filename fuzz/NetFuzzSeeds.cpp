// Writes the starting corpus of NetFuzz: known-answer frames for the reader (encryption off and
// on, whole and in small reads), and recorded logins as each side hears them, each followed by
// messages of the new session.

#include "NetFuzzCommon.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Orvalith;
using namespace NetFuzz;

namespace {

using DataNet = Net::DataNet;

std::vector<uint8_t> gWire;
bool captureWrite(NET_StreamSocket*, const void* buf, int len) {
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    gWire.insert(gWire.end(), p, p + len);
    return true;
}
const NetSocketIO kCaptureIO = {memRead, captureWrite, memWait, memDrain, memDestroy, memAddress};

void sendFrame(Net& net, eNetworkNodeType node, uint8_t msg, uint64_t aux, std::vector<uint8_t> payload) {
    DataNet dn{};
    dn.Msg = msg;
    dn.Aux = aux;
    dn.Size = static_cast<uint32_t>(payload.size());
    dn.Payload = payload.empty() ? nullptr : payload.data();
    net.sendDataNet(memorySocket(), &dn, node, node == NNT_SERVER ? 0 : -1);
}

std::vector<uint8_t> le64(uint64_t v) {
    std::vector<uint8_t> out(8);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
    return out;
}

bool save(const std::string& dir, const char* name, uint8_t target, uint8_t cap) {
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint8_t head[2] = {target, cap};
    bool ok = std::fwrite(head, 1, 2, f) == 2 && std::fwrite(gWire.data(), 1, gWire.size(), f) == gWire.size();
    ok = std::fclose(f) == 0 && ok;
    gWire.clear();
    return ok;
}

// A fresh state whose writes land in gWire.
Net* fresh() {
    Net* net = new (std::nothrow) Net();
    if (!net) return nullptr;
    net->io = &kCaptureIO;
    if (!net->allocateTables()) {
        delete net;
        return nullptr;
    }
    return net;
}

void release(Net* net) {
    if (!net) return;
    std::memset(static_cast<void*>(net->clients), 0, sizeof(Net::Client) * 8);
    net->clientCount = 0;
    net->clientSocket = nullptr;
    net->releaseTables();
    delete net;
}

// What a logged-in client sends: user data of several sizes and the system requests.
void clientTraffic(Net& net) {
    sendFrame(net, NNT_CLIENT, NM_DATA_RAW, 0, {1, 2, 3, 4, 5});
    sendFrame(net, NNT_CLIENT, NM_DATA_VALIDATE, 0, std::vector<uint8_t>(100, 0x5a));
    sendFrame(net, NNT_CLIENT, NM_DATA_RAW, 0, {});
    sendFrame(net, NNT_CLIENT, NM_PING, 1234, {});
    sendFrame(net, NNT_CLIENT, NM_INFO, 0, {});
    sendFrame(net, NNT_CLIENT, NM_CLIENT_LEFT, 0, {});
}

// A client state keyed as the fuzz target's server record expects.
void keyClient(Net& net, uint32_t flags, uint32_t challenge, uint32_t serverRandom) {
    net.clientSocket = memorySocket();
    Net::initSessionCrypto(net.clientSession, flags, kPassword, challenge, serverRandom, kName);
    Net::seedSequenceStreams(net.clientRecvStream, net.clientSendStream, serverRandom);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    Main::Instance();
    int failures = 0;

    // The reader, encryption off and on, whole reads and reads of 7 bytes.
    for (uint8_t target : {0, 1}) {
        for (uint8_t cap : {0, 7}) {
            Net* net = fresh();
            if (!net) return 1;
            keyClient(*net, target == 1 ? 2 : 0, kChallenge, kServerRandom);
            clientTraffic(*net);
            const std::string name = "reader-" + std::to_string(target) + "-" + std::to_string(cap);
            failures += !save(dir, name.c_str(), target, cap);
            release(net);
        }
    }

    // The client's login as the server sends it: challenge, acceptance, then server traffic.
    for (uint32_t flags : {0u, 2u}) {
        Net* net = fresh();
        if (!net) return 1;
        net->addClient(memorySocket(), kName);
        sendFrame(*net, NNT_SERVER, NM_CHALLENGE, 0, le64(kChallenge | (flags ? (1ull << 33) : 0)));
        std::vector<uint8_t> accepted = le64(kServerRandom | (static_cast<uint64_t>(flags) << 32));
        sendFrame(*net, NNT_SERVER, NM_LOGIN_ACCEPTED, 0, accepted);
        Net::Client& c = net->clients[0];
        Net::initSessionCrypto(c.session, flags, kPassword, kChallenge, kServerRandom, kName);
        Net::seedSequenceStreams(c.sendStream, c.recvStream, kServerRandom);
        sendFrame(*net, NNT_SERVER, NM_DATA, 0, {9, 8, 7});
        sendFrame(*net, NNT_SERVER, NM_CLIENT_JOINED, 0, {'a', 'l', 'i', 'c', 'e', 0});
        sendFrame(*net, NNT_SERVER, NM_INFO, 1, std::vector<uint8_t>(112, 0));
        sendFrame(*net, NNT_SERVER, NM_PING, 99, {});
        failures += !save(dir, flags ? "client-login-aes" : "client-login", 2, 0);
        release(net);
    }
    {
        Net* net = fresh();
        if (!net) return 1;
        sendFrame(*net, NNT_SERVER, NM_LOGIN_DENIED, static_cast<uint64_t>(-25ll), {});
        failures += !save(dir, "client-login-refused", 2, 0);
        release(net);
    }

    // The server's login as the client sends it, then client traffic.
    for (uint8_t aes : {0, 4}) {
        const uint32_t challenge = kChallenge;
        const uint32_t serverRandom = kServerRandom;
        Net* net = fresh();
        if (!net) return 1;
        std::vector<uint8_t> query(24, 0);
        std::memcpy(query.data(), kName, std::strlen(kName));
        const std::vector<uint8_t> proof = le64(Net::buildLoginProof(kPassword, challenge, kName));
        std::memcpy(&query[16], proof.data(), 8);
        keyClient(*net, aes ? 2 : 0, challenge, serverRandom);
        sendFrame(*net, NNT_CLIENT, NM_LOGIN, 0, query);
        clientTraffic(*net);
        failures += !save(dir, aes ? "server-login-aes" : "server-login", static_cast<uint8_t>(3 | aes), 0);
        release(net);
    }
    Main::Terminate();
    return failures ? 1 : 0;
}
