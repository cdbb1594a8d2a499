#pragma once
// Replacing a file so that a failed write never destroys what it held.

#include <cstdio>

namespace Orvalith::Internal {

// Writes path through write(file, user), which returns false on failure. The data goes to a
// temporary file beside the target, is flushed to disk and renamed over it, so a full disk or a
// crash leaves the old file whole. A symbolic link is followed and stays a link; the target's
// permissions are kept. A path naming something other than a regular file (a device) is written
// in place. True when everything was written.
bool writeFileSafely(const char* path, bool (*write)(FILE* file, void* user), void* user);

}  // namespace Orvalith::Internal
