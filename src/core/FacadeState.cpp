#include "core/FacadeState.h"

#include <atomic>

namespace {
constinit std::atomic<bool> g_facadeAlive{false};
}

namespace Orvalith {
namespace Internal {

bool facadeAlive() { return g_facadeAlive.load(std::memory_order_acquire); }
void setFacadeAlive(bool alive) { g_facadeAlive.store(alive, std::memory_order_release); }

}  // namespace Internal
}  // namespace Orvalith
