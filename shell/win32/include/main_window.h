#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "file_system.h"
#include "form1_presenter.h"
#include "posted_tasks.h"
#include "taskbar_button.h"

namespace comma2crlf::win32 {

// The program's one window with its one button (form1.h), drawn with the
// Windows API: the binding of Form1Presenter, which decides what a click
// does. The run goes on a thread of its own; what it posts reaches the
// window through a private message, so the message loop keeps running.
class TForm1 final : public WindowBinding {
 public:
  // Creates the window, hidden, at its stored position and size, or as near
  // to it as the monitor allows. `files` must outlive the window. The
  // taskbar is the shell's, and the clock that paces the title and the
  // progress the steady one, unless a test has its own.
  TForm1(HINSTANCE instance, FileSystem& files,
         TaskbarConnection taskbar = connect_to_shell_taskbar,
         TitlePacer::Clock clock = std::chrono::steady_clock::now);
  ~TForm1() override;

  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  void show(int how);

  // Null once the window has been destroyed.
  HWND handle() const noexcept { return window_; }

  // From a click on Start until the run's last box is dismissed.
  bool running() const { return presenter_.running(); }

  // Queued beside the window, with one private message to wake its loop;
  // dropped once the window is being destroyed. From any thread.
  void post(std::function<void()> task) override;
  // A window timer.
  void post_later(std::chrono::milliseconds delay, std::function<void()> task) override;
  void set_title(const std::string& text) override;
  void show_confirmation(const std::string& text) override;
  void show_failure(const std::string& text) override;
  // Destroys the window; WM_DESTROY posts the quit message.
  void end_program() override;
  void end_program_now() override;
  // On the window's taskbar button, once the taskbar has made it.
  void show_desktop_progress(const DesktopProgress& progress) override;

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void create_controls();
  // The window's font and its button, at `dpi`; the one layout, at the
  // start and at each change of resolution.
  void lay_out(int dpi);
  // A length of the stored layout at the window's resolution.
  int scaled(int pixels) const;

  HINSTANCE instance_;
  int dpi_;
  HWND window_ = nullptr;
  HWND Button1_ = nullptr;
  HFONT font_ = nullptr;
  PostedTasks posted_;
  std::map<UINT_PTR, std::function<void()>> timers_;
  UINT_PTR next_timer_ = 1;
  TaskbarButton taskbar_button_;
  Form1Presenter presenter_;
};

// Runs the message loop until the window is gone; the program's exit code.
int run_message_loop(const TForm1& form);

}  // namespace comma2crlf::win32
