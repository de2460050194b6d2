#include "modal_message_boxes.h"

#include <QPushButton>

namespace comma2crlf::qt {
namespace {

std::unique_ptr<QMessageBox> make_box(QMessageBox::Icon icon, const QString& caption,
                                      const QString& text) {
  // No parent: a box without an owner is placed in the middle of the screen,
  // not over the window.
  auto box = std::make_unique<QMessageBox>();
  box->setIcon(icon);
  box->setWindowTitle(caption);
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  return box;
}

}  // namespace

std::unique_ptr<QMessageBox> make_confirmation_box(const QString& text) {
  auto box = make_box(QMessageBox::Question, QStringLiteral("Confirm"), text);
  QPushButton* yes = box->addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
  box->setDefaultButton(yes);
  box->setEscapeButton(yes);
  return box;
}

std::unique_ptr<QMessageBox> make_failure_box(const QString& caption, const QString& text) {
  auto box = make_box(QMessageBox::Critical, caption, text);
  QPushButton* ok = box->addButton(QMessageBox::Ok);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  return box;
}

void ModalMessageBoxes::confirm(const QString& text) { make_confirmation_box(text)->exec(); }

void ModalMessageBoxes::show_failure(const QString& caption, const QString& text) {
  make_failure_box(caption, text)->exec();
}

}  // namespace comma2crlf::qt
