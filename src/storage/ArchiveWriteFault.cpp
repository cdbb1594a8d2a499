/*
 * Counts the archive code's write calls and, when armed, fails a chosen run of them or calls a
 * test's function at one. Both arming functions reset the one shared counter.
 */
#include "storage/ArchiveWriteFault.h"

namespace Orvalith::Internal {

namespace {

unsigned int failFrom = 0;
unsigned int failing = 0;  // calls from failFrom on that fail; kEveryWriteFromThenOn: all
unsigned int runAt = 0;
void (*runThen)(void*) = nullptr;
void* runUser = nullptr;
unsigned int calls = 0;

}  // namespace

void failArchiveWrite(unsigned int nth, unsigned int count) {
    failFrom = nth;
    failing = nth ? count : 0;
    calls = 0;
}

void atArchiveWrite(unsigned int nth, void (*run)(void* user), void* user) {
    runAt = run ? nth : 0;
    runThen = run;
    runUser = user;
    calls = 0;
}

unsigned int archiveWriteCalls() { return calls; }

bool archiveWriteFailsNow() {
    ++calls;
    if (runAt != 0 && calls == runAt) {
        runAt = 0;
        runThen(runUser);
    }
    if (failFrom == 0 || calls < failFrom) return false;
    // With nth 3 and count 2, calls 3 and 4 fail; call 5 gives 5 - 3 >= 2, disarms and succeeds.
    if (failing != kEveryWriteFromThenOn && calls - failFrom >= failing) {
        failFrom = 0;
        return false;
    }
    return true;
}

}  // namespace Orvalith::Internal
