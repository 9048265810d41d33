// Finds FTD2XX.DLL at run time and its six functions by ordinal.
#pragma once

#include "output/ftd2xx_api.h"

// The driver's table, or absent_driver() when FTD2XX.DLL is not in the
// program's folder or the system folder, or lacks any of the six.
// Loaded once; later calls give the same table.
const DriverTable& load_ftd2xx();
