#pragma once

#include <string>

#include <QWidget>

#include "message_boxes.h"
#include "shell_services.h"

namespace comma2crlf::qt {

// Thrown by WindowShell::end_program to leave the run, so that everything
// the run holds is released on the way out. Only the window's dispatch of
// the click catches it; it is no failure and never reaches the user.
struct ProgramEnd {};

// The services the conversion run gets from the main window.
class WindowShell final : public ShellServices {
 public:
  WindowShell(QWidget& window, MessageBoxes& boxes) : window_(window), boxes_(boxes) {}

  // Sets the caption and sends it to the display at once. Processes no
  // events: a click or a close request must not get in while the run holds
  // the thread.
  void set_title(const std::string& text) override;

  void show_confirmation(const std::string& text) override;

  // Unwinds the run by throwing ProgramEnd; the window ends the program once
  // the run has been left.
  [[noreturn]] void end_program() override;

 private:
  QWidget& window_;
  MessageBoxes& boxes_;
};

}  // namespace comma2crlf::qt
