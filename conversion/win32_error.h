#pragma once

#include <string>

#include "io_failure.h"

namespace comma2crlf {

// The user's code and text for a Windows error code (GetLastError()): the
// code stays Windows' own; only 2, 3, 4 and 5 have texts of their own.
IoError win32_error(unsigned long error_code);

// Paths cross the seam as UTF-8 and reach Windows as UTF-16, so a folder
// name in any script works. Text that does not convert comes back empty.
std::wstring wide_from_utf8(const std::string& text);
std::string utf8_from_wide(const std::wstring& text);

}  // namespace comma2crlf
