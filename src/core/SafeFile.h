#pragma once
// Replacing a file so that a failed write never destroys what it held, and making a new file
// appear only whole: both write under a name of the kit's own first.

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace Orvalith::Internal {

// Writes path through write(file, user), which returns false on failure. The data goes to a
// temporary file beside the target, is flushed to disk and renamed over it, so a full disk or a
// crash leaves the old file whole. A symbolic link is followed and stays a link; the target's
// permissions are kept, and its owner and group where the process may set them. A path naming
// something other than a regular file (a device) is written in place. True when everything was
// written.
bool writeFileSafely(const char* path, bool (*write)(FILE* file, void* user), void* user);

// Creates a new, empty regular file beside path (mode 0600, read and write, closed on exec) under
// a fresh name, "<path>.XXXXXX" with a random suffix: made exclusively and without following a
// link, so nothing already at a name is written through, replaced or taken, however it got there.
// The descriptor with `name` set to the name made, or -1 with errno (EEXIST when every name tried
// was taken).
int createFileBeside(const std::string& path, std::string& name);
// The name createFileBeside tries beside path when the random suffix bits are `bits`.
std::string temporaryName(const std::string& path, uint64_t bits);
// For tests: while set, the suffix bits of every name createFileBeside tries come from next()
// rather than the kernel; null gives them back to the kernel.
void setTemporaryNameBits(uint64_t (*next)());

// Gives the file of fd the permission bits of `like`, and its owner and group where the process
// may set them (a user who may not give a file away keeps it).
void takeOwnerAndMode(int fd, const struct stat& like);

// Gives the finished file `made` the name `path` only where nothing is at path (a file made there
// meanwhile, a link, dangling or not, a directory: all stay as they are). 0, with `made` no longer
// naming it; otherwise an errno (EEXIST: something is at path), and `made` is left as it was.
int placeWithoutReplacing(const std::string& made, const std::string& path);

}  // namespace Orvalith::Internal
