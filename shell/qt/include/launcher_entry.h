#pragma once

#include <optional>

#include <QDBusConnection>
#include <QString>

#include "desktop_progress.h"

namespace comma2crlf::qt {

// The program's entry in the dock or the task manager, told how far a run
// has come: the Update signal of com.canonical.Unity.LauncherEntry on the
// session bus, for the desktop entry the application names (its
// QGuiApplication::desktopFileName()), with "progress" and
// "progress-visible". KDE Plasma's task manager, Ubuntu's dock, Plank and
// Latte read it.
//
// Silent where there is nothing to tell: no desktop entry is named (the
// window's tests), or no session bus is to be found (a bare X server, a CI
// runner). Neither building it nor sending waits on the bus, even on one
// that never answers, and sending never fails a run.
class LauncherEntry {
 public:
  explicit LauncherEntry(const QString& desktop_file_name);
  // Takes down what it left visible.
  ~LauncherEntry();

  LauncherEntry(const LauncherEntry&) = delete;
  LauncherEntry& operator=(const LauncherEntry&) = delete;

  void show(const DesktopProgress& progress);

 private:
  bool connect();
  void send(double progress, bool visible);

  QString bus_address_;  // until the first signal tries it
  std::optional<QDBusConnection> bus_;
  QString application_uri_;
  bool visible_ = false;
  double progress_ = 0.0;
};

}  // namespace comma2crlf::qt
