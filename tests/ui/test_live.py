#!/usr/bin/env python3
"""The live buttons held and let go with the real mouse.

A left press writes that one button's byte to its own controller's device
and nothing to the other; the release writes 0xFF to device 1, then to
device 2, once. The release counts wherever the pointer has gone; a release
without a press still releases; the second press of a double click, the
space bar and the right and middle buttons write nothing; and a press that
loses the mouse to another application's window releases both controllers
there and then, without waiting for the mouse button to come up. A click
and a second press held, both queued behind a Send, come after it in
order: the click's release, handled while the later press is already
down, writes its one idle pair and nothing more; the held press then
holds until it is let go.
"""

import sys

from support.checks import ExpectedCalls, ProgramTest, main
from support.driver_model import close_calls, idle_pair, live_click_calls, live_write, start_up_calls
from support.layout import BACKGROUND_SPOT, RESTING_SPOT
from support.session import Session, standard_arguments
from support.waiting import HarnessError
from support.window_model import Window

# The four corners of the row: controller 1's "←" (bit 0) and "□" (bit 7),
# controller 2's "→" (bit 2, nothing to device 1) and "□".
PRESSES = [0, 7, 10, 15]
HOLD = 0.4  # seconds a button is held: long enough for a stray write to show
# Queued behind a Send: a click on controller 1's "→", then a press held on
# controller 2's "↓", each on its own device.
QUEUED_CLICK, QUEUED_PRESS = 2, 9


class LiveButtons(ProgramTest):
    def test_live_buttons(self):
        args = self.args
        with Session(args.work, args.exe, args.dll, args.inspector, args.display) as session:
            program = session.program("live").start()
            steps = ExpectedCalls(self, program)
            steps.expect(start_up_calls(), "start-up calls")

            for button in PRESSES:
                with self.case(f"live button {button} held and let go"):
                    program.input.press(*program.input.live_centre(button))
                    steps.expect([live_write(button)], "calls of the press")
                    if button == 10:
                        program.screenshot("live-10-held")
                    steps.nothing_more("calls while held", HOLD)
                    program.input.release()
                    steps.expect(idle_pair(), "calls of the release")

            with self.case("a press dragged off its button and let go elsewhere"):
                program.input.press(*program.input.live_centre(7))
                steps.expect([live_write(7)], "calls of the press")
                program.input.move(*RESTING_SPOT)
                steps.nothing_more("calls after dragging off", HOLD)
                program.input.release()
                steps.expect(idle_pair(), "calls of the release away from the button")

            with self.case("a press on the background let go over live button 15"):
                program.input.press(*BACKGROUND_SPOT)
                program.input.move(*program.input.live_centre(15))
                steps.nothing_more("calls before the release", HOLD)
                program.input.release()
                steps.expect(idle_pair(), "calls of the release")

            with self.case("a double click on live button 0"):
                x, y = program.input.screen(*program.input.live_centre(0))
                session.xdotool("mousemove", x, y, "sleep", "0.05", "mousedown", 1, "sleep", "0.03", "mouseup", 1,
                                "sleep", "0.03", "mousedown", 1, "sleep", "0.03", "mouseup", 1)
                # The second press comes as a double click: drawn pushed, no byte.
                steps.expect([*live_click_calls(0), *idle_pair()], "calls of the double click")
                steps.nothing_more("calls after the double click", HOLD)

            with self.case("the space bar on the focused live button 0"):
                # The double click left the focus on live button 0.
                program.input.key("space")
                program.input.key("space", "space")
                program.input.click(*program.input.live_centre(10))  # comes after the keys: its bytes must follow at once
                steps.expect(live_click_calls(10), "calls of the keys, then live button 10")

            with self.case("right and middle clicks on live buttons"):
                program.input.click(*program.input.live_centre(10), button=3)
                program.input.click(*program.input.live_centre(5), button=3)
                program.input.click(*program.input.live_centre(12), button=2)
                program.input.click(*program.input.live_centre(15))
                steps.expect(live_click_calls(15), "calls of the clicks, then live button 15")

            with self.case("another application takes the mouse while live button 12 is held"):
                program.input.press(*program.input.live_centre(12))
                steps.expect([live_write(12)], "calls of the press")
                # A window of another process comes forward and captures the
                # mouse for a while; the pointer stays on the button, held.
                session.run_stage("steal-focus", "1500", timeout=60)
                steps.expect(idle_pair(), "calls when the capture was lost, the mouse button still down")
                program.screenshot("after-capture-lost")
                # The release comes to the button under the pointer and
                # releases once more.
                program.input.release()
                steps.expect(idle_pair(), "calls of the release")

            with self.case("live buttons work again after that"):
                program.input.click(*program.input.live_centre(1))
                steps.expect(live_click_calls(1), "calls of live button 1")

            with self.case("a live click and a second live press held, both queued behind a Send"):
                # The release of the click is handled while the second press
                # is already down (the mouse button is held): the rule for a
                # button that loses the mouse reads the button as the
                # messages taken so far leave it, up, and writes nothing.
                window = Window()
                mark, played = self.start_long_send(program, window, steps)
                program.input.click(*program.input.live_centre(QUEUED_CLICK))
                program.input.press(*program.input.live_centre(QUEUED_PRESS))
                if len(program.calls()) >= mark + len(played):
                    raise HarnessError("the playback ended before the click and the press were made; nothing was "
                                       "checked")
                steps.expect(played + live_click_calls(QUEUED_CLICK) + [live_write(QUEUED_PRESS)],
                             "the Send, then the click's calls, then the press's, nothing between", timeout=30)
                steps.nothing_more("calls while the second press is held", HOLD)
                program.input.release()
                steps.expect(idle_pair(), "calls of the held press's release")
                self.assertWindow(program, window, "after the Send and the live buttons behind it")

            with self.case("closing"):
                self.assertEqual(program.close(), 0, "exit code")
                steps.expect(close_calls(), "calls on closing")


if __name__ == "__main__":
    sys.exit(main(LiveButtons, standard_arguments(__doc__)))
