#include <Orvalith/Log.h>
#include <Orvalith/Main.h>
#include <Orvalith/Memory.h>

#include "core/CMemState.h"
#include "core/ObjectModel.h"

namespace Orvalith {

namespace {

constexpr uint32_t kLogPrefix = 0x03000000;

const ManagerTraits kLogTraits = {
    "LogMgr",
    "\n[Log Manager] Info:\n",
    "- There is not any log created.\n",
    "\n[LogMgr] Warning: couldn't create new log '%s' as its name is already in use.\n",
    "\n[LogMgr] Warning: couldn't modify the log name to '%s' as it is already in use.\n",
    -1, -2, -3, -3};

bool isDefaultLog(ObjectBase* object) { return static_cast<uint32_t>(object->getID()) == kLogPrefix; }

}  // namespace

class LogMgr::PIMPL : public PIMPL_M {
public:
    PIMPL() : PIMPL_M(kLogPrefix, kLogTraits) {}
    // Every line of the kit, from any thread, asks for the default log while the application
    // thread may be creating and closing logs; it lives as long as the manager, so it is found
    // here and not in the table.
    Log* defaultLog = nullptr;
};

LogMgr::LogMgr() : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for LogMgr allocation.");
    create("default");
    pImpl->defaultLog = static_cast<Log*>(pImpl->find(static_cast<int>(kLogPrefix)));
}

LogMgr::~LogMgr() {
    pImpl->reportLeftovers(1, this);
    // The memory manager's lines, from any thread, reach the default log through this manager:
    // once this returns none is on its way here, and later ones go where the memory manager
    // writes without a log. A callback the application installed instead keeps them.
    Internal::dropLogCallback(forwardMemLog);
    pImpl->defaultLog = nullptr;
    delete pImpl;
}

int LogMgr::create(const String& name, unsigned int) {
    return pImpl->createObject(name, [](uint32_t id, const String& n) -> ObjectBase* {
        return new (std::nothrow) Log(id, n);
    });
}

Log* LogMgr::get(int id) {
    if (id == 0 || static_cast<uint32_t>(id) == kLogPrefix) return pImpl->defaultLog;
    return static_cast<Log*>(pImpl->find(id));
}

bool LogMgr::close(int id) { return pImpl->closeObjects(id, isDefaultLog); }

int LogMgr::getCount() const { return static_cast<int>(pImpl->objects.size()); }

int LogMgr::setName(int id, const String& name) { return pImpl->rename(id, name); }

int LogMgr::info(int arg) { return pImpl->dump(arg); }

}  // namespace Orvalith
