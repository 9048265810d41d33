#!/usr/bin/env python3
"""Figures of the real program under Wine, taken as a user meets them: how
long start-up takes until every window exists and the message loop waits,
how long one line step and one thumb jump of the grid take until every one
of the grid view's 5101 children has moved, how long the window takes to
close, and how long the program's encoding and clearing take over 4800 real
check boxes. Figures only, no pass or fail; they vary with the machine.
With --without-manifest the same window figures of the program built
without its application manifest follow, taken in turns in the same session;
with --second-wine those of the same program under the second Wine
(scripts/second-wine.sh), the two Wines taking turns.

    PYTHONPATH=tests /usr/bin/python3 bench/ui_bench.py [--build build/win64] [--runs 3] [--without-manifest | --second-wine]
"""

import argparse
import json
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
# A command run in the second Wine's root (scripts/second-wine.sh).
IN_SECOND_WINE = ["bash", str(ROOT / "scripts" / "second-wine.sh"), "run"]
from support.layout import GRID_VIEW_Y, LAST_TOP_ROW, RESTING_SPOT
from support.session import Session


def closing_time(program) -> float:
    """Seconds from Alt+F4, typed with the pointer resting on the window,
    until the process has exited."""
    program.input.move(*RESTING_SPOT)
    began = time.monotonic()
    program.input.key_here("alt+F4")
    program.wait_exit(60)
    return time.monotonic() - began


def watched(session, program, top, action, timeout_s=60):
    """Times `action` from just before it until every child of the grid
    view stands where row `top` at the top puts it (the inspector polls)."""
    watch = subprocess.Popen(session.inspector_command("watch-grid", str(top), str(timeout_s * 1000)),
                             env=session.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    ready = json.loads(watch.stdout.readline())
    if ready.get("state") != "ready":
        raise RuntimeError(f"inspector not ready: {ready}")
    watch.stdin.write("go\n")
    watch.stdin.flush()
    action()
    result = json.loads(watch.stdout.readline())
    watch.wait(30)
    if result.get("state") != "done":
        raise RuntimeError(f"the grid did not reach row {top} on top: {result}")
    return result["all_moved_ms"] / 1000.0, result["first_moved_ms"] / 1000.0


def row(name, samples, unit="s", scale=1.0):
    values = [v * scale for v in samples]
    return (name, statistics.median(values), min(values), max(values), len(values), unit)


def window_figures(session, new_program, runs):
    """Start-up, line steps, thumb jumps and closing of one program, `runs`
    times each; new_program(name) gives a fresh, unstarted run of it."""
    table = []
    starts, closes = [], []
    for run in range(runs):
        program = new_program(f"start-{run}")
        began = time.monotonic()
        program.start(wait_ready=False)
        ready = session.inspect("wait-ready", "120000", timeout=150)[0]
        starts.append(time.monotonic() - began)
        if not ready.get("ok"):
            raise RuntimeError(f"start-up did not complete: {ready}")
        program.find_origin()
        if run < runs - 1:
            closes.append(closing_time(program))
    table.append(row("start-up: every window, loop waiting", starts))

    bar = program.input.scroll_bar()
    line, line_first = [], []
    top = 0
    for step in range(runs * 2):
        down = step % 2 == 0
        y = bar.down_arrow_y if down else bar.up_arrow_y
        program.input.move(bar.x, GRID_VIEW_Y + y)
        top += 1 if down else -1
        done, first = watched(session, program, top, lambda: session.xdotool(
            "mousedown", 1, "sleep", "0.03", "mouseup", 1))
        line.append(done)
        line_first.append(first)
    table.append(row("one line step: first child moved", line_first))
    table.append(row("one line step: all 5101 children moved", line))

    jumps = []
    for run in range(runs):
        grab = bar.thumb_top(0) + bar.thumb // 2
        target = grab + bar.travel_offset_for(LAST_TOP_ROW)
        program.input.press(bar.x, GRID_VIEW_Y + grab)
        done, _ = watched(session, program, LAST_TOP_ROW, lambda: session.xdotool(
            "mousemove", *program.input.screen(bar.x, GRID_VIEW_Y + target)))
        jumps.append(done)
        program.input.release()
        program.input.drag_thumb(LAST_TOP_ROW, 0)
        program.wait_top_row(0, timeout=60)
    table.append(row("thumb jump 0 -> 280: all children moved", jumps))

    closes.append(closing_time(program))
    table.append(row("close: Alt+F4 to process exit", closes))
    return table


def encoding_figures(session, encode):
    """encode_frames and clear_grid over the 4800 check boxes, 20 times each."""
    result = subprocess.run(session.launch_command(encode) + ["20"], env=session.env,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    figures = json.loads(result.stdout.strip().splitlines()[-1])
    if not (figures["encoding_right"] and figures["clear_right"]):
        print("encode_bench: the grid read back wrong", file=sys.stderr)
    enc, clr = figures["encode_ms"], figures["clear_ms"]
    return [("encode_frames, 4800 boxes (BM_GETCHECK)", enc["median"], enc["min"], enc["max"], figures["runs"], "ms"),
            ("clear_grid, 4800 boxes (BM_SETCHECK)", clr["median"], clr["min"], clr["max"], figures["runs"], "ms")]


def second_wine_figures(build, work, turn):
    """One window figure set of the same build under the second Wine, by
    this script run in its root with a session of its own there."""
    out = work / f"second-wine-{turn}"
    command = IN_SECOND_WINE + ["env", f"PYTHONPATH={ROOT / 'tests'}", "/usr/bin/python3", str(Path(__file__).resolve()),
                                "--build", str(build), "--runs", "1", "--work", str(out), "--window-only"]
    subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True, timeout=1800)
    return [(r["figure"], r["median"], r["min"], r["max"], r["n"], r["unit"])
            for r in json.loads((out / "ui_bench.json").read_text())]


def wine_version(command):
    """What `wine --version` says, run through `command` (none: this Wine)."""
    return subprocess.run(command + ["wine", "--version"], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=120).stdout.strip()


def records(rows):
    """A table's rows as the JSON report gives them."""
    return [dict(figure=r[0], median=r[1], min=r[2], max=r[3], n=r[4], unit=r[5]) for r in rows]


def print_table(title, table):
    width = max(len(r[0]) for r in table)
    print(f"\n{title}")
    print(f"{'figure':<{width}}  {'median':>9}  {'min':>9}  {'max':>9}   n")
    for name, median, low, high, n, unit in table:
        print(f"{name:<{width}}  {median:>7.3f} {unit:<2}{low:>7.3f} {unit:<2}{high:>7.3f} {unit:<2} {n:>2}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "win64")
    parser.add_argument("--runs", type=int, default=3, help="repetitions of each figure")
    parser.add_argument("--work", type=Path, default=None, help="run folders (default <build>/bench/ui)")
    parser.add_argument("--display", help="an X display to use instead of a virtual one")
    parser.add_argument("--without-manifest", action="store_true",
                        help="also time the build's twin of the program without its manifest, in the same session, "
                             "the two taking turns figure set by figure set")
    parser.add_argument("--second-wine", action="store_true",
                        help="also time the same program under the second Wine (scripts/second-wine.sh), "
                             "the two Wines taking turns figure set by figure set")
    parser.add_argument("--window-only", action="store_true", help="the window's figures, not the encoding's")
    args = parser.parse_args()
    if args.without_manifest and args.second_wine:
        parser.error("--without-manifest and --second-wine take turns with this program; give one of them")
    build = args.build.resolve()
    work = (args.work or build / "bench" / "ui").resolve()
    exe, dll = build / "TAVRINEK.exe", build / "sim" / "FTD2XX.dll"
    inspector, encode = build / "tests" / "ui" / "ui_inspector.exe", build / "bench" / "encode_bench.exe"
    twin = build / "bench" / "without-manifest" / "TAVRINEK.exe"

    tables = {"with": [], "without": [], "second wine": []}
    with Session(work, exe, dll, inspector, args.display, verbose=False) as session:
        def without_manifest(name):
            # A folder of its own with the twin and the driver, run as it stands.
            folder = work / f"without-manifest-{name}"
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir(parents=True)
            shutil.copy(twin, folder / "TAVRINEK.exe")
            shutil.copy(dll, folder / "FTD2XX.dll")
            return session.program(name, folder=folder)

        # One figure set per turn, so that a change in the machine's load
        # falls on both programs alike.
        in_turns = args.without_manifest or args.second_wine
        for turn in range(args.runs if in_turns else 1):
            runs = 1 if in_turns else args.runs
            tables["with"].append(window_figures(session, session.program, runs))
            if args.without_manifest:
                tables["without"].append(window_figures(session, without_manifest, runs))
            if args.second_wine:
                tables["second wine"].append(second_wine_figures(build, work, turn))

        encoding = [] if args.window_only else encoding_figures(session, encode)

    def merged(turns):
        """The turns' samples of each figure as one row."""
        if len(turns) == 1:
            return turns[0]
        rows = []
        for index, first in enumerate(turns[0]):
            medians = [turn[index][1] for turn in turns]
            rows.append(row(first[0], medians, first[5]))
        return rows

    table = merged(tables["with"]) + encoding
    print_table(f"TAVRINEK under {wine_version([])} ({Path(exe).name}), display {session.display}", table)
    report = records(table)
    if args.without_manifest:
        without = merged(tables["without"])
        print_table("the same program without its manifest", without)
        print("\nwith / without the manifest, medians:")
        for mine, theirs in zip(table, without):
            print(f"  {mine[0]:<40} {mine[1] / theirs[1]:6.2f}")
        report = {"with manifest": report, "without manifest": records(without)}
    if args.second_wine:
        second = merged(tables["second wine"])
        print_table(f"the same program under the second Wine, {wine_version(IN_SECOND_WINE)}", second)
        print("\nsecond Wine / this one, medians:")
        for mine, theirs in zip(table, second):
            print(f"  {mine[0]:<40} {theirs[1] / mine[1]:6.2f}")
        report = {"this wine": report, "second wine": records(second)}
    (work / "ui_bench.json").write_text(json.dumps(report, indent=1))
    print(f"\nfigures also in {work / 'ui_bench.json'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
