#include "form1_presenter.h"

#include <variant>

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
  display_.run_started();
  const RunOutcome outcome = run_.run();
  display_.show_end(outcome);
  if (!std::holds_alternative<Failed>(outcome)) window_.end_program();
}

}  // namespace comma2crlf
