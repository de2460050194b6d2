#pragma once

#include <cstdint>
#include <optional>

#include "run_observer.h"

namespace comma2crlf {

// What the desktop shows of a run outside the window, where users of a file
// copy look for it without bringing the window to the front: on the
// window's taskbar button (Windows), or on the program's dock or task
// manager entry (Linux).
struct DesktopProgress {
  enum class State {
    // Nothing: before a run, once its end is shown, after its failure box.
    none,
    // A run goes, and how far it has to go is unknown: its input has no
    // size (a pipe, a device), or has grown past the size it had at open.
    busy,
    // A run goes: `done` of its input is read, done < whole.
    share,
    // A run has failed, and its failure box is up: `done` is where the run
    // stopped, or the whole where that is unknown or nothing had been
    // read, so that the failure shows as a full bar rather than none at all.
    error,
  };

  // Shares are counted in ten-thousandths of the input, rounded once here:
  // finer than any taskbar button or dock is wide, and the same number for
  // every desktop that shows it.
  static constexpr std::uint32_t whole = 10'000;

  State state = State::none;
  std::uint32_t done = 0;

  friend bool operator==(const DesktopProgress&, const DesktopProgress&) = default;
};

// The share of the input a run has read, as the desktop shows it, from what
// the run tells and from how its click ends. It has no clock of its own: it
// shows each report RunDisplay gives it, those its ProgressPacer lets through.
//
// Each call returns what the desktop is to show from now on, or nothing
// where that has not changed, so that a desktop is told only of changes.
class ProgressShare {
 public:
  // The share below the whole that a run shows at most before its summary:
  // the flush of the output still has to come, and a desktop that rounds to
  // whole per cent must not show 100 % yet.
  static constexpr std::uint32_t most_before_end = DesktopProgress::whole / 100 * 99;

  // Start was pressed: a new run, with nothing read. Shows nothing yet.
  void run_started();

  // The run says how far it has read. Its first report, made as it opens the
  // input, only says that it has begun, and shows nothing: a run that ends
  // in a few milliseconds must not flash the taskbar button. The next one
  // comes a tenth of a second later at the earliest; from then on the share
  // is shown, never less than any shown before in the run.
  std::optional<DesktopProgress> told(const InputProgress& progress);

  // The run failed, and its failure box is about to show.
  std::optional<DesktopProgress> failed();

  // No progress any more: the run's end (the summary, or the missing input)
  // is about to show, its failure box has been dismissed, or the window
  // closes.
  std::optional<DesktopProgress> ended();

  const DesktopProgress& shown() const noexcept { return shown_; }

 private:
  std::optional<DesktopProgress> show(const DesktopProgress& next);

  DesktopProgress shown_;
  bool begun_ = false;
  // The most of its input the run has read, as a share; none once the run
  // cannot tell (no size, or grown past it).
  std::optional<std::uint32_t> read_;
};

}  // namespace comma2crlf
