// The comma count in the title: fresh enough to watch (at least ten times a
// second while it changes), never a flood (at most one title per 30 ms),
// exact before the summary or a failure, and no title for a count of 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "form1_presenter.h"
#include "progress_pacer.h"
#include "support/fake_clock.h"
#include "support/faulty_file_system.h"
#include "support/recording_window.h"
#include "support/scratch_directory.h"
#include "texts.h"
#include "title_pacer.h"

namespace comma2crlf {
namespace {

using namespace std::chrono_literals;
using test_support::FakeClock;
using test_support::FaultyFileSystem;
using test_support::RecordingWindow;
using test_support::ScratchDirectory;

// Remembers when, on the fake clock, each title was shown.
class TimedWindow : public RecordingWindow {
 public:
  explicit TimedWindow(const FakeClock& clock) : clock_(clock) {}
  void set_title(const std::string& text) override {
    RecordingWindow::set_title(text);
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

// The titles of one run: each shows a new, higher count, and the last is
// `count`. A run that counted no comma shows no title at all.
void expect_titles_end_at(const RecordingWindow& window, std::uint64_t count) {
  if (count == 0) {
    EXPECT_TRUE(window.titles.empty()) << "first title: " << window.titles.front();
    return;
  }
  ASSERT_FALSE(window.titles.empty());
  EXPECT_EQ(window.titles.back(), texts::title(count));
  const auto counts = window.title_counts();
  EXPECT_EQ(std::adjacent_find(counts.begin(), counts.end(), std::greater_equal<>()), counts.end())
      << "a title repeated or went back";
}

// The click ended in the summary, and so the program.
void expect_summary_shown(const RecordingWindow& window) {
  ASSERT_EQ(window.confirmations.size(), 1u);
  EXPECT_EQ(window.confirmations[0].rfind(texts::done, 0), 0u) << window.confirmations[0];
  EXPECT_EQ(window.ends, 1);
}

struct PacerFixture : ::testing::Test {
  FakeClock clock;
  RecordingWindow window;
  TitlePacer pacer{window, clock.as_clock()};
};

using TitlePacerTest = PacerFixture;

TEST_F(TitlePacerTest, ShowsTheFirstCountAtOnceThenWaitsThirtyMilliseconds) {
  pacer.progress(1);
  clock.advance(10ms);
  pacer.progress(2);
  clock.advance(19ms);
  pacer.progress(3);
  EXPECT_EQ(window.titles, titles_of({1}));
  clock.advance(1ms);
  pacer.progress(4);
  EXPECT_EQ(window.titles, titles_of({1, 4}));
}

TEST_F(TitlePacerTest, NeverShowsAnUnchangedCountAgain) {
  pacer.progress(5);
  for (int i = 0; i < 10; ++i) {
    clock.advance(50ms);
    pacer.progress(5);
  }
  pacer.exact(5);
  EXPECT_EQ(window.titles, titles_of({5}));
}

TEST_F(TitlePacerTest, ExactShowsTheFinalCountWithoutWaiting) {
  pacer.progress(1);
  pacer.progress(7);
  pacer.exact(7);
  EXPECT_EQ(window.titles, titles_of({1, 7}));
}

TEST_F(TitlePacerTest, NoCommaNoTitle) {
  for (int i = 0; i < 5; ++i) {
    pacer.progress(0);
    clock.advance(40ms);
  }
  pacer.exact(0);
  EXPECT_TRUE(window.titles.empty());
}

TEST(TitlePacerRate, KeepsBetweenTenAndAboutThirtyThreeTitlesASecond) {
  FakeClock clock;
  TimedWindow window(clock);
  TitlePacer pacer(window, clock.as_clock());
  std::uint64_t commas = 0;
  for (int step = 0; step < 3000; ++step) {  // 3 s of blocks, one a millisecond
    commas += 1 + static_cast<std::uint64_t>(step % 3);
    pacer.progress(commas);
    clock.advance(1ms);
  }
  pacer.exact(commas);

  ASSERT_GE(window.title_times.size(), 30u);
  for (std::size_t i = 1; i + 1 < window.title_times.size(); ++i) {
    const auto gap = window.title_times[i] - window.title_times[i - 1];
    EXPECT_GE(gap, 30ms) << "title " << i;
    EXPECT_LE(gap, 100ms) << "title " << i;
  }
  EXPECT_EQ(window.titles.back(), texts::title(commas));
}

// A click on Start on a fake clock whose every read takes a few
// milliseconds.
struct PacedRun : ::testing::Test {
  ScratchDirectory folder;
  std::unique_ptr<FileSystem> real = make_host_file_system();
  FaultyFileSystem files{*real};
  FakeClock clock;
  TimedWindow window{clock};
  // The run on the window's thread: its reports, which move the clock, and
  // the titles they lead to come in one order, each title timed as it is
  // decided.
  Form1Presenter presenter{files, window, clock.as_clock(), test_support::run_on_this_thread};

  PacedRun() { files.clock = &clock; }

  // 20 000 numbered items, each with its comma, read in pieces of up to 300
  // bytes, 4 ms a read.
  void long_input_read_slowly(std::uint64_t seed) {
    std::string input;
    for (int i = 0; i < 20000; ++i) input += std::to_string(i) + ",";
    folder.write("curve.txt", input);
    files.read_in_random_pieces(300, seed);
    files.read_time = 4ms;
  }
};

TEST_F(PacedRun, TitleKeepsPaceWithALongRun) {
  long_input_read_slowly(9);

  test_support::click_and_serve(presenter, window);
  expect_summary_shown(window);

  ASSERT_GE(window.title_times.size(), 20u);
  for (std::size_t i = 1; i + 1 < window.title_times.size(); ++i) {
    const auto gap = window.title_times[i] - window.title_times[i - 1];
    EXPECT_GE(gap, 30ms) << "title " << i;
    EXPECT_LE(gap, 100ms) << "title " << i;
  }
  EXPECT_EQ(window.titles.back(), texts::title(20000));
}

// Input from a slow pipe: while the run waits for more, the title catches up
// with the commas already converted, not only once more bytes arrive.
TEST_F(PacedRun, SlowInputStillBringsTheTitleUpToDate) {
  folder.write("curve.txt", "a,b,c,d");
  files.read_script = {{2, 0}, {2, 0}, {3, 3}};  // "a," "b," then a wait, then "c,d"
  struct Watch : TimedWindow {
    Watch(const FakeClock& c, FaultyFileSystem& f) : TimedWindow(c), files(f) {}
    void set_title(const std::string& text) override {
      TimedWindow::set_title(text);
      reads_done.push_back(files.reads);
    }
    FaultyFileSystem& files;
    std::vector<int> reads_done;
  } watch(clock, files);
  Form1Presenter watched(files, watch, clock.as_clock(), test_support::run_on_this_thread);

  test_support::click_and_serve(watched, watch);
  expect_summary_shown(watch);

  // Before it, 1 shows or not, as the writer and the run's reports meet.
  ASSERT_GE(watch.titles.size(), 2u);
  EXPECT_EQ(std::vector(watch.titles.end() - 2, watch.titles.end()), titles_of({2, 3}));
  EXPECT_EQ(watch.reads_done[watch.reads_done.size() - 2], 2)
      << "the count of 2 waited for the next bytes";
  expect_titles_end_at(watch, 3);
}

TEST_F(PacedRun, NoTitleForAnInputWithoutCommasHoweverSlow) {
  folder.write("curve.txt", "no commas at all\r\n");
  files.read_in_random_pieces(3, 1);
  files.timeouts_before_each_read = 2;

  test_support::click_and_serve(presenter, window);
  expect_summary_shown(window);

  EXPECT_TRUE(window.titles.empty());
  EXPECT_GT(files.timeouts, 0);
}

TEST(ProgressPacer, PassesTheStartAtOnceThenAtMostTenTimesASecondWhileItMoves) {
  FakeClock clock;
  ProgressPacer pacer(clock.as_clock());
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "Start again");
    pacer.run_started();
    std::vector<std::uint64_t> passed;
    if (pacer.passes(0)) passed.push_back(0);
    for (std::uint64_t consumed = 1; consumed <= 300; ++consumed) {  // 300 ms
      clock.advance(1ms);
      if (pacer.passes(consumed)) passed.push_back(consumed);
    }
    clock.advance(500ms);
    if (pacer.passes(300)) passed.push_back(300);  // no move, nothing to tell
    EXPECT_EQ(passed, (std::vector<std::uint64_t>{0, 100, 200, 300}));
  }
}

TEST_F(PacedRun, DesktopHearsOfTheInputReadAtMostTenTimesASecond) {
  long_input_read_slowly(5);

  test_support::click_and_serve(presenter, window);
  expect_summary_shown(window);

  ASSERT_GE(window.desktop.size(), 3u);
  // 4 ms a read: about one in every 25 reads is told, never more.
  EXPECT_LE(window.desktop.size(), static_cast<std::size_t>(files.reads) / 25 + 2);
}

}  // namespace
}  // namespace comma2crlf
