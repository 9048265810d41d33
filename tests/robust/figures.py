#!/usr/bin/env python3
"""Gathers the figures that the robustness tests leave in their run folders
(runs/<test>/figures.json) into one Markdown page and prints it.

    figures.py --runs <build>/tests/robust/runs [--out FIGURES.md] [--long-soak build/soak/figures.json]
    figures.py --check tests/robust/FIGURES.md
    figures.py --long-soak-plan

Without --out the page goes to runs/FIGURES.md. The page holds only what
the tests' plans and the program's runs decide: actions, driver calls,
faults survived, what was left on the lines, what went wrong; nothing a
machine's speed or load changes (durations are the test command's report,
scripts/test_times.py, and bench/README.md's), so that a run on any machine
that passes makes the same page. `bash scripts/soak.sh --figures` remakes
the kept one, tests/robust/FIGURES.md.

A test that did not run shows as missing; under "Made from" the page says
which plan each soak ran (its actions, seed and the plan's digest). --check
holds those lines to the soak's plan as the code now draws it, and to the
test command's own soaks, and prints one line saying whether the page still
matches: a report, which never fails. --long-soak-plan prints the actions
and seed of the long soak that the kept page shows, for scripts/soak.sh.
"""

import argparse
import json
import re
import sys
from pathlib import Path

import test_playback_interrupts
import test_single_instance
import test_soak

# Each robustness test file, and the run folders (runs/<folder>, the CTest
# name after "robust.") of the tests that run it.
TESTS = {
    "soak": [f"soak.{case}" for case in test_soak.PART_CASES],
    "faults": ["faults"],
    "bad_input": ["bad_input"],
    "playback_interrupts": ["playback_interrupts"],
    "single_instance": [f"single_instance.{storm.name}" for storm in test_single_instance.ROUNDS],
}
# The long soak the kept page shows: scripts/soak.sh --figures runs it.
PAGE_LONG_SOAK = {"actions": 50000, "seed": 623794}

KILLED_TEXT = """\
## A run killed in the middle of a playback

In bit-bang mode each chip's lines hold the last byte written to it until
the next write reaches it. A program killed mid-playback (a crash, the
task manager) makes no further write: the lines stay at the row that was
on them, so the buttons of that row stay pressed on the controllers, for
as long as nothing else writes to the chips. The simulated driver shows
it: the trace ends on that row's bytes with no idle pair and no reset
after them, and the VCD's lines stay low.

Starting the program again puts both controllers back to all released
before anything else: the main window's creation opens each chip and
writes 0xFF to it in the call right after its bit mode, before any control
exists and before any input is taken. The killed run's single-instance
mutex goes with its process, so the new start is not refused.
(`robust.playback_interrupts` kills a run six rows into a 300-row playback
and checks both.)
"""


def load(runs: Path) -> dict:
    """{file: {folder: figures}} of the tests that left their figures."""
    found = {}
    for name, folders in TESTS.items():
        for folder in folders:
            path = runs / folder / "figures.json"
            if path.exists():
                found.setdefault(name, {})[folder] = json.loads(path.read_text())
    return found


READINGS_NOTE = ("Handles are the process list's count (Wine's GetProcessHandleCount answers 0 for another "
                 "process). GetGuiResources reads 0 for GDI and USER objects under Wine, which does not count them; "
                 "the windows column (every window the process owns, counted from outside) stands in for the USER "
                 "objects. The working set, which the soak holds within "
                 f"{test_soak.MAX_MORE_WORKING_SET >> 20} MiB of its first reading, is not shown: it moves from run "
                 "to run.")


def fault_text(soak: dict) -> str:
    violation = soak.get("violation")
    if not violation:
        return "no fault"
    return f"first fault at step {violation['step']} (seed {violation['seed']}): {violation['problem']}"


def counted(soak: dict) -> str:
    return (f"{soak['sends']} Sends, {soak['live_presses']} live-button presses, {soak['resets']} Resets, "
            f"{soak['ticks']} ticks and {soak['scroll_steps']} scroll steps; {soak.get('actions_checked', '-')} "
            f"actions checked over {soak.get('driver_calls', '-')} driver calls")


def soaks_lines(parts: dict) -> list[str]:
    """The test command's soaks, one row each."""
    out = ["## Soak", "",
           f"The test command's soaks: {len(parts)} runs of the program side by side, each of "
           f"{test_soak.PART_ACTIONS} actions drawn from a seed of its own, the window model and the invariant "
           "checked after each action.", "",
           "| test | seed | actions | Sends | live-button presses | Resets | ticks | scroll steps | actions checked "
           "| driver calls | handles, first and last reading | windows, first and last reading | fault |",
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for folder, soak in parts.items():
        readings = soak["readings"]
        first, last = (readings[0], readings[-1]) if readings else ({}, {})
        out.append(f"| robust.{folder} | {soak['seed']} | {soak['actions']} | {soak['sends']} | "
                   f"{soak['live_presses']} | {soak['resets']} | {soak['ticks']} | {soak['scroll_steps']} | "
                   f"{soak.get('actions_checked', '-')} | {soak.get('driver_calls', '-')} | "
                   f"{first.get('handles_listed', '-')}, {last.get('handles_listed', '-')} | "
                   f"{first.get('windows', '-')}, {last.get('windows', '-')} | {fault_text(soak)} |")
    return out + ["", READINGS_NOTE, ""]


def long_soak_lines(soak: dict) -> list[str]:
    out = ["## Long soak", "",
           f"`scripts/soak.sh`: one run of the program, {soak['actions']} actions drawn from seed {soak['seed']}: "
           f"{counted(soak)}. {fault_text(soak).capitalize()}.", "",
           "| after action | handles | windows | GDI objects | USER objects | Unix files open |",
           "|---|---|---|---|---|---|"]
    readings = soak["readings"]
    # Thinned to about ten rows, the last one kept.
    step = max(1, len(readings) // 10)
    thinned = readings[::step] + ([readings[-1]] if readings and (len(readings) - 1) % step else [])
    for r in thinned:
        out.append(f"| {r['actions']} | {r['handles_listed']} | {r['windows']} | {r['gdi']} | {r['user']} | "
                   f"{r.get('unix_fds', '-')} |")
    if not readings:
        return out + ["", "No reading was taken: the run failed before its first.", ""]
    return out + ["", READINGS_NOTE, ""]


# A soak's line under "Made from", as the page writes it and --check reads it:
# the test command's soaks by their CTest names, the long soak by its command.
MADE_FROM = re.compile(r"^- (?P<who>.+): (?P<actions>\d+) actions from seed (?P<seed>\d+), plan (?P<digest>[0-9a-f]+)$")
TEST_COMMANDS_SOAK = "robust.soak."
LONG_SOAK = "scripts/soak.sh"
REMAKE = "bash scripts/soak.sh --figures"


def made_from(parts: dict, long_soak: dict | None) -> list[str]:
    soaks = [(f"robust.{folder}", figures) for folder, figures in parts.items()]
    soaks += [(LONG_SOAK, long_soak)] if long_soak else []
    lines = [f"- {who}: {figures['actions_asked']} actions from seed {figures['seed']}, plan "
             f"{figures.get('plan_digest', 'unrecorded')}" for who, figures in soaks]
    if not lines:
        return []
    return ["## Made from", "",
            "The plans the soaks ran (`tests/robust/figures.py --check` holds them to the plan the code now "
            "draws):", "", *lines, ""]


def check(path: Path) -> str:
    """One line: does the page still match the soak's plan as drawn now,
    and the test command's soaks as they now run?"""
    found = [m.groupdict() for m in map(MADE_FROM.match, path.read_text().splitlines()) if m]
    if not found:
        return f"{path.name} is stale: it records no plan its soaks ran; remake it ({REMAKE})"
    problems = []
    for line in found:
        actions, seed = int(line["actions"]), int(line["seed"])
        now = test_soak.plan_digest(actions, seed)
        if now != line["digest"]:
            problems.append(f"{line['who']}'s plan for {actions} actions from seed {seed} is now {now}, "
                            f"the page's {line['digest']}")
    runs_now = [(f"robust.soak.{case}", test_soak.PART_ACTIONS, seed)
                for case, seed in zip(test_soak.PART_CASES, test_soak.PART_SEEDS)]
    on_page = [(line["who"], int(line["actions"]), int(line["seed"])) for line in found
               if line["who"].startswith(TEST_COMMANDS_SOAK)]
    if on_page != runs_now:
        def told(soaks):
            return ", ".join(f"{who} {actions} actions from seed {seed}" for who, actions, seed in soaks) or "none"
        problems.append(f"the test command's soaks are now {told(runs_now)}; the page's {told(on_page)}")
    if problems:
        return f"{path.name} is stale: " + "; ".join(problems) + f". Remake it: {REMAKE}"
    return f"{path.name} matches the soak's plan ({', '.join(line['digest'] for line in found)})"


def page(found: dict, long_soak: dict | None = None) -> str:
    out = ["# Robustness figures", "",
           "Written by `tests/robust/figures.py` from a run of the `robust.*` tests "
           "(`ctest --preset win64 -R '^robust\\.'`)" + (" and of `scripts/soak.sh`" if long_soak else "")
           + ", under Wine against the simulated driver. It holds what the plans and the runs decide, the "
           f"same on any machine; `{REMAKE}` remakes it.", ""]
    parts = found.get("soak", {})
    out += made_from(parts, long_soak)
    missing = [f"robust.{folder}" for name, folders in TESTS.items() for folder in folders
               if folder not in found.get(name, {})]
    if missing:
        out += [f"Not in this run: {', '.join(missing)}.", ""]

    faults = next(iter(found.get("faults", {}).values()), None)
    bad = next(iter(found.get("bad_input", {}).values()), None)
    interrupts = next(iter(found.get("playback_interrupts", {}).values()), None)
    storms = found.get("single_instance", {})
    survived = sum(f.get("actions_checked", f.get("actions_survived", 0)) for f in [*parts.values(), faults, bad] if f)
    out += ["## In short", "", "| figure | value |", "|---|---|",
            f"| actions survived, the invariant checked after each | {survived} |"]
    if faults:
        out.append(f"| driver faults injected | {faults['faults_injected']} |")
    if bad:
        out.append(f"| bad or unexpected input cases tried | {bad['total_input_cases']} |")
    ends = {(soak["readings"][0]["handles_listed"], soak["readings"][-1]["handles_listed"])
            for soak in parts.values() if soak["readings"]}
    if ends:
        told = " and ".join(map(str, next(iter(ends)))) if len(ends) == 1 else \
            "; ".join(f"{first} and {last}" for first, last in sorted(ends))
        out.append(f"| handles at each soak's first and last reading | {told} |")
    out.append("")

    if parts:
        out += soaks_lines(parts)
    if long_soak:
        out += long_soak_lines(long_soak)

    if faults:
        out += ["## Driver faults", "", "| fault | actions survived | what it showed |", "|---|---|---|"]
        for run in faults["runs"]:
            shown = []
            if run.get("lost"):
                shown += [f"{d}: {text}" for d, text in sorted(run["lost"].items())]
            if "periods_us" in run:
                periods = run["periods_us"]
                # Only whether the frames kept their period: how long they took is the machine's.
                shown.append(f"{len(periods) + 1} rows out in order, "
                             + ("no frame period under 16667 us" if min(periods) >= 16667 else
                                f"a frame period of {min(periods)} us, under 16667"))
            if "failed_writes" in run:
                shown.append(f"{run['failed_writes']} writes failed, every one still made")
            if "unopened_writes" in run:
                shown.append(f"{run['unopened_writes']} writes to the unopened handle, status 1")
            if run.get("calls") == 0:
                shown.append("no driver call at all")
            if "calls_after_closing" in run:
                shown.append(f"{run['calls_after_closing']} driver calls after the chips were closed, exit code "
                             f"{run['exit_code']}")
            out.append(f"| {run['fault']} | {run.get('actions', '-')} | {'; '.join(shown) or '-'} |")
        out.append("")

    if bad:
        out += ["## Bad and unexpected input", "", "| input | cases |", "|---|---|"]
        out += [f"| {what} | {count} |" for what, count in bad["input_cases_tried"].items()]
        out += ["", f"{bad['actions_checked']} actions and silent inputs checked by the invariant.", ""]

    if interrupts and "queued_actions" in interrupts and "lines_after_next_start" in interrupts:
        out += ["## Input queued behind a playback; a run killed in one", "",
                f"- {interrupts['queued_actions']} actions given during a 60-row playback, each taken after it, "
                "in order.",
                f"- Killed once {test_playback_interrupts.KILL_AFTER_ROWS} rows were out: lines left at "
                f"{', '.join(f'{d} {v}' for d, v in sorted(interrupts['lines_left_at'].items()))}; after the next "
                f"start {', '.join(f'{d} {v}' for d, v in sorted(interrupts['lines_after_next_start'].items()))}.",
                ""]

    if storms:
        rounds = {storm.name: storm for storm in test_single_instance.ROUNDS}
        out += ["## Single instance", "", "| storm | starts | ended with exit code 0 without a window | "
                "most main windows seen at once |", "|---|---|---|---|"]
        for folder, storm in storms.items():
            what = rounds[folder.split(".", 1)[1]].what
            out.append(f"| {what} | {storm['starts']} | {storm['refused_with_0']} | {storm['most_main_windows']} |")
        out.append("")

    failing = [(folder, failure) for name in TESTS for folder, figures in found.get(name, {}).items()
               for failure in figures.get("failures", [])]
    out += ["## Failures in this run", ""]
    out += [f"- robust.{folder}: {failure}" for folder, failure in failing] or ["None."]
    out += ["", KILLED_TEXT.rstrip("\n")]
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=Path)
    parser.add_argument("--out", type=Path)
    parser.add_argument("--long-soak", type=Path, help="figures.json of a run of scripts/soak.sh, if one is to show")
    parser.add_argument("--check", type=Path, help="a page to hold to the soak's plan as the code now draws it")
    parser.add_argument("--long-soak-plan", action="store_true", help="the kept page's long soak: actions, seed")
    args = parser.parse_args()
    if args.long_soak_plan:
        print(PAGE_LONG_SOAK["actions"], PAGE_LONG_SOAK["seed"])
        return 0
    if args.check:
        print(check(args.check))
        return 0
    if args.runs is None:
        parser.error("--runs or --check is needed")
    long_soak = json.loads(args.long_soak.read_text()) if args.long_soak and args.long_soak.exists() else None
    text = page(load(args.runs), long_soak)
    out = args.out or args.runs / "FIGURES.md"
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(text)
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
