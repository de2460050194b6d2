#include "form1_presenter.h"

#include <variant>

namespace comma2crlf {

void Form1Presenter::Button1Click() {
  if (running_) return;
  // Let go even if the click ends in an exception (see dispatch_click), so
  // that the window still answers Start after it.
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
