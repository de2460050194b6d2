// What a run tells as it goes: numbers only, on its own thread. How much of
// the input it has read, from nothing, of the size the input had at open;
// and the commas the output holds, a count that never goes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "conversion_run.h"
#include "run_observer.h"
#include "support/faulty_file_system.h"
#include "support/scratch_directory.h"

namespace comma2crlf {
namespace {

using test_support::FaultyFileSystem;
using test_support::ScratchDirectory;

// Drives ConversionRun directly, with no window, and checks the order and values of what it
// reports. RecordedReports appends each report to a vector, and the tests read the vectors once
// run() has returned. The vectors have no lock, so they rely on the very rule being tested:
// reports arrive on the thread that calls run().
class RecordedReports final : public RunObserver {
 public:
  void input_read(const InputProgress& progress) override {
    reads.push_back(progress);
    // Once false it stays false, so a single report from another thread fails the test even if
    // later ones come from the right thread.
    on_run_thread = on_run_thread && std::this_thread::get_id() == run_thread;
  }
  void commas_written(std::uint64_t count) override {
    commas.push_back(count);
    on_run_thread = on_run_thread && std::this_thread::get_id() == run_thread;
  }

  // Taken at construction, so the recorder must be built on the thread that will call run().
  std::thread::id run_thread = std::this_thread::get_id();
  bool on_run_thread = true;
  std::vector<InputProgress> reads;
  std::vector<std::uint64_t> commas;
};

TEST(RunReports, InputReadFromNothingToItsSizeAndCommasThatNeverGoBack) {
  ScratchDirectory folder;
  std::string input;
  for (int i = 0; i < 20000; ++i) input += std::to_string(i) + ",";
  folder.write("curve.txt", input);
  const auto real = make_host_file_system();
  FaultyFileSystem files(*real);
  files.read_in_random_pieces(3000, 5);
  RecordedReports reports;

  const RunOutcome outcome = ConversionRun(files, reports).run();

  ASSERT_TRUE(std::holds_alternative<Done>(outcome));
  EXPECT_TRUE(reports.on_run_thread);
  ASSERT_GE(reports.reads.size(), 3u);
  EXPECT_EQ(reports.reads.front().consumed, 0u);
  for (std::size_t i = 0; i < reports.reads.size(); ++i) {
    EXPECT_EQ(reports.reads[i].size, input.size());
    if (i > 0) {
      EXPECT_GT(reports.reads[i].consumed, reports.reads[i - 1].consumed);
    }
  }
  EXPECT_EQ(reports.reads.back().consumed, input.size());
  ASSERT_FALSE(reports.commas.empty());
  EXPECT_TRUE(std::is_sorted(reports.commas.begin(), reports.commas.end()));
  EXPECT_LE(reports.commas.back(), std::get<Done>(outcome).counts.commas);
  EXPECT_EQ(std::get<Done>(outcome).counts.commas, 20000u);
}

TEST(RunReports, MissingInputReportsNothing) {
  ScratchDirectory folder;
  const auto files = make_host_file_system();
  RecordedReports reports;

  // No curve.txt was written here, and not even the opening report of 0 bytes read may come.
  EXPECT_TRUE(std::holds_alternative<InputMissing>(ConversionRun(*files, reports).run()));

  EXPECT_TRUE(reports.reads.empty());
  EXPECT_TRUE(reports.commas.empty());
}

// A stop asked for before the run looks at anything (the window was closed
// as Start was pressed) ends it before it creates the output.
TEST(RunReports, RunStoppedBeforeItBeginsCreatesNothing) {
  ScratchDirectory folder;
  folder.write("curve.txt", "a,b");
  const auto files = make_host_file_system();
  RecordedReports reports;
  std::stop_source stop;
  stop.request_stop();

  EXPECT_TRUE(
      std::holds_alternative<Stopped>(ConversionRun(*files, reports).run(stop.get_token())));

  EXPECT_FALSE(folder.exists("curve-out.txt"));
  EXPECT_TRUE(reports.reads.empty());
}

}  // namespace
}  // namespace comma2crlf
