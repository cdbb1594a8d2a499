#pragma once
// Whether the facade exists, readable from any thread (the memory manager asks at shut-down).

namespace Orvalith::Internal {

bool facadeAlive();
void setFacadeAlive(bool alive);

}  // namespace Orvalith::Internal
