#include "form1_presenter.h"

#include "failure_text.h"

namespace comma2crlf {

void Form1Presenter::Button1Click() {
  if (running_) return;
  // Held until the run's last box is dismissed, the failure box too: a
  // click delivered while a box is up (an accessibility action, BM_CLICK)
  // would otherwise start a run nested inside it. Let go even if the click
  // ends in an exception, so that the window still answers Start after it.
  running_ = true;
  struct Release {
    bool& running;
    ~Release() { running = false; }
  } release{running_};
  share_.run_started();
  const RunOutcome outcome = run_.run();
  if (outcome.failure) {
    show_on_desktop(share_.failed());
    window_.show_failure(with_full_stop(outcome.failure->what()));
    show_on_desktop(share_.ended());
    return;
  }
  window_.end_program();
}

void Form1Presenter::show_on_desktop(const std::optional<DesktopProgress>& change) {
  if (change) window_.show_desktop_progress(*change);
}

// Every confirmation of a run is its last word (the summary, or the missing
// input): the progress goes before the box shows, as a file copy's does.
void Form1Presenter::RunShell::show_confirmation(const std::string& text) {
  presenter_.show_on_desktop(presenter_.share_.ended());
  presenter_.window_.show_confirmation(text);
}

void Form1Presenter::RunShell::show_progress(const InputProgress& progress) {
  presenter_.show_on_desktop(presenter_.share_.told(progress));
}

}  // namespace comma2crlf
