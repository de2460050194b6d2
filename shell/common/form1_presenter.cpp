#include "form1_presenter.h"

#include <new>
#include <system_error>
#include <utility>
#include <variant>

namespace comma2crlf {

Form1Presenter::Form1Presenter(FileSystem& files, WindowBinding& window, TitlePacer::Clock clock,
                               StartThread start_run)
    : window_(window),
      posting_(window),
      display_(posting_, std::move(clock)),
      run_(files, display_),
      start_run_(std::move(start_run)) {}

Form1Presenter::~Form1Presenter() {
  stop_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void Form1Presenter::Button1Click() {
  if (state_ != State::idle) return;
  state_ = State::running;
  closing_ = false;
  stop_ = std::stop_source();
  display_.run_started();
  try {
    thread_ = start_run_([this, stop = stop_.get_token()] {
      const RunOutcome outcome = run_here(stop);
      // The run's last word: nothing of it is posted after this.
      window_.post([this, outcome] { run_ended(outcome); });
    });
  } catch (const std::system_error&) {
    run_ended(Failed{host_out_of_resources(), {}});
  }
}

RunOutcome Form1Presenter::run_here(std::stop_token stop) {
  // Neither toolkit lets an exception through its own dispatch, and none
  // may leave a thread: the one a run can meet is the allocator's, when it
  // gets no memory for its buffers, shown as the host's own code for it.
  try {
    return run_.run(std::move(stop));
  } catch (const std::bad_alloc&) {
    return Failed{host_out_of_memory(), {}};
  }
}

void Form1Presenter::run_ended(const RunOutcome& outcome) {
  // Past its last post: this only waits for it to return.
  if (thread_.joinable()) thread_.join();
  state_ = State::showing_end;
  if (closing_) {
    display_.show_closed();
  } else {
    display_.show_end(outcome);
  }
  state_ = State::idle;
  if (closing_ || !std::holds_alternative<Failed>(outcome)) window_.end_program();
}

bool Form1Presenter::close_requested() {
  if (state_ == State::idle) return true;
  if (closing_) return false;
  closing_ = true;
  if (state_ == State::running) {
    stop_.request_stop();
    window_.post_later(stop_patience, [this] {
      if (state_ == State::running) window_.end_program_now();
    });
  }
  return false;
}

}  // namespace comma2crlf
