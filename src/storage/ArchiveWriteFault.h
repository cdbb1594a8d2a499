#pragma once
// A failing disk on demand, for tests: the chosen write calls of the archive code fail with EIO,
// writing nothing, as a disk that gives up would. Internal to the kit and its tests, never part of
// its API; disarmed (the normal state) it costs one comparison per write.

namespace Orvalith::Internal {

// What `count` asks for when the disk is to give up for good: every write from the nth on fails.
inline constexpr unsigned int kEveryWriteFromThenOn = ~0u;

// count write calls of the archive code, from the nth on (1 = the next), fail with EIO; nth 0
// disarms. Either way the count of calls starts again from 0.
void failArchiveWrite(unsigned int nth, unsigned int count = 1);
// Write calls the archive code made since the last failArchiveWrite.
unsigned int archiveWriteCalls();
// Called before every write of the archive code: true when this one is to fail.
bool archiveWriteFailsNow();

}  // namespace Orvalith::Internal
