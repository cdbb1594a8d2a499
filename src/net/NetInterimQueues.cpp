// Minimal forms of the queue operations the login calls: a message goes straight to the socket
// and a removed record simply leaves the table. They are weak symbols, so the transmit rings' own
// definitions take their place as soon as they are linked in; this file then goes.

#include "net/NetTCPPrivate.h"

#include <cstring>

namespace Orvalith {

__attribute__((weak)) int NetTCP::PIMPL::enqueueServerOutbound(int slot, const DataNet* dn) {
    if (!dn || slot < 0 || slot >= clientCount || !clients[slot].socket) return -26;
    DataNet copy;
    if (!copyDataNet(dn, &copy)) return -15;
    const int r = sendDataNet(clients[slot].socket, &copy, NNT_SERVER, slot);
    CMem::free(copy.Payload);
    return r < 0 ? r : 0;
}

__attribute__((weak)) void NetTCP::PIMPL::dataDispatcher(DataNet* dn, int exceptSlot, int targetSlot) {
    if (!dn || !clients) return;
    for (int i = 0; i < clientCount; ++i)
        if ((targetSlot < 0 || i == targetSlot) && i != exceptSlot && clients[i].socket) enqueueServerOutbound(i, dn);
}

__attribute__((weak)) void NetTCP::PIMPL::removeClient(int slot, bool silent) {
    if (!clients || slot < 0 || slot >= clientCount) return;
    closeStreamSocket(clients[slot].socket, clients[slot].socketLock, silent ? NetWire::kDrainMs : -1);
    NET_Address* peer;
    {
        SpinGuard guard(clientsInfoLock);
        peer = clients[slot].peer;
        clearFrameReader(clients[slot].reader);
        for (int i = slot; i + 1 < clientCount; ++i) clients[i] = clients[i + 1];
        --clientCount;
        std::memset(static_cast<void*>(&clients[clientCount]), 0, sizeof(Client));
    }
    if (peer) NET_UnrefAddress(peer);
}

}  // namespace Orvalith
