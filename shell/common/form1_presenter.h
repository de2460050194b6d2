#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "conversion_run.h"
#include "desktop_progress.h"
#include "file_system.h"
#include "shell_services.h"

namespace comma2crlf {

// What a toolkit's main window does for the presenter: the services the run
// calls, the desktop's progress, and the two ways a click can end.
class WindowBinding : public ShellServices {
 public:
  // The failure box: `text` as it is to be shown, the application's title as
  // caption, the stop icon, one OK button. Returns once it is dismissed.
  virtual void show_failure(const std::string& text) = 0;

  // Closes the window; the program then ends with exit code 0.
  virtual void end_program() = 0;

  // What the desktop is to show of the run outside the window (the taskbar
  // button, the dock), told only when it changes. Shown as well as the
  // desktop can, or not at all where it has no place for it: it never
  // fails, throws or waits on the desktop.
  virtual void show_desktop_progress(const DesktopProgress& progress) = 0;
};

// What a click on Start does, whatever toolkit draws the window: one run in
// the working directory; a failure is shown in the failure box and the
// window waits for Start again; any other ending (the summary, or the
// message about a missing input, dismissed) ends the program. The run's
// progress goes to the desktop while it lasts: gone before its end is shown,
// the error state while its failure box is up.
class Form1Presenter {
 public:
  // `clock` paces the title and the progress: the steady clock, unless a
  // test moves time on itself.
  Form1Presenter(FileSystem& files, WindowBinding& window,
                 TitlePacer::Clock clock = std::chrono::steady_clock::now)
      : window_(window), shell_(*this), run_(files, shell_, std::move(clock)) {}

  void Button1Click();

 private:
  // The shell the run talks to: the window's, with the run's reports of its
  // progress and its last box passing through the presenter on their way.
  class RunShell final : public ShellServices {
   public:
    explicit RunShell(Form1Presenter& presenter) : presenter_(presenter) {}
    void set_title(const std::string& text) override { presenter_.window_.set_title(text); }
    void show_confirmation(const std::string& text) override;
    void show_progress(const InputProgress& progress) override;

   private:
    Form1Presenter& presenter_;
  };

  void show_on_desktop(const std::optional<DesktopProgress>& change);

  WindowBinding& window_;
  ProgressShare share_;
  RunShell shell_;
  ConversionRun run_;
  // A message sent from outside while a box of the run is up could reach the
  // button again: one run at a time.
  bool running_ = false;
};

}  // namespace comma2crlf
