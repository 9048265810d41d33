// Each live button's device and byte: all 16.
#include "app/live_button_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PressCase {
  int index;
  std::int32_t device_number;
  std::uint8_t byte;
};

const std::vector<PressCase> kPresses = {
    {0, 1, 0xFE},   // controller 1 Left
    {1, 1, 0xFD},   // Down
    {2, 1, 0xFB},   // Right
    {3, 1, 0xF7},   // Up
    {4, 1, 0xEF},   // Circle
    {5, 1, 0xDF},   // Cross
    {6, 1, 0xBF},   // Triangle
    {7, 1, 0x7F},   // Square
    {8, 2, 0xFE},   // controller 2 Left
    {9, 2, 0xFD},   // Down
    {10, 2, 0xFB},  // Right
    {11, 2, 0xF7},  // Up
    {12, 2, 0xEF},  // Circle
    {13, 2, 0xDF},  // Cross
    {14, 2, 0xBF},  // Triangle
    {15, 2, 0x7F},  // Square
};

TEST(LiveButtonPress, EachButtonPressesItsOwnBitOnItsOwnDevice) {
  ASSERT_EQ(kPresses.size(), 16u);
  for (const PressCase& row : kPresses) {
    SCOPED_TRACE(testing::Message() << "live button " << row.index);
    const LivePress press = live_button_press(row.index);
    EXPECT_EQ(press.device_number, row.device_number);
    EXPECT_EQ(press.byte, row.byte);
  }
}

}  // namespace
