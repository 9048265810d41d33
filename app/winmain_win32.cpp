// The program's entry: one instance at a time, the main window and its
// contents, then the message loop until the main window is destroyed.
#include "app/app_win32.h"
#include "app/layout.h"
#include "app/window_names.h"

namespace {

constexpr DWORD kMainWindowStyle = WS_OVERLAPPED | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
static_assert(kMainWindowStyle == 0x10CA0000, "no resizing frame, no maximise box");

constexpr int kExitRefused = 0;
constexpr int kExitFailed = -1;

// A second start: bring the first instance's window forward, if it has one yet.
void bring_first_instance_forward() {
  const HWND first = FindWindowA(kMainClassName, nullptr);
  if (first == nullptr) return;
  if (IsIconic(first)) ShowWindow(first, SW_RESTORE);
  SetForegroundWindow(first);
}

WNDCLASSA main_class_record(HINSTANCE instance) {
  WNDCLASSA record{};
  record.style = CS_HREDRAW | CS_VREDRAW;
  record.lpfnWndProc = main_window_proc;
  record.cbClsExtra = 0;
  record.cbWndExtra = 0;
  record.hInstance = instance;
  record.hIcon = LoadIconA(instance, "TAVRINEK_ICON");
  record.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(0x7F00));  // IDC_ARROW
  record.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  record.lpszMenuName = nullptr;
  record.lpszClassName = kMainClassName;
  return record;
}

int run_message_loop() {
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) != 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Held, never closed, until the process ends.
  if (CreateMutexA(nullptr, TRUE, kMutexName) == nullptr) return kExitRefused;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    bring_first_instance_forward();
    return kExitRefused;
  }
  // A Send keeps the window thread from its messages for over 5 s.
  // Deliberate: see docs/DESIGN.md, "No ghost window during a Send".
  DisableProcessWindowsGhosting();

  WNDCLASSA class_record = main_class_record(instance);
  if (RegisterClassA(&class_record) == 0) return kExitFailed;
  // Visible through WS_VISIBLE alone. Its WM_CREATE opens the devices and
  // shows a message for each one missing, before any control exists.
  const HWND main_window =
      CreateWindowExA(0, kMainClassName, "TAVRINEK", kMainWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                      kMainWindowWidth, kMainWindowHeight, nullptr, nullptr, instance, nullptr);
  if (main_window == nullptr) return kExitFailed;

  build_main_controls(main_window, instance);
  // On failure the main window, its controls and the open devices stay as they are.
  if (!build_grid_view(main_window, instance, class_record)) return kExitFailed;

  return run_message_loop();
}
