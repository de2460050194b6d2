/*
 * Applies window updates at once on the window's thread, otherwise as posted tasks.
 */
#include "posting_window.h"

namespace comma2crlf {

void PostingWindow::set_title(const std::string& text) {
  if (on_window_thread()) {
    window_.set_title(text);
    return;
  }
  // Copies the text, since the caller's string may be gone when the task runs; the window must
  // outlive the task.
  window_.post([&window = window_, text] { window.set_title(text); });
}

void PostingWindow::show_desktop_progress(const DesktopProgress& progress) {
  if (on_window_thread()) {
    window_.show_desktop_progress(progress);
    return;
  }
  window_.post([&window = window_, progress] { window.show_desktop_progress(progress); });
}

}  // namespace comma2crlf
