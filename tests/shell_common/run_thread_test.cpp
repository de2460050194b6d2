// A run on a thread of its own: the click returns at once and the window's
// thread stays the window's, a click during the run starts nothing, closing
// the window stops the run at its next block with no box, and a run that a
// pipe holds for good is left behind once the stop's patience is over. The
// run is real; the test holds its threads where it wants them through the
// fault-injecting file system's hooks.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "failure_text.h"
#include "form1_presenter.h"
#include "support/faulty_file_system.h"
#include "support/recording_window.h"
#include "support/scratch_directory.h"
#include "texts.h"

namespace comma2crlf::test_support {
namespace {

using namespace std::chrono_literals;

// Holds the thread that reaches it until the test lets it go.
class Gate {
 public:
  void hold_here() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // False if no thread reached the gate within the deadline.
  bool wait_until_reached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [this] { return reached_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

// What a box's own loop would deliver while it is up.
class BoxWindow final : public RecordingWindow {
 public:
  void show_confirmation(const std::string& text) override {
    RecordingWindow::show_confirmation(text);
    while_a_box_is_up();
  }
  void show_failure(const std::string& text) override {
    RecordingWindow::show_failure(text);
    while_a_box_is_up();
  }
  std::function<void()> while_a_box_is_up = [] {};
};

// 64 blocks of input: a run that stops early shows it in what it read.
std::string long_input() {
  std::string input;
  while (input.size() < (std::size_t{16} << 20)) input += "12,5;3,25\r\n";
  return input;
}

class RunThread : public ::testing::Test {
 public:
  // The nth read (on the run's thread) or write (on the writer's) waits at
  // the gate; the test then acts on the window's thread while it waits.
  void hold_read(int nth) {
    files.on_read = [this, nth](int read) {
      if (read == nth) gate.hold_here();
    };
  }
  void hold_write(int nth) {
    files.on_write = [this, nth](int write) {
      if (write == nth) gate.hold_here();
    };
  }

 protected:
  void serve_until_idle() {
    window.serve_until([&] { return !presenter.running(); });
  }

  ScratchDirectory folder;
  std::unique_ptr<FileSystem> real = make_host_file_system();
  FaultyFileSystem files{*real};
  BoxWindow window;
  Form1Presenter presenter{files, window};
  Gate gate;
};

TEST_F(RunThread, ClickReturnsAtOnceAndAClickDuringTheRunStartsNothing) {
  const std::string input = long_input();
  folder.write("curve.txt", input);
  hold_read(2);

  presenter.Button1Click();
  ASSERT_TRUE(gate.wait_until_reached()) << "the run did not start";
  // Back on the window's thread, with the run held on its own.
  EXPECT_TRUE(presenter.running());
  presenter.Button1Click();
  presenter.Button1Click();
  gate.open();
  serve_until_idle();

  EXPECT_EQ(window.confirmations,
            std::vector<std::string>{texts::summary(input.size() / 11 * 2, input.size() / 11 * 9)});
  EXPECT_EQ(window.ends, 1);
  EXPECT_EQ(files.bytes_read, input.size()) << "a second run read the input again";
  EXPECT_EQ(folder.read("curve.txt"), bytes_of(input));
}

struct HeldThread {
  const char* name;
  void (RunThread::*hold)(int nth);
  int nth;
};

void PrintTo(const HeldThread& c, std::ostream* os) { *os << c.name; }

class ClosingDuringARun : public RunThread, public ::testing::WithParamInterface<HeldThread> {};

TEST_P(ClosingDuringARun, StopsTheRunAtItsNextBlockAndEndsWithNoBox) {
  const std::string input = long_input();
  folder.write("curve.txt", input);
  (this->*GetParam().hold)(GetParam().nth);

  presenter.Button1Click();
  ASSERT_TRUE(gate.wait_until_reached());
  EXPECT_FALSE(presenter.close_requested()) << "the window closed under a run";
  EXPECT_FALSE(presenter.close_requested()) << "asked twice, still the same run";
  gate.open();
  serve_until_idle();

  EXPECT_TRUE(window.confirmations.empty()) << "a closed run showed its summary";
  EXPECT_TRUE(window.failures.empty());
  EXPECT_EQ(window.ends, 1) << "the program did not end once the run stopped";
  // One block a read: the run stopped within a few blocks, far from the end.
  EXPECT_LT(files.bytes_read, input.size() / 4);
  EXPECT_EQ(folder.read("curve.txt"), bytes_of(input));
  // As a failure leaves the disk: curve-out.txt as it was before Start
  // (there was none), and no file of the run beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"curve.txt"});
  ASSERT_EQ(window.later.size(), 1u) << "one close, one patience";
  EXPECT_EQ(window.later[0].first, Form1Presenter::stop_patience);
  // Its patience over, a run that stopped is nothing to leave behind.
  window.later[0].second();
  EXPECT_EQ(window.ends_now, 0);
  EXPECT_TRUE(presenter.close_requested()) << "no run, yet the window does not close";
}

INSTANTIATE_TEST_SUITE_P(WhereverItIs, ClosingDuringARun,
                         ::testing::Values(HeldThread{"TheRunReading", &RunThread::hold_read, 3},
                                           HeldThread{"TheWriterWriting", &RunThread::hold_write,
                                                      2}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(RunThread, ARunThatCannotStopIsLeftOnceTheStopsPatienceIsOver) {
  folder.write("curve.txt", long_input());
  hold_read(2);
  presenter.Button1Click();
  ASSERT_TRUE(gate.wait_until_reached());

  EXPECT_FALSE(presenter.close_requested());
  ASSERT_EQ(window.later.size(), 1u);
  window.later[0].second();

  EXPECT_EQ(window.ends_now, 1) << "the program waited for a run held for good";
  EXPECT_TRUE(window.confirmations.empty());
  // Let the held thread go, so the test ends as the process would not.
  gate.open();
  serve_until_idle();
  EXPECT_TRUE(window.confirmations.empty());
}

TEST_F(RunThread, ClosingWhileTheFailureBoxIsUpEndsTheProgramOnceItIsDismissed) {
  folder.write("curve.txt", long_input());
  files.output_room = 1 << 20;
  bool closed_at_once = true;
  window.while_a_box_is_up = [&] { closed_at_once = presenter.close_requested(); };

  click_and_serve(presenter, window);

  EXPECT_FALSE(closed_at_once) << "the window closed under its failure box";
  EXPECT_EQ(window.failures, std::vector<std::string>{"Disk full."});
  EXPECT_EQ(window.ends, 1) << "the close asked for during the box was lost";
  EXPECT_TRUE(window.later.empty()) << "a run that had ended was given a patience";
}

TEST(RunThreadStart, NoThreadForTheRunIsAFailureAndStartRunsAgain) {
  ScratchDirectory folder;
  folder.write("curve.txt", "a,b");
  const auto files = make_host_file_system();
  RecordingWindow window;
  int starts = 0;
  Form1Presenter presenter(
      *files, window, std::chrono::steady_clock::now, [&](std::function<void()> body) {
        if (++starts == 1) {
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
      });

  click_and_serve(presenter, window);
  EXPECT_EQ(window.failures, std::vector<std::string>{failure_box_text(host_out_of_resources())});
  EXPECT_FALSE(folder.exists("curve-out.txt")) << "a run with no thread touched the disk";
  EXPECT_EQ(window.ends, 0);

  click_and_serve(presenter, window);
  EXPECT_EQ(window.confirmations, std::vector<std::string>{texts::summary(1, 2)});
  EXPECT_EQ(folder.read("curve-out.txt"), bytes_of("a\r\nb"));
}

}  // namespace
}  // namespace comma2crlf::test_support
