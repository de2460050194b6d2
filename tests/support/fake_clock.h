#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace comma2crlf::test_support {

// A steady clock that moves only when a test moves it. The run's thread
// may move it while the window's reads it.
class FakeClock {
 public:
  using Duration = std::chrono::steady_clock::duration;

  std::chrono::steady_clock::time_point now() const noexcept {
    return std::chrono::steady_clock::time_point(Duration(ticks_.load()));
  }
  void advance(Duration by) noexcept { ticks_ += by.count(); }

  // The clock in the form the window's pacers take it (TitlePacer::Clock).
  std::function<std::chrono::steady_clock::time_point()> as_clock() {
    return [this] { return now(); };
  }

 private:
  // Far from the epoch, so no code can mistake the start for "never".
  std::atomic<Duration::rep> ticks_{
      std::chrono::duration_cast<Duration>(std::chrono::hours(1000)).count()};
};

}  // namespace comma2crlf::test_support
