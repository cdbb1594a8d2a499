#pragma once
// Replacing a file so that a failed write never destroys what it held, and making a new file
// appear only whole: a file the kit writes has no name until it is whole (a name of the kit's own
// beside it where the file system offers no unnamed files).

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace Orvalith::Internal {

// Writes path through write(file, user), which returns false on failure. The data goes to a new
// file in the target's directory, is flushed to disk and only then takes the target's name, so a
// full disk or a crash leaves the old file whole. A symbolic link is followed to the end of its
// chain (followLinks) and stays a link: the file it leads to is written, made where its directory
// exists. A file this process may not write is not replaced. The target's permissions are kept,
// and its owner and group where the process may set them. A path naming something other than a
// regular file (a device) is written in place. True when everything was written.
bool writeFileSafely(const char* path, bool (*write)(FILE* file, void* user), void* user);

// The file a write at path writes: path with every symbolic link at its end followed (a relative
// link from the directory that holds it), whether that file is there yet or not. 0, or ELOOP for
// links that lead round in a loop, or the errno of reading a link.
int followLinks(const std::string& path, std::string& target);

// A new file written for a target. It has no name until it is whole where the file system offers
// unnamed files (O_TMPFILE); elsewhere it lies under a fresh name beside the target, "<target>.XXXXXX"
// with a random suffix, made exclusively and without following a link, so nothing already at a
// name is written through, replaced or taken.
struct MadeFile {
    int fd = -1;            // read and write, closed on exec; the caller closes it
    std::string target;     // the file it is made for, its links followed
    std::string temporary;  // the name it has meanwhile, empty while it has none
};

// Makes an empty regular file (mode 0600) for the file path names, its links followed, in that
// file's directory. 0, or an errno (ELOOP a loop of links; ENOENT the directory is missing;
// EEXIST every name tried was taken), with nothing made.
int makeFileFor(const std::string& path, MadeFile& made);
// Flushes the finished file to disk and gives it the target's name in place of the file there,
// in one step. 0, or an errno with the target as it was (the made file may have a name then:
// dropName takes it away).
int replaceTarget(MadeFile& made);
// The same where nothing is at the target (a file made there meanwhile, a link, dangling or not,
// a directory: all stay as they are). 0; otherwise an errno (EEXIST: something is there).
int placeAtTarget(MadeFile& made);
// Takes away the name the made file has meanwhile, where it still names that file (made.fd open).
void dropName(MadeFile& made);

// The name tried beside path for a file of the kit's when the random suffix bits are `bits`.
std::string temporaryName(const std::string& path, uint64_t bits);
// For tests: while set, the suffix bits of every name tried come from next() rather than the
// kernel; null gives them back to the kernel.
void setTemporaryNameBits(uint64_t (*next)());
// For tests: while set, files are made as on a file system without unnamed files, under a fresh
// name beside the target from the start.
void refuseUnnamedFiles(bool refuse);

// Gives the file of fd the permission bits of `like`, and its owner and group where the process
// may set them (a user who may not give a file away keeps it).
void takeOwnerAndMode(int fd, const struct stat& like);

}  // namespace Orvalith::Internal
