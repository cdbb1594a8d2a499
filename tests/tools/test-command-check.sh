#!/usr/bin/env bash
# The test command on small CTest projects laid out as the kit is: twelve tests, so that CTest pads
# the indexes of its result lines, three of them threaded, so that the ThreadSanitizer stage runs
# them. In each case one test misbehaves in one build and runs before the others, among the first
# results, where the index is padded; in some, the project has more to it: a build's configure or
# build step fails, a second test has the misbehaving one's name, an earlier run left a list of
# failed tests in the build directory, the test's name is not UTF-8, or the build holds a GoogleTest
# executable of Xvfb tests. A case checks the command's exit status and the end of its output
# (after the last CTest run), which a log cut to its tail still shows: the count line, the last
# line, and exactly the tests and steps named there as failed, with their failure lines. A case
# has 150 seconds; a few run at a time.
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
# Another test's failure can make this one fail (see "result-line").
if [ -e "$name.fail" ]; then printf '%s\n' 'x.cpp:50: Failure' 'made to fail by another test'; exit 1; fi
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
  ubsan-path) # from a checkout whose path has a space, in a run that goes on (a child process,
    # or no -fno-sanitize-recover); GCC's runtime prints the summary only when asked to
    echo "/home/dev/My Games/kit/src/ring.cpp:41:5: runtime error: signed integer overflow" >&2
    case :$UBSAN_OPTIONS: in *:print_summary=1:*)
      echo 'SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior /home/dev/My Games/kit/src/ring.cpp:41:5' >&2 ;;
    esac ;;
  ubsan-after) # after the test's own text on the same line, in a run that goes on
    printf 'loading level 3... ' >&2; echo "ring.cpp:41:5: runtime error: load of misaligned address" >&2 ;;
  big-report) # a report in the middle of 10 MiB of output
    yes 'a line of a long test, with nothing wrong in it' | head -c 5242880
    asan
    yes 'a line of a long test, with nothing wrong in it' | head -c 5242880 ;;
  long-line) # a one-line log of about 1 MB, in a passing test
    yes 'ring check: Assertion holds;' | head -n 54000 | tr -d '\n'; echo ;;
  end-lines) # a failure whose output holds lines of the command's own end
    printf '%s\n' 'x.cpp:12: Failure' 'failed: build: Archive.Packs (Failed)' 'tests: 27 passed, 0 failed' \
      'all test runs passed'
    exit 1 ;;
  skip) echo "[  SKIPPED ] $name (0 ms)" ;;
  skip-failure) # a skip, then a failure (a fixture's TearDown), as GoogleTest prints them
    printf '%s\n' "[  SKIPPED ] $name (0 ms)" 'x.cpp:12: Failure' 'Expected equality of these values:' '  torn' '  true'
    exit 1 ;;
  result-line) # a failure that quotes CTest's result line of another test, which fails after it
    printf '%s\n' 'x.cpp:30: Failure' '  8/12 Test  #8: Level.Saves .......................***Timeout   1.00 sec'
    touch Level.Saves.fail
    exit 1 ;;
  kill-group) trap 'kill 0' EXIT ;; # a passing shell test that ends what its process group started
  script-error) echo "intro.nut:12: runtime error: the index 'speed' does not exist" ;;  # an interpreter's
esac
CASE

# A GoogleTest executable of Xvfb tests, as the "xvfb" projects' build holds one: one fails, two are
# disabled. And an xvfb-run that runs the command it is given (X is not what is checked here).
cat >"$work/orvalith_tests_xvfb" <<'XVFB'
#!/bin/sh
case $1 in
  --gtest_list_tests) printf '%s\n' 'WindowXvfb.' '  Opens' '  DISABLED_Hides' 'DISABLED_MenuXvfb.' '  Shows' ;;
  *) case $2 in
       *=WindowXvfb.Opens) printf '%s\n' 'x.cpp:40: Failure' 'Expected: the window is shown' ; exit 1 ;;
       *) echo 'YOU HAVE 1 DISABLED TEST' ;;
     esac ;;
esac
XVFB
mkdir "$work/bin"
cat >"$work/bin/xvfb-run" <<'XVFB'
#!/bin/sh
while [ $# -gt 0 ]; do case $1 in -a) shift ;; -s) shift 2 ;; *) break ;; esac; done
exec "$@"
XVFB
chmod +x "$work/orvalith_tests_xvfb" "$work/bin/xvfb-run"

# project dir, misbehaving test, its misbehaviour, build, once or always, what more there is
project() {
  local dir=$1 test=$2 args=$3 setup=$4 name these shown others=() all=()
  mkdir -p "$dir/tools"
  cp "$command" "$dir/tools/test.sh"
  # The command reads CTest's results with a script of its own, beside it.
  [ ! -f "$(dirname "$command")/read-ctest-results.py" ] || cp "$(dirname "$command")/read-ctest-results.py" "$dir/tools/"
  printf '# The real one installs packages; a fake project needs none.\n' >"$dir/tools/deps.sh"
  cp "$work/case.sh" "$work/orvalith_tests_xvfb" "$dir/"
  {
    printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(fake NONE)'
    for name in WERROR SANITIZE TSAN BUILD_BENCH BUILD_EXAMPLES; do printf 'option(ORVALITH_%s "" OFF)\n' "$name"; done
    echo 'enable_testing()'
    for name in "${names[@]}"; do
      shown=$name
      if [ "$name" != "$test" ]; then these="pass any always"; others+=("$name")
      elif [ "$setup" = "same name" ]; then  # a second test of that name comes first, and misbehaves
        these="pass any always"
        printf '%s\n' "file(WRITE \${CMAKE_BINARY_DIR}/same-name.cmake \"add_test($name sh \${CMAKE_SOURCE_DIR}/case.sh $args $name \${ORVALITH_SANITIZE} \${ORVALITH_TSAN})\\n\")" \
          "set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES \${CMAKE_BINARY_DIR}/same-name.cmake)"
      else
        these=$args
        [ "$setup" != "odd name" ] || shown=$name-caf$'\xe9'  # Latin-1, not UTF-8
      fi
      all+=("$shown")
      echo "add_test(NAME $shown COMMAND sh \${CMAKE_SOURCE_DIR}/case.sh $these $shown \${ORVALITH_SANITIZE} \${ORVALITH_TSAN})"
    done
    echo "set_tests_properties(${others[*]} PROPERTIES DEPENDS $test)"
    # As gtest_discover_tests marks the kit's tests, so that CTest counts a GoogleTest skip as one.
    printf '%s\n' "set_tests_properties(${all[*]} PROPERTIES" '  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")'
    case $setup in
      *" configure" | *" build") # "build-asan configure": that build's configure step fails
        printf '%s\n' "get_filename_component(build \${CMAKE_BINARY_DIR} NAME)" "if(\"\${build}\" STREQUAL \"${setup% *}\")"
        if [ "${setup#* }" = configure ]; then echo '  message(FATAL_ERROR "this build cannot be configured")'
        else echo '  add_custom_target(broken ALL COMMAND false)'; fi
        echo 'endif()' ;;
      xvfb) echo 'file(COPY ${CMAKE_SOURCE_DIR}/orvalith_tests_xvfb DESTINATION ${CMAKE_BINARY_DIR}/tests)' ;;
    esac
  } >"$dir/CMakeLists.txt"
  if [ "$setup" = "stale list" ]; then  # as "ctest -T Test" leaves them, naming a test that passes now
    mkdir -p "$dir/build/Testing/Temporary"
    printf '%s\n' 20250101-0000 Experimental >"$dir/build/Testing/TAG"
    printf '%s\n' 12:LogThreads.Writes >"$dir/build/Testing/Temporary/LastTestsFailed_20250101-0000.log"
  fi
}

# The lines are those expected at the end, separated by " & ": those beginning with "failed" are
# exactly the ones there that do, the others are found under the misbehaving test's heading among
# the failure lines. "quick" runs the command with ORVALITH_QUICK=1; "setup" names a build and its
# step that fails ("build-asan configure"), or what more the project has ("same name", "stale
# list", "odd name", "xvfb"), or is "-". Each build runs the 12 tests but the ThreadSanitizer
# build, which runs 3: 27 in all, 12 in the normal build alone.
cases=$(cat <<'CASES'
all pass, one quoting a report|Archive.Opens|quote|any|always|0|-|0|27 passed, 0 failed|
a failure once, first in the normal build|Archive.Opens|gtest|normal|once|0|-|0|27 passed, 0 failed|failed once, passed when run again: build: Archive.Opens (Failed) & x.cpp:12: Failure & Expected equality of these values:
a crash once in the normal build|Image.Loads|segv|normal|once|0|-|0|27 passed, 0 failed|failed once, passed when run again: build: Image.Loads (SEGFAULT)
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
a skipped test, with a leak report in one build|Level.Saves|skip-lsan|any|always|0|-|1|25 passed, 1 failed, 1 skipped|failed: build-asan: Level.Saves (sanitizer report; skipped) & ==123==ERROR: LeakSanitizer: detected memory leaks
a report after a long output|Level.Loads|long-lsan|asan|always|0|-|1|26 passed, 1 failed|failed: build-asan: Level.Loads (sanitizer report; passed) & ==123==ERROR: LeakSanitizer: detected memory leaks
a failure quoting a CTest failure list|Record.Writes|list|normal|always|0|-|1|26 passed, 1 failed|failed: build: Record.Writes (Failed) & x.cpp:30: Failure
a failure, then a build that cannot be configured|Archive.Opens|gtest|normal|always|0|build-asan configure|1|14 passed, 1 failed|failed: build: Archive.Opens (Failed) & failed: build-asan: configure step (cmake) & x.cpp:12: Failure
a build that fails to build|Archive.Opens|pass|any|always|0|build build|1|15 passed, 0 failed|failed: build: build step (cmake --build)
a UBSan report after a path with a space, in a passing test|Image.Scales|ubsan-path|asan|always|0|-|1|26 passed, 1 failed|failed: build-asan: Image.Scales (sanitizer report; passed) & /home/dev/My Games/kit/src/ring.cpp:41:5: runtime error: signed & SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior /home/dev/My Games
a UBSan report after the test's own text, in a passing test|Image.Scales|ubsan-after|asan|always|0|-|1|26 passed, 1 failed|failed: build-asan: Image.Scales (sanitizer report; passed) & loading level 3... ring.cpp:41:5: runtime error: load of misaligned address
a report in the middle of 10 MiB of output|Level.Loads|big-report|asan|always|0|-|1|26 passed, 1 failed|failed: build-asan: Level.Loads (sanitizer report; passed) & ==123==ERROR: AddressSanitizer: heap-use-after-free on address
a passing test printing one line of 1.5 MB|Level.Loads|long-line|any|always|0|-|0|27 passed, 0 failed|
a failure printing the command's own end lines|Record.Writes|end-lines|normal|always|0|-|1|26 passed, 1 failed|failed: build: Record.Writes (Failed) & x.cpp:12: Failure & tests: 27 passed, 0 failed & all test runs passed
a GoogleTest skip, then a failure|Archive.Packs|skip-failure|normal|always|0|-|1|26 passed, 1 failed|failed: build: Archive.Packs (skipped, with a failure line) & x.cpp:12: Failure & Expected equality of these values:
skipped tests, counted apart|Image.Loads|skip|any|always|0|-|0|25 passed, 0 failed, 2 skipped|
two tests of one name, the first with a report every time|Record.Reads|asan|asan|always|0|same name|1|28 passed, 1 failed|failed: build-asan: Record.Reads #1 (sanitizer report; Failed) & ==123==ERROR: AddressSanitizer: heap-use-after-free on address
a failure once, with a list of failed tests an earlier run left|Archive.Opens|gtest|normal|once|0|stale list|0|27 passed, 0 failed|failed once, passed when run again: build: Archive.Opens (Failed) & x.cpp:12: Failure
a failure quoting another failing test's result line|Record.Writes|result-line|normal|always|0|-|1|25 passed, 2 failed|failed: build: Record.Writes (Failed) & failed: build: Level.Saves (Failed) & x.cpp:30: Failure
a passing shell test that kills its process group|Archive.Opens|kill-group|normal|always|0|-|1|15 passed, 0 failed|failed: build: ctest (run cut short: exit status 143, no results)
a failure once, in a test whose name is not UTF-8|Archive.Opens|gtest|normal|once|0|odd name|0|27 passed, 0 failed|failed once, passed when run again: build: Archive.Opens-caf[NON-UTF-8-BYTE-0xE9] (Failed)
a script's runtime error in the normal build|Level.Loads|script-error|normal|always|0|-|0|27 passed, 0 failed|
an Xvfb test failing every time, beside disabled ones|WindowXvfb.Opens|pass|any|always|0|xvfb|1|27 passed, 1 failed|failed: Xvfb: WindowXvfb.Opens (exit status 1) & x.cpp:40: Failure & Expected: the window is shown
CASES
)

# The cases run a few at a time, each in a project of its own; their verdicts follow in order.
PATH=$work/bin:$PATH
case=0
while IFS='|' read -r label test what build how quick setup status counts expected; do
  case=$((case + 1))
  dir=$work/$case
  project "$dir" "$test" "$what $build $how" "$setup"
  while [ "$(jobs -rp | wc -l)" -ge 6 ]; do wait -n || true; done
  ( rc=0
    (cd "$dir" && ORVALITH_QUICK=$quick timeout 150 bash tools/test.sh) >"$dir.out" 2>&1 </dev/null || rc=$?
    echo "$rc" >"$dir.rc" ) &
done <<<"$cases"
wait

case=0
while IFS='|' read -r label test what build how quick setup status counts expected; do
  case=$((case + 1))
  dir=$work/$case
  rc=$(cat "$dir.rc")
  # The end: what follows the last CTest run's timing line.
  end=$(awk '/^Total Test time/ { n = NR } { l[NR] = $0 } END { for (i = n + 1; i <= NR; i++) print l[i] }' "$dir.out")
  # The failure lines under the misbehaving test's headings ("-- build-asan: Record.Reads", with
  # " #1" after it when two tests have that name).
  lines=$(awk -v head="$test" '/^(-- |failed|tests: )/ { h = $0; sub(/ #[0-9]+$/, "", h)
    under = (h ~ /^-- / && substr(h, length(h) - length(head)) == " " head) }
    under' <<<"$end")
  problems=()
  if [ "$status" = 0 ]; then want_last="all test runs passed"; else want_last="tests FAILED"; fi
  [ "$((rc != 0))" = "$status" ] || problems+=("exit status $rc")
  [ "$(tail -n 1 <<<"$end")" = "$want_last" ] || problems+=("last line is not \"$want_last\"")
  grep -qxF "tests: $counts" <<<"$end" || problems+=("no line \"tests: $counts\"")
  # No test's output stands among the command's own lines.
  [ "$(grep -cE '^(tests: |all test runs passed$|tests FAILED$)' <<<"$end")" = 2 ] ||
    problems+=("more than one count line or last line")
  named=$(grep -aE '^failed( once|:)' <<<"$end" | sort || true)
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
    tail -n 30 "$dir.out" | cut -c 1-300 | sed 's/^/  | /'
  fi
done <<<"$cases"

[ $failed -eq 0 ] && echo "test command: all cases behave"
exit $failed
