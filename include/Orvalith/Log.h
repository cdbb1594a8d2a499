#pragma once
// Logs: named message sinks with a level filter and up to three outputs (a file, standard output
// coloured by level, the GUI's default console). Every part of the kit writes through the log
// "default" (LogMgr::get(0)), which prints nothing until the application calls Log::init.

#include <Orvalith/Object.h>

namespace Orvalith {

enum eLogLevel : int {
    LL_OFF = 0,
    LL_CRITICAL = 1,
    LL_ERROR = 2,
    LL_WARNING = 3,
    LL_INFO = 4,  // default
    LL_DEBUG = 5,
    LL_TRACE = 6
};

// Output backends, a bit set.
enum eLogMode : int {
    LM_NULL = 0,
    LM_FILE = 0x02,        // file, truncated when opened
    LM_FILEAPPEND = 0x04,  // file, appended
    LM_STDOUT = 0x08,
    LM_CONSOLE = 0x10      // the GUI's default console
};

// Threads: msg, pause, resume, setTimeStamp and the prefix and indent setters take the log's spin
// lock and may be called from any thread, as may status, getLogLevel, getLogMode and getTimeStamp;
// the prefix and indent are the log's, shared by the lines of every thread. The other calls are
// made from the application thread.
class ORV_API Log : public ObjectBase {
public:
    class PIMPL;

    Log(uint32_t id, const String& name);
    ~Log() override;

    // Starts the log once: stores the level and sets the outputs; with a file output it writes a
    // banner describing the application and the system. False when already started, appName is
    // empty or no output could be enabled.
    bool init(const String& appName, eLogLevel level, eLogMode mode, const String& fileName,
              const String& author = String(), const String& email = String(),
              const String& website = String());
    // 0; -1 log not started; -2 no known output bit; -4 no output could be enabled. A file name,
    // once stored, is kept: later calls reuse it. Safe against concurrent msg() calls.
    int setLogMode(eLogMode mode, const String& fileName);
    // Writes one printf-style message; false only when the log is not enabled or has no output
    // (true also when the level filter drops it). May be called from any thread.
    bool msg(eLogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Stop and restart the output; a line being written when pause is called is written before it
    // returns. Always true.
    bool pause();
    bool resume();
    // 0 not started, 1 enabled, 2 paused.
    int status() const;
    int getLogLevel();
    int getLogMode() const;
    const String& getFilename() const;
    // Whether file lines other than LL_INFO start with "{%.3fs}" of the timer; always true.
    bool setTimeStamp(bool on);
    bool getTimeStamp() const;

    // The line prefix written before every message is the user prefix plus the total indent in
    // blanks. All true but popIndent, false when no indent is pushed.
    bool setPrefix(const char* text);
    bool clearPrefix();
    bool pushIndent(int n);
    bool popIndent();
    bool resetIndent();
    int getIndent() const;

    // Writes the log's mode, level, status and file to the default log; 1, or 0 without one.
    int info(int arg) override;
    const String& getName() const override;
    int getID() const override;
    PIMPL* impl() const { return pImpl; }

private:
    PIMPL* pImpl;
};

// Called from the application thread only, but get(0), which any thread may make.
class ORV_API LogMgr : public ManagerBase {
public:
    class PIMPL;

    // Creates the log "default" (ID 0x03000000) at once.
    LogMgr();
    // Warns about logs left open (the default log not counted), then deletes every log.
    ~LogMgr() override;

    // The new log's ID; -1 invalid name (empty, or '#' or '@' first); -2 name in use; -3 ID already
    // present or none left.
    int create(const String& name, unsigned int version = 0) override;
    // ID 0 is the default log (asked for from any thread, as the kit's lines do); null when absent.
    Log* get(int id);
    // Never closes the default log; id 0 closes every other log.
    bool close(int id) override;
    int getCount() const override;
    // 0; -1 invalid name; -2 name in use; -3 absent ID.
    int setName(int id, const String& name) override;
    // 1, or 0 without a default log.
    int info(int arg) override;

private:
    PIMPL* pImpl;
};

// Hands the memory manager's texts to the default log (installed by the default log); any thread.
ORV_API void forwardMemLog(const char* text);

}  // namespace Orvalith
