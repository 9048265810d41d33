// One Send of alternating rows (○ on both controllers, then ×, ...) through
// the program's own device pair and playback, for the model console: run
// beside the simulated driver with FTSIM_VCD set, it leaves the start-up and
// the Send on the 16 lines, as the program would play them.
//
//   console_send.exe ROWS      (1 to 300; bench/console_bench.sh runs it)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench/simulated_driver.h"
#include "output/output_device_pair.h"
#include "sequence/playback.h"
#include "sequence/playback_win32.h"
#include "sequence/sequence_grid.h"

namespace {

// Between the start-up and the Send, as a user takes to press Send, and
// more than the model console's 100 ms that end a burst.
constexpr DWORD kBeforeSendMs = 500;

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, kRowCount) : kRowCount;
  const DriverTable* driver = simulated_driver();
  if (driver == nullptr) return 1;
  OutputDevicePair devices(*driver, report_unopened);
  devices.open_devices(nullptr);
  MemoryGrid grid;
  for (int row = 0; row < rows; ++row) {
    const int column = static_cast<int>(row % 2 == 0 ? ControllerButton::Circle : ControllerButton::Cross);
    grid.toggle(row, column);
    grid.toggle(row, kButtonsPerController + column);
  }
  Sleep(kBeforeSendMs);
  Win32PlaybackPlatform platform;
  play_sequence(platform, grid, devices);
  Sleep(kBeforeSendMs);
  devices.close_devices();
  return 0;
}
