#include "modal_message_boxes.h"

#include <memory>

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include "form1.h"
#include "x11_window_manager.h"

namespace comma2crlf::qt {
namespace {

// Qt places a box that has no owner from a guess at the frame the window
// manager will add, which under openbox leaves it some 30 px above the middle
// of the screen. This box asks the window manager for its real frame and
// centres the frame itself, after Qt has sized it to its text and before it
// is first mapped, so it never jumps.
class CentredMessageBox final : public QMessageBox {
 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (event->spontaneous()) return;
    QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr || windowHandle() == nullptr) return;
    const QRect area = screen->geometry();
    const auto outer_origin = [&](const QMargins& frame) {
      const QSize outer = size().grownBy(frame);
      return QPoint(area.x() + (area.width() - outer.width()) / 2,
                    area.y() + (area.height() - outer.height()) / 2);
    };
    if (const auto frame = frame_extents_before_showing(*this)) {
      // The native window exists by now, so move() places the client area.
      move(outer_origin(*frame) + QPoint(frame->left(), frame->top()));
    } else {
      // No window manager to ask: the platform's own idea of the frame (none
      // on a bare X server) is all there is.
      windowHandle()->setFramePosition(outer_origin(windowHandle()->frameMargins()));
    }
  }
};

std::unique_ptr<QMessageBox> make_box(QMessageBox::Icon icon, const QString& caption,
                                      const QString& text) {
  // No parent: the box belongs to the screen, not to the window.
  std::unique_ptr<QMessageBox> box = std::make_unique<CentredMessageBox>();
  box->setIcon(icon);
  box->setWindowTitle(caption);
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  return box;
}

}  // namespace

void ModalMessageBoxes::confirm(const QString& text) {
  auto box = make_box(QMessageBox::Question, QString::fromUtf8(form1::confirmation_caption), text);
  QPushButton* yes =
      box->addButton(QString::fromUtf8(form1::confirmation_button), QMessageBox::YesRole);
  box->setDefaultButton(yes);
  box->setEscapeButton(yes);
  box->exec();
}

void ModalMessageBoxes::show_failure(const QString& caption, const QString& text) {
  auto box = make_box(QMessageBox::Critical, caption, text);
  QPushButton* ok = box->addButton(QMessageBox::Ok);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  box->exec();
}

}  // namespace comma2crlf::qt
