#!/usr/bin/env bash
# Builds the kit and runs every test: the normal build (warnings as errors), the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the ThreadSanitizer build for the threaded tests, and a short
# fuzzing run. Build directories are reused between runs. It ends with the failure lines of what
# failed, each set apart by "  | " so that no test's output reads as one of the lines below them,
# then "failed once, passed when run again: BUILD: TEST (how)" lines, the count line
# "tests: N passed, M failed" (", K skipped" after it when tests were skipped), a line
# "failed: BUILD: TEST (how)" for each test or build step that failed, and "tests FAILED" or
# "all test runs passed".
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
skipped_total=0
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
# for sanitizer reports: by default CTest keeps 1 KiB of a passed test's output, and a report can
# stand anywhere in it. A size of 0 keeps all of it, however long.
keep=(--no-tests=error --test-output-size-passed 0 --test-output-size-failed 0)

# One ctest run of a build directory: the list of its tests (ctest -N with the same selection gives
# their indexes, in the order of the JUnit file's records), its JUnit file, its console and its exit
# status, added to "runs". ctest runs in a process group of its own: a test that signals its group
# (a shell test's `trap 'kill 0' EXIT`) then ends that run, which is named as cut short, and not
# this command.
ctest_run() {  # build dir, run number, ctest args...
  local dir=$1 status=0 base=$results/$1.$2; shift 2
  ctest --test-dir "$dir" -N "$@" >"$base.list" 2>&1 || true
  setsid -w ctest --test-dir "$dir" --output-junit "$base.xml" "${keep[@]}" "$@" 2>&1 |
    tee "$base.txt" || status=${PIPESTATUS[0]}
  runs+=("$base.list" "$base.xml" "$base.txt" "$status")
}

# Runs the tests of a build directory, and, given "again", runs once more the tests that failed
# without a sanitizer report, where a machine busier than usual can stretch a timed wait: exactly
# those, by their CTest indexes, whatever lists of failed tests earlier runs left in the directory.
# What each run left tells which tests failed, which printed a sanitizer report ("sanitized" builds
# only: in the normal build such words are a script's, not a sanitizer's), which were skipped and
# which passed when run again; each test counts once. A report fails the command even when the test
# passes when run again: an intermittent memory error or race is not a stretched wait.
run_ctest() {  # build dir, "again" or "once", "sanitized" or "plain", ctest args...
  local dir=$1 again=$2 kind=$3; shift 3
  local runs=() rc=0 what rest picked passed_n failed_n skipped_n
  ctest_run "$dir" 1 "$@"
  # ctest ends non-zero on a failure, not on a skipped run that printed one, which the reader finds.
  if [ "$again" = again ] && { [ "${runs[3]}" != 0 ] || grep -q 'status="notrun"' "${runs[1]}" 2>/dev/null; }; then
    picked=$(python3 "$root/tools/read-ctest-results.py" --again "$kind" "${runs[@]:0:3}") || picked=
    if [ -n "$picked" ]; then
      echo "== $dir: the tests that failed, run again"
      ctest_run "$dir" 2 "$@" -I "$picked"
    fi
  fi
  if ! python3 "$root/tools/read-ctest-results.py" "$dir" "$failure_details" "$kind" "${runs[@]}" >"$results/$dir.found"; then
    failed_names+=("$dir: the tests' results (unreadable)")
    return 1
  fi
  while IFS=$'\t' read -r what rest; do
    case $what in
      count)
        IFS=$'\t' read -r passed_n failed_n skipped_n <<<"$rest"
        passed_total=$((passed_total + passed_n)); failed_total=$((failed_total + failed_n))
        skipped_total=$((skipped_total + skipped_n)) ;;
      failed) failed_names+=("$dir: $rest"); rc=1 ;;
      again) retried_names+=("$dir: $rest") ;;
    esac
  done <"$results/$dir.found"
  return $rc
}

echo "== normal build"
built=0
if build_dir build; then
  built=1
  run_ctest build again plain -j "$jobs" --output-on-failure --timeout 300 || failed=1
fi
# Window-manager behaviour needs an X server (CTest pins the offscreen driver) and, for fullscreen, a
# window manager: openbox when it is installed. Each test runs in a process of its own.
if [ "$built" = 1 ] && command -v xvfb-run >/dev/null; then
  echo "== Xvfb tests"
  # Only the fullscreen tests get a window manager: SDL's X11 back end can trip over a frame
  # window the manager has just destroyed (an Xlib BadWindow that ends the process), as it does
  # when a bordered window is toggled under openbox. A failed test gets one more try; its failure
  # lines are shown at the end, as the other stages' are. Like ctest, it runs in a process group
  # of its own.
  xvfb_test() {  # test name, executable, output file
    local wm=0 status=0
    case "$1" in *Fullscreen*) wm=1 ;; esac
    SDL_VIDEODRIVER=x11 setsid -w xvfb-run -a -s "-screen 0 1024x768x24" sh -c 'if [ "$1" = 1 ] && command -v openbox >/dev/null; then
      openbox >/dev/null 2>&1 & sleep 1; export ORVALITH_XVFB_WM=1; fi
      exec "$2" --gtest_brief=1 --gtest_filter="$0"' "$1" "$wm" "$2" 2>&1 | tee "$3" || status=${PIPESTATUS[0]}
    return "$status"
  }
  for exe in build/tests/orvalith_tests_*; do
    [ -x "$exe" ] || continue
    # A disabled test (DISABLED_ before its suite's or its own name), run by name, would only be
    # counted as passed: GoogleTest leaves it out and exits 0.
    for t in $("$exe" --gtest_list_tests --gtest_filter='*Xvfb*' |
      awk '/^[^ ]/{g=$1} /^  /{t=g $1; if (t !~ /(^|\.)DISABLED_/) print t}'); do
      status=0
      xvfb_test "$t" "$exe" "$results/xvfb.1.txt" || status=$?
      if [ "$status" = 0 ]; then
        passed_total=$((passed_total + 1))
        continue
      fi
      echo "$t failed under Xvfb; trying once more"
      again=0
      xvfb_test "$t" "$exe" "$results/xvfb.2.txt" || again=$?
      if [ "$again" = 0 ]; then
        passed_total=$((passed_total + 1)); retried_names+=("Xvfb: $t (exit status $status)")
        python3 "$root/tools/read-ctest-results.py" --details "Xvfb: $t" "$results/xvfb.1.txt" >>"$failure_details"
      else
        failed=1; failed_total=$((failed_total + 1)); failed_names+=("Xvfb: $t (exit status $again)")
        python3 "$root/tools/read-ctest-results.py" --details "Xvfb: $t" "$results/xvfb.1.txt" "$results/xvfb.2.txt" \
          >>"$failure_details"
      fi
    done
  done
fi

if [ "${ORVALITH_QUICK:-0}" != 1 ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
  if build_dir build-asan -DORVALITH_SANITIZE=ON -DORVALITH_BUILD_BENCH=OFF -DORVALITH_BUILD_EXAMPLES=OFF; then
    # GCC's UndefinedBehaviorSanitizer prints no SUMMARY line unless asked to.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:print_summary=1 \
      run_ctest build-asan again sanitized -j "$jobs" --output-on-failure --timeout 600 || failed=1
  fi

  # A race reported here is not given a second chance to hide: each test runs once.
  echo "== ThreadSanitizer build (threaded tests)"
  if build_dir build-tsan -DORVALITH_TSAN=ON -DORVALITH_BUILD_BENCH=OFF -DORVALITH_BUILD_EXAMPLES=OFF; then
    TSAN_OPTIONS=halt_on_error=1 \
      run_ctest build-tsan once sanitized -j "$jobs" -R Threads --output-on-failure --timeout 600 || failed=1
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
# The CI reads this line. A skipped test counts neither as passed nor as failed.
skips=
[ "$skipped_total" = 0 ] || skips=", $skipped_total skipped"
echo "tests: $passed_total passed, $failed_total failed$skips"
if [ "$failed" != 0 ]; then
  for name in "${failed_names[@]}"; do echo "failed: $name"; done
  echo "tests FAILED"
  exit 1
fi
echo "all test runs passed"
