#pragma once

#include <QString>

namespace comma2crlf::qt {

// The two modal boxes the window shows. The window asks for them here rather
// than building them itself, so that a test can answer a box without a modal
// loop; the program uses ModalMessageBoxes.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;

  // The run's confirmation: the text (a '\n' starts a new line), a single
  // "&Yes" button. Returns once the box has been dismissed, by whatever way.
  virtual void confirm(const QString& text) = 0;

  // A failure that left the run: the text as it is to be shown, under the
  // caption, with the stop icon and a single OK button. Returns once the box
  // has been dismissed.
  virtual void show_failure(const QString& caption, const QString& text) = 0;
};

}  // namespace comma2crlf::qt
