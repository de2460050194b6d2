#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "desktop_progress.h"

namespace comma2crlf {

// What a toolkit's main window does for the presenter. Texts are UTF-8; a
// line break inside a message is a single '\n'. Every call but post() is
// made on the window's thread, the one that serves its event loop.
class WindowBinding {
 public:
  virtual ~WindowBinding() = default;

  // Runs `task` on the window's thread, from its event loop, after every
  // task posted before it: the way the run's thread reaches the window.
  // Callable from any thread; never waits. A task still queued when the
  // window is gone is dropped.
  virtual void post(std::function<void()> task) = 0;

  // Runs `task` on the window's thread once `delay` has passed, from its
  // event loop. Called on the window's thread only.
  virtual void post_later(std::chrono::milliseconds delay, std::function<void()> task) = 0;

  // The window's title becomes the text.
  virtual void set_title(const std::string& text) = 0;

  // The run's confirmation: a modal box centred on the screen, with
  // form1::confirmation_caption as caption, the question icon, the text and
  // one default button, form1::confirmation_button. Returns once the user
  // has dismissed it, by the button, Enter, Escape or the close box; how is
  // not told, as it changes nothing.
  virtual void show_confirmation(const std::string& text) = 0;

  // The failure box: `text` as it is to be shown, the application's title as
  // caption, the stop icon, one OK button. Returns once it is dismissed.
  virtual void show_failure(const std::string& text) = 0;

  // Closes the window; the program then ends with exit code 0.
  virtual void end_program() = 0;

  // Ends the process at once with exit code 0, without waiting for
  // anything: for a run whose thread a pipe or a device holds in a call
  // that never returns, after the user closed the window.
  virtual void end_program_now() = 0;

  // What the desktop is to show of the run outside the window (the taskbar
  // button, the dock), told only when it changes. Shown as well as the
  // desktop can, or not at all where it has no place for it: it never
  // fails, throws or waits on the desktop.
  virtual void show_desktop_progress(const DesktopProgress& progress) = 0;
};

}  // namespace comma2crlf
