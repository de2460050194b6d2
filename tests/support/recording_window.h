#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "posted_tasks.h"
#include "texts.h"
#include "window_binding.h"

namespace comma2crlf::test_support {

// The window's thread as a test plays it: the test's own thread, which runs
// what the run's thread posts when the test serves the queue.
class QueuedWindow : public WindowBinding {
 public:
  void post(std::function<void()> task) override { queue_.push(std::move(task)); }
  // Kept, not timed: a test runs them when it chooses.
  void post_later(std::chrono::milliseconds delay, std::function<void()> task) override {
    later.emplace_back(delay, std::move(task));
  }
  void end_program_now() override { ++ends_now; }

  // Runs what is posted, in order, until `done` holds; throws (failing the
  // test) if nothing more is posted within `patience` while it does not.
  void serve_until(const std::function<bool()>& done,
                   std::chrono::milliseconds patience = std::chrono::seconds(60)) {
    while (!done()) {
      if (!queue_.wait_for_task(patience)) throw std::runtime_error("the run posted nothing more");
      queue_.run_all();
    }
  }

  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> later;
  int ends_now = 0;

 private:
  PostedTasks queue_;
};

// Starts a run's "thread" by running it at once on the calling one, the
// window's: for tests that watch the pacers on a clock the run moves, where
// the run's reports and the titles they lead to must come in one order.
inline std::thread run_on_this_thread(std::function<void()> body) {
  body();
  return {};
}

// Presses Start and serves the window's thread until the run and its last
// box are over.
template <typename Presenter>
void click_and_serve(Presenter& presenter, QueuedWindow& window) {
  presenter.Button1Click();
  window.serve_until([&] { return !presenter.running(); });
}

// A window that remembers what it was made to show, in order.
class RecordingWindow : public QueuedWindow {
 public:
  void set_title(const std::string& text) override { titles.push_back(text); }
  void show_confirmation(const std::string& text) override { confirmations.push_back(text); }
  void show_failure(const std::string& text) override { failures.push_back(text); }
  void end_program() override { ++ends; }
  void show_desktop_progress(const DesktopProgress& shown) override { desktop.push_back(shown); }

  // The comma counts the titles showed, in order.
  std::vector<std::uint64_t> title_counts() const {
    std::vector<std::uint64_t> counts;
    for (const std::string& title : titles) {
      // A title that lacks the count prefix throws, so a wrong text fails the test instead of
      // being skipped.
      if (title.rfind(texts::comma_count, 0) != 0) throw std::logic_error("not a count: " + title);
      counts.push_back(std::stoull(title.substr(texts::comma_count.size())));
    }
    return counts;
  }

  // Clears the four lists but leaves ends as it is, so that count runs on across several runs.
  void forget() {
    titles.clear();
    confirmations.clear();
    failures.clear();
    desktop.clear();
  }

  std::vector<std::string> titles;
  std::vector<std::string> confirmations;
  std::vector<std::string> failures;
  std::vector<DesktopProgress> desktop;
  int ends = 0;
};

}  // namespace comma2crlf::test_support
