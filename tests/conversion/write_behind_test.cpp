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
                                                    BlockRing::slot_count},
                                           WaitCase{"CaughtUp", Wait::caught_up, 2},
                                           WaitCase{"Stopped", Wait::stopped, 1}),
                         [](const ::testing::TestParamInfo<WaitCase>& tested) {
                           return std::string(tested.param.name);
                         });

}  // namespace
}  // namespace comma2crlf
