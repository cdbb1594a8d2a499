#!/usr/bin/env bash
# Installs the kit into a fresh prefix and uses it as an application would, with nothing of the
# build tree: a C program on the allocator, and the README's first application built and run by
# the README's own commands, once with pkg-config (PKG_CONFIG_PATH naming only the kit) and once
# with CMake. (guide-programs.sh builds and runs every other whole program of the pages.)
# The programs link the kit and SDL3 only: the kit's private libraries stay out of their link lines.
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

# shellcheck source=page-blocks.sh
. "$(dirname "$0")/page-blocks.sh"

# A CMake build of a program must not link the libraries the kit keeps to itself.
cmake_links_only_public() {
  local line
  line=$(cat "$1/CMakeFiles/$2.dir/link.txt")
  if grep -qE -- '-l(png16|png|z|tinyxml2|xxhash)( |$)|lib(png16|png|z|tinyxml2|xxhash)\.(so|a)' <<<"$line"; then
    echo "$2 links a private library of the kit: $line"
    exit 1
  fi
}

echo "== pkg-config keeps the private libraries private"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
libs=$(pkg-config --libs orvalith)
static_libs=$(pkg-config --static --libs orvalith)
unset PKG_CONFIG_PATH
echo "$libs"
if grep -qE -- '-l(png|z|tinyxml2|xxhash)( |$)' <<<"$libs"; then echo "private libraries in --libs"; exit 1; fi
for lib in png16 z tinyxml2 xxhash; do
  grep -qE -- "-l$lib( |\$)" <<<"$static_libs" || { echo "-l$lib missing from --static --libs"; exit 1; }
done

echo "== the README's first application"
# The section's three code blocks, in order: first.cpp, CMakeLists.txt, the build commands.
app=$work/first
page_section_blocks "$src/README.md" "## A first application" "$app" first.cpp CMakeLists.txt build.sh
sed -i "s|/some/prefix|$prefix|g" "$app/build.sh"
(cd "$app" && bash -e build.sh) > "$work/first.out" 2>&1 || { cat "$work/first.out"; exit 1; }
# Both builds ran to the memory report of CMem::destroy().
reports=$(grep -c 'CMem Report' "$work/first.out" || true)
[ "$reports" = 2 ] || { cat "$work/first.out"; echo "expected two runs to reach the memory report"; exit 1; }
[ -x "$app/first" ] && [ -x "$app/build/first" ]
cmake_links_only_public "$app/build" first

echo "install check passed"
