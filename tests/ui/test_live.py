#!/usr/bin/env python3
"""The live buttons held and let go with the real mouse.

A left press writes that one button's byte to its own controller's device
and nothing to the other; the release writes 0xFF to device 1, then to
device 2, once. The release counts wherever the pointer has gone; a release
without a press still releases; the second press of a double click, the
space bar and the right and middle buttons write nothing; and a press that
loses the mouse to another application's window releases both controllers
there and then, without waiting for the mouse button to come up.
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from checks import Checker  # noqa: E402
from driver_model import D1, D2, idle_pair, write_steps  # noqa: E402
from layout import BACKGROUND_SPOT, RESTING_SPOT  # noqa: E402
from session import Session, standard_arguments  # noqa: E402
from waiting import HarnessError  # noqa: E402

# (live button, device, byte of the press): the four corners of the row.
PRESSES = [
    (0, D1, "0xFE"),  # controller 1 "←", bit 0
    (7, D1, "0x7F"),  # controller 1 "□", bit 7
    (10, D2, "0xFB"),  # controller 2 "→", bit 2; nothing to device 1
    (15, D2, "0x7F"),  # controller 2 "□", bit 7
]
HOLD = 0.4  # seconds a button is held: long enough for a stray write to show


class Steps:
    """The calls expected since start-up, grown case by case and compared
    as a whole each time, so a call too many shows wherever it came."""

    def __init__(self, checker, program, start):
        self.checker, self.program = checker, program
        self.start = start
        self.expected = []

    def expect(self, steps, what):
        self.expected += steps
        try:
            calls = self.program.wait_calls(self.start + len(self.expected))
        except HarnessError:
            calls = self.program.calls()
        return self._compare(calls, what)

    def nothing_more(self, what):
        time.sleep(HOLD)
        return self._compare(self.program.calls(), what)

    def _compare(self, calls, what):
        if self.checker.steps(write_steps(calls[self.start:]), self.expected, what):
            return True
        # Start afresh from here, so that one fault is reported once.
        self.start, self.expected = len(calls), []
        return False


def main():
    args = standard_arguments(__doc__)
    checker = Checker()
    with Session(args.work, args.exe, args.dll, args.inspector, args.display) as session:
        program = session.program("live").start()
        steps = Steps(checker, program, len(program.wait_calls(10)))

        for button, device, byte in PRESSES:
            with checker.case(f"live button {button} held and let go"):
                program.press(*program.live_centre(button))
                steps.expect([(device, "W", byte, 0)], "calls of the press")
                if button == 10:
                    program.screenshot("live-10-held")
                steps.nothing_more("calls while held")
                program.release()
                steps.expect(idle_pair(), "calls of the release")

        with checker.case("a press dragged off its button and let go elsewhere"):
            program.press(*program.live_centre(7))
            steps.expect([(D1, "W", "0x7F", 0)], "calls of the press")
            program.move(*RESTING_SPOT)
            steps.nothing_more("calls after dragging off")
            program.release()
            steps.expect(idle_pair(), "calls of the release away from the button")

        with checker.case("a press on the background let go over live button 15"):
            program.press(*BACKGROUND_SPOT)
            program.move(*program.live_centre(15))
            steps.nothing_more("calls before the release")
            program.release()
            steps.expect(idle_pair(), "calls of the release")

        with checker.case("a double click on live button 0"):
            x, y = program.screen(*program.live_centre(0))
            session.xdotool("mousemove", x, y, "sleep", "0.05", "mousedown", 1, "sleep", "0.03", "mouseup", 1,
                            "sleep", "0.03", "mousedown", 1, "sleep", "0.03", "mouseup", 1)
            # The second press comes as a double click: drawn pushed, no byte.
            steps.expect([(D1, "W", "0xFE", 0), *idle_pair(), *idle_pair()], "calls of the double click")
            steps.nothing_more("calls after the double click")

        with checker.case("the space bar on the focused live button 0"):
            # The double click left the focus on live button 0.
            program.key("space")
            program.key("space", "space")
            program.click(*program.live_centre(10))  # comes after the keys: its bytes must follow at once
            steps.expect([(D2, "W", "0xFB", 0), *idle_pair()], "calls of the keys, then live button 10")

        with checker.case("right and middle clicks on live buttons"):
            program.click(*program.live_centre(10), button=3)
            program.click(*program.live_centre(5), button=3)
            program.click(*program.live_centre(12), button=2)
            program.click(*program.live_centre(15))
            steps.expect([(D2, "W", "0x7F", 0), *idle_pair()], "calls of the clicks, then live button 15")

        with checker.case("another application takes the mouse while live button 12 is held"):
            program.press(*program.live_centre(12))
            steps.expect([(D2, "W", "0xEF", 0)], "calls of the press")
            # A window of another process comes forward and captures the
            # mouse for a while; the pointer stays on the button, held.
            session.inspect("steal-focus", "1500", timeout=60)
            steps.expect(idle_pair(), "calls when the capture was lost, the mouse button still down")
            program.screenshot("after-capture-lost")
            # The release comes to the button under the pointer and
            # releases once more.
            program.release()
            steps.expect(idle_pair(), "calls of the release")

        with checker.case("live buttons work again after that"):
            program.click(*program.live_centre(1))
            steps.expect([(D1, "W", "0xFD", 0), *idle_pair()], "calls of live button 1")

        with checker.case("closing"):
            checker.equal(program.close(), 0, "exit code")
    return checker.finish()


if __name__ == "__main__":
    sys.exit(main())
