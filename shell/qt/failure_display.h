#pragma once

#include <QString>

namespace comma2crlf::qt {

// The running program's title, as the failure box's caption: see
// comma2crlf::application_title, applied to this executable's file name.
QString application_title();

// The text a failure with this message is shown with: see
// comma2crlf::with_full_stop.
QString failure_text(const char* message);

}  // namespace comma2crlf::qt
