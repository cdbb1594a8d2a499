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
    int status = 0;  // 0 not started, 1 enabled, 2 paused
    int level = LL_INFO;
    std::atomic<int> mode{LM_NULL};
    int timeStamp = 0;
    FILE* file = nullptr;
    SpinLock lock;  // output, indent and prefix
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

}  // namespace Orvalith
