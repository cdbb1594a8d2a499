#!/usr/bin/env bash
# Takes every whole program out of a page of the documentation, builds it against an installed kit
# as the README says (with pkg-config, and with CMake from the README's CMakeLists.txt) and runs
# both builds headless, so that no page can drift from the kit.
#
#   guide-programs.sh <install prefix> <page.md> <source dir>
#
# What the pages follow:
# - A whole program is a ```cpp block whose first line is "// NAME.cpp: what it is". A ```cpp
#   block holding "int main(" without that line is an error: the reader could not tell it is whole.
# - It runs in an empty directory of its own, on the offscreen and dummy drivers, for at most
#   120 s, as "./NAME 120" or as the command of its transcript, and must end with 0.
# - A transcript is a ```text block whose first line is "$ ./NAME ARGS". Its other lines, but
#   "..." (lines left out), must come in the output as whole lines, in their order. Every output
#   line naming a warning or an error must be one of them: a page shows what a normal run prints.
# - A memory report, when the program prints one, ends balanced and names no potential leak.
# - Programs run in a network namespace of their own, with nothing but loopback: a server of a page
#   listens on every interface, and here that is 127.0.0.1 alone.
set -euo pipefail
prefix=$(realpath "$1")
page=$(realpath "$2")
src=$(realpath "$3")
work=$(mktemp -d /tmp/orvalith-guide-XXXXXX)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy
unset SDL_VIDEODRIVER SDL_AUDIODRIVER PKG_CONFIG_PATH PKG_CONFIG_LIBDIR CMAKE_PREFIX_PATH
failed=0
fail() { echo "FAIL: $*"; failed=1; }
isolated=(unshare --map-root-user --net sh -c 'ip link set lo up && exec "$@"' isolated)
"${isolated[@]}" true || { echo "FAIL: no network namespace of loopback alone can be made here"; exit 1; }

# shellcheck source=page-blocks.sh
. "$(dirname "$0")/page-blocks.sh"
page_programs "$page" "$work/blocks" || exit 1
programs=$(cd "$work/blocks" && ls -- *.cpp 2>/dev/null | sed 's/\.cpp$//')
[ -n "$programs" ] || { echo "FAIL: $page holds no whole program"; exit 1; }

# The README's CMakeLists.txt for its first application, the one a reader copies.
page_section_blocks "$src/README.md" "## A first application" "$work/readme" first.cpp CMakeLists.txt || exit 1
cmakelists=$(cat "$work/readme/CMakeLists.txt")

# Whether the output holds the transcript's lines in order, and no warning or error beside them.
# Prints what is wrong.
check_output() {  # output, transcript (may be /dev/null)
  awk -v transcript="$2" '
    BEGIN {
      while ((getline line < transcript) > 0)
        if (++read > 1 && line != "...") { want[++wants] = line; shown[line] = 1 }
      at = 1
    }
    {
      if (at <= wants && $0 == want[at]) at++
      if (/Warning|Error|potential leak/ && !($0 in shown)) print "not in the transcript: " $0
      # "Total: <allocations> <releases> <bytes still held>"
      if (/^ +Total: / && !(NF == 5 && $2 == $3 && $4 == "0" && $5 == "B")) print "the memory report ends unbalanced: " $0
    }
    END { if (at <= wants) print "missing, or out of order: " want[at] }
  ' "$1"
}

for name in $programs; do
  echo "== $name"
  dir=$work/$name
  mkdir -p "$dir/run"
  cp "$work/blocks/$name.cpp" "$dir/"
  sed "s/first/$name/g" <<<"$cmakelists" >"$dir/CMakeLists.txt"
  if ! (
    cd "$dir"
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    # shellcheck disable=SC2046
    c++ -std=c++20 -Wall -Wextra -Werror "$name.cpp" $(pkg-config --cflags --libs orvalith) -o "$name"
    unset PKG_CONFIG_PATH
    cmake -S . -B build -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror"
    cmake --build build
  ) >"$dir/build.out" 2>&1; then
    tail -n 40 "$dir/build.out"
    fail "$name does not build"
    continue
  fi
  args=(120)
  transcript=$work/blocks/$name.transcript
  if [ -f "$transcript" ]; then
    read -r -a args < <(head -n 1 "$transcript" | cut -d' ' -f3-)
  else
    transcript=/dev/null
  fi
  for exe in "$dir/$name" "$dir/build/$name"; do
    rm -rf "$dir/run" && mkdir "$dir/run"
    rc=0
    (cd "$dir/run" && timeout 120 "${isolated[@]}" "$exe" "${args[@]}") >"$dir/run.out" 2>&1 </dev/null || rc=$?
    wrong=$(check_output "$dir/run.out" "$transcript")
    [ "$rc" = 0 ] || wrong="exit status $rc"$'\n'"$wrong"
    if [ -n "$wrong" ]; then
      fail "$exe ${args[*]}:"
      sed 's/^/  /' <<<"$wrong"
      echo "  its output's last lines:"
      # Quoted, so that the test command does not take a line of the program for a report.
      tail -n 30 "$dir/run.out" | sed 's/^/  | /'
    fi
  done
done
[ $failed = 0 ] && echo "every program of $(basename "$page") builds and runs as it says"
exit $failed
