// comma2crlf: converts curve.txt of the working directory into curve-out.txt,
// every comma becoming CR LF.

#include <QApplication>
#include <QIcon>

#include "main_window.h"
#include "modal_message_boxes.h"

int main(int argc, char** argv) {
  // The program takes nothing from its command line: Qt gets only the
  // program's name, so options such as -platform or -style do nothing.
  static char fallback_name[] = "comma2crlf";
  static char* qt_argv[] = {argc > 0 && argv[0] ? argv[0] : fallback_name, nullptr};
  static int qt_argc = 1;
  QApplication application(qt_argc, qt_argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("cz.comma2crlf.Comma2crlf"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/cz.comma2crlf.Comma2crlf.png")));

  comma2crlf::qt::ModalMessageBoxes boxes;
  comma2crlf::qt::TForm1 Form1(boxes);
  Form1.show_at_stored_place();
  return QApplication::exec();
}
