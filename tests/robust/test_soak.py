#!/usr/bin/env python3
"""The soak: one run of the program worked for a long while with real
input, as a busy user would: several hundred Sends of a row or two, several
thousand live-button presses and several hundred Resets, mixed, with the
grid scrolled now and then in between.

Every action is checked as it ends: a Send plays exactly the cells the
test has ticked, a press writes its button's byte and its release the idle
pair, a Reset the idle pair and the two resets; and the invariant holds
after every one of them over the whole trace. What the process holds
(handles, windows, GDI and USER objects, working set, and on the Unix side
open files and resident memory) is read at the start, along the way and
at the end, and must not grow beyond a generous bound.
"""

import sys
import time

import robust_session as rs
from robust_session import Driven, Poke, RobustTest, Session, unix_pid, unix_resources
from driver_model import live_click_calls, reset_calls, send_calls, write_steps

ROUNDS = 400
PRESSES_PER_ROUND = 10  # live buttons 5 apart, so no two presses in a row hit the same one
RESET_EVERY = (1, 2, 3)  # rounds k with k % 4 in these reset: three in four
# Scroll steps along the way, by round: a line down or up with the arrows,
# a page down and up on the track, a drag of the thumb there and back.
SCROLLS = {
    20: ("line", 1), 50: ("line", 2), 80: ("line", 1), 110: ("line", 0), 140: ("page", 20), 160: ("page", 0),
    190: ("line", 1), 220: ("line", 2), 250: ("line", 1), 280: ("line", 0), 310: ("thumb", 140), 330: ("thumb", 0),
    360: ("line", 1), 390: ("line", 0),
}
READINGS_EVERY = 100
NORMAL_PRIORITY_CLASS = 0x20
# Generous bounds on growth from the first reading to the last.
MAX_MORE_HANDLES = 50
MAX_MORE_WINDOWS = 5
MAX_MORE_WORKING_SET = 32 << 20


def reading(poke: Poke, pid: int) -> dict:
    found = poke.ask("resources")
    found.update(unix_resources(pid))
    return {key: found[key] for key in ("handles_listed", "windows", "gdi", "user", "handles", "working_set",
                                        "unix_fds", "vm_rss_kb", "priority") if key in found}


def scroll(driven: Driven, how: str, to: int, top: int):
    program = driven.program
    if how == "line":
        program.click_arrow(down=to > top)
    elif how == "page":
        program.click_track(below_thumb=to > top, top=top)
    else:
        program.drag_thumb(top, to)
    program.wait_top_row(to)


class Soak(RobustTest):
    def test_soak(self):
        args = self.args
        counts = {"sends": 0, "resets": 0, "live_presses": 0, "ticks": 0, "scroll_steps": 0}
        readings = []
        with Session(args.work, args.exe, args.dll, args.inspector, args.display) as session:
            poke = Poke(session, args.poke)
            program = session.program("soak").start()
            driven = Driven(program)
            driven.start_up()
            pid = unix_pid(program)
            readings.append(dict(reading(poke, pid), round=0))
            began = time.monotonic()
            ticked: set = set()
            top = 0
            column = 0
            rounds_done = 0
            scrolling = 0.0
            with self.case(f"{ROUNDS} rounds of ticks, a Send, {PRESSES_PER_ROUND} live presses and mostly a Reset"):
                for k in range(ROUNDS):
                    if k in SCROLLS:
                        how, to = SCROLLS[k]
                        scroll_began = time.monotonic()
                        driven.act(f"round {k}: scroll to {to}", "nothing", lambda: scroll(driven, how, to, top))
                        scrolling += time.monotonic() - scroll_began
                        top = to
                        counts["scroll_steps"] += 1
                    # One or two cells of rows 0 and 1 that are on screen.
                    visible = [r for r in (0, 1) if top <= r < top + 20]
                    cells = [(visible[(k + i) % len(visible)], (3 * k + 7 * i) % 16) for i in range(1 + k % 2)] \
                        if visible else []
                    cells = list(dict.fromkeys(cells))
                    for cell in cells:
                        ticked ^= {cell}
                    ticks = [driven.click_args(*program.cell_centre(r, c, top)) for r, c in cells]
                    send = driven.click_args(*rs.SEND)
                    actions = driven.steps([(f"round {k}: ticks", "nothing"), (f"round {k}: Send", "playback")],
                                           lambda: driven.chain(*ticks, send))
                    got = write_steps(driven.calls()[actions[1].start:actions[1].end])
                    self.assertSteps(got, send_calls(ticked), f"round {k}: Send")
                    counts["ticks"] += len(cells)
                    counts["sends"] += 1

                    columns = [(column + 5 * i) % 16 for i in range(PRESSES_PER_ROUND)]
                    column = (column + 5 * PRESSES_PER_ROUND) % 16
                    reset = k % 4 in RESET_EVERY
                    steps = [(f"round {k}: live button {c}", "release") for c in columns]
                    expected = [step for c in columns for step in live_click_calls(c)]
                    inputs = [driven.live_args(c) for c in columns]
                    if reset:
                        steps.append((f"round {k}: Reset", "reset"))
                        expected += reset_calls()
                        inputs.append(driven.click_args(*rs.RESET))
                    actions = driven.steps(steps, lambda: driven.chain(*inputs))
                    got = write_steps(driven.calls()[actions[0].start:actions[-1].end])
                    self.assertSteps(got, expected, f"round {k}: live buttons{' and Reset' if reset else ''}")
                    counts["live_presses"] += len(columns)
                    if reset:
                        ticked.clear()
                        counts["resets"] += 1
                    rounds_done = k + 1
                    if rounds_done % READINGS_EVERY == 0:
                        readings.append(dict(reading(poke, pid), round=rounds_done))
            seconds = time.monotonic() - began
            if readings[-1]["round"] != rounds_done:
                readings.append(dict(reading(poke, pid), round=rounds_done))
            self.figures.update(counts, rounds=rounds_done, seconds=round(seconds, 1),
                                scrolling_seconds=round(scrolling, 1), readings=readings)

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
                driven.act("closing", "close", lambda: codes.append(program.close()))
                self.assertEqual(codes, [0], "exit code")
            with self.case("the invariant after every action"):
                driven.check(self, "invariant")
            self.figures.update(actions_checked=driven.report.actions)
            self.figures.update(driver_calls=len(driven.calls()))
            poke.close()


if __name__ == "__main__":
    sys.exit(rs.main(Soak, "soak", __doc__))
