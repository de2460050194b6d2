#pragma once

#include <shobjidl.h>
#include <windows.h>

#include <functional>
#include <memory>

#include "desktop_progress.h"

namespace comma2crlf::win32 {

// The calls of ITaskbarList3 the window makes on its taskbar button: the
// seam the Win32 shell's tests replace with a recording of their own.
class TaskbarList {
 public:
  virtual ~TaskbarList() = default;
  virtual void set_progress_state(HWND window, TBPFLAG state) = 0;
  virtual void set_progress_value(HWND window, ULONGLONG completed, ULONGLONG total) = 0;
};

// Reaches the taskbar, once it has said that the window's button exists;
// null where the system has no such taskbar.
using TaskbarConnection = std::function<std::unique_ptr<TaskbarList>()>;

// The shell's own taskbar list (CLSID_TaskbarList, Windows 7 and later),
// through COM in the calling thread's single-threaded apartment. COM's
// functions are Vista's too, but Vista has no ITaskbarList3: there, and
// wherever COM fails, the answer is null.
std::unique_ptr<TaskbarList> connect_to_shell_taskbar();

// A run's progress on the window's taskbar button, as Explorer's file copy
// shows its own: a green bar while the share is known, the moving one while
// it is not, red while the failure box is up, none otherwise.
//
// Nothing goes to the taskbar before it has sent the window the message
// created_message(): until then the button may not exist, and calls on it
// are lost. The progress to show is kept, and shown when the message comes;
// the message comes again after Explorer restarts, with a new button, and
// the progress is shown on that.
class TaskbarButton {
 public:
  explicit TaskbarButton(TaskbarConnection connect = connect_to_shell_taskbar);

  // TaskbarButtonCreated, as this session numbers it.
  static UINT created_message();
  // Lets the taskbar's message through to `window` where the program runs
  // with more rights than Explorer (as administrator), which would
  // otherwise filter it out.
  static void let_created_message_in(HWND window);

  // The taskbar has made the button of `window`, again or for the first
  // time.
  void button_created(HWND window);
  void show(HWND window, const DesktopProgress& progress);
  // The window is being destroyed: nothing of it stays on the taskbar.
  void window_destroyed(HWND window);

 private:
  void apply(HWND window, const DesktopProgress& progress);

  TaskbarConnection connect_;
  std::unique_ptr<TaskbarList> taskbar_;
  DesktopProgress progress_;
};

}  // namespace comma2crlf::win32
