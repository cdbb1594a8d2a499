#pragma once
// Path spelling shared by Tool's path and file operations.

#include <Orvalith/Memory.h>

namespace Orvalith {
namespace Internal {

// A copy of path with every '\' turned into '/'.
String toSlashes(const String& path);

}  // namespace Internal
}  // namespace Orvalith
