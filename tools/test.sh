#!/usr/bin/env bash
# Builds the kit and runs every test: the normal build (warnings as errors), the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the ThreadSanitizer build for the threaded tests, and a short
# fuzzing run. Build directories are reused between runs.
#
#   tools/test.sh            everything
#   ORVALITH_QUICK=1 tools/test.sh   the normal build only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}  # build and test jobs: one per core unless the user sets them

bash tools/deps.sh

configure() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALITH_WERROR=ON "$@" >/dev/null
}

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
failed=0
passed_total=0
failed_total=0
failed_names=()  # what failed, repeated at the end, where a log cut to its tail still shows it
retried_names=()
results=$(mktemp -d)
failure_details=$results/details
: >"$failure_details"
trap 'rm -rf "$results"' EXIT

# Configures and builds a build directory; a step that fails is named at the end, and the command
# goes on with the other builds, which tell whether the fault is in one of them or in all.
build_dir() {  # dir, extra cmake args...
  local dir=$1; shift
  if ! configure "$dir" "$@"; then
    failed=1; failed_names+=("$dir: configure step (cmake)"); return 1
  fi
  if ! cmake --build "$dir" -j "$jobs"; then
    failed=1; failed_names+=("$dir: build step (cmake --build)"); return 1
  fi
}

# Every run's whole output is kept in CTest's JUnit file, where tools/read-ctest-results.py looks
# for sanitizer reports: by default CTest keeps 1 KiB of a passed test's output, and the report a
# sanitizer prints at exit comes last. Past 8 MiB the middle goes, the start and the end stay.
keep=(--no-tests=error --test-output-size-passed 8388608 --test-output-size-failed 8388608
  --test-output-truncation middle)

# Runs the tests of a build directory, and, given "again", runs once more the tests that failed
# without a sanitizer report, where a machine busier than usual can stretch a timed wait. CTest's
# JUnit file of each run (its console stays on screen for people) tells which tests failed, which
# printed a sanitizer report and which passed when run again; each test counts once. A report
# fails the command even when the test passes when run again: an intermittent memory error or race
# is not a stretched wait.
run_ctest() {  # build dir, "again" or "once", ctest args...
  local dir=$1 again=$2; shift 2
  local runs=() status=0 rc=0 kind what count
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"  # an earlier run's list must not be run again
  ctest --test-dir "$dir" --output-junit "$results/$dir.1.xml" "${keep[@]}" "$@" 2>&1 |
    tee "$results/$dir.1.txt" || status=${PIPESTATUS[0]}
  runs+=("$results/$dir.1.xml" "$results/$dir.1.txt" "$status")
  local failed_list=$dir/Testing/Temporary/LastTestsFailed.log
  if [ "$again" = again ] && [ "$status" != 0 ] && [ -s "$failed_list" ] &&
    python3 "$root/tools/read-ctest-results.py" --again "$results/$dir.1.xml" "$failed_list" &&
    [ -s "$failed_list" ]; then
    echo "== $dir: the tests that failed, run again"
    status=0
    ctest --test-dir "$dir" --rerun-failed --output-junit "$results/$dir.2.xml" "${keep[@]}" "$@" 2>&1 |
      tee "$results/$dir.2.txt" || status=${PIPESTATUS[0]}
    runs+=("$results/$dir.2.xml" "$results/$dir.2.txt" "$status")
  fi
  if ! python3 "$root/tools/read-ctest-results.py" "$dir" "$failure_details" "${runs[@]}" >"$results/$dir.found"; then
    failed_names+=("$dir: the tests' results (unreadable)")
    return 1
  fi
  while IFS=$'\t' read -r kind what count; do
    case $kind in
      count) passed_total=$((passed_total + what)); failed_total=$((failed_total + count)) ;;
      failed) failed_names+=("$dir: $what"); rc=1 ;;
      again) retried_names+=("$dir: $what") ;;
    esac
  done <"$results/$dir.found"
  return $rc
}

echo "== normal build"
built=0
if build_dir build; then
  built=1
  run_ctest build again -j "$jobs" --output-on-failure --timeout 300 || failed=1
fi
# Window-manager behaviour needs an X server (CTest pins the offscreen driver) and, for fullscreen, a
# window manager: openbox when it is installed. Each test runs in a process of its own.
if [ "$built" = 1 ] && command -v xvfb-run >/dev/null; then
  echo "== Xvfb tests"
  # Only the fullscreen tests get a window manager: SDL's X11 back end can trip over a frame
  # window the manager has just destroyed (an Xlib BadWindow that ends the process), as it does
  # when a bordered window is toggled under openbox. A failed test gets one more try.
  xvfb_test() {  # test name, executable
    local wm=0
    case "$1" in *Fullscreen*) wm=1 ;; esac
    SDL_VIDEODRIVER=x11 xvfb-run -a -s "-screen 0 1024x768x24" sh -c 'if [ "$1" = 1 ] && command -v openbox >/dev/null; then
      openbox >/dev/null 2>&1 & sleep 1; export ORVALITH_XVFB_WM=1; fi
      exec "$2" --gtest_brief=1 --gtest_filter="$0"' "$1" "$wm" "$2"
  }
  for exe in build/tests/orvalith_tests_*; do
    [ -x "$exe" ] || continue
    for t in $("$exe" --gtest_list_tests --gtest_filter='*Xvfb*' | awk '/^[^ ]/{g=$1} /^  /{print g $1}'); do
      if ! xvfb_test "$t" "$exe"; then
        echo "$t failed under Xvfb; trying once more"
        if xvfb_test "$t" "$exe"; then
          passed_total=$((passed_total + 1)); retried_names+=("Xvfb: $t")
        else
          failed=1; failed_total=$((failed_total + 1)); failed_names+=("Xvfb: $t")
        fi
      else
        passed_total=$((passed_total + 1))
      fi
    done
  done
fi

if [ "${ORVALITH_QUICK:-0}" != 1 ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
  if build_dir build-asan -DORVALITH_SANITIZE=ON -DORVALITH_BUILD_BENCH=OFF -DORVALITH_BUILD_EXAMPLES=OFF; then
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
      run_ctest build-asan again -j "$jobs" --output-on-failure --timeout 600 || failed=1
  fi

  # A race reported here is not given a second chance to hide: each test runs once.
  echo "== ThreadSanitizer build (threaded tests)"
  if build_dir build-tsan -DORVALITH_TSAN=ON -DORVALITH_BUILD_BENCH=OFF -DORVALITH_BUILD_EXAMPLES=OFF; then
    TSAN_OPTIONS=halt_on_error=1 \
      run_ctest build-tsan once -j "$jobs" -R Threads --output-on-failure --timeout 600 || failed=1
  fi

  if [ -x fuzz/run.sh ]; then
    echo "== fuzzing"
    fuzz/run.sh || { failed=1; failed_names+=("fuzzing"); }
  fi
fi

if [ "$failed" != 0 ] || [ ${#retried_names[@]} -gt 0 ]; then
  echo "== what failed"
  # A dozen tests' lines at most: a build that breaks hundreds of tests still ends on their names.
  head -n 200 "$failure_details"
fi
for name in "${retried_names[@]}"; do echo "failed once, passed when run again: $name"; done
echo "tests: $passed_total passed, $failed_total failed"
if [ "$failed" != 0 ]; then
  for name in "${failed_names[@]}"; do echo "failed: $name"; done
  echo "tests FAILED"
  exit 1
fi
echo "all test runs passed"
