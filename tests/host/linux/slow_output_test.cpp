// An output that drains slowly (here a pipe, read by the test at its own
// pace): the count the run tells must keep following the bytes the host has
// taken, not wait for a whole block to go through.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "conversion_run.h"
#include "run_observer.h"
#include "support/byte_by_byte_conversion.h"
#include "support/recorded_run.h"
#include "support/scratch_directory.h"

namespace comma2crlf {
namespace {

using namespace std::chrono_literals;
using test_support::convert_byte_by_byte;
using test_support::counts_of;
using test_support::ScratchDirectory;

constexpr auto deadline = 10s;

// The run's reports, as seen from another thread: the last comma count.
class WatchedReports : public RunObserver {
 public:
  void input_read(const InputProgress&) override {}
  void commas_written(std::uint64_t commas) override {
    const std::lock_guard lock(mutex_);
    count_ = commas;
    changed_.notify_all();
  }
  // The run's end, with the exact count of its outcome (which the title
  // shows then).
  void ended(const RunOutcome& outcome) { commas_written(counts_of(outcome).commas); }

  // Waits until the count is at least `count`; the count then.
  std::uint64_t wait_for_at_least(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, deadline, [&] { return count_ >= count; });
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
};

TEST(SlowOutput, CountFollowsAPipeReadSlowlyPieceByPiece) {
  ScratchDirectory folder;
  std::vector<std::uint8_t> input;
  for (int i = 0; input.size() < 600 * 1024; ++i) {
    const std::string item = std::to_string(i % 1000) + ",";
    input.insert(input.end(), item.begin(), item.end());
  }
  folder.write("curve.txt", input);
  const auto expected = convert_byte_by_byte(input).output;
  // Where each comma's CR lands in the output: the run may count a comma
  // once its CR has been taken.
  std::vector<std::size_t> line_breaks;
  for (std::size_t at = 0, i = 0; i < input.size(); ++i) {
    if (input[i] == ',') line_breaks.push_back(at);
    at += input[i] == ',' ? 2u : 1u;
  }
  const auto commas_before = [&](std::size_t position) {
    return static_cast<std::uint64_t>(
        std::lower_bound(line_breaks.begin(), line_breaks.end(), position) - line_breaks.begin());
  };
  ASSERT_EQ(::mkfifo("curve-out.txt", 0600), 0);
  // Opened without waiting for the run, which opens the other end.
  const int pipe = ::open("curve-out.txt", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pipe, 0);
  const auto capacity = static_cast<std::size_t>(::fcntl(pipe, F_GETPIPE_SZ));

  WatchedReports watched;
  const auto files = make_host_file_system();
  std::optional<RunOutcome> outcome;
  // A test that fails midway closes its end, which fails the run's next
  // write (EPIPE: the file layer holds SIGPIPE back), and the run's thread
  // ends.
  struct Running {
    std::thread thread;
    int& pipe;
    ~Running() {
      if (pipe >= 0) ::close(pipe);
      if (thread.joinable()) thread.join();
    }
  };
  int pipe_end = pipe;
  Running running{std::thread([&] {
                    outcome = ConversionRun(*files, watched).run();
                    watched.ended(*outcome);
                  }),
                  pipe_end};

  // Reads a little at a time, and goes on only once the count has caught
  // up with what it has read, but for the piece still on its way.
  std::vector<std::uint8_t> output;
  std::uint8_t chunk[16 * 1024];
  bool writer_seen = false;
  for (;;) {
    pollfd ready{pipe, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(deadline).count())), 1)
        << "no output for " << deadline.count() << " s, " << output.size() << " bytes read";
    const ssize_t got = ::read(pipe, chunk, sizeof chunk);
    ASSERT_GE(got, 0);
    if (got == 0 && writer_seen) break;  // the run closed its end
    if (got == 0) {                      // not yet opened by the run
      std::this_thread::sleep_for(1ms);
      continue;
    }
    writer_seen = true;
    output.insert(output.end(), chunk, chunk + got);
    // At most a pipe's worth behind: a piece fits the pipe.
    const std::size_t behind = std::min(output.size(), capacity);
    const std::uint64_t shown = watched.wait_for_at_least(commas_before(output.size() - behind));
    ASSERT_GE(shown, commas_before(output.size() - behind))
        << "the count stayed at " << shown << " with " << output.size() << " bytes taken";
    EXPECT_LE(shown, commas_before(output.size() + capacity)) << "the count ran ahead of the pipe";
  }
  ::close(pipe);
  pipe_end = -1;
  running.thread.join();

  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<Done>(*outcome));
  EXPECT_TRUE(output == expected) << output.size() << " bytes, expected " << expected.size();
  EXPECT_EQ(watched.wait_for_at_least(line_breaks.size()), line_breaks.size());
}

}  // namespace
}  // namespace comma2crlf
