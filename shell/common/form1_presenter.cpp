#include "form1_presenter.h"

#include "failure_text.h"

namespace comma2crlf {

void Form1Presenter::Button1Click() {
  if (running_) return;
  running_ = true;
  const RunOutcome outcome = run_.run();
  running_ = false;
  if (outcome.failure) {
    window_.show_failure(with_full_stop(outcome.failure->what()));
    return;
  }
  window_.end_program();
}

}  // namespace comma2crlf
