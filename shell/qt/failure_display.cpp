#include "failure_display.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "failure_text.h"

namespace comma2crlf::qt {

QString application_title() {
  const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  return QString::fromStdString(comma2crlf::application_title(name.toStdString()));
}

QString failure_text(const char* message) {
  return QString::fromStdString(with_full_stop(message));
}

}  // namespace comma2crlf::qt
