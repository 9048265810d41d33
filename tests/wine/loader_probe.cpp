// Loads the driver the way the program does and opens both devices,
// printing how many opens failed, so a script can tell which FTD2XX.DLL
// (if any) was taken.
#include <cstdio>

#include "output/ftd2xx_loader_win32.h"
#include "output/output_device_pair.h"

namespace {
int failed_opens = 0;
void count_failure(void*, int) { ++failed_opens; }
}  // namespace

int main() {
  const DriverTable& driver = load_ftd2xx();
  OutputDevicePair devices(driver, count_failure);
  devices.open_devices(nullptr);
  devices.release_all();
  devices.write_one(1, 0xFE);
  devices.reset_devices();
  devices.close_devices();
  std::printf("driver=%s failed_opens=%d\n", &driver == &absent_driver() ? "absent" : "loaded", failed_opens);
  return 0;
}
