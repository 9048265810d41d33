// What the live buttons' capture loss and the main window's destruction do
// to the device pair, apart from the windows, so that every order in which
// Windows may deliver those messages can be played without them.
#pragma once

#include "output/output_device_pair.h"

// The main window is being destroyed: both controllers idle, both devices
// reset and closed.
void shut_down_devices(OutputDevicePair& devices);

// A live button lost the mouse capture. Unless the same button took it
// again, a left button still held means no release will ever reach the
// button, so both controllers are released here; a left button already up
// is a normal release, which writes on its own.
void release_on_capture_loss(OutputDevicePair& devices, bool taken_by_same_button, bool left_button_down);
