#pragma once
// Whether CMem still serves memory: true from load until CMem::destroy(). Thread-safe.

namespace Orvalith {
namespace Internal {

bool memAlive();

}  // namespace Internal
}  // namespace Orvalith
