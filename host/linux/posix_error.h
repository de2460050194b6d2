#pragma once

#include "io_failure.h"

namespace comma2crlf {

// The user's code for a Linux errno value.
IoError posix_error(int error_number);

// Another program in the way of a file: a lock held by another open of the
// same file, or an output changed by a program that ignored the lock. The
// sharing violation.
IoError sharing_violation();

}  // namespace comma2crlf
