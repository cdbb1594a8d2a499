#include "core/FacadeState.h"

#include <atomic>

namespace Orvalith::Internal {

namespace {
std::atomic<bool> alive{false};
// This thread's passes and calls into application code.
thread_local int passDepth = 0;
// Set and run on the application thread.
void (*endHook)() = nullptr;
}  // namespace

bool facadeAlive() { return alive.load(std::memory_order_acquire); }
void setFacadeAlive(bool value) { alive.store(value, std::memory_order_release); }

void enterKitPass() { ++passDepth; }
void leaveKitPass() { --passDepth; }
bool inKitPass() { return passDepth > 0; }

void setFacadeEndHook(void (*hook)()) { endHook = hook; }

void runFacadeEndHook() {
    if (endHook) endHook();
}

}  // namespace Orvalith::Internal
