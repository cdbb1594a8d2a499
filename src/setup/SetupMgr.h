#pragma once
// The setup dialog's state, owned by the configuration manager. The dialog itself comes with the
// setup tool; until it runs the state holds nothing and opens nothing.

#include "core/ConfigMgrPrivate.h"

namespace Orvalith {

class ConfigMgr::PIMPL::SetupMgr : public CMemAllocator {
public:
    SetupMgr();
    // Closes whatever the dialog still holds.
    ~SetupMgr();
};

}  // namespace Orvalith
