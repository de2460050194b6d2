#pragma once

#include <string>

#include "desktop_progress.h"

namespace comma2crlf {

// What a toolkit's main window does for the presenter. Texts are UTF-8; a
// line break inside a message is a single '\n'.
class WindowBinding {
 public:
  virtual ~WindowBinding() = default;

  // The window's title becomes the text and is shown at once, although the
  // run holds the window's thread.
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

  // What the desktop is to show of the run outside the window (the taskbar
  // button, the dock), told only when it changes. Shown as well as the
  // desktop can, or not at all where it has no place for it: it never
  // fails, throws or waits on the desktop.
  virtual void show_desktop_progress(const DesktopProgress& progress) = 0;
};

}  // namespace comma2crlf
