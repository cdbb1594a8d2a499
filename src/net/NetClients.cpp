// The server's client table: allocation, lookups and admission of a logged-in client.

#include <Orvalith/Log.h>

#include "net/NetAddress.h"
#include "net/NetTCPPrivate.h"

#include <strings.h>

#include <cstring>

namespace Orvalith {

// Keeps the server's clients as a dense array: slots 0 to clientCount - 1 are in use, and the
// searches look no further. addClient appends a record under clientsInfoLock once the name and the
// room have been checked, and the searches find its slot again by socket or by name. A slot is
// only a position, so resolveClientIdx compares a remembered one with the socket before using it.
// allocateTables has to succeed first: it gets all three arrays, or releases what it got and
// returns false.
bool NetTCP::PIMPL::allocateTables() {
    clients = new (std::nothrow) Client[NetWire::kMaxClients];
    clientsInfoCache = new (std::nothrow) ClientInfo[NetWire::kMaxClients];
    clientsInfoOutput = new (std::nothrow) ClientInfo[NetWire::kMaxClients];
    if (!clients || !clientsInfoCache || !clientsInfoOutput) {
        releaseTables();
        return false;
    }
    std::memset(static_cast<void*>(clients), 0, sizeof(Client) * NetWire::kMaxClients);
    std::memset(clientsInfoCache, 0, sizeof(ClientInfo) * NetWire::kMaxClients);
    std::memset(clientsInfoOutput, 0, sizeof(ClientInfo) * NetWire::kMaxClients);
    return true;
}

// Resetting the pointers makes a second call do nothing and lets the lookups answer -1.
void NetTCP::PIMPL::releaseTables() {
    if (clients) {
        for (int i = 0; i < NetWire::kMaxClients; ++i) clearFrameReader(clients[i].reader);
    }
    delete[] clients;
    delete[] clientsInfoCache;
    delete[] clientsInfoOutput;
    clients = nullptr;
    clientsInfoCache = nullptr;
    clientsInfoOutput = nullptr;
}

int NetTCP::PIMPL::searchClient(NET_StreamSocket* sock) const {
    if (!clients || !sock) return -1;
    for (int i = 0; i < clientCount; ++i)
        if (clients[i].socket == sock) return i;
    return -1;
}

// Case is ignored, so "BOB" finds "Bob". No lock is taken here; addClient calls this with
// clientsInfoLock already held.
int NetTCP::PIMPL::searchClient(const char* name) const {
    if (!clients || !name) return -1;
    for (int i = 0; i < clientCount; ++i)
        if (clients[i].socket && strncasecmp(clients[i].name, name, sizeof(clients[i].name)) == 0) return i;
    return -1;
}

int NetTCP::PIMPL::resolveClientIdx(NET_StreamSocket* sock, int hint) const {
    if (clients && sock && hint >= 0 && hint < clientCount && clients[hint].socket == sock) return hint;
    return searchClient(sock);
}

int NetTCP::PIMPL::addClient(NET_StreamSocket* sock, const char* name) {
    if (!clients) return -100;
    char cut[16] = {0};
    // At most 15 characters are copied and the zeroed array supplies the terminator, so a
    // 20-character name is compared, stored and logged by its first 15. A null name leaves cut
    // empty and is refused below.
    if (name) std::strncpy(cut, name, sizeof(cut) - 1);
    {
        SpinGuard guard(clientsInfoLock);
        if (cut[0] == 0)
            return fail(NetWire::kDenyInvalidName, LL_WARNING,
                        "\n  [NetTCP Server] Warning: access denied to '%s' (invalid client name).\n", cut);
        if (searchClient(cut) >= 0)
            return fail(NetWire::kDenyDuplicateName, LL_WARNING,
                        "\n  [NetTCP Server] Warning: access denied to '%s' (duplicated client name).\n", cut);
        if (clientCount >= NetWire::kMaxClients)
            return fail(NetWire::kDenyServerFull, LL_WARNING,
                        "\n  [NetTCP Server] Warning: access denied to '%s' (client limit reached(%d))\n", cut,
                        NetWire::kMaxClients);
        // The lock bytes never move; a record keeps the one it was given while records shift.
        SpinLock* freeLock = nullptr;
        // Takes the first lock that no counted record points to: with the first and third in use,
        // the newcomer gets the second.
        for (SpinLock& candidate : clientSocketLocks) {
            bool used = false;
            for (int i = 0; i < clientCount; ++i) used = used || clients[i].socketLock == &candidate;
            if (!used) {
                freeLock = &candidate;
                break;
            }
        }
        if (!freeLock) return -100;
        Client& c = clients[clientCount];
        std::memset(static_cast<void*>(&c), 0, sizeof(c));
        std::memcpy(c.name, cut, sizeof(c.name));
        c.socketLock = freeLock;
        c.socket = sock;
        c.peer = io->peerAddress(sock);
        Internal::IPAddressFields fields;
        if (c.peer && Internal::extractAddressFields(c.peer, fields)) {
            c.address.family = fields.family;
            std::memcpy(c.address.addr, fields.addr, sizeof(c.address.addr));
            std::memcpy(c.address.text, fields.text, sizeof(c.address.text));
        }
        // Counted last, so the record is filled in before the searches can reach it.
        ++clientCount;
    }
    if (Log* log = defaultLog())
        log->msg(LL_INFO, "\n  [NetTCP Server] Info: client '%s' logged in, it's using socket 0x%lX.\n", cut,
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(sock)));
    return 0;
}

}  // namespace Orvalith
