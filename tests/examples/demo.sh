#!/usr/bin/env bash
# Runs the demo as a user would, in an empty directory: --help prints the usage and exits 0 without
# touching anything; a video driver that cannot start ends the demo with status 1, an error line
# and nothing left open; short headless runs end with status 0 and nothing left open: the first
# stores the level in demo.cdc and loads it from there, the second loads it from the demo.cdc the
# first made, the third from the map file given with --level; a --level naming no file, or a map
# of the editor without the demo's layers, leaves the demo running without its scene and ending
# with status 1, naming the failed part; --save-level saves the loaded level to a directory and into an
# archive, opens both again, and the demo then runs from the saved map; --setup on the offscreen
# driver says that the dialog needs a display and runs the demo without it.
#   demo.sh <demo executable> <the demo's map file>
set -euo pipefail
demo=$1
level=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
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
expect_line help.out "Usage: demo [--frames N] [--level PATH] [--save-level DIR] [--setup] [--help]"
[ -z "$(ls -A | grep -v '^help.out$')" ] || { echo "FAILED: --help left files:"; ls -A; exit 1; }

echo "== demo with a video driver that cannot start"
SDL_VIDEODRIVER=nonexistent expect_status 1 novideo.out "$demo" --frames 3
expect_line novideo.out "[Demo] Error: the screen could not be shown"
expect_no_leftovers novideo.out

for run in first again level; do
  echo "== demo, three frames headless ($run)"
  args=(--frames 3)
  [ "$run" = level ] && args+=(--level "$level")
  SDL_VIDEODRIVER=offscreen expect_status 0 "$run.out" "$demo" "${args[@]}"
  expect_line "$run.out" "[Demo] Info: 3 frames rendered"
  # Headless, the demo opens its console and types its own command into it twice.
  expect_line "$run.out" "[Demo] Info: the console ran the demo's command 2 times."
  # Every tileset and layer of the level loaded, from where it was asked for.
  expect_line "$run.out" "TMX successfully loaded ("
  expect_line "$run.out" "ObjectLayer 'actors' with ID '4' loaded (43 objects)."
  if [ "$run" = first ]; then
    expect_line "$run.out" "[Demo] Info: level stored in demo.cdc from "
  elif grep -qF "[Demo] Info: level stored in" "$run.out"; then
    echo "FAILED: the $run run stored the level again:"; cat "$run.out"; exit 1
  fi
  if [ "$run" = level ]; then
    expect_line "$run.out" "[Demo] Info: level 'world' loaded from $level."
  else
    expect_line "$run.out" "[Demo] Info: level 'world' loaded from demo.cdc."
  fi
  expect_no_leftovers "$run.out"
done

echo "== demo saving its level and running from the save"
SDL_VIDEODRIVER=offscreen expect_status 0 save.out "$demo" --frames 3 --save-level "$work/saved"
expect_line save.out "[Demo] Info: level saved to $work/saved/level.tmx and $work/saved/level.cdc and opened again."
expect_line save.out "Level 'world' successfully saved to TMX ("
expect_line save.out "Level 'world' successfully saved to CDC ("
expect_no_leftovers save.out
SDL_VIDEODRIVER=offscreen expect_status 0 saved.out "$demo" --frames 3 --level "$work/saved/level.tmx"
expect_line saved.out "TMX successfully loaded ("
expect_line saved.out "ObjectLayer 'actors' with ID '4' loaded (43 objects)."
expect_line saved.out "[Demo] Info: 3 frames rendered"
expect_no_leftovers saved.out

echo "== demo with a level that is not there"
SDL_VIDEODRIVER=offscreen expect_status 1 nolevel.out "$demo" --frames 3 --level "$work/none.tmx"
expect_line nolevel.out "[Demo] Error: the level could not be loaded"
expect_line nolevel.out "[Demo] Info: 3 frames rendered"
expect_line nolevel.out "[Demo] Error: the demo ends with status 1, these parts failed: scene."
expect_no_leftovers nolevel.out

echo "== demo with a map of the editor that lacks the demo's layers"
cat >other.tmx <<'MAP'
<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" width="2" height="2" tilewidth="16" tileheight="16" infinite="0" nextlayerid="2" nextobjectid="1">
 <layer id="1" name="Tile Layer 1" width="2" height="2">
  <data encoding="csv">
0,0,
0,0
</data>
 </layer>
</map>
MAP
SDL_VIDEODRIVER=offscreen expect_status 1 other.out "$demo" --frames 3 --level "$work/other.tmx"
expect_line other.out "TMX successfully loaded ("
expect_line other.out "[Demo] Error: the level lacks the world layer, the marker or the player"
expect_line other.out "[Demo] Info: 3 frames rendered"
expect_line other.out "[Demo] Error: the demo ends with status 1, these parts failed: scene."
expect_no_leftovers other.out
# Asked to save a level it could not load, the demo fails that part too.
SDL_VIDEODRIVER=offscreen expect_status 1 othersave.out "$demo" --frames 3 --level "$work/other.tmx" \
  --save-level "$work/othersaved"
expect_line othersave.out "[Demo] Error: the demo ends with status 1, these parts failed: scene, level save."
expect_no_leftovers othersave.out
# Headless nobody could answer the setup dialog: it is skipped with its line.
SDL_VIDEODRIVER=offscreen expect_status 0 setup.out "$demo" --frames 3 --setup
expect_line setup.out "[Demo] Info: --setup needs a display and a user; skipped on the offscreen driver."
expect_line setup.out "[Demo] Info: 3 frames rendered"
expect_no_leftovers setup.out
[ ! -e setup.cdc ] || { echo "FAILED: the skipped setup made setup.cdc"; exit 1; }
echo "demo checks passed"
