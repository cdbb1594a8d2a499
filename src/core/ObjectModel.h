#pragma once
// The shared implementation behind every manager and managed object: ID and name rules, the
// counters, creation, closing, renaming, state dumps and the leftover report at shut-down.
// A manager keeps a PIMPL_M (or a class derived from it) and adds only what is its own.

#include <Orvalith/Log.h>
#include <Orvalith/Object.h>

#include "core/NameIndex.h"

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string_view>

namespace Orvalith {

class Log;

namespace Internal {
// For tests: moves the running count of the live manager with that prefix (GUIMgr: 0) to count,
// so that the end of its IDs can be reached without making millions of objects first. False when
// no manager with that prefix lives.
bool setIdCount(uint32_t prefix, uint32_t count);
}  // namespace Internal

class PIMPL_B : public CMemAllocator {
public:
    virtual ~PIMPL_B() {}
};

// Private part of every managed object: its ID and name.
class PIMPL_O : public PIMPL_B {
public:
    uint32_t id = 0;
    String name;
    uint32_t getID() const { return id; }
};

// The texts and codes in which managers differ; everything else they share.
struct ManagerTraits {
    const char* tag;               // log tag, e.g. "ImageMgr"
    const char* heading;           // dump heading, e.g. "\n[Log Manager] Info:\n"
    const char* noneLine;          // e.g. "- There is not any log created.\n"
    const char* createInUse;       // warning with one %s: the name
    const char* renameInUse;       // warning with one %s: the name
    int invalidName = -511;
    int nameInUse = -255;
    int duplicateId = -254;
    int notFound = -1791;
    // Counter lines of the state dump, one %d each; some managers word them their own way.
    const char* totalLine = "Total elements opened: %d\n";
    const char* maximumLine = "Maximum elements opened: %d\n";
    const char* currentLine = "Current elements opened: %d\n";
};

class PIMPL_M : public PIMPL_B {
public:
    struct Stat {
        uint32_t total = 0;    // ever created; never decreases
        uint32_t maximum = 0;  // most open at once
        uint32_t current = 0;  // open now
        void inc() {
            ++total;
            ++current;
            if (maximum < current) maximum = current;
        }
        void dec() { --current; }
    };

    // The running count fills the 24 bits below the prefix: a manager hands out this many IDs in
    // a run. Past them an ID would carry another prefix or repeat one handed out before (maybe a
    // live object's), so the manager then refuses to make objects instead.
    static constexpr uint32_t kIdsPerRun = 1u << 24;

    PIMPL_M(uint32_t prefix, const ManagerTraits& traits);
    // Deletes every object still held, built-in ones included.
    ~PIMPL_M() override;
    PIMPL_M(const PIMPL_M&) = delete;
    PIMPL_M& operator=(const PIMPL_M&) = delete;

    uint32_t prefix;
    UnorderedMap<uint32_t, ObjectBase*> objects;
    Stat stat;
    uint32_t sharedOpened = 0;
    uint32_t sharedClosed = 0;
    const ManagerTraits& traits;

    static bool isReserved(char c) { return c == '#' || c == '@'; }
    // -1 empty, -2 reserved first character (unless allowed); else 0, the name cut to maxLength - 1.
    static int checkString(String& name, unsigned int maxLength, bool allowReserved);
    static char cleanReservedPrefix(String& name);
    static void restoreReservedPrefix(String& name, char c);
    // The same on an open object's name, after a loader created it under the cleaned name.
    void restoreReservedPrefix(ObjectBase* object, char c);

    // ID of the open object with this name, or 0. Where several share a name (children share
    // their root's), the lowest ID: the oldest of them, the root of a family.
    uint32_t checkName(const String& name) const;
    // The only way an open object's name changes, so that checkName keeps up. It applies no rule:
    // callers check the name as their manager requires first.
    void setObjectName(ObjectBase* object, const String& name);
    // Whether an open archive (or the archive file at a path) holds a block of that name and type.
    static bool exist(int archiveId, const String& name, const String& type);
    static bool exist(const String& archivePath, const String& name, const String& type);
    // The archive file a resource operation's path names: backslashes read as '/', the path as
    // given when that file exists, else with ".cdc" appended unless it ends so (the name
    // ArchiveMgr::create gives a new archive), so later saves and loads at the same path find it.
    static String archivePath(const String& path);
    // Opens the archive file at archivePath(path) for storing a resource, creating it when it does
    // not exist: its ID, or ArchiveMgr::load's or create's code. The caller closes it.
    static int openArchiveForSave(const String& path);
    // Opens the archive file at archivePath(path) for reading, runs load with its ID and closes it
    // again: load's result, or ArchiveMgr::load's code when the file cannot be opened.
    static int loadFromArchiveFile(const String& path, const std::function<int(int archiveId)>& load);

    // The ID the next object takes: the prefix (kindPrefix where the kind of object fills the top
    // byte) OR'd with the running count. 0 once the count is used up, after an error line that
    // refuses to make `name`. Every path that makes an object asks here before it builds or opens
    // anything, and refuses when it gets 0.
    uint32_t nextId(const String& name) const { return nextId(prefix, name); }
    uint32_t nextId(uint32_t kindPrefix, const String& name) const;
    // Whether an ID is left; once none is, none comes back before Main::Terminate.
    bool idsLeft() const { return stat.total < kIdsPerRun; }

    // Runs the common creation steps; make(id, name) builds the object (null when memory ran out,
    // which is fatal). Returns the new ID or the manager's code (the duplicate-ID code when the
    // manager has no ID left).
    template <class Make>
    int createObject(const String& requested, Make make) {
        String name = requested;
        if (checkString(name, 64, false) != 0) return traits.invalidName;
        if (checkName(name) != 0) {
            warnInUse(traits.createInUse, name);
            return traits.nameInUse;
        }
        const uint32_t id = nextId(name);
        if (id == 0) return traits.duplicateId;
        ObjectBase* object = make(id, name);
        return insertObject(id, object);
    }
    // Inserts a freshly built object under its ID; the duplicate-ID code when the ID is taken.
    int insertObject(uint32_t id, ObjectBase* object);

    ObjectBase* find(int id) const;
    // Deletes one object (id != 0) or all of them (id == 0, except those keep() protects).
    template <class Keep>
    bool closeObjects(int id, Keep keep) {
        if (id != 0) {
            auto it = objects.find(static_cast<uint32_t>(id));
            if (it == objects.end() || keep(it->second)) return false;
            eraseObject(it);
            return true;
        }
        bool closed = false;
        for (auto it = objects.begin(); it != objects.end();) {
            if (keep(it->second)) {
                ++it;
                continue;
            }
            it = eraseObject(it);
            closed = true;
        }
        return closed;
    }
    bool closeObjects(int id) {
        return closeObjects(id, [](ObjectBase*) { return false; });
    }
    UnorderedMap<uint32_t, ObjectBase*>::iterator eraseObject(UnorderedMap<uint32_t, ObjectBase*>::iterator it);
    // Takes an object out of the manager without deleting it (its owner deletes it later).
    UnorderedMap<uint32_t, ObjectBase*>::iterator detachObject(UnorderedMap<uint32_t, ObjectBase*>::iterator it);

    int rename(int id, const String& requested);

    // The manager's state dump: heading, counters, then objects as arg says. extraLines writes
    // manager-specific lines after the counters (may be null).
    int dump(int arg, void (*extraLines)(const PIMPL_M&, Log*) = nullptr) const;
    // The object part of a dump: nothing for -1, every object for 0, one object for its ID, and
    // the manager's "none" line when it holds no object.
    void dumpObjects(int arg, Log* log) const;
    // At shut-down: warns about objects the application left (builtins not counted) and dumps
    // them when the default log is at LL_DEBUG or above.
    void reportLeftovers(int builtins, ManagerBase* manager) const;

private:
    void warnInUse(const char* format, const String& name) const;

    friend bool Internal::setIdCount(uint32_t prefix, uint32_t count);
    PIMPL_M* nextLive = nullptr;  // the managers alive, for setIdCount

    // The open objects' names; insertObject, setObjectName, eraseObject and detachObject keep it.
    NameIndex names;
};

// The default log, or null while there is none (every kit message goes through it).
Log* defaultLog();

// The dump of a service without state of its own: the heading (e.g. "\n[Tool Interface] Info:\n")
// and "- Nothing to display". 1 when written, 0 without a default log.
int dumpStatelessService(const char* heading);

// Writes one formatted line to the default log, when there is one.
void logLineV(eLogLevel level, const char* format, va_list args);

// Logs the line and hands the code back, so a failure path is one statement at its call site.
template <class T>
T fail(T code, eLogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
template <class T>
T fail(T code, eLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logLineV(level, format, args);
    va_end(args);
    return code;
}

}  // namespace Orvalith
