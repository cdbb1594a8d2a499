#!/usr/bin/env bash
# Builds the kit and runs the demo. Without a display it runs headless on SDL's offscreen driver.
# CMAKE_BUILD_PARALLEL_LEVEL, when set, is the number of build jobs (else one per core).
#
#   tools/demo.sh [--frames N] [--level PATH]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target demo

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
fi
cd build
exec ./examples/demo "$@"
