#pragma once
#include <Orvalith/Log.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "core/ObjectModel.h"
#include "core/SpinLock.h"

namespace Orvalith {

class Log::PIMPL : public PIMPL_O {
public:
    // Lines come from any thread: msg() reads these before it takes the lock, and status and the
    // time stamp again under it, where pause, resume and setTimeStamp change them.
    std::atomic<int> status{0};  // 0 not started, 1 enabled, 2 paused
    std::atomic<int> level{LL_INFO};
    std::atomic<int> mode{LM_NULL};
    std::atomic<int> timeStamp{0};
    FILE* file = nullptr;
    SpinLock lock;  // output, indent, prefix, status changes and the time stamp
    String fileName;
    Vector<int> indents;
    int totalIndent = 0;
    String userPrefix;
    String linePrefix;

    // Log::msg with its arguments already gathered.
    bool vmsg(eLogLevel level, const char* format, va_list args);
    void rebuildPrefix();
    bool isDefault() const;
    // Opens the stored file ("wt" truncates, else appends); false on failure.
    bool openFile(bool truncate);
};

class Console;

namespace Internal {

// The console that the logs' console output prints into: the GUI manager's default console, set
// when that opens and reset to null before it is closed. Lines print into it under a lock of its
// own, so once the reset returns no line is being printed into it and later ones are dropped.
void setLogConsole(Console* console);

}  // namespace Internal

}  // namespace Orvalith
