#!/usr/bin/env python3
"""Start-up, layout, a second start and closing, with both chips present.

The driver calls of start-up in their order; the main window, its 38
controls and the grid view's 5101 children against the layout tables; a
second start of the program, once while the window is behind another
application's and once while it is minimised; and the close by Alt+F4.
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from checks import Checker  # noqa: E402
from driver_model import D1, D2, idle_pair, resets, write_steps  # noqa: E402
from layout import COLUMNS, ROWS, cell_x, live_button_x  # noqa: E402
from session import Session, standard_arguments  # noqa: E402
from waiting import wait_for  # noqa: E402

WS_CLIPSIBLINGS = 0x04000000
WS_EX_WINDOWEDGE = 0x00000100


def cp932(text: str) -> str:
    """Text bytes as the inspector prints them."""
    return text.encode("cp932").hex().upper()


GLYPHS = ["←", "↓", "→", "↑", "○", "×", "△", "□"]

# The main window's controls in creation order:
# (what it is, class, text, style, (x, y, width, height), control id).
MAIN_CONTROLS = [
    # Covers the whole client area; the window's outer size.
    ("background panel", "Static", "", 0x50000000, (0, 0, 550, 560), 0),
    # Centred over controller 1's eight glyph labels (52 to 212).
    ("caption of controller 1", "Static", "コントローラー1", 0x50000001, (52, 22, 160, 20), 0),
    # Centred over controller 2's eight (222 to 382).
    ("caption of controller 2", "Static", "コントローラー2", 0x50000001, (222, 22, 160, 20), 0),
]
# One glyph label per column, 20 px apart, 30 px between columns 7 and 8.
MAIN_CONTROLS += [(f"glyph label {c}", "Static", GLYPHS[c % 8], 0x50000001, (live_button_x(c), 45, 20, 20), 0)
                  for c in range(COLUMNS)]
# One live button under each glyph: plain push buttons without text, id 0.
MAIN_CONTROLS += [(f"live button {c}", "Button", "", 0x50000000, (live_button_x(c), 70, 20, 20), 0)
                  for c in range(COLUMNS)]
MAIN_CONTROLS += [
    # The only controls with an id: Send is 1...
    ("Send button", "Button", "送信", 0x50000000, (423, 20, 100, 50), 1),
    # ...and Reset 2, below it.
    ("Reset button", "Button", "リセット", 0x50000000, (423, 80, 100, 50), 2),
    # Last: the grid view with its own vertical scroll bar.
    ("grid view", "classSCRWND", "", 0x50200000, (10, 100, 400, 400), 0),
]

# The grid view's children in creation order, at scroll position 0:
# (what it is, class, text, style, rectangle, id, check state or None).
GRID_CHILDREN = [
    # 300 rows of 20 px.
    ("grid background panel", "Static", "", 0x50000000, (0, 0, 400, 6000), 0, None),
]
# Right-aligned row numbers 1 to 300, no leading zeros.
GRID_CHILDREN += [(f"row label {r + 1}", "Static", str(r + 1), 0x50000002, (0, 20 * r, 30, 20), 0, None)
                  for r in range(ROWS)]
# Unticked auto check boxes, row by row; 45 + 20c, then 55 + 20c from column 8.
GRID_CHILDREN += [(f"check box row {r} column {c}", "Button", "", 0x50000003, (cell_x(c), 20 * r, 20, 20), 0, 0)
                  for r in range(ROWS) for c in range(COLUMNS)]


def compare_window(checker, name, window, cls, text, style, rect, control_id, check=None):
    problems = []
    if window["class"].lower() != cls.lower():
        problems.append(f"class {window['class']!r}, expected {cls!r}")
    if window["text"] != cp932(text):
        problems.append(f"text bytes {window['text'] or '(none)'}, expected {cp932(text) or '(none)'}")
    if window["style"] != style:
        problems.append(f"style 0x{window['style']:08X}, expected 0x{style:08X}")
    if window["exstyle"] != 0:
        problems.append(f"extended style 0x{window['exstyle']:X}, expected 0")
    if tuple(window["rect"]) != rect:
        problems.append(f"rectangle {tuple(window['rect'])}, expected {rect}")
    if window["id"] != control_id:
        problems.append(f"id {window['id']}, expected {control_id}")
    if check is not None and window.get("check") != check:
        problems.append(f"check state {window.get('check')}, expected {check}")
    if problems:
        checker.fail(f"{name} (window {window['index']}): " + "; ".join(problems))
    return not problems


def main():
    args = standard_arguments(__doc__)
    checker = Checker()
    with Session(args.work, args.exe, args.dll, args.inspector, args.display) as session:
        program = session.program("startup").start()
        program.screenshot("started")

        with checker.case("start-up: driver calls in order"):
            calls = program.wait_calls(10)
            checker.steps(write_steps(calls), [
                (D1, "Open", "FT000001", 0),  # device 1 first, by serial number...
                (D1, "Reset", None, 0),  # ...configured: reset,
                (D1, "BitMode", "0xFF,1", 0),  # all eight lines out, asynchronous bit-bang,
                (D1, "Baud", "96000", 0),  # 96000, not 9600
                (D2, "Open", "FT000002", 0),  # then device 2, the same way
                (D2, "Reset", None, 0),
                (D2, "BitMode", "0xFF,1", 0),
                (D2, "Baud", "96000", 0),
                *idle_pair(),  # both released before anything else
            ], "start-up calls")
            checker.check(all(c.args.get("flags") == "1" for c in calls if c.function == "FT_OpenEx"),
                          "FT_OpenEx not called with FT_OPEN_BY_SERIAL_NUMBER (1)")
            checker.check(len({c.pid for c in calls}) == 1 and calls[0].pid == program.pid,
                          f"calls from processes {sorted({c.pid for c in calls})}, the program is {program.pid}")

        lines = session.inspect("tree", "--checks")
        main_window = lines[0]
        children = [line for line in lines if line["kind"] == "child" and line["depth"] == 1]
        grid_children = [line for line in lines if line["kind"] == "child" and line["depth"] == 2]
        deeper = [line for line in lines if line["kind"] == "child" and line["depth"] > 2]

        with checker.case("main window"):
            checker.equal(main_window["class"], "classTAVRINEK", "class")
            checker.equal(main_window["text"], cp932("TAVRINEK"), "caption bytes")
            # The platform adds WS_CLIPSIBLINGS to every top-level window and
            # WS_EX_WINDOWEDGE to every captioned one; the rest is the program's.
            checker.equal(hex(main_window["style"] & ~WS_CLIPSIBLINGS), hex(0x10CA0000),
                          "style (caption, system menu, minimise box; no thick frame, no maximise box)")
            checker.equal(main_window["exstyle"] & ~WS_EX_WINDOWEDGE, 0, "extended style")
            checker.equal(main_window["rect"][2:], [550, 560], "outer size")
            checker.equal(main_window["instances"], 1, "main windows on the desktop")
            checker.check(main_window["visible"] and not main_window["iconic"], "main window not shown normally")
            checker.check(not [line for line in lines if line["kind"] == "msgbox"], "a message box is showing")

        with checker.case("main window controls"):
            checker.equal(len(children), len(MAIN_CONTROLS), "number of controls")
            for expected, window in zip(MAIN_CONTROLS, children):
                compare_window(checker, *expected[:1], window, *expected[1:])

        with checker.case("grid view children"):
            checker.equal(len(grid_children), len(GRID_CHILDREN), "number of children")
            checker.equal(len(deeper), 0, "windows inside the grid view's children")
            wrong = 0
            for expected, window in zip(GRID_CHILDREN, grid_children):
                if wrong < 12:
                    wrong += not compare_window(checker, *expected[:1], window, *expected[1:])
                elif not all([window["class"].lower() == expected[1].lower(), window["style"] == expected[3],
                              tuple(window["rect"]) == expected[4]]):
                    wrong += 1
            checker.check(wrong <= 12, f"{wrong} grid children differ in all (the first 12 are named above)")

        with checker.case("second start while the window is behind another application"):
            # Another application comes forward and stays there while the
            # program is started again.
            thief = session.start_inspector_background("steal-focus", "8000")
            wait_for(lambda: not program.main_state()["foreground"], 10, what="another window in front")
            code = program.start_second()
            checker.equal(code, 0, "exit code of the second start")
            state = program.main_state()
            checker.check(state["foreground"], "the first window was not brought to the foreground")
            checker.check(not state["iconic"], "the first window is minimised")
            checker.equal(state["instances"], 1, "main windows on the desktop")
            checker.equal(state["hwnd"], main_window["hwnd"], "main window handle")
            thief.wait(30)

        with checker.case("second start while the window is minimised"):
            # The system menu's Minimise, from the keyboard: there is no
            # window manager to offer a title bar button.
            program.key("alt+space")
            time.sleep(0.3)
            program.key_here("n")
            wait_for(lambda: program.main_state()["iconic"], 10, what="the window to be minimised")
            code = program.start_second()
            checker.equal(code, 0, "exit code of the second start")
            state = program.main_state()
            checker.check(not state["iconic"], "the first window was not restored")
            checker.check(state["foreground"], "the first window was not brought to the foreground")
            checker.equal(state["instances"], 1, "main windows on the desktop")
            checker.equal(state["rect"], main_window["rect"], "window rectangle after restoring")
            program.screenshot("restored")

        with checker.case("second starts call no driver function"):
            pids = sorted({c.pid for c in program.calls()})
            checker.equal(pids, [program.pid], "processes in the trace")
            checker.equal(len(program.calls()), 10, "driver calls so far")

        with checker.case("closing"):
            code = program.close()
            checker.equal(code, 0, "exit code")
            checker.steps(write_steps(program.calls()[10:]), [
                *idle_pair(),  # both released first,
                *resets(),  # reset,
                (D1, "Close", None, 0),  # then closed, device 1 first
                (D2, "Close", None, 0),
            ], "calls on closing")
    return checker.finish()


if __name__ == "__main__":
    sys.exit(main())
