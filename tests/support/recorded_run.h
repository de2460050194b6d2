#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "conversion_run.h"
#include "run_observer.h"
#include "support/described_failure.h"

namespace comma2crlf::test_support {

// A run with its own observer: what it told as it went, numbers only, and
// how it ended. Each run() starts the record afresh, as a new press of Start.
class RecordedRun : public RunObserver {
 public:
  explicit RecordedRun(FileSystem& files, const ConvertKernel& kernel = best_convert_kernel(),
                       StartThread start_writer = start_std_thread,
                       TextOutput::Clock clock = std::chrono::steady_clock::now)
      : run_(files, *this, kernel, std::move(start_writer), std::move(clock)) {}

  RunOutcome run(std::stop_token stop = {}) {
    reads.clear();
    commas.clear();
    outcome = run_.run(std::move(stop));
    return outcome;
  }

  void input_read(const InputProgress& progress) override { reads.push_back(progress); }
  void commas_written(std::uint64_t count) override { commas.push_back(count); }

  std::vector<InputProgress> reads;
  std::vector<std::uint64_t> commas;
  RunOutcome outcome;

 private:
  ConversionRun run_;
};

// What the output of a run holds: nothing for a missing input.
inline Counts counts_of(const RunOutcome& outcome) {
  if (const auto* done = std::get_if<Done>(&outcome)) return done->counts;
  if (const auto* failed = std::get_if<Failed>(&outcome)) return failed->counts;
  return {};
}

// The commas of the last run: the count it ended with is `count`, the one
// the byte-by-byte run would have at the point the run ended, and the
// counts it told on the way never went back nor past it.
inline void expect_commas_end_at(const RecordedRun& run, std::uint64_t count) {
  EXPECT_EQ(counts_of(run.outcome).commas, count);
  EXPECT_TRUE(std::is_sorted(run.commas.begin(), run.commas.end())) << "a count went back";
  if (!run.commas.empty()) {
    EXPECT_LE(run.commas.back(), count) << "a count ran ahead of the output";
  }
}

// A run's ending in one line, facts only: "missing", "done <commas>
// <characters>", "failed <the failure described>" or "stopped".
inline std::string ending_of(const RunOutcome& outcome) {
  if (std::holds_alternative<InputMissing>(outcome)) return "missing";
  if (std::holds_alternative<Stopped>(outcome)) return "stopped";
  const Counts counts = counts_of(outcome);
  if (std::holds_alternative<Done>(outcome))
    return "done " + std::to_string(counts.commas) + " " + std::to_string(counts.characters);
  return "failed " + described(std::get<Failed>(outcome).failure);
}

}  // namespace comma2crlf::test_support
