#pragma once

#include <QFont>
#include <QString>

namespace comma2crlf::qt {

// Where Debian's fonts-wine keeps its free bitmap "MS Sans Serif".
inline constexpr const char* ms_sans_serif_file = "/usr/share/wine/fonts/sserife.fon";

// The window's font: "MS Sans Serif" at 11 pixels, from the given file when
// it is there (loaded once per process); otherwise the nearest sans serif
// the system has.
QFont window_font(const QString& font_file = QString::fromLatin1(ms_sans_serif_file));

}  // namespace comma2crlf::qt
