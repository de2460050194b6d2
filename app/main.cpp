// comma2crlf: converts curve.txt of the working directory into curve-out.txt,
// every comma becoming CR LF.

#include <cstdio>

#include <QApplication>
#include <QIcon>

#include "display_probes.h"
#include "file_system.h"
#include "main_window.h"
#include "modal_message_boxes.h"
#include "platform_choice.h"

int main(int argc, char** argv) {
  using comma2crlf::qt::PlatformChoice;
  const PlatformChoice platform = comma2crlf::qt::choose_platform(
      comma2crlf::qt::process_environment, comma2crlf::qt::connecting_display_probes());
  if (platform == PlatformChoice::no_display) {
    // Qt would abort here, dumping core; this is an ending like any other.
    const auto message = comma2crlf::qt::no_display_message;
    std::fwrite(message.data(), 1, message.size(), stderr);
    return 0;
  }
  if (const auto name = comma2crlf::qt::qpa_platform_name(platform); !name.empty()) {
    qputenv("QT_QPA_PLATFORM", QByteArray(name.data(), static_cast<qsizetype>(name.size())));
  }

  // Qt 6.8's X11 and Wayland integrations ask the desktop portal for its
  // version while QApplication is made, through a session bus connection
  // made synchronously: a bus that takes the connection and never answers
  // holds the window back for good. The portal would serve Qt's colour
  // picker and sandboxed URL opening, neither of which this program uses.
  // A user's own setting stands.
  if (!qEnvironmentVariableIsSet("QT_NO_XDG_DESKTOP_PORTAL")) {
    qputenv("QT_NO_XDG_DESKTOP_PORTAL", "1");
  }

  // The program takes nothing from its command line: Qt gets only the
  // program's name, so options such as -platform or -style do nothing.
  static char fallback_name[] = "comma2crlf";
  static char* qt_argv[] = {argc > 0 && argv[0] ? argv[0] : fallback_name, nullptr};
  static int qt_argc = 1;
  QApplication application(qt_argc, qt_argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("cz.comma2crlf.Comma2crlf"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/cz.comma2crlf.Comma2crlf.png")));

  const auto files = comma2crlf::make_host_file_system();
  comma2crlf::qt::ModalMessageBoxes boxes;
  comma2crlf::qt::TForm1 Form1(boxes, *files);
  Form1.show_at_stored_place();
  return QApplication::exec();
}
