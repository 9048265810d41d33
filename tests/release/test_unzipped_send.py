#!/usr/bin/env python3
"""The win64 release as a user tries it: the zip unpacked into a folder of
its own, the simulated driver copied from simulator/ beside TAVRINEK.exe as
simulator/README.txt says, the program started from there under Wine. It
opens both chips, plays a short pattern on Send byte for byte as from the
build folder, and closes with exit code 0."""

import argparse
import shutil
import sys
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from checks import Checker  # noqa: E402
from driver_model import D1, D2, write_steps  # noqa: E402
from layout import SEND  # noqa: E402
from session import Session  # noqa: E402
from waiting import wait_for  # noqa: E402

STARTUP = [
    (D1, "Open", "FT000001", 0), (D1, "Reset", None, 0), (D1, "BitMode", "0xFF,1", 0), (D1, "Baud", "96000", 0),
    (D2, "Open", "FT000002", 0), (D2, "Reset", None, 0), (D2, "BitMode", "0xFF,1", 0), (D2, "Baud", "96000", 0),
    (D1, "W", "0xFF", 0), (D2, "W", "0xFF", 0),
]
# (row, column): controller 1 ← and controller 2 ○ in row 0, row 1 empty,
# controller 1 □ and controller 2 ↓ in row 2.
PATTERN = [(0, 0), (0, 12), (2, 7), (2, 9)]
SEND_CALLS = [
    (D1, "W", "0xFE", 0), (D2, "W", "0xEF", 0),  # row 0: bit 0 of device 1, bit 4 of device 2
    (D1, "W", "0xFF", 0), (D2, "W", "0xFF", 0),  # row 1: nothing pressed
    (D1, "W", "0x7F", 0), (D2, "W", "0xFD", 0),  # row 2: bit 7 of device 1, bit 1 of device 2
    (D1, "W", "0xFF", 0), (D2, "W", "0xFF", 0),  # released
    (D1, "Reset", None, 0), (D2, "Reset", None, 0),
]
CLOSE_CALLS = [
    (D1, "W", "0xFF", 0), (D2, "W", "0xFF", 0),
    (D1, "Reset", None, 0), (D2, "Reset", None, 0),
    (D1, "Close", None, 0), (D2, "Close", None, 0),
]


def unpack(zip_path: Path, into: Path) -> Path:
    """The zip's one folder, unpacked, with the simulated driver beside the program."""
    shutil.rmtree(into, ignore_errors=True)
    into.mkdir(parents=True)
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(into)
    (folder,) = into.iterdir()
    shutil.copy(folder / "simulator" / "FTD2XX.dll", folder / "FTD2XX.dll")
    return folder


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--zip", required=True, type=Path, help="TAVRINEK-<version>-win64.zip")
    parser.add_argument("--inspector", required=True, type=Path, help="ui_inspector.exe")
    parser.add_argument("--work", required=True, type=Path, help="folder to unpack into and keep the run's files")
    parser.add_argument("--display", help="use this X display instead of starting a virtual one")
    args = parser.parse_args()
    if not args.zip.is_file():
        print(f"no {args.zip}: make the release first (bash scripts/release.sh)")
        return 1
    folder = unpack(args.zip, args.work / "unpacked")
    checker = Checker()
    with Session(args.work, folder / "TAVRINEK.exe", folder / "FTD2XX.dll", args.inspector, args.display) as session:
        program = session.program("unpacked", folder=folder).start()
        with checker.case("start-up opens and sets up both chips, then releases both"):
            checker.steps(write_steps(program.wait_calls(len(STARTUP))), STARTUP, "calls of the start-up")
        with checker.case("Send of a short pattern"):
            for row, column in PATTERN:
                program.click_cell(row, column)
            wait_for(lambda: sorted(program.checked_cells()) == PATTERN, 10, interval=0.3,
                     what="the pattern's boxes to be ticked")
            program.click(*SEND)
            calls = program.wait_calls(len(STARTUP) + len(SEND_CALLS))
            checker.steps(write_steps(calls[len(STARTUP):]), SEND_CALLS, "calls of the Send")
        with checker.case("closing"):
            checker.equal(program.close(), 0, "exit code")
            checker.steps(write_steps(program.calls()[len(STARTUP) + len(SEND_CALLS):]), CLOSE_CALLS,
                          "calls on closing")
    return checker.finish()


if __name__ == "__main__":
    sys.exit(main())
