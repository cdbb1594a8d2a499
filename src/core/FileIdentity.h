#pragma once
// Which file a path names. Two paths, or a path now and a file opened earlier, are one file exactly
// when they give the same device and inode: names, spellings, links and the working directory only
// lead there. Every part of the kit that asks whether two names are one file asks here.

#include <Orvalith/Memory.h>

#include <sys/types.h>

namespace Orvalith {
namespace Internal {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    // False for a path that names nothing (or a descriptor that could not be asked).
    bool known() const { return inode != 0; }
};

// The file path names now, symbolic links followed ('\' taken as '/'); unknown when it names none.
FileIdentity fileIdentity(const String& path);
// The file an open descriptor is on.
FileIdentity fileIdentity(int fd);
// Whether both are known and the same file.
bool sameFile(const FileIdentity& a, const FileIdentity& b);
// Whether path names that very file now.
bool sameFile(const String& path, const FileIdentity& file);
// Whether two paths name one existing file, however each spells it.
bool sameFile(const String& a, const String& b);

}  // namespace Internal
}  // namespace Orvalith
