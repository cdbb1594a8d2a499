#pragma once
#include <Orvalith/GUI.h>

#include <SDL3/SDL_events.h>

#include "core/ObjectModel.h"
#include "core/SpinLock.h"

namespace Orvalith {

class Console::PIMPL : public PIMPL_O {
public:
    using sParamInfo = ConsoleParamInfo;
    struct sCmd {
        String name;
        String description;
        ConsoleCmdHandler handler;
        Vector<sParamInfo> params;
    };

    Widget* baseWidget = nullptr;
    int32_t version = 0;
    int32_t screenId = 0;
    SDL_Event neutralEvent;
    // 0: the last line is unfinished and the next text continues it; 1: the next text starts a
    // new line. Guarded with the lines by linesLock.
    int32_t lineOpen = 0;
    int32_t cursorVisible = 0;
    vString history;
    Vector<sCmd> commands;  // sorted by name, byte-wise
    // Lines arrive from any thread that logs, so they and lineOpen have a lock of their own; it is
    // never held while drawing or running code that may log.
    mutable SpinLock linesLock;
    vString lines;
    String inputLine = ">";
    int32_t cursor = 1;  // byte index into inputLine; 1 is just after the prompt
    int32_t historyIndex = 0;
    vString completionCandidates;
    int32_t completionIndex = -1;
    String completionBase;

    // The visible tail of the lines, copied under the lock each frame and drawn outside it; the
    // strings keep their capacity from frame to frame.
    vString drawn;

    int feedWindowText(const String& text);
    int feedWindowText(const char* text, size_t length);
    int setCmdParams(const String& name, const Vector<sParamInfo>& params);
    int autoComplete(Console* console);
    static String findCommonPrefix(const vString& words);
    void resetCompletion();

    // Empties the scroll-back back to a fresh console's: the name, then an empty open line.
    void resetLines();
    // A copy of every line, taken under the lock.
    vString copyLines() const;
    size_t lineCount() const;
    String line(size_t index) const;

    sCmd* findCmd(const String& name);
    // The input line's editing keys and its submission.
    void key(Console* console, SDL_Keycode key);
    void insertText(const char* text);
    void submit(Console* console);
    // The input line becomes the prompt and text, the cursor at its end.
    void showInput(const String& text);
};

}  // namespace Orvalith
