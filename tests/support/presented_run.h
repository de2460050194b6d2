#pragma once

#include <chrono>
#include <cstdint>
#include <variant>

#include "conversion_run.h"
#include "run_display.h"

namespace comma2crlf::testing {

// A run as a click on Start shows it, up to its last box: the window shows
// what the presenter makes of the run's reports and of its ending, and the
// test gets the outcome as well. What the click does after the box (end the
// program, or wait for Start again) is the presenter's own test's.
class PresentedRun {
 public:
  PresentedRun(FileSystem& files, WindowBinding& window,
               TitlePacer::Clock clock = std::chrono::steady_clock::now,
               const ConvertKernel& kernel = best_convert_kernel(),
               StartThread start_writer = start_std_thread)
      : display_(window, std::move(clock)),
        run_(files, display_, kernel, std::move(start_writer)) {}

  RunOutcome run() {
    display_.run_started();
    RunOutcome outcome = run_.run();
    display_.show_end(outcome);
    return outcome;
  }

 private:
  RunDisplay display_;
  ConversionRun run_;
};

// What the output of a run holds: none for a missing input.
struct OutputCounts {
  std::uint64_t commas = 0;
  std::uint64_t characters = 0;
};

inline OutputCounts counts_of(const RunOutcome& outcome) {
  if (const auto* done = std::get_if<Done>(&outcome)) return {done->commas, done->characters};
  if (const auto* failed = std::get_if<Failed>(&outcome))
    return {failed->commas, failed->characters};
  return {};
}

}  // namespace comma2crlf::testing
