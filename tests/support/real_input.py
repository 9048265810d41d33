"""Real input to the program, as a user gives it: pointer moves, presses
and keys through xdotool on the session's X display, aimed by the main
window's layout and by where the platform's scroll bar lays out its parts."""

from __future__ import annotations

import time

from support.layout import (GRID_VIEW_SIZE, GRID_VIEW_X, GRID_VIEW_Y, LIVE_BUTTON_SIZE, LIVE_BUTTON_Y, RESTING_SPOT,
                            ROW_PITCH, VISIBLE_ROWS)
from support.waiting import HarnessError


class RealInput:
    """What a user does to one run of the program with the mouse and the
    keyboard (a Program's `input`), aimed in its main window's client
    coordinates."""

    def __init__(self, session, origin, metrics):
        """session: its xdotool and the columns' x; origin(): where the main
        window's client area stands on the screen; metrics(): the system
        metrics the inspector reports with the main window."""
        self.session = session
        self._origin = origin
        self._metrics = metrics
        self._scroll_bar: ScrollBarGeometry | None = None

    def screen(self, x: int, y: int) -> tuple[int, int]:
        origin = self._origin()
        if origin is None:
            raise HarnessError("no input can be aimed: the main window's place on the screen is not known, as the "
                               "program has not finished its start-up")
        return origin[0] + x, origin[1] + y

    def move(self, x: int, y: int):
        self.session.xdotool("mousemove", *self.screen(x, y), "sleep", "0.05")

    def press(self, x: int, y: int, button: int = 1):
        self.session.xdotool("mousemove", *self.screen(x, y), "sleep", "0.05", "mousedown", button, "sleep", "0.05")

    def release(self, button: int = 1):
        self.session.xdotool("mouseup", button, "sleep", "0.05")

    def click(self, x: int, y: int, button: int = 1):
        self.session.xdotool("mousemove", *self.screen(x, y), "sleep", "0.05", "mousedown", button, "sleep", "0.05",
                             "mouseup", button, "sleep", "0.05")

    def key(self, *keys: str):
        """Types keys with the pointer resting on the window's background;
        the keys go to whichever of the program's windows has the focus."""
        self.move(*RESTING_SPOT)
        self.session.xdotool("key", "--delay", "60", *keys)
        time.sleep(0.05)

    def key_here(self, *keys: str):
        """Types keys wherever the pointer is."""
        self.session.xdotool("key", "--delay", "60", *keys)
        time.sleep(0.05)

    def click_cell(self, row: int, column: int, top: int = 0):
        self.click(*self.cell_centre(row, column, top))

    def cell_centre(self, row: int, column: int, top: int = 0) -> tuple[int, int]:
        if not top <= row < top + VISIBLE_ROWS:
            raise HarnessError(f"row {row} is not on screen with row {top} on top")
        return (GRID_VIEW_X + self.session.columns.cell_x(column) + ROW_PITCH // 2,
                GRID_VIEW_Y + ROW_PITCH * (row - top) + ROW_PITCH // 2)

    def live_centre(self, column: int) -> tuple[int, int]:
        return (self.session.columns.live_button_x(column) + LIVE_BUTTON_SIZE // 2,
                LIVE_BUTTON_Y + LIVE_BUTTON_SIZE // 2)

    # -- the grid view's scroll bar (the platform's own, drawn in the view's
    # non-client area at its right edge) --------------------------------

    def scroll_bar(self) -> "ScrollBarGeometry":
        if self._scroll_bar is None:
            self._scroll_bar = ScrollBarGeometry(self._metrics()["cxvscroll"])
        return self._scroll_bar

    def tap(self, x: int, y: int, button: int = 1):
        """A click whose release follows its press at once. The scroll bar
        repeats a held arrow or track step once its repeat delay (200 ms)
        has passed after the step; a release 50 ms after the press, from an
        xdotool woken late on a loaded machine, came after that, and the
        grid went a row further than the click asked."""
        self.session.xdotool("mousemove", *self.screen(x, y), "sleep", "0.05", "mousedown", button,
                             "mouseup", button, "sleep", "0.05")

    def click_arrow(self, down: bool):
        bar = self.scroll_bar()
        self.tap(bar.x, GRID_VIEW_Y + (bar.down_arrow_y if down else bar.up_arrow_y))

    def click_track(self, below_thumb: bool, top: int):
        """A click on the track below (page down) or above (page up) the thumb."""
        bar = self.scroll_bar()
        thumb = bar.thumb_top(top)
        y = (thumb + bar.thumb + GRID_VIEW_SIZE - bar.arrow) // 2 if below_thumb else (bar.arrow + thumb) // 2
        self.tap(bar.x, GRID_VIEW_Y + y)

    def drag_thumb(self, top: int, target: int):
        """Drags the thumb from where position `top` puts it to where the
        scroll bar reports position `target`, in one pointer movement."""
        bar = self.scroll_bar()
        grab = bar.thumb_top(top) + bar.thumb // 2
        y = grab + bar.travel_offset_for(target) - (bar.thumb_top(top) - bar.arrow)
        self.press(bar.x, GRID_VIEW_Y + grab)
        self.session.xdotool("mousemove", *self.screen(bar.x, GRID_VIEW_Y + y), "sleep", "0.1")
        self.release()


def mul_div(a: int, b: int, c: int) -> int:
    """The platform's MulDiv: a x b / c rounded half away from zero."""
    q, r = divmod(abs(a * b), abs(c))
    if 2 * r >= abs(c):
        q += 1
    return q if (a * b >= 0) == (c > 0) else -q


class ScrollBarGeometry:
    """Where the parts of the grid view's vertical scroll bar lie, in the
    grid view's coordinates, as the platform's scroll bar lays them out for
    range 0 to 299 and a page of 20: two square arrows of the system's
    scroll bar width, and a thumb of page / range of the track between them.
    """

    RANGE = 300  # nMax - nMin + 1
    POSITIONS = 280  # nMax - nMin - nPage + 1: the thumb's positions 0..280 less one

    def __init__(self, width: int):
        self.arrow = width
        self.x = GRID_VIEW_X + GRID_VIEW_SIZE - width // 2 - 1
        self.up_arrow_y = width // 2
        self.down_arrow_y = GRID_VIEW_SIZE - width // 2 - 1
        self.pixels = GRID_VIEW_SIZE - 2 * width
        self.thumb = max(mul_div(self.pixels, VISIBLE_ROWS, self.RANGE), 6)
        self.travel = self.pixels - self.thumb

    def thumb_top(self, top: int) -> int:
        return self.arrow + mul_div(self.travel, top, self.POSITIONS)

    def travel_offset_for(self, target: int) -> int:
        """The thumb offset along the track that reads as `target`: the
        middle of the offsets that give it; past the end of the track for
        the first and last positions (the platform clips the thumb there)."""
        if target == 0:
            return -20
        if target == self.POSITIONS:
            return self.travel + 20
        offsets = [t for t in range(self.travel + 1) if mul_div(t, self.POSITIONS, self.travel) == target]
        if not offsets:
            raise HarnessError(f"no thumb offset gives position {target}")
        return offsets[len(offsets) // 2]


