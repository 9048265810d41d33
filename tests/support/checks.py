"""Checks of one test file, each failure named by its case, so that one
run shows every fault."""

import contextlib
import time

from waiting import HarnessError


class Checker:
    """Collects failures of one test file, each named by its case, so that
    one run shows every fault; prints them and gives the exit code."""

    def __init__(self):
        self.failures: list[str] = []
        self.current = ""

    @contextlib.contextmanager
    def case(self, name: str):
        self.current = name
        print(f"--- {name}", flush=True)
        began = time.monotonic()
        try:
            yield
        except HarnessError as error:
            self.fail(str(error))
        except AssertionError as error:
            self.fail(str(error) or "assertion failed")
        finally:
            self.current = ""
            print(f"    ({time.monotonic() - began:.1f} s)", flush=True)

    def fail(self, text: str):
        line = f"{self.current}: {text}" if self.current else text
        self.failures.append(line)
        print(f"FAIL {line}", flush=True)

    def check(self, condition: bool, text: str) -> bool:
        if not condition:
            self.fail(text)
        return condition

    def equal(self, actual, expected, what: str) -> bool:
        if actual != expected:
            self.fail(f"{what}: got {actual!r}, expected {expected!r}")
            return False
        return True

    def steps(self, actual: list[tuple], expected: list[tuple], what: str) -> bool:
        """Compares driver calls step by step and names the first that differs."""
        if actual == expected:
            return True
        for i, (a, e) in enumerate(zip(actual, expected)):
            if a != e:
                self.fail(f"{what}: call {i} is {a}, expected {e} (got {len(actual)} calls, expected "
                          f"{len(expected)})")
                return False
        if len(actual) > len(expected):
            self.fail(f"{what}: {len(actual) - len(expected)} calls too many, first {actual[len(expected)]}")
        else:
            self.fail(f"{what}: {len(expected) - len(actual)} calls missing, first {expected[len(actual)]}")
        return False

    def finish(self) -> int:
        if self.failures:
            print(f"\n{len(self.failures)} failure(s):")
            for line in self.failures:
                print(f"  {line}")
            return 1
        print("\nall cases passed")
        return 0


