#include "main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "failure_display.h"
#include "form1.h"
#include "window_placement.h"
#include "x11_window_manager.h"

namespace comma2crlf::qt {
namespace {

// "MS Sans Serif" at 11 pixels, as the window was laid out with. Linux has
// no such family as a rendering font (the bitmap one in Debian's fonts-wine
// has no Unicode character map, so Qt would take every glyph from a
// fallback anyway); fontconfig gives the nearest sans serif in its place.
QFont window_font() {
  QFont font(QString::fromUtf8(form1::font_family));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(form1::font_pixels);
  return font;
}

constexpr QRect rect_of(const ScreenRect& r) { return {r.left, r.top, r.width, r.height}; }

constexpr QRect stored_frame = rect_of(form1::outer_frame);

// Qt 6.4 on X11 shows the failure box with two when no other is free (with
// one: a black window that never answers); twice that, to spare.
constexpr int descriptors_a_box_needs = 4;

// A Wayland compositor places every window itself: a client cannot ask for a
// place, nor learn its frame.
bool compositor_places_windows() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Where the outer frame goes: its stored place, laid out for a screen of at
// least 1085x500 at 96 dpi, moved only as far as the free area of the screen
// it lies on (in Qt's logical pixels) needs, so that all of it, Start
// included, is on a smaller or scaled screen.
QPoint place_on_its_screen(const ScreenRect& stored) {
  QScreen* screen = QGuiApplication::screenAt(QPoint(stored.left, stored.top));
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {stored.left, stored.top};
  const QRect area = screen->availableGeometry();
  const ScreenRect placed =
      place_on_screen(stored, {area.x(), area.y(), area.width(), area.height()});
  return {placed.left, placed.top};
}

}  // namespace

TForm1::TForm1(MessageBoxes& boxes, FileSystem& files)
    : Button1(new QPushButton(this)),
      boxes_(boxes),
      descriptors_for_the_failure_box_(descriptors_a_box_needs),
      launcher_entry_(QGuiApplication::desktopFileName()),
      presenter_(files, *this) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(form1::caption));
  setFont(window_font());
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  // Until the window is shown: no frame is known, the outer size is the
  // window's own.
  move(stored_frame.topLeft());
  resize(stored_frame.size());

  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setText(QString::fromUtf8(form1::button_text));
  Button1->setGeometry(rect_of(form1::button));
  Button1->setFocus();
  // Enter presses the focused button, as Space does; Qt's buttons take Enter
  // only inside a dialog unless asked to.
  Button1->setAutoDefault(true);
  connect(Button1, &QPushButton::clicked, this, [this] { presenter_.Button1Click(); });
}

void TForm1::show_at_stored_place() {
  if (compositor_places_windows()) {
    show();
    return;
  }
  const QPoint place = place_on_its_screen(form1::outer_frame);
  move(place);
  if (const auto frame = frame_extents_before_showing(*this)) {
    // The native window exists now, and from here on Qt places the client
    // area: the frame goes around it.
    resize(stored_frame.size().shrunkBy(*frame));
    move(place + QPoint(frame->left(), frame->top()));
  }
  show();
}

void TForm1::post(std::function<void()> task) {
  // Queued to the thread this window lives on; dropped if the window is
  // gone by then.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void TForm1::post_later(std::chrono::milliseconds delay, std::function<void()> task) {
  QTimer::singleShot(delay, this, std::move(task));
}

void TForm1::set_title(const std::string& text) { setWindowTitle(QString::fromStdString(text)); }

void TForm1::show_confirmation(const std::string& text) {
  boxes_.confirm(QString::fromStdString(text));
}

void TForm1::show_failure(const std::string& text) {
  const DescriptorReserve::LetGo room(descriptors_for_the_failure_box_);
  boxes_.show_failure(application_title(QCoreApplication::applicationFilePath()),
                      QString::fromStdString(text));
}

void TForm1::show_desktop_progress(const DesktopProgress& progress) {
  launcher_entry_.show(progress);
}

void TForm1::end_program() {
  close();
  QCoreApplication::exit(0);
}

void TForm1::end_program_now() {
  // The run's thread is held in a call that never returns: no destructor
  // may wait for it.
  std::fflush(nullptr);
  std::_Exit(0);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (presenter_.close_requested()) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace comma2crlf::qt
