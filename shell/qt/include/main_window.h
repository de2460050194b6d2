#pragma once

#include <QPushButton>
#include <QWidget>

#include "file_system.h"
#include "form1_presenter.h"
#include "launcher_entry.h"
#include "message_boxes.h"

namespace comma2crlf::qt {

// The program's one window with its one button (form1.h), drawn by Qt: the
// binding of Form1Presenter, which decides what a click does.
class TForm1 final : public QWidget, public WindowBinding {
  Q_OBJECT

 public:
  // `files` must outlive the window.
  TForm1(MessageBoxes& boxes, FileSystem& files);

  // Shows the window for the first time with its outer frame at its stored
  // place and size; the window manager is asked for its frame beforehand so
  // the size is right from the first frame; place_on_screen() keeps it on
  // a small screen. On Wayland the compositor places the window.
  void show_at_stored_place();

  // Sets the caption and sends it to the display at once. Processes no
  // events: a click or a close request must not get in while the run holds
  // the thread.
  void set_title(const std::string& text) override;
  void show_confirmation(const std::string& text) override;
  void show_failure(const std::string& text) override;
  // Closes the window and makes the event loop return 0.
  void end_program() override;
  // On the program's dock or task manager entry (LauncherEntry), at once,
  // although the run holds the window's thread.
  void show_desktop_progress(const DesktopProgress& progress) override;

 private:
  // Tests find it by its object name, "Button1".
  QPushButton* Button1;

  MessageBoxes& boxes_;
  LauncherEntry launcher_entry_;
  Form1Presenter presenter_;
};

}  // namespace comma2crlf::qt
