// The sequence grid on Windows: cell (r, c) is the check box at r * 16 + c.
#include "app/app_win32.h"

namespace {

HWND cell_box(int row, int column) { return window_tables.cell_boxes[row * kColumnCount + column]; }

}  // namespace

bool CheckBoxGrid::is_ticked(int row, int column) const {
  return SendMessageA(cell_box(row, column), BM_GETCHECK, 0, 0) != 0;
}

void CheckBoxGrid::untick(int row, int column) {
  SendMessageA(cell_box(row, column), BM_SETCHECK, BST_UNCHECKED, 0);
}
