"""Where the main window's parts stand, in its client coordinates, and the
order in which the grid view creates its children: what the UI tests click
and what they read the window tree against. What the program's layout
header (app/layout.h) gives is read from it (app_headers.py): this module
is the harness's one home of each, and holds no copy."""

from support.app_headers import constant

LAYOUT = "app/layout.h"
MAIN_WINDOW_SIZE = (constant(LAYOUT, "kMainWindowWidth"), constant(LAYOUT, "kMainWindowHeight"))
# (x, y, width, height) of each control that the tests click.
SEND_RECT = constant(LAYOUT, "kSendRect")
RESET_RECT = constant(LAYOUT, "kResetRect")
GRID_VIEW_RECT = constant(LAYOUT, "kGridViewRect")
GRID_VIEW_X, GRID_VIEW_Y, GRID_VIEW_SIZE, _ = GRID_VIEW_RECT
LIVE_BUTTON_Y = constant(LAYOUT, "kLiveButtonY")
LIVE_BUTTON_SIZE = 20
ROW_PITCH = constant("app/grid_scroll.h", "kGridRowPitch")
ROWS, COLUMNS = constant("sequence/sequence_grid.h", "kRowCount"), constant("sequence/sequence_grid.h", "kColumnCount")
GRID_CHILDREN = 1 + ROWS + ROWS * COLUMNS
VISIBLE_ROWS = 20
LAST_TOP_ROW = ROWS - VISIBLE_ROWS  # 280


def centre(rect) -> tuple[int, int]:
    x, y, width, height = rect
    return x + width // 2, y + height // 2


SEND = centre(SEND_RECT)
RESET = centre(RESET_RECT)
# A spot of the background panel, away from every control: where the
# pointer rests while keys are typed (the X server sends keys to the window
# under the pointer; there is no window manager to give the focus).
RESTING_SPOT = (470, 300)
# Left of the live buttons, on the background panel.
BACKGROUND_SPOT = (30, LIVE_BUTTON_Y + LIVE_BUTTON_SIZE // 2)


class Columns:
    """Where each of the 16 columns stands: the x of its glyph label and
    live button in the main window, and of its check boxes in the grid
    view. Their one home is the program's app/layout.h. The inspector is
    compiled with that header and reports them when it sets up the
    session's desktop (session.py), so the tests hold no copy that could
    drift from the program; the values themselves are checked against
    literal ones natively (tests/unit/app/layout_test.cpp)."""

    def __init__(self, reported: list[list[int]]):
        if len(reported) != COLUMNS:
            raise ValueError(f"{len(reported)} columns reported, expected {COLUMNS}")
        self._label_x = [label for label, _ in reported]
        self._cell_x = [cell for _, cell in reported]

    def live_button_x(self, column: int) -> int:
        return self._label_x[column]

    def cell_x(self, column: int) -> int:
        """Left edge of a check box inside the grid view."""
        return self._cell_x[column]


def child_row(index: int) -> int:
    """The row a child of the grid view belongs to, by its place in creation
    order: 0 the background panel, 1..300 the row labels, then the check
    boxes row by row (the panel counts as row 0: it starts at the top)."""
    if index == 0:
        return 0
    if index <= ROWS:
        return index - 1
    return (index - 1 - ROWS) // COLUMNS


def cell_index(row: int, column: int) -> int:
    """Place of a check box among the grid view's children."""
    return 1 + ROWS + row * COLUMNS + column

