// The main window's procedure: it opens the devices when the window is
// created, sets them idle, resets and closes them when it is destroyed,
// and turns Send and Reset into their actions.
#include "app/app_win32.h"
#include "app/texts_cp932.h"
#include "output/ftd2xx_loader_win32.h"
#include "sequence/playback.h"
#include "sequence/playback_win32.h"

WindowTables window_tables;

namespace {

constexpr WORD kSendCommandId = 1;
constexpr WORD kResetCommandId = 2;

// The only messages the program ever shows; they wait for the user.
void report_open_failure(void* owner, int device_number) {
  const bool first = device_number == 1;
  MessageBoxA(static_cast<HWND>(owner), first ? texts::kDevice1Missing : texts::kDevice2Missing,
              first ? texts::kDevice1MissingCaption : texts::kDevice2MissingCaption, MB_OK);
}

LRESULT on_create(HWND window) {
  // No control exists yet, so a failure message comes before the window shows.
  output_devices().open_devices(window);
  output_devices().release_all();
  return 0;  // a missing device never stops the window's creation
}

LRESULT on_destroy() {
  output_devices().release_all();
  output_devices().reset_devices();
  output_devices().close_devices();
  PostQuitMessage(0);
  return 0;
}

void send_sequence() {
  Win32PlaybackPlatform platform;
  CheckBoxGrid grid;
  play_sequence(platform, grid, output_devices());
}

void reset_sequence() {
  CheckBoxGrid grid;
  clear_grid(grid);
  output_devices().release_all();
  output_devices().reset_devices();
}

LRESULT on_command(WPARAM wparam) {
  // The notification code is not looked at: ids 1 and 2 act whatever it is.
  switch (LOWORD(wparam)) {
    case kSendCommandId:
      send_sequence();
      break;
    case kResetCommandId:
      reset_sequence();
      break;
    default:
      break;  // the live buttons' clicks (id 0) do their work themselves
  }
  return 0;
}

}  // namespace

OutputDevicePair& output_devices() {
  static OutputDevicePair devices(load_ftd2xx(), report_open_failure);
  return devices;
}

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      return on_create(window);
    case WM_DESTROY:
      return on_destroy();
    case WM_COMMAND:
      return on_command(wparam);
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}
