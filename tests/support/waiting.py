"""Polling for a state of the program under test, and the error every
helper of the UI and robustness tests raises when it does not come."""

import time


class HarnessError(AssertionError):
    pass


def wait_for(predicate, timeout: float, interval: float = 0.05, what: str = "condition"):
    """Polls until predicate() gives something true, and returns it."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)

