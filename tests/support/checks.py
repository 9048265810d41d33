"""The checker of the UI and robustness tests, which is unittest's. A test
file works one program through cases that build on each other, so its cases
are subtests of one test method, each named by its case: a failing case is
reported under its name and the next one still runs, so one run shows every
fault. ExpectedCalls compares the whole trace since start-up at each step,
so a call too many fails the step at which it has come, however late."""

from __future__ import annotations

import contextlib
import sys
import time
import unittest

from driver_model import write_steps
from waiting import HarnessError, wait_for


def first_difference(actual: list[tuple], expected: list[tuple]) -> str:
    """Where two lists of driver calls part: the first call that differs."""
    for i, (a, e) in enumerate(zip(actual, expected)):
        if a != e:
            return f"call {i} is {a}, expected {e} (got {len(actual)} calls, expected {len(expected)})"
    if len(actual) > len(expected):
        return f"{len(actual) - len(expected)} calls too many, first {actual[len(expected)]}"
    return f"{len(expected) - len(actual)} calls missing, first {expected[len(actual)]}"


class ProgramTest(unittest.TestCase):
    """A test file's cases. `args` is its command line, set by run()."""

    args = None
    maxDiff = None

    @contextlib.contextmanager
    def case(self, name: str):
        print(f"--- {name}", flush=True)
        began = time.monotonic()
        try:
            with self.subTest(name):
                yield
        finally:
            print(f"    ({time.monotonic() - began:.1f} s)", flush=True)

    def assertSteps(self, actual: list[tuple], expected: list[tuple], what: str):
        """Compares driver calls in the short form and names the first that differs."""
        if actual != expected:
            self.fail(f"{what}: {first_difference(actual, expected)}")


class ExpectedCalls:
    """The calls a program is expected to have made since `start` (normally
    its first call), grown step by step and compared as a whole at each
    step. No step waits for a call too many: whenever it comes, the next
    comparison holds it."""

    def __init__(self, test: ProgramTest, program, start: int = 0, calls=None):
        self.test, self.program = test, program
        self.start = start
        self.expected: list[tuple] = []
        # Where the calls are read from: the program's trace unless given.
        self.calls = calls or program.calls

    @property
    def count(self) -> int:
        """Where the next step's calls begin in the trace."""
        return self.start + len(self.expected)

    def expect(self, steps: list[tuple], what: str, timeout: float = 20) -> list:
        """Adds the calls of one step and waits until they are all in the
        trace; gives every call so far."""
        self.expected += steps
        count = self.count
        try:
            wait_for(lambda: len(self.calls()) >= count, timeout, what=f"{count} driver calls")
        except HarnessError:
            pass  # the comparison names what is missing
        return self.compare(what)

    def compare(self, what: str) -> list:
        """Everything since the start against everything expected, now."""
        calls = self.calls()
        actual = write_steps(calls[self.start:])
        if actual != self.expected:
            # Start afresh from here, so that one fault is reported once.
            message = f"{what}: {first_difference(actual, self.expected)}"
            self.start, self.expected = len(calls), []
            self.test.fail(message)
        return calls

    def nothing_more(self, what: str, seconds: float) -> list:
        """While the program is held in a state that must write nothing
        (a button held, say): waits that long, then compares."""
        time.sleep(seconds)
        return self.compare(what)


def run(test_class: type[ProgramTest], args) -> unittest.TestResult:
    """Runs a test file's cases; the report goes to standard output, among
    the cases' own lines."""
    test_class.args = args
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(test_class)
    return unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)


def main(test_class: type[ProgramTest], args) -> int:
    return 0 if run(test_class, args).wasSuccessful() else 1


def failures(result: unittest.TestResult) -> list[str]:
    """Each failure and error of a run in one line: the case and the last
    line of what it raised."""
    lines = []
    for test, trace in result.failures + result.errors:
        last = trace.strip().splitlines()[-1] if trace.strip() else ""
        lines.append(f"{test}: {last}")
    return lines
