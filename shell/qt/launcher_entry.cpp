#include "launcher_entry.h"

#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantMap>

namespace comma2crlf::qt {
namespace {

// Any path will do; the application's URI in the signal names the entry.
const QString object_path = QStringLiteral("/cz/comma2crlf/Comma2crlf/LauncherEntry");
const QString interface_name = QStringLiteral("com.canonical.Unity.LauncherEntry");

// Whether libdbus has a session bus to find: by its address in the
// environment, or where the user's session bus runs, at $XDG_RUNTIME_DIR/bus.
// Without either it would start a bus of its own through the X display
// (dbus-launch's autolaunch), which outlives the program: a run on a bare X
// server must leave nothing behind.
bool session_bus_to_be_found() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

LauncherEntry::LauncherEntry(const QString& desktop_file_name)
    : application_uri_(QStringLiteral("application://%1.desktop").arg(desktop_file_name)) {
  if (desktop_file_name.isEmpty() || !session_bus_to_be_found()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) bus_ = bus;
}

LauncherEntry::~LauncherEntry() {
  if (visible_) send(progress_, false);
}

void LauncherEntry::show(const DesktopProgress& progress) {
  switch (progress.state) {
    case DesktopProgress::State::share:
      send(progress.done, true);
      break;
    case DesktopProgress::State::busy:
      // The entry has no busy state: the bar stays where the run last had
      // it (empty for an input of no size), so the dock still says that a
      // run goes, and claims no share it does not know.
      send(progress_, true);
      break;
    case DesktopProgress::State::none:
    case DesktopProgress::State::error:
      // Nor has it an error state: the failure box says it, and the bar
      // goes, as it goes at the end of a run.
      if (visible_) send(progress_, false);
      progress_ = 0.0;
      break;
  }
}

void LauncherEntry::send(double progress, bool visible) {
  progress_ = progress;
  visible_ = visible;
  if (!bus_) return;
  QDBusMessage update = QDBusMessage::createSignal(object_path, interface_name,
                                                   QStringLiteral("Update"));
  update << application_uri_
         << QVariantMap{{QStringLiteral("progress"), progress},
                        {QStringLiteral("progress-visible"), visible}};
  // Queued on the bus's connection, which libdbus writes out at once; no
  // answer is waited for.
  bus_->send(update);
}

}  // namespace comma2crlf::qt
