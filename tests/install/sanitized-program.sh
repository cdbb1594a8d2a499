#!/usr/bin/env bash
# Follows docs/headless.md's advice for a game built under AddressSanitizer and
# UndefinedBehaviorSanitizer against an installed kit (a normal build of it), word for word:
# the game is docs/game.md's whole program game.cpp (the ```cpp block whose first line is
# "// game.cpp: ..."), and the commands are the first code block under the heading
# "### Running clean" of docs/headless.md, run as they stand (bash -e) in an empty directory
# holding game.cpp, with PKG_CONFIG_PATH naming the kit. They must build the game with
# -fsanitize=address,undefined and run it headless for a bounded number of frames ("./game N").
# That run must end with 0 and print no sanitizer report.
# Then the same binary runs "./game N" once more on the offscreen and dummy drivers alone, without
# the guide's setting: on the platform tools/deps.sh sets up (Mesa's EGL beside SDL), that run
# must report the graphics libraries' leak, which shows the check above can fail.
#   sanitized-program.sh <install prefix> <source dir>
set -euo pipefail
prefix=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d /tmp/orvalith-sanitized-XXXXXX)
trap 'rm -rf "$work"' EXIT
unset SDL_VIDEODRIVER SDL_AUDIODRIVER SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION ASAN_OPTIONS LSAN_OPTIONS \
  UBSAN_OPTIONS PKG_CONFIG_PATH PKG_CONFIG_LIBDIR CMAKE_PREFIX_PATH

# shellcheck source=page-blocks.sh
. "$(dirname "$0")/page-blocks.sh"
page_programs "$src/docs/game.md" "$work/pages" || exit 1
[ -s "$work/pages/game.cpp" ] || { echo "FAIL: docs/game.md holds no program \"// game.cpp: ...\""; exit 1; }
cp "$work/pages/game.cpp" "$work/"
page_section_blocks "$src/docs/headless.md" "### Running clean" "$work" commands.sh || exit 1
grep -q -- '-fsanitize=address,undefined' "$work/commands.sh" ||
  { echo "FAIL: the guide's commands do not build with -fsanitize=address,undefined"; exit 1; }
run=$(grep -oE '\./game [0-9]+' "$work/commands.sh" | tail -n 1)
read -r -a runArgs <<<"$run"
[ -n "$run" ] || { echo "FAIL: the guide's commands run no \"./game N\" for a bounded number of frames"; exit 1; }

# The report lines of an output, as tools/test.sh reads them; fails when there are none.
reports() { python3 "$src/tools/read-ctest-results.py" --reports "$1"; }

echo "== the guide's commands"
sed 's/^/    /' "$work/commands.sh"
rc=0
(cd "$work" && PKG_CONFIG_PATH=$prefix/lib/pkgconfig timeout 300 bash -e commands.sh) >"$work/guide.out" 2>&1 </dev/null ||
  rc=$?
if [ "$rc" != 0 ] || reports "$work/guide.out" >/dev/null; then
  echo "FAIL: the guide's commands ended with $rc or printed a sanitizer report; the output's last lines:"
  tail -n 40 "$work/guide.out" | sed 's/^/  | /'
  exit 1
fi
echo "ended with 0, no sanitizer report"

echo "== $run without the guide's setting"
rc=0
(cd "$work" && SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy timeout 300 "${runArgs[@]}") >"$work/plain.out" 2>&1 </dev/null ||
  rc=$?
if [ "$rc" = 0 ] || ! grep -q '^==[0-9]*==ERROR: LeakSanitizer' "$work/plain.out"; then
  echo "FAIL: without the guide's setting $run ended with $rc and no leak report: the check above proves nothing"
  tail -n 20 "$work/plain.out" | sed 's/^/  | /'
  exit 1
fi
# Quoted, so that the test command does not take the expected report for a fault.
reports "$work/plain.out" | sort -u | sed 's/^/  | /'
echo "ended with $rc and the leak report the guide explains"
echo "the guide's sanitizer advice runs clean"
