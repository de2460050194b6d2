// The run's waits on its writer end when what they wait for comes, not when
// their patience runs out: a lost wake-up slows every run that waits and
// fails nothing else. The test plays the run, with a patience far longer
// than any step of the writer, and holds the writer until the run sleeps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/scratch_directory.h"
#include "write_behind.h"

namespace comma2crlf {
namespace {

using namespace std::chrono_literals;
using test_support::FaultyFileSystem;
using test_support::ScratchDirectory;

// Long enough that only a wake-up never sent runs it out.
constexpr std::chrono::milliseconds patience = 10s;
constexpr std::size_t block_capacity = 1024;
constexpr std::size_t block_output = 100;

enum class Wait { vacant_slot, caught_up, stopped };

struct WaitCase {
  const char* name;
  Wait wait;
  std::uint64_t blocks;  // handed over before the run waits
};

class RunWait : public ::testing::TestWithParam<WaitCase> {
 protected:
  ScratchDirectory folder;
  std::unique_ptr<FileSystem> real = make_host_file_system();
  FaultyFileSystem files{*real};
  std::unique_ptr<WriteBehind> writer;
  bool run_never_slept = false;  // the writer's thread's, read after it stopped

  void SetUp() override {
    Opened<OutputFile> created = files.create((folder.path() / "curve-out.txt").string());
    ASSERT_FALSE(created.error);
    // The writer's first write waits until the run sleeps: then everything
    // the run waits for comes while it sleeps.
    files.on_write = [this](int nth) {
      if (nth != 1) return;
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!writer->handshake().run_asleep) {
        if (std::chrono::steady_clock::now() > deadline) {
          run_never_slept = true;
          return;
        }
        std::this_thread::sleep_for(1ms);
      }
    };
    writer = std::make_unique<WriteBehind>(TextOutput(std::move(created.file)), block_capacity);
  }

  void hand_over_block() {
    const std::optional<WriteBehind::Slot> slot = writer->wait_for_vacant_slot(0ms);
    ASSERT_TRUE(slot);
    std::memset(slot->converted, 'x', block_output);
    writer->hand_over(block_output);
  }
};

TEST_P(RunWait, EndsWhenWhatItWaitsForComes) {
  const WaitCase& wait = GetParam();
  for (std::uint64_t n = 0; n < wait.blocks; ++n) hand_over_block();

  switch (wait.wait) {
    case Wait::vacant_slot:
      EXPECT_TRUE(writer->wait_for_vacant_slot(patience));
      break;
    case Wait::caught_up:
      EXPECT_TRUE(writer->wait_until_caught_up(patience));
      break;
    case Wait::stopped:
      writer->input_ended(true);
      EXPECT_TRUE(writer->wait_until_stopped(patience));
      EXPECT_FALSE(writer->failure());
      break;
  }

  const WriteBehind::Handshake handshake = writer->handshake();
  EXPECT_EQ(handshake.run_sleeps, 1u);
  EXPECT_EQ(handshake.ran_out_woken, 0u) << "the writer never woke the run";
  writer->input_ended(true);
  ASSERT_TRUE(writer->wait_until_stopped(patience));
  EXPECT_FALSE(run_never_slept);
  EXPECT_EQ(files.bytes_written, wait.blocks * block_output);
}

INSTANTIATE_TEST_SUITE_P(EachWaitOfTheRun, RunWait,
                         ::testing::Values(WaitCase{"VacantSlotInAFullRing", Wait::vacant_slot,
                                                    WriteBehind::blocks_ahead},
                                           WaitCase{"CaughtUp", Wait::caught_up, 2},
                                           WaitCase{"Stopped", Wait::stopped, 1}),
                         [](const ::testing::TestParamInfo<WaitCase>& tested) {
                           return std::string(tested.param.name);
                         });

// A disk file gets writes that each end at a multiple of write_alignment,
// the rest of a block going with the next block's bytes; the last write
// ends where the output does, and a run that waits for the writer to catch
// up (its input paused) gets the rest held back without waiting out its
// patience, even with the writer already asleep over it. A held rest never
// costs the run its lead: no rest goes alone before the last.
class WritesEndingAtMultiples final : public OutputFile {
 public:
  explicit WritesEndingAtMultiples(std::unique_ptr<OutputFile> real) : real_(std::move(real)) {}

  std::vector<std::uint64_t> ends;  // where each write left the output

  WriteResult write(std::span<const std::uint8_t> bytes) override {
    return noted(real_->write(bytes));
  }
  WriteResult write_gathered(std::span<const std::uint8_t> first,
                             std::span<const std::uint8_t> second) override {
    return noted(real_->write_gathered(first, second));
  }
  bool drains_slowly() const override { return real_->drains_slowly(); }
  IoError check_still_named() override { return real_->check_still_named(); }
  IoError flush() override { return real_->flush(); }
  IoError close() override { return real_->close(); }

 private:
  WriteResult noted(const WriteResult& written) {
    size_ += written.accepted;
    ends.push_back(size_);
    return written;
  }

  std::unique_ptr<OutputFile> real_;
  std::uint64_t size_ = 0;
};

constexpr std::uint64_t kib = 1024;

struct AlignCase {
  const char* name;
  std::vector<std::size_t> blocks;  // output bytes of each block handed over
  std::vector<std::uint64_t> ends;  // of each write, once caught up
};

class AlignedWrites : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignedWrites, EndAtMultiplesAndCatchUpWithTheRest) {
  static_assert(WriteBehind::write_alignment == 256 * kib);
  const AlignCase& aligned = GetParam();
  ScratchDirectory folder;
  const std::unique_ptr<FileSystem> files = make_host_file_system();
  Opened<OutputFile> created = files->create((folder.path() / "curve-out.txt").string());
  ASSERT_FALSE(created.error);
  auto recording = std::make_unique<WritesEndingAtMultiples>(std::move(created.file));
  WritesEndingAtMultiples& seen = *recording;
  WriteBehind writer(TextOutput(std::move(recording)), 512 * kib);

  std::vector<std::uint8_t> expected;
  for (std::size_t n = 0; n < aligned.blocks.size(); ++n) {
    const std::optional<WriteBehind::Slot> slot = writer.wait_for_vacant_slot(patience);
    ASSERT_TRUE(slot);
    std::memset(slot->converted, 'a' + static_cast<int>(n), aligned.blocks[n]);
    expected.insert(expected.end(), aligned.blocks[n], static_cast<std::uint8_t>('a' + n));
    writer.hand_over(aligned.blocks[n]);
  }
  // The writer done with what it writes before the run waits (all but the
  // last block's rest), and asleep after it: only the run's wake-up sends
  // the rest.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const WriterProgress progress = writer.progress();
    const bool all_but_rest = progress.holding && progress.written + 1 == aligned.blocks.size();
    if ((all_but_rest || progress.written == aligned.blocks.size()) &&
        writer.handshake().writer_asleep) {
      break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer never went to sleep";
    std::this_thread::yield();
  }
  ASSERT_TRUE(writer.wait_until_caught_up(patience)) << "the rest held back never went";
  EXPECT_EQ(writer.handshake().ran_out_woken, 0u);
  EXPECT_EQ(writer.progress().bytes, expected.size());
  EXPECT_EQ(seen.ends, aligned.ends);

  writer.input_ended(true);
  ASSERT_TRUE(writer.wait_until_stopped(patience));
  EXPECT_FALSE(writer.failure());
  EXPECT_EQ(folder.read("curve-out.txt"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    DiskFile, AlignedWrites,
    ::testing::Values(
        AlignCase{"EachBlockPastAMultiple",
                  {300 * kib, 300 * kib, 300 * kib, 300 * kib, 300 * kib},
                  {256 * kib, 512 * kib, 768 * kib, 1024 * kib, 1280 * kib, 1500 * kib}},
        AlignCase{"BlocksShortOfAMultipleGoWhole",
                  {100 * kib, 100 * kib, 100 * kib},
                  {100 * kib, 200 * kib, 256 * kib, 300 * kib}},
        AlignCase{"EndingOnAMultiple", {256 * kib, 512 * kib}, {256 * kib, 768 * kib}},
        AlignCase{"OneByte", {1}, {1}}),
    [](const ::testing::TestParamInfo<AlignCase>& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace comma2crlf
