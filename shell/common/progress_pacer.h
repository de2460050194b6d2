#pragma once

#include <chrono>
#include <cstdint>

#include "title_pacer.h"

namespace comma2crlf {

// Which of a run's reports of its reading the desktop hears, on the title's
// clock but more slowly: desktops redraw a taskbar button or a dock for every
// update, so a fast run sends a handful, never one per block.
class ProgressPacer {
 public:
  static constexpr std::chrono::milliseconds interval{100};

  explicit ProgressPacer(TitlePacer::Clock clock) : clock_(std::move(clock)) {}

  // A new run: its first report passes at once.
  void run_started() { begun_ = false; }

  // Whether the report that `consumed` bytes are read passes: the run's
  // first, then one that moved once `interval` has passed since the last.
  bool passes(std::uint64_t consumed);

 private:
  TitlePacer::Clock clock_;
  bool begun_ = false;
  std::uint64_t passed_ = 0;
  std::chrono::steady_clock::time_point last_passed_;
};

}  // namespace comma2crlf
