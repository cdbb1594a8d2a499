#include "gui/ConsolePrivate.h"
#include "core/FormattedText.h"

#include <Orvalith/Cursor.h>
#include <Orvalith/Log.h>
#include <Orvalith/Main.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Orvalith {

void Console::PIMPL::append(const char* text) {
    SpinGuard guard(linesLock);
    const char* start = text;
    while (true) {
        const char* end = strchr(start, '\n');
        size_t length = end ? static_cast<size_t>(end - start) : strlen(start);
        if (lastLineOpen && !lines.empty())
            lines.back().append(start, length);
        else if (end || length > 0)
            lines.emplace_back(start, length);
        lastLineOpen = end == nullptr && (length > 0 || lastLineOpen);
        if (!end) break;
        lastLineOpen = false;
        start = end + 1;
    }
}

size_t Console::PIMPL::lineCount() const {
    SpinGuard guard(linesLock);
    return lines.size();
}

String Console::PIMPL::line(size_t index) const {
    SpinGuard guard(linesLock);
    return index < lines.size() ? lines[index] : String();
}

Console::Console(uint32_t id, const String& name) : pImpl(new (std::nothrow) PIMPL()) {
    if (!pImpl) Internal::fatalError("Out of memory for Console allocation.");
    pImpl->id = id;
    pImpl->name = name;
    pImpl->base = new (std::nothrow) Widget(id, name, nullptr);
    if (!pImpl->base) Internal::fatalError("Out of memory for Console allocation.");
}

Console::~Console() {
    delete pImpl->base;
    delete pImpl;
}

int Console::print(const char* format, ...) {
    if (pImpl->base->status() == 0) return 0;
    va_list args;
    va_start(args, format);
    FormattedText text(format, args);
    va_end(args);
    pImpl->append(text.text());
    return 0;
}

Widget* Console::baseWidget() { return pImpl->base; }

int Console::executeCmd(const String& line) {
    vString words;
    for (size_t at = 0; at < line.size();) {
        at = line.find_first_not_of(" \t\r\n\v\f", at);
        if (at == String::npos) break;
        const size_t end = line.find_first_of(" \t\r\n\v\f", at);
        words.push_back(line.substr(at, end == String::npos ? String::npos : end - at));
        at = end == String::npos ? line.size() : end;
    }
    if (words.empty()) return -1;
    if (words[0] == "cur") return Main::Instance()->ICursorMgr()->cmdCur(&words, this);
    return -1;
}

int Console::info(int) {
    Log* log = defaultLog();
    if (!log) return 0;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Console id %#6x '%s': \n", pImpl->id, pImpl->name.c_str());
    log->pushIndent(2);
    log->msg(LL_INFO, "Status %d - Lines %d\n", pImpl->base->status(), static_cast<int>(pImpl->lineCount()));
    log->popIndent();
    return 1;
}

const String& Console::getName() const { return pImpl->name; }
int Console::getID() const { return static_cast<int>(pImpl->id); }

}  // namespace Orvalith
