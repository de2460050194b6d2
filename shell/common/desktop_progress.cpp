#include "desktop_progress.h"

#include <algorithm>

namespace comma2crlf {
namespace {

// The share of the input read, where the size at open still says how much
// there is; an empty input has nothing left to read from the start.
std::optional<double> share_of(const InputProgress& progress) {
  if (!progress.size || progress.consumed > *progress.size) return std::nullopt;
  if (*progress.size == 0) return 0.0;
  return static_cast<double>(progress.consumed) / static_cast<double>(*progress.size);
}

// Shares as the taskbar takes them, in ten-thousandths. Compared as doubles,
// the same share could differ in its last bits: 32-bit x86 code keeps a
// freshly computed one at a wider precision than the one stored.
bool same_share(double a, double b) {
  return static_cast<long>(a * 10000 + 0.5) == static_cast<long>(b * 10000 + 0.5);
}

}  // namespace

void ProgressShare::run_started() {
  begun_ = false;
  read_.reset();
}

std::optional<DesktopProgress> ProgressShare::told(const InputProgress& progress) {
  const std::optional<double> share = share_of(progress);
  if (!begun_) {
    begun_ = true;
    read_ = share;
    return std::nullopt;
  }
  // An input read past its size has grown, and may go on growing: from then
  // on the run cannot tell how far it has to go.
  if (!share || !read_) {
    read_.reset();
    return show({DesktopProgress::State::busy, 0.0});
  }
  read_ = std::max(*read_, std::min(*share, most_before_end));
  return show({DesktopProgress::State::share, *read_});
}

std::optional<DesktopProgress> ProgressShare::failed() {
  return show({DesktopProgress::State::error, read_ && *read_ > 0.0 ? *read_ : 1.0});
}

std::optional<DesktopProgress> ProgressShare::ended() {
  return show({DesktopProgress::State::none, 0.0});
}

std::optional<DesktopProgress> ProgressShare::show(const DesktopProgress& next) {
  if (next.state == shown_.state && same_share(next.done, shown_.done)) return std::nullopt;
  shown_ = next;
  return next;
}

}  // namespace comma2crlf
