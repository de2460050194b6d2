#pragma once

#include "message_boxes.h"

namespace comma2crlf::qt {

// The real boxes: each one modal to the whole application while it is shown,
// centred on the screen and owned by no window, its text as plain text. The
// confirmation has caption "Confirm", the question icon and one button
// "&Yes" that is the default and also answers Escape and the close box; the
// failure box the caption, the stop icon and one OK button.
class ModalMessageBoxes final : public MessageBoxes {
 public:
  void confirm(const QString& text) override;
  void show_failure(const QString& caption, const QString& text) override;
};

}  // namespace comma2crlf::qt
