#pragma once
// Path spelling and directory making shared by Tool's path and file operations and the savers.

#include <Orvalith/Memory.h>

namespace Orvalith {
namespace Internal {

// A copy of path with every '\' turned into '/'.
String toSlashes(const String& path);

// Makes the missing directories of path (everything before its last '/'), as Tool::dirCreate
// does, and appends to made each one it made, outermost first, so that a save which fails can
// take them away again. False when they could not all be made.
bool makeDirectories(const String& path, Vector<String>& made);
// Removes directories makeDirectories made, innermost first, each only while it is empty.
void removeMadeDirectories(const Vector<String>& made);

}  // namespace Internal
}  // namespace Orvalith
