#include "desktop_progress.h"

#include <algorithm>

namespace comma2crlf {
namespace {

// The share of the input read, to the nearest ten-thousandth, where the size
// at open still says how much there is; an empty input has nothing left to
// read from the start. In whole numbers: a share computed as a double could
// differ in its last bits from the same share stored (32-bit x86 code keeps
// a fresh one at a wider precision).
std::optional<std::uint32_t> share_of(const InputProgress& progress) {
  if (!progress.size || progress.consumed > *progress.size) return std::nullopt;
  if (*progress.size == 0) return 0;
  const double share = static_cast<double>(progress.consumed) / static_cast<double>(*progress.size);
  return static_cast<std::uint32_t>(share * DesktopProgress::whole + 0.5);
}

}  // namespace

void ProgressShare::run_started() {
  begun_ = false;
  read_.reset();
}

std::optional<DesktopProgress> ProgressShare::told(const InputProgress& progress) {
  const std::optional<std::uint32_t> share = share_of(progress);
  if (!begun_) {
    begun_ = true;
    read_ = share;
    return std::nullopt;
  }
  // An input read past its size has grown, and may go on growing: from then
  // on the run cannot tell how far it has to go.
  if (!share || !read_) {
    read_.reset();
    return show({DesktopProgress::State::busy, 0});
  }
  read_ = std::max(*read_, std::min(*share, most_before_end));
  return show({DesktopProgress::State::share, *read_});
}

std::optional<DesktopProgress> ProgressShare::failed() {
  return show(
      {DesktopProgress::State::error, read_ && *read_ > 0 ? *read_ : DesktopProgress::whole});
}

std::optional<DesktopProgress> ProgressShare::ended() {
  return show({DesktopProgress::State::none, 0});
}

std::optional<DesktopProgress> ProgressShare::show(const DesktopProgress& next) {
  if (next == shown_) return std::nullopt;
  shown_ = next;
  return next;
}

}  // namespace comma2crlf
