#include "storage/ArchiveWriteFault.h"

namespace Orvalith::Internal {

namespace {

unsigned int failAt = 0;
unsigned int calls = 0;

}  // namespace

void failArchiveWrite(unsigned int nth) {
    failAt = nth;
    calls = 0;
}

unsigned int archiveWriteCalls() { return calls; }

bool archiveWriteFailsNow() {
    ++calls;
    if (failAt == 0 || calls != failAt) return false;
    failAt = 0;
    return true;
}

}  // namespace Orvalith::Internal
