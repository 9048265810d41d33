// Column geometry: 20 px between neighbours, 30 px between the two
// controllers, and each check box 3 px right of its column's glyph label
// once the grid view's x of 10 is added.
#include "app/layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ColumnCase {
  int column;
  int label_x;  // glyph label and live button, main window
  int cell_x;   // check box, grid view
};

const std::vector<ColumnCase> kColumns = {
    {0, 52, 45},    {1, 72, 65},    {2, 92, 85},    {3, 112, 105},   // controller 1
    {4, 132, 125},  {5, 152, 145},  {6, 172, 165},  {7, 192, 185},   //
    {8, 222, 215},  {9, 242, 235},  {10, 262, 255}, {11, 282, 275},  // controller 2
    {12, 302, 295}, {13, 322, 315}, {14, 342, 335}, {15, 362, 355},  //
};

TEST(ColumnGeometry, EveryColumnOfBothControllers) {
  for (const ColumnCase& row : kColumns) {
    SCOPED_TRACE(testing::Message() << "column " << row.column);
    EXPECT_EQ(column_x(row.column), row.label_x);
    EXPECT_EQ(cell_x(row.column), row.cell_x);
    EXPECT_EQ(10 + cell_x(row.column), column_x(row.column) + 3);
  }
}

}  // namespace
