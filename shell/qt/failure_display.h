#pragma once

#include <QString>

namespace comma2crlf::qt {

// The text a failure is shown with: its message, with a full stop added when
// the message is not empty and its last character's code lies above that of
// the full stop (0x2E). A message ending in ".", "!" or a blank stays as it
// is.
QString with_full_stop(const QString& message);

// The application's title, as the failure box's caption: the executable's
// file name without its folder, cut at its first full stop, the first
// character as it is and every one after it in lower case
// ("/opt/TOOL.EXE" gives "Tool", "/usr/bin/comma2crlf" "comma2crlf").
QString application_title(const QString& executable_path);

}  // namespace comma2crlf::qt
