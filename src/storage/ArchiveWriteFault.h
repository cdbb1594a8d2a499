#pragma once
// A failing disk on demand, for tests: the chosen write call of the archive code fails with EIO,
// writing nothing, as a disk that gives up would. Internal to the kit and its tests, never part of
// its API; disarmed (the normal state) it costs one comparison per write.

namespace Orvalith::Internal {

// The nth write call the archive code makes from now on (1 = the next) fails once with EIO; 0
// disarms. Either way the count of calls starts again from 0.
void failArchiveWrite(unsigned int nth);
// Write calls the archive code made since the last failArchiveWrite.
unsigned int archiveWriteCalls();
// Called before every write of the archive code: true when this one is to fail.
bool archiveWriteFailsNow();

}  // namespace Orvalith::Internal
