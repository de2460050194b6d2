/*
 * Builds IoError values from numeric codes, taking the text from a fixed table or, for the host's
 * own numbers, bypassing it.
 */
#include "io_failure.h"

namespace comma2crlf {

std::string io_failure_text(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    // Zero lands here too: io_error(0) carries the text "I/O error 0" yet still tests false, as
    // success.
    default:
      return "I/O error " + std::to_string(code);
  }
}

IoError io_error(int code) { return IoError{code, io_failure_text(code)}; }

IoError unlisted_io_error(int code) { return IoError{code, "I/O error " + std::to_string(code)}; }

}  // namespace comma2crlf
