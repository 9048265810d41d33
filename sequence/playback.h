// Frame-paced playback: the grid played to the two devices at 60 frames per
// second. The platform (process priority, timer, counter, sleep) comes in
// through PlaybackPlatform, so the pacing runs against any clock.
#pragma once

#include <cstdint>

#include "output/output_device_pair.h"
#include "sequence/sequence_grid.h"

constexpr double kFramePeriodMicros = 1000000.0 / 60.0;  // 16666.666666666668

// Priority classes by their Win32 values.
enum class PriorityClass : std::uint32_t { Normal = 0x20, High = 0x80 };

constexpr std::uint32_t kProcessSetInformation = 0x0200;
constexpr std::uint32_t kPauseBeforeFirstFrameMs = 16;
constexpr std::uint32_t kPauseInFrameMs = 10;
constexpr std::uint32_t kPauseAfterLastFrameMs = 16;
// Sleep granularity asked of the platform for the length of a playback.
constexpr std::uint32_t kTimerResolutionMs = 1;
// Power throttling by their Win32 flag values. Current Windows may ignore
// the timer request of a process whose windows are all hidden or covered,
// and may slow a background process down; for the length of a playback the
// process opts out of both (control mask both flags, state mask 0), then
// hands the choice back to the system (both masks 0).
constexpr std::uint32_t kThrottleExecutionSpeed = 0x1;
constexpr std::uint32_t kThrottleIgnoreTimerResolution = 0x4;

class PlaybackPlatform {
 public:
  using ProcessHandle = void*;
  virtual ~PlaybackPlatform() = default;
  virtual std::uint32_t current_process_id() = 0;
  // A handle that may change the process's priority class, or null.
  virtual ProcessHandle open_process(std::uint32_t access, bool inherit, std::uint32_t pid) = 0;
  virtual void set_priority_class(ProcessHandle process, PriorityClass priority) = 0;
  virtual void close_handle(ProcessHandle process) = 0;
  virtual void begin_timer_resolution(std::uint32_t milliseconds) = 0;
  virtual void end_timer_resolution(std::uint32_t milliseconds) = 0;
  // Which throttling the process decides about itself (control_mask) and
  // which of those it wants on (state_mask); a platform without power
  // throttling ignores it.
  virtual void set_power_throttling(std::uint32_t control_mask, std::uint32_t state_mask) = 0;
  virtual std::int64_t query_frequency() = 0;
  virtual std::int64_t query_counter() = 0;
  virtual void sleep_ms(std::uint32_t milliseconds) = 0;
};

// Whole microseconds from reference to now, truncated toward zero, exact
// for any distance between the readings. A frequency of zero or below (no
// high-resolution counter) counts as "the period has passed".
std::int64_t elapsed_micros(std::int64_t reference, std::int64_t now, std::int64_t frequency);

// True once a frame period has passed: 16667 us and more, not 16666.
bool frame_period_elapsed(std::int64_t reference, std::int64_t now, std::int64_t frequency);

// Plays rows 0 to last_used_row, then releases and resets both devices.
// Gives up silently, doing nothing at all, if the own process cannot be opened.
void play_sequence(PlaybackPlatform& platform, const SequenceGrid& grid, FrameOutput& devices);
