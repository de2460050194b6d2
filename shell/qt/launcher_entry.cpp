#include "launcher_entry.h"

#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantMap>

namespace comma2crlf::qt {
namespace {

// Any path will do; the application's URI in the signal names the entry.
const QString object_path = QStringLiteral("/cz/comma2crlf/Comma2crlf/LauncherEntry");
const QString interface_name = QStringLiteral("com.canonical.Unity.LauncherEntry");
// The program's own connection to the session bus, apart from Qt's.
const QString connection_name = QStringLiteral("comma2crlf-launcher-entry");

// The session bus's address as libdbus would find it: from the environment,
// or where the user's session bus runs, at $XDG_RUNTIME_DIR/bus. Empty
// without either: libdbus would then start a bus of its own through the X
// display (dbus-launch's autolaunch), which outlives the program, and a run
// on a bare X server must leave nothing behind.
QString session_bus_address() {
  const QString given = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  if (!given.isEmpty()) return given;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QString socket = runtime + QStringLiteral("/bus");
  if (runtime.isEmpty() || !QFileInfo::exists(socket)) return {};
  return QStringLiteral("unix:path=") + socket;
}

}  // namespace

LauncherEntry::LauncherEntry(const QString& desktop_file_name)
    : application_uri_(QStringLiteral("application://%1.desktop").arg(desktop_file_name)) {
  if (!desktop_file_name.isEmpty()) bus_address_ = session_bus_address();
}

LauncherEntry::~LauncherEntry() {
  if (visible_) send(progress_, false);
  if (bus_) {
    bus_.reset();
    QDBusConnection::disconnectFromPeer(connection_name);
  }
}

void LauncherEntry::show(const DesktopProgress& progress) {
  switch (progress.state) {
    case DesktopProgress::State::share:
      send(static_cast<double>(progress.done) / DesktopProgress::whole, true);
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

// QDBusConnection::sessionBus() (and connectToBus()) say Hello to the bus
// and wait for its answer: on a bus that takes the connection and never
// answers, for minutes (docs/performance.md). A connection of our own as a
// peer of the bus waits for nothing: the Hello goes first in its queue, its answer is
// never waited for, and the bus takes the signals after it in order. Made
// at the first signal, so that a window that never runs never touches the
// bus.
bool LauncherEntry::connect() {
  if (bus_) return true;
  if (bus_address_.isEmpty()) return false;
  QDBusConnection bus = QDBusConnection::connectToPeer(bus_address_, connection_name);
  bus_address_.clear();  // one try: a bus that refused us once is no bus
  if (!bus.isConnected()) {
    QDBusConnection::disconnectFromPeer(connection_name);
    return false;
  }
  bus.send(QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("Hello")));
  bus_ = bus;
  return true;
}

void LauncherEntry::send(double progress, bool visible) {
  progress_ = progress;
  visible_ = visible;
  if (!connect()) return;
  QDBusMessage update = QDBusMessage::createSignal(object_path, interface_name,
                                                   QStringLiteral("Update"));
  update << application_uri_
         << QVariantMap{{QStringLiteral("progress"), progress},
                        {QStringLiteral("progress-visible"), visible}};
  // Queued on the connection, which libdbus writes out at once once the
  // bus has let it in; no answer is waited for.
  bus_->send(update);
}

}  // namespace comma2crlf::qt
