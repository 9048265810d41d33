#!/usr/bin/env python3
"""What the user of the guide's first run would see at its step 5 if a
chip's reset (FT_ResetDevice, which ends every Send) returned it to its
serial mode: FTSIM_RESET_EXITS_BITBANG=1.

Before any Send, live button 4 (controller 1's circle, bit 4) holds its own
line low. After a Send the same press, and live button 12 on controller 2,
write the same bytes as before, but each goes out on TXD as serial data
(the trace's to=txd) and all 16 lines stay high, in the trace's lines= and
in the VCD as sigrok-cli reads it. The program is not changed for this: no
source shows a chip doing it, and the libraries' code and one user's report
suggest that a reset keeps bit-bang mode (sim/README.md).
"""

import sys

from support import vcd_capture
from support.checks import ExpectedCalls, ProgramTest, main
from support.driver_model import D1, D2, close_calls, idle_pair, live_write, start_up_calls
from support.layout import SEND
from support.session import Session, standard_arguments
from support.window_model import Window

SETTINGS = {"FTSIM_RESET_EXITS_BITBANG": "1"}


class ResetExitsBitBang(ProgramTest):
    def press_and_release(self, program, steps, column):
        """Live button `column` pressed and let go: its write, then the
        release's pair, as the trace has them."""
        program.input.press(*program.input.live_centre(column))
        press = steps.expect([live_write(column)], f"calls of the press on live button {column}")[-1]
        program.input.release()
        release = steps.expect(idle_pair(), "calls of the release")[-2:]
        return press, release

    def test_live_presses_after_a_send(self):
        args = self.args
        with Session(args.work, args.exe, args.dll, args.inspector, args.display) as session:
            program = session.program("reset-exits-bitbang", vcd=True, env=SETTINGS).start()
            steps = ExpectedCalls(self, program)
            steps.expect(start_up_calls(), "start-up calls")
            window = Window()

            with self.case("before any Send, live button 4 holds line 4 low"):
                before, _ = self.press_and_release(program, steps, 4)
                self.assertEqual((before.args.get("to"), before.args.get("lines")), (None, "0xEF"),
                                 "the press's write: to= and lines= in the trace")

            with self.case("a Send ends with both chips reset into their serial mode"):
                program.input.click(*SEND)
                made = steps.expect(window.send(), "calls of the Send")
                resets = made[-2:]
                self.assertEqual([(c.device, c.function, c.args.get("lines")) for c in resets],
                                 [(D1, "FT_ResetDevice", "0xFF"), (D2, "FT_ResetDevice", "0xFF")],
                                 "the Send's resets and the lines after them")

            with self.case("after the Send, a live press goes out on TXD and no line goes low"):
                after = []
                for column in (4, 12):
                    press, release = self.press_and_release(program, steps, column)
                    after += [press, *release]
                self.assertEqual([(c.device, c.args.get("byte"), c.args.get("to"), c.args.get("lines"))
                                  for c in after],
                                 [(D1, "0xEF", "txd", "0xFF"), (D1, "0xFF", "txd", "0xFF"),
                                  (D2, "0xFF", "txd", "0xFF"),
                                  (D2, "0xEF", "txd", "0xFF"), (D1, "0xFF", "txd", "0xFF"),
                                  (D2, "0xFF", "txd", "0xFF")],
                                 "the writes of the two presses and their releases")

            with self.case("closing"):
                self.assertEqual(program.close(), 0, "exit code")
                steps.expect(close_calls(), "calls on closing")

            with self.case("the lines in the VCD"):
                capture = vcd_capture.read_vcd(program.vcd_path)
                load = vcd_capture.load_us(program.vcd_path)
                calls = program.calls()
                first_press = calls.index(before)
                held = capture.steady(before.time_us - load, calls[first_press + 1].time_us - load)
                self.assertEqual(None if held is None else f"0x{held:04X}", "0xFFEF",
                                 "the lines while live button 4 was held before the Send")
                from_reset = resets[0].time_us - load
                high = capture.steady(from_reset, len(capture))
                self.assertEqual(None if high is None else f"0x{high:04X}", "0xFFFF",
                                 f"the lines from the Send's first reset ({from_reset} us) to the end, "
                                 f"changes at {[t for t, _ in capture.changes() if t >= from_reset]} us")


if __name__ == "__main__":
    sys.exit(main(ResetExitsBitBang, standard_arguments(__doc__)))
