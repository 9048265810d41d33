// Win32 forms of the playback's platform operations; results are ignored
// except OpenProcess's, as the playback needs no more.
#include "sequence/playback_win32.h"

#include <windows.h>
#include <mmsystem.h>

#include <type_traits>

namespace {

static_assert(kThrottleExecutionSpeed == PROCESS_POWER_THROTTLING_EXECUTION_SPEED, "Win32 flag value");
static_assert(kThrottleIgnoreTimerResolution == PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION,
              "Win32 flag value");

// WINAPI matters on i686, where it is stdcall: the callee pops the arguments.
using SetProcessInformationFn = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
static_assert(std::is_same<SetProcessInformationFn, decltype(&::SetProcessInformation)>::value,
              "the same calling convention and arguments as kernel32's own");

// Looked up at run time, never imported: Windows 7's kernel32 lacks it, and
// an import would stop the program from starting there.
SetProcessInformationFn find_set_process_information() {
  static const SetProcessInformationFn found = [] {
    const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (kernel32 == nullptr) return SetProcessInformationFn{nullptr};
    FARPROC proc = GetProcAddress(kernel32, "SetProcessInformation");
    return reinterpret_cast<SetProcessInformationFn>(reinterpret_cast<void*>(proc));
  }();
  return found;
}

}  // namespace

std::uint32_t Win32PlaybackPlatform::current_process_id() { return GetCurrentProcessId(); }

PlaybackPlatform::ProcessHandle Win32PlaybackPlatform::open_process(std::uint32_t access, bool inherit,
                                                                    std::uint32_t pid) {
  return OpenProcess(access, inherit ? TRUE : FALSE, pid);
}

void Win32PlaybackPlatform::set_priority_class(ProcessHandle process, PriorityClass priority) {
  SetPriorityClass(process, static_cast<DWORD>(priority));
}

void Win32PlaybackPlatform::close_handle(ProcessHandle process) { CloseHandle(process); }

void Win32PlaybackPlatform::begin_timer_resolution(std::uint32_t milliseconds) {
  timeBeginPeriod(milliseconds);
}

void Win32PlaybackPlatform::end_timer_resolution(std::uint32_t milliseconds) {
  timeEndPeriod(milliseconds);
}

void Win32PlaybackPlatform::set_power_throttling(std::uint32_t control_mask, std::uint32_t state_mask) {
  const SetProcessInformationFn set_information = find_set_process_information();
  if (set_information == nullptr) return;
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  state.ControlMask = control_mask;
  state.StateMask = state_mask;
  // Ignored: older Windows 10 rejects the timer flag, and then
  // nothing better can be done.
  set_information(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state);
}

std::int64_t Win32PlaybackPlatform::query_frequency() {
  LARGE_INTEGER value{};
  QueryPerformanceFrequency(&value);
  return value.QuadPart;
}

std::int64_t Win32PlaybackPlatform::query_counter() {
  LARGE_INTEGER value{};
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

void Win32PlaybackPlatform::sleep_ms(std::uint32_t milliseconds) { Sleep(milliseconds); }
