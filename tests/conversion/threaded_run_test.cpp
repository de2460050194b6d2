// The run reads and converts on its own thread while a second one writes.
// A failure on either thread, wherever the other one is, must leave what the
// byte-by-byte run leaves: the bytes the output's host took an exact prefix
// of the conversion of the input read, the count that of that prefix, and
// on the disk nothing of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <variant>
#include <vector>

#include "block_ring.h"
#include "conversion_run.h"
#include "support/byte_by_byte_conversion.h"
#include "support/faulty_file_system.h"
#include "support/generated_input.h"
#include "support/recorded_run.h"
#include "support/scratch_directory.h"
#include "text_file.h"
#include "write_behind.h"

namespace comma2crlf {
namespace {

using namespace std::chrono_literals;
using test_support::convert_byte_by_byte;
using test_support::counts_of;
using test_support::expect_commas_end_at;
using test_support::FaultyFileSystem;
using test_support::numbers_and_commas;
using test_support::RecordedRun;
using test_support::ScratchDirectory;

// One thread waits here until the other has reached a point; never longer
// than the deadline, so a run that cannot meet fails instead of hanging.
class Meeting {
 public:
  void arrive() {
    {
      const std::lock_guard lock(mutex_);
      arrived_ = true;
    }
    came_.notify_all();
  }
  void wait_for_other() {
    std::unique_lock lock(mutex_);
    if (!came_.wait_for(lock, 10s, [&] { return arrived_; })) timed_out = true;
  }
  std::atomic<bool> timed_out{false};

 private:
  std::mutex mutex_;
  std::condition_variable came_;
  bool arrived_ = false;
};

// Checks a failed run against the byte-by-byte run of the input read, on a
// disk that took what this one took; the new output it took them into is
// gone again.
// When the host took every byte it was given and failed all the same (the
// writeback of earlier bytes), no byte was refused, and the count is that
// of the commas whose CR is in the output: as if the next one had been
// refused, less the comma it would have begun.
// `before` is curve-out.txt as it was before the run (none: not there).
using OutputBefore = std::optional<std::vector<std::uint8_t>>;

OutputBefore output_before(const ScratchDirectory& folder) {
  if (!folder.exists("curve-out.txt")) return std::nullopt;
  return folder.read("curve-out.txt");
}

void expect_exact_prefix(const ScratchDirectory& folder, const std::vector<std::uint8_t>& input,
                         const FaultyFileSystem& files, const RecordedRun& run,
                         const OutputBefore& before = std::nullopt, bool nothing_refused = false) {
  const auto read = std::span(input).first(static_cast<std::size_t>(files.bytes_read));
  const auto written = static_cast<std::size_t>(files.bytes_written);
  const auto expected = convert_byte_by_byte(read, written);
  EXPECT_TRUE(files.taken == expected.output)
      << "the host took " << files.taken.size() << " bytes, expected " << expected.output.size();
  if (before) {
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"curve-out.txt", "curve.txt"}))
        << "a file of the run is left";
    EXPECT_TRUE(folder.read("curve-out.txt") == *before) << "curve-out.txt changed";
  } else {
    EXPECT_EQ(folder.names(), std::vector<std::string>{"curve.txt"}) << "a file of the run is left";
  }
  std::uint64_t commas = expected.commas;
  if (nothing_refused) commas = written == 0 ? 0 : convert_byte_by_byte(read, written - 1).commas;
  expect_commas_end_at(run, commas);
  EXPECT_EQ(counts_of(run.outcome).characters, expected.characters);
}

struct ThreadedRun : ::testing::Test {
  ScratchDirectory folder;
  std::unique_ptr<FileSystem> real = make_host_file_system();
  FaultyFileSystem files{*real};
  RecordedRun run{files};
  // Blocks of 20 KiB: several are in the ring at once.
  std::vector<std::uint8_t> input = numbers_and_commas(400 * 1024, 1);

  ThreadedRun() {
    folder.write("curve.txt", input);
    files.read_script.assign(100, {20 * 1024, 0});
  }
};

// The read fails while the writer is still inside an earlier block, as far
// behind as the ring lets it be: the blocks read before the failure are all
// written, and only they.
class ReadFailingMidBlock : public ThreadedRun, public ::testing::WithParamInterface<int> {
 protected:
  // The `failing`th read fails while the writer is held at the start of its
  // `held_write`th write, one write a block (each converts to less than a
  // piece, and a held rest goes with the next block's bytes in one write).
  void expect_written_all_read_before(int failing, int held_write) {
    files.failing_read = failing;
    Meeting read_failed;
    files.on_read = [&](int nth) {
      if (nth == failing) read_failed.arrive();
    };
    files.on_write = [&](int nth) {
      if (nth == held_write) read_failed.wait_for_other();
    };

    const RunOutcome outcome = run.run();

    ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
    EXPECT_EQ(std::get<Failed>(outcome).failure, unlisted_io_error(5));
    EXPECT_FALSE(read_failed.timed_out) << "the writer never met the failing read";
    ASSERT_EQ(files.bytes_read, static_cast<std::uint64_t>(failing - 1) * 20 * 1024);
    EXPECT_EQ(
        files.bytes_written,
        convert_byte_by_byte(std::span(input).first(static_cast<std::size_t>(files.bytes_read)))
            .output.size())
        << "a block read before the failure was not written";
    expect_exact_prefix(folder, input, files, run);
  }
};

// The run can be this many blocks ahead of the block being written.
constexpr int blocks_read_ahead = static_cast<int>(WriteBehind::blocks_ahead - 1);

TEST_P(ReadFailingMidBlock, StillWritesAllReadBeforeIt) {
  const int failing = GetParam();
  expect_written_all_read_before(failing, std::max(2, failing - blocks_read_ahead));
}

// The 4th read, with the writer at its 2nd block; the 20th, the last with
// bytes, with the writer three blocks behind.
INSTANTIATE_TEST_SUITE_P(InTheMiddleAndAtTheEnd, ReadFailingMidBlock, ::testing::Values(4, 20));

// The writer held in the write that takes the rest of the first block to
// cross a multiple of write_alignment with the next block's bytes: the held
// rest keeps its slot, and the run is as far ahead all the same.
TEST_F(ReadFailingMidBlock, StillWritesAllReadBeforeItWhileARestIsHeld) {
  static_assert(WriteBehind::write_alignment == 256 * 1024);
  std::size_t crossing = 0;  // the block whose output crosses 256 KiB
  for (std::size_t read = 20 * 1024;; read += 20 * 1024, ++crossing) {
    if (convert_byte_by_byte(std::span(input).first(read)).output.size() > 256 * 1024) break;
  }
  const int gathered_write = static_cast<int>(crossing) + 2;
  expect_written_all_read_before(gathered_write + blocks_read_ahead, gathered_write);
}

// A write fails while the run's thread is reading ahead: nothing after the
// failure reaches the disk, and the count is only that of the prefix.
TEST_F(ThreadedRun, WriteFailingWhileTheRunReadsAheadStopsTheOutputThere) {
  files.failing_write = 4;
  files.failing_write_accepts = 777;
  Meeting write_failed;
  files.on_write = [&](int nth) {
    if (nth == 4) write_failed.arrive();
  };
  files.on_read = [&](int nth) {
    if (nth == 6) write_failed.wait_for_other();
  };

  const RunOutcome outcome = run.run();

  ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
  EXPECT_EQ(std::get<Failed>(outcome).failure, io_error(101));
  EXPECT_FALSE(write_failed.timed_out);
  EXPECT_EQ(files.writes, 4) << "a write after the failure";
  EXPECT_GT(files.bytes_read, files.bytes_written / 2) << "the run did not read ahead";
  expect_exact_prefix(folder, input, files, run);
}

// Once the writer has stopped at a failure, the run reads no more: the read
// under way when it stopped is the last.
TEST_F(ThreadedRun, NoReadFollowsTheWritersFailure) {
  files.failing_write = 2;
  Meeting writer_ended;
  const auto start_writer = [&](std::function<void()> body) {
    return std::thread([&writer_ended, body = std::move(body)] {
      body();
      writer_ended.arrive();
    });
  };
  // The failing write waits for the 3rd read to begin, and that read for
  // the writer to end: the run reads on while the writer goes, and the
  // writer stops during a read.
  Meeting third_read;
  files.on_write = [&](int nth) {
    if (nth == 2) third_read.wait_for_other();
  };
  files.on_read = [&](int nth) {
    if (nth != 3) return;
    third_read.arrive();
    writer_ended.wait_for_other();
  };
  RecordedRun paced(files, best_convert_kernel(), start_writer);

  const RunOutcome outcome = paced.run();

  ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
  EXPECT_EQ(std::get<Failed>(outcome).failure.code, 101);
  EXPECT_FALSE(third_read.timed_out);
  EXPECT_FALSE(writer_ended.timed_out);
  EXPECT_EQ(files.reads, 3) << "reads after the writer had stopped";
  expect_exact_prefix(folder, input, files, paced);
}

// The last block's write fails after every read is done.
TEST_F(ThreadedRun, LastWriteFailingAfterTheInputEndedIsTheFailure) {
  int clean_writes = 0;
  {
    FaultyFileSystem clean(*real);
    clean.read_script = files.read_script;
    ASSERT_TRUE(std::holds_alternative<Done>(RecordedRun(clean).run()));
    clean_writes = clean.writes;
  }
  files.failing_write = clean_writes;
  files.failing_write_accepts = 1;
  Meeting input_ended;
  files.on_read = [&](int nth) {
    if (nth == 21) input_ended.arrive();  // the read that finds the end
  };
  files.on_write = [&](int nth) {
    if (nth == clean_writes) input_ended.wait_for_other();
  };

  const RunOutcome outcome = run.run();

  ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
  EXPECT_FALSE(input_ended.timed_out);
  EXPECT_EQ(files.bytes_read, input.size());
  expect_exact_prefix(folder, input, files, run, convert_byte_by_byte(input).output);
}

// The thread that writes the output also finishes it, so that a failure of
// the flush comes back as a write's does; the run's own thread never
// touches it after handing it over.
TEST_F(ThreadedRun, TheWriterFlushesAndClosesTheOutputItWrote) {
  ASSERT_TRUE(std::holds_alternative<Done>(run.run()));

  EXPECT_NE(files.writing_thread, std::this_thread::get_id());
  EXPECT_EQ(files.flushing_thread, files.writing_thread);
  EXPECT_EQ(files.closing_thread, files.writing_thread);

  files.flush_error = io_error(101);
  const RunOutcome outcome = run.run();
  ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
  EXPECT_EQ(std::get<Failed>(outcome).failure, io_error(101));
}

// Many short runs, each with one fault at a random point of either thread,
// with the threads held up at random: every one must end as the
// byte-by-byte run ends.
TEST(ThreadedRunStress, RandomFaultsOnBothThreadsLeaveTheByteByByteResult) {
  ScratchDirectory folder;
  const auto real = make_host_file_system();
  std::mt19937_64 random(42);
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    // A number below the limit, as a size_t: 32 bits in the 32-bit build.
    const auto below = [&](std::size_t limit) {
      return static_cast<std::size_t>(random() % limit);
    };
    const auto input = numbers_and_commas(1 + below(300 * 1024), random());
    folder.write("curve.txt", input);
    FaultyFileSystem files(*real);
    files.read_in_random_pieces(1 + below(48 * 1024), random());
    const auto expected_size = convert_byte_by_byte(input).output.size();
    const auto nth = [&] { return 1 + static_cast<int>(random() % 12); };
    switch (random() % 5) {
      case 0:
        files.failing_read = nth();
        break;
      case 1:
        files.failing_write = nth();
        files.failing_write_accepts = below(70 * 1024);
        break;
      case 2:
        files.output_room = random() % (expected_size + 1);
        break;
      case 3:
        files.vanishing_name_check = nth();
        break;
      default:
        files.writeback_failing_write = nth();
        break;
    }
    SCOPED_TRACE(::testing::Message()
                 << "read " << files.failing_read << ", write " << files.failing_write << " taking "
                 << files.failing_write_accepts << ", room " << files.output_room << ", name check "
                 << files.vanishing_name_check << ", writeback " << files.writeback_failing_write);
    // Holds a thread up for a moment at random: a disk's or a scheduler's.
    const std::uint64_t seed = random();
    std::atomic<std::uint64_t> holds{seed};
    const auto maybe_hold = [&holds](int) {
      const std::uint64_t roll = holds.fetch_add(0x9E3779B97F4A7C15) >> 58;
      if (roll < 8)
        std::this_thread::sleep_for(std::chrono::microseconds(roll * 100));
      else if (roll < 24)
        std::this_thread::yield();
    };
    files.on_read = maybe_hold;
    files.on_write = maybe_hold;
    // The name looked at before every block, so that a vanishing name can
    // fall at any of them.
    files.write_time = TextOutput::name_trusted_for;
    RecordedRun run(files, best_convert_kernel(), start_std_thread, files.name_check_clock());
    const OutputBefore before = output_before(folder);

    const RunOutcome outcome = run.run();

    const bool whole = files.bytes_written == expected_size;
    if (std::holds_alternative<Done>(outcome)) {
      // The fault was aimed past the run's end.
      EXPECT_TRUE(whole);
      EXPECT_TRUE(folder.read("curve-out.txt") == convert_byte_by_byte(input).output);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
    expect_exact_prefix(folder, input, files, run, before, files.writeback_failing_write != 0);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace comma2crlf
