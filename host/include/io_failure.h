#pragma once

namespace comma2crlf {

// What a failed file operation reports: facts, no words. A code of 0 means
// the operation succeeded. The file layer of each host builds these from the
// operating system's own error numbers, so nothing above the seam ever looks
// at errno or GetLastError().
struct IoError {
  int code = 0;
  // Whether `code` is in the program's own numbering of I/O failures, the
  // one the shell words by what each number means (2, 3, 4, 5, 100, 101 and
  // 106 have words of their own). A host's own number that merely equals
  // one of them is not: Linux's EIO is 5, and is no access problem; to
  // Windows 100 is a semaphore limit. The shell shows it by its number.
  bool listed = false;

  explicit operator bool() const noexcept { return code != 0; }
  friend bool operator==(const IoError&, const IoError&) = default;
};

// A failure in the program's own numbering.
constexpr IoError io_error(int code) { return {code, true}; }

// A host's own error number, shown by its number alone.
constexpr IoError unlisted_io_error(int code) { return {code, false}; }

// What the host says when it has nothing left to give the run (a thread):
// the code its own calls fail with then (EAGAIN on Linux,
// ERROR_NOT_ENOUGH_MEMORY on Windows).
IoError host_out_of_resources();

// What the host says of a file another program is in the way of: a lock
// held by another open of it, or, seen above the seam, an input that ended
// short of the size it had when it was opened (something cut it meanwhile).
// Shown as "I/O error 32" on either host.
IoError host_sharing_violation();

// What the host's own calls fail with when it has no memory to give (ENOMEM
// on Linux, ERROR_NOT_ENOUGH_MEMORY on Windows).
IoError host_out_of_memory();

}  // namespace comma2crlf
