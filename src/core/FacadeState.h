#pragma once
// Whether the facade (Main) exists right now. The facade sets it when it is created and clears it
// when it is deleted; the memory manager reads it to detect a shut-down in the wrong order. Safe to
// read and write from any thread.

namespace Orvalith {
namespace Internal {

bool facadeAlive();
void setFacadeAlive(bool alive);

}  // namespace Internal
}  // namespace Orvalith
