#include "modal_message_boxes.h"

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
    QScreen* screen = this->screen();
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

// Shows a box with the one button `add_button` puts in it, which Enter and
// Escape press as well, and returns once it is dismissed.
template <typename AddButton>
void show_box(QMessageBox::Icon icon, const QString& caption, const QString& text,
              AddButton add_button) {
  // No parent: the box belongs to the screen, not to the window.
  CentredMessageBox box;
  box.setIcon(icon);
  box.setWindowTitle(caption);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  QPushButton* only = add_button(box);
  box.setDefaultButton(only);
  box.setEscapeButton(only);
  box.exec();
}

}  // namespace

void ModalMessageBoxes::confirm(const QString& text) {
  show_box(QMessageBox::Question, QString::fromUtf8(form1::confirmation_caption), text,
           [](QMessageBox& box) {
             return box.addButton(QString::fromUtf8(form1::confirmation_button),
                                  QMessageBox::YesRole);
           });
}

void ModalMessageBoxes::show_failure(const QString& caption, const QString& text) {
  show_box(QMessageBox::Critical, caption, text,
           [](QMessageBox& box) { return box.addButton(QMessageBox::Ok); });
}

}  // namespace comma2crlf::qt
