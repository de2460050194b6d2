#pragma once

#include <chrono>
#include <stop_token>
#include <thread>

#include "conversion_run.h"
#include "file_system.h"
#include "posting_window.h"
#include "run_display.h"
#include "title_pacer.h"
#include "window_binding.h"
#include "writer_thread.h"

namespace comma2crlf {

// What a click on Start does, whatever toolkit draws the window: one run in
// the working directory, on a thread of its own so that the window keeps
// serving its event loop (it repaints, answers the desktop's pings, takes
// the close box), shown as it goes; a failure is shown in the failure box
// and the window waits for Start again; any other ending (the summary, or
// the message about a missing input, dismissed) ends the program.
//
// Everything here but the run itself happens on the window's thread: the
// run's thread reaches the window only through WindowBinding::post().
class Form1Presenter {
 public:
  // How long a run may take to stop once the window was closed before the
  // program ends without it: only a pipe or a device that holds the run's
  // thread in a call that never returns (a reader that never reads) keeps
  // it that long; any other run stops within a block's time.
  static constexpr std::chrono::seconds stop_patience{5};

  // `clock` paces the title and the progress: the steady clock, unless a
  // test moves time on itself. `start_run` starts the run's thread:
  // std::thread, unless a test plays a host with no thread to give.
  Form1Presenter(FileSystem& files, WindowBinding& window,
                 TitlePacer::Clock clock = std::chrono::steady_clock::now,
                 StartThread start_run = start_std_thread);
  // Stops a run still going and waits for its thread.
  ~Form1Presenter();
  Form1Presenter(const Form1Presenter&) = delete;
  Form1Presenter& operator=(const Form1Presenter&) = delete;

  // Starts a run, unless one is going or its last box is up, and returns
  // at once. What the user clicks or types while a run goes (Start, Space,
  // Enter) is taken here and starts nothing.
  void Button1Click();

  // The user asks to close the window. True when it may close now. While a
  // run goes: false; the run is told to stop, and once it has, the program
  // ends with no box (the output as a failure leaves it). While a run's
  // box is up: false; the program ends once the box is dismissed.
  bool close_requested();

  // From the click until the run's last box is dismissed.
  bool running() const { return state_ != State::idle; }

 private:
  enum class State { idle, running, showing_end };

  // On the run's thread.
  RunOutcome run_here(std::stop_token stop);
  // On the window's thread, once the run's thread has nothing more to post.
  void run_ended(const RunOutcome& outcome);

  WindowBinding& window_;
  PostingWindow posting_;
  RunDisplay display_;
  ConversionRun run_;
  StartThread start_run_;
  std::stop_source stop_;
  std::thread thread_;
  State state_ = State::idle;
  bool closing_ = false;
};

}  // namespace comma2crlf
