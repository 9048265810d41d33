#!/usr/bin/env python3
"""The soak: one run of the program worked for a long while with real
input, as a busy user would: ticks, Sends of a row or a few, live-button
presses, Resets and now and then a scroll step, in an order drawn from a
seed, given in chains of up to a dozen inputs at once (so that input made
during a playback waits behind it).

Every chain is checked as it ends: each Send plays exactly the cells the
test has ticked, a press writes its button's byte and its release the idle
pair, a Reset the idle pair and the two resets; and the invariant holds for
every action of it and the calls between. The first fault ends the soak and
is reported with the seed and the step that reproduce it. What the process
holds (handles, windows, GDI and USER objects, working set, and on the Unix
side open files and resident memory) is read at the start, along the way
and at the end, and must not grow beyond a generous bound.

The test command runs short soaks side by side, one CTest test each:
robust.soak.seed<S> runs `--case seed<S>`, PART_ACTIONS actions from seed S
(PART_SEEDS; --cases lists them for CMake). scripts/soak.sh runs one as
long as asked:

    test_soak.py <the robustness tests' options> [--actions N] [--seed S]
    test_soak.py <the robustness tests' options> --case seed<S>
"""

import hashlib
import json
import random
import sys
import time

import robust_session as rs
from poke import Poke
from robust_session import Driven, RobustTest, unix_pid, unix_resources
from support import invariant
from support.driver_model import write_steps
from support.layout import LAST_TOP_ROW, RESET, SEND
from support.session import Session
from support.waiting import HarnessError
from support.win32 import NORMAL_PRIORITY_CLASS
from support.window_model import Window, difference

# The test command's soak: about as many of each action as a busy hour, in
# parts that run side by side, so that none of them is the longest test.
PART_ACTIONS = 1750
PART_SEEDS = (1, 2, 3)
PART_CASES = [f"seed{seed}" for seed in PART_SEEDS]  # as --case takes them
# How often each action is drawn.
WEIGHTS = {"live": 4000, "tick": 450, "send": 400, "reset": 300, "scroll": 14}
LONGEST_CHAIN = 12
TICK_ROWS = 4  # ticks go to rows 0 to 3 only, so that a Send plays four frames at most
THUMB_TARGETS = (140, LAST_TOP_ROW)  # where a drag of the thumb takes the grid
READINGS_EVERY = 1000
PROGRESS_EVERY = 500
# How long the start-up, a scroll step or a chain may take before the soak
# calls the program hung: a guard against a hang, not a speed limit. On a
# machine busy many times over (four soaks and four busy loops on two
# processors) each has taken over 100 s, every call the program then made
# being right; a limit of 30 s failed such soaks that had no fault.
HANG_S = 300
# Generous bounds on growth from the first reading to the last.
MAX_MORE_HANDLES = 50
MAX_MORE_WINDOWS = 5
MAX_MORE_WORKING_SET = 32 << 20


def options(parser):
    parser.add_argument("--actions", type=int, default=PART_ACTIONS, help=f"actions to give (default {PART_ACTIONS})")
    parser.add_argument("--seed", type=int, default=PART_SEEDS[0],
                        help=f"seed of their order (default {PART_SEEDS[0]})")
    parser.add_argument("--case", choices=PART_CASES, help=f"one of the test command's soaks: {PART_ACTIONS} actions "
                        "from the seed it names")



def plan(actions: int, seed: int) -> list[list[tuple]]:
    """The soak's chains of actions, drawn from the seed: ("tick", row,
    column), ("send",), ("live", column), ("reset",), ("scroll", how, from,
    to). A scroll step is a chain of its own. No action clicks where the one
    before it did, which would make a double click of the two. Where the
    grid stands, and so which rows can be ticked, is the window model's."""
    rng = random.Random(seed)
    kinds, weights = list(WEIGHTS), list(WEIGHTS.values())
    window = Window()
    chains, chain, last_target, drawn = [], [], None, 0
    while drawn < actions:
        if not chain:
            length = rng.randint(1, LONGEST_CHAIN)
        kind = rng.choices(kinds, weights)[0]
        rows = [row for row in window.visible_rows() if row < TICK_ROWS]
        if kind == "scroll":
            # Away from the top and back the same way: a line, a page or the thumb.
            start = window.top
            if start == 0:
                how = rng.choice(("line", "page", "thumb"))
                # Drawn whatever the gesture, so that a seed keeps the plan it gave.
                target = rng.choice(THUMB_TARGETS)
                window.scroll(how, down=True, target=target)
            else:
                window.scroll(how, down=False, target=0)
            if chain:
                chains.append(chain)
            chains.append([("scroll", how, start, window.top)])
            chain, last_target = [], None
            drawn += 1
            continue
        if kind == "tick":
            if not rows:
                continue
            step = ("tick", rng.choice(rows), rng.randrange(16))
        elif kind == "live":
            step = ("live", rng.randrange(16))
        else:
            step = (kind,)
        if step == last_target:
            continue
        if kind == "tick":
            window.tick(*step[1:])
        elif kind == "reset":
            window.reset()
        chain.append(step)
        last_target = step
        drawn += 1
        if len(chain) == length:
            chains.append(chain)
            chain = []
    if chain:
        chains.append(chain)
    return chains


def plan_digest(actions: int, seed: int) -> str:
    """What FIGURES.md records of the plan its soaks ran: the start of the
    SHA-256 of the plan's chains as JSON. figures.py --check holds it to
    the plan as the code now draws it."""
    return hashlib.sha256(json.dumps(plan(actions, seed)).encode()).hexdigest()[:16]


def reading(poke: Poke, pid: int) -> dict:
    found = poke.ask("resources")
    found.update(unix_resources(pid))
    return {key: found[key] for key in ("handles_listed", "windows", "gdi", "user", "handles", "working_set",
                                        "unix_fds", "vm_rss_kb", "priority") if key in found}


def scroll(driven: Driven, window: Window, how: str, start: int, to: int):
    """One scroll step of the plan, given from where the window model has
    the grid; the model then says where the grid must stand. (The grid is
    not looked at before: that would cost an inspector run a step, and a
    fault's report says where it stands, window_now.)"""
    program = driven.program
    if window.top != start:
        raise HarnessError(f"the plan scrolls from row {start}, the window model has row {window.top} on top")
    down = to > start
    if how == "line":
        program.input.click_arrow(down=down)
    elif how == "page":
        program.input.click_track(below_thumb=down, top=start)
    else:
        program.input.drag_thumb(start, to)
    window.scroll(how, down=down, target=to)
    program.wait_top_row(window.top, timeout=HANG_S)


def window_now(program, window: Window, since: str) -> str:
    """After a fault: how the window differs from the model, if it does, in
    rows (a grid that stands elsewhere puts every later click elsewhere),
    with `since` when it stands elsewhere."""
    try:
        shown = program.shown()
    except HarnessError as error:
        return f"; the window: {error}"
    if shown == window:
        return ""
    return f"; the window now: {difference(shown, window)}" + (f"; {since}" if shown.top != window.top else "")


def moved_since(last_seen: int, movers: list[str]) -> str:
    """The Sends and Resets since the grid was last seen where the model has
    it: among them, the one that moved it."""
    shown = ", ".join(movers[-6:]) or "none"
    more = f" (the last 6 of {len(movers)})" if len(movers) > 6 else ""
    return f"since the grid was last seen where the model has it, at step {last_seen}: {shown}{more}"


def check_since(driven: Driven, first: int) -> list[str]:
    """The invariant over driven.actions[first:] and the calls from the end of
    the action before them: the lines are idle there, as the check before
    found them, so the trace before need not be read again."""
    base = driven.actions[first - 1].end if first > 0 else 0
    actions = [invariant.Action(a.name, a.kind, a.start - base, a.end - base) for a in driven.actions[first:]]
    return invariant.check(driven.calls()[base:], actions).problems


class Soak(RobustTest):
    def test_soak(self):
        args = self.args
        if args.case is not None:
            args.actions, args.seed = PART_ACTIONS, PART_SEEDS[PART_CASES.index(args.case)]
        chains = plan(args.actions, args.seed)
        counts = {"sends": 0, "resets": 0, "live_presses": 0, "ticks": 0, "scroll_steps": 0}
        readings, violation = [], None
        print(f"soak: {args.actions} actions drawn from seed {args.seed} (scripts/soak.sh --actions {args.actions} "
              f"--seed {args.seed} gives the same)", flush=True)
        with Session(args.work, args.exe, args.dll, args.inspector, args.display) as session:
            poke = Poke(session, args.poke)
            program = session.program("soak").start(timeout=HANG_S)
            driven = Driven(program)
            driven.start_up(timeout=HANG_S)
            self.assertEqual(check_since(driven, 0), [], "the invariant after the start-up")
            pid = unix_pid(program)
            readings.append(dict(reading(poke, pid), actions=0))
            self.figures.update(seed=args.seed, actions_asked=args.actions,
                                plan_digest=plan_digest(args.actions, args.seed))
            began = time.monotonic()
            window = Window()  # where the grid stands and what is ticked, as the program must show it
            step, failing, scrolling = 0, 0, 0.0
            last_seen, movers = 0, []  # where the grid was last seen where the model has it, and what came since
            with self.case(f"{args.actions} actions from seed {args.seed}, each chain checked as it ends"):
                for chain in chains:
                    first_action = len(driven.actions)
                    failing = step  # the step a fault is put down to: its own, or the chain's first
                    try:
                        if chain[0][0] == "scroll":
                            _, how, start, to = chain[0]
                            scroll_began = time.monotonic()
                            driven.act(f"step {step}: scroll from row {start} to row {to}", "nothing",
                                       lambda: scroll(driven, window, how, start, to))
                            last_seen, movers = step, []
                            scrolling += time.monotonic() - scroll_began
                            counts["scroll_steps"] += 1
                        else:
                            steps, inputs, expected = [], [], []  # expected: each action's calls
                            for number, action in enumerate(chain, start=step):
                                if action[0] == "tick":
                                    _, row, column = action
                                    steps.append((f"step {number}: tick row {row}, column {column}", "nothing"))
                                    inputs.append(driven.click_args(*program.input.cell_centre(row, column,
                                                                                                window.top)))
                                    expected.append(window.tick(row, column))
                                    counts["ticks"] += 1
                                elif action[0] == "send":
                                    movers.append(f"Send at step {number}")
                                    steps.append((f"step {number}: Send", "playback"))
                                    inputs.append(driven.click_args(*SEND))
                                    expected.append(window.send())
                                    counts["sends"] += 1
                                elif action[0] == "live":
                                    steps.append((f"step {number}: live button {action[1]}", "release"))
                                    inputs.append(driven.live_args(action[1]))
                                    expected.append(window.live(action[1]))
                                    counts["live_presses"] += 1
                                else:
                                    movers.append(f"Reset at step {number}")
                                    steps.append((f"step {number}: Reset", "reset"))
                                    inputs.append(driven.click_args(*RESET))
                                    expected.append(window.reset())
                                    counts["resets"] += 1
                            actions = driven.steps(steps, lambda: driven.chain(*inputs), timeout=HANG_S)
                            # The actions lie back to back, so this compares every call of the chain.
                            for number, (action, calls) in enumerate(zip(actions, expected), start=step):
                                failing = number
                                self.assertSteps(write_steps(driven.calls()[action.start:action.end]), calls,
                                                 action.name)
                            failing = step
                        problems = check_since(driven, first_action)
                        if problems:
                            raise AssertionError("; ".join(problems[:5]))
                    except (AssertionError, HarnessError) as error:
                        problem = f"{error}{window_now(program, window, moved_since(last_seen, movers))}"
                        violation = {"seed": args.seed, "step": failing, "chain": f"steps {step} to "
                                     f"{step + len(chain) - 1}", "problem": problem}
                        print(f"soak: a fault at step {failing} (seed {args.seed}): {problem}", flush=True)
                        break
                    before, step = step, step + len(chain)
                    if step // READINGS_EVERY > before // READINGS_EVERY:
                        readings.append(dict(reading(poke, pid), actions=step))
                    if step // PROGRESS_EVERY > before // PROGRESS_EVERY:
                        last = readings[-1]
                        print(f"soak: {step}/{args.actions} actions in {time.monotonic() - began:.0f} s; handles "
                              f"{last['handles_listed']}, working set {last['working_set'] / (1 << 20):.1f} MiB "
                              f"(after {last['actions']})", flush=True)
                seconds = time.monotonic() - began
                if readings[-1]["actions"] != step:
                    readings.append(dict(reading(poke, pid), actions=step))
                self.figures.update(counts, actions=step, seconds=round(seconds, 1),
                                    scrolling_seconds=round(scrolling, 1), readings=readings, violation=violation)
                self.assertIsNone(violation, f"the soak's first fault: seed {args.seed}, step {failing}; "
                                             f"scripts/soak.sh --actions {args.actions} --seed {args.seed} repeats it")

            with self.case("the window at the end, as the soak's model has it"):
                if violation is not None:
                    self.skipTest("after the soak's fault")
                # A chain's last ticks may still wait in the queue: waited for.
                self.assertWindow(program, window, f"after {step} actions", timeout=60)

            with self.case("no growth beyond noise"):
                first, last = readings[0], readings[-1]
                self.assertLessEqual(last["handles_listed"], first["handles_listed"] + MAX_MORE_HANDLES,
                                     f"handles {first['handles_listed']} -> {last['handles_listed']}")
                self.assertLessEqual(last["windows"], first["windows"] + MAX_MORE_WINDOWS,
                                     f"windows {first['windows']} -> {last['windows']}")
                self.assertLessEqual(last["working_set"], first["working_set"] + MAX_MORE_WORKING_SET,
                                     f"working set {first['working_set']} -> {last['working_set']}")
                # Every playback raises the process's priority; between actions it
                # must always be back to normal.
                self.assertEqual({r["priority"] for r in readings}, {NORMAL_PRIORITY_CLASS}, "priority classes read")

            with self.case("closing after the soak"):
                codes = []
                driven.act("closing", "close", lambda: codes.append(program.close(timeout=HANG_S)),
                           timeout=HANG_S)
                self.assertEqual(codes, [0], "exit code")
            with self.case("the invariant after every action, over the whole trace"):
                driven.check(self, "invariant")
            self.figures.update(actions_checked=driven.report.actions)
            self.figures.update(driver_calls=len(driven.calls()))
            poke.close()
            first, last = readings[0], readings[-1]
            print(f"soak: {step} actions ({counts['sends']} Sends, {counts['live_presses']} live presses, "
                  f"{counts['resets']} Resets, {counts['ticks']} ticks, {counts['scroll_steps']} scroll steps) "
                  f"from seed {args.seed} in {seconds:.0f} s; "
                  f"{'no fault' if violation is None else 'first fault at step ' + str(violation['step'])}; "
                  f"handles {first['handles_listed']} -> {last['handles_listed']}, working set "
                  f"{first['working_set'] / (1 << 20):.1f} -> {last['working_set'] / (1 << 20):.1f} MiB", flush=True)


if __name__ == "__main__":
    if sys.argv[1:] == ["--cases"]:
        print(";".join(PART_CASES))  # for CMake, which registers a test for each
        sys.exit(0)
    sys.exit(rs.main(Soak, "soak", __doc__, options))
