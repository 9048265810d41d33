#!/usr/bin/env python3
"""Send and Reset as the user works them, and input made during a playback.

Send plays rows 0 to the last ticked one, one byte pair a frame (device 1
first), no frame ahead of a schedule of 16667 us periods from the first by
the driver's clock, then releases and resets both devices; the VCD shows
each frame's lines from its writes to the next frame's. Reset unticks every box, releases and resets, and
leaves the grid where it was scrolled. Clicks made while a playback runs
wait and take effect after it, in the order made; a click queued behind a
scroll request lands on the box that the request has brought under it.
"""

import sys

from support.checks import ExpectedCalls, ProgramTest, main
from support.driver_model import IDLE, close_calls, frame_bytes, start_up_calls
from support.frame_schedule import FIRST_STAMP_LAG_MICROS, PERIOD_MICROS, frames_ahead
from support.layout import LAST_TOP_ROW, RESET, SEND
from support.session import Session, standard_arguments
from support.waiting import HarnessError
from support.window_model import Window
from support import vcd_capture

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
    """Every frame on the schedule from frame 0 by device 1's write stamps
    (frame_schedule.py says what the stamps can show)."""
    writes = [c for c in calls if c.function == "FT_Write"][: 2 * frames]
    times = [w.time_us for w in writes[0::2]]
    periods = [b - a for a, b in zip(times, times[1:])]
    if periods:
        nearest = min(t - times[0] - n * PERIOD_MICROS for n, t in enumerate(times))
        gaps = [w2.time_us - w1.time_us for w1, w2 in zip(writes[0::2], writes[1::2])]
        print(f"    {what}: {frames} frames, periods {min(periods)}..{max(periods)} us, "
              f"mean {sum(periods) / len(periods):.1f} us; the nearest frame {nearest} us from the schedule "
              f"of frame 0's stamp; device 2 written {max(gaps)} us after device 1 at most")
    ahead = frames_ahead(times, first_lag_us=FIRST_STAMP_LAG_MICROS)
    test.assertFalse(ahead, f"{what}: frames ahead of the schedule from frame 0, {FIRST_STAMP_LAG_MICROS} us "
                            f"allowed for its stamp (frame, us ahead): {ahead[:10]}")
    return periods


def check_vcd_frames(test, vcd_path, writes, frames):
    """The lines of a playback's frames in the VCD as a waveform viewer reads
    it: from device 2's write of a frame (both bytes out) to device 1's of
    the next, the 16 lines hold the frame, controller 2's byte above
    controller 1's; after the last frame the idle pair holds for 16 ms."""
    capture = vcd_capture.read_vcd(vcd_path)
    load = vcd_capture.load_us(vcd_path)
    test.assertEqual(capture.names, vcd_capture.CHANNELS, "channels")
    test.assertEqual(capture.samplerate_hz, 1000000, "samples a second")
    frames = frames + [(IDLE, IDLE)]
    for i, (first, second) in enumerate(frames):
        start = writes[2 * i + 1].time_us - load
        end = writes[2 * i + 2].time_us - load if i + 1 < len(frames) else start + 16000
        held = capture.steady(start, end)
        test.assertEqual(None if held is None else f"0x{held:04X}", f"0x{second[2:]}{first[2:]}",
                         f"the lines from frame {i}'s second write to the next frame's first ({start}..{end} us)")
        first_out = capture.level(writes[2 * i].time_us - load) & 0xFF
        test.assertEqual(f"0x{first_out:02X}", first, f"controller 1's lines at frame {i}'s first write")


class SendAndReset(ProgramTest):
    def test_send_and_reset(self):
        args = self.args
        with Session(args.work, args.exe, args.dll, args.inspector, args.display) as session:
            program = session.program("send", vcd=True).start()
            calls = ExpectedCalls(self, program)
            calls.expect(start_up_calls(), "start-up calls")
            # What the window must show and what each action must write:
            # every case ends with the window held to it, so that a case that
            # leaves it otherwise fails itself, not the next one.
            window = Window()

            with self.case("Send with an empty grid"):
                program.input.click(*SEND)
                # One idle frame for row 0, then the release and the resets.
                calls.expect(window.send(), "calls of the Send")
                self.assertWindow(program, window, "after the Send")

            # The pattern's writes, for the VCD case at the end: the VCD
            # holds the whole run, and the writes say where the pattern is.
            pattern_writes = None
            with self.case("Send a pattern over both controllers with empty rows"):
                for row, column in PATTERN:
                    program.input.click_cell(row, column, window.top)
                    window.tick(row, column)
                self.assertRows(program, window, window.visible_rows(), "the pattern's boxes ticked", timeout=60)
                program.screenshot("pattern")
                mark = calls.count
                program.input.click(*SEND)
                trace = calls.expect(window.send(), "calls of the Send")
                check_frame_times(self, trace[mark:], len(frame_bytes(PATTERN)), "pattern")
                pattern_writes = [c for c in trace[mark:] if c.function == "FT_Write"]
                self.assertWindow(program, window, "after the Send: the boxes still ticked, row 0 still on top")

            with self.case("Reset at the top"):
                program.input.click(*RESET)
                calls.expect(window.reset(), "calls of the Reset")
                self.assertWindow(program, window, "after the Reset")

            with self.case("clicks during a playback wait and take effect after it, in order"):
                program.input.drag_thumb(window.top, LAST_TOP_ROW)
                window.scroll("thumb", target=LAST_TOP_ROW)
                program.wait_top_row(window.top)
                mark, played = self.start_long_send(program, window, calls)
                # While it plays: live button 3, a box, live button 12, Reset,
                # another box. All of it must come after the playback, in order.
                program.input.click(*program.input.live_centre(3))
                queued = window.live(3)
                program.input.click_cell(290, 0, window.top)
                queued += window.tick(290, 0)
                program.input.click(*program.input.live_centre(12))
                queued += window.live(12)
                program.input.click(*RESET)
                queued += window.reset()  # the box clicked before it is cleared by it...
                program.input.click_cell(291, 1, window.top)
                queued += window.tick(291, 1)  # ...the one after stays
                if len(program.calls()) >= mark + len(played):
                    raise HarnessError("the playback ended before the clicks were all made; nothing was checked")
                trace = calls.expect(played + queued, "calls of the Send and the clicks after it", timeout=30)
                check_frame_times(self, trace[mark:], 300, "300 frames")
                # The last click comes after the Reset's calls: waited for.
                self.assertWindow(program, window, "after the playback and the clicks behind it", timeout=60)
                program.screenshot("after-queued-clicks")

            with self.case("Reset scrolled to the bottom"):
                for row, column in ((285, 5), (299, 15)):
                    program.input.click_cell(row, column, window.top)
                    window.tick(row, column)
                self.assertRows(program, window, window.visible_rows(), "three ticked boxes", timeout=60)
                program.input.click(*RESET)
                calls.expect(window.reset(), "calls of the Reset")
                self.assertWindow(program, window, "after the Reset: no box ticked, row 280 still on top")

            with self.case("a click queued behind a scroll request lands where the request put the grid"):
                # Wine picks the window under a queued click when the program
                # takes the click, so the window model's row on top after the
                # page up aims it: row 265 stands, once the page up is handled,
                # where row 285 stands now.
                mark, played = self.start_long_send(program, window, calls)
                program.input.click_track(below_thumb=False, top=window.top)
                window.scroll("page", down=False)
                program.input.click_cell(265, 2, window.top)
                window.tick(265, 2)
                if len(program.calls()) >= mark + len(played):
                    raise HarnessError("the playback ended before the clicks were all made; nothing was checked")
                calls.expect(played, "calls of the Send", timeout=30)
                self.assertWindow(program, window, "after the page up and the click behind the playback", timeout=60)

            with self.case("closing after the playbacks"):
                self.assertEqual(program.close(), 0, "exit code")
                calls.expect(close_calls(), "calls on closing")
                self.assertTrue(program.vcd_path.exists() and program.vcd_path.stat().st_size > 0, "no VCD written")

            with self.case("the pattern's frames in the VCD, as a waveform viewer reads it"):
                if pattern_writes is None:
                    self.fail("the pattern's Send did not go out as expected (see its case): no frames to look for")
                check_vcd_frames(self, program.vcd_path, pattern_writes, frame_bytes(PATTERN))


if __name__ == "__main__":
    sys.exit(main(SendAndReset, standard_arguments(__doc__)))
