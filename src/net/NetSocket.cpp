// The socket calls of NetTCP and the closing of stream sockets.

#include "net/NetTCPPrivate.h"

namespace Orvalith {

const NetSocketIO kSDLNetSocketIO = {
    NET_ReadFromStreamSocket,     NET_WriteToStreamSocket, NET_WaitUntilInputAvailable,
    NET_WaitUntilStreamSocketDrained, NET_DestroyStreamSocket, NET_GetStreamSocketAddress,
};

void NetTCP::PIMPL::closeStreamSocket(NET_StreamSocket*& sock, SpinLock* lock, int drainMs) {
    if (lock) lock->lock();
    if (sock) {
        if (drainMs >= 0) io->drain(sock, drainMs);
        io->destroy(sock);
        sock = nullptr;
    }
    if (lock) lock->unlock();
}

}  // namespace Orvalith
