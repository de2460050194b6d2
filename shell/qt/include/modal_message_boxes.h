#pragma once

#include "message_boxes.h"

namespace comma2crlf::qt {

// The real boxes: each one modal to the whole application while it is shown,
// centred on the screen and owned by no window, its text as plain text.
class ModalMessageBoxes final : public MessageBoxes {
 public:
  void confirm(const QString& text) override;
  void show_failure(const QString& caption, const QString& text) override;
};

}  // namespace comma2crlf::qt
