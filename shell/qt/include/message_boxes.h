#pragma once

#include <QString>

namespace comma2crlf::qt {

// The two modal boxes the window shows. The window asks for them here rather
// than building them itself, so that a test can answer a box without a modal
// loop; the program uses ModalMessageBoxes.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;

  // The boxes of WindowBinding::show_confirmation and show_failure, the
  // failure box under `caption`.
  virtual void confirm(const QString& text) = 0;
  virtual void show_failure(const QString& caption, const QString& text) = 0;
};

}  // namespace comma2crlf::qt
