#pragma once
// Path spelling and directory making shared by Tool's path and file operations and the savers.

#include <Orvalith/Memory.h>

#include "core/FileIdentity.h"

namespace Orvalith {
namespace Internal {

// A copy of path with every '\' turned into '/'.
String toSlashes(const String& path);

// A directory a save's own mkdir created: the name it was made under and the directory it is.
struct MadeDirectory {
    String path;
    FileIdentity directory;
};

// Makes the missing directories of path (everything before its last '/'), as Tool::dirCreate
// does, and appends to made each one its own mkdir created, outermost first, so that a save which
// fails can take them away again. A directory that was there already counts as made by no one,
// however the path reaches it ("gone/../kept" once "gone" is made). False when they could not all
// be made.
bool makeDirectories(const String& path, Vector<MadeDirectory>& made);
// Removes directories makeDirectories made, innermost first, each only while it is empty and its
// name still names the very directory made (not another put there, or reached from another
// working directory).
void removeMadeDirectories(const Vector<MadeDirectory>& made);

}  // namespace Internal
}  // namespace Orvalith
