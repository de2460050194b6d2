#pragma once

#include <QString>

namespace comma2crlf::qt {

// The title of the program at `executable_path`, as the failure box's
// caption: see comma2crlf::application_title, lowered by Qt's rule.
QString application_title(const QString& executable_path);

}  // namespace comma2crlf::qt
