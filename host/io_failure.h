#pragma once

#include <string>
#include <utility>

namespace comma2crlf {

// What a failed file operation reports: the code the user sees and its text.
// A code of 0 means the operation succeeded. The file layer of each host
// builds these from the operating system's own error numbers, so nothing
// above the seam ever looks at errno or GetLastError().
struct IoError {
  int code = 0;
  std::string message;

  explicit operator bool() const noexcept { return code != 0; }
};

// The text for a code: "File not found" for 2, "Invalid filename" for 3,
// "Too many open files" for 4, "File access denied" for 5, "Read beyond end
// of file" for 100, "Disk full" for 101, "Invalid numeric input" for 106, and
// "I/O error <code>" for every other code.
std::string io_failure_text(int code);

// An IoError with the text that io_failure_text() gives for its code.
IoError io_error(int code);

// A host error with no row in the table of texts: the code stays the host's
// own and the text is always "I/O error <code>", even where the number
// happens to equal a code of the table (Linux's EIO is 5, for instance,
// and is not an access problem).
IoError unlisted_io_error(int code);

// What the host says when it has nothing left to give the run (a thread):
// the code and text its own calls fail with then, from its own table of
// codes (EAGAIN on Linux, ERROR_NOT_ENOUGH_MEMORY on Windows).
IoError host_out_of_resources();

// What the host's own calls fail with when it has no memory to give (ENOMEM
// on Linux, ERROR_NOT_ENOUGH_MEMORY on Windows).
IoError host_out_of_memory();

// The I/O failure a conversion run ends with: the code beside the text
// (what() is the text, without the full stop the failure box adds). The run
// returns it in its outcome; it is never thrown.
class EInOutError {
 public:
  explicit EInOutError(IoError error) : error_(std::move(error)) {}

  int ErrorCode() const noexcept { return error_.code; }
  const char* what() const noexcept { return error_.message.c_str(); }

 private:
  IoError error_;
};

}  // namespace comma2crlf
