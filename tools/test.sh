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
failure_details=$(mktemp)
trap 'rm -f "$failure_details"' EXIT

# Reads what one ctest run left: its console output (the result line of each run of a test, with
# the output of a failed run after it) and CTest's LastTest.log (the output of every run, passed
# ones too, where a sanitizer report of a child process whose failure the test did not notice
# still shows). Prints "name<TAB>how its first failed run ended<TAB>1 when a run printed a sanitizer
# report" for each test that failed a run or printed a report, and appends the test's first failure
# lines (GoogleTest's, the "FAIL:" of the kit's shell tests, sanitizer reports) to the failure
# details. Result lines come as "1/3 Test #1: ...", " 1/12 Test  #1: ..." (CTest pads the index to
# the width of the test count) and, for a test run again, "    Test #1: ...".
scan_ctest() {  # console output, LastTest.log, build dir
  awk -v details="$failure_details" -v build="$3" '
    # A sanitizer starts its report lines at the left margin; a test quoting one (indented) is no report.
    function report_line(l) {
      return l ~ /^==[0-9]+==ERROR: [A-Za-z]+Sanitizer|^SUMMARY: [A-Za-z]+Sanitizer|^WARNING: ThreadSanitizer:|^[^ ]+: runtime error: /
    }
    function begin(test, how) {
      if (from == "console") finish()
      name = test; kind = how; from = src; report = 0; lines = ""; context = 0
    }
    # A failure line and the eight after it, as the failure or report goes on below its first line.
    function take(l) {
      if (report_line(l)) report = 1
      if (report_line(l) || l ~ /^[^ ].*: Failure$|^FAIL: /) context = 9
      if (context > 0) { lines = lines l "\n"; context-- }
    }
    function finish() {
      if (name != "" && (kind != "" || report)) {
        if (!(name in first)) { order[++tests] = name; first[name] = "" }
        if (first[name] == "") first[name] = kind
        if (report) reported[name] = 1
        text[name] = text[name] lines
      }
      name = ""; from = ""
    }
    src == "console" {
      if (match($0, /^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: /)) {
        rest = substr($0, RLENGTH + 1); how = ""
        if ((i = index(rest, "***")) > 0) {
          how = substr(rest, i + 3); sub(/  .*/, "", how)
          if (how ~ /^(Skipped|Not Run \(Disabled\))/) how = ""
        }
        sub(/ \.*( +Passed|\*\*\*).*$/, "", rest)
        begin(rest, how)
        if (how == "") name = ""  # a passed run prints nothing here; the log has its output
      } else if ($0 ~ /^ +Start +[0-9]+: / || $0 ~ /^[0-9]+% tests passed/) {
        finish()
      } else if (name != "") take($0)
      next
    }
    # In the log only passed runs are read: the console has shown every failed one.
    src == "log" {
      if (match($0, /^ *[0-9]+\/[0-9]+ Test: /)) { begin(substr($0, RLENGTH + 1), ""); out = 0 }
      else if (name == "") next
      else if (!out && $0 == "Output:") out = 1
      else if (out && /<end of output>$/) { last = $0; sub(/<end of output>$/, "", last); if (last != "") take(last); out = 0 }
      else if (out) take($0)
      else if ($0 == "Test Passed.") finish()
      else if ($0 ~ /^Test [A-Z][a-z ]*\.$/) name = ""
    }
    END {
      if (from == "console") finish()
      for (t = 1; t <= tests; t++) {
        n = order[t]
        printf "%s\t%s\t%d\n", n, first[n] == "" ? "Passed" : first[n], reported[n]
        # Sixteen lines a test, so that one failing at length leaves room for the others.
        k = split(text[n], part, "\n") - 1; shown = ""
        for (j = 1; j <= k && j <= 16; j++) shown = shown part[j] "\n"
        printf "-- %s: %s\n%s", build, n, shown >>details
      }
    }' src=console "$1" src=log "$2"
}

# Runs ctest in a build directory and adds its counts to the totals printed at the end. A test that
# failed once and passed when run again is named; one that printed a sanitizer report fails the
# command even so: an intermittent memory error or race is not a timed wait a busy machine stretched.
run_ctest() {  # build dir, ctest args...
  local dir=$1; shift
  local out found log rc=0
  out=$(mktemp)
  found=$(mktemp)
  log=$dir/Testing/Temporary/LastTest.log
  rm -f "$log"  # a run that ends early must not be read with an earlier run's log
  ctest --test-dir "$dir" "$@" 2>&1 | tee "$out" || rc=1
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$out" | tail -n 1) || true
  if [ -n "$line" ]; then
    bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* tests failed out of ([0-9]+).*/\1/' <<<"$line")
    passed_total=$((passed_total + total - bad))
    failed_total=$((failed_total + bad))
  else
    rc=1
  fi
  # A scan that breaks fails the command rather than passing over what it would have named.
  scan_ctest "$out" "$([ -f "$log" ] && echo "$log" || echo /dev/null)" "$dir" >"$found" || rc=1
  # What failed for good, as CTest lists it: "  14 - Name (Failed)".
  local -A final=()
  local name how report
  while IFS=$'\t' read -r name how; do final[$name]=$how; done < <(
    sed -n '/The following tests FAILED:/,$p' "$out" | sed -nE 's/^[[:space:]]+[0-9]+ - (.*) \(([^)]*)\)$/\1\t\2/p')
  while IFS=$'\t' read -r name how report; do
    if [ "$report" = 1 ]; then
      if [ -n "${final[$name]+set}" ]; then how="sanitizer report; $how"
      else
        rc=1
        passed_total=$((passed_total - 1))
        failed_total=$((failed_total + 1))
        if [ "$how" = Passed ]; then how="sanitizer report; passed"
        else how="sanitizer report; $how, then passed when run again"; fi
      fi
      failed_names+=("$dir: $name ($how)")
    elif [ -n "${final[$name]+set}" ]; then
      failed_names+=("$dir: $name ($how)")
    else
      retried_names+=("$dir: $name ($how)")
    fi
    unset "final[$name]"
  done <"$found"
  for name in "${!final[@]}"; do failed_names+=("$dir: $name (${final[$name]})"); done
  rm -f "$out" "$found"
  return $rc
}

# A test that fails is run once more in the normal and the AddressSanitizer builds, where a machine
# busier than usual can stretch a timed wait; it is named at the end either way. The ThreadSanitizer
# build runs each test once: a race it reports is not given a second chance to hide.
retry=(--repeat until-pass:2)

echo "== normal build"
configure build
cmake --build build -j "$jobs"
run_ctest build -j "$jobs" --output-on-failure --timeout 300 "${retry[@]}" || failed=1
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
  configure build-asan -DORVALITH_SANITIZE=ON -DORVALITH_BUILD_BENCH=OFF -DORVALITH_BUILD_EXAMPLES=OFF
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest build-asan -j "$jobs" --output-on-failure --timeout 600 "${retry[@]}" || failed=1

  echo "== ThreadSanitizer build (threaded tests)"
  configure build-tsan -DORVALITH_TSAN=ON -DORVALITH_BUILD_BENCH=OFF -DORVALITH_BUILD_EXAMPLES=OFF
  cmake --build build-tsan -j "$jobs"
  TSAN_OPTIONS=halt_on_error=1 \
    run_ctest build-tsan -j "$jobs" -R Threads --output-on-failure --timeout 600 || failed=1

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
