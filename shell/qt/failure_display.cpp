#include "failure_display.h"

#include <QFileInfo>

namespace comma2crlf::qt {

QString with_full_stop(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
  return message;
}

QString application_title(const QString& executable_path) {
  const QString name = QFileInfo(executable_path).fileName();
  const QString stem = name.left(name.indexOf(u'.'));
  if (stem.isEmpty()) return stem;
  return stem.left(1) + stem.mid(1).toLower();
}

}  // namespace comma2crlf::qt
