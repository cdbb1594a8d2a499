#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in their own build directory and runs
# each for a bounded time over a freshly seeded corpus: archive loading, then the tile-data decoder
# of level files.
#
#   fuzz/run.sh            about 60 + 30 seconds
#   FUZZ_SECONDS=600 TILE_FUZZ_SECONDS=300 fuzz/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-60}
tileSeconds=${TILE_FUZZ_SECONDS:-30}
build=build-fuzz
corpus=fuzz/corpus-run

if ! command -v clang++ >/dev/null; then
  echo "fuzz/run.sh: clang++ is missing (tools/deps.sh installs clang and libclang-rt-14-dev)" >&2
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVALITH_BUILD_FUZZ=ON -DORVALITH_SANITIZE=ON \
  -DORVALITH_BUILD_TESTS=OFF -DORVALITH_BUILD_BENCH=OFF -DORVALITH_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target ArchiveFuzz ArchiveFuzzSeeds TileDataFuzz TileDataFuzzSeeds -j "$(nproc)"

rm -rf "$corpus"
mkdir -p "$corpus"
"$build/fuzz/ArchiveFuzzSeeds" "$corpus"
tileCorpus=fuzz/corpus-tiles-run
rm -rf "$tileCorpus"
mkdir -p "$tileCorpus"
"$build/fuzz/TileDataFuzzSeeds" "$tileCorpus"

# Findings (crash-*, leak-*, timeout-*) land in the build directory; any of them fails the run.
cd "$build"
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./fuzz/ArchiveFuzz "$root/$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./fuzz/TileDataFuzz "$root/$tileCorpus" -max_total_time="$tileSeconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1
