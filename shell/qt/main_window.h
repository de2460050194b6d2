#pragma once

#include <memory>

#include <QPushButton>
#include <QWidget>

#include "conversion_run.h"
#include "file_system.h"
#include "message_boxes.h"
#include "window_shell.h"

namespace comma2crlf::qt {

// The program's one window, "Konverze čárky na 13+10", with its one button
// "Start". A click on it is one conversion run in the working directory.
//
// The window is also where failures of a run are caught: the run itself
// catches nothing, and no exception may pass through Qt's signals, so the
// click's dispatch shows any failure in the failure box and the window goes
// back to waiting for Start. When the run returns (after its summary, or
// after the message about the missing input), the dispatch closes the window
// and makes the event loop return 0.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Outer frame of the window at 96 pixels per inch.
  static constexpr QPoint stored_position{748, 154};
  static constexpr QSize stored_size{337, 346};
  // Button1, in the window's client area.
  static constexpr QRect button_geometry{128, 152, 75, 25};

  explicit TForm1(MessageBoxes& boxes, std::unique_ptr<FileSystem> files = make_host_file_system());
  ~TForm1() override;

  // Shows the window for the first time with its outer frame at its stored
  // place and size; the window manager is asked for its frame beforehand so
  // the size is right from the first frame. Where the screen's free area
  // cannot hold the frame at that place, the frame is moved just far enough
  // to lie in it. On Wayland the compositor places the window.
  void show_at_stored_place();

  // The conversion run; Sender is not used.
  RunEnd Button1Click(QObject* Sender);

 private:
  void dispatch_click();

  // Tests find it by its object name, "Button1".
  QPushButton* Button1;

  MessageBoxes& boxes_;
  std::unique_ptr<FileSystem> files_;
  WindowShell shell_;
  // Lives as long as the window: the input a run leaves open stays open
  // until the next run or the end of the program.
  ConversionRun run_;
};

}  // namespace comma2crlf::qt
