// Win32 forms of the playback's platform operations; results are ignored
// except OpenProcess's, as the playback needs no more.
#include "sequence/playback_win32.h"

#include <windows.h>
#include <mmsystem.h>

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
