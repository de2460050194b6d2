#pragma once

#include "io_failure.h"

namespace comma2crlf {

// The user's code for a Linux errno value.
IoError posix_error(int error_number);

// A lock held by another open of the same file: the sharing violation.
IoError sharing_violation();

}  // namespace comma2crlf
