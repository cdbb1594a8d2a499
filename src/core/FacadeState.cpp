#include "core/FacadeState.h"

#include <atomic>

namespace Orvalith::Internal {

namespace {
std::atomic<bool> alive{false};
// Set and run on the application thread.
void (*endHook)() = nullptr;
}  // namespace

bool facadeAlive() { return alive.load(std::memory_order_acquire); }
void setFacadeAlive(bool value) { alive.store(value, std::memory_order_release); }

// This thread's passes and calls into application code.
thread_local constinit int kitPassDepth __attribute__((tls_model("initial-exec"))) = 0;

void setFacadeEndHook(void (*hook)()) { endHook = hook; }

void runFacadeEndHook() {
    if (endHook) endHook();
}

}  // namespace Orvalith::Internal
