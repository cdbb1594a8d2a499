#!/usr/bin/env bash
# Runs the demo as a user would, in an empty directory: --help prints the usage and exits 0 without
# touching anything; a video driver that cannot start ends the demo with status 1, an error line
# and nothing left open; a short headless run ends with status 0 and nothing left open.
#   demo.sh <demo executable>
set -euo pipefail
demo=$1
work=$(mktemp -d /tmp/orvalith-demo-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
export SDL_AUDIODRIVER=dummy

expect_status() {  # expect_status <status> <output file> <command...>
  local want=$1 out=$2 got=0
  shift 2
  "$@" >"$out" 2>&1 || got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAILED: '$*' exited with $got, expected $want:"; cat "$out"; exit 1
  fi
}
expect_line() {  # expect_line <output file> <fixed text>
  grep -qF -- "$2" "$1" || { echo "FAILED: '$2' missing from:"; cat "$1"; exit 1; }
}
expect_no_leftovers() {  # expect_no_leftovers <output file>
  if grep -E "left [0-9]+ elements opened" "$1"; then echo "FAILED: the demo left objects open:"; cat "$1"; exit 1; fi
}

echo "== demo --help"
expect_status 0 help.out "$demo" --help
expect_line help.out "Usage: demo [--frames N] [--help]"
[ -z "$(ls -A | grep -v '^help.out$')" ] || { echo "FAILED: --help left files:"; ls -A; exit 1; }

echo "== demo with a video driver that cannot start"
SDL_VIDEODRIVER=nonexistent expect_status 1 novideo.out "$demo" --frames 3
expect_line novideo.out "[Demo] Error: the screen could not be shown"
expect_no_leftovers novideo.out

echo "== demo, three frames headless"
SDL_VIDEODRIVER=offscreen expect_status 0 run.out "$demo" --frames 3
expect_line run.out "[Demo] Info: 3 frames rendered"
expect_no_leftovers run.out
echo "demo checks passed"
