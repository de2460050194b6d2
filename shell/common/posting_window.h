#pragma once

#include <thread>

#include "window_binding.h"

namespace comma2crlf {

// The window as a run on a thread of its own meets it: what the run's
// thread asks of it (a title, the desktop's progress) is posted to the
// window's thread, in the order asked; what the window's thread asks goes
// straight through. So the pacers, which the run's thread drives, need not
// know which thread they are on, and the window is only ever touched on its
// own.
class PostingWindow final : public WindowBinding {
 public:
  // Made on the window's thread.
  explicit PostingWindow(WindowBinding& window)
      : window_(window), window_thread_(std::this_thread::get_id()) {}

  void post(std::function<void()> task) override { window_.post(std::move(task)); }
  void post_later(std::chrono::milliseconds delay, std::function<void()> task) override {
    window_.post_later(delay, std::move(task));
  }
  void set_title(const std::string& text) override;
  void show_confirmation(const std::string& text) override { window_.show_confirmation(text); }
  void show_failure(const std::string& text) override { window_.show_failure(text); }
  void end_program() override { window_.end_program(); }
  void end_program_now() override { window_.end_program_now(); }
  void show_desktop_progress(const DesktopProgress& progress) override;

 private:
  bool on_window_thread() const { return std::this_thread::get_id() == window_thread_; }

  WindowBinding& window_;
  std::thread::id window_thread_;
};

}  // namespace comma2crlf
