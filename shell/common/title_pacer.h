#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "window_binding.h"

namespace comma2crlf {

// Keeps the title showing the comma count without formatting a title for
// every comma: a changed count is shown when `interval` has passed since the
// last change of title (the first one at once), so a long run updates it
// at most 1/interval times a second, however often the run reports. A count
// that did not change is never shown again.
class TitlePacer {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds interval{30};

  TitlePacer(WindowBinding& window, Clock clock);

  // The count as the run goes: shown only if due.
  void progress(std::uint64_t commas);

  // The final count, before a summary or a failure: shown unless it is
  // already the title (or is 0 and no title was ever set).
  void exact(std::uint64_t commas);

 private:
  void show(std::uint64_t commas);

  WindowBinding& window_;
  Clock clock_;
  std::uint64_t shown_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_change_;
};

}  // namespace comma2crlf
