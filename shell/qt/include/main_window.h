#pragma once

#include <QPushButton>
#include <QWidget>

#include "descriptor_reserve.h"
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

  // Through Qt's queue of posted events, which the event loop serves (and
  // so does a box's own loop).
  void post(std::function<void()> task) override;
  void post_later(std::chrono::milliseconds delay, std::function<void()> task) override;
  void set_title(const std::string& text) override;
  void show_confirmation(const std::string& text) override;
  void show_failure(const std::string& text) override;
  // Closes the window and makes the event loop return 0.
  void end_program() override;
  void end_program_now() override;
  // On the program's dock or task manager entry (LauncherEntry).
  void show_desktop_progress(const DesktopProgress& progress) override;

 protected:
  // The close box, Alt+F4, the desktop's "Close": during a run, the run is
  // stopped first (Form1Presenter::close_requested).
  void closeEvent(QCloseEvent* event) override;

 private:
  // Tests find it by its object name, "Button1".
  QPushButton* Button1;

  MessageBoxes& boxes_;
  DescriptorReserve descriptors_for_the_failure_box_;
  LauncherEntry launcher_entry_;
  Form1Presenter presenter_;
};

}  // namespace comma2crlf::qt
