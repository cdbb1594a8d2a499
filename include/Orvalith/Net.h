#pragma once
// NetTCP: a TCP client and server with the kit's framed protocol.

#include <Orvalith/Object.h>

namespace Orvalith {

class ORV_API NetTCP final : public Base {
public:
    class PIMPL;
    // Closed: no socket or thread is started.
    NetTCP();
    // Closes a service the application initialised but did not close, with a warning.
    ~NetTCP();
    int info(int arg) override;

private:
    PIMPL* pImpl;
};

}  // namespace Orvalith
