#!/usr/bin/env python3
"""Says what a build's CTest runs did, for tools/test.sh, from the JUnit files CTest wrote.

    python3 tools/read-ctest-results.py BUILD DETAILS JUNIT CONSOLE STATUS [JUNIT CONSOLE STATUS]
    python3 tools/read-ctest-results.py --again JUNIT LAST_TESTS_FAILED
    python3 tools/read-ctest-results.py --reports OUTPUT

The second form keeps in CTest's list of failed tests (Testing/Temporary/LastTestsFailed.log,
which --rerun-failed runs) only those that failed without a sanitizer report: a report already
fails the command, and a second run would only hide it or take time. The third prints the
sanitizer report lines of a program's output and fails when there are none.

The runs (JUnit file, console output, exit status) are the whole selection, then the tests that
failed, run again. Prints tab-separated lines: "count passed failed" (each test once), "failed
test (how)" for a test that failed for good or printed a sanitizer report in any run, "again test
(how)" for one that failed, then passed; appends each named test's failure lines to DETAILS.

The console is written for people: a test's output can look like CTest's lines, and result lines
change shape (a signal's name is glued to the stars). The JUnit file is XML, and holds every run's
output, passed and skipped ones too, where a child process's report that the test did not notice
still shows. It does not say how a test ended (SegFault, Timeout): those words alone come from the
test's result line on the console.
"""

import re
import sys
import xml.etree.ElementTree as ET

# A sanitizer starts its report lines at the left margin; a test quoting one (indented) is no report.
REPORT = re.compile(
    r"==[0-9]+==ERROR: [A-Za-z]+Sanitizer|SUMMARY: [A-Za-z]+Sanitizer|WARNING: ThreadSanitizer:"
    r"|[^ ]+: runtime error: ")
# GoogleTest's, assert()'s and the kit's shell tests' failure lines.
FAILURE = re.compile(r"[^ ].*: Failure$|[^ ].*: Assertion .* failed\.$|FAIL: ")
CONTEXT = 9  # a failure line and the eight after it, as the failure or report goes on below
TAIL = 8  # of a failed run that printed no failure line: where a crash leaves its last words
PER_TEST = 16  # so that a test failing at length leaves room for the others
SKIPS = ("SKIP_REGULAR_EXPRESSION_MATCHED", "SKIP_RETURN_CODE=")  # other "notrun" runs failed


class Run:
    def __init__(self, outcome, how, output):
        self.outcome = outcome  # passed, skipped or failed
        self.how = how
        self.reported = False
        self.lines = []
        context = 0
        for line in output.splitlines():
            report = REPORT.match(line) is not None
            self.reported = self.reported or report
            if report or FAILURE.match(line):
                context = CONTEXT
            if context > 0:
                self.lines.append(line)
                context -= 1
        if outcome == "failed" and not self.lines:
            self.lines = output.splitlines()[-TAIL:]


def how_it_ended(console, name, fallback):
    """CTest's words on the test's result line ("Failed", "Exception: SegFault", "Timeout")."""
    result = re.compile(r" *(?:[0-9]+/[0-9]+ +)?Test +#[0-9]+: " + re.escape(name) + r" \.{3,}(.*?) +[0-9.]+ sec$")
    for line in console:
        m = result.match(line)
        if not m:
            continue
        # "***Failed", "***Exception: SegFault", "Subprocess aborted***Exception:"
        before, stars, after = m.group(1).strip().partition("***")
        if stars and not after.startswith(("Skipped", "Not Run (Disabled)")):
            return " ".join((before or after).split())
    return fallback


def read_run(junit, console, status):
    """The test runs of one ctest run by name, in CTest's order, and its problems."""
    try:
        with open(junit, "rb") as f:
            root = ET.fromstring(f.read().decode("utf-8", "replace"))
    except (OSError, ET.ParseError) as e:
        return {}, [f"ctest (no results: {e})"]
    try:
        with open(console, encoding="utf-8", errors="replace") as f:
            console = f.read().splitlines()
    except OSError:
        console = []
    runs = {}
    for case in root.iter("testcase"):
        name, status_attr = case.get("name", ""), case.get("status")
        if status_attr == "disabled":  # CTest counts it nowhere
            continue
        skipped, failure = case.find("skipped"), case.find("failure")
        if status_attr == "run":
            outcome, how = "passed", "passed"
        elif status_attr == "notrun" and skipped is not None and skipped.get("message", "").startswith(SKIPS):
            outcome, how = "skipped", "skipped"
        else:
            reason = ""
            for element in (failure, skipped):
                if element is not None and element.get("message"):
                    reason = element.get("message")
            default = "Not Run" if status_attr == "notrun" else "Failed"
            outcome, how = "failed", how_it_ended(console, name, f"{default}: {reason}" if reason else default)
        runs[name] = Run(outcome, how, case.findtext("system-out") or "")
    problems = []
    if status != 0 and not any(r.outcome == "failed" for r in runs.values()):
        problems.append(f"ctest (exit status {status}, though no test failed)")
    return runs, problems


def keep_for_again(junit, failed_list):
    """Rewrites failed_list ("index:name" lines) to the failures without a report."""
    runs, _ = read_run(junit, "/dev/null", 0)
    again = {name for name, run in runs.items() if run.outcome == "failed" and not run.reported}
    with open(failed_list, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    with open(failed_list, "w", encoding="utf-8") as f:
        f.writelines(line + "\n" for line in lines if line.partition(":")[2] in again)


def main(argv):
    if len(argv) == 4 and argv[1] == "--again":
        keep_for_again(argv[2], argv[3])
        return
    if len(argv) == 3 and argv[1] == "--reports":
        with open(argv[2], encoding="utf-8", errors="replace") as f:
            found = [line for line in f.read().splitlines() if REPORT.match(line)]
        print("".join(line + "\n" for line in found), end="")
        sys.exit(0 if found else 1)
    if len(argv) < 6 or (len(argv) - 3) % 3:
        sys.exit(__doc__)
    build, details = argv[1], argv[2]
    tests = {}  # name -> its runs, first run first
    out = []
    for i in range(3, len(argv), 3):
        runs, problems = read_run(argv[i], argv[i + 1], int(argv[i + 2]))
        out += [f"failed\t{p}" for p in problems]
        for name, run in runs.items():
            tests.setdefault(name, []).append(run)
    passed = failed = 0
    with open(details, "a", encoding="utf-8") as d:
        for name, runs in tests.items():
            failures = [r for r in runs if r.outcome == "failed"]
            last = runs[-1].outcome
            reported = any(r.reported for r in runs)
            if reported and not failures:
                how = f"sanitizer report; {last}"
            elif reported:
                how = f"sanitizer report; {failures[0].how}"
                if last != "failed":
                    how += f", then {last} when run again"
            else:
                how = failures[0].how if failures else ""
            if reported or last == "failed":
                failed += 1
                out.append(f"failed\t{name} ({how})")
            else:
                passed += 1
                if failures:
                    out.append(f"again\t{name} ({how})")
            if reported or failures:
                lines = [l for r in runs if r.reported or r.outcome == "failed" for l in r.lines]
                d.write(f"-- {build}: {name}\n" + "".join(l + "\n" for l in lines[:PER_TEST]))
    print(f"count\t{passed}\t{failed}")
    for line in out:
        print(line)


if __name__ == "__main__":
    main(sys.argv)
