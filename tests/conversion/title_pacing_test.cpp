// The comma count in the title: fresh enough to watch (at least ten times a
// second while it changes), never a flood (at most one title per 30 ms),
// exact before the summary or a failure, and no title for a count of 0.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "conversion_run.h"
#include "progress_pacer.h"
#include "support/fake_clock.h"
#include "support/faulty_file_system.h"
#include "support/recording_shell.h"
#include "support/scratch_directory.h"
#include "texts.h"
#include "title_pacer.h"

namespace comma2crlf {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FaultyFileSystem;
using testing::RecordingShell;
using testing::ScratchDirectory;

// Remembers when, on the fake clock, each title was shown.
class TimedShell : public RecordingShell {
 public:
  explicit TimedShell(const FakeClock& clock) : clock_(clock) {}
  void set_title(const std::string& text) override {
    RecordingShell::set_title(text);
    title_times.push_back(clock_.now());
  }
  std::vector<std::chrono::steady_clock::time_point> title_times;

 private:
  const FakeClock& clock_;
};

std::vector<std::string> titles_of(std::initializer_list<std::uint64_t> counts) {
  std::vector<std::string> titles;
  for (const auto count : counts) titles.push_back(texts::title(count));
  return titles;
}

struct PacerFixture : ::testing::Test {
  FakeClock clock;
  RecordingShell shell;
  TitlePacer pacer{shell, clock.as_clock()};
};

using TitlePacerTest = PacerFixture;

TEST_F(TitlePacerTest, ShowsTheFirstCountAtOnceThenWaitsThirtyMilliseconds) {
  pacer.progress(1);
  clock.advance(10ms);
  pacer.progress(2);
  clock.advance(19ms);
  pacer.progress(3);
  EXPECT_EQ(shell.titles, titles_of({1}));
  clock.advance(1ms);
  pacer.progress(4);
  EXPECT_EQ(shell.titles, titles_of({1, 4}));
}

TEST_F(TitlePacerTest, NeverShowsAnUnchangedCountAgain) {
  pacer.progress(5);
  for (int i = 0; i < 10; ++i) {
    clock.advance(50ms);
    pacer.progress(5);
  }
  pacer.exact(5);
  EXPECT_EQ(shell.titles, titles_of({5}));
}

TEST_F(TitlePacerTest, ExactShowsTheFinalCountWithoutWaiting) {
  pacer.progress(1);
  pacer.progress(7);
  pacer.exact(7);
  EXPECT_EQ(shell.titles, titles_of({1, 7}));
}

TEST_F(TitlePacerTest, NoCommaNoTitle) {
  for (int i = 0; i < 5; ++i) {
    pacer.progress(0);
    clock.advance(40ms);
  }
  pacer.exact(0);
  EXPECT_TRUE(shell.titles.empty());
}

TEST(TitlePacerRate, KeepsBetweenTenAndAboutThirtyThreeTitlesASecond) {
  FakeClock clock;
  TimedShell shell(clock);
  TitlePacer pacer(shell, clock.as_clock());
  std::uint64_t commas = 0;
  for (int step = 0; step < 3000; ++step) {  // 3 s of blocks, one a millisecond
    commas += 1 + static_cast<std::uint64_t>(step % 3);
    pacer.progress(commas);
    clock.advance(1ms);
  }
  pacer.exact(commas);

  ASSERT_GE(shell.title_times.size(), 30u);
  for (std::size_t i = 1; i + 1 < shell.title_times.size(); ++i) {
    const auto gap = shell.title_times[i] - shell.title_times[i - 1];
    EXPECT_GE(gap, 30ms) << "title " << i;
    EXPECT_LE(gap, 100ms) << "title " << i;
  }
  EXPECT_EQ(shell.titles.back(), texts::title(commas));
}

// A run on a fake clock whose every read takes a few milliseconds.
struct PacedRun : ::testing::Test {
  ScratchDirectory folder;
  std::unique_ptr<FileSystem> real = make_host_file_system();
  FaultyFileSystem files{*real};
  FakeClock clock;
  TimedShell shell{clock};
  ConversionRun run{files, shell, clock.as_clock()};

  PacedRun() { files.clock = &clock; }
};

TEST_F(PacedRun, TitleKeepsPaceWithALongRun) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += std::to_string(i) + ",";
  folder.write("curve.txt", input);
  files.read_in_random_pieces(300, 9);
  files.read_time = 4ms;

  EXPECT_EQ(run.run().end, RunEnd::summary_shown);

  ASSERT_GE(shell.title_times.size(), 20u);
  for (std::size_t i = 1; i + 1 < shell.title_times.size(); ++i) {
    const auto gap = shell.title_times[i] - shell.title_times[i - 1];
    EXPECT_GE(gap, 30ms) << "title " << i;
    EXPECT_LE(gap, 100ms) << "title " << i;
  }
  EXPECT_EQ(shell.titles.back(), texts::title(20000));
}

// Input from a slow pipe: while the run waits for more, the title catches up
// with the commas already converted, not only once more bytes arrive.
TEST_F(PacedRun, SlowInputStillBringsTheTitleUpToDate) {
  folder.write("curve.txt", "a,b,c,d");
  files.read_script = {{2, 0}, {2, 0}, {3, 3}};  // "a," "b," then a wait, then "c,d"
  struct Watch : TimedShell {
    Watch(const FakeClock& c, FaultyFileSystem& f) : TimedShell(c), files(f) {}
    void set_title(const std::string& text) override {
      TimedShell::set_title(text);
      reads_done.push_back(files.reads);
    }
    FaultyFileSystem& files;
    std::vector<int> reads_done;
  } watch(clock, files);
  ConversionRun watched(files, watch, clock.as_clock());

  EXPECT_EQ(watched.run().end, RunEnd::summary_shown);

  EXPECT_EQ(watch.titles, titles_of({1, 2, 3}));
  ASSERT_EQ(watch.reads_done.size(), 3u);
  EXPECT_EQ(watch.reads_done[1], 2) << "the count of 2 waited for the next bytes";
}

TEST_F(PacedRun, NoTitleForAnInputWithoutCommasHoweverSlow) {
  folder.write("curve.txt", "no commas at all\r\n");
  files.read_in_random_pieces(3, 1);
  files.timeouts_before_each_read = 2;

  EXPECT_EQ(run.run().end, RunEnd::summary_shown);

  EXPECT_TRUE(shell.titles.empty());
  EXPECT_GT(files.timeouts, 0);
}

TEST(ProgressPacer, TellsTheStartAtOnceThenAtMostTenTimesASecondWhileItMoves) {
  FakeClock clock;
  RecordingShell shell;
  ProgressPacer pacer(shell, clock.as_clock(), 1000);
  ASSERT_EQ(shell.progress.size(), 1u);
  EXPECT_EQ(shell.progress[0].consumed, 0u);
  EXPECT_EQ(shell.progress[0].size, 1000u);

  for (std::uint64_t consumed = 1; consumed <= 300; ++consumed) {  // 300 ms
    clock.advance(1ms);
    pacer.progress(consumed);
  }
  clock.advance(500ms);
  pacer.progress(300);  // no move, nothing to tell

  std::vector<std::uint64_t> told;
  for (const InputProgress& p : shell.progress) {
    told.push_back(p.consumed);
    EXPECT_EQ(p.size, 1000u);
  }
  EXPECT_EQ(told, (std::vector<std::uint64_t>{0, 100, 200, 300}));
}

TEST_F(PacedRun, ProgressFollowsTheInputReadWithItsSizeAtTheStart) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += std::to_string(i) + ",";
  folder.write("curve.txt", input);
  files.read_in_random_pieces(300, 5);
  files.read_time = 4ms;

  EXPECT_EQ(run.run().end, RunEnd::summary_shown);

  ASSERT_GE(shell.progress.size(), 3u);
  EXPECT_EQ(shell.progress.front().consumed, 0u);
  for (std::size_t i = 0; i < shell.progress.size(); ++i) {
    EXPECT_EQ(shell.progress[i].size, input.size());
    if (i > 0) {
      EXPECT_GT(shell.progress[i].consumed, shell.progress[i - 1].consumed);
    }
    EXPECT_LE(shell.progress[i].consumed, input.size());
  }
  // 4 ms a read: about one in every 25 reads is told, never more.
  EXPECT_LE(shell.progress.size(), static_cast<std::size_t>(files.reads) / 25 + 2);
}

}  // namespace
}  // namespace comma2crlf
