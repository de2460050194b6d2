/*
 * Sorts Windows error codes into listed and unlisted I/O errors; the host's own failures take the
 * same path.
 */
#include "win32_error.h"

#include <windows.h>

#include <climits>

namespace comma2crlf {

IoError win32_error(unsigned long error_code) {
  // A code above INT_MAX is held there, as the cast could turn it negative; the switch still tests
  // the uncapped value.
  const int code = error_code > INT_MAX ? INT_MAX : static_cast<int>(error_code);
  switch (error_code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_ACCESS_DENIED:
      return io_error(code);
    default:
      return unlisted_io_error(code);
  }
}

IoError host_sharing_violation() { return win32_error(ERROR_SHARING_VIOLATION); }

IoError host_out_of_resources() { return win32_error(ERROR_NOT_ENOUGH_MEMORY); }

IoError host_out_of_memory() { return win32_error(ERROR_NOT_ENOUGH_MEMORY); }

}  // namespace comma2crlf
