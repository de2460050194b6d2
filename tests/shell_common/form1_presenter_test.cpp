// What a click on Start shows on the desktop beside the window, with a real
// run whose input comes in pieces on a clock the test moves: the shares
// while it goes, nothing once its end shows, the error while its failure box
// is up.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "form1_presenter.h"
#include "support/fake_clock.h"
#include "support/faulty_file_system.h"
#include "support/recording_window.h"
#include "support/scratch_directory.h"

namespace comma2crlf::test_support {
namespace {

using namespace std::chrono_literals;
using State = DesktopProgress::State;

// A window that keeps, in order, what the presenter made it show.
class RecordingWindow final : public QueuedWindow {
 public:
  struct Shown {
    std::string what;  // "desktop", "confirmation", "failure" or "end"
    DesktopProgress progress;
  };

  void set_title(const std::string&) override {}
  void show_confirmation(const std::string&) override {
    log.push_back({"confirmation", {}});
    while_a_box_is_up();
  }
  void show_failure(const std::string&) override {
    log.push_back({"failure", {}});
    while_a_box_is_up();
  }
  void end_program() override { log.push_back({"end", {}}); }
  void show_desktop_progress(const DesktopProgress& progress) override {
    log.push_back({"desktop", progress});
  }

  // What the window showed apart from the desktop's progress, in order.
  std::vector<std::string> boxes() const {
    std::vector<std::string> shown;
    for (const Shown& s : log) {
      if (s.what != "desktop") shown.push_back(s.what);
    }
    return shown;
  }

  std::vector<Shown> log;
  // What reaches the window while a box is up, as a box's own loop would
  // deliver it.
  std::function<void()> while_a_box_is_up = [] {};
};

// Every value in `values` rises on the one before it and lies below the whole.
void expect_rising_shares(const std::vector<std::uint32_t>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_LT(values[i], DesktopProgress::whole);
    if (i > 0) {
      EXPECT_GT(values[i], values[i - 1]) << "share " << i;
    }
  }
}

class PresenterOnTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    files.clock = &clock;
    // 1000 bytes a read, 40 ms each: the run reports every third read.
    files.read_in_random_pieces(1, 1);
    files.read_script.assign(1000, {1000, 0});
    files.read_time = 40ms;
  }

  // The input: numbered items, 20 000 bytes in all (a multiple of the
  // reads' 1000), with 0x1A at `mark` if given.
  static std::string numbered_input(std::optional<std::size_t> mark = std::nullopt) {
    std::string input;
    for (int i = 0; input.size() < 20'000; ++i) input += std::to_string(i % 10) + ",";
    input.resize(20'000);
    if (mark) input[*mark] = '\x1a';
    return input;
  }

  // The shares the desktop showed, in order, up to the first entry other
  // than a share.
  std::vector<std::uint32_t> shares_from(std::size_t first) const {
    std::vector<std::uint32_t> shares;
    for (std::size_t i = first; i < window.log.size(); ++i) {
      const auto& shown = window.log[i];
      if (shown.what != "desktop" || shown.progress.state != State::share) break;
      shares.push_back(shown.progress.done);
    }
    return shares;
  }

  ScratchDirectory folder;
  FakeClock clock;
  std::unique_ptr<FileSystem> real = make_host_file_system();
  FaultyFileSystem files{*real};
  RecordingWindow window;
  Form1Presenter presenter{files, window, clock.as_clock()};
};

TEST_F(PresenterOnTheDesktop, RunShowsRisingSharesThenNothingBeforeItsSummary) {
  const struct {
    std::string name;
    std::optional<std::size_t> mark;
    std::uint32_t most;  // the largest share the run may show
  } cases[] = {
      {"no end-of-file mark", std::nullopt, ProgressShare::most_before_end},
      {"0x1A in the middle", 10'000, 5'001},  // 10 001 bytes of 20 000
      {"0x1A as the last byte", 19'999, ProgressShare::most_before_end},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.log.clear();
    folder.write("curve.txt", numbered_input(c.mark));

    click_and_serve(presenter, window);

    ASSERT_EQ(window.boxes(), (std::vector<std::string>{"confirmation", "end"}));
    const auto shares = shares_from(0);
    ASSERT_GE(shares.size(), 2u) << "a run of many tenths of a second showed no share";
    expect_rising_shares(shares);
    EXPECT_LE(shares.back(), c.most);
    // Nothing is left on the desktop once the summary shows.
    ASSERT_EQ(window.log.size(), shares.size() + 3);
    EXPECT_EQ(window.log[shares.size()].what, "desktop");
    EXPECT_EQ(window.log[shares.size()].progress.state, State::none);
    EXPECT_EQ(window.log[shares.size() + 1].what, "confirmation");
  }
}

TEST_F(PresenterOnTheDesktop, RunTooShortForASecondReportShowsNothing) {
  const struct {
    std::string name;
    std::string input;
    std::chrono::milliseconds read_time;
  } cases[] = {
      {"a fast run", numbered_input(), 0ms},
      {"an empty input", "", 40ms},
      {"0x1A at the start", numbered_input(0), 40ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.log.clear();
    folder.write("curve.txt", c.input);
    files.read_time = c.read_time;

    click_and_serve(presenter, window);

    EXPECT_EQ(window.boxes(), (std::vector<std::string>{"confirmation", "end"}));
    EXPECT_EQ(window.log.size(), 2u) << "the desktop was told of a run with nothing to show";
  }
}

TEST_F(PresenterOnTheDesktop, MissingInputShowsNothing) {
  click_and_serve(presenter, window);

  EXPECT_EQ(window.boxes(), (std::vector<std::string>{"confirmation", "end"}));
  EXPECT_EQ(window.log.size(), 2u);
}

TEST_F(PresenterOnTheDesktop, FailureShowsTheErrorWhileItsBoxIsUpAndStartAgainStartsFromZero) {
  const std::string input = numbered_input();
  folder.write("curve.txt", input);
  // The disk fills with about three quarters of the output written.
  files.output_room = 22'000;

  click_and_serve(presenter, window);

  ASSERT_EQ(window.boxes(), std::vector<std::string>{"failure"});
  const auto shares = shares_from(0);
  ASSERT_GE(shares.size(), 2u);
  expect_rising_shares(shares);
  ASSERT_EQ(window.log.size(), shares.size() + 3);
  const auto error = window.log[shares.size()];  // a copy: the log is cleared below
  EXPECT_EQ(error.what, "desktop");
  EXPECT_EQ(error.progress.state, State::error);
  EXPECT_EQ(error.progress.done, shares.back()) << "the error shows where the run stopped";
  EXPECT_EQ(window.log[shares.size() + 1].what, "failure");
  EXPECT_EQ(window.log[shares.size() + 2].what, "desktop");
  EXPECT_EQ(window.log[shares.size() + 2].progress.state, State::none);

  files.heal();
  files.read_script.assign(1000, {1000, 0});
  window.log.clear();
  click_and_serve(presenter, window);

  ASSERT_EQ(window.boxes(), (std::vector<std::string>{"confirmation", "end"}));
  const auto again = shares_from(0);
  ASSERT_GE(again.size(), 2u);
  expect_rising_shares(again);
  EXPECT_LT(again.front(), error.progress.done) << "the second run went on from the first";
}

// A click on Start delivered while one of the run's boxes is up (an
// accessibility action, a BM_CLICK sent from outside) starts nothing: the
// box's run is still the one going.
TEST_F(PresenterOnTheDesktop, ClickWhileABoxIsUpStartsNoRun) {
  const struct {
    std::string name;
    std::optional<std::string> input;
    std::uint64_t output_room;
    std::vector<std::string> boxes;
  } cases[] = {
      {"the failure box", numbered_input(), 22'000, {"failure"}},
      {"the summary", numbered_input(), UINT64_MAX, {"confirmation", "end"}},
      {"the missing input", std::nullopt, UINT64_MAX, {"confirmation", "end"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder.path() / "curve.txt");
    if (c.input) folder.write("curve.txt", *c.input);
    files.heal();
    files.read_script.assign(1000, {1000, 0});
    files.output_room = c.output_room;
    window.log.clear();
    int clicks_inside = 0;
    window.while_a_box_is_up = [&] {
      if (++clicks_inside == 1) presenter.Button1Click();
    };

    click_and_serve(presenter, window);

    EXPECT_EQ(clicks_inside, 1) << "a click inside the box started a run that showed a box";
    EXPECT_EQ(window.boxes(), c.boxes);
  }
  // Once the failure box is dismissed, Start runs again.
  window.while_a_box_is_up = [] {};
  window.log.clear();
  folder.write("curve.txt", numbered_input());
  files.heal();
  files.read_script.assign(1000, {1000, 0});
  click_and_serve(presenter, window);
  EXPECT_EQ(window.boxes(), (std::vector<std::string>{"confirmation", "end"}));
}

}  // namespace
}  // namespace comma2crlf::test_support
