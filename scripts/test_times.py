#!/usr/bin/env python3
"""The test command's closing report of times, a report and not a test:
how long the whole command took, each of its steps (steps that ran side by
side overlap), and its longest single tests as CTest timed them in its
JUnit files, beside the goals the times are held to.

    test_times.py --began EPOCH --steps TIMES --junit PRESET=FILE...

TIMES has a line per step: name, start and end (seconds since the epoch)
and exit code, separated by tabs (scripts/test.sh writes it). Standard
library only.
"""

from __future__ import annotations

import argparse
import os
import time
import xml.etree.ElementTree as ET
from pathlib import Path

# The goals of the whole command's time, by the processors it had.
GOALS = ("on 15 processors under 3 minutes from a fresh clone whose packages are installed, under 2 min 30 s "
         "from a built tree; on 2 processors under 8 minutes")
LONGEST = 8


def minutes(seconds: float) -> str:
    # Rounded to tenths first, so that 119.96 s reads 2:00.0, not 1:60.0.
    tenths = round(seconds * 10)
    return f"{tenths // 600}:{tenths % 600 / 10:04.1f}"


def read_steps(path: Path) -> list[tuple[str, float, float, int]]:
    steps = []
    for line in path.read_text().splitlines():
        name, began, ended, code = line.split("\t")
        steps.append((name, float(began), float(ended), int(code)))
    return sorted(steps, key=lambda step: step[1])


def read_junit(path: Path) -> list[tuple[str, float, str]]:
    """Each test case's name, seconds and status, as CTest wrote them."""
    if not path.is_file():
        return []
    cases = []
    for case in ET.parse(path).getroot().iter("testcase"):
        cases.append((case.get("name"), float(case.get("time", 0)), case.get("status", "")))
    return cases


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--began", type=float, required=True, help="when the command began, seconds since the epoch")
    parser.add_argument("--steps", type=Path, required=True)
    parser.add_argument("--junit", nargs="*", default=[], help="PRESET=FILE, CTest's --output-junit of a preset")
    args = parser.parse_args()

    now = time.time()
    # The processors this process may run on (taskset narrows them).
    processors = len(os.sched_getaffinity(0))
    print(f"the whole command: {minutes(now - args.began)} on {processors} processors "
          f"(goal: {GOALS})")
    print("its steps, from the command's start:")
    for name, began, ended, code in read_steps(args.steps):
        outcome = "" if code == 0 else f", failed ({code})"
        print(f"  {name:<24} {minutes(ended - began):>7}   from {minutes(began - args.began)} "
              f"to {minutes(ended - args.began)}{outcome}")

    cases = []
    for item in args.junit:
        preset, _, file = item.partition("=")
        cases += [(seconds, f"{preset}: {name}", status) for name, seconds, status in read_junit(Path(file))]
    cases.sort(reverse=True)
    if cases:
        print(f"the {min(LONGEST, len(cases))} longest tests (CTest's times):")
        for seconds, name, status in cases[:LONGEST]:
            print(f"  {name:<36} {seconds:6.1f} s{'' if status == 'run' else f' ({status})'}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
