#pragma once

#include "io_failure.h"

namespace comma2crlf {

// The user's code for a Windows error code (GetLastError()): the code
// stays Windows' own; only 2, 3, 4 and 5 are in the program's numbering.
IoError win32_error(unsigned long error_code);

}  // namespace comma2crlf
