#!/usr/bin/env bash
# Follows docs/headless.md's advice for a game built under AddressSanitizer and
# UndefinedBehaviorSanitizer against an installed kit (a normal build of it), word for word:
# the game is docs/game.md's whole program game.cpp (the ```cpp block whose first line is
# "// game.cpp: ..."), and the commands are the first ```sh block under the heading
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

awk '!inside && /^```cpp$/ { inside = 1; first = 1; next }
  inside && /^```$/ { if (keep) exit; inside = 0; next }
  inside && first { first = 0; keep = /^\/\/ game\.cpp: / }
  inside && keep' "$src/docs/game.md" >"$work/game.cpp"
[ -s "$work/game.cpp" ] || { echo "FAIL: docs/game.md holds no program \"// game.cpp: ...\""; exit 1; }
awk '$0 == "### Running clean" { under = 1; next }
  under && /^#/ { exit }
  under && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside' "$src/docs/headless.md" >"$work/commands.sh"
[ -s "$work/commands.sh" ] || { echo "FAIL: no \`\`\`sh block under \"### Running clean\" in docs/headless.md"; exit 1; }
grep -q -- '-fsanitize=address,undefined' "$work/commands.sh" ||
  { echo "FAIL: the guide's commands do not build with -fsanitize=address,undefined"; exit 1; }
run=$(grep -oE '\./game [0-9]+' "$work/commands.sh" | tail -n 1)
read -r -a runArgs <<<"$run"
[ -n "$run" ] || { echo "FAIL: the guide's commands run no \"./game N\" for a bounded number of frames"; exit 1; }

# A sanitizer starts its report lines at the left margin (as tools/test.sh reads them).
reports() { grep -E '^==[0-9]+==ERROR: [A-Za-z]+Sanitizer|^SUMMARY: [A-Za-z]+Sanitizer|^[^ ]+: runtime error: ' "$1"; }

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
