#pragma once

#include <cstdint>
#include <optional>

#include "conversion_run.h"
#include "desktop_progress.h"
#include "progress_pacer.h"
#include "run_observer.h"
#include "title_pacer.h"
#include "window_binding.h"

namespace comma2crlf {

// What the window and the desktop show of a run, from the numbers the run
// reports and the way it ended: the comma count in the title, the share of
// the input read on the desktop, and the box that ends it. Every word a user
// reads of a run, and the pace at which the desktop hears of it, is decided
// here; the run only counts.
class RunDisplay final : public RunObserver {
 public:
  RunDisplay(WindowBinding& window, TitlePacer::Clock clock);

  // Start was pressed: a new run, of which nothing is shown yet.
  void run_started();

  void input_read(const InputProgress& progress) override;
  void commas_written(std::uint64_t commas) override;

  // How the run ended, shown: the title exact, the desktop's progress gone
  // (in its error state while a failure box is up), and the box, in that
  // order, as a file copy's progress goes before its last box. Returns once
  // the box is dismissed.
  void show_end(const RunOutcome& outcome);

  // The window was closed during the run: no box, nothing left on the
  // desktop.
  void show_closed();

 private:
  void show_on_desktop(const std::optional<DesktopProgress>& change);

  WindowBinding& window_;
  TitlePacer::Clock clock_;
  // Each run's own: its first comma is shown at once, whatever the title
  // showed before.
  std::optional<TitlePacer> title_;
  ProgressPacer progress_;
  ProgressShare share_;
};

}  // namespace comma2crlf
