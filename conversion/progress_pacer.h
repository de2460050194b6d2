#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "shell_services.h"
#include "title_pacer.h"

namespace comma2crlf {

// Keeps the shell told how far the run has read, on the title's clock but
// more slowly: desktops redraw a taskbar button or a dock for every update,
// so a fast run sends a handful, never one per block.
class ProgressPacer {
 public:
  static constexpr std::chrono::milliseconds interval{100};

  // Tells the shell at once that a run of an input of `size` has begun.
  ProgressPacer(ShellServices& shell, TitlePacer::Clock clock, std::optional<std::uint64_t> size);

  // Where the run is: told only if it moved and `interval` has passed.
  void progress(std::uint64_t consumed);

 private:
  ShellServices& shell_;
  TitlePacer::Clock clock_;
  InputProgress told_;
  std::chrono::steady_clock::time_point last_told_;
};

}  // namespace comma2crlf
