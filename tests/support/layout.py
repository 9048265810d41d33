"""Where the main window's parts stand, in its client coordinates, and the
order in which the grid view creates its children: what the UI tests click
and what they read the window tree against."""

GRID_VIEW_X, GRID_VIEW_Y, GRID_VIEW_SIZE = 10, 100, 400
ROW_PITCH = 20
ROWS, COLUMNS = 300, 16
GRID_CHILDREN = 1 + ROWS + ROWS * COLUMNS
VISIBLE_ROWS = 20
LAST_TOP_ROW = ROWS - VISIBLE_ROWS  # 280
SEND = (473, 45)  # centre of Send, 423..523 x 20..70
RESET = (473, 105)  # centre of Reset, 423..523 x 80..130
# A spot of the background panel, away from every control: where the
# pointer rests while keys are typed (the X server sends keys to the window
# under the pointer; there is no window manager to give the focus).
RESTING_SPOT = (470, 300)
# Left of the live buttons, on the background panel.
BACKGROUND_SPOT = (30, 80)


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

