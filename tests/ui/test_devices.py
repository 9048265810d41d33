#!/usr/bin/env python3
"""Missing chips at start-up: neither chip, then only chip 2.

Each device that does not open gets its own message box, owned by the main
window, shown while that window has no child yet; device 2 is tried only
once device 1's box has been dismissed. The user dismisses the boxes as a
user would (a click on OK, the Enter key), and the window then works: every
later operation still reaches the driver, with the unopened handles.
"""

import sys

from support.checks import ExpectedCalls, ProgramTest, main
from support.driver_model import D1, D2, IDLE, NONE, close_calls, idle_pair, live_click_calls, send_calls
from support.layout import SEND
from support.message_boxes import BOX_1, BOX_2, click_ok, hexed, press_enter, wait_box
from support.session import Session, standard_arguments

UNOPENED = (NONE, NONE)  # both handles null: every call fails with status 1


class MissingChips(ProgramTest):
    def check_box(self, program, boxes, expected, what):
        """The one box showing: its texts, its owner, and the main window
        still without children."""
        caption, message = expected
        self.assertEqual(len(boxes), 1, f"{what}: message boxes showing")
        box = boxes[0]
        self.assertEqual(box["caption"], hexed(caption), f"{what}: caption bytes")
        self.assertEqual(box["text"], hexed(message), f"{what}: message bytes")
        main_window = program.main_state()
        self.assertTrue(main_window["found"], f"{what}: no main window exists behind the box")
        self.assertEqual(box["owner"], main_window["hwnd"], f"{what}: owner of the box")
        self.assertEqual(main_window["children"], 0, f"{what}: children of the main window while the box shows")
        self.assertFalse(main_window["visible"], f"{what}: the main window is already visible")
        buttons = [c for c in box["children"] if c["class"].lower() == "button"]
        self.assertEqual([b["id"] for b in buttons], [1], f"{what}: buttons (an OK button alone)")
        return box

    def test_missing_chips(self):
        args = self.args
        with Session(args.work, args.exe, args.dll, args.inspector, args.display) as session:
            program = session.program("neither-chip", present="")
            program.start(wait_ready=False)
            calls = ExpectedCalls(self, program)
            box1 = None

            with self.case("neither chip: device 1's box first, alone"):
                boxes = wait_box(program, BOX_1[0])
                program.screenshot("box-1")
                # Device 2 has not been tried yet.
                calls.expect([(NONE, "Open", D1, 2)], "calls while box 1 shows")
                box1 = self.check_box(program, boxes, BOX_1, "first box")
                click_ok(program, box1)

            with self.case("neither chip: device 2's box after the first is dismissed"):
                if box1 is None:
                    self.skipTest("device 1's box was not found and dismissed, so device 2's cannot come")
                boxes = wait_box(program, BOX_2[0], seen={box1["hwnd"]})
                program.screenshot("box-2")
                # Not found either: no device in the trace's device field, nothing configured.
                calls.expect([(NONE, "Open", D2, 2)], "calls while box 2 shows")
                box2 = self.check_box(program, boxes, BOX_2, "second box")
                press_enter(program, box2)

            with self.case("neither chip: the window then starts and works"):
                program.wait_ready()
                program.screenshot("working")
                self.assertEqual(program.boxes(), [], "message boxes after start-up")
                # 0xFF to both, through the unopened handles.
                calls.expect(idle_pair(UNOPENED, status=1), "start-up calls")
                # A live button of each controller, then Send: every operation
                # still goes to the driver and fails there, quietly.
                program.input.click(*program.input.live_centre(0))
                calls.expect(live_click_calls(0, UNOPENED, 1), "calls of live button 0")
                program.input.click(*program.input.live_centre(8))
                calls.expect(live_click_calls(8, UNOPENED, 1), "calls of live button 8")
                program.input.click(*SEND)
                calls.expect(send_calls([], UNOPENED, 1), "calls of a Send")
                self.assertEqual(program.close(), 0, "exit code")
                calls.expect(close_calls(UNOPENED, 1), "calls on closing")

            program = session.program("only-chip-2", present=D2)
            program.start(wait_ready=False)
            calls = ExpectedCalls(self, program)

            with self.case("only chip 2: device 1's box alone"):
                boxes = wait_box(program, BOX_1[0])
                calls.expect([(NONE, "Open", D1, 2)], "calls while the box shows")
                box1 = self.check_box(program, boxes, BOX_1, "the box")
                press_enter(program, box1)

            with self.case("only chip 2: device 2 opened, configured and released"):
                program.wait_ready()
                self.assertEqual(program.boxes(), [], "message boxes after start-up")
                calls.expect([
                    (D2, "Open", D2, 0),
                    (D2, "Reset", None, 0),
                    (D2, "BitMode", "0xFF,1", 0),
                    (D2, "W", IDLE, 0),  # released right after its bit mode
                    (D2, "Baud", "96000", 0),
                    (NONE, "W", IDLE, 1),  # device 1's 0xFF fails on its null handle,
                    (D2, "W", IDLE, 0),  # device 2's arrives
                ], "start-up calls")

            with self.case("only chip 2: controller 2 works, controller 1 stays unopened"):
                program.input.click(*program.input.live_centre(10))
                calls.expect([
                    (D2, "W", "0xFB", 0),  # live button 10 on device 2
                    (NONE, "W", IDLE, 1), (D2, "W", IDLE, 0),  # its release
                ], "calls of live button 10")
                program.input.click(*program.input.live_centre(3))
                calls.expect([
                    (NONE, "W", "0xF7", 1),  # live button 3 on device 1: fails
                    (NONE, "W", IDLE, 1), (D2, "W", IDLE, 0),  # its release
                ], "calls of live button 3")
                self.assertEqual(program.close(), 0, "exit code")
                calls.expect([
                    (NONE, "W", IDLE, 1), (D2, "W", IDLE, 0),
                    (NONE, "Reset", None, 1), (D2, "Reset", None, 0),
                    (NONE, "Close", None, 1), (D2, "Close", None, 0),
                ], "calls on closing")


if __name__ == "__main__":
    sys.exit(main(MissingChips, standard_arguments(__doc__)))
