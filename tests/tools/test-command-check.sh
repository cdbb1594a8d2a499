#!/usr/bin/env bash
# The test command on small CTest projects laid out as the kit is: twelve tests, so that CTest pads
# the indexes of its result lines, three of them threaded, so that the ThreadSanitizer stage runs
# them. In each case one test misbehaves in one build and runs before the others, among the first
# results, where the index is padded; in some, a build's configure or build step fails too. A case
# checks the command's exit status and the end of its output (after the last CTest run), which a
# log cut to its tail still shows: the count line, the last line, and exactly the tests and steps
# named there as failed, with their failure lines.
#
#   tests/tools/test-command-check.sh [test command]    (the kit's tools/test.sh by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command=$(realpath "${1:-$here/../../tools/test.sh}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

names=(Archive.Opens Archive.Packs Record.Reads Record.Writes Image.Loads Image.Scales Level.Loads
  Level.Saves GUI.Draws PoolThreads.Runs QueueThreads.Drains LogThreads.Writes)

# What a fake test does, told by its command line: the misbehaviour, the build it misbehaves in
# (normal, asan, tsan or any), once or always, its name, then the build's ORVALITH_SANITIZE and
# ORVALITH_TSAN. It runs in its build directory, where a marker keeps a second run from misbehaving.
cat >"$work/case.sh" <<'CASE'
what=$1 where=$2 how=$3 name=$4 build=normal
if [ "$6" = ON ]; then build=tsan; elif [ "$5" = ON ]; then build=asan; fi
case $where in any | "$build") ;; *) exit 0 ;; esac
if [ "$how" = once ] && [ -e "$name.ran" ]; then exit 0; fi
touch "$name.ran"
asan() {
  printf '%s\n' '=================================================================' \
    '==123==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010 at pc 0x55d0 bp 0x7ffd sp 0x7ff8' \
    'READ of size 4 at 0x602000000010 thread T0' '    #0 0x55d0 in Ring::take() ring.cpp:40' \
    'SUMMARY: AddressSanitizer: heap-use-after-free ring.cpp:40 in Ring::take()' >&2
}
lsan() {
  printf '%s\n' '==123==ERROR: LeakSanitizer: detected memory leaks' \
    'Direct leak of 24 byte(s) in 1 object(s) allocated from:' \
    'SUMMARY: AddressSanitizer: 24 byte(s) leaked in 1 allocation(s).' >&2
}
case $what in
  pass) ;;
  quote) # a test that shows a log holding a report, indented as the kit's test scripts quote one
    printf '%s\n' '  | ==7==ERROR: AddressSanitizer: heap-use-after-free' '  | ring.cpp:41:9: runtime error: quoted' ;;
  gtest)
    printf '%s\n' 'x.cpp:12: Failure' 'Expected equality of these values:' '  taken' '    Which is: 2' '  3'
    exit 1 ;;
  shell) # as the kit's shell tests report a case that went wrong
    printf '%s\n' 'FAIL: a tree that keeps the rule was refused:' 'core/Log.cpp:2: includes gui'
    exit 1 ;;
  segv) kill -SEGV $$ ;;
  abort) # as a failed assert() ends a test
    echo "x.cpp:7: void f(): Assertion 'n > 0' failed." >&2
    kill -ABRT $$ ;;
  asan-abort) asan; kill -ABRT $$ ;;  # as with ASAN_OPTIONS=abort_on_error=1
  list) # as a test of a test runner shows the CTest run it started
    printf 'x.cpp:30: Failure\nThe following tests FAILED:\n\t  2 - Archive.Packs (Failed)\n'
    exit 1 ;;
  asan) asan; exit 1 ;;
  asan-exit0) asan ;;  # as a child process's report reaches a test that ignores how the child ended
  long-lsan) # the report at the end of a long output
    for i in $(seq 300); do echo "step $i of a long test"; done
    lsan ;;
  skip-lsan) # skipped everywhere as GoogleTest skips, the leak report at exit in the asan build
    echo "[  SKIPPED ] $name (0 ms)"
    if [ "$build" = asan ]; then lsan; exit 23; fi ;;
  lsan) lsan; exit 23 ;;
  ubsan)
    printf '%s\n' "ring.cpp:41:9: runtime error: signed integer overflow: 2147483647 + 1 cannot be represented in type 'int'" \
      'SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior ring.cpp:41:9' >&2
    exit 1 ;;
  tsan)
    printf '%s\n' '==================' 'WARNING: ThreadSanitizer: data race (pid=123)' \
      '  Write of size 4 at 0x7b0400000010 by thread T1:' '    #0 Pool::run() pool.cpp:20' \
      'SUMMARY: ThreadSanitizer: data race pool.cpp:20 in Pool::run()' '==================' >&2
    exit 66 ;;
esac
CASE

# project dir, misbehaving test, its misbehaviour, build, once or always, broken build step
project() {
  local dir=$1 test=$2 args=$3 broken=$4 name these others=()
  mkdir -p "$dir/tools"
  cp "$command" "$dir/tools/test.sh"
  # The command reads CTest's results with a script of its own, beside it.
  [ ! -f "$(dirname "$command")/read-ctest-results.py" ] || cp "$(dirname "$command")/read-ctest-results.py" "$dir/tools/"
  printf '# The real one installs packages; a fake project needs none.\n' >"$dir/tools/deps.sh"
  cp "$work/case.sh" "$dir/case.sh"
  {
    printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(fake NONE)'
    for name in WERROR SANITIZE TSAN BUILD_BENCH BUILD_EXAMPLES; do printf 'option(ORVALITH_%s "" OFF)\n' "$name"; done
    echo 'enable_testing()'
    for name in "${names[@]}"; do
      if [ "$name" = "$test" ]; then these=$args; else these="pass any always"; others+=("$name"); fi
      echo "add_test(NAME $name COMMAND sh \${CMAKE_SOURCE_DIR}/case.sh $these $name \${ORVALITH_SANITIZE} \${ORVALITH_TSAN})"
    done
    echo "set_tests_properties(${others[*]} PROPERTIES DEPENDS $test)"
    # As gtest_discover_tests marks the kit's tests, so that CTest counts a GoogleTest skip as one.
    printf '%s\n' "set_tests_properties(${names[*]} PROPERTIES" '  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")'
    if [ "$broken" != - ]; then  # "build-asan configure": that build's configure step fails
      printf '%s\n' "get_filename_component(build \${CMAKE_BINARY_DIR} NAME)" "if(\"\${build}\" STREQUAL \"${broken% *}\")"
      if [ "${broken#* }" = configure ]; then echo '  message(FATAL_ERROR "this build cannot be configured")'
      else echo '  add_custom_target(broken ALL COMMAND false)'; fi
      echo 'endif()'
    fi
  } >"$dir/CMakeLists.txt"
}

# The lines are those expected at the end, separated by " & ": those beginning with "failed" are
# exactly the ones there that do, the others are found under the misbehaving test's heading among
# the failure lines. "quick" runs the command with ORVALITH_QUICK=1; "broken" names a build and its
# step that fails ("build-asan configure"), or is "-". Each build runs the 12 tests but the
# ThreadSanitizer build, which runs 3: 27 in all, 12 in the normal build alone.
cases=$(cat <<'CASES'
all pass, one quoting a report|Archive.Opens|quote|any|always|0|-|0|27 passed, 0 failed|
a failure once, first in the normal build|Archive.Opens|gtest|normal|once|0|-|0|27 passed, 0 failed|failed once, passed when run again: build: Archive.Opens (Failed) & x.cpp:12: Failure & Expected equality of these values:
a crash once in the normal build|Image.Loads|segv|normal|once|0|-|0|27 passed, 0 failed|failed once, passed when run again: build: Image.Loads (Exception: SegFault)
an AddressSanitizer report once|Record.Reads|asan|asan|once|0|-|1|26 passed, 1 failed|failed: build-asan: Record.Reads (sanitizer report; Failed) & ==123==ERROR: AddressSanitizer: heap-use-after-free on address & SUMMARY: AddressSanitizer: heap-use-after-free ring.cpp:40
a LeakSanitizer report once|Level.Saves|lsan|asan|once|0|-|1|26 passed, 1 failed|failed: build-asan: Level.Saves (sanitizer report; Failed) & ==123==ERROR: LeakSanitizer: detected memory leaks
an UndefinedBehaviorSanitizer report once|Image.Scales|ubsan|asan|once|0|-|1|26 passed, 1 failed|failed: build-asan: Image.Scales (sanitizer report; Failed) & ring.cpp:41:9: runtime error: signed integer overflow
a report in a run that exits 0|Level.Loads|asan-exit0|asan|once|0|-|1|26 passed, 1 failed|failed: build-asan: Level.Loads (sanitizer report; passed) & ==123==ERROR: AddressSanitizer: heap-use-after-free on address
a ThreadSanitizer report|PoolThreads.Runs|tsan|tsan|once|0|-|1|26 passed, 1 failed|failed: build-tsan: PoolThreads.Runs (sanitizer report; Failed) & WARNING: ThreadSanitizer: data race (pid=123)
a shell test failing every time|GUI.Draws|shell|any|always|0|-|1|25 passed, 2 failed|failed: build: GUI.Draws (Failed) & failed: build-asan: GUI.Draws (Failed) & FAIL: a tree that keeps the rule was refused: & core/Log.cpp:2: includes gui
the normal build alone when quick|Record.Reads|asan|asan|once|1|-|0|12 passed, 0 failed|
an assertion once, first in the normal build|Image.Loads|abort|normal|once|0|-|0|27 passed, 0 failed|failed once, passed when run again: build: Image.Loads (Subprocess aborted) & x.cpp:7: void f(): Assertion 'n > 0' failed.
an assertion every time in the normal build|Image.Loads|abort|normal|always|0|-|1|26 passed, 1 failed|failed: build: Image.Loads (Subprocess aborted) & x.cpp:7: void f(): Assertion 'n > 0' failed.
a report then an abort every time|Record.Reads|asan-abort|asan|always|0|-|1|26 passed, 1 failed|failed: build-asan: Record.Reads (sanitizer report; Subprocess aborted) & ==123==ERROR: AddressSanitizer: heap-use-after-free on address
a skipped test, with a leak report in one build|Level.Saves|skip-lsan|any|always|0|-|1|26 passed, 1 failed|failed: build-asan: Level.Saves (sanitizer report; skipped) & ==123==ERROR: LeakSanitizer: detected memory leaks
a report after a long output|Level.Loads|long-lsan|asan|always|0|-|1|26 passed, 1 failed|failed: build-asan: Level.Loads (sanitizer report; passed) & ==123==ERROR: LeakSanitizer: detected memory leaks
a failure quoting a CTest failure list|Record.Writes|list|normal|always|0|-|1|26 passed, 1 failed|failed: build: Record.Writes (Failed) & x.cpp:30: Failure
a failure, then a build that cannot be configured|Archive.Opens|gtest|normal|always|0|build-asan configure|1|14 passed, 1 failed|failed: build: Archive.Opens (Failed) & failed: build-asan: configure step (cmake) & x.cpp:12: Failure
a build that fails to build|Archive.Opens|pass|any|always|0|build build|1|15 passed, 0 failed|failed: build: build step (cmake --build)
CASES
)

case=0
while IFS='|' read -r label test what build how quick broken status counts expected; do
  case=$((case + 1))
  dir=$work/$case
  project "$dir" "$test" "$what $build $how" "$broken"
  rc=0
  (cd "$dir" && ORVALITH_QUICK=$quick bash tools/test.sh) >"$dir.out" 2>&1 </dev/null || rc=$?
  # The end: what follows the last CTest run's timing line.
  end=$(awk '/^Total Test time/ { n = NR } { l[NR] = $0 } END { for (i = n + 1; i <= NR; i++) print l[i] }' "$dir.out")
  # The failure lines under the misbehaving test's headings ("-- build-asan: Record.Reads").
  lines=$(awk -v head="$test" '/^(-- |failed|tests: )/ { under = ($0 ~ /^-- / && substr($0, length($0) - length(head)) == " " head) }
    under' <<<"$end")
  problems=()
  if [ "$status" = 0 ]; then want_last="all test runs passed"; else want_last="tests FAILED"; fi
  [ "$((rc != 0))" = "$status" ] || problems+=("exit status $rc")
  [ "$(tail -n 1 <<<"$end")" = "$want_last" ] || problems+=("last line is not \"$want_last\"")
  grep -qxF "tests: $counts" <<<"$end" || problems+=("no line \"tests: $counts\"")
  named=$(grep -E '^failed( once|:)' <<<"$end" | sort || true)
  expected=${expected// & /$'\n'}
  want_named=$(grep -E '^failed( once|:)' <<<"$expected" | sort || true)
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    grep -qF -- "$line" <<<"$lines" || problems+=("no line with \"$line\" under $test's heading")
  done < <(grep -vE '^failed( once|:)' <<<"$expected" || true)
  [ "$named" = "$want_named" ] || problems+=("named as failed: [${named//$'\n'/; }]")
  if [ ${#problems[@]} -gt 0 ]; then
    failed=1
    echo "FAIL: $label:"
    printf '  %s\n' "${problems[@]}"
    echo "  the output's last lines:"
    # Quoted so that the suite's own test command does not read them as this test's failure lines.
    tail -n 30 "$dir.out" | sed 's/^/  | /'
  fi
done <<<"$cases"

[ $failed -eq 0 ] && echo "test command: all cases behave"
exit $failed
