/*
 * Folds related errno values into one shared error number per group, and builds the fixed host
 * errors from the same helpers.
 */
#include "posix_error.h"

#include <cerrno>

namespace comma2crlf {

IoError posix_error(int error_number) {
  switch (error_number) {
    case ENOENT:
      return io_error(2);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return io_error(3);
    case EMFILE:
    case ENFILE:
      return io_error(4);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return io_error(5);
    case ENOSPC:
    case EDQUOT:
      return io_error(101);
    default:
      return unlisted_io_error(error_number);
  }
}

IoError sharing_violation() { return io_error(32); }

IoError host_sharing_violation() { return sharing_violation(); }

// EAGAIN, like ENOMEM below, has no case in the switch, so it takes the default branch, which
// passes on the raw errno.
IoError host_out_of_resources() { return posix_error(EAGAIN); }

IoError host_out_of_memory() { return posix_error(ENOMEM); }

}  // namespace comma2crlf
