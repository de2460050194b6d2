#pragma once

#include <string>

#include <QWidget>

#include "message_boxes.h"
#include "shell_services.h"

namespace comma2crlf::qt {

// The services the conversion run gets from the main window.
class WindowShell final : public ShellServices {
 public:
  WindowShell(QWidget& window, MessageBoxes& boxes) : window_(window), boxes_(boxes) {}

  // Sets the caption and sends it to the display at once. Processes no
  // events: a click or a close request must not get in while the run holds
  // the thread.
  void set_title(const std::string& text) override;

  void show_confirmation(const std::string& text) override;

 private:
  QWidget& window_;
  MessageBoxes& boxes_;
};

}  // namespace comma2crlf::qt
