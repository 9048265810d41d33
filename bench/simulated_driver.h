// The simulated FTD2XX.DLL as a benchmark finds it beside itself, and what
// it says of a device that did not open: shared by the benchmarks that play
// through the program's own device pair.
#pragma once

#include <cstdio>

#include "output/ftd2xx_loader_win32.h"

// The driver loaded from beside the program, or null, said on stdout, when
// none is there: a benchmark against the absent driver would measure nothing.
inline const DriverTable* simulated_driver() {
  const DriverTable& driver = load_ftd2xx();
  if (&driver == &absent_driver()) {
    std::printf("the simulated FTD2XX.DLL is not beside this program\n");
    return nullptr;
  }
  return &driver;
}

inline void report_unopened(void*, int device) { std::printf("device %d did not open\n", device); }
