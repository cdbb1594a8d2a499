#pragma once
// State of CMem the kit reads or changes beside its public calls. Thread-safe.

namespace Orvalith {
namespace Internal {

bool memAlive();

// Takes the log callback down when it is that one, under the same lock as setLogCallback (the
// flags and path stay): a callback the application installed instead stays where it is.
void dropLogCallback(void (*callback)(const char*));

}  // namespace Internal
}  // namespace Orvalith
