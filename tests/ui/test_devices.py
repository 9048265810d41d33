#!/usr/bin/env python3
"""Missing chips at start-up: neither chip, then only chip 2.

Each device that does not open gets its own message box, owned by the main
window, shown while that window has no child yet; device 2 is tried only
once device 1's box has been dismissed. The user dismisses the boxes as a
user would (a click on OK, the Enter key), and the window then works: every
later operation still reaches the driver, with the unopened handles.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from checks import Checker  # noqa: E402
from driver_model import D2, NONE, idle_pair, resets, write_steps  # noqa: E402
from message_boxes import BOX_1, BOX_2, click_ok, hexed, press_enter, wait_box  # noqa: E402
from session import Session, standard_arguments  # noqa: E402


def check_box(checker, program, boxes, expected, what):
    """The one box showing: its texts, its owner, and the main window
    still without children."""
    caption, message = expected
    checker.equal(len(boxes), 1, f"{what}: message boxes showing")
    box = boxes[0]
    checker.equal(box["caption"], hexed(caption), f"{what}: caption bytes")
    checker.equal(box["text"], hexed(message), f"{what}: message bytes")
    main = program.main_state()
    checker.check(main["found"], f"{what}: no main window exists behind the box")
    if main["found"]:
        checker.equal(box["owner"], main["hwnd"], f"{what}: owner of the box")
        checker.equal(main["children"], 0, f"{what}: children of the main window while the box shows")
        checker.check(not main["visible"], f"{what}: the main window is already visible")
    buttons = [c for c in box["children"] if c["class"].lower() == "button"]
    checker.equal([b["id"] for b in buttons], [1], f"{what}: buttons (an OK button alone)")
    return box


def live_click(program, column, settle_calls):
    program.click(*program.live_centre(column))
    return program.wait_calls(settle_calls)


def main():
    args = standard_arguments(__doc__)
    checker = Checker()
    with Session(args.work, args.exe, args.dll, args.inspector, args.display) as session:
        program = session.program("neither-chip", present="")
        program.start(wait_ready=False)

        with checker.case("neither chip: device 1's box first, alone"):
            boxes = wait_box(program, BOX_1[0])
            program.screenshot("box-1")
            box1 = check_box(checker, program, boxes, BOX_1, "first box")
            # Device 2 has not been tried yet.
            checker.steps(write_steps(program.calls()), [(NONE, "Open", "FT000001", 2)], "calls while box 1 shows")
            click_ok(program, box1)

        with checker.case("neither chip: device 2's box after the first is dismissed"):
            boxes = wait_box(program, BOX_2[0], seen={box1["hwnd"]})
            program.screenshot("box-2")
            box2 = check_box(checker, program, boxes, BOX_2, "second box")
            checker.steps(write_steps(program.calls()), [
                (NONE, "Open", "FT000001", 2),  # not found: no device in the trace's device field
                (NONE, "Open", "FT000002", 2),  # not found either; nothing configured
            ], "calls while box 2 shows")
            press_enter(program, box2)

        with checker.case("neither chip: the window then starts and works"):
            program.wait_ready()
            program.screenshot("working")
            checker.equal(program.boxes(), [], "message boxes after start-up")
            start = [(NONE, "Open", "FT000001", 2), (NONE, "Open", "FT000002", 2),
                     *idle_pair((NONE, NONE), status=1)]  # 0xFF to both, through the unopened handles
            checker.steps(write_steps(program.wait_calls(4)), start, "start-up calls")
            # A live button of each controller, then Send: every operation
            # still goes to the driver and fails there, quietly.
            live_click(program, 0, 7)
            live_click(program, 8, 10)
            program.click(473, 45)
            calls = program.wait_calls(16)
            checker.steps(write_steps(calls[4:]), [
                (NONE, "W", "0xFE", 1), *idle_pair((NONE, NONE), 1),  # live button 0
                (NONE, "W", "0xFE", 1), *idle_pair((NONE, NONE), 1),  # live button 8
                *idle_pair((NONE, NONE), 1),  # Send: the empty row 0...
                *idle_pair((NONE, NONE), 1),  # ...then all released...
                *resets((NONE, NONE), 1),  # ...and reset
            ], "calls of two live buttons and a Send")
            checker.equal(program.close(), 0, "exit code")
            checker.steps(write_steps(program.calls()[16:]), [
                *idle_pair((NONE, NONE), 1), *resets((NONE, NONE), 1),
                (NONE, "Close", None, 1), (NONE, "Close", None, 1),
            ], "calls on closing")

        program = session.program("only-chip-2", present="FT000002")
        program.start(wait_ready=False)

        with checker.case("only chip 2: device 1's box alone"):
            boxes = wait_box(program, BOX_1[0])
            box1 = check_box(checker, program, boxes, BOX_1, "the box")
            checker.steps(write_steps(program.calls()), [(NONE, "Open", "FT000001", 2)], "calls while the box shows")
            press_enter(program, box1)

        with checker.case("only chip 2: device 2 opened, configured and released"):
            program.wait_ready()
            checker.equal(program.boxes(), [], "message boxes after start-up")
            checker.steps(write_steps(program.wait_calls(7)), [
                (NONE, "Open", "FT000001", 2),
                (D2, "Open", "FT000002", 0),
                (D2, "Reset", None, 0),
                (D2, "BitMode", "0xFF,1", 0),
                (D2, "Baud", "96000", 0),
                (NONE, "W", "0xFF", 1),  # device 1's 0xFF fails on its null handle,
                (D2, "W", "0xFF", 0),  # device 2's arrives
            ], "start-up calls")

        with checker.case("only chip 2: controller 2 works, controller 1 stays unopened"):
            live_click(program, 10, 10)
            live_click(program, 3, 13)
            calls = program.calls()
            checker.steps(write_steps(calls[7:]), [
                (D2, "W", "0xFB", 0),  # live button 10 on device 2
                (NONE, "W", "0xFF", 1), (D2, "W", "0xFF", 0),  # its release
                (NONE, "W", "0xF7", 1),  # live button 3 on device 1: fails
                (NONE, "W", "0xFF", 1), (D2, "W", "0xFF", 0),  # its release
            ], "calls of live buttons 10 and 3")
            checker.equal(program.close(), 0, "exit code")
            checker.steps(write_steps(program.calls()[13:]), [
                (NONE, "W", "0xFF", 1), (D2, "W", "0xFF", 0),
                (NONE, "Reset", None, 1), (D2, "Reset", None, 0),
                (NONE, "Close", None, 1), (D2, "Close", None, 0),
            ], "calls on closing")
    return checker.finish()


if __name__ == "__main__":
    sys.exit(main())
