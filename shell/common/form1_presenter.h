#pragma once

#include <chrono>

#include "conversion_run.h"
#include "file_system.h"
#include "run_display.h"
#include "title_pacer.h"
#include "window_binding.h"

namespace comma2crlf {

// What a click on Start does, whatever toolkit draws the window: one run in
// the working directory, shown as it goes; a failure is shown in the failure
// box and the window waits for Start again; any other ending (the summary,
// or the message about a missing input, dismissed) ends the program.
class Form1Presenter {
 public:
  // `clock` paces the title and the progress: the steady clock, unless a
  // test moves time on itself.
  Form1Presenter(FileSystem& files, WindowBinding& window,
                 TitlePacer::Clock clock = std::chrono::steady_clock::now)
      : window_(window), display_(window, std::move(clock)), run_(files, display_) {}

  void Button1Click();

 private:
  WindowBinding& window_;
  RunDisplay display_;
  ConversionRun run_;
  // Held until the run's last box is dismissed, the failure box too: a click
  // delivered while a box is up (an accessibility action, BM_CLICK) would
  // otherwise start a run nested inside it. One run at a time.
  bool running_ = false;
};

}  // namespace comma2crlf
