#pragma once

#include <memory>

#include <QMessageBox>

#include "message_boxes.h"

namespace comma2crlf::qt {

// The confirmation box, ready to be shown: caption "Confirm", the question
// icon, the text as plain text, and one button "&Yes" that is the default and
// also answers Escape and the close box. Centred on the screen, owned by no
// window.
std::unique_ptr<QMessageBox> make_confirmation_box(const QString& text);

// The failure box, ready to be shown: the caption, the stop icon, the text as
// plain text and one OK button. Centred on the screen, owned by no window.
std::unique_ptr<QMessageBox> make_failure_box(const QString& caption, const QString& text);

// The real boxes: each one modal to the whole application while it is shown.
class ModalMessageBoxes final : public MessageBoxes {
 public:
  void confirm(const QString& text) override;
  void show_failure(const QString& caption, const QString& text) override;
};

}  // namespace comma2crlf::qt
