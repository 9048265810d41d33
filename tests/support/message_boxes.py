"""The program's device message boxes: their texts, waiting for one to
show, and dismissing it as a user does (a click on OK, the Enter key)."""

from support.app_headers import constant, text
from support.waiting import HarnessError, wait_for

# The two boxes: (caption, message), handed over in code page 932, as the
# program's texts header has them.
_TEXTS = "app/texts_cp932.h"
BOX_1 = (constant(_TEXTS, "kDevice1MissingCaption").decode("ascii"), text(_TEXTS, "kDevice1Missing"))
BOX_2 = (constant(_TEXTS, "kDevice2MissingCaption").decode("ascii"), text(_TEXTS, "kDevice2Missing"))


def hexed(text):
    return text.encode("cp932").hex().upper()


def wait_box(program, caption, seen=(), timeout=60):
    """Waits for a box other than those already seen and gives every such
    box; fails at once when none of them bears `caption`."""
    def fresh():
        boxes = [b for b in program.boxes() if b["visible"] and b["hwnd"] not in seen]
        return boxes or None
    boxes = wait_for(fresh, timeout, interval=0.2, what=f"the message box {caption!r}")
    captions = [bytes.fromhex(b["caption"]).decode("cp932", errors="backslashreplace") for b in boxes]
    if caption not in captions:
        raise HarnessError(f"waiting for the message box {caption!r}, a box came with the caption(s) {captions}")
    return boxes


def click_ok(program, box):
    ok = next(c for c in box["children"] if c["class"].lower() == "button" and c["id"] == 1)
    x = box["client_origin"][0] + ok["rect"][0] + ok["rect"][2] // 2
    y = box["client_origin"][1] + ok["rect"][1] + ok["rect"][3] // 2
    program.session.xdotool("mousemove", x, y, "sleep", "0.1", "mousedown", 1, "sleep", "0.05", "mouseup", 1)


def press_enter(program, box):
    # Keys go to the window under the pointer: rest it on the box.
    x = box["client_origin"][0] + box["rect"][2] // 2
    y = box["client_origin"][1] + 10
    program.session.xdotool("mousemove", x, y, "sleep", "0.1", "key", "Return")
