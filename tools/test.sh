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
jobs=$(nproc)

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
failure_details=$(mktemp)
trap 'rm -f "$failure_details"' EXIT

# Runs ctest and adds its counts to the totals printed at the end.
run_ctest() {
  local out rc=0
  out=$(mktemp)
  ctest "$@" 2>&1 | tee "$out" || rc=1
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$out" | tail -n 1)
  if [ -n "$line" ]; then
    bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* tests failed out of ([0-9]+).*/\1/' <<<"$line")
    passed_total=$((passed_total + total - bad))
    failed_total=$((failed_total + bad))
    local name
    while IFS= read -r name; do failed_names+=("$2: $name"); done < <(
      sed -n '/The following tests FAILED:/,$p' "$out" | grep -E '^[[:space:]]+[0-9]+ - ' | sed -E 's/^[[:space:]]+//')
  else
    rc=1
  fi
  # A test run again (--repeat) that passed the second time is named too, with its first failure.
  local first listed f
  while IFS= read -r first; do
    listed=0
    for f in "${failed_names[@]}"; do [[ $f == "$2: "*" - $first ("* ]] && listed=1; done
    [ "$listed" = 1 ] || retried_names+=("$2: $first")
  done < <(grep -E '^[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' "$out" | sed -E 's/^[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*/\1/' | sort -u)
  grep -E -A8 ': Failure$|^(==[0-9]+==ERROR|SUMMARY): |runtime error:|WARNING: ThreadSanitizer' "$out" | head -n 60 >>"$failure_details" || true
  rm -f "$out"
  return $rc
}

# A test that fails is run once more in the normal and the AddressSanitizer builds, where a machine
# busier than usual can stretch a timed wait; it is named at the end either way. The ThreadSanitizer
# build runs each test once: a race it reports is not given a second chance to hide.
retry="--repeat until-pass:2"

echo "== normal build"
configure build
cmake --build build -j "$jobs"
run_ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 $retry || failed=1
# Window-manager behaviour needs an X server (CTest pins the offscreen driver) and, for fullscreen, a
# window manager: openbox when it is installed. Each test runs in a process of its own.
if command -v xvfb-run >/dev/null; then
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
        if xvfb_test "$t" "$exe"; then passed_total=$((passed_total + 1)); else failed=1; failed_total=$((failed_total + 1)); failed_names+=("$t (Xvfb)"); fi
      else
        passed_total=$((passed_total + 1))
      fi
    done
  done
fi

if [ "${ORVALITH_QUICK:-0}" != 1 ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
  configure build-asan -DORVALITH_SANITIZE=ON -DORVALITH_BUILD_BENCH=OFF -DORVALITH_BUILD_EXAMPLES=OFF
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600 $retry || failed=1

  echo "== ThreadSanitizer build (threaded tests)"
  configure build-tsan -DORVALITH_TSAN=ON -DORVALITH_BUILD_BENCH=OFF -DORVALITH_BUILD_EXAMPLES=OFF
  cmake --build build-tsan -j "$jobs"
  TSAN_OPTIONS=halt_on_error=1 \
    run_ctest --test-dir build-tsan -j "$jobs" -R Threads --output-on-failure --timeout 600 || failed=1

  if [ -x fuzz/run.sh ]; then
    echo "== fuzzing"
    fuzz/run.sh || { failed=1; failed_names+=("fuzzing"); }
  fi
fi

if [ "$failed" != 0 ] || [ ${#retried_names[@]} -gt 0 ]; then
  echo "== what failed"
  head -n 80 "$failure_details"
fi
for name in "${retried_names[@]}"; do echo "failed once, passed when run again: $name"; done
echo "tests: $passed_total passed, $failed_total failed"
if [ "$failed" != 0 ]; then
  for name in "${failed_names[@]}"; do echo "failed: $name"; done
  echo "tests FAILED"
  exit 1
fi
echo "all test runs passed"
