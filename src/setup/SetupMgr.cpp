#include "setup/SetupMgr.h"

namespace Orvalith {

ConfigMgr::PIMPL::SetupMgr::SetupMgr() {}

ConfigMgr::PIMPL::SetupMgr::~SetupMgr() {}

}  // namespace Orvalith
