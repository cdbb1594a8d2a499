#include "gui/ConsolePrivate.h"
#include "core/FormattedText.h"
#include "gui/GUIMgrPrivate.h"

#include <Orvalith/Config.h>
#include <Orvalith/Cursor.h>
#include <Orvalith/Font.h>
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
    SDL_zero(pImpl->neutralEvent);
    pImpl->neutralEvent.type = GUI_NEUTRAL_EVENT_TYPE;
    Widget* base = pImpl->base = new (std::nothrow) Widget(id, name, nullptr);
    if (!base) Internal::fatalError("Out of memory for Console allocation.");
    // A translucent blue window that fades and takes input.
    base->setFeatures(WF_FADING | WF_BGFIT | WF_EVENTS, true);
    base->setAlphaMod(128);
    base->setBgColor(0, 0, 200, -1);
    base->setBorderColor(0, 0, 255, 255, -1);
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

int Console::attachTo(int screenId) {
    if (!Internal::validScreenId(screenId)) return -1;
    pImpl->screenId = screenId;
    return 0;
}

int Console::update(SDL_Event* event, int dragAllowed) {
    PIMPL& p = *pImpl;
    if (p.base->status() != 9) return -1;
    if (!Internal::shownScreen(p.screenId)) return 0;
    if (Internal::fromOtherWindow(*event, p.screenId)) event = &p.neutralEvent;
    return p.base->update(event, dragAllowed) & (WU_INSIDE | WU_PRESSED);
}

int Console::render() {
    PIMPL& p = *pImpl;
    if (p.base->status() != 9) return -1;
    Main* kit = Main::Instance();
    const int fontId = p.base->getFont(WS_NORMAL);
    if (!kit->IFontMgr()->get(fontId == -1 ? kit->IGUIMgr()->getFontWhiteAA() : fontId)) return -1791;
    if (!kit->IConfigMgr()->get(p.screenId)) return -1790;
    p.base->render(p.screenId, -1);
    return 0;
}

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
