// A playback platform on a simulated clock whose sleeps wake only on timer
// ticks, as Windows' Sleep does: at the first tick at least the asked time
// on. The default tick is 15.625 ms; a resolution request makes it 1 ms,
// unless the platform is told to ignore such requests. A hidden process
// (all its windows minimised or covered) is treated as current Windows
// treats it: its request counts only while it has opted out of timer
// throttling.
#pragma once

#include <cstdint>
#include <vector>

#include "output/output_device_pair.h"
#include "sequence/playback.h"

class CoarseTickPlatform final : public PlaybackPlatform, public FrameOutput {
 public:
  // Times are in nanoseconds; the counter runs at 10 MHz.
  static constexpr std::int64_t kCounterFrequency = 10000000;
  static constexpr std::int64_t kDefaultTickNs = 15625000;

  CoarseTickPlatform(bool honour_resolution_request, std::int64_t counter_read_ns = 200,
                     std::int64_t write_ns = 2000)
      : honour_(honour_resolution_request), read_ns_(counter_read_ns), write_ns_(write_ns) {}

  // Every window of the process minimised or fully covered.
  bool hidden = false;

  // Times at which each write_pair began, release_all's included.
  const std::vector<std::int64_t>& pair_times_ns() const { return pair_times_; }
  std::int64_t now_ns() const { return now_; }
  // Simulated processor time spent spinning on the counter.
  std::int64_t spin_ns() const { return reads_ * read_ns_; }

  std::uint32_t current_process_id() override { return 1; }
  ProcessHandle open_process(std::uint32_t, bool, std::uint32_t) override { return this; }
  void set_priority_class(ProcessHandle, PriorityClass) override {}
  void close_handle(ProcessHandle) override {}
  void begin_timer_resolution(std::uint32_t ms) override {
    if (honour_) requested_tick_ns_ = static_cast<std::int64_t>(ms) * 1000000;
  }
  void end_timer_resolution(std::uint32_t) override { requested_tick_ns_ = 0; }
  void set_power_throttling(std::uint32_t control_mask, std::uint32_t state_mask) override {
    timer_throttling_off_ = (control_mask & kThrottleIgnoreTimerResolution) != 0 &&
                            (state_mask & kThrottleIgnoreTimerResolution) == 0;
  }
  std::int64_t query_frequency() override { return kCounterFrequency; }
  std::int64_t query_counter() override {
    ++reads_;
    now_ += read_ns_;
    return now_ / 100;
  }
  void sleep_ms(std::uint32_t ms) override {
    const bool request_counts = requested_tick_ns_ > 0 && (!hidden || timer_throttling_off_);
    const std::int64_t tick_ns = request_counts ? requested_tick_ns_ : kDefaultTickNs;
    const std::int64_t due = now_ + static_cast<std::int64_t>(ms) * 1000000;
    now_ = (due + tick_ns - 1) / tick_ns * tick_ns;
  }
  void write_pair(std::uint8_t, std::uint8_t) override {
    pair_times_.push_back(now_);
    now_ += write_ns_;
  }
  void release_all() override { write_pair(0xFF, 0xFF); }
  void reset_devices() override {}

 private:
  bool honour_;
  std::int64_t read_ns_;
  std::int64_t write_ns_;
  std::int64_t requested_tick_ns_ = 0;  // 0: no request in force
  bool timer_throttling_off_ = false;
  std::int64_t now_ = 3 * kDefaultTickNs + 1234567;  // anywhere between two ticks
  std::int64_t reads_ = 0;
  std::vector<std::int64_t> pair_times_;
};
