// Which device and byte each of the 16 live buttons presses.
#pragma once

#include <cstdint>

struct LivePress {
  std::int32_t device_number;  // 1 for buttons 0-7, 2 for buttons 8-15
  std::uint8_t byte;           // only the button's own bit cleared: active low
};

// index is the live button's column, 0 to 15.
LivePress live_button_press(int index);
