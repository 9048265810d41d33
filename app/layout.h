// Where the main window's parts stand: its size, and the columns, each
// controller's eight 20 px apart, the two controllers 10 px further apart.
#pragma once

// The main window's outer size; its background panel has the same size.
constexpr int kMainWindowWidth = 550;
constexpr int kMainWindowHeight = 560;

// The main window's controls that are clicked, as x, y, width, height in
// its client area: Send above Reset at the right, the grid view below the
// live buttons.
constexpr int kSendRect[4] = {423, 20, 100, 50};
constexpr int kResetRect[4] = {423, 80, 100, 50};
constexpr int kGridViewRect[4] = {10, 100, 400, 400};

// y of the row of live buttons, each 20 x 20 under its column's glyph label.
constexpr int kLiveButtonY = 70;

// x of column c's glyph label and live button, in the main window.
constexpr int column_x(int column) { return column < 8 ? 52 + 20 * column : 62 + 20 * column; }

// x of column c's check boxes, in the grid view (which stands at x 10):
// 3 px to the right of the column's glyph label in the main window.
constexpr int cell_x(int column) { return column < 8 ? 45 + 20 * column : 55 + 20 * column; }
