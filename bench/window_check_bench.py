#!/usr/bin/env python3
"""What the UI tests' window checks cost: the whole check
(checks.ProgramTest.assertWindow: where all 5101 children of the grid view
stand and the check state of all 4800 boxes, one message to the program
each), the check of the 20 rows on screen and of one row
(checks.ProgramTest.assertRows), each timed from the call to its answer on
a program at rest, with a few boxes ticked. Figures only, no pass or fail;
they vary with the machine and its load (printed with them).

    PYTHONPATH=tests /usr/bin/python3 bench/window_check_bench.py [--build build/win64] [--runs 5]
"""

import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

from support.checks import ProgramTest
from support.session import Session
from support.window_model import Window

ROOT = Path(__file__).resolve().parents[1]
TICKED = [(0, 0), (5, 9), (19, 15)]


def timed(check, runs: int) -> list[float]:
    seconds = []
    for _ in range(runs):
        began = time.monotonic()
        check()
        seconds.append(time.monotonic() - began)
    return seconds


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "win64")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    build = args.build.resolve()
    test = ProgramTest()
    with tempfile.TemporaryDirectory(prefix="window-check-bench-") as work, \
            Session(Path(work), build / "TAVRINEK.exe", build / "sim" / "FTD2XX.dll",
                    build / "tests" / "ui" / "ui_inspector.exe", verbose=False) as session:
        program = session.program("bench").start()
        window = Window()
        for row, column in TICKED:
            program.input.click_cell(row, column, window.top)
            window.tick(row, column)
        test.assertWindow(program, window, "the ticks", timeout=10)
        load = os.getloadavg()[0]
        rows = [
            ("whole window: 5101 children, 4800 boxes (assertWindow)",
             timed(lambda: test.assertWindow(program, window, "whole"), args.runs)),
            ("the 20 rows on screen: 340 children, 320 boxes (assertRows)",
             timed(lambda: test.assertRows(program, window, window.visible_rows(), "rows"), args.runs)),
            ("one row: 17 children, 16 boxes (assertRows)",
             timed(lambda: test.assertRows(program, window, range(5, 6), "row"), args.runs)),
        ]
        program.close()
    print(f"load average {load:.1f}, {len(os.sched_getaffinity(0))} processors, {args.runs} runs each")
    print("| check | median s | min s | max s |")
    print("|---|---|---|---|")
    for name, seconds in rows:
        print(f"| {name} | {statistics.median(seconds):.2f} | {min(seconds):.2f} | {max(seconds):.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
