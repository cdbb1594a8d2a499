#!/usr/bin/env python3
"""Says what a build's CTest runs did, for tools/test.sh, from the files each run left.

    python3 tools/read-ctest-results.py BUILD DETAILS KIND LIST JUNIT CONSOLE STATUS [LIST JUNIT CONSOLE STATUS]
    python3 tools/read-ctest-results.py --again KIND LIST JUNIT CONSOLE
    python3 tools/read-ctest-results.py --details LABEL OUTPUT [OUTPUT]
    python3 tools/read-ctest-results.py --reports OUTPUT

A run is the list of its tests ("ctest -N" with the same selection), its JUnit file, its console
and its exit status; the runs are the whole selection, then the tests that failed, run again. KIND
is "sanitized" for a build with a sanitizer, where report lines are looked for, or "plain", where
a script interpreter's "file:12: runtime error:" is no report. The first form prints tab-separated
lines: "count passed failed skipped" (each test once), "failed test (how)" for a test that failed
for good or printed a sanitizer report in any run, "again test (how)" for one that failed, then
passed; it appends each named test's failure lines to DETAILS, set apart by "  | ".

The second prints the tests that failed without a sanitizer report as "ctest -I" takes them (a
report already fails the command, and a second run would only hide it or take time); nothing when
there are none. The third prints the failure lines of a program's outputs under the heading
LABEL; the fourth prints the sanitizer report lines of a program's output and fails when there
are none.

Tests are told apart by CTest's index, not their name: two test executables can hold tests of one
name. The JUnit file holds every run's output, passed and skipped ones too, where a child
process's report that the test did not notice still shows; its records come in the order of the
indexes, which "ctest -N" gives. It does not say how a test ended (SegFault, Timeout): those words
come from CTest's list of failed tests after its closing "Total Test time" line, which no test's
output follows (the console shows a failed test's output after its result line). Every line is
read once, in pieces, so that the time grows with the output's length whatever its lines' length.
"""

import codecs
import collections
import re
import sys
import xml.parsers.expat

CONTEXT = 9  # a failure line and the eight after it, as the failure or report goes on below
TAIL = 8  # of a failed run that printed no failure line: where a crash leaves its last words
PER_TEST = 16  # so that a test failing at length leaves room for the others
WIDE = 1000  # characters of a kept line: a one-line dump of megabytes stays out of the summary
QUOTE = "  | "  # the kit's scripts quote a log's lines so: a quoted report is no report
SKIPS = ("SKIP_REGULAR_EXPRESSION_MATCHED", "SKIP_RETURN_CODE=")  # other "notrun" runs failed

# The forms a sanitizer's report lines take, found by a fixed part first, then checked around it
# within a few characters: "==123==ERROR: AddressSanitizer", "SUMMARY: UndefinedBehaviorSanitizer",
# "WARNING: ThreadSanitizer:" and UBSan's "<file>:<line>[:<column>]: runtime error: " (or
# "<unknown>" or "(module+0x...)" for the place). They count wherever they stand in a line: after
# a path with spaces, or after text the test printed without ending its line.
SANITIZER = re.compile(r"[A-Za-z]{1,40}Sanitizer")
PID = re.compile(r"==[0-9]{1,10}$")
PLACE = re.compile(r"(?:[^ :]:[0-9]{1,10}(?::[0-9]{1,10})?|<unknown>|\+0x[0-9a-fA-F]{1,16}\))$")


def report_in(line):
    if line.lstrip(" \t").startswith("| "):
        return False
    if "WARNING: ThreadSanitizer:" in line:
        return True
    for mark, before in (("==ERROR: ", PID), ("SUMMARY: ", None), (": runtime error: ", PLACE)):
        at = line.find(mark)
        while at >= 0:
            if mark == ": runtime error: ":
                if before.search(line, max(0, at - 32), at):
                    return True
            elif (before is None or before.search(line, max(0, at - 12), at)) and SANITIZER.match(line, at + len(mark)):
                return True
            at = line.find(mark, at + 1)
    return False


def failure_in(line):
    """GoogleTest's, assert()'s and the kit's shell tests' failure lines."""
    if line.startswith("FAIL: "):
        return True
    if not line or line[0] == " ":
        return False
    if len(line) > len(": Failure") and line.endswith(": Failure"):
        return True
    if line.endswith(" failed."):
        at = line.find(": Assertion ", 1)
        return 0 < at and at + len(": Assertion ") <= len(line) - len(" failed.")
    return False


def clip(line):
    return line if len(line) <= WIDE else line[:WIDE] + f" [... {len(line) - WIDE} more characters]"


class Output:
    """One run's output, fed in pieces: whether it holds a report or a failure line, and its lines to show."""

    def __init__(self, sanitized):
        self.sanitized = sanitized
        self.reported = False
        self.failure = False
        self.lines = []
        self.context = 0
        self.tail = collections.deque(maxlen=TAIL)
        self.pieces = []

    def feed(self, text):
        start = 0
        while True:
            end = text.find("\n", start)
            if end < 0:
                if start < len(text):
                    self.pieces.append(text[start:])
                return
            if self.pieces:
                self.pieces.append(text[start:end])
                self.line("".join(self.pieces))
                self.pieces = []
            else:
                self.line(text[start:end])
            start = end + 1

    def finish(self):
        if self.pieces:
            self.line("".join(self.pieces))
            self.pieces = []
        return self

    def line(self, line):
        line = line.rstrip("\r")
        report = self.sanitized and report_in(line)
        failure = failure_in(line)
        self.reported = self.reported or report
        self.failure = self.failure or failure
        if report or failure:
            self.context = CONTEXT
        if self.context > 0:
            if len(self.lines) < PER_TEST:
                self.lines.append(clip(line))
            self.context -= 1
        self.tail.append(clip(line))

    def shown(self, failed):
        return self.lines if self.lines or not failed else list(self.tail)


def read_output(path, output):
    """Feeds a program's output file to output, in pieces; output, finished."""
    decoder = codecs.getincrementaldecoder("utf-8")("replace")
    with open(path, "rb") as f:
        while True:
            chunk = f.read(1 << 20)
            output.feed(decoder.decode(chunk, not chunk))
            if not chunk:
                return output.finish()


class Run:
    def __init__(self, index, name, outcome, how, output):
        self.index, self.name, self.outcome, self.how = index, name, outcome, how
        self.reported = output.reported
        self.lines = output.shown(outcome == "failed")


def read_list(path):
    """The indexes of a ctest run's tests, from "ctest -N" with the same selection."""
    found = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"  Test +#([0-9]+): ", line)
            if m:
                found.append(int(m.group(1)))
    return found


def read_endings(console):
    """Index -> CTest's word for how a test that did not pass ended, from the lists after the last
    "Total Test time" line ("SEGFAULT", "Timeout", "Failed", "Subprocess aborted")."""
    endings = {}
    try:
        with open(console, "rb") as f:
            for raw in f:
                line = raw.decode("utf-8", "replace").rstrip("\r\n")
                if line.startswith("Total Test time (real) ="):
                    endings = {}
                    continue
                m = re.match(r"\t *([0-9]+) - .* \(([^()]*)\)$", line)
                if m:
                    endings[int(m.group(1))] = m.group(2)
    except OSError:
        pass
    return endings


def read_junit(junit, sanitized):
    """The records of a JUnit file, in its order: (name, status, skip message, failure message, Output)."""
    records = []
    now = {}

    def start(tag, attrs):
        if tag == "testcase":
            now.clear()
            now.update(name=attrs.get("name", ""), status=attrs.get("status"), skipped=None, failure=None,
                       output=Output(sanitized))
        elif tag in ("skipped", "failure") and now:
            now[tag] = attrs.get("message", "")
        elif tag == "system-out" and now:
            now["in"] = True

    def end(tag):
        if tag == "system-out" and now:
            now["in"] = False
        elif tag == "testcase" and now:
            records.append((now["name"], now["status"], now["skipped"], now["failure"], now["output"].finish()))
            now.clear()

    def text(data):
        if now.get("in"):
            now["output"].feed(data)

    parser = xml.parsers.expat.ParserCreate()
    parser.buffer_text = True
    parser.buffer_size = 1 << 20
    parser.StartElementHandler, parser.EndElementHandler, parser.CharacterDataHandler = start, end, text
    with open(junit, "rb") as f:
        parser.ParseFile(f)
    return records


def read_run(listing, junit, console, status, sanitized):
    """The test runs of one ctest run, by CTest's index, in CTest's order, and its problems."""
    try:
        records = read_junit(junit, sanitized)
    except (OSError, xml.parsers.expat.ExpatError) as e:
        if status > 128:  # a test that signalled its process group ended ctest itself
            return {}, [f"ctest (run cut short: exit status {status}, no results)"]
        return {}, [f"ctest (no results: {e})"]
    try:
        indexes = read_list(listing)
    except OSError:
        indexes = []
    if len(indexes) != len(records):
        return {}, [f"ctest (its {len(records)} results do not match its list of {len(indexes)} tests)"]
    endings = read_endings(console)
    runs = {}
    for index, (name, state, skipped, failure, output) in zip(indexes, records):
        if state == "disabled":  # CTest counts it nowhere
            continue
        if state == "run":
            outcome, how = "passed", "passed"
        elif state == "notrun" and skipped is not None and skipped.startswith(SKIPS):
            # CTest records no exit status of a run whose skip pattern matched, but a failure
            # printed after the skip line (a fixture's TearDown, a binary run as one test) shows.
            outcome, how = ("failed", "skipped, with a failure line") if output.failure else ("skipped", "skipped")
        else:
            reason = failure or skipped or ""
            default = "Not Run" if state == "notrun" else "Failed"
            outcome, how = "failed", endings.get(index) or (f"{default}: {reason}" if reason else default)
        runs[index] = Run(index, name, outcome, how, output)
    problems = []
    if status != 0 and not any(r.outcome == "failed" for r in runs.values()):
        problems.append(f"ctest (exit status {status}, though no test failed)")
    return runs, problems


def quoted(lines):
    return "".join(QUOTE + line + "\n" for line in lines)


def main(argv):
    if len(argv) == 6 and argv[1] == "--again":
        runs, _ = read_run(argv[3], argv[4], argv[5], 0, argv[2] == "sanitized")
        again = [str(i) for i, run in runs.items() if run.outcome == "failed" and not run.reported]
        if again:
            print(",".join(["0", "0", "0"] + again))  # no range, then the indexes
        return
    if len(argv) in (4, 5) and argv[1] == "--details":
        outputs = [read_output(path, Output(False)) for path in argv[3:]]
        lines = [line for output in outputs for line in output.shown(True)]
        print(f"-- {argv[2]}\n" + quoted(lines[:PER_TEST]), end="")
        return
    if len(argv) == 3 and argv[1] == "--reports":
        found = []

        class Reports(Output):
            def line(self, line):
                if report_in(line):
                    found.append(clip(line))

        read_output(argv[2], Reports(True))
        print("".join(line + "\n" for line in found), end="")
        sys.exit(0 if found else 1)
    if len(argv) < 8 or (len(argv) - 4) % 4:
        sys.exit(__doc__)
    build, details, sanitized = argv[1], argv[2], argv[3] == "sanitized"
    tests = {}  # index -> its runs, first run first
    out = []
    for i in range(4, len(argv), 4):
        runs, problems = read_run(argv[i], argv[i + 1], argv[i + 2], int(argv[i + 3]), sanitized)
        out += [f"failed\t{p}" for p in problems]
        for index, run in runs.items():
            tests.setdefault(index, []).append(run)
    names = collections.Counter(runs[0].name for runs in tests.values())
    passed = failed = skipped = 0
    with open(details, "a", encoding="utf-8") as d:
        for index, runs in tests.items():
            name = runs[0].name
            if names[name] > 1:
                name += f" #{index}"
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
                if last == "skipped":
                    skipped += 1
                else:
                    passed += 1
                if failures:
                    out.append(f"again\t{name} ({how})")
            if reported or failures:
                lines = [l for r in runs if r.reported or r.outcome == "failed" for l in r.lines]
                d.write(f"-- {build}: {name}\n" + quoted(lines[:PER_TEST]))
    print(f"count\t{passed}\t{failed}\t{skipped}")
    for line in out:
        print(line)


if __name__ == "__main__":
    main(sys.argv)
