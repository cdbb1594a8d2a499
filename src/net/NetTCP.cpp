#include <Orvalith/Log.h>
#include <Orvalith/Net.h>

#include "net/NetTCPPrivate.h"

namespace Orvalith {

NetTCP::NetTCP() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for NetTCP allocation.");
}

NetTCP::~NetTCP() {
    if (pImpl->initialised) {
        if (Log* log = defaultLog())
            log->msg(LL_WARNING, "\n  [NetTCP] Warning: NetTCP was initialized but was not closed, doing it now.\n");
        pImpl->initialised = 0;
    }
    delete pImpl;
}

int NetTCP::info(int) {
    Log* log = defaultLog();
    if (!log) return 0;
    log->msg(LL_INFO, "\n[NetTCP Interface] Info:\n");
    log->setPrefix("|");
    log->pushIndent(2);
    log->msg(LL_INFO, "- Status: %s\n", pImpl->initialised ? "initialized" : "closed");
    log->popIndent();
    log->clearPrefix();
    log->msg(LL_INFO, "\n");
    return 1;
}

}  // namespace Orvalith
