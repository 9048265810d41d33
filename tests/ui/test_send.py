#!/usr/bin/env python3
"""Send and Reset as the user works them, and input made during a playback.

Send plays rows 0 to the last ticked one, one byte pair a frame (device 1
first), at least 16667 us apart by the driver's clock, then releases and
resets both devices. Reset unticks every box, releases and resets, and
leaves the grid where it was scrolled. Clicks made while a playback runs
wait and take effect after it, in the order made.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from checks import ExpectedCalls, ProgramTest, main  # noqa: E402
from driver_model import close_calls, frame_bytes, live_click_calls, reset_calls, send_calls, start_up_calls  # noqa: E402
from layout import LAST_TOP_ROW, RESET, SEND  # noqa: E402
from session import Session, standard_arguments  # noqa: E402
from waiting import HarnessError, wait_for  # noqa: E402

FRAME_MICROS = 16667  # the first whole microsecond past 1/60 s
# The trace stamps a write when the driver is entered, a little after the
# program's own reference reading of that frame. That lag is a microsecond
# or so, but now and then tens of microseconds for a frame or a few, when
# the thread is held up right there: the stamp comes late, the period
# before it reads long and a period after it short by as much, although the
# program's own periods were all full. So the stamps are held to the
# schedule by their lower envelope: s(i) = stamp(i) - i x 16667 is where
# frame i stands against a schedule of full periods; a late stamp lifts
# s(i) for a moment, a short period lowers every s after it. The lowest s
# of the frames after any frame must not lie below the lowest s of the
# frames up to it, by more than a couple of microseconds of truncation and
# lag. A period too short by any amount that lasts lowers the envelope; a
# lateness the program cannot catch up on (an overrun pause) only lifts it.
# On a loaded machine (other tests beside this one on two cores) a stamp of
# the first frames can lag by more than ten microseconds with no lower stamp
# before it to hold the envelope, so the allowance is generous: the exact
# boundary of a period is the unit and Wine playback tests' business, where
# the program's own readings are known; here a period short by a microsecond
# still shows over the 300-frame playback (300 us ahead by its end).
LAG_JITTER_MICROS = 40
ENVELOPE_FRAMES = 8
# A pattern over both controllers with two empty rows: (row, column).
PATTERN = [
    (0, 0),  # controller 1 "←", bit 0
    (0, 4),  # controller 1 "○", bit 4
    (0, 15),  # controller 2 "□", bit 7
    (1, 8),  # controller 2 "←", bit 0: controller 1 idle in this row
    # rows 2 and 3 left empty: idle frames that are still sent
    (4, 7),  # controller 1 "□", bit 7: the last used row
    (4, 9),  # controller 2 "↓", bit 1
    (4, 10),  # controller 2 "→", bit 2
]


def check_frame_times(test, calls, frames, what):
    """Every frame at least one period after the one before by the driver's
    clock, as far as device 1's write stamps show it (see above)."""
    writes = [c for c in calls if c.function == "FT_Write"][: 2 * frames]
    times = [w.time_us for w in writes[0::2]]
    periods = [b - a for a, b in zip(times, times[1:])]
    ahead = [t - i * FRAME_MICROS for i, t in enumerate(times)]
    short = []
    for k in range(len(periods)):
        before = min(ahead[max(0, k + 1 - ENVELOPE_FRAMES):k + 1])
        after = min(ahead[k + 1:k + 1 + ENVELOPE_FRAMES])
        if after < before - LAG_JITTER_MICROS:
            short.append((k + 1, periods[k], before - after))
    # The frames of a drop whose own period reads short are the culprits.
    short = [frame for frame in short if frame[1] < FRAME_MICROS] or short
    if periods:
        gaps = [w2.time_us - w1.time_us for w1, w2 in zip(writes[0::2], writes[1::2])]
        print(f"    {what}: {frames} frames, periods {min(periods)}..{max(periods)} us, "
              f"mean {sum(periods) / len(periods):.1f} us, {sum(p < FRAME_MICROS for p in periods)} read "
              f"short by the trace; device 2 written {max(gaps)} us after device 1 at most")
    test.assertFalse(short, f"{what}: frames that brought the stamps ahead of a schedule of "
                            f"{FRAME_MICROS} us periods (frame, period us, us ahead): {short[:10]}")
    if periods:
        first, last = min(ahead[:ENVELOPE_FRAMES]), min(ahead[-ENVELOPE_FRAMES:])
        test.assertGreaterEqual(last, first - LAG_JITTER_MICROS,
                                f"{what}: the last frames stand {first - last} us ahead of a schedule of full periods")
    return periods


class SendAndReset(ProgramTest):
    def test_send_and_reset(self):
        args = self.args
        with Session(args.work, args.exe, args.dll, args.inspector, args.display) as session:
            program = session.program("send", vcd=True).start()
            calls = ExpectedCalls(self, program)
            calls.expect(start_up_calls(), "start-up calls")

            with self.case("Send with an empty grid"):
                program.click(*SEND)
                # One idle frame for row 0, then the release and the resets.
                calls.expect(send_calls([]), "calls of the Send")

            with self.case("Send a pattern over both controllers with empty rows"):
                for row, column in PATTERN:
                    program.click_cell(row, column)
                wait_for(lambda: sorted(program.checked_cells()) == sorted(PATTERN), 10, interval=0.3,
                         what="the pattern's boxes to be ticked")
                program.screenshot("pattern")
                mark = calls.count
                program.click(*SEND)
                trace = calls.expect(send_calls(PATTERN), "calls of the Send")
                check_frame_times(self, trace[mark:], len(frame_bytes(PATTERN)), "pattern")
                self.assertEqual(sorted(program.checked_cells()), sorted(PATTERN), "ticked boxes after the Send")
                self.assertEqual(program.top_row(), 0, "scroll position after the Send")

            with self.case("Reset at the top"):
                program.click(*RESET)
                calls.expect(reset_calls(), "calls of the Reset")
                self.assertEqual(program.checked_cells(), [], "ticked boxes after the Reset")

            with self.case("clicks during a playback wait and take effect after it, in order"):
                program.drag_thumb(0, LAST_TOP_ROW)
                program.wait_top_row(LAST_TOP_ROW)
                top = LAST_TOP_ROW
                program.click_cell(299, 15, top)  # a 300-frame playback, about 5 s
                wait_for(lambda: program.checked_cells() == [(299, 15)], 10, interval=0.3, what="box (299, 15)")
                mark = calls.count
                program.click(*SEND)
                wait_for(lambda: len(program.calls()) > mark, 10, interval=0.01, what="the playback's first frame")
                # While it plays: live button 3, a box, live button 12, Reset,
                # another box. All of it must come after the playback.
                program.click(*program.live_centre(3))
                program.click_cell(290, 0, top)
                program.click(*program.live_centre(12))
                program.click(*RESET)
                program.click_cell(291, 1, top)
                played = send_calls([(299, 15)])
                if len(program.calls()) >= mark + len(played):
                    raise HarnessError("the playback ended before the clicks were all made; nothing was checked")
                trace = calls.expect(played + live_click_calls(3) + live_click_calls(12) + reset_calls(),
                                     "calls of the Send and the clicks after it", timeout=30)
                check_frame_times(self, trace[mark:], 300, "300 frames")
                # The box clicked before Reset was cleared by it; the one after stays.
                self.assertEqual(program.checked_cells(), [(291, 1)], "ticked boxes")
                self.assertEqual(program.top_row(), top, "scroll position after the Send")
                program.screenshot("after-queued-clicks")

            with self.case("Reset scrolled to the bottom"):
                program.click_cell(285, 5, LAST_TOP_ROW)
                program.click_cell(299, 15, LAST_TOP_ROW)
                wait_for(lambda: len(program.checked_cells()) == 3, 10, interval=0.3, what="three ticked boxes")
                program.click(*RESET)
                calls.expect(reset_calls(), "calls of the Reset")
                self.assertEqual(program.checked_cells(), [], "ticked boxes after the Reset")
                self.assertEqual(program.top_row(), LAST_TOP_ROW, "scroll position after the Reset")

            with self.case("closing after the playbacks"):
                self.assertEqual(program.close(), 0, "exit code")
                calls.expect(close_calls(), "calls on closing")
                self.assertTrue(program.vcd_path.exists() and program.vcd_path.stat().st_size > 0, "no VCD written")


if __name__ == "__main__":
    sys.exit(main(SendAndReset, standard_arguments(__doc__)))
