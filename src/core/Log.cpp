/*
 * Writes log lines to standard output, a file and the GUI console, in whatever combination the
 * mode selects. A line is checked against atomic status, mode and level, formatted without a lock,
 * then written to each output under the log's own lock; the console adds a second, global lock. A
 * log refuses lines until init() has enabled it and set its mode. The default log also receives
 * the memory manager's texts, so each mode change on it updates that routing as well.
 */
#include "core/LogPrivate.h"
#include "core/CMemState.h"
#include "core/Internal.h"
#include "core/FormattedText.h"
#include "core/Version.h"

#include <Orvalith/Main.h>
#include <Orvalith/Timer.h>
#include <Orvalith/Tool.h>
#include <Orvalith/GUI.h>

#include <SDL3/SDL.h>

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace Orvalith {

namespace {

// The default log is recognised by this id alone. LogMgr.cpp looks it up under the same value, so
// the two constants must stay equal.
constexpr uint32_t kDefaultLogId = 0x03000000;

SpinLock g_consoleLock;  // g_console, and every line printed into it
Console* g_console = nullptr;

// A line for the console output: prefix and text in one print, so that lines of other threads
// never come between them.
void echoToConsole(const String& prefix, const FormattedText& text) {
    SpinGuard guard(g_consoleLock);
    if (!g_console) return;
    const size_t size = prefix.size() + text.size() + 1;
    char* buffer = static_cast<char*>(CMem::alloc(size, MM_OV8));
    // Without a buffer the line is missing from the console only; vmsg() still reports success.
    if (!buffer) return;
    memcpy(buffer, prefix.data(), prefix.size());
    memcpy(buffer + prefix.size(), text.text(), text.size());
    buffer[size - 1] = 0;
    // Printed through "%s" so that percent signs in the finished text are not read as conversions.
    g_console->print("%s", buffer);
    CMem::free(buffer);
}

const char* levelColour(int level) {
    switch (level) {
        case LL_CRITICAL: return "\33[1;35m";
        case LL_ERROR: return "\33[31m";
        case LL_WARNING: return "\33[33m";
        case LL_DEBUG: return "\33[36m";
        case LL_TRACE: return "\33[90m";
        // Null means no colour: vmsg() then leaves out the reset sequence too.
        default: return nullptr;
    }
}

const char* levelName(int level) {
    switch (level) {
        case LL_OFF: return "LL_OFF";
        case LL_CRITICAL: return "LL_CRITICAL";
        case LL_ERROR: return "LL_ERROR";
        case LL_WARNING: return "LL_WARNING";
        case LL_INFO: return "LL_INFO";
        case LL_DEBUG: return "LL_DEBUG";
        case LL_TRACE: return "LL_TRACE";
        default: return "UNKNOWN";
    }
}

const char* statusName(int status) {
    switch (status) {
        case 0: return "disabled";
        case 1: return "enabled";
        case 2: return "enabled but is paused";
        default: return "unknown";
    }
}


}  // namespace

// Rebuilt on each change of prefix or indent so that vmsg() only has to print it; callers hold the
// lock. Prefix "|" with an indent of 2 gives "|  ", and a total of zero or less adds no spaces.
void Log::PIMPL::rebuildPrefix() {
    linePrefix = userPrefix;
    if (totalIndent > 0) linePrefix.append(static_cast<size_t>(totalIndent), ' ');
}

bool Log::PIMPL::isDefault() const { return id == kDefaultLogId; }

// The caller holds the lock and has no file open, since the old stream pointer is overwritten
// here.
bool Log::PIMPL::openFile(bool truncate) {
    file = fopen(fileName.c_str(), truncate ? "wt" : "at");
    return file != nullptr;
}

Log::Log(uint32_t id, const String& name) : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for Log allocation.");
    pImpl->id = id;
    pImpl->name = name;
}

Log::~Log() {
    // Only the default log routes the memory manager's texts, so only it unhooks them, and only
    // its own forward.
    if (pImpl->isDefault()) Internal::dropLogCallback(forwardMemLog);
    {
        // The inner scope releases the guard before pImpl, which contains the lock, is deleted.
        SpinGuard guard(pImpl->lock);
        if (pImpl->file) fclose(pImpl->file);
        pImpl->file = nullptr;
    }
    delete pImpl;
}

// Returns 0 on success, -1 before init() has enabled the log, -2 when no known output is
// requested, and -4 when a file was the only output and could not be opened. On these errors the
// previous mode stays in force.
int Log::setLogMode(eLogMode requested, const String& fileName) {
    PIMPL& p = *pImpl;
    if (p.status == 0) return -1;
    const bool routesMemory = p.isDefault();
    int mode = static_cast<int>(requested);

    if (mode == LM_NULL) {
        {
            SpinGuard guard(p.lock);
            if (p.file) fclose(p.file);
            // fileName is kept, so a later file mode opens the same path again and ignores the
            // name passed to it.
            p.file = nullptr;
            p.mode = LM_NULL;
        }
        if (routesMemory) CMem::setLogCallback(nullptr, 0, nullptr);
        return 0;
    }
    if ((mode & (LM_FILE | LM_FILEAPPEND | LM_STDOUT)) == 0) {
        if ((mode & LM_CONSOLE) == 0) return -2;
        p.mode = LM_CONSOLE;
        if (routesMemory) CMem::setLogCallback(forwardMemLog, LM_CONSOLE, nullptr);
        return 0;
    }

    int newMode = mode & (LM_STDOUT | LM_CONSOLE);
    const int fileBits = mode & (LM_FILE | LM_FILEAPPEND);
    if (fileBits == 0) {
        // A file that is already open stays open but receives nothing while the file bits are off;
        // a later file mode goes on writing to it.
        p.mode = newMode;
        if (routesMemory) CMem::setLogCallback(forwardMemLog, newMode, nullptr);
        return 0;
    }

    bool opened;
    {
        // The file changes only under the lock, so a concurrent msg() never writes to a closed stream.
        SpinGuard guard(p.lock);
        // An open file is reused as it is: LM_FILE does not truncate it, and the fileName argument
        // has no effect.
        if (p.file) {
            opened = true;
        } else if (!p.fileName.empty()) {
            // LM_FILE decides how to open: with both file bits set the file is truncated, with
            // LM_FILEAPPEND alone it is extended.
            opened = p.openFile((fileBits & LM_FILE) != 0);
        } else if (!fileName.empty()) {
            String path = fileName;
            for (char& c : path)
                if (c == '\\') c = '/';
            opened = Main::Instance()->ITool()->dirCreate(path);
            if (opened) {
                char resolved[PATH_MAX];
                // realpath fails for a path that does not exist; the name is then stored as given,
                // with its backslashes converted.
                p.fileName = realpath(path.c_str(), resolved) ? String(resolved) : path;
                opened = p.openFile((fileBits & LM_FILE) != 0);
            }
        } else {
            opened = false;
        }
    }

    // The mode before the memory manager's routing: a line it forwards at once finds it.
    if (opened) {
        newMode |= fileBits;
        p.mode = newMode;
        if (routesMemory) CMem::setLogCallback(forwardMemLog, newMode, p.fileName.c_str());
        return 0;
    }
    if (newMode == 0) return -4;
    // Stored before the warning below, because msg() reads the mode to choose its outputs.
    p.mode = newMode;
    if (routesMemory) CMem::setLogCallback(forwardMemLog, newMode, nullptr);
    msg(LL_WARNING,
        "[Log] Warning: file output backend requested but could not be enabled. Continuing with available log modes.\n");
    return 0;
}

bool Log::msg(eLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool result = pImpl->vmsg(level, format, args);
    va_end(args);
    return result;
}

bool Log::PIMPL::vmsg(eLogLevel wanted, const char* format, va_list args) {
    PIMPL& p = *this;
    // The acquire pairs with the release store in init(), so a thread that sees status 1 also sees
    // the level set before it.
    if (p.status.load(std::memory_order_acquire) != 1) return false;
    const int outputs = p.mode.load(std::memory_order_acquire);
    if (outputs == 0) return false;
    const int filter = p.level.load(std::memory_order_relaxed);
    // A line dropped by its level counts as success, unlike one refused because the log is off or
    // has no output, and it costs no formatting.
    if (filter == 0 || static_cast<int>(wanted) > filter) return true;

    // Formatted before the lock is taken, so a long text does not hold up other threads.
    FormattedText text(format, args);

    SpinGuard guard(p.lock);
    // A pause that returned while the text was formatted holds for this line too.
    if (p.status.load(std::memory_order_relaxed) != 1) return false;
    if (outputs & LM_STDOUT) {
        const char* colour = Internal::colourOutput(stdout) ? levelColour(wanted) : nullptr;
        if (colour) fputs(colour, stdout);
        if (!p.linePrefix.empty()) fputs(p.linePrefix.c_str(), stdout);
        fwrite(text.text(), 1, text.size(), stdout);
        if (colour) fputs("\33[0m", stdout);
        fflush(stdout);
    }
    // outputs was read before the lock, and setLogMode(LM_NULL) may have closed the file since,
    // hence the test of p.file.
    if ((outputs & (LM_FILE | LM_FILEAPPEND)) && p.file) {
        // The timer belongs to the Main instance, so lines written before the kit is initialised
        // carry no stamp. 1234 ticks print as "{1.234s}".
        if (p.timeStamp.load(std::memory_order_relaxed) && wanted != LL_INFO && Main::isInit())
            fprintf(p.file, "{%.3fs}", static_cast<double>(Main::Instance()->ITimer()->getTicksNow()) / 1000.0);
        if (!p.linePrefix.empty()) fputs(p.linePrefix.c_str(), p.file);
        fwrite(text.text(), 1, text.size(), p.file);
        fflush(p.file);
    }
    // The console lock is taken while this log's lock is held. Code holding the console lock must
    // not wait for a log's lock, or the two could block each other.
    if (outputs & LM_CONSOLE) echoToConsole(p.linePrefix, text);
    return true;
}

void Internal::setLogConsole(Console* console) {
    SpinGuard guard(g_consoleLock);
    g_console = console;
}

bool Log::init(const String& appName, eLogLevel level, eLogMode mode, const String& fileName,
               const String& author, const String& email, const String& website) {
    PIMPL& p = *pImpl;
    // Succeeds only from status 0, so a log that is already enabled or paused cannot be
    // initialised again.
    if (p.status != 0 || appName.empty()) return false;
    p.level.store(level, std::memory_order_relaxed);
    // The status comes first because setLogMode() refuses a log at 0. Lines from other threads are
    // still turned away until the mode is set.
    p.status.store(1, std::memory_order_release);
    if (setLogMode(mode, fileName) < 0) {
        p.status.store(0, std::memory_order_relaxed);
        return false;
    }
    // The banner is written only when a file is in use, but it passes through msg() and so reaches
    // the other selected outputs and obeys the level.
    if ((p.mode & (LM_FILE | LM_FILEAPPEND)) == 0) return true;

    Main* kit = Main::Instance();
    msg(LL_INFO, "==============================================================\n");
    msg(LL_INFO, "  %s\n", kit->getVersion().c_str());
    msg(LL_INFO, "  %s\n", kit->getCopyright().c_str());
    msg(LL_INFO, "  %s\n", kWebAddress);
    msg(LL_INFO, "==============================================================\n");
    msg(LL_INFO, "\n");
    msg(LL_INFO, "Application: %s\n", appName.c_str());
    if (!author.empty()) {
        // No newline yet: the address and the line end follow in separate calls to complete the
        // line.
        msg(LL_INFO, "Author:      %s", author.c_str());
        if (!email.empty()) msg(LL_INFO, " <%s>", email.c_str());
        msg(LL_INFO, "\n");
    }
    if (!website.empty()) msg(LL_INFO, "Website:     %s\n", website.c_str());
    msg(LL_INFO, "\n");
    msg(LL_INFO, "System Information:\n");
    // The system lines below start with "|  " until popIndent() and clearPrefix() undo this.
    setPrefix("|");
    pushIndent(2);
    String date;
    kit->ITool()->getDateStamp(date);
    msg(LL_INFO, "Date: %s\n", date.c_str());
    msg(LL_INFO, "CPU: %s (%d cores)\n", Internal::getCPUNameString().c_str(), SDL_GetNumLogicalCPUCores());
    String features = "Instructions:";
    // Each name carries its own leading space, so a processor with only the first two gives
    // "Instructions: SSE3 SSE4.1".
    const struct {
        bool (*has)();
        const char* name;
    } simd[] = {{SDL_HasSSE3, " SSE3"},   {SDL_HasSSE41, " SSE4.1"},   {SDL_HasSSE42, " SSE4.2"},
                {SDL_HasAVX, " AVX"},     {SDL_HasAVX2, " AVX2"},      {SDL_HasAVX512F, " AVX-512F"},
                {SDL_HasARMSIMD, " ARM-SIMD"}, {SDL_HasNEON, " NEON"}};
    bool any = false;
    for (const auto& s : simd) {
        if (s.has()) {
            features += s.name;
            any = true;
        }
    }
    if (!any) features += " None detected";
    msg(LL_INFO, "%s\n", features.c_str());
    msg(LL_INFO, "Memory: %d MB\n", SDL_GetSystemRAM());
    popIndent();
    clearPrefix();
    msg(LL_INFO, "\n");
    return true;
}

// Under the lock, so that a line being written when pause() is called is written before it returns
// and none after it.
bool Log::pause() {
    SpinGuard guard(pImpl->lock);
    if (pImpl->status.load(std::memory_order_relaxed) == 1) pImpl->status.store(2, std::memory_order_relaxed);
    return true;
}

bool Log::resume() {
    SpinGuard guard(pImpl->lock);
    // Only a paused log is resumed; one that init() has not enabled stays at 0, although the
    // result is true in either case.
    if (pImpl->status.load(std::memory_order_relaxed) == 2) pImpl->status.store(1, std::memory_order_relaxed);
    return true;
}

int Log::status() const { return pImpl->status; }
int Log::getLogLevel() { return pImpl->level; }
int Log::getLogMode() const { return pImpl->mode; }
// Refers to the log's own string, read without the lock: it must not be used after the log is
// deleted or while another thread may be in setLogMode().
const String& Log::getFilename() const { return pImpl->fileName; }

bool Log::setTimeStamp(bool on) {
    SpinGuard guard(pImpl->lock);
    pImpl->timeStamp.store(on ? 1 : 0, std::memory_order_relaxed);
    return true;
}

bool Log::getTimeStamp() const { return pImpl->timeStamp != 0; }

bool Log::setPrefix(const char* text) {
    SpinGuard guard(pImpl->lock);
    pImpl->userPrefix = text ? text : "";
    pImpl->rebuildPrefix();
    return true;
}

bool Log::clearPrefix() { return setPrefix(""); }

bool Log::pushIndent(int n) {
    SpinGuard guard(pImpl->lock);
    // Each step is remembered so that popIndent() takes back exactly that amount: after pushes of
    // 2 and 4 the total is 6, and one pop returns it to 2.
    pImpl->indents.push_back(n);
    pImpl->totalIndent += n;
    pImpl->rebuildPrefix();
    return true;
}

bool Log::popIndent() {
    SpinGuard guard(pImpl->lock);
    if (pImpl->indents.empty()) return false;
    pImpl->totalIndent -= pImpl->indents.back();
    pImpl->indents.pop_back();
    pImpl->rebuildPrefix();
    return true;
}

bool Log::resetIndent() {
    SpinGuard guard(pImpl->lock);
    pImpl->indents.clear();
    pImpl->totalIndent = 0;
    pImpl->rebuildPrefix();
    return true;
}

int Log::getIndent() const { return pImpl->totalIndent; }

// Describes this log but writes to the default one, whose status, outputs and level decide whether
// anything appears. Returns 0 when there is no default log.
int Log::info(int) {
    Log* out = defaultLog();
    if (!out) return 0;
    const int mode = pImpl->mode;
    String modes;
    if (mode & LM_FILE) modes += "LM_FILE ";
    if (mode & LM_FILEAPPEND) modes += "LM_FILEAPPEND ";
    if (mode & LM_STDOUT) modes += "LM_STDOUT ";
    if (mode & LM_CONSOLE) modes += "LM_CONSOLE ";
    if (modes.empty()) modes = "LM_NULL";
    out->msg(LL_INFO, "\n");
    out->msg(LL_INFO, "- Log id %#6x '%s': \n", pImpl->id, pImpl->name.c_str());
    out->pushIndent(2);
    out->msg(LL_INFO, "LogMode: %s - LogLevel: %s\n", modes.c_str(), levelName(pImpl->level));
    out->msg(LL_INFO, "Status: %s - TimeStamp: %s\n", statusName(pImpl->status),
             pImpl->timeStamp ? "enabled" : "disabled");
    out->msg(LL_INFO, "File '%s'\n", pImpl->fileName.c_str());
    out->popIndent();
    return 1;
}

const String& Log::getName() const { return pImpl->name; }
int Log::getID() const { return static_cast<int>(pImpl->id); }

// Texts that arrive while the kit is not initialised are dropped. The others go out as LL_INFO, so
// they never carry a time stamp, and "%s" keeps their percent signs literal.
void forwardMemLog(const char* text) {
    if (!Main::isInit()) return;
    if (Log* log = defaultLog()) log->msg(LL_INFO, "%s", text);
}

}  // namespace Orvalith
