/*
 * Applies the shared title rule to a Qt path, lending it Qt's lower-casing, which covers Unicode
 * and does not depend on the user's locale.
 */
#include "failure_display.h"

#include <QFileInfo>

#include "failure_text.h"

namespace comma2crlf::qt {

QString application_title(const QString& executable_path) {
  const auto lower_case = [](std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toLower()
        .toStdString();
  };
  const QString name = QFileInfo(executable_path).fileName();
  return QString::fromStdString(comma2crlf::application_title(name.toStdString(), lower_case));
}

}  // namespace comma2crlf::qt
