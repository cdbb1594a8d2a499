/*
 * Holds a manager's objects in a map by ID, beside an index of their names, and keeps the two in
 * step as objects are inserted, renamed, erased or detached. A new object takes its ID from
 * nextId, which reads the running total, and insertObject raises that total only once the object
 * is in the map. Messages and state dumps go through the default log and are dropped while there
 * is none. Managers also link themselves into a global list, guarded by a spin lock, from
 * construction to destruction.
 */
#include "core/ObjectModel.h"
#include "core/LogPrivate.h"
#include "core/SpinLock.h"

#include <Orvalith/Log.h>
#include <Orvalith/Main.h>

#include <cstdio>
#include <new>
#include <utility>

namespace Orvalith {

Log* defaultLog() {
    if (!Main::isInit()) return nullptr;
    LogMgr* logs = Main::Instance()->ILogMgr();
    return logs ? logs->get(0) : nullptr;
}

void logLineV(eLogLevel level, const char* format, va_list args) {
    if (Log* log = defaultLog()) log->impl()->vmsg(level, format, args);
}

int dumpStatelessService(const char* heading) {
    Log* log = defaultLog();
    if (!log) return 0;
    log->msg(LL_INFO, "%s", heading);
    log->setPrefix("|");
    log->pushIndent(2);
    log->msg(LL_INFO, "- Nothing to display\n");
    log->popIndent();
    log->clearPrefix();
    log->msg(LL_INFO, "\n");
    return 1;
}

namespace {

// Every manager alive, linked through nextLive: only the test hook walks it.
SpinLock liveLock;
PIMPL_M* liveManagers = nullptr;

}  // namespace

// Only the total changes, not the open or maximum counts. With count at 0xFFFFFF one ID is left:
// nextId gives prefix | 0xFFFFFF, inserting that object brings the total to kIdsPerRun, and the
// next request gets 0.
bool Internal::setIdCount(uint32_t idPrefix, uint32_t count) {
    SpinGuard guard(liveLock);
    for (PIMPL_M* m = liveManagers; m; m = m->nextLive)
        if (m->prefix == idPrefix) {
            m->stat.total = count;
            return true;
        }
    return false;
}

PIMPL_M::PIMPL_M(uint32_t idPrefix, const ManagerTraits& managerTraits) : prefix(idPrefix), traits(managerTraits) {
    objects.max_load_factor(1.0f);
    SpinGuard guard(liveLock);
    nextLive = liveManagers;
    liveManagers = this;
}

PIMPL_M::~PIMPL_M() {
    {
        SpinGuard guard(liveLock);
        // link points at the pointer that leads to a node, so unlinking the head and unlinking a
        // later node are the same assignment.
        PIMPL_M** link = &liveManagers;
        while (*link && *link != this) link = &(*link)->nextLive;
        if (*link) *link = nextLive;
    }
    for (auto& entry : objects) delete entry.second;
    objects.clear();
    names.clear();
}

uint32_t PIMPL_M::nextId(uint32_t kindPrefix, const String& name) const {
    // With prefix 0x05000000 and a total of 3 the ID is 0x05000003. Asking does not use the ID up,
    // so a second call before insertObject returns the same one.
    if (idsLeft()) return kindPrefix | stat.total;
    return fail(0u, LL_ERROR, "\n[%s] Error: couldn't create '%s' as all %u IDs of this run have been handed out.\n",
                traits.tag, name.c_str(), kIdsPerRun);
}

int PIMPL_M::checkString(String& name, unsigned int maxLength, bool allowReserved) {
    if (name.empty()) return -1;
    if (!allowReserved && isReserved(name[0])) return -2;
    // The limit counts bytes and leaves room for a terminator: with maxLength 64, a name of 70
    // bytes keeps its first 63. A maxLength of 0 means no limit.
    if (maxLength > 0 && name.size() > maxLength - 1) name.resize(maxLength - 1);
    return 0;
}

char PIMPL_M::cleanReservedPrefix(String& name) {
    if (name.empty() || !isReserved(name[0])) return 0;
    char c = name[0];
    name[0] = '_';
    return c;
}

void PIMPL_M::restoreReservedPrefix(String& name, char c) {
    if (!name.empty() && c != 0) name[0] = c;
}

void PIMPL_M::restoreReservedPrefix(ObjectBase* object, char c) {
    if (!object || c == 0) return;
    // A copy is edited, because setObjectName needs the stored name unchanged to find its old
    // entry in the index.
    String name = object->getName();
    restoreReservedPrefix(name, c);
    setObjectName(object, name);
}

uint32_t PIMPL_M::checkName(const String& name) const {
    return names.lowest(name);
}

void PIMPL_M::setObjectName(ObjectBase* object, const String& name) {
    // Every object keeps its name in its private part; getName() hands out that very string.
    String& stored = const_cast<String&>(object->getName());
    if (stored == name) return;
    const uint32_t id = static_cast<uint32_t>(object->getID());
    // An object not yet in the map is renamed without touching the index; insertObject adds its
    // name later.
    const bool open = find(static_cast<int>(id)) == object;
    if (open) names.remove(stored, id);
    stored = name;
    if (open) names.add(stored, id);
}

int PIMPL_M::insertObject(uint32_t id, ObjectBase* object) {
    if (!object) {
        char text[96];
        snprintf(text, sizeof text, "Out of memory for %s object allocation.", traits.tag);
        Internal::fatalError(text);
    }
    // On a taken ID the new object is deleted here, so the caller must not use its pointer after a
    // failure.
    if (!objects.emplace(id, object).second) {
        delete object;
        return traits.duplicateId;
    }
    names.add(object->getName(), id);
    stat.inc();
    return static_cast<int>(id);
}

ObjectBase* PIMPL_M::find(int id) const {
    // The cast turns a negative int back into the unsigned key of an ID whose top bit is set.
    auto it = objects.find(static_cast<uint32_t>(id));
    return it == objects.end() ? nullptr : it->second;
}

UnorderedMap<uint32_t, ObjectBase*>::iterator PIMPL_M::eraseObject(UnorderedMap<uint32_t, ObjectBase*>::iterator it) {
    // The name must leave the index first, since the string belongs to the object about to be
    // deleted.
    names.remove(it->second->getName(), it->first);
    // Deleted before it leaves the map: a destructor that closes other objects of this manager
    // leaves this entry, and so the iterator, valid.
    delete it->second;
    stat.dec();
    return objects.erase(it);
}

UnorderedMap<uint32_t, ObjectBase*>::iterator PIMPL_M::detachObject(UnorderedMap<uint32_t, ObjectBase*>::iterator it) {
    names.remove(it->second->getName(), it->first);
    stat.dec();
    return objects.erase(it);
}

int PIMPL_M::rename(int id, const String& requested) {
    String name = requested;
    if (checkString(name, 64, false) != 0) return traits.invalidName;
    // Checked after the cut to 63 bytes, so the name compared is the one that would be stored. An
    // object's own current name counts as in use too.
    if (checkName(name) != 0) {
        warnInUse(traits.renameInUse, name);
        return traits.nameInUse;
    }
    ObjectBase* object = find(id);
    if (!object) return traits.notFound;
    setObjectName(object, name);
    return 0;
}

void PIMPL_M::warnInUse(const char* format, const String& name) const {
    if (Log* log = defaultLog()) log->msg(LL_WARNING, format, name.c_str());
}

int PIMPL_M::dump(int arg, void (*extraLines)(const PIMPL_M&, Log*)) const {
    Log* log = defaultLog();
    if (!log) return 0;
    log->msg(LL_INFO, "%s", traits.heading);
    log->setPrefix("|");
    log->pushIndent(2);
    log->msg(LL_INFO, traits.totalLine, static_cast<int>(stat.total));
    log->msg(LL_INFO, traits.maximumLine, static_cast<int>(stat.maximum));
    log->msg(LL_INFO, traits.currentLine, static_cast<int>(stat.current));
    if (extraLines) extraLines(*this, log);
    dumpObjects(arg, log);
    log->popIndent();
    log->clearPrefix();
    log->msg(LL_INFO, "\n");
    return 1;
}

void PIMPL_M::dumpObjects(int arg, Log* log) const {
    if (arg == -1) return;
    if (objects.empty()) {
        log->msg(LL_INFO, "\n");
        log->msg(LL_INFO, "%s", traits.noneLine);
    } else if (arg == 0) {
        for (const auto& entry : objects) entry.second->info(0);
    } else if (ObjectBase* object = find(arg)) {
        object->info(0);
    }
}

void PIMPL_M::reportLeftovers(int builtins, ManagerBase* manager) const {
    int left = static_cast<int>(objects.size()) - builtins;
    if (left <= 0) return;
    Log* log = defaultLog();
    if (!log) return;
    log->msg(LL_WARNING, "\n[%s] Warning: your application has left %d elements opened.\n", traits.tag, left);
    if (log->getLogLevel() > LL_INFO) manager->info(0);
}

}  // namespace Orvalith
