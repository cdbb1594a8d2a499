#!/usr/bin/env bash
# Installs the kit into a fresh prefix and uses it as an application would, with nothing of the
# build tree: a C program on the allocator, and the README's first application built once with
# pkg-config (PKG_CONFIG_PATH naming only the kit) and once with CMake, each run.
#   check.sh <build dir> <source dir>
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d /tmp/orvalith-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR CMAKE_PREFIX_PATH

cmake --install "$build" --prefix "$prefix" >/dev/null

echo "== C program on the installed allocator"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror -pedantic "$src/tests/install/LtAllocC.c" $(pkg-config --cflags --libs orvalith) \
  -o "$work/ltalloc-c"
unset PKG_CONFIG_PATH
"$work/ltalloc-c" | tee "$work/ltalloc-c.out"
grep -q '^  - Backend                : ltalloc 2.0.2-OV8$' "$work/ltalloc-c.out"
grep -q '^  - Large allocs           : 1 (OS-managed)$' "$work/ltalloc-c.out"
grep -q '^C program done$' "$work/ltalloc-c.out"

echo "== the README's first application"
# The section's three code blocks, in order: first.cpp, CMakeLists.txt, the build commands.
app=$work/first
mkdir -p "$app"
awk -v dir="$app" '
  /^## A first application/ { on = 1; next }
  on && /^## / { exit }
  on && /^```/ {
    if (inside) { inside = 0; next }
    inside = 1; ++n
    file = dir "/" (n == 1 ? "first.cpp" : n == 2 ? "CMakeLists.txt" : "build.sh")
    next
  }
  inside { print > file }
' "$src/README.md"
for f in first.cpp CMakeLists.txt build.sh; do
  [ -s "$app/$f" ] || { echo "README: no code block for $f"; exit 1; }
done
sed -i "s|/some/prefix|$prefix|g" "$app/build.sh"
(cd "$app" && bash -e build.sh) > "$work/first.out" 2>&1 || { cat "$work/first.out"; exit 1; }
# Both builds ran to the memory report of CMem::destroy().
reports=$(grep -c 'CMem Report' "$work/first.out" || true)
[ "$reports" = 2 ] || { cat "$work/first.out"; echo "expected two runs to reach the memory report"; exit 1; }
[ -x "$app/first" ] && [ -x "$app/build/first" ]
echo "install check passed"
