#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in their own build directory and runs
# each for a bounded time over a freshly seeded corpus: archive loading, NetTCP's frame reader and
# login (seeded with known-answer frames and recorded logins), the tile-data decoder of level
# files, the image record reader and PNG loading from memory, the tile, sprite, font and cursor
# records and the audio-track block, then the level reader (seeded with the level fixtures) and the
# GUI's panel and widget records.
#
#   fuzz/run.sh            about 60 + 60 + 30 + 30 + 30 + 30 + 60 + 30 seconds
#   FUZZ_SEED=0 FUZZ_SECONDS=600 TILE_FUZZ_SECONDS=300 IMAGE_FUZZ_SECONDS=300 RECORD_FUZZ_SECONDS=300 \
#     LEVEL_FUZZ_SECONDS=1800 GUI_FUZZ_SECONDS=300 fuzz/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-60}
tileSeconds=${TILE_FUZZ_SECONDS:-30}
imageSeconds=${IMAGE_FUZZ_SECONDS:-30}
recordSeconds=${RECORD_FUZZ_SECONDS:-30}
levelSeconds=${LEVEL_FUZZ_SECONDS:-60}
guiSeconds=${GUI_FUZZ_SECONDS:-30}
# A fixed seed makes a run repeatable, so the same sources give the same inputs on every machine and a
# finding can be replayed; FUZZ_SEED=0 lets libFuzzer pick a new seed, as the long runs do.
seed=${FUZZ_SEED:-1}
build=build-fuzz
corpus=fuzz/corpus-run
netCorpus=fuzz/corpus-net-run

if ! command -v clang++ >/dev/null; then
  echo "fuzz/run.sh: clang++ is missing (tools/deps.sh installs clang and libclang-rt-14-dev)" >&2
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVALITH_BUILD_FUZZ=ON -DORVALITH_SANITIZE=ON \
  -DORVALITH_BUILD_TESTS=OFF -DORVALITH_BUILD_BENCH=OFF -DORVALITH_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target ArchiveFuzz ArchiveFuzzSeeds NetFuzz NetFuzzSeeds TileDataFuzz TileDataFuzzSeeds \
  ImageRecordFuzz PNGFuzz ImageFuzzSeeds RecordFuzz RecordFuzzSeeds LevelFuzz LevelFuzzSeeds GUIRecordFuzz GUIRecordFuzzSeeds -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

rm -rf "$corpus" "$netCorpus"
mkdir -p "$corpus" "$netCorpus"
"$build/fuzz/ArchiveFuzzSeeds" "$corpus"
"$build/fuzz/NetFuzzSeeds" "$netCorpus"
tileCorpus=fuzz/corpus-tiles-run
rm -rf "$tileCorpus"
mkdir -p "$tileCorpus"
"$build/fuzz/TileDataFuzzSeeds" "$tileCorpus"

# Findings (crash-*, leak-*, timeout-*) land in the build directory; any of them fails the run.
# The allocator keeps the memory freed inputs leave instead of handing it back to the system every
# few seconds: handing it back walks every free range with a call each, which on a loaded machine
# has stalled a run past its timeout on an input of a few milliseconds.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:allocator_release_to_os_interval_ms=-1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
./fuzz/ArchiveFuzz "$root/$corpus" -max_total_time="$seconds" -seed="$seed" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1
./fuzz/NetFuzz "$root/$netCorpus" -max_total_time="$seconds" -seed="$seed" -timeout=10 -rss_limit_mb=2048 \
  -max_len=16384 -print_final_stats=1
./fuzz/TileDataFuzz "$root/$tileCorpus" -max_total_time="$tileSeconds" -seed="$seed" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1

# The image targets: records and PNGs written by the kit, plus the PngSuite images of the test
# data. Their corpora live in the build directory, so the test data are never copied into the
# sources.
rm -rf corpus-records corpus-png
mkdir -p corpus-records corpus-png
./fuzz/ImageFuzzSeeds corpus-records corpus-png
cp "$root"/../shared/testdata/pngsuite/*.png corpus-png/ 2>/dev/null || true
for target in ImageRecordFuzz:corpus-records PNGFuzz:corpus-png; do
  ./fuzz/"${target%%:*}" "${target#*:}" -max_total_time="$imageSeconds" -seed="$seed" -timeout=10 -rss_limit_mb=2048 \
    -max_len=262144 -print_final_stats=1
done

# The records of tiles, sprites, fonts and cursors and the audio-track block, seeded with what the
# kit saves; the target starts video and audio on SDL's offscreen and dummy drivers itself.
rm -rf corpus-resources
mkdir -p corpus-resources
./fuzz/RecordFuzzSeeds corpus-resources
./fuzz/RecordFuzz corpus-resources -max_total_time="$recordSeconds" -seed="$seed" -timeout=10 -rss_limit_mb=2048 \
  -max_len=8192 -print_final_stats=1

# Levels: the map editor's fixture maps with their tileset files and template, and one in the
# kit's own dialect; each input is written over the documents of one directory the target makes
# (under /dev/shm where there is one) and removes when it ends.
rm -rf corpus-levels
mkdir -p corpus-levels
./fuzz/LevelFuzzSeeds corpus-levels
./fuzz/LevelFuzz corpus-levels -max_total_time="$levelSeconds" -seed="$seed" -timeout=2 -malloc_limit_mb=320 \
  -max_len=16384 -print_final_stats=1

# Panel and widget records, seeded with a panel of every widget kind as the kit saves it; the
# target shows a software screen on SDL's offscreen driver itself.
rm -rf corpus-gui
mkdir -p corpus-gui
./fuzz/GUIRecordFuzzSeeds corpus-gui
./fuzz/GUIRecordFuzz corpus-gui -max_total_time="$guiSeconds" -seed="$seed" -timeout=10 -rss_limit_mb=2048 \
  -max_len=8192 -print_final_stats=1
