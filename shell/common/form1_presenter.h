#pragma once

#include <string>

#include "conversion_run.h"
#include "file_system.h"
#include "shell_services.h"

namespace comma2crlf {

// What a toolkit's main window does for the presenter: the services the run
// calls, and the two ways a click can end.
class WindowBinding : public ShellServices {
 public:
  // The failure box: `text` as it is to be shown, the application's title as
  // caption, the stop icon, one OK button. Returns once it is dismissed.
  virtual void show_failure(const std::string& text) = 0;

  // Closes the window; the program then ends with exit code 0.
  virtual void end_program() = 0;
};

// What a click on Start does, whatever toolkit draws the window: one run in
// the working directory; a failure is shown in the failure box and the
// window waits for Start again; any other ending (the summary, or the
// message about a missing input, dismissed) ends the program.
class Form1Presenter {
 public:
  Form1Presenter(FileSystem& files, WindowBinding& window) : window_(window), run_(files, window) {}

  void Button1Click();

 private:
  WindowBinding& window_;
  ConversionRun run_;
  // A message sent from outside while a box of the run is up could reach the
  // button again: one run at a time.
  bool running_ = false;
};

}  // namespace comma2crlf
