#pragma once
// Free helpers shared by the kit's own code; not part of the public API.

#include <Orvalith/Memory.h>
#include <Orvalith/Types.h>

#include <cstdint>
#include <cstdio>
#include <locale.h>

namespace Orvalith {
namespace Internal {

// fatalError(message, location, line) is declared in Orvalith/Memory.h (the allocator needs it):
// it writes "FATAL ERROR: <message>" (plus "\n\nLocation: <location>:<line>" when a location is
// given) to standard error between two lines of 48 asterisks, shows it in a message box when a
// real video driver is in use, and ends the process with exit status 1.

// Whether colour escape sequences may be written to the stream: only to a terminal, and not when
// the environment variable NO_COLOR is set to a non-empty value. Log files, pipes and redirected
// output stay plain text, so they read and grep as they were written.
bool colourOutput(FILE* stream);

// A text for an error code; every code reads "Unknown".
const char* getErrorCodeString(int code);

// Writes bytes as "1023 B", "1 KB" or, with decimals non-zero, "1.50 KB" (steps of 1024 up to TB)
// into buffer, cut to size - 1 characters. Returns what snprintf returned.
int getHumanReadableSize(int64_t bytes, char* buffer, int size, int decimals);

// Trims leading and trailing white space in place; returns a pointer to the first kept character
// (the terminating zero when nothing is left).
char* trimWhitespace(char* text);

// The processor's brand name, trimmed; empty when the system reports none.
String getCPUNameString();

// The coordinate of an object of the given size inside a container of the given extent: centred,
// aligned to the bottom or right, or the value unchanged for every other helper.
float resolvePosition(const Position& position, float size, float extent);

// The audio type of a file extension given without its dot, in any case: 1 wav/voc/aiff,
// 2 tracker module, 3 ogg, 4 mp3, 5 flac, 6 not recognised. Thread-safe.
int getAudioTypeFromExt(const String& extension);

// Numbers in files read and write the same whatever locale the application has set: the "C"
// locale, made once (null when it cannot be made), and strtod's syntax read in it, narrowed to
// float as the FPU would (beyond float's range: an infinity or FLT_MAX). end, when not null,
// receives the first character not read (text itself when nothing was read).
locale_t cLocale();
float strToFloatC(const char* text, char** end);

// Runs an action when the scope it lives in ends, however it ends: an exception from application
// code the kit called passes through the kit to the application, and leaves behind what a return
// would. release() drops the action (the work it undoes was completed).
template <typename Action>
class ScopeExit {
public:
    explicit ScopeExit(Action action) : action(action) {}
    ~ScopeExit() {
        if (armed) action();
    }
    void release() { armed = false; }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action action;
    bool armed = true;
};

}  // namespace Internal
}  // namespace Orvalith
