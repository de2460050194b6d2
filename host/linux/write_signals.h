#pragma once

#include <signal.h>

namespace comma2crlf {

// A write to a pipe whose reader has gone, or past the file-size limit
// (ulimit -f), makes the kernel send the writing thread SIGPIPE or SIGXFSZ,
// and their default action ends the process without a word. While one of
// these lives, both are held back from the calling thread, so that such a
// write fails with EPIPE or EFBIG like any other.
//
// Held per thread and per call, not ignored process-wide: an ignored signal
// is inherited by every program the process starts, and the program's
// libraries start some (libdbus autolaunches dbus-launch and a session bus
// that outlives the program).
class WriteSignalsHeld {
 public:
  WriteSignalsHeld() noexcept;
  ~WriteSignalsHeld();
  WriteSignalsHeld(const WriteSignalsHeld&) = delete;
  WriteSignalsHeld& operator=(const WriteSignalsHeld&) = delete;

  // After a call that failed with `error_number`: takes off the signal that
  // the failure left pending, so that it is not delivered once let through.
  void discard_signal_of(int error_number) noexcept;

 private:
  sigset_t before_;
};

}  // namespace comma2crlf
