#!/usr/bin/env python3
"""A storm of starts: many copies of the program started at once, from the
same folder, as an impatient user double-clicking it again and again.

Round 1: nine start at the same moment, none first. Round 2: one starts,
and eight more follow while it is still building its window (it has
opened the devices, its grid does not exist yet). Round 3: chip 2 is
missing, and four more starts come while the first's message box waits
(its window exists, hidden, with no control yet). Each time exactly one
main window ever exists (a watcher looks at the desktop every few
milliseconds), exactly one process ever calls the driver, every other one
ends with exit code 0, and the one that stays works and closes with 0.
"""

import sys
import time

import robust_session as rs
from robust_session import Checker, Driven, InstanceWatch, Session, adopt, exit_code, launch
from message_boxes import BOX_2, click_ok, wait_box
from waiting import wait_for

AT_ONCE = 9
AFTER_FIRST = 8
WHILE_BOX = 4


def storm(program, count: int, tag: str) -> list:
    return [launch(program, f"wine-{tag}-{n}.log") for n in range(count)]


def check_survivor(checker, program, what: str) -> dict:
    """The one left running: it alone called the driver, it works, and it
    closes with exit code 0."""
    ready_after = program.wait_ready()
    driven = Driven(program)
    pids = sorted({call.pid for call in driven.trace.poll()})
    checker.equal(pids, [program.pid], f"{what}: processes that called the driver")
    driven.start_up()
    driven.act("Send", "playback", lambda: driven.chain(driven.click_args(*rs.SEND)))
    codes = []
    driven.act("closing", "close", lambda: codes.append(program.close()))
    checker.equal(codes, [0], f"{what}: exit code of the one that ran")
    driven.check(checker, f"{what}: invariant")
    return ready_after


def main():
    args = rs.arguments(__doc__)
    checker = Checker()
    figures = {"starts": 0, "refused_with_0": 0, "most_main_windows": 0}
    with Session(args.work, args.exe, args.dll, args.inspector, args.display) as session:
        with checker.case(f"{AT_ONCE} starts at the same moment"):
            program = session.program("at-once")
            watch = InstanceWatch(session, args.poke)
            started = time.monotonic()
            procs = storm(program, AT_ONCE, "at-once")
            try:
                # All but one give up; which one stays is the race's.
                wait_for(lambda: sum(p.poll() is not None for p, _ in procs) >= AT_ONCE - 1, 120,
                         what=f"{AT_ONCE - 1} of the {AT_ONCE} processes to end")
                running = [(p, log) for p, log in procs if p.poll() is None]
                ended = [exit_code(p, 1) for p, _ in procs if p.poll() is not None]
                checker.equal(len(running), 1, "processes still running")
                checker.equal(ended, [0] * (AT_ONCE - 1), "exit codes of the others")
                if len(running) == 1:
                    adopt(program, *running[0], started)
                    check_survivor(checker, program, "at once")
            finally:
                # Whatever went wrong, no instance of this round may hold the
                # mutex into the next.
                for proc, _ in procs:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
            seen = watch.stop()
            checker.equal(seen["most_instances"], 1, f"most main windows at once ({seen['looks']} looks)")
            figures["starts"] += AT_ONCE
            figures["refused_with_0"] += ended.count(0)
            figures["most_main_windows"] = max(figures["most_main_windows"], seen["most_instances"])

        rs.end_programs(session)
        with checker.case(f"{AFTER_FIRST} starts while the first is still starting"):
            program = session.program("after-first")
            watch = InstanceWatch(session, args.poke)
            program.start(wait_ready=False)
            # Its window's creation has opened the devices: it holds the
            # mutex, and has thousands of windows still to build.
            wait_for(lambda: program.calls(), 60, interval=0.005, what="the first instance's first driver call")
            storm_at = time.monotonic()
            procs = storm(program, AFTER_FIRST, "after-first")
            try:
                ended = [exit_code(p, 120) for p, _ in procs]
            finally:
                for proc, _ in procs:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
            checker.equal(ended, [0] * AFTER_FIRST, "exit codes of the later starts")
            ready_after = check_survivor(checker, program, "after the first")
            storm_after = storm_at - program.started_at
            # Else this round would only repeat the plain second start.
            checker.check(storm_after < ready_after, f"the storm came {storm_after:.2f} s after the start, when the "
                                                     f"first was ready ({ready_after:.2f} s)")
            seen = watch.stop()
            checker.equal(seen["most_instances"], 1, f"most main windows at once ({seen['looks']} looks)")
            figures["starts"] += 1 + AFTER_FIRST
            figures["refused_with_0"] += ended.count(0)
            figures["most_main_windows"] = max(figures["most_main_windows"], seen["most_instances"])
            figures["storm_after_first_start_s"] = round(storm_after, 2)
            figures["first_ready_after_s"] = round(ready_after, 2)
        rs.end_programs(session)
        with checker.case(f"{WHILE_BOX} starts while the first waits on its message box"):
            # No chip 2: the first shows its message box before its window;
            # the user, seeing no window, starts the program again and again.
            program = session.program("while-box", env={"FTSIM_PRESENT": rs.D1})
            watch = InstanceWatch(session, args.poke)
            program.start(wait_ready=False)
            box = wait_box(program, BOX_2[0])
            procs = storm(program, WHILE_BOX, "while-box")
            try:
                ended = [exit_code(p, 120) for p, _ in procs]
            finally:
                for proc, _ in procs:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
            checker.equal(ended, [0] * WHILE_BOX, "exit codes of the later starts")
            checker.equal([b["hwnd"] for b in program.boxes()], [box[0]["hwnd"]], "message boxes after the storm")
            click_ok(program, box[0])
            program.wait_ready()
            driven = Driven(program)
            checker.equal(sorted({call.pid for call in driven.trace.poll()}), [program.pid],
                          "processes that called the driver")
            driven.start_up()
            codes = []
            driven.act("closing", "close", lambda: codes.append(program.close()))
            checker.equal(codes, [0], "exit code of the first")
            driven.check(checker, "while the box shows: invariant")
            seen = watch.stop()
            checker.equal(seen["most_instances"], 1, f"most main windows at once ({seen['looks']} looks)")
            figures["starts"] += 1 + WHILE_BOX
            figures["refused_with_0"] += ended.count(0)
            figures["most_main_windows"] = max(figures["most_main_windows"], seen["most_instances"])
    rs.save_figures(args.work, "single_instance", figures, checker)
    return checker.finish()


if __name__ == "__main__":
    sys.exit(main())
