#include "core/FacadeState.h"

#include <atomic>

namespace Orvalith::Internal {

namespace {
std::atomic<bool> alive{false};
}

bool facadeAlive() { return alive.load(std::memory_order_acquire); }
void setFacadeAlive(bool value) { alive.store(value, std::memory_order_release); }

}  // namespace Orvalith::Internal
