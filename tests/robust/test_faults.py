#!/usr/bin/env python3
"""Driver faults, one run of the program each: a chip that vanishes in the
middle of a playback, a slow bus, a chip that does not open, a driver that
lacks a function.

Every run is given the same session as a user would (ticks, a 5-row Send,
two live buttons, Reset, an empty Send, closing) and must survive it: no
crash (exit code 0), no window but the device message boxes at start-up,
and every action ending with what the program can still write, checked by
the invariant on the trace. Each row then adds what its fault must show.
"""

import shutil
import statistics
import sys

import robust_session as rs
from robust_session import D1, D2, Checker, Driven, Poke, Session
from message_boxes import BOX_1, BOX_2, click_ok, hexed, wait_box

NONE = "-"
WM_CLOSE = 0x0010
HIGH_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS = 0x80, 0x20
PERIOD_US = 16667  # the least a frame period may last, by the counter

# The sequence played: row r presses controller 1's button r and controller
# 2's button 7 - r, so every row differs from the one before on both chips.
ROWS = 5
TICKS = [(r, c) for r in range(ROWS) for c in (r, 8 + 7 - r)]
ROW_BYTES = [(f"0x{0xFF ^ (1 << r):02X}", f"0x{0xFF ^ (1 << (7 - r)):02X}") for r in range(ROWS)]
LIVE = (2, 12)  # one live button of each controller

# (name, FTSIM_* settings, driver ("missing-write" for the one without
# FT_Write), the message boxes expected at start-up in order)
FAULTS = [
    # Chip 2 goes away after its idle byte and two rows: write 4 to it fails.
    ("chip 2 vanishes after 3 writes", {"FTSIM_FAIL_WRITES_AFTER": "3", "FTSIM_FAIL_WRITES_DEVICE": D2}, None, []),
    # Both go in the middle of row 1: its byte to chip 2 is the 6th write.
    ("both chips vanish after 5 writes", {"FTSIM_FAIL_WRITES_AFTER": "5"}, None, []),
    # A slow bus: a frame's two writes take 10 ms, more than half the period.
    ("writes take 5 ms", {"FTSIM_WRITE_DELAY_US": "5000"}, None, []),
    # Slower still: a frame's writes alone outlast three periods.
    ("writes take 30 ms", {"FTSIM_WRITE_DELAY_US": "30000"}, None, []),
    # Chip 1 is there but busy with another program.
    ("chip 1 refuses to open", {"FTSIM_REFUSE_OPEN": D1}, None, [BOX_1]),
    # Only chip 1 is plugged in.
    ("only chip 1 present", {"FTSIM_PRESENT": D1}, None, [BOX_2]),
    # A driver without FT_Write counts as no driver: both boxes, no call.
    ("driver without FT_Write", {}, "missing-write", [BOX_1, BOX_2]),
]


def dismiss_boxes(checker, program, expected):
    """The start-up boxes one after the other, each dismissed with OK."""
    seen = set()
    for caption, message in expected:
        boxes = wait_box(program, caption, seen)
        checker.equal([(b["caption"], b["text"]) for b in boxes], [(hexed(caption), hexed(message))],
                      f"message boxes showing (expected {caption!r} alone)")
        seen.update(b["hwnd"] for b in boxes)
        click_ok(program, boxes[0])


def session_of_a_user(driven: Driven, poke: Poke, traced: bool) -> dict:
    """The same actions for every fault, as real input; gives the actions
    that the fault checks look into. Without a driver there is no trace to
    wait on: the input goes in one chain, and a Send through the poke tool,
    whose answer comes only once the program has handled it, shows that
    the window is still alive behind it."""
    program = driven.program
    ticks = [driven.click_args(*program.cell_centre(r, c)) for r, c in TICKS]
    send, reset = driven.click_args(*rs.SEND), driven.click_args(*rs.RESET)
    lives = [driven.live_args(c) for c in LIVE]
    if not traced:
        driven.chain(*ticks, send, *lives, reset, send)
        poke.send("main", rs.WM_COMMAND, 1)
        return {}
    driven.act("ticks", "nothing", lambda: driven.chain(*ticks))
    seen = {}

    def send_and_look():
        # The priority while the rows go out, and after they have.
        start = len(driven.calls())
        driven.chain(send)
        rs.wait_for(lambda: len(driven.calls()) > start, 30, interval=0.002, what="the first row")
        seen["during"] = poke.ask("priority")["priority"]

    playback = driven.act("Send of 5 rows", "playback", send_and_look, timeout=60)
    seen["after"] = poke.ask("priority")["priority"]
    driven.steps([(f"live button {c}", "release") for c in LIVE], lambda: driven.chain(*lives))
    driven.act("Reset", "reset", lambda: driven.chain(reset))
    driven.act("Send of the empty grid", "playback", lambda: driven.chain(send))
    return {"playback": playback, "priority": seen}


def main():
    args = rs.arguments(__doc__)
    checker = Checker()
    figures = {"faults_injected": 0, "actions_survived": 0, "runs": []}
    with Session(args.work, args.exe, args.dll, args.inspector, args.display) as session:
        poke = Poke(session, args.poke)
        for name, settings, driver, boxes in FAULTS:
            run = {"fault": name}
            with checker.case(name):
                program = session.program(name.replace(" ", "-"), env=settings)
                if driver == "missing-write":
                    shutil.copy(args.dll_missing_write, program.dir / "FTD2XX.dll")
                program.start(wait_ready=False)
                dismiss_boxes(checker, program, boxes)
                program.wait_ready()
                driven = Driven(program)
                traced = driver is None
                if traced:
                    driven.start_up()
                marks = session_of_a_user(driven, poke, traced)
                checker.equal(program.boxes(), [], "message boxes after start-up")
                checker.equal(program.main_state().get("instances"), 1, "main windows")
                exit_code = []
                if traced:
                    driven.act("closing", "close", lambda: exit_code.append(program.close()))
                else:
                    exit_code.append(program.close())
                checker.equal(exit_code, [0], "exit code after closing")
                report = driven.check(checker, "invariant")
                calls = driven.calls()
                check_fault(checker, settings, driver, calls, marks, run)
                # Without a driver: ticks, two Sends by click, one by message,
                # two live buttons, Reset, closing.
                survived = len(driven.actions) if traced else 8
                run.update(actions=survived, calls=len(calls), lost=report.lost)
                figures["faults_injected"] += 1
                figures["actions_survived"] += survived
            rs.end_programs(session)
            figures["runs"].append(run)
        for busy, box in ((D1, BOX_1), (D2, BOX_2)):
            what = f"asked to close while {box[0]}'s message box shows"
            with checker.case(what):
                figures["runs"].append(closed_during_box(checker, session, poke, what, busy, box))
                figures["faults_injected"] += 1
            rs.end_programs(session)
        poke.close()
    rs.save_figures(args.work, "faults", figures, checker)
    return checker.finish()


def closed_during_box(checker, session, poke, what, busy, box) -> dict:
    """A chip is busy, and while its message box waits for the user the
    program is asked to close, as `taskkill` without /F asks every window of
    a program; then the user dismisses the box. The program must end with
    exit code 0, both chips released, reset and closed, and no call may
    reach the driver after the chips are closed (or open one of them then)."""
    program = session.program(what.replace(" ", "-").replace("'", ""), env={"FTSIM_REFUSE_OPEN": busy})
    program.start(wait_ready=False)
    wait_box(program, box[0])
    poke.send("main", WM_CLOSE)

    def ended_or_dismissed():
        # The box may have gone with the window, or may still wait.
        if program.proc.poll() is not None:
            return True
        for shown in program.boxes():
            if shown["visible"]:
                click_ok(program, shown)
        return False

    rs.wait_for(ended_or_dismissed, 60, interval=0.3, what="the program to end")
    code = program.wait_exit(10)
    checker.equal(code, 0, "exit code")
    calls = rs.Trace(program.trace_path).poll()
    closed = rs.invariant.settled_end("close", calls, 0)
    checker.check(closed is not None, "the chips were not closed")
    report = rs.invariant.check(calls, [rs.invariant.Action("start-up, then closed", "close", 0, closed or 0)])
    for problem in report.problems:
        checker.fail(f"invariant: {problem}")
    return {"fault": what, "actions": 1, "exit_code": code, "calls_after_closing": len(calls) - (closed or 0)}


def check_fault(checker, settings, driver, calls, marks, run):
    writes = [c for c in calls if c.function == "FT_Write"]
    if driver == "missing-write":
        # The driver lacks a function: the program must not call any.
        checker.equal(len(calls), 0, "driver calls with a driver that lacks FT_Write")
        return
    playback = marks["playback"]
    rows = [c for c in calls[playback.start:playback.end] if c.function == "FT_Write"]
    # Raised for the playback, back to normal after it, whatever the bus did.
    checker.equal(marks["priority"], {"during": HIGH_PRIORITY_CLASS, "after": NORMAL_PRIORITY_CLASS},
                  "priority class during and after the playback")
    if "FTSIM_WRITE_DELAY_US" in settings:
        # Every row goes out, in order, each period at least 16667 us by the
        # counter from its reference, late rows delaying every later one.
        checker.equal([(c.device, c.args["byte"]) for c in rows],
                      [step for pair in ROW_BYTES for step in ((D1, pair[0]), (D2, pair[1]))]
                      + [(D1, "0xFF"), (D2, "0xFF")], "writes of the slow playback")
        times = [c.time_us for c in rows if c.device == D1]
        periods = [b - a for a, b in zip(times[:ROWS], times[1:ROWS])]
        checker.check(all(p >= PERIOD_US for p in periods), f"frame periods {periods} us, some below {PERIOD_US}")
        run.update(periods_us=periods, median_period_us=statistics.median(periods),
                   last_row_to_idle_us=times[ROWS] - times[ROWS - 1])
        return
    if "FTSIM_FAIL_WRITES_AFTER" in settings:
        # Nothing stops: the program makes every write it would make on a
        # healthy bus, in the same order, and the failed ones change nothing.
        checker.equal(len(writes), 2 + 2 * (ROWS + 1) + 3 * 2 + 2 + 2 * 2 + 2,
                      "write attempts (start-up, playback, live buttons, Reset, Send, closing)")
        failed = [c for c in writes if c.status != 0]
        only = settings.get("FTSIM_FAIL_WRITES_DEVICE")
        limit = int(settings["FTSIM_FAIL_WRITES_AFTER"])
        counted = [c for c in writes if only is None or c.device == only]
        checker.check(all(c.status == 0 for c in counted[:limit]) and all(c.status == 4 for c in counted[limit:]),
                      f"statuses of the counted writes: {[c.status for c in counted]}")
        checker.check(all(c.status == 0 for c in writes if only is not None and c.device != only),
                      "a write to the chip that stayed failed")
        run.update(failed_writes=len(failed))
        return
    # One chip did not open: its writes go to the unopened handle and fail
    # with status 1; the other chip gets everything a healthy pair gets.
    opened = D2 if settings.get("FTSIM_REFUSE_OPEN") == D1 else D1
    unopened_index = 0 if opened == D2 else 1
    configured = [(c.device, c.function) for c in calls if c.function in ("FT_ResetDevice", "FT_SetBitMode",
                                                                        "FT_SetBaudRate")][:3]
    checker.equal(configured, [(opened, "FT_ResetDevice"), (opened, "FT_SetBitMode"), (opened, "FT_SetBaudRate")],
                  "configuration of the one chip that opened")
    expected_bytes = [pair[1 - unopened_index] for pair in ROW_BYTES]
    checker.equal(rs.written(calls[playback.start:playback.end], opened)[:ROWS], expected_bytes,
                  f"rows written to {opened}")
    checker.check(all(c.status == 1 for c in writes if c.device == NONE), "a write to the unopened handle succeeded")
    run.update(unopened_writes=sum(1 for c in writes if c.device == NONE))


if __name__ == "__main__":
    sys.exit(main())
