// Feeds arbitrary bytes, as a peer would send them, to NetTCP's resumable frame reader and to both
// sides of the login (see NetFuzzCommon.h for the input layout). Each input gets a new NetTCP
// state, made in storage kept for the run and zeroed first: the state holds its rings inline, and
// a heap block of that size per input would cost more than the reading.

#include "NetFuzzCommon.h"

#include <cstring>
#include <new>

using namespace Orvalith;
using namespace NetFuzz;

namespace {

using DataNet = Net::DataNet;

alignas(Net) unsigned char storage[sizeof(Net)];

// Reads frames off the socket until it has nothing more or fails.
void drain(Net& net, NET_StreamSocket* sock, eNetworkNodeType node, int slot) {
    for (int i = 0; i < 64; ++i) {
        DataNet dn{};
        const int r = net.receiveDataNetStep(sock, &dn, node, slot);
        if (r > 0) {
            net.debugDN(&dn);
            CMem::free(dn.Payload);
            continue;
        }
        break;
    }
}

// A logged-in client in slot 0 of the server, keyed with the fixed values.
void addFixedClient(Net& net, NET_StreamSocket* sock, uint32_t flags) {
    net.addClient(sock, kName);
    Net::Client& c = net.clients[0];
    Net::initSessionCrypto(c.session, flags, kPassword, kChallenge, kServerRandom, kName);
    Net::seedSequenceStreams(c.sendStream, c.recvStream, kServerRandom);
}

void run(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const int target = data[0] & 3;
    const bool aes = (data[0] & 4) != 0;
    MemorySocket mem;
    mem.data = data + 2;
    mem.size = size - 2;
    mem.cap = data[1];
    mem.closeAtEnd = target >= 2;
    current = &mem;

    std::memset(storage, 0, sizeof storage);
    Net* net = ::new (static_cast<void*>(storage)) Net();
    net->io = &kMemoryIO;
    if (!net->allocateTables()) {
        net->~Net();
        return;
    }
    NET_StreamSocket* sock = memorySocket();
    net->serverRunning = 1;
    net->serverState = 1;
    switch (target) {
        case 0:
        case 1:
            addFixedClient(*net, sock, target == 1 ? 2 : 0);
            drain(*net, sock, NNT_SERVER, 0);
            break;
        case 2:
            net->clientSocket = sock;
            if (net->clientLogin(kName, kPassword, SDL_GetTicks()) == 0) {
                net->clientRunning = 1;
                net->clientState = 1;
                for (int i = 0; i < 64; ++i) {
                    DataNet dn{};
                    if (net->receiveDataNet(sock, &dn, NNT_CLIENT, -1) <= 0) break;
                    CMem::free(dn.Payload);
                }
            }
            break;
        case 3:
            net->password = kPassword;
            net->features = aes ? NTF_AES_CRYPT : 0u;
            net->acceptLogin(sock);
            // The challenge the recorded logins answer.
            if (net->pendingCount > 0) net->pending[0].challenge = kChallenge;
            for (int pass = 0; pass < 64 && net->pendingCount > 0; ++pass) net->servePendingLogins();
            if (net->clientCount > 0) drain(*net, sock, NNT_SERVER, 0);
            break;
    }
    net->dropPendingLogins();
    while (net->clientCount > 0) net->removeClient(0, true);
    if (NET_StreamSocket* s = net->clientSocket.exchange(nullptr)) net->io->destroy(s);
    Net::clearFrameReader(net->clientReader);
    net->releaseTables();
    net->~Net();
    current = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Main::Instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    run(data, size);
    return 0;
}
