#pragma once

#include <chrono>
#include <functional>

namespace comma2crlf::test_support {

// A steady clock that moves only when a test moves it.
class FakeClock {
 public:
  std::chrono::steady_clock::time_point now() const noexcept { return now_; }
  void advance(std::chrono::steady_clock::duration by) noexcept { now_ += by; }

  // The clock in the form the window's pacers take it (TitlePacer::Clock).
  std::function<std::chrono::steady_clock::time_point()> as_clock() {
    return [this] { return now_; };
  }

 private:
  // Far from the epoch, so no code can mistake the start for "never".
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
};

}  // namespace comma2crlf::test_support
