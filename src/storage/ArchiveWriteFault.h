#pragma once
// A failing disk on demand, for tests: the chosen write calls of the archive code fail with EIO,
// writing nothing, as a disk that gives up would; or the chosen call runs a function of the test
// first (which kills the process there, or puts something where the archive code will look).
// Internal to the kit and its tests, never part of its API; disarmed (the normal state) it costs
// two comparisons per write.

namespace Orvalith::Internal {

// What `count` asks for when the disk is to give up for good: every write from the nth on fails.
inline constexpr unsigned int kEveryWriteFromThenOn = ~0u;

// count write calls of the archive code, from the nth on (1 = the next), fail with EIO; nth 0
// disarms. Either way the count of calls starts again from 0.
void failArchiveWrite(unsigned int nth, unsigned int count = 1);
// The nth write call the archive code makes from now on runs run(user) once before it writes; 0
// disarms. Either way the count of calls starts again from 0.
void atArchiveWrite(unsigned int nth, void (*run)(void* user), void* user);
// Write calls the archive code made since the last failArchiveWrite or atArchiveWrite.
unsigned int archiveWriteCalls();
// Called before every write of the archive code: true when this one is to fail.
bool archiveWriteFailsNow();

}  // namespace Orvalith::Internal
