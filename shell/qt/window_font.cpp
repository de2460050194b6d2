#include "window_font.h"

#include <QFontDatabase>
#include <QSet>

namespace comma2crlf::qt {

QFont window_font(const QString& font_file) {
  // Adding the same file twice would register the family twice.
  static QSet<QString> tried;
  if (!tried.contains(font_file)) {
    tried.insert(font_file);
    QFontDatabase::addApplicationFont(font_file);
  }
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

}  // namespace comma2crlf::qt
