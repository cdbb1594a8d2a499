#include "core/FacadeState.h"

#include <atomic>

namespace Orvalith::Internal {

namespace {
std::atomic<bool> alive{false};
// Counted across threads: a pass running on any of them keeps the kit in use.
std::atomic<int> passDepth{0};
// Set and run on the application thread.
void (*endHook)() = nullptr;
}  // namespace

bool facadeAlive() { return alive.load(std::memory_order_acquire); }
void setFacadeAlive(bool value) { alive.store(value, std::memory_order_release); }

void enterKitPass() { passDepth.fetch_add(1, std::memory_order_acq_rel); }
void leaveKitPass() { passDepth.fetch_sub(1, std::memory_order_acq_rel); }
bool inKitPass() { return passDepth.load(std::memory_order_acquire) > 0; }

void setFacadeEndHook(void (*hook)()) { endHook = hook; }

void runFacadeEndHook() {
    if (endHook) endHook();
}

}  // namespace Orvalith::Internal
