/*
 * Converts the run's UTF-8 text to QString for a window and boxes it only references, so both must
 * outlive it.
 */
#include "window_shell.h"

#include "display_flush.h"

namespace comma2crlf::qt {

void WindowShell::set_title(const std::string& text) {
  window_.setWindowTitle(QString::fromStdString(text));
  push_out_to_display();
}

void WindowShell::show_confirmation(const std::string& text) {
  boxes_.confirm(QString::fromStdString(text));
}

}  // namespace comma2crlf::qt
