#!/usr/bin/env bash
# Builds the library alone the way the README's "Building and installing the library" says, with
# its configure and build commands taken from the text, in a fresh directory of its own, and fails
# on any line of the output naming a warning: a user installing the kit reads a warning as a fault.
# The README's build directory becomes the given one; CMAKE_BUILD_PARALLEL_LEVEL, when set, replaces
# the README's job count. The dependency and install lines are not run.
#   readme-library-build.sh <build dir> <source dir>
set -euo pipefail
build=$(realpath -m "$1")
src=$(realpath "$2")
work=$(mktemp -d /tmp/orvalith-readme-build-XXXXXX)
trap 'rm -rf "$work"' EXIT

# shellcheck source=page-blocks.sh
. "$(dirname "$0")/page-blocks.sh"
page_section_blocks "$src/README.md" "## Building and installing the library" "$work" commands.sh || exit 1

# The commands as single lines (continuations joined, comments dropped).
sed -e ':a' -e '/\\$/{N;s/\\\n//;ba}' -e 's/[[:space:]]#.*$//' "$work/commands.sh" >"$work/lines"
configure=$(grep -E '^[[:space:]]*cmake[[:space:]]+-S' "$work/lines" || true)
compile=$(grep -E '^[[:space:]]*cmake[[:space:]]+--build' "$work/lines" || true)
[ "$(wc -l <<<"$configure")" = 1 ] && [ -n "$configure" ] ||
  { echo "FAIL: the README's section holds no single \"cmake -S ...\" line"; exit 1; }
[ "$(wc -l <<<"$compile")" = 1 ] && [ -n "$compile" ] ||
  { echo "FAIL: the README's section holds no single \"cmake --build ...\" line"; exit 1; }
dir=$(grep -oE -- '-B[[:space:]]*[^[:space:]]+' <<<"$configure" | sed -E 's/^-B[[:space:]]*//')
[ -n "$dir" ] || { echo "FAIL: the README's configure line names no build directory (-B)"; exit 1; }

# The README's directory, as a whole word, becomes ours.
word="(^|[[:space:]])$(sed 's/[][\.*^$/]/\\&/g' <<<"$dir")([[:space:]]|$)"
configure=$(sed -E "s#$word#\\1$build\\2#g" <<<"$configure")
compile=$(sed -E "s#$word#\\1$build\\2#g" <<<"$compile")
if [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then
  compile=$(sed -E "s/(^|[[:space:]])-j[[:space:]]*[0-9]+/\\1-j $CMAKE_BUILD_PARALLEL_LEVEL/" <<<"$compile")
fi
printf '%s\n' "$configure" "$compile" >"$work/run.sh"
echo "== in $src:"
sed 's/^/    /' "$work/run.sh"

rm -rf "$build"
rc=0
(cd "$src" && bash -e "$work/run.sh") >"$work/build.out" 2>&1 </dev/null || rc=$?
if [ "$rc" != 0 ]; then
  echo "FAIL: the README's build ended with $rc; its last lines:"
  tail -n 40 "$work/build.out" | sed 's/^/  | /'
  exit 1
fi
[ -e "$build/libOrvalith.so.0" ] || { echo "FAIL: the README's build made no libOrvalith.so.0 in $build"; exit 1; }
if grep -q 'warning:' "$work/build.out"; then
  echo "FAIL: the README's build prints $(grep -c 'warning:' "$work/build.out") warning(s):"
  # Quoted, so that the test command does not take a compiler's line for a report of its own.
  # The line before a warning names the kit's source line that led to it, at its end.
  grep -B 1 'warning:' "$work/build.out" | sed -E 's/^ *inlined from .* at /  from /' | cut -c 1-240 |
    sed 's/^/  | /'
  exit 1
fi
echo "$(grep -c '^\[[0-9]*/[0-9]*\]' "$work/build.out") build steps, no warning"
rm -rf "$build"
